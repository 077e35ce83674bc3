/*
 * Checks tick-based time values, the table of time modes, time ranges and time stamps against
 * fixed expected results. The mode table turns a mode number into a frame rate, and FbxTimeValue
 * uses that rate to convert between ticks, frames and fields. Passing mode 0 to those conversions
 * means the current mode, so such results depend on the setter calls made before them. The custom
 * row 14, the current mode, the time format and the installed clock are shared by all tests. The
 * fixture resets the first three around each test, while the clock test puts the default clock
 * back itself.
 */
#include "foundation/time.h"

#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Ticks in one second. A rate such as 30 divides it evenly, giving 1539538600 ticks a frame, while
// 30000/1001 leaves a fraction, 1541078138.6, so some of the frame durations below are truncated
// values.
constexpr int64_t kSecond = 46186158000;
constexpr double kNtsc = 30000.0 / 1001.0;

// Every test starts and ends with the start-up table, current mode 6 and the frame-count form.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // Build also returns the custom row 14 to rate 12.5 with an empty short name. Tests change
        // that row through the mode setters and GetModeFromName, so skipping this step would let
        // one test's custom rate leak into the next.
        FbxTimeModeTable::Build();
        FbxTimeValue::SetGlobalTimeMode(6);
        FbxTimeValue::SetGlobalTimeFormat(FbxTimeValue::kFrameCountForm);
    }
};

FbxTimeValue T(int64_t ticks) { return FbxTimeValue(ticks); }

// Expected start-up contents of one table row, where mode is the index passed to the lookups. A
// rate of 0 marks a row without frames, so its frameTicks is 0 too.
struct ModeRow {
    int mode;
    double rate;
    const char* shortName;
    const char* longName;
    int legacyCode;
    int flags;
    int64_t frameTicks;
};

// Several rows share a value, which decides what the reverse lookups can return: 8 and 9 have the
// same rate, 0 and 7 both have rate 0, and legacy code 0 appears in many rows.
const ModeRow kModeRows[] = {
    {0, 0.0, "", "", 0, 0, 0},
    {1, 120.0, "120", "120 fps", 8, 3, 384884650},
    {2, 100.0, "100", "100 fps", 7, 3, 461861580},
    {3, 60.0, "60", "60 fps", 6, 3, 769769300},
    {4, 50.0, "50", "50 fps", 5, 3, 923723160},
    {5, 48.0, "48", "48 fps", 0, 3, 962211625},
    {6, 30.0, "30", "30 fps", 3, 3, 1539538600},
    {7, 0.0, "", "", 0, 0, 0},
    {8, 29.97002997002997, "29.97 drop", "NTSC Drop", 4, 3, 1541078138},
    {9, 29.97002997002997, "29.97 full", "NTSC Full", 9, 3, 1541078138},
    {10, 25.0, "25", "PAL", 2, 3, 1847446320},
    {11, 24.0, "24", "24 fps", 1, 3, 1924423250},
    {12, 1000.0, "1000", "1000 fps", 11, 0, 46186158},
    {13, 23.976023976023978, "23.976", "23.976 fps", 0, 3, 1926347673},
    {14, 12.5, "", "Custom", 0, 3, 3694892640},
    {15, 96.0, "96", "96 fps", 0, 3, 481105812},
    {16, 72.0, "72", "72 fps", 0, 3, 641474416},
    {17, 59.94005994005994, "59.94", "59.94 fps", 0, 3, 770539069},
};

