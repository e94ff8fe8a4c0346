#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The folder a load starts from: the first name itself when it is a folder, its folder when
// it is a file; none when it is empty or neither.
std::optional<QString> sourceFolder(const QStringList& namelist);

// The clip files named by `namelist` (folders and files, in any mix), sorted as plain
// strings. Folders give the files directly in them, or at any depth with `subfolders`;
// a file is taken when its extension, in any letter case, is one of `extlist` (lower case,
// with the dot) and its name does not start with "._" (the resource forks macOS leaves on
// cards). Hidden files and folders are not searched.
QStringList collectClips(const QStringList& namelist, const QStringList& extlist, bool subfolders);

// The suffixes of the clips a load takes (phones record .mov, some camcorders .m2ts).
QStringList clipExtensions();
