#include "app/mywindow.h"
#include "app/resourcelookup.h"

#include "version.h"

#include <QApplication>
#include <QFile>

#include <iostream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Reelvane");
    QApplication::setOrganizationName("Orlo");
    QApplication::setApplicationVersion(REELVANE_VERSION);

    // THEME: wired to applyTheme(app, resourcePath("themes"), "dark") once app/theme.h lands.
    const bool themed = false;
    if (!themed)
        std::cout << "failed to import resources.themes.dark" << std::endl;

    const QString stylePath = resourcePath("style.css");
    QFile style(stylePath);
    if (!stylePath.isEmpty() && style.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    Mywindow window;
    window.show();
    return app.exec();
}
