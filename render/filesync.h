#pragma once

#include <QString>

// Asks the system to write a file's content and its name from its cache to the disk and
// waits until it has, so a checksum recorded for the file describes what is stored. "" on success,
// else the reason.
QString syncFileToDisk(const QString& path);

// The same for the content alone, where the file's name is on the disk already.
QString syncFileContentsToDisk(const QString& path);

// Asks the system to write a folder's entries (the names of the files in it) to the disk and
// waits until it has, so a file moved or written into it keeps its name after a crash. Some
// file systems cannot sync a folder; there, and on Windows, which keeps names with the files,
// this does nothing.
void syncFolderToDisk(const QString& folder);
