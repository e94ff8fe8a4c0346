/*
 * Checks how the clips of a card are joined into recordings that the camera split over several
 * files. The tests build clip lists by hand, run `checkspanned` on them, and read the result from
 * the same records: the first clip of a run holds the list positions of its followers, and the
 * followers are flagged as continuations. The early tests fix the timing rules, including
 * midnight, and a randomised one compares the joins with a plain search over frames. The later
 * ones add recording dates, cameras, picture formats and file naming, and also compare the note
 * that tells the user why a clip was or was not joined.
 */
#include "clips/spanned.h"
#include "timecode/timecode.h"

#include <QFileInfo>

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A clip at 25 fps starting `start` seconds into the day.
Clipclass clip(const QString& path, double start, std::optional<double> dur) {
    // The start goes into both `tc` and `tcassecs`, and `tc` is written in 25 fps labels: 4500.48
    // s becomes 01:15:00:12. A test that changes `fps` afterwards has to rewrite `tc` as well.
    Clipclass c;
    c.fullpath = path;
    c.fn = QFileInfo(path).fileName();
    c.fps = "25";
    c.tc = Timecode::fromSeconds(c.fps, start).toString();
    c.tcassecs = start;
    c.dur = dur;
    return c;
}

// `tcassecs` stays 0 here, the same as for a clip that really starts at midnight, so only the text
// in `tc` tells the two apart.
Clipclass untimed(const QString& path, std::optional<double> dur) {
    Clipclass c = clip(path, 0, dur);
    c.tc = "no TC";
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
    // The followers are positions in the list, in running order, and the first clip holds the
    // whole run: C is entered under A although it starts where B ends.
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
    // A frame at 25 fps lasts 0.04 s. A start may be one frame late, so 10.04 joins after an end
    // at 10 and 10.08 does not. On the early side the sound may run on past the picture: an end at
    // 10.12 is three frames after the next start and still joins, while 10.16 is four and does
    // not.
    const Case cases[] = {
        {"another folder between ends the scan",
         {clip("/card/A/1.MP4", 0, 10), clip("/card/B/2.MP4", 10, 5), clip("/card/A/3.MP4", 10, 5)},
         {{}, {}, {}}},
        {"a clip that does not match does not end the scan",
         {clip("/c/1.MP4", 0, 10), clip("/c/2.MP4", 500, 5), clip("/c/3.MP4", 10, 5)},
         {{2}, {}, {}}},
        {"a start one frame late joins",
         {clip("/c/1.MP4", 0, 10), clip("/c/2.MP4", 10.04, 5)},
         {{1}, {}}},
        {"a start two frames late does not",
         {clip("/c/1.MP4", 0, 10), clip("/c/2.MP4", 10.08, 5)},
         {{}, {}}},
        {"a start up to the sound's run-on early joins",
         {clip("/c/1.MP4", 0, 10.12), clip("/c/2.MP4", 10, 5)},
         {{1}, {}}},
        {"a start further before the end does not",
         {clip("/c/1.MP4", 0, 10.16), clip("/c/2.MP4", 10, 5)},
         {{}, {}}},
        {"clips without timecode never join, however short",
         {untimed("/c/1.MP4", 0.5), untimed("/c/2.MP4", 5), untimed("/c/3.MP4", 5)},
         {{}, {}, {}}},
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
        // A clip is a master exactly when it has followers, so a single clip is neither master nor
        // continuation.
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].xtraclips, c.xtra[i]) << "record " << i;
            EXPECT_EQ(list[i].ismaster, !c.xtra[i].empty()) << "record " << i;
        }
        // Exactly the listed followers are continuations.
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The expected continuations are derived from the `xtra` lists, so a new case needs no
            // separate column for them.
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
    // An empty list has no last record, so it must come through without any element being reached
    // for.
    Cliplist none;
    checkspanned(none);
    EXPECT_TRUE(none.empty());
}

