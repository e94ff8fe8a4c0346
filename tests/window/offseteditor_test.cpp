/*
 * Checks how one key press changes an offset text, without a widget: editOffset takes the text, a
 * rate code, the cursor and a key name, and gives the new text and cursor. Three outcomes are kept
 * apart: a value for a key that is handled, an empty optional for one that is not, and a
 * TimecodeError for a text, rate or digit that makes no time. The handled keys stand in one
 * parameterised table, the other two outcomes in loops over small arrays. isOffsetText and
 * droppedPaths are tested beside it, and no state passes from one test to the next.
 */
#include "app/shell/offseteditor.h"
#include "timecode/timecode.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The first four fields are the arguments of editOffset, the last two its expected result. The
// cursor counts the characters to its left, so in "00:00:00:00" it runs from 0 to 11, and the
// separators are the characters at 2, 5 and 8.
struct KeyCase {
    const char* text;
    const char* rate;
    int cursor;
    const char* key;
    const char* expectText;
    int expectCursor;
};

// Readable test names in ctest's listing.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.rate << " " << c.text << " @" << c.cursor << " " << c.key;
}

class OffsetKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OffsetKeys, StepsTheGroupLeftOfTheCursor) {
    const KeyCase& c = GetParam();
    const auto edit = editOffset(c.text, c.rate, c.cursor, c.key);
    // A handled key must give a value even when it changes nothing, as "Up" on a separator does.
    // ASSERT ends the test here, because dereferencing an empty optional below would be undefined.
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->text, QString(c.expectText));
    EXPECT_EQ(edit->cursor, c.expectCursor);
}

// At cursor 7 the digit to the left is the tens of seconds, so "Up" on 00:00:55:00 adds 10 seconds
// and carries to 00:01:05:00. At cursor 10 it is the tens of frames: 20 + 10 = 30 frames, which at
// 25 fps is 1 second and 5 frames. Cursor 0 has no digit to its left and steps like cursor 1.
INSTANTIATE_TEST_SUITE_P(
    Table, OffsetKeys,
    ::testing::Values(
        // Up and Down: the step follows the digit left of the cursor; the day wraps.
        KeyCase{"00:00:00:00", "25", 11, "Down", "23:59:59:24", 11},
        KeyCase{"00:00:00:00", "25", 4, "Up", "00:10:00:00", 4},
        KeyCase{"00:00:00:00", "25", 2, "Down", "23:00:00:00", 2},
        KeyCase{"00:00:00:00", "25", 1, "Up", "10:00:00:00", 1},
        KeyCase{"00:00:00:00", "25", 0, "Up", "10:00:00:00", 0},
        KeyCase{"00:00:55:00", "25", 7, "Up", "00:01:05:00", 7},
        KeyCase{"00:00:00:20", "25", 10, "Up", "00:00:01:05", 10},
        KeyCase{"00:00:10:00", "25", 8, "Down", "00:00:09:00", 8},
        KeyCase{"00:05:00:00", "25", 5, "Up", "00:06:00:00", 5},
        KeyCase{"01:02:03:04", "25", 6, "Up", "01:02:03:04", 6}, // on a separator: no step
        // Drop frame: ";" appears and the dropped frame numbers are skipped.
        KeyCase{"00:00:00:00", "29.97d", 11, "Up", "00:00:00;01", 11},
        KeyCase{"00:00:59;29", "29.97d", 11, "Up", "00:01:00;02", 11},
        KeyCase{"00:00:00:00", "59.94d", 4, "Up", "00:10:00;00", 4},
        // Left and Right move over the separators, never past 1 or 11, text untouched.
        KeyCase{"00:00:00:00", "25", 4, "Left", "00:00:00:00", 2},
        KeyCase{"00:00:00:00", "25", 2, "Right", "00:00:00:00", 4},
        KeyCase{"00:00:00:00", "25", 2, "Left", "00:00:00:00", 1},
        KeyCase{"00:00:00:00", "25", 1, "Left", "00:00:00:00", 1},
        KeyCase{"00:00:00:00", "25", 10, "Left", "00:00:00:00", 8},
        KeyCase{"00:00:00:00", "25", 8, "Right", "00:00:00:00", 10},
        KeyCase{"00:00:00:00", "25", 11, "Right", "00:00:00:00", 11},
        KeyCase{"00:00:00:00", "25", 0, "Right", "00:00:00:00", 1},
        KeyCase{"00:00:00:00", "25", 4, "Backspace", "00:00:00:00", 2},
        KeyCase{"00:00:00:00", "25", 7, "Home", "00:00:00:00", 0},
        KeyCase{"00:00:00:00", "25", 1, "End", "00:00:00:00", 11},
        // Typed digits overwrite the digit right of the cursor and step over separators.
        KeyCase{"00:00:00:00", "25", 0, "1", "10:00:00:00", 1},
        KeyCase{"10:00:00:00", "25", 1, "2", "12:00:00:00", 2},
        KeyCase{"12:00:00:00", "25", 2, "3", "12:30:00:00", 4},
        KeyCase{"12:30:00:00", "25", 10, "4", "12:30:00:04", 11},
        KeyCase{"12:30:00:04", "25", 11, "7", "12:30:00:04", 11}, // nothing right of it
        KeyCase{"00:00:00;00", "29.97d", 9, "2", "00:00:00;20", 10},
        // A typed frame number drop frame skips becomes the next one that exists.
        KeyCase{"00:00:00;00", "29.97d", 4, "1", "00:01:00;02", 5}));

