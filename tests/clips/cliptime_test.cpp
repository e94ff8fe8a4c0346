// A clip's creation instant: the camera's recording date, a copy's file times, the file's own.
#include "clips/clipbuild.h"
#include "clips/cliprows.h"
#include "plan/cardplan.h"
#include "clips/creationdate.h"
#include "clips/probeparse.h"
#include "support/media.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

// Runs the computer in another time zone for the life of the object.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) : m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard() {
        if (m_old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

double timeOfDay(double wallSeconds) {
    return std::fmod(wallSeconds, 86400.0);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QString touch(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
    return path;
}

// The Sony clip's recording date as its MDPM data gives it.
CameraClock sonyClock() {
    CameraClock clock;
    clock.date = QDate(2019, 4, 24);
    clock.time = QTime(22, 24, 0);
    clock.offsetSeconds = 2 * 3600;
    return clock;
}

} // namespace

TEST(CreationInstant, SourcesInOrder) {
    const QDateTime camera(QDate(2019, 4, 24), QTime(22, 24, 0), QTimeZone(7200));
    const QDateTime born = utc(2026, 12, 15, 6, 20, 20);
    const QDateTime modified = utc(2024, 3, 9, 15, 45, 0);
    struct Case {
        const char* what;
        QDateTime recorded;
        FileTimes times;
        std::optional<double> dur;
        TimeSource source;
        QDateTime instant;
    };
    const Case cases[] = {
        {"camera wins over file times", camera, {born, modified}, 60, TimeSource::Camera, camera},
        {"a copy: modified less duration",
         {},
         {born, modified},
         90.5,
         TimeSource::CopiedFile,
         modified.addMSecs(-90500)},
        {"a copy of unknown length",
         {},
         {born, modified},
         std::nullopt,
         TimeSource::CopiedFile,
         modified},
        {"the card's file: born first", {}, {modified, born}, 60, TimeSource::FileBirth, modified},
        {"born and changed at once", {}, {modified, modified}, 60, TimeSource::FileBirth, modified},
        {"no birth time kept", {}, {QDateTime(), modified}, 60, TimeSource::FileModified, modified},
        {"nothing", {}, {}, 60, TimeSource::None, QDateTime()},
    };
    for (const Case& c : cases) {
        const CreationInstant got = creationInstant(c.recorded, c.times, c.dur);
        EXPECT_EQ(got.source, c.source) << c.what;
        EXPECT_EQ(got.instant, c.instant) << c.what;
    }
}

// A plain copy (`cp`, a file manager) is born and last changed at the time of the copy, so
// its file times hide the recording; the container's header still holds its date.
TEST(CreationInstant, TheHeadersDateWhenTheFileTimesAreAPlainCopys) {
    ZoneGuard guard("America/Los_Angeles"); // the computer's clock: UTC-7 in May
    const QDateTime header = utc(2019, 5, 6, 11, 13, 28);
    const ContainerDate standard{header, false, {}};
    const ContainerDate gopro{header, true, "GoPro"};
    const QDateTime copied = utc(2026, 12, 15, 12, 48, 6);
    struct Case {
        const char* what;
        ContainerDate container;
        FileTimes times;
        TimeSource source;
        QDateTime instant;
    };
    const Case cases[] = {
        {"a copy of a GoPro clip: the camera's clock",
         gopro,
         {copied, copied.addMSecs(1)},
         TimeSource::CameraClock,
         header},
        {"a copy of another maker's clip: the header in UTC",
         standard,
         {copied, copied},
         TimeSource::Container,
         header},
        {"a copy written over seconds is still one go",
         standard,
         {copied, copied.addSecs(8)},
         TimeSource::Container,
         header},
        // The camera writes the file over the whole recording: its times are the recording's.
        {"the card's own file",
         standard,
         {copied, copied.addSecs(60)},
         TimeSource::FileBirth,
         copied},
        // Born within the recording's length and a minute of the header: nothing hidden.
        {"on the card, near the header",
         standard,
         {header.addSecs(30), header.addSecs(30)},
         TimeSource::FileBirth,
         header.addSecs(30)},
        // A GoPro's header is on its wall clock, here 7 hours behind UTC: a card read on this
        // computer has file times 7 hours "later" in UTC, which are the same wall clock.
        {"a GoPro card read as it is",
         gopro,
         {utc(2019, 5, 6, 18, 13, 40), utc(2019, 5, 6, 18, 13, 40)},
         TimeSource::FileBirth,
         utc(2019, 5, 6, 18, 13, 40)},
    };
    for (const Case& c : cases) {
        const CreationInstant got = creationInstant({}, c.times, 11.75, c.container);
        EXPECT_EQ(got.source, c.source) << c.what;
        EXPECT_EQ(got.instant, c.instant) << c.what;
    }
    // `cp -p` keeps the modification time: that one still wins.
    EXPECT_EQ(creationInstant({}, {copied, header.addSecs(12)}, 11.75, gopro).source,
              TimeSource::CopiedFile);
}

TEST(CreationInstant, ContainerDateFromTheProbeText) {
    const auto probe = [](const QString& value, const QString& handler) {
        return "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/a/GX010042.MP4':\n  Metadata:\n"
               "    creation_time   : " +
               value +
               "\n  Duration: 00:00:11.75, start: 0.000000, bitrate: 2794 kb/s\n"
               "  Stream #0:0[0x1](eng): Video: h264 (avc1 / 0x31637661), 29.97 fps\n"
               "    Metadata:\n      handler_name    : " +
               handler + "\n";
    };
    const std::optional<ContainerDate> gopro =
        containerCreationDate(probe("2019-05-06T11:13:28.000000Z", "GoPro AVC  "));
    ASSERT_TRUE(gopro);
    EXPECT_EQ(gopro->when, utc(2019, 5, 6, 11, 13, 28));
    EXPECT_TRUE(gopro->cameraClock);
    EXPECT_TRUE(gopro->convention.contains("GoPro"));

    const std::optional<ContainerDate> other =
        containerCreationDate(probe("2023-06-10T14:03:11.000000Z", "VideoHandler"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->when, utc(2023, 6, 10, 14, 3, 11));
    EXPECT_FALSE(other->cameraClock);

    // A camera whose clock was never set, and text that is no date.
    EXPECT_FALSE(containerCreationDate(probe("1904-01-01T00:00:00.000000Z", "GoPro AVC")));
    EXPECT_FALSE(containerCreationDate(probe("yesterday", "GoPro AVC")));
    EXPECT_FALSE(
        containerCreationDate("Input #0, mov, from '/creation_time : 2019-05-06T11:13:28Z':\n"));
}

TEST(CreationInstant, QuickTimeCreationDateFromTheProbeText) {
    const auto probe = [](const QString& value) {
        return "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/a/IMG_0001.MOV':\n  Metadata:\n"
               "    major_brand     : qt  \n"
               "    com.apple.quicktime.creationdate: " +
               value + "\n  Duration: 00:00:03.00, start: 0.000000, bitrate: 9 kb/s\n";
    };
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"2023-06-10T14:03:11+0200", 7200},          {"2023-06-10T14:03:11+02:00", 7200},
        {"2023-06-10T14:03:11.250-0700", -7 * 3600}, {"2023-06-10T14:03:11Z", 0},
        {"2023-06-10T14:03:11", std::nullopt}, // no zone: not a known instant
        {"2023-13-10T14:03:11+0200", std::nullopt},  {"yesterday", std::nullopt},
    };
    for (const auto& [value, offset] : cases) {
        const auto got = quicktimeCreationDate(probe(value));
        ASSERT_EQ(got.has_value(), offset.has_value()) << value;
        if (!got)
            continue;
        EXPECT_EQ(got->offsetFromUtc(), *offset) << value;
        EXPECT_EQ(got->date(), QDate(2023, 6, 10)) << value;
        EXPECT_EQ(got->time().toString("HH:mm:ss"), "14:03:11") << value;
    }
    // The tag's name in a file name or in other text does not count.
    EXPECT_FALSE(quicktimeCreationDate("Input #0, mov, from '/a/com.apple.quicktime.creationdate: "
                                       "2023-06-10T14:03:11+0200.mov':\n"));
}

