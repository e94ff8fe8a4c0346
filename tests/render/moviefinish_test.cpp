/*
 * Runs finishMovie on small movies built in memory and on clips rewrapped through OutputTask, then
 * reads the results back to see what changed and what had to stay. The byte-level tests share one
 * pattern: fieldMovie describes a movie, build turns it into bytes, writeAll stores them, and the
 * bytes from before are compared with the file afterwards. The clip tests share a fixture whose
 * render method goes from loading a clip to the checked output. Tests that need FFmpeg, FFprobe or
 * the Sony clip are skipped without them, and the checks by mediainfo, GStreamer and exiftool run
 * only where those are installed.
 */
#include "support/plainsettings.h"
// The last touches to a written movie: movies made byte by byte here, then clips the real
// FFmpeg rewraps (the Sony AVCHD clip of the shared fixtures and generated interlaced
// clips), read back by this program's reader and by the outside readers present.
#include "clips/probeparse.h"
#include "render/atomtree.h"
#include "render/fieldpairs.h"
#include "render/movieatoms.h"
#include "render/moviefinish.h"
#include "render/outputtask.h"

#include "moviebuilder.h"
#include "rendermedia.h"
#include "support/media.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace moviebuilder;

namespace {

// A file that cannot be opened reads as empty, so a comparison with known bytes then fails instead
// of crashing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as a failure too, so no test goes on with half a movie.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The bytes of each sample of a track, in decoding order.
std::vector<QByteArray> sampleData(const QByteArray& file, const MovieTrack& track) {
    // The row offsets count from the start of the file, so a track must be paired with the bytes
    // it was read from: the old track with the old bytes, the new track with the new ones.
    QString error;
    std::vector<QByteArray> out;
    // QByteArray::mid clips a range that runs past the end, so a wrong offset gives short or empty
    // data, which the comparisons then show as a difference.
    for (const SampleRow& row : sampleRows(track.samples, &error))
        out.push_back(file.mid(static_cast<int>(row.offset), static_cast<int>(row.size)));
    return out;
}

// A field-coded picture as FFmpeg writes it from a camcorder's stream: a field per sample,
// its chunks broken by sound chunks so that the fields of some frames lie apart, and a
// timecode track and 24-bit sound described as FFmpeg does.
Movie fieldMovie(int frames, bool headerFirst = false, bool lastFieldAlone = false) {
    // The result is a description only; build makes the bytes. Each frame gives two video samples,
    // so 6 frames give 12. With lastFieldAlone the final bottom field is missing: 3 frames give 5
    // samples, the last a top field without a partner.
    Movie m;
    Track video;
    video.description = avc1Entry(1920, 1080, h264Config(false));
    video.compositionOffsets = true;
    video.syncTable = true;
    for (int f = 0; f < frames; ++f)
        for (const Picture p : {Picture::Top, Picture::Bottom}) {
            // Only the bottom field of the last frame is dropped; the timecode sample below still
            // covers all the frames.
            if (lastFieldAlone && f == frames - 1 && p == Picture::Bottom)
                continue;
            // Each frame has its own length and letter, and each field ends in T or B, so a lost,
            // swapped or misplaced field changes the bytes. Frame 0 has 40 times 'a', frame 1 has
            // 41 times 'b'.
            const QByteArray filler(40 + f, static_cast<char>('a' + f % 26));
            const QByteArray data = h264Sample(
                {QByteArray::fromHex("0910"), h264Slice(p, f % 16, f == 0 && p == Picture::Top,
                                                        filler + (p == Picture::Top ? "T" : "B"))});
            // A field lasts 1800 units and a frame 3600, which at 90000 units a second is 25
            // frames. Only the very first field is a sync sample, so after pairing only frame 0
            // may be one.
            video.samples.push_back({data, 1800, 3600, f == 0 && p == Picture::Top});
        }
    // The timecode track is the third in m.tracks below, so this number depends on the order
    // there.
    video.timecodeReference = 3;
    Track sound;
    sound.handler = "soun";
    sound.handlerName = "SoundHandler";
    sound.timescale = 48000;
    // The description says 16 and 2 although the samples made below hold 3 bytes for each channel.
    // Finishing has to turn these into 24 and 3.
    sound.description = in24Entry(2, 16, 2);
    Track timecode;
    timecode.handler = "tmcd";
    timecode.handlerName = "GoPro AVC";
    // The first argument leaves the 24-hour flag unset, which finishing must set. 90000 / 3600
    // gives the 25 frames a second.
    timecode.description = tmcdEntry(0, 90000, 3600, 25, "A001");
    // The sample holds a frame number, not a time: 90000 frames at 25 a second are 3600 seconds,
    // or 01:00:00:00. It lasts as long as all the frames together.
    timecode.samples.push_back({u32(90000), 3600u * static_cast<quint32>(frames)});
    // A chunk names its track by its index in m.tracks, then the number of samples it takes from
    // it. Here that is the timecode track's single sample.
    m.chunks.push_back({2, 1});
    // One field, a sound chunk, then two fields and a sound chunk over and over: every frame
    // after the first has its fields in two chunks.
    int left = static_cast<int>(video.samples.size());
    // Starting with one field puts every later chunk out of step with the frames. Twelve fields
    // are split 1, 2, 2, 2, 2, 2, 1, so the second chunk holds the bottom field of frame 0 and the
    // top field of frame 1.
    int take = 1;
    while (left > 0) {
        const int n = std::min(take, left);
        m.chunks.push_back({0, n});
        left -= n;
        // Four sound frames of two channels at 3 bytes each make 24 bytes. The digit changes from
        // sample to sample, so sound read from a wrong place is noticed, up to the tenth sample,
        // after which the digits repeat.
        sound.samples.push_back(
            {QByteArray(6 * 4, static_cast<char>('0' + sound.samples.size() % 10)), 4});
        m.chunks.push_back({1, 1});
        take = 2;
    }
    // The tracks are copied in here, so this has to follow the loop that fills the sound samples,
    // and the order has to match the indexes used in the chunks.
    m.tracks = {video, sound, timecode};
    m.headerFirst = headerFirst;
    return m;
}

} // namespace

