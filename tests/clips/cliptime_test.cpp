// A clip's creation instant: the camera's recording date, a copy's file times, the file's own.
#include "clips/clipbuild.h"
#include "clips/cliprows.h"
#include "clips/creationdate.h"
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
        const std::vector<ClipRow> rows = clipRows({clip}, RowSettings{});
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
    const std::vector<ClipRow> rows = clipRows({clip}, RowSettings{});
    EXPECT_EQ(rows[0].creationTime, "16:44:35:00");
    EXPECT_TRUE(rows[0].tooltip.contains("copy"));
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
