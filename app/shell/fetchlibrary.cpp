#include "app/shell/fetchlibrary.h"

#include "ffmpeg/toolfetcher.h"
#include "fetchlibraryname.h" // generated

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

QString fetchLibraryName() {
    return QStringLiteral(REELVANE_FETCH_LIBRARY);
}

ToolFetcher* loadToolFetcher(const QStringList& folders, QString* error) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fetchLibraryName());
        if (!QFileInfo(path).isFile())
            continue;
        // Qt keeps a loaded plugin and its instance for the rest of the run, whatever
        // becomes of the loader; a second call gets the same instance.
        QPluginLoader loader(path);
        if (auto* fetcher = qobject_cast<ToolFetcher*>(loader.instance()))
            return fetcher;
        if (error)
            *error = QDir::toNativeSeparators(path) + ": " +
                     (loader.isLoaded() ? QStringLiteral("not the fetch library")
                                        : loader.errorString());
        return nullptr;
    }
    if (error)
        *error = fetchLibraryName() + " is in none of " +
                 QDir::toNativeSeparators(folders.join(QStringLiteral(", ")));
    return nullptr;
}
