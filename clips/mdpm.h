#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// AVCHD cameras keep the timecode and the recording date of every frame in the H.264
// stream, in an unregistered-user-data SEI message tagged "MDPM", not in any container
// field. These functions find them in the first frames of an MPEG transport stream.

// A timecode as the camera wrote it; the fields are not checked against any rate.
struct CameraTimecode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    bool dropFrame = false;

    // "HH:MM:SS:FF", with ";" before the frames when the camera counts drop frame.
    QString text() const;
};

// The camera's clock at the start of recording: date and time of day as the camera showed
// them, and the zone it was set to, when it says one.
struct CameraClock {
    QDate date;
    QTime time;
    std::optional<int> offsetSeconds; // east of UTC

    // The instant, with the camera's own offset; invalid when the zone is not known.
    QDateTime instant() const;
};

// The tags of one MDPM message.
struct MdpmTags {
    std::optional<CameraTimecode> timecode;
    std::optional<CameraClock> clock;
};

// What the first frames of a clip say: the timecode of the first frame in display order,
// and the recording date.
struct MdpmFacts {
    std::optional<CameraTimecode> timecode;
    std::optional<CameraClock> clock;
    bool found() const { return timecode || clock; }
};

namespace mdpm {

// The NAL payload without its emulation-prevention bytes (00 00 03 → 00 00).
QByteArray unescapeNal(const QByteArray& nal);

// The tags of an MDPM payload: the bytes after the SEI's 16-byte UUID, starting at "MDPM".
// None when the bytes are not one.
std::optional<MdpmTags> parseTags(const QByteArray& payload);

// The MDPM tags of an H.264 elementary-stream piece (one access unit, Annex B start codes).
std::optional<MdpmTags> tagsInAccessUnit(const QByteArray& es);

// Reads the start of a transport stream (188- or 192-byte packets): the PAT and PMT name the
// H.264 stream, each of its PES packets is one access unit, and the earliest presentation
// time among the units read marks the first frame in display order.
MdpmFacts readTransportStream(const QByteArray& bytes);

// The same over the start of a file. Stops after a handful of frames or `maxBytes`, so a
// card of long clips loads as fast as a card of short ones.
MdpmFacts readFile(const QString& path, qint64 maxBytes = 4 * 1024 * 1024);

// Whether the file's name says it is a transport stream worth reading (.mts, .m2ts).
bool isTransportStreamName(const QString& path);

} // namespace mdpm
