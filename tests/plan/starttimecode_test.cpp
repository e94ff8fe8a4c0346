#include "plan/cardplan.h"
#include "plan/starttimecode.h"

#include "../clips/qstringprint.h"

#include <gtest/gtest.h>

namespace {

Clipclass clip(const QString& path, const QString& tc, const QString& ownRate) {
    Clipclass c;
    c.fullpath = path;
    c.fn = path.mid(path.lastIndexOf('/') + 1);
    c.tc = tc;
    c.dur = 2.0;
    c.fps = ownRate;
    c.ownRate = ownRate;
    c.time = 19675 * 86400.0 + 12 * 3600 + 30; // 12:00:30 local wall clock
    c.creationdate = "2023-11-14";
    c.streams = {SourceStream{}};
    return c;
}

} // namespace

// The start an output gets, from each source of it: the rule the table, the dry run and the
// file share.
TEST(StartTimecode, WrittenStartByRateAndSource) {
    struct Case {
        const char* name;
        QString tc;
        QString ownRate;
        QString project;
        bool clock;
        int direction;
        QString expected;
        StartFrom from;
        bool finding;
    };
    const Case cases[] = {
        {"camera timecode of the project rate", "01:00:00:12", "25", "25", false, 0, "01:00:00:12",
         StartFrom::CameraTimecode, false},
        {"offset added", "01:00:00:12", "25", "25", false, 1, "01:00:01:12",
         StartFrom::CameraTimecode, false},
        {"offset taken off", "01:00:00:00", "25", "25", false, -1, "00:59:59:00",
         StartFrom::CameraTimecode, false},
        // The time of day the camera wrote stays; the frame is the one it falls in at 25.
        {"50 fps label in a 25 fps project", "01:00:00:45", "50", "25", false, 1, "01:00:01:22",
         StartFrom::CameraTimecode, false},
        {"29.97 label in a 25 fps project", "10:00:00:27", "29.97", "25", false, 0, "10:00:00:22",
         StartFrom::CameraTimecode, false},
        {"59.94 label onto a skipped 29.97d label", "00:01:00:01", "59.94", "29.97d", false, 0,
         "00:01:00;02", StartFrom::CameraTimecode, false},
        {"a label of no rate it could be", "01:00:00:75", "50", "25", false, 0, "00:00:00:00",
         StartFrom::StandIn, true},
        {"no timecode at all", "no TC", "25", "25", false, 1, "00:00:01:00", StartFrom::StandIn,
         false},
        {"creation time", "01:00:00:45", "50", "25", true, 0, "12:00:30:00",
         StartFrom::CreationTime, false},
        {"creation time with the offset", "no TC", "25", "25", true, -1, "12:00:29:00",
         StartFrom::CreationTime, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.colorsystem = c.project;
        s.timeForTC = c.clock;
        s.TCoffset = "00:00:01:00";
        s.TCoffsetDirection = c.direction;
        const Clipclass source = clip("/card/C0001.MP4", c.tc, c.ownRate);
        const StartTimecode start = writtenStart(source, c.project, s);
        EXPECT_EQ(start.text, c.expected);
        EXPECT_EQ(start.from, c.from);
        EXPECT_EQ(start.finding, c.finding);

        // The plan writes it, and the table's cell in use shows it.
        const CardPlan plan = planCard({source}, s);
        ASSERT_EQ(plan.outputs.size(), 1u);
        EXPECT_EQ(plan.outputs[0].start.text, c.expected);
        EXPECT_EQ(plan.outputs[0].findings.isEmpty(), !c.finding);
        ASSERT_EQ(plan.rows.size(), 1u);
        const ClipRow& row = plan.rows[0];
        EXPECT_EQ(row.inUse, c.from);
        EXPECT_EQ(c.clock ? row.creationTime : row.tc, c.expected);
    }
}

// Every clip of the list either makes an output or says why not, and only outputs are
// numbered: both shells name the same card alike.
TEST(CardPlan, EveryClipMakesAnOutputOrSaysWhyNot) {
    Cliplist list{clip("/card/A/C0001.MP4", "01:00:00:00", "25"),
                  clip("/card/A/C0002.MP4", "01:00:02:00", "25"),
                  clip("/card/A/C0003.MP4", "no TC", "unknown"),
                  clip("/card/A/C0004.MP4", "02:00:00:00", "25"),
                  clip("/card/B/C0005.MP4", "03:00:00:00", "25")};
    list[0].ismaster = true;
    list[0].xtraclips = {1};
    list[1].spanned = true;
    list[2].streams.clear(); // FFmpeg found nothing in it
    list[2].unreadable = "empty file";
    list[2].included = false; // as the load leaves it
    list[3].included = false;

    Settings s;
    s.spanGoPro = true;
    s.retainSub = true;
    s.lastinputloc = "/card";
    s.lastloc = "/out";
    s.reelname = "";
    const CardPlan plan = planCard(list, s);

    ASSERT_EQ(plan.outputs.size(), 2u);
    EXPECT_EQ(plan.outputs[0].parts, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(plan.outputs[0].outputPath, "/out/A/MyName_001_C0001.mov");
    EXPECT_EQ(plan.outputs[0].folder, "A");
    EXPECT_EQ(plan.outputs[0].duration, 4.0);
    EXPECT_EQ(plan.outputs[0].reel, "2023-11-14"); // no reel name: the creation date
    EXPECT_EQ(plan.outputs[1].outputPath, "/out/B/MyName_001_C0005.mov");

    ASSERT_EQ(plan.notRendered.size(), 3u);
    EXPECT_EQ(plan.notRendered[0].clip, 1u);
    EXPECT_EQ(plan.notRendered[0].why, NotRendered::Why::Continues);
    EXPECT_EQ(plan.notRendered[1].clip, 2u);
    EXPECT_EQ(plan.notRendered[1].why, NotRendered::Why::Unreadable);
    EXPECT_TRUE(plan.notRendered[1].reason.contains("empty file"));
    EXPECT_EQ(plan.notRendered[2].clip, 3u);
    EXPECT_EQ(plan.notRendered[2].why, NotRendered::Why::Unticked);

    // Rows: one per shown clip; the unreadable and the unticked ones have no name.
    ASSERT_EQ(plan.rows.size(), 4u);
    EXPECT_EQ(plan.rows[1].newname, "");
    EXPECT_TRUE(plan.rows[1].unreadable);
    EXPECT_EQ(plan.rows[2].output, std::nullopt);

    // An output written by an earlier render of this list is no longer pending.
    list[0].render_done = list[1].render_done = true;
    const CardPlan after = planCard(list, s);
    ASSERT_EQ(after.pending().size(), 1u);
    EXPECT_EQ(after.outputs[after.pending()[0]].parts, std::vector<std::size_t>{4});
    EXPECT_EQ(after.outputs[after.pending()[0]].fileName, "MyName_001_C0005.mov");
}

TEST(CardPlan, OutputsThatCannotBeWrittenSayWhy) {
    Settings s;
    s.colorsystem = "0";
    s.lastloc = "/out";
    Clipclass noRate = clip("/card/x.MP4", "no TC", "unknown");
    noRate.fps = "unknown";
    noRate.streams.clear();
    noRate.unreadable = "permission denied";
    EXPECT_EQ(planCard({noRate}, s).outputs.at(0).error, "permission denied");

    Clipclass longName = clip("/card/" + QString(250, 'n') + ".MP4", "no TC", "25");
    EXPECT_EQ(planCard({longName}, s).outputs.at(0).error, "name too long for the file system");
}
