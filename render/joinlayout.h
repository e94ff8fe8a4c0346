#pragma once

#include "render/verify.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Every packet of one sound track of a part, as the part's file stamps them.
struct SoundPackets {
    int index = 0;       // the stream's index in its part
    double timeBase = 0; // seconds per tick
    QString codec;
    std::optional<double> start; // where the track's sound is shown from (its start time)
    std::vector<qint64> pts;     // in file order
    std::vector<qint64> ticks;   // each packet's duration
};

// One part of a joined run as FFprobe describes it.
struct JoinPart {
    QString path;
    MediaFacts facts;
    std::vector<SoundPackets> packets; // by sound track, in order; compressed sound only
};

// One FFmpeg input of a joined run's PCM sound: a part's file, or a concat list of the parts
// whose sound runs on from one to the next.
struct SoundInput {
    QString path;     // a single part
    QString listText; // several parts: the list to write and read with the concat input
};

// How the parts of a joined run go together. The pictures follow one another frame after
// frame through the concat list.
//
// The sound follows what the parts' own packets show. Where a part's compressed sound
// carries straight on from the part before (no encoder start of its own, its first packet
// within half a packet of where the last one ended), the camera's encoder ran on across the
// file boundary: its packets are kept, one after another, and decoded as one stream. Where a
// part starts its sound anew (its own encoder priming, or a real gap or overlap), its sound
// is placed by its own picture: with PCM to the sample, padded or cut there; copied, by
// whole packets, keeping those nearest to where the camera had them. PCM sources are always
// cut to their own pictures, sample for sample.
struct JoinLayout {
    QString error;    // not empty: the parts cannot be placed, and why
    QString listText; // the concat list, each part placed by its picture
    double lead = 0;  // the first picture's start in the list's time
    double pictureSeconds = 0;
    // PCM: the filter graph over `soundInputs` (FFmpeg inputs `firstPartInput` on) and its
    // outputs, one per sound track.
    std::vector<SoundInput> soundInputs;
    QString filter;
    QStringList soundLabels;
    // Copied sound, for each sound track: FFmpeg's expression of the packets (counted over
    // the whole run) to leave out, and the packet timing to write ("setts" options); "" when
    // none.
    QStringList dropExpressions;
    QStringList timingExpressions;
    double worstSeamSeconds = 0; // copied sound: the largest distance from the picture
    // Where the output's sound is to end, from the picture's start, and how near a check
    // must find it: a sample with PCM, a packet with copied sound.
    double soundSeconds = 0;
    double soundSlack = 0;
    // The parts' own sound, all of it (compressed sound only), and how far the output's may
    // differ from it: one packet for each seam.
    std::optional<double> partsSoundSeconds;
    double partsSoundSlack = 0;
    QStringList notes; // what the output should say about its sound
};

// Reads every packet of each sound track from FFprobe's JSON ("-show_entries
// stream=index,codec_name,time_base,start_time:packet=stream_index,pts,duration"). Tracks
// appear in stream order.
std::vector<SoundPackets> parseSoundPackets(const QByteArray& json);

// Whether a sound codec is PCM, whose samples can be cut anywhere.
bool isPcmCodec(const QString& codec);

// The layout for `parts` in playing order. `soundTracks` is how many sound tracks the
// output takes from each part; `firstPartInput` the FFmpeg input number of the first sound
// input.
JoinLayout layoutJoin(const std::vector<JoinPart>& parts, int soundTracks, bool pcm,
                      int firstPartInput);
