// A card rewrapped from its copies while it is being copied: each output waits for every file
// it reads to be verified on a copy, a destination that fails is left for the other, a file
// no destination could verify fails its output by name, and a stop ends both.
#include "clips/cardloader.h"
#include "clips/collect.h"
#include "offload/cardcopies.h"
#include "offload/copiedsources.h"
#include "offload/offloadplan.h"
#include "plan/cardplan.h"
#include "render/renderqueue.h"
#include "rendermedia.h"
#include "support/media.h"
#include "support/tempenv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace {

using Result = CopyOutcome::Result;

// Every destination holds the card's folder under this name.
const QString kCard = "EOS";

OffloadPlan twoFiles(const QString& root) {
    OffloadPlan plan;
    plan.card = root + "/cards/" + kCard;
    plan.cardName = kCard;
    plan.destinations = QStringList{root + "/A/" + kCard, root + "/B/" + kCard};
    plan.files = {{"DCIM/C0001.MP4", 100, {}, false}, {"DCIM/C0002.MP4", 200, {}, false}};
    return plan;
}

// Where an output may read, as the copy goes: the first destination while it loses nothing of
// the output's files, else the next; a failed destination's verified copies only when no
// other has them; never a file that is not verified, and never the card.
TEST(CopiedSources, AnOutputReadsTheFirstDestinationThatLostNoneOfItsFiles) {
    const QString root = "/media";
    const QString a1 = root + "/A/EOS/DCIM/C0001.MP4", a2 = root + "/A/EOS/DCIM/C0002.MP4";
    const QString b1 = root + "/B/EOS/DCIM/C0001.MP4", b2 = root + "/B/EOS/DCIM/C0002.MP4";
    struct Settled {
        int destination;
        std::size_t file;
        Result result;
    };
    const CopyOutcome full{Result::NotCopied, "cannot write: No space left on device"};
    const struct Case {
        const char* what;
        std::vector<Settled> settled;
        bool failA; // destination A failed after what it settled
        QStringList sources;
        SourceAnswer::Kind kind;
        QStringList paths;
    } cases[] = {
        {"nothing verified yet", {}, false, {a1}, SourceAnswer::Kind::Wait, {}},
        {"verified on A", {{0, 0, Result::Verified}}, false, {a1}, SourceAnswer::Kind::Read, {a1}},
        {"verified by an earlier run", {{0, 0, Result::AlreadyThere}}, false, {a1},
         SourceAnswer::Kind::Read, {a1}},
        {"verified on B only: A comes first",
         {{1, 0, Result::Verified}},
         false,
         {a1},
         SourceAnswer::Kind::Wait,
         {}},
        {"a joined recording waits for its last part",
         {{0, 0, Result::Verified}},
         false,
         {a1, a2},
         SourceAnswer::Kind::Wait,
         {}},
        {"read back differently on A: B's",
         {{0, 0, Result::Failed}, {1, 0, Result::Verified}},
         false,
         {a1},
         SourceAnswer::Kind::Read,
         {b1}},
        {"A failed after verifying it: B's, once B has it",
         {{0, 0, Result::Verified}},
         true,
         {a1},
         SourceAnswer::Kind::Wait,
         {}},
        {"A failed after verifying it, B has it",
         {{0, 0, Result::Verified}, {1, 0, Result::Verified}},
         true,
         {a1},
         SourceAnswer::Kind::Read,
         {b1}},
        {"A failed after verifying it, B lost it: A's verified copy",
         {{0, 0, Result::Verified}, {1, 0, Result::Failed}},
         true,
         {a1},
         SourceAnswer::Kind::Read,
         {a1}},
        {"each lacks one part of the recording",
         {{0, 0, Result::Verified},
          {0, 1, Result::NotCopied},
          {1, 0, Result::NotCopied},
          {1, 1, Result::Verified}},
         false,
         {a1, a2},
         SourceAnswer::Kind::Fail,
         {}},
        {"the card itself", {}, false, {root + "/cards/EOS/DCIM/C0001.MP4"},
         SourceAnswer::Kind::Fail, {}},
        {"not a file of the card", {}, false, {root + "/A/EOS/DCIM/C0009.MP4"},
         SourceAnswer::Kind::Fail, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopiedSources sources({twoFiles(root)});
        int changes = 0;
        sources.setChanged([&] { ++changes; });
        for (const Settled& s : c.settled)
            sources.settle(0, s.destination, s.file, {s.result, "read back differently"});
        if (c.failA) {
            sources.destinationFailed(0, 0, full.reason);
            for (std::size_t file = 0; file < 2; ++file)
                sources.settle(0, 0, file, full);
        }
        const SourceAnswer answer = sources.check(c.sources);
        EXPECT_EQ(answer.kind, c.kind) << answer.reason.toStdString();
        EXPECT_EQ(answer.paths, c.paths);
        if (c.kind == SourceAnswer::Kind::Fail)
            EXPECT_TRUE(answer.reason.contains("C000")) << "names the file";
        EXPECT_EQ(changes, static_cast<int>(c.settled.size()) + (c.failA ? 2 : 0));
    }

    // A file lost everywhere is named with each destination's reason; a copy settles once.
    CopiedSources sources({twoFiles(root)});
    sources.settle(0, 0, 1, {Result::Failed, "read back with another checksum"});
    sources.settle(0, 0, 1, {Result::Verified, {}});
    sources.settleRest(0, "stopped before it");
    const SourceAnswer lost = sources.check({a2});
    ASSERT_EQ(lost.kind, SourceAnswer::Kind::Fail);
    EXPECT_EQ(lost.reason, QDir::toNativeSeparators(
                               "no verified copy of /media/cards/EOS/DCIM/C0002.MP4 to read "
                               "(/media/A/EOS: read back with another checksum; /media/B/EOS: "
                               "stopped before it)"));
    EXPECT_EQ(sources.expectedSize(b2), 200);
    EXPECT_EQ(sources.expectedSize(root + "/cards/EOS/DCIM/C0002.MP4"), -1);

    // Told to hold, an output the copies cannot give waits once every destination has
    // failed (the shell ends the render then), and still fails while one is left.
    CopiedSources held({twoFiles(root)});
    held.holdWithoutDestinations(true);
    held.settle(0, 0, 0, {Result::Verified, {}});
    held.settle(0, 0, 1, {Result::Failed, "read back with another checksum"});
    held.destinationFailed(0, 1, "removed");
    held.settleRest(0, "removed");
    EXPECT_EQ(held.check({a2}).kind, SourceAnswer::Kind::Fail);
    held.destinationFailed(0, 0, "removed");
    EXPECT_EQ(held.check({a2}).kind, SourceAnswer::Kind::Wait);
    EXPECT_EQ(held.check({a1}).paths, QStringList{a1}) << "a copy verified before is still read";
    held.holdWithoutDestinations(false);
    EXPECT_EQ(held.check({a2}).kind, SourceAnswer::Kind::Fail);
}

// Each copy settled once, as soon as it is known: a verified copy is at its final name with
// the card's bytes when it is said to be; a destination that fails says so first and then
// gives up every file it had not verified, with its reason, while the other goes on.
TEST(CopiedSources, TheCopySettlesEachFileOnceAsSoonAsItIsKnown) {
    QTemporaryDir dir;
    const QString card = dir.filePath(kCard);
    for (int i = 1; i <= 4; ++i) {
        QDir().mkpath(card + "/DCIM");
        QFile file(card + QString("/DCIM/C000%1.MP4").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300 * 1024 + i, static_cast<char>('a' + i)));
    }
    const OffloadPlan plan = planOffload(card, {dir.filePath("A"), dir.filePath("B")});
    ASSERT_TRUE(plan.ok());
    std::mutex mutex;
    std::vector<std::pair<int, std::size_t>> order;
    std::map<std::pair<int, std::size_t>, CopyOutcome> settled;
    QStringList badlyVerified;
    int failedAt = -1; // how many of B's copies were settled when B said it failed
    OffloadOptions options;
    options.blockSize = 64 * 1024;
    options.blocks = 3;
    options.settled = [&](int destination, std::size_t file, const CopyOutcome& outcome) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back({destination, file});
        settled[{destination, file}] = outcome;
        if (outcome.result == Result::Verified) {
            const QString copy = plan.destinations[destination] + '/' + plan.files[file].relative;
            if (rendermedia::readAll(copy) != rendermedia::readAll(card + '/' + plan.files[file].relative))
                badlyVerified << copy;
        }
    };
    options.destinationFailed = [&](int destination, const QString& error) {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(destination, 1);
        EXPECT_TRUE(error.contains("No space left")) << error.toStdString();
        failedAt = static_cast<int>(std::count_if(
            order.begin(), order.end(), [](const auto& key) { return key.first == 1; }));
    };
    options.hooks.writeFault = [](int destination, const QString& relative) {
        return destination == 1 && relative == "DCIM/C0003.MP4"
                   ? QString("cannot write %1: No space left on device").arg(relative)
                   : QString();
    };
    const OffloadResult result = runOffload(plan, options);

    EXPECT_TRUE(badlyVerified.isEmpty()) << badlyVerified.join(", ").toStdString();
    ASSERT_EQ(order.size(), 2 * plan.files.size()) << "every copy settled, and only once";
    EXPECT_EQ(failedAt, 2) << "B said it failed before giving up C0003 and C0004";
    for (int d = 0; d < 2; ++d)
        for (std::size_t f = 0; f < plan.files.size(); ++f) {
            SCOPED_TRACE(plan.files[f].relative.toStdString() + " on " + std::to_string(d));
            const CopyOutcome& outcome = settled[std::make_pair(d, f)];
            EXPECT_EQ(outcome.result, result.files[f].copies[d].result);
            if (d == 1 && f >= 2)
                EXPECT_TRUE(outcome.reason.contains("No space left"));
        }
}

