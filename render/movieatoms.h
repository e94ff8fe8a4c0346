#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;
struct Atom;

// What a finished QuickTime movie's header says, read from its atoms without any outside
// tool: the tracks, their sample descriptions and sample tables, the timecode track's first
// value and reel name, and the creation date.

// One sample description ("stsd" entry). Which fields are filled depends on the track.
struct MovieSampleDescription {
    QByteArray format; // "avc1", "in24", "tmcd", …

    // Picture.
    int width = 0;
    int height = 0;
    int depth = 0;
    QString compressorName;
    int fieldCount = 0;   // the "fiel" atom: 1 progressive, 2 interlaced; 0 without one
    int fieldDetail = 0;  // its order: 1 top first, 6 bottom first (9, 14: stored the other way)
    QByteArray avcConfig; // the "avcC" payload of H.264

    // Sound.
    int soundVersion = 0;
    int channels = 0;
    int sampleSize = 0; // bits, as the description's own field states them
    double sampleRate = 0;
    int bytesPerSample = 0; // version 1 only
    int bitsPerChannel = 0; // version 2 only

    // Timecode.
    quint32 timecodeFlags = 0; // 1 drop frame, 2 wraps at 24 hours, 4 negative, 8 counter
    quint32 timecodeScale = 0;
    quint32 frameDuration = 0;
    int framesPerSecond = 0; // the frame field of a label counts up to this
    QString reelName;        // the "name" atom

    // The atoms inside the description, in order: "avcC", "fiel", "pasp", "wave", …
    std::vector<QByteArray> extensions;

    bool dropFrame() const { return timecodeFlags & 1; }
    bool wraps24Hours() const { return timecodeFlags & 2; }
};

// A track's sample tables as stored ("stts", "ctts", "stss", "stsz", "stsc", "stco").
struct MovieSampleTable {
    struct TimeRun {
        quint32 count = 0;
        quint32 duration = 0;
    };
    struct OffsetRun {
        quint32 count = 0;
        qint32 offset = 0;
    };
    struct ChunkRun {
        quint32 firstChunk = 0; // 1-based
        quint32 samplesPerChunk = 0;
        quint32 descriptionIndex = 0; // 1-based
    };
    std::vector<TimeRun> times;
    std::vector<OffsetRun> compositionOffsets; // empty: presentation is decoding order
    bool hasSyncTable = false;                 // without one every sample is a sync sample
    std::vector<quint32> syncSamples;          // 1-based
    quint32 sampleCount = 0;
    quint32 constantSize = 0; // every sample's size when not 0; else `sizes`
    std::vector<quint32> sizes;
    std::vector<ChunkRun> chunks;
    std::vector<quint64> chunkOffsets;
    bool largeOffsets = false; // "co64" rather than "stco"

    quint64 totalDuration() const;
    quint32 sizeOf(quint32 sample) const; // 0-based
};

struct MovieEdit {
    quint64 duration = 0; // in the movie's timescale
    qint64 mediaTime = 0; // -1: an empty stretch
    double rate = 1;
};

struct MovieTrack {
    quint32 id = 0;
    QByteArray handlerType; // "vide", "soun", "tmcd", "meta", …
    QString handlerName;
    bool enabled = false;
    quint64 duration = 0;  // in the movie's timescale ("tkhd")
    quint32 timescale = 0; // of the media ("mdhd")
    quint64 mediaDuration = 0;
    std::optional<QDateTime> created;
    std::vector<MovieEdit> edits;
    std::vector<quint32> timecodeTracks; // the "tmcd" reference: track ids
    std::vector<MovieSampleDescription> descriptions;
    MovieSampleTable samples;
    std::optional<qint64> firstTimecodeFrame; // a timecode track's first sample

    bool isVideo() const { return handlerType == "vide"; }
    bool isAudio() const { return handlerType == "soun"; }
    bool isTimecode() const { return handlerType == "tmcd"; }
    quint32 sampleCount() const { return samples.sampleCount; }
    double seconds() const { return timescale ? double(mediaDuration) / timescale : 0; }
    // Samples a second over the whole media, 0 when unknown.
    double sampleRate() const;
    const MovieSampleDescription* description() const {
        return descriptions.empty() ? nullptr : &descriptions.front();
    }
};

struct MovieInfo {
    quint32 timescale = 0;
    quint64 duration = 0;
    std::optional<QDateTime> created; // UTC
    std::optional<QDateTime> modified;
    std::vector<MovieTrack> tracks;

    const MovieTrack* first(const QByteArray& handlerType) const;
    const MovieTrack* timecodeTrack() const { return first("tmcd"); }
    int count(const QByteArray& handlerType) const;
};

// Reads the movie header of a file. Empty with `error` set when the file is not a movie or
// its header is damaged.
std::optional<MovieInfo> readMovie(const QString& path, QString* error = nullptr);
std::optional<MovieInfo> readMovie(QIODevice& file, QString* error = nullptr);

// The same from a movie atom already in memory; a timecode track's first value is then
// left unknown, since it lies in the media data.
std::optional<MovieInfo> movieFromAtom(const Atom& moov, QString* error = nullptr);

// The first label of a timecode track, "HH:MM:SS:FF" (";" before the frames at drop frame);
// empty when the track has no readable first value.
QString firstTimecodeText(const MovieTrack& track);

// The sample description of an "stsd" payload, one per entry.
std::vector<MovieSampleDescription> parseSampleDescriptions(const QByteArray& stsd,
                                                            const QByteArray& handlerType);

// The movie atom of a file, read whole (within a bound), and where it lies.
struct MovieHeader {
    QByteArray bytes; // the moov atom, header included
    qint64 offset = 0;
    qint64 fileSize = 0;
};
std::optional<MovieHeader> readMovieHeader(QIODevice& file, QString* error);
