#include "plan/cardplan.h"
#include "render/collisions.h"
#include "render/concatlist.h"
#include "render/jobcount.h"
#include "render/outputplace.h"
#include "render/progress.h"
#include "render/summary.h"
#include "support/plainsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(ConcatList, QuotesEveryPathAndEscapesApostrophes) {
    const auto text = concatListText({"/a/it's here.mp4", "C:\\clips\\Été.MTS", "/plain.mp4"});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "file '/a/it'\\''s here.mp4'\n"
                     "file 'C:\\clips\\Été.MTS'\n"
                     "file '/plain.mp4'\n");
}

TEST(ConcatList, RefusesPathsWithLineBreaks) {
    EXPECT_FALSE(concatListText({"/a/ok.mp4", "/a/two\nlines.mp4"}).has_value());
    EXPECT_FALSE(concatListText({"/a/cr\r.mp4"}).has_value());
}

MediaFacts part(double picture, double longest, double videoStart = 0, double fileStart = 0) {
    MediaFacts f;
    StreamFacts video;
    video.type = "video";
    video.duration = picture;
    video.startTime = videoStart;
    StreamFacts audio;
    audio.type = "audio";
    audio.duration = longest;
    f.streams = {video, audio};
    f.formatDuration = longest;
    f.formatStart = fileStart;
    return f;
}

TEST(ConcatList, PartsArePlacedByTheirPictureAndTheLastKeepsItsSound) {
    // Audio 24 ms longer than the picture in each part, as AAC ends on whole blocks.
    const QStringList paths{"/a/GX010001.MP4", "/a/it's 2.MP4", "/a/GX030001.MP4"};
    const auto parts =
        placeByPicture(paths, {part(1.0, 1.024), part(1.001, 1.024), part(1, 1.024)});
    const auto text = placedListText(parts);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "file '/a/GX010001.MP4'\n"
                     "duration 1.000000\n"
                     "outpoint 1.000000\n"
                     "file '/a/it'\\''s 2.MP4'\n"
                     "duration 1.001000\n"
                     "outpoint 1.001000\n"
                     "file '/a/GX030001.MP4'\n");
}

TEST(ConcatList, APictureStartingAfterItsFileIsPlacedOnItsOwnTime) {
    // MPEG-TS parts whose sound starts 0.1 s before the picture: the next part's picture
    // must still follow this one's last frame.
    const auto parts =
        placeByPicture({"/1.mts", "/2.mts"}, {part(2.0, 2.2, 1.5, 1.4), part(2.0, 2.2, 1.5, 1.4)});
    ASSERT_TRUE(parts[0].duration && parts[0].outpoint);
    EXPECT_NEAR(*parts[0].duration, 2.0, 1e-9);
    EXPECT_NEAR(*parts[0].outpoint, 3.5, 1e-9);
    // A part without a known picture keeps the concat input's own placement.
    MediaFacts unknown = part(0, 1);
    unknown.streams[0].duration.reset();
    unknown.formatDuration.reset();
    const auto loose = placeByPicture({"/1.mp4", "/2.mp4"}, {unknown, part(1, 1)});
    EXPECT_FALSE(loose[0].duration || loose[0].outpoint);
}

TEST(Collisions, SameOutputFromTwoFoldersIsFoundOnceWithAllItsClips) {
    const std::vector<PlannedOutput> outputs{{"/in/A/C0001.MP4", "/out/C0001.mov"},
                                             {"/in/A/C0002.MP4", "/out/C0002.mov"},
                                             {"/in/B/C0001.MP4", "/out/C0001.mov"},
                                             {"/in/C/c0001.mp4", "/out/./c0001.MOV"}};
    const auto found = findCollisions(outputs);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outputPath, "/out/C0001.mov");
    EXPECT_EQ(found[0].sources,
              QStringList({"/in/A/C0001.MP4", "/in/B/C0001.MP4", "/in/C/c0001.mp4"}));
    const QString message = collisionMessage(found);
    EXPECT_TRUE(message.contains("C0001.mov"));
    EXPECT_TRUE(message.contains("/in/B/C0001.MP4"));
}

