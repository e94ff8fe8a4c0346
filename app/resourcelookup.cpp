#include "app/resourcelookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {
QStringList candidateFolders() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    return {
        exeDir + "/resources",                          // build tree, Windows
        exeDir + "/../Resources/resources",             // macOS bundle
        exeDir + "/../share/reelvane/resources",        // Linux prefix
    };
}
} // namespace

QString resourceFolder() {
    for (const QString& folder : candidateFolders()) {
        if (QFileInfo(folder).isDir())
            return QDir::cleanPath(folder);
    }
    return QString();
}

QString resourcePath(const QString& name) {
    for (const QString& folder : candidateFolders()) {
        const QString path = QDir::cleanPath(folder + "/" + name);
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}
