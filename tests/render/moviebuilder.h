#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// QuickTime movies written byte by byte, for tests that need a header exactly so.
namespace moviebuilder {

QByteArray u16(quint16 v);
QByteArray u32(quint32 v);
QByteArray u64(quint64 v);
QByteArray atom(const char* type, const QByteArray& payload);
// A full atom: version and flags before the payload.
QByteArray fullAtom(const char* type, int version, quint32 flags, const QByteArray& payload);

struct Sample {
    QByteArray data;
    quint32 duration = 1;
    qint32 compositionOffset = 0;
    bool sync = true;
};

struct Track {
    QByteArray handler = "vide";
    QString handlerName = "VideoHandler";
    quint32 timescale = 90000;
    QByteArray description; // one stsd entry, header included
    std::vector<Sample> samples;
    bool compositionOffsets = false;          // write a ctts
    bool syncTable = false;                   // write an stss
    std::vector<QByteArray> extraStbl;        // further atoms in the sample table
    std::optional<quint32> timecodeReference; // a "tref/tmcd" to this track id
};

struct Movie {
    std::vector<Track> tracks;
    // Chunks in file order: (track index, samples); the samples of each track are taken in
    // order. Empty: one chunk per track, track after track.
    std::vector<std::pair<int, int>> chunks;
    bool headerFirst = false; // the movie atom before the media data
    quint64 creationTime = 0; // seconds since 1904
};

// The whole file.
QByteArray build(const Movie& movie);

// Sample descriptions as FFmpeg writes them.
QByteArray avc1Entry(int width, int height, const QByteArray& avcC,
                     const std::vector<QByteArray>& extensions = {});
QByteArray in24Entry(int channels = 2, int sampleSize = 16, int bytesPerSample = 2);
QByteArray tmcdEntry(quint32 flags, quint32 timescale, quint32 frameDuration, int frames,
                     const QString& reel);

// H.264 made by hand: just the headers a reader of picture structure looks at.
enum class Picture { Frame, Top, Bottom };
// The parameter sets: a 1920x1080 High profile sequence (id 0, four frame-number bits) that
// allows fields unless `framesOnly`, and a picture set (id 0).
QByteArray h264Sps(bool framesOnly);
QByteArray h264Pps();
// An "avcC" payload with those sets and 4-byte NAL lengths.
QByteArray h264Config(bool framesOnly);
// Emulation prevention as an encoder writes it.
QByteArray escapeNal(const QByteArray& rbsp);
// One slice NAL unit, then `filler` bytes of slice data.
QByteArray h264Slice(Picture picture, int frameNum, bool idr, const QByteArray& filler = {});
// A movie sample: the NAL units, each behind its 4-byte length.
QByteArray h264Sample(const std::vector<QByteArray>& nals);

} // namespace moviebuilder
