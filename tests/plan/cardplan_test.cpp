/*
 * Checks the table rows that planCard builds from a list of clips and the settings: output names
 * and their numbering, timecodes, durations, tooltips and failure marks. clip() makes a clip
 * without any media, defaults() or bare() gives the settings a test then adjusts, and clipRows()
 * plans the list afresh and keeps the rows. Joining needs its runs marked in the list before
 * planning, either by checkspanned or by hand; spanGoPro then only decides whether a run shows as
 * one row or as several.
 */
#include "clips/cliprows.h"
#include "clips/clocktimecode.h"
#include "clips/spanned.h"
#include "plan/cardplan.h"

#include "../clips/qstringprint.h"

#include <gtest/gtest.h>

namespace {

// The start in seconds goes into tcassecs and is not worked out from tc, so a test that joins
// clips must pass a pair that agrees, such as "01:10:00:00" with 4200. The clip has no streams and
// no ownRate; tests that look at those set them themselves.
Clipclass clip(const QString& path, const QString& tc, std::optional<double> dur,
               const QString& fps = "25", double start = 0) {
    Clipclass c;
    c.fullpath = path;
    c.fn = path.mid(path.lastIndexOf('/') + 1);
    c.tc = tc;
    c.dur = dur;
    c.fps = fps;
    c.tcassecs = start;
    // Whole days plus 43200 s, so the time of day falls exactly on frame 0 at 25 fps.
    c.time = 19675 * 86400.0 + 12 * 3600; // 12:00:00 local wall clock
    return c;
}

// The expected names lean on the values Settings starts with: prefix MyName, the number, reel
// MyReel and the source name, as in MyName_001_MyReel_C0001.mov. Changing one of those defaults
// changes the names expected here.
Settings defaults() {
    return Settings();
}

// Names of the clip number alone, or the source name alone.
Settings bare() {
    // Number and source name keep their defaults, so the caller switches off the one it does not
    // want.
    Settings s;
    s.nameprefix.clear();
    s.reelname.clear();
    return s;
}

// Plans anew on each call, so a test can change one setting between two calls and compare the
// rows.
std::vector<ClipRow> clipRows(const Cliplist& list, const Settings& s) {
    return planCard(list, s).rows;
}

} // namespace

