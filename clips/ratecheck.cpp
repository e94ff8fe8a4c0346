/*
 * Finds clips whose timecodes would be counted at a rate other than the camera's, and words this
 * for the user. Two independent signs count: the clip's own rate differs from the counting rate,
 * or its timecode has a frame number too high for that rate. rateMismatchText() joins both for one
 * clip, and rateMismatches() uses it as the test over a list. The resulting summary feeds
 * rateHint() and rateQuestion(), which must get the same colorsystem the summary was made with.
 * Nothing here changes a clip.
 */
#include "clips/ratecheck.h"

#include "timecode/framerate.h"
#include "timecode/timecode.h"

#include <cmath>

namespace {

// A rate code taken apart, so that numbers are compared as numbers and the drop-frame mark
// separately.
struct Rate {
    double value = 0;
    bool drop = false;
};

// A trailing "d" marks drop-frame counting: "29.97d" gives 29.97 with drop set. Text that is no
// number, such as "unknown", and zero or negative values give nothing, so callers treat them as an
// unknown rate.
std::optional<Rate> rateOf(const QString& code) {
    const bool drop = code.endsWith('d');
    bool ok = false;
    const double value = (drop ? code.chopped(1) : code).toDouble(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return Rate{value, drop};
}

// "29.97", "29.97 and 50", "23.976, 29.97 and 50".
QString listed(const QStringList& rates) {
    if (rates.size() < 2)
        return rates.join(QString());
    return rates.mid(0, rates.size() - 1).join(", ") + " and " + rates.back();
}

// Builds the opening of both the hint and the question, such as "2 clips run at 29.97", without a
// full stop so that callers can continue the sentence.
QString clipsRun(const RateMismatches& found, const QString& colorsystem) {
    const bool one = found.clips == 1;
    const QString text = QString::number(found.clips) + (one ? " clip" : " clips");
    // An empty rate list with a nonzero count means the clips were counted for their frame number
    // alone, so the wording turns to that.
    if (!found.ownRates.isEmpty())
        return text + (one ? " runs at " : " run at ") + listed(found.ownRates);
    const QString rate = colorsystem == QLatin1String("0")
                             ? (one ? QString("its own rate") : QString("their own rates"))
                             : colorsystem + " fps";
    return text + (one ? " has" : " have") + " a timecode frame that no second at " + rate + " has";
}

} // namespace

QString countingRate(const Clipclass& clip, const QString& colorsystem) {
    return colorsystem == QLatin1String("0") ? clip.fps : colorsystem;
}

// When colorsystem is "0", this compares the clip's ownRate with its fps. If either rate cannot be
// read the answer is false: an unknown rate is not reported as a mismatch.
bool ownRateDiffers(const Clipclass& clip, const QString& colorsystem) {
    const std::optional<Rate> own = rateOf(clip.ownRate);
    const std::optional<Rate> counted = rateOf(countingRate(clip, colorsystem));
    if (!own || !counted)
        return false;
    // The tolerance makes "25" and "25.000" equal, while "29.97" and "29.97d" differ by their drop
    // mark alone.
    return std::abs(own->value - counted->value) > 1e-6 || own->drop != counted->drop;
}

std::optional<qint64> frameBeyondRate(const Clipclass& clip, const QString& colorsystem) {
    // Text without a colon, such as "no TC", is no timecode and is not parsed.
    if (!clip.tc.contains(':'))
        return std::nullopt;
    try {
        const qint64 frames = Timecode::parse_timecode(clip.tc).frames;
        const int perSecond = Timecode(countingRate(clip, colorsystem))._int_framerate;
        // Frames count from 0, so at 25 frames per second 24 is the last valid number and 25 is
        // the first one returned.
        if (perSecond > 0 && frames >= perSecond)
            return frames;
    } catch (const TimecodeError&) {
    }
    return std::nullopt;
}

// A separate remark about the rate itself: it plays no part in rateMismatchText(), so such a clip
// is not counted as a mismatch for this alone.
QString nonStandardRateText(const Clipclass& clip, const QString& colorsystem) {
    const QString rate = countingRate(clip, colorsystem);
    if (!rateOf(rate) || isStandardRate(rate))
        return {};
    return "The clip runs at " + rate + " fps, which is not a standard project rate; its " +
           "timecode is counted and written at " + rate + " fps.";
}

// Holds up to two reasons, one per line. rateMismatches() counts a clip when this text is not
// empty, so a reason added here also changes the hint and the question before a render.
QString rateMismatchText(const Clipclass& clip, const QString& colorsystem) {
    const QString rate = countingRate(clip, colorsystem);
    QStringList reasons;
    if (ownRateDiffers(clip, colorsystem))
        reasons << "The clip runs at " + clip.ownRate + " fps; its timecodes are counted at " +
                       rate + ".";
    if (const std::optional<qint64> frame = frameBeyondRate(clip, colorsystem))
        reasons << "Its timecode " + clip.tc + " has frame " + QString::number(*frame) +
                       ", which a second at " + rate + " fps does not have.";
    return reasons.join('\n');
}

RateMismatches rateMismatches(const Cliplist& list, const QString& colorsystem) {
    RateMismatches found;
    for (const Clipclass& clip : list) {
        // A file a recording runs on into has its first file's rate, and is counted with it.
        if (clip.render_done || clip.continuesBytes ||
            rateMismatchText(clip, colorsystem).isEmpty())
            continue;
        ++found.clips;
        // A clip counted only for its frame number adds no rate to the list.
        if (ownRateDiffers(clip, colorsystem) && !found.ownRates.contains(clip.ownRate))
            found.ownRates << clip.ownRate;
    }
    return found;
}

QString rateHint(const RateMismatches& found, const QString& colorsystem) {
    if (found.clips == 0)
        return {};
    // With "0" there is no project rate to name, nor a setting to suggest, as clips are already
    // counted at their own rates.
    if (colorsystem == QLatin1String("0"))
        return clipsRun(found, colorsystem);
    return clipsRun(found, colorsystem) + "; the project rate is " + colorsystem +
           ": Setup \u2192 Same as Video keeps each clip's own rate";
}

// Both forms end in the same request; only the explanation before it depends on whether a project
// rate is set.
QString rateQuestion(const RateMismatches& found, const QString& colorsystem) {
    if (found.clips == 0)
        return {};
    const QString ask = "Render anyway? Choose No to stop; nothing is rendered then.";
    if (colorsystem == QLatin1String("0"))
        return clipsRun(found, colorsystem) +
               ", so their timecodes would not be the ones the camera recorded.\n\n" + ask;
    return clipsRun(found, colorsystem) + ", but the project rate is " + colorsystem +
           ": their timecodes would be counted at " + colorsystem +
           " fps and would not be the ones the camera recorded.\n\n"
           "Setup \u2192 Same as Video keeps each clip's own rate.\n\n" +
           ask;
}
