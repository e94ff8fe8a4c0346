/*
 * Converts between timecode labels, frame counts and seconds at one frame rate. The constructor
 * settles the rate before reading any start text, because the conversions depend on the rate
 * fields it sets. Text comes in through parse_timecode and tc_to_frames and goes out through
 * frames_to_tc and tc_to_string. Arithmetic works on the stored count, which may be negative or
 * exceed a day; frames_to_tc wraps it when labels are made.
 */
#include "timecode/timecode.h"

#include "timecode/framerate.h"

#include <QStringList>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Nearest integer, ties to the even neighbour (2.5 -> 2, 3.5 -> 4), on the binary value.
qint64 roundEven(double value) {
    // nearbyint follows the current rounding mode, so the mode is set for this call and the
    // caller's is put back.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(previous);
    return static_cast<qint64>(r);
}

// Three decimals, ties to even on the exact binary value (3/48 = 0.0625 -> 0.062): the
// formatter rounds the exact value, where scaling by 1000 first could make or break a tie.
double roundEvenTo3(double value) {
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::fesetround(previous);
    return std::strtod(text, nullptr);
}

// Floored division and remainder: the remainder takes the divisor's sign.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    // C++ division truncates towards zero, so -7 / 10 gives 0; the step down makes it -1, and
    // floorMod(-7, 10) becomes 3.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

qint64 floorMod(qint64 a, qint64 b) {
    return a - floorDiv(a, b) * b;
}

} // namespace

TimecodeError::TimecodeError(const QString& message) : std::runtime_error(message.toStdString()) {}

Timecode::Timecode(const QString& framerate, const QString& start_timecode) {
    setFramerate(framerate);
    if (!start_timecode.isEmpty())
        frames = tc_to_frames(start_timecode);
}

Timecode Timecode::fromFrames(const QString& framerate, qint64 frameCount) {
    Timecode tc(framerate);
    tc.frames = frameCount;
    return tc;
}

Timecode Timecode::fromSeconds(const QString& framerate, double start_seconds) {
    Timecode tc(framerate);
    tc.frames = tc.float_to_frames(start_seconds);
    return tc;
}

void Timecode::setFramerate(const QString& framerate) {
    QString rate = framerate;
    if (rate.contains(QChar('d'), Qt::CaseInsensitive)) {
        drop_frame = true;
        rate.remove(QChar('d'), Qt::CaseInsensitive);
    }
    bool ok = false;
    const double value = rate.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw TimecodeError(QString("Frame rate \"%1\" is not a number.").arg(framerate));

    // The 1000/1001 rates (23.976, 29.97, 119.88 …) count labels at their whole rate.
    int nominal = 0;
    thousandOne = isThousandOneRate(value, &nominal);
    if (thousandOne)
        _int_framerate = nominal;
    else
        _int_framerate = static_cast<int>(std::trunc(std::min(value, 1e6)));
    // Every count below divides by the nominal rate: a rate under one frame per second
    // cannot describe a timecode at all.
    if (_int_framerate < 1)
        throw TimecodeError(QString("Frame rate \"%1\" is too low for a timecode.").arg(framerate));

    // _framerate loses the drop mark so that realRate can parse it; exactFramerate keeps it so
    // that sums and differences stay drop-frame.
    _framerate = rate;
    exactFramerate = framerate;
}

double Timecode::realRate() const {
    return _framerate.toDouble();
}

qint64 Timecode::dropPerMinute() const {
    // Frames skipped per minute: 2 at 29.97, 4 at 59.94.
    return drop_frame ? roundEven(realRate() * 0.066666) : 0;
}

Timecode::Fields Timecode::parse_timecode(const QString& timecode) {
    QString text = timecode;
    text.replace(';', ':').replace('.', ':');
    const QStringList fields = text.split(':');
    // Fields past the fourth are ignored.
    if (fields.size() < 4)
        throw TimecodeError(QString("\"%1\" is not a timecode (HH:MM:SS:FF).").arg(timecode));
    qint64 parts[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        parts[i] = fields.at(i).trimmed().toLongLong(&ok);
        if (!ok)
            throw TimecodeError(QString("\"%1\" is not a timecode (HH:MM:SS:FF).").arg(timecode));
    }
    return {parts[0], parts[1], parts[2], parts[3]};
}

