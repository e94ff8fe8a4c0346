#include "timecode/framerate.h"
#include "timecode/timecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// What a value is built from: a timecode text, a number of seconds or a frame count.
struct Input {
    enum Kind { Text, Seconds, Frames } kind;
    QString text;
    double seconds = 0;
    qint64 frames = 0;
};
Input text(const char* t) {
    return {Input::Text, t};
}
Input seconds(double s) {
    return {Input::Seconds, {}, s};
}
Input frameCount(qint64 n) {
    return {Input::Frames, {}, 0, n};
}

Timecode build(const QString& rate, const Input& in) {
    switch (in.kind) {
    case Input::Text:
        return Timecode(rate, in.text);
    case Input::Seconds:
        return Timecode::fromSeconds(rate, in.seconds);
    case Input::Frames:
        return Timecode::fromFrames(rate, in.frames);
    }
    return Timecode(rate);
}

struct Worked {
    const char* rate;
    Input input;
    qint64 frames;
    const char* text;           // nullptr: not checked
    std::optional<double> secs; // empty: not checked
};

} // namespace

TEST(Timecode, WorkedValues) {
    const Worked rows[] = {
        {"25", text("01:00:00:00"), 90000, "01:00:00:00", 3600.0},
        {"25", text("00:01:23.45"), 2086, nullptr, 83.44},
        {"25", seconds(83.44), 2086, "00:01:23:11", 83.44},
        {"25", text("00:00:00.10"), 2, nullptr, 0.08}, // 2.5 frames: ties go to even
        {"25", text("00:00:00.02"), 0, nullptr, 0.0},  // 0.5 frames
        {"25", text("00:00:00.14"), 4, nullptr, 0.16}, // 3.5 frames
        {"29.97d", text("00:01:00;02"), 1800, "00:01:00;02", std::nullopt},
        {"29.97d", frameCount(1799), 1799, "00:00:59;29", std::nullopt},
        {"29.97d", text("00:10:00;00"), 17982, "00:10:00;00", std::nullopt},
        {"29.97d", text("01:00:00;00"), 107892, "01:00:00;00", 3599.9964},
        {"29.97", seconds(60), 1798, "00:00:59:28", std::nullopt},
        {"29.97", text("01:00:00:00"), 108000, "01:00:00:00", 3603.6},
        {"29.97", frameCount(1800), 1800, "00:01:00:00", std::nullopt},
        {"59.94d", text("00:01:00;04"), 3600, "00:01:00;04", std::nullopt},
        // Non-drop labels run on past 23:58:33:17 to the end of the labelled day.
        {"29.97", frameCount(2589408), 2589408, "23:58:33:18", std::nullopt},
        {"29.97", frameCount(2592000), 2592000, "00:00:00:00", std::nullopt},
        // The drop-frame day is the real rate's: its last label is 23:59:59;29.
        {"29.97d", frameCount(2589407), 2589407, "23:59:59;29", std::nullopt},
        {"29.97d", frameCount(2589408), 2589408, "00:00:00;00", std::nullopt},
        // Creation times as seconds since the epoch go far beyond 32 bits of frames.
        {"25", seconds(1709978400.0), 42749460000, "10:00:00:00", std::nullopt},
        {"120", text("00:00:01:00"), 120, "00:00:01:00", 1.0},
        {"12.5", text("00:00:01:00"), 12, "00:00:01:00", std::nullopt},
        // High rates count whole frames too: 119.88 labels a second with 120 of them.
        {"119.88", text("00:00:01:00"), 120, "00:00:01:00", 1.001},
        {"119.88", seconds(1.001), 120, "00:00:01:00", 1.001},
        {"240", seconds(2.0), 480, "00:00:02:00", 2.0},
        {"100", text("00:00:00:99"), 99, "00:00:00:99", 0.99},
    };
    for (const Worked& row : rows) {
        SCOPED_TRACE(QString("%1 %2").arg(row.rate, row.input.text).toStdString());
        const Timecode tc = build(row.rate, row.input);
        EXPECT_EQ(tc.frames, row.frames);
        if (row.text)
            EXPECT_EQ(tc.toString().toStdString(), row.text);
        if (row.secs)
            EXPECT_NEAR(tc.secs(), *row.secs, 1e-9);
    }
}

