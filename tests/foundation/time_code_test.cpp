/*
 * Checks conversion between tick counts and time codes, and the printing and parsing of both time
 * codes and frame counts. Small helpers join a code into ticks, split ticks back and render text,
 * so the tables can compare whole values. Tables of worked cases are backed by loops that send
 * many codes through join and split, or through print and read. A mode argument of 0 and a form of
 * 2 fall back on process-wide settings, which the fixture resets around every test.
 */
#include "foundation/time_code.h"

#include "foundation/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

// Readable failure messages for time codes (found by argument-dependent lookup).
void PrintTo(const FbxTimeCode& c, std::ostream* os)
{
    *os << c.hours << ":" << c.minutes << ":" << c.seconds << ":" << c.frames << " field "
        << c.field << " residual " << c.residual;
}

namespace {

// Ticks in one second and in one frame at 30 frames per second: 46186158000 / 30 = 1539538600.
constexpr int64_t kSecond = 46186158000;
constexpr int64_t kFrame30 = 1539538600;

// Mode and format are process-wide and some tests change them. Resetting before and after each
// test keeps such a change from leaking into the next one, whichever order they run in.
class TimeCodeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        FbxTimeModeTable::Build();
        FbxTimeValue::SetGlobalTimeMode(6);
        FbxTimeValue::SetGlobalTimeFormat(FbxTimeValue::kFrameCountForm);
    }
};

// In codes of negative times just the hours are negative and the other parts count forward from
// them: one second before zero is Code(-1, 59, 59, 0).
FbxTimeCode Code(int h, int m, int s, int64_t f, int field = 0, int residual = 0)
{
    FbxTimeCode c;
    c.hours = h;
    c.minutes = m;
    c.seconds = s;
    c.frames = f;
    c.field = field;
    c.residual = residual;
    return c;
}

// Drops the result of GetTime; a mode without a time code shows up as a code of zeros.
FbxTimeCode Split(FbxTimeValue t, int mode)
{
    FbxTimeCode c;
    t.GetTime(c.hours, c.minutes, c.seconds, c.frames, c.field, c.residual, mode);
    return c;
}

// Takes the field but not the residual, so it reproduces a time exactly when that time lies on the
// start of a frame or field.
int64_t Join(const FbxTimeCode& c, int mode)
{
    FbxTimeValue t;
    EXPECT_TRUE(t.ComposeTimeCode(c.hours, c.minutes, c.seconds, c.frames, c.field, mode));
    return t.Get();
}

std::string String(int64_t ticks, int detail, int mode, int form)
{
    char buffer[64];
    return FbxTimeValue(ticks).GetTimeString(buffer, sizeof buffer, detail, mode, form);
}

// Unlike String, which takes a level of detail, this picks a range of pieces from first to last.
std::string Text(int64_t ticks, int first, int last, int mode, int form)
{
    FbxText text;
    FbxTimeValue(ticks).GetTimeText(text, first, last, mode, form);
    return text.CStr();
}

