#pragma once

#include <QString>

// Path pieces as the clip catalogue reads them: split at the last separator and at the
// last dot of the name, a name's leading dots never counting as its extension.
namespace clippath {

QString folderOf(const QString& path); // "" for a bare name
QString nameOf(const QString& path);
QString stemOf(const QString& path);   // name without its extension
QString suffixOf(const QString& path); // extension with its dot, "" when none

} // namespace clippath