TEST(Timecode, RateFields) {
    const struct {
        const char* rate;
        int nominal;
        const char* plain;
        bool drop;
    } rows[] = {
        {"23.976", 24, "23.976", false}, {"24", 24, "24", false},
        {"25", 25, "25", false},         {"29.97", 30, "29.97", false},
        {"29.97d", 30, "29.97", true},   {"29.97D", 30, "29.97", true},
        {"30", 30, "30", false},         {"47.952", 48, "47.952", false},
        {"48", 48, "48", false},         {"50", 50, "50", false},
        {"59.94d", 60, "59.94", true},   {"60", 60, "60", false},
        {"120", 120, "120", false},      {"119.88", 120, "119.88", false},
        {"240", 240, "240", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        const Timecode tc(row.rate);
        EXPECT_EQ(tc._int_framerate, row.nominal);
        EXPECT_EQ(tc._framerate.toStdString(), row.plain);
        EXPECT_EQ(tc.exactFramerate.toStdString(), row.rate);
        EXPECT_EQ(tc.drop_frame, row.drop);
        EXPECT_FALSE(tc.fraction_frame);
        EXPECT_EQ(tc.frames, 0);
    }
}

namespace {

// Labels counted the plain way, independent of the code under test: every nominal frame
// of the day has a label, 00:00:00:00 up to 23:59:59:(nominal-1).
qint64 labelToCount(int nominal, qint64 h, qint64 m, qint64 s, qint64 f) {
    return ((h * 60 + m) * 60 + s) * nominal + f;
}

std::string countToLabel(int nominal, qint64 count) {
    const qint64 day = 86400LL * nominal;
    count = ((count % day) + day) % day;
    const qint64 f = count % nominal, secs = count / nominal;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60,
                  secs % 60, f);
    return text;
}

} // namespace

// At the fractional non-drop rates the last minutes of the day are labels like any other.
TEST(Timecode, NonDropLabelsLateInTheDay) {
    const struct {
        const char* rate;
        int nominal;
    } rates[] = {{"23.976", 24}, {"29.97", 30}, {"47.952", 48}, {"59.94", 60}};
    const struct {
        qint64 h, m, s;
        int fromEnd; // frames: -1 is the last frame of the second, else the frame itself
    } labels[] = {{23, 58, 33, 17}, {23, 59, 0, 0}, {23, 59, 34, 5}, {23, 59, 59, -1}};
    for (const auto& r : rates) {
        for (const auto& l : labels) {
            const qint64 f = l.fromEnd < 0 ? r.nominal - 1 : l.fromEnd;
            const qint64 count = labelToCount(r.nominal, l.h, l.m, l.s, f);
            const std::string label = countToLabel(r.nominal, count);
            SCOPED_TRACE(std::string(r.rate) + " " + label);

            // Text to frames to text.
            const Timecode tc(r.rate, QString::fromStdString(label));
            EXPECT_EQ(tc.frames, count);
            EXPECT_EQ(tc.toString().toStdString(), label);
            EXPECT_EQ(Timecode::fromFrames(r.rate, count).toString().toStdString(), label);

            // A zero offset changes nothing, either way.
            const Timecode zero(r.rate, "00:00:00:00");
            EXPECT_EQ((tc + zero).toString().toStdString(), label);
            EXPECT_EQ((tc - zero).toString().toStdString(), label);

            // Across midnight and back: ten seconds and one frame on, and a whole day on.
            const qint64 step = 10LL * r.nominal + 1;
            EXPECT_EQ((tc + step).toString().toStdString(), countToLabel(r.nominal, count + step));
            EXPECT_EQ((tc + step - step).toString().toStdString(), label);
            EXPECT_EQ((tc + 86400LL * r.nominal).toString().toStdString(), label);
            EXPECT_EQ((tc - 2 * 86400LL * r.nominal).toString().toStdString(), label);
        }

        // Negative counts and offsets reach the end of the day.
        SCOPED_TRACE(r.rate);
        const Timecode midnight(r.rate, "00:00:00:00");
        EXPECT_EQ((midnight - 1).toString().toStdString(),
                  countToLabel(r.nominal, 86400LL * r.nominal - 1));
        const Timecode offset(r.rate, "00:00:10:00");
        EXPECT_EQ((Timecode(r.rate, "00:00:05:00") - offset).toString().toStdString(),
                  "23:59:55:00");
        EXPECT_EQ((Timecode(r.rate, "23:59:55:00") + offset).toString().toStdString(),
                  "00:00:05:00");
        EXPECT_EQ(Timecode::fromFrames(r.rate, -1).framesPerDay(), 86400LL * r.nominal);
    }
}

