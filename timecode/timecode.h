#pragma once

#include <QString>
#include <QtGlobal>

#include <stdexcept>
#include <type_traits>

// Raised for timecode text that cannot be read, a frame rate that is not a number,
// and arithmetic with an operand that is neither a Timecode nor a frame count.
class TimecodeError : public std::runtime_error {
public:
    explicit TimecodeError(const QString& message);
};

// A position in a day of video at one frame rate, held as a zero-based frame count.
// The rate text is kept exactly as given ("29.97d" marks drop frame).
class Timecode {
public:
    struct Parts {
        qint64 hours = 0;
        qint64 minutes = 0;
        qint64 seconds = 0;
        double frames = 0; // frames in the second, or a fraction of a second for "." texts
    };

    // The four numbers of a timecode text, as written: ";" and "." count as ":".
    struct Fields {
        qint64 hours = 0;
        qint64 minutes = 0;
        qint64 seconds = 0;
        qint64 frames = 0;
    };

    // Rate and an optional start text; an empty text means frame 0.
    explicit Timecode(const QString& framerate, const QString& start_timecode = QString());
    static Timecode fromFrames(const QString& framerate, qint64 frames);
    static Timecode fromSeconds(const QString& framerate, double start_seconds);

    static Fields parse_timecode(const QString& timecode);
    qint64 tc_to_frames(const QString& timecode);
    Parts frames_to_tc(qint64 frames) const;
    QString tc_to_string(const Parts& parts) const;
    qint64 float_to_frames(double seconds) const;
    double secs() const;
    QString frame_delimiter() const;
    QString toString() const;
    // Frames in one day of labels, after which labels start again at 00:00:00:00. Non-drop
    // labels count every nominal frame up to 23:59:59:(rate-1); drop-frame labels skip
    // numbers, so their day is the real rate's hours.
    qint64 framesPerDay() const;

    Timecode operator+(const Timecode& other) const;
    Timecode operator-(const Timecode& other) const;
    // A right operand that is an integer is a frame count; anything else is refused here,
    // at compile time.
    template <typename T,
              typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    Timecode operator+(T frameCount) const {
        return fromFrames(exactFramerate, frames + static_cast<qint64>(frameCount));
    }
    template <typename T,
              typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    Timecode operator-(T frameCount) const {
        return fromFrames(exactFramerate, frames - static_cast<qint64>(frameCount));
    }

    qint64 frames = 0;
    QString exactFramerate;
    QString _framerate;
    int _int_framerate = 0;
    bool drop_frame = false;
    bool fraction_frame = false;

private:
    bool thousandOne = false; // a 1000/1001 rate: real time runs 1.001 times the labels
    void setFramerate(const QString& framerate);
    double realRate() const;
    qint64 dropPerMinute() const;
};
