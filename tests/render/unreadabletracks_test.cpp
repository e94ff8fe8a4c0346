/*
 * Checks how FFmpeg's log is turned into a list of tracks to leave out, and how a command line is
 * rebuilt without them. unreadableTracks needs the arguments as well as the log, since some
 * messages name a source stream and others an output stream. withoutTracks then removes the "-map"
 * options of the source tracks it is given.
 */
#include "render/unreadabletracks.h"

#include "rendermedia.h"

#include <gtest/gtest.h>

namespace {

// Output stream n is the n-th "-map" counted from zero, so the order of the maps decides which
// source track an output stream is traced to.
const QStringList kArguments{"-hide_banner", "-i",   "in.mts", "-map", "0:0",  "-map",
                             "0:1",          "-map", "0:2",    "-c:v", "copy", "out.mov"};

} // namespace

TEST(UnreadableTracks, NamedByFFmpegsOwnLines) {
    const struct {
        const char* what;
        QString log;
        int source;
        const char* note;
    } cases[] = {
        {"no sample rate",
         "[mpegts @ 0x5567b031f840] Could not find codec parameters for stream 1 (Audio: ac3 "
         "(AC-3 / 0x332D4341), 0 channels, fltp): unspecified sample rate\n"
         "Consider increasing the value for the 'analyzeduration' (0) and 'probesize' options\n"
         "[mov @ 0x5607e4629340] sample rate not set\n",
         1, "track 1 (audio, ac3) left out: FFmpeg cannot read it (unspecified sample rate)"},
        {"no picture size",
         "[mpegts @ 0x1] Could not find codec parameters for stream 0 (Video: mpeg2video (Main) "
         "([2][0][0][0] / 0x0002), none(tv, progressive)): unspecified size\n",
         0, "track 0 (video, mpeg2video) left out: FFmpeg cannot read it (unspecified size)"},
        // Output stream 2 is the third "-map": source track 2. Its kind comes from the dump.
        {"a codec MOV cannot hold",
         "Input #0, mpegts, from 'in.mts':\n"
         "  Stream #0:2[0x1100]: Audio: pcm_bluray (HDMV / 0x564D4448), 48000 Hz, stereo\n"
         "Output #0, mov, to 'out.mov':\n"
         "  Stream #0:2: Audio: pcm_bluray\n"
         "[mov @ 0x1] Could not find tag for codec pcm_bluray in stream #2, codec not currently "
         "supported in container\n",
         2, "track 2 (audio, pcm_bluray) left out: a QuickTime file cannot hold pcm_bluray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<UnreadableTrack> found = unreadableTracks(c.log, kArguments);
        // Exactly one entry: the first log also holds "sample rate not set", which names no stream
        // and must not add a second. The check is an ASSERT because found[0] is read next.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].source, c.source);
        EXPECT_EQ(found[0].note(), c.note);
    }
    // A failure that names no track, and a line that names one twice.
    EXPECT_TRUE(unreadableTracks("No space left on device\n", kArguments).empty());
    const QString twice = "Could not find codec parameters for stream 1 (Audio: ac3, 0 "
                          "channels): unspecified sample rate\n";
    // Both lines name track 1, so they merge into one entry.
    EXPECT_EQ(unreadableTracks(twice + twice, kArguments).size(), 1u);
    // An output stream no "-map" stands for cannot be traced.
    EXPECT_TRUE(
        unreadableTracks("Could not find tag for codec x in stream #5, codec", kArguments).empty());
}

TEST(UnreadableTracks, LeavingOutDropsOnlyTheirMaps) {
    // "-map" and its value go together, since either one left alone would change the meaning of
    // the arguments after it.
    EXPECT_EQ(withoutTracks(kArguments, {1}),
              QStringList({"-hide_banner", "-i", "in.mts", "-map", "0:0", "-map", "0:2", "-c:v",
                           "copy", "out.mov"}));
    EXPECT_EQ(
        withoutTracks(kArguments, {1, 2}),
        QStringList({"-hide_banner", "-i", "in.mts", "-map", "0:0", "-c:v", "copy", "out.mov"}));
    // "0:1" as a path or another option's value stays.
    const QStringList named{"-i", "0:1", "-metadata", "0:1", "-map", "0:1", "o.mov"};
    // Only the "0:1" that follows "-map" may go; matching on the value alone would also remove the
    // input path and the metadata.
    EXPECT_EQ(withoutTracks(named, {1}), QStringList({"-i", "0:1", "-metadata", "0:1", "o.mov"}));
}