qint64 Timecode::tc_to_frames(const QString& timecode) {
    const Fields read = parse_timecode(timecode);
    const qint64 h = read.hours, m = read.minutes, s = read.seconds;
    qint64 f = read.frames;

    const double ffps = realRate();
    const qint64 drop = dropPerMinute();
    const qint64 ifps = _int_framerate;
    const qint64 totalMinutes = 60 * h + m;

    const QStringList dotted = timecode.split('.');
    // After a single "." the digits are a decimal fraction of a second and replace the frame
    // number just read: at 25, "00:00:01.5" gives 12.5, rounded to 12, so 37 frames. The flag
    // makes later output use fractions too.
    if (dotted.size() == 2) {
        fraction_frame = true;
        bool ok = false;
        const double fraction = QString("." + dotted.at(1)).toDouble(&ok);
        if (!ok)
            throw TimecodeError(QString("\"%1\" is not a timecode (HH:MM:SS.ss).").arg(timecode));
        f = roundEven(ffps * fraction);
    }

    // Drop-frame labels skip numbers in each minute except every tenth, so those are taken off: at
    // 29.97d, "00:01:00;02" is 1800 + 2 - 2 = 1800, and "00:10:00;00" is 18000 - 2 * 9 = 17982.
    return ifps * 3600 * h + ifps * 60 * m + ifps * s + f -
           drop * (totalMinutes - floorDiv(totalMinutes, 10));
}

Timecode::Parts Timecode::frames_to_tc(qint64 n) const {
    const double ffps = realRate();
    const qint64 drop = dropPerMinute();
    const qint64 framesPer24Hours = framesPerDay();
    const qint64 framesPer10Minutes = roundEven(ffps * 600);
    const qint64 framesPerMinute = roundEven(ffps) * 60 - drop;

    if (n < 0)
        n += framesPer24Hours;
    // Counts outside the day wrap round: -1 at 25 becomes 2159999, shown as 23:59:59:24.
    n = floorMod(n, framesPer24Hours);

    if (drop_frame) {
        const qint64 d = floorDiv(n, framesPer10Minutes);
        const qint64 m = floorMod(n, framesPer10Minutes);
        // Puts the skipped numbers back. At 29.97d a block's first minute holds 1800 frames and
        // the others 1798, hence m - drop: frame 1800 gives 1798 / 1798 = 1, so it becomes 1802,
        // labelled 00:01:00;02. At m = 0 that division would floor to -1, so small m takes the
        // other branch.
        if (m > drop)
            n += drop * 9 * d + drop * floorDiv(m - drop, framesPerMinute);
        else
            n += drop * 9 * d;
    }

    const qint64 ifps = _int_framerate;
    Parts p;
    p.frames = static_cast<double>(floorMod(n, ifps));
    if (fraction_frame)
        p.frames = roundEvenTo3(p.frames / ifps);
    p.seconds = floorMod(floorDiv(n, ifps), 60);
    p.minutes = floorMod(floorDiv(floorDiv(n, ifps), 60), 60);
    p.hours = floorDiv(floorDiv(floorDiv(n, ifps), 60), 60);
    return p;
}

qint64 Timecode::framesPerDay() const {
    // Rounding the hour first makes the day exactly 24 equal hours: 107892 * 24 = 2589408 at
    // 29.97d.
    if (drop_frame)
        return roundEven(realRate() * 3600) * 24;
    // At 29.97 non-drop the real rate's day would end at 23:58:33:17 and the last 86
    // seconds of labels could not exist.
    return static_cast<qint64>(_int_framerate) * 86400;
}

QString Timecode::tc_to_string(const Parts& p) const {
    const auto two = [](qint64 v) { return QString("%1").arg(v, 2, 10, QChar('0')); };
    if (fraction_frame) {
        return two(p.hours) + ":" + two(p.minutes) + ":" +
               QString("%1").arg(static_cast<double>(p.seconds) + p.frames, 6, 'f', 3, QChar('0'));
    }
    return two(p.hours) + ":" + two(p.minutes) + ":" + two(p.seconds) + frame_delimiter() +
           two(static_cast<qint64>(p.frames));
}

QString Timecode::toString() const {
    return tc_to_string(frames_to_tc(frames));
}

qint64 Timecode::float_to_frames(double seconds) const {
    const double divisor = thousandOne ? 1.001 : 1.0;
    // Works from N/1.001 instead of the rounded rate text, so long spans do not drift: 3603.6
    // seconds at 29.97 give 3600 * 30 = 108000 frames, and secs turns that back into 3603.6.
    return roundEven(seconds / divisor * _int_framerate);
}

double Timecode::secs() const {
    const double factor = thousandOne ? 1.001 : 1.0;
    return static_cast<double>(frames) / _int_framerate * factor;
}

QString Timecode::frame_delimiter() const {
    if (drop_frame)
        return ";";
    if (fraction_frame)
        return ".";
    return ":";
}

Timecode Timecode::operator+(const Timecode& other) const {
    // The left operand's rate and drop mark carry over; the right one contributes its count alone.
    return fromFrames(exactFramerate, frames + other.frames);
}

Timecode Timecode::operator-(const Timecode& other) const {
    return fromFrames(exactFramerate, frames - other.frames);
}
