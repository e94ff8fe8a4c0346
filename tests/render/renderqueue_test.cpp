// The load and render cores on their own, without a window: two cards loaded in turn and
// written by one queue.
#include "clips/cardloader.h"
#include "clips/tempfolder.h"
#include "clips/cliprows.h"
#include "clips/collect.h"
#include "render/mhlhistory.h"
#include "render/outputrecord.h"
#include "render/renderqueue.h"
#include "rendermedia.h"
#include "support/faketool.h"
#include "support/media.h"
#include "support/tempenv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using media::loadCard;

// A queue that never renders (the window's, until Render) leaves nothing in the temporary
// folder. Its lists' folder is made, marked in use, when the first list is named, holds the
// later lists too, and goes with the queue.
TEST(RenderQueue, TheListFolderIsMadeWhenTheFirstListIsNamed) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto tempEntries = [&temp] {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    {
        RenderQueue idle;
        EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(", ").toStdString();
    }
    QString folder;
    {
        RenderQueue queue;
        const QFileInfo list(queue.listFile(1, 2));
        folder = list.path();
        EXPECT_EQ(list.fileName(), "catlist-2-3.txt");
        EXPECT_EQ(QFileInfo(folder).dir().canonicalPath(), QDir(temp.path()).canonicalPath());
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(kTempFolderMark)));
        EXPECT_EQ(QFileInfo(queue.listFile()).path(), folder);
        EXPECT_EQ(tempEntries().size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    qputenv("TMPDIR", oldTemp);
}

// The plan of card A001 (reel A001, no prefix, numbered, timecode from the clips) into `out`.
CardPlan planA001(const Cliplist& list, const QString& card, const QString& out) {
    Settings settings;
    settings.timeForTC = false;
    settings.nameprefix.clear();
    settings.reelname = "A001";
    settings.lastloc = out;
    settings.lastinputloc = card;
    return planCard(list, settings);
}

// Card A001 in `dir` with two short clips, loaded, and its plan into "<dir>/out".
struct TwoClipCard {
    Cliplist list;
    CardPlan plan;
    QString out;
};
void makeTwoClipCard(const QTemporaryDir& dir, TwoClipCard& card) {
    for (const char* clip : {"C0001.mp4", "C0002.mp4"})
        ASSERT_EQ(media::makeClip(dir.filePath(QString("A001/") + clip), media::ClipSpec()), "");
    card.list = loadCard(dir.filePath("A001"));
    ASSERT_EQ(card.list.size(), 2u);
    card.out = dir.filePath("out");
    card.plan = planA001(card.list, dir.filePath("A001"), card.out);
}

