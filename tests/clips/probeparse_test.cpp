/*
 * Checks how the text FFmpeg prints about its inputs is turned into facts about a clip: timecode,
 * frame rates, duration, streams, camera and failure reason. The dump of one input goes straight
 * to parseProbe, while a run over several inputs is first cut by splitProbeRun and its sections
 * are then parsed one at a time. FFprobe's JSON is rewritten by probeTextFromJson as the same kind
 * of dump, so it takes the same path from there on. Paths and tags can contain words or whole
 * lines that look like FFmpeg's own, so several tests plant such text and check that it yields no
 * facts. The dumps at the top are constants, so no test depends on another having run.
 */
#include "clips/probeparse.h"

#include "clips/failurereason.h"

#include <QFile>
#include <QTemporaryDir>

#include "qstringprint.h"

#include <gtest/gtest.h>

namespace {

// Captured from "ffmpeg -hide_banner -i" (FFmpeg 5.1) on clips made with lavfi testsrc.
const char* const kMp4At25 = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/cards/A 25.mp4':
  Metadata:
    major_brand     : isom
    minor_version   : 512
    compatible_brands: isomiso2avc1mp41
    encoder         : Lavf59.27.100
  Duration: 00:00:01.00, start: 0.000000, bitrate: 181 kb/s
  Stream #0:0[0x1](und): Video: h264 (Constrained Baseline) (avc1 / 0x31637661), yuv420p(progressive), 160x90 [SAR 1:1 DAR 16:9], 89 kb/s, 25 fps, 25 tbr, 12800 tbn (default)
    Metadata:
      handler_name    : VideoHandler
      vendor_id       : [0][0][0][0]
      encoder         : Lavc59.37.100 libx264
      timecode        : 01:00:00:00
  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 70 kb/s (default)
    Metadata:
      handler_name    : SoundHandler
      vendor_id       : [0][0][0][0]
  Stream #0:2[0x3](eng): Data: none (tmcd / 0x64636D74), 0 kb/s
    Metadata:
      handler_name    : TimeCodeHandler
      timecode        : 01:00:00:00
At least one output file must be specified
)";

// The semicolon before the frame number marks drop-frame and has to survive parsing as it stands.
// The timecode appears under both the video and the tmcd stream with the same value, so this dump
// does not show which of the two is used.
const char* const kMp4DropFrame = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'b2997.mp4':
  Metadata:
    major_brand     : isom
    encoder         : Lavf59.27.100
  Duration: 00:00:01.00, start: 0.000000, bitrate: 103 kb/s
  Stream #0:0[0x1](und): Video: h264 (Constrained Baseline) (avc1 / 0x31637661), yuv420p(progressive), 160x90 [SAR 1:1 DAR 16:9], 91 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)
    Metadata:
      handler_name    : VideoHandler
      timecode        : 01:00:00;00
  Stream #0:1[0x2](eng): Data: none (tmcd / 0x64636D74), 0 kb/s
    Metadata:
      handler_name    : TimeCodeHandler
      timecode        : 01:00:00;00
At least one output file must be specified
)";

// No timecode line appears here, which makes it the sample for the "no TC" result. Its start is
// not zero and its duration is not a whole number of 1/25 s frames, so it also shows that the
// start is left out of the duration and that the duration is rounded.
const char* const kMtsNoTimecode = R"(Input #0, mpegts, from 'c.mts':
  Duration: 00:00:01.01, start: 1.434200, bitrate: 361 kb/s
  Program 1 
    Metadata:
      service_name    : Service01
      service_provider: FFmpeg
  Stream #0:0[0x100]: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, progressive), 160x90 [SAR 1:1 DAR 16:9], 25 fps, 25 tbr, 90k tbn
    Side data:
      cpb: bitrate max/min/avg: 0/0/0 buffer size: 49152 vbv_delay: N/A
  Stream #0:1[0x101]: Audio: ac3 (AC-3 / 0x332D4341), 44100 Hz, mono, fltp, 96 kb/s
At least one output file must be specified
)";

// There is no "Input #" header, no Duration and no stream line, only log lines and the error.
// Parsing it must give empty results and default words, not an error of its own.
const char* const kNotMedia =
    R"([mov,mp4,m4a,3gp,3g2,mj2 @ 0x5636b7680140] Format mov,mp4,m4a,3gp,3g2,mj2 detected only with low score of 1, misdetection possible!
[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5636b7680140] moov atom not found
bad.mp4: Invalid data found when processing input
)";

