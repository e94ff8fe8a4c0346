#include "render/leftovers.h"
#include "render/outputtask.h"
#include "support/plainsettings.h"

#include "clips/clipbuild.h"
#include "render/renderqueue.h"
#include "timecode/framerate.h"

#include "rendermedia.h"
#include "support/faketool.h"
#include "support/media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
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
        Settings s = plainSettings();
        s.colorsystem = "25";
        s.reelname = "Reel 7";
        s.forceSound = true;
        s.lastloc = m_dir.filePath("out");
        return planAs({c}, s, name, m_dir.filePath("catlist.txt"));
    }

    // The plan loading would make for `source`: its streams and rate as FFmpeg describes it.
    RenderPlan probedPlan(const QString& source, const QString& name, bool pcm = false,
                          const QString& colorsystem = "0") {
        const QString text = media::run(media::ffmpeg(), {"-hide_banner", "-i", source}, true);
        Clipclass c = buildClip(source, parseProbe(text), std::nullopt, colorsystem);
        Settings s = plainSettings();
        s.colorsystem = colorsystem;
        s.reelname = "Reel 7";
        s.forceSound = pcm;
        s.lastloc = m_dir.filePath("out");
        return planAs({c}, s, name, m_dir.filePath("catlist.txt"));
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
    shape.extraArgs = QStringList{"-metadata", "comment=Take 3, wind noise"};
    ASSERT_EQ(media::makeClip(src, shape), "");
    const RenderPlan p = plan(src, "good.mov");
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
    // The source's own comment is kept beside the program's mark.
    const QString tags = media::run(media::ffprobe(), {"-v", "error", "-show_entries",
                                                       "format_tags", "-of", "flat", p.outputPath});
    EXPECT_TRUE(tags.contains("comment=\"Take 3, wind noise\"")) << tags.toStdString();
    EXPECT_TRUE(tags.contains("rewrapped=\"Rewrapped by Reelvane\"")) << tags.toStdString();
    // Readable by others as any file made here is, not private as a temporary file starts.
    QFile plain(m_dir.filePath("plain file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(QFileInfo(p.outputPath).permissions(), QFileInfo(plain.fileName()).permissions());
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
    // In words, not as "exit code 1".
    EXPECT_EQ(r.reasons.first(), "not a video FFmpeg can read")
        << r.reasons.join("; ").toStdString();
    EXPECT_FALSE(r.tail.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(p.workPath));
    QFile check(p.outputPath);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "earlier render");
}

TEST_F(OutputTaskTest, AnOutputThatLostItsAudioIsKeptWithTheFinding) {
    const QString src = m_dir.filePath("late audio.mts");
    ASSERT_EQ(rendermedia::lateAudioMts(src), "");
    const RenderPlan p = plan(src, "late.mov", "no TC");
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::WrittenWithFindings);
    EXPECT_EQ(r.exitCode, 0); // FFmpeg itself reported success
    EXPECT_TRUE(r.reasons.contains("audio missing")) << r.reasons.join("; ").toStdString();
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
    EXPECT_TRUE(
        QDir(QFileInfo(p.outputPath).path()).entryList({"*.partial.*"}, QDir::Files).isEmpty());
}

// A damaged AVCHD sound track (no sample rate) fails FFmpeg's whole run; the clip is written
// without that track, and the summary names it and why.
TEST_F(OutputTaskTest, ATrackFFmpegCannotReadIsLeftOutNotTheClip) {
    const QString src = m_dir.filePath("broken sound.mts");
    ASSERT_EQ(rendermedia::brokenAudioMts(src), "");
    for (const bool pcm : {false, true}) {
        SCOPED_TRACE(pcm ? "24-bit PCM" : "copied");
        const RenderPlan p = probedPlan(src, pcm ? "pcm.mov" : "copy.mov", pcm);
        ASSERT_TRUE(p.arguments.contains("0:1")) << p.arguments.join(' ').toStdString();
        const OutputResult r = run(p, m_tools);
        EXPECT_EQ(r.status, OutputResult::Status::WrittenWithFindings)
            << r.reasons.join("; ").toStdString();
        EXPECT_EQ(r.reasons, QStringList{"track 1 (audio, ac3) left out: FFmpeg cannot read it "
                                         "(unspecified sample rate)"});
        ASSERT_TRUE(QFileInfo(p.outputPath).isFile());
        // The picture and the sound track that was sound.
        EXPECT_EQ(rendermedia::probeValue(p.outputPath, "stream=codec_type", "v"), "video");
        EXPECT_EQ(rendermedia::probeValue(p.outputPath, "stream=sample_rate", "a"), "44100");
        EXPECT_TRUE(r.log.contains("trying again without track 1")) << r.log.toStdString();
    }
}

