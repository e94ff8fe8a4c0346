// Joining through the built program: which clips of a card are joined, and where the sound
// of a joined recording lands, measured on the decoded sound of the output.
#include "rendermedia.h"
#include "settings/keys.h"
#include "settings/prefs.h"
#include "support/media.h"
#include "support/tempenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>

namespace {

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Where the clicks of a file's first sound track begin, in seconds: each click follows at
// least half a second of silence.
std::vector<double> clickOnsets(const QString& path) {
    const std::vector<float> samples = media::decodedSound(path);
    std::vector<double> onsets;
    int quiet = 48000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 0.05f) {
            if (quiet >= 24000)
                onsets.push_back(i / 48000.0);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

class Joins : public ::testing::Test {
protected:
    TempDataHome home;
    QTemporaryDir dir;

    void SetUp() override {
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(dir.isValid());
        Prefs prefs;
        prefs.loadprefs();
        prefs.set(keys::FFmpeg, media::ffmpeg());
        prefs.set(keys::FFprobe, media::ffprobe());
        prefs.set(keys::nameprefix, "");
        prefs.set(keys::reelname, "R");
        prefs.setBool(keys::namenumber, false);
        prefs.setBool(keys::timeForTC, false);
        ASSERT_TRUE(prefs.saveprefs());
    }

    Ran run(const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path());
        env.remove("DISPLAY");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(REELVANE_PROGRAM, args);
        Ran ran;
        if (!process.waitForFinished(180000))
            process.kill();
        process.waitForFinished();
        ran.exitCode = process.exitCode();
        ran.out = QString::fromUtf8(process.readAllStandardOutput());
        ran.err = QString::fromUtf8(process.readAllStandardError());
        return ran;
    }

    // One 12 s recording at 29.97 fps with a click on every second, split as a camera
    // splits it: three chapters of 120 frames cut at keyframes, each chapter's AAC sound
    // running on a little past its picture (whole AAC frames, with their priming), running
    // timecodes and each chapter's own recording time.
    QString splitRecording(const QString& folder) {
        const QString recording = dir.filePath("recording.mp4");
        QString error = media::ffmpegError(
            {"-f",
             "lavfi",
             "-i",
             "testsrc=size=160x90:rate=30000/1001:duration=12",
             "-f",
             "lavfi",
             "-i",
             "aevalsrc='if(lt(mod(t,1),0.003),0.8*sin(2*PI*2000*t),0)':s=48000:d=12",
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             "-g",
             "30",
             "-keyint_min",
             "30",
             "-sc_threshold",
             "0",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "aac",
             recording});
        if (!error.isEmpty())
            return error;
        QDir().mkpath(dir.filePath(folder));
        const char* timecodes[] = {"01:00:00;00", "01:00:04;00", "01:00:08;00"};
        for (int k = 0; k < 3; ++k) {
            const QString at = QString::number(k * 4.004, 'f', 3);
            const QString picture = dir.filePath(QString("v%1.mp4").arg(k));
            const QString sound = dir.filePath(QString("a%1.m4a").arg(k));
            const QString chapter =
                dir.filePath(QString("%1/GH0%2%3.MP4").arg(folder).arg(k + 1).arg("0777"));
            const QString created =
                QString("2024-03-10T08:00:%1.000000Z").arg(k * 4, 2, 10, QChar('0'));
            // No seek for the first chapter: FFmpeg's copy from "-ss 0" drops its first sound.
            const QStringList from =
                k == 0 ? QStringList{"-i", recording} : QStringList{"-ss", at, "-i", recording};
            for (const QStringList& step :
                 {from + QStringList{"-frames:v", "120", "-map", "0:v", "-c", "copy", picture},
                  from + QStringList{"-t", "4.03", "-map", "0:a", "-c", "copy", sound},
                  QStringList{"-i", picture, "-i", sound, "-map", "0:v", "-map", "1:a", "-c",
                              "copy", "-timecode", timecodes[k], "-metadata",
                              "creation_time=" + created, chapter}}) {
                error = media::ffmpegError(step);
                if (!error.isEmpty())
                    return error;
            }
        }
        return QString();
    }
};

// The clicks of the joined output are where they were in the unsplit recording: to the
// millisecond with PCM, within half an AAC frame with the sound copied; picture, sound and
// timecode start together, and the check counts the sound against the parts' pictures.
TEST_F(Joins, ASplitRecordingJoinsWithEveryClickInPlace) {
    ASSERT_EQ(splitRecording("card"), "");
    const std::vector<double> original = clickOnsets(dir.filePath("recording.mp4"));
    ASSERT_EQ(original.size(), 12u);

    // Copied sound ends on a whole AAC frame, and the recording's own sound may end a frame
    // before its picture.
    const struct {
        const char* option;
        double tolerance;
        double soundEnd;
    } cases[] = {{"--pcm", 0.001, 0.001}, {"--copy-audio", 0.011, 0.022}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const QString folder = QString("out%1").arg(c.option);
        const Ran ran = run(
            {"card", "--output", folder, "--join", c.option, "--rate", "29.97d", "--no-report"});
        ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains("[1/1] GH010777.MP4: verified")) << ran.err.toStdString();
        const QString output = dir.filePath(folder + "/R_GH010777.mov");
        ASSERT_EQ(QDir(dir.filePath(folder)).entryList({"*.mov"}).size(), 1);

        const std::vector<double> clicks = clickOnsets(output);
        ASSERT_EQ(clicks.size(), original.size());
        for (std::size_t i = 0; i < clicks.size(); ++i)
            EXPECT_NEAR(clicks[i], original[i], c.tolerance) << "click " << i;

        EXPECT_EQ(rendermedia::probeValue(output, "stream=nb_frames", "v:0"), "360");
        for (const char* stream : {"v:0", "a:0"})
            EXPECT_EQ(rendermedia::probeValue(output, "stream=start_time", stream).toDouble(), 0.0)
                << stream;
        const double sound = rendermedia::probeValue(output, "stream=duration", "a:0").toDouble();
        EXPECT_NEAR(sound, 360 * 1001 / 30000.0, c.soundEnd) << "the sound ends with the picture";
        EXPECT_EQ(rendermedia::probeValue(output, "stream_tags=timecode", "d:0"),
                  QString("01:00:00;00"));
        // An editor counts as many timecode frames as picture frames.
        const QString counts = media::run("mediainfo", {"--Inform=Video;%FrameCount%|", output}) +
                               media::run("mediainfo", {"--Inform=Other;%FrameCount%", output});
        if (!counts.trimmed().isEmpty())
            EXPECT_EQ(counts.simplified(), "360| 360");
    }
}

