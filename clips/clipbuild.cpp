/*
 * Builds a clip's record from what was read about its file. describeClip settles the base rate and
 * the timecode, has buildClip fill the record, and then has setCreation date it, a step that needs
 * the duration buildClip has set. Times are kept as wall-clock seconds, so a zone offset is added
 * wherever the source is a true instant. applyProjectRate later redoes only what depends on the
 * project rate, from the ownRate and timecode text kept in each record.
 */
#include "clips/clipbuild.h"

#include "clips/clippath.h"
#include "timecode/framerate.h"
#include "timecode/timecode.h"

#include <cmath>

#include <utility>

QString normaliseRate(const QString& rate, const QString& baseRate) {
    constexpr double tolerance = 0.005;
    // FFmpeg's average divides the samples by the stretch the edit list shows: an edit that
    // starts 21 ms into a chapter of two seconds lifts 29.97 to 30.29, while every sample
    // still lasts 1001/30000 s, as the base rate says.
    constexpr double editSlack = 0.03;
    // A variable rate this far from every standard one is counted at its own average, so
    // the timecode track holds as many frames as there are pictures (a 7.4 fps camera).
    constexpr double farFromStandard = 0.10;
    const std::optional<double> base = rateValue(baseRate);
    const std::optional<double> average = rateValue(rate) ? rateValue(rate) : base;
    if (!average)
        return rate;
    const std::optional<QString> standardBase =
        base ? nearestStandardRate(*base, tolerance) : std::nullopt;
    // With a base of 29.97 the average may be off by 0.899, so 30.29 still counts as 29.97.
    if (standardBase && std::abs(*average - *base) <= *base * editSlack)
        return *standardBase;
    if (const std::optional<QString> standard = nearestStandardRate(*average, tolerance))
        return *standard;
    const bool variable = base && std::abs(*average - *base) > *base * tolerance;
    if (!variable)
        return rateCode(*average);
    // Base 30 and average 27.5: the gap of 2.5 is over the 0.9 allowed above, and the average is
    // near no standard rate, so the pictures are taken as 30 with some dropped.
    if (standardBase && *average < *base)
        return *standardBase;
    // The first call only asks whether a standard rate lies within 10 %; the second picks the
    // rate.
    if (nearestStandardRate(*average, farFromStandard))
        return nearestStandardRate(*average);
    return rateCode(*average);
}

double localWallSeconds(const QDateTime& instant) {
    // For 10:00 UTC in a zone two hours east, 7200 is added and the remainder within the day is
    // 43200, which reads as 12:00.
    return instant.toMSecsSinceEpoch() / 1000.0 + instant.toLocalTime().offsetFromUtc();
}

Clipclass buildClip(const QString& path, const ProbeFacts& facts,
                    const std::optional<QDateTime>& created, const QString& colorsystem) {
    QString rate = normaliseRate(facts.rate, facts.baseRate);
    // A ';' in the timecode marks drop frame, so "29.97" becomes "29.97d". The mark goes with the
    // clip's own rate; a project rate is used as given.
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
    clip.containerSeconds = facts.containerSeconds;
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
    // Six decimals keep 30000/1001 as 29.970030, far inside the tolerance normaliseRate compares
    // with.
    if (const std::optional<double> steady =
            sources.samples ? sources.samples->steadyRate() : std::nullopt)
        facts.baseRate = QString::number(*steady, 'f', 6);
    if (!facts.tc.contains(':') && sources.camera.timecode) {
        CameraTimecode tc = *sources.camera.timecode;
        // Only 29.97 and 59.94 count drop frame; a flag at any other rate is noise.
        const QString rate = normaliseRate(facts.rate, facts.baseRate);
        // The flag is cleared before text() is taken, because buildClip reads drop frame off a ';'
        // in that text.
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
    setCreation(clip, creationInstant(recorded, sources.files, clip.dur, sources.containerDate));
    return clip;
}

void setCreation(Clipclass& clip, const CreationInstant& created) {
    clip.timeSource = created.source;
    // Cleared first, so that a record dated anew from another source does not keep an earlier
    // camera's zone.
    clip.cameraOffset.reset();
    clip.timeConvention = created.convention;
    if (!created.instant.isValid()) {
        clip.time = 0;
        clip.creationdate.clear();
        return;
    }
    if (created.source == TimeSource::Camera) {
        const int offset = created.instant.offsetFromUtc();
        // The epoch count is in UTC, and the offset turns it into the camera's wall clock.
        // CardLoader takes cameraOffset off again to get the instant of recording, so the two must
        // be set together.
        clip.time = created.instant.toMSecsSinceEpoch() / 1000.0 + offset;
        clip.creationdate = created.instant.date().toString("yyyy-MM-dd");
        clip.cameraOffset = offset;
    } else if (created.source == TimeSource::CameraClock) {
        // The camera's wall clock, in no known zone: taken as it reads.
        clip.time = created.instant.toMSecsSinceEpoch() / 1000.0;
        clip.creationdate = created.instant.date().toString("yyyy-MM-dd");
    } else {
        clip.time = localWallSeconds(created.instant);
        clip.creationdate = created.instant.toLocalTime().date().toString("yyyy-MM-dd");
    }
}

void applyProjectRate(Cliplist& list, const QString& colorsystem) {
    for (Clipclass& clip : list) {
        // ownRate is never overwritten here, so going back to "0" restores each clip's rate.
        clip.fps = colorsystem == QLatin1String("0") ? clip.ownRate : colorsystem;
        try {
            clip.tcassecs = Timecode(clip.fps, clip.tc).secs();
        } catch (const TimecodeError&) {
            clip.tcassecs = 0;
        }
    }
}
