#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// A source track FFmpeg said it cannot read or cannot write into the output.
struct UnreadableTrack {
    int source = 0; // the N of "-map 0:N"
    QString kind;   // "audio", "video", … as FFmpeg named it; "" when it did not
    QString codec;  // "ac3"; "" when FFmpeg did not name it
    QString why;    // in FFmpeg's words: "unspecified sample rate"

    // "track 1 (audio, ac3) left out: FFmpeg cannot read it (unspecified sample rate)".
    QString note() const;
};

// The tracks a failed run's output names: a stream of input 0 whose codec parameters FFmpeg
// could not find ("Could not find codec parameters for stream 1 (Audio: ac3 …): unspecified
// sample rate"), or an output stream the container cannot hold ("Could not find tag for
// codec X in stream #2"), traced back through the run's "-map" arguments. Each track once,
// in the order named.
std::vector<UnreadableTrack> unreadableTracks(const QString& log, const QStringList& arguments);

// `arguments` without the "-map 0:N" of each of `sources`.
QStringList withoutTracks(const QStringList& arguments, const std::vector<int>& sources);
