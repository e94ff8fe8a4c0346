/*
 * Picks out what the settings still hold from an earlier session by comparing them with a freshly
 * constructed Settings. Each flag that gets set also adds its phrase to the note, so the note
 * stays empty exactly when no flag is set.
 */
#include "plan/keptsettings.h"

#include "timecode/timecode.h"

#include <QStringList>

namespace {
bool movesTimecodes(const Settings& s) {
    if (s.TCoffsetDirection == 0 || s.TCoffset.isEmpty())
        return false;
    try {
        const Timecode::Fields f = Timecode::parse_timecode(s.TCoffset);
        // An offset of 00:00:00:00 moves nothing, so it is not reported even when a direction is
        // chosen.
        return f.hours != 0 || f.minutes != 0 || f.seconds != 0 || f.frames != 0;
    } catch (const TimecodeError&) {
        return false; // an offset that cannot be read is not applied
    }
}
} // namespace

KeptSettings keptSettings(const Settings& settings) {
    const Settings reset;
    KeptSettings kept;
    kept.offset = movesTimecodes(settings);
    kept.reelname = !settings.reelname.isEmpty() && settings.reelname != reset.reelname;
    kept.nameprefix = !settings.nameprefix.isEmpty() && settings.nameprefix != reset.nameprefix;
    QStringList said;
    if (kept.offset)
        said << "offset " + QString(settings.TCoffsetDirection > 0 ? "+" : "-") + settings.TCoffset;
    if (kept.reelname)
        said << "reel " + settings.reelname;
    if (kept.nameprefix)
        said << "prefix " + settings.nameprefix;
    if (!said.isEmpty())
        kept.note = said.join(", ") + " kept from the last time";
    return kept;
}
