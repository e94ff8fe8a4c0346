#include "render/outputtask.h"

#include "rendermedia.h"
#include "support/faketool.h"
#include "support/media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OutputTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(m_dir.isValid());
        m_tools = {media::ffmpeg(), media::ffprobe(), true};
    }

    RenderPlan plan(const QString& source, const QString& name, const QString& tc = "01:00:00:00") {
        Clipclass c;
        c.fullpath = source;
        c.fn = QFileInfo(source).fileName();
        c.tc = tc;
        c.fps = "25";
        c.dur = 1.0;
        c.newname = name;
        RenderSettings s;
        s.colorsystem = "25";
        s.reelname = "Reel 7";
        s.forceSound = true;
        s.lastloc = m_dir.filePath("out");
        return planRender({c}, 0, s, m_dir.filePath("catlist.txt"));
    }

    OutputResult run(const RenderPlan& p, OutputTask::Tools tools) {
        OutputTask task(p, tools);
        task.start();
        EXPECT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 60000));
        return task.result();
    }

    QTemporaryDir m_dir;
    OutputTask::Tools m_tools;
};

TEST_F(OutputTaskTest, AGoodClipIsVerifiedAndOnlyThenNamed) {
    const QString src = m_dir.filePath("good.mp4");
    media::ClipSpec shape;
    shape.timecode = "01:00:00:00";
    ASSERT_EQ(media::makeClip(src, shape), "");
    const RenderPlan p = plan(src, "good.mov");
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(p.workPath));
    EXPECT_FALSE(r.log.isEmpty());
}

TEST_F(OutputTaskTest, ATruncatedClipFailsLeavesNothingAndKeepsAnEarlierOutput) {
    const QString src = m_dir.filePath("cut.mp4");
    ASSERT_EQ(rendermedia::truncatedMp4(src), "");
    const RenderPlan p = plan(src, "cut.mov");
    // An output of the same name from an earlier render must survive a failed one.
    QDir().mkpath(QFileInfo(p.outputPath).path());
    QFile earlier(p.outputPath);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier render");
    earlier.close();

    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    ASSERT_FALSE(r.reasons.isEmpty());
    EXPECT_TRUE(r.reasons.first().contains("exit code"));
    EXPECT_FALSE(r.tail.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(p.workPath));
    QFile check(p.outputPath);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "earlier render");
}

TEST_F(OutputTaskTest, AnOutputThatLostItsAudioFailsTheCheckAndIsRemoved) {
    const QString src = m_dir.filePath("late audio.mts");
    ASSERT_EQ(rendermedia::lateAudioMts(src), "");
    const RenderPlan p = plan(src, "late.mov", "no TC");
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    EXPECT_EQ(r.exitCode, 0); // FFmpeg itself reported success
    EXPECT_TRUE(r.reasons.contains("audio missing")) << r.reasons.join("; ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.outputPath));
    EXPECT_FALSE(QFileInfo::exists(p.workPath));
}

TEST_F(OutputTaskTest, WithoutVerificationOrWithoutFFprobeTheOutputIsKeptUnchecked) {
    const QString src = m_dir.filePath("late audio.mts");
    ASSERT_EQ(rendermedia::lateAudioMts(src), "");
    const RenderPlan p = plan(src, "late.mov", "no TC");

    OutputTask::Tools off = m_tools;
    off.verify = false;
    OutputResult r = run(p, off);
    EXPECT_EQ(r.status, OutputResult::Status::Written);
    EXPECT_TRUE(r.reasons.isEmpty());
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());

    OutputTask::Tools noProbe = m_tools;
    noProbe.ffprobe = m_dir.filePath("missing ffprobe");
    r = run(p, noProbe);
    EXPECT_EQ(r.status, OutputResult::Status::Written);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons.first().startsWith("not verified: FFprobe could not be started"));
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
}