// The parts that are switched on are joined by underscores in a fixed order: prefix, number, reel,
// source name. The source's extension gives way to .mov.
TEST(CardPlanRows, OutputNames) {
    struct Case {
        const char* name;
        QString prefix;
        bool number;
        QString reel;
        bool original;
        int n;
        QString expected;
    };
    // The number is filled up to three digits and never cut: 10 gives 010, 1000 stays 1000. With
    // no part switched on, the source name is used after all, since a file needs some name. Either
    // kind of slash turns into a dash while the dots stay, so "../up" becomes "..-up".
    const Case cases[] = {
        {"defaults", "MyName", true, "MyReel", true, 1, "MyName_001_MyReel_C0001.mov"},
        {"nothing set", "", false, "", false, 1, "C0001.mov"},
        {"tenth clip", "", true, "", false, 10, "010.mov"},
        {"number above 999", "P", true, "", false, 1000, "P_1000.mov"},
        {"reel and source", "", false, "R", true, 3, "R_C0001.mov"},
        // The fields name a file, never a folder: "../" must not lead out of the output folder.
        {"slashes in prefix and reel", "../up", true, "Day 1/2", true, 2,
         "..-up_002_Day 1-2_C0001.mov"},
        {"backslashes", "..\\..\\x", false, "", false, 1, "..-..-x.mov"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.nameprefix = c.prefix;
        s.namenumber = c.number;
        s.reelname = c.reel;
        s.plusoriginal = c.original;
        EXPECT_EQ(outputName("/card/C0001.MP4", c.n, s), c.expected) << c.name;
    }
    // Only what follows the last dot is the extension, so a.b.mts keeps its a.b.
    Settings s = bare();
    s.namenumber = false;
    EXPECT_EQ(outputName("/card/a.b.mts", 1, s), "a.b.mov");
}

TEST(CardPlanRows, NumberingAndRowTexts) {
    // At 25 fps, 83.44 s is 1 min 23 s and 0.44 * 25 = 11 frames, hence 00:01:23:11. The second
    // clip has neither timecode nor duration and still takes number 2, so the third is 003.
    const Cliplist list{clip("/c/A/C0001.MP4", "01:00:00:00", 10.0),
                        clip("/c/A/C0002.MP4", "no TC", std::nullopt),
                        clip("/c/B/C0003.MP4", "10:00:00:00", 83.44)};
    Settings s = defaults();
    const std::vector<ClipRow> rows = clipRows(list, s);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].filename, "C0001.MP4");
    EXPECT_EQ(rows[0].tc, "01:00:00:00");
    EXPECT_EQ(rows[0].creationTime, "12:00:00:00");
    EXPECT_EQ(rows[0].duration, "00:00:10:00");
    EXPECT_EQ(rows[0].fps, "25");
    EXPECT_EQ(rows[1].tc, "no TC");
    EXPECT_EQ(rows[1].duration, "NA");
    EXPECT_EQ(rows[2].duration, "00:01:23:11");
    EXPECT_EQ(rows[2].newname, "MyName_003_MyReel_C0003.mov");

    // Numbering starts again where the folder changes: C0003 is the first clip of /c/B and drops
    // from 003 to 001.
    s.retainSub = true;
    const std::vector<ClipRow> perFolder = clipRows(list, s);
    ASSERT_EQ(perFolder.size(), 3u);
    EXPECT_EQ(perFolder[0].newname, "MyName_001_MyReel_C0001.mov");
    EXPECT_EQ(perFolder[1].newname, "MyName_002_MyReel_C0002.mov");
    EXPECT_EQ(perFolder[2].newname, "MyName_001_MyReel_C0003.mov");
}

// The direction is the sign the offset is applied with, and 0 ignores the offset even though its
// text is still set. Camera timecode and creation time both move; "no TC" has nothing to move.
TEST(CardPlanRows, OffsetDirections) {
    const Cliplist list{clip("/c/a.MP4", "01:00:00:00", 1.0), clip("/c/b.MP4", "no TC", 1.0)};
    Settings s = defaults();
    s.TCoffset = "00:00:00:01";
    // One frame back from a full hour borrows through every field: 01:00:00:00 becomes 00:59:59:24
    // at 25 fps.
    const std::pair<int, const char*> expected[] = {
        {-1, "00:59:59:24"}, {0, "01:00:00:00"}, {1, "01:00:00:01"}};
    const std::pair<int, const char*> created[] = {
        {-1, "11:59:59:24"}, {0, "12:00:00:00"}, {1, "12:00:00:01"}};
    for (int k = 0; k < 3; ++k) {
        s.TCoffsetDirection = expected[k].first;
        const auto rows = clipRows(list, s);
        EXPECT_EQ(rows[0].tc, expected[k].second);
        EXPECT_EQ(rows[0].creationTime, created[k].second);
        EXPECT_EQ(rows[1].tc, "no TC"); // whatever the direction
    }
}