// Captured from a GoPro HERO7 clip: telemetry (gpmd), its own timecode track and a
// recovery track beside picture and sound.
const char* const kGoPro = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'GH010001.MP4':
  Metadata:
    creation_time   : 2019-05-06T11:13:28.000000Z
  Duration: 00:00:11.75, start: 0.000000, bitrate: 2794 kb/s
  Stream #0:0[0x1](eng): Video: h264 (Main) (avc1 / 0x31637661), yuvj420p(pc, bt709, progressive), 848x480 [SAR 1:1 DAR 53:30], 2524 kb/s, 29.97 fps, 29.97 tbr, 90k tbn (default)
    Metadata:
      handler_name    : GoPro AVC  
      timecode        : 11:12:47:22
  Stream #0:1[0x2](eng): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 189 kb/s (default)
  Stream #0:2[0x3](eng): Data: none (tmcd / 0x64636D74), 0 kb/s (default)
    Metadata:
      timecode        : 11:12:47:22
  Stream #0:3[0x4](eng): Data: bin_data (gpmd / 0x646D7067), 43 kb/s (default)
  Stream #0:4[0x5](eng): Data: none (fdsc / 0x63736466), 10 kb/s (default)
    Metadata:
      handler_name    : GoPro SOS  
At least one output file must be specified
)";

// Captured from a Sony AVCHD clip: a subtitle stream with a tag that is not letters.
const char* const kAvchd = R"(Input #0, mpegts, from '00000.MTS':
  Duration: 00:00:00.54, start: 1.040000, bitrate: 12920 kb/s
  Program 1 
  Stream #0:0[0x1011]: Video: h264 (High) (HDMV / 0x564D4448), yuv420p(top first), 1920x1080 [SAR 1:1 DAR 16:9], 25 fps, 50 tbr, 90k tbn
  Stream #0:1[0x1100]: Audio: ac3 (AC-3 / 0x332D4341), 48000 Hz, stereo, fltp, 256 kb/s
  Stream #0:2[0x1200]: Subtitle: hdmv_pgs_subtitle ([144][0][0][0] / 0x0090), 1920x1080
)";

// Two sound tracks and a cover picture, as a phone or an editor writes them.
const char* const kTwoAudioAndCover = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'x.mp4':
  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 160x90 [SAR 1:1 DAR 16:9], 40 kb/s, 25 fps, 25 tbr, 12800 tbn (default)
  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 70 kb/s (default)
  Stream #0:2[0x3](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 67 kb/s
  Stream #0:3[0x0]: Video: mjpeg (Baseline), yuvj444p(pc, bt470bg/unknown/unknown), 64x64 [SAR 1:1 DAR 1:1], 90k tbr, 90k tbn (attached pic)
)";

} // namespace

