// The movie header reader: movies written byte by byte here, damaged ones, and movies the
// real FFmpeg wrote, read against what FFprobe says of them.
#include "render/atomtree.h"
#include "render/movieatoms.h"

#include "moviebuilder.h"
#include "rendermedia.h"
#include "support/media.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace moviebuilder;

namespace {

// QBuffer wants a QByteArray it may modify, so the const input is copied first. The copy is
// declared before the buffer and so outlives it. Opening read-only keeps the reader from changing
// the bytes.
std::optional<MovieInfo> readBytes(const QByteArray& bytes, QString* error = nullptr) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readMovie(buffer, error);
}

// A camera-like movie: 25 fps picture with its field order, 24-bit sound, a timecode track.
Movie cameraMovie(quint32 tcFlags = 2, int tcFrames = 25, quint32 tcValue = 90000,
                  bool headerFirst = false) {
    // The defaults fit together: 12800 / 512 gives 25 pictures a second, and timecode value 90000
    // at 25 labels a second is exactly one hour. Picture and sound both last 0.2 s: 5 * 512 /
    // 12800 and 4 * 2400 / 48000.
    Movie m;
    Track video;
    video.timescale = 12800;
    video.description = avc1Entry(1920, 1080, QByteArray::fromHex("01640028ff"),
                                  {atom("fiel", QByteArray::fromHex("0201"))});
    // Sizes run from 100 to 104, so a lost or swapped entry shows up. Only the first picture is a
    // sync sample with offset 0; the other four share 1024, which makes two composition runs.
    for (int i = 0; i < 5; ++i)
        video.samples.push_back({QByteArray(100 + i, 'v'), 512, i == 0 ? 0 : 1024, i == 0});
    video.compositionOffsets = true;
    video.syncTable = true;
    // build() numbers tracks from 1 in list order, so id 3 is the timecode track at index 2.
    // Reordering m.tracks means changing this too.
    video.timecodeReference = 3;
    Track sound;
    sound.handler = "soun";
    sound.handlerName = "SoundHandler";
    sound.timescale = 48000;
    sound.description = in24Entry(2, 24, 3);
    // One sample here is a block of 2400 sound frames, each 2 channels * 3 bytes = 6 bytes.
    for (int i = 0; i < 4; ++i)
        sound.samples.push_back({QByteArray(6 * 2400, 's'), 2400});
    Track timecode;
    timecode.handler = "tmcd";
    timecode.handlerName = "TimeCodeHandler";
    timecode.timescale = 12800;
    timecode.description = tmcdEntry(tcFlags, 12800, 512, tcFrames, "A001");
    // The start label is media data: a single 4-byte big-endian frame count that lasts as long as
    // the five pictures, 5 * 512 = 2560.
    timecode.samples.push_back({u32(tcValue), 2560});
    m.tracks = {video, sound, timecode};
    // Pairs of track index and sample count. The counts for each track must add up to its samples:
    // 2 + 3 pictures, 2 + 2 sound blocks, 1 timecode. Splitting picture and sound gives the reader
    // more than one chunk to locate.
    m.chunks = {{2, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 2}};
    m.headerFirst = headerFirst;
    m.creationTime = 3786912000u; // 2024-01-01 00:00:00 UTC
    return m;
}

} // namespace

