/*
 * Runs RenderJob on real FFmpeg commands and on small fake tools, and checks how a job ends:
 * success, failure, a start that never happens, abort and destruction. The fixture tests build a
 * job on a temporary folder, connect to its signals before start() where they need the lines, and
 * pump the event loop in waitForEnd before they read status, error text or tail. The Linux part
 * checks isLastReportLine on sample lines, and that a child process ends with the program that
 * started it.
 */
#include "process/renderjob.h"

#include "rendermedia.h"
#include "support/faketool.h"
#include "support/media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until the job has ended, or fails after `ms`.
bool waitForEnd(RenderJob& job, int ms = 60000) {
    bool ended = false;
    const auto c = QObject::connect(&job, &RenderJob::finished, [&] { ended = true; });
    // A job that ended before the connection was made no longer emits finished to it, so
    // isRunning() is asked first; otherwise the wait would run to its timeout.
    const bool ok = !job.isRunning() || rendermedia::waitUntil([&] { return ended; }, ms);
    // The lambda holds a reference to the local `ended`, and the job outlives this call, so the
    // connection must go before the function returns.
    QObject::disconnect(c);
    return ok;
}

class RenderJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also skips the test body, including the tests that use a fake tool
        // instead of FFmpeg.
        if (media::ffmpeg().isEmpty())
            GTEST_SKIP() << "no ffmpeg";
        ASSERT_TRUE(m_dir.isValid());
    }
    QTemporaryDir m_dir;
};

TEST_F(RenderJobTest, SuccessHandsOnProgressLinesOneByOne) {
    const QString out = m_dir.filePath("out.mov");
    // A report period of 0.05 s makes progress likely to show up even though two seconds of tiny
    // picture encode very quickly.
    RenderJob job(media::ffmpeg(),
                  {"-hide_banner", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=2",
                   "-c:v", "mpeg4", "-stats_period", "0.05", out, "-y"});
    QStringList seen;
    QObject::connect(&job, &RenderJob::lines, [&](const QStringList& l) { seen << l; });
    job.start();
    ASSERT_TRUE(waitForEnd(job));
    EXPECT_EQ(job.status(), RenderJob::Status::Succeeded);
    EXPECT_TRUE(job.errorText().isEmpty());
    // Progress arrives as carriage-return lines; each becomes its own line.
    int progress = 0;
    for (const QString& line : seen) {
        EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
        if (line.startsWith("frame="))
            ++progress;
    }
    // The number of reports depends on the speed of the machine, so one is enough.
    EXPECT_GE(progress, 1);
    EXPECT_FALSE(job.tail().join("\n").contains("frame="));
}

TEST_F(RenderJobTest, FailureKeepsTheLastLinesWithAccentedPathsIntact) {
    // The folder does not exist, so FFmpeg fails and names the path in its message. The accented
    // letters take two bytes each in UTF-8 and would come out wrong if the output were decoded as
    // anything else.
    const QString missing = m_dir.filePath(QString::fromUtf8("Été d'or/missing.mp4"));
    RenderJob job(media::ffmpeg(), {"-hide_banner", "-i", missing, m_dir.filePath("o.mov"), "-y"});
    job.start();
    ASSERT_TRUE(waitForEnd(job));
    EXPECT_EQ(job.status(), RenderJob::Status::Failed);
    EXPECT_NE(job.exitCode(), 0);
    EXPECT_TRUE(job.errorText().contains("exit code"));
    EXPECT_TRUE(job.tail().join("\n").contains(missing)) << job.tail().join("\n").toStdString();
}

TEST_F(RenderJobTest, AProgramThatCannotStartEndsWithAMessage) {
    RenderJob job(m_dir.filePath("no such ffmpeg"), {"-version"});
    job.start();
    ASSERT_TRUE(waitForEnd(job, 10000));
    EXPECT_EQ(job.status(), RenderJob::Status::FailedToStart);
    EXPECT_TRUE(job.errorText().contains("could not be started"));
    EXPECT_TRUE(job.errorText().contains("no such ffmpeg"));
}

TEST_F(RenderJobTest, AbortAsksFFmpegToQuit) {
    // Real-time pace: without the stop this would run for a minute.
    RenderJob job(media::ffmpeg(), {"-hide_banner", "-re", "-f", "lavfi", "-i",
                                    "testsrc=size=160x90:rate=25:duration=60", "-f", "null", "-"});
    bool sawProgress = false;
    QObject::connect(&job, &RenderJob::lines, [&](const QStringList& l) {
        // Aborting from the first progress line means the encode is really under way; the flag
        // keeps later lines from calling abort again.
        if (!sawProgress && l.join("").contains("frame=")) {
            sawProgress = true;
            job.abort(20000); // long grace: only "q" can end it in time
        }
    });
    QElapsedTimer clock;
    clock.start();
    job.start();
    // Taken while the job runs, so that the process can still be looked up after the job has
    // ended.
    const qint64 pid = job.processId();
    ASSERT_TRUE(waitForEnd(job, 30000));
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(job.status(), RenderJob::Status::Aborted);
    // The limit lies below both the 20 s grace and the 60 s clip, so neither a forced stop after
    // the grace nor a normal end could pass.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_FALSE(rendermedia::processAlive(pid));
}

