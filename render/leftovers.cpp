#include "render/leftovers.h"

#include "clips/tempfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#endif

namespace {
bool isWorkFile(const QString& name) {
    static const QRegularExpression work(
        QStringLiteral("(\\.partial\\.[^.]+$)|(^\\.reelvane-[A-Za-z0-9]{6}\\.part$)"));
    return work.match(name).hasMatch();
}

// A temporary folder of ours whose run is gone: its mark can be taken, or it has none and
// has not changed for a while (a run that is just making it takes the mark at once).
bool isLeftFolder(const QFileInfo& folder, const QDateTime& now) {
    const QString markPath = QDir(folder.absoluteFilePath()).filePath(kTempFolderMark);
    if (!QFileInfo::exists(markPath))
        return folder.lastModified().msecsTo(now) > kUnmarkedFolderQuietMs;
    QLockFile mark(markPath);
    mark.setStaleLockTime(0);
#ifdef Q_OS_UNIX
    // Only looked at, so the folder stays marked as left until it is removed.
    qint64 pid = 0;
    QString host, app;
    if (!mark.getLockInfo(&pid, &host, &app) || pid <= 0)
        return false; // being written this moment, or not a mark: leave it
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false; // another machine's run: cannot be told from here
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#else
    return mark.tryLock(0); // released (and its file removed) as `mark` goes
#endif
}
} // namespace

Leftovers findLeftovers(const QString& outputFolder, const QString& tempFolder,
                        const QDateTime& now) {
    Leftovers found;
    if (!outputFolder.isEmpty() && QFileInfo(outputFolder).isDir()) {
        QDirIterator it(outputFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isSymLink() || !isWorkFile(info.fileName()))
                continue;
            if (info.lastModified().msecsTo(now) > kLeftoverQuietMs)
                found.files << info.absoluteFilePath();
            else
                found.recent << info.absoluteFilePath();
        }
    }
    static const QRegularExpression ours(QStringLiteral("^reelvane-(names-)?[A-Za-z0-9]{6}$"));
    if (!tempFolder.isEmpty()) {
        const QFileInfoList folders =
            QDir(tempFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& folder : folders)
            if (ours.match(folder.fileName()).hasMatch() && folder.isWritable() &&
                isLeftFolder(folder, now))
                found.folders << folder.absoluteFilePath();
    }
    found.files.sort();
    found.recent.sort();
    found.folders.sort();
    return found;
}

QStringList removeLeftovers(const Leftovers& leftovers) {
    QStringList failed;
    for (const QString& file : leftovers.files)
        if (QFileInfo::exists(file) && !QFile::remove(file))
            failed << QDir::toNativeSeparators(file) + ": cannot be removed";
    for (const QString& folder : leftovers.folders)
        if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
            failed << QDir::toNativeSeparators(folder) + ": cannot be removed";
    return failed;
}

QString leftoversText(const Leftovers& leftovers) {
    QStringList lines;
    for (const QString& file : leftovers.files)
        lines << "    " + QDir::toNativeSeparators(file);
    for (const QString& folder : leftovers.folders)
        lines << "    " + QDir::toNativeSeparators(folder) + " (temporary folder)";
    return lines.join('\n');
}

QString recentWorkText(const Leftovers& leftovers) {
    QStringList lines;
    for (const QString& file : leftovers.recent)
        lines << "    " + QDir::toNativeSeparators(file);
    return lines.join('\n');
}