TEST(MovieAtoms, ReadsEveryTrackOfAHandMadeMovie) {
    // Both layouts must read the same, although all chunk offsets shift when the header moves in
    // front of the media.
    for (const bool headerFirst : {false, true}) {
        SCOPED_TRACE(headerFirst ? "header first" : "header last");
        QString error;
        const std::optional<MovieInfo> movie =
            readBytes(build(cameraMovie(2, 25, 90000, headerFirst)), &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_EQ(movie->timescale, 1000u);
        ASSERT_TRUE(movie->created);
        EXPECT_EQ(*movie->created, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        ASSERT_EQ(movie->tracks.size(), 3u);

        const MovieTrack* video = movie->first("vide");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->id, 1u);
        EXPECT_EQ(video->handlerName, "VideoHandler");
        EXPECT_EQ(video->timescale, 12800u);
        // In the track's own timescale: 5 * 512. The movie's timescale of 1000 plays no part here.
        EXPECT_EQ(video->mediaDuration, 2560u);
        EXPECT_EQ(video->sampleCount(), 5u);
        EXPECT_DOUBLE_EQ(video->sampleRate(), 25.0);
        EXPECT_EQ(video->timecodeTracks, std::vector<quint32>{3});
        ASSERT_TRUE(video->description());
        EXPECT_EQ(video->description()->format, "avc1");
        EXPECT_EQ(video->description()->width, 1920);
        EXPECT_EQ(video->description()->height, 1080);
        EXPECT_EQ(video->description()->depth, 24);
        // The two payload bytes of the "fiel" atom, 02 01, come back as count 2 and detail 1.
        EXPECT_EQ(video->description()->fieldCount, 2);
        EXPECT_EQ(video->description()->fieldDetail, 1);
        EXPECT_EQ(video->description()->avcConfig, QByteArray::fromHex("01640028ff"));
        // File order matters: avc1Entry() writes "avcC" before the extensions it is handed.
        EXPECT_EQ(video->description()->extensions, (std::vector<QByteArray>{"avcC", "fiel"}));
        const MovieSampleTable& t = video->samples;
        EXPECT_EQ(t.sizes, (std::vector<quint32>{100, 101, 102, 103, 104}));
        EXPECT_EQ(t.syncSamples, std::vector<quint32>{1});
        // Five samples, but two runs: one with offset 0, then four with 1024.
        ASSERT_EQ(t.compositionOffsets.size(), 2u);
        EXPECT_EQ(t.compositionOffsets[1].count, 4u);
        EXPECT_EQ(t.compositionOffsets[1].offset, 1024);
        ASSERT_EQ(t.chunkOffsets.size(), 2u);
        // Between the two picture chunks lie the first two pictures, 100 + 101 bytes, and one
        // sound chunk of two 14400-byte blocks. The distance is the same in both layouts, which is
        // why it is compared instead of an absolute offset.
        EXPECT_EQ(t.chunkOffsets[1] - t.chunkOffsets[0], 100u + 101 + 6 * 2400 * 2);

        const MovieTrack* sound = movie->first("soun");
        ASSERT_TRUE(sound && sound->description());
        EXPECT_EQ(sound->description()->format, "in24");
        EXPECT_EQ(sound->description()->soundVersion, 1);
        EXPECT_EQ(sound->description()->channels, 2);
        EXPECT_EQ(sound->description()->sampleSize, 24);
        EXPECT_EQ(sound->description()->bytesPerSample, 3);
        EXPECT_DOUBLE_EQ(sound->description()->sampleRate, 48000.0);

        const MovieTrack* tc = movie->timecodeTrack();
        ASSERT_TRUE(tc && tc->description());
        EXPECT_EQ(tc->handlerName, "TimeCodeHandler");
        EXPECT_TRUE(tc->description()->wraps24Hours());
        EXPECT_FALSE(tc->description()->dropFrame());
        EXPECT_EQ(tc->description()->framesPerSecond, 25);
        EXPECT_EQ(tc->description()->reelName, "A001");
        // The builder puts this number in the media data alone, so reading it depends on the chunk
        // offset being right for the layout.
        EXPECT_EQ(tc->firstTimecodeFrame, 90000);
        EXPECT_EQ(firstTimecodeText(*tc), "01:00:00:00");
    }
}

// Flag 1 asks for drop-frame labels, written with a semicolon, and flag 2 for wrapping at 24
// hours.
TEST(MovieAtoms, TimecodeTrackLabels) {
    struct Case {
        quint32 flags;
        int frames;
        // Drop frame skips 2 labels a minute except in every tenth minute, so an hour at 30 has
        // 108000 - 54 * 2 = 107892 frames, and at 60 twice that, 215784. The 24-label case is the
        // last frame of a day.
        quint32 value;
        const char* text;
    } cases[] = {
        {0, 25, 0, "00:00:00:00"},
        {2, 24, 86399 * 24 + 23, "23:59:59:23"},
        {1, 30, 107892, "01:00:00;00"}, // drop frame: an hour of 29.97 labels
        {3, 60, 215784, "01:00:00;00"},
        {1, 25, 100, ""}, // drop frame exists only at 30 and 60 labels a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the flags, the label rate and the start value vary. The entry's 12800 / 512 stays
        // at 25 even for the 24, 30 and 60 cases, so the text has to follow the label rate.
        const std::optional<MovieInfo> movie =
            readBytes(build(cameraMovie(c.flags, c.frames, c.value)));
        // The track has to be found even where the expected text is empty: there the label is
        // refused, not the movie.
        ASSERT_TRUE(movie && movie->timecodeTrack());
        EXPECT_EQ(firstTimecodeText(*movie->timecodeTrack()), c.text);
    }
}

TEST(MovieAtoms, DamagedMoviesGiveAReasonAndNoTracks) {
    const QByteArray good = build(cameraMovie());
    // indexOf() finds the type, and the atom starts 4 bytes earlier at its size field.
    const int moov = good.indexOf("moov") - 4;
    const int stsz = good.indexOf("stsz") - 4;
    QByteArray bigCount = good;
    // The count sits after size, type, version with flags, and the common sample size, 4 bytes
    // each, hence 16. At 4 bytes an entry, 0x40000000 entries come to 2^32 bytes, which is 0 in
    // 32-bit arithmetic, so a check done in 32 bits would miss it.
    setU32(bigCount, stsz + 16, 0x40000000); // more sizes than the atom holds
    QByteArray childPastEnd = good;
    // The size is just under the largest signed 32-bit number, so it passes the parent's end and
    // adding a position to it can overflow an int.
    setU32(childPastEnd, good.indexOf("trak") - 4, 0x7FFFFFF0);
    // The header is last in the good file, so cutting at moov leaves only "ftyp" and "mdat", and
    // dropping 10 bytes cuts into the header instead of the media.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"no movie header", good.left(moov)},
        {"cut inside the movie header", good.left(good.size() - 10)},
        {"a size count past its atom", bigCount},
        {"a track past its parent", childPastEnd},
        {"not a movie", QByteArray("not a movie at all, just some text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(readBytes(c.bytes, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(MovieAtoms, AtomTreeWritesBackWhatItRead) {
    const QByteArray file = build(cameraMovie());
    const int moov = file.indexOf("moov") - 4;
    // With the header last, everything from here to the end of the file is exactly one atom.
    const QByteArray bytes = file.mid(moov);
    QString error;
    const std::optional<Atom> tree = parseAtom(bytes, &error);
    ASSERT_TRUE(tree) << error.toStdString();
    EXPECT_EQ(tree->bytes(), bytes);
    // The path starts below the root, so "moov" itself is not named.
    ASSERT_TRUE(tree->find("trak/mdia/minf/stbl/stsz"));
}

// A movie the real FFmpeg wrote, read here and by FFprobe.
TEST(MovieAtoms, AgreesWithFfprobeOnFfmpegOutput) {
    if (media::ffmpeg().isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mp4");
    media::ClipSpec shape;
    // The drop-frame timecode asked for below, with its semicolon, needs this 29.97 rate.
    shape.rate = "30000/1001";
    ASSERT_EQ(media::makeClip(source, shape), "");
    const QString out = dir.filePath("out.mov");
    // Starts as a failure, so only a run that reports 0 passes.
    int code = -1;
    media::run(media::ffmpeg(),
               {"-v", "error", "-i", source, "-c:v", "copy", "-c:a", "pcm_s24le", "-timecode",
                "01:02:03;04", "-metadata:s:v:0", "reel_name=Reel 7", "-metadata",
                "creation_time=2024-03-09T10:11:12Z", out, "-y"},
               true, &code);
    ASSERT_EQ(code, 0);

    QString error;
    const std::optional<MovieInfo> movie = readMovie(out, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->created, QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12), Qt::UTC));

    const QJsonArray streams =
        QJsonDocument::fromJson(
            media::run(media::ffprobe(), {"-v", "error", "-show_streams", "-of", "json", out})
                .toUtf8())
            .object()
            .value("streams")
            .toArray();
    // Must hold before the loop, which pairs stream i with track i and indexes the tracks by it.
    ASSERT_EQ(streams.size(), static_cast<int>(movie->tracks.size()));
    for (int i = 0; i < streams.size(); ++i) {
        const QJsonObject s = streams[i].toObject();
        const MovieTrack& track = movie->tracks[static_cast<std::size_t>(i)];
        SCOPED_TRACE(track.handlerType.toStdString());
        ASSERT_TRUE(track.description());
        EXPECT_EQ(track.description()->format, s.value("codec_tag_string").toString().toLatin1());
        // FFprobe gives this count as a JSON string, so the comparison is made on text.
        EXPECT_EQ(QString::number(track.sampleCount()), s.value("nb_frames").toString());
        EXPECT_EQ("1/" + QString::number(track.timescale), s.value("time_base").toString());
        // This one is a JSON number, which toString() alone would turn into an empty string; the
        // detour through QVariant converts it.
        EXPECT_EQ(QString::number(track.mediaDuration),
                  s.value("duration_ts").toVariant().toString());
        const QJsonObject tags = s.value("tags").toObject();
        EXPECT_EQ(track.handlerName, tags.value("handler_name").toString());
        if (track.isTimecode()) {
            EXPECT_EQ(firstTimecodeText(track), tags.value("timecode").toString());
            EXPECT_EQ(track.description()->reelName, tags.value("reel_name").toString());
            EXPECT_TRUE(track.description()->dropFrame());
        }
    }
    EXPECT_EQ(movie->count("vide"), 1);
    EXPECT_EQ(movie->count("soun"), 1);
    // Checked against the timecode given on the command line as well, since agreeing with FFprobe
    // alone would not show that it was kept.
    EXPECT_EQ(firstTimecodeText(*movie->timecodeTrack()), "01:02:03;04");
}