TEST_F(TimeTest, ModeTableRowsAndFrameDurations)
{
    for (const ModeRow& row : kModeRows) {
        SCOPED_TRACE(row.mode);
        const FbxTimeModeEntry* e = FbxTimeModeTable::GetEntry(row.mode);
        // A fatal check, because e is dereferenced right below.
        ASSERT_NE(e, nullptr);
        // Index 7 is a valid row, but its entry stores mode 0, so index and stored mode differ
        // there.
        EXPECT_EQ(e->mode, row.mode == 7 ? 0 : row.mode);
        // Compared exactly, without a tolerance: the decimal literals in kModeRows carry enough
        // digits to give the same double as the table.
        EXPECT_EQ(FbxTimeModeTable::GetRate(row.mode), row.rate);
        EXPECT_STREQ(FbxTimeModeTable::GetShortName(row.mode), row.shortName);
        EXPECT_STREQ(FbxTimeModeTable::GetLongName(row.mode), row.longName);
        EXPECT_EQ(FbxTimeModeTable::GetLegacyCode(row.mode), row.legacyCode);
        EXPECT_EQ(e->flags, row.flags);
        if (row.mode != 0) { // 0 stands for the current mode
            EXPECT_EQ(FbxTimeValue::GetFrameDuration(row.mode).Get(), row.frameTicks);
        }
        // Every duration is the exact one truncated.
        if (row.rate > 0) {
            // For mode 15, 46186158000 / 96 = 481105812.5, which gives 481105812. Rounding to
            // nearest would fail on rows such as 8 and 16.
            EXPECT_EQ(row.frameTicks, static_cast<int64_t>(kSecond / row.rate));
        }
    }
    EXPECT_EQ(FbxTimeModeTable::GetRate(8), kNtsc);
    EXPECT_EQ(FbxTimeModeTable::GetRate(13), 24000.0 / 1001.0);
    EXPECT_EQ(FbxTimeModeTable::GetRate(17), 60000.0 / 1001.0);

    // Valid indexes run from 0 to 17, so -1 and 18 are the closest ones outside. The name getters
    // answer with an empty string there, not null, while GetEntry does return null.
    for (int outside : {-1, 18, 1000}) {
        EXPECT_EQ(FbxTimeModeTable::GetEntry(outside), nullptr);
        EXPECT_EQ(FbxTimeModeTable::GetRate(outside), 0.0);
        EXPECT_STREQ(FbxTimeModeTable::GetShortName(outside), "");
        EXPECT_STREQ(FbxTimeModeTable::GetLongName(outside), "");
        EXPECT_EQ(FbxTimeValue::GetFrameDuration(outside).Get(), 0);
    }
}

TEST_F(TimeTest, GlobalModeSetters)
{
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeMode(), 6);
    // Mode 0 resolves to the current mode 6, hence 30 frames a second.
    EXPECT_EQ(FbxTimeValue::GetFrameRate(0), 30.0);
    EXPECT_EQ(FbxTimeValue::GetFrameDuration(0).Get(), 1539538600);

    // Switching to mode 14 with a rate rewrites the shared custom row as well as the current mode.
    // Its short name, empty at start-up, becomes the text of the rate.
    FbxTimeValue::SetGlobalTimeMode(14, 12.5);
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeMode(), 14);
    EXPECT_EQ(FbxTimeValue::GetFrameDuration(0).Get(), static_cast<int64_t>(kSecond / 12.5));
    EXPECT_STREQ(FbxTimeModeTable::GetShortName(14), "12.5");

    // A repeat of the current mode is ignored by the plain setter ...
    FbxTimeValue::SetGlobalTimeMode(14, 25);
    EXPECT_EQ(FbxTimeModeTable::GetRate(14), 12.5);
    // ... but the guarded one takes the new custom rate.
    FbxTimeValue::SetGlobalTimeModeGuarded(14, 25);
    EXPECT_EQ(FbxTimeModeTable::GetRate(14), 25.0);
    EXPECT_STREQ(FbxTimeModeTable::GetShortName(14), "25");
    EXPECT_EQ(FbxTimeValue::GetFrameRate(0), 25.0);

    // An invalid rate switches the mode and keeps the previous custom rate.
    FbxTimeValue::SetGlobalTimeMode(6);
    // The switch to mode 6 just before matters: with 14 still current, this call would be dropped
    // as a repeat and the rate 7 would never be looked at.
    FbxTimeValue::SetGlobalTimeMode(14, 7);
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeMode(), 14);
    EXPECT_EQ(FbxTimeModeTable::GetRate(14), 25.0);

    // Row 7 holds mode 0: it becomes current, and the frame duration of mode 0 is then 0.
    FbxTimeValue::SetGlobalTimeMode(7, 0);
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeMode(), 0);
    EXPECT_EQ(FbxTimeValue::GetFrameDuration(0).Get(), 0);
    EXPECT_EQ(FbxTimeValue::GetFrameRate(0), 0.0);

    // The guarded setter ignores mode 0 and a repeat of the last mode; both ignore outsiders.
    FbxTimeValue::SetGlobalTimeModeGuarded(10);
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeMode(), 10);
    FbxTimeValue::SetGlobalTimeModeGuarded(0);
    FbxTimeValue::SetGlobalTimeMode(18);
    FbxTimeValue::SetGlobalTimeMode(-1);
    FbxTimeValue::SetGlobalTimeModeGuarded(18);
    // One check covers the four calls above, since each of them has to leave mode 10 in place.
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeMode(), 10);

    FbxTimeValue::InitGlobalTimeMode(); // already set: no change
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeMode(), 10);

    FbxTimeValue::SetGlobalTimeFormat(0);
    EXPECT_EQ(FbxTimeValue::GetGlobalTimeFormat(), 0);
}

