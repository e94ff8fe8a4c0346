/*
 * These tests check how a clip, or several clips joined, becomes an FFmpeg command: its start
 * timecode, chosen tracks, output path, metadata words and fallback command. Two helpers build a
 * plain clip and plain settings; a test changes the few fields it is about, calls a planning
 * function and compares the returned plan with literal values. The comparison is mostly of whole
 * argument lists, so the order of the words counts as much as the words. The tests start no FFmpeg
 * and create no files themselves, which is why paths such as "/src/a.mp4" can be made up.
 */
#include "plan/starttimecode.h"
#include "render/joinlayout.h"
#include "render/renderargs.h"
#include "render/renderqueue.h"

#include <QDateTime>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds a clip with a two-second duration and no stream list, so a plan made from it has no
// "-map" words unless a test fills in the streams. The file name is whatever follows the last
// slash of the path. The creation date matters too: it becomes the reel name when the settings
// give none.
Clipclass clip(const QString& path, const QString& tc = "no TC") {
    Clipclass c;
    c.fullpath = path;
    c.fn = path.section('/', -1);
    c.tc = tc;
    c.fps = "25";
    c.dur = 2.0;
    c.creationdate = "2024-03-09";
    return c;
}

// Outputs named "X_MyReel.mov", from the clip's own timecode.
Settings settings() {
    Settings s;
    // A rate given here overrides the clip's own, while "0" takes the rate from the clip. With
    // "25" a clip at any other rate still has its timecode counted at 25 frames a second.
    s.colorsystem = "25";
    s.timeForTC = false;
    s.nameprefix = "X";
    s.namenumber = false;
    s.plusoriginal = false;
    s.reelname = "MyReel";
    // Forced sound is what puts "pcm_s24le" after "-c:a" in the expected commands; tests that want
    // the sound copied turn it off.
    s.forceSound = true;
    s.lastloc = "/out";
    s.lastinputloc = "/src";
    return s;
}

