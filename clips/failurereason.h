#pragma once

#include <QString>
#include <QStringList>

// Why FFmpeg could not read or write a clip, in words a person understands: "empty file",
// "the source disappeared", "permission denied", "no space left on the output disk", "name
// too long for the file system", "not a video FFmpeg can read". Drawn from the state of
// `inputs` and from FFmpeg's own error lines in `log`; "" when none of them says.
QString failureReason(const QString& log, const QStringList& inputs);

// A system's error text from writing a file, said plainly where it means the disk is full:
// "no space left on the output disk (…)"; any other text as it is.
QString writeErrorText(const QString& error);