TEST(Collisions, DistinctOutputsAndComposedFormsOfOneName) {
    EXPECT_TRUE(findCollisions({{"/a.mp4", "/out/a.mov"}, {"/b.mp4", "/out/b.mov"}}).empty());
    // "é" precomposed and as e + combining accent name one file on macOS.
    const QString composed = QString::fromUtf8("/out/\xC3\xA9t\xC3\xA9.mov");
    const QString decomposed = QString::fromUtf8("/out/e\xCC\x81te\xCC\x81.mov");
    EXPECT_EQ(findCollisions({{"/1.mp4", composed}, {"/2.mp4", decomposed}}).size(), 1u);
}

// A .mov source rendered into its own folder with no naming added gets its own name back.
TEST(Collisions, OutputsThatWouldReplaceASourceClip) {
    const QStringList sources{"/card/IMG_0001.MOV", "/card/IMG_0002.mov", "/card/C0001.MP4",
                              "/card/C0002.MP4"};
    const std::vector<PlannedOutput> outputs{
        {"/card/IMG_0001.MOV", "/card/IMG_0001.mov"}, // its own file (names fold case)
        {"/card/IMG_0002.mov", "/out/IMG_0002.mov"},  // elsewhere: fine
        {"/card/C0001.MP4", "/card/./IMG_0002.mov"},  // another source's name in its folder
        {"/card/C0002.MP4", "/card/C0002.mov"},       // no source of that name
    };
    const auto found = findSourceReplacements(outputs, sources);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].outputPath, "/card/IMG_0001.mov");
    EXPECT_EQ(found[0].sources, QStringList{"/card/IMG_0001.MOV"});
    EXPECT_EQ(found[1].outputPath, "/card/./IMG_0002.mov");
    EXPECT_EQ(found[1].sources, QStringList{"/card/C0001.MP4"});
    EXPECT_TRUE(findSourceReplacements({outputs[1], outputs[3]}, sources).empty());

    const QString message = collisionMessage({}, found);
    EXPECT_TRUE(message.contains("replace a source clip"));
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators("/card/IMG_0001.mov")));
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators("/card/C0001.MP4")));
    EXPECT_FALSE(message.contains("same output file"));
    // Both kinds in one message.
    const QString both = collisionMessage(findCollisions({outputs[0], outputs[0]}), found);
    EXPECT_TRUE(both.contains("same output file") && both.contains("replace a source clip"));
}

TEST(Collisions, OutputsAlreadyOnDiskAreFoundAndListedInTheQuestion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kept = dir.filePath("it's A001.mov");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QStringList found =
        existingOutputs({{"/in/A001.MP4", kept}, {"/in/A002.MP4", dir.filePath("A002.mov")}});
    EXPECT_EQ(found, QStringList{kept});
    const QString one = replaceQuestion(found);
    EXPECT_TRUE(one.contains(QDir::toNativeSeparators(kept)));
    EXPECT_TRUE(one.contains("replace it (a new checksum history starts"));
    EXPECT_FALSE(one.contains("new folder")) << "offered only with the folder it would be";
    const QString offered = replaceQuestion(found, "/out (2)");
    EXPECT_TRUE(offered.contains("Render into a new folder (" +
                                 QDir::toNativeSeparators("/out (2)") + ")"));

    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << QString("/out/C%1.mov").arg(i, 4, 10, QChar('0'));
    const QString text = replaceQuestion(many);
    EXPECT_TRUE(text.startsWith("12 outputs are already in the folder, or in its record"));
    EXPECT_TRUE(text.contains("C0009.mov"));
    EXPECT_FALSE(text.contains("C0010.mov"));
    EXPECT_TRUE(text.contains("and 2 more"));

    // The new folder is the first free one beside the output folder, whatever its name holds.
    const QString out = dir.filePath("Day 1 \"B\"");
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(out + " (2)"));
    EXPECT_EQ(freeSiblingFolder(out), out + " (3)");
    EXPECT_EQ(freeSiblingFolder(out + "/"), out + " (3)");
}