// A camera time stays on the camera's clock: whatever zone the computer is in and whatever
// the file's times say, the Sony clip was made at 22:24:00 on 2019-04-24.
TEST(ClipTime, CameraClockWhateverTheComputersZone) {
    ClipSources sources;
    sources.probe.rate = "25";
    sources.probe.dur = 0.56;
    sources.camera.clock = sonyClock();
    sources.files = {QDateTime::currentDateTime(), utc(2020, 1, 1, 3, 0, 0)};
    for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo", "Europe/Berlin"}) {
        ZoneGuard guard(zone);
        const Clipclass clip = describeClip("/card/00000.MTS", sources, "25");
        EXPECT_EQ(clip.timeSource, TimeSource::Camera) << zone;
        EXPECT_EQ(clip.creationdate, "2019-04-24") << zone;
        EXPECT_DOUBLE_EQ(timeOfDay(clip.time), 22 * 3600 + 24 * 60) << zone;
        const std::vector<ClipRow> rows = planCard({clip}, Settings{}).rows;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].creationTime, "22:24:00:00") << zone;
        EXPECT_TRUE(rows[0].tooltip.contains("recorded by the camera")) << zone;
        EXPECT_TRUE(rows[0].tooltip.contains("UTC+02:00")) << zone;
    }
    // Without a zone the camera's date is not taken: the file times are.
    sources.camera.clock->offsetSeconds.reset();
    EXPECT_EQ(describeClip("/card/00000.MTS", sources, "25").timeSource, TimeSource::CopiedFile);
}

