/*
 * Runs two filters that rescale key values in place: one divides the first curve of a pair by the
 * second, the other multiplies the keys in a time window by a factor. The tests get curves or a
 * curve node from the shared fixture, apply a filter, then read back times, values, tangents or
 * the status text.
 */
#include "scene/animation/anim_curve_filter_fixture.h"

namespace {

using ScaleFiltersTest = AnimCurveFilterTest;

TEST_F(ScaleFiltersTest, CompensationResamplesAtTheRateAndDividesByTheParent)
{
    struct Case {
        const char* name;
        double lastKey;
        float parent;
    };
    const int64_t period = FbxTimeValue::kTicksPerSecond / 30; // exact: 1539538600 ticks
    for (const Case& c : {Case{"keys at 0 and 1 s", 1.0, 2.0f}, Case{"last key past the grid", 1.02, 2.0f},
                          Case{"parent at 1", 1.0, 1.0f}, Case{"parent at 0", 1.0, 0.0f}}) {
        SCOPED_TRACE(c.name);
        FbxAnimCurve* k = Loose({{0, 3.0f}, {c.lastKey, 3.0f}});
        // The parent's last key is at 0.5 s, so samples after it depend on the curve holding its
        // last value.
        FbxAnimCurve* p = Loose({{0, c.parent}, {0.5, c.parent}});
        FbxAnimCurve* pair[2] = {k, p};
        ScaleCompensateCurveFilter filter;
        FbxReturnStatus status;
        ASSERT_TRUE(filter.ApplyToCurvePair(pair, 2, nullptr, &status));
        // Thirty periods fill one second and both ends count, giving 31 keys. With the last key at
        // 1.02 s, a further sample would fall at 1.033 s, so the count stays 31 and the old key
        // disappears.
        ASSERT_EQ(k->KeyGetCount(), 31);
        // A parent of 0 is divided as 1e-6, so 3 becomes 3,000,000 instead of infinity.
        const float expected = c.parent == 0.0f ? 3.0f / 1e-6f : 3.0f / c.parent;
        for (int32_t i = 0; i < 31; ++i) {
            EXPECT_EQ(k->KeyGetTime(i).Get(), i * period) << i;
            EXPECT_FLOAT_EQ(k->KeyGetValue(i), expected) << i;
        }
    }
}

TEST_F(ScaleFiltersTest, CompensationRefusals)
{
    ScaleCompensateCurveFilter filter;
    FbxReturnStatus status;
    FbxAnimCurve* k = Loose({{0, 3.0f}, {1, 3.0f}});
    EXPECT_FALSE(filter.ApplyToCurve(k, &status));
    EXPECT_EQ(Message(status), "This filter only works on 2 curves");
    FbxAnimCurve* one[1] = {k};
    EXPECT_FALSE(filter.ApplyToCurvePair(one, 1, nullptr, &status));
    EXPECT_EQ(Message(status), "This filter only works on 2 curves");
    FbxAnimCurve* noParent[2] = {k, nullptr};
    EXPECT_FALSE(filter.ApplyToCurvePair(noParent, 2, nullptr, &status));
    // Still two keys: the refusal came before any resampling.
    EXPECT_EQ(k->KeyGetCount(), 2);
}

TEST_F(ScaleFiltersTest, ScaleMultipliesTheWindowAndMirrorsTangentsWhenNegative)
{
    FbxAnimCurve* curve = Loose({{0, 1.0f}, {1, 2.0f}});
    // A broken user tangent: its sides are set independently.
    AddKey(curve, Sec(2), 3.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK);
    AddKey(curve, Sec(3), 4.0f);
    curve->KeySetRightDerivative(2, 0.5f);
    ASSERT_FLOAT_EQ(curve->KeyGetRightDerivative(2), 0.5f);
    ScaleCurveFilter filter;
    filter.SetScale(-1.0);
    // Both window ends are inclusive: the keys at 1 s and 2 s change sign, those at 0 s and 3 s
    // don't.
    filter.SetStartTime(FbxTimeValue(Sec(1)));
    filter.SetStopTime(FbxTimeValue(Sec(2)));
    ASSERT_TRUE(filter.ApplyToCurve(curve, nullptr));
    EXPECT_EQ(Values(curve), (std::vector<float>{1.0f, -2.0f, -3.0f, 4.0f}));
    EXPECT_FLOAT_EQ(curve->KeyGetRightDerivative(2), -0.5f);
}

TEST_F(ScaleFiltersTest, ScaleRefusesFactorsThatChangeNothing)
{
    for (double scale : {0.0, 1.0}) {
        ScaleCurveFilter filter;
        filter.SetScale(scale);
        FbxReturnStatus status;
        EXPECT_FALSE(filter.ApplyToCurve(Loose(), &status));
        EXPECT_EQ(status.Code(), 1);
        EXPECT_EQ(Message(status), "FilterScale, No key were changed by filter");
    }
}

TEST_F(ScaleFiltersTest, ScaleOnANodeScalesChannelValuesToo)
{
    FbxAnimCurveNode* cn = NodeFor("Lcl Scaling", {{{0, 2.0f}, {1, 4.0f}}});
    ASSERT_NE(cn, nullptr);
    // Channel 1 has no curve, so its stored value must be scaled instead: 3 * 0.5 = 1.5.
    cn->SetChannelValue(1, 3.0);
    ScaleCurveFilter filter;
    filter.SetScale(0.5);
    EXPECT_TRUE(filter.ApplyToCurveNode(cn, nullptr));
    EXPECT_EQ(Values(cn->GetCurve(0)), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_FLOAT_EQ(cn->GetChannelValue(1, 0.0f), 1.5f);
}

} // namespace
