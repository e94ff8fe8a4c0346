#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The timecode track of a QuickTime file as its sample description and its one sample
// state it. FFmpeg derives the track's rate from the picture's average rate and the video
// track's time scale, so a variable-rate phone clip gets 30.02 fps and a 29.97 clip in a
// time scale of 600 gets 30; the rate is therefore set afterwards, in place, by value.
struct TimecodeTrack {
    quint32 flags = 0;         // bit 0: drop frame; bit 1: wraps at 24 hours
    quint32 timescale = 0;     // of the frame duration below
    quint32 frameDuration = 0; // one frame, in `timescale` units
    int framesPerSecond = 0;   // whole frames in a second of labels (30 at 29.97)
    quint32 mediaTimescale = 0;
    std::optional<quint32> firstFrame; // the frame number of the first label
    // Where the fields lie in the file.
    qint64 flagsAt = -1;
    qint64 firstFrameAt = -1;

    double rate() const { return frameDuration ? double(timescale) / frameDuration : 0; }
};

// The first timecode track of the file at `path`; empty with `error` set when the file
// cannot be read, and empty with `error` cleared when it holds no timecode track (or is no
// QuickTime file).
std::optional<TimecodeTrack> readTimecodeTrack(const QString& path, QString* error = nullptr);

// What setting the rate did.
struct TimecodeRateResult {
    bool found = false;   // the file has a timecode track
    bool changed = false; // and it was rewritten
    QString error;        // why it could not be set; "" otherwise
};

// Makes the file's timecode track count at the rate code `rate` ("29.97d", "240") from the
// label `start`: the exact rate, frames per second, drop-frame flag and first frame number.
// The file keeps its size; nothing else in it changes.
TimecodeRateResult setTimecodeRate(const QString& path, const QString& rate, const QString& start);