// Each stream line gives a number, a kind, a codec, a container tag and the cover picture flag.
// The tag is the text before the " / 0x" code, so a profile such as "(Main)" or "(LC)" is not
// mistaken for it.
TEST(ProbeParse, StreamInventory) {
    using K = SourceStream::Kind;
    // The text is a QString here so that captured dumps and short handwritten lines fit the same
    // table. The expected streams are listed as index, kind, codec, tag and attached picture.
    struct Case {
        const char* name;
        QString text;
        std::vector<SourceStream> expected;
    };
    // Expected streams stand in order of their own index, not of their lines: "bare lines" prints
    // 0, 2 and then 1, yet 0, 1, 2 is expected. The input number before the colon is dropped, so
    // "#2:1" becomes stream 1. A stream with no tag in its line, such as the mjpeg cover, has an
    // empty tag, and bracketed tags like "[144][0][0][0]" are kept whole.
    const Case cases[] = {
        {"gopro",
         kGoPro,
         {{0, K::Video, "h264", "avc1", false},
          {1, K::Audio, "aac", "mp4a", false},
          {2, K::Data, "none", "tmcd", false},
          {3, K::Data, "bin_data", "gpmd", false},
          {4, K::Data, "none", "fdsc", false}}},
        {"avchd",
         kAvchd,
         {{0, K::Video, "h264", "HDMV", false},
          {1, K::Audio, "ac3", "AC-3", false},
          {2, K::Subtitle, "hdmv_pgs_subtitle", "[144][0][0][0]", false}}},
        {"cover picture",
         kTwoAudioAndCover,
         {{0, K::Video, "h264", "avc1", false},
          {1, K::Audio, "aac", "mp4a", false},
          {2, K::Audio, "aac", "mp4a", false},
          {3, K::Video, "mjpeg", "", true}}},
        // The concat input lists streams it cannot describe as "Unknown"; a later input of a
        // probe run numbers its streams from that input's own 0.
        {"bare lines",
         "  Stream #0:0: Video: h264, yuv420p, 160x90, 25 fps, 25 tbr, 12800 tbn\n"
         "  Stream #0:2: Unknown: none\n"
         "  Stream #2:1(eng): Audio: pcm_s16le ([1][0][0][0] / 0x0001), 48000 Hz\n",
         {{0, K::Video, "h264", "", false},
          {1, K::Audio, "pcm_s16le", "[1][0][0][0]", false},
          {2, K::Unknown, "none", "", false}}},
        // A stream shown under two programs is one stream.
        {"listed twice",
         "  Program 1\n  Stream #0:1[0x101]: Audio: ac3 (AC-3 / 0x332D4341), 48000 Hz\n"
         "  Program 2\n  Stream #0:1[0x101]: Audio: ac3 (AC-3 / 0x332D4341), 48000 Hz\n",
         {{1, K::Audio, "ac3", "AC-3", false}}},
        {"not media", kNotMedia, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SourceStream> streams = parseProbe(c.text).streams;
        // This has to be an ASSERT: the loop below uses the same index on both lists, and a longer
        // result would read past the end of the expected one.
        ASSERT_EQ(streams.size(), c.expected.size());
        for (std::size_t i = 0; i < streams.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(streams[i].index, c.expected[i].index);
            EXPECT_EQ(streams[i].kind, c.expected[i].kind);
            EXPECT_EQ(streams[i].codec, c.expected[i].codec);
            EXPECT_EQ(streams[i].tag, c.expected[i].tag);
            EXPECT_EQ(streams[i].attachedPic, c.expected[i].attachedPic);
        }
    }
    // The rest of a dump is still read beside the streams.
    const ProbeFacts gopro = parseProbe(kGoPro);
    // The timecode stands on lines below the stream lines, so collecting the streams must not
    // swallow the metadata that belongs to them.
    EXPECT_EQ(gopro.tc, "11:12:47:22");
    EXPECT_EQ(gopro.rate, "29.97");
}

// Runs whole dumps through parseProbe and compares the three facts a clip is listed with. A
// missing timecode or rate comes back as a word, "no TC" or "unknown", while a missing duration is
// an empty optional.
TEST(ProbeParse, CapturedTexts) {
    struct Case {
        const char* name;
        const char* text;
        QString tc;
        QString rate;
        std::optional<double> dur;
    };
    // The transport stream's 1.01 s is 25.25 frames at 25 per second, which rounds to 25 frames
    // and so to 1.0 s. Empty text gives the same defaults as text that is not media.
    const Case cases[] = {
        {"mp4 at 25", kMp4At25, "01:00:00:00", "25", 1.0},
        {"mp4 drop frame", kMp4DropFrame, "01:00:00;00", "29.97", 1.0},
        {"mts without timecode", kMtsNoTimecode, "no TC", "25", 1.0},
        {"not media", kNotMedia, "no TC", "unknown", std::nullopt},
        {"no text at all", "", "no TC", "unknown", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeFacts facts = parseProbe(QString::fromUtf8(c.text));
        EXPECT_EQ(facts.tc, c.tc);
        EXPECT_EQ(facts.rate, c.rate);
        // Ends the test when only one side has a duration, so the dereferences below run only when
        // both hold a value.
        ASSERT_EQ(facts.dur.has_value(), c.dur.has_value());
        if (c.dur) {
            EXPECT_DOUBLE_EQ(*facts.dur, *c.dur);
        }
    }
}

// Durations are rounded to the nearest 1/25 s whatever the clip's own rate is. For example 83.45 s
// is 2086.25 frames, which becomes 2086 frames or 83.44 s, and 11.75 s is 293.75 frames, which
// becomes 294 frames or 11.76 s.
TEST(ProbeParse, DurationsFallOnWholeFramesAt25) {
    // The 0.54 s case is exactly 13.5 frames and must become 14 frames, 0.56 s, so a half goes up.
    // Rounding down, or half to even through a slightly low product, would show here first.
    const std::pair<const char*, double> cases[] = {
        {"00:00:10.01", 10.0}, {"00:01:23.45", 83.44},  {"00:00:11.75", 11.76},
        {"00:00:00.54", 0.56}, {"02:00:00.00", 7200.0},
    };
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text);
        const auto dur = probeDuration(text);
        ASSERT_TRUE(dur.has_value());
        // The tolerance absorbs floating point error only; one frame is 0.04 s, so a result that
        // is a frame off still fails.
        EXPECT_NEAR(*dur, seconds, 1e-9);
    }
    // FFmpeg writes "N/A" where it knows no duration. That has to stay distinct from a length of
    // zero, hence an empty optional.
    EXPECT_FALSE(probeDuration("N/A").has_value());
    // A stream without a duration: the clip is listed with "unknown".
    EXPECT_FALSE(parseProbe("  Duration: N/A, start: 0.000000, bitrate: N/A\n").dur.has_value());
}

