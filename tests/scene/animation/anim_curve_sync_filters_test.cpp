/*
 * Checks two filters that change which times a curve has keys at. The first gives a group of
 * curves the union of their key times, and the second replaces the keys in a window with evenly
 * spaced samples. Both must keep the motion, so the tests compare the new keys with values worked
 * out from the straight lines between the old ones. Refusals are checked through the returned
 * flag, the status message and, for resampling, the unchanged key count.
 */
#include "scene/animation/anim_curve_filter_fixture.h"

namespace {

using KeySyncTest = AnimCurveFilterTest;
using ResampleTest = AnimCurveFilterTest;

TEST_F(KeySyncTest, EveryCurveGetsEveryKeyTimeKeepingItsMotion)
{
    FbxAnimCurve* a = Loose({{0, 0.0f}, {1, 10.0f}});
    // A curve with one key is constant, so the keys it gains at 0 s and 1 s both hold 3. The other
    // curve gains a key halfway between 0 and 10, which is 5.
    FbxAnimCurve* b = Loose({{0.5, 3.0f}});
    FbxAnimCurve* curves[2] = {a, b};
    KeySyncCurveFilter sync;
    FbxReturnStatus status;
    EXPECT_TRUE(sync.NeedsApplyToCurves(curves, 2, &status));
    EXPECT_EQ(Message(status), "Key count is different in the Curves to be filtered");
    ASSERT_TRUE(sync.ApplyToCurves(curves, 2, &status));
    const std::vector<int64_t> times = {Sec(0), Sec(0.5), Sec(1)};
    EXPECT_EQ(Times(a), times);
    EXPECT_EQ(Times(b), times);
    EXPECT_EQ(Values(a), (std::vector<float>{0.0f, 5.0f, 10.0f}));
    EXPECT_EQ(Values(b), (std::vector<float>{3.0f, 3.0f, 3.0f}));
    // Asking again after a successful run must answer no, because the key times now match.
    EXPECT_FALSE(sync.NeedsApplyToCurves(curves, 2, &status));
}

TEST_F(KeySyncTest, AskingAndRefusing)
{
    KeySyncCurveFilter sync;
    FbxReturnStatus status;
    // A lone curve has nothing to be matched with, so both the question and the run return false.
    FbxAnimCurve* one[1] = {Loose({{0, 1.0f}})};
    EXPECT_FALSE(sync.NeedsApplyToCurves(one, 1, &status));
    EXPECT_FALSE(sync.ApplyToCurves(one, 1, &status));
    EXPECT_EQ(Message(status), "No key were changed by filter");

    // Equal key counts get past the count comparison, so the difference between 1 s and 2 s has to
    // be found by comparing times, which gives the other message.
    FbxAnimCurve* shifted[2] = {Loose({{0, 1.0f}, {1, 1.0f}}), Loose({{0, 1.0f}, {2, 1.0f}})};
    EXPECT_TRUE(sync.NeedsApplyToCurves(shifted, 2, &status));
    EXPECT_EQ(Message(status), "Keys are not synchronized");
}

TEST_F(KeySyncTest, OnlyTheWindowIsSynchronised)
{
    FbxAnimCurve* a = Loose({{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 3.0f}});
    FbxAnimCurve* b = Loose({{0, 0.0f}, {3, 3.0f}});
    FbxAnimCurve* curves[2] = {a, b};
    KeySyncCurveFilter sync;
    // Of the first curve's keys, the window from 0.5 s to 1.5 s holds just the one at 1 s. The
    // second curve gains that key but not the one at 2 s.
    sync.SetStartTime(FbxTimeValue(Sec(0.5)));
    sync.SetStopTime(FbxTimeValue(Sec(1.5)));
    ASSERT_TRUE(sync.ApplyToCurves(curves, 2, nullptr));
    EXPECT_EQ(Times(b), (std::vector<int64_t>{Sec(0), Sec(1), Sec(3)}));
    EXPECT_EQ(a->KeyGetCount(), 4);
}

TEST_F(ResampleTest, WindowIsResampledAndTheKeysOutsideKept)
{
    FbxAnimCurve* curve = Loose({{0, 0.0f}, {1, 10.0f}});
    ResampleCurveFilter resample;
    resample.SetStartTime(FbxTimeValue(Sec(0.25)));
    resample.SetStopTime(FbxTimeValue(Sec(0.75)));
    resample.SetPeriod(FbxTimeValue(Sec(0.1)));
    FbxReturnStatus status;
    ASSERT_TRUE(resample.ApplyToCurve(curve, &status));
    // Samples are counted from the window start, not from zero, and the sixth lands exactly on the
    // stop time. The keys at 0 s and 1 s lie outside the window and survive.
    std::vector<int64_t> expected = {0};
    for (int k = 0; k <= 5; ++k)
        expected.push_back(Sec(0.25) + k * Sec(0.1)); // 0.25, 0.35, ..., 0.75
    expected.push_back(Sec(1));
    EXPECT_EQ(Times(curve), expected);
    const std::vector<float> values = Values(curve);
    // The original curve rises by 10 per second, so each key must still lie on that line, for
    // example 3.5 at 0.35 s.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], 10.0 * static_cast<double>(expected[i]) / static_cast<double>(Sec(1)), 1e-4) << i;
}

TEST_F(ResampleTest, AlignedStartMovesToTheNextMultipleOfThePeriod)
{
    struct Case {
        double start, firstSample;
    };
    // A start of 0.25 s moves up to 0.3 s, while 0.05 s, which is less than one period, is
    // expected to stay where it is.
    for (const Case& c : {Case{0.25, 0.3}, Case{0.05, 0.05}}) {
        FbxAnimCurve* curve = Loose({{0, 0.0f}, {1, 10.0f}});
        ResampleCurveFilter resample;
        resample.SetAlignToPeriod(true);
        resample.SetStartTime(FbxTimeValue(Sec(c.start)));
        resample.SetPeriod(FbxTimeValue(Sec(0.1)));
        ASSERT_TRUE(resample.ApplyToCurve(curve, nullptr));
        ASSERT_GE(curve->KeyGetCount(), 2);
        // Index 0 is the old key at 0 s, kept because it precedes the window, so index 1 is the
        // first sample.
        EXPECT_EQ(curve->KeyGetTime(1).Get(), Sec(c.firstSample)) << c.start;
    }
}

TEST_F(ResampleTest, RefusalsLeaveTheCurveAlone)
{
    struct Case {
        const char* name;
        int64_t period, start, stop;
        bool keyed;
        const char* message;
    };
    // These two limits leave the window open, so the interval has to come from the keys. That is
    // why a curve without keys is reported as a bad interval.
    const int64_t minus = FbxTimeValue::kMinusInfiniteTicks, plus = FbxTimeValue::kInfiniteTicks;
    const Case cases[] = {
        {"no keys, whole time", Sec(0.1), minus, plus, false, "Bad interval"},
        {"zero period", 0, minus, plus, true, "Bad period"},
        {"negative period", -5, minus, plus, true, "Bad period"},
        {"empty window", Sec(0.1), Sec(0.5), Sec(0.5), true, "Bad interval"},
        // One tick over a second would be 46 billion samples.
        {"too many samples", 1, minus, plus, true, "Too many samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimCurve* curve = c.keyed ? Loose({{0, 0.0f}, {1, 10.0f}}) : Loose();
        ResampleCurveFilter resample;
        resample.SetPeriod(FbxTimeValue(c.period));
        resample.SetStartTime(FbxTimeValue(c.start));
        resample.SetStopTime(FbxTimeValue(c.stop));
        FbxReturnStatus status;
        EXPECT_FALSE(resample.ApplyToCurve(curve, &status));
        EXPECT_EQ(status.Code(), 1);
        EXPECT_EQ(Message(status), c.message);
        EXPECT_EQ(curve->KeyGetCount(), c.keyed ? 2 : 0);
    }
}

} // namespace

TEST_F(ResampleTest, KeysAtTheEndsOfTheTimeRange)
{
    // The long period, about 4.6e17 ticks, keeps the samples to a few dozen although the keys lie
    // near both ends of the range.
    const int64_t lo = kNearMinusInfinite, hi = kNearInfinite, period = Sec(1e7);
    FbxAnimCurve* curve = Loose();
    for (const int64_t t : {lo, int64_t(0), hi})
        AddKey(curve, t, 1.0f);
    ResampleCurveFilter resample;
    resample.SetPeriod(FbxTimeValue(period));
    FbxReturnStatus status;
    ASSERT_TRUE(resample.ApplyToCurve(curve, &status)) << status.Message();
    // Every period from the first key (computed here in 128 bits), then the last key.
    std::vector<int64_t> expected;
    // The last addition carries t beyond hi, where a 64-bit sum could overflow before the loop
    // condition sees it.
    for (__int128 t = lo; t <= hi; t += period)
        expected.push_back(static_cast<int64_t>(t));
    expected.push_back(hi);
    EXPECT_EQ(Times(curve), expected);
}