TEST(MovieFinish, FieldsOfEachFrameBecomeOneSample) {
    // Sample offsets count from the start of the file, so a header lying before the media data
    // affects them by its own size, while one at the end does not. Both layouts have to come out
    // the same.
    for (const bool headerFirst : {false, true}) {
        SCOPED_TRACE(headerFirst ? "header first" : "header last");
        QTemporaryDir dir;
        const QString path = dir.filePath("fields.mov");
        const QByteArray before = build(fieldMovie(6, headerFirst));
        ASSERT_TRUE(writeAll(path, before));
        // An uncommon set of permissions, so a file replaced by a freshly made one would show.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Read back instead of comparing with the flags just set, because Qt also reports the
        // current user's own rights.
        const QFile::Permissions permissions = QFileInfo(path).permissions();
        // Has to be read before finishMovie changes the file at this path; its offsets are used
        // later with the bytes kept in before.
        const std::optional<MovieInfo> old = readMovie(path);
        ASSERT_TRUE(old);

        const MovieFinishResult r = finishMovie(path, {});
        EXPECT_EQ(r.problem, "");
        ASSERT_FALSE(r.done.isEmpty());
        EXPECT_EQ(r.done.front(), "12 field pictures paired into 6 frames");

        const QByteArray after = readAll(path);
        QString error;
        const std::optional<MovieInfo> movie = readMovie(path, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        const MovieTrack& video = movie->tracks.at(0);
        EXPECT_EQ(video.sampleCount(), 6u);
        // Two fields of 1800 become one sample of 3600, so the rate falls from 50 samples a second
        // to 25 while the total stays 12 * 1800 = 6 * 3600 = 21600.
        EXPECT_DOUBLE_EQ(video.sampleRate(), 25.0);
        EXPECT_EQ(video.mediaDuration, old->tracks[0].mediaDuration);
        EXPECT_EQ(video.description()->fieldCount, 2);
        EXPECT_EQ(video.description()->fieldDetail, FieldsTopFirst);
        const std::vector<SampleRow> rows = sampleRows(video.samples, &error);
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_TRUE(rows[0].sync);
        EXPECT_FALSE(rows[1].sync);
        // The frame takes over the offset of its fields; it is not added up to 7200.
        EXPECT_EQ(rows[3].compositionOffset, 3600);

        // Each frame holds its two fields, top then bottom, byte for byte.
        const std::vector<QByteArray> fields = sampleData(before, old->tracks[0]);
        const std::vector<QByteArray> frames = sampleData(after, video);
        ASSERT_EQ(frames.size(), 6u);
        // Frame f is made of the old samples 2f and 2f + 1: frame 3 holds samples 6 and 7, which
        // lay in two different chunks before.
        for (std::size_t f = 0; f < frames.size(); ++f)
            EXPECT_EQ(frames[f], fields[2 * f] + fields[2 * f + 1]) << "frame " << f;
        // Sound and timecode data are where their new tables say, unchanged.
        EXPECT_EQ(sampleData(after, movie->tracks[1]), sampleData(before, old->tracks[1]));
        EXPECT_EQ(movie->timecodeTrack()->firstTimecodeFrame, 90000);
        EXPECT_TRUE(movie->timecodeTrack()->description()->wraps24Hours());
        EXPECT_EQ(movie->timecodeTrack()->handlerName, "TimeCodeHandler");
        EXPECT_EQ(movie->tracks[1].description()->sampleSize, 24);
        // The media data keep their size: only their order and the header change.
        const auto mdatSize = [](const QByteArray& bytes) {
            // An atom starts with its 32-bit size, followed by its type, so the size lies 4 bytes
            // before the name. When the name is not found, indexOf gives -1, the position becomes
            // -5 and the result is -1.
            const int at = bytes.indexOf("mdat") - 4;
            return at < 0 ? -1 : static_cast<int>(ByteReader(bytes, at).u32());
        };
        EXPECT_EQ(mdatSize(after), mdatSize(before));
        EXPECT_EQ(QFileInfo(path).permissions(), permissions);
    }
}

TEST(MovieFinish, AHeaderOnlyChangeKeepsTheMediaDataInPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath("frames.mov");
    Movie m = fieldMovie(3);
    // The samples are still single fields, but this configuration differs from the one fieldMovie
    // uses and rules out pairing, so the six samples must stay six.
    m.tracks[0].description = avc1Entry(1920, 1080, h264Config(true));
    const QByteArray before = build(m);
    ASSERT_TRUE(writeAll(path, before));

    MovieFinishing how;
    // Stating the order and replacing "GoPro AVC" by the longer "TimeCodeHandler" both make the
    // header grow, so it no longer fits where it was.
    how.fieldOrder = "bb"; // as FFmpeg's dump of the source says
    const MovieFinishResult r = finishMovie(path, how);
    EXPECT_EQ(r.problem, "");
    EXPECT_TRUE(r.done.contains("field order stated (bottom field first)"));

    const QByteArray after = readAll(path);
    // The header is last in this movie, so everything before this position is the file's start and
    // the media data.
    const int oldHeader = before.indexOf("moov") - 4;
    EXPECT_EQ(after.left(oldHeader), before.left(oldHeader)) << "media data untouched";
    EXPECT_EQ(after.mid(oldHeader + 4, 4), "free") << "the old header is free space";
    // Only the old atom's size and type, its first 8 bytes, may differ. Its contents stay, so the
    // new header can only lie after the old end of the file.
    EXPECT_EQ(after.mid(oldHeader + 8, before.size() - oldHeader - 8), before.mid(oldHeader + 8));
    const std::optional<MovieInfo> movie = readMovie(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->tracks[0].sampleCount(), 6u) << "frames stay frames";
    EXPECT_EQ(movie->tracks[0].description()->fieldDetail, FieldsBottomFirst);
    EXPECT_EQ(movie->timecodeTrack()->handlerName, "TimeCodeHandler");

    // Run again: nothing left to do, nothing written.
    const MovieFinishResult again = finishMovie(path, how);
    // Finishing must be repeatable: a second run that added another header or freed the present
    // one would make the file grow each time.
    EXPECT_TRUE(again.done.isEmpty());
    EXPECT_EQ(readAll(path), after);
}

TEST(MovieFinish, ASameSizeHeaderIsPatchedWhereItLies) {
    QTemporaryDir dir;
    const QString path = dir.filePath("patch.mov");
    Movie m = fieldMovie(2);
    m.tracks[0].description = avc1Entry(1920, 1080, h264Config(true));
    // With the final name already there and no field order asked for, nothing in the header needs
    // more room, which is what allows patching in place.
    m.tracks[2].handlerName = "TimeCodeHandler";
    const QByteArray before = build(m);
    ASSERT_TRUE(writeAll(path, before));
    const MovieFinishResult r = finishMovie(path, {});
    // Two entries for three changed bytes, since the sample size and the bytes per sample both
    // belong to the sound description.
    EXPECT_EQ(r.done.size(), 2);
    const QByteArray after = readAll(path);
    // Must hold before the loop, which uses one index for both arrays.
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (int i = 0; i < after.size(); ++i)
        differing += after[i] != before[i] ? 1 : 0;
    // Each value changes within a single byte: the sample size goes from 16 to 24 and the bytes
    // per sample from 2 to 3.
    EXPECT_EQ(differing, 3) << "a byte each: the 24-hour flag, the sample size, bytes per sample";
}

TEST(MovieFinish, WhatCannotBePairedIsLeftAndSaid) {
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.mov");
    // Three frames without the last bottom field: two whole pairs and a fifth field left over. One
    // unpaired field stops the pairing of the whole track, so the count stays 5 and does not
    // become 3.
    const QByteArray before = build(fieldMovie(3, false, true));
    ASSERT_TRUE(writeAll(path, before));
    MovieFinishing how;
    how.fieldOrder = "tt";
    const MovieFinishResult r = finishMovie(path, how);
    EXPECT_TRUE(r.problem.contains("field 5 of 5 has no second field")) << r.problem.toStdString();
    const std::optional<MovieInfo> movie = readMovie(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->tracks[0].sampleCount(), 5u) << "the samples as FFmpeg wrote them";
    EXPECT_EQ(movie->tracks[0].description()->fieldDetail, FieldsTopFirst)
        << "the field order is still stated";

    // A sample table this program does not know how to rewrite.
    Movie grouped = fieldMovie(2);
    // An 'sbgp' table assigns runs of samples to groups, so its counts would no longer fit once
    // two samples became one. This one has no entries, which shows that its presence alone is
    // enough to refuse.
    grouped.tracks[0].extraStbl.push_back(fullAtom("sbgp", 0, 0, QByteArray("roll") + u32(0)));
    ASSERT_TRUE(writeAll(path, build(grouped)));
    EXPECT_TRUE(finishMovie(path, {}).problem.contains("'sbgp'"));
    EXPECT_EQ(readMovie(path)->tracks[0].sampleCount(), 4u);
}

TEST(MovieFinish, AStopSkipsThePairingAndAnUnreadableFileIsLeftAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("stop.mov");
    const QByteArray before = build(fieldMovie(4));
    ASSERT_TRUE(writeAll(path, before));
    // Set before the call, so the result does not depend on timing.
    const std::atomic<bool> cancel{true};
    const MovieFinishResult r = finishMovie(path, {}, &cancel);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.problem, "its fields were not paired into frames: the render was stopped first");
    const std::optional<MovieInfo> stopped = readMovie(path);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->tracks[0].sampleCount(), 8u) << "the fields as FFmpeg wrote them";
    // A stop gives up only the pairing; the small header corrections are still made, so a stopped
    // render has a problem to report and a finished header as well.
    EXPECT_TRUE(stopped->timecodeTrack()->description()->wraps24Hours()) << "the header finished";
    const int header = before.indexOf("moov") - 4;
    EXPECT_EQ(readAll(path).left(header), before.left(header));

    const QString damaged = dir.filePath("damaged.mov");
    // The header is the last atom here, so cutting 100 bytes from the end damages it and leaves
    // the media data whole.
    ASSERT_TRUE(writeAll(damaged, before.left(before.size() - 100)));
    const MovieFinishResult d = finishMovie(damaged, {});
    EXPECT_TRUE(d.problem.startsWith("its movie header cannot be read")) << d.problem.toStdString();
    EXPECT_EQ(readAll(damaged), before.left(before.size() - 100));
    EXPECT_FALSE(finishMovie(dir.filePath("missing.mov"), {}).problem.isEmpty());
}