// The rate is found through "fps," with its comma, taking the word in front of it. When several
// video lines carry a rate, the last one replaces those before it.
TEST(ProbeParse, RateIsTheWordBeforeFpsAndLaterLinesWin) {
    // The audio line comes last on purpose. It has no "fps,", so if it were searched like a video
    // line, its own last word would replace 59.94.
    const ProbeFacts facts =
        parseProbe("  Stream #0:0: Video: h264, yuv420p, 1920x1080, 23.98 fps, 23.98 tbr, 24k tbn\n"
                   "  Stream #0:1: Video: mjpeg, yuvj420p, 160x120, 59.94 fps, 59.94 tbr, 60k tbn\n"
                   "  Stream #0:2: Audio: aac, 48000 Hz, stereo, fltp, 189 kb/s\n");
    EXPECT_EQ(facts.rate, "59.94");
    // Without "fps," the line's last word stands (as FFmpeg never writes it, only a guard).
    EXPECT_EQ(parseProbe("  Stream #0:0: Video: h264, 1k tbn, 50 fps").rate, "fps");
}

// The base rate is the word before "tbr", kept apart from the average before "fps". For a
// variable-rate clip the two differ widely, here 17.19 against 30.
TEST(ProbeParse, BaseRateIsTheWordBeforeTbr) {
    // A phone's variable-rate picture: the average and the rate its timestamps step at.
    const ProbeFacts phone = parseProbe(
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709), "
        "1920x1080, 7496 kb/s, 17.19 fps, 30 tbr, 600 tbn (default)\n");
    EXPECT_EQ(phone.rate, "17.19");
    EXPECT_EQ(phone.baseRate, "30");
    // A line without "tbr" gives "unknown", unlike the frame rate, which falls back to the last
    // word of the line.
    EXPECT_EQ(parseProbe("  Stream #0:0: Video: h264, 25 fps, 90k tbn\n").baseRate, "unknown");
}

// A folder name made of the words the probe looks for must not be read as probe output.
TEST(ProbeParse, PathWordsAreNotFacts) {
    // Holds the keywords for timecode, duration, rate and video line in one path, so a search over
    // the whole text would stumble on at least one of them.
    const QString folder = "/cards/timecode Duration fps Video tbn";
    // The path occurs only in the header line. The genuine Duration and Stream lines follow, so
    // the test can tell a skipped header from a parser that finds nothing at all.
    const QString text =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + folder +
        "/C0001.MP4':\n"
        "  Duration: 00:00:02.00, start: 0.000000, bitrate: 181 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 160x90, 25 fps, 25 tbr, 12800 "
        "tbn (default)\n"
        "At least one output file must be specified\n";
    const ProbeFacts facts = parseProbe(text);
    EXPECT_EQ(facts.tc, "no TC");
    EXPECT_EQ(facts.rate, "25");
    ASSERT_TRUE(facts.dur.has_value());
    EXPECT_DOUBLE_EQ(*facts.dur, 2.0);

    // Here the path opens an error line at the margin, with no "Input #" header before it, so
    // leaving out header lines alone would not be enough.
    const ProbeFacts bad =
        parseProbe(folder + "/bad.mp4: Invalid data found when processing input\n");
    EXPECT_EQ(bad.tc, "no TC");
    EXPECT_EQ(bad.rate, "unknown");
    EXPECT_FALSE(bad.dur.has_value());
}