// --- Rewrapping while the copy runs -------------------------------------------------------

// Waits on a thread of the copy (no event loop there) until `done`; false after `ms`.
bool holdUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The programs this test started that name `text` on their command line or hold a file
// whose path contains it.
QStringList readersOf(const QString& text) {
    QStringList readers;
    for (const qint64 pid : rendermedia::childProcesses()) {
        const QString proc = QString("/proc/%1").arg(pid);
        QString what = QString::fromUtf8(rendermedia::readAll(proc + "/cmdline"));
        for (const QFileInfo& fd : QDir(proc + "/fd").entryInfoList(QDir::System | QDir::Files))
            what += ' ' + fd.symLinkTarget();
        if (what.contains(text))
            readers << what.replace(QChar(0), ' ');
    }
    return readers;
}

class CopyRewrap : public ::testing::Test {
protected:
    TempDataHome home;
    QTemporaryDir dir;
    QString card;
    OffloadPlan plan;
    Cliplist clips; // as loaded from the card, on the first destination's copy

    void SetUp() override {
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        card = dir.filePath(kCard);
    }

    // A plain clip with its sidecar, a recording the camera split in two, another clip.
    void makeCard(double seconds = 1.0) {
        media::ClipSpec shape;
        shape.seconds = seconds;
        shape.timecode = "01:00:00:00";
        ASSERT_EQ(media::makeClip(card + "/DCIM/C0001.MP4", shape), "");
        for (int part = 1; part <= 2; ++part)
            ASSERT_EQ(rendermedia::chapter(card + QString("/DCIM/GX0%1").arg(part) + "0002.MP4",
                                           QString("02:00:0%1:00").arg(part - 1)),
                      "");
        shape.timecode = "03:00:00:00";
        ASSERT_EQ(media::makeClip(card + "/DCIM/GX010003.MP4", shape), "");
        QFile sidecar(card + "/DCIM/C0001M01.XML");
        ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
        sidecar.write("<NonRealTimeMeta/>");
    }

