// reelvane-cli: the command line, a console program of its own beside the window's.
#include "app/appidentity.h"
#include "app/shell/cli.h"

#include <QCoreApplication>

#include <cstdio>

// Names the application before anything else, as the settings folder is found by those names, then
// tests the raw arguments and either stops with cliexit::kUsage or returns the result of
// commandLineMain() as the exit code.
int main(int argc, char* argv[]) {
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