// One FFmpeg run over several files prints its dumps one after another. The cut gives one section
// per opened input, in the order of the paths, and each section is parsed as if it were a dump of
// its own.
TEST(ProbeSplit, CutsARunPerInput) {
    const QStringList paths{"/c/a.mp4", "/c/b.mp4", "/c/c.mts"};
    const QString text =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/c/a.mp4':\n"
        "  Duration: 00:00:01.00, start: 0.000000, bitrate: 181 kb/s\n"
        "  Stream #0:0: Video: h264, yuv420p, 160x90, 25 fps, 25 tbr, 12800 tbn\n"
        "    Metadata:\n"
        "      timecode        : 01:00:00:00\n"
        "[h264 @ 0x55] a warning while opening the next input\n"
        "Input #1, mov,mp4,m4a,3gp,3g2,mj2, from '/c/b.mp4':\n"
        "  Duration: 00:00:02.00, start: 0.000000, bitrate: 103 kb/s\n"
        "  Stream #1:0: Video: h264, yuv420p, 160x90, 29.97 fps, 29.97 tbr, 30k tbn\n"
        "    Metadata:\n"
        "      timecode        : 01:00:00;00\n"
        "Input #2, mpegts, from '/c/c.mts':\n"
        "  Duration: 00:00:03.00, start: 1.434200, bitrate: 361 kb/s\n"
        "  Stream #2:0[0x100]: Video: mpeg2video, yuv420p, 160x90, 50 fps, 50 tbr, 90k tbn\n"
        "At least one output file must be specified\n";
    // The paths are passed along with the text because a header ends with the path it names, and
    // the split can then be matched against the inputs that were really given.
    const ProbeSplit split = splitProbeRun(text, paths);
    EXPECT_FALSE(split.stopped);
    ASSERT_EQ(split.sections.size(), 3u);
    // A log line printed between two dumps goes to the later input, since FFmpeg writes it while
    // opening that file, before its header. Cutting exactly at the headers would leave it with the
    // first clip.
    EXPECT_TRUE(split.sections[1].startsWith("[h264 @ 0x55]"));
    // Sections are parsed separately, so facts cannot carry over between clips. The second and
    // third keep their stream lines numbered "#1:0" and "#2:0", which the parser has to accept as
    // well as "#0:0".
    const ProbeFacts a = parseProbe(split.sections[0]);
    const ProbeFacts b = parseProbe(split.sections[1]);
    const ProbeFacts c = parseProbe(split.sections[2]);
    EXPECT_EQ(a.tc, "01:00:00:00");
    EXPECT_EQ(a.rate, "25");
    // The fallback of -1 turns a missing duration into a plain mismatch, where dereferencing an
    // empty optional would be undefined.
    EXPECT_DOUBLE_EQ(a.dur.value_or(-1), 1.0);
    EXPECT_EQ(b.tc, "01:00:00;00");
    EXPECT_EQ(b.rate, "29.97");
    EXPECT_DOUBLE_EQ(b.dur.value_or(-1), 2.0);
    // The input before this one has a timecode and this one has none, so a wrong cut or a leftover
    // value would show up here.
    EXPECT_EQ(c.tc, "no TC");
    EXPECT_EQ(c.rate, "50");
    EXPECT_DOUBLE_EQ(c.dur.value_or(-1), 3.0);
}

// FFmpeg opens its inputs in order and gives up at the first it cannot open. The inputs before it
// are complete sections, the failing one leaves only its error text, and the third path is never
// mentioned in the run.
TEST(ProbeSplit, StopsAtTheInputFFmpegCannotOpen) {
    const QStringList paths{"/c/a.mp4", "/c/bad.mp4", "/c/c.mts"};
    const QString text = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/c/a.mp4':\n"
                         "  Duration: 00:00:01.00, start: 0.000000, bitrate: 181 kb/s\n"
                         "  Stream #0:0: Video: h264, yuv420p, 160x90, 25 fps, 25 tbr, 12800 tbn\n"
                         "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5636b7680140] moov atom not found\n"
                         "/c/bad.mp4: Invalid data found when processing input\n";
    const ProbeSplit split = splitProbeRun(text, paths);
    // One section means that paths[0] was opened, so the number of sections is also the index of
    // the path that failed, here 1.
    ASSERT_EQ(split.sections.size(), 1u);
    EXPECT_TRUE(split.stopped);
    EXPECT_TRUE(split.failedText.contains("Invalid data found"));
    EXPECT_EQ(parseProbe(split.sections[0]).rate, "25");
    // The failure text must yield no facts, otherwise the unreadable file would be listed with
    // data.
    EXPECT_EQ(parseProbe(split.failedText).rate, "unknown");

    // When the very first input fails there is no header at all. The sections are then empty and
    // the whole text belongs to the failure.
    const ProbeSplit first = splitProbeRun("/c/a.mp4: No such file or directory\n", paths);
    EXPECT_TRUE(first.sections.empty());
    EXPECT_TRUE(first.stopped);
    EXPECT_TRUE(first.failedText.contains("No such file"));
}

