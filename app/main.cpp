#include "app/mywindow.h"
#include "app/resourcelookup.h"
#include "app/terminationwatcher.h"
#include "app/theme.h"

#include "version.h"

#include <QApplication>
#include <QFile>

#include <iostream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Reelvane");
    QApplication::setOrganizationName("Orlo");
    QApplication::setApplicationVersion(REELVANE_VERSION);
    // Lets Wayland match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName("reelvane");

    if (!applyTheme(app, resourcePath("themes"), "dark"))
        std::cout << "failed to import resources.themes.dark" << std::endl;

    const QString stylePath = resourcePath("style.css");
    QFile style(stylePath);
    if (!stylePath.isEmpty() && style.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    Mywindow window;
    TerminationWatcher watcher([&window] { window.quitOnSignal(); });
    window.show();
    return app.exec();
}