TEST(RenderQueue, CardsAreWrittenInOrderAndTheEndIsReportedOnce) {
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
        GTEST_SKIP() << "no ffmpeg or ffprobe";
    TempDataHome home;
    QTemporaryDir dir;
    media::ClipSpec shape;
    for (const char* card : {"A001", "B002"})
        for (const char* clip : {"C0001.mp4", "C0002.mp4"})
            ASSERT_EQ(media::makeClip(dir.filePath(QString("%1/%2").arg(card, clip)), shape), "");
    ASSERT_EQ(rendermedia::truncatedMp4(dir.filePath("B002/C0003.mp4")), "");

    std::vector<RenderCard> cards;
    for (const char* card : {"A001", "B002"}) {
        Cliplist list = loadCard(dir.filePath(card));
        Settings settings;
        settings.timeForTC = false;
        settings.forceSound = false;
        settings.nameprefix = "";
        settings.reelname = card;
        settings.lastloc = dir.filePath("out");
        settings.lastinputloc = dir.filePath(card);
        CardPlan plan = planCard(list, settings);
        cards.push_back({std::move(list), std::move(plan)});
    }
    ASSERT_EQ(cards[0].clips.size(), 2u);
    ASSERT_EQ(cards[1].clips.size(), 3u);

    RenderQueue queue;
    QStringList started, finished;
    int ends = 0;
    QObject::connect(&queue, &RenderQueue::outputStarted,
                     [&](const RenderPlan& plan) { started << plan.outputPath; });
    QObject::connect(&queue, &RenderQueue::outputFinished,
                     [&](const RenderPlan& plan, const OutputResult&) {
                         finished << plan.outputPath;
                         // The bar counts exactly the outputs reported finished.
                         EXPECT_EQ(queue.progress().finished(), finished.size());
                     });
    QObject::connect(&queue, &RenderQueue::finished, [&] { ++ends; });
    RenderQueue::Options options;
    options.tools = {media::ffmpeg(), media::ffprobe(), true};
    options.logPath.clear();
    ASSERT_TRUE(queue.start(cards, dir.filePath("out"), options));
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !queue.running(); }, 120000));
    // Late events of the last output must not end the render a second time.
    rendermedia::waitUntil([] { return false; }, 300);
    EXPECT_EQ(ends, 1);

    const QString out = dir.filePath("out");
    const QStringList expected = {out + "/001_A001_C0001.mov", out + "/002_A001_C0002.mov",
                                  out + "/001_B002_C0001.mov", out + "/002_B002_C0002.mov",
                                  out + "/003_B002_C0003.mov"};
    EXPECT_EQ(started, expected);
    EXPECT_EQ(finished, expected);
    const RenderSummary& summary = queue.summary();
    EXPECT_EQ(summary.planned, 5);
    EXPECT_EQ(summary.verified, 4);
    ASSERT_EQ(summary.failed.size(), 1);
    ASSERT_EQ(queue.rows().size(), 5u);
    EXPECT_EQ(queue.rows()[4].result, ReportRow::Result::Failed);
    EXPECT_EQ(queue.rows()[2].reel, "B002");
    // Each output's state, as the window's table follows it.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t o = 0; o < (c == 0 ? 2u : 3u); ++o)
            EXPECT_EQ(queue.state(c, o),
                      c == 1 && o == 2 ? OutputState::Failed : OutputState::Verified)
                << c << "/" << o;
    EXPECT_EQ(QDir(out).entryList({"*.csv"}).size(), 1);
    EXPECT_EQ(QDir(out + "/ascmhl").entryList({"*.mhl"}).size(), 1);
    EXPECT_TRUE(verifyMhlHistory(out).ok());
}

// The report and checksums are written off the window's thread (hashing gigabytes takes a
// while); the render ends only once they are, and Stop while they are written leaves the
// report but no manifest of unchecked hashes.
TEST(RenderQueue, TheRecordIsWrittenAsideAndStopEndsItWithoutAManifest) {
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
        GTEST_SKIP() << "no ffmpeg or ffprobe";
    TempDataHome home;
    QTemporaryDir dir;
    ASSERT_EQ(media::makeClip(dir.filePath("A001/C0001.mp4"), media::ClipSpec()), "");
    for (const bool stopWhileWriting : {false, true}) {
        SCOPED_TRACE(stopWhileWriting ? "stopped while writing" : "written");
        Cliplist list = loadCard(dir.filePath("A001"));
        ASSERT_EQ(list.size(), 1u);
        Settings settings;
        settings.timeForTC = false;
        settings.forceSound = false;
        settings.nameprefix.clear();
        settings.reelname.clear();
        settings.namenumber = false;
        const QString out = dir.filePath(stopWhileWriting ? "out stopped" : "out");
        settings.lastloc = out;
        settings.lastinputloc = dir.filePath("A001");
        CardPlan plan = planCard(list, settings);

        RenderQueue queue;
        bool writingSeen = false;
        QObject::connect(&queue, &RenderQueue::recordStarted, [&] {
            writingSeen = queue.writingRecord() && queue.running();
            if (stopWhileWriting)
                queue.stop();
        });
        RenderQueue::Options options;
        options.tools = {media::ffmpeg(), media::ffprobe(), true};
        options.logPath.clear();
        ASSERT_TRUE(queue.start({{list, plan}}, out, options));
        ASSERT_TRUE(rendermedia::waitUntil([&] { return !queue.running(); }, 120000));
        EXPECT_TRUE(writingSeen);
        EXPECT_FALSE(queue.writingRecord());
        const RenderSummary& summary = queue.summary();
        EXPECT_EQ(summary.verified, 1);
        EXPECT_FALSE(summary.stopped); // every output was written
        EXPECT_EQ(QDir(out).entryList({"*.csv"}).size(), 1);
        if (stopWhileWriting) {
            EXPECT_EQ(summary.recordError, "The checksums were not written: stopped");
            EXPECT_TRUE(QDir(out + "/ascmhl").entryList({"*.mhl"}).isEmpty());
        } else {
            EXPECT_TRUE(summary.recordError.isEmpty()) << summary.recordError.toStdString();
            EXPECT_FALSE(summary.manifestPath.isEmpty());
            EXPECT_TRUE(verifyMhlHistory(out).ok());
        }
    }
}