// The sources are described while FFmpeg still converts; one FFprobe cannot read keeps the
// output, said to be unchecked, and a problem only with the output still fails it.
TEST_F(OutputTaskTest, ASourceFFprobeCannotReadLeavesTheOutputUnchecked) {
    const QString src = m_dir.filePath("source.mp4");
    media::ClipSpec shape;
    shape.timecode = "01:00:00:00";
    ASSERT_EQ(media::makeClip(src, shape), "");
    const RenderPlan p = plan(src, "picky.mov");

    // An FFprobe that refuses every file but the output being written.
    faketool::Behaviour refuses;
    refuses.run = QStringList{media::ffprobe()};
    refuses.runWhenLastEndsWith = ".partial.mov";
    refuses.err = "refused\n";
    const QString picky = faketool::install(m_dir.filePath("picky ffprobe"), refuses);
    ASSERT_FALSE(picky.isEmpty());

    OutputTask::Tools tools = m_tools;
    tools.ffprobe = picky;
    const OutputResult r = run(p, tools);
    EXPECT_EQ(r.status, OutputResult::Status::Written);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons.first().startsWith("not verified: FFprobe cannot read the source"))
        << r.reasons.first().toStdString();
    EXPECT_TRUE(r.reasons.first().contains("refused"));
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(p.workPath));
}

TEST_F(OutputTaskTest, StoppingEndsFFmpegAndRemovesThePartialOutput) {
    const QString src = m_dir.filePath("long.mp4");
    media::ClipSpec shape;
    shape.seconds = 60;
    shape.audio = false;
    ASSERT_EQ(media::makeClip(src, shape), "");
    const RenderPlan p = plan(src, "long.mov");
    OutputTask::Tools slow = m_tools;
    slow.ffmpeg = rendermedia::slowFfmpeg(m_dir.path());
    OutputTask task(p, slow);
    task.start();
    ASSERT_TRUE(rendermedia::waitUntil([&] { return QFileInfo::exists(p.workPath); }, 20000));
    const qint64 pid = task.ffmpegProcessId();
    task.stop(5000);
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 30000));
    EXPECT_EQ(task.result().status, OutputResult::Status::Stopped);
    EXPECT_FALSE(rendermedia::processAlive(pid));
    EXPECT_FALSE(QFileInfo::exists(p.workPath));
    EXPECT_FALSE(QFileInfo::exists(p.outputPath));
}

TEST_F(OutputTaskTest, AMissingOutputFolderIsMadeAndNotedOnStandardOutput) {
    const QString src = m_dir.filePath("good.mp4");
    media::ClipSpec shape;
    shape.audio = false;
    ASSERT_EQ(media::makeClip(src, shape), "");
    OutputTask::Tools quick = m_tools;
    quick.verify = false;
    const RenderPlan p = plan(src, "good.mov");
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(p.outputPath).path()));

    testing::internal::CaptureStdout();
    OutputResult r = run(p, quick);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, OutputResult::Status::Written) << r.reasons.join("; ").toStdString();
    EXPECT_NE(said.find("succes\n"), std::string::npos) << said;

    // A folder that is already there is not made again, and nothing is said.
    testing::internal::CaptureStdout();
    r = run(p, quick);
    said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, OutputResult::Status::Written);
    EXPECT_EQ(said.find("succes"), std::string::npos) << said;

    // Below a plain file no folder can be made: noted, and the clip fails before FFmpeg runs.
    QFile blocker(m_dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RenderPlan blocked = p;
    blocked.outputPath = m_dir.filePath("blocker/sub/good.mov");
    blocked.workPath = partialPath(blocked.outputPath);
    testing::internal::CaptureStdout();
    r = run(blocked, quick);
    said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("mkdir settingsfolder failed\n"), std::string::npos) << said;
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons.first().contains("could not be created"));
}

TEST_F(OutputTaskTest, AnUnusablePlanFailsWithoutRunningAnything) {
    RenderPlan p = plan(m_dir.filePath("x.mp4"), "");
    ASSERT_FALSE(p.error.isEmpty());
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    EXPECT_EQ(r.reasons, QStringList{p.error});
}

} // namespace
