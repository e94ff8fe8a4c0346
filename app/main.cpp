#include "app/shell/cli.h"
#include "app/mywindow.h"
#include "app/shell/resourcelookup.h"
#include "app/shell/terminationwatcher.h"
#include "app/theme.h"

#include "version.h"

#include <QApplication>

#include <QFile>

#include <cstdio>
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
        if (const QString unheld = unheldArgument(argc, argv); !unheld.isEmpty()) {
            std::fprintf(stderr,
                         "reelvane: \"%s\" is not a name in this system's file-name encoding; "
                         "rename it (or run with a UTF-8 locale) and run again. Nothing was "
                         "written.\n",
                         unheld.toLocal8Bit().constData());
            return cliexit::kUsage;
        }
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