TEST(ClipTime, SonyFixtureWhateverItsFileTimes) {
    const QString dir = media::sharedFixtures();
    if (dir.isEmpty() || !QFile::exists(dir + "/sony-a7m3-avchd.mts"))
        GTEST_SKIP() << "no camera fixtures";
    QTemporaryDir copy;
    const QString path = copy.filePath("00000.MTS");
    ASSERT_TRUE(QFile::copy(dir + "/sony-a7m3-avchd.mts", path));
    ClipSources sources;
    sources.probe.rate = "25";
    sources.probe.dur = 0.56;
    sources.camera = mdpm::readFile(path);
    sources.files = fileTimes(path);
    for (const char* zone : {"Pacific/Auckland", "America/New_York"}) {
        ZoneGuard guard(zone);
        const Clipclass clip = describeClip(path, sources, "25");
        EXPECT_EQ(clip.tc, "00:00:10:11");
        EXPECT_DOUBLE_EQ(timeOfDay(clip.time), 22 * 3600 + 24 * 60) << zone;
        EXPECT_EQ(clip.creationdate, "2019-04-24") << zone;
    }
}

// `cp -p` keeps the card's modification time T, the end of the recording; the copy is born
// now. The clip started at T less its duration.
TEST(ClipTime, CopiedClipStartsAtItsModificationTimeLessItsDuration) {
    ZoneGuard guard("Europe/Berlin"); // file times keep the computer's local time: UTC+1
    QTemporaryDir dir;
    const QString path = touch(dir, "GX010042.MP4");
    const QDateTime end = utc(2024, 3, 9, 15, 45, 30);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(end, QFileDevice::FileModificationTime));
    }
    const FileTimes times = fileTimes(path);
    if (!times.birth.isValid())
        GTEST_SKIP() << "this file system keeps no birth time";
    ASSERT_EQ(times.modified, end);

    ClipSources sources;
    sources.probe.rate = "29.97";
    sources.probe.dur = 55.0;
    sources.files = times;
    const Clipclass clip = describeClip(path, sources, "25");
    EXPECT_EQ(clip.timeSource, TimeSource::CopiedFile);
    EXPECT_DOUBLE_EQ(timeOfDay(clip.time), 16 * 3600 + 44 * 60 + 35);
    EXPECT_EQ(clip.creationdate, "2024-03-09");
    const std::vector<ClipRow> rows = planCard({clip}, Settings{}).rows;
    EXPECT_EQ(rows[0].creationTime, "16:44:35:00");
    EXPECT_TRUE(rows[0].tooltip.contains("copy"));
}