// Starts are times of day: a take recorded over midnight goes on at 00:00:00:00.
TEST(Spanned, ATakeRunsAcrossMidnight) {
    // `clip` writes its timecode at 25 fps, so `fps` and `tc` are replaced here with the case's
    // own. The start in seconds comes from the same pair, which keeps the three in agreement.
    const auto at = [](const char* fps, const char* tc, double dur, const char* name) {
        Clipclass c = clip(QString("/card/") + name, Timecode(fps, tc).secs(), dur);
        c.fps = fps;
        c.tc = tc;
        return c;
    };
    // Ends and starts are compared around the day. At 25 fps, 10.04 s from 23:59:50:00 ends at
    // 00:00:00:01, and a start at 23:59:59:24 lies two frames before that, within the sound's
    // run-on. With 10.08 s the end is 00:00:00:02, and 23:59:59:23 is four frames before it, one
    // too many.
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
        {"25", "23:59:50:00", 10.04, "00:00:00:00", true},
        // An end just past midnight meets a start just before it.
        {"25", "23:59:50:00", 10.04, "23:59:59:24", true},
        {"25", "23:59:50:00", 10.04, "00:00:00:01", true},
        // The frame rule holds across midnight as well.
        {"25", "23:59:50:00", 9.92, "00:00:00:00", false},
        {"25", "23:59:50:00", 10.08, "23:59:59:23", false},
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
    // A ends at 00:00:00:00 and B's 30 s bring the end to 00:00:30:00, where C starts. C therefore
    // belongs to A's run.
    checkspanned(three);
    EXPECT_EQ(three[0].xtraclips, (std::vector<std::size_t>{1, 2}));
}