// ---- Real clips rewrapped by the real FFmpeg ----

namespace {

QString tool(const char* name) {
    // Gives an empty string when the program is not in the search path; callers take that as a
    // reason to leave out its checks.
    return QStandardPaths::findExecutable(name);
}

// The decoded pictures' hashes in order, timestamps left out.
QStringList pictureHashes(const QString& path) {
    const QString out = media::run(
        media::ffmpeg(), {"-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"});
    // A framemd5 line has six fields separated by commas, the hash last, and header lines start
    // with '#'. Without the time fields, two files with the same pictures at different times
    // compare as equal.
    QStringList hashes;
    for (const QString& line : out.split('\n'))
        if (!line.startsWith('#') && line.count(',') >= 5)
            hashes << line.section(',', -1).trimmed();
    return hashes;
}

// The video samples' bytes as stored, one after another.
QByteArray videoData(const QString& path) {
    // Run directly because media::run returns its output as text, and turning raw video into a
    // QString would not keep its bytes.
    QProcess p;
    p.start(media::ffmpeg(),
            {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "data", "-"});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// The pictures of a movie's H.264 decoded as one stream, not sample by sample: FFmpeg's
// decoder mistakes the second field of a sample that carries a new picture parameter set
// between its fields (the Sony clip has one), which a stream decode does not.
QStringList streamPictureHashes(const QString& path) {
    QTemporaryDir dir;
    const QString raw = dir.filePath("video.h264");
    // The filter replaces the length before each unit with a start code, and the raw file has no
    // sample table, so the decoder finds the picture limits by itself.
    media::run(media::ffmpeg(), {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-bsf:v",
                                 "h264_mp4toannexb", "-f", "h264", raw});
    return pictureHashes(raw);
}

class RewrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need not look for
        // these two programs again.
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(m_dir.isValid());
    }

