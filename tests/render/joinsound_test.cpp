// The sound of a joined recording, decoded and held against the recording before the camera
// split it: sample by sample around every seam, on a steady tone that shows any hole.
#include "render/outputtask.h"
#include "support/plainsettings.h"

#include "clips/clipbuild.h"
#include "clips/probeparse.h"
#include "render/renderqueue.h"
#include "timecode/timecode.h"

#include "rendermedia.h"
#include "support/media.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 48000;
constexpr int kPictureSamples = 96096; // 60 frames at 29.97, the length of each chapter

std::vector<qint64> soundPacketStarts(const QString& path) {
    std::vector<qint64> starts;
    const QString csv =
        media::run(media::ffprobe(), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "packet=pts", "-of", "csv=p=0", path});
    for (const QString& line : csv.split('\n', Qt::SkipEmptyParts))
        starts.push_back(line.trimmed().toLongLong());
    return starts;
}

// How the camera cut its sound at each file boundary.
enum class Cut {
    RunsPast,  // a chapter keeps the packet that spans its picture's end (3 ms past)
    EndsShort, // the next chapter takes it (the sound ends 18 ms before the picture)
};

class JoinedSound : public ::testing::Test {
protected:
    void SetUp() override {
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(m_dir.isValid());
        m_tools = {media::ffmpeg(), media::ffprobe(), true};
        m_recording = m_dir.filePath("recording.mov");
        // 6 s at 29.97 with a keyframe every 60 frames and a steady 440 Hz tone in AAC.
        ASSERT_EQ(media::ffmpegError({"-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc=size=160x90:rate=30000/1001:duration=6",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=440:sample_rate=48000:duration=6",
                                      "-c:v",
                                      "libx264",
                                      "-preset",
                                      "ultrafast",
                                      "-bf",
                                      "0",
                                      "-g",
                                      "60",
                                      "-keyint_min",
                                      "60",
                                      "-sc_threshold",
                                      "0",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:a",
                                      "aac",
                                      "-b:a",
                                      "128k",
                                      m_recording}),
                  "");
        m_packets = soundPacketStarts(m_recording);
        ASSERT_GT(m_packets.size(), 280u);
    }

    // Three chapters of 60 frames, made of the recording's own packets: each packet in
    // exactly one chapter, as a camera's encoder running on across files leaves them. The
    // later chapters' files start with their picture; `editLists` false writes them as a
    // muxer without edit lists does, a late sound start stretching the first sound packet.
    QStringList split(Cut cut, bool editLists) {
        QStringList paths;
        std::size_t from = 0;
        for (int k = 0; k < 3; ++k) {
            const qint64 end = static_cast<qint64>(k + 1) * kPictureSamples;
            std::size_t to = from;
            while (to < m_packets.size() &&
                   (k == 2 ||
                    (cut == Cut::RunsPast ? m_packets[to] < end : m_packets[to] + 1024 <= end)))
                ++to;
            const QString path = m_dir.filePath(QString("card %1%2/GX0%3%4.MP4")
                                                    .arg(int(cut))
                                                    .arg(editLists)
                                                    .arg(k + 1)
                                                    .arg("0042"));
            QDir().mkpath(QFileInfo(path).path());
            QStringList args{
                "-i",
                m_recording,
                "-map",
                "0:v",
                "-map",
                "0:a",
                "-c",
                "copy",
                "-bsf:v",
                QString("noise=drop=not(between(n\\,%1\\,%2))").arg(k * 60).arg(k * 60 + 59),
                "-bsf:a",
                QString("noise=drop=not(between(n\\,%1\\,%2))").arg(from).arg(to - 1)};
            // The first chapter keeps the recording's start, its encoder priming hidden by an
            // edit list; the later ones start with their picture.
            if (k > 0)
                args << "-avoid_negative_ts"
                     << "make_zero";
            if (k > 0 && !editLists)
                args << "-use_editlist"
                     << "0";
            EXPECT_EQ(media::ffmpegError(args << path), "");
            paths << path;
            from = to;
        }
        EXPECT_EQ(from, m_packets.size());
        return paths;
    }