// Record-run takes, a neighbour of another format whose timecode runs on, and two cameras
// on one timecode: nothing is joined that is not one recording, no clip goes into two
// outputs, and the plan says why.
TEST_F(Joins, OnlyThePartsOfOneRecordingAreJoinedAndThePlanSaysWhy) {
    const auto clip = [&](const QString& path, const QString& timecode, const QString& created,
                          const QString& size = "160x90") {
        media::ClipSpec shape;
        shape.timecode = timecode;
        shape.seconds = 2;
        shape.size = size;
        shape.extraArgs = QStringList{"-metadata", "creation_time=" + created};
        EXPECT_EQ(media::makeClip(dir.filePath(path), shape), "") << path.toStdString();
    };
    // Takes recorded minutes apart, each starting where the last one ended.
    clip("takes/C0001.MP4", "01:00:00:00", "2024-03-10T08:00:00Z");
    clip("takes/C0002.MP4", "01:00:02:00", "2024-03-10T08:03:02Z");
    clip("takes/C0003.MP4", "01:00:04:00", "2024-03-10T08:09:04Z");
    // A clip of another picture size whose timecode happens to run on.
    clip("mixed/A0001.MP4", "02:00:00:00", "2024-03-10T09:00:00Z", "320x180");
    clip("mixed/A0002.MP4", "02:00:02:00", "2024-03-10T09:00:02Z", "640x360");
    // Two cameras on one timecode.
    for (const char* name : {"001A", "001B"})
        clip(QString("cams/%1.MP4").arg(name), "03:00:00:00", "2024-03-10T10:00:00Z");
    for (const char* name : {"002A", "002B"})
        clip(QString("cams/%1.MP4").arg(name), "03:00:02:00", "2024-03-10T10:00:02Z");

    const Ran ran = run({"takes", "mixed", "cams", "--output", "out", "--join", "--dry-run"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    const QString plan = ran.out;
    const auto block = [&](const QString& clipName) {
        const int from = plan.indexOf(QDir::separator() + clipName + " -> ");
        if (from < 0)
            return QString();
        const int to = plan.indexOf(" -> ", from + clipName.size() + 5);
        const int end = to < 0 ? plan.size() : plan.lastIndexOf('\n', to);
        return plan.mid(from, end - from);
    };
    EXPECT_TRUE(
        block("C0002.MP4").contains("not joined: recorded 3 min after the previous take ended"))
        << plan.toStdString();
    EXPECT_TRUE(
        block("C0003.MP4").contains("not joined: recorded 6 min after the previous take ended"))
        << plan.toStdString();
    EXPECT_TRUE(block("A0002.MP4").contains("not joined: 640x360, the run is 320x180"))
        << plan.toStdString();
    EXPECT_TRUE(block("001A.MP4").contains("joined: " + dir.filePath("cams/002A.MP4")))
        << plan.toStdString();
    EXPECT_TRUE(block("001B.MP4").contains("joined: " + dir.filePath("cams/002B.MP4")))
        << plan.toStdString();
    // Seven outputs of nine clips, every clip in one of them.
    EXPECT_EQ(plan.count(" -> "), 7) << plan.toStdString();
    EXPECT_EQ(plan.count("  joined: "), 2) << plan.toStdString();
    EXPECT_EQ(plan.count("002A.MP4"), 1) << plan.toStdString();
}

// GoPro's naming and the frame rule end to end: three one-second chapters of one
// recording join into one output although every later chapter starts within a second of the
// first one's end; a new recording whose timecode runs on does not join, nor does a second
// camera's take half a second after the first one's on jam-synced timecode.
TEST_F(Joins, GoProChaptersJoinAndNewRecordingsDoNot) {
    const auto clip = [&](const QString& path, const QString& timecode, double seconds,
                          const QString& rate) {
        media::ClipSpec shape;
        shape.rate = rate;
        shape.timecode = timecode;
        shape.seconds = seconds;
        shape.extraAudio = 0.02; // the sound runs on past the picture, as a camera's does
        EXPECT_EQ(media::makeClip(dir.filePath(path), shape), "") << path.toStdString();
    };
    clip("chapters/GX011234.MP4", "01:00:00:00", 1, "30000/1001");
    clip("chapters/GX021234.MP4", "01:00:01:00", 1, "30000/1001");
    clip("chapters/GX031234.MP4", "01:00:02:00", 1, "30000/1001");
    clip("takes/GH010060.MP4", "02:00:00:00", 2, "30000/1001");
    clip("takes/GH010061.MP4", "02:00:02:00", 2, "30000/1001");
    clip("cams/A_0001.MP4", "03:00:00:00", 2, "25");
    clip("cams/B_0001.MP4", "03:00:02:12", 2, "25");
    ASSERT_EQ(
        rendermedia::probeValue(dir.filePath("chapters/GX011234.MP4"), "stream=nb_frames", "v:0"),
        "30");

    const Ran plan = run(
        {"chapters", "takes", "cams", "--output", "out", "--join", "--rate", "same", "--dry-run"});
    ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
    const QString text = plan.out;
    EXPECT_EQ(text.count(" -> "), 5) << text.toStdString();
    EXPECT_TRUE(text.contains("  joined: " +
                              QDir::toNativeSeparators(dir.filePath("chapters/GX031234.MP4"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains("  not joined: by GoPro's naming it is a new recording (file 0061), "
                              "not a chapter of GH010060.MP4"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("  not joined: it starts 12 frames after A_0001.MP4 ends"))
        << text.toStdString();

    const Ran ran = run({"chapters", "--output", "out", "--join", "--rate", "same", "--no-report"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("GX011234.MP4: verified")) << ran.err.toStdString();
    ASSERT_EQ(QDir(dir.filePath("out")).entryList({"*.mov"}).size(), 1);
    const QString output = dir.filePath("out/R_GX011234.mov");
    EXPECT_EQ(rendermedia::probeValue(output, "stream=nb_frames", "v:0"), "90");
    EXPECT_EQ(rendermedia::probeValue(output, "stream_tags=timecode", "d:0"), "01:00:00:00");
}

// A real GoPro recording, split in two at a keyframe with its sound running on past the
// first chapter's picture, still joins, and its sound stays on the picture.
TEST_F(Joins, ARealGoProSplitRecordingStillJoins) {
    const QString fixtures = media::sharedFixtures();
    if (fixtures.isEmpty())
        GTEST_SKIP() << "no camera fixtures";
    const QString gopro = QDir(fixtures).filePath("gopro-hero7.mp4");
    QDir().mkpath(dir.filePath("split"));
    for (const QStringList& step :
         {QStringList{"-i", gopro, "-map", "0:v", "-c", "copy", "-frames:v", "180",
                      dir.filePath("v1.mp4")},
          QStringList{"-i", gopro, "-map", "0:a", "-c", "copy", "-t", "6.03",
                      dir.filePath("a1.m4a")},
          QStringList{"-i", dir.filePath("v1.mp4"), "-i", dir.filePath("a1.m4a"), "-i", gopro,
                      "-map", "0:v", "-map", "1:a", "-map_metadata", "2", "-c", "copy", "-timecode",
                      "11:12:47:22", dir.filePath("split/GH010001.MP4")},
          QStringList{"-ss", "6.006", "-i", gopro, "-map", "0:v", "-map", "0:a", "-c", "copy",
                      "-timecode", "11:12:53:22", dir.filePath("split/GH020001.MP4")}})
        ASSERT_EQ(media::ffmpegError(step), "");
    const Ran ran =
        run({"split", "--output", "out", "--join", "--pcm", "--rate", "same", "--no-report"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("GH010001.MP4: verified")) << ran.err.toStdString();
    const QString output = dir.filePath("out/R_GH010001.mov");
    const double picture = rendermedia::probeValue(output, "stream=duration", "v:0").toDouble();
    const double sound = rendermedia::probeValue(output, "stream=duration", "a:0").toDouble();
    EXPECT_NEAR(sound, picture, 0.001);
    EXPECT_EQ(QDir(dir.filePath("out")).entryList({"*.mov"}).size(), 1);
}

// One AVCHD recording that ran on from 00000.MTS into 00001.MTS, cut byte for byte mid-GOP
// as the camera cuts it at the card's file size limit, renders as one output holding every
// frame and all the sound of the recording converted whole; the second file is named as a
// part of it, never converted or reported on its own. A camera's own recording (192-byte
// packets) does the same.
TEST_F(Joins, AnAvchdRecordingCutByteForByteRendersLikeTheWholeRecording) {
    const QString fixtures = media::sharedFixtures();
    const QString camera = QDir(fixtures).filePath("sony-a7m3-avchd.mts");
    media::ClipSpec shape;
    shape.seconds = 4;
    shape.extraArgs = QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf",
                                  "2",    "-g",      "50",      "-pix_fmt", "yuv420p"};
    ASSERT_EQ(media::makeClip(dir.filePath("made.mts"), shape), "");
    const struct {
        const char* name;
        QString recording;
    } cases[] = {{"made", dir.filePath("made.mts")}, {"camera", camera}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFile::exists(c.recording)) {
            std::cerr << "no camera fixture: " << c.name << " left out\n";
            continue;
        }
        const QString name(c.name);
        const QString whole = name + "/whole/PRIVATE/AVCHD/BDMV/STREAM";
        const QString card = name + "/card/PRIVATE/AVCHD/BDMV/STREAM";
        QDir().mkpath(dir.filePath(whole));
        ASSERT_TRUE(QFile::copy(c.recording, dir.filePath(whole + "/00000.MTS")));
        ASSERT_EQ(media::cutTransportStream(c.recording, 0.6, dir.filePath(card + "/00000.MTS"),
                                            dir.filePath(card + "/00001.MTS")),
                  "");

        const Ran alone = run({name + "/whole", "--output", name + "/alone", "--no-report"});
        ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
        const Ran plan = run({name + "/card", "--output", name + "/out", "--dry-run"});
        ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
        EXPECT_EQ(plan.out.count(" -> "), 1) << plan.out.toStdString();
        EXPECT_TRUE(plan.out.contains(
            "  joined: " + QDir::toNativeSeparators(dir.filePath(card + "/00001.MTS")) +
            " (joined to 00000.MTS: its transport stream continues)"))
            << plan.out.toStdString();

        const Ran ran = run({name + "/card", "--output", name + "/out"});
        ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains("[1/1] 00000.MTS: verified")) << ran.err.toStdString();
        EXPECT_FALSE(ran.err.contains("00001.MTS:")) << ran.err.toStdString();
        EXPECT_EQ(QDir(dir.filePath(name + "/out")).entryList({"*.mov"}),
                  QStringList{"R_00000.mov"});

        const QString joined = dir.filePath(name + "/out/R_00000.mov");
        const QString reference = dir.filePath(name + "/alone/R_00000.mov");
        const QString frames = rendermedia::probeValue(reference, "stream=nb_frames", "v:0");
        ASSERT_FALSE(frames.isEmpty());
        EXPECT_EQ(rendermedia::probeValue(joined, "stream=nb_frames", "v:0"), frames);
        const QString sound = rendermedia::probeValue(reference, "stream=duration", "a:0");
        ASSERT_FALSE(sound.isEmpty());
        EXPECT_EQ(rendermedia::probeValue(joined, "stream=duration", "a:0"), sound);
        EXPECT_EQ(rendermedia::probeValue(joined, "stream_tags=timecode", "d:0"),
                  rendermedia::probeValue(reference, "stream_tags=timecode", "d:0"));

        // The report names both files the output was made from.
        const QStringList reports = QDir(dir.filePath(name + "/out")).entryList({"*.csv"});
        ASSERT_EQ(reports.size(), 1);
        QFile report(dir.filePath(name + "/out/" + reports.front()));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(report.readAll());
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(dir.filePath(card + "/00000.MTS")) +
                                  "; " +
                                  QDir::toNativeSeparators(dir.filePath(card + "/00001.MTS"))))
            << text.toStdString();
    }
}

} // namespace