TEST_F(TimeCodeTest, JoinAndSplitExamples)
{
    struct Case {
        int mode;
        FbxTimeCode code; // with the residual the split gives back
        int64_t ticks;
    };
    // In mode 6, second 1 frame 15 field 1 is 45 frames and one field, or 91 half frames. Mode 8
    // skips two frame numbers each minute except every tenth: 2:25:00;02 is nominally 261002
    // frames, less 131 * 2 gives 260740, and its second field is half frame 521481. The small
    // added constants, such as 17 for frame 29, make up for the truncated frame duration.
    const Case cases[] = {
        {6, Code(1, 0, 0, 0), 166270168800000},
        {6, Code(0, 0, 1, 15, 1, 50), 91 * 769769300LL},
        {8, Code(0, 1, 0, 2), 2773940648400},
        {8, Code(0, 10, 0, 0), 27711667077516},
        {8, Code(1, 0, 0, 0), 166270002465096},
        {8, Code(0, 0, 1, 0), 30 * 1541078138LL},
        {8, Code(0, 0, 0, 29), 29 * 1541078138LL + 17},
        {8, Code(0, 1, 1, 5), 1833 * 1541078138LL + 19},
        {8, Code(2, 25, 0, 2, 1, 50), 503497 * 770539069LL + 8992 * 1541078138LL},
        {15, Code(0, 0, 0, 3), 3 * 481105812LL + 1},
        {16, Code(0, 0, 0, 3), 3 * 641474416LL + 2},
        {1, Code(0, 0, 2, 7), 2 * kSecond + 7 * 384884650LL},
        {9, Code(0, 0, 1, 10), 80 * 770539069LL + 6},
        {10, Code(0, 0, 0, 1, 1, 50), 3 * 923723160LL},
        {11, Code(0, 0, 1, 1), 25 * 1924423250LL},
        {13, Code(0, 0, 0, 4, 1, 50), 4 * 1926347673LL + 963173836 + 1},
        {17, Code(0, 0, 1, 2, 1, 50), 46232344140 + 385269534 + 0 + 1541078138},
        {17, Code(0, 0, 0, 59), 59 * 770539069LL + 17},
        {6, Code(-1, 59, 59, 0), -kSecond},
        {14, Code(0, 0, 0, 5), 5 * 3694892640LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ticks " << c.ticks);
        EXPECT_EQ(Join(c.code, c.mode), c.ticks);
        EXPECT_EQ(Split(FbxTimeValue(c.ticks), c.mode), c.code);
        // SetTime has to agree with ComposeTimeCode for the same parts.
        FbxTimeValue t;
        EXPECT_TRUE(t.SetTime(c.code.hours, c.code.minutes, c.code.seconds, c.code.frames,
                              c.code.field, c.mode));
        EXPECT_EQ(t.Get(), c.ticks);
    }

    // A residual adds hundredths of a frame, rounded up to the next tick.
    FbxTimeValue t;
    EXPECT_TRUE(t.SetTimeResidual(0, 0, 1, 2, 0, 25, 6));
    EXPECT_EQ(t.Get(), kSecond + 2 * kFrame30 + (25 * kFrame30 + 99) / 100);
    EXPECT_EQ(t.GetResidual(6), 25);
    // Both helpers truncate toward zero: one tick short of three seconds gives 2, and -61 seconds
    // gives -1 minute rather than -2.
    EXPECT_EQ(TicksToWholeSeconds(3 * kSecond - 1), 2);
    EXPECT_EQ(TicksToWholeMinutes(-61 * kSecond), -1);
}

TEST_F(TimeCodeTest, EveryDropFrameCodeRoundTrips)
{
    int checked = 0;
    // Hour -1 takes the dropped-number arithmetic through negative times as well.
    for (int h : {-1, 0, 1, 23}) {
        for (int m = 0; m < 60; ++m) {
            for (int s = 0; s < 60; ++s) {
                for (int f = 0; f < 30; ++f) {
                    if (m % 10 != 0 && s == 0 && f < 2)
                        continue; // dropped frame numbers
                    for (int field = 0; field < 2; ++field) {
                        FbxTimeValue t;
                        ASSERT_TRUE(t.ComposeTimeCode(h, m, s, f, field, 8));
                        FbxTimeCode back = Split(t, 8);
                        // The second field starts half a frame in, so the split reports a residual
                        // of 50 for it.
                        ASSERT_EQ(back, Code(h, m, s, f, field, 50 * field))
                            << h << ":" << m << ":" << s << ";" << f << " field " << field;
                        ++checked;
                    }
                }
            }
        }
    }
    // Guards the skip condition itself. 54 of the 60 minutes drop two numbers, which leaves 107892
    // codes per hour and 863136 over four hours and two fields.
    EXPECT_EQ(checked, 4 * 2 * (60 * 60 * 30 - 54 * 2));
}

TEST_F(TimeCodeTest, EveryModeRoundTripsItsCodes)
{
    struct ModeCase {
        int mode;
        int framesPerSecond; // whole frames that start within a second
        bool fields;
    };
    // Mode 7 is absent because it has no time code, and mode 8 because its skipped numbers have a
    // test of their own.
    const ModeCase modes[] = {
        {1, 120, false}, {2, 100, false}, {3, 60, false}, {4, 50, false},  {5, 48, false},
        {6, 30, true},   {9, 30, true},   {10, 25, true}, {11, 24, false}, {12, 1000, false},
        {13, 24, true},  {14, 12, false}, {15, 96, false}, {16, 72, false}, {17, 60, true},
    };
    for (const ModeCase& mc : modes) {
        for (int h : {-2, 0, 5}) {
            for (int m : {0, 7, 59}) {
                for (int s : {0, 30, 59}) {
                    for (int f = 0; f < mc.framesPerSecond; ++f) {
                        // Modes without fields are tried with field 0 alone.
                        for (int field = 0; field < (mc.fields ? 2 : 1); ++field) {
                            FbxTimeCode code = Code(h, m, s, f, field, 50 * field);
                            FbxTimeValue t;
                            ASSERT_TRUE(t.ComposeTimeCode(h, m, s, f, field, mc.mode));
                            ASSERT_EQ(Split(t, mc.mode), code) << "mode " << mc.mode;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(TimeCodeTest, SplitEdges)
{
    // The last tick of an odd-length frame stays in the second field.
    for (int64_t frame : {int64_t {770539069} /* 59.94 */}) {
        // 770539069 is odd, so its two fields cannot be equally long. One tick before the frame
        // ends, the residual is 99.99 percent cut down to 99, and the field must still be 1
        // instead of running on to 2.
        FbxTimeCode c = Split(FbxTimeValue(frame - 1), 17);
        EXPECT_EQ(c, Code(0, 0, 0, 0, 1, 99));
    }
    EXPECT_EQ(Split(FbxTimeValue(1926347673 - 1), 13), Code(0, 0, 0, 0, 1, 99));

    // Modes without a time code fail with every field 0 and leave a composed time unchanged.
    FbxTimeValue t(12345);
    EXPECT_FALSE(t.ComposeTimeCode(1, 2, 3, 4, 0, 7));
    EXPECT_EQ(t.Get(), 12345);
    // Starting at 9 shows that the failing call really writes zeros and does not just leave the
    // arguments alone.
    int h = 9, m = 9, s = 9, field = 9, residual = 9;
    int64_t f = 9;
    EXPECT_FALSE(t.GetTime(h, m, s, f, field, residual, 7));
    EXPECT_EQ(Code(h, m, s, f, field, residual), Code(0, 0, 0, 0));
    // 18 lies just past the last mode.
    EXPECT_FALSE(t.GetTime(h, m, s, f, field, residual, 18));
    // Mode 0 stands for the process-wide mode, so it fails too once that mode is 7.
    FbxTimeValue::SetGlobalTimeMode(7);
    EXPECT_FALSE(t.GetTime(h, m, s, f, field, residual, 0));

    // Results beyond the 64-bit range are refused, not wrapped.
    EXPECT_FALSE(t.ComposeTimeCode(INT_MAX, 0, 0, 0, 0, 6));
    EXPECT_FALSE(t.ComposeTimeCode(0, 0, 0, INT64_MAX, 0, 8));
    EXPECT_FALSE(t.SetTimeResidual(0, 0, 0, 0, 0, INT64_MAX, 17));
    // The refused calls must leave the time at its earlier value.
    EXPECT_EQ(t.Get(), 12345);

    // The extremes of the range split without overflow.
    for (int mode = 1; mode < 18; ++mode) {
        if (mode == 7)
            continue;
        // The sign is carried by the hours, so the minutes and the residual have to stay in their
        // normal ranges even for INT64_MIN.
        for (int64_t ticks : {INT64_MIN, INT64_MAX}) {
            FbxTimeCode c = Split(FbxTimeValue(ticks), mode);
            EXPECT_GE(c.minutes, 0);
            EXPECT_LT(c.minutes, 60);
            EXPECT_GE(c.residual, 0);
            EXPECT_LT(c.residual, 100);
        }
    }
}

TEST_F(TimeCodeTest, DropFrameQueries)
{
    EXPECT_TRUE(FbxTimeValue::IsDropFrame(8));
    // Mode 9 has the same frame duration as mode 8 but numbers its frames without gaps.
    EXPECT_FALSE(FbxTimeValue::IsDropFrame(9));
    EXPECT_FALSE(FbxTimeValue::IsDropFrame(0));
    EXPECT_EQ(FbxTimeValue::GetFrameSeparator(6), ':');
    // From here on an argument of 0 means mode 8, which also changes the separator to a semicolon.
    FbxTimeValue::SetGlobalTimeMode(8);
    EXPECT_TRUE(FbxTimeValue::IsDropFrame(0));
    EXPECT_EQ(FbxTimeValue::GetFrameSeparator(0), ';');
}

TEST_F(TimeCodeTest, TimeStrings)
{
    const int64_t inf = FbxTimeValue::kInfiniteTicks;
    const int64_t minusInf = FbxTimeValue::kMinusInfiniteTicks;
    const int64_t minus57 = -5 * kFrame30 - 7 * kFrame30 / 10; // -5.7 frames
    const int64_t tc = 0, fc = 1;
    struct Case {
        int64_t ticks;
        int detail, mode, form;
        const char* text;
    };
    // For time codes, details 1 to 4 add hours, minutes, seconds and frames; 5 marks a remainder
    // with a star and 6 prints it in parentheses. One second in mode 8 is 29.97 frames, hence ;29.
    // For -5.7 frames the count is cut toward zero to -5, while the residual is measured forward
    // from frame -6 and reads 30. Without a frame rate a time code prints as empty text and a
    // frame count as 0.
    const Case cases[] = {
        {kSecond, 4, 6, tc, "000:00:01:00"},
        {kSecond, 4, 8, tc, "000:00:00;29"},
        {-kSecond, 4, 6, tc, "-01:59:59:00"},
        {kSecond, 1, 6, tc, "000"},
        {kSecond, 2, 6, tc, "000:00"},
        {kSecond, 3, 6, tc, "000:00:01"},
        {kSecond, 5, 6, tc, "000:00:01:00"},
        {kSecond + kFrame30 / 2, 5, 6, tc, "000:00:01:00*"},
        {kSecond + kFrame30 / 2, 6, 6, tc, "000:00:01:00 (50)"},
        {inf, 6, 6, tc, "---:--:--:-- (--)"},
        {minusInf, 6, 6, tc, "- ---:--:--:-- (--)"},
        {inf, 5, 8, tc, "---:--:--;--"},
        {INT64_MIN, 5, 6, tc, "- ---:--:--:--"},
        {kSecond, 7, 6, tc, ""},
        {kSecond, 0, 6, tc, ""},
        {kSecond, 4, 7, tc, ""},
        {inf, 6, 7, tc, ""},
        {minus57, 6, 6, fc, "- 5 (30)"},
        {minus57, 4, 6, fc, "- 5"},
        {minus57, 5, 6, fc, "- 5*"},
        {120 * kFrame30, 1, 6, fc, "120"},
        {120 * kFrame30, 5, 6, fc, "120"},
        {120 * kFrame30, 6, 6, fc, "120 (00)"},
        {kSecond, 1, 0, fc, "30"},
        {inf, 3, 6, fc, "---"},
        {minusInf, 1, 6, fc, "---"},
        {inf, 5, 6, fc, "  ---"},
        {minusInf, 5, 6, fc, "- ---"},
        {inf, 6, 6, fc, "  --- (--)"},
        {minusInf, 6, 6, fc, "- --- (--)"},
        {kSecond, 9, 6, fc, ""},
        {kSecond, 4, 7, fc, "0"},
        {kSecond, 4, 6, 2, "30"}, // the process-wide form (frame count)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " detail " << c.detail << " mode " << c.mode
                                        << " form " << c.form);
        EXPECT_EQ(String(c.ticks, c.detail, c.mode, c.form), c.text);
    }

    // With the process-wide format now 0, the same form argument of 2 yields a time code.
    FbxTimeValue::SetGlobalTimeFormat(0);
    EXPECT_EQ(String(kSecond, 4, 6, 2), "000:00:01:00");

    // The output is cut to the buffer.
    char small[5] = "xxxx";
    EXPECT_STREQ(FbxTimeValue(kSecond).GetTimeString(small, sizeof small, 4, 6, tc), "000:");
    // A single byte has room for the terminator and nothing else.
    char one[1] = {'x'};
    FbxTimeValue(kSecond).GetTimeString(one, 1, 4, 6, tc);
    EXPECT_EQ(one[0], '\0');
    // A null buffer is handed back as null, whatever size is claimed for it.
    EXPECT_EQ(FbxTimeValue(kSecond).GetTimeString(nullptr, 10, 4, 6, tc), nullptr);
}

TEST_F(TimeCodeTest, TimeTexts)
{
    // One second, three frames and a half, which is 33.5 frames in mode 6.
    const int64_t half = kSecond + 3 * kFrame30 + kFrame30 / 2;
    struct Case {
        int64_t ticks;
        int first, last, mode, form;
        const char* text;
    };
    // The pieces are numbered 0 hours, 1 minutes, 2 seconds, 3 frames, 4 the star and 5 the
    // residual. A minus sign is kept even when the hours are left out. Infinity gets no dashes
    // here: it prints as an ordinary frame count.
    const Case cases[] = {
        {half, 0, 3, 6, 0, "000:00:01:03"},
        {half, 0, 5, 6, 0, "000:00:01:03* (50)"},
        {half, 1, 2, 6, 0, "00:01"},
        {half, 3, 3, 8, 0, "03"},
        {half, 2, 3, 8, 0, "01;03"},
        {half, 5, 5, 6, 0, "(50)"},
        {half, 3, 1, 6, 0, "03"}, // last is raised to first
        {-kSecond, 0, 3, 6, 0, "-01:59:59:00"},
        {-kSecond, 1, 3, 6, 0, "-59:59:00"},
        {half, 0, 3, 7, 0, ""},
        {half, 0, 3, 6, 1, "33*"},
        {33 * kFrame30, 0, 3, 6, 1, "33"},
        {-33 * kFrame30 - 1, 0, 3, 6, 1, "-33*"},
        {half, 0, 3, 7, 1, "0"},
        {half, 0, 3, 6, 3, ""},
        {half, 0, 3, 6, 2, "33*"},
        {FbxTimeValue::kInfiniteTicks, 0, 3, 1, 1, "23963990345*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " pieces " << c.first << "-" << c.last
                                        << " mode " << c.mode << " form " << c.form);
        EXPECT_EQ(Text(c.ticks, c.first, c.last, c.mode, c.form), c.text);
    }
}

TEST_F(TimeCodeTest, ReadingTimeStrings)
{
    // Builds expected ticks from parts with ComposeTimeCode, so these cases test the parsing and
    // not the arithmetic.
    auto compose = [](int h, int m, int s, int64_t f, int mode) {
        FbxTimeValue t;
        t.ComposeTimeCode(h, m, s, f, 0, mode);
        return t.Get();
    };
    const int tc = 0, fc = 1;
    struct Case {
        const char* text;
        int mode, form;
        int64_t ticks;
    };
    // A residual in parentheses undoes the printed form: after a minus sign, 30 becomes 30 - 100 =
    // -70 hundredths, so "-5 (30)" is -5.7 frames. The extra tick comes from adding 99 before a
    // division that truncates toward zero. A decimal fraction simply follows the sign, so "-5.3"
    // is -5.3 frames. In a time code missing parts count as zero, and a lone "5" means hours.
    const Case cases[] = {
        {"-5 (30)", 6, fc, -5 * kFrame30 - 7 * kFrame30 / 10 + 1},
        {"12.5", 6, fc, 12 * kFrame30 + kFrame30 / 2},
        {"120", 6, fc, 120 * kFrame30},
        {"120", 0, fc, 120 * kFrame30},
        {" +7 ( 25 )", 6, fc, 7 * kFrame30 + kFrame30 / 4},
        {"7 (0)", 6, fc, 7 * kFrame30},
        {"(30)", 6, fc, (30 * kFrame30 + 99) / 100},
        {"-(30)", 6, fc, (-70 * kFrame30 + 99) / 100},
        {"-5.3", 6, fc, -5 * kFrame30 + (-30 * kFrame30 + 99) / 100},
        {"3", 15, fc, 3 * 481105812LL + 1},
        {"1:02:03:04", 6, tc, compose(1, 2, 3, 4, 6)},
        {"1:02:03:04.5", 6, tc, compose(1, 2, 3, 4, 6) + kFrame30 / 2},
        {"1:02:03:04.25", 6, tc, compose(1, 2, 3, 4, 6) + kFrame30 / 4},
        {"000:00:01:15 (50)", 6, tc, 91 * 769769300LL},
        {"000:00:00;29", 8, tc, compose(0, 0, 0, 29, 8)},
        {"-01:59:59:00", 6, tc, -kSecond},
        {"5", 6, tc, compose(5, 0, 0, 0, 6)},
        {"0:1 : 2", 6, tc, compose(0, 1, 2, 0, 6)},
        {"1:02:03:04", 6, 2, 1 * kFrame30}, // process-wide form: frame count reads "1"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A start value that no case expects, so a call that succeeded without storing anything
        // would be noticed.
        FbxTimeValue t(777);
        EXPECT_TRUE(t.SetTimeString(c.text, c.mode, c.form));
        EXPECT_EQ(t.Get(), c.ticks);
    }

    // The first entry differs from the accepted "-5 (30)" by the blank after the sign, so negative
    // frame counts as GetTimeString prints them are refused. The others are empty, not a finite
    // number, malformed or out of range; 2147483648 is one more than a 32-bit int can hold.
    const char* refusedFrameCount[] = {
        "- 5 (30)", "", "1234567890123456789", "abc", "inf", "nan", "1e30", "-1e19",
        "99999999999999999", "1e999", "5 (2147483648)", "-(x)", "(", "--5",
    };
    for (const char* text : refusedFrameCount) {
        SCOPED_TRACE(text);
        FbxTimeValue t(777);
        EXPECT_FALSE(t.SetTimeString(text, 6, fc));
        EXPECT_EQ(t.Get(), 777);
    }
    // Time codes take whole numbers separated by colons, so exponents, other separators, trailing
    // letters and a missing first part are refused.
    const char* refusedTimeCode[] = {
        "1/2", "", "1234567890123456789", "1:2:3:4x", "a", ":1", "2147483648", "1e5", " ",
    };
    for (const char* text : refusedTimeCode) {
        SCOPED_TRACE(text);
        FbxTimeValue t(777);
        EXPECT_FALSE(t.SetTimeString(text, 6, tc));
        EXPECT_EQ(t.Get(), 777);
    }
    FbxTimeValue t(777);
    EXPECT_FALSE(t.SetTimeString(nullptr, 6, tc));
    EXPECT_FALSE(t.SetTimeString("12", 7, fc)); // no frame rate
    EXPECT_FALSE(t.SetTimeString("1:00", 7, tc));
    EXPECT_TRUE(t.SetTimeString("123456789012345678", 6, tc) == false); // 18 characters, too large
    // Eighteen characters is the longest text accepted, and leading zeros count toward it; the
    // nineteen-digit strings above are refused.
    EXPECT_TRUE(t.SetTimeString("000000000000000012", 6, fc));        // 18 characters
    EXPECT_EQ(t.Get(), 12 * kFrame30);
}

TEST_F(TimeCodeTest, PrintedTimesReadBack)
{
    // Times built from a time code (or a frame count) and a residual come back exactly from the
    // detailed text of the same form.
    struct TimeCode {
        int h, m, s, f;
    };
    // 0:01:00:02 is the first code after a skipped pair in mode 8, and -1:59:59:00 is one second
    // before zero.
    const TimeCode codes[] = {{0, 0, 0, 0}, {0, 1, 0, 2}, {1, 2, 3, 4}, {-1, 59, 59, 0}};
    for (int mode : {6, 8, 9, 10, 11, 13, 17, 1, 12, 14, 15}) {
        for (int residual : {0, 25, 50, 75}) {
            for (const TimeCode& c : codes) {
                FbxTimeValue t;
                ASSERT_TRUE(t.SetTimeResidual(c.h, c.m, c.s, c.f, 0, residual, mode));
                char text[32];
                // Detail 6 is needed here, because the lower levels print no residual value and
                // the remainder would be lost.
                t.GetTimeString(text, sizeof text, 6, mode, 0);
                FbxTimeValue back;
                ASSERT_TRUE(back.SetTimeString(text, mode, 0)) << text;
                EXPECT_EQ(back.Get(), t.Get()) << "mode " << mode << " text " << text;
            }
            // The residual printed is that of the time code, which counts whole frames per
            // second: with the fractional custom rate 12.5 it is not the frame count's.
            if (mode == 14)
                continue;
            // 1799 is the last frame before the first skipped numbers in mode 8, and 107892 is the
            // number of frames in one drop-frame hour.
            for (int64_t frames : {0, 7, 1799, 107892}) {
                FbxTimeValue t;
                ASSERT_TRUE(t.SetTimeResidual(0, 0, 0, frames, 0, residual, mode));
                char text[32];
                t.GetTimeString(text, sizeof text, 6, mode, 1);
                FbxTimeValue back;
                ASSERT_TRUE(back.SetTimeString(text, mode, 1)) << text;
                EXPECT_EQ(back.Get(), t.Get()) << "mode " << mode << " text " << text;
            }
        }
    }
}

TEST_F(TimeCodeTest, FramedTime)
{
    const FbxTimeValue f16(kFrame30 * 16 / 10), f15(kFrame30 * 15 / 10);
    // No mode is passed: frames are those of the process-wide mode, 6 from the fixture. True
    // rounds to the nearest frame with halves going up, so 1.5 becomes 2, and false cuts 1.6 down
    // to 1.
    EXPECT_EQ(f16.GetFramedTime(true).Get(), 2 * kFrame30);
    EXPECT_EQ(f15.GetFramedTime(true).Get(), 2 * kFrame30);
    EXPECT_EQ(f16.GetFramedTime(false).Get(), kFrame30);
    EXPECT_EQ(f15.GetFramedTime(false).Get(), kFrame30);
    EXPECT_EQ(FbxTimeValue(kFrame30 * 14 / 10).GetFramedTime(true).Get(), kFrame30);
    EXPECT_EQ(FbxTimeValue(-kFrame30 * 14 / 10).GetFramedTime(true).Get(), -kFrame30);

    // The last frame boundary before plus infinity is the nearest representable one.
    FbxTimeValue top = FbxTimeValue::Infinite().GetFramedTime(true);
    EXPECT_LE(FbxTimeValue::kInfiniteTicks - top.Get(), kFrame30);

    // Mode 8 compensates its truncated duration.
    FbxTimeValue::SetGlobalTimeMode(8);
    FbxTimeValue t;
    // SetFrame includes the correction for the truncated duration, so snapping a time already on a
    // boundary must return the very same tick, and five ticks later must snap back to it.
    t.SetFrame(100, 8);
    EXPECT_EQ(t.GetFramedTime(false), t);
    EXPECT_EQ(FbxTimeValue(t.Get() + 5).GetFramedTime(true), t);

    // Mode 7 has no frame length to snap to, and the result is zero.
    FbxTimeValue::SetGlobalTimeMode(7);
    EXPECT_EQ(f16.GetFramedTime(true).Get(), 0);
}

} // namespace
