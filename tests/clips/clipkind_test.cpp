#include "clips/clipkind.h"
#include "clips/creationdate.h"

#include "qstringprint.h"

#include <gtest/gtest.h>

namespace {

const char* goproText = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'GH010777.MP4':
  Metadata:
    major_brand     : mp41
    creation_time   : 2019-05-06T11:13:28.000000Z
  Duration: 00:00:11.75, start: 0.000000, bitrate: 2794 kb/s
  Stream #0:0[0x1](eng): Video: h264 (Main) (avc1 / 0x31637661), yuvj420p(pc, bt709, progressive), 848x480 [SAR 1:1 DAR 53:30], 2524 kb/s, 29.97 fps, 29.97 tbr, 90k tbn (default)
    Metadata:
      creation_time   : 2019-05-06T11:14:00.000000Z
  Stream #0:1[0x2](eng): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 189 kb/s (default)
  Stream #0:2[0x3](eng): Data: none (tmcd / 0x64636D74), 0 kb/s (default)
)";

const char* avchdText = R"(Input #0, mpegts, from '00001.MTS':
  Duration: 00:00:00.54, start: 1.040000, bitrate: 12920 kb/s
  Program 1
  Stream #0:0[0x1011]: Video: h264 (High) (HDMV / 0x564D4448), yuv420p(top first), 1920x1080 [SAR 1:1 DAR 16:9], 25 fps, 50 tbr, 90k tbn
  Stream #0:1[0x1100]: Audio: ac3 (AC-3 / 0x332D4341), 48000 Hz, stereo, fltp, 256 kb/s
  Stream #0:2[0x1200]: Subtitle: hdmv_pgs_subtitle ([144][0][0][0] / 0x0090), 1920x1080
)";

} // namespace

TEST(ClipKind, ReadsPictureAndSoundFromFFmpegsStreamLines) {
    const ClipKind gopro = clipKindOf(goproText);
    ASSERT_TRUE(gopro.known && gopro.picture);
    EXPECT_EQ(gopro.picture->codec, "h264");
    EXPECT_EQ(gopro.picture->profile, "Main");
    EXPECT_EQ(gopro.picture->width, 848);
    EXPECT_EQ(gopro.picture->height, 480);
    EXPECT_EQ(gopro.picture->rate, "29.97");
    EXPECT_EQ(gopro.picture->fieldOrder, "progressive");
    ASSERT_EQ(gopro.sound.size(), 1u);
    EXPECT_EQ(gopro.sound[0], (SoundKind{"aac", 48000, "stereo"}));

    const ClipKind avchd = clipKindOf(avchdText);
    ASSERT_TRUE(avchd.picture);
    EXPECT_EQ(avchd.picture->profile, "High");
    EXPECT_EQ(avchd.picture->fieldOrder, "top first");
    EXPECT_EQ(avchd.picture->rate, "25");
    ASSERT_EQ(avchd.sound.size(), 1u); // the subtitle's size is no picture
    EXPECT_EQ(avchd.sound[0].codec, "ac3");

    EXPECT_FALSE(clipKindOf("nothing FFmpeg could read").known);
}

TEST(ClipKind, SaysTheFirstDifference) {
    const ClipKind run = clipKindOf(goproText);
    const auto changed = [&](const QString& from, const QString& to) {
        return clipKindOf(QString(goproText).replace(from, to));
    };
    const struct {
        ClipKind clip;
        QString difference;
    } cases[] = {
        {run, ""},
        {changed("848x480", "1280x720"), "1280x720, the run is 848x480"},
        {changed("h264 (Main)", "mpeg4 (Simple Profile)"), "mpeg4, the run is h264"},
        {changed("(Main)", "(High)"), "h264 High, the run is h264 Main"},
        {changed("29.97 fps", "25 fps"), "25 fps, the run is 29.97 fps"},
        {changed("progressive", "top first"), "top first, the run is progressive"},
        {changed("48000 Hz", "44100 Hz"), "aac 44100 Hz stereo, the run is aac 48000 Hz stereo"},
        {changed("aac (LC)", "mp3"), "mp3 48000 Hz stereo, the run is aac 48000 Hz stereo"},
        {changed("  Stream #0:1[0x2](eng): Audio", "  Stream #0:1[0x2](eng): Data"),
         "0 sound tracks, the run has 1"},
        {ClipKind{}, ""}, // unknown: no finding
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindDifference(run, c.clip), c.difference);
}

TEST(ClipKind, ContainerCreationTimeIsTheInputsNotAStreams) {
    const std::optional<QDateTime> made = containerCreationTime(goproText);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->toUTC().toString(Qt::ISODate), "2019-05-06T11:13:28Z");
    EXPECT_FALSE(containerCreationTime(avchdText));
    // Only a stream's date: not the recording's.
    EXPECT_FALSE(containerCreationTime(
        QString(goproText).replace("    creation_time   : 2019-05-06T11:13:28.000000Z\n", "")));
    // A camera whose clock was never set.
    EXPECT_FALSE(containerCreationTime(
        QString(goproText).replace("2019-05-06T11:13:28", "1970-01-01T00:00:00")));
}
