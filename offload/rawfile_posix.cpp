/*
 * Does the file work of an offload with POSIX calls on one descriptor, kept in the handle, where
 * -1 means none is open. Opening closes the previous file first, so one object can serve several
 * in turn. Reading, writing, syncing, dropping the cache and setting times all need the file open.
 * A failing call leaves its message for error(), which a later success does not clear.
 */
#include "offload/rawfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fd(qintptr handle) {
    return static_cast<int>(handle);
}

// stat's times, as each system spells the field.
#ifdef Q_OS_MACOS
timespec accessTime(const struct stat& s) {
    return s.st_atimespec;
}
timespec modifiedTime(const struct stat& s) {
    return s.st_mtimespec;
}
#else
timespec accessTime(const struct stat& s) {
    return s.st_atim;
}
timespec modifiedTime(const struct stat& s) {
    return s.st_mtim;
}
#endif

} // namespace

RawFile::~RawFile() {
    close();
}

void RawFile::fail(const QString& what) {
    // Reads errno, so it has to follow the failed call before anything else can change it. The
    // three texts are filled in at once, so a "%" in the path stays as it is.
    m_error = QString("%1 %2: %3").arg(what, m_path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool RawFile::openRead(const QString& path) {
    close();
    m_path = path;
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        fail("cannot open");
        return false;
    }
    m_handle = handle;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

bool RawFile::openWrite(const QString& path) {
    close();
    m_path = path;
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0) {
        fail("cannot create");
        return false;
    }
    m_handle = handle;
    return true;
}

qint64 RawFile::read(char* data, qint64 size) {
    qint64 done = 0;
    // One call may return less than asked before the end of the file, so it repeats: 8 MB may come
    // as 5 and then 3. Only a count of 0 means the end.
    while (done < size) {
        const ssize_t got = ::read(fd(m_handle), data + done, static_cast<size_t>(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail("cannot read");
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool RawFile::write(const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd(m_handle), data + done, static_cast<size_t>(size - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that takes nothing sets no errno, so one is supplied; otherwise the message
            // would name some earlier error.
            if (put == 0)
                errno = ENOSPC;
            fail("cannot write");
            return false;
        }
        done += put;
    }
    return true;
}

bool RawFile::sync() {
#ifdef Q_OS_MACOS
    // fsync leaves the data in the drive's own cache on macOS; F_FULLFSYNC does not.
    if (::fcntl(fd(m_handle), F_FULLFSYNC) == 0)
        return true;
    // Reached when the file system does not support the full flush.
    const int synced = ::fsync(fd(m_handle));
#else
    const int synced = ::fdatasync(fd(m_handle));
#endif
    if (synced != 0) {
        fail("cannot write to the disk");
        return false;
    }
    return true;
}

// On Linux pages not yet written to the disk are not dropped, so a copy needs sync() first.
void RawFile::dropCache() {
#ifdef POSIX_FADV_DONTNEED
    ::posix_fadvise(fd(m_handle), 0, 0, POSIX_FADV_DONTNEED);
#elif defined(Q_OS_MACOS)
    // No advice to forget on macOS: reads of this descriptor skip the cache instead.
    ::fcntl(fd(m_handle), F_NOCACHE, 1);
#endif
}

bool RawFile::copyTimesFrom(const QString& source) {
    struct stat s {};
    if (::stat(QFile::encodeName(source).constData(), &s) != 0) {
        fail("cannot read the times of " + source + " for");
        return false;
    }
    // The order is fixed by futimens: access time, then modification time. A later write would
    // change the modification time again.
    const timespec times[2] = {accessTime(s), modifiedTime(s)};
    if (::futimens(fd(m_handle), times) != 0) {
        fail("cannot set the modification time of");
        return false;
    }
    return true;
}

void RawFile::close() {
    if (m_handle >= 0)
        ::close(fd(m_handle));
    m_handle = -1;
}

// Works by path, with no open descriptor. Adding or removing entries changes a folder's time, so
// this belongs after its content is complete.
bool copyFolderTimes(const QString& source, const QString& folder) {
    struct stat s {};
    if (::stat(QFile::encodeName(source).constData(), &s) != 0)
        return false;
    const timespec times[2] = {accessTime(s), modifiedTime(s)};
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
}