    OutputResult join(const QStringList& parts, bool pcm, RenderPlan* plan) {
        Cliplist list;
        for (const QString& part : parts) {
            const QString text = media::run(media::ffmpeg(), {"-hide_banner", "-i", part}, true);
            list.push_back(buildClip(part, parseProbe(text), std::nullopt, "0"));
        }
        if (list.size() > 1) {
            list[0].ismaster = true;
            for (std::size_t k = 1; k < list.size(); ++k) {
                list[0].xtraclips.push_back(k);
                list[k].spanned = true;
            }
        }
        Settings s = plainSettings();
        s.forceSound = pcm;
        s.spanGoPro = true;
        s.reelname = "R";
        s.colorsystem = "0"; // each clip's own rate
        s.lastloc = m_dir.filePath(pcm ? "out pcm" : "out copy");
        const RenderPlan p = planAs(list, s, "take.mov", m_dir.filePath("catlist.txt"));
        *plan = p;
        OutputTask task(p, m_tools);
        task.start();
        EXPECT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 120000));
        return task.result();
    }

    QTemporaryDir m_dir;
    OutputTask::Tools m_tools;
    QString m_recording;
    std::vector<qint64> m_packets;
};

// Chapters whose sound runs past or ends short of their pictures, with and without edit
// lists: joined with PCM or copied, the sound around every seam is the recording's own, to
// 1 % of the tone's peak, and a copied join keeps every packet.
TEST_F(JoinedSound, EqualsTheUnsplitRecordingAroundEverySeam) {
    const std::vector<float> truth = media::decodedSound(m_recording);
    ASSERT_GT(truth.size(), 3u * kPictureSamples);
    float peak = 0;
    for (float v : truth)
        peak = std::max(peak, std::abs(v));
    const struct {
        const char* name;
        Cut cut;
        bool editLists;
    } shapes[] = {{"sound 3 ms past each picture", Cut::RunsPast, true},
                  {"sound 18 ms short of each picture", Cut::EndsShort, true},
                  {"no edit lists: a long first packet", Cut::RunsPast, false}};
    for (const auto& shape : shapes) {
        const QStringList parts = split(shape.cut, shape.editLists);
        for (const bool pcm : {true, false}) {
            SCOPED_TRACE(std::string(shape.name) + (pcm ? ", PCM" : ", copied"));
            RenderPlan plan;
            const OutputResult result = join(parts, pcm, &plan);
            const QString output = plan.outputPath;
            EXPECT_EQ(result.status, OutputResult::Status::Verified)
                << result.reasons.join("; ").toStdString();
            // The report counts the written picture's frames, not the file's seconds (which
            // hold the sound's overhang).
            const ReportRow row = reportRow(plan, result);
            Timecode start(row.rate, row.start);
            EXPECT_EQ(Timecode(row.rate, row.duration).frames, 180)
                << row.duration.toStdString() << " at " << row.rate.toStdString();
            EXPECT_EQ(Timecode(row.rate, row.end).frames - start.frames, 180)
                << row.end.toStdString();
            const std::vector<float> sound = media::decodedSound(output);
            ASSERT_GT(sound.size(), 3u * kPictureSamples - 2048);
            for (int seam = 1; seam <= 2; ++seam) {
                double worst = 0;
                std::size_t at = 0;
                for (std::size_t i = seam * kPictureSamples - kRate / 20;
                     i < seam * kPictureSamples + kRate / 20; ++i) {
                    const double d = std::abs(sound[i] - truth[i]);
                    if (d > worst) {
                        worst = d;
                        at = i;
                    }
                }
                EXPECT_LE(worst, 0.01 * peak) << "seam " << seam << ", sample " << at;
            }
            if (!pcm) {
                // Every packet of the chapters, none of them twice.
                const std::vector<qint64> kept = soundPacketStarts(output);
                EXPECT_EQ(kept.size(), m_packets.size());
                EXPECT_EQ(rendermedia::probeValue(output, "stream=codec_name", "a:0"), "aac");
            }
            QFile::remove(output);
        }
    }
    // A chapter on its own, whose sound runs 3 ms past its picture: the report counts its 60
    // pictures.
    RenderPlan plan;
    const OutputResult alone = join({split(Cut::RunsPast, true).at(1)}, true, &plan);
    EXPECT_EQ(alone.status, OutputResult::Status::Verified)
        << alone.reasons.join("; ").toStdString();
    const ReportRow row = reportRow(plan, alone);
    EXPECT_EQ(Timecode(row.rate, row.duration).frames, 60) << row.duration.toStdString();
}

} // namespace
