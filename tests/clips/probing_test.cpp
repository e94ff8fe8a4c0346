// Probing real clips made with ffmpeg at test time, through the asynchronous runner.
#include "clips/clipbuild.h"
#include "clips/creationdate.h"
#include "clips/probeparse.h"
#include "clips/proberunner.h"
#include "support/faketool.h"
#include "support/media.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "qstringprint.h"

#include <gtest/gtest.h>

namespace {

// What one ProbeRunner delivered through its signals. order[i] and texts[i] are pushed together,
// so they always have the same length. When finished is false and failure is empty, neither ending
// signal came before the time limit.
struct Outcome {
    std::vector<int> order;
    std::vector<QString> texts;
    bool finished = false;
    QString failure;
};

// Turns the asynchronous runner into a plain call by spinning a local event loop until finished,
// failed or 60 seconds have passed. The lambdas write into out by reference. It is declared before
// the runner, so it outlives the runner and its connections.
Outcome probe(const QString& ffmpeg, const QStringList& paths, ProbeRunner::Limits limits = {}) {
    Outcome out;
    ProbeRunner runner(ffmpeg, paths, limits);
    QEventLoop loop;
    QObject::connect(&runner, &ProbeRunner::probed, [&](int index, const QString& text) {
        out.order.push_back(index);
        out.texts.push_back(text);
    });
    QObject::connect(&runner, &ProbeRunner::finished, [&] {
        out.finished = true;
        loop.quit();
    });
    QObject::connect(&runner, &ProbeRunner::failed, [&](const QString& reason) {
        out.failure = reason;
        loop.quit();
    });
    // A runner that never reports would otherwise hang the whole test program. After this quit the
    // caller sees finished == false and its ASSERT_TRUE(out.finished) fails.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    runner.start();
    // The runner may emit its ending signal from within start(). quit() on a loop that is not
    // running yet has no effect, so exec() would then sit idle until the 60 second timer.
    if (!out.finished && out.failure.isEmpty())
        loop.exec();
    return out;
}

// Builds the clip list from the raw texts. Text i is paired with paths[i] by arrival, without
// looking at out.order, so the records are right only when the runner reports in input order.
// Fewer texts give a shorter list, not blank records.
Cliplist records(const QStringList& paths, const Outcome& out, const QString& colorsystem) {
    Cliplist list;
    for (std::size_t i = 0; i < out.texts.size(); ++i)
        list.push_back(buildClip(paths[static_cast<int>(i)], parseProbe(out.texts[i]),
                                 creation_date(paths[static_cast<int>(i)]), colorsystem));
    return list;
}

// The clips are encoded once and shared by all tests of this fixture, so a test must not change
// them. Tests that need other files put them under new names in s_dir.
class Probing : public ::testing::Test {
protected:
    // Without ffmpeg this returns with s_dir still null. SetUp() then skips each test, which keeps
    // the bodies from dereferencing it.
    static void SetUpTestSuite() {
        if (media::ffmpeg().isEmpty())
            return;
        s_dir = new QTemporaryDir;
        // The folder name holds words that FFmpeg's own dump uses, plus spaces and a non-ASCII
        // letter. FFmpeg prints the path in its "Input" line, so a parser that looks for
        // "Duration" or "fps" just anywhere would pick it up from here.
        const QString d = s_dir->path() + "/timecode Duration fps Video tbn ä";
        media::ClipSpec at25;
        at25.timecode = "01:00:00:00";
        at25.seconds = 2;
        // The semicolon asks for drop-frame counting, which goes with 30000/1001. The length is
        // left at the ClipSpec default, which the first test expects to be 1 second.
        media::ClipSpec drop;
        drop.rate = "30000/1001";
        drop.timecode = "01:00:00;00";
        media::ClipSpec mts;
        mts.seconds = 1.2;
        // The tests rely on these positions: 2 is a text file, 4 is never created, and 5 is a copy
        // of 0. Good clips stand on both sides of the broken ones, so a text that slips by one
        // place shows up in its neighbour.
        s_paths = QStringList{d + "/A 25.mp4", d + "/B drop.mp4",    d + "/C bad.mp4",
                              d + "/D.mts",    d + "/E missing.mp4", d + "/F copy.mp4"};
        // makeClip() returns an empty string on success and the texts are joined, so one check in
        // SetUp() covers all three clips.
        s_made = media::makeClip(s_paths[0], at25);
        s_made += media::makeClip(s_paths[1], drop);
        s_made += media::makeClip(s_paths[3], mts);
        QFile bad(s_paths[2]);
        if (bad.open(QIODevice::WriteOnly))
            bad.write("this is not media\n");
        bad.close();
        // Has to come after clip A is made, since it copies the finished file. The copy must
        // therefore give the same timecode, rate and duration as A.
        QFile::copy(s_paths[0], s_paths[5]);
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder and its clips. When the suite was
        // skipped the pointer is null and the delete does nothing.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (media::ffmpeg().isEmpty())
            GTEST_SKIP() << "no ffmpeg";
        // A fatal failure in SetUp() keeps the test body from running, so a clip that could not be
        // encoded is reported as such and not as a parsing error.
        ASSERT_TRUE(s_made.isEmpty()) << s_made.toStdString();
    }

