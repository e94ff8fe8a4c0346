/*
 * Checks which pictures of a movie are shown and when, first on tables built in memory and then on
 * real files. The in-memory tests feed small tracks to shownPictures and lists of pictures to
 * pictureTimingFindings. The fixture tests have FFmpeg generate a source in a temporary folder,
 * pass it through render, and compare the pictures of source and output, the timecode track and
 * sometimes the readings of other tools. A test must call render before it uses the plan's rate or
 * output path, because render fills the plan in.
 */
#include "render/picturetiming.h"

#include "clips/clipbuild.h"
#include "render/movieatoms.h"
#include "render/outputtask.h"
#include "render/timecoderate.h"
#include "support/plainsettings.h"
#include "timecode/framerate.h"

#include "rendermedia.h"
#include "support/media.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A picture track of `count` samples of `duration` ticks at 600 a second, each composed
// `offsets[i]` ticks after it is decoded, placed by `edits` in a movie at 1000 a second.
MovieTrack track(quint32 count, quint32 duration, const std::vector<qint32>& offsets,
                 const std::vector<MovieEdit>& edits) {
    MovieTrack t;
    t.handlerType = "vide";
    // One chunk, numbered from 1, holds all the samples, so only the time tables and the edits
    // differ between cases.
    t.samples.chunks = {{1, count, 1}};
    t.samples.chunkOffsets = {0};
    t.timescale = 600;
    t.mediaDuration = quint64(count) * duration;
    t.samples.sampleCount = count;
    t.samples.constantSize = 100;
    t.samples.times = {{count, duration}};
    // Each offset becomes a run of one sample. With no offsets the table stays empty, and
    // composition order is decoding order.
    for (qint32 offset : offsets)
        t.samples.compositionOffsets.push_back({1, offset});
    t.edits = edits;
    return t;
}

// Keeps only the sample number and the start, rounded to a microsecond; the order is left as
// shownPictures gave it, since that order is part of what is tested.
std::vector<std::pair<quint32, double>> placed(const std::vector<ShownPicture>& shown) {
    std::vector<std::pair<quint32, double>> out;
    for (const ShownPicture& p : shown)
        out.emplace_back(p.sample, std::round(p.start * 1e6) / 1e6);
    return out;
}

} // namespace