// One row of the timecode table. The direction decides whether the offset counts: 1 adds it, -1
// subtracts it and 0 ignores it even when it is not zero, as in the row that holds a one-second
// offset and still expects the metadata label unchanged in value.
struct TimecodeCase {
    const char* name;
    QString rate;    // colorsystem
    QString clipFps; // the clip's own code
    QString tc;      // the clip's metadata timecode
    double time;     // creation time, local seconds
    bool timeForTC;
    QString offset;
    int direction;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes. The readable name holds spaces,
// which test names may not, so the tests themselves are named by index.
void PrintTo(const TimecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderTimecode : public ::testing::TestWithParam<TimecodeCase> {};

// The rate is worked out first, from the clip and the settings together, and then passed on to
// write the start. Both objects must therefore be complete before the call: a rate set later would
// not reach the label.
TEST_P(RenderTimecode, IsWorkedOutFromMetadataOrCreationTimeAndOffset) {
    const TimecodeCase& t = GetParam();
    Clipclass c = clip("/src/a.mp4", t.tc);
    c.fps = t.clipFps;
    c.time = t.time;
    Settings s = settings();
    s.colorsystem = t.rate;
    s.timeForTC = t.timeForTC;
    s.TCoffset = t.offset;
    s.TCoffsetDirection = t.direction;
    EXPECT_EQ(writtenStart(c, planRate(c, s), s).text, t.expected) << t.name;
}

// For a creation time only the time of day counts. At 25, three days plus 3723.48 seconds leaves
// 01:02:03 and 0.48 × 25 = 12 frames. At 29.97 without drop frame, 18551.28 seconds hold 555982
// whole frames (× 30000/1001); counted 30 to the second, that is 18532 seconds and 22 frames, or
// 05:08:52:22, some 19 seconds behind the clock time 05:09:11. One frame taken from midnight gives
// the last frame of the day.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTimecode,
    ::testing::Values(TimecodeCase{"no TC plus ten seconds", "25", "25", "no TC", 0, false,
                                   "00:00:10:00", 1, "00:00:10:00"},
                      TimecodeCase{"no TC at drop frame", "29.97d", "29.97d", "no TC", 0, false,
                                   "00:00:00:00", 0, "00:00:00;00"},
                      // A drop-frame mark at a rate that has no drop frame would make FFmpeg refuse
                      // the timecode: the label is written as the rate writes it.
                      TimecodeCase{"metadata label at the project rate", "25", "25", "11:12:47;22",
                                   0, false, "00:00:01:00", 0, "11:12:47:22"},
                      TimecodeCase{"metadata minus a frame", "25", "25", "01:00:00:00", 0, false,
                                   "00:00:00:01", -1, "00:59:59:24"},
                      TimecodeCase{"subtraction wraps in the day", "25", "25", "00:00:00:00", 0,
                                   false, "00:00:00:01", -1, "23:59:59:24"},
                      TimecodeCase{"creation time of day", "25", "25", "01:00:00:00",
                                   86400.0 * 3 + 3723.48, true, "00:00:00:00", 0, "01:02:03:12"},
                      TimecodeCase{"creation time of day at 29.97 on a recent date", "0", "29.97",
                                   "01:00:00:00", 20437 * 86400.0 + 18551.28, true, "00:00:00:00",
                                   0, "05:08:52:22"},
                      TimecodeCase{"same as video uses the clip's code", "0", "29.97d", "no TC", 0,
                                   false, "00:00:00:00", 0, "00:00:00;00"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The clip starts at 01:00:00:00 and the offset adds ten seconds, hence 01:00:10:00. FFmpeg writes
// to the work path, which has ".partial" before the extension, so the final name never appears in
// the command. The source path keeps its spaces unquoted because each argument is a separate list
// entry and no shell splits it.
TEST(RenderPlanTest, ArgumentsOfOneClipInOrder) {
    const Cliplist list{clip("/src/day 1/a b.mp4", "01:00:00:00")};
    Settings s = settings();
    s.TCoffset = "00:00:10:00";
    s.TCoffsetDirection = 1;
    const RenderPlan plan = planRender(list, 0, s, "/tmp/catlist.txt");
    ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    EXPECT_FALSE(plan.joined());
    EXPECT_EQ(plan.outputPath, "/out/X_MyReel.mov");
    EXPECT_EQ(plan.workPath, "/out/X_MyReel.partial.mov");
    // What follows the input and stands before the work path applies to the output.
    // "use_metadata_tags" is needed for the custom "com." key, as the MOV writer otherwise keeps
    // only the keys it knows.
    const QStringList expected{"-hide_banner",
                               "-i",
                               "/src/day 1/a b.mp4",
                               "-map_metadata",
                               "0",
                               "-c:v",
                               "copy",
                               "-c:a",
                               "pcm_s24le",
                               "-movflags",
                               "use_metadata_tags",
                               "-metadata",
                               "com.reelvane.rewrapped=Rewrapped by Reelvane",
                               "-timecode",
                               "01:00:10:00",
                               "-metadata:s:v:0",
                               "reel_name=MyReel",
                               "/out/X_MyReel.partial.mov",
                               "-y"};
    EXPECT_EQ(plan.arguments, expected);
    // Nothing is known of its streams: FFmpeg's own choice, and nothing to fall back to.
    EXPECT_TRUE(plan.fallbackArguments.isEmpty());
    EXPECT_TRUE(plan.leftOut.isEmpty());
}

using K = SourceStream::Kind;

// The tracks of a GoPro HERO7 clip.
const std::vector<SourceStream> kGoPro{{0, K::Video, "h264", "avc1", false},
                                       {1, K::Audio, "aac", "mp4a", false},
                                       {2, K::Data, "none", "tmcd", false},
                                       {3, K::Data, "bin_data", "gpmd", false},
                                       {4, K::Data, "none", "fdsc", false}};

// Tracks are listed by their index in the source, so in the second case a sound track numbered 0
// comes before the picture numbered 2. The extra list repeats those of the mapped tracks that are
// neither picture nor sound, here telemetry. When no real picture or sound is found, all three
// results are empty: nothing is mapped and nothing is reported as left out, even though two tracks
// were listed.
TEST(RenderTracks, ChosenFromTheInventory) {
    struct Case {
        const char* name;
        std::vector<SourceStream> streams;
        std::vector<int> maps;
        std::vector<int> extra;
        int leftOut;
    };
    const Case cases[] = {
        {"gopro: telemetry kept, own timecode and recovery data not", kGoPro, {0, 1, 3}, {3}, 2},
        {"every sound track in order, cover picture out",
         {{0, K::Audio, "aac", "mp4a", false},
          {1, K::Video, "mjpeg", "", true},
          {2, K::Video, "h264", "avc1", false},
          {3, K::Audio, "pcm_s16le", "sowt", false}},
         {0, 2, 3},
         {},
         1},
        {"avchd subtitle out",
         {{0, K::Video, "h264", "HDMV", false},
          {1, K::Audio, "ac3", "AC-3", false},
          {2, K::Subtitle, "hdmv_pgs_subtitle", "[144][0][0][0]", false}},
         {0, 1},
         {},
         1},
        {"picture only", {{0, K::Video, "h264", "avc1", false}}, {0}, {}, 0},
        {"unknown inventory", {}, {}, {}, 0},
        // Neither picture nor sound known: not an inventory to trust.
        {"only a cover and telemetry",
         {{0, K::Video, "png", "", true}, {1, K::Data, "bin_data", "gpmd", false}},
         {},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackChoice choice = chooseTracks(c.streams);
        EXPECT_EQ(choice.maps, c.maps);
        EXPECT_EQ(choice.extra, c.extra);
        EXPECT_EQ(choice.leftOut.size(), c.leftOut);
    }
    // The wording names a track by its index, its kind and its tag. Track 2 is listed as plain
    // data, yet it is called a timecode because of its "tmcd" tag. Only the start of each text is
    // checked, so the explanation after it may change freely.
    const QStringList words = chooseTracks(kGoPro).leftOut;
    ASSERT_EQ(words.size(), 2);
    EXPECT_TRUE(words[0].startsWith("track 2 (timecode, tmcd)")) << words[0].toStdString();
    EXPECT_TRUE(words[1].startsWith("track 4 (data, fdsc)")) << words[1].toStdString();
}

// The fallback is the same command without "-map 0:3" and "-c:d copy", so both lists are built
// from one shared head and tail. If the two ever differed elsewhere, a second attempt would
// produce another file than the first one was meant to.
TEST(RenderTracks, ArgumentsMapEachTrackAndFallBackWithoutTelemetry) {
    Cliplist list{clip("/src/GX010001.MP4", "11:12:47;22")};
    list[0].fps = "29.97d";
    list[0].streams = kGoPro;
    Settings s = settings();
    // With "0" the clip's own 29.97 drop-frame rate is used, so the metadata label keeps its
    // semicolon: 11:12:47;22.
    s.colorsystem = "0";
    const RenderPlan plan = planRender(list, 0, s, "/tmp/c.txt");
    ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    const QStringList head{"-hide_banner", "-i", "/src/GX010001.MP4", "-map", "0:0", "-map", "0:1"};
    const QStringList tail{"-movflags",
                           "use_metadata_tags",
                           "-metadata",
                           "com.reelvane.rewrapped=Rewrapped by Reelvane",
                           "-timecode",
                           "11:12:47;22",
                           "-metadata:s:v:0",
                           "reel_name=MyReel",
                           "/out/X_MyReel.partial.mov",
                           "-y"};
    const QStringList withTelemetry{"-map", "0:3",  "-map_metadata", "0",    "-c:v",
                                    "copy", "-c:a", "pcm_s24le",     "-c:d", "copy"};
    EXPECT_EQ(plan.arguments, head + withTelemetry + tail);
    const QStringList without{"-map_metadata", "0", "-c:v", "copy", "-c:a", "pcm_s24le"};
    EXPECT_EQ(plan.fallbackArguments, head + without + tail);
    EXPECT_EQ(plan.fallbackNote, "telemetry track left out: FFmpeg could not write it");
    EXPECT_EQ(plan.leftOut, chooseTracks(kGoPro).leftOut);

    // Two sound tracks and no data: each converted, nothing to fall back from.
    list[0].streams = {{0, K::Video, "h264", "avc1", false},
                       {1, K::Audio, "aac", "mp4a", false},
                       {2, K::Audio, "aac", "mp4a", false}};
    s.forceSound = false;
    const RenderPlan two = planRender(list, 0, s, "/tmp/c.txt");
    // The first three words are the banner option, "-i" and the path. Three maps of two words and
    // the metadata pair fill the next eight, so the codec words start at 11.
    EXPECT_EQ(two.arguments.mid(3, 8),
              QStringList({"-map", "0:0", "-map", "0:1", "-map", "0:2", "-map_metadata", "0"}));
    EXPECT_EQ(two.arguments.mid(11, 4), QStringList({"-c:v", "copy", "-c:a", "copy"}));
    EXPECT_FALSE(two.arguments.contains("-c:d"));
    EXPECT_TRUE(two.fallbackArguments.isEmpty());
    EXPECT_TRUE(two.fallbackNote.isEmpty());
    EXPECT_FALSE(two.silent);

    // Picture alone: the output has no sound; an unknown inventory is not called silent.
    list[0].streams = {{0, K::Video, "h264", "avc1", false}};
    EXPECT_TRUE(planRender(list, 0, s, "/tmp/c.txt").silent);
    list[0].streams.clear();
    EXPECT_FALSE(planRender(list, 0, s, "/tmp/c.txt").silent);
}

TEST(RenderPlanTest, EmptyReelNameUsesCreationDateAndAudioIsCopiedWhenNotForced) {
    const Cliplist list{clip("/src/a.mp4")};
    Settings s = settings();
    s.reelname = "";
    s.forceSound = false;
    const RenderPlan plan = planRender(list, 0, s, "/tmp/catlist.txt");
    EXPECT_EQ(plan.reel, "reel_name=2024-03-09");
    // If "-c:a" were missing, the index would be -1 + 1 = 0 and the comparison would fail on the
    // first word, not read outside the list.
    EXPECT_EQ(plan.arguments.at(plan.arguments.indexOf("-c:a") + 1), "copy");
}

// An AVCHD clip's recording date, on the camera's clock in its zone, becomes the movie's
// creation date in UTC; clips dated by their files keep whatever their container says.
TEST(RenderPlanTest, TheCameraRecordingDateBecomesTheCreationDate) {
    Clipclass camera = clip("/src/00001.MTS");
    camera.timeSource = TimeSource::Camera;
    camera.cameraOffset = 2 * 3600; // +02:00
    // The time holds the reading of the camera's clock as if it were UTC, and the offset is then
    // subtracted to get real UTC. 22:24 at +02:00 becomes 20:24 on the same day; 22:24 at -07:30
    // becomes 05:54 on the next.
    camera.time = QDateTime(QDate(2019, 4, 24), QTime(22, 24, 0), Qt::UTC).toSecsSinceEpoch();
    Clipclass westOfUtc = camera;
    westOfUtc.cameraOffset = -(7 * 3600 + 1800); // -07:30, across midnight
    // This copy keeps the camera's offset and time and changes only where the time came from, so
    // the missing date in its plan can only be due to the source. The next copy does the reverse:
    // it keeps the source and loses the offset.
    Clipclass fileDated = camera;
    fileDated.timeSource = TimeSource::FileBirth;
    Clipclass noZone = camera;
    noZone.cameraOffset.reset();
    const struct {
        const char* name;
        Clipclass clip;
        QString created; // "" for none
    } cases[] = {{"east of UTC", camera, "2019-04-24T20:24:00.000000Z"},
                 {"west of UTC", westOfUtc, "2019-04-25T05:54:00.000000Z"},
                 {"dated by its file", fileDated, ""},
                 {"no zone", noZone, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderPlan plan = planRender({c.clip}, 0, settings(), "/tmp/catlist.txt");
        // The search finds the value, and the word before it should be "-metadata", hence the - 1.
        // When nothing matches, indexOf gives -1 and the result is -2, which the cases without a
        // date expect.
        const int at = plan.arguments.indexOf(QRegularExpression("^creation_time=.*")) - 1;
        if (c.created.isEmpty()) {
            EXPECT_EQ(at, -2);
            continue;
        }
        // Stops here on a missing value, because the next line would index the list with a
        // negative number.
        ASSERT_GE(at, 0);
        EXPECT_EQ(plan.arguments.at(at), "-metadata");
        EXPECT_EQ(plan.arguments.at(at + 1), "creation_time=" + c.created);
        // After the copied metadata, which it overrides, and before the output.
        EXPECT_LT(plan.arguments.indexOf("-map_metadata"), at);
        EXPECT_LT(at, plan.arguments.indexOf(plan.workPath));
    }
}

TEST(RenderPlanTest, JoinedRunReadsTheListMasterFirstFollowersSorted) {
    Cliplist list{clip("/src/GH010001.MP4", "01:00:00:00"), clip("/src/GH030001.MP4"),
                  clip("/src/GH020001.MP4")};
    list[0].ismaster = true;
    // These are positions in the clip list, given in list order: 1 is GH030001 and 2 is GH020001.
    // The plan has to sort them by file, otherwise the third part would be joined before the
    // second.
    list[0].xtraclips = {1, 2};
    list[1].spanned = list[2].spanned = true;
    list[1].dur = 3.0;
    list[2].dur = 4.5;
    list[0].streams = {{0, K::Video, "h264", "avc1", false}, {1, K::Audio, "aac", "mp4a", false}};
    // A follower with a telemetry track must not change the tracks: the expected maps stay 0:0 and
    // 0:1, taken from the first clip alone.
    list[1].streams = kGoPro;
    Settings s = settings();
    s.spanGoPro = true;
    const RenderPlan plan = planRender(list, 0, s, "/tmp/cat list.txt");
    ASSERT_TRUE(plan.joined());
    EXPECT_EQ(plan.inputs,
              QStringList({"/src/GH010001.MP4", "/src/GH020001.MP4", "/src/GH030001.MP4"}));
    EXPECT_EQ(plan.listText, "file '/src/GH010001.MP4'\nfile '/src/GH020001.MP4'\n"
                             "file '/src/GH030001.MP4'\n");
    ASSERT_TRUE(plan.duration.has_value());
    // The sum of the three parts: 2.0 + 4.5 + 3.0.
    EXPECT_DOUBLE_EQ(*plan.duration, 9.5);
    // The first part decides the tracks and, read once more, gives the creation date.
    const QStringList head = plan.arguments.mid(0, 15);
    // The list is input 0 and the first part, opened again, is input 1, which is why the tracks
    // are mapped from 0 and the metadata from 1. "-safe 0" is required because the concat demuxer
    // otherwise refuses absolute paths.
    EXPECT_EQ(head, QStringList({"-hide_banner", "-f", "concat", "-safe", "0", "-i",
                                 "/tmp/cat list.txt", "-i", "/src/GH010001.MP4", "-map", "0:0",
                                 "-map", "0:1", "-map_metadata", "1"}));

    // With joining off the same master is rendered on its own.
    s.spanGoPro = false;
    const RenderPlan single = planRender(list, 0, s, "/tmp/cat list.txt");
    EXPECT_FALSE(single.joined());
    EXPECT_DOUBLE_EQ(*single.duration, 2.0);
}

// The files of a recording the camera cut byte for byte are one input read through their
// "concatf:" list, whatever the joining setting; the report still names every file. As a
// part of a run joined by timecode, that input is allowed to the concat input.
TEST(RenderPlanTest, ARecordingCutByteForByteIsOneInput) {
    Cliplist list{clip("/src/00000.MTS", "01:00:00:00"), clip("/src/00001.MTS"),
                  clip("/src/00002.MTS", "01:00:10:00"), clip("/src/00003.MTS")};
    list[0].dur = 10.0;
    list[1].continuesBytes = true;
    // A continuation has no duration of its own, and the first file's ten seconds stand for the
    // whole recording. Unlike a follower in a timecode join, its missing duration does not make
    // the total unknown.
    list[1].dur.reset();
    list[3].continuesBytes = true;
    list[3].dur.reset();
    list[0].streams = {{0, K::Video, "h264", "", false}, {1, K::Audio, "ac3", "", false}};
    list[2].streams = list[0].streams;
    Settings s = settings();
    for (bool join : {false, true}) {
        SCOPED_TRACE(join ? "joining on" : "joining off");
        s.spanGoPro = join;
        const RenderPlan plan = planRender(list, 0, s, "/tmp/run/catlist.txt");
        EXPECT_EQ(plan.error, "");
        EXPECT_FALSE(plan.joined());
        EXPECT_EQ(plan.sources, QStringList({"/src/00000.MTS", "/src/00001.MTS"}));
        // The byte list goes in the folder of the list path passed to the plan, and only the start
        // of its name is fixed. Its lines read "file:'...'", unlike the "file '...'" lines of a
        // timecode join, so the two texts cannot be swapped.
        ASSERT_EQ(plan.byteLists.size(), 1u);
        EXPECT_TRUE(plan.byteLists[0].file.startsWith("/tmp/run/recording-"));
        EXPECT_EQ(plan.byteLists[0].text, "file:'/src/00000.MTS'\nfile:'/src/00001.MTS'\n");
        EXPECT_EQ(plan.inputs, QStringList{"concatf:" + plan.byteLists[0].file});
        EXPECT_EQ(plan.arguments.mid(0, 3),
                  QStringList({"-hide_banner", "-i", "concatf:" + plan.byteLists[0].file}));
        ASSERT_TRUE(plan.duration);
        EXPECT_DOUBLE_EQ(*plan.duration, 10.0);
        // Planning from the second file gives an error rather than a command, because its bytes
        // already belong to the output of the first.
        EXPECT_EQ(planRender(list, 1, s, "/tmp/run/catlist.txt").error,
                  "it has no output of its own");
    }

    // The second recording's timecode runs on from the first one's end.
    list[0].ismaster = true;
    // Only the first file of the second recording is named. Files 1 and 3 come in through their
    // continuation marks, so four sources end up as two inputs.
    list[0].xtraclips = {2};
    list[2].spanned = true;
    s.spanGoPro = true;
    const RenderPlan run = planRender(list, 0, s, "/tmp/run/catlist.txt");
    ASSERT_TRUE(run.joined());
    EXPECT_EQ(run.sources, QStringList({"/src/00000.MTS", "/src/00001.MTS", "/src/00002.MTS",
                                        "/src/00003.MTS"}));
    ASSERT_EQ(run.byteLists.size(), 2u);
    EXPECT_NE(run.byteLists[0].file, run.byteLists[1].file);
    EXPECT_EQ(run.inputs, QStringList({"concatf:" + run.byteLists[0].file,
                                       "concatf:" + run.byteLists[1].file}));
    EXPECT_EQ(run.arguments.mid(0, 8),
              QStringList({"-hide_banner", "-protocol_whitelist", "file,crypto,data,concatf", "-f",
                           "concat", "-safe", "0", "-i"}));
    ASSERT_TRUE(run.duration);
    // 10.0 for the first recording and the default 2.0 for the second; the two continuations add
    // nothing.
    EXPECT_DOUBLE_EQ(*run.duration, 12.0);
}

// Once its parts are probed, a joined run takes its picture from the list moved to start
// at zero, and its sound from the layout: the sound inputs cut by the filter (PCM: a part on
// its own, or parts whose sound runs on read through a list of their own), or the list's
// sound less the packets the layout leaves out, each following the one before (copied).
TEST(RenderPlanTest, APlacedJoinTakesItsSoundFromTheLayout) {
    // The plan is filled in by hand so that only the building of the command is tested. Track 3 is
    // in both the full and the extra maps: passing true as the second argument keeps it, and
    // passing false drops it together with "-c:d".
    RenderPlan plan;
    plan.inputs = QStringList{"/src/GH010001.MP4", "/src/GH020001.MP4"};
    plan.listFile = "/tmp/list.txt";
    plan.maps = {0, 1, 3};
    plan.extraMaps = {3};
    plan.soundMaps = {1};
    plan.timecode = "01:00:00:00";
    plan.reel = "reel_name=R";
    plan.workPath = "/out/x.partial.mov";
    JoinLayout layout;
    // The lead is negated into "-itsoffset -0.100000" before the list input, moving that input 0.1
    // seconds earlier, and "-copyts" keeps FFmpeg from shifting the timestamps again.
    layout.lead = 0.1;

    plan.audioCodec = "pcm_s24le";
    layout.filter = "[2:a:0]atrim=start=0.1[s0_0];[3:a:0]atrim=start=0[s1_0];"
                    "[s0_0][s1_0]concat=n=2:v=0:a=1[a0]";
    layout.soundLabels = QStringList{"[a0]"};
    // Each entry holds either a path or the text of a list. They are opened after the joined list
    // (0) and the first part (1), so they become inputs 2 and 3, the numbers the filter uses. The
    // second needs a file of its own, named after the main list and its position here:
    // "/tmp/list-sound1.txt".
    layout.soundInputs = {{"/src/GH010001.MP4", ""},
                          {"", "file '/src/GH020001.MP4'\nfile '/src/GH030001.MP4'\n"}};
    EXPECT_EQ(conversionArguments(plan, true, &layout),
              QStringList({"-hide_banner",
                           "-copyts",
                           "-itsoffset",
                           "-0.100000",
                           "-f",
                           "concat",
                           "-safe",
                           "0",
                           "-i",
                           "/tmp/list.txt",
                           "-i",
                           "/src/GH010001.MP4",
                           "-i",
                           "/src/GH010001.MP4",
                           "-f",
                           "concat",
                           "-safe",
                           "0",
                           "-i",
                           "/tmp/list-sound1.txt",
                           "-filter_complex",
                           layout.filter,
                           "-map",
                           "0:0",
                           "-map",
                           "[a0]",
                           "-map",
                           "0:3",
                           "-map_metadata",
                           "1",
                           "-c:v",
                           "copy",
                           "-c:a",
                           "pcm_s24le",
                           "-c:d",
                           "copy",
                           "-movflags",
                           "use_metadata_tags",
                           "-metadata",
                           "com.reelvane.rewrapped=Rewrapped by Reelvane",
                           "-timecode",
                           "01:00:00:00",
                           "-metadata:s:v:0",
                           "reel_name=R",
                           "/out/x.partial.mov",
                           "-y"}));

    // Copied sound cannot pass through a filter graph, so it is mapped as 0:1 from the list and
    // adjusted by bitstream filters. The sound inputs are still set in the layout but are not
    // opened: the command has only two "-i".
    plan.audioCodec = "copy";
    layout.filter.clear();
    layout.soundLabels.clear();
    // Packets 189 to 193 are dropped. The timing filter runs afterwards and numbers only the
    // packets that remain, so its N of 189 is the packet first numbered 194. Packet 0 keeps its
    // timestamp, and each later one starts where the one before ends. In the command the commas
    // inside the expressions are escaped, since a bare comma separates two bitstream filters.
    layout.dropExpressions = QStringList{"between(n,189,189)+between(n,190,193)"};
    layout.timingExpressions = QStringList{
        "ts=if(N,PREV_OUTPTS+PREV_OUTDURATION,TS):duration=if(eq(N,189),1024,DURATION)"};
    EXPECT_EQ(
        conversionArguments(plan, false, &layout),
        QStringList({"-hide_banner",
                     "-copyts",
                     "-itsoffset",
                     "-0.100000",
                     "-f",
                     "concat",
                     "-safe",
                     "0",
                     "-i",
                     "/tmp/list.txt",
                     "-i",
                     "/src/GH010001.MP4",
                     "-map",
                     "0:0",
                     "-map",
                     "0:1",
                     "-map_metadata",
                     "1",
                     "-c:v",
                     "copy",
                     "-c:a",
                     "copy",
                     "-bsf:a:0",
                     "noise=drop=between(n\\,189\\,189)+between(n\\,190\\,193),setts=ts=if("
                     "N\\,PREV_OUTPTS+PREV_OUTDURATION\\,TS):duration=if(eq(N\\,189)\\,1024\\,"
                     "DURATION)",
                     "-movflags",
                     "use_metadata_tags",
                     "-metadata",
                     "com.reelvane.rewrapped=Rewrapped by Reelvane",
                     "-timecode",
                     "01:00:00:00",
                     "-metadata:s:v:0",
                     "reel_name=R",
                     "/out/x.partial.mov",
                     "-y"}));

    // A layout that failed leaves the list's own placement.
    layout.error = "the sound packets of GH020001.MP4 are not known";
    EXPECT_EQ(conversionArguments(plan, true, &layout).mid(0, 3),
              QStringList({"-hide_banner", "-f", "concat"}));
}

TEST(RenderPlanTest, UnknownDurationOfAPartLeavesTheTotalUnknown) {
    Cliplist list{clip("/src/a.mp4"), clip("/src/b.mp4")};
    list[0].xtraclips = {1};
    list[1].spanned = true;
    // The first part still has its 2.0 seconds, but a partial sum would pass for the real length,
    // so the plan gives no total at all.
    list[1].dur.reset();
    Settings s = settings();
    s.spanGoPro = true;
    EXPECT_FALSE(planRender(list, 0, s, "/tmp/c.txt").duration.has_value());
}

TEST(RenderPlanTest, ClipsThatCannotBeRenderedSayWhy) {
    // Under "Same as Video" a clip without a frame rate cannot count a timecode.
    Cliplist list{clip("/src/a.mp4", "no TC")};
    Settings s = settings();
    s.colorsystem = "0";
    list[0].fps = "unknown";
    EXPECT_FALSE(planRender(list, 0, s, "/tmp/c.txt").error.isEmpty());
    // One FFmpeg could not read at all says so, not that its timecode cannot be counted.
    EXPECT_EQ(planRender(list, 0, s, "/tmp/c.txt").error, "not a video FFmpeg can read");
    list[0].unreadable = "permission denied";
    EXPECT_EQ(planRender(list, 0, s, "/tmp/c.txt").error, "permission denied");
    // Once the clip has a known stream it counts as readable: the "permission denied" text is
    // still set, but the reason is now the missing frame rate.
    list[0].streams = {SourceStream{0, SourceStream::Kind::Video, "h264", "avc1", false}};
    EXPECT_TRUE(planRender(list, 0, s, "/tmp/c.txt").error.startsWith("its timecode cannot"));
    list[0].streams.clear();
}

// A plan that cannot be written still names its sources, its output and its sound, so the
// report's row of the failure says what was to be made.
TEST(RenderPlanTest, AFailedPlanStillSaysWhatItWasToBe) {
    Cliplist list{clip("/src/a.mp4", "01:00:00:00")};
    Settings s = settings();
    s.nameprefix = QString(300, 'n');
    const RenderPlan plan = planRender(list, 0, s, "/tmp/c.txt");
    EXPECT_EQ(plan.error, "name too long for the file system");
    EXPECT_EQ(plan.inputs, QStringList{"/src/a.mp4"});
    EXPECT_TRUE(plan.outputPath.startsWith("/out/nnn"));
    EXPECT_EQ(plan.audioCodec, "pcm_s24le");
    // The result carries nothing but the failed status, so the sources, the sound and the reason
    // in the row must all come from the plan.
    const ReportRow row = reportRow(plan, OutputResult{OutputResult::Status::Failed});
    EXPECT_EQ(row.audio, "24-bit PCM");
    EXPECT_EQ(row.sources, QStringList{"/src/a.mp4"});
    EXPECT_EQ(row.reasons, QStringList{"name too long for the file system"});
}

TEST(RenderPlanTest, AnOutputNameTooLongForTheFileSystemIsRefusedBeforeStarting) {
    Cliplist list{clip("/src/a.mp4", "01:00:00:00")};
    // Its temporary name (".XXXXXX.partial.mov" added) must fit in 255 bytes too.
    Settings s = settings();
    s.reelname.clear();
    // The added part is 19 bytes long, and without a reel name the prefix alone makes the stem:
    // 236 + 19 = 255 just fits, 237 + 19 = 256 does not.
    for (const auto& [length, tooLong] : {std::pair{236, false}, std::pair{237, true}}) {
        s.nameprefix = QString(length, 'n');
        const RenderPlan plan = planRender(list, 0, s, "/tmp/c.txt");
        EXPECT_EQ(plan.error, tooLong ? "name too long for the file system" : "") << length;
    }
    // Counted in bytes: "é" takes two.
    s.nameprefix = QString(119, QChar(0xe9));
    // 119 characters make 238 bytes, and with the 19 added that is 257, although a count of
    // characters would have let the name through.
    EXPECT_EQ(planRender(list, 0, s, "/tmp/c.txt").error, "name too long for the file system");
}

TEST(RenderTimecodeCheck, OnlyTimecodesOfTheRateAreUsed) {
    // The limits are 23 hours, 59 minutes and seconds, and a frame number below the rounded rate,
    // so 29 is valid at 29.97. Drop-frame rates also skip the first labels of each minute, except
    // every tenth: two at 29.97, so ;02 is the first valid one, and four at 59.94, so ;03 is
    // refused and ;04 accepted.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"01:00:00:00", "25", true},      {"23:59:59:24", "25", true},
        {"99:99:99:99", "25", false},     {"hello:wo:rl:dd", "25", false},
        {"24:00:00:00", "25", false},     {"00:60:00:00", "25", false},
        {"00:00:60:00", "25", false},     {"00:00:00:25", "25", false},
        {"00:00:00:29", "29.97", true},   {"00:01:00;00", "29.97d", false},
        {"00:01:00;02", "29.97d", true},  {"00:10:00;00", "29.97d", true},
        {"00:01:00;03", "59.94d", false}, {"00:01:00;04", "59.94d", true},
    };
    for (const auto& [text, rate, usable] : cases)
        EXPECT_EQ(isTimecodeOfRate(text, rate), usable) << text << " at " << rate;

    // Such a clip starts at zero like one without timecode, and the plan says so.
    Cliplist list{clip("/src/a.mp4", "99:99:99:99")};
    const RenderPlan plan = planRender(list, 0, settings(), "/tmp/c.txt");
    ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    EXPECT_EQ(plan.timecode, "00:00:00:00");
    // A bad label is a finding and not an error, so the clip is still rendered. The valid label
    // set below removes the finding, which shows that it comes from the label alone.
    ASSERT_EQ(plan.findings.size(), 1);
    EXPECT_TRUE(plan.findings[0].contains("\"99:99:99:99\" is not a timecode"));
    list[0].tc = "01:00:00:00";
    EXPECT_TRUE(planRender(list, 0, settings(), "/tmp/c.txt").findings.isEmpty());
}

// With the subfolders retained, the part of the source's folder below the input folder is repeated
// under the output folder; otherwise each output goes straight into it.
struct OutputCase {
    const char* name;
    bool retainSub;
    QString lastinputloc;
    QString source;
    QString expected;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputPath : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputPath, FlatOrMirroredButAlwaysInsideTheOutputFolder) {
    const OutputCase& t = GetParam();
    Settings s = settings();
    s.retainSub = t.retainSub;
    s.lastinputloc = t.lastinputloc;
    EXPECT_EQ(planCard({clip(t.source)}, s).outputs.at(0).outputPath, t.expected) << t.name;
}

// A source outside the input folder falls back to the flat path. The last case guards the
// comparison itself: "/src/day2" begins with the characters "/src/day" but is not inside that
// folder, so the match has to end at a whole folder name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPath,
    ::testing::Values(
        OutputCase{"flat", false, "/src", "/src/day1/a.mp4", "/out/X_MyReel.mov"},
        OutputCase{"mirrored", true, "/src", "/src/day1/a.mp4", "/out/day1/X_MyReel.mov"},
        OutputCase{"mirrored deep", true, "/src", "/src/d 1/cam B/a.mp4",
                   "/out/d 1/cam B/X_MyReel.mov"},
        OutputCase{"source folder itself", true, "/src", "/src/a.mp4", "/out/X_MyReel.mov"},
        OutputCase{"outside the source folder", true, "/src/day1", "/src/day2/a.mp4",
                   "/out/X_MyReel.mov"},
        OutputCase{"sibling with a shared prefix", true, "/src/day", "/src/day2/a.mp4",
                   "/out/X_MyReel.mov"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