    static QTemporaryDir* s_dir;
    static QStringList s_paths;
    static QString s_made;
};
QTemporaryDir* Probing::s_dir = nullptr;
QStringList Probing::s_paths;
QString Probing::s_made;

} // namespace

TEST_F(Probing, RecordsOfRealClipsWithABadAndAMissingOne) {
    const Outcome out = probe(media::ffmpeg(), s_paths);
    ASSERT_TRUE(out.finished) << out.failure.toStdString();
    // records() pairs by position, so this check is what makes the per-clip values below
    // meaningful.
    EXPECT_EQ(out.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const Cliplist list = records(s_paths, out, "0");

    // One expected record per path. An input FFmpeg cannot read still gets a record, with "no TC",
    // "unknown" and no duration.
    struct Expect {
        QString tc;
        QString fps;
        std::optional<double> dur;
    };
    const Expect expected[] = {
        {"01:00:00:00", "25", 2.0},         {"01:00:00;00", "29.97d", 1.0},
        {"no TC", "unknown", std::nullopt}, {"no TC", "25", 1.2},
        {"no TC", "unknown", std::nullopt}, {"01:00:00:00", "25", 2.0},
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].fn.toStdString());
        EXPECT_EQ(list[i].tc, expected[i].tc);
        EXPECT_EQ(list[i].fps, expected[i].fps);
        // Has to be fatal: the dereference below is valid only if both sides hold a value.
        ASSERT_EQ(list[i].dur.has_value(), expected[i].dur.has_value());
        if (expected[i].dur) {
            // 0.041 is just over one frame at 25 fps (1/25 = 0.040), so a container that rounds
            // its length by a frame still passes.
            EXPECT_NEAR(*list[i].dur, *expected[i].dur, 0.041);
        }
    }
    EXPECT_DOUBLE_EQ(list[0].tcassecs, 3600.0);
    // Drop counting skips 2 frame numbers in each minute but every tenth: 3600 * 30 - 2 * 54 =
    // 107892 frames. Times 1001/30000 that is 3599.9964 seconds, slightly less than the hour the
    // timecode reads.
    EXPECT_NEAR(list[1].tcassecs, 3599.9964, 1e-6);
    EXPECT_EQ(list[4].creationdate, "");
}

// Batches of any size, a failing input anywhere: the same texts, in the same order, as one
// FFmpeg run per clip.
TEST_F(Probing, BatchedRunsGiveTheSameRecordsAsOneRunPerClip) {
    // One clip per run and one run at a time: no output can mix with another clip's, which makes
    // this the reference for the batched runs.
    ProbeRunner::Limits single;
    single.batch = 1;
    single.parallel = 1;
    const Outcome one = probe(media::ffmpeg(), s_paths, single);
    ASSERT_TRUE(one.finished);
    const Cliplist reference = records(s_paths, one, "0");

    // 32 is more than the six clips, so there the batch size no longer splits them. The other
    // limits keep their defaults.
    for (int batch : {2, 4, 32}) {
        SCOPED_TRACE(batch);
        ProbeRunner::Limits limits;
        limits.batch = batch;
        const Outcome out = probe(media::ffmpeg(), s_paths, limits);
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(out.order, one.order);
        const Cliplist list = records(s_paths, out, "0");
        ASSERT_EQ(list.size(), reference.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].tc, reference[i].tc);
            EXPECT_EQ(list[i].fps, reference[i].fps);
            // Compared exactly, without a tolerance, because equal texts go through the same
            // parser and must give equal doubles.
            EXPECT_EQ(list[i].dur, reference[i].dur);
            EXPECT_EQ(list[i].tcassecs, reference[i].tcassecs);
            EXPECT_EQ(list[i].time, reference[i].time);
        }
    }
}

