#include "app/shell/cli.h"
#include "app/mywindow.h"
#include "app/shell/resourcelookup.h"
#include "app/shell/terminationwatcher.h"
#include "app/theme.h"

#include "version.h"

#include <QApplication>
#include <QFile>

#include <iostream>

namespace {
// The names the settings folder is found by, the same for the window and the command line.
void nameApplication() {
    QCoreApplication::setApplicationName("Reelvane");
    QCoreApplication::setOrganizationName("Orlo");
    QCoreApplication::setApplicationVersion(REELVANE_VERSION);
}
} // namespace

int main(int argc, char* argv[]) {
    // Decided before any QApplication exists, so the command line needs no display.
    if (isCommandLineStart(argc, argv)) {
        QCoreApplication app(argc, argv);
        nameApplication();
        return commandLineMain(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    nameApplication();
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
