#pragma once

#include "render/verify.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The packets of one sound track of a part, for sound that is copied: where the first one
// lies, how long each is and how many there are.
struct SoundPackets {
    int index = 0;       // the stream's index in its part
    double timeBase = 0; // seconds per tick
    std::optional<qint64> firstPts;
    qint64 packetTicks = 0; // every packet but perhaps the last
    std::optional<qint64> count;
};

// One part of a joined run as FFprobe describes it.
struct JoinPart {
    QString path;
    MediaFacts facts;
    std::vector<SoundPackets> packets; // by sound track, in order; copied sound only
};

// How the parts of a joined run go together. The pictures follow one another frame after
// frame through the concat list. With PCM each part's sound is decoded and cut to its own
// picture, sample for sample. Copied sound cannot be cut inside a packet: each part keeps
// the packets that bring the sound nearest to where it was in the camera, so the distance
// never grows past half a packet however many parts there are.
struct JoinLayout {
    QString error;    // not empty: the parts cannot be placed, and why
    QString listText; // the concat list, each part placed by its picture
    double lead = 0;  // the first picture's start in the list's time
    double pictureSeconds = 0;
    // PCM: the filter graph over the parts (FFmpeg inputs `firstPartInput` on, one per part)
    // and its outputs, one per sound track.
    QString filter;
    QStringList soundLabels;
    // Copied sound: for each sound track, FFmpeg's expression of the packets (counted over
    // the whole run) to leave out; "" when none.
    QStringList dropExpressions;
    double worstSeamSeconds = 0; // copied sound: the largest distance from the picture
    // Where the output's sound is to end, from the picture's start, and how near a check
    // must find it: a sample with PCM, a packet with copied sound.
    double soundSeconds = 0;
    double soundSlack = 0;
};

// Reads the first packets and the count of each sound track from FFprobe's JSON
// ("-show_entries stream=index,time_base,nb_frames,nb_read_packets:packet=stream_index,pts,
// duration"). Tracks appear in stream order.
std::vector<SoundPackets> parseSoundPackets(const QByteArray& json);

// The layout for `parts` in playing order. `soundTracks` is how many sound tracks the
// output takes from each part; `firstPartInput` the FFmpeg input number of the first part.
JoinLayout layoutJoin(const std::vector<JoinPart>& parts, int soundTracks, bool pcm,
                      int firstPartInput);
