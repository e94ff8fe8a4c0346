#pragma once

#include "clips/clipclass.h"
#include "clips/probeparse.h"

#include <QDateTime>

#include <optional>

// The frame-rate code for a probed rate: the first known rate whose digits the text
// contains ("240" reads as "24"); any other text stays as it is.
QString normaliseRate(const QString& rate);

// Local wall-clock seconds of an instant: seconds since the epoch plus the zone offset in
// force at that instant, so the remainder within a day is the local time of day.
double localWallSeconds(const QDateTime& instant);

// The clip record for `path` from its probe, its creation instant (none when the file
// cannot be read) and the project rate code `colorsystem` ("0": the clip's own rate).
Clipclass buildClip(const QString& path, const ProbeFacts& facts,
                    const std::optional<QDateTime>& created, const QString& colorsystem);