// FFmpeg prints a path verbatim, line breaks included, so a name can forge whole lines.
TEST(ProbeSplit, ANameCannotForgeLines) {
    // The name carries a false Duration line and a false header for input 1. Cutting line by line
    // would find three headers for two inputs.
    const QString forged = "/c/x\n  Duration: 09:00:00.00, start\nInput #1, mpegts, from 'y\n.mts";
    const QStringList paths{forged, "/c/z.mts"};
    // The first input has no genuine Duration line, so any duration found for it can only have
    // come from its name.
    const QString text =
        "Input #0, mpegts, from '" + forged +
        "':\n"
        "  Stream #0:0: Video: mpeg2video, yuv420p, 160x90, 25 fps, 25 tbr, 90k tbn\n"
        "Input #1, mpegts, from '/c/z.mts':\n"
        "  Duration: 00:00:02.00, start: 1.4, bitrate: 361 kb/s\n"
        "  Stream #1:0: Video: mpeg2video, yuv420p, 160x90, 50 fps, 50 tbr, 90k tbn\n"
        "At least one output file must be specified\n";
    const ProbeSplit split = splitProbeRun(text, paths);
    ASSERT_EQ(split.sections.size(), 2u);
    EXPECT_FALSE(split.stopped);
    const ProbeFacts x = parseProbe(split.sections[0]);
    // An empty duration shows that the nine hours in the name were not read, while the 25 fps from
    // the real stream line below the header still are.
    EXPECT_FALSE(x.dur.has_value());
    EXPECT_EQ(x.rate, "25");
    EXPECT_EQ(parseProbe(split.sections[1]).rate, "50");
}

