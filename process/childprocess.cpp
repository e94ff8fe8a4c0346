#include "process/childprocess.h"

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {
#ifdef Q_OS_LINUX
// Runs in the child between fork and exec.
void dieWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request was made.
    if (::getppid() != parent)
        ::_exit(127);
}
#endif
} // namespace

ChildProcess::ChildProcess(QObject* parent) : QProcess(parent) {
#ifdef Q_OS_LINUX
    m_parentPid = ::getpid();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const pid_t self = static_cast<pid_t>(m_parentPid);
    setChildProcessModifier([self] { dieWithParent(self); });
#endif
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void ChildProcess::setupChildProcess() {
#ifdef Q_OS_LINUX
    dieWithParent(static_cast<pid_t>(m_parentPid));
#endif
}
#endif
