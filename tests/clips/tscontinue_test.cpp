// Whether a transport stream file runs on from another: hand-made packets for each way two
// files can meet, and a real recording cut in two the way a camera cuts it.
#include "clips/bytejoin.h"
#include "clips/cardloader.h"
#include "clips/tscontinue.h"
#include "plan/cardplan.h"
#include "support/media.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "qstringprint.h"

#include <gtest/gtest.h>

namespace {

constexpr int kPmt = 0x100;
constexpr int kVideo = 0x1011;
constexpr int kAudio = 0x1100;

// One 188-byte packet, stuffed with 0xff after `payload`.
QByteArray packet(int pid, bool unitStart, const QByteArray& payload,
                  std::optional<qint64> pcr = std::nullopt) {
    QByteArray p(188, char(0xff));
    p[0] = 0x47;
    p[1] = char((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1f));
    p[2] = char(pid & 0xff);
    int at = 4;
    if (pcr) {
        p[3] = 0x30; // adaptation field and payload
        p[4] = 7;
        p[5] = 0x10;
        const qint64 base = *pcr / 300;
        const qint64 extension = *pcr % 300;
        p[6] = char(base >> 25);
        p[7] = char(base >> 17);
        p[8] = char(base >> 9);
        p[9] = char(base >> 1);
        p[10] = char(((base & 1) << 7) | 0x7e | (extension >> 8));
        p[11] = char(extension & 0xff);
        at = 12;
    } else {
        p[3] = 0x10;
    }
    p.replace(at, payload.size(), payload);
    return p;
}

QByteArray section(const QByteArray& body) {
    // Pointer field, then the section with a length that counts a (dummy) CRC.
    QByteArray s;
    s += char(0);
    s += body.left(1);
    const int length = body.size() - 1 + 4;
    s += char(0xb0 | (length >> 8));
    s += char(length & 0xff);
    s += body.mid(1);
    s += QByteArray(4, 0);
    return s;
}

QByteArray pat(int pmtPid) {
    QByteArray body;
    body += char(0x00);                        // table id
    body += QByteArray::fromHex("0001c10000"); // stream id, version, section numbers
    body += QByteArray::fromHex("0001");       // program 1
    body += char(0xe0 | (pmtPid >> 8));
    body += char(pmtPid & 0xff);
    return packet(0, true, section(body));
}

QByteArray pmt(int pmtPid, int video, int audio) {
    QByteArray body;
    body += char(0x02);
    body += QByteArray::fromHex("0001c10000");
    body += char(0xe0 | (video >> 8)); // PCR PID: the picture's
    body += char(video & 0xff);
    body += QByteArray::fromHex("f000"); // no program descriptors
    for (const auto& [type, pid] : {std::pair<int, int>{0x1b, video}, {0x81, audio}}) {
        body += char(type);
        body += char(0xe0 | (pid >> 8));
        body += char(pid & 0xff);
        body += QByteArray::fromHex("f000");
    }
    return packet(pmtPid, true, section(body));
}

QByteArray pes(int pid, qint64 pts) {
    QByteArray h = QByteArray::fromHex("000001e0000080800521");
    h[9] = char(0x21 | ((pts >> 29) & 0x0e));
    h += char(pts >> 22);
    h += char(((pts >> 14) & 0xfe) | 1);
    h += char(pts >> 7);
    h += char(((pts << 1) & 0xfe) | 1);
    return packet(pid, true, h);
}

QByteArray withArrivalTimes(const QByteArray& packets) {
    QByteArray out;
    for (int at = 0; at < packets.size(); at += 188)
        out += QByteArray(4, 0) + packets.mid(at, 188);
    return out;
}

// A stretch of a recording: tables when it starts one, then clock and picture from `pcr`
// (27 MHz) every 40 ms.
QByteArray stretch(qint64 pcr, bool tables, int pmtPid = kPmt, int count = 5) {
    QByteArray bytes;
    if (tables)
        bytes += pat(pmtPid) + pmt(pmtPid, kVideo, kAudio);
    for (int k = 0; k < count; ++k) {
        const qint64 at = pcr + k * 1080000;
        bytes += packet(kVideo, false, {}, at % ((qint64(1) << 33) * 300));
        bytes += pes(kVideo, (at / 300 + 63000) % (qint64(1) << 33));
    }
    return bytes;
}

QString decide(const QByteArray& previous, const QByteArray& next) {
    using namespace tscontinue;
    const int size = packetSizeOf(previous);
    const Scan head = scanPackets(previous, size);
    const Scan tail = scanPackets(previous, size, head.pmtPid);
    return mismatch(head, tail, previous.size(), scanPackets(next, packetSizeOf(next)));
}

} // namespace

