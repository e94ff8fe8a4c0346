#pragma once

#include "clips/clipclass.h"

#include <QString>
#include <QStringList>

#include <optional>

// The rate a clip's timecodes are counted at: the project rate `colorsystem`, or the clip's
// own when it is "0".
QString countingRate(const Clipclass& clip, const QString& colorsystem);

// The clip's own rate is known and is not the rate its timecodes are counted at (drop and
// non-drop counting differ too).
bool ownRateDiffers(const Clipclass& clip, const QString& colorsystem);

// The frame field of the clip's metadata timecode is not below the counting rate ("27" at
// 25): the camera counted at another rate, and no second at this rate has such a frame.
// Its value, when so.
std::optional<qint64> frameBeyondRate(const Clipclass& clip, const QString& colorsystem);

// Why the counting rate is none a project can be set to (100, 119.88, 240 fps): the
// clip's timecode track is written at that rate all the same; "" for a standard rate.
QString nonStandardRateText(const Clipclass& clip, const QString& colorsystem);

// Why the clip's timecodes would not be the camera's at the counting rate; "" when they are.
QString rateMismatchText(const Clipclass& clip, const QString& colorsystem);

// Clips not yet rendered whose timecodes would not be the camera's at the counting rate.
struct RateMismatches {
    int clips = 0;
    QStringList ownRates; // their own known rates, each once, in list order
};

RateMismatches rateMismatches(const Cliplist& list, const QString& colorsystem);

// The status-line hint after loading; "" when nothing differs.
QString rateHint(const RateMismatches& found, const QString& colorsystem);

// The question before a render; "" when nothing differs.
QString rateQuestion(const RateMismatches& found, const QString& colorsystem);
