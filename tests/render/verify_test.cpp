/*
 * Checks the comparison of a rendered file with its sources, working on JSON and log text so that
 * no media tool has to run. JSON built by probeJson goes through parseProbeJson into MediaFacts,
 * expectOutput derives from the sources' facts what the output should hold, and verifyOutput
 * returns its findings as a list of sentences, empty when everything agrees. Later tests add the
 * stream mapping from FFmpeg's log, the placement of joined parts and the length of the sound.
 */
#include "render/verify.h"

#include <gtest/gtest.h>

namespace {

// FFprobe's JSON for a file, cut down to the members that are read.
QByteArray probeJson(const QString& streams, const QString& formatDuration = "2.000000") {
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the streams text
    // would not be taken for the duration's place, as it would be with chained calls.
    return QString(R"({"streams": [%1], "format": {"duration": "%2"}})")
        .arg(streams, formatDuration)
        .toUtf8();
}

// The two frame rates differ, 25 and 50, so a frameRate of 25.0 shows that the average one is
// read.
const QString kVideo = R"({"codec_type": "video", "codec_name": "h264", "width": 1920,
    "height": 1080, "avg_frame_rate": "25/1", "r_frame_rate": "50/1", "duration": "%1"})";
// The sound's duration is fixed at 2.0 whatever the picture lasts; only the codec name varies.
const QString kAudio = R"({"codec_type": "audio", "codec_name": "%1", "duration": "2.0"})";
// The type "data" is shared with other streams, such as the gpmd one further down; the tag tmcd
// sets this one apart. The markers are the timecode, then the reel.
const QString kTmcd = R"({"codec_type": "data", "codec_tag_string": "tmcd",
    "tags": {"timecode": "%1", "reel_name": "%2"}})";

// A parse failure is recorded with the parser's message, and empty facts are returned so that the
// test can go on without reading an empty optional.
MediaFacts facts(const QByteArray& json) {
    QString error;
    const auto parsed = parseProbeJson(json, &error);
    EXPECT_TRUE(parsed.has_value()) << error.toStdString();
    return parsed.value_or(MediaFacts{});
}

TEST(ProbeJson, ReadsStreamsTagsAndDurations) {
    const MediaFacts f = facts(probeJson(kVideo.arg("1.960000") + "," + kAudio.arg("ac3") + "," +
                                         kTmcd.arg("01:00:00:00", "Reel 1")));
    ASSERT_EQ(f.streams.size(), 3u);
    ASSERT_NE(f.first("video"), nullptr);
    EXPECT_EQ(f.first("video")->width, 1920);
    EXPECT_DOUBLE_EQ(f.first("video")->frameRate, 25.0);
    EXPECT_DOUBLE_EQ(*f.duration(), 1.96); // the picture's, not the file's
    ASSERT_NE(f.timecodeTrack(), nullptr);
    EXPECT_EQ(f.timecodeTrack()->reel, "Reel 1");

    // Without a picture the file's own duration counts: 3.5, not the 2.0 of the audio stream.
    EXPECT_DOUBLE_EQ(*facts(probeJson(kAudio.arg("aac"), "3.5")).duration(), 3.5);
    EXPECT_FALSE(parseProbeJson("").has_value());
    // An object without a streams list is refused rather than read as a file with no streams.
    EXPECT_FALSE(parseProbeJson("{\"format\": {}}").has_value());
}

// One output held against the same two sources. The reasons are compared as a list, so their order
// counts too.
struct VerifyCase {
    const char* name;
    QString output; // streams of the output
    // Whether PCM sound was asked for: true expects pcm_s24le, false expects the codec of the
    // source.
    bool pcm;
    QStringList reasons;
};

// GoogleTest finds this function through the type of its argument and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class Verify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, ComparesTheOutputWithItsSources) {
    const VerifyCase& t = GetParam();
    // Two joined parts of 1.0 s and 0.96 s with AC-3 audio.
    const std::vector<MediaFacts> sources{
        facts(probeJson(kVideo.arg("1.0") + "," + kAudio.arg("ac3"))),
        facts(probeJson(kVideo.arg("0.96") + "," + kAudio.arg("ac3")))};
    // The lengths of the parts add up: 1.0 s and 0.96 s make the 1.96 s that the cases are
    // measured by.
    const OutputExpectation e = expectOutput(sources, "01:00:00:00", "Reel 1", t.pcm);
    EXPECT_EQ(verifyOutput(facts(probeJson(t.output)), e), t.reasons) << t.name;
}

