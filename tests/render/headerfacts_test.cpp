#include "render/headerfacts.h"

#include "render/moviefinish.h"

#include "rendermedia.h"
#include "support/media.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What FFprobe says of a file, as the output check reads it.
MediaFacts probed(const QString& path) {
    const QString json = media::run(media::ffprobe(), {"-v", "error", "-print_format", "json",
                                                       "-show_streams", "-show_format", path});
    QString error;
    const std::optional<MediaFacts> facts = parseProbeJson(json.toUtf8(), &error);
    EXPECT_TRUE(facts.has_value()) << error.toStdString();
    return facts.value_or(MediaFacts{});
}

// Rewraps `source` as a render does: picture copied, sound copied or 24-bit PCM, timecode and
// reel written, the container's metadata carried over. "" on success.
QString rewrap(const QString& source, const QString& output, const QString& audio,
               const QString& timecode, const QStringList& maps = {}) {
    QStringList args{"-hide_banner", "-v", "error", "-i", source};
    for (const QString& map : maps)
        args << "-map" << map;
    args << "-map_metadata"
         << "0"
         << "-c:v"
         << "copy"
         << "-c:a" << audio << "-c:d"
         << "copy"
         << "-timecode" << timecode << "-metadata:s:v:0"
         << "reel_name=Reel 7, \"day\" 2" << output << "-y";
    int status = -1;
    const QString said = media::run(media::ffmpeg(), args, true, &status);
    return status == 0 ? QString() : said;
}

struct Shape {
    const char* name;
    media::ClipSpec clip;
    const char* timecode;
};

// The header reader stands in for FFprobe in the output check, so it must say what FFprobe
// says of every kind of output a render writes: every stream the check compares, with the
// same kinds, codecs, sizes, counts, durations, rates, timecode labels and reel names.
TEST(MovieHeaderFacts, SayWhatFFprobeSaysOfEveryKindOfOutput) {
    if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
        GTEST_SKIP() << "no ffmpeg or ffprobe";
    QTemporaryDir dir;
    auto shape = [](QString rate, QString tc, QStringList extra = {}) {
        media::ClipSpec c;
        c.rate = rate;
        c.timecode = tc;
        c.extraArgs = extra;
        return c;
    };
    media::ClipSpec longSound = shape("25", "01:00:00:00");
    longSound.extraAudio = 0.3;
    media::ClipSpec twoSounds = shape("25", "01:00:00:00");
    twoSounds.secondAudio = true;
    // Reordered pictures (B-frames) shift the picture by an edit list; MTS sources start late.
    const std::vector<std::pair<QString, media::ClipSpec>> sources = {
        {"plain.mp4", shape("25", "01:00:00:00")},
        {"b-frames.mp4", shape("25", "10:00:00:00", {"-preset", "medium", "-bf", "3"})},
        {"drop frame.mp4", shape("30000/1001", "01:00:00;00", {"-preset", "medium"})},
        {"59.94.mp4", shape("60000/1001", "23:59:59;58")},
        {"long sound.mp4", longSound},
        {"two sounds.mp4", twoSounds},
        {"mpeg-2.mts", shape("25", "")},
        {"h264.mts", shape("25", "", {"-c:v", "libx264"})},
    };
    struct Case {
        QString source;
        QString audio;
        QString timecode;
        QStringList maps;
    };
    std::vector<Case> cases;
    for (const auto& [name, clip] : sources) {
        ASSERT_EQ(media::makeClip(dir.filePath(name), clip), "") << name.toStdString();
        const QString tc = clip.timecode.isEmpty() ? "00:59:59:24" : clip.timecode;
        for (const char* audio : {"copy", "pcm_s24le"})
            cases.push_back({dir.filePath(name), audio, tc, {}});
        if (clip.secondAudio)
            cases.push_back({dir.filePath(name), "pcm_s24le", tc, {"0:v", "0:a:1", "0:a:0"}});
    }
    // Camera clips: a GoPro's with its telemetry track, and a field-coded AVCHD clip.
    const QString fixtures = media::sharedFixtures();
    if (!fixtures.isEmpty()) {
        cases.push_back({QDir(fixtures).filePath("gopro-hero7.mp4"),
                         "pcm_s24le",
                         "12:34:56:29",
                         {"0:0", "0:1", "0:3"}});
        cases.push_back({QDir(fixtures).filePath("sony-a7m3-avchd.mts"),
                         "copy",
                         "01:02:03:04",
                         {"0:0", "0:1"}});
    }

    int n = 0;
    for (const Case& c : cases) {
        const QString output = dir.filePath(QString("out %1.mov").arg(n++));
        SCOPED_TRACE((QFileInfo(c.source).fileName() + " " + c.audio + " " + c.maps.join(','))
                         .toStdString());
        ASSERT_EQ(rewrap(c.source, output, c.audio, c.timecode, c.maps), "");
        // As the check meets it: with the last touches made after FFmpeg (for the AVCHD clip,
        // its field pictures paired into frames).
        const MovieFinishResult finished = finishMovie(output, MovieFinishing{});
        ASSERT_TRUE(finished.problem.isEmpty()) << finished.problem.toStdString();
        const MediaFacts want = probed(output);
        QString why;
        const std::optional<MediaFacts> got = movieHeaderFacts(output, &why);
        ASSERT_TRUE(got.has_value()) << why.toStdString();
        ASSERT_EQ(got->streams.size(), want.streams.size());
        ASSERT_TRUE(got->formatDuration && want.formatDuration);
        EXPECT_NEAR(*got->formatDuration, *want.formatDuration, 0.0011);
        for (std::size_t i = 0; i < want.streams.size(); ++i) {
            SCOPED_TRACE("stream " + std::to_string(i));
            const StreamFacts& g = got->streams[i];
            const StreamFacts& w = want.streams[i];
            EXPECT_EQ(g.index, w.index);
            EXPECT_EQ(g.type, w.type);
            EXPECT_EQ(g.tag, w.tag);
            EXPECT_EQ(g.frames, w.frames);
            EXPECT_EQ(g.timecode, w.timecode);
            EXPECT_EQ(g.reel, w.reel);
            if (w.type != "video" && w.type != "audio")
                continue;
            EXPECT_EQ(g.codec, w.codec);
            if (w.type != "video")
                continue;
            EXPECT_EQ(g.width, w.width);
            EXPECT_EQ(g.height, w.height);
            ASSERT_TRUE(g.duration && w.duration);
            EXPECT_NEAR(*g.duration, *w.duration, 0.0011);
            EXPECT_NEAR(g.frameRate, w.frameRate, 0.01);
        }
        // And so the check finds what it found with FFprobe's description.
        const OutputExpectation expected =
            expectOutput({probed(c.source)}, c.timecode, "Reel 7, \"day\" 2", c.audio != "copy");
        EXPECT_EQ(verifyOutput(*got, expected), verifyOutput(want, expected));
    }
}