// Cards with many clips: runs that follow on to the frame, starts a frame or two off,
// repeated starts, takes over midnight, unknown durations, several rates and folders. Every
// join is one a scan of all pairs finds, no clip is in two runs, and every pair that nothing
// else competes for is joined.
TEST(Spanned, LargeCardsJoinAsAScanOfAllPairs) {
    // The fixed seed makes the same cards on every run, so a failing round can be repeated.
    // Adding, removing or moving a call to `random` changes the cards drawn after it.
    std::mt19937 random(7);
    const char* rates[] = {"25", "29.97", "23.976"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Cliplist list;
        QString rate = "25";
        // Starting ten seconds before midnight lets takes that follow on early in a round cross
        // into the next day.
        qint64 end = Timecode(rate, "23:59:50:00").frames; // frames at `rate`
        const int count = 50 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            // Kinds 0 to 3 aim at the running end with the offset of that index; 4 to 6 pick a new
            // rate and a start anywhere in the day.
            const int kind = static_cast<int>(random() % 7);
            // Follows on, a frame late, two frames late (misses), a frame early; else anywhere.
            const qint64 offsets[] = {0, 1, 2, -1};
            if (kind >= 4)
                rate = rates[random() % 3];
            const Timecode at(rate);
            qint64 start =
                kind < 4 ? end + offsets[kind] : static_cast<qint64>(random() % at.framesPerDay());
            // The remainder of a negative number is negative in C++, so a day is added before the
            // second remainder. At 25 fps a start of -1 becomes 2159999, the last frame of the
            // day.
            start = ((start % at.framesPerDay()) + at.framesPerDay()) % at.framesPerDay();
            const qint64 length = 8 + static_cast<qint64>(random() % 1000);
            std::optional<double> dur = Timecode::fromFrames(rate, length).secs();
            if (random() % 10 == 0)
                dur.reset();
            // About one clip in twenty goes to a folder numbered after itself, which breaks up the
            // card's run of one folder. The start passed here is 0 and `tcassecs` keeps it; the
            // real start is put into `tc` below.
            Clipclass c = clip(
                QString("/card/%1/C%2.MP4").arg(random() % 20 == 0 ? i : round % 3).arg(i), 0, dur);
            c.fps = rate;
            c.tc = random() % 12 == 0 ? "no TC" : Timecode::fromFrames(rate, start).toString();
            // A clip of unknown duration leaves `end` as it was, so the next one may aim at the
            // end of an earlier clip.
            if (dur)
                end = start + length;
            list.push_back(c);
        }
        // Every pair that meets within a frame (or the sound's run-on before it), by brute
        // force over frames.
        std::vector<std::vector<std::size_t>> after(list.size()), before(list.size());
        const auto folder = [&](std::size_t i) { return QFileInfo(list[i].fullpath).path(); };
        const auto timed = [&](std::size_t i) { return list[i].dur && list[i].tc.contains(':'); };
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!timed(i))
                continue;
            const Clipclass& e = list[i];
            const Timecode from(e.fps, e.tc);
            const qint64 day = from.framesPerDay();
            // This is the first frame past the clip, and it may lie beyond the end of the day; the
            // gap below wraps it.
            const qint64 ends = from.frames + from.float_to_frames(*e.dur);
            // The sound may run on for 0.05 s, rounded up to whole frames: 1.25 frames at 25 fps
            // become 2, and the other two rates give 2 as well.
            const qint64 runOn = static_cast<qint64>(std::ceil(0.05 * e.fps.toDouble()));
            // The folder condition ends the search at the first clip from elsewhere, even if clips
            // of this folder come again later.
            for (std::size_t j = i + 1; j < list.size() && folder(j) == folder(i); ++j) {
                if (!timed(j) || list[j].fps != e.fps)
                    continue;
                // The shortest signed distance around the day, positive when the start is late.
                // With a day of 2160000 frames, an end at 2160001 and a start at 2159999 give -2,
                // and an end at 2160000 and a start at 0 give 0.
                const qint64 gap =
                    ((Timecode(e.fps, list[j].tc).frames - ends + day / 2) % day + day) % day -
                    day / 2;
                if (gap <= 1 && gap >= -(1 + runOn)) {
                    after[i].push_back(j);
                    before[j].push_back(i);
                }
            }
        }
        checkspanned(list);
        // Each clip counts once for itself and once for each list it appears in. A clip on its own
        // or at the head of a run ends at 1, a continuation at 2, and one claimed by two runs
        // would reach 3.
        std::vector<int> runsOf(list.size(), 0);
        int joins = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            ++runsOf[i];
            std::size_t previous = i;
            for (std::size_t j : list[i].xtraclips) {
                ++runsOf[j];
                // The pair is checked against the follower before it, not against the head of the
                // run, because each part must begin where the part before it ends.
                ASSERT_TRUE(std::count(after[previous].begin(), after[previous].end(), j))
                    << previous << " -> " << j;
                previous = j;
                ++joins;
            }
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(runsOf[i], list[i].spanned ? 2 : 1) << "record " << i;
            // Only a pair with one possible follower and one possible predecessor has to be
            // joined. Where several clips compete, leaving them apart is also accepted.
            if (after[i].size() == 1 && before[after[i][0]].size() == 1)
                ASSERT_TRUE(list[after[i][0]].spanned && (list[i].ismaster || list[i].spanned))
                    << i << " -> " << after[i][0];
            // Every clip after the first of its folder says why it was or was not joined.
            if (i > 0 && folder(i) == folder(i - 1))
                ASSERT_FALSE(list[i].joinNote.isEmpty()) << "record " << i;
        }
        // Without this a version that joined nothing could pass most of the checks above.
        EXPECT_GT(joins, 0);
    }
}