TEST_F(OutputTaskTest, AClipWhosePictureCannotBeReadFails) {
    const QString src = m_dir.filePath("no picture.mts");
    ASSERT_EQ(rendermedia::unreadablePictureMts(src), "");
    const RenderPlan p = probedPlan(src, "nopicture.mov");
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons[0].contains("picture (track 0)")) << r.reasons[0].toStdString();
    EXPECT_TRUE(r.reasons[0].contains("unspecified size")) << r.reasons[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.outputPath));
    EXPECT_TRUE(QDir(QFileInfo(p.outputPath).path()).entryList({"*.partial.*"}).isEmpty());
}

// FFmpeg ends well but the output has no picture (here FFmpeg was told to leave the
// picture out): that is a failure, not a finding.
TEST_F(OutputTaskTest, AnOutputWithoutThePicturesSourceHadFails) {
    const QString src = m_dir.filePath("source.mp4");
    media::ClipSpec shape;
    shape.timecode = "01:00:00:00";
    ASSERT_EQ(media::makeClip(src, shape), "");
    RenderPlan p = plan(src, "blind.mov");
    const int timecode = p.arguments.indexOf("-timecode");
    ASSERT_GT(timecode, 0);
    p.arguments.insert(timecode, "-vn");
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    EXPECT_EQ(r.reasons, QStringList{"FFmpeg wrote the output without its picture"})
        << r.reasons.join("; ").toStdString();
}

// Every clip of a mixed card keeps its own rate under Same as Video, and the rate the report
// states is the rate of the timecode track as another reader (mediainfo) sees it.
TEST_F(OutputTaskTest, TheReportedRateIsTheTimecodeTracksForEveryClipOfAMixedCard) {
    const QString mediainfo = QStandardPaths::findExecutable("mediainfo");
    if (mediainfo.isEmpty())
        GTEST_SKIP() << "no mediainfo";
    const auto shaped = [](const QString& rate, const QStringList& extra,
                           const QString& timecode = QString()) {
        media::ClipSpec shape;
        shape.rate = rate;
        shape.extraArgs = extra;
        shape.timecode = timecode;
        return shape;
    };
    const struct {
        const char* name;
        media::ClipSpec shape;
        const char* rate;
    } card[] = {
        // A phone's 29.97 in a time scale of 600, where FFmpeg alone writes 30.
        {"iphone.mov", shaped("30000/1001", {"-video_track_timescale", "600"}), "29.97"},
        // A phone that dropped one frame in five in low light: 24.39 fps on average.
        {"dark phone.mov",
         shaped("600", {"-vf", "select='not(mod(n,20))*not(eq(mod(n,100),40))',setpts=PTS-STARTPTS",
                        "-fps_mode", "passthrough", "-enc_time_base", "1/600",
                        "-video_track_timescale", "600"}),
         "30"},
        {"r240.mp4", shaped("240", {}), "240"},
        {"r119.mov",
         shaped("120000/1001", {"-r", "120000/1001", "-video_track_timescale", "120000"}),
         "119.88"},
        {"r100.mp4", shaped("100", {}), "100"},
        {"pal.mts", shaped("25", {}), "25"},
        {"ntsc drop.mp4", shaped("60000/1001", {}, "01:00:00;00"), "59.94d"},
    };
    for (const auto& clip : card) {
        SCOPED_TRACE(clip.name);
        const QString src = m_dir.filePath(clip.name);
        ASSERT_EQ(media::makeClip(src, clip.shape), "");
        const RenderPlan p = probedPlan(src, QString(clip.name) + ".mov");
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.rate, clip.rate);
        const OutputResult r = run(p, m_tools);
        EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
        const ReportRow row = reportRow(p, r);
        EXPECT_EQ(row.rate, clip.rate);
        const QString seen =
            media::run(mediainfo, {"--Inform=Other;%FrameRate%", p.outputPath}).trimmed();
        EXPECT_NEAR(seen.toDouble(), exactRate(row.rate)->value(), 0.0005) << seen.toStdString();
        // FFmpeg gives the frames of a rate above 100 three digits: compared as frames.
        const QString start = rendermedia::probeValue(p.outputPath, "stream_tags=timecode", "d");
        EXPECT_TRUE(sameTimecode(start, p.timecode, exactRate(p.rate)->value()))
            << start.toStdString() << " against " << p.timecode.toStdString();
    }
}

