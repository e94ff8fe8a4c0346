#include "render/joinlayout.h"

#include "rendermedia.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

namespace {

// A part: its picture starts at `pictureStart` of its file (which starts at `fileStart`)
// and lasts `picture` s; one sound track at 48 kHz starting at `soundStart`.
JoinPart part(const QString& path, double picture, double pictureStart = 0, double fileStart = 0,
              double soundStart = 0) {
    JoinPart p;
    p.path = path;
    StreamFacts video;
    video.type = "video";
    video.duration = picture;
    video.startTime = pictureStart;
    StreamFacts audio;
    audio.index = 1;
    audio.type = "audio";
    audio.sampleRate = 48000;
    audio.startTime = soundStart;
    p.facts.streams = {video, audio};
    p.facts.formatStart = fileStart;
    return p;
}

// `count` packets of `ticks` at 48 kHz from `firstPts`, shown from `shownFrom` (ticks; the
// first packet's start when not given).
JoinPart withPackets(JoinPart p, qint64 firstPts, qint64 count, qint64 ticks = 1024,
                     std::optional<qint64> shownFrom = std::nullopt) {
    SoundPackets s;
    s.index = 1;
    s.timeBase = 1.0 / 48000;
    s.codec = "aac";
    s.start = shownFrom.value_or(firstPts) / 48000.0;
    for (qint64 j = 0; j < count; ++j) {
        s.pts.push_back(firstPts + j * ticks);
        s.ticks.push_back(ticks);
    }
    p.packets = {s};
    return p;
}

std::set<qint64> dropped(const QString& expression) {
    std::set<qint64> out;
    static const QRegularExpression range(R"(between\(n,(\d+),(\d+)\))");
    for (auto it = range.globalMatch(expression); it.hasNext();) {
        const auto m = it.next();
        for (qint64 n = m.captured(1).toLongLong(); n <= m.captured(2).toLongLong(); ++n)
            out.insert(n);
    }
    return out;
}

} // namespace

TEST(JoinLayout, PcmCutsEachPartsSoundToItsPictureSampleForSample) {
    // 120 frames at 29.97 each; the second part's sound starts 10 ms after its picture; the
    // third is an MTS whose file starts 0.1 s before its picture.
    const std::vector<JoinPart> parts{part("/c/1.MP4", 4.004), part("/c/2.MP4", 4.004, 0, 0, 0.010),
                                      part("/c/3.MTS", 2.5025, 1.4, 1.3, 1.3)};
    const JoinLayout layout = layoutJoin(parts, 1, true, 2);
    ASSERT_EQ(layout.error, "");
    EXPECT_NEAR(layout.pictureSeconds, 10.5105, 1e-9);
    EXPECT_EQ(layout.lead, 0);
    // The second part follows after its own picture; the third's file is placed so its
    // picture, not its file, follows on.
    EXPECT_EQ(layout.listText, "file '/c/1.MP4'\nduration 4.004000\n"
                               "file '/c/2.MP4'\nduration 3.904000\n"
                               "file '/c/3.MTS'\n");
    EXPECT_EQ(layout.filter,
              "[2:a:0]atrim=start=0.000000,asetpts=PTS-STARTPTS,apad=whole_len=192192,"
              "atrim=end_sample=192192[s0_0];"
              "[3:a:0]atrim=start=0.000000,asetpts=PTS-STARTPTS,adelay=delays=480S:all=1,"
              "apad=whole_len=192192,atrim=end_sample=192192[s1_0];"
              "[4:a:0]atrim=start=1.400000,asetpts=PTS-STARTPTS,apad=whole_len=120120,"
              "atrim=end_sample=120120[s2_0];"
              "[s0_0][s1_0][s2_0]concat=n=3:v=0:a=1[a0]");
    EXPECT_EQ(layout.soundLabels, QStringList{"[a0]"});
    EXPECT_NEAR(layout.soundSeconds, 10.5105, 1e-9);
}