    QString onA(const QString& relative) const { return plan.destinations[0] + '/' + relative; }
    QString onB(const QString& relative) const { return plan.destinations[1] + '/' + relative; }

    void loadAndPlan() {
        plan = planOffload(card, {dir.filePath("drive A"), dir.filePath("drive B")});
        ASSERT_TRUE(plan.ok()) << plan.error.toStdString();
        clips = clipsOnCopy(media::loadCard(card), card, plan.destinations[0]);
        ASSERT_EQ(clips.size(), 4u);
    }

    struct Run {
        std::vector<OffloadResult> copies;
        RenderSummary summary;
        std::vector<ReportRow> rows;
        QStringList started; // each output's sources as it started, "|" between parts
        QStringList early;   // sources an output read before their copy was verified there
    };

    // Copies the card while a queue rewraps it from the copies, two outputs at once. `hooks`
    // are the copy's; `during` runs on this thread while either runs, and may stop them.
    Run rewrap(OffloadHooks hooks, const QString& ffmpeg = media::ffmpeg(),
               const std::function<void(CardCopier&, RenderQueue&)>& during = {}) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_live = Run{};
        }
        std::set<QString> verified;
        OffloadOptions options;
        options.blockSize = 64 * 1024;
        options.hooks = std::move(hooks);
        options.settled = [&](int destination, std::size_t file, const CopyOutcome& outcome) {
            if (outcome.result != Result::Verified && outcome.result != Result::AlreadyThere)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            verified.insert(plan.destinations[destination] + '/' + plan.files[file].relative);
        };
        CardCopier copier({plan}, options);
        RenderQueue queue;
        QObject::connect(&queue, &RenderQueue::outputStarted, [&](const RenderPlan& output) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (output.error.isEmpty())
                for (const QString& source : output.sources)
                    if (!verified.count(source))
                        m_live.early << source;
            m_live.started << output.sources.join('|');
        });
        QObject::connect(&copier, &CardCopier::sourcesChanged, &queue,
                         &RenderQueue::sourcesChanged);

        Settings settings;
        settings.timeForTC = false;
        settings.nameprefix = "";
        settings.reelname = kCard;
        settings.spanGoPro = true;
        settings.lastloc = dir.filePath("out");
        settings.lastinputloc = plan.destinations[0];
        RenderQueue::Options render;
        render.tools = {ffmpeg, media::ffprobe(), true};
        render.logPath.clear();
        render.jobs = 2;
        render.gate = copier.sources();
        EXPECT_TRUE(queue.start({{clips, planCard(clips, settings)}}, dir.filePath("out"), render));
        copier.start();
        EXPECT_TRUE(rendermedia::waitUntil(
            [&] {
                if (during)
                    during(copier, queue);
                return !queue.running() && !copier.running();
            },
            180000));
        std::lock_guard<std::mutex> lock(m_mutex);
        Run run = m_live;
        run.copies = copier.results();
        run.summary = queue.summary();
        run.rows = queue.rows();
        return run;
    }

    // Whether an output reading `source` has started in the run going on; from any thread.
    bool startedFrom(const QString& source) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_live.started.begin(), m_live.started.end(),
                           [&](const QString& sources) { return sources.contains(source); });
    }

    std::mutex m_mutex;
    Run m_live; // the run going on
};

