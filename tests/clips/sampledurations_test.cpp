/*
 * Checks that a video track's frame rate can be worked out from its table of sample durations,
 * where an average is thrown off by one odd sample. The first test builds nested MP4 boxes in
 * memory and asks for the steady rate, then damages or relabels them and expects no result. The
 * second has FFmpeg write a chapter with a shortened last sample and follows the table from the
 * file into the clip's description. That test is skipped without FFmpeg, and its steps depend on
 * the files made before them.
 */
#include "clips/sampledurations.h"

#include "clips/clipbuild.h"
#include "support/media.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

QByteArray u32(quint32 v) {
    QByteArray out(4, '\0');
    qToBigEndian(v, reinterpret_cast<uchar*>(out.data()));
    return out;
}

// The size field counts its own four bytes and the four of the type, so a 16-byte payload gives a
// box of 24.
QByteArray atom(const char* type, const QByteArray& payload) {
    return u32(static_cast<quint32>(8 + payload.size())) + type + payload;
}

using Runs = std::vector<std::pair<quint32, quint32>>; // (count, duration)

// A `claimed` of zero or more replaces the true entry count, so a table can promise more runs than
// it holds.
QByteArray trak(const char* handler, quint32 timescale, const Runs& runs, int claimed = -1) {
    QByteArray stts = u32(0) + u32(claimed < 0 ? static_cast<quint32>(runs.size()) : claimed);
    for (const auto& [count, duration] : runs)
        stts += u32(count) + u32(duration);
    // The time scale is the fourth word, after version and flags, creation time and modification
    // time; the durations in `runs` are in its units.
    const QByteArray mdhd = u32(0) + u32(0) + u32(0) + u32(timescale) + u32(0) + u32(0);
    const QByteArray hdlr = u32(0) + u32(0) + handler + QByteArray(12, '\0');
    return atom("trak", atom("mdia", atom("mdhd", mdhd) + atom("hdlr", hdlr) +
                                         atom("minf", atom("stbl", atom("stts", stts)))));
}

} // namespace

TEST(SampleDurations, TheRateOfTheSteadySamples) {
    const struct {
        const char* what;
        QByteArray moov;
        double rate; // 0: none
    } cases[] = {
        {"25 fps", atom("moov", trak("vide", 90000, {{50, 3600}})), 25},
        {"a chapter whose last sample ends with its edit list",
         atom("moov", trak("vide", 30000, {{59, 1001}, {1, 371}})), 30000 / 1001.0},
        {"29.97 in a time scale of 600",
         atom("moov", trak("vide", 600, {{49, 20}, {1, 21}, {49, 20}, {1, 21}})), 30000 / 1001.0},
        {"a phone that dropped a frame in four",
         atom("moov", trak("vide", 600, {{60, 20}, {20, 40}})), 30},
        {"the sound track comes first",
         atom("moov", trak("soun", 48000, {{100, 1024}}) + trak("vide", 25, {{10, 1}})), 25},
        {"a thermal camera's uneven steps",
         atom("moov", trak("vide", 1000, {{1, 120}, {1, 135}, {1, 150}, {1, 128}, {1, 141}})), 0},
    };
    // `ASSERT_TRUE` comes before the rate check because a table that is read but uneven must
    // differ from one that cannot be read. In the dropped-frame case the average is 80 * 600 /
    // 2000 = 24, yet 600 / 20 = 30 is wanted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<SampleDurations> d = sampleDurationsIn(c.moov);
        ASSERT_TRUE(d);
        if (c.rate == 0)
            EXPECT_FALSE(d->steadyRate());
        else
            EXPECT_NEAR(d->steadyRate().value_or(0), c.rate, 1e-9);
    }
    // Tables that cannot be read say nothing.
    EXPECT_FALSE(sampleDurationsIn(atom("moov", trak("soun", 48000, {{100, 1024}}))));
    // The table claims 1000 runs and holds one.
    EXPECT_FALSE(sampleDurationsIn(atom("moov", trak("vide", 25, {{10, 1}}, 1000))));
    // Four box headers take 32 bytes, so the cut at 40 falls inside `mdhd`, before the time scale.
    EXPECT_FALSE(sampleDurationsIn(atom("moov", trak("vide", 25, {{10, 1}})).left(40)));
    EXPECT_FALSE(sampleDurationsIn(atom("free", trak("vide", 25, {{10, 1}}))));
}

TEST(SampleDurations, AnEditListedChapterIsDescribedAt2997) {
    if (media::ffmpeg().isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.mp4");
    const QString chapter = dir.filePath("chapter.mp4");
    const QString mts = dir.filePath("clip.mts");
    int code = -1;
    media::run(media::ffmpeg(),
               {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30000/1001", "-t",
                "2.002", "-c:v", "libx264", "-bf", "0", "-pix_fmt", "yuv420p", whole},
               true, &code);
    ASSERT_EQ(code, 0);
    // Cut 21 ms in, the last sample as short as the edit leaves it: FFmpeg's average is 30.29.
    media::run(media::ffmpeg(),
               {"-v", "error", "-ss", "0.021", "-i", whole, "-c", "copy", "-bsf:v",
                "setts=duration=if(eq(N\\,59)\\,371\\,DURATION)", chapter},
               true, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(media::makeClip(mts, {}), "");

    const std::optional<SampleDurations> samples = readSampleDurations(chapter);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->samples, 60u);
    EXPECT_NEAR(samples->steadyRate().value_or(0), 30000 / 1001.0, 1e-9);
    EXPECT_FALSE(readSampleDurations(mts));

    ClipSources sources;
    // Without an output file FFmpeg exits with an error after printing the description, so no exit
    // code is asked for here.
    sources.probe = parseProbe(media::run(media::ffmpeg(), {"-hide_banner", "-i", chapter}, true));
    EXPECT_EQ(sources.probe.rate, "30.29");
    sources.samples = samples;
    // FFmpeg's base rate is a guess once durations differ; the samples are not.
    sources.probe.baseRate = "30";
    // With the probe's rates at 30.29 and 30, the 29.97 can come only from the samples.
    EXPECT_EQ(describeClip(chapter, sources, "0").ownRate, "29.97");
}