// Lines a clip's metadata forged show up as lines FFmpeg would not have written for these
// inputs; such a run is not cut at all.
TEST(ProbeSplit, ARunWithLinesFFmpegCannotHaveWrittenIsNotTrusted) {
    const QStringList paths{"/c/a.mp4", "/c/b.mp4"};
    // This part stops inside the metadata block, so the cases below can add lines exactly where a
    // tag's value with line breaks would put them.
    const QString a = "Input #0, mov, from '/c/a.mp4':\n"
                      "  Metadata:\n"
                      "    comment         : hi\n";
    const QString aRest =
        "  Duration: 00:00:01.00, start: 0.000000, bitrate: 1 kb/s\n"
        "  Stream #0:0: Video: h264, yuv420p, 160x90, 25 fps, 25 tbr, 12800 tbn\n";
    const QString b = "Input #1, mov, from '/c/b.mp4':\n"
                      "  Duration: 00:00:02.00, start: 0.000000, bitrate: 1 kb/s\n"
                      "  Stream #1:0: Video: h264, yuv420p, 160x90, 25 fps, 25 tbr, 12800 tbn\n";
    const QString end = "At least one output file must be specified\n";
    // The unaltered run has to pass first. Only then does a rejection below come from the inserted
    // lines and not from the shortened dump itself.
    EXPECT_TRUE(splitProbeRun(a + aRest + b + end, paths).trusted);

    // Each case breaks one rule of a genuine run: a header number appears once and stays below the
    // number of paths, an input has one duration, and a stream appears once and under its own
    // input. In the last case two headers claim that both inputs were opened, yet an error
    // follows, which would leave the failure with no path to belong to.
    const std::pair<const char*, QString> cases[] = {
        {"a second header",
         a + "Input #1, mov, from '':\n  Duration: 00:00:30.00\n" + aRest + b + end},
        {"a second duration", a + "  Duration: 00:00:30.00, start: 0\n" + aRest + b + end},
        {"a deeper duration", a + "    Duration: 00:00:30.00, start: 0\n" + aRest + b + end},
        {"a stream of the next input",
         a + aRest + "  Stream #1:0: Video: h264, 50 fps, 1 tbn\n" + b + end},
        {"a stream listed twice",
         a + aRest + "  Stream #0:0: Video: h264, 50 fps, 1 tbn\n" + b + end},
        {"a header beyond the inputs", a + aRest + b + "Input #2, mov, from '':\n" + end},
        // A tag's key with a line break: its second half lands at the margin.
        {"a key broken over two lines", a + "    we\nird          : value\n" + aRest + b + end},
        // The next input failed; a forged header of it moves the failure onto a path
        // FFmpeg never named.
        {"a forged header of a failed input",
         a + aRest +
             "Input #1, mov, from '':\n  Duration: 00:00:30.00\n"
             "/c/b.mp4: Invalid data found when processing input\n"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(splitProbeRun(text, paths).trusted);
    }
    // A real failure of the second input stays an ordinary stop.
    const ProbeSplit stop =
        splitProbeRun(a + aRest + "/c/b.mp4: Invalid data found when processing input\n", paths);
    // The two flags answer different questions: trusted says that the text fits the inputs given,
    // stopped says that an input could not be opened. An ordinary failure sets both.
    EXPECT_TRUE(stop.trusted);
    EXPECT_TRUE(stop.stopped);
}

// FFprobe's JSON read as a dump: the same facts as FFmpeg's text, and a key with line breaks
// stays one line of data.
TEST(ProbeSplit, FFprobeJsonReadsAsADump) {
    // In a raw string "\n" stays two characters, so it is the JSON reader that turns it into a
    // line break. The tag's key then holds a false header and a false timecode, and its value a
    // false duration. Stream 1 has no codec name, which must not drop it from the list.
    const QByteArray json = R"({"streams": [
        {"index": 0, "codec_name": "h264", "codec_type": "video", "codec_tag_string": "avc1",
         "codec_tag": "0x31637661", "width": 160, "height": 90, "r_frame_rate": "30000/1001",
         "avg_frame_rate": "30000/1001", "time_base": "1/30000",
         "disposition": {"attached_pic": 0}, "tags": {"timecode": "01:00:00;00"}},
        {"index": 1, "codec_type": "data", "codec_tag_string": "tmcd", "codec_tag": "0x64636d74",
         "tags": {"timecode": "01:00:00;00"}}],
        "format": {"format_name": "mov,mp4", "duration": "83.446000",
         "tags": {"x\nInput #1, mov, from '':\n    timecode": "23:11:11:11\n  Duration: 00:00:30.00",
                  "com.apple.quicktime.creationdate": "2024-03-09T10:00:00+0100"}}})";
    const std::optional<QString> text = probeTextFromJson(json);
    ASSERT_TRUE(text.has_value());
    const ProbeFacts facts = parseProbe(*text);
    // The stream's timecode must win over the 23:11:11:11 planted in the file's tags.
    EXPECT_EQ(facts.tc, "01:00:00;00");
    // The JSON gives the rate as a fraction, and 30000/1001 has to come out in the form FFmpeg
    // prints, 29.97.
    EXPECT_EQ(facts.rate, "29.97");
    // 83.446 s is 2086.15 frames at 25 per second, which rounds to 2086 frames, 83.44 s. The 30 s
    // planted in the tag's value would show here if it became a line.
    EXPECT_DOUBLE_EQ(facts.dur.value_or(-1), 83.44);
    ASSERT_EQ(facts.streams.size(), 2u);
    EXPECT_EQ(facts.streams[0].tag, "avc1");
    EXPECT_EQ(facts.streams[1].kind, SourceStream::Kind::Data);
    EXPECT_EQ(facts.streams[1].tag, "tmcd");
    // Only one path is given, so a surviving "Input #1" line would be a header beyond the inputs
    // and the run would be rejected.
    EXPECT_TRUE(splitProbeRun(*text, {"/c/a.mp4"}).trusted);
    EXPECT_FALSE(probeTextFromJson("not json").has_value());
}

// The mark counts only as a whole: this key, with this value, among the file's own tags. Each
// negative case changes one of these three conditions.
TEST(ProbeParse, AnOutputOfThisProgramIsKnownByItsMark) {
    const QString head = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '':\n  Metadata:\n";
    const QString tail = "  Duration: 00:00:01.00, start: 0.000000, bitrate: 1 kb/s\n";
    EXPECT_TRUE(
        parseProbe(head + "    com.reelvane.rewrapped: Rewrapped by Reelvane\n" + tail).ourOutput);
    // The right key with different text is not enough, so the value is compared as well.
    EXPECT_FALSE(
        parseProbe(head + "    com.reelvane.rewrapped: Rewrapped by hand\n" + tail).ourOutput);
    // A source's own comment is its own, whatever it says.
    EXPECT_FALSE(
        parseProbe(head + "    comment         : Rewrapped by Reelvane\n" + tail).ourOutput);
    // A stream's tag is not the file's.
    EXPECT_FALSE(parseProbe(head + tail +
                            "  Stream #0:0: Video: h264, 25 fps, 25 tbr, 12800 tbn\n"
                            "    Metadata:\n      com.reelvane.rewrapped: Rewrapped by Reelvane\n")
                     .ourOutput);
}