TEST(Timecode, FractionalTextSetsFractionFrameOnlyOnThatObject) {
    Timecode tc("25", "00:01:23.45");
    EXPECT_TRUE(tc.fraction_frame);
    EXPECT_EQ(tc.frame_delimiter().toStdString(), ".");
    EXPECT_EQ(tc.toString().toStdString(), "00:01:23.440");

    // The fraction of a second is rounded to three decimals, ties to even: 3/48 = 0.0625.
    EXPECT_EQ(Timecode("48", "00:00:00.0625").toString().toStdString(), "00:00:00.062");
    EXPECT_EQ(Timecode("48", "00:00:00.1875").toString().toStdString(), "00:00:00.188");

    const Timecode sum = tc + Timecode("25", "00:00:00:01");
    EXPECT_FALSE(sum.fraction_frame);
    EXPECT_EQ(sum.toString().toStdString(), "00:01:23:12");
}

TEST(Timecode, ArithmeticWrapsAndKeepsTheLeftRate) {
    const Timecode zero("25", "00:00:00:00");
    EXPECT_EQ((zero - Timecode("25", "00:00:00:01")).toString().toStdString(), "23:59:59:24");
    EXPECT_EQ((zero - 1).frames, -1);
    EXPECT_EQ((zero - 1).toString().toStdString(), "23:59:59:24");
    EXPECT_EQ((zero + 90000LL).toString().toStdString(), "01:00:00:00");

    // Only the right operand's frame count counts, whatever its rate.
    const Timecode df("29.97d", "00:00:59;29");
    const Timecode offset("25", "00:00:00:01");
    const Timecode sum = df + offset;
    EXPECT_EQ(sum.exactFramerate.toStdString(), "29.97d");
    EXPECT_TRUE(sum.drop_frame);
    EXPECT_EQ(sum.frames, 1800);
    EXPECT_EQ(sum.toString().toStdString(), "00:01:00;02");

    // Operands are unchanged.
    EXPECT_EQ(df.frames, 1799);
    EXPECT_EQ(offset.frames, 1);
}

TEST(Timecode, ParseTimecodeReadsTheFirstFourFields) {
    struct Row {
        const char* text;
        qint64 h, m, s, f;
    };
    const Row rows[] = {
        {"01:02:03:04", 1, 2, 3, 4},
        {"01:00:00;02", 1, 0, 0, 2},
        {"00:01:23.45", 0, 1, 23, 45},      // the fraction is read as written, as a whole number
        {"10:20:30:40:50", 10, 20, 30, 40}, // fields after the fourth are not read
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Timecode::Fields f = Timecode::parse_timecode(row.text);
        EXPECT_EQ(f.hours, row.h);
        EXPECT_EQ(f.minutes, row.m);
        EXPECT_EQ(f.seconds, row.s);
        EXPECT_EQ(f.frames, row.f);
    }
    EXPECT_THROW(Timecode::parse_timecode("01:00:00"), TimecodeError);
}

