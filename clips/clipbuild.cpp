#include "clips/clipbuild.h"

#include "clips/clippath.h"
#include "timecode/timecode.h"

#include <utility>

QString normaliseRate(const QString& rate) {
    static const std::pair<const char*, const char*> table[] = {
        {"23", "23.976"}, {"24", "24"}, {"25", "25"}, {"29", "29.97"}, {"30", "30"},
        {"47", "47.952"}, {"48", "48"}, {"50", "50"}, {"59", "59.94"}, {"60", "60"},
    };
    for (const auto& [key, code] : table)
        if (rate.contains(QLatin1String(key)))
            return QString::fromLatin1(code);
    return rate;
}

double localWallSeconds(const QDateTime& instant) {
    return instant.toMSecsSinceEpoch() / 1000.0 + instant.toLocalTime().offsetFromUtc();
}

Clipclass buildClip(const QString& path, const ProbeFacts& facts,
                    const std::optional<QDateTime>& created, const QString& colorsystem) {
    QString rate = normaliseRate(facts.rate);
    if (facts.tc.contains(';'))
        rate += 'd';

    Clipclass clip;
    clip.fullpath = path;
    clip.fn = clippath::nameOf(path);
    clip.tc = facts.tc;
    if (created) {
        clip.time = localWallSeconds(*created);
        clip.creationdate = created->toLocalTime().date().toString("yyyy-MM-dd");
    }
    clip.dur = facts.dur;
    clip.streams = facts.streams;
    clip.fps = colorsystem == QLatin1String("0") ? rate : colorsystem;
    try {
        clip.tcassecs = Timecode(clip.fps, clip.tc).secs();
    } catch (const TimecodeError&) {
        clip.tcassecs = 0;
    }
    return clip;
}