// The reason is drawn from both the log and the state of the input on disk, so the files have to
// be set up as real ones. An unrecognised log with an ordinary input gives an empty reason.
TEST(FailureReason, FFmpegsErrorLinesAndTheFileSayWhy) {
    QTemporaryDir dir;
    const QString clip = dir.filePath("a.mp4");
    const QString empty = dir.filePath("empty.mts");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte keeps this file from counting as empty, so for the cases that use it the reason has
    // to come from the log.
    f.write("x");
    // Closing writes the buffered byte out. Until then the file could still have size zero on disk
    // and be reported as empty.
    f.close();
    QFile e(empty);
    // Opening for writing creates the file, and closing it without a write leaves it at zero
    // bytes.
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    // Each entry is the log, the input and the expected reason. The same "Invalid data" line gives
    // two different answers, because an empty file is named as such before the log's wording
    // counts. The path "gone.mp4" is never created, so its reason comes from the missing file
    // alone.
    const std::tuple<QString, QString, QString> cases[] = {
        {clip + ": Invalid data found when processing input", clip, "not a video FFmpeg can read"},
        {"[mov @ 0x1] moov atom not found", clip, "not a video FFmpeg can read"},
        {clip + ": Permission denied", clip, "permission denied"},
        {"av_interleaved_write_frame(): No space left on device", clip,
         "no space left on the output disk"},
        {"/out/x.mov: File name too long", clip, "name too long for the file system"},
        {"anything", dir.filePath("gone.mp4"), "the source disappeared"},
        {empty + ": Invalid data found when processing input", empty, "empty file"},
        {"Conversion failed!", clip, ""},
    };
    for (const auto& [log, input, reason] : cases)
        EXPECT_EQ(failureReason(log, {input}), reason) << log.toStdString();
}

// The file's own tags name its camera; a stream's tags and the tags of an input FFmpeg
// writes after it do not.
TEST(ProbeParse, TheCameraIsNamedByTheFilesOwnTags) {
    // The "make" line sits under the stream's Metadata, after the Duration line has ended the
    // file's own tags. Only its position tells it apart from a tag of the file.
    const QString gopro = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'GH010001.MP4':
  Metadata:
    creation_time   : 2019-05-06T11:13:28.000000Z
    firmware        : HD7.01.01.70.00
  Duration: 00:00:11.75, start: 0.000000, bitrate: 2794 kb/s
  Stream #0:0[0x1](eng): Video: h264 (Main) (avc1 / 0x31637661), yuvj420p(pc, bt709, progressive), 848x480, 29.97 fps, 29.97 tbr, 90k tbn (default)
    Metadata:
      make            : not the file's
)";
    const CameraIdentity fromGoPro = cameraIdentityOf(gopro);
    EXPECT_EQ(fromGoPro.firmware, "HD7.01.01.70.00");
    // An empty make is the expected result: the stream's tag is not used as a fallback when the
    // file names none.
    EXPECT_EQ(fromGoPro.make, "");
    // The duration to the hundredth, beside the one in 1/25 s steps.
    EXPECT_DOUBLE_EQ(parseProbe(gopro).containerSeconds.value_or(-1), 11.75);
    // The rounded value differs here because 11.75 s is 293.75 frames, which rounds up to 294
    // frames, 11.76 s.
    EXPECT_DOUBLE_EQ(parseProbe(gopro).dur.value_or(-1), 11.76);

    // Here the identity comes from QuickTime keys, with the software version taking the place of
    // the firmware. The stream list is empty, since the file's tags are enough to name the camera.
    const QByteArray json = R"({"streams": [], "format": {"format_name": "mov,mp4",
        "duration": "2.000000", "tags": {"com.apple.quicktime.make": "Apple",
        "com.apple.quicktime.model": "iPhone 12", "com.apple.quicktime.software": "17.1"}}})";
    // If the conversion failed, the fallback to an empty string would give an empty identity, and
    // the comparisons below would report it.
    const CameraIdentity phone = cameraIdentityOf(probeTextFromJson(json).value_or(QString()));
    EXPECT_EQ(phone.make, "Apple");
    EXPECT_EQ(phone.model, "iPhone 12");
    EXPECT_EQ(phone.firmware, "17.1");
    EXPECT_EQ(cameraDifference(phone, phone), "");
    CameraIdentity other = phone;
    other.model = "iPhone 13";
    // The message gives the second argument's value first and calls the first argument the run's,
    // so swapping the arguments would reverse its meaning.
    EXPECT_EQ(cameraDifference(phone, other), "camera model iPhone 13, the run's iPhone 12");
    // A side that does not say does not differ.
    EXPECT_EQ(cameraDifference(phone, CameraIdentity()), "");
}
