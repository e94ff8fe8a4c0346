#include "render/newfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

QString writeNewFile(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                     const QByteArray& data, QString* error, int attempts) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    const QDir dir(folder);
    QTemporaryFile aside(dir.filePath(".reelvane-XXXXXX.part"));
    if (!aside.open())
        return fail(QString("cannot write in %1: %2").arg(folder, aside.errorString()));
    if (aside.write(data) != data.size() || !aside.flush())
        return fail(QString("cannot write in %1: %2").arg(folder, aside.errorString()));
    aside.close();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString target = dir.filePath(nameFor(attempt));
        // QFile::rename refuses an existing target, so a name taken meanwhile is skipped.
        if (!QFile::exists(target) && QFile::rename(aside.fileName(), target)) {
            aside.setAutoRemove(false);
            return target;
        }
    }
    return fail(QString("no free file name in %1").arg(folder));
}
