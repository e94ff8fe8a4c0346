#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A clip file whose path, as the file system stores it, is not text Qt can hold: a name
// in Latin-1 or another 8-bit code page on a system that names files in UTF-8. Qt's own
// folder listing leaves such files out without a word.
struct RawNamedFile {
    QByteArray path;  // the file system's own bytes
    QString readable; // the path to show: UTF-8 pieces as they are, others read as Latin-1
};

// The clips below the folders of `namelist` (directly in them, or at any depth with
// `subfolders`) that Qt's listing leaves out, by the same rules the listing follows:
// extension in `extlist` in any letter case, no "._" names, no hidden files or folders, and
// symbolic links to folders not followed. Sorted by readable path. Empty where the platform
// names files in UTF-16 (Windows), since Qt holds every name there.
std::vector<RawNamedFile> collectRawNamed(const QStringList& namelist, const QStringList& extlist,
                                          bool subfolders);

// `path` (file system bytes) as readable text: each piece between separators decoded as
// a file name when it can be, else read as Latin-1.
QString readablePath(const QByteArray& path);

// True when Qt's text form of `path` leads back to the same bytes.
bool qtCanName(const QByteArray& path);