// Stop while two conversions run side by side ends both FFmpegs and removes both partial
// files; both outputs, and the one not started, are still to do.
TEST(RenderQueue, StopEndsEveryRunningConversionAndLeavesNoPartialFile) {
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
        GTEST_SKIP() << "no ffmpeg or ffprobe";
    TempDataHome home;
    QTemporaryDir dir;
    media::ClipSpec minute;
    minute.seconds = 60;
    minute.audio = false;
    for (const char* clip : {"C0001.mp4", "C0002.mp4", "C0003.mp4"})
        ASSERT_EQ(media::makeClip(dir.filePath(QString("A001/") + clip), minute), "");
    Cliplist list = loadCard(dir.filePath("A001"));
    ASSERT_EQ(list.size(), 3u);
    const QString out = dir.filePath("out");
    const CardPlan plan = planA001(list, dir.filePath("A001"), out);

    RenderQueue queue;
    QStringList started;
    QObject::connect(&queue, &RenderQueue::outputStarted,
                     [&](const RenderPlan& p) { started << p.clipName; });
    RenderQueue::Options options;
    // Read at the real-time pace: each conversion lasts a minute.
    options.tools = {rendermedia::slowFfmpeg(dir.path()), media::ffprobe(), true};
    options.logPath.clear();
    options.jobs = 2;
    const QList<qint64> before = rendermedia::childProcesses();
    ASSERT_TRUE(queue.start({{list, plan}}, out, options));
    EXPECT_EQ(queue.jobs(), 2);
    ASSERT_TRUE(rendermedia::waitUntil(
        [&] { return QDir(out).entryList({"*.partial.*"}, QDir::Files).size() == 2; }, 30000))
        << QDir(out).entryList().join("|").toStdString();
    EXPECT_EQ(started, (QStringList{"C0001.mp4", "C0002.mp4"}));
    EXPECT_EQ(queue.state(0, 0), OutputState::Converting);
    EXPECT_EQ(queue.state(0, 1), OutputState::Converting);
    EXPECT_EQ(queue.state(0, 2), OutputState::Waiting);
    EXPECT_EQ(clipCountText(queue.progress()), "Clips 1 and 2 of 3");
    EXPECT_EQ(rendermedia::childProcesses().size(), before.size() + 2);

    queue.stop();
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !queue.running(); }, 30000));
    EXPECT_TRUE(queue.summary().stopped);
    EXPECT_EQ(queue.summary().left, 3);
    EXPECT_EQ(queue.state(0, 0), OutputState::Stopped);
    EXPECT_EQ(queue.state(0, 1), OutputState::Stopped);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
        << QDir(out).entryList(QDir::Files).join("|").toStdString();
    EXPECT_TRUE(rendermedia::waitUntil(
        [&] { return rendermedia::childProcesses().size() == before.size(); }, 5000))
        << "every FFmpeg was ended";
}

