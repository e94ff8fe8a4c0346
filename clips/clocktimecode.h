#pragma once

#include "timecode/timecode.h"

#include <QString>

// The timecode of the local time of day of `wallSeconds` (local wall-clock seconds since
// the epoch, as Clipclass::time holds them), counted as real time at the frame rate `rate`.
// Throws TimecodeError for a rate that is not a number.
Timecode clockTimecode(const QString& rate, double wallSeconds);
