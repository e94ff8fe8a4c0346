// The AVCHD camera data in the H.264 stream: streams written here byte by byte, and the real
// Sony clip of the shared fixtures.
#include "clips/mdpm.h"
#include "support/media.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "qstringprint.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// An MDPM tag list: each tag a type byte and four data bytes.
QByteArray mdpmPayload(const std::vector<QByteArray>& tags) {
    QByteArray out = QByteArray::fromHex("17ee8c60f84d11d98cd60800200c9a66") + "MDPM";
    out += static_cast<char>(tags.size());
    for (const QByteArray& tag : tags)
        out += tag;
    return out;
}

QByteArray timecodeTag(int h, int m, int s, int f, bool drop = false) {
    const auto bcd = [](int n) { return (n / 10) << 4 | (n % 10); };
    return bytes({0x13, bcd(f) | (drop ? 0x40 : 0), bcd(s), bcd(m), bcd(h)});
}

// 2019-04-24 22:24:00 with zone byte `zone`.
std::vector<QByteArray> dateTags(int zone = 0x44) {
    return {bytes({0x18, zone, 0x20, 0x19, 0x04}), bytes({0x19, 0x24, 0x22, 0x24, 0x00})};
}

// Emulation prevention as an encoder writes it.
QByteArray escape(const QByteArray& rbsp) {
    QByteArray out;
    int zeros = 0;
    for (char c : rbsp) {
        if (zeros >= 2 && static_cast<unsigned char>(c) <= 3) {
            out += char(3);
            zeros = 0;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out += c;
    }
    return out;
}

// One access unit: delimiter, SEI with an unrelated message and the MDPM one, a stand-in
// slice.
QByteArray accessUnit(const std::optional<QByteArray>& mdpm) {
    QByteArray sei = bytes({0x06, 0x01, 0x01, 0x00}); // buffering period, one byte
    if (mdpm) {
        sei += char(5);
        int size = mdpm->size();
        for (; size >= 255; size -= 255)
            sei += char(0xFF);
        sei += char(size);
        sei += *mdpm;
    }
    sei += char(0x80);
    return bytes({0, 0, 0, 1, 0x09, 0xF0}) + bytes({0, 0, 1}) + escape(sei) +
           bytes({0, 0, 1, 0x25}) + QByteArray(300, char(0x5A));
}

struct Frame {
    qint64 pts;
    std::optional<QByteArray> mdpm;
};

QByteArray packet(int pid, bool start, QByteArray payload, int counter) {
    QByteArray p = bytes({0x47, (start ? 0x40 : 0) | (pid >> 8), pid & 0xFF});
    const int room = 184;
    if (payload.size() < room) { // stuffing in an adaptation field
        const int fill = room - payload.size();
        p += char(0x30 | (counter & 0x0F));
        p += char(fill - 1);
        if (fill > 1)
            p += char(0x00) + QByteArray(fill - 2, char(0xFF));
    } else {
        p += char(0x10 | (counter & 0x0F));
    }
    return p + payload;
}

QByteArray psi(int tableId, const QByteArray& body) {
    QByteArray s = bytes({tableId, 0xB0, 0}) + body + QByteArray(4, char(0)); // CRC unchecked
    s[2] = static_cast<char>(s.size() - 3);
    return bytes({0}) + s;
}

// A transport stream: PAT, PMT naming an H.264 stream on PID 0x1011 (and audio on 0x1100),
// then one PES per frame. `packetSize` 192 puts four time bytes before each packet.
QByteArray transportStream(const std::vector<Frame>& frames, int packetSize = 188) {
    std::vector<QByteArray> packets;
    packets.push_back(packet(0, true, psi(0x00, bytes({0, 1, 0xC1, 0, 0, 0, 1, 0xE1, 0x00})), 0));
    packets.push_back(packet(0x100, true,
                             psi(0x02, bytes({0, 1, 0xC1, 0, 0, 0xF0, 0x01, 0xF0, 0, //
                                              0x81, 0xF1, 0x00, 0xF0, 0,             // audio
                                              0x1B, 0xF0, 0x11, 0xF0, 0})),          // video
                             0));
    int counter = 0;
    for (const Frame& frame : frames) {
        const qint64 t = frame.pts;
        QByteArray pes = bytes({0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, int(0x21 | ((t >> 29) & 0x0E)),
                                int((t >> 22) & 0xFF), int(((t >> 14) & 0xFE) | 1),
                                int((t >> 7) & 0xFF), int(((t << 1) & 0xFE) | 1)});
        pes += accessUnit(frame.mdpm);
        for (int pos = 0; pos < pes.size(); pos += 184)
            packets.push_back(packet(0x1011, pos == 0, pes.mid(pos, 184), counter++));
        packets.push_back(packet(0x1100, true, QByteArray(184, char(0x77)), 0));
    }
    QByteArray out;
    for (const QByteArray& p : packets) {
        if (packetSize == 192)
            out += bytes({0x12, 0x34, 0x56, 0x78});
        out += p;
    }
    return out;
}

// Frames in decode order as an open GOP has them: the I-frame first, then the two B-frames
// shown before it.
std::vector<Frame> openGop(bool timecode, bool date, int zone = 0x44) {
    std::vector<Frame> frames;
    const int order[] = {2, 0, 1, 5, 3, 4};
    for (int shown : order) {
        std::vector<QByteArray> tags;
        if (timecode)
            tags.push_back(timecodeTag(0, 0, 10, 11 + shown));
        if (date)
            for (const QByteArray& t : dateTags(zone))
                tags.push_back(t);
        frames.push_back(
            {90000 + 3600 * shown, tags.empty() ? std::nullopt : std::optional(mdpmPayload(tags))});
    }
    return frames;
}

} // namespace

