/*
 * Finds the first timecode track of a QuickTime file by walking its nested boxes, and can
 * overwrite that track's rate, drop-frame flag and first frame number where they lie. Reading and
 * setting both go through timecodeTrackIn, which loads the movie header into memory and parses it
 * by buffer offsets. It hands back the fields' places as file offsets, and setTimecodeRate seeks
 * to those. The fields are overwritten at their old size, so the offsets stored elsewhere in the
 * file stay valid.
 */
#include "render/timecoderate.h"

#include "timecode/framerate.h"
#include "timecode/timecode.h"

#include <QFile>
#include <QtEndian>

#include <vector>

namespace {

// A movie header bigger than this is not a camera clip's.
constexpr qint64 maxMoovSize = 256LL * 1024 * 1024;

// The offsets count from the start of the movie buffer, so a file position needs moovAt added.
// Callers compare end - body with the bytes they need before they read a field.
struct Box {
    qint64 at = 0;   // offset of the box's first byte in the buffer
    qint64 body = 0; // offset of its contents
    qint64 end = 0;  // one past its last byte
    QByteArray type;
};

// Does no bounds check: the caller must know that four bytes from `at` lie inside the buffer.
// QuickTime stores its numbers big-endian.
quint32 be32(const QByteArray& data, qint64 at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData() + at));
}

quint64 be64(const QByteArray& data, qint64 at) {
    return qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(data.constData() + at));
}

// The boxes directly inside [from, to) of `data`; stops at the first length that does not fit.
std::vector<Box> boxesIn(const QByteArray& data, qint64 from, qint64 to) {
    std::vector<Box> boxes;
    qint64 at = from;
    while (to - at >= 8) {
        qint64 size = be32(data, at);
        qint64 header = 8;
        // A 32-bit length of 1 says that the real length follows the type as 64 bits, so the
        // contents start 16 bytes in.
        if (size == 1) {
            if (to - at < 16)
                break;
            size = static_cast<qint64>(be64(data, at + 8));
            header = 16;
        } else if (size == 0) {
            // Length 0 means that the box runs to the end of what encloses it.
            size = to - at;
        }
        // A length shorter than its own header would keep the loop from moving on. A 64-bit length
        // too large for qint64 turns negative and ends here too. The boxes gathered so far are
        // still returned.
        if (size < header || size > to - at)
            break;
        boxes.push_back({at, at + header, at + size, data.mid(at + 4, 4)});
        at += size;
    }
    return boxes;
}

// Looks at direct children only, and the first one of the type wins.
std::optional<Box> child(const QByteArray& data, const Box& parent, const char* type) {
    for (const Box& b : boxesIn(data, parent.body, parent.end))
        if (b.type == type)
            return b;
    return std::nullopt;
}

// The movie box of the file, read whole, and where it starts in the file.
bool readMoov(QFile& file, QByteArray* moov, qint64* moovAt, QString* error) {
    qint64 at = 0;
    const qint64 size = file.size();
    while (size - at >= 8) {
        if (!file.seek(at)) {
            *error = file.errorString();
            return false;
        }
        // Sixteen bytes cover both forms of the header, but a short last box may leave fewer, so
        // only eight are required.
        const QByteArray head = file.read(16);
        if (head.size() < 8) {
            *error = file.errorString();
            return false;
        }
        qint64 length = be32(head, 0);
        if (length == 1 && head.size() == 16)
            length = static_cast<qint64>(be64(head, 8));
        else if (length == 0)
            length = size - at;
        if (length < 8 || length > size - at)
            return false; // not a QuickTime file, or a cut one: nothing to set
        if (head.mid(4, 4) == "moov") {
            // The lower bound keeps the remainder to read positive, since 16 bytes have been taken
            // already.
            if (length > maxMoovSize || length <= head.size())
                return false;
            *moov = file.read(length - head.size());
            // With the header back in front, buffer offset 0 is the box's first byte, and file
            // offset = moovAt + buffer offset.
            moov->prepend(head);
            if (moov->size() != length) {
                *error = file.errorString();
                return false;
            }
            *moovAt = at;
            return true;
        }
        // Other boxes are passed over by their length, so large media data in front of the header
        // is not read.
        at += length;
    }
    return false;
}

