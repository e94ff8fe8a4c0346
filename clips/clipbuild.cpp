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
    clip.ownRate = rate;
    clip.fps = colorsystem == QLatin1String("0") ? rate : colorsystem;
    try {
        clip.tcassecs = Timecode(clip.fps, clip.tc).secs();
    } catch (const TimecodeError&) {
        clip.tcassecs = 0;
    }
    return clip;
}

Clipclass describeClip(const QString& path, const ClipSources& sources,
                       const QString& colorsystem) {
    ProbeFacts facts = sources.probe;
    if (!facts.tc.contains(':') && sources.camera.timecode) {
        CameraTimecode tc = *sources.camera.timecode;
        // Only 29.97 and 59.94 count drop frame; a flag at any other rate is noise.
        const QString rate = normaliseRate(facts.rate);
        tc.dropFrame =
            tc.dropFrame && (rate == QLatin1String("29.97") || rate == QLatin1String("59.94"));
        facts.tc = tc.text();
    }
    Clipclass clip = buildClip(path, facts, std::nullopt, colorsystem);

    QDateTime recorded;
    if (sources.camera.clock)
        recorded = sources.camera.clock->instant();
    if (!recorded.isValid() && sources.quicktimeDate)
        recorded = *sources.quicktimeDate;
    setCreation(clip, creationInstant(recorded, sources.files, clip.dur));
    return clip;
}

void setCreation(Clipclass& clip, const CreationInstant& created) {
    clip.timeSource = created.source;
    clip.cameraOffset.reset();
    if (!created.instant.isValid()) {
        clip.time = 0;
        clip.creationdate.clear();
        return;
    }
    if (created.source == TimeSource::Camera) {
        const int offset = created.instant.offsetFromUtc();
        clip.time = created.instant.toMSecsSinceEpoch() / 1000.0 + offset;
        clip.creationdate = created.instant.date().toString("yyyy-MM-dd");
        clip.cameraOffset = offset;
    } else {
        clip.time = localWallSeconds(created.instant);
        clip.creationdate = created.instant.toLocalTime().date().toString("yyyy-MM-dd");
    }
}

void applyProjectRate(Cliplist& list, const QString& colorsystem) {
    for (Clipclass& clip : list) {
        clip.fps = colorsystem == QLatin1String("0") ? clip.ownRate : colorsystem;
        try {
            clip.tcassecs = Timecode(clip.fps, clip.tc).secs();
        } catch (const TimecodeError&) {
            clip.tcassecs = 0;
        }
    }
}
