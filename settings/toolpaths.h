#pragma once

#include <QString>

#include <functional>

struct ToolPaths {
    QString ffmpeg;
    QString ffprobe;
};

// Finds an executable by name on the PATH; "" when there is none.
using ExecutableFinder = std::function<QString(const QString& name)>;

// Where a reset points FFmpeg and FFprobe when the stored paths no longer exist.
// `platform` is the kernel type ("darwin", "winnt", "linux", ...).
ToolPaths resetToolPaths(const QString& platform, const QString& prefpath,
                         const ExecutableFinder& findExecutable);

// The finder backed by the system PATH.
ExecutableFinder systemExecutableFinder();
