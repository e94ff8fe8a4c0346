#include "render/timecoderate.h"

#include "timecode/framerate.h"
#include "timecode/timecode.h"

#include "rendermedia.h"
#include "support/media.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// FFmpeg writes a 29.97 clip in a time scale of 600 with a 30 fps timecode track; the track
// is then set to the rate the timecode was counted at, and read back by FFmpeg's own reader.
TEST(TimecodeRate, SetInPlaceAndReadBackByFFprobe) {
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
        GTEST_SKIP() << "no ffmpeg or ffprobe";
    QTemporaryDir dir;
    const QString path = dir.filePath("phone clip.mov");
    media::ClipSpec shape;
    shape.rate = "30000/1001";
    shape.timecode = "01:00:00:00";
    shape.extraArgs = QStringList{"-video_track_timescale", "600"};
    ASSERT_EQ(media::makeClip(path, shape), "");
    const std::optional<TimecodeTrack> before = readTimecodeTrack(path);
    ASSERT_TRUE(before);
    EXPECT_NEAR(before->rate(), 30.0, 1e-9); // FFmpeg's own: the fault set right here
    const qint64 size = QFileInfo(path).size();

    const struct {
        const char* rate;
        const char* start;
        bool drop;
    } cases[] = {
        {"29.97", "01:00:00:00", false},   {"29.97d", "01:00:00;02", true},
        {"59.94d", "10:00:00;04", true},   {"240", "10:00:00:239", false},
        {"119.88", "00:59:59:119", false}, {"25", "23:59:59:24", false},
        {"30", "00:00:00:00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const TimecodeRateResult set = setTimecodeRate(path, c.rate, c.start);
        EXPECT_TRUE(set.found);
        EXPECT_EQ(set.error, "");
        const std::optional<TimecodeTrack> after = readTimecodeTrack(path);
        ASSERT_TRUE(after);
        EXPECT_NEAR(after->rate(), exactRate(c.rate)->value(), 1e-9);
        EXPECT_EQ(after->framesPerSecond, Timecode(c.rate)._int_framerate);
        EXPECT_EQ((after->flags & 1u) != 0, c.drop);
        ASSERT_TRUE(after->firstFrame);
        EXPECT_EQ(*after->firstFrame, static_cast<quint32>(Timecode(c.rate, c.start).frames));
        EXPECT_EQ(rendermedia::probeValue(path, "stream_tags=timecode", "d"), c.start);
        EXPECT_EQ(QFileInfo(path).size(), size);
    }
    // Once set, setting it again changes nothing.
    EXPECT_FALSE(setTimecodeRate(path, "30", "00:00:00:00").changed);
    // A rate a timecode track cannot hold in its one byte of frames per second.
    EXPECT_NE(setTimecodeRate(path, "300", "00:00:00:00").error, "");
}

TEST(TimecodeRate, FilesWithoutATimecodeTrackAreLeftAlone) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Not a QuickTime file; a box longer than the file; a movie box cut short.
    const QByteArray cut =
        QByteArray::fromHex("00000010") + "moov" + QByteArray::fromHex("00000100") + "trak";
    for (const QString& path :
         {write("notes.txt", "no boxes here at all, only words"),
          write("long.mov", QByteArray::fromHex("7fffffff") + "ftypqt  "), write("cut.mov", cut)}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const TimecodeRateResult set = setTimecodeRate(path, "25", "01:00:00:00");
        EXPECT_FALSE(set.found);
        EXPECT_EQ(set.error, "");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    EXPECT_NE(setTimecodeRate(dir.filePath("missing.mov"), "25", "").error, "");
}