// A finished output takes its name and is recorded under the folder's record lock, which
// another render may hold for a moment (or a dead one on another machine for longer). That
// wait is the hasher's, never the window's: the next conversion starts and the window goes
// on, and once the lock is free the output is named and recorded.
TEST(RenderQueue, AnOutputWaitingForTheRecordsLockHoldsUpNeitherTheWindowNorTheNextOne) {
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
        GTEST_SKIP() << "no ffmpeg or ffprobe";
    TempDataHome home;
    QTemporaryDir dir;
    TwoClipCard card;
    ASSERT_NO_FATAL_FAILURE(makeTwoClipCard(dir, card));
    const QString& out = card.out;

    ASSERT_TRUE(QDir().mkpath(out + "/" + kMhlFolder));
    QLockFile held(out + "/" + kMhlFolder + "/.reelvane-history.lock");
    ASSERT_TRUE(held.tryLock(0));

    RenderQueue queue;
    QStringList started;
    QObject::connect(&queue, &RenderQueue::outputStarted,
                     [&](const RenderPlan& p) { started << p.clipName; });
    RenderQueue::Options options;
    options.tools = {media::ffmpeg(), media::ffprobe(), true};
    options.logPath.clear();
    options.jobs = 1;
    ASSERT_TRUE(queue.start({{card.list, card.plan}}, out, options));
    // Both conversions end while the lock is held: the first output's wait for it did not
    // stop the window from taking the end of the second. Neither has its name yet.
    ASSERT_TRUE(rendermedia::waitUntil(
        [&] { return queue.state(0, 1) == OutputState::Checking; }, 30000));
    EXPECT_EQ(started, (QStringList{"C0001.mp4", "C0002.mp4"}));
    EXPECT_EQ(queue.state(0, 0), OutputState::Checking);
    EXPECT_FALSE(QFileInfo::exists(out + "/001_A001_C0001.mov"));
    EXPECT_FALSE(QFileInfo::exists(out + "/002_A001_C0002.mov"));

    held.unlock();
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !queue.running(); }, 60000));
    EXPECT_EQ(queue.summary().verified, 2);
    EXPECT_TRUE(queue.summary().recordError.isEmpty())
        << queue.summary().recordError.toStdString();
    const OutputRecords records = readOutputRecords(out);
    EXPECT_EQ(records.outputs.size(), 2u);
    EXPECT_EQ(records.outputs.count("001_A001_C0001.mov"), 1u);
    EXPECT_TRUE(QDir(out).entryList({"*.partial.*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(verifyMhlHistory(out).ok());
}

// FFmpeg says when it has written the whole output, and takes a moment more to end. The next
// conversion starts on what it says, not on its end: here an FFmpeg that lingers for seconds
// after its work, with one output at a time. Both outputs are whole and checked.
TEST(RenderQueue, TheNextConversionStartsWhenFFmpegHasWrittenItsOutputNotWhenItEnds) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the lingering FFmpeg is a shell script";
#endif
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty() || !QFileInfo::exists("/bin/sh"))
        GTEST_SKIP() << "no ffmpeg, ffprobe or /bin/sh";
    TempDataHome home;
    QTemporaryDir dir;
    TwoClipCard card;
    ASSERT_NO_FATAL_FAILURE(makeTwoClipCard(dir, card));
    const QString& out = card.out;

    faketool::Behaviour lingering;
    lingering.run = QStringList{"/bin/sh", "-c", "\"$0\" \"$@\"; status=$?; sleep 4; exit $status",
                                media::ffmpeg()};
    RenderQueue queue;
    QStringList started;
    std::optional<OutputState> firstWhenSecondStarted;
    QObject::connect(&queue, &RenderQueue::outputStarted, [&](const RenderPlan& p) {
        started << p.clipName;
        if (started.size() == 2)
            firstWhenSecondStarted = queue.state(0, 0);
    });
    RenderQueue::Options options;
    options.tools = {faketool::install(dir.filePath("tools/ffmpeg"), lingering), media::ffprobe(),
                     true};
    options.logPath.clear();
    options.jobs = 1;
    ASSERT_TRUE(queue.start({{card.list, card.plan}}, out, options));
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !queue.running(); }, 60000));
    EXPECT_EQ(started, (QStringList{"C0001.mp4", "C0002.mp4"}));
    ASSERT_TRUE(firstWhenSecondStarted.has_value());
    EXPECT_EQ(*firstWhenSecondStarted, OutputState::Converting)
        << "the second conversion waited for the first FFmpeg to end";
    EXPECT_EQ(queue.summary().verified, 2);
    EXPECT_TRUE(QDir(out).entryList({"*.partial.*"}, QDir::Files).isEmpty());
}

} // namespace
