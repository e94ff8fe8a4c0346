/*
 * Checks firstInputFacts, which reads stream and timing facts out of the text FFmpeg prints about
 * its inputs. One test generates clips, dumps each with FFmpeg and holds the parsed facts against
 * those parseProbeJson reads from FFprobe's JSON for the same file, so FFprobe serves as the
 * reference. The other tests feed hand-written logs to the parser and need neither tool, which
 * lets them cover misleading paths, metadata and pixel format notes. Both the log and the path go
 * to the parser, because the path is itself part of the printed text.
 */
#include "render/inputdump.h"

#include "support/media.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// What FFmpeg prints about a file it is given, as a conversion's log starts.
QString dumpOf(const QString& path) {
    // With an input and no output FFmpeg prints the dump and then exits with an error, so the text
    // is what matters here, not the exit status.
    return media::run(media::ffmpeg(), {"-hide_banner", "-i", path}, true);
}

// JSON that cannot be parsed becomes default facts, so a failed probe shows up as a mismatch in
// expectAgrees instead of an access to an empty optional.
MediaFacts probed(const QString& path) {
    const QString json = media::run(media::ffprobe(), {"-v", "error", "-print_format", "json",
                                                       "-show_streams", "-show_format", path});
    return parseProbeJson(json.toUtf8()).value_or(MediaFacts{});
}

// The dump names every stream as FFprobe does, and the file's duration to a hundredth.
void expectAgrees(const QString& path) {
    // The ASSERTs below leave only this helper, so the caller goes on to its next file; the trace
    // tells which path a failure belongs to.
    SCOPED_TRACE(path.toStdString());
    const std::optional<MediaFacts> dump = firstInputFacts(dumpOf(path), path);
    const MediaFacts exact = probed(path);
    ASSERT_TRUE(dump.has_value());
    // The loop indexes the dump's streams by FFprobe's count, so unequal sizes have to stop here.
    ASSERT_EQ(dump->streams.size(), exact.streams.size());
    for (std::size_t i = 0; i < exact.streams.size(); ++i) {
        const StreamFacts& d = dump->streams[i];
        const StreamFacts& e = exact.streams[i];
        EXPECT_EQ(d.index, e.index);
        EXPECT_EQ(d.type, e.type);
        // Streams of other types, such as a timecode track, are matched by index, type and picture
        // flag alone.
        if (e.type == "video" || e.type == "audio")
            EXPECT_EQ(d.codec, e.codec);
        EXPECT_EQ(d.attachedPicture, e.attachedPicture);
        if (e.type == "video") {
            EXPECT_EQ(d.width, e.width);
            EXPECT_EQ(d.height, e.height);
            // The dump rounds the rate to two decimals: 30000/1001 is 29.97003 but prints as
            // 29.97.
            EXPECT_NEAR(d.frameRate, e.frameRate, 0.01);
            EXPECT_EQ(d.fieldOrder.toStdString(), e.fieldOrder.toStdString());
        }
        EXPECT_FALSE(d.duration.has_value()) << "the dump has no duration per stream";
    }
    ASSERT_TRUE(dump->formatDuration && exact.formatDuration);
    // Rounding to a hundredth moves the duration by up to 0.005 s; the extra 0.0001 leaves room
    // for floating point error.
    EXPECT_NEAR(*dump->formatDuration, *exact.formatDuration, 0.0051);
    ASSERT_TRUE(dump->formatStart && exact.formatStart);
    // The start is printed with six decimals, hence the much tighter bound.
    EXPECT_NEAR(*dump->formatStart, *exact.formatStart, 1e-6);
}

