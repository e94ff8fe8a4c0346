#include "render/renderargs.h"

#include <gtest/gtest.h>

namespace {

Clipclass clip(const QString& path, const QString& tc = "no TC") {
    Clipclass c;
    c.fullpath = path;
    c.fn = path.section('/', -1);
    c.tc = tc;
    c.fps = "25";
    c.dur = 2.0;
    c.creationdate = "2024-03-09";
    c.newname = "X.mov";
    return c;
}

RenderSettings settings() {
    RenderSettings s;
    s.colorsystem = "25";
    s.reelname = "MyReel";
    s.forceSound = true;
    s.lastloc = "/out";
    s.lastinputloc = "/src";
    return s;
}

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

void PrintTo(const TimecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderTimecode : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(RenderTimecode, IsWorkedOutFromMetadataOrCreationTimeAndOffset) {
    const TimecodeCase& t = GetParam();
    Clipclass c = clip("/src/a.mp4", t.tc);
    c.fps = t.clipFps;
    c.time = t.time;
    RenderSettings s = settings();
    s.colorsystem = t.rate;
    s.timeForTC = t.timeForTC;
    s.TCoffset = t.offset;
    s.TCoffsetDirection = t.direction;
    EXPECT_EQ(renderTimecode(c, s), t.expected) << t.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTimecode,
    ::testing::Values(TimecodeCase{"no TC plus ten seconds", "25", "25", "no TC", 0, false,
                                   "00:00:10:00", 1, "00:00:10:00"},
                      TimecodeCase{"no TC at drop frame", "29.97d", "29.97d", "no TC", 0, false,
                                   "00:00:00:00", 0, "00:00:00;00"},
                      TimecodeCase{"metadata kept as text", "25", "25", "11:12:47;22", 0, false,
                                   "00:00:01:00", 0, "11:12:47;22"},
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

TEST(RenderPlanTest, ArgumentsOfOneClipInOrder) {
    const Cliplist list{clip("/src/day 1/a b.mp4", "01:00:00:00")};
    RenderSettings s = settings();
    s.TCoffset = "00:00:10:00";
    s.TCoffsetDirection = 1;
    const RenderPlan plan = planRender(list, 0, s, "/tmp/catlist.txt");
    ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    EXPECT_FALSE(plan.joined());
    EXPECT_EQ(plan.outputPath, "/out/X.mov");
    EXPECT_EQ(plan.workPath, "/out/X.partial.mov");
    const QStringList expected{"-hide_banner",
                               "-i",
                               "/src/day 1/a b.mp4",
                               "-c:v",
                               "copy",
                               "-c:a",
                               "pcm_s24le",
                               "-timecode",
                               "01:00:10:00",
                               "-metadata:s:v:0",
                               "reel_name=MyReel",
                               "/out/X.partial.mov",
                               "-y"};
    EXPECT_EQ(plan.arguments, expected);
}

TEST(RenderPlanTest, EmptyReelNameUsesCreationDateAndAudioIsCopiedWhenNotForced) {
    const Cliplist list{clip("/src/a.mp4")};
    RenderSettings s = settings();
    s.reelname = "";
    s.forceSound = false;
    const RenderPlan plan = planRender(list, 0, s, "/tmp/catlist.txt");
    EXPECT_EQ(plan.reel, "reel_name=2024-03-09");
    EXPECT_EQ(plan.arguments.at(plan.arguments.indexOf("-c:a") + 1), "copy");
}

TEST(RenderPlanTest, JoinedRunReadsTheListMasterFirstFollowersSorted) {
    Cliplist list{clip("/src/GH010001.MP4", "01:00:00:00"), clip("/src/GH030001.MP4"),
                  clip("/src/GH020001.MP4")};
    list[0].ismaster = true;
    list[0].xtraclips = {1, 2};
    list[1].spanned = list[2].spanned = true;
    list[1].dur = 3.0;
    list[2].dur = 4.5;
    RenderSettings s = settings();
    s.spanGoPro = true;
    const RenderPlan plan = planRender(list, 0, s, "/tmp/cat list.txt");
    ASSERT_TRUE(plan.joined());
    EXPECT_EQ(plan.inputs,
              QStringList({"/src/GH010001.MP4", "/src/GH020001.MP4", "/src/GH030001.MP4"}));
    EXPECT_EQ(plan.listText, "file '/src/GH010001.MP4'\nfile '/src/GH020001.MP4'\n"
                             "file '/src/GH030001.MP4'\n");
    ASSERT_TRUE(plan.duration.has_value());
    EXPECT_DOUBLE_EQ(*plan.duration, 9.5);
    const QStringList head = plan.arguments.mid(0, 7);
    EXPECT_EQ(head, QStringList(
                        {"-hide_banner", "-f", "concat", "-safe", "0", "-i", "/tmp/cat list.txt"}));

    // With joining off the same master is rendered on its own.
    s.spanGoPro = false;
    const RenderPlan single = planRender(list, 0, s, "/tmp/cat list.txt");
    EXPECT_FALSE(single.joined());
    EXPECT_DOUBLE_EQ(*single.duration, 2.0);
}

TEST(RenderPlanTest, UnknownDurationOfAPartLeavesTheTotalUnknown) {
    Cliplist list{clip("/src/a.mp4"), clip("/src/b.mp4")};
    list[0].xtraclips = {1};
    list[1].spanned = true;
    list[1].dur.reset();
    RenderSettings s = settings();
    s.spanGoPro = true;
    EXPECT_FALSE(planRender(list, 0, s, "/tmp/c.txt").duration.has_value());
}

TEST(RenderPlanTest, ClipsThatCannotBeRenderedSayWhy) {
    // Under "Same as Video" a clip without a frame rate cannot count a timecode.
    Cliplist list{clip("/src/a.mp4", "no TC")};
    RenderSettings s = settings();
    s.colorsystem = "0";
    list[0].fps = "unknown";
    EXPECT_FALSE(planRender(list, 0, s, "/tmp/c.txt").error.isEmpty());

    s = settings();
    list[0].fps = "25";
    list[0].newname = "";
    EXPECT_FALSE(planRender(list, 0, s, "/tmp/c.txt").error.isEmpty());
}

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
    RenderSettings s = settings();
    s.retainSub = t.retainSub;
    s.lastinputloc = t.lastinputloc;
    EXPECT_EQ(renderOutputPath(clip(t.source), s), t.expected) << t.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPath,
    ::testing::Values(
        OutputCase{"flat", false, "/src", "/src/day1/a.mp4", "/out/X.mov"},
        OutputCase{"mirrored", true, "/src", "/src/day1/a.mp4", "/out/day1/X.mov"},
        OutputCase{"mirrored deep", true, "/src", "/src/d 1/cam B/a.mp4", "/out/d 1/cam B/X.mov"},
        OutputCase{"source folder itself", true, "/src", "/src/a.mp4", "/out/X.mov"},
        OutputCase{"outside the source folder", true, "/src/day1", "/src/day2/a.mp4", "/out/X.mov"},
        OutputCase{"sibling with a shared prefix", true, "/src/day", "/src/day2/a.mp4",
                   "/out/X.mov"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