// An FFprobe that runs the real one for files whose name ends with `acceptedEnding` and
// refuses the others.
QString pickyProbe(const QString& folder, const QString& acceptedEnding) {
    faketool::Behaviour refuses;
    refuses.run = QStringList{media::ffprobe()};
    refuses.runWhenLastEndsWith = acceptedEnding;
    refuses.err = "refused\n";
    return faketool::install(QDir(folder).filePath("picky ffprobe " + acceptedEnding.mid(1, 3)),
                             refuses);
}

// The clip was 1 s long when it was loaded and is 3 s now: the output matches the clip as it
// is, but not as it was loaded, so the check must not call it verified.
TEST_F(OutputTaskTest, ASourceChangedSinceLoadingIsAFinding) {
    const QString src = m_dir.filePath("changed.mp4");
    media::ClipSpec shape;
    shape.timecode = "01:00:00:00";
    shape.seconds = 3;
    ASSERT_EQ(media::makeClip(src, shape), "");
    RenderPlan p = plan(src, "changed.mov");
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::WrittenWithFindings);
    EXPECT_TRUE(
        r.reasons.join(";").contains("the source changed since it was loaded: it was 1.00 s"))
        << r.reasons.join("; ").toStdString();
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile()) << "a finding never deletes the output";

    // A clip whose header still states what it stated at load, but whose data ends early (a
    // card pulled while the camera wrote): the source is damaged, it did not change.
    const QString whole = m_dir.filePath("whole.mp4");
    media::run(media::ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc=size=320x240:rate=25:duration=4", "-c:v", "libx264",
                                 "-g", "25", "-timecode", "01:00:00:00", "-movflags", "+faststart",
                                 whole});
    const QByteArray bytes = rendermedia::readAll(whole);
    ASSERT_FALSE(bytes.isEmpty());
    const QString cut = m_dir.filePath("cut.mp4");
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.left(bytes.size() / 2));
    }
    p = plan(cut, "cut.mov");
    p.duration = 4.0;
    const OutputResult damaged = run(p, m_tools);
    EXPECT_EQ(damaged.status, OutputResult::Status::WrittenWithFindings);
    const QString said = damaged.reasons.join(";");
    EXPECT_TRUE(said.contains("the source is damaged: its data ends at ") &&
                said.contains(" % of its stated length") && !said.contains("changed since"))
        << said.toStdString();

    // Tracks count as well: loaded with a second sound track it no longer has.
    p = plan(src, "tracks.mov");
    p.duration = 3.0;
    p.loadedStreams = {SourceStream{0, SourceStream::Kind::Video, "h264", "avc1", false},
                       SourceStream{1, SourceStream::Kind::Audio, "aac", "mp4a", false},
                       SourceStream{2, SourceStream::Kind::Audio, "aac", "mp4a", false}};
    const OutputResult tracks = run(p, m_tools);
    EXPECT_EQ(tracks.status, OutputResult::Status::WrittenWithFindings);
    EXPECT_TRUE(tracks.reasons.join(";").contains("1 picture and 2 sound tracks then, 1 and 1 now"))
        << tracks.reasons.join("; ").toStdString();
}

// The output is read from its own movie header: an FFprobe that refuses it changes nothing.
// FFprobe is asked only for what the header cannot answer (here a codec the header reader
// does not name), and when it fails on the output too, nothing is deleted.
TEST_F(OutputTaskTest, AnFFprobeThatFailsOnTheOutputDeletesNothing) {
    const QString src = m_dir.filePath("source.mp4");
    ASSERT_EQ(media::makeClip(src), "");
    const QString unusual = m_dir.filePath("mpeg-1 source.mts");
    media::ClipSpec mpeg1;
    mpeg1.extraArgs = QStringList{"-c:v", "mpeg1video"};
    ASSERT_EQ(media::makeClip(unusual, mpeg1), "");
    OutputTask::Tools tools = m_tools;
    tools.ffprobe = pickyProbe(m_dir.path(), "source.mp4");

    const RenderPlan read = plan(src, "read.mov");
    OutputResult r = run(read, tools);
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();

    const RenderPlan p = plan(unusual, "kept.mov");
    r = run(p, tools);
    EXPECT_EQ(r.status, OutputResult::Status::Written);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons.first().startsWith("not verified: FFprobe cannot read the output"))
        << r.reasons.first().toStdString();
    EXPECT_TRUE(r.log.contains("cannot answer the check (the codec of track 0 (m1v ))"))
        << r.log.toStdString();
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());

    ASSERT_TRUE(QFile::remove(p.outputPath));
    r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
}

