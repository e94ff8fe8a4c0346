#include "app/shell/terminationwatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>

// A termination signal reaches the program as a call on its event loop, once per signal,
// and not at all once the watcher is gone (the default action is back in place).
TEST(TerminationWatcher, SignalsBecomeOneCallEachOnTheEventLoop) {
    int calls = 0;
    {
        TerminationWatcher watcher([&] { ++calls; });
        for (int sig : {SIGTERM, SIGHUP}) {
            const int before = calls;
            ASSERT_EQ(::raise(sig), 0);
            EXPECT_EQ(calls, before) << "never inside the signal handler";
            QElapsedTimer clock;
            clock.start();
            while (calls == before && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_EQ(calls, before + 1) << sig;
        }
    }
    struct sigaction current = {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}
#endif