    // The clip through the program's own conversion, check included.
    QString render(const QString& source, OutputResult* result) {
        // Stands in for what loading a clip would fill in. The timecode and reel name set here are
        // the values a test later expects in the output. The path is returned even when the render
        // fails, so callers check the result's status before opening it.
        Clipclass c;
        c.fullpath = source;
        c.fn = QFileInfo(source).fileName();
        c.tc = "10:00:00:00";
        c.fps = "25";
        Settings s = plainSettings();
        s.colorsystem = "25";
        s.reelname = "R7";
        s.forceSound = true;
        s.lastloc = m_dir.filePath("out");
        // The streams as loading lists them, so the tracks are chosen as in a real render.
        const QString dump = media::run(media::ffmpeg(), {"-hide_banner", "-i", source}, true);
        for (const QString& line : dump.split('\n'))
            if (line.startsWith("  Stream #0:"))
                if (const std::optional<SourceStream> stream = parseStreamLine(line))
                    c.streams.push_back(*stream);
        const RenderPlan plan = planAs({c}, s, QFileInfo(source).completeBaseName() + ".mov",
                                       m_dir.filePath("catlist.txt"));
        // The last of the three values turns the output check on; without it the status could not
        // become Verified, which the tests below demand.
        OutputTask task(plan, {media::ffmpeg(), media::ffprobe(), true});
        task.start();
        EXPECT_TRUE(rendermedia::waitUntil([&] { return !task.isRunning(); }, 120000));
        *result = task.result();
        return plan.outputPath;
    }