TEST(PictureTiming, TheEditListDecidesWhichPicturesAreShownAndWhen) {
    using Placed = std::vector<std::pair<quint32, double>>;
    // Five pictures of 20 ticks (30 fps); B-pictures stored before the one they follow.
    const std::vector<qint32> reordered = {20, 60, 0, 0, 20};
    // Each edit reads as length in movie units (ms), start in media ticks (-1 for an empty
    // stretch), and speed. A length of 67 ms is 40.2 ticks, so it covers two pictures of 20. In
    // the case that starts inside a picture, the edit begins at tick 10: picture 0 has 10 ticks
    // left, which puts picture 1 at 10/600 s and picture 2 at 30/600 s. In the last case the first
    // edit fills 33 ms with picture 0, and the second jumps to tick 40, so picture 2 follows at
    // 0.033 s and picture 1 never appears.
    const struct {
        const char* what;
        MovieTrack track;
        Placed shown;
    } cases[] = {
        {"no edit list: the media as it is",
         track(3, 20, {}, {}),
         {{0, 0}, {1, 1 / 30.0}, {2, 2 / 30.0}}},
        {"composition order, not decoding order",
         track(5, 20, reordered, {{167, 20, 1}}),
         // Composed at 20, 80, 40, 60, 100: shown from tick 20 on.
         {{0, 0}, {2, 1 / 30.0}, {3, 2 / 30.0}, {1, 3 / 30.0}, {4, 4 / 30.0}}},
        {"an edit past the first picture leaves it out",
         track(3, 20, {}, {{67, 20, 1}}),
         {{1, 0}, {2, 1 / 30.0}}},
        {"an edit inside a picture shows the rest of it",
         track(3, 20, {}, {{83, 10, 1}}),
         {{0, 0}, {1, 10 / 600.0}, {2, 30 / 600.0}}},
        {"an empty stretch moves every picture",
         track(2, 20, {}, {{80, -1, 1}, {67, 0, 1}}),
         {{0, 0.08}, {1, 0.08 + 1 / 30.0}}},
        {"a second edit that skips a picture",
         track(4, 20, {}, {{33, 0, 1}, {67, 40, 1}}),
         {{0, 0}, {2, 0.033}, {3, 0.033 + 1 / 30.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Placed got = placed(shownPictures(c.track, 1000));
        // A fatal check, because the loop below indexes both lists by the same number.
        ASSERT_EQ(got.size(), c.shown.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.shown[i].first) << i;
            // Edit lengths are whole milliseconds and do not fall exactly on ticks, hence the
            // tolerance. It is still smaller than one tick of 1/600 s (0.00167 s), so a picture a
            // whole tick off fails.
            EXPECT_NEAR(got[i].second, c.shown[i].second, 0.001) << i;
        }
    }
    // An edit at another speed is no camera's: nothing is claimed about it.
    EXPECT_TRUE(shownPictures(track(3, 20, {}, {{50, 0, 2}}), 1000).empty());
}

TEST(PictureTiming, EveryDifferenceFromTheSourcesPicturesIsAFinding) {
    // Builds count pictures of equal length, numbered from 0, the first one starting at from.
    const auto even = [](int count, double step, double from = 0) {
        std::vector<ShownPicture> out;
        for (int i = 0; i < count; ++i)
            out.push_back({static_cast<quint32>(i), from + i * step, step});
        return out;
    };
    const std::vector<ShownPicture> source = even(30, 1 / 30.0);
    EXPECT_TRUE(pictureTimingFindings(source, source).isEmpty());

    std::vector<ShownPicture> nudged = source;
    // Picture 2 moves from 0.0667 s to 0.0333 + 0.0017 = 0.0350 s, while its neighbours stay put.
    // The finding counts from 1 and so calls it picture 3.
    nudged[2].start = nudged[1].start + 1 / 600.0; // a tick after its neighbour
    std::vector<ShownPicture> extra = source;
    extra.insert(extra.begin(), {0, 0, 1 / 60.0}); // a discarded picture shown
    // The extra picture takes the first 1/60 s, so the others move back by that much. Sample 0 is
    // now listed twice, and the list has 31 entries.
    for (std::size_t i = 1; i < extra.size(); ++i)
        extra[i].start += 1 / 60.0;
    const struct {
        const char* what;
        std::vector<ShownPicture> output;
        const char* names;
    } cases[] = {
        {"a picture fewer", even(29, 1 / 30.0), "29 pictures shown, source 30"},
        {"another rate", even(30, 1 / 25.0), "shown at 25 fps, source 30 fps"},
        {"a later start", even(30, 1 / 30.0, 0.08), "first picture shown at 0.080 s"},
        {"a picture moved by a tick", nudged, "picture 3 is sample 3 at 0.0350 s"},
        {"a discarded picture shown", extra, "31 pictures shown, source 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One output may give several findings. They are joined so that the expected text may
        // stand in any of them, while the prefix is checked at the very start.
        const QString found = pictureTimingFindings(c.output, source).join("; ");
        EXPECT_TRUE(found.contains(c.names)) << found.toStdString();
        EXPECT_TRUE(found.startsWith("picture timing: ")) << found.toStdString();
    }
}

namespace {

// Gives an empty path when the program is not installed, which lets a test leave out the checks
// that depend on it.
QString tool(const char* name) {
    return QStandardPaths::findExecutable(name);
}

// The presentation times FFmpeg decodes a file's picture at, in seconds.
QStringList frameTimes(const QString& path) {
    return media::run(media::ffprobe(),
                      {"-v", "error", "-select_streams", "v:0", "-show_entries",
                       "frame=best_effort_timestamp_time", "-of", "csv=p=0", path})
        .split('\n', Qt::SkipEmptyParts);
}

// The timecode track's start and span against the picture's, in the movie's time scale.
struct Placement {
    quint64 lead = 0;
    quint64 shown = 0;
};

// Empty edits count as lead only until something has been shown; an empty edit after that adds to
// the shown span. Edits of 80 ms empty and 67 ms of media give a lead of 80 and a span of 67. A
// track without edits gives zero for both.
Placement pictureIn(const MovieTrack& t) {
    Placement p;
    for (const MovieEdit& e : t.edits)
        (e.mediaTime < 0 && p.shown == 0 ? p.lead : p.shown) += e.duration;
    return p;
}

class PictureTimingOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also skips the test body, so the tests below can rely on both programs
        // being there.
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(m_dir.isValid());
    }

    // The clip as loading describes it, through the program's own conversion and check.
    OutputResult render(const QString& source, RenderPlan* plan) {
        // Without an output file FFmpeg only describes the input and then exits with an error, so
        // the exit code is not asked for.
        const QString text = media::run(media::ffmpeg(), {"-hide_banner", "-i", source}, true);
        Clipclass c = buildClip(source, parseProbe(text), std::nullopt, "0");
        c.tc = "01:00:00:00";
        Settings s = plainSettings();
        s.colorsystem = "0";
        s.reelname = "R1";
        s.lastloc = m_dir.filePath("out");
        *plan = planAs({c}, s, QFileInfo(source).completeBaseName() + ".mov",
                       m_dir.filePath("catlist.txt"));
        // The task works from the plan just stored for the caller, so the path the test reads
        // afterwards is the one that was rendered.
        OutputTask task(*plan, {media::ffmpeg(), media::ffprobe(), true});
        task.start();
        // The task runs on after start returns, so its result is read only once it has stopped.
        // This is not a fatal check because those cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 120000));
        return task.result();
    }

    // The timecode track starts where the picture is first shown and lasts as long.
    void expectTimecodeOverPicture(const QString& path) {
        const std::optional<MovieInfo> movie = readMovie(path);
        ASSERT_TRUE(movie);
        const MovieTrack* video = movie->first("vide");
        const MovieTrack* timecode = movie->timecodeTrack();
        ASSERT_TRUE(video && timecode);
        const Placement picture = pictureIn(*video);
        const Placement labels = pictureIn(*timecode);
        // Both edit lists count in the movie's time scale, so they can be compared exactly.
        EXPECT_EQ(labels.lead, picture.lead);
        EXPECT_EQ(labels.shown, picture.shown);
        // The media duration counts in the timecode track's own scale, where the picture's span
        // may not be a whole number. One tick of that scale is allowed, plus a little for floating
        // point.
        EXPECT_NEAR(double(timecode->mediaDuration) / timecode->timescale,
                    double(picture.shown) / movie->timescale, 1.0 / timecode->timescale + 1e-9);
    }

    // Returns an empty string on success and otherwise the program's output with its exit code, so
    // comparing with "" puts FFmpeg's own message into the test failure. The code starts at -1, so
    // a run that never sets it counts as failed.
    QString ffmpeg(const QStringList& args) {
        int code = -1;
        const QString out =
            media::run(media::ffmpeg(), QStringList{"-v", "error", "-y"} + args, true, &code);
        return code == 0 ? QString() : out + " (exit " + QString::number(code) + ")";
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PictureTimingOutputTest, AnEditListedChapterIsPlannedAndWrittenAt2997) {
    // Two seconds of 29.97 picture, cut 21 ms in as a camera starts a chapter's edit list,
    // its last sample as short as the edit leaves it (FFmpeg's "setts" sets its duration).
    // FFmpeg's average then reads 30.29 fps; every other sample lasts 1001/30000 s.
    const QString whole = m_dir.filePath("whole.mp4");
    const QString chapter = m_dir.filePath("chapter 2997.mp4");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30000/1001", "-t", "2.002",
                      "-c:v", "libx264", "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p", whole}),
              "");
    // The cut of 0.021 s is 630 ticks at 30000 a second, which leaves 1001 - 630 = 371 for the
    // last of the 60 samples, number 59 counted from 0. The commas are escaped because a bare
    // comma would end the filter.
    ASSERT_EQ(ffmpeg({"-ss", "0.021", "-i", whole, "-c", "copy", "-bsf:v",
                      "setts=duration=if(eq(N\\,59)\\,371\\,DURATION)", chapter}),
              "");
    // Makes sure the source really has the misleading average: 59 × 1001 + 371 = 59430 ticks for
    // 60 pictures is 60000/1981, or 30.29 fps. Without that the test would prove nothing about
    // choosing 29.97.
    ASSERT_EQ(rendermedia::probeValue(chapter, "stream=avg_frame_rate", "v:0").trimmed(),
              "60000/1981");

    RenderPlan plan;
    const OutputResult r = render(chapter, &plan);
    EXPECT_EQ(plan.rate, "29.97");
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
    const std::optional<TimecodeTrack> tmcd = readTimecodeTrack(plan.outputPath);
    ASSERT_TRUE(tmcd);
    EXPECT_EQ(tmcd->framesPerSecond, 30);
    // Multiplied crosswise, this holds for any time scale and frame duration in the ratio
    // 30000/1001, not just for those two numbers.
    EXPECT_EQ(qint64(tmcd->timescale) * 1001, qint64(tmcd->frameDuration) * 30000);
    // Compared as text, so each time must match to the last printed digit; joining the lines shows
    // both lists in full on failure.
    EXPECT_EQ(frameTimes(plan.outputPath).join(' ').toStdString(),
              frameTimes(chapter).join(' ').toStdString());
    EXPECT_TRUE(pictureTimingFindings(*shownPicturesOf(plan.outputPath), *shownPicturesOf(chapter))
                    .isEmpty());
    expectTimecodeOverPicture(plan.outputPath);
}

