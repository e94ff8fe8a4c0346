#pragma once

#include <QString>
#include <QStringList>

class ToolFetcher;

// The file name of the fetch library (ffmpeg/toolfetcher.h) on this system.
QString fetchLibraryName();

// The fetch library from the first of `folders` that holds it, loaded once and kept loaded
// for the rest of the run. Null, with `error` saying why, when no folder holds it or it
// cannot be loaded (a library of another build, a missing Qt Network or libarchive).
ToolFetcher* loadToolFetcher(const QStringList& folders, QString* error = nullptr);