    // The stream's own line; a transport stream repeats it for its program.
    QString probe(const QString& path, const QString& entries) {
        return rendermedia::probeValue(path, entries, "v:0").trimmed().section('\n', -1);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RewrapTest, TheSonyAvchdClipBecomesThirteenFramesTopFieldFirst) {
    const QString source = QDir(media::sharedFixtures()).filePath("sony-a7m3-avchd.mts");
    if (media::sharedFixtures().isEmpty() || !QFileInfo::exists(source))
        GTEST_SKIP() << "no Sony fixture";
    OutputResult r;
    const QString out = render(source, &r);
    ASSERT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
    EXPECT_TRUE(r.log.contains("26 field pictures paired into 13 frames")) << r.log.toStdString();

    const std::optional<MovieInfo> movie = readMovie(out);
    ASSERT_TRUE(movie);
    const MovieTrack* video = movie->first("vide");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->sampleCount(), 13u);
    EXPECT_DOUBLE_EQ(video->sampleRate(), 25.0);
    EXPECT_EQ(video->description()->fieldCount, 2);
    EXPECT_EQ(video->description()->fieldDetail, FieldsTopFirst);
    // The picture starts 80 ms after the sound; the timecode track starts with it and ends
    // with it, its one sample as long as the picture is shown.
    const MovieTrack* timecode = movie->timecodeTrack();
    ASSERT_TRUE(timecode);
    ASSERT_EQ(video->edits.size(), 2u);
    EXPECT_EQ(video->edits[0].mediaTime, -1);
    // An edit with media time -1 shows nothing for its length. Edit lengths count in the movie's
    // time scale, not the track's: at 1000 units a second 80 ms would be 80, at 90000 it would be
    // 7200.
    EXPECT_EQ(video->edits[0].duration, 80u * movie->timescale / 1000);
    ASSERT_EQ(timecode->edits.size(), 2u);
    EXPECT_EQ(timecode->edits[0].mediaTime, -1);
    EXPECT_EQ(timecode->edits[0].duration, video->edits[0].duration);
    EXPECT_EQ(timecode->edits[1].mediaTime, 0);
    EXPECT_EQ(timecode->edits[1].duration, video->edits[1].duration);
    EXPECT_EQ(timecode->duration, video->duration);
    // The two lengths are in different time scales, so they are compared in seconds, with room for
    // rounding.
    EXPECT_NEAR(double(timecode->mediaDuration) / timecode->timescale,
                double(video->edits[1].duration) / movie->timescale, 1e-6);