// The label counts frames from local midnight, not from the epoch, or a 1000/1001 rate would give
// each date another label. A time before the epoch must wrap into its day too: -86400 + 3600 is
// one in the morning, though a plain remainder of it is negative.
TEST(CardPlanRows, CreationTimeOfDayIsTheSameWhateverTheDate) {
    // 05:09:11.28 local, counted as real time: labels at 1000/1001 rates run 1.001 slow.
    const double ofDay = 5 * 3600 + 9 * 60 + 11.28;
    // The frame is the nearest one. At 23.976, 18551.28 s is 444785.93 frames, rounded to 444786,
    // which is 18532 s and 18 frames: 05:08:52:18. At 29.97, 555982.42 rounds down and ends in
    // frame 22. Drop frame labels skip numbers to stay near the clock, so they read 05:09:11
    // again.
    const std::pair<const char*, const char*> cases[] = {
        {"25", "05:09:11:07"},    {"29.97", "05:08:52:22"},  {"23.976", "05:08:52:18"},
        {"59.94", "05:08:52:45"}, {"29.97d", "05:09:11;10"}, {"59.94d", "05:09:11;21"},
    };
    // With "0" the row counts at the clip's own rate; otherwise the rate under test would not
    // decide the creation time.
    Settings sameAsVideo = defaults();
    sameAsVideo.colorsystem = "0";
    for (const auto& [rate, expected] : cases) {
        // The later dates make the seconds so large that a double holds them only to about 0.2
        // microseconds. At 25 fps the time lies exactly on frame 7, where cutting off instead of
        // rounding could give frame 6.
        for (double date : {0.0, 19675.0, 20437.0}) {
            SCOPED_TRACE(std::string(rate) + " on day " + std::to_string(date));
            Clipclass c = clip("/c/a.MP4", "no TC", 1.0, rate);
            c.time = date * 86400 + ofDay;
            EXPECT_EQ(clockTimecode(rate, c.time).toString(), expected);
            EXPECT_EQ(clipRows({c}, sameAsVideo)[0].creationTime, expected);
        }
    }
    // Before the epoch the time of day is still the clock's.
    EXPECT_EQ(clockTimecode("25", -86400 + 3600.0).toString(), "01:00:00:00");
}

TEST(CardPlanRows, JoinedRunShowsOneRowWithTheSummedDuration) {
    // Each start is the previous start plus its duration: 3600 + 600 = 4200, then 4200 + 300.48 =
    // 4500.48, labelled 01:15:00:12. D starts 27889.52 s after C ends, about 7.7 hours, which its
    // tooltip rounds to 8 h.
    Cliplist list{clip("/card/A.MP4", "01:00:00:00", 600, "25", 3600),
                  clip("/card/B.MP4", "01:10:00:00", 300.48, "25", 4200),
                  clip("/card/C.MP4", "01:15:00:12", 10, "25", 4500.48),
                  clip("/card/D.MP4", "09:00:00:00", 5, "25", 32400)};
    // Must come before planning, which relies on the runs already being marked in the list.
    checkspanned(list);
    Settings s = defaults();
    s.spanGoPro = true;
    const auto joined = clipRows(list, s);
    ASSERT_EQ(joined.size(), 2u);
    // The index is the clip's place in the list, not the row's: D is row 1 with index 3. Its
    // number follows the rows, so it is 002.
    EXPECT_EQ(joined[0].index, 0u);
    EXPECT_EQ(joined[0].duration, "00:15:10:12"); // 910.48 s
    EXPECT_EQ(joined[1].index, 3u);
    EXPECT_EQ(joined[1].newname, "MyName_002_MyReel_D.mov");
    // The row says it stands for a run, and its tooltip lists the parts.
    EXPECT_EQ(joined[0].filename, "A.MP4 +2 parts");
    EXPECT_TRUE(joined[0].tooltip.endsWith("\nJoined from 3 parts:\nA.MP4  00:10:00:00\n"
                                           "B.MP4  00:05:00:12\nC.MP4  00:00:10:00"))
        << joined[0].tooltip.toStdString();
    EXPECT_EQ(joined[1].filename, "D.MP4");
    // A row that heads no run and continues none says why, as the dry run does.
    EXPECT_TRUE(joined[1].tooltip.endsWith("\nnot joined: it starts 8 h after C.MP4 ends"))
        << joined[1].tooltip.toStdString();

    // The runs stay marked in the list, so B still says what it belongs to although it now has a
    // row of its own.
    s.spanGoPro = false;
    const auto apart = clipRows(list, s);
    ASSERT_EQ(apart.size(), 4u);
    EXPECT_EQ(apart[0].duration, "00:10:00:00");
    EXPECT_EQ(apart[0].filename, "A.MP4");
    EXPECT_TRUE(apart[1].tooltip.endsWith("\njoined to A.MP4")) << apart[1].tooltip.toStdString();
}

