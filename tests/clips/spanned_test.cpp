#include "clips/spanned.h"
#include "timecode/timecode.h"

#include <QFileInfo>

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

Clipclass clip(const QString& path, double start, std::optional<double> dur) {
    Clipclass c;
    c.fullpath = path;
    c.tcassecs = start;
    c.dur = dur;
    return c;
}

} // namespace

TEST(Spanned, ThreeClipsOfOneRecording) {
    // A 01:00:00:00 for 600 s, B 01:10:00:00 for 300.48 s, C 01:15:00:12 at 25.
    Cliplist list{clip("/card/A.MP4", 3600, 600), clip("/card/B.MP4", 4200, 300.48),
                  clip("/card/C.MP4", 4500.48, 10)};
    list[1].ismaster = true; // stale flags from an earlier run are reset
    checkspanned(list);
    EXPECT_TRUE(list[0].ismaster);
    EXPECT_FALSE(list[0].spanned);
    EXPECT_EQ(list[0].xtraclips, (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(list[1].spanned && list[2].spanned);
    EXPECT_FALSE(list[1].ismaster || list[2].ismaster);
    EXPECT_TRUE(list[1].xtraclips.empty());
}

TEST(Spanned, Cases) {
    struct Case {
        const char* name;
        Cliplist list;
        std::vector<std::vector<std::size_t>> xtra; // expected xtraclips per record
    };
    const Case cases[] = {
        {"another folder between ends the scan",
         {clip("/card/A/1.MP4", 0, 10), clip("/card/B/2.MP4", 10, 5), clip("/card/A/3.MP4", 10, 5)},
         {{}, {}, {}}},
        {"a clip that does not match does not end the scan",
         {clip("/c/1.MP4", 0, 10), clip("/c/2.MP4", 500, 5), clip("/c/3.MP4", 10, 5)},
         {{2}, {}, {}}},
        {"a gap of exactly one second does not join",
         {clip("/c/1.MP4", 0, 10), clip("/c/2.MP4", 11, 5)},
         {{}, {}}},
        {"just under one second joins",
         {clip("/c/1.MP4", 0, 10), clip("/c/2.MP4", 10.96, 5)},
         {{1}, {}}},
        {"clips without timecode join only after a clip shorter than a second",
         {clip("/c/1.MP4", 0, 0.5), clip("/c/2.MP4", 0, 5), clip("/c/3.MP4", 0, 5)},
         {{1}, {}, {}}},
        {"a short clip is not its own continuation", {clip("/c/1.MP4", 0, 0.2)}, {{}}},
        {"unknown durations neither join nor are joined",
         {clip("/c/1.MP4", 0, std::nullopt), clip("/c/2.MP4", 0, 10),
          clip("/c/3.MP4", 10, std::nullopt), clip("/c/4.MP4", 10, 3)},
         {{}, {3}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cliplist list = c.list;
        checkspanned(list);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].xtraclips, c.xtra[i]) << "record " << i;
            EXPECT_EQ(list[i].ismaster, !c.xtra[i].empty()) << "record " << i;
        }
        // Exactly the listed followers are continuations.
        for (std::size_t i = 0; i < list.size(); ++i) {
            bool listed = false;
            for (const auto& x : c.xtra)
                listed = listed || std::find(x.begin(), x.end(), i) != x.end();
            EXPECT_EQ(list[i].spanned, listed) << "record " << i;
        }
    }
}

TEST(Spanned, TheLastClipIsNeverAMaster) {
    Cliplist list{clip("/c/1.MP4", 0, 10), clip("/c/2.MP4", 500, 10)};
    checkspanned(list);
    EXPECT_FALSE(list[1].ismaster);
    Cliplist none;
    checkspanned(none);
    EXPECT_TRUE(none.empty());
}

// Starts are times of day: a take recorded over midnight goes on at 00:00:00:00.
TEST(Spanned, ATakeRunsAcrossMidnight) {
    const auto at = [](const char* fps, const char* tc, double dur, const char* name) {
        Clipclass c = clip(QString("/card/") + name, Timecode(fps, tc).secs(), dur);
        c.fps = fps;
        return c;
    };
    const struct {
        const char* fps;
        const char* first;
        double dur;
        const char* second;
        bool joins;
    } cases[] = {
        {"25", "23:59:50:00", 10, "00:00:00:00", true},
        {"29.97", "23:59:50:00", 10, "00:00:00:00", true},
        {"23.976", "23:59:50:00", 10, "00:00:00:00", true},
        {"59.94", "23:59:50:00", 10, "00:00:00:00", true},
        {"29.97d", "23:59:50;00", 10, "00:00:00;00", true},
        {"25", "23:59:50:00", 10.5, "00:00:00:00", true},
        // An end just past midnight meets a start just before it.
        {"25", "23:59:50:00", 10.3, "23:59:59:20", true},
        // The strict one-second rule holds across midnight as well.
        {"25", "23:59:50:00", 9, "00:00:00:00", false},
        {"25", "23:59:50:00", 11, "00:00:00:00", false},
        {"29.97", "23:59:50:00", 8, "00:00:00:00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fps) + " " + c.first + " + " + std::to_string(c.dur));
        Cliplist list{at(c.fps, c.first, c.dur, "A.MP4"), at(c.fps, c.second, 5, "B.MP4")};
        checkspanned(list);
        EXPECT_EQ(list[0].ismaster, c.joins);
        EXPECT_EQ(list[1].spanned, c.joins);
    }

    // The running end goes on past midnight for a third clip.
    Cliplist three{at("25", "23:59:50:00", 10, "A.MP4"), at("25", "00:00:00:00", 30, "B.MP4"),
                   at("25", "00:00:30:00", 5, "C.MP4")};
    checkspanned(three);
    EXPECT_EQ(three[0].xtraclips, (std::vector<std::size_t>{1, 2}));
}

namespace {

// Joining as the rule says it, clip by clip against every later clip of its folder run.
Cliplist joinedOneByOne(Cliplist list) {
    for (Clipclass& c : list) {
        c.spanned = c.ismaster = false;
        c.xtraclips.clear();
    }
    const auto folder = [&](std::size_t i) { return QFileInfo(list[i].fullpath).path(); };
    for (std::size_t i = 0; i < list.size(); ++i) {
        Clipclass& e = list[i];
        if (e.spanned || !e.dur)
            continue;
        const double day = Timecode::fromFrames(e.fps, Timecode(e.fps).framesPerDay()).secs();
        double end = e.tcassecs + *e.dur;
        for (std::size_t j = i + 1; j < list.size() && folder(j) == folder(i); ++j) {
            if (!list[j].dur)
                continue;
            const double d = std::fmod(std::fmod(end - list[j].tcassecs, day) + day, day);
            if (std::min(d, day - d) < 1.0) {
                list[j].spanned = e.ismaster = true;
                e.xtraclips.push_back(j);
                end += *list[j].dur;
            }
        }
    }
    return list;
}

} // namespace

// Cards with many clips: runs that follow on, repeated starts (clips without timecode),
// takes over midnight, unknown durations, several rates and folders; the joins are those of
// the rule applied clip by clip.
TEST(Spanned, LargeCardsJoinAsClipByClip) {
    std::mt19937 random(7);
    const char* rates[] = {"25", "29.97", "23.976"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Cliplist list;
        double end = 86390;
        const int count = 50 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            const int kind = static_cast<int>(random() % 6);
            double start = kind == 0   ? 0                              // no timecode
                           : kind == 1 ? std::fmod(end, 86400.0)        // follows on
                           : kind == 2 ? std::fmod(end + 0.97, 86400.0) // just joins
                           : kind == 3 ? std::fmod(end + 1.0, 86400.0)  // just misses
                                       : static_cast<double>(random() % 86400);
            std::optional<double> dur =
                (random() % 10 == 0) ? std::nullopt : std::optional<double>(0.3 + random() % 40);
            Clipclass c =
                clip(QString("/card/%1/C%2.MP4").arg(random() % 20 == 0 ? i : round % 3).arg(i),
                     start, dur);
            c.fps = rates[random() % 3];
            if (dur)
                end = start + *dur;
            list.push_back(c);
        }
        const Cliplist expected = joinedOneByOne(list);
        checkspanned(list);
        int joins = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i].xtraclips, expected[i].xtraclips) << "record " << i;
            ASSERT_EQ(list[i].spanned, expected[i].spanned) << "record " << i;
            ASSERT_EQ(list[i].ismaster, expected[i].ismaster) << "record " << i;
            joins += static_cast<int>(list[i].xtraclips.size());
        }
        EXPECT_GT(joins, 0);
    }
}
