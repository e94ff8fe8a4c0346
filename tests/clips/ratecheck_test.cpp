// Clips whose own frame rate is not the rate their timecodes are counted at.
#include "clips/clipbuild.h"
#include "clips/cliprows.h"
#include "plan/cardplan.h"
#include "clips/ratecheck.h"

#include "qstringprint.h"

#include <gtest/gtest.h>

namespace {

// Builds a record from a rate and a timecode alone, with no file behind it. The path comes from
// the rate, so two clips with the same rate also share their path.
Clipclass clip(const QString& ownRate, const QString& tc, const QString& colorsystem) {
    ProbeFacts facts;
    facts.rate = ownRate;
    facts.tc = tc;
    return buildClip("/card/" + ownRate + ".mp4", facts, std::nullopt, colorsystem);
}

} // namespace

TEST(RateCheck, RowsMarkEveryClipWhoseTimecodeIsNotTheCamerasAtTheProjectRate) {
    struct Case {
        const char* ownRate;
        const char* tc;
        const char* colorsystem;
        const char* fpsCell;
        bool mismatch;
    };
    // A known own rate is compared with the project rate, so 29.97 at 25 is marked even when frame
    // 12 would fit. With an unknown rate only the frame number can tell: at 25 the frames run from
    // 0 to 24, so 24 passes and 27 does not.
    const Case cases[] = {
        {"25", "10:00:00:24", "25", "25", false},
        {"29.97", "10:00:00:27", "25", "25 \u2260 29.97", true},
        {"29.97", "10:00:00:12", "25", "25 \u2260 29.97", true},
        {"29.97", "10:00:00:27", "0", "29.97", false},                  // Same as Video
        {"29.97", "10:00:00;02", "29.97", "29.97 \u2260 29.97d", true}, // drop counting
        {"29.97", "10:00:00:27", "29.97", "29.97", false},
        {"50", "no TC", "25", "25 \u2260 50", true},
        {"unknown", "10:00:00:27", "25", "25", true}, // frame 27 at 25: no such second
        {"unknown", "10:00:00:24", "25", "25", false},
        {"unknown", "10:00:00:27", "0", "unknown", false}, // no rate to count at
    };
    for (const Case& c : cases) {
        const Clipclass record = clip(c.ownRate, c.tc, c.colorsystem);
        // The record was already built with this colorsystem. The settings must carry the same
        // one, or the row would be planned for another project rate than the clip.
        Settings settings;
        settings.colorsystem = c.colorsystem;
        const std::vector<ClipRow> rows = planCard({record}, settings).rows;
        ASSERT_EQ(rows.size(), 1u);
        const QString what = QString("%1 %2 at %3").arg(c.ownRate, c.tc, c.colorsystem);
        EXPECT_EQ(rows[0].fps, QString::fromUtf8(c.fpsCell)) << what.toStdString();
        EXPECT_EQ(rows[0].rateMismatch, c.mismatch) << what.toStdString();
        EXPECT_EQ(rows[0].tooltip.contains("fps"), c.mismatch) << what.toStdString();
        // The rows come from planCard() and the count from rateMismatches(). Checking both against
        // one flag keeps the table and the warning in agreement.
        EXPECT_EQ(rateMismatches({record}, c.colorsystem).clips, c.mismatch ? 1 : 0) << what.toStdString();
    }
}

TEST(RateCheck, HintAndQuestionNameTheClipsAndTheirRates) {
    // Three of the four differ from 25. The last has no timecode and still counts, because its own
    // rate is known.
    Cliplist list{clip("29.97", "10:00:00:27", "25"), clip("25", "10:00:00:00", "25"),
                  clip("29.97", "11:00:00:00", "25"), clip("29.97", "no TC", "25")};
    RateMismatches found = rateMismatches(list, "25");
    EXPECT_EQ(found.clips, 3);
    // Three clips share one rate, and it is listed once.
    EXPECT_EQ(found.ownRates, QStringList{"29.97"});
    EXPECT_EQ(rateHint(found, "25"), QString::fromUtf8("3 clips run at 29.97; the project rate "
                                                       "is 25: Setup \u2192 Same as Video "
                                                       "keeps each clip's own rate"));
    const QString question = rateQuestion(found, "25");
    EXPECT_TRUE(question.startsWith("3 clips run at 29.97, but the project rate is 25"));
    EXPECT_TRUE(question.contains("Render anyway?"));

    // Clips already rendered no longer count; several rates are all named.
    list[0].render_done = true;
    // One clip drops out and one at 50 comes in, so the count stays at 3 while the list of rates
    // grows to two.
    list.push_back(clip("50", "no TC", "25"));
    found = rateMismatches(list, "25");
    EXPECT_EQ(found.clips, 3);
    EXPECT_EQ(found.ownRates, QStringList({"29.97", "50"}));
    EXPECT_TRUE(rateHint(found, "25").startsWith("3 clips run at 29.97 and 50;"));

    // One clip whose own rate is unknown but whose timecode has no place at 25.
    found = rateMismatches({clip("unknown", "10:00:00:27", "25")}, "25");
    EXPECT_EQ(rateHint(found, "25"), QString::fromUtf8("1 clip has a timecode frame that no "
                                                       "second at 25 fps has; the project rate "
                                                       "is 25: Setup \u2192 Same as Video "
                                                       "keeps each clip's own rate"));

    // With no mismatch both texts are empty, so there is nothing to show or ask.
    EXPECT_TRUE(rateHint(rateMismatches({list[1]}, "25"), "25").isEmpty());
    EXPECT_TRUE(rateQuestion(rateMismatches({list[1]}, "25"), "25").isEmpty());
}

TEST(RateCheck, ARateNoProjectCanBeSetToIsMarkedNotAskedAbout) {
    // nonStandard and asked are separate outcomes: 240 at "0" is marked in its row but not
    // counted, while 240 at 25 is counted as a mismatch and its tooltip leaves out the
    // standard-rate note.
    const struct {
        const char* ownRate;
        const char* colorsystem;
        const char* fpsCell;
        bool nonStandard; // the tooltip says so
        int asked;        // clips the question before a render counts
    } cases[] = {
        {"240", "0", "240", true, 0},
        {"119.88", "0", "119.88", true, 0},
        {"100", "0", "100", true, 0},
        {"240", "25", "25 \u2260 240", false, 1}, // counted at a standard rate: the usual mismatch
        {"29.97", "0", "29.97", false, 0},
    };
    for (const auto& c : cases) {
        // Without a timecode no frame number can cause a mark, so the two rates alone decide.
        const Clipclass record = clip(c.ownRate, "no TC", c.colorsystem);
        Settings settings;
        settings.colorsystem = c.colorsystem;
        const std::vector<ClipRow> rows = planCard({record}, settings).rows;
        ASSERT_EQ(rows.size(), 1u);
        const std::string what = std::string(c.ownRate) + " at " + c.colorsystem;
        EXPECT_EQ(rows[0].fps, QString::fromUtf8(c.fpsCell)) << what;
        // Either reason sets the same flag on the row. Only the tooltip and the count below tell
        // them apart.
        EXPECT_EQ(rows[0].rateMismatch, c.nonStandard || c.asked > 0) << what;
        EXPECT_EQ(rows[0].tooltip.contains("not a standard project rate"), c.nonStandard) << what;
        EXPECT_EQ(rateMismatches({record}, c.colorsystem).clips, c.asked) << what;
    }
}