TEST_F(TimeTest, ModeLookups)
{
    struct RateCase {
        double rate, tolerance;
        int mode;
    };
    // The second number is the allowed distance from the rate. 29.97 lies within 0.01 of rows 8
    // and 9, and the lower one is returned. Rate 0 finds row 7 although row 0 has the same rate,
    // and 7, which matches no row, gives 0.
    for (const RateCase& c : {RateCase {29.97, 0.01, 8}, RateCase {30, 0, 6}, RateCase {0, 0.5, 7},
                              RateCase {12.5, 0, 14}, RateCase {23.976, 0.001, 13},
                              RateCase {59.94, 0.001, 17}, RateCase {7, 0, 0},
                              RateCase {1000, 0, 12}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(FbxTimeValue::GetTimeModeForRate(c.rate, c.tolerance), c.mode);
    }

    struct LegacyCase {
        int code, mode;
    };
    // Codes 10 and -1 belong to no row and give mode 6. Code 0 is carried by several rows and
    // gives mode 0, the first of them.
    for (const LegacyCase& c : {LegacyCase {3, 6}, LegacyCase {0, 0}, LegacyCase {10, 6},
                                LegacyCase {8, 1}, LegacyCase {4, 8}, LegacyCase {9, 9},
                                LegacyCase {11, 12}, LegacyCase {-1, 6}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FbxTimeModeTable::GetModeFromLegacyCode(c.code), c.mode);
    }
}

TEST_F(TimeTest, ModeFromName)
{
    // One name lookup with the state of row 14 after it, because text that matches no name but
    // reads as a valid rate is stored there as the new custom rate.
    struct Case {
        const char* text;
        int mode;
        double customRate; // afterwards
        const char* customName;
    };
    const Case cases[] = {
        {"PAL", 10, 12.5, ""},
        {"30", 6, 12.5, ""},
        {"30 fps", 6, 12.5, ""},
        {"NTSC Drop", 8, 12.5, ""},
        {"29.97 full", 9, 12.5, ""},
        {"pal", 14, 12.5, ""},    // names are case-sensitive
        {"33", 14, 12.5, ""},     // 33 is no valid custom rate
        {"abc", 14, 12.5, ""},
        {"inf", 14, 12.5, ""},    // no ticks per frame at all
        {"0.5", 14, 12.5, ""},
        {"15", 14, 15.0, "15"},
        {" 48.0", 14, 48.0, "48"}, // read as a number: 48 fps is the name of row 5 only
        {"12.5 fps", 14, 12.5, "12.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Rebuilt for each case, otherwise the 15 stored by one case would still be in row 14 when
        // the next expects 12.5.
        FbxTimeModeTable::Build();
        // Text that cannot be used still gives 14, so the return value alone does not tell success
        // from failure. The rate and short name checked below show whether the row was changed.
        EXPECT_EQ(FbxTimeModeTable::GetModeFromName(c.text), c.mode);
        EXPECT_EQ(FbxTimeModeTable::GetRate(14), c.customRate);
        EXPECT_STREQ(FbxTimeModeTable::GetShortName(14), c.customName);
    }
    // Once named, the custom row is found by its short name.
    FbxTimeModeTable::GetModeFromName("15");
    EXPECT_EQ(FbxTimeModeTable::GetModeFromName("Custom"), 14);
    // Null text gets the same answer as text that matches nothing.
    EXPECT_EQ(FbxTimeModeTable::GetModeFromName(nullptr), 14);
}

TEST_F(TimeTest, CustomRates)
{
    struct Case {
        double rate;
        bool valid;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A valid rate is at least 1 and takes a whole number of ticks per frame: 15 gives 3079077200,
    // while 7 gives 6598022571.4 and is refused. 0.5 would divide evenly but is below 1, and 1e12
    // leaves less than one tick per frame.
    for (const Case& c : {Case {12.5, true}, Case {15, true}, Case {30, true}, Case {48, true},
                          Case {1, true}, Case {7, false}, Case {29.97, false}, Case {0.5, false},
                          Case {-15, false}, Case {1e12, false}, Case {inf, false},
                          Case {nan, false}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(FbxTimeModeTable::IsValidCustomRate(c.rate), c.valid);
    }

    struct Nearest {
        double rate;
        bool found;
        double nearest;
    };
    // 7 moves up to 8, although 6 is just as near and also divides the second evenly. Rates below
    // 1, even hugely negative ones, give 1. 5999.5, infinity and NaN find nothing.
    for (const Nearest& c : {Nearest {7, true, 8}, Nearest {12.5, true, 12.5}, Nearest {0.5, true, 1},
                             Nearest {-1e300, true, 1}, Nearest {5999.5, false, 0},
                             Nearest {nan, false, 0}, Nearest {inf, false, 0}}) {
        SCOPED_TRACE(c.rate);
        double nearest = -1;
        EXPECT_EQ(FbxTimeModeTable::GetNearestCustomRate(c.rate, nearest), c.found);
        if (c.found) {
            EXPECT_EQ(nearest, c.nearest);
        }
    }
}

TEST_F(TimeTest, RationalRates)
{
    struct Case {
        int mode;
        int64_t numerator, denominator;
    };
    // Whole rates come back over 1. Others are scaled by 100000000 and truncated, so
    // 23.976023976... becomes 2397602397. For mode 17 both parts are halved, from 5994005994 over
    // 100000000, whereas 12.5 stays unreduced.
    for (const Case& c : {Case {6, 30, 1}, Case {8, 2997002997, 100000000},
                          Case {9, 2997002997, 100000000}, Case {13, 2397602397, 100000000},
                          Case {17, 2997002997, 50000000}, Case {14, 1250000000, 100000000},
                          Case {0, 0, 1}, Case {12, 1000, 1}}) {
        SCOPED_TRACE(c.mode);
        int64_t n = -1, d = -1;
        FbxTimeModeTable::GetEntry(c.mode)->GetRational(n, d);
        EXPECT_EQ(n, c.numerator);
        EXPECT_EQ(d, c.denominator);
    }
    FbxTimeModeEntry custom;
    // An infinite rate has no fraction, so the result is 0 over 1, the same as for rate 0.
    custom.Init(std::numeric_limits<double>::infinity(), "x", 14, 0, "y", 3);
    int64_t n = -1, d = -1;
    custom.GetRational(n, d);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(d, 1);
}

TEST_F(TimeTest, NameList)
{
    FbxText list;
    FbxTimeModeTable::GetNameList(1, list);
    // Long names in table order, joined by a tilde. Rows 0 and 7 have empty long names and leave
    // no gap or double separator.
    const std::string expected = "120 fps~100 fps~60 fps~50 fps~48 fps~30 fps~NTSC Drop~NTSC Full~"
                                 "PAL~24 fps~23.976 fps~Custom~96 fps~72 fps~59.94 fps";
    EXPECT_EQ(std::string(list.CStr()), expected);
    // The same text object is passed again, so this also shows that the list is replaced and not
    // appended to.
    FbxTimeModeTable::GetNameList(0, list);
    EXPECT_EQ(std::string(list.CStr()), expected);
    FbxTimeModeTable::GetNameList(2, list);
    EXPECT_STREQ(list.CStr(), "");
}

TEST_F(TimeTest, SecondsAndCounts)
{
    struct SecondCase {
        double seconds;
        int64_t ticks;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions of a tick are dropped: 1e-12 seconds is about 0.05 ticks and gives 0. Values too
    // large for 64 bits end at the infinite constants, and NaN becomes 0.
    for (const SecondCase& c :
         {SecondCase {1.0, kSecond}, SecondCase {-1.0, -kSecond}, SecondCase {1e-12, 0},
          SecondCase {0.5, kSecond / 2}, SecondCase {std::numeric_limits<double>::quiet_NaN(), 0},
          SecondCase {1e300, FbxTimeValue::kInfiniteTicks},
          SecondCase {-inf, FbxTimeValue::kMinusInfiniteTicks}}) {
        SCOPED_TRACE(c.seconds);
        // Starts from a nonzero value so that the cases expecting 0 prove that the setter wrote
        // something.
        FbxTimeValue t(123);
        t.SetSecondDouble(c.seconds);
        EXPECT_EQ(t.Get(), c.ticks);
    }
    EXPECT_DOUBLE_EQ(T(kSecond * 3 / 2).GetSecondDouble(), 1.5);

    // 2 hours, 3 minutes, 4 seconds and 5 ticks. Each getter returns the whole time in its unit,
    // not the clock digit, so the minutes are 2 * 60 + 3 = 123.
    FbxTimeValue t(2 * 166270168800000 + 3 * 2771169480000 + 4 * kSecond + 5);
    EXPECT_EQ(t.GetHourCount(), 2);
    EXPECT_EQ(t.GetMinuteCount(), 123);
    EXPECT_EQ(t.GetSecondCount(), 2 * 3600 + 3 * 60 + 4);
    // Counts truncate toward zero: just under one second before zero is second 0, not -1.
    EXPECT_EQ(T(-kSecond + 1).GetSecondCount(), 0);

    EXPECT_EQ(T(kSecond).GetFrameCount(6), 30);
    EXPECT_EQ(T(kSecond).GetFrameCount(0), 30);
    EXPECT_EQ(T(kSecond).GetFrameCount(7), 0);
    EXPECT_EQ(T(-1).GetFrameCount(6), 0);
    // A frame has two fields, so 30 frames make 60.
    EXPECT_EQ(T(kSecond).GetFieldCount(6), 60);
    EXPECT_EQ(T(kSecond).GetFieldCount(7), 0);
    EXPECT_DOUBLE_EQ(T(1539538600LL * 3 / 2).GetFrameCountPrecise(6), 1.5);
    EXPECT_EQ(T(kSecond).GetFrameCountPrecise(7), 0.0);

    FbxTimeValue f;
    f.SetFramePrecise(2.5, 6);
    EXPECT_EQ(f.Get(), 1539538600LL * 5 / 2);
    EXPECT_TRUE(f.SetFrame(3, 15));
    // The product is truncated once, at the end: 3 * 481105812.5 = 1443317437.5. Multiplying the
    // already truncated frame duration would come out one tick short.
    EXPECT_EQ(f.Get(), 3 * 481105812 + 1);
    EXPECT_TRUE(f.SetFrame(-4, 0));
    EXPECT_EQ(f.Get(), -4 * 1539538600LL);
    EXPECT_FALSE(f.SetFrame(5, 7)); // no frame rate: unchanged
    EXPECT_EQ(f.Get(), -4 * 1539538600LL);
    EXPECT_FALSE(f.SetFrame(INT64_MAX, 6)); // beyond the range: unchanged
    EXPECT_EQ(f.Get(), -4 * 1539538600LL);
}

TEST_F(TimeTest, Arithmetic)
{
    EXPECT_EQ(T(5).Add(T(7)).Get(), 12);
    EXPECT_EQ(T(5).Subtract(T(7)).Get(), -2);
    EXPECT_EQ(T(5).MultiplyInt(-3).Get(), -15);
    EXPECT_EQ(T(7).Divide(T(2)).Get(), 3);
    // Rounds toward zero; rounding down would give -4.
    EXPECT_EQ(T(-7).Divide(T(2)).Get(), -3);
    // Multiplies the raw tick counts, with no scaling back to seconds.
    EXPECT_EQ(T(6).MultiplyTime(T(7)).Get(), 42);
    EXPECT_EQ((T(5) + T(7) - T(2)).Get(), 10);
    EXPECT_TRUE(T(1) < T(2));

    // Overflow wraps like the machine arithmetic instead of being undefined.
    EXPECT_EQ(FbxTimeValue::Infinite().Add(T(1)).Get(), INT64_MIN);
    EXPECT_EQ(T(INT64_MIN).Subtract(T(1)).Get(), INT64_MAX);
    EXPECT_EQ(T(INT64_MAX).MultiplyInt(2).Get(), -2);
    // Division by zero gives 0; the one overflowing quotient wraps.
    EXPECT_EQ(T(7).Divide(T(0)).Get(), 0);
    // The true quotient, 2^63, is one more than INT64_MAX, and C++ leaves that division undefined.
    EXPECT_EQ(T(INT64_MIN).Divide(T(-1)).Get(), INT64_MIN);

    EXPECT_EQ(TimeAbs(T(-5)).Get(), 5);
    EXPECT_EQ(TimeAbs(T(5)).Get(), 5);
    // The positive counterpart of INT64_MIN does not fit, so the result stops at the largest
    // value.
    EXPECT_EQ(TimeAbs(T(INT64_MIN)).Get(), 0x7FFFFFFFFFFFFFFF);
    // Minus infinity is -INT64_MAX, one above INT64_MIN, which keeps the two infinities exact
    // negatives of each other.
    EXPECT_EQ(FbxTimeValue::MinusInfinite().Get(), static_cast<int64_t>(0x8000000000000001ULL));
}

TEST_F(TimeTest, Ranges)
{
    auto R = [](int64_t a, int64_t b) { return FbxTimeRange(T(a), T(b)); };

    FbxTimeRange u = R(0, 10);
    // Combine changes the range in place; a second argument of 1 gives the union and 0 the
    // overlap.
    u.Combine(R(5, 20), 1);
    EXPECT_EQ(u, R(0, 20));
    FbxTimeRange i = R(0, 10);
    i.Combine(R(5, 20), 0);
    EXPECT_EQ(i, R(5, 10));
    FbxTimeRange disjoint = R(0, 10);
    // The later start, 20, and the earlier stop, 10, are taken as they are, which leaves a
    // reversed range.
    disjoint.Combine(R(20, 30), 0);
    EXPECT_EQ(disjoint, R(20, 10)); // no validity check

    struct IntersectCase {
        FbxTimeRange a, b, result;
    };
    // Unlike Combine, Intersect answers 0 to 0 when there is no overlap. Ranges that only touch
    // give an empty range at the shared point, and two reversed ranges keep their direction.
    const IntersectCase cases[] = {
        {R(0, 10), R(10, 20), R(10, 10)},
        {R(0, 10), R(20, 30), R(0, 0)},
        {R(0, 10), R(5, 20), R(5, 10)},
        {R(10, 0), R(8, 2), R(8, 2)},   // two reversed ranges
        {R(10, 0), R(30, 20), R(0, 0)}, // reversed, disjoint
        {R(10, 0), R(2, 8), R(0, 0)},   // only one reversed
        {FbxTimeRange::Infinite(), R(3, 4), R(3, 4)},
    };
    for (const IntersectCase& c : cases) {
        SCOPED_TRACE(c.a.start.Get());
        EXPECT_EQ(c.a.Intersect(c.b), c.result);
        // Swapping the operands must not change the result.
        EXPECT_EQ(c.b.Intersect(c.a), c.result);
    }

    EXPECT_TRUE(R(0, 10).IsInside(T(0)));
    // The upper bound is excluded. For the reversed range below it is still the larger value that
    // is excluded, although it is the start there.
    EXPECT_FALSE(R(0, 10).IsInside(T(10)));
    EXPECT_FALSE(R(0, 10).IsInside(T(-1)));
    EXPECT_TRUE(R(10, 0).IsInside(T(0)));
    EXPECT_FALSE(R(10, 0).IsInside(T(10)));
    EXPECT_TRUE(R(0, 10).NotEquals(R(0, 11)));

    FbxTimeRange r = R(1, 2);
    EXPECT_EQ(r.SetInfinite(), FbxTimeValue::Infinite());
    EXPECT_EQ(r, R(FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks));
}

TEST_F(TimeTest, TimeStampReadsTheInstalledClock)
{
    // The lambda captures nothing, so it can be installed as a plain function. The seven distinct
    // values would expose any swapped fields.
    FbxSetLocalClock([](FbxTimeStamp& now) {
        now.year = 2001;
        now.month = 2;
        now.day = 3;
        now.hour = 4;
        now.minute = 5;
        now.second = 6;
        now.millisecond = 7;
    });
    FbxTimeStamp stamp;
    stamp.SetToLocalNow();
    EXPECT_EQ(stamp, (FbxTimeStamp {2001, 2, 3, 4, 5, 6, 7}));
    stamp.Clear();
    EXPECT_EQ(stamp, FbxTimeStamp());

    // Null brings the system clock back. The fixture does not do this, so without it later tests
    // would keep reading the fixed 2001 date.
    FbxSetLocalClock(nullptr);
    stamp.SetToLocalNow();
    // Only ranges can be checked on a running clock; the year also rules out a leftover from the
    // fake one.
    EXPECT_GE(stamp.year, 2020);
    EXPECT_GE(stamp.month, 1);
    EXPECT_LE(stamp.month, 12);
    EXPECT_GE(stamp.day, 1);
    EXPECT_LE(stamp.day, 31);
    EXPECT_LE(stamp.hour, 23);
    // 60 is allowed for a leap second.
    EXPECT_LE(stamp.second, 60);
    EXPECT_GE(stamp.millisecond, 0);
    EXPECT_LE(stamp.millisecond, 999);
}

} // namespace