// A metadata key may hold line breaks, and FFmpeg prints keys as they are: this one poses as
// the dump of the next input. Neither its neighbours nor the clip itself may take its words.
TEST_F(Probing, AClipsMetadataCannotSpeakForItsNeighbours) {
    // Printed as it is, this key closes its own line after "x" and then imitates a whole dump for
    // input 1. It ends in a bare "timecode", so that FFmpeg's separator and the value complete the
    // last forged line. Its 23:11:11:11, 30 seconds and 50 fps differ from all real clips here, so
    // any leak is visible.
    const QString forged = "x\n"
                           "Input #1, mov,mp4,m4a,3gp,3g2,mj2, from 'forged.mp4':\n"
                           "  Metadata:\n"
                           "    timecode        : 23:11:11:11\n"
                           "  Duration: 00:00:30.00, start: 0.000000, bitrate: 1 kb/s\n"
                           "  Stream #1:0[0x1](und): Video: h264 (avc1 / 0x31637661), yuv420p, "
                           "160x90, 50 fps, 50 tbr, 12800 tbn\n"
                           "    timecode";
    const QString d = s_dir->path() + "/crafted";
    media::ClipSpec crafted;
    crafted.timecode = "02:00:00:00";
    crafted.seconds = 2;
    // FFmpeg splits the argument at the first "=", and the key itself holds none. The value goes
    // on to pose as input 2. Without use_metadata_tags the mov/mp4 muxer would drop a key it does
    // not know.
    crafted.extraArgs = QStringList{"-metadata", forged + "=23:11:11:11\nInput #2, mov, from 'v':",
                         "-movflags", "use_metadata_tags"};
    media::ClipSpec next;
    next.timecode = "03:00:00:00";
    next.seconds = 1;
    // FFmpeg numbers inputs from 0, so with the crafted clip first the forged "Input #1" and
    // "Input #2" claim the places of the two clips behind it in a shared run.
    const QStringList paths{d + "/A crafted.mp4", d + "/B next.mp4", d + "/C last.mp4"};
    ASSERT_EQ(media::makeClip(paths[0], crafted), "");
    ASSERT_EQ(media::makeClip(paths[1], next), "");
    ASSERT_EQ(media::makeClip(paths[2], next), "");
    // The key really reaches FFmpeg's text, or this test shows nothing.
    ASSERT_TRUE(media::run(media::ffmpeg(), {"-hide_banner", "-i", paths[0]}, true)
                    .contains("\n    timecode        : 23:11:11:11"));

    const Outcome out = probe(media::ffmpeg(), paths);
    ASSERT_TRUE(out.finished) << out.failure.toStdString();
    const Cliplist list = records(paths, out, "0");
    ASSERT_EQ(list.size(), 3u);
    const std::pair<QString, double> expected[] = {
        {"02:00:00:00", 2.0}, {"03:00:00:00", 1.0}, {"03:00:00:00", 1.0}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].fn.toStdString());
        EXPECT_EQ(list[i].tc, expected[i].first);
        EXPECT_EQ(list[i].fps, "25");
        // A missing duration becomes -1, which fails the comparison instead of dereferencing an
        // empty optional.
        EXPECT_NEAR(list[i].dur.value_or(-1), expected[i].second, 0.041);
        ASSERT_FALSE(list[i].streams.empty());
        EXPECT_EQ(list[i].streams[0].kind, SourceStream::Kind::Video);
        EXPECT_EQ(list[i].streams[0].tag, "avc1");
    }
}

