/*
 * Writes QuickTime files and small H.264 units into byte arrays, with numbers big-endian. Atoms
 * nest by concatenation: a payload is finished first, because the header in front of it holds its
 * size. build() lays out the media chunk by chunk, remembers where each chunk starts, and then
 * turns those starts into file offsets while writing the header. The H.264 functions write fields
 * bit by bit through a BitWriter, escape the result and put a NAL header byte in front;
 * h264Config() and h264Sample() pack such units for a sample description and for the media data.
 * Nothing is kept between calls.
 */
#include "moviebuilder.h"

#include <map>

namespace moviebuilder {

// High byte first: 0x1234 becomes 12 34. The second cast keeps just the low 8 bits.
QByteArray u16(quint16 v) {
    QByteArray out;
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
    return out;
}

QByteArray u32(quint32 v) {
    return u16(static_cast<quint16>(v >> 16)) + u16(static_cast<quint16>(v));
}

QByteArray u64(quint64 v) {
    return u32(static_cast<quint32>(v >> 32)) + u32(static_cast<quint32>(v));
}

// The size counts its own 8-byte header, so a 12-byte payload gives 20. Exactly four characters
// are taken from the type, so it must have at least that many.
QByteArray atom(const char* type, const QByteArray& payload) {
    return u32(static_cast<quint32>(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

// The version takes the top byte and the flags the lower 24 bits; flags above 0xFFFFFF would spill
// into the version.
QByteArray fullAtom(const char* type, int version, quint32 flags, const QByteArray& payload) {
    return atom(type, u32(static_cast<quint32>(version) << 24 | flags) + payload);
}

namespace {

// A length byte, counting UTF-8 bytes, then the text: "A001" becomes 04 41 30 30 31. A nonzero
// width pads with zeros, or cuts, to that many bytes including the length byte.
QByteArray pascal(const QString& text, int width = 0) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out = static_cast<char>(utf8.size()) + utf8;
    if (width)
        out = out.leftJustified(width, '\0', true);
    return out;
}

// The subtype goes in as it is, so it must be exactly four bytes, or the fields after it shift.
QByteArray hdlr(const char* componentType, const QByteArray& subtype, const QString& name) {
    return fullAtom("hdlr", 0, 0,
                    QByteArray(componentType, 4) + subtype + QByteArray(12, '\0') + pascal(name));
}

// The identity matrix. The first two columns are 16.16 fixed point, where 1 is 0x10000; the last
// is 2.30, where 1 is 0x40000000.
QByteArray matrix() {
    return u32(0x10000) + u32(0) + u32(0) + u32(0) + u32(0x10000) + u32(0) + u32(0) + u32(0) +
           u32(0x40000000);
}

// Run-length coding in sample order: keys 0, 1024, 1024, 1024, 1024 give (1, 0), (4, 1024). Only
// neighbours merge, so a value that returns later starts a new run. No samples give no runs.
template <typename T, typename Key>
std::vector<std::pair<quint32, T>> runs(const std::vector<Sample>& samples, Key key) {
    std::vector<std::pair<quint32, T>> out;
    for (const Sample& s : samples) {
        const T value = key(s);
        if (!out.empty() && out.back().second == value)
            ++out.back().first;
        else
            out.push_back({1, value});
    }
    return out;
}

} // namespace

QByteArray avc1Entry(int width, int height, const QByteArray& avcC,
                     const std::vector<QByteArray>& extensions) {
    // Six reserved zeros, then data reference 1, the single "dref" entry that build() writes.
    QByteArray body = QByteArray(6, '\0') + u16(1);
    body += QByteArray(16, '\0');
    body += u16(static_cast<quint16>(width)) + u16(static_cast<quint16>(height));
    // 72 dpi both ways in 16.16 fixed point (0x48 is 72), no data size, and one frame per sample.
    body += u32(0x480000) + u32(0x480000) + u32(0) + u16(1);
    // The compressor name always fills 32 bytes, here all zero. After it come the depth of 24 and
    // 0xFFFF, meaning no colour table.
    body += pascal("", 32) + u16(24) + u16(0xFFFF);
    body += atom("avcC", avcC);
    for (const QByteArray& e : extensions)
        body += e;
    return atom("avc1", body);
}

QByteArray in24Entry(int channels, int sampleSize, int bytesPerSample) {
    QByteArray body = QByteArray(6, '\0') + u16(1);
    body += u16(1) + u16(0) + u32(0); // version 1
    body += u16(static_cast<quint16>(channels)) + u16(static_cast<quint16>(sampleSize));
    // The rate is 16.16 fixed point. 48000 << 16 needs the unsigned literal, as the result is
    // above the signed 32-bit range.
    body += u16(0) + u16(0) + u32(48000u << 16);
    // The four extra fields of a version 1 entry: samples per packet, then bytes per packet, per
    // frame and per sample. Two channels give 6 bytes a frame.
    body += u32(1) + u32(3) + u32(static_cast<quint32>(3 * channels)) +
            u32(static_cast<quint32>(bytesPerSample));
    // An "enda" of 1 marks the samples as little-endian. The last 8 bytes are a bare atom header
    // of type 0 that ends the "wave" list.
    body += atom("wave", atom("frma", "in24") + atom("enda", u16(1)) + u32(8) + u32(0));
    return atom("in24", body);
}

QByteArray tmcdEntry(quint32 flags, quint32 timescale, quint32 frameDuration, int frames,
                     const QString& reel) {
    // The label rate is a single byte, followed by a reserved one.
    QByteArray body = QByteArray(6, '\0') + u16(1) + u32(0) + u32(flags) + u32(timescale) +
                      u32(frameDuration) + static_cast<char>(frames) + '\0';
    const QByteArray text = reel.toUtf8();
    // The text length here takes two bytes, then a two-byte language code, unlike the one-byte
    // length of pascal().
    body += atom("name", u16(static_cast<quint16>(text.size())) + u16(0) + text);
    return atom("tmcd", body);
}

QByteArray build(const Movie& movie) {
    const int trackCount = static_cast<int>(movie.tracks.size());
    // A copy, so the default plan of one chunk per track can be filled in without touching the
    // caller's movie.
    std::vector<std::pair<int, int>> chunks = movie.chunks;
    if (chunks.empty())
        for (int t = 0; t < trackCount; ++t)
            chunks.push_back({t, static_cast<int>(movie.tracks[t].samples.size())});

    const QByteArray ftyp = atom("ftyp", QByteArray("qt  ") + u32(0x200) + "qt  ");
    // Media data: samples chunk by chunk; offsets relative to the media payload.
    QByteArray media;
    std::vector<std::vector<quint32>> chunkStarts(trackCount);
    std::vector<std::vector<int>> chunkSizes(trackCount);
    std::vector<int> next(trackCount, 0);
    // Each chunk takes the next unused samples of its track, and its start is noted before they
    // are appended. Track indexes must be valid; asking for more samples than a track holds makes
    // at() throw.
    for (const auto& [t, n] : chunks) {
        chunkStarts[t].push_back(static_cast<quint32>(media.size()));
        chunkSizes[t].push_back(n);
        for (int i = 0; i < n; ++i)
            media += movie.tracks[t].samples.at(next[t]++).data;
    }
    const QByteArray mdatHeader = u32(static_cast<quint32>(media.size() + 8)) + "mdat";

    // Builds the whole header for media starting at the given file position. Its size does not
    // depend on that position, since each chunk offset takes four bytes whatever its value; the
    // header-first layout below relies on this.
    auto moovWith = [&](quint32 mediaStart) {
        QByteArray traks;
        quint32 movieDuration = 0;
        for (int t = 0; t < trackCount; ++t) {
            const Track& track = movie.tracks[t];
            quint32 duration = 0;
            for (const Sample& s : track.samples)
                duration += s.duration;
            // From the track's timescale to the movie's 1000, rounded down: 2560 at 12800 gives
            // 200. The product is formed in 64 bits, because it passes 32 bits once the duration
            // exceeds about 4.29 million units. max() keeps a zero timescale from dividing by
            // zero.
            const quint32 inMovie =
                static_cast<quint32>(quint64(duration) * 1000 / std::max(1u, track.timescale));
            movieDuration = std::max(movieDuration, inMovie);
            QByteArray stbl = fullAtom("stsd", 0, 0, u32(1) + track.description);
            QByteArray stts;
            const auto times =
                runs<quint32>(track.samples, [](const Sample& s) { return s.duration; });
            for (const auto& [count, value] : times)
                stts += u32(count) + u32(value);
            stbl += fullAtom("stts", 0, 0, u32(static_cast<quint32>(times.size())) + stts);
            if (track.compositionOffsets) {
                QByteArray ctts;
                const auto offsets = runs<qint32>(
                    track.samples, [](const Sample& s) { return s.compositionOffset; });
                for (const auto& [count, value] : offsets)
                    ctts += u32(count) + u32(static_cast<quint32>(value));
                // Negative offsets are stored as their two's complement bits, with the version
                // left at 0.
                stbl += fullAtom("ctts", 0, 0, u32(static_cast<quint32>(offsets.size())) + ctts);
            }
            // Leaving "stss" out means every sample is a sync sample, while a table with no
            // entries means none is, so the flag decides and not the number of sync samples.
            if (track.syncTable) {
                QByteArray stss;
                quint32 n = 0;
                for (std::size_t i = 0; i < track.samples.size(); ++i)
                    if (track.samples[i].sync) {
                        // Sample numbers in the table count from 1.
                        stss += u32(static_cast<quint32>(i + 1));
                        ++n;
                    }
                stbl += fullAtom("stss", 0, 0, u32(n) + stss);
            }
            QByteArray stsc;
            quint32 stscCount = 0;
            // No chunk has a negative count, so the first chunk always gets an entry.
            int previous = -1;
            for (std::size_t c = 0; c < chunkSizes[t].size(); ++c) {
                // An entry holds until the next one, so only a change of size is written. Chunks
                // of 2 and 3 samples give (1, 2, 1) and (2, 3, 1); chunks of 2 and 2 give just (1,
                // 2, 1).
                if (chunkSizes[t][c] == previous)
                    continue;
                previous = chunkSizes[t][c];
                stsc +=
                    u32(static_cast<quint32>(c + 1)) + u32(static_cast<quint32>(previous)) + u32(1);
                ++stscCount;
            }
            stbl += fullAtom("stsc", 0, 0, u32(stscCount) + stsc);
            QByteArray stsz;
            for (const Sample& s : track.samples)
                stsz += u32(static_cast<quint32>(s.data.size()));
            // The leading 0 says there is no common size, so a reader must use the table that
            // follows the count.
            stbl += fullAtom("stsz", 0, 0,
                             u32(0) + u32(static_cast<quint32>(track.samples.size())) + stsz);
            QByteArray stco;
            for (quint32 start : chunkStarts[t])
                stco += u32(mediaStart + start);
            stbl += fullAtom("stco", 0, 0, u32(static_cast<quint32>(chunkStarts[t].size())) + stco);
            // Added as they are, so each must be a complete atom with its own header.
            for (const QByteArray& extra : track.extraStbl)
                stbl += extra;

            // The media header follows the handler: any type but picture and sound, such as
            // "tmcd", gets the generic one.
            const QByteArray header =
                track.handler == "vide" ? fullAtom("vmhd", 0, 1, QByteArray(8, '\0'))
                : track.handler == "soun"
                    ? fullAtom("smhd", 0, 0, QByteArray(4, '\0'))
                    : atom("gmhd", fullAtom("gmin", 0, 0, QByteArray(12, '\0')));
            // Flag 1 on the "url " entry means the media is in this same file, so it needs no
            // address.
            const QByteArray minf =
                atom("minf",
                     header + hdlr("dhlr", "url ", "DataHandler") +
                         atom("dinf", fullAtom("dref", 0, 0, u32(1) + fullAtom("url ", 0, 1, {}))) +
                         atom("stbl", stbl));
            const QByteArray mdia =
                atom("mdia", fullAtom("mdhd", 0, 0,
                                      u32(0) + u32(0) + u32(track.timescale) + u32(duration) +
                                          u16(0x7FFF) + u16(0)) +
                                 hdlr("mhlr", track.handler, track.handlerName) + minf);
            // Flags 3 mark the track as enabled and used in the movie. The id is the index plus 1,
            // the number timecodeReference has to use, and the duration is in the movie's
            // timescale.
            QByteArray trak = fullAtom("tkhd", 0, 3,
                                       u32(0) + u32(0) + u32(static_cast<quint32>(t + 1)) + u32(0) +
                                           u32(inMovie) + QByteArray(8, '\0') + u16(0) + u16(0) +
                                           u16(0) + u16(0) + matrix() + u32(0) + u32(0));
            if (track.timecodeReference)
                trak += atom("tref", atom("tmcd", u32(*track.timecodeReference)));
            trak += mdia;
            traks += atom("trak", trak);
        }
        // Version 0 has 32-bit times, so creationTime is cut to its low 32 bits. The last field is
        // the next free track id, one past the highest used.
        const QByteArray mvhd = fullAtom(
            "mvhd", 0, 0,
            u32(static_cast<quint32>(movie.creationTime)) +
                u32(static_cast<quint32>(movie.creationTime)) + u32(1000) + u32(movieDuration) +
                u32(0x10000) + u16(0x100) + QByteArray(10, '\0') + matrix() + QByteArray(24, '\0') +
                u32(static_cast<quint32>(trackCount + 1)));
        return atom("moov", mvhd + traks);
    };

    if (movie.headerFirst) {
        // A first pass with position 0 serves only to measure the header. The media then starts
        // after "ftyp", that header and the 8 bytes of the "mdat" header, and the second pass
        // writes the real offsets.
        const int moovSize = moovWith(0).size();
        const quint32 mediaStart = static_cast<quint32>(ftyp.size() + moovSize + 8);
        return ftyp + moovWith(mediaStart) + mdatHeader + media;
    }
    // Nothing of unknown size lies in front here: 20 bytes of "ftyp" and 8 of "mdat" header put
    // the media at 28, so one pass is enough.
    const quint32 mediaStart = static_cast<quint32>(ftyp.size() + 8);
    return ftyp + mdatHeader + media + moovWith(mediaStart);
}

namespace {

// Collects bits, most significant first. m_current holds the m_used bits, 0 to 7, that do not fill
// a byte yet; they reach the output only when the byte fills up or finish() pads it.
class BitWriter {
public:
    void bits(quint32 value, int n) {
        for (int i = n - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void bit(int b) {
        m_current = static_cast<quint8>(m_current << 1 | (b & 1));
        if (++m_used == 8) {
            m_out += static_cast<char>(m_current);
            m_current = 0;
            m_used = 0;
        }
    }
    // Unsigned Exp-Golomb: v + 1 in binary, behind one zero fewer than it has digits. 0 gives 1,
    // and 4 gives 00101. The largest 32-bit value cannot be written, as v + 1 would wrap to 0.
    void ue(quint32 v) {
        const quint32 x = v + 1;
        int width = 0;
        while ((x >> width) > 1)
            ++width;
        bits(0, width);
        bits(x, width + 1);
    }
    // The stop bit and zeros to the byte's end.
    QByteArray finish() {
        // The stop bit is written even when the last byte is full, which then adds a byte 0x80.
        // Call this once, after the last field.
        bit(1);
        while (m_used != 0)
            bit(0);
        return m_out;
    }

private:
    QByteArray m_out;
    quint8 m_current = 0;
    int m_used = 0;
};

} // namespace

QByteArray escapeNal(const QByteArray& rbsp) {
    QByteArray out;
    int zeros = 0;
    for (char c : rbsp) {
        // After two zeros, a byte of 0 to 3 could look like a start code, so a 3 goes in between:
        // 00 00 01 becomes 00 00 03 01. The cast matters where char is signed, as bytes from 0x80
        // up would count as below 3. The count restarts after the inserted byte, so five zeros
        // become 00 00 03 00 00 03 00.
        if (zeros >= 2 && static_cast<unsigned char>(c) <= 3) {
            out += char(3);
            zeros = 0;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out += c;
    }
    return out;
}

QByteArray h264Sps(bool framesOnly) {
    BitWriter w;
    w.bits(100, 8); // High
    w.bits(0, 8);
    w.bits(40, 8); // level 4.0
    w.ue(0);       // id
    w.ue(1);       // 4:2:0
    w.ue(0);
    w.ue(0);
    w.bit(0);
    w.bit(0); // no scaling matrices
    // Stored as the width minus 4. h264Slice() writes its frame number in 4 bits to match.
    w.ue(0);  // four frame-number bits
    w.ue(0);  // picture order by counter
    w.ue(2);
    w.ue(4); // reference frames
    w.bit(0);
    w.ue(119); // 1920 wide
    // Rows minus 1. Frame-only rows are 16 lines high, 68 * 16 = 1088; with fields allowed a row
    // covers 32 lines, 34 * 32 = 1088, so the coded height is the same.
    w.ue(framesOnly ? 67 : 33);
    w.bit(framesOnly ? 1 : 0);
    if (!framesOnly)
        w.bit(1); // field and frame macroblocks may mix
    w.bit(1);
    w.bit(0);
    w.bit(0); // no VUI
    // 0x67 is the NAL header of a sequence parameter set. It stays outside the escaping, which
    // covers only what follows it.
    return QByteArray(1, 0x67) + escapeNal(w.finish());
}

QByteArray h264Pps() {
    BitWriter w;
    // Its own id, then the id of the sequence it belongs to; both are 0, to match h264Sps() and
    // the reference in h264Slice().
    w.ue(0);
    w.ue(0);
    w.bit(0); // CAVLC
    w.bit(0);
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.bit(0);
    w.bits(0, 2);
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.bit(0);
    w.bit(0);
    w.bit(0);
    return QByteArray(1, 0x68) + escapeNal(w.finish());
}

QByteArray h264Config(bool framesOnly) {
    const QByteArray sps = h264Sps(framesOnly);
    const QByteArray pps = h264Pps();
    // The first bytes repeat the sequence's profile 100 and level 40, and the low two bits of ff
    // stand for 4-byte lengths, as h264Sample() writes. In 0xE1 the low five bits count one
    // sequence set.
    return QByteArray::fromHex("01640028ff") + char(0xE1) + u16(static_cast<quint16>(sps.size())) +
           sps + char(1) + u16(static_cast<quint16>(pps.size())) + pps;
}

QByteArray h264Slice(Picture picture, int frameNum, bool idr, const QByteArray& filler) {
    BitWriter w;
    w.ue(0);           // first macroblock
    w.ue(idr ? 7 : 5); // I or P, all slices alike
    w.ue(0);           // picture parameter set
    // Only the low 4 bits are kept, so frame 16 is written as 0.
    w.bits(static_cast<quint32>(frameNum), 4);
    // One bit says field or frame, and a field adds a second for its parity. A reader expects the
    // first bit only if the sequence allows fields, so this layout goes with h264Sps(false).
    if (picture != Picture::Frame) {
        w.bit(1);
        w.bit(picture == Picture::Bottom ? 1 : 0);
    } else {
        w.bit(0);
    }
    w.bits(0x2A, 8); // the rest of a header
    const char header = idr ? 0x65 : 0x41;
    // The filler comes after the stop bit but inside the escaping, so runs of zeros in it grow by
    // the inserted bytes.
    return QByteArray(1, header) + escapeNal(w.finish() + filler);
}

// Each length counts the NAL unit after escaping, without the 4 length bytes themselves. An empty
// list gives an empty sample.
QByteArray h264Sample(const std::vector<QByteArray>& nals) {
    QByteArray out;
    for (const QByteArray& nal : nals)
        out += u32(static_cast<quint32>(nal.size())) + nal;
    return out;
}

} // namespace moviebuilder
