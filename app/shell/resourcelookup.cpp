#include "app/shell/resourcelookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

ResourcePlatform currentResourcePlatform() {
#if defined(Q_OS_WIN)
    return ResourcePlatform::Windows;
#elif defined(Q_OS_MACOS)
    return ResourcePlatform::MacOS;
#else
    return ResourcePlatform::Linux;
#endif
}

QStringList resourceCandidates(const QString& exeDir, ResourcePlatform platform) {
    const QString dir = QDir::fromNativeSeparators(exeDir);
    // The build tree keeps bin/resources beside the executables; a Windows install does the
    // same, and so does a bare macOS or Linux binary run from the build tree.
    QStringList folders{dir + "/resources"};
    switch (platform) {
    case ResourcePlatform::Windows:
        break;
    case ResourcePlatform::MacOS:
        if (dir.endsWith(".app/Contents/MacOS")) {
            folders << dir + "/../Resources/resources";
            // A bundle built in the build tree sits in bin/ beside bin/resources.
            folders << dir + "/../../../resources";
        }
        break;
    case ResourcePlatform::Linux:
        folders << dir + "/../share/reelvane/resources";
        break;
    }
    for (QString& folder : folders)
        folder = QDir::cleanPath(folder);
    return folders;
}

QString firstResourceFolder(const QStringList& candidates) {
    for (const QString& folder : candidates) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

QString resourceFolder() {
    return firstResourceFolder(
        resourceCandidates(QCoreApplication::applicationDirPath(), currentResourcePlatform()));
}

QString resourcePath(const QString& name) {
    const QString folder = resourceFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + "/" + name;
    return QFileInfo::exists(path) ? path : QString();
}

QStringList libraryCandidates(const QString& exeDir, ResourcePlatform platform) {
    const QString dir = QDir::fromNativeSeparators(exeDir);
    QStringList folders{dir};
    if (platform == ResourcePlatform::MacOS && dir.endsWith(".app/Contents/MacOS")) {
        folders << dir + "/../PlugIns";
        // A bundle built in the build tree sits in bin/, where the libraries are built.
        folders << dir + "/../../..";
    }
    for (QString& folder : folders)
        folder = QDir::cleanPath(folder);
    return folders;
}

QStringList libraryFolders() {
    return libraryCandidates(QCoreApplication::applicationDirPath(), currentResourcePlatform());
}