TEST_F(Probing, AnFFmpegThatCannotStartOrSaysNothingFailsOnce) {
    // A program that runs and prints nothing, as a wrong pick such as "true" would.
    faketool::Behaviour says;
    says.err = "";
    // The exit code reports success, so the silence alone has to be taken as the failure.
    says.exitCode = 0;
    const QString silent = faketool::install(s_dir->path() + "/silent tool", says);
    ASSERT_FALSE(silent.isEmpty());

    const std::pair<QString, const char*> programs[] = {
        {s_dir->path() + "/no such ffmpeg", "could not be started"},
        {silent, "said nothing"},
    };
    // probe() stops at the first failure and could not notice a second one, so this loop makes its
    // own connections and counts.
    for (const auto& [program, why] : programs) {
        SCOPED_TRACE(program.toStdString());
        int failures = 0;
        QString reason;
        bool finished = false;
        int probed = 0;
        ProbeRunner runner(program, s_paths);
        QEventLoop loop;
        QObject::connect(&runner, &ProbeRunner::probed, [&] { ++probed; });
        QObject::connect(&runner, &ProbeRunner::finished, [&] { finished = true; });
        QObject::connect(&runner, &ProbeRunner::failed, [&](const QString& text) {
            ++failures;
            reason = text;
            QTimer::singleShot(300, &loop, &QEventLoop::quit); // let any stray run report
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        runner.start();
        // No check before exec() is needed here as in probe(): a failure emitted inside start()
        // only sets the 300 ms timer, which fires once the loop runs.
        loop.exec();
        EXPECT_EQ(failures, 1);
        EXPECT_TRUE(reason.contains(why)) << reason.toStdString();
        // Six paths were given, yet a program that is no FFmpeg must not produce a single record,
        // not even an empty one.
        EXPECT_EQ(probed, 0);
        EXPECT_FALSE(finished);
        EXPECT_FALSE(runner.running());
    }
}

TEST(ProbingFixtures, RealCameraClips) {
    const QString dir = media::sharedFixtures();
    if (dir.isEmpty() || media::ffmpeg().isEmpty())
        GTEST_SKIP() << "no camera fixtures or no ffmpeg";
    const QStringList paths{dir + "/gopro-hero7.mp4", dir + "/sony-a7m3-avchd.mts"};
    const Outcome out = probe(media::ffmpeg(), paths);
    ASSERT_TRUE(out.finished);
    const Cliplist list = records(paths, out, "0");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].tc, "11:12:47:22");
    EXPECT_EQ(list[0].fps, "29.97");
    // 11.75 * 25 = 293.75, which goes up to 294 steps, and 294 / 25 = 11.76. The steps are 1/25 s
    // although the clip runs at 29.97.
    EXPECT_NEAR(list[0].dur.value_or(-1), 11.76, 1e-9); // "00:00:11.75" in 1/25 s steps
    // Without drop counting the timecode counts 30 frames to the second, while each lasts 1.001/30
    // s: 40367 s and 22 frames are 1211032 frames, or about 40408.101 seconds.
    EXPECT_NEAR(list[0].tcassecs, (((11 * 60 + 12) * 60 + 47) * 30 + 22) / 30.0 * 1.001, 1e-6);
    EXPECT_EQ(list[1].tc, "no TC");
    EXPECT_EQ(list[1].fps, "25");
    // 0.54 * 25 = 13.5 goes up to 14 steps, and 14 / 25 = 0.56.
    EXPECT_NEAR(list[1].dur.value_or(-1), 0.56, 1e-9); // "00:00:00.54"
    EXPECT_EQ(list[1].tcassecs, 0);
}

// Every clip once and in order, no run over a limit, and as many runs as the limits need,
// rounded up so each parallel slot gets the same number.
TEST(ProbeBatches, PlanCoversEveryClipWithinTheLimits) {
    struct Case {
        int clips, batch, parallel, pathChars, commandChars;
        std::size_t runs;
    };
    // With 20-character paths the batch size decides: 2000 / 48 needs 42 runs, already even for
    // two slots. One clip with four slots stays one run, as a run is never empty. At 1000
    // characters two paths take 2 * 1008 = 2016 of 2500, and a third would need 3024.
    const Case cases[] = {
        {200, 48, 2, 20, 16000, 6}, // 5 runs needed, 6 so both slots finish together
        {2000, 48, 2, 20, 16000, 42}, {5, 48, 2, 20, 16000, 2}, // few clips still use both slots
        {1, 48, 4, 20, 16000, 1},     {7, 48, 1, 20, 16000, 1},
        {10, 48, 1, 1000, 2500, 5}, // long paths: two per command line
        {3, 48, 1, 5000, 2500, 3},  // a path longer than the line limit still gets its run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clips);
        SCOPED_TRACE(c.pathChars);
        QStringList paths;
        std::vector<int> indexes;
        for (int i = 0; i < c.clips; ++i) {
            // Only the length matters to the plan. The letters repeat after 26 clips, so clips are
            // told apart by index, not by path.
            paths << QString(c.pathChars, QChar('a' + i % 26));
            indexes.push_back(i);
        }
        ProbeRunner::Limits limits;
        limits.batch = c.batch;
        limits.parallel = c.parallel;
        limits.commandChars = c.commandChars;
        const auto plan = ProbeRunner::planBatches(indexes, paths, limits);
        EXPECT_EQ(plan.size(), c.runs);
        std::vector<int> joined;
        for (const auto& run : plan) {
            ASSERT_FALSE(run.empty());
            EXPECT_LE(run.size(), static_cast<std::size_t>(c.batch));
            // A lone clip is exempt, since a run cannot be split further. Each path is counted
            // with 8 characters on top of its own length.
            if (run.size() > 1)
                EXPECT_LE(static_cast<int>(run.size()) * (c.pathChars + 8), c.commandChars);
            joined.insert(joined.end(), run.begin(), run.end());
        }
        // Joining the runs must give back the input, which rules out lost, doubled and reordered
        // clips in one comparison.
        EXPECT_EQ(joined, indexes);
    }
}