// The copy of the recording's second part is held before it is read back: the first clip's
// output starts meanwhile from its verified copy, while the recording's output waits although
// its first part is verified, and no FFmpeg holds the held file. Every output ends as a
// whole copy first would have made it, read from the first destination.
TEST_F(CopyRewrap, AnOutputStartsOnlyOnceEveryFileItReadsIsVerified) {
    makeCard();
    loadAndPlan();
    bool firstStartedWhileHeld = false;
    bool recordingStartedWhileHeld = true;
    QStringList readersOfHeld;
    OffloadHooks hooks;
    hooks.beforeReadBack = [&](int destination, const QString& copy) {
        if (destination != 0 || !copy.contains("GX020002.MP4"))
            return;
        firstStartedWhileHeld = holdUntil([&] { return startedFrom("C0001.MP4"); }, 60000);
        QThread::msleep(500); // time for a wrong start to show
        readersOfHeld = readersOf("GX020002");
        recordingStartedWhileHeld = startedFrom("GX010002.MP4");
    };
    const Run run = rewrap(hooks);

    EXPECT_TRUE(firstStartedWhileHeld) << "the first clip waited for the whole copy";
    EXPECT_FALSE(recordingStartedWhileHeld);
    EXPECT_TRUE(readersOfHeld.isEmpty()) << readersOfHeld.join('\n').toStdString();
    EXPECT_TRUE(run.early.isEmpty()) << run.early.join('\n').toStdString();
    ASSERT_EQ(run.copies.size(), 1u);
    EXPECT_TRUE(run.copies[0].ok());
    EXPECT_EQ(run.summary.written, 3);
    ASSERT_EQ(run.rows.size(), 3u);
    const QStringList names = {"001_EOS_C0001.mov", "002_EOS_GX010002.mov", "003_EOS_GX010003.mov"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.rows[i].result, ReportRow::Result::Verified) << i;
        EXPECT_EQ(QFileInfo(run.rows[i].output).fileName(), names[i]);
    }
    EXPECT_EQ(run.rows[1].sources, (QStringList{QDir::toNativeSeparators(onA("DCIM/GX010002.MP4")),
                                                QDir::toNativeSeparators(onA("DCIM/GX020002.MP4"))}));
}

