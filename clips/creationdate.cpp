#include "clips/creationdate.h"

#include <QFileInfo>

std::optional<QDateTime> creation_date(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime born = info.birthTime();
    if (born.isValid())
        return born;
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        return modified;
    return std::nullopt;
}