// Copied sound: whatever the parts' priming, pre-roll and length, every kept packet plays
// within half a packet of where it was in the camera, and the sound ends within half a
// packet of the picture when the parts have the sound for it.
TEST(JoinLayout, CopiedSoundStaysWithinHalfAPacketAtEverySeam) {
    const double F = 1024 / 48000.0;
    const struct {
        const char* name;
        std::vector<JoinPart> parts;
    } cases[] = {
        {"chapters cut from one stream, with pre-roll",
         {withPackets(part("/1", 4.004), -1024, 190), withPackets(part("/2", 4.004), -3776, 193),
          withPackets(part("/3", 4.004), -3456, 191)}},
        {"each chapter's sound runs a frame past its picture, in its own phase",
         {withPackets(part("/1", 4.004), -1024, 190), withPackets(part("/2", 4.004), -1024, 190),
          withPackets(part("/3", 4.004), -1024, 190), withPackets(part("/4", 4.004), -1024, 190),
          withPackets(part("/5", 4.004), -1024, 190), withPackets(part("/6", 4.004), -1024, 190)}},
        {"sound starting late, at an odd sample",
         {withPackets(part("/1", 2.0), 0, 94), withPackets(part("/2", 2.0), 333, 95),
          withPackets(part("/3", 2.0), 700, 95)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JoinLayout layout = layoutJoin(c.parts, 1, false, 2);
        ASSERT_EQ(layout.error, "");
        ASSERT_EQ(layout.dropExpressions.size(), 1);
        EXPECT_TRUE(layout.filter.isEmpty());
        const std::set<qint64> drops = dropped(layout.dropExpressions[0]);
        // Where each kept packet plays (one after another) and where it belongs.
        double plays = std::nan("");
        double placed = 0;
        qint64 n = 0;
        double end = 0;
        for (const JoinPart& p : c.parts) {
            const SoundPackets& s = p.packets[0];
            for (std::size_t j = 0; j < s.pts.size(); ++j, ++n) {
                if (drops.count(n))
                    continue;
                const double belongs = placed + s.pts[j] / 48000.0;
                if (std::isnan(plays))
                    plays = belongs;
                EXPECT_LE(std::abs(plays - belongs), F / 2 + 1e-9) << "packet " << n;
                plays += F;
            }
            placed += *p.facts.duration();
            end = placed;
        }
        EXPECT_LE(layout.worstSeamSeconds, F / 2 + 1e-9);
        EXPECT_NEAR(layout.soundSeconds, plays, 1e-9);
        EXPECT_LE(std::abs(plays - end), F / 2 + 1e-9) << "the sound ends with the picture";
    }
}

// Chapters of one recording whose encoder ran on across the files: every packet is kept in
// order, a first packet a muxer stretched to cover a late start plays for its own length, and
// PCM decodes the run as one stream cut only at its ends. A chapter with an encoder start of
// its own is placed by its own picture instead.
TEST(JoinLayout, SoundThatRunsOnIsKeptWhole) {
    // 96096 samples of picture each; each chapter's sound runs on past its picture (160, then
    // 320 samples), and the next one's starts that far into its own.
    JoinPart one = withPackets(part("/c/1.MP4", 2.002), -1024, 95, 1024, 0);
    JoinPart two = withPackets(part("/c/2.MP4", 2.002), 160, 94);
    JoinPart three = withPackets(part("/c/3.MP4", 2.002), 320, 95);
    JoinPart stretched = withPackets(part("/c/2.MP4", 2.002), 0, 94);
    stretched.packets[0].ticks[0] = 1184;
    for (std::size_t i = 1; i < stretched.packets[0].pts.size(); ++i)
        stretched.packets[0].pts[i] += 160;

    const JoinLayout copied = layoutJoin({one, two, three}, 1, false, 2);
    ASSERT_EQ(copied.error, "");
    // Only the last packet goes, which would play wholly past the run's picture.
    EXPECT_EQ(copied.dropExpressions, QStringList{"between(n,283,283)"});
    EXPECT_EQ(copied.timingExpressions, QStringList{"ts=if(N,PREV_OUTPTS+PREV_OUTDURATION,TS)"});
    EXPECT_EQ(copied.worstSeamSeconds, 0);
    EXPECT_NEAR(copied.soundSeconds, 288768 / 48000.0, 1e-9);

    const JoinLayout withStretch = layoutJoin({one, stretched, three}, 1, false, 2);
    EXPECT_EQ(withStretch.dropExpressions, QStringList{"between(n,283,283)"});
    EXPECT_EQ(withStretch.timingExpressions,
              QStringList{"ts=if(N,PREV_OUTPTS+PREV_OUTDURATION,TS):duration=if(eq(N,95),1024,"
                          "DURATION)"});

    const JoinLayout pcm = layoutJoin({one, two, three}, 1, true, 2);
    ASSERT_EQ(pcm.soundInputs.size(), 1u);
    EXPECT_EQ(pcm.soundInputs[0].listText, "file '/c/1.MP4'\nfile '/c/2.MP4'\nfile '/c/3.MP4'\n");
    EXPECT_EQ(pcm.filter,
              "[2:a:0]asetpts=N/SR/TB,apad=whole_len=288288,atrim=end_sample=288288[s0_0];"
              "[s0_0]concat=n=1:v=0:a=1[a0]");
    EXPECT_TRUE(pcm.notes.isEmpty());

    // The third chapter primes its own encoder and leaves 40 ms without sound: it is decoded
    // on its own, placed by its picture, and the hole is named.
    JoinPart restarted = withPackets(part("/c/3.MP4", 2.002), 2240 - 1024, 95, 1024, 2240);
    const JoinLayout apart = layoutJoin({one, two, restarted}, 1, true, 2);
    ASSERT_EQ(apart.soundInputs.size(), 2u);
    EXPECT_EQ(apart.soundInputs[1].path, "/c/3.MP4");
    ASSERT_EQ(apart.notes.size(), 1);
    EXPECT_TRUE(apart.notes[0].contains("leaves a gap of 40 ms at the seam before 3.MP4"))
        << apart.notes[0].toStdString();
    // Copied, its priming packet is left out.
    EXPECT_EQ(
        layoutJoin({one, two, restarted}, 1, false, 2).dropExpressions.value(0).section('+', 0, 0),
        "between(n,189,189)");
}

// Where the camera's own sound leaves a hole at a seam (a part's sound ends before its
// picture, the next one's starts late), copied packets cannot fill it: the layout says how
// far the sound strays, so the output can say so.
TEST(JoinLayout, AHoleInTheCamerasOwnSoundIsMeasured) {
    const JoinLayout layout =
        layoutJoin({withPackets(part("/1", 2.0), 0, 94), withPackets(part("/2", 2.0), 333, 93),
                    withPackets(part("/3", 2.0), 700, 95)},
                   1, false, 2);
    ASSERT_EQ(layout.error, "");
    // Part 2's sound ends 9 ms before its picture, part 3's starts 14.6 ms after its own.
    EXPECT_NEAR(layout.worstSeamSeconds, 0.0253, 0.0005);
}

TEST(JoinLayout, PartsThatCannotBePlacedSayWhy) {
    JoinPart noPicture = part("/c/2.MP4", 1);
    noPicture.facts.streams.erase(noPicture.facts.streams.begin());
    JoinPart silent = part("/c/2.MP4", 1);
    silent.facts.streams.pop_back();
    const struct {
        std::vector<JoinPart> parts;
        bool pcm;
        QString error;
    } cases[] = {
        {{part("/c/1.MP4", 1), noPicture}, true, "the length of the picture of 2.MP4 is not known"},
        {{part("/c/1.MP4", 1), silent}, true, "sound track 1 of 2.MP4 is not known"},
        {{withPackets(part("/c/1.MP4", 1), 0, 47), part("/c/2.MP4", 1)},
         false,
         "the sound packets of 2.MP4 are not known"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layoutJoin(c.parts, 1, c.pcm, 2).error, c.error);
}

TEST(JoinLayout, ReadsEveryPacketOfEachTrack) {
    const QByteArray json = R"({"packets": [
        {"stream_index": 1, "pts": -1024, "duration": 1024},
        {"stream_index": 2, "pts": 0, "duration": 1920},
        {"stream_index": 1, "pts": 0, "duration": 1184},
        {"stream_index": 1, "pts": 1184, "duration": 1024}],
      "streams": [
        {"index": 1, "codec_name": "aac", "time_base": "1/48000", "start_time": "0.000000"},
        {"index": 2, "codec_name": "ac3", "time_base": "1/90000"},
        {"index": 3, "time_base": "1/90000"}]})";
    const std::vector<SoundPackets> tracks = parseSoundPackets(json);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].pts, (std::vector<qint64>{-1024, 0, 1184}));
    EXPECT_EQ(tracks[0].ticks, (std::vector<qint64>{1024, 1184, 1024}));
    EXPECT_EQ(tracks[0].codec, "aac");
    EXPECT_EQ(tracks[0].start, 0.0);
    EXPECT_DOUBLE_EQ(tracks[0].timeBase, 1.0 / 48000);
    EXPECT_EQ(tracks[1].pts, std::vector<qint64>{0});
    EXPECT_FALSE(tracks[1].start);
    EXPECT_TRUE(tracks[2].pts.empty());
}