// Under "Same as Video" a clip whose probe found no rate has none to build timecodes at.
TEST(CardPlanRows, RateThatIsNotANumber) {
    // The second clip has a timecode and a duration, so its NA can only come from the missing
    // rate.
    const Cliplist list{clip("/c/bad.mp4", "no TC", std::nullopt, "unknown"),
                        clip("/c/odd.mp4", "01:00:00:00", 4.0, "unknown")};
    Settings s = defaults();
    s.colorsystem = "0";
    // Both directions are tried because a label that is merely passed through would look right
    // without an offset.
    for (int direction : {0, 1}) {
        s.TCoffsetDirection = direction;
        const auto rows = clipRows(list, s);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].tc, "no TC");
        EXPECT_EQ(rows[0].creationTime, "NA");
        EXPECT_EQ(rows[0].duration, "NA");
        EXPECT_EQ(rows[0].fps, "unknown");
        EXPECT_EQ(rows[0].newname, "MyName_001_MyReel_bad.mov");
        // No timecode can be counted at no rate: the row says so whatever the offset.
        EXPECT_EQ(rows[1].tc, "NA");
        EXPECT_EQ(rows[1].duration, "NA");
    }
}

// A clip FFmpeg read without a rate or duration of its own says so in its row, and a clip
// whose output failed keeps why in its row until the failure is cleared.
TEST(CardPlanRows, UnknownRateDurationAndFailureAreSaid) {
    // The rate is 25 but ownRate stays empty, so the row marks the 25 as not the clip's own: "25
    // ?". The stream entry makes it count as a clip that could be read.
    Clipclass readable = clip("/c/odd.mp4", "01:00:00:00", std::nullopt, "25");
    readable.streams.push_back(SourceStream{});
    Clipclass known = clip("/c/ok.mp4", "01:00:00:00", 4.0, "25");
    known.streams.push_back(SourceStream{});
    known.ownRate = "25";
    known.lastFailure = "not a video FFmpeg can read";
    const auto rows = clipRows({readable, known}, defaults());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].rateUnknown);
    EXPECT_TRUE(rows[0].durationUnknown);
    EXPECT_EQ(rows[0].fps, "25 ?");
    EXPECT_TRUE(rows[0].tooltip.contains("no frame rate")) << rows[0].tooltip.toStdString();
    EXPECT_TRUE(rows[0].tooltip.contains("no duration"));
    EXPECT_TRUE(rows[0].failure.isEmpty());
    EXPECT_FALSE(rows[1].rateUnknown);
    EXPECT_FALSE(rows[1].durationUnknown);
    EXPECT_EQ(rows[1].fps, "25");
    EXPECT_EQ(rows[1].failure, "not a video FFmpeg can read");
}

// Rows built one by one while clips arrive equal a full rebuild, once the builder knows
// which rows are coming.
TEST(CardPlanRows, RowByRowEqualsFullRebuild) {
    // With 1002 clips the single list needs four digits, while folders of 500 and 502 clips stay
    // at three.
    for (bool retainSub : {true, false}) {
        SCOPED_TRACE(retainSub ? "retainSub" : "one list");
        Cliplist list;
        for (int i = 0; i < 1002; ++i)
            list.push_back(
                clip(QString("/c/%1/%2.MP4").arg(i < 500 ? "A" : "B").arg(i), "no TC", 1.0));
        Settings s = defaults();
        s.retainSub = retainSub;
        Planner planner(s);
        // Has to come before the first row: the first name is 0001 or 001 depending on how many
        // rows will follow, which the planner cannot tell from the clips seen so far.
        planner.expectRows(shownPaths(list, s));
        std::vector<ClipRow> grown;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (const ClipRow* row = planner.next(list, i))
                grown.push_back(*row);
        const auto full = clipRows(list, s);
        ASSERT_EQ(grown.size(), full.size());
        for (std::size_t i = 0; i < full.size(); ++i)
            EXPECT_EQ(grown[i].newname, full[i].newname);
        // Clip 1001 is the 502nd of folder B, as B begins at clip 500.
        EXPECT_EQ(full.back().newname,
                  retainSub ? "MyName_502_MyReel_1001.mov" : "MyName_1002_MyReel_1001.mov");
    }
}

