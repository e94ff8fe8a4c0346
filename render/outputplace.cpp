#include "render/outputplace.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The path with links resolved as far as it exists; the part not made yet is kept as written.
QString resolved(const QString& path) {
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return QDir::cleanPath(path);
        rest = "/" + QFileInfo(existing).fileName() + rest;
        existing = parent;
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + rest);
}

bool within(const QString& inner, const QString& outer) {
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (inner.compare(outer, cs) == 0)
        return true;
    const QString prefix = outer.endsWith('/') ? outer : outer + '/';
    return inner.startsWith(prefix, cs);
}

} // namespace

QString outputInsideSource(const QString& output, const QStringList& sourceFolders) {
    const QString out = resolved(output);
    for (const QString& folder : sourceFolders) {
        if (folder.isEmpty())
            continue;
        if (within(out, resolved(folder)))
            return QString("The output folder %1 is inside the source folder %2: its outputs would "
                           "be written onto the card and loaded as clips next time. Choose a "
                           "folder outside it.")
                .arg(QDir::toNativeSeparators(output), QDir::toNativeSeparators(folder));
    }
    return QString();
}
