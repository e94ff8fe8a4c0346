#pragma once

#include "clips/ratecheck.h"
#include "plan/cardplan.h"
#include "settings/settings.h"

// Whether the start timecode written for the clip reads other than it would at the clip's
// own rate: the camera's numbers, moved by the same offset. A clip whose own rate differs
// from the project rate keeps its numbers when no frame is beyond the project rate and no
// offset or clock time makes the two counts part ways (a minute boundary of drop frame).
bool writtenTimecodeDiffers(const Clipclass& clip, const Settings& settings);

// The outputs still to write whose written timecodes would not be the camera's (a joined
// run's is its first clip's); with `clips`, each one's path and why.
RateMismatches writtenRateMismatches(const Cliplist& list, const CardPlan& plan,
                                     QStringList* clips = nullptr);
// The same for the plan of `list` with `settings`.
RateMismatches writtenRateMismatches(const Cliplist& list, const Settings& settings);