TEST(TsContinuation, TheNextFileMustCarryOnTheSameStreamAndClock) {
    const qint64 start = 27000000LL * 100;
    const QByteArray first = stretch(start, true);
    const qint64 after = start + 5 * 1080000; // where the clock of `first` goes on
    const qint64 wrap = (qint64(1) << 33) * 300;
    const struct {
        const char* what;
        QByteArray previous;
        QByteArray next;
        const char* expected; // "" or a part of the reason
    } cases[] = {
        {"cut mid-stream", first, stretch(after, false), ""},
        {"the next file repeats the tables", first, stretch(after, true), ""},
        {"arrival times before each packet", withArrivalTimes(first),
         withArrivalTimes(stretch(after, false)), ""},
        {"the clock wraps at the cut", stretch(wrap - 5 * 1080000, true), stretch(wrap, false), ""},
        {"a new recording, seconds later", first, stretch(after + 27000000LL * 5, true),
         "its clock starts 5.04 s from"},
        {"a new recording, its clock started afresh", first, stretch(27000000LL, true),
         "its clock starts"},
        {"the same moment again", first, stretch(after - 1080000, false), "its clock starts"},
        {"another program table", first, stretch(after, true, 0x200),
         "program table is on another PID"},
        {"packets of another size", first, withArrivalTimes(stretch(after, false)),
         "its packets are not those"},
        {"the previous file ends mid-packet", first.left(first.size() - 100), stretch(after, false),
         "does not end on a whole packet"},
        {"no clock at the start of the next file", first, pes(kVideo, (after / 300 + 63000)),
         "no clock"},
        {"the picture's time jumps", first,
         packet(kVideo, false, {}, after) + pes(kVideo, after / 300 + 90000 * 60),
         "its picture does not carry on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString why = decide(c.previous, c.next);
        if (QString(c.expected).isEmpty())
            EXPECT_EQ(why, "");
        else
            EXPECT_TRUE(why.contains(c.expected)) << why.toStdString();
    }
}

// A camera's own recording (192-byte packets) cut at a packet boundary in its middle: the
// second half continues the first; the first does not continue the second, nor the
// recording itself.
TEST(TsContinuation, ARealRecordingCutInTwo) {
    const QString fixtures = media::sharedFixtures();
    const QString source = QDir(fixtures).filePath("sony-a7m3-avchd.mts");
    if (fixtures.isEmpty() || !QFile::exists(source))
        GTEST_SKIP() << "no camera fixtures";
    QTemporaryDir dir;
    const QString a = dir.filePath("00000.MTS");
    const QString b = dir.filePath("00001.MTS");
    ASSERT_EQ(media::cutTransportStream(source, 0.5, a, b), "");
    ASSERT_EQ(QFileInfo(a).size() % 192, 0);
    EXPECT_EQ(tscontinue::fileMismatch(a, b), "");
    EXPECT_NE(tscontinue::fileMismatch(b, a), "");
    EXPECT_NE(tscontinue::fileMismatch(a, source), "");
    const std::vector<bool> found = findByteContinuations({a, b});
    EXPECT_EQ(found, (std::vector<bool>{false, true}));
}

TEST(ByteList, EachPathIsOneQuotedLine) {
    EXPECT_EQ(byteListText({"/card/a b/00000.MTS", "/card/it's/00001.MTS"}),
              QString("file:'/card/a b/00000.MTS'\nfile:'/card/it'\\''s/00001.MTS'\n"));
    EXPECT_FALSE(byteListText({"/card/a\nb.MTS"}));
}

// A card where one recording runs on from 00000.MTS into 00001.MTS, cut mid-GOP, and a new
// recording follows in 00002.MTS: the first two load as one clip probed as one stream, the
// second file is listed as its part and never probed alone, and the third stays a clip.
TEST(ByteJoinedCard, LoadsAsOneClipWithItsPartAndPlansOneOutput) {
    if (media::ffmpeg().isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString stream = dir.filePath("PRIVATE/AVCHD/BDMV/STREAM");
    media::ClipSpec shape;
    shape.seconds = 4;
    shape.extraArgs = QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf",
                                  "2",    "-g",      "50",      "-pix_fmt", "yuv420p"};
    ASSERT_EQ(media::makeClip(dir.filePath("whole.mts"), shape), "");
    ASSERT_EQ(media::cutTransportStream(dir.filePath("whole.mts"), 0.7, stream + "/00000.MTS",
                                        stream + "/00001.MTS"),
              "");
    shape.seconds = 2;
    ASSERT_EQ(media::makeClip(stream + "/00002.MTS", shape), "");

    CardLoader loader(media::ffmpeg(), "25");
    QEventLoop loop;
    QObject::connect(&loader, &CardLoader::finished, &loop, &QEventLoop::quit);
    QObject::connect(&loader, &CardLoader::failed, &loop, &QEventLoop::quit);
    loader.start({stream + "/00000.MTS", stream + "/00001.MTS", stream + "/00002.MTS"});
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (loader.running())
        loop.exec();
    const Cliplist clips = loader.takeClips();
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_FALSE(clips[0].continuesBytes);
    EXPECT_TRUE(clips[1].continuesBytes);
    EXPECT_FALSE(clips[2].continuesBytes);
    // The first clip is the whole recording: its length, its picture described from its start.
    ASSERT_TRUE(clips[0].dur);
    EXPECT_NEAR(*clips[0].dur, 4.0, 0.05);
    ASSERT_TRUE(clips[0].kind.picture);
    EXPECT_EQ(clips[0].kind.picture->profile, "High");
    ASSERT_TRUE(clips[2].dur);
    EXPECT_NEAR(*clips[2].dur, 2.0, 0.05);
    EXPECT_FALSE(unreadableAtLoad(clips[1]));

    Settings settings;
    settings.lastloc = dir.filePath("out");
    for (bool join : {false, true}) {
        SCOPED_TRACE(join ? "joining on" : "joining off");
        settings.spanGoPro = join;
        const CardPlan plan = planCard(clips, settings);
        ASSERT_EQ(plan.outputs.size(), 2u);
        EXPECT_EQ(plan.outputs[0].parts, (std::vector<std::size_t>{0, 1}));
        ASSERT_TRUE(plan.outputs[0].duration);
        EXPECT_NEAR(*plan.outputs[0].duration, 4.0, 0.05);
        EXPECT_EQ(plan.outputs[1].parts, (std::vector<std::size_t>{2}));
        ASSERT_EQ(plan.notRendered.size(), 1u);
        EXPECT_EQ(plan.notRendered[0].clip, 1u);
        EXPECT_EQ(plan.notRendered[0].reason,
                  "joined to 00000.MTS: its transport stream continues");
        ASSERT_EQ(plan.rows.size(), 3u);
        EXPECT_EQ(plan.rows[1].partOf, std::optional<std::size_t>(0));
        EXPECT_EQ(plan.rows[1].output, std::optional<std::size_t>(0));
        EXPECT_EQ(plan.rows[1].newname, plan.outputs[0].fileName);
        EXPECT_EQ(plan.rows[2].output, std::optional<std::size_t>(1));
    }
}