TEST(Timecode, MalformedInputIsAnError) {
    const char* badTexts[] = {"", "01:00:00", "aa:bb:cc:dd", "01:00:00:xx", "no TC", "unknown"};
    for (const char* t : badTexts) {
        SCOPED_TRACE(t);
        if (QString(t).isEmpty()) {
            // An empty start text means frame 0, not an error.
            EXPECT_EQ(Timecode("25", t).frames, 0);
            continue;
        }
        EXPECT_THROW(Timecode("25", t), TimecodeError);
    }
    for (const char* rate : {"unknown", "", "abc", "0", "0.5", "nan", "inf"}) {
        SCOPED_TRACE(rate);
        EXPECT_THROW(Timecode(rate, "01:00:00:00"), TimecodeError);
    }
    try {
        Timecode("25", "12:34");
        FAIL() << "no error";
    } catch (const TimecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("12:34"), std::string::npos);
    }
}

namespace {
template <typename T, typename = void> struct CanAdd : std::false_type {};
template <typename T>
struct CanAdd<T, std::void_t<decltype(std::declval<Timecode>() + std::declval<T>())>>
    : std::true_type {};
} // namespace

// Arithmetic takes a Timecode or an integer frame count; anything else does not compile.
static_assert(CanAdd<Timecode>::value);
static_assert(CanAdd<int>::value);
static_assert(CanAdd<qint64>::value);
static_assert(!CanAdd<double>::value);
static_assert(!CanAdd<QString>::value);
static_assert(!CanAdd<bool>::value);

TEST(FrameRate, CodesAndExactFractions) {
    const struct {
        const char* code;
        qint64 num;
        qint64 den;
    } rows[] = {
        {"23.976", 24000, 1001}, {"29.97", 30000, 1001},   {"29.97d", 30000, 1001},
        {"59.94", 60000, 1001},  {"119.88", 120000, 1001}, {"47.952", 48000, 1001},
        {"25", 25, 1},           {"240", 240, 1},          {"12.5", 25, 2},
        {"1k", 1000, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const std::optional<ExactRate> exact = exactRate(row.code);
        ASSERT_TRUE(exact);
        EXPECT_EQ(exact->num, row.num);
        EXPECT_EQ(exact->den, row.den);
    }
    for (const char* bad : {"unknown", "", "0", "-25", "nan"})
        EXPECT_FALSE(exactRate(bad)) << bad;

    // A rate's code, from the value FFmpeg prints (two decimals) or the exact one.
    const std::pair<double, const char*> codes[] = {
        {23.98, "23.976"},
        {24000.0 / 1001, "23.976"},
        {29.97, "29.97"},
        {119.88, "119.88"},
        {15000.0 / 1001, "14.985"},
        {240, "240"},
        {100, "100"},
        {12.5, "12.5"},
        {20.59, "20.59"},
    };
    for (const auto& [value, code] : codes)
        EXPECT_EQ(rateCode(value).toStdString(), code) << value;
}

TEST(FrameRate, NearestStandardRateWithinATolerance) {
    const struct {
        double value;
        const char* nearest; // nullptr: none within 0.5 %
    } rows[] = {
        {23.98, "23.976"}, {24.05, "24"},    {29.98, "29.97"},  {30.02, "30"},
        {60.04, "60"},     {59.96, "59.94"}, {47.95, "47.952"}, {20.59, nullptr},
        {100, nullptr},    {240, nullptr},   {119.88, nullptr}, {31, nullptr},
    };
    for (const auto& row : rows) {
        const std::optional<QString> got = nearestStandardRate(row.value, 0.005);
        EXPECT_EQ(got.has_value(), row.nearest != nullptr) << row.value;
        if (got && row.nearest)
            EXPECT_EQ(got->toStdString(), row.nearest) << row.value;
    }
    EXPECT_EQ(nearestStandardRate(17.19), "23.976");
    EXPECT_TRUE(isStandardRate("29.97d"));
    EXPECT_FALSE(isStandardRate("29.98"));
    EXPECT_FALSE(isStandardRate("240"));
}
