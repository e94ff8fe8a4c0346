#include "render/filesync.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

QString syncFileToDisk(const QString& path) {
    const QString error = syncFileContentsToDisk(path);
#ifndef Q_OS_WIN
    // The file's name is an entry of its folder: the folder is synced too, or a crash could
    // keep the content and lose the name it was moved to.
    if (error.isEmpty())
        syncFolderToDisk(QFileInfo(path).absolutePath());
#endif
    return error;
}

QString syncFileContentsToDisk(const QString& path) {
    QFile file(path);
#ifdef Q_OS_WIN
    // FlushFileBuffers needs a handle that may write.
    if (!file.open(QIODevice::ReadWrite))
        return QString("cannot open %1: %2").arg(path, file.errorString());
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (!FlushFileBuffers(handle))
        return QString("cannot write %1 to the disk: error %2").arg(path).arg(GetLastError());
    return QString();
#else
    // A read-only descriptor is enough: the sync is of the file, not of the descriptor.
    if (!file.open(QIODevice::ReadOnly))
        return QString("cannot open %1: %2").arg(path, file.errorString());
#ifdef Q_OS_MACOS
    // fsync leaves the data in the drive's own cache on macOS; F_FULLFSYNC does not.
    if (::fcntl(file.handle(), F_FULLFSYNC) == 0)
        return QString();
#endif
    if (::fsync(file.handle()) != 0)
        return QString("cannot write %1 to the disk: %2").arg(path, std::strerror(errno));
    return QString();
#endif
}

void syncFolderToDisk(const QString& folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
#else
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir); // some file systems refuse to sync a folder; the content is stored
        ::close(dir);
    }
#endif
}
