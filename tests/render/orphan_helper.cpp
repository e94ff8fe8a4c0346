// Starts `sleep 60` as a ChildProcess, prints its process id and waits to be killed: the
// child must not outlive it.
#include "process/childprocess.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ChildProcess child;
    child.start("sleep", {"60"});
    if (!child.waitForStarted(5000))
        return 1;
    std::printf("%lld\n", static_cast<long long>(child.processId()));
    std::fflush(stdout);
    return app.exec();
}