TEST_F(RenderJobTest, AbortEscalatesToTerminateAndKill) {
    // One ignores "q"; the other also ignores the polite request to end.
    for (const bool stubborn : {false, true}) {
        faketool::Behaviour sleeper;
        // A sleep of 60 s is far longer than the 10 s wait below, so the tool cannot end by itself
        // in time.
        sleeper.sleepMs = 60000;
        sleeper.ignoreTerminate = stubborn;
        const QString tool = faketool::install(m_dir.filePath("sleeper"), sleeper);
        ASSERT_FALSE(tool.isEmpty());
        RenderJob job(tool, {});
        job.start();
        QCoreApplication::processEvents();
        const qint64 pid = job.processId();
        ASSERT_GT(pid, 0);
        job.abort(300);
        ASSERT_TRUE(waitForEnd(job, 10000)) << "stubborn: " << stubborn;
        EXPECT_EQ(job.status(), RenderJob::Status::Aborted);
        EXPECT_FALSE(rendermedia::processAlive(pid));
    }
}

TEST_F(RenderJobTest, DestroyingARunningJobLeavesNoProcess) {
    qint64 pid = 0;
    {
        faketool::Behaviour sleeper;
        sleeper.sleepMs = 60000;
        RenderJob job(faketool::install(m_dir.filePath("sleeper"), sleeper), {});
        job.start();
        pid = job.processId();
        // Without this check a job that never started would pass the test, since processAlive(0)
        // is false.
        ASSERT_TRUE(rendermedia::processAlive(pid));
    }
    // There is no waiting here: the process must be gone by the time the destructor returns.
    EXPECT_FALSE(rendermedia::processAlive(pid));
}

} // namespace

namespace {

#ifdef Q_OS_LINUX
// What FFmpeg prints once the output is written to its end, by version, against lines that
// only look alike.
TEST(RenderJobLines, TheLastReportIsKnownInEveryFFmpeg) {
    // The fourth and fifth lines differ in "Lsize=" against "size=", which separates the final
    // report from a running one. The sixth has both "Lsize=" and "video:" inside a file name and
    // must still be refused.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"video:48kB audio:261kB subtitle:0kB other streams:0kB global headers:0kB muxing "
         "overhead: 0.909491%",
         true},
        {"[out#0/mov @ 0x55d0c8a3f2c0] video:48KiB audio:261KiB subtitle:0KiB other streams:0KiB "
         "global headers:0KiB muxing overhead: 0.909491%",
         true},
        {"[out#0/mov @ 0x5600] video:0KiB audio:0KiB subtitle:0KiB other streams:0KiB global "
         "headers:0KiB muxing overhead: unknown",
         true},
        {"frame=   50 fps=0.0 q=-1.0 Lsize=     311kB time=00:00:02.02 bitrate=1262.8kbits/s "
         "speed= 431x",
         true},
        {"frame=   25 fps=0.0 q=-1.0 size=     156kB time=00:00:01.00 bitrate=1262.8kbits/s "
         "speed= 231x",
         false},
        {"Output #0, mov, to '/out/Lsize= video:1kB.mov':", false},
        {"  Stream #0:1 -> #0:1 (aac (native) -> pcm_s24le (native))", false},
    };
    for (const auto& [line, last] : cases)
        EXPECT_EQ(isLastReportLine(QString::fromUtf8(line)), last) << line;
}

TEST(ChildProcessTest, AChildEndsWhenTheProgramIsKilled) {
    QProcess program;
    program.start(REELVANE_ORPHAN_HELPER, QStringList{});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(program.waitForReadyRead(10000));
    // The helper prints the process id of its own child as its first line.
    const qint64 child = program.readLine().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(rendermedia::processAlive(child));
    program.kill(); // SIGKILL: no handler of the program runs
    program.waitForFinished(5000);
    // The child ends on its own shortly after its parent, not at the same moment, so its end is
    // polled for up to 5 s.
    EXPECT_TRUE(rendermedia::waitUntil([&] { return !rendermedia::processAlive(child); }, 5000));
}
#endif

} // namespace
