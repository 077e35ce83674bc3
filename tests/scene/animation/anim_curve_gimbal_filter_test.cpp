#include "scene/animation/anim_curve_filter_fixture.h"

namespace {

using GimbleKillerTest = AnimCurveFilterTest;

TEST_F(GimbleKillerTest, WholeTurnBecomesNoTurn)
{
    FbxAnimCurveNode* cn = NodeFor("Lcl Rotation", {{{0, 0}, {1, 360}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}});
    ASSERT_NE(cn, nullptr);
    GimbleKillerCurveFilter filter;
    FbxReturnStatus status;
    EXPECT_TRUE(filter.NeedsApplyToCurveNode(cn, &status));
    ASSERT_TRUE(filter.ApplyToCurveNode(cn, &status));
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(Times(cn->GetCurve(a)), (std::vector<int64_t>{0, Sec(1)})) << a;
        EXPECT_EQ(Values(cn->GetCurve(a)), (std::vector<float>{0.0f, 0.0f})) << a;
    }
}

TEST_F(GimbleKillerTest, LargeTurnGetsKeysOnTheShortestPath)
{
    // Curves in no scene, applied directly.
    FbxAnimCurve* curves[3] = {Loose({{0, 0}, {1, 90}}), Loose({{0, 0}, {1, 0}}), Loose({{0, 0}, {1, 0}})};
    GimbleKillerCurveFilter filter;
    ASSERT_TRUE(filter.ApplyToCurves(curves, 3, nullptr));
    ASSERT_GT(curves[0]->KeyGetCount(), 2);
    // Halving 0.5, 0.25, 0.125, 0.0625: the first step small enough is 1/16 of the turn.
    EXPECT_EQ(curves[0]->KeyGetTime(1).Get(), Sec(0.0625));
    const int32_t last = curves[0]->KeyGetCount() - 1;
    EXPECT_EQ(curves[0]->KeyGetTime(last).Get(), Sec(1));
    EXPECT_NEAR(curves[0]->KeyGetValue(last), 90.0f, 1e-4);
    for (int32_t i = 1; i <= last; ++i) {
        // Each step is below the squared-distance threshold of 75 (a pure X turn: about 8.66 degrees).
        const double d = curves[0]->KeyGetValue(i) - curves[0]->KeyGetValue(i - 1);
        EXPECT_LT(d * d, 75.0) << i;
        EXPECT_NEAR(curves[1]->KeyGetValue(i), 0.0f, 1e-4) << i;
    }
}

TEST_F(GimbleKillerTest, RefusesWhatItCannotWalk)
{
    const std::vector<TimedValue> k = {{0, 0}, {1, 360}};
    struct Case {
        const char* name;
        const char* property;
        int32_t trsKind; // -1 keeps the node's own
        const char* message;
    };
    const Case cases[] = {
        {"quaternion rotation", "Lcl Rotation", kAnimCurveNodeQuaternion, "Quaternion rotation is not supported"},
        {"scaling", "Lcl Scaling", -1, "Not a Rotation node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimCurveNode* cn = NodeFor(c.property, {k, k, k});
        ASSERT_NE(cn, nullptr);
        if (c.trsKind >= 0)
            cn->SetTRSKind(c.trsKind);
        GimbleKillerCurveFilter filter;
        FbxReturnStatus status;
        EXPECT_FALSE(filter.NeedsApplyToCurveNode(cn, &status));
        EXPECT_FALSE(filter.ApplyToCurveNode(cn, &status));
        EXPECT_EQ(status.Code(), 1);
        EXPECT_EQ(Message(status), c.message);
        EXPECT_EQ(Values(cn->GetCurve(0)), (std::vector<float>{0, 360}));
    }

    GimbleKillerCurveFilter filter;
    FbxReturnStatus status;
    FbxAnimCurve* two[2] = {Loose({{0, 1}}), Loose({{0, 1}})};
    EXPECT_FALSE(filter.ApplyToCurves(two, 2, &status));
    EXPECT_EQ(Message(status), "Not enough animation curves");
    FbxAnimCurve* empty[3] = {Loose(), Loose({{0, 1}}), Loose({{0, 1}})};
    EXPECT_FALSE(filter.ApplyToCurves(empty, 3, &status));
    EXPECT_EQ(Message(status), "No keys");
}

} // namespace