TEST(OffsetEditor, OtherKeysChangeNothing) {
    for (const char* key : {"Del", "Tab", "Backtab", "Space", "A", "Shift", ":", ""})
        EXPECT_FALSE(editOffset("00:00:00:00", "25", 11, key).has_value()) << key;
}

// The resulting group is judged, not the digit alone: "2" typed over the first digit of hour 03
// gives 23 and is taken, while "4" typed over the second digit of 20 gives 24 and throws.
TEST(OffsetEditor, ADigitThatMakesNoTimeOfDayIsRefused) {
    const struct {
        const char* text;
        const char* rate;
        int cursor;
        const char* key;
    } cases[] = {
        {"00:00:00:00", "25", 0, "3"},      // hour 30
        {"20:00:00:00", "25", 1, "4"},      // hour 24
        {"00:00:00:00", "25", 3, "6"},      // minute 60
        {"00:00:00:00", "25", 6, "7"},      // second 70
        {"00:00:00:00", "25", 9, "3"},      // frame 30 at 25 fps
        {"00:00:00:20", "23.976", 10, "4"}, // frame 24 at 23.976
    };
    for (const auto& c : cases)
        EXPECT_THROW(editOffset(c.text, c.rate, c.cursor, c.key), TimecodeError)
            << c.text << " @" << c.cursor << " " << c.key;
    // The highest of each still goes in.
    EXPECT_EQ(editOffset("00:00:00:00", "59.94", 9, "5")->text, "00:00:00:50");
    EXPECT_EQ(editOffset("03:00:00:00", "25", 0, "2")->text, "23:00:00:00");
}

// The rate has to be readable even for a key that only moves the cursor, as the "Left" case shows.
TEST(OffsetEditor, UnreadableTextOrRateIsATimecodeError) {
    EXPECT_THROW(editOffset("garbage", "25", 11, "Up"), TimecodeError);
    EXPECT_THROW(editOffset("00:00:00:00", "", 11, "Up"), TimecodeError);
    EXPECT_THROW(editOffset("00:00:00:00", "no TC", 11, "Left"), TimecodeError);
}

// The whole text has to match: pairs of digits, with ";" allowed before the frames. The trailing
// line break is a case of its own because "$" in a regular expression also matches just before a
// final line break.
TEST(OffsetEditor, AcceptsOnlyWholeOffsetTexts) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"00:00:00:00", true},
        {"23:59:59;29", true},
        {"0:00:00:00", false},
        {"00:00:00:000", false},
        {"", false},
        {"00:00:00.10", false},
        {"aa:bb:cc:dd", false},
        {" 00:00:00:00", false},
        {"00:00:00:00\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOffsetText(c.text), c.ok) << c.text;
    // Digits of other scripts are not timecode digits.
    EXPECT_FALSE(isOffsetText(QString::fromUtf8("\u0660\u0660:00:00:00")));
}

// No value means that the drop held no URLs. With URLs there is one entry for each, and a remote
// one leaves an empty string in its place, so that positions in both lists still match.
TEST(DroppedPaths, LocalFilesInOrderAndEmptyForOthers) {
    QMimeData textOnly;
    textOnly.setText("/clips/a.mp4");
    EXPECT_FALSE(droppedPaths(textOnly).has_value());

    QMimeData mime;
    // The spaces, quotes and the umlaut must come back as typed, although a URL carries such
    // characters percent-encoded.
    const QString accented = QString::fromUtf8("/media/Kamera Tag 2/Clip \"ü\" 1.MTS");
    mime.setUrls({QUrl::fromLocalFile("/clips/b.mp4"), QUrl("https://example.com/a.mp4"),
                  QUrl::fromLocalFile(accented)});
    const auto paths = droppedPaths(mime);
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, QStringList({"/clips/b.mp4", "", accented}));
}

} // namespace
