#include "clips/mdpm.h"

#include "clips/clippath.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>

namespace {

constexpr int kTsPacket = 188;
constexpr int kSync = 0x47;
// Enough access units to pass the B-frames that an open GOP shows before its first
// I-frame, few enough that a long clip is not read much further than a short one.
constexpr std::size_t kEnoughUnits = 8;
// The SEI messages come before the slices; the rest of a frame is not needed.
constexpr int kUnitHead = 16 * 1024;
constexpr int kStreamTypeH264 = 0x1B;
// Muxers repeat the program tables every tenth of a second or so.
constexpr int kTablesWithin = 4096;

const QByteArray& mdpmUuid() {
    static const QByteArray uuid = QByteArray::fromHex("17ee8c60f84d11d98cd60800200c9a66");
    return uuid;
}

std::uint8_t at(const QByteArray& bytes, int i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// Two BCD digits; -1 when a nibble is not a digit (cameras fill unset tags with 0xFF).
int bcd(std::uint8_t byte) {
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

std::optional<CameraTimecode> timecodeTag(const std::uint8_t* d) {
    // The layout of the DV timecode pack: flag bits above the tens digits.
    CameraTimecode tc;
    tc.frames = bcd(d[0] & 0x3F);
    tc.dropFrame = (d[0] & 0x40) != 0;
    tc.seconds = bcd(d[1] & 0x7F);
    tc.minutes = bcd(d[2] & 0x7F);
    tc.hours = bcd(d[3] & 0x3F);
    if (tc.frames < 0 || tc.seconds < 0 || tc.seconds > 59 || tc.minutes < 0 || tc.minutes > 59 ||
        tc.hours < 0 || tc.hours > 23)
        return std::nullopt;
    return tc;
}

// The zone byte: bit 7 set means no zone (0xFF on cameras whose zone was never set),
// bit 6 marks summer time (already counted in the hours), bit 5 a zone west of UTC,
// bits 4-1 the hours and bit 0 an added half hour.
std::optional<int> zoneOffset(std::uint8_t zone) {
    if (zone & 0x80)
        return std::nullopt;
    const int seconds = ((zone >> 1) & 0x0F) * 3600 + (zone & 0x01) * 1800;
    if (seconds > 14 * 3600)
        return std::nullopt;
    return (zone & 0x20) ? -seconds : seconds;
}

std::optional<CameraClock> clockTags(const std::uint8_t* dateTag, const std::uint8_t* timeTag) {
    const int century = bcd(dateTag[1]);
    const int year = bcd(dateTag[2]);
    const int month = bcd(dateTag[3]);
    const int day = bcd(timeTag[0]);
    const int hour = bcd(timeTag[1]);
    const int minute = bcd(timeTag[2]);
    const int second = bcd(timeTag[3]);
    if (century < 0 || year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    CameraClock clock;
    clock.date = QDate(century * 100 + year, month, day);
    clock.time = QTime(hour, minute, second);
    if (!clock.date.isValid() || !clock.time.isValid())
        return std::nullopt;
    clock.offsetSeconds = zoneOffset(dateTag[0]);
    return clock;
}

bool isSlice(char header) {
    const int type = header & 0x1F;
    return type >= 1 && type <= 5;
}

// Start codes 00 00 01 split an Annex B stream into NAL units; those before the first slice,
// where the SEI messages are.
std::vector<QByteArray> nalUnits(const QByteArray& es) {
    std::vector<QByteArray> units;
    int start = -1;
    const auto take = [&](int end) {
        while (end > start && es[end - 1] == 0) // the zero of a four-byte start code
            --end;
        units.push_back(es.mid(start, end - start));
    };
    for (int i = 0; i + 2 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
            continue;
        if (start >= 0)
            take(i);
        start = i + 3;
        if (start < es.size() && isSlice(es[start]))
            return units;
        i += 2;
    }
    if (start >= 0 && start < es.size())
        take(es.size());
    return units;
}

// The MDPM tags among the SEI messages of one SEI NAL unit (header byte included).
std::optional<MdpmTags> tagsInSei(const QByteArray& nal) {
    const QByteArray rbsp = mdpm::unescapeNal(nal.mid(1));
    int pos = 0;
    const int size = rbsp.size();
    while (pos < size && at(rbsp, pos) != 0x80) { // 0x80: the trailing bits
        int type = 0;
        while (pos < size && at(rbsp, pos) == 0xFF)
            type += at(rbsp, pos++);
        if (pos >= size)
            break;
        type += at(rbsp, pos++);
        int length = 0;
        while (pos < size && at(rbsp, pos) == 0xFF)
            length += at(rbsp, pos++);
        if (pos >= size)
            break;
        length += at(rbsp, pos++);
        // A message cut short by the end of what was read still gives its whole tags.
        const QByteArray payload = rbsp.mid(pos, std::min(length, size - pos));
        if (type == 5 && payload.startsWith(mdpmUuid()))
            if (auto tags = mdpm::parseTags(payload.mid(mdpmUuid().size())))
                return tags;
        pos += length;
    }
    return std::nullopt;
}

std::optional<std::int64_t> pesTimestamp(const QByteArray& pes) {
    if (pes.size() < 14 || !(at(pes, 7) & 0x80))
        return std::nullopt;
    const auto b = [&](int i) { return static_cast<std::int64_t>(at(pes, i)); };
    return ((b(9) >> 1) & 0x07) << 30 | b(10) << 22 | (b(11) >> 1) << 15 | b(12) << 7 | b(13) >> 1;
}

// Walks transport-stream packets: the PAT names the PMT, the PMT the H.264 stream, whose PES
// packets are gathered one access unit at a time.
class TsScanner {
public:
    void packet(const std::uint8_t* p) {
        ++m_packets;
        if (p[0] != kSync)
            return;
        const bool unitStart = (p[1] & 0x40) != 0;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const int control = (p[3] >> 4) & 0x03;
        if (!(control & 0x01))
            return; // no payload
        int offset = 4;
        if (control & 0x02)
            offset += 1 + p[4];
        if (offset >= kTsPacket)
            return;
        const char* payload = reinterpret_cast<const char*>(p) + offset;
        const int size = kTsPacket - offset;
        if (pid == 0 && unitStart)
            readPat(QByteArray(payload, size));
        else if (pid == m_pmtPid && unitStart)
            readPmt(QByteArray(payload, size));
        else if (pid == m_videoPid && m_videoPid >= 0)
            videoPayload(payload, size, unitStart);
    }

    // Enough frames read, or nothing to find: the program has no H.264 stream (MPEG-2 from
    // older camcorders), or no program table came where every muxer writes one.
    bool done() const {
        return m_units.size() >= kEnoughUnits || (m_pmtRead && m_videoPid < 0) ||
               (m_pmtPid < 0 && m_packets > kTablesWithin);
    }

    MdpmFacts finish() {
        endUnit();
        MdpmFacts facts;
        const Unit* first = nullptr;
        for (const Unit& unit : m_units) {
            if (unit.tags.clock && !facts.clock)
                facts.clock = unit.tags.clock;
            if (unit.tags.timecode && (!first || earlier(unit, *first)))
                first = &unit;
        }
        if (first) {
            facts.timecode = first->tags.timecode;
            if (first->tags.clock)
                facts.clock = first->tags.clock;
        }
        return facts;
    }

private:
    struct Unit {
        std::optional<std::int64_t> pts;
        MdpmTags tags;
    };

    // Presentation times are 33-bit counters that may wrap between two frames.
    static bool earlier(const Unit& a, const Unit& b) {
        if (!a.pts || !b.pts)
            return false;
        constexpr std::int64_t wrap = std::int64_t(1) << 33;
        std::int64_t diff = (*a.pts - *b.pts) % wrap;
        if (diff < 0)
            diff += wrap;
        return diff > wrap / 2;
    }

    // The first section of a packet, after its pointer field; empty when it does not fit.
    static QByteArray section(const QByteArray& payload, int tableId) {
        if (payload.isEmpty())
            return {};
        const int start = 1 + at(payload, 0);
        if (start + 3 > payload.size() || at(payload, start) != tableId)
            return {};
        const int length = ((at(payload, start + 1) & 0x0F) << 8) | at(payload, start + 2);
        if (start + 3 + length > payload.size() || length < 9)
            return {};
        return payload.mid(start, 3 + length - 4); // without the CRC
    }

    void readPat(const QByteArray& payload) {
        const QByteArray s = section(payload, 0x00);
        for (int i = 8; i + 4 <= s.size(); i += 4) {
            const int program = (at(s, i) << 8) | at(s, i + 1);
            if (program != 0) { // 0 names the network table
                m_pmtPid = ((at(s, i + 2) & 0x1F) << 8) | at(s, i + 3);
                return;
            }
        }
    }

    void readPmt(const QByteArray& payload) {
        const QByteArray s = section(payload, 0x02);
        if (s.size() < 12)
            return;
        m_pmtRead = true;
        int i = 12 + (((at(s, 10) & 0x0F) << 8) | at(s, 11));
        while (i + 5 <= s.size()) {
            const int type = at(s, i);
            const int pid = ((at(s, i + 1) & 0x1F) << 8) | at(s, i + 2);
            if (type == kStreamTypeH264) {
                m_videoPid = pid;
                return;
            }
            i += 5 + (((at(s, i + 3) & 0x0F) << 8) | at(s, i + 4));
        }
    }

    void videoPayload(const char* payload, int size, bool unitStart) {
        if (unitStart) {
            endUnit();
            m_collecting = true;
        }
        if (m_collecting && m_pes.size() < kUnitHead)
            m_pes.append(payload, size);
    }

    void endUnit() {
        if (!m_collecting)
            return;
        m_collecting = false;
        const QByteArray pes = std::move(m_pes);
        m_pes.clear();
        if (pes.size() < 9 || at(pes, 0) != 0 || at(pes, 1) != 0 || at(pes, 2) != 1)
            return;
        Unit unit;
        unit.pts = pesTimestamp(pes);
        if (auto tags = mdpm::tagsInAccessUnit(pes.mid(9 + at(pes, 8))))
            unit.tags = *tags;
        m_units.push_back(std::move(unit));
    }

    int m_pmtPid = -1;
    int m_videoPid = -1;
    bool m_pmtRead = false;
    int m_packets = 0;
    bool m_collecting = false;
    QByteArray m_pes;
    std::vector<Unit> m_units;
};

// 188-byte packets, or 192 with a four-byte arrival time before each (.m2ts); 0 when the
// bytes are neither.
int packetSize(const QByteArray& head) {
    for (int size : {kTsPacket, kTsPacket + 4}) {
        const int first = size - kTsPacket;
        bool ok = head.size() >= first + 1;
        for (int k = 0; ok && k < 3 && first + k * size < head.size(); ++k)
            ok = at(head, first + k * size) == kSync;
        if (ok)
            return size;
    }
    return 0;
}

void feed(TsScanner& scanner, const QByteArray& bytes, int size, int& pos) {
    const int skip = size - kTsPacket;
    for (; pos + size <= bytes.size() && !scanner.done(); pos += size)
        scanner.packet(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + pos + skip);
}

} // namespace

QString CameraTimecode::text() const {
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(hours) + ':' + two(minutes) + ':' + two(seconds) + (dropFrame ? ';' : ':') +
           two(frames);
}

QDateTime CameraClock::instant() const {
    if (!offsetSeconds)
        return {};
    return QDateTime(date, time, QTimeZone(*offsetSeconds));
}

namespace mdpm {

QByteArray unescapeNal(const QByteArray& nal) {
    QByteArray out;
    out.reserve(nal.size());
    int zeros = 0;
    for (char c : nal) {
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out += c;
    }
    return out;
}

std::optional<MdpmTags> parseTags(const QByteArray& payload) {
    if (!payload.startsWith("MDPM") || payload.size() < 5)
        return std::nullopt;
    const int count = at(payload, 4);
    const std::uint8_t* dateTag = nullptr;
    const std::uint8_t* timeTag = nullptr;
    MdpmTags tags;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.constData());
    for (int i = 0; i < count && 5 + 5 * i + 5 <= payload.size(); ++i) {
        const std::uint8_t* tag = bytes + 5 + 5 * i;
        switch (tag[0]) {
        case 0x13:
            tags.timecode = timecodeTag(tag + 1);
            break;
        case 0x18:
            dateTag = tag + 1;
            break;
        case 0x19:
            timeTag = tag + 1;
            break;
        default:
            break;
        }
    }
    if (dateTag && timeTag)
        tags.clock = clockTags(dateTag, timeTag);
    return tags;
}

std::optional<MdpmTags> tagsInAccessUnit(const QByteArray& es) {
    for (const QByteArray& nal : nalUnits(es))
        if (!nal.isEmpty() && (at(nal, 0) & 0x1F) == 6)
            if (auto tags = tagsInSei(nal); tags && (tags->timecode || tags->clock))
                return tags;
    return std::nullopt;
}

MdpmFacts readTransportStream(const QByteArray& bytes) {
    const int size = packetSize(bytes);
    if (size == 0)
        return {};
    TsScanner scanner;
    int pos = 0;
    feed(scanner, bytes, size, pos);
    return scanner.finish();
}

MdpmFacts readFile(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(std::min<qint64>(maxBytes, 64 * 1024));
    const int size = packetSize(bytes);
    if (size == 0)
        return {};
    TsScanner scanner;
    qint64 total = bytes.size();
    int pos = 0;
    while (true) {
        feed(scanner, bytes, size, pos);
        if (scanner.done() || total >= maxBytes)
            break;
        const QByteArray more = file.read(std::min<qint64>(maxBytes - total, 256 * 1024));
        if (more.isEmpty())
            break;
        total += more.size();
        bytes = bytes.mid(pos) + more; // an unfinished packet carries over
        pos = 0;
    }
    return scanner.finish();
}

bool isTransportStreamName(const QString& path) {
    const QString suffix = clippath::suffixOf(path).toLower();
    return suffix == QLatin1String(".mts") || suffix == QLatin1String(".m2ts");
}

} // namespace mdpm
