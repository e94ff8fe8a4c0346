#include "render/concatlist.h"

#include <QSaveFile>

std::optional<QString> concatListText(const QStringList& paths) {
    QString text;
    for (const QString& path : paths) {
        if (path.contains('\n') || path.contains('\r'))
            return std::nullopt;
        QString quoted = path;
        quoted.replace("'", "'\\''");
        text += "file '" + quoted + "'\n";
    }
    return text;
}

QString writeConcatList(const QString& listFile, const QString& text) {
    // Written aside and renamed, so a stale or planted file of that name is replaced, not
    // followed or half-overwritten.
    QSaveFile file(listFile);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(text.toUtf8());
    if (!file.commit())
        return file.errorString();
    return QString();
}