// The file offset of the track's first sample, from its chunk offsets.
std::optional<qint64> firstSampleAt(const QByteArray& data, const Box& stbl) {
    // The contents are 4 bytes of version and flags, a 4-byte count, then the offsets, so 12 bytes
    // are needed to reach the first. co64 is the same table with 8-byte offsets.
    if (const std::optional<Box> stco = child(data, stbl, "stco");
        stco && stco->end - stco->body >= 12 && be32(data, stco->body + 4) > 0)
        return be32(data, stco->body + 8);
    if (const std::optional<Box> co64 = child(data, stbl, "co64");
        co64 && co64->end - co64->body >= 16 && be32(data, co64->body + 4) > 0)
        return static_cast<qint64>(be64(data, co64->body + 8));
    return std::nullopt;
}

std::optional<TimecodeTrack> timecodeTrackIn(QFile& file, QString* error) {
    QByteArray moov;
    qint64 moovAt = 0;
    if (!readMoov(file, &moov, &moovAt, error))
        return std::nullopt;
    // The movie box is described by hand because it has no parent in the buffer; its contents
    // start after 8 or 16 header bytes.
    const Box movie{0, moov.size() >= 16 && be32(moov, 0) == 1 ? 16 : 8, moov.size(), "moov"};
    for (const Box& trak : boxesIn(moov, movie.body, movie.end)) {
        if (trak.type != "trak")
            continue;
        const std::optional<Box> mdia = child(moov, trak, "mdia");
        const std::optional<Box> hdlr = mdia ? child(moov, *mdia, "hdlr") : std::nullopt;
        // The handler type lies 8 bytes into the contents and is what marks a timecode track.
        if (!hdlr || hdlr->end - hdlr->body < 12 || moov.mid(hdlr->body + 8, 4) != "tmcd")
            continue;
        const std::optional<Box> mdhd = child(moov, *mdia, "mdhd");
        const std::optional<Box> minf = child(moov, *mdia, "minf");
        const std::optional<Box> stbl = minf ? child(moov, *minf, "stbl") : std::nullopt;
        const std::optional<Box> stsd = stbl ? child(moov, *stbl, "stsd") : std::nullopt;
        if (!stsd || stsd->end - stsd->body < 8)
            continue;
        // The first sample description: size, "tmcd", 6 reserved, data reference index,
        // 4 reserved, flags, time scale, frame duration, frames per second.
        const qint64 entry = stsd->body + 8;
        if (stsd->end - entry < 34 || moov.mid(entry + 4, 4) != "tmcd")
            continue;
        TimecodeTrack track;
        track.flags = be32(moov, entry + 20);
        track.timescale = be32(moov, entry + 24);
        track.frameDuration = be32(moov, entry + 28);
        // Read as unsigned, so that 240 does not become -16.
        track.framesPerSecond = static_cast<uchar>(moov.at(entry + 32));
        track.flagsAt = moovAt + entry + 20;
        // Version 1 of this box stores its two dates in 64 bits, which moves the time scale from
        // offset 12 to 20.
        if (mdhd && mdhd->end - mdhd->body >= 24)
            track.mediaTimescale = be32(moov, mdhd->body + (moov.at(mdhd->body) == 1 ? 20 : 12));
        // A sample that lies outside the file leaves firstFrame empty and firstFrameAt at -1; the
        // track is returned all the same.
        if (const std::optional<qint64> sample = firstSampleAt(moov, *stbl);
            sample && *sample >= 0 && *sample + 4 <= file.size() && file.seek(*sample)) {
            const QByteArray number = file.read(4);
            if (number.size() == 4) {
                track.firstFrame = be32(number, 0);
                track.firstFrameAt = *sample;
            }
        }
        return track;
    }
    return std::nullopt;
}