// Built from kTmcd at start-up, so it has to stay below it: globals of one file are initialised in
// the order of their definition.
const QString kGoodTmcd = kTmcd.arg("01:00:00:00", "Reel 1");

// A length of 2.0 s against 1.96 s passes because the gap of 0.04 s is one frame at 25 fps, while
// 1.2 s is reported. A missing track gives one reason only: without the timecode track nothing is
// said about the reel. The tests are named by index, since GoogleTest does not accept the spaces
// in the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verify,
    ::testing::Values(
        VerifyCase{"as asked",
                   kVideo.arg("1.96") + "," + kAudio.arg("pcm_s24le") + "," + kGoodTmcd,
                   true,
                   {}},
        VerifyCase{"copied audio keeps its codec",
                   kVideo.arg("1.96") + "," + kAudio.arg("ac3") + "," + kGoodTmcd,
                   false,
                   {}},
        VerifyCase{"within one frame",
                   kVideo.arg("2.0") + "," + kAudio.arg("ac3") + "," + kGoodTmcd,
                   false,
                   {}},
        VerifyCase{"audio and timecode dropped",
                   kVideo.arg("1.96"),
                   true,
                   {"timecode missing", "audio missing"}},
        VerifyCase{"short output",
                   kVideo.arg("1.2") + "," + kAudio.arg("pcm_s24le") + "," + kGoodTmcd,
                   true,
                   {"duration 1.2 s, source 1.96 s"}},
        VerifyCase{"wrong audio codec and reel",
                   kVideo.arg("1.96") + "," + kAudio.arg("pcm_s16le") + "," +
                       kTmcd.arg("01:00:00:00", "Other"),
                   true,
                   {"reel name Other, asked Reel 1", "audio pcm_s16le, asked pcm_s24le"}},
        VerifyCase{"other timecode, no reel",
                   kVideo.arg("1.96") + "," + kAudio.arg("ac3") + "," +
                       kTmcd.arg("00:00:00:00", ""),
                   false,
                   {"timecode 00:00:00:00, asked 01:00:00:00", "reel name missing"}},
        VerifyCase{"picture changed",
                   QString(kVideo).replace("1920", "1280").replace("h264", "hevc").arg("1.96") +
                       "," + kAudio.arg("ac3") + "," + kGoodTmcd,
                   false,
                   {"video codec hevc, source h264", "picture 1280x1080, source 1920x1080"}},
        VerifyCase{
            "no picture at all", kAudio.arg("ac3") + "," + kGoodTmcd, false, {"video missing"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Verify, SourceWithoutAudioAsksForNone) {
    const std::vector<MediaFacts> sources{facts(probeJson(kVideo.arg("1.0")))};
    // PCM is asked for, yet a source without sound must lead to neither a missing track nor a
    // wrong codec being reported.
    const OutputExpectation e = expectOutput(sources, "00:00:00:00", "R", true);
    EXPECT_EQ(e.sourceAudio, 0);
    EXPECT_TRUE(
        verifyOutput(facts(probeJson(kVideo.arg("1.0") + "," + kTmcd.arg("00:00:00:00", "R"))), e)
            .isEmpty());
}

TEST(Verify, TimecodesAreComparedAsFramesAtTheTracksRate) {
    struct Case {
        QString a, b;
        double rate;
        bool same;
    };
    // Different spellings may name one frame, so the frame counts decide and not the text. At
    // 29.97 the frames 27 and 26 are neighbours and still differ: there is no tolerance of one
    // frame here, unlike for the duration.
    const Case cases[] = {
        {"00:00:00:0", "00:00:00:00", 7.4, true}, // FFmpeg's one frame digit below 10 fps
        {"10:00:00:4", "10:00:00:04", 5, true},
        {"10:00:00:27", "10:00:00:26", 29.97, false},
        {"01:00:00;00", "01:00:00;00", 29.97, true},
        {"01:00:00:01", "01:00:01:00", 1, true}, // one frame a second: the same frame
        {"01:00:00:00", "no TC", 25, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameTimecode(c.a, c.b, c.rate), c.same)
            << c.a.toStdString() << " " << c.b.toStdString();

    // 37/5 is 7.4 frames a second, so the output's tag has a single frame digit while the timecode
    // asked for has two; no finding may come of that.
    const QString lowRate = R"({"codec_type": "video", "codec_name": "h264", "width": 1920,
        "height": 1080, "avg_frame_rate": "37/5", "duration": "2.0"})";
    const MediaFacts source = facts(probeJson(lowRate));
    const OutputExpectation e = expectOutput({source}, "00:00:00:00", "R", false);
    EXPECT_TRUE(
        verifyOutput(facts(probeJson(lowRate + "," + kTmcd.arg("00:00:00:0", "R"))), e).isEmpty());
}

// Eight lines begin with "Stream #0:", but only the four after "Stream mapping:" are mappings.
// Their encoder is the name behind the inner arrow, such as pcm_s24le, or the word copy.
const char* kMappingLog = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':
  Stream #0:0[0x1](und): Video: h264 (avc1 / 0x31637661), yuv420p, 1920x1080, 25 fps
  Stream #0:1[0x2](und): Audio: aac (mp4a / 0x6134706D), 48000 Hz, stereo
  Stream #0:2[0x3](eng): Audio: pcm_s16be (twos / 0x736F7774), 48000 Hz, mono
  Stream #0:3[0x4](eng): Data: bin_data (gpmd / 0x646D7067)
Stream mapping:
  Stream #0:0 -> #0:0 (copy)
  Stream #0:1 -> #0:1 (aac (native) -> pcm_s24le (native))
  Stream #0:2 -> #0:2 (pcm_s16be (native) -> pcm_s24le (native))
  Stream #0:3 -> #0:3 (copy)
Press [q] to stop, [?] for help
)";