TEST(Mdpm, TimecodeOfFirstShownFrameAndRecordingDate) {
    for (int size : {188, 192}) {
        const MdpmFacts facts =
            mdpm::readTransportStream(transportStream(openGop(true, true), size));
        ASSERT_TRUE(facts.timecode) << size;
        EXPECT_EQ(facts.timecode->text(), "00:00:10:11") << size;
        ASSERT_TRUE(facts.clock) << size;
        EXPECT_EQ(facts.clock->date, QDate(2019, 4, 24));
        EXPECT_EQ(facts.clock->time, QTime(22, 24, 0));
        EXPECT_EQ(facts.clock->offsetSeconds, 2 * 3600);
    }
}

TEST(Mdpm, DateOnlyNeitherAndNoVideo) {
    const MdpmFacts dateOnly = mdpm::readTransportStream(transportStream(openGop(false, true)));
    EXPECT_FALSE(dateOnly.timecode);
    ASSERT_TRUE(dateOnly.clock);
    EXPECT_EQ(dateOnly.clock->instant(), QDateTime(QDate(2019, 4, 24), QTime(20, 24, 0), Qt::UTC));

    const MdpmFacts neither = mdpm::readTransportStream(transportStream(openGop(false, false)));
    EXPECT_FALSE(neither.found());

    EXPECT_FALSE(mdpm::readTransportStream(QByteArray(188 * 4, char(0x47 + 1))).found());
    EXPECT_FALSE(mdpm::readTransportStream(QByteArray()).found());
}

// A stream cut anywhere (inside a packet, inside the SEI) gives what was whole before the
// cut and never reads past it.
TEST(Mdpm, TruncatedStreams) {
    const QByteArray whole = transportStream({{90000, mdpmPayload({timecodeTag(1, 2, 3, 4)})}});
    for (int cut = 0; cut < whole.size(); ++cut)
        mdpm::readTransportStream(whole.left(cut)); // must not crash or read out of bounds
    // The frame's second packet is missing: its first packet still gives the whole tag.
    const int packetEnd = (whole.indexOf("MDPM") / 188 + 1) * 188;
    ASSERT_LT(packetEnd, whole.size() - 188);
    const MdpmFacts firstPacket = mdpm::readTransportStream(whole.left(packetEnd));
    ASSERT_TRUE(firstPacket.timecode);
    EXPECT_EQ(firstPacket.timecode->text(), "01:02:03:04");
    // A packet cut short is not read at all.
    EXPECT_FALSE(mdpm::readTransportStream(whole.left(packetEnd - 1)).found());
}