namespace {

Settings joining(bool on) {
    Settings s;
    s.spanGoPro = on;
    return s;
}

std::vector<std::size_t> pendingOutputs(const Cliplist& list, bool join) {
    return pendingFirstParts(list, joining(join));
}

// A take of three parts (0 joined with 1 and 2) and a single clip (3).
Cliplist take() {
    Cliplist list(4);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].fullpath = QString("/card/C%1.MP4").arg(i);
        list[i].fps = list[i].ownRate = "25";
        list[i].streams = {SourceStream{}};
    }
    list[0].ismaster = true;
    list[0].xtraclips = {1, 2};
    list[1].spanned = list[2].spanned = true;
    return list;
}

} // namespace

TEST(Pending, JoinedContinuationsGoIntoTheirRunsOutputOnlyWhenJoining) {
    Cliplist list = take();
    EXPECT_EQ(pendingOutputs(list, true), (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(pendingOutputs(list, false), (std::vector<std::size_t>{0, 1, 2, 3}));
    // Once the run's first clip is written alone, its continuations are outputs of their own.
    list[0].render_done = true;
    EXPECT_EQ(pendingOutputs(list, true), (std::vector<std::size_t>{1, 2, 3}));
    list[1].render_done = list[2].render_done = list[3].render_done = true;
    EXPECT_TRUE(pendingOutputs(list, true).empty());
}

// Renders a take of three parts (0 joined with 1 and 2) and a single clip (3): `written`
// outputs with the first join setting, a stop during the next one, then the rest with the
// second setting. Every clip must end up in exactly one output.
struct ToggleCase {
    bool joinFirst;
    int written; // outputs finished before the stop
    bool joinThen;
};

class JoinToggle : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(JoinToggle, EveryClipEndsUpInExactlyOneOutput) {
    const ToggleCase& t = GetParam();
    Cliplist list = take();
    std::vector<int> outputsOf(list.size(), 0);
    // Writes up to `outputs` of the plan's pending outputs (all when negative), as the window
    // marks what the queue reports written; a stopped output marks nothing.
    const auto render = [&](bool join, int outputs) {
        const CardPlan plan = planCard(list, joining(join));
        int n = 0;
        for (std::size_t o : plan.pending()) {
            if (outputs >= 0 && n++ >= outputs)
                return;
            for (std::size_t clip : plan.outputs[o].parts) {
                ++outputsOf[clip];
                list[clip].render_done = true;
            }
        }
    };
    render(t.joinFirst, t.written);
    render(t.joinThen, -1);
    EXPECT_EQ(outputsOf, std::vector<int>(list.size(), 1));
    EXPECT_TRUE(pendingOutputs(list, t.joinThen).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinToggle,
                         ::testing::Values(
                             // Joining off, stopped during part 2, then on: parts 2 and 3
                             // cannot join part 1 any more and are written alone.
                             ToggleCase{false, 1, true}, ToggleCase{false, 2, true},
                             ToggleCase{false, 0, true}, ToggleCase{false, 3, true},
                             // Joining on, stopped during the run or after it, then off.
                             ToggleCase{true, 0, false}, ToggleCase{true, 1, false},
                             ToggleCase{true, 1, true}, ToggleCase{false, 1, false}));

TEST(Progress, ReadsMediaTimeAndBuildsTheStatusLine) {
    const QString line = "frame=  352 fps=0.0 q=-1.0 Lsize=    3903kB time=00:01:11.73 "
                         "bitrate=2724.9kbits/s speed=1.7e+03x";
    ASSERT_TRUE(progressTime(line).has_value());
    EXPECT_NEAR(*progressTime(line), 71.73, 1e-9);
    EXPECT_FALSE(progressTime("frame=    0 fps=0.0 size=0kB time=N/A bitrate=N/A").has_value());
    EXPECT_EQ(*progressTime("frame=1 time=-00:00:00.03 speed=N/A"), 0.0);
    // FFmpeg pads short values with spaces after the "=".
    const std::pair<QString, QString> status[] = {
        {line, "Working on a b.MP4 time=00:01:11.73 speed=1.7e+03x"},
        {"frame= 9012 fps=0.0 q=-1.0 size=  110848kB time=00:05:00.40 bitrate=3022.6kbits/s "
         "speed= 739x",
         "Working on a b.MP4 time=00:05:00.40 speed=739x"},
        {"frame=    0 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x    ",
         "Working on a b.MP4 time=00:00:00.00 speed=0x"},
    };
    for (const auto& [text, shown] : status)
        EXPECT_EQ(workingOnText("a b.MP4", text), shown);
}

TEST(Progress, WeighsOutputsByDurationAndFillsOnlyWhenAllAreFinished) {
    RenderProgress p;
    p.begin({10.0, 30.0});
    EXPECT_EQ(p.fraction(), 0.0);
    p.startOutput(0);
    EXPECT_EQ(clipCountText(p), "Clip 1 of 2");
    p.mediaTime(0, 5);
    EXPECT_NEAR(p.fraction(), 0.125, 1e-9);
    p.mediaTime(0, 50); // FFmpeg may report past the probed duration
    EXPECT_NEAR(p.fraction(), 0.25, 1e-9);
    p.converted(0);
    p.finishOutput(0);
    p.startOutput(1);
    p.mediaTime(1, 30);
    EXPECT_LT(p.fraction(), 1.0);
    ASSERT_TRUE(p.remainingMs(8000).has_value());
    EXPECT_LT(*p.remainingMs(8000), 100);
    p.finishOutput(1);
    EXPECT_EQ(p.fraction(), 1.0);
    EXPECT_EQ(p.finished(), 2);
}

TEST(Progress, AnOutputCheckedWhileTheNextConvertsCountsAsConvertedUntilItIsFinished) {
    RenderProgress p;
    p.begin({10.0, 30.0, 60.0});
    p.startOutput(0);
    p.mediaTime(0, 10);
    p.converted(0); // the first is being checked
    p.startOutput(1);
    EXPECT_EQ(clipCountText(p), "Clip 2 of 3");
    EXPECT_NEAR(p.fraction(), 0.1, 1e-9);
    p.mediaTime(1, 15);
    EXPECT_NEAR(p.fraction(), 0.25, 1e-9);
    p.finishOutput(0); // the first, not the one converting
    EXPECT_EQ(p.finished(), 1);
    EXPECT_NEAR(p.fraction(), 0.25, 1e-9);
    p.mediaTime(1, 30);
    p.converted(1);
    p.startOutput(2);
    p.mediaTime(0, 99); // a late line of a finished output changes nothing
    p.finishOutput(1);
    EXPECT_NEAR(p.fraction(), 0.4, 1e-9);
    p.mediaTime(2, 60);
    p.finishOutput(2);
    EXPECT_EQ(p.fraction(), 1.0);
    p.finishOutput(2); // finished already: no change
    EXPECT_EQ(p.finished(), 3);
}

// Conversions side by side each add their own part; the count names every one running.
TEST(Progress, OutputsConvertingAtOnceEachCountTheirOwnTime) {
    RenderProgress p;
    p.begin({10.0, 10.0, 20.0}, {100'000'000, 100'000'000, 200'000'000});
    EXPECT_EQ(progressFiguresText(p, 0),
              QString::fromUtf8("0 of 3 done \xC2\xB7 0 bytes of 400 MB \xC2\xB7 estimating time left"));
    p.startOutput(0);
    p.startOutput(1);
    p.startOutput(2);
    EXPECT_EQ(clipCountText(p), "Clips 1, 2 and 3 of 3");
    p.mediaTime(1, 10);
    p.mediaTime(2, 5);
    EXPECT_NEAR(p.fraction(), 0.375, 1e-9);
    p.converted(1); // the second ends first; it is finished only after the first
    EXPECT_EQ(p.converting(), (std::vector<int>{0, 2}));
    EXPECT_EQ(clipCountText(p), "Clips 1 and 3 of 3");
    EXPECT_NEAR(p.fraction(), 0.375, 1e-9);
    p.mediaTime(0, 10);
    EXPECT_NEAR(p.fraction(), 0.625, 1e-9);
    EXPECT_EQ(p.started(), 3);
    EXPECT_EQ(p.finished(), 0);
    p.finishOutput(0);
    EXPECT_EQ(p.bytesDone(), 250'000'000);
    EXPECT_EQ(progressFiguresText(p, 5000),
              QString::fromUtf8("1 of 3 done \xC2\xB7 250 MB of 400 MB \xC2\xB7 about 3 s left"));
}

TEST(Progress, OutputsWithoutDurationCountByNumber) {
    RenderProgress p;
    p.begin({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    p.startOutput(0);
    p.mediaTime(0, 100);
    EXPECT_EQ(p.fraction(), 0.0);
    EXPECT_FALSE(p.remainingMs(1000).has_value());
    p.finishOutput(0);
    EXPECT_NEAR(p.fraction(), 0.25, 1e-9);
    EXPECT_EQ(*p.remainingMs(1000), 3000);
}

TEST(Progress, WorkingOnNamesEachRunningClipWithItsTimeAndSpeed) {
    const QString line = "frame=  120 fps=0.0 q=-1.0 size=    1024kB time=00:00:04.80 "
                         "bitrate=1747.6kbits/s speed= 9.5x";
    EXPECT_EQ(workingOnText({{"C0001.MP4", line}}),
              "Working on C0001.MP4 time=00:00:04.80 speed=9.5x");
    EXPECT_EQ(workingOnText({{"C0001.MP4", line}, {"C0002.MP4", QString()}}),
              "Working on C0001.MP4 (time=00:00:04.80 speed=9.5x), C0002.MP4");
}

// The number of outputs at once: the user's number as given; the automatic one drops to one
// where a card lies on a spinning disk, and says why.
TEST(Jobs, AutomaticFromTheCoresOneFromASpinningDiskAndANumberGivenIsKept) {
    const auto disks = [](std::map<QString, std::optional<bool>> spinning) {
        return [spinning](const QString& folder) {
            const auto it = spinning.find(folder);
            return it == spinning.end() ? std::optional<bool>() : it->second;
        };
    };
    const QStringList twoCards = {"/cards/A001/C0001.MP4", "/cards/A001/C0002.MP4",
                                  "/cards/B002/C0001.MP4"};
    const int automatic = defaultJobs();
    EXPECT_GE(automatic, 1);
    EXPECT_LE(automatic, 4);
    struct Case {
        const char* what;
        int asked;
        std::map<QString, std::optional<bool>> spinning;
        int jobs;
        bool noted;
    };
    const std::vector<Case> cases = {
        {"automatic, solid", 0, {{"/cards/A001", false}, {"/cards/B002", false}}, automatic, false},
        {"automatic, unknown", 0, {}, automatic, false},
        {"automatic, one card spinning", 0, {{"/cards/B002", true}}, automatic > 1 ? 1 : automatic,
         automatic > 1},
        {"given, spinning", 3, {{"/cards/A001", true}}, 3, false},
        {"given one", 1, {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JobChoice choice = chooseJobs(c.asked, twoCards, disks(c.spinning));
        EXPECT_EQ(choice.jobs, c.jobs);
        EXPECT_EQ(!choice.note.isEmpty(), c.noted) << choice.note.toStdString();
        if (c.noted)
            EXPECT_TRUE(choice.note.contains(QDir::toNativeSeparators("/cards/B002")))
                << choice.note.toStdString();
    }
}

TEST(Progress, TimeLeftInWords) {
    EXPECT_EQ(timeLeftText(8000), "about 8 s left");
    EXPECT_EQ(timeLeftText(80000), "about 1 min 20 s left");
    EXPECT_EQ(timeLeftText(3723000), "about 1 h 2 min left");
}

TEST(Summary, FindingsAndFailuresAreNamedWithTheirReasonAndCountedInTheStatusLine) {
    RenderPlan plan;
    plan.clipName = "C0001.MP4";
    plan.outputPath = "/out/C0001.mov";
    OutputResult found;
    found.status = OutputResult::Status::WrittenWithFindings;
    found.reasons = QStringList{"2 of 3 audio tracks"};
    found.tail = QStringList{"[mov @ 0x1] a line FFmpeg printed"};
    OutputResult verified;
    verified.status = OutputResult::Status::Verified;

    RenderSummary s;
    s.planned = 3;
    s.record(plan, verified);
    s.record(plan, found);
    EXPECT_EQ(doneText(s), QString::fromUtf8("all done: 2 written, 1 with findings "
                                             "\xE2\x80\x93 see the summary"));
    const QString text = summaryText(s);
    EXPECT_TRUE(text.startsWith("2 of 3 outputs written, 1 verified, 1 with findings."));
    EXPECT_TRUE(text.contains("\n  C0001.MP4: 2 of 3 audio tracks\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("a line FFmpeg printed"));

    RenderSummary clean;
    clean.record(plan, verified);
    OutputResult unchecked;
    unchecked.status = OutputResult::Status::Written;
    clean.record(plan, unchecked);
    EXPECT_EQ(doneText(clean), "all done");

    // Clips the load had to leave out are not "all done", and the summary says where.
    clean.skippedAtLoad = QStringList{"/card/DCIM/caf\u00e9.mp4", "/card/DCIM/th\u00e9.mp4"};
    EXPECT_EQ(doneText(clean), QString::fromUtf8("all done: 2 written, 2 not loaded "
                                                 "\xE2\x80\x93 see the summary"));
    const QString skippedText = summaryText(clean);
    EXPECT_TRUE(skippedText.contains("Not loaded, so not rendered: 2 files skipped in " +
                                     QDir::toNativeSeparators("/card/DCIM")))
        << skippedText.toStdString();
}

// The status line after a render says what happened and where the files are, whatever the
// run did; a run that only left files as they were is not "all done".
TEST(RenderStatusLine, SaysWhatHappenedAndWhere) {
    const QString out = QDir::toNativeSeparators("/out/day 1");
    RenderSummary written;
    written.written = 2;
    written.outputFolder = "/out/day 1";
    RenderSummary onlySkipped;
    onlySkipped.outputFolder = "/out/day 1";
    onlySkipped.skipped = QStringList{"/out/day 1/a.mov", "/out/day 1/b.mov"};
    RenderSummary failed = written;
    failed.written = 1;
    failed.failed = {RenderSummary::Item{"b.mp4", "/out/day 1/b.mov", {"cut"}}};
    RenderSummary stopped = written;
    stopped.written = 0;
    stopped.stopped = true;
    stopped.left = 3;
    const struct {
        const char* what;
        RenderSummary summary;
        bool failuresLeft;
        QString expected;
    } cases[] = {
        {"all written", written, false,
         "all done: 2 written to " + out + "; Ctrl+Shift+O opens it"},
        {"only skipped", onlySkipped, false,
         "Nothing written: 2 already in " + out +
             " match their checksums, left as they were; Ctrl+Shift+O opens it"},
        {"a failure left in the list", failed, true,
         "Render finished: 1 written to " + out +
             ", 1 failed (still in the list: Render tries again); Ctrl+Shift+O opens it"},
        {"stopped before anything was written", stopped, false, "Render stopped: 3 left to render"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderStatusLine(c.summary, c.failuresLeft, "Ctrl+Shift+O"), c.expected)
            << c.what;
}

} // namespace

TEST(OutputPlace, AnOutputFolderOnTheCardIsRefused) {
    QTemporaryDir dir;
    const QString card = dir.filePath("card");
    ASSERT_TRUE(QDir().mkpath(card + "/DCIM"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("cardmates")));
    ASSERT_TRUE(QFile::link(card, dir.filePath("link to card")));
    const std::pair<QString, bool> cases[] = {
        {card, true},
        {card + "/", true},
        {card + "/DCIM/out", true},       // not made yet
        {card + "/new/deeper/out", true}, // nor its parent
        {dir.filePath("link to card/out"), true},
        {card + "/../cardmates", false}, // a sibling whose name starts the same
        {dir.filePath("card2"), false},
        {dir.path(), false}, // the card's parent holds it, not the other way
    };
    for (const auto& [output, refused] : cases) {
        const QString why = outputInsideSource(output, {card});
        EXPECT_EQ(!why.isEmpty(), refused) << output.toStdString();
        if (refused)
            EXPECT_TRUE(why.contains("inside the source folder")) << why.toStdString();
    }
}