TEST_F(OutputTaskTest, AFailedRunFallsBackToThePlainTracksAndSaysSo) {
    const QString src = m_dir.filePath("source.mp4");
    media::ClipSpec shape;
    shape.timecode = "01:00:00:00";
    ASSERT_EQ(media::makeClip(src, shape), "");
    RenderPlan p = plan(src, "fallback.mov");
    p.fallbackArguments = p.arguments;
    p.fallbackNote = "telemetry track left out: FFmpeg could not write it";
    // A track the source does not have: FFmpeg refuses the first argument list.
    p.arguments.insert(p.arguments.indexOf("-c:v"), "-map");
    p.arguments.insert(p.arguments.indexOf("-c:v"), "0:7");
    OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::WrittenWithFindings);
    EXPECT_EQ(r.reasons, QStringList{p.fallbackNote});
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
    EXPECT_TRUE(r.log.contains("0:7")) << r.log.toStdString(); // both runs are in the log

    // When the fallback fails too, the clip fails and nothing is left.
    QFile::remove(p.outputPath);
    p.fallbackArguments = p.arguments;
    r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    EXPECT_FALSE(QFileInfo::exists(p.outputPath));
    EXPECT_TRUE(QDir(QFileInfo(p.outputPath).path()).entryList({"*.partial.*"}).isEmpty());
}

TEST_F(OutputTaskTest, TwoRunsOfOneOutputNeitherShareNorReplace) {
    const QString src = m_dir.filePath("C0001.mp4");
    ASSERT_EQ(media::makeClip(src), "");
    const RenderPlan p = plan(src, "C0001.mov");
    OutputTask first(p, m_tools);
    OutputTask second(p, m_tools);
    first.start();
    second.start();
    EXPECT_NE(first.workPath(), second.workPath());
    ASSERT_TRUE(
        rendermedia::waitUntil([&] { return !first.isRunning() && !second.isRunning(); }, 60000));
    // One takes the name; the other finds it taken, leaves it alone and keeps its own file.
    const OutputTask& won = first.result().written() ? first : second;
    const OutputTask& lost = first.result().written() ? second : first;
    EXPECT_EQ(won.result().status, OutputResult::Status::Verified);
    EXPECT_EQ(lost.result().status, OutputResult::Status::Failed);
    ASSERT_EQ(lost.result().reasons.size(), 1);
    EXPECT_TRUE(lost.result().reasons.first().contains("appeared in the output folder"))
        << lost.result().reasons.first().toStdString();
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
    // Kept under a name no cleanup of unfinished files takes, and named in the reason.
    EXPECT_TRUE(QFileInfo(lost.workPath()).size() > 0);
    EXPECT_EQ(QFileInfo(lost.workPath()).fileName(), "C0001.conflict-1.mov");
    EXPECT_TRUE(lost.result().reasons.first().contains(QDir::toNativeSeparators(lost.workPath())));
    EXPECT_TRUE(findLeftovers(QFileInfo(p.outputPath).path(), m_dir.filePath("no temp")).empty());
    EXPECT_FALSE(QFileInfo::exists(won.workPath()));
}

class JoinedOutputTest : public OutputTaskTest {
protected:
    // Three chapters of a take whose sound runs 24 ms past the picture in each.
    RenderPlan joinedPlan(bool pcm) {
        Cliplist list(3);
        const QStringList tcs{"01:00:00:00", "01:00:01:00", "01:00:02:00"};
        for (int i = 0; i < 3; ++i) {
            Clipclass& c = list[i];
            c.fullpath = m_dir.filePath(QString("take/GX0%1").arg(i + 1) + "0001.MP4");
            c.fn = QFileInfo(c.fullpath).fileName();
            EXPECT_EQ(rendermedia::chapter(c.fullpath, tcs[i]), "");
            c.tc = tcs[i];
            c.fps = "25";
            c.dur = 1.024;
        }
        list[0].ismaster = true;
        list[0].xtraclips = {1, 2};
        list[1].spanned = list[2].spanned = true;
        Settings s = plainSettings();
        s.colorsystem = "25";
        s.reelname = "Reel 7";
        s.forceSound = pcm;
        s.spanGoPro = true;
        s.lastloc = m_dir.filePath("out");
        return planAs(list, s, "take.mov", m_dir.filePath("catlist.txt"));
    }
};