TEST(Mdpm, TagDecoding) {
    // A zero timecode needs emulation prevention in the stream; the drop-frame bit is kept.
    const MdpmFacts zero = mdpm::readTransportStream(
        transportStream({{90000, mdpmPayload({timecodeTag(0, 0, 0, 0)})}}));
    ASSERT_TRUE(zero.timecode);
    EXPECT_EQ(zero.timecode->text(), "00:00:00:00");
    const auto drop = mdpm::parseTags(mdpmPayload({timecodeTag(10, 0, 0, 2, true)}).mid(16));
    ASSERT_TRUE(drop && drop->timecode);
    EXPECT_EQ(drop->timecode->text(), "10:00:00;02");
    EXPECT_FALSE(
        mdpm::parseTags(mdpmPayload({bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF})}).mid(16))->timecode)
        << "an unset tag is not a timecode";
    EXPECT_FALSE(mdpm::parseTags("MDPX\x01"));

    const std::pair<int, std::optional<int>> zones[] = {
        {0x44, 2 * 3600},           // summer time bit set, +02:00
        {0x02, 3600},               // +01:00
        {0x00, 0},                  // UTC
        {0x27, -(3 * 3600 + 1800)}, // -03:30
        {0x2A, -5 * 3600},          // -05:00
        {0x0B, 5 * 3600 + 1800},    // +05:30
        {0xFF, std::nullopt},       // zone never set
    };
    for (const auto& [zone, offset] : zones) {
        std::vector<QByteArray> tags = dateTags(zone);
        const auto parsed = mdpm::parseTags(mdpmPayload(tags).mid(16));
        ASSERT_TRUE(parsed && parsed->clock) << zone;
        EXPECT_EQ(parsed->clock->offsetSeconds, offset) << zone;
        EXPECT_EQ(parsed->clock->instant().isValid(), offset.has_value()) << zone;
    }
    // A date tag without its time tag, or with a month that is no month, is no date.
    EXPECT_FALSE(mdpm::parseTags(mdpmPayload({dateTags()[0]}).mid(16))->clock);
    EXPECT_FALSE(
        mdpm::parseTags(mdpmPayload({bytes({0x18, 0x44, 0x20, 0x19, 0x13}), dateTags()[1]}).mid(16))
            ->clock);
}

TEST(Mdpm, UnescapeNal) {
    EXPECT_EQ(mdpm::unescapeNal(bytes({1, 0, 0, 3, 0, 0, 3, 1, 0, 0, 3})),
              bytes({1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(mdpm::unescapeNal(bytes({0, 3, 0, 0})), bytes({0, 3, 0, 0}));
}

class MdpmFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const QString dir = media::sharedFixtures();
        if (dir.isEmpty() || !QFile::exists(dir + "/sony-a7m3-avchd.mts"))
            GTEST_SKIP() << "no camera fixtures";
        path = dir + "/sony-a7m3-avchd.mts";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        data = file.readAll();
    }
    QString path;
    QByteArray data;
};

TEST_F(MdpmFixture, SonyClip) {
    const MdpmFacts facts = mdpm::readFile(path);
    ASSERT_TRUE(facts.timecode);
    // The first frame in the file is the I-frame 00:00:10:13; two B-frames come before it.
    EXPECT_EQ(facts.timecode->text(), "00:00:10:11");
    ASSERT_TRUE(facts.clock);
    EXPECT_EQ(facts.clock->instant(),
              QDateTime(QDate(2019, 4, 24), QTime(22, 24, 0), QTimeZone(2 * 3600)));
    EXPECT_EQ(facts.clock->instant().offsetFromUtc(), 2 * 3600);
}

// The real clip with its MDPM messages edited: the timecode tags made unknown tags, then the
// date tags too.
TEST_F(MdpmFixture, EditedSonyClip) {
    QByteArray edited = data;
    int edits = 0;
    for (int i = edited.indexOf("MDPM"); i >= 0; i = edited.indexOf("MDPM", i + 1)) {
        if (edited[i + 5] == char(0x13)) {
            edited[i + 5] = char(0x7E);
            ++edits;
        }
    }
    ASSERT_GT(edits, 0);
    const MdpmFacts dateOnly = mdpm::readTransportStream(edited);
    EXPECT_FALSE(dateOnly.timecode);
    ASSERT_TRUE(dateOnly.clock);
    EXPECT_EQ(dateOnly.clock->time, QTime(22, 24, 0));

    for (int i = edited.indexOf("MDPM"); i >= 0; i = edited.indexOf("MDPM", i + 1))
        edited[i + 3] = 'X';
    EXPECT_FALSE(mdpm::readTransportStream(edited).found());

    // Cut in the middle of a packet within the first frame's SEI.
    const QByteArray cut = data.left(data.indexOf("MDPM") + 7);
    EXPECT_FALSE(mdpm::readTransportStream(cut).timecode);
    // A copy of the first part is read like the whole file.
    EXPECT_EQ(mdpm::readTransportStream(data.left(600 * 1024)).timecode->text(), "00:00:10:11");
}