// The GoPro clip copied as `cp` copies it: born and changed now. Its header says it was
// recorded at 11:13:28 on 2019-05-06 on the camera's clock, and so does the row.
TEST(ClipTime, GoProFixtureCopiedPlainlyKeepsItsRecordingDate) {
    const QString dir = media::sharedFixtures();
    const QString source = dir + "/gopro-hero7.mp4";
    if (dir.isEmpty() || !QFile::exists(source) || media::ffmpeg().isEmpty())
        GTEST_SKIP() << "no camera fixtures or no ffmpeg";
    QTemporaryDir copy;
    const QString path = copy.filePath("GX010042.MP4");
    ASSERT_TRUE(QFile::copy(source, path));
    const QString text = media::run(media::ffmpeg(), {"-hide_banner", "-i", path}, true);
    ClipSources sources;
    sources.probe = parseProbe(text);
    sources.containerDate = containerCreationDate(text);
    sources.files = fileTimes(path);
    if (!sources.files.birth.isValid())
        GTEST_SKIP() << "this file system keeps no birth time";
    for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo"}) {
        ZoneGuard guard(zone);
        const Clipclass clip = describeClip(path, sources, "0");
        EXPECT_EQ(clip.timeSource, TimeSource::CameraClock) << zone;
        EXPECT_EQ(clip.creationdate, "2019-05-06") << zone;
        EXPECT_DOUBLE_EQ(timeOfDay(clip.time), 11 * 3600 + 13 * 60 + 28) << zone;
        const std::vector<ClipRow> rows = planCard({clip}, Settings{}).rows;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].creationTime, "11:13:28:00") << zone;
        EXPECT_TRUE(rows[0].tooltip.contains("camera's clock")) << zone;
        EXPECT_TRUE(rows[0].tooltip.contains("GoPro")) << zone;
        EXPECT_TRUE(rows[0].tooltip.contains("copy")) << zone;
    }
}

TEST(ClipTime, CameraTimecodeWhenTheProbeHasNone) {
    ClipSources sources;
    sources.probe.rate = "29.97";
    sources.camera.timecode = CameraTimecode{10, 0, 0, 2, true};
    const Clipclass drop = describeClip("/c/00001.MTS", sources, "0");
    EXPECT_EQ(drop.tc, "10:00:00;02");
    EXPECT_EQ(drop.fps, "29.97d");
    EXPECT_EQ(drop.ownRate, "29.97d");

    // A drop-frame flag at 25 would make a rate that does not exist.
    sources.probe.rate = "25";
    EXPECT_EQ(describeClip("/c/00001.MTS", sources, "0").tc, "10:00:00:02");

    // The probe's own timecode wins.
    sources.probe.tc = "01:00:00:00";
    EXPECT_EQ(describeClip("/c/00001.MTS", sources, "0").tc, "01:00:00:00");
}

// Same as Video chosen after loading gives each clip its own rate, and the start in seconds
// follows.
TEST(ClipTime, ProjectRateChangedAfterLoading) {
    ProbeFacts facts;
    facts.rate = "29.97";
    facts.tc = "10:00:00:27";
    Cliplist list{buildClip("/c/GX01.MP4", facts, std::nullopt, "25")};
    EXPECT_EQ(list[0].fps, "25");
    EXPECT_EQ(list[0].ownRate, "29.97");
    applyProjectRate(list, "0");
    EXPECT_EQ(list[0].fps, "29.97");
    EXPECT_NEAR(list[0].tcassecs, (36000 * 30 + 27) / 30.0 * 1.001, 1e-6);
    applyProjectRate(list, "50");
    EXPECT_EQ(list[0].fps, "50");
    EXPECT_NEAR(list[0].tcassecs, 36000 + 27 / 50.0, 1e-6);
}
