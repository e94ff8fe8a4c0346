#pragma once

#include <QString>

// Asks the system to write a file's content and its name from its cache to the disk and
// waits until it has, so a checksum recorded for the file describes what is stored. "" on success,
// else the reason.
QString syncFileToDisk(const QString& path);