// Whatever the header cannot answer as FFprobe would is left to FFprobe, with the reason.
TEST(MovieHeaderFacts, LeaveToFFprobeWhatTheyCannotAnswerForCertain) {
    if (media::ffmpeg().isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString good = dir.filePath("good.mov");
    media::ClipSpec clip;
    clip.timecode = "01:00:00:00";
    ASSERT_EQ(media::makeClip(dir.filePath("good.mp4"), clip), "");
    ASSERT_EQ(rewrap(dir.filePath("good.mp4"), good, "pcm_s24le", "01:00:00:00"), "");
    ASSERT_TRUE(movieHeaderFacts(good).has_value());

    media::ClipSpec mpeg1;
    mpeg1.extraArgs = QStringList{"-c:v", "mpeg1video"};
    ASSERT_EQ(media::makeClip(dir.filePath("mpeg-1.mts"), mpeg1), "");
    ASSERT_EQ(
        rewrap(dir.filePath("mpeg-1.mts"), dir.filePath("mpeg-1.mov"), "pcm_s24le", "01:00:00:00"),
        "");

    QFile text(dir.filePath("text.mov"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie at all\n");
    text.close();

    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(dir.filePath("cut.mov"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() - 200)); // the movie header runs past the end
    cut.close();

    // The picture's edit list plays its stretch at double speed.
    QByteArray fast = bytes;
    const int elst = fast.indexOf("elst"); // the picture's track comes first
    ASSERT_GT(elst, 0);
    const int rate = elst + 20; // after version and flags, count, duration and media time
    ASSERT_EQ(fast.mid(rate, 4), QByteArray::fromHex("00010000"));
    fast.replace(rate, 4, QByteArray::fromHex("00020000"));
    QFile fastFile(dir.filePath("fast.mov"));
    ASSERT_TRUE(fastFile.open(QIODevice::WriteOnly));
    fastFile.write(fast);
    fastFile.close();

    const std::vector<std::pair<QString, QString>> cases = {
        {"text.mov", ""},          {"cut.mov", ""},    {"mpeg-1.mov", "m1v"},
        {"fast.mov", "edit list"}, {"absent.mov", ""},
    };
    for (const auto& [name, reason] : cases) {
        QString why;
        EXPECT_FALSE(movieHeaderFacts(dir.filePath(name), &why).has_value()) << name.toStdString();
        EXPECT_FALSE(why.isEmpty()) << name.toStdString();
        EXPECT_TRUE(why.contains(reason)) << name.toStdString() << ": " << why.toStdString();
    }
}

} // namespace
