/*
 * Checks what leaving clips out does to runs, numbers and pending outputs. card() builds a list
 * with one run of four clips and a clip apart; setIncluded then ticks clips on or off and regroups
 * the runs, and planCard or pendingFirstParts reads the result from the same list. The helpers
 * take the joining switch as an argument, so one list can be looked at both joined and apart.
 */
#include "clips/cliprows.h"
#include "clips/leftout.h"
#include "clips/spanned.h"
#include "plan/cardplan.h"
#include "support/plainsettings.h"
#include "timecode/timecode.h"

#include "../clips/qstringprint.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Five one-second clips in one folder: A1 to A4 run on from one another, B stands alone.
Cliplist card() {
    // A clip runs on when it starts where the one before ends: 100 + 1.0 = 101, and so on up to
    // A4, which ends at 104. B starts at 900, far from that.
    Cliplist list;
    const std::pair<const char*, double> clips[] = {{"/card/A1.MP4", 100},
                                                    {"/card/A2.MP4", 101},
                                                    {"/card/A3.MP4", 102},
                                                    {"/card/A4.MP4", 103},
                                                    {"/card/B.MP4", 900}};
    for (const auto& [path, start] : clips) {
        Clipclass c;
        c.fullpath = path;
        // Drops the six characters of "/card/".
        c.fn = QString(path).mid(6);
        c.fps = "25";
        // Label and seconds come from the same start, so they cannot disagree about where a clip
        // begins.
        c.tc = Timecode::fromSeconds(c.fps, start).toString();
        c.tcassecs = start;
        c.dur = 1.0;
        list.push_back(c);
    }
    checkspanned(list);
    return list;
}

// Names come out as number and source name, such as 002_A3.mov, so a wrong number and a wrong clip
// both show.
Settings joining(bool on) {
    Settings s;
    s.nameprefix.clear();
    s.reelname.clear();
    s.spanGoPro = on;
    s.plusoriginal = true;
    return s;
}

// Gives list positions of the first clip of each output still to be written, not positions among
// the outputs.
std::vector<std::size_t> pendingOutputs(const Cliplist& list, bool join) {
    return pendingFirstParts(list, joining(join));
}

// The clips the table shows, in row order.
std::vector<std::size_t> shownClips(const Cliplist& list, bool join) {
    std::vector<std::size_t> out;
    for (const ClipRow& row : planCard(list, joining(join)).rows)
        out.push_back(row.index);
    return out;
}

// "name:newname:duration" for every row, "-" for the new name of a row left out.
QStringList rows(const Cliplist& list, bool joined) {
    QStringList out;
    for (const ClipRow& row : planCard(list, joining(joined)).rows)
        out << row.filename + ":" + (row.included ? row.newname : "-") + ":" + row.duration;
    return out;
}

} // namespace

TEST(LeftOut, AnUntickedContinuationEndsItsRunAndTheRestRunsOn) {
    Cliplist list = card();
    // The last argument says whether the list is shown joined. With false only this clip changes;
    // with true the whole run its row stands for does.
    setIncluded(list, 1, false, false); // A2, ticked off while joining is off
    EXPECT_EQ(rows(list, false),
              QStringList({"A1.MP4:001_A1.mov:00:00:01:00", "A2.MP4:-:00:00:01:00",
                           "A3.MP4:002_A3.mov:00:00:01:00", "A4.MP4:003_A4.mov:00:00:01:00",
                           "B.MP4:004_B.mov:00:00:01:00"}));
    // Joined: A1 alone, A2 its own unticked row, A3 with A4, then B.
    EXPECT_EQ(
        rows(list, true),
        QStringList({"A1.MP4:001_A1.mov:00:00:01:00", "A2.MP4:-:00:00:01:00",
                     "A3.MP4 +1 part:002_A3.mov:00:00:02:00", "B.MP4:003_B.mov:00:00:01:00"}));
    // Joined, A3 heads the rest of the run and A4 is written as part of it, so 3 is not listed.
    // Apart, A4 is an output of its own.
    EXPECT_EQ(pendingOutputs(list, true), (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(pendingOutputs(list, false), (std::vector<std::size_t>{0, 2, 3, 4}));
    EXPECT_EQ(shownClips(list, true), (std::vector<std::size_t>{0, 1, 2, 4}));
    // The run was split in the list itself: A3 now heads A4, with no further call to checkspanned.
    EXPECT_EQ(list[2].xtraclips, std::vector<std::size_t>{3});

    // Ticked again, the run is whole again.
    setIncluded(list, 1, true, false);
    EXPECT_EQ(rows(list, true), QStringList({"A1.MP4 +3 parts:001_A1.mov:00:00:04:00",
                                             "B.MP4:002_B.mov:00:00:01:00"}));
}

TEST(LeftOut, UntickingAJoinedRowLeavesOutTheWholeRunInOneRow) {
    Cliplist list = card();
    // Position 0 heads the run, so its row stands for clips 0 to 3 and each of them gets its own
    // flag cleared. The row keeps the summed duration but takes no number, so B moves up to 001.
    setIncluded(list, 0, false, true);
    EXPECT_EQ(rows(list, true),
              QStringList({"A1.MP4 +3 parts:-:00:00:04:00", "B.MP4:001_B.mov:00:00:01:00"}));
    EXPECT_EQ(pendingOutputs(list, true), std::vector<std::size_t>{4});
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(list[i].included) << i;
    setIncluded(list, 0, true, true);
    EXPECT_EQ(rows(list, true), QStringList({"A1.MP4 +3 parts:001_A1.mov:00:00:04:00",
                                             "B.MP4:002_B.mov:00:00:01:00"}));
}

TEST(LeftOut, TheRenderPassesLeftOutClipsAndWrittenOnes) {
    Cliplist list = card();
    setIncluded(list, 1, false, false);
    setIncluded(list, 4, false, false);
    const CardPlan plan = planCard(list, joining(true));
    // A2 and B are unticked, which leaves A1 alone and A3 with A4.
    ASSERT_EQ(plan.outputs.size(), 2u);
    EXPECT_EQ(plan.outputs[0].parts, std::vector<std::size_t>{0});
    EXPECT_EQ(plan.outputs[1].parts, (std::vector<std::size_t>{2, 3}));
    // What an earlier render wrote keeps its name and number, and is not written again.
    list[0].render_done = true;
    // The written output stays in the plan and only drops out of pending(), which holds positions
    // in outputs, so {1} is the run of A3 and A4. Were the written one removed, that run would be
    // renumbered from 002 to 001.
    const CardPlan after = planCard(list, joining(true));
    EXPECT_EQ(after.pending(), std::vector<std::size_t>{1});
    EXPECT_EQ(after.outputs[1].fileName, plan.outputs[1].fileName);
}

TEST(LeftOut, NumbersRestartPerFolderOnlyOverTicked) {
    Cliplist list = card();
    // Two clips move to a subfolder, and the runs are worked out again because the paths have
    // changed.
    list[3].fullpath = "/card/x/A4.MP4";
    list[4].fullpath = "/card/x/B.MP4";
    checkspanned(list);
    setIncluded(list, 0, false, false);
    setIncluded(list, 3, false, false);
    Settings s = joining(false);
    s.retainSub = true;
    s.plusoriginal = false;
    // An unticked clip uses up no number: A2 is the first of its folder to get one, and so is B
    // after A4 in the other. Left out clips keep a row with an empty name.
    QStringList names;
    for (const ClipRow& row : planCard(list, s).rows)
        names << row.newname;
    EXPECT_EQ(names, QStringList({"", "001.mov", "002.mov", "", "001.mov"}));
}