    EXPECT_EQ(probe(out, "stream=nb_frames"), "13");
    EXPECT_EQ(probe(out, "stream=r_frame_rate"), "25/1");
    EXPECT_EQ(probe(out, "stream=avg_frame_rate"), "25/1");
    EXPECT_EQ(probe(out, "stream=field_order"), "tt");

    // The same picture data as FFmpeg's own rewrap, only each frame's fields side by side,
    // and decoded as a stream the same pictures as the source.
    const QString plain = m_dir.filePath("plain.mov");
    media::run(media::ffmpeg(),
               {"-v", "error", "-i", source, "-map", "0:v:0", "-c", "copy", plain});
    // Pairing moves only the borders between samples and not the order of the fields, so the
    // joined data must be the same to the byte.
    EXPECT_EQ(videoData(out), videoData(plain));
    const QStringList sourcePictures = pictureHashes(source);
    EXPECT_EQ(sourcePictures.size(), 12) << "the clip starts with a pair only the stream decodes";
    const QStringList streamPictures = streamPictureHashes(out);
    EXPECT_EQ(streamPictures, streamPictureHashes(plain));
    // The stream gives 13 pictures and the source 12; leaving out the first makes the two lists
    // line up.
    EXPECT_EQ(streamPictures.mid(1), sourcePictures);

    if (!tool("mediainfo").isEmpty())
        EXPECT_EQ(
            media::run(tool("mediainfo"),
                       {"--Inform=Video;%FrameRate% %FrameCount% %ScanType% %ScanOrder%", out})
                .trimmed(),
            "25.000 13 Interlaced TFF");
    if (!tool("gst-discoverer-1.0").isEmpty()) {
        const QString gst = media::run(tool("gst-discoverer-1.0"), {"-v", out});
        EXPECT_TRUE(gst.contains("framerate=(fraction)25/1")) << gst.toStdString();
        EXPECT_TRUE(gst.contains("interlace-mode=(string)interleaved")) << gst.toStdString();
        // GStreamer states an order only for the "fiel" values FFmpeg reads as swapped.
        EXPECT_FALSE(gst.contains("bottom-field-first")) << gst.toStdString();
    }
}

