#include "settings/toolpaths.h"

#include <QStandardPaths>

ToolPaths resetToolPaths(const QString& platform, const QString& prefpath,
                         const ExecutableFinder& findExecutable) {
    const QString name = platform.toLower();
    if (name.contains("dar"))
        return {"/Applications/ffmpeg", "/Applications/ffprobe"};
    const ToolPaths installed{prefpath + "/FFmpeg/ffmpeg.exe", prefpath + "/FFmpeg/ffprobe.exe"};
    if (name.startsWith("win"))
        return installed;
    // Elsewhere the tools come from the system's packages; take them only as a pair so
    // FFmpeg and FFprobe always belong to the same installation. Not there yet: their plain
    // names, which the PATH finds once the package is installed (no download exists here,
    // so no install folder of the program's own).
    const ToolPaths packaged{"ffmpeg", "ffprobe"};
    if (!findExecutable)
        return packaged;
    const QString ffmpeg = findExecutable("ffmpeg");
    const QString ffprobe = findExecutable("ffprobe");
    if (ffmpeg.isEmpty() || ffprobe.isEmpty())
        return packaged;
    return {ffmpeg, ffprobe};
}

ExecutableFinder systemExecutableFinder() {
    return [](const QString& name) { return QStandardPaths::findExecutable(name); };
}
