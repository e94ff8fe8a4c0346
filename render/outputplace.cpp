/*
 * Judges a chosen output folder without writing to it: whether it lies inside a source folder, and
 * whether outputs could be created in it. The folder may not exist yet, so both checks climb to
 * the nearest existing parent and reason from there. outputInsideSource compares paths with their
 * links resolved, while outputFolderAccess asks about permissions on that parent.
 */
#include "render/outputplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The path with links resolved as far as it exists; the part not made yet is kept as written.
QString resolved(const QString& path) {
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        // A root is its own parent, so this ends the climb when not even the root exists, such as
        // an absent drive on Windows.
        if (parent == existing)
            return QDir::cleanPath(path);
        rest = "/" + QFileInfo(existing).fileName() + rest;
        existing = parent;
    }
    // canonicalFilePath gives an empty string for a missing path, hence the climb first. If
    // "/a/link" points to "/b", then "/a/link/new/day1" becomes "/b/new/day1".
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
    // The slash keeps "/media/card2" from counting as inside "/media/card". A root already ends in
    // one, and a second would match nothing.
    const QString prefix = outer.endsWith('/') ? outer : outer + '/';
    return inner.startsWith(prefix, cs);
}

} // namespace

OutputFolderAccess outputFolderAccess(const QString& output) {
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(output));
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    const QString folder = QDir::toNativeSeparators(output);
    const QFileInfo place(existing);
    // True when the folder itself exists, false when the climb ended at a parent; this picks
    // between the two refusals below.
    const bool made = QDir::cleanPath(place.absoluteFilePath()) ==
                      QDir::cleanPath(QDir::current().absoluteFilePath(output));
    if (!place.isDir())
        return {OutputFolderAccess::Kind::CannotBeMade,
                QString("the folder %1 cannot be made: %2 is not a folder")
                    .arg(folder, QDir::toNativeSeparators(existing))};
#ifdef Q_OS_UNIX
    // The system's own answer, which knows read-only disks too.
    const bool writable = ::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0;
#else
    const bool writable = place.isWritable();
#endif
    // On Unix, creating a file in a folder takes search permission as well as write permission, so
    // both were asked for.
    if (writable)
        return {};
    if (!made)
        return {OutputFolderAccess::Kind::CannotBeMade,
                QString("the folder %1 cannot be made: %2 cannot be written")
                    .arg(folder, QDir::toNativeSeparators(existing))};
    return {OutputFolderAccess::Kind::NotWritable,
            QString("the folder %1 cannot be written").arg(folder)};
}

QString outputInsideSource(const QString& output, const QStringList& sourceFolders) {
    const QString out = resolved(output);
    for (const QString& folder : sourceFolders) {
        // An empty name would resolve to the working folder and refuse outputs there.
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