TEST(Verify, StreamsAreComparedWithTheOnesFFmpegMapped) {
    const std::vector<StreamMap> mapping = parseStreamMapping(kMappingLog);
    ASSERT_EQ(mapping.size(), 4u);
    EXPECT_EQ(mapping[1].source, 1);
    EXPECT_EQ(mapping[1].output, 1);
    EXPECT_EQ(mapping[1].encoder, "pcm_s24le");
    EXPECT_EQ(mapping[3].encoder, "copy");
    EXPECT_TRUE(parseStreamMapping("no mapping here\n").empty());

    const QString gpmd = R"({"codec_type": "data", "codec_name": "bin_data",
        "codec_tag_string": "gpmd"})";
    const MediaFacts source = facts(probeJson(kVideo.arg("2.0") + "," + kAudio.arg("aac") + "," +
                                              kAudio.arg("pcm_s16be") + "," + gpmd));
    // With the mapping given, the output is held against the streams FFmpeg mapped: a copied
    // picture, two tracks converted to pcm_s24le and a copied data stream.
    const OutputExpectation e = expectOutput({source}, "01:00:00:00", "Reel 1", true, mapping);
    EXPECT_EQ(e.sourceAudio, 2);
    // Stands for a converted track. Where only one of the two is present below, the gpmd stream is
    // absent as well, and the sound is still the only finding.
    const QString pcm = kAudio.arg("pcm_s24le");
    // Both audio tracks, converted, and the telemetry: as asked.
    EXPECT_TRUE(verifyOutput(facts(probeJson(kVideo.arg("2.0") + "," + pcm + "," + pcm + "," +
                                             gpmd + "," + kGoodTmcd)),
                             e)
                    .isEmpty());
    // The second microphone lost: a finding in words, not "verified".
    EXPECT_EQ(verifyOutput(facts(probeJson(kVideo.arg("2.0") + "," + pcm + "," + kGoodTmcd)), e),
              QStringList{"1 of 2 audio tracks"});
    // The second track left as it was: the mapped stream, not the first audio, is checked.
    EXPECT_EQ(verifyOutput(facts(probeJson(kVideo.arg("2.0") + "," + pcm + "," +
                                           kAudio.arg("pcm_s16be") + "," + gpmd + "," + kGoodTmcd)),
                           e),
              QStringList{"audio pcm_s16be, asked pcm_s24le"});
}