void putBe32(QByteArray& data, int at, quint32 value) {
    qToBigEndian<quint32>(value, reinterpret_cast<uchar*>(data.data() + at));
}

} // namespace

std::optional<TimecodeTrack> readTimecodeTrack(const QString& path, QString* error) {
    QString why;
    QFile file(path);
    std::optional<TimecodeTrack> track;
    if (!file.open(QIODevice::ReadOnly))
        why = file.errorString();
    else
        track = timecodeTrackIn(file, &why);
    // Written on success too, which clears any text left from an earlier call.
    if (error)
        *error = why;
    return track;
}

TimecodeRateResult setTimecodeRate(const QString& path, const QString& rate, const QString& start) {
    TimecodeRateResult result;
    QFile file(path);
    // ExistingOnly keeps Qt from creating an empty file when the path does not exist.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        result.error = file.errorString();
        return result;
    }
    const std::optional<TimecodeTrack> track = timecodeTrackIn(file, &result.error);
    if (!track)
        return result;
    result.found = true;

    const std::optional<ExactRate> exact = exactRate(rate);
    std::optional<Timecode> read;
    try {
        read = Timecode(rate, start);
    } catch (const TimecodeError& e) {
        result.error = QString::fromStdString(e.what());
        return result;
    }
    const Timecode& label = *read;
    // The track holds frames per second in one byte and the first frame number in 32 unsigned
    // bits; larger values are refused before anything is written.
    if (!exact || label._int_framerate > 255 || label.frames < 0 || label.frames > 0xFFFFFFFFLL) {
        result.error = QString("a timecode track cannot count at %1 fps").arg(rate);
        return result;
    }
    // In the track's own time scale where one frame is a whole number of its units, as
    // FFmpeg writes it for a steady picture; else in the rate's own fraction.
    quint32 timescale = static_cast<quint32>(exact->num);
    quint32 frameDuration = static_cast<quint32>(exact->den);
    const qint64 media = track->mediaTimescale;
    // With 30000/1001 and a media scale of 30000, the division is even and gives 1001 units a
    // frame. With a scale of 600, 600600 leaves a remainder of 600, so 30000/1001 itself is
    // stored.
    if (media > 0 && (media * exact->den) % exact->num == 0) {
        timescale = static_cast<quint32>(media);
        frameDuration = static_cast<quint32>(media * exact->den / exact->num);
    }
    // Only bit 0 changes; the track's other flags are carried over.
    const quint32 flags = label.drop_frame ? (track->flags | 1u) : (track->flags & ~1u);
    const quint32 firstFrame = static_cast<quint32>(label.frames);

    // Fractions are compared by cross-multiplying, so 600/20 equals 30/1. The test for a positive
    // rate keeps a 0/0 track from matching.
    const bool same =
        track->flags == flags && track->framesPerSecond == label._int_framerate &&
        track->rate() > 0 &&
        qint64(track->timescale) * frameDuration == qint64(timescale) * track->frameDuration &&
        (!track->firstFrame || *track->firstFrame == firstFrame);
    if (same)
        return result;

    // The four fields lie next to each other from flagsAt on: 4 + 4 + 4 + 1 bytes, so one write
    // covers them.
    QByteArray fields(13, '\0');
    putBe32(fields, 0, flags);
    putBe32(fields, 4, timescale);
    putBe32(fields, 8, frameDuration);
    fields[12] = static_cast<char>(label._int_framerate);
    QByteArray number(4, '\0');
    putBe32(number, 0, firstFrame);
    // The chain stops at the first failure. A track whose first sample was not found skips the
    // second write, and flush brings a buffered write error out here.
    const bool written = file.seek(track->flagsAt) && file.write(fields) == fields.size() &&
                         (track->firstFrameAt < 0 || (file.seek(track->firstFrameAt) &&
                                                      file.write(number) == number.size())) &&
                         file.flush();
    if (!written) {
        result.error = file.errorString();
        return result;
    }
    result.changed = true;
    return result;
}
