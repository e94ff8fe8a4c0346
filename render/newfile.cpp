/*
 * Puts data into a temporary file beside its destination, gives it ordinary permissions, and
 * renames it to the first name that is free. The permissions are worked out from the process's
 * umask, and can also be applied to a file made elsewhere.
 */
#include "render/newfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QString writeNewFile(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                     const QByteArray& data, QString* error, int attempts) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    const QDir dir(folder);
    // Made in the target folder itself, so that the rename stays within one file system.
    QTemporaryFile aside(dir.filePath(".reelvane-XXXXXX.part"));
    if (!aside.open())
        return fail(QString("cannot write in %1: %2").arg(folder, aside.errorString()));
    if (aside.write(data) != data.size() || !aside.flush())
        return fail(QString("cannot write in %1: %2").arg(folder, aside.errorString()));
    aside.close();
    // Done before the rename, so the file has its final permissions from the moment its name
    // appears.
    openUpNewFile(aside.fileName());
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString target = dir.filePath(nameFor(attempt));
        // QFile::rename refuses an existing target, so a name taken meanwhile is skipped.
        if (!QFile::exists(target) && QFile::rename(aside.fileName(), target)) {
            // The data now live under the target's name; on the failing paths auto-remove clears
            // the temporary file away.
            aside.setAutoRemove(false);
            return target;
        }
    }
    return fail(QString("no free file name in %1").arg(folder));
}

QFileDevice::Permissions newFilePermissions() {
    QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadUser | QFileDevice::WriteUser |
                                   QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                   QFileDevice::ReadOther | QFileDevice::WriteOther;
#ifdef Q_OS_UNIX
    // umask can only be read by setting it; the program sets it back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // A umask of 022 takes the write right from group and others, leaving the file readable by all
    // and writable by its owner.
    if (mask & S_IRGRP)
        all &= ~QFileDevice::ReadGroup;
    if (mask & S_IWGRP)
        all &= ~QFileDevice::WriteGroup;
    if (mask & S_IROTH)
        all &= ~QFileDevice::ReadOther;
    if (mask & S_IWOTH)
        all &= ~QFileDevice::WriteOther;
    // Qt has separate flags for owner and current user, so both go together.
    if (mask & S_IRUSR)
        all &= ~(QFileDevice::ReadOwner | QFileDevice::ReadUser);
    if (mask & S_IWUSR)
        all &= ~(QFileDevice::WriteOwner | QFileDevice::WriteUser);
#endif
    return all;
}

bool openUpNewFile(const QString& path) {
    return QFile::setPermissions(path, newFilePermissions());
}
