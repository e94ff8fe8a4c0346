#pragma once

#include <QString>
#include <QStringList>

// Finds a file of the program's resource folder ("themes", "style.css", "manual.pdf",
// the extractor) wherever the program runs from: the build tree, a Windows folder, a macOS
// bundle or a Linux prefix, and the folders of the libraries it loads on demand. Everything is
// relative to the executable, never to the current directory.

enum class ResourcePlatform { Windows, MacOS, Linux };

ResourcePlatform currentResourcePlatform();

// The folders that may hold the resources of a program whose executable lies in `exeDir`,
// in the order they are searched. Each is a folder named "resources" that exists only where
// a build or an install put the resources, so the first existing one is the right one.
QStringList resourceCandidates(const QString& exeDir, ResourcePlatform platform);

// The first of `candidates` that is an existing folder; "" when none is. Only that one folder
// is used, so a program never mixes files of a stale install with those of its own.
QString firstResourceFolder(const QStringList& candidates);

// The running program's resource folder; "" when there is none.
QString resourceFolder();

// The path of `name` in the running program's resource folder; "" when it is not there.
QString resourcePath(const QString& name);

// The folders that may hold the libraries the program loads on demand (the fetch library of
// ffmpeg/toolfetcher.h) when its executable lies in `exeDir`, in the order they are searched:
// the executable's own folder (the build tree, a Windows install), then a macOS bundle's
// PlugIns and the build tree around a bundle. A Linux install has none: it never downloads.
QStringList libraryCandidates(const QString& exeDir, ResourcePlatform platform);

// The same for the running program.
QStringList libraryFolders();