TEST_F(RewrapTest, InterlacedClipsKeepTheirFieldOrder) {
    // Each case encodes whole interlaced frames, not a field per sample, so there is nothing to
    // pair: the output only has to state two fields and the right order. Both orders are tried for
    // each codec, so a fixed answer could not pass.
    const struct {
        const char* name;
        QStringList codec;
        const char* order;
        int detail;
    } cases[] = {
        {"h264 mbaff top.mts",
         {"-c:v", "libx264", "-flags", "+ildct+ilme", "-top", "1"},
         "tt",
         FieldsTopFirst},
        {"h264 mbaff bottom.mp4",
         {"-c:v", "libx264", "-x264-params", "interlaced=1:bff=1"},
         "bb",
         FieldsBottomFirst},
        {"mpeg2 top.mts",
         {"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1"},
         "tt",
         FieldsTopFirst},
        {"mpeg2 bottom.mp4",
         {"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "0"},
         "bb",
         FieldsBottomFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = m_dir.filePath(c.name);
        media::ClipSpec shape;
        shape.size = "320x240";
        shape.extraArgs = c.codec;
        ASSERT_EQ(media::makeClip(source, shape), "");
        // Checks the generated clip itself first. If the encoder ignored the interlacing options,
        // the comparisons below would say nothing about the rewrap.
        ASSERT_EQ(probe(source, "stream=field_order"), c.order);
        OutputResult r;
        const QString out = render(source, &r);
        ASSERT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
        const std::optional<MovieInfo> movie = readMovie(out);
        ASSERT_TRUE(movie && movie->first("vide"));
        EXPECT_EQ(movie->first("vide")->description()->fieldCount, 2);
        EXPECT_EQ(movie->first("vide")->description()->fieldDetail, c.detail);
        EXPECT_EQ(probe(out, "stream=field_order"), c.order);
        // Stating the field order must not touch the pictures, so they have to decode to the same
        // hashes.
        EXPECT_EQ(pictureHashes(out), pictureHashes(source));
        if (!tool("mediainfo").isEmpty())
            EXPECT_EQ(media::run(tool("mediainfo"), {"--Inform=Video;%ScanOrder%", out}).trimmed(),
                      c.detail == FieldsTopFirst ? "TFF" : "BFF");
        if (!tool("gst-discoverer-1.0").isEmpty()) {
            const QString gst = media::run(tool("gst-discoverer-1.0"), {"-v", out});
            EXPECT_TRUE(gst.contains("Interlaced: true")) << gst.toStdString();
            EXPECT_TRUE(gst.contains("Frame rate: 25/1")) << gst.toStdString();
        }
    }
}

TEST_F(RewrapTest, TheTimecodeTrackAndSoundReadAsACamerasDo) {
    const QString source = m_dir.filePath("progressive.mp4");
    media::ClipSpec shape;
    // Gives the picture track a name that must not turn up on the timecode track: afterwards the
    // picture still says "GoPro AVC" and the timecode track "TimeCodeHandler".
    shape.extraArgs = QStringList{"-metadata:s:v:0", "handler_name=GoPro AVC"};
    ASSERT_EQ(media::makeClip(source, shape), "");
    OutputResult r;
    const QString out = render(source, &r);
    ASSERT_EQ(r.status, OutputResult::Status::Verified) << r.reasons.join("; ").toStdString();
    const std::optional<MovieInfo> movie = readMovie(out);
    ASSERT_TRUE(movie && movie->timecodeTrack() && movie->first("soun"));
    EXPECT_TRUE(movie->timecodeTrack()->description()->wraps24Hours());
    EXPECT_EQ(movie->timecodeTrack()->handlerName, "TimeCodeHandler");
    EXPECT_EQ(movie->first("vide")->handlerName, "GoPro AVC") << "the picture keeps its own";
    EXPECT_EQ(movie->first("soun")->description()->sampleSize, 24);
    // The source is progressive, so the output must carry no field entry at all, not one that says
    // a single field.
    EXPECT_EQ(movie->first("vide")->description()->fieldCount, 0) << "nothing said of fields";
    EXPECT_EQ(firstTimecodeText(*movie->timecodeTrack()), "10:00:00:00");

    // From here on other programs read the same facts, so a mistake shared by this program's
    // writer and reader would still be noticed.
    EXPECT_EQ(rendermedia::probeValue(out, "stream=bits_per_sample", "a:0").trimmed(), "24");
    EXPECT_EQ(rendermedia::probeValue(out, "stream_tags=timecode", "d:0").trimmed(), "10:00:00:00");
    if (!tool("exiftool").isEmpty()) {
        const QString exif = media::run(tool("exiftool"), {"-a", "-G1", out});
        // The spaces before the colon are left open, since exiftool pads its names into a column.
        EXPECT_TRUE(exif.contains(QRegularExpression("Audio Bits Per Sample\\s*: 24")))
            << exif.toStdString();
        EXPECT_TRUE(exif.contains(QRegularExpression("Handler Description\\s*: TimeCodeHandler")))
            << exif.toStdString();
    }
    if (!tool("mediainfo").isEmpty()) {
        EXPECT_EQ(media::run(tool("mediainfo"), {"--Inform=Audio;%BitDepth%", out}).trimmed(),
                  "24");
        const QString other =
            media::run(tool("mediainfo"), {"--Inform=Other;%Title%", out}).trimmed();
        EXPECT_EQ(other, "R7") << "the reel alone, no picture handler before it";
    }
}
