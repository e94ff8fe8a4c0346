#include "clips/clipbuild.h"
#include "clips/creationdate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

TEST(ClipBuild, RatesAreNormalisedByValue) {
    const struct {
        const char* average; // FFmpeg's "fps"
        const char* base;    // its "tbr"
        const char* code;
    } cases[] = {
        // Standard rates, as FFmpeg prints them.
        {"23.98", "23.98", "23.976"},
        {"24", "24", "24"},
        {"25", "25", "25"},
        {"29.97", "29.97", "29.97"},
        {"30", "30", "30"},
        {"47.95", "47.95", "47.952"},
        {"48", "48", "48"},
        {"50", "50", "50"},
        {"59.94", "59.94", "59.94"},
        {"60", "60", "60"},
        // Interlaced: the base rate counts fields.
        {"25", "50", "25"},
        {"29.97", "59.94", "29.97"},
        // Other steady rates stay themselves, never a standard rate whose digits they hold.
        {"100", "100", "100"},
        {"119.88", "119.88", "119.88"},
        {"120", "120", "120"},
        {"240", "240", "240"},
        {"20.59", "20.59", "20.59"},
        {"12.5", "12.5", "12.5"},
        {"1k", "1k", "1000"},
        // Variable-rate phone clips: the standard rate nearest the average, …
        {"30.02", "30", "30"},
        {"60.04", "60", "60"},
        {"29.98", "29.97", "29.97"},
        {"29.99", "600", "30"},
        // … or the base rate the average fell short of in low light.
        {"17.19", "30", "30"},
        {"17.19", "29.97", "29.97"},
        {"45.5", "600", "47.952"},
        // A chapter whose edit list starts 21 ms in: the average rises, the samples do not,
        // and no neighbouring standard rate wins by its digits.
        {"30.29", "29.97", "29.97"},
        {"24.05", "23.98", "23.976"},
        {"25.6", "25", "25"},
        // Variable and far from every standard rate: its own average.
        {"7.4", "90k", "7.4"},
        {"7.4", "7.5", "7.4"},
        // Nothing to go by.
        {"unknown", "unknown", "unknown"},
        {"unknown", "25", "25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseRate(c.average, c.base), c.code) << c.average << " / " << c.base;
}

TEST(ClipBuild, RecordFromProbeFacts) {
    const QDateTime created(QDate(2024, 3, 9), QTime(14, 30, 5), Qt::LocalTime);
    ProbeFacts drop;
    drop.tc = "01:00:00;00";
    drop.rate = "29.97";
    drop.dur = 12.4;
    drop.streams = {{0, SourceStream::Kind::Video, "h264", "avc1", false},
                    {1, SourceStream::Kind::Data, "bin_data", "gpmd", false}};

    const Clipclass own = buildClip("/card/DCIM/C0001.MP4", drop, created, "0");
    EXPECT_EQ(own.fullpath, "/card/DCIM/C0001.MP4");
    EXPECT_EQ(own.fn, "C0001.MP4");
    EXPECT_EQ(own.tc, "01:00:00;00");
    EXPECT_EQ(own.fps, "29.97d");
    EXPECT_NEAR(own.tcassecs, 3599.9964, 1e-6);
    EXPECT_DOUBLE_EQ(own.dur.value_or(-1), 12.4);
    EXPECT_EQ(own.creationdate, "2024-03-09");
    EXPECT_NEAR(std::fmod(own.time, 86400.0), 14 * 3600 + 30 * 60 + 5, 1e-6);
    EXPECT_FALSE(own.spanned || own.ismaster || own.render_done);
    EXPECT_TRUE(own.xtraclips.empty());
    EXPECT_EQ(own.streams, drop.streams);

    // The project rate wins over the clip's own one.
    const Clipclass project = buildClip("/card/C0001.MP4", drop, created, "25");
    EXPECT_EQ(project.fps, "25");
    EXPECT_DOUBLE_EQ(project.tcassecs, 3600.0);

    // Nothing readable: listed with the defaults and a start of 0.
    const Clipclass unread = buildClip("/card/bad.mp4", ProbeFacts{}, std::nullopt, "0");
    EXPECT_EQ(unread.tc, "no TC");
    EXPECT_EQ(unread.fps, "unknown");
    EXPECT_FALSE(unread.dur.has_value());
    EXPECT_EQ(unread.tcassecs, 0);
    EXPECT_EQ(unread.creationdate, "");
}

// The time of day kept in `time` follows the offset in force at the instant, summer time
// included.
TEST(ClipBuild, LocalWallSecondsFollowDaylightSaving) {
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QDateTime winter =
        QDateTime::fromSecsSinceEpoch(1704110400, Qt::UTC); // 2024-01-01 12:00Z
    const QDateTime summer =
        QDateTime::fromSecsSinceEpoch(1719835200, Qt::UTC); // 2024-07-01 12:00Z
    EXPECT_DOUBLE_EQ(localWallSeconds(winter), 1704110400.0 + 3600);
    EXPECT_DOUBLE_EQ(localWallSeconds(summer), 1719835200.0 + 7200);
    const Clipclass clip = buildClip("/c/a.mp4", ProbeFacts{}, summer, "25");
    EXPECT_DOUBLE_EQ(std::fmod(clip.time, 86400.0), 14 * 3600.0);
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

TEST(ClipBuild, CreationDateOfAFileAndOfNone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mp4");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const auto created = creation_date(path);
    ASSERT_TRUE(created.has_value());
    EXPECT_LE(std::abs(created->secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_FALSE(creation_date(dir.filePath("missing.mp4")).has_value());
}
