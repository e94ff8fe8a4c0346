#pragma once

#include "render/verify.h"

#include <QString>

#include <optional>

// What FFmpeg printed about its first input while it converted it ("Input #0, …",
// "  Duration: …, start: …", "  Stream #0:N…: Video: …"): the source as FFmpeg itself saw
// it, at no cost of another process. The dump gives no durations of single streams, so
// every stream's is unknown and the file's is known to the hundredth of a second.
// Empty when the log holds no dump of input 0 with a duration and a picture.
// `inputPath` is the path FFmpeg was given; it is blanked out first, so a name can never
// pose as a line of FFmpeg's own.
std::optional<MediaFacts> firstInputFacts(const QString& log, const QString& inputPath);
