#include "plan/starttimecode.h"

#include "clips/clocktimecode.h"
#include "timecode/timecode.h"

namespace {

Timecode shifted(const Timecode& value, const Settings& settings) {
    // Returns before the offset text is parsed, so unreadable text does no harm while the
    // direction is 0.
    if (settings.TCoffsetDirection == 0)
        return value;
    // Built at the value's own rate, so both sides count frames alike.
    const Timecode offset(value.exactFramerate, settings.TCoffset);
    return settings.TCoffsetDirection < 0 ? value - offset : value + offset;
}

// Labels a drop-frame count skips at the start of a minute: 2 at 29.97, 4 at 59.94.
qint64 droppedLabels(const Timecode& at) {
    // The divisions are whole: a rate of 30 gives 45 / 30 * 2 = 2, a rate of 60 gives 75 / 30 * 2
    // = 4.
    return at.drop_frame ? (at._int_framerate + 15) / 30 * 2 : 0;
}

// The camera's label `tc` of its own rate `own`, as the label of the same time of day at
// `rate`: the frame scaled down to the whole frame it falls in.
Timecode converted(const QString& tc, const QString& own, const QString& rate) {
    const Timecode::Fields f = Timecode::parse_timecode(tc);
    const Timecode from(own);
    const Timecode to(rate);
    // Frame 45 of 50 becomes 45 * 25 / 50 = 22 at 25. Multiplying first matters, since 45 / 50
    // alone would be 0. The caller has checked the label against its own rate, so the result stays
    // below the target rate.
    qint64 frame = f.frames * to._int_framerate / from._int_framerate;
    // A label the target count skips becomes the first one it has.
    if (f.seconds == 0 && f.minutes % 10 != 0 && frame < droppedLabels(to))
        frame = droppedLabels(to);
    const QString text = QString("%1:%2:%3:%4")
                             .arg(f.hours, 2, 10, QLatin1Char('0'))
                             .arg(f.minutes, 2, 10, QLatin1Char('0'))
                             .arg(f.seconds, 2, 10, QLatin1Char('0'))
                             .arg(frame, 2, 10, QLatin1Char('0'));
    return Timecode(rate, text);
}

QString offsetWords(const Settings& settings) {
    if (settings.TCoffsetDirection == 0)
        return QString();
    return QString(settings.TCoffsetDirection < 0 ? ", less the offset" : ", plus the offset");
}

} // namespace

bool isTimecodeOfRate(const QString& text, const QString& rate) {
    try {
        const Timecode::Fields f = Timecode::parse_timecode(text);
        const Timecode at(rate);
        if (f.hours < 0 || f.hours >= 24 || f.minutes < 0 || f.minutes >= 60 || f.seconds < 0 ||
            f.seconds >= 60 || f.frames < 0 || f.frames >= at._int_framerate)
            return false;
        // 29.97 drops labels 0 and 1, 59.94 labels 0 to 3, at each minute but every tenth.
        const qint64 dropped = droppedLabels(at);
        // At 29.97 this refuses 00:01:00:01 but accepts 00:01:00:02 and 00:10:00:01.
        return !(dropped && f.seconds == 0 && f.minutes % 10 != 0 && f.frames < dropped);
    } catch (const TimecodeError&) {
        return false;
    }
}

StartTimecode cameraStart(const Clipclass& clip, const QString& rate, const Settings& settings) {
    StartTimecode start;
    if (!clip.tc.contains(':')) {
        start.from = StartFrom::StandIn;
        start.text = shifted(Timecode(rate), settings).toString();
        start.note = "the clip has no timecode of its own: written from " +
                     Timecode(rate).toString() + offsetWords(settings);
        return start;
    }
    // Tested before the own rate, so a label that both rates have is taken as it stands.
    if (isTimecodeOfRate(clip.tc, rate)) {
        start.text = shifted(Timecode(rate, clip.tc), settings).toString();
        return start;
    }
    if (isTimecodeOfRate(clip.tc, clip.ownRate)) {
        start.text = shifted(converted(clip.tc, clip.ownRate, rate), settings).toString();
        start.note = QString("the camera's %1 at %2 fps, counted at %3 fps")
                         .arg(clip.tc, clip.ownRate, rate);
        return start;
    }
    start.from = StartFrom::StandIn;
    start.finding = true;
    start.text = shifted(Timecode(rate), settings).toString();
    start.note = QString("its timecode \"%1\" is not a timecode at %2 fps; rendered from %3 as a "
                         "clip without timecode")
                     .arg(clip.tc, rate, Timecode(rate).toString());
    return start;
}

StartTimecode clockStart(const Clipclass& clip, const QString& rate, const Settings& settings) {
    StartTimecode start;
    start.from = StartFrom::CreationTime;
    start.text = shifted(clockTimecode(rate, clip.time), settings).toString();
    return start;
}

StartTimecode writtenStart(const Clipclass& clip, const QString& rate, const Settings& settings) {
    return settings.timeForTC ? clockStart(clip, rate, settings)
                              : cameraStart(clip, rate, settings);
}
