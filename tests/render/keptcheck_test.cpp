/*
 * Checks when the timecode written at the target colorsystem shows other numbers than the camera's
 * own. One helper builds a one-stream clip; the first test runs it through a table of rates,
 * offsets and directions, the second puts several clips in a list and expects the count of
 * mismatches and the own rates behind them.
 */
#include "render/keptcheck.h"
#include "support/plainsettings.h"

#include <gtest/gtest.h>

namespace {

Clipclass clip(const QString& ownRate, const QString& tc, const QString& colorsystem) {
    Clipclass c;
    c.fullpath = "/card/" + tc + ".mp4";
    c.ownRate = ownRate;
    // A colorsystem of "0" keeps the clip at its own rate, so fps becomes "29.97d" there and not
    // "0".
    c.fps = colorsystem == "0" ? ownRate : colorsystem;
    c.tc = tc;
    c.streams = {SourceStream{}};
    return c;
}

TEST(WrittenTimecode, DiffersOnlyWhenTheNumbersWrittenAreNotTheCameras) {
    const struct {
        const char* what;
        const char* ownRate;
        const char* tc;
        const char* colorsystem;
        int direction;
        const char* offset;
        bool differs;
    } cases[] = {
        {"drop frame at 25 keeps its numbers", "29.97d", "10:00:00;15", "25", 0, "", false},
        {"a whole-second offset keeps them too", "29.97d", "10:00:00;15", "25", 1, "00:00:01:00",
         false},
        {"a frame 25 fps has not", "29.97d", "10:00:00;27", "25", 0, "", true},
        {"an offset over a dropped minute start", "29.97d", "10:00:59;20", "25", 1, "00:00:00:10",
         true},
        {"an offset past a second at 50", "50", "10:00:00:20", "25", 1, "00:00:00:10", true},
        {"the clip's own rate", "25", "10:00:00:24", "25", 1, "00:00:00:10", false},
        {"same as video", "29.97d", "10:00:00;27", "0", 0, "", false},
        {"no timecode, no clock", "29.97d", "no TC", "25", 0, "", false},
    };
    // For the dropped minute start, 10:00:59;20 plus 10 frames is 10:01:00;02 in drop frame but
    // 10:01:00:05 at 25.
    for (const auto& c : cases) {
        Settings settings = plainSettings();
        settings.colorsystem = c.colorsystem;
        settings.TCoffsetDirection = c.direction;
        if (c.direction != 0)
            settings.TCoffset = c.offset;
        EXPECT_EQ(writtenTimecodeDiffers(clip(c.ownRate, c.tc, c.colorsystem), settings), c.differs)
            << c.what;
    }
}

TEST(WrittenTimecode, OnlyTickedClipsStillToRenderAreCounted) {
    Cliplist list{clip("29.97d", "10:00:00;27", "25"), clip("29.97d", "10:00:00;28", "25"),
                  clip("29.97d", "10:00:00;29", "25"), clip("29.97d", "10:00:00;10", "25"),
                  clip("50", "10:00:00:40", "25")};
    // Of the five clips the first and last count. The second is unticked, the third already
    // rendered, and the fourth has frame 10, which 25 fps has too.
    list[1].included = false;
    list[2].render_done = true;
    Settings settings = plainSettings();
    settings.colorsystem = "25";
    const RateMismatches found = writtenRateMismatches(list, settings);
    EXPECT_EQ(found.clips, 2);
    EXPECT_EQ(found.ownRates, QStringList({"29.97d", "50"}));
}

} // namespace