TEST_F(JoinedOutputTest, ChaptersJoinWithoutASeamAndAreVerified) {
    for (const bool pcm : {false, true}) {
        SCOPED_TRACE(pcm ? "pcm" : "copy");
        const RenderPlan p = joinedPlan(pcm);
        OutputTask task(p, m_tools);
        task.start();
        ASSERT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 60000));
        EXPECT_EQ(task.result().status, OutputResult::Status::Verified)
            << task.result().reasons.join("; ").toStdString();
        // Each part placed after its picture; the sound is cut apart from the list.
        EXPECT_TRUE(task.listText().contains("duration 1.000000\nfile "))
            << task.listText().toStdString();
        EXPECT_FALSE(task.listText().contains("outpoint"));
        // Every frame of the three parts, each lasting one frame: no longer frame at a seam.
        EXPECT_EQ(rendermedia::probeValue(p.outputPath, "stream=nb_frames", "v:0"), "75");
        const std::map<qint64, int> steps = rendermedia::videoFrameSteps(p.outputPath);
        EXPECT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps.empty() ? 0 : steps.begin()->second, 74);
        // The sound ends with the picture: to the sample with PCM, within half an AAC block
        // (10.7 ms) when copied, though every part's sound runs 24 ms past its picture.
        const double audio =
            rendermedia::probeValue(p.outputPath, "stream=duration", "a:0").toDouble();
        EXPECT_NEAR(audio, 3.0, pcm ? 0.001 : 0.011);
        QFile::remove(p.outputPath);
    }
}

TEST_F(JoinedOutputTest, APartGoneSinceLoadingFailsTheRunAndNamesIt) {
    const RenderPlan p = joinedPlan(false);
    ASSERT_TRUE(QFile::remove(p.inputs[1]));
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons.first().contains(QDir::toNativeSeparators(p.inputs[1])))
        << r.reasons.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.outputPath));
    EXPECT_TRUE(QDir(QFileInfo(p.outputPath).path()).entryList({"*.partial.*"}).isEmpty());
}