TEST(Verify, AJoinedRunIsAsLongAsTheConcatInputPlacesItsParts) {
    // Three parts of 1 s picture and 1.024 s sound.
    const QString video = kVideo.arg("1.0");
    // The file lasts 1.024 s, as long as its longest stream, and its picture 1.0 s. The two
    // placements differ in which of these moves the next part along.
    const MediaFacts chapter = facts(probeJson(video + "," + kAudio.arg("aac"), "1.024"));
    const std::vector<MediaFacts> parts(3, chapter);
    const QString out = kAudio.arg("aac") + "," + kGoodTmcd;
    // Three pictures end to end: 3 * 1.0 s.
    const QString byPicture = kVideo.arg("3.0") + "," + out;
    // The first two parts take up their full 1.024 s and the last adds its picture: 2 * 1.024 +
    // 1.0 = 3.048 s. That is 0.048 s more than by picture, which is longer than one frame at 25
    // fps.
    const QString byLongest = kVideo.arg("3.048") + "," + out;
    const OutputExpectation placed =
        expectOutput(parts, "01:00:00:00", "Reel 1", false, {}, JoinPlacement::ByPicture);
    EXPECT_TRUE(verifyOutput(facts(probeJson(byPicture)), placed).isEmpty());
    const OutputExpectation loose =
        expectOutput(parts, "01:00:00:00", "Reel 1", false, {}, JoinPlacement::ByLongestStream);
    EXPECT_TRUE(verifyOutput(facts(probeJson(byLongest)), loose).isEmpty());
    EXPECT_EQ(verifyOutput(facts(probeJson(kVideo.arg("2.0") + "," + out)), placed),
              QStringList{"duration 2 s, source 3 s"});
}

// A joined output's sound is held against what the layout made of it, against the parts' own
// sound (one packet a seam may be left out) and against its own picture: sound lost at the
// seams is a finding even where the plan expected it.
TEST(Verify, AJoinedRunsSoundKeepsWithItsPartsAndItsPicture) {
    // The picture stays at 3.0 s with a good timecode track, so the findings can only be about the
    // sound.
    const auto output = [](const char* sound) {
        return facts(probeJson(kVideo.arg("3.0") + "," +
                               QString(R"({"codec_type": "audio", "codec_name": "aac",
                                           "duration": "%1"})")
                                   .arg(sound) +
                               "," + kGoodTmcd));
    };
    OutputExpectation expected =
        expectOutput({facts(probeJson(kVideo.arg("3.0") + "," + kAudio.arg("aac"), "3.0"))},
                     "01:00:00:00", "Reel 1", false);
    // Set by hand, as the plain expectOutput call above is given no sound figures. The planned
    // sound and the parts' own sound each have their own slack, and the output's picture is a
    // third measure.
    expected.soundDuration = 3.0;
    expected.soundSlack = 0.0223;
    expected.partsSound = 3.01;
    expected.partsSoundSlack = 0.065; // three packets: two seams and the end
    // 3.008 s is 0.008 s from the planned 3.0 and 0.002 s from the parts' 3.01, inside both
    // slacks.
    EXPECT_EQ(verifyOutput(output("3.008"), expected), QStringList{});
    // 34 packets lost while the plan kept them all.
    EXPECT_EQ(verifyOutput(output("2.275"), expected),
              QStringList({"sound 2.275 s, the parts' pictures 3.000 s",
                           "sound 2.275 s, the parts' own sound 3.010 s",
                           "sound 2.275 s, its picture 3.000 s"}));
    // A plan that itself left sound out.
    expected.soundDuration = 2.56;
    // The sound now agrees with the plan, so the first of the three reasons falls away. The other
    // two do not depend on the plan and remain.
    EXPECT_EQ(verifyOutput(output("2.560"), expected),
              QStringList({"sound 2.560 s, the parts' own sound 3.010 s",
                           "sound 2.560 s, its picture 3.000 s"}));
}

// Two decimals at most, with trailing zeros and a bare point dropped: 0.999 rounds to 1.00 and is
// shown as "1".
TEST(Verify, SecondsInMessages) {
    EXPECT_EQ(secondsText(11.2), "11.2");
    EXPECT_EQ(secondsText(11.75), "11.75");
    EXPECT_EQ(secondsText(100.0), "100");
    EXPECT_EQ(secondsText(0.999), "1");
}

} // namespace
