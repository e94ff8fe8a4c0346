#pragma once

#include <QString>

// The version FFmpeg names in the first line of "-version" ("ffmpeg version 6.1.1-3 …" gives
// "6.1.1-3"); "" when the line names none.
QString versionFromBanner(const QString& firstLine);

// Which FFmpeg `program` is (a bare name is looked up on the PATH) and its version, for the
// About box: "/usr/bin/ffmpeg, version 6.1.1". Runs it briefly, waiting at most `timeoutMs`.
QString describeTool(const QString& program, int timeoutMs = 3000);
