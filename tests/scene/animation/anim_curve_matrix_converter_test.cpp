/*
 * Runs a matrix converter filter over the translation, rotation and scaling curves of three curve
 * nodes and checks the resulting keys, static channel values, return value and status text. Each
 * test builds its curves with the fixture's helpers, sets up the filter, applies it and reads the
 * same curves back, since the filter works in place. Unrolling and key reduction are switched off
 * where exact sample keys are compared.
 */
#include "scene/animation/anim_curve_filter_fixture.h"

namespace {

using MatrixConverterTest = AnimCurveFilterTest;

// The members stand in the order in which the filter's node calls take them.
struct Nodes {
    FbxAnimCurveNode* t;
    FbxAnimCurveNode* r;
    FbxAnimCurveNode* s;
};

TEST_F(MatrixConverterTest, SourcePivotTranslationMovesTheTranslationCurves)
{
    Nodes n{NodeFor("Lcl Translation", {{{0, 0}, {1, 10}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}}),
            NodeFor("Lcl Rotation", {{{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}}),
            NodeFor("Lcl Scaling", {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}})};
    ASSERT_TRUE(n.t && n.r && n.s);
    MatrixConverterCurveFilter filter;
    FbxAffineMatrix44 offset;
    offset.SetTranslationRow(FbxVec4(1, 2, 3, 0));
    filter.SetSourceMatrix(0, offset);
    // Half a second over curves one second long gives three samples: 0, 0.5 and 1.
    filter.SetPeriod(FbxTimeValue(Sec(0.5)));
    filter.SetUnrollRotation(false);
    // With reduction on, the constant Y and Z curves could not be compared key by key.
    filter.SetReduceKeys(false);
    FbxReturnStatus status;
    EXPECT_TRUE(filter.NeedsApplyToCurveNodes(n.t, n.r, n.s, &status));
    ASSERT_TRUE(filter.ApplyToCurveNodes(n.t, n.r, n.s, &status));
    const std::vector<int64_t> times = {0, Sec(0.5), Sec(1)};
    EXPECT_EQ(Times(n.t->GetCurve(0)), times);
    // X runs linearly from 0 to 10, so the samples 0, 5 and 10 each gain the offset's 1.
    EXPECT_EQ(Values(n.t->GetCurve(0)), (std::vector<float>{1, 6, 11}));
    EXPECT_EQ(Values(n.t->GetCurve(1)), (std::vector<float>{2, 2, 2}));
    EXPECT_EQ(Values(n.t->GetCurve(2)), (std::vector<float>{3, 3, 3}));
    EXPECT_EQ(Values(n.s->GetCurve(0)), (std::vector<float>{1, 1, 1}));
    // The static values go through the same conversion.
    EXPECT_FLOAT_EQ(n.t->GetChannelValue(0, -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(n.t->GetChannelValue(2, -1.0f), 3.0f);
}

TEST_F(MatrixConverterTest, EqualSetsChangeNothingYetUnrollAndReductionRun)
{
    // No curve on translation Z: one is made for the conversion and removed again, keyless.
    Nodes n{NodeFor("Lcl Translation", {{{0, 5}, {1, 5}}, {{0, 5}, {1, 5}}}),
            NodeFor("Lcl Rotation", {{{0, 170}, {1, -170}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}}),
            NodeFor("Lcl Scaling", {{{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}})};
    ASSERT_TRUE(n.t && n.r && n.s);
    {
        // No matrix is set, so source and destination are equal, and no period is needed to get
        // past the checks.
        MatrixConverterCurveFilter filter;
        filter.SetUnrollRotation(false);
        filter.SetReduceKeys(false);
        FbxReturnStatus status;
        EXPECT_FALSE(filter.ApplyToCurveNodes(n.t, n.r, n.s, &status));
        EXPECT_EQ(Message(status), "No key were changed by filter");
        EXPECT_EQ(n.t->GetCurve(2), nullptr);
    }
    MatrixConverterCurveFilter filter;
    filter.SetPeriod(FbxTimeValue(Sec(1)));
    // False again, although keys do change here: unrolling and reduction do not count towards the
    // result. The status pointer may be null.
    EXPECT_FALSE(filter.ApplyToCurveNodes(n.t, n.r, n.s, nullptr));
    // -170 is more than half a turn from 170, so it becomes -170 + 360 = 190.
    EXPECT_EQ(Values(n.r->GetCurve(0)), (std::vector<float>{170, 190})); // unrolled
    EXPECT_EQ(n.t->GetCurve(0), nullptr);                               // reduced to nothing, removed
    EXPECT_FLOAT_EQ(n.t->GetChannelValue(0, -1.0f), 5.0f);             // its constant kept
    // Scaling goes from 1 to 2, so reduction needs both keys.
    EXPECT_EQ(n.s->GetCurve(0)->KeyGetCount(), 2);
}

TEST_F(MatrixConverterTest, Refusals)
{
    MatrixConverterCurveFilter filter;
    FbxReturnStatus status;
    FbxAnimCurve* two[2] = {Loose({{0, 1}}), Loose({{0, 1}})};
    EXPECT_FALSE(filter.ApplyToCurves(two, 2, &status));
    EXPECT_EQ(Message(status), "9 curves required");
    EXPECT_FALSE(filter.NeedsApplyToCurveNodes(nullptr, nullptr, nullptr, &status));

    // A period below one tick would never end the sampling: refused, curves untouched.
    FbxAnimCurve* nine[9];
    for (FbxAnimCurve*& c : nine)
        c = Loose({{0, 1}, {1, 2}});
    // The offset makes the two matrix sets differ, so the filter has to sample and its unset
    // period matters.
    FbxAffineMatrix44 offset;
    offset.SetTranslationRow(FbxVec4(1, 0, 0, 0));
    filter.SetSourceMatrix(0, offset);
    EXPECT_FALSE(filter.ApplyToCurves(nine, 9, &status));
    EXPECT_EQ(Message(status), "Bad period");
    EXPECT_EQ(Values(nine[0]), (std::vector<float>{1, 2}));
    // One tick over a second: refused before any change.
    filter.SetPeriod(FbxTimeValue(1));
    EXPECT_FALSE(filter.ApplyToCurves(nine, 9, &status));
    EXPECT_EQ(Message(status), "Too many samples");
    EXPECT_EQ(Values(nine[0]), (std::vector<float>{1, 2}));
}

} // namespace
