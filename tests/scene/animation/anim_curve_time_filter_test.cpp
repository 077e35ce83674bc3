/*
 * Checks the filter that moves keys in time by adding a shift and then multiplying by a scale. The
 * tests build curves key by key in ticks, apply the filter and compare the resulting times. They
 * also cover the two refusals and what happens when several keys end up on the same tick.
 */
#include "scene/animation/anim_curve_filter_fixture.h"

namespace {

using TimeShiftScaleTest = AnimCurveFilterTest;

TEST_F(TimeShiftScaleTest, MovesEveryKey)
{
    struct Case {
        const char* name;
        int64_t shift;
        double scale;
        std::vector<int64_t> from, to;
    };
    const int64_t s = FbxTimeValue::kTicksPerSecond;
    // The first case fixes the order of the steps: (1 s + 1 s) * 2 is 4 s, whereas scaling before
    // shifting would give 3 s. A scale of zero or below is ignored, so those cases show the shift
    // alone.
    const Case cases[] = {
        {"shift then scale", s, 2.0, {s}, {4 * s}},
        {"zero scale only shifts", s, 0.0, {0, s}, {s, 2 * s}},
        {"negative scale only shifts", s, -3.0, {0, s}, {s, 2 * s}},
        {"negative shift", -2 * s, 1.0, {0, s}, {-2 * s, -s}},
        {"scale alone", 0, 0.5, {2 * s, 4 * s}, {s, 2 * s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimCurve* curve = Loose();
        for (size_t i = 0; i < c.from.size(); ++i)
            AddKey(curve, c.from[i], static_cast<float>(i));
        TimeShiftScaleCurveFilter filter;
        filter.SetShift(FbxTimeValue(c.shift));
        filter.SetScale(c.scale);
        FbxReturnStatus status;
        EXPECT_TRUE(filter.ApplyToCurve(curve, &status));
        EXPECT_EQ(Times(curve), c.to);
    }
}

TEST_F(TimeShiftScaleTest, RefusesWhenNothingWouldMove)
{
    // With its default settings the filter would move nothing, and it says so. Once a shift is
    // set, the same empty curve is refused for having no keys instead.
    TimeShiftScaleCurveFilter filter;
    FbxReturnStatus status;
    EXPECT_FALSE(filter.ApplyToCurve(Loose(), &status));
    EXPECT_EQ(Message(status), "No key were changed by filter");
    filter.SetShift(FbxTimeValue(5));
    EXPECT_FALSE(filter.ApplyToCurve(Loose(), &status));
    EXPECT_EQ(Message(status), "No key to be filtered");
    EXPECT_EQ(status.Code(), 1);
}

TEST_F(TimeShiftScaleTest, KeysLandingOnOneTickAreMerged)
{
    struct Case {
        const char* name;
        int64_t shift;
        double scale;
        std::vector<int64_t> from;
        std::vector<std::pair<int64_t, float>> to; // times with the values of the first key of each run
    };
    const int64_t inf = FbxTimeValue::kInfiniteTicks;
    const Case cases[] = {
        // Ticks 0, 4, 5, 8, 12 at a quarter: 0, 1, 1.25 -> 1, 2, 3.
        {"scale below one", 0, 0.25, {0, 4, 5, 8, 12}, {{0, 0.0f}, {1, 1.0f}, {2, 3.0f}, {3, 4.0f}}},
        // A shift past the end of time saturates both keys onto plus infinity.
        {"saturating shift", inf - 10, 1.0, {100, 200}, {{inf, 0.0f}}},
        {"shift just fits", inf - 300, 1.0, {100, 200}, {{inf - 200, 0.0f}, {inf - 100, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimCurve* curve = Loose();
        // Each key's value is its index, so a surviving value tells which key was kept. In the
        // quarter-scale case ticks 4 and 5 both land on 1, value 1 stays and value 2 is gone.
        for (size_t i = 0; i < c.from.size(); ++i)
            AddKey(curve, c.from[i], static_cast<float>(i));
        TimeShiftScaleCurveFilter filter;
        filter.SetShift(FbxTimeValue(c.shift));
        filter.SetScale(c.scale);
        EXPECT_TRUE(filter.ApplyToCurve(curve, nullptr));
        std::vector<std::pair<int64_t, float>> got;
        for (int32_t i = 0; i < curve->KeyGetCount(); ++i)
            got.emplace_back(curve->KeyGetTime(i).Get(), curve->KeyGetValue(i));
        // Comparing whole lists also catches a duplicate key left at the end. In the case that
        // just fits, inf - 300 + 200 is inf - 100, so both keys stay apart.
        EXPECT_EQ(got, c.to);
    }
}

} // namespace