TEST(InputDump, AgreesWithFFprobeOnEveryStream) {
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
        GTEST_SKIP() << "no ffmpeg or ffprobe";
    // The space, quotes and accented letter end up in every clip's path, and the dump itself puts
    // the path between single quotes.
    QTemporaryDir dir(QDir::tempPath() + "/dump 'é' XXXXXX");
    ASSERT_TRUE(dir.isValid());
    media::ClipSpec drop;
    drop.rate = "30000/1001";
    drop.timecode = "01:00:00;00";
    drop.size = "320x180";
    drop.secondAudio = true;
    media::ClipSpec ts;
    ts.extraArgs = QStringList{"-c:v", "mpeg2video", "-c:a", "ac3"};
    ts.extraAudio = 0.3;
    media::ClipSpec pcm;
    pcm.timecode = "10:00:00:00";
    pcm.extraArgs = QStringList{"-c:a", "pcm_s24le"};
    media::ClipSpec bottomFirst;
    bottomFirst.size = "320x240";
    // bff=1 codes the bottom field first, the opposite of the MPEG-2 clip below, so both field
    // orders are compared.
    bottomFirst.extraArgs = QStringList{"-c:v", "libx264", "-x264-params", "interlaced=1:bff=1"};
    media::ClipSpec topFirst;
    topFirst.size = "320x240";
    topFirst.extraArgs = QStringList{"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1"};
    const struct {
        QString name;
        media::ClipSpec shape;
    } clips[] = {
        {"drop frame, two microphones.mp4", drop},
        {"late sound.mts", ts},
        {"pcm.mov", pcm},
        {"interlaced h264.mts", bottomFirst},
        {"interlaced mpeg2.mp4", topFirst},
    };
    for (const auto& c : clips) {
        const QString path = dir.filePath(c.name);
        // makeClip answers with an empty string on success; anything else ends the test before a
        // missing clip is compared.
        ASSERT_EQ(media::makeClip(path, c.shape), "") << c.name.toStdString();
        expectAgrees(path);
    }
    const QString fixtures = media::sharedFixtures();
    if (fixtures.isEmpty())
        return;
    for (const QString& name : {"gopro-hero7.mp4", "sony-a7m3-avchd.mts"})
        if (QFileInfo::exists(QDir(fixtures).filePath(name)))
            expectAgrees(QDir(fixtures).filePath(name));
}

