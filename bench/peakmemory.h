#pragma once

#include <QFile>
#include <QRegularExpression>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
// windows.h first
#include <psapi.h>
#endif

// The most memory this process has held resident so far, in KiB; 0 where it cannot be read.
inline long long peakResidentKiB() {
    // Linux: the high-water mark of the resident set.
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
        const QRegularExpression hwm(R"(VmHWM:\s*(\d+)\s*kB)");
        const auto match = hwm.match(QString::fromLatin1(status.readAll()));
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
#if defined(Q_OS_MACOS)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return usage.ru_maxrss / 1024; // bytes on macOS
#elif defined(Q_OS_UNIX)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return usage.ru_maxrss; // KiB elsewhere
#elif defined(Q_OS_WIN)
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return static_cast<long long>(counters.PeakWorkingSetSize / 1024);
#endif
    return 0;
}

// The peak resident memory of the largest child process that has ended (the FFmpeg runs),
// in KiB; 0 where the system does not say.
inline long long largestChildPeakKiB() {
#if defined(Q_OS_UNIX)
    rusage usage{};
    if (getrusage(RUSAGE_CHILDREN, &usage) == 0)
#if defined(Q_OS_MACOS)
        return usage.ru_maxrss / 1024;
#else
        return usage.ru_maxrss;
#endif
#endif
    return 0;
}