TEST_F(PictureTimingOutputTest, APhoneClipsDiscardedPictureStaysHiddenInEveryReader) {
    // HEVC with B-pictures, cut by FFmpeg 34 ms in: its edit list starts after the first
    // picture and 10 ticks into the second, so FFmpeg reads the first as discarded and
    // shows 58 pictures, while readers that follow the edit list show part of the second
    // too. FFmpeg's own rewrap moves the edit to the next whole picture: one picture and
    // 33 ms fewer for those readers, within the duration check's one frame of slack.
    const QString whole = m_dir.filePath("whole.mp4");
    const QString phone = m_dir.filePath("phone hevc.mp4");
    ASSERT_EQ(ffmpeg({"-f",           "lavfi",
                      "-i",           "testsrc2=size=160x96:rate=30",
                      "-f",           "lavfi",
                      "-i",           "sine=frequency=440:sample_rate=48000",
                      "-t",           "2",
                      "-c:v",         "libx265",
                      "-x265-params", "log-level=error:keyint=30",
                      "-tag:v",       "hvc1",
                      "-pix_fmt",     "yuv420p",
                      "-c:a",         "aac",
                      whole}),
              "");
    // A picture lasts 33.3 ms at 30 fps, so a cut at 34 ms falls just inside the second one.
    ASSERT_EQ(ffmpeg({"-ss", "0.034", "-i", whole, "-c", "copy", "-tag:v", "hvc1", phone}), "");
    const QString flags =
        media::run(media::ffprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "packet=flags", "-of", "csv=p=0", phone});
    // The D flag marks a packet to be decoded but not shown. The rest of the test depends on the
    // source having one.
    ASSERT_TRUE(flags.contains('D')) << "no discarded picture: " << flags.toStdString();

    // What FFmpeg alone writes is caught by the check.
    const QString plain = m_dir.filePath("plain.mov");
    ASSERT_EQ(ffmpeg({"-i", phone, "-map", "0", "-c", "copy", "-timecode", "01:00:00:00", plain}),
              "");
    // Shows that the comparison can fail for this very source, which gives the empty result
    // expected of the program's output its meaning.
    EXPECT_FALSE(pictureTimingFindings(*shownPicturesOf(plain), *shownPicturesOf(phone)).isEmpty());

    RenderPlan plan;
    const OutputResult r = render(phone, &plan);
    EXPECT_EQ(plan.rate, "30");
    EXPECT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
    EXPECT_TRUE(r.log.contains("the picture keeps the source's timing and edit list"))
        << r.log.toStdString();
    const QString out = plan.outputPath;
    EXPECT_EQ(frameTimes(out).join(' ').toStdString(), frameTimes(phone).join(' ').toStdString());
    EXPECT_TRUE(pictureTimingFindings(*shownPicturesOf(out), *shownPicturesOf(phone)).isEmpty());
    if (!tool("mediainfo").isEmpty()) {
        const QStringList ask{"--Inform=Video;%FrameRate% %FrameCount% %Duration%"};
        EXPECT_EQ(media::run(tool("mediainfo"), ask + QStringList{out}).trimmed().toStdString(),
                  media::run(tool("mediainfo"), ask + QStringList{phone}).trimmed().toStdString());
    }
    if (!tool("gst-discoverer-1.0").isEmpty()) {
        // Returns the rest of the line after the label, or an empty string when the label is
        // absent. Two missing rates would compare equal, so the result is also checked for not
        // being empty.
        const auto rate = [](const QString& path) {
            const QString said = media::run(tool("gst-discoverer-1.0"), {path});
            const int at = said.indexOf("Frame rate:");
            return at < 0 ? QString() : said.mid(at).section('\n', 0, 0).trimmed();
        };
        EXPECT_EQ(rate(out).toStdString(), rate(phone).toStdString());
        EXPECT_FALSE(rate(out).isEmpty());
    }
    expectTimecodeOverPicture(out);
}