TEST(InputDump, OnlyFFmpegsOwnLinesOfTheFirstInputCount) {
    // The path holds line breaks followed by text shaped like a duration and a stream line. Taken
    // as dump lines, they would give nine hours and a stream 7.
    const QString path = "/card/odd\n  Duration: 09:00:00.00, start: 0.000000\n"
                         "  Stream #0:7: Video: prores, yuv422p, 1x1, 1 fps.mp4";
    // Further decoys follow: a comment whose second line imitates a duration of eight hours, a
    // second input with its own stream, and a mapping line that begins like a stream line.
    const QString log =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + path +
        "':\n"
        "  Metadata:\n"
        "    comment         : x\n"
        "                    :   Duration: 08:00:00.00, start: 0.000000\n"
        "  Duration: 00:00:02.01, start: 1.434200, bitrate: 690 kb/s\n"
        "  Stream #0:0[0x1](eng): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, "
        "progressive), 1920x1080 [SAR 1:1 DAR 16:9], 2524 kb/s, 29.97 fps, 29.97 tbr, 30k tbn "
        "(default)\n"
        "    Metadata:\n"
        "      timecode        : 01:00:00;00\n"
        "  Stream #0:1[0x2](eng): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp\n"
        "  Stream #0:2[0x3]: Video: mjpeg (Baseline), yuvj420p, 160x120, 90k tbr, 90k tbn "
        "(attached pic)\n"
        "Input #1, mov,mp4,m4a,3gp,3g2,mj2, from 'other.mp4':\n"
        "  Duration: 00:01:00.00, start: 0.000000, bitrate: 1 kb/s\n"
        "  Stream #1:0: Video: hevc, yuv420p, 3840x2160, 50 fps, 50 tbr, 50k tbn\n"
        "Stream mapping:\n"
        "  Stream #0:0 -> #0:0 (copy)\n";
    const std::optional<MediaFacts> f = firstInputFacts(log, path);
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->formatDuration.has_value());
    EXPECT_NEAR(*f->formatDuration, 2.01, 1e-9);
    // A missing start becomes -1 and fails the comparison.
    EXPECT_NEAR(f->formatStart.value_or(-1), 1.4342, 1e-9);
    // Streams 0 to 2 of input 0 only; the path's #0:7, the second input's #1:0 and the mapping
    // line add none.
    ASSERT_EQ(f->streams.size(), 3u);
    EXPECT_EQ(f->streams[0].codec, "h264");
    EXPECT_EQ(f->streams[0].width, 1920) << "not the 0x31637661 of the codec tag";
    EXPECT_EQ(f->streams[0].height, 1080);
    EXPECT_EQ(f->streams[0].fieldOrder, "progressive");
    EXPECT_NEAR(f->streams[0].frameRate, 29.97, 1e-9);
    EXPECT_EQ(f->streams[1].type, "audio");
    EXPECT_EQ(f->streams[1].codec, "aac");
    EXPECT_TRUE(f->streams[2].attachedPicture);
    // Two streams are of type Video, but the attached picture is not counted.
    EXPECT_EQ(f->count("video"), 1);
    EXPECT_EQ(f->duration(), 2.01) << "the file's duration stands for the picture's";

    // Nothing to go by: no dump, no duration, no picture.
    EXPECT_FALSE(firstInputFacts("Stream mapping:\n", path).has_value());
    // The picture is complete and the start is known, so the N/A duration alone leads to no
    // result.
    EXPECT_FALSE(firstInputFacts("Input #0, mpegts, from 'a.mts':\n"
                                 "  Duration: N/A, start: 0.000000, bitrate: N/A\n"
                                 "  Stream #0:0[0x100]: Video: h264, yuv420p, 640x360, 25 fps\n",
                                 "a.mts")
                     .has_value());
    EXPECT_FALSE(firstInputFacts("Input #0, wav, from 'a.wav':\n"
                                 "  Duration: 00:00:02.00, bitrate: 1411 kb/s\n"
                                 "  Stream #0:0: Audio: pcm_s16le, 44100 Hz, 2 channels\n",
                                 "a.wav")
                     .has_value());
}

} // namespace

// In the two-letter codes the first letter is the field coded first and the second the field shown
// first, so "top coded first (swapped)" gives tb. A format without a note on field order gives an
// empty string.
TEST(InputDump, FieldOrderOfThePicture) {
    const struct {
        const char* format;
        const char* order;
    } cases[] = {
        {"yuv420p(top first)", "tt"},
        {"yuv420p(tv, bt709, bottom first)", "bb"},
        {"yuv420p(tv, top coded first (swapped))", "tb"},
        {"yuv422p10le(bottom coded first (swapped))", "bt"},
        {"yuv420p(tv, bt709, progressive)", "progressive"},
        {"yuv420p(tv, bt709)", ""},
        {"yuv420p", ""},
    };
    for (const auto& c : cases) {
        // The format replaces %1. Some formats carry commas and nested parentheses, so neither the
        // first comma nor the first closing parenthesis reliably ends that part of the line.
        const QString log =
            QString("Input #0, mpegts, from 'a.mts':\n"
                    "  Duration: 00:00:01.00, start: 1.400000, bitrate: 1 kb/s\n"
                    "  Stream #0:0[0x1011]: Video: h264 (High) (HDMV / 0x564D4448), "
                    "%1, 1920x1080 [SAR 1:1 DAR 16:9], 25 fps, 50 tbr, 90k tbn\n")
                .arg(c.format);
        const std::optional<MediaFacts> f = firstInputFacts(log, "a.mts");
        ASSERT_TRUE(f.has_value()) << c.format;
        EXPECT_EQ(f->streams.at(0).fieldOrder.toStdString(), c.order) << c.format;
        // The size comes after the format and after a codec tag that also has an x between digits,
        // so this shows that neither misleads the search for it.
        EXPECT_EQ(f->streams.at(0).width, 1920) << c.format;
    }
}