namespace {

// Everything but size and sound is the same for each clip, so a case that changes one property
// tests that property alone. An empty `audio` gives a clip without sound.
ClipKind kindOf(const QString& size, const QString& audio = "aac") {
    ClipKind kind;
    kind.known = true;
    PictureKind picture;
    picture.codec = "h264";
    picture.profile = "High";
    picture.width = size.section('x', 0, 0).toInt();
    picture.height = size.section('x', 1, 1).toInt();
    picture.rate = "25";
    picture.fieldOrder = "progressive";
    kind.picture = picture;
    if (!audio.isEmpty())
        kind.sound.push_back({audio, 48000, "stereo"});
    return kind;
}

// A clip of a card: starts at `start` s of timecode, lasts `dur` s, recorded at `recorded`
// (seconds of 2024-03-10, UTC) when given.
Clipclass take(const QString& name, double start, double dur, std::optional<double> recorded,
               const QString& size = "1920x1080") {
    Clipclass c = clip("/card/" + name, start, dur);
    c.fps = "25";
    c.kind = kindOf(size);
    // This asks whether a date was given, not whether it is nonzero: a `recorded` of 0 is midnight
    // of that day and is stored.
    if (recorded)
        c.recorded = 1710028800.0 + *recorded;
    return c;
}

std::vector<std::vector<std::size_t>> runsOf(const Cliplist& list) {
    std::vector<std::vector<std::size_t>> runs;
    for (const Clipclass& c : list)
        runs.push_back(c.xtraclips);
    return runs;
}

} // namespace

