/*
 * Reads how long each picture sample of a QuickTime or MP4 file lasts, without decoding anything.
 * readSampleDurations hops over the top-level atoms by their lengths, loads just the movie atom
 * into memory and hands it to sampleDurationsIn. That walks the nested atoms with find and path to
 * the first picture track and tallies its duration table, from which steadyRate later derives a
 * rate. Malformed lengths end in an empty result, not in a read past the data.
 */
#include "clips/sampledurations.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <map>

namespace {

// A movie atom bigger than this is no camera clip's.
constexpr qint64 maxMoov = 64LL * 1024 * 1024;
// Top-level atoms looked at before giving up on finding the movie atom.
constexpr int maxTopAtoms = 64;

// Does no bounds check: the caller must know that four bytes lie at `at`.
quint32 be32(const QByteArray& data, qint64 at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData() + at));
}

quint64 be64(const QByteArray& data, qint64 at) {
    return qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(data.constData() + at));
}

struct Span {
    qint64 body = 0; // where the payload starts
    qint64 end = 0;  // one past the atom's last byte
};

// The first atom of `type` directly inside [from, to); every length is checked against
// what is left.
std::optional<Span> find(const QByteArray& data, qint64 from, qint64 to, const char* type,
                         qint64 skip = 0) {
    qint64 at = from;
    while (to - at >= 8) {
        qint64 size = be32(data, at);
        qint64 header = 8;
        if (size == 1) {
            if (to - at < 16)
                return std::nullopt;
            // A 64-bit length too big for qint64 turns negative here and fails the size test
            // below.
            size = static_cast<qint64>(be64(data, at + 8));
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at)
            return std::nullopt;
        // `skip` drops only on a match, so 2 returns the third atom of that type.
        if (data.mid(at + 4, 4) == type && skip-- == 0)
            return Span{at + header, at + size};
        at += size;
    }
    return std::nullopt;
}

std::optional<Span> path(const QByteArray& data, Span in,
                         std::initializer_list<const char*> types) {
    std::optional<Span> at = in;
    for (const char* type : types) {
        at = find(data, at->body, at->end, type);
        if (!at)
            return std::nullopt;
    }
    return at;
}

} // namespace

std::optional<double> SampleDurations::steadyRate() const {
    // The steadyTotal test also keeps the division below from dividing by zero.
    if (!timescale || !steadyTotal || steady * 2 < samples)
        return std::nullopt;
    // With a time scale of 600, 98 samples of 20 and 2 of 21 give 600 * 100 / 2002 = 29.97.
    return double(timescale) * steady / steadyTotal;
}

std::optional<SampleDurations> sampleDurationsIn(const QByteArray& moov) {
    if (moov.size() < 8 || moov.mid(4, 4) != "moov")
        return std::nullopt;
    const Span movie{be32(moov, 0) == 1 ? 16 : 8, moov.size()};
    for (qint64 n = 0;; ++n) {
        const std::optional<Span> trak = find(moov, movie.body, movie.end, "trak", n);
        if (!trak)
            return std::nullopt;
        const std::optional<Span> hdlr = path(moov, *trak, {"mdia", "hdlr"});
        // The handler type follows four bytes of version and flags and four more, hence offset 8
        // and at least 12 bytes.
        if (!hdlr || hdlr->end - hdlr->body < 12 || moov.mid(hdlr->body + 8, 4) != "vide")
            continue;
        const std::optional<Span> mdhd = path(moov, *trak, {"mdia", "mdhd"});
        const std::optional<Span> stts = path(moov, *trak, {"mdia", "minf", "stbl", "stts"});
        if (!mdhd || !stts || mdhd->end - mdhd->body < 24 || stts->end - stts->body < 8)
            return std::nullopt;
        SampleDurations d;
        // Version 1 stores its two dates in 8 bytes each instead of 4, which moves the time scale
        // from offset 12 to 20.
        d.timescale = be32(moov, mdhd->body + (moov.at(mdhd->body) == 1 ? 20 : 12));
        const quint32 entries = be32(moov, stts->body + 4);
        // Multiplied in 64 bits, so a huge entry count cannot wrap round and pass; the loop below
        // relies on this check.
        if (quint64(entries) * 8 > quint64(stts->end - stts->body - 8))
            return std::nullopt;
        std::map<quint32, quint64> counts;
        for (quint32 i = 0; i < entries; ++i) {
            const quint32 count = be32(moov, stts->body + 8 + 8 * qint64(i));
            const quint32 duration = be32(moov, stts->body + 12 + 8 * qint64(i));
            // One duration may come back in several entries, so counts are summed before the most
            // common is picked.
            counts[duration] += count;
            d.samples += count;
            d.total += quint64(count) * duration;
        }
        quint64 most = 0;
        // The map runs from short to long, so on a tie the shorter duration stays.
        for (const auto& [duration, count] : counts)
            if (count > most) {
                most = count;
                d.common = duration;
            }
        // For a common duration of 1001 the margin is 10, so 991 to 1011 count as steady.
        for (const auto& [duration, count] : counts)
            // A tick either way too: at 600 a second, 29.97 is 20 ticks and now and then 21.
            if (qAbs(qint64(duration) - qint64(d.common)) <= std::max<qint64>(1, d.common / 100)) {
                d.steady += count;
                d.steadyTotal += quint64(count) * duration;
            }
        if (d.samples == 0 || d.common == 0)
            return std::nullopt;
        return d;
    }
}

std::optional<SampleDurations> readSampleDurations(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    qint64 at = 0;
    for (int n = 0; n < maxTopAtoms && size - at >= 8; ++n) {
        if (!file.seek(at))
            return std::nullopt;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return std::nullopt;
        qint64 length = be32(head, 0);
        // With fewer than 16 bytes read, the length stays 1 and is refused below.
        if (length == 1 && head.size() == 16)
            length = static_cast<qint64>(be64(head, 8));
        else if (length == 0)
            length = size - at;
        // A transport stream or any other file fails here at once.
        if (length < 8 || length > size - at)
            return std::nullopt;
        if (head.mid(4, 4) == "moov") {
            // Reading the header moved the file position, so it goes back: sampleDurationsIn
            // expects the header too.
            if (length > maxMoov || !file.seek(at))
                return std::nullopt;
            const QByteArray moov = file.read(length);
            return moov.size() == length ? sampleDurationsIn(moov) : std::nullopt;
        }
        // At least 8 by the check above, so each round moves forward.
        at += length;
    }
    return std::nullopt;
}
