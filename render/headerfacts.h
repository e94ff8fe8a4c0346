#pragma once

#include "render/verify.h"

#include <QString>

#include <optional>

// What the output check needs of a finished movie, read from the movie's own header instead
// of asking FFprobe: its tracks in FFprobe's order and kinds, codec names and tags as FFprobe
// gives them, picture sizes, sample counts, the picture's duration and rate as FFprobe works
// them out, the timecode track's first label and reel name, and the movie's duration. What
// the check does not compare is not read: start times, field order, the durations of other
// tracks.
//
// Empty with `why` set whenever the header cannot answer all of it the way FFprobe would: no
// readable movie header, a codec it cannot name with certainty, a picture track placed by an
// edit list other than an optional leading gap and one stretch at normal speed, a timecode
// it cannot spell, a cover picture. FFprobe is asked then.
std::optional<MediaFacts> movieHeaderFacts(const QString& path, QString* why = nullptr);
