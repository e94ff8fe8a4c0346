// reelvane-cli: the command line, a console program of its own beside the window's.
#include "app/appidentity.h"
#include "app/shell/cli.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    nameApplication();
    return commandLineMain(QCoreApplication::arguments());
}
