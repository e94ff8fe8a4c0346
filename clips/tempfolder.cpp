#include "clips/tempfolder.h"

#include <QDir>
#include <QLockFile>

std::unique_ptr<QLockFile> markTempFolderInUse(const QString& folder) {
    auto mark = std::make_unique<QLockFile>(QDir(folder).filePath(kTempFolderMark));
    // Held for the whole run: only a process that is gone makes it stale.
    mark->setStaleLockTime(0);
    if (!mark->tryLock(0))
        return nullptr;
    return mark;
}