TEST(ConcatOutput, APartTheConcatInputCouldNotOpenIsFound) {
    const QString log = "[concat @ 0x55563e4d4940] Impossible to open '/in/it's GX02.MP4'\n"
                        "list.txt: Input/output error\n";
    EXPECT_EQ(unopenedPart(log), "/in/it's GX02.MP4");
    EXPECT_EQ(unopenedPart("frame=   25 fps=0.0\n"), "");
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

// A single clip is compared with what FFmpeg printed about it while converting; FFprobe
// reads the clip only when that leaves the check open (here: sound 0.3 s longer than the
// picture, so the file's duration is not the picture's). Then a clip FFprobe cannot read
// keeps its output, said to be unchecked; with a working FFprobe the same clip is verified.
TEST_F(OutputTaskTest, TheSourceIsReadByFFprobeOnlyWhenFFmpegsOwnDumpLeavesTheCheckOpen) {
    const QString plain = m_dir.filePath("plain source.mp4");
    const QString longSound = m_dir.filePath("long sound source.mp4");
    media::ClipSpec shape;
    shape.timecode = "01:00:00:00";
    ASSERT_EQ(media::makeClip(plain, shape), "");
    shape.extraAudio = 0.3;
    ASSERT_EQ(media::makeClip(longSound, shape), "");

    // An FFprobe that refuses every file but the output being written.
    OutputTask::Tools picky = m_tools;
    picky.ffprobe = pickyProbe(m_dir.path(), ".partial.mov");

    const RenderPlan settled = plan(plain, "plain.mov");
    OutputResult r = run(settled, picky);
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();

    const RenderPlan open = plan(longSound, "long sound.mov");
    r = run(open, picky);
    EXPECT_EQ(r.status, OutputResult::Status::Written);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons.first().startsWith("not verified: FFprobe cannot read the source"))
        << r.reasons.first().toStdString();
    EXPECT_TRUE(r.reasons.first().contains("refused"));
    EXPECT_TRUE(QFileInfo(open.outputPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(open.workPath));

    ASSERT_TRUE(QFile::remove(open.outputPath));
    r = run(open, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
}

// Closing the window while an output is checked: FFmpeg has finished it, so it is kept
// under its name, said to be unchecked, and the check's FFprobe is ended. (The check waits
// for FFprobe here because the sound runs past the picture: FFmpeg's dump of the clip
// cannot settle it.)
TEST_F(OutputTaskTest, StoppingDuringTheCheckKeepsWhatFFmpegFinished) {
    const QString src = m_dir.filePath("source.mp4");
    media::ClipSpec longSound;
    longSound.extraAudio = 0.3;
    ASSERT_EQ(media::makeClip(src, longSound), "");
    faketool::Behaviour stuck;
    stuck.sleepMs = 20000;
    OutputTask::Tools tools = m_tools;
    tools.ffprobe = faketool::install(m_dir.filePath("stuck ffprobe"), stuck);
    ASSERT_FALSE(tools.ffprobe.isEmpty());
    for (const bool wait : {true, false}) {
        const RenderPlan p = plan(src, wait ? "closed.mov" : "stopped.mov");
        OutputTask task(p, tools);
        task.start();
        ASSERT_TRUE(rendermedia::waitUntil([&] { return task.isChecking(); }, 30000));
        if (wait)
            task.stopAndWait();
        else
            task.stop();
        EXPECT_FALSE(task.isRunning());
        EXPECT_EQ(task.result().status, OutputResult::Status::Written);
        EXPECT_EQ(task.result().reasons,
                  QStringList{"not verified: the render was stopped before the check"});
        EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
        EXPECT_FALSE(QFileInfo::exists(task.workPath()));
    }

    // Without the check: stopped the moment FFmpeg is done, the output is simply written.
    OutputTask::Tools unchecked = m_tools;
    unchecked.verify = false;
    const RenderPlan p = plan(src, "unchecked.mov");
    OutputTask task(p, unchecked);
    QObject::connect(&task, &OutputTask::converted, [&] { task.stop(); });
    task.start();
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 30000));
    EXPECT_EQ(task.result().status, OutputResult::Status::Written);
    EXPECT_TRUE(task.result().reasons.isEmpty()) << task.result().reasons.join("; ").toStdString();
    EXPECT_TRUE(QFileInfo(p.outputPath).isFile());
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
    ASSERT_TRUE(
        rendermedia::waitUntil([&] { return QFileInfo(task.workPath()).size() > 0; }, 20000));
    const qint64 pid = task.ffmpegProcessId();
    task.stop(5000);
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 30000));
    EXPECT_EQ(task.result().status, OutputResult::Status::Stopped);
    EXPECT_FALSE(rendermedia::processAlive(pid));
    EXPECT_FALSE(QFileInfo::exists(task.workPath()));
    EXPECT_FALSE(QFileInfo::exists(p.outputPath));
}

TEST_F(OutputTaskTest, AMissingOutputFolderIsMadeAndNotedOnStandardErrorOnly) {
    const QString src = m_dir.filePath("good.mp4");
    media::ClipSpec shape;
    shape.audio = false;
    ASSERT_EQ(media::makeClip(src, shape), "");
    OutputTask::Tools quick = m_tools;
    quick.verify = false;
    const RenderPlan p = plan(src, "good.mov");
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(p.outputPath).path()));

    // Standard output is a command line's: only what was asked goes there.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OutputResult r = run(p, quick);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, OutputResult::Status::Written) << r.reasons.join("; ").toStdString();
    EXPECT_NE(said.find("succes\n"), std::string::npos) << said;

    // A folder that is already there is not made again, and nothing is said.
    testing::internal::CaptureStderr();
    r = run(p, quick);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, OutputResult::Status::Written);
    EXPECT_EQ(said.find("succes"), std::string::npos) << said;

    // Below a plain file no folder can be made: noted, and the clip fails before FFmpeg runs.
    QFile blocker(m_dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RenderPlan blocked = p;
    blocked.outputPath = m_dir.filePath("blocker/sub/good.mov");
    blocked.workPath = partialPath(blocked.outputPath);
    testing::internal::CaptureStderr();
    r = run(blocked, quick);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("mkdir settingsfolder failed\n"), std::string::npos) << said;
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    ASSERT_EQ(r.reasons.size(), 1);
    EXPECT_TRUE(r.reasons.first().contains("could not be created"));
}

TEST_F(OutputTaskTest, AnUnusablePlanFailsWithoutRunningAnything) {
    RenderPlan p = plan(m_dir.filePath("x.mp4"), "x.mov");
    p.error = "name too long for the file system"; // as the plan says it
    p.arguments.clear();
    const OutputResult r = run(p, m_tools);
    EXPECT_EQ(r.status, OutputResult::Status::Failed);
    EXPECT_EQ(r.reasons, QStringList{p.error});
}

} // namespace
