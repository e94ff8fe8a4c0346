/*
 * Reads just enough of H.264 NAL units to tell whether a movie sample codes a frame or one field,
 * and with which frame number. Samples are walked unit by unit: parameter sets go into the
 * caller's ParameterSets, and the first slice ends the walk. A slice header can only be read
 * through the sets it names, so the decoder configuration or the sets in the stream must be added
 * before it. Parsers read fields strictly in order, since one skipped or added bit shifts all that
 * follow.
 */
#include "render/h264pictures.h"

#include "clips/mdpm.h"

namespace h264 {

namespace {

// Exp-Golomb and fixed-width reading of an RBSP. Past the end every read gives 0 and
// `ok` turns false.
class BitReader {
public:
    // Keeps a reference, so the byte array must outlive the reader.
    explicit BitReader(const QByteArray& rbsp) : m_data(rbsp) {}
    quint32 bits(int n) {
        quint32 v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | bit();
        return v;
    }
    quint32 bit() {
        if (m_pos >= m_data.size() * 8) {
            m_ok = false;
            return 0;
        }
        // Bits come most significant first: position 10 is byte 1, shifted right by 5.
        const int byte = static_cast<quint8>(m_data[m_pos / 8]);
        const quint32 b = (byte >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    // Counts zeros up to the first 1 bit, which the loop consumes, then reads as many bits again.
    // For 00101 that is two zeros, then 01, giving 3 + 1 = 4.
    quint32 ue() {
        int zeros = 0;
        while (m_ok && bit() == 0) {
            // More than 31 zeros would not fit the 32-bit result or the shift below.
            if (++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        if (!m_ok)
            return 0;
        return ((1u << zeros) - 1) + bits(zeros);
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2.
    qint32 se() {
        const quint32 k = ue();
        return (k & 1) ? static_cast<qint32>((k + 1) / 2) : -static_cast<qint32>(k / 2);
    }
    bool ok() const { return m_ok; }

private:
    const QByteArray& m_data;
    int m_pos = 0;
    bool m_ok = true;
};

int nalType(const QByteArray& nal) {
    return nal.isEmpty() ? -1 : static_cast<quint8>(nal[0]) & 0x1F;
}

// The profiles whose SPS carries the chroma format, bit depths and scaling lists. For any other
// profile those fields are absent, and reading them would misplace the rest.
bool chromaProfile(int profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

// Moves past a list without keeping it. The values must still be tracked, because a next of 0
// means no further deltas are stored: a first delta of -8 gives (8 - 8 + 256) % 256 = 0, and the
// remaining entries take no bits.
void skipScalingList(BitReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && r.ok(); ++j) {
        if (next != 0)
            next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

} // namespace

std::optional<SequenceParameters> parseSequenceParameters(const QByteArray& nal) {
    if (nalType(nal) != 7)
        return std::nullopt;
    const QByteArray rbsp = mdpm::unescapeNal(nal.mid(1));
    BitReader r(rbsp);
    SequenceParameters sps;
    const int profile = static_cast<int>(r.bits(8));
    r.bits(16); // constraint flags, level
    sps.id = static_cast<int>(r.ue());
    if (chromaProfile(profile)) {
        const quint32 chroma = r.ue();
        if (chroma == 3)
            sps.separateColourPlanes = r.bit();
        r.ue(); // luma bit depth
        r.ue(); // chroma bit depth
        r.bit();
        if (r.bit())
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && r.ok(); ++i)
                if (r.bit())
                    skipScalingList(r, i < 6 ? 16 : 64);
    }
    // Stored as the width minus 4; slice headers need it to read their frame number.
    const quint32 frameNumBits = r.ue() + 4;
    const quint32 orderType = r.ue();
    // Each picture order type is followed by different fields: one value for 0, a counted list of
    // offsets for 1, nothing for 2.
    if (orderType == 0) {
        r.ue();
    } else if (orderType == 1) {
        r.bit();
        r.se();
        r.se();
        const quint32 cycle = r.ue();
        if (cycle > 255)
            return std::nullopt;
        for (quint32 i = 0; i < cycle && r.ok(); ++i)
            r.se();
    } else if (orderType != 2) {
        return std::nullopt;
    }
    r.ue(); // reference frames
    r.bit();
    r.ue(); // width
    r.ue(); // height
    sps.frameMbsOnly = r.bit();
    if (!sps.frameMbsOnly)
        sps.mbAdaptive = r.bit();
    // Reads past the end give zeros that look like valid values, so nothing is returned until the
    // reader is known to have stayed inside the data.
    if (!r.ok() || sps.id > 31 || frameNumBits > 16)
        return std::nullopt;
    sps.frameNumBits = static_cast<int>(frameNumBits);
    return sps;
}

std::optional<PictureParameters> parsePictureParameters(const QByteArray& nal) {
    if (nalType(nal) != 8)
        return std::nullopt;
    // Only the two leading ids are wanted. In range they take at most 17 and 11 bits, so a short
    // prefix will do.
    const QByteArray rbsp = mdpm::unescapeNal(nal.mid(1, 16));
    BitReader r(rbsp);
    PictureParameters pps;
    pps.id = static_cast<int>(r.ue());
    pps.sequenceId = static_cast<int>(r.ue());
    if (!r.ok() || pps.id > 255 || pps.sequenceId > 31)
        return std::nullopt;
    return pps;
}

// Sets read before a failure stay stored, as does the length size.
bool ParameterSets::addConfiguration(const QByteArray& avcC) {
    // version, profile, compatibility, level, length size, then counted SPS and PPS units.
    if (avcC.size() < 7 || avcC[0] != 1)
        return false;
    m_lengthSize = (static_cast<quint8>(avcC[4]) & 3) + 1;
    int pos = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (pos >= avcC.size())
            return false;
        // The SPS count shares its byte with three reserved bits, so 0xE1 means one; the PPS count
        // uses the whole byte.
        const int count = static_cast<quint8>(avcC[pos++]) & (kind == 0 ? 0x1F : 0xFF);
        for (int i = 0; i < count; ++i) {
            if (avcC.size() - pos < 2)
                return false;
            const int length =
                static_cast<quint8>(avcC[pos]) << 8 | static_cast<quint8>(avcC[pos + 1]);
            pos += 2;
            if (avcC.size() - pos < length)
                return false;
            add(avcC.mid(pos, length));
            pos += length;
        }
    }
    return true;
}

// A set with an id already held replaces the earlier one, so later slices are read with the
// newest.
void ParameterSets::add(const QByteArray& nal) {
    if (const auto sps = parseSequenceParameters(nal))
        m_sequences[sps->id] = *sps;
    else if (const auto pps = parsePictureParameters(nal))
        m_pictures[pps->id] = *pps;
}

// A slice names a PPS, which names the SPS. The link is resolved here rather than on adding, so
// the two may arrive in either order. Null when either is absent.
const SequenceParameters* ParameterSets::sequenceFor(int pictureSetId) const {
    const auto pps = m_pictures.find(pictureSetId);
    if (pps == m_pictures.end())
        return nullptr;
    const auto sps = m_sequences.find(pps->second.sequenceId);
    return sps == m_sequences.end() ? nullptr : &sps->second;
}

const SequenceParameters* ParameterSets::anySequence() const {
    return m_sequences.empty() ? nullptr : &m_sequences.begin()->second;
}

std::optional<Picture> parseSliceHeader(const QByteArray& nal, const ParameterSets& sets) {
    const int type = nalType(nal);
    if (type != 1 && type != 5)
        return std::nullopt;
    // The fields wanted lie within the first few bytes of any slice.
    const QByteArray rbsp = mdpm::unescapeNal(nal.mid(1, 32));
    BitReader r(rbsp);
    r.ue(); // first macroblock
    r.ue(); // slice type
    const SequenceParameters* sps = sets.sequenceFor(static_cast<int>(r.ue()));
    // A read past the end yields id 0, which may well exist, so finding a set is not proof enough.
    if (!sps || !r.ok())
        return std::nullopt;
    Picture picture;
    picture.idr = type == 5;
    // The colour plane id sits before the frame number and is present only with separate planes.
    if (sps->separateColourPlanes)
        r.bits(2);
    picture.frameNum = static_cast<int>(r.bits(sps->frameNumBits));
    // The field flag is absent when the stream codes only frames, and the bottom flag follows only
    // when the field flag is set.
    if (!sps->frameMbsOnly && r.bit())
        picture.structure = r.bit() ? Structure::BottomField : Structure::TopField;
    if (!r.ok())
        return std::nullopt;
    return picture;
}

// `error` must not be null: each failure writes to it. It is left untouched on success.
std::optional<Picture> samplePicture(const QByteArray& sample, ParameterSets& sets, QString* error,
                                     bool* complete) {
    if (complete)
        *complete = true;
    const int lengthSize = sets.lengthSize();
    int pos = 0;
    while (sample.size() - pos >= lengthSize) {
        quint32 length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = length << 8 | static_cast<quint8>(sample[pos + i]);
        pos += lengthSize;
        const int available = sample.size() - pos;
        const int type = available > 0 ? static_cast<quint8>(sample[pos]) & 0x1F : -1;
        // Compared unsigned, so a length too big for an int counts as cut and never reaches the
        // casts below.
        const bool cut = length > static_cast<quint32>(available);
        if (type == 1 || type == 5) {
            // A cut slice is still usable once 32 bytes of it are there, so callers may pass just
            // the start of a sample.
            if (cut && available < 32) {
                if (complete)
                    *complete = false;
                *error = "the sample ends inside a slice header";
                return std::nullopt;
            }
            const std::optional<Picture> picture =
                parseSliceHeader(sample.mid(pos, std::min<int>(available, 64)), sets);
            if (!picture)
                *error = "a slice header names parameter sets the stream does not hold";
            return picture;
        }
        // Any other unit must be whole: a parameter set is needed in full, and the next unit
        // begins only after its end.
        if (cut) {
            if (complete)
                *complete = false;
            *error = "the sample ends inside a NAL unit";
            return std::nullopt;
        }
        if (type == 7 || type == 8)
            sets.add(sample.mid(pos, static_cast<int>(length)));
        pos += static_cast<int>(length);
    }
    *error = "the sample holds no coded slice";
    return std::nullopt;
}

} // namespace h264