// The first destination fills up in the middle of the recording, once the first clip's
// output has started from it: the outputs not started then read the second destination,
// each once its files are verified there. A file of the card that cannot be read is verified
// nowhere: its output fails naming it, and the others are written.
TEST_F(CopyRewrap, ADestinationFailingMidWayIsLeftForTheOtherAndALostFileFailsByName) {
    makeCard();
    loadAndPlan();
    {
        SCOPED_TRACE("the first destination fills up");
        OffloadHooks hooks;
        hooks.writeFault = [&](int destination, const QString& relative) {
            if (destination != 0 || relative != "DCIM/GX010002.MP4")
                return QString();
            holdUntil([&] { return startedFrom("C0001.MP4"); }, 60000);
            return QString("cannot write %1: No space left on device").arg(relative);
        };
        const Run run = rewrap(hooks);
        ASSERT_EQ(run.copies.size(), 1u);
        EXPECT_TRUE(run.copies[0].destinations[0].error.contains("No space left"));
        EXPECT_TRUE(run.copies[0].destinations[1].ok());
        EXPECT_TRUE(run.early.isEmpty()) << run.early.join('\n').toStdString();
        EXPECT_EQ(run.summary.written, 3);
        ASSERT_EQ(run.rows.size(), 3u);
        const auto native = [](const QString& path) { return QDir::toNativeSeparators(path); };
        EXPECT_EQ(run.rows[0].sources, QStringList{native(onA("DCIM/C0001.MP4"))});
        EXPECT_EQ(run.rows[1].sources, (QStringList{native(onB("DCIM/GX010002.MP4")),
                                                    native(onB("DCIM/GX020002.MP4"))}));
        EXPECT_EQ(run.rows[2].sources, QStringList{native(onB("DCIM/GX010003.MP4"))});
        for (const ReportRow& row : run.rows)
            EXPECT_EQ(row.result, ReportRow::Result::Verified) << row.output.toStdString();
    }
    {
        SCOPED_TRACE("a file of the card cannot be read");
        QDir(dir.filePath("drive A")).removeRecursively();
        QDir(dir.filePath("drive B")).removeRecursively();
        QDir(dir.filePath("out")).removeRecursively();
        ASSERT_TRUE(QFile::remove(card + "/DCIM/GX010003.MP4"));
        const Run run = rewrap({});
        EXPECT_TRUE(run.early.isEmpty()) << run.early.join('\n').toStdString();
        EXPECT_EQ(run.summary.written, 2);
        ASSERT_EQ(run.rows.size(), 3u);
        EXPECT_EQ(run.rows[2].result, ReportRow::Result::Failed);
        ASSERT_FALSE(run.rows[2].reasons.isEmpty());
        EXPECT_TRUE(run.rows[2].reasons[0].startsWith(
            "no verified copy of " + QDir::toNativeSeparators(card + "/DCIM/GX010003.MP4")))
            << run.rows[2].reasons[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(run.rows[2].output));
    }
}

// A stop while the first output converts and the copy is held mid-card ends both: the copy
// stops, the conversion is ended and its partial output removed, the outputs still waiting
// are left to do, and no .mov is left that is not whole.
TEST_F(CopyRewrap, AStopEndsTheCopyAndTheConversionsAndLeavesNoPartialOutput) {
    makeCard(20.0); // converted at the real-time pace below: far from done when stopped
    loadAndPlan();
    const QString slow = rendermedia::slowFfmpeg(dir.filePath("tools"));
    ASSERT_FALSE(slow.isEmpty());
    std::atomic<bool> stopped{false};
    OffloadHooks hooks;
    hooks.beforeReadBack = [&](int destination, const QString& copy) {
        if (destination == 0 && copy.contains("GX010002.MP4"))
            holdUntil([&] { return stopped.load(); }, 60000);
    };
    const Run run = rewrap(hooks, slow, [&](CardCopier& copier, RenderQueue& queue) {
        if (!stopped && queue.converting() && startedFrom("C0001.MP4")) {
            QThread::msleep(500); // FFmpeg is writing
            stopped = true;
            copier.stop();
            queue.stop(2000);
        }
    });
    ASSERT_TRUE(stopped);
    ASSERT_EQ(run.copies.size(), 1u);
    EXPECT_TRUE(run.copies[0].stopped);
    EXPECT_TRUE(run.summary.stopped);
    EXPECT_EQ(run.summary.written, 0);
    EXPECT_EQ(run.summary.left, 3);
    EXPECT_EQ(run.started.size(), 1);
    EXPECT_TRUE(rendermedia::filesBelow(dir.filePath("out")).filter(".mov").isEmpty())
        << rendermedia::filesBelow(dir.filePath("out")).join('\n').toStdString();
}

} // namespace