TEST_F(PictureTimingOutputTest, AVariableRateFarFromEveryStandardCountsAsManyFramesAsPictures) {
    // A thermal camera's 30 pictures 117 to 153 ms apart, none of them alike: 7.57 fps on
    // average, no standard rate near.
    const QString thermal = m_dir.filePath("thermal.mp4");
    // Picture N is placed at N/7.4 s plus 0, 6, 12 or 24 ms, the squares modulo 7 being 0, 1, 2 or
    // 4. Picture 1 comes at 141 ms and picture 2 at 294 ms, a gap of 153. The millisecond time
    // bases and the passthrough mode keep these times; a constant output rate would repeat or drop
    // pictures.
    ASSERT_EQ(ffmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=160x90:rate=25",
                      "-frames:v",
                      "30",
                      "-vf",
                      "settb=1/1000,setpts=(N/7.4+mod(N*N\\,7)*0.006)/TB",
                      "-fps_mode",
                      "passthrough",
                      "-enc_time_base",
                      "1/1000",
                      "-c:v",
                      "libx264",
                      "-bf",
                      "0",
                      "-pix_fmt",
                      "yuv420p",
                      "-video_track_timescale",
                      "1000",
                      thermal}),
              "");
    RenderPlan plan;
    const OutputResult r = render(thermal, &plan);
    // Any status but Failed will do here, while the other two rendering tests ask for Verified.
    ASSERT_NE(r.status, OutputResult::Status::Failed) << r.reasons.join("; ").toStdString();
    // 30 pictures over 3.964 s make 7.568 fps. The fallback of 0 turns a rate that cannot be read
    // into a failed check.
    EXPECT_NEAR(rateValue(plan.rate).value_or(0), 30 / 3.964, 0.01) << plan.rate.toStdString();

    const std::optional<TimecodeTrack> tmcd = readTimecodeTrack(plan.outputPath);
    const std::optional<MovieInfo> movie = readMovie(plan.outputPath);
    ASSERT_TRUE(tmcd && movie && movie->timecodeTrack() && movie->first("vide"));
    // Track length in seconds times the timecode rate gives the number of frames labelled, here
    // about 3.964 × 7.568 = 30. Rounding absorbs what whole ticks cannot express.
    const double labelled = double(movie->timecodeTrack()->mediaDuration) /
                            movie->timecodeTrack()->timescale * tmcd->rate();
    EXPECT_EQ(std::llround(labelled), qint64(movie->first("vide")->sampleCount()));
    // Also fixes the number itself, since the check above would pass if picture and timecode had
    // both lost a frame.
    EXPECT_EQ(movie->first("vide")->sampleCount(), 30u);
    expectTimecodeOverPicture(plan.outputPath);
}
