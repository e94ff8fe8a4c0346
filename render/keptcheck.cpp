#include "render/keptcheck.h"

#include "plan/cardplan.h"
#include "plan/starttimecode.h"
#include "timecode/timecode.h"

#include <QDir>

#include <optional>
#include <tuple>

namespace {

std::optional<Timecode::Fields> writtenFields(const Clipclass& clip,
                                              const Settings& settings) {
    try {
        return Timecode::parse_timecode(writtenStart(clip, planRate(clip, settings), settings).text);
    } catch (const TimecodeError&) {
        return std::nullopt;
    }
}

} // namespace

bool writtenTimecodeDiffers(const Clipclass& clip, const Settings& settings) {
    if (rateMismatchText(clip, settings.colorsystem).isEmpty())
        return false;
    const std::optional<Timecode::Fields> written = writtenFields(clip, settings);
    if (!written)
        return true; // it cannot be written at this rate at all
    // A frame number the rate has not, such as 27 at 25: FFmpeg counts it on into the next
    // second.
    try {
        if (written->frames >= Timecode(planRate(clip, settings))._int_framerate)
            return true;
    } catch (const TimecodeError&) {
        return true;
    }
    Settings own = settings;
    own.colorsystem = clip.ownRate;
    Clipclass atOwnRate = clip;
    atOwnRate.fps = clip.ownRate;
    const std::optional<Timecode::Fields> camera = writtenFields(atOwnRate, own);
    if (!camera)
        return false; // no count of the camera's to compare with: nothing to warn about
    const auto numbers = [](const Timecode::Fields& f) {
        return std::tie(f.hours, f.minutes, f.seconds, f.frames);
    };
    return numbers(*written) != numbers(*camera);
}

RateMismatches writtenRateMismatches(const Cliplist& list, const CardPlan& plan,
                                     QStringList* clips) {
    RateMismatches found;
    const QString& colorsystem = plan.settings.colorsystem;
    for (const OutputPlan& output : plan.outputs) {
        const Clipclass& clip = list[output.parts.front()];
        if (output.done || !writtenTimecodeDiffers(clip, plan.settings))
            continue;
        ++found.clips;
        if (clips)
            *clips << QDir::toNativeSeparators(clip.fullpath) + ": " +
                          rateMismatchText(clip, colorsystem);
        if (ownRateDiffers(clip, colorsystem) && !found.ownRates.contains(clip.ownRate))
            found.ownRates << clip.ownRate;
    }
    return found;
}

RateMismatches writtenRateMismatches(const Cliplist& list, const Settings& settings) {
    return writtenRateMismatches(list, planCard(list, settings));
}