// Record-run timecode: each take starts where the last one ended, but the takes were
// recorded minutes apart. Chapters of one recording are stamped at their own start, at their
// own end, or all with the recording's start, and join.
TEST(Spanned, RecordingDatesTellChaptersFromTakes) {
    using Runs = std::vector<std::vector<std::size_t>>;
    // With 60 s takes stamped 0 and 240, the second was begun 180 s after the first ended, hence
    // the 3 min in the note. Stamps at the chapters' ends differ by the later clip's length: 60,
    // 120, then 140 for a last part of 20 s. Stamps need not agree exactly, as the 61 after a 60 s
    // chapter and the 5, 5, 6 show.
    const struct {
        const char* name;
        Cliplist list;
        Runs runs;
        QString secondNote;
    } cases[] = {
        {"separate takes on record-run timecode",
         {take("C0001.MP4", 3600, 60, 0), take("C0002.MP4", 3660, 60, 240),
          take("C0003.MP4", 3720, 60, 480)},
         {{}, {}, {}},
         "not joined: recorded 3 min after the previous take ended"},
        {"chapters stamped at their own start",
         {take("C0001.MP4", 3600, 60, 0), take("C0002.MP4", 3660, 60, 61),
          take("C0003.MP4", 3720, 20, 120)},
         {{1, 2}, {}, {}},
         "joined to C0001.MP4"},
        {"chapters stamped at their own end", // the last one is shorter
         {take("GH010777.MP4", 3600, 60, 60), take("GH020777.MP4", 3660, 60, 120),
          take("GH030777.MP4", 3720, 20, 140)},
         {{1, 2}, {}, {}},
         "joined to GH010777.MP4"},
        {"chapters stamped with the recording's start",
         {take("GH010777.MP4", 3600, 60, 5), take("GH020777.MP4", 3660, 60, 5),
          take("GH030777.MP4", 3720, 20, 6)},
         {{1, 2}, {}, {}},
         "joined to GH010777.MP4"},
        {"a date on one side only does not decide",
         {take("C0001.MP4", 3600, 60, 0), take("C0002.MP4", 3660, 60, std::nullopt)},
         {{1}, {}},
         "joined to C0001.MP4"},
        {"a neighbour of another picture size is not joined, and the run goes on past it",
         {take("C0001.MP4", 3600, 60, std::nullopt),
          take("C0002.MP4", 3660, 60, std::nullopt, "1280x720"),
          take("C0003.MP4", 3660, 60, std::nullopt)},
         {{2}, {}, {}},
         "not joined: 1280x720, the run is 1920x1080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cliplist list = c.list;
        checkspanned(list);
        EXPECT_EQ(runsOf(list), c.runs);
        // Only the second record's note is compared, so a case has to put the clip it is about in
        // that place.
        EXPECT_EQ(list[1].joinNote, c.secondNote);
    }
}

// What makes a clip the next part of a recording: its first frame within a frame of the
// last one's end, one rate, one camera, and the camera's naming where it has one.
TEST(Spanned, WhatContinuesARecording) {
    // These helpers take the clip by value and return the changed copy, so they can be wrapped
    // around `take` inside the table.
    const auto serial = [](Clipclass c, const QString& number) {
        c.camera.make = "Canon";
        c.camera.serial = number;
        return c;
    };
    // Only `ownRate` changes while `fps` stays 25, and the timecode is rewritten in the labels of
    // the new rate. The clip still starts at the same second, so the rate is what keeps it apart.
    const auto atRate = [](Clipclass c, const QString& rate) {
        c.ownRate = rate;
        c.tc = Timecode::fromSeconds(rate, c.tcassecs).toString();
        return c;
    };
    const auto fields = [](Clipclass c, const QString& order) {
        c.kind.picture->fieldOrder = order;
        return c;
    };
    // The container's duration runs on with the sound; `dur` rounds it to 1/25 s.
    const auto soundRunsOn = [](Clipclass c, double seconds) {
        // A 1 s picture with 0.03 s more sound gives 1.03 s, or 25.75 frames, which rounds to 26
        // and a `dur` of 1.04. The next chapter then starts one frame before the end that `dur`
        // suggests.
        c.containerSeconds = *c.dur + seconds;
        c.dur = std::round(*c.containerSeconds * 25) / 25;
        return c;
    };
    // A start of 3610.5 s becomes "01:00:10.500": the first eight characters of the whole second's
    // timecode, then milliseconds after a point in place of frames.
    const auto clock = [](Clipclass c) { // "HH:MM:SS.mmm": a clock's, not frame-accurate
        c.tc = QString("%1.%2")
                   .arg(Timecode::fromSeconds("25", std::floor(c.tcassecs)).toString().left(8))
                   .arg(std::llround(std::fmod(c.tcassecs, 1.0) * 1000), 3, 10, QChar('0'));
        return c;
    };
    using Runs = std::vector<std::vector<std::size_t>>;
    // The notes give short gaps in frames and long ones in minutes: a start at 3610.48 after an
    // end at 3610 is 0.48 * 25 = 12 frames late, and one at 4210 is 600 s late, 10 min. The cases
    // that meet to the frame show what can still keep clips apart, while the GoPro clock case
    // joins across half a second because the names say it continues.
    const struct {
        const char* name;
        Cliplist list;
        Runs runs;
        // The position of the clip whose note is compared. In the three-chapter case it is 2, and
        // the note names the part just before it, GX021234, although the run is held by GX011234.
        std::size_t noted;
        QString note;
    } cases[] = {
        {"two cameras on jam-synced timecode, the second take half a second later",
         {take("A_0001.MP4", 3600, 10, std::nullopt),
          take("B_0001.MP4", 3610.48, 10, std::nullopt)},
         {{}, {}},
         1,
         "not joined: it starts 12 frames after A_0001.MP4 ends"},
        {"a take that misses the end by one second",
         {take("C0001.MP4", 3600, 10, std::nullopt), take("C0002.MP4", 3611, 10, std::nullopt)},
         {{}, {}},
         1,
         "not joined: it starts 25 frames after C0001.MP4 ends"},
        {"a take minutes later",
         {take("C0001.MP4", 3600, 10, std::nullopt), take("C0002.MP4", 4210, 10, std::nullopt)},
         {{}, {}},
         1,
         "not joined: it starts 10 min after C0001.MP4 ends"},
        {"to the frame, but from another camera",
         {serial(take("A001.MP4", 3600, 10, std::nullopt), "013021000412"),
          serial(take("A002.MP4", 3610, 10, std::nullopt), "013021000413")},
         {{}, {}},
         1,
         "not joined: camera serial 013021000413, the run's 013021000412"},
        {"to the frame, one camera",
         {serial(take("A001.MP4", 3600, 10, std::nullopt), "013021000412"),
          serial(take("A002.MP4", 3610, 10, std::nullopt), "013021000412")},
         {{1}, {}},
         1,
         "joined to A001.MP4"},
        {"to the frame at another rate",
         {take("C0001.MP4", 3600, 10, std::nullopt),
          atRate(take("C0002.MP4", 3610, 10, std::nullopt), "50")},
         {{}, {}},
         1,
         "not joined: it runs at 50 fps, C0001.MP4 at 25 fps"},
        {"to the frame at a drop-frame rate",
         {take("C0001.MP4", 3600, 10, std::nullopt),
          atRate(take("C0002.MP4", 3610, 10, std::nullopt), "29.97d")},
         {{}, {}},
         1,
         "not joined: it runs at 29.97 fps, C0001.MP4 at 25 fps"},
        {"to the frame with another field order",
         {fields(take("C0001.MP4", 3600, 10, std::nullopt), "top first"),
          fields(take("C0002.MP4", 3610, 10, std::nullopt), "bottom first")},
         {{}, {}},
         1,
         "not joined: bottom first, the run is top first"},
        {"a new GoPro recording whose timecode runs on",
         {take("GH010060.MP4", 3600, 60, std::nullopt),
          take("GH010061.MP4", 3660, 60, std::nullopt)},
         {{}, {}},
         1,
         "not joined: by GoPro's naming it is a new recording (file 0061), not a chapter of "
         "GH010060.MP4"},
        {"three GoPro chapters of one second, sound running on past each picture",
         {soundRunsOn(take("GX011234.MP4", 3600, 1, std::nullopt), 0.03),
          soundRunsOn(take("GX021234.MP4", 3601, 1, std::nullopt), 0.03),
          soundRunsOn(take("GX031234.MP4", 3602, 1, std::nullopt), 0.03)},
         {{1, 2}, {}, {}},
         2,
         "joined to GX021234.MP4"},
        {"an older GoPro's first file and its chapter",
         {take("GOPR0777.MP4", 3600, 60, std::nullopt),
          take("GP010777.MP4", 3660, 60, std::nullopt)},
         {{1}, {}},
         1,
         "joined to GOPR0777.MP4"},
        {"a GoPro chapter skipped",
         {take("GH010777.MP4", 3600, 60, std::nullopt),
          take("GH030777.MP4", 3660, 60, std::nullopt)},
         {{}, {}},
         1,
         "not joined: by GoPro's naming it is not the chapter after GH010777.MP4"},
        {"AVCHD files numbered on, and one out of sequence",
         {take("00001.MTS", 3600, 60, std::nullopt), take("00002.MTS", 3660, 60, std::nullopt),
          take("00004.MTS", 3720, 60, std::nullopt)},
         {{1}, {}, {}},
         2,
         "not joined: by AVCHD's numbering it is not the file after 00002.MTS"},
        {"a camera file after a GoPro chapter",
         {take("GH010777.MP4", 3600, 60, std::nullopt), take("C0001.MP4", 3660, 60, std::nullopt)},
         {{}, {}},
         1,
         "not joined: it is not named as the GoPro part after GH010777.MP4"},
        {"clock timecode joins within a second where GoPro's naming says so",
         {clock(take("GH010777.MP4", 3600, 10, std::nullopt)),
          clock(take("GH020777.MP4", 3610.5, 10, std::nullopt))},
         {{1}, {}},
         1,
         "joined to GH010777.MP4"},
        {"clock timecode without a naming scheme does not join",
         {clock(take("C0001.MP4", 3600, 10, std::nullopt)),
          clock(take("C0002.MP4", 3610, 10, std::nullopt))},
         {{}, {}},
         1,
         "not joined: its timecode is not frame-accurate, and no camera naming says it is the "
         "next part of C0001.MP4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cliplist list = c.list;
        checkspanned(list);
        EXPECT_EQ(runsOf(list), c.runs);
        EXPECT_EQ(list[c.noted].joinNote, c.note);
    }
}

// Of two clips that could follow A, the one within a frame of its end wins over one that
// only the sound's run-on lets in; names do not decide here.
TEST(Spanned, TheCandidateWithinAFrameWinsOverOneFurther) {
    // A ends at 3610. B starts right there, while C starts two frames earlier, which only the
    // allowance for sound lets in. C comes later in the list, so this does not test what happens
    // when the weaker candidate is met first.
    Cliplist list{take("A.MOV", 3600, 10, std::nullopt), take("B.MOV", 3610, 5, std::nullopt),
                  take("C.MOV", 3609.92, 5, std::nullopt)};
    checkspanned(list);
    EXPECT_EQ(runsOf(list), (std::vector<std::vector<std::size_t>>{{1}, {}, {}}));
    EXPECT_EQ(list[2].joinNote, "not joined: A.MOV continues in B.MOV");
}

// Two cameras on one timecode: 001A and 002A are one camera's, 001B and 002B the other's.
TEST(Spanned, EachClipContinuesOneRunOfItsOwnFamily) {
    Cliplist cameras{
        take("001A.MOV", 3600, 60, std::nullopt), take("001B.MOV", 3600, 60, std::nullopt),
        take("002A.MOV", 3660, 60, std::nullopt), take("002B.MOV", 3660, 60, std::nullopt)};
    checkspanned(cameras);
    // By timing alone either second part could follow either first part, since both first parts
    // end at 3660. The letter in the name settles it, and the two runs interleave in the list.
    EXPECT_EQ(runsOf(cameras), (std::vector<std::vector<std::size_t>>{{2}, {3}, {}, {}}));
    EXPECT_EQ(cameras[3].joinNote, "joined to 001B.MOV");

    // Names that do not tell the cameras apart: no guess, and the reason says so.
    Cliplist alike{take("CAM_1.MOV", 3600, 60, std::nullopt),
                   take("CAM_2.MOV", 3600, 60, std::nullopt),
                   take("CAM_3.MOV", 3660, 60, std::nullopt)};
    checkspanned(alike);
    EXPECT_EQ(runsOf(alike), (std::vector<std::vector<std::size_t>>{{}, {}, {}}));
    // Here two clips end where one starts, and in the next list one ends where two start. Both are
    // left apart, and the note of the later clip says which side was unclear.
    EXPECT_EQ(alike[2].joinNote, "not joined: it could continue CAM_1.MOV or CAM_2.MOV");

    // One clip that two later ones could continue: neither is taken.
    Cliplist fork{take("A.MOV", 3600, 60, std::nullopt), take("B.MOV", 3660, 60, std::nullopt),
                  take("C.MOV", 3660, 30, std::nullopt)};
    checkspanned(fork);
    EXPECT_EQ(runsOf(fork), (std::vector<std::vector<std::size_t>>{{}, {}, {}}));
    EXPECT_EQ(fork[1].joinNote, "not joined: A.MOV could continue in several clips");
}

TEST(Spanned, NamingFamilies) {
    // Runs of digits become one #, so numbers of any length fall into one family, and folder and
    // extension are dropped. GoPro names are reduced to the file number instead, without prefix
    // and chapter, so that old and new forms of one recording meet.
    const std::pair<const char*, const char*> cases[] = {
        {"GH010777.MP4", "GoPro 0777"},
        {"GX030777.MP4", "GoPro 0777"},
        {"GOPR0777.MP4", "GoPro 0777"},
        {"GP010777.MP4", "GoPro 0777"},
        {"C0001.MP4", "C#"},
        {"001A.MOV", "#A"},
        {"00012.MTS", "#"},
        {"/card/A001C002_240310.mov", "A#C#_#"},
    };
    for (const auto& [name, family] : cases)
        EXPECT_EQ(familyOf(name), family) << name;
}