// Past 999 rows every number of the list (or of the folder run, under retainSub) takes
// the same width, so the output names sort in clip order.
TEST(CardPlanRows, NumbersPast999TakeOneWidth) {
    // The file number runs on across the folders, so no two clips share a path even when a folder
    // comes up twice.
    const auto folders = [](std::vector<std::pair<const char*, int>> runs) {
        Cliplist list;
        int n = 0;
        for (const auto& [folder, count] : runs)
            for (int i = 0; i < count; ++i, ++n)
                list.push_back(clip(QString("/c/%1/%2.MP4").arg(folder).arg(n), "no TC", 1.0));
        return list;
    };
    const struct {
        const char* name;
        Cliplist list;
        bool retainSub;
        // Rows count from 0. In the last case folder A holds 1200 clips, but in two runs of 600,
        // so neither run passes 999 and both keep three digits.
        std::vector<std::pair<std::size_t, const char*>> expected; // row, number part
    } cases[] = {
        {"999 rows keep three digits", folders({{"A", 999}}), false, {{0, "001"}, {998, "999"}}},
        {"1000 rows", folders({{"A", 1000}}), false, {{0, "0001"}, {999, "1000"}}},
        {"1234 rows in two folders",
         folders({{"A", 1200}, {"B", 34}}),
         false,
         {{0, "0001"}, {1200, "1201"}, {1233, "1234"}}},
        {"each folder run its own width",
         folders({{"A", 1200}, {"B", 34}}),
         true,
         {{0, "0001"}, {1199, "1200"}, {1200, "001"}, {1233, "034"}}},
        {"runs of one folder apart are apart",
         folders({{"A", 600}, {"B", 1}, {"A", 600}}),
         true,
         {{0, "001"}, {600, "001"}, {601, "001"}, {1200, "600"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = bare();
        s.plusoriginal = false;
        s.retainSub = c.retainSub;
        const auto rows = clipRows(c.list, s);
        ASSERT_EQ(rows.size(), c.list.size());
        for (const auto& [row, number] : c.expected)
            EXPECT_EQ(rows[row].newname, QString(number) + ".mov") << "row " << row;
        // Names repeat when each folder starts again, so the order is checked only for one list.
        // Without the common width, 1000 would sort before 999.
        if (!c.retainSub) {
            QStringList names;
            for (const ClipRow& r : rows)
                names << r.newname;
            QStringList sorted = names;
            sorted.sort();
            EXPECT_EQ(sorted, names);
        }
    }

    // Only shown rows count: joined followers hidden by joining bring 1001 clips to 999 rows.
    Cliplist joined = folders({{"A", 1001}});
    joined[0].tcassecs = 0;
    // Marks a run by hand: the first clip heads it and names its followers by list position. The
    // two followers get no row when joined, so 1001 clips make 999 rows and three digits suffice.
    joined[0].xtraclips = {1, 2};
    joined[0].ismaster = true;
    joined[1].spanned = joined[2].spanned = true;
    Settings s = bare();
    s.plusoriginal = false;
    s.spanGoPro = true;
    EXPECT_EQ(clipRows(joined, s).back().newname, "999.mov");
    s.spanGoPro = false;
    EXPECT_EQ(clipRows(joined, s).back().newname, "1001.mov");
    EXPECT_EQ(clipRows(joined, s).front().newname, "0001.mov");
}
