#include "scene/animation/curve_node_fixture.h"
#include "scene/animation/legacy_curve_filters.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

using LegacyRotationFilterTest = KFCurveTest;

// A rotation node "R" (layer type 2) with channels "X", "Y", "Z" keyed at the given seconds.
NodePtr RotationNode(const std::vector<double>& seconds, const std::vector<std::array<float, 3>>& values,
                     int32_t layerType = 2)
{
    NodePtr r(CurveNode::Create("R", nullptr, layerType, 0));
    for (int32_t a = 0; a < 3; ++a) {
        CurveNode* c = CurveNode::Create(a == 0 ? "X" : a == 1 ? "Y" : "Z", nullptr, 0, 0);
        r->AddChild(c);
        c->SetCurve(KFCurve::Create(), true);
        for (size_t i = 0; i < seconds.size(); ++i)
            c->GetCurve()->KeyAdd(Sec(seconds[i]), KeyOf(Sec(seconds[i]), values[i][a]));
    }
    return r;
}

KFCurve* Channel(const NodePtr& n, int32_t a)
{
    return n->GetChild(a)->GetCurve();
}

} // namespace

TEST_F(LegacyRotationFilterTest, GimbalKillerHalvesUntilTheStepIsSmallOrShort)
{
    // A real 90-degree turn about X between two keys 1 ms apart: one key in the middle, since the
    // next halving would fall under 1/1200 s.
    NodePtr n = RotationNode({0, 0.001}, {{0, 0, 0}, {90, 0, 0}});
    KFCurveGimbleKillerFilter f;
    ASSERT_TRUE(f.ApplyToNode(n.get(), true)) << f.GetStatus().Message();
    KFCurve* x = Channel(n, 0);
    ASSERT_EQ(x->GetKeyCount(), 3);
    EXPECT_EQ(x->KeyGetTime(1), std::llround(0.0005 * 46186158000.0));
    EXPECT_NEAR(x->KeyGetValue(1), 45.0, 1e-4);
    EXPECT_NEAR(Channel(n, 1)->KeyGetValue(1), 0.0, 1e-4);
    EXPECT_EQ(x->KeyGetTime(2), Sec(0.001));
    EXPECT_EQ(x->KeyGetFlags(1) & 0x7F0E, 0x2108u); // cubic, auto, time independent

    // One second apart: the first inserted key is at s = 1/16 (the first mid under sqrt(75)
    // degrees of the start), and more keys follow up to the second key.
    NodePtr slow = RotationNode({0, 1}, {{0, 0, 0}, {90, 0, 0}});
    ASSERT_TRUE(f.ApplyToNode(slow.get(), true));
    KFCurve* sx = Channel(slow, 0);
    EXPECT_GT(sx->GetKeyCount(), 3);
    EXPECT_EQ(sx->KeyGetTime(1), std::llround(0.0625 * 46186158000.0));
    // The partial quaternion (s·q.xyz, s·q.w + 1 - s) of q = 90 degrees about X, s = 1/16.
    const double s = 1.0 / 16.0, h = std::sqrt(0.5);
    EXPECT_NEAR(sx->KeyGetValue(1), 2.0 * std::atan(s * h / (s * h + 1.0 - s)) * 180.0 / M_PI, 1e-3);
    for (int32_t i = 1; i < sx->GetKeyCount(); ++i) {
        EXPECT_LT(sx->KeyGetTime(i - 1), sx->KeyGetTime(i));
        const double step = sx->KeyGetValue(i) - sx->KeyGetValue(i - 1);
        EXPECT_LT(step * step, 75.0 + 1e-3) << i;
    }
    EXPECT_EQ(sx->KeyGetTime(sx->GetKeyCount() - 1), Sec(1));
}

TEST_F(LegacyRotationFilterTest, SameOrientationWrittenTwiceIsUnrolled)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "gimbal killer" : "unroll");
        NodePtr n = RotationNode({0, 1}, {{0, 0, 0}, {360, 0, 0}});
        KFCurveGimbleKillerFilter g;
        KFCurveUnrollFilter u;
        KFCurveFilter& f = which == 0 ? static_cast<KFCurveFilter&>(g) : u;
        ASSERT_TRUE(f.ApplyToNode(n.get(), true));
        ASSERT_EQ(Channel(n, 0)->GetKeyCount(), 2);
        EXPECT_NEAR(Channel(n, 0)->KeyGetValue(1), 0.0, 1e-4);
        EXPECT_EQ(Channel(n, 0)->KeyGetTime(1), Sec(1));
    }
}

TEST_F(LegacyRotationFilterTest, WindowInTheMiddleLeavesTheOuterKeys)
{
    // Negative key times and a window over time 0 where no key is: the rewritten keys start at
    // the window's first key, so nothing appears at 0. Keys before the window stay; the key
    // after it follows the whole turn taken off inside.
    const std::vector<double> t = {-4, -3, -2, -1, 1};
    NodePtr n = RotationNode(t, {{0, 0, 0}, {5, 0, 0}, {370, 0, 0}, {375, 0, 0}, {380, 0, 0}});
    KFCurveGimbleKillerFilter f;
    f.SetStartTime(Sec(-2.5));
    f.SetStopTime(Sec(0.5));
    ASSERT_TRUE(f.ApplyToNode(n.get(), true)) << f.GetStatus().Message();
    const float want[5] = {0, 5, 10, 15, 20};
    for (int32_t a = 0; a < 3; ++a) {
        KFCurve* c = Channel(n, a);
        ASSERT_EQ(c->GetKeyCount(), 5);
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(c->KeyGetTime(i), Sec(t[i]));
            EXPECT_NEAR(c->KeyGetValue(i), a == 0 ? want[i] : 0.0f, 1e-3) << i;
        }
    }
}

TEST_F(LegacyRotationFilterTest, UnrollBringsTheFirstKeyNearZero)
{
    NodePtr n = RotationNode({0, 1, 2}, {{720, 0, 0}, {370, 0, 0}, {-350, 0, 0}});
    KFCurveUnrollFilter f;
    ASSERT_TRUE(f.ApplyToNode(n.get(), true));
    const float expected[3] = {0, 10, 10};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(Channel(n, 0)->KeyGetValue(i), expected[i], 1e-3) << i;

    // Through three bare curves.
    CurvePtr c[3] = {CurveOf({{0, 10}, {1, 350}}), CurveOf({{0, 0}, {1, 0}}), CurveOf({{0, 0}, {1, 0}})};
    KFCurve* curves[3] = {c[0].get(), c[1].get(), c[2].get()};
    EXPECT_TRUE(f.ApplyToCurves(curves, 3));
    EXPECT_NEAR(c[0]->KeyGetValue(1), -10.0, 1e-3);
}

TEST_F(LegacyRotationFilterTest, RefusalsChangeNothing)
{
    struct Case {
        int which; // 0 gimbal killer, 1 unroll
        int32_t layerType;
        bool dropChild;
        const char* message;
    } cases[] = {
        {0, 1, false, "Not a Rotation node"},
        {0, 2, true, "CurveNode does not have 3 childs"},
        {1, 1, false, "Works only on rotation CurveNodes"},
        {1, 2, true, "Works only on rotation CurveNodes"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        NodePtr n = RotationNode({0, 1}, {{0, 0, 0}, {300, 0, 0}}, k.layerType);
        if (k.dropChild)
            n->DeleteChild(2);
        KFCurveGimbleKillerFilter g;
        KFCurveUnrollFilter u;
        KFCurveFilter& f = k.which == 0 ? static_cast<KFCurveFilter&>(g) : u;
        EXPECT_FALSE(f.ApplyToNode(n.get(), true));
        EXPECT_EQ(f.GetStatus().Code(), 1);
        EXPECT_STREQ(f.GetStatus().Message(), k.message);
        EXPECT_EQ(Channel(n, 0)->KeyGetValue(1), 300.0f);
    }

    NodePtr empty = RotationNode({}, {});
    KFCurveGimbleKillerFilter g;
    EXPECT_FALSE(g.ApplyToNode(empty.get(), true));
    EXPECT_STREQ(g.GetStatus().Message(), "No keys");
    KFCurveUnrollFilter u;
    EXPECT_FALSE(u.ApplyToNode(empty.get(), true));
    EXPECT_STREQ(u.GetStatus().Message(), "No key to be filtered");

    CurvePtr c = NewCurve();
    KFCurve* two[2] = {c.get(), c.get()};
    EXPECT_FALSE(g.ApplyToCurves(two, 2));
    EXPECT_STREQ(g.GetStatus().Message(), "Need 3 KFCurve to apply a gimble killer filter");
    EXPECT_FALSE(u.ApplyToCurve(*c));
    EXPECT_STREQ(u.GetStatus().Message(), "Works only on rotation CurveNodes");
}

TEST_F(LegacyRotationFilterTest, PathQualityComparesTheTurnWithTheEulerStep)
{
    const double zero[3] = {0, 0, 0}, ten[3] = {10, 0, 0}, flip[3] = {180, 180, 180};
    EXPECT_EQ(KFCurveUnrollFilter::PathQuality(zero, zero), 100.0);
    EXPECT_NEAR(KFCurveUnrollFilter::PathQuality(zero, ten), 1.0, 1e-9); // angle 10, distance 10
    // (180, 180, 180) is the identity: a large Euler step with no real turn.
    EXPECT_NEAR(KFCurveUnrollFilter::PathQuality(zero, flip), 0.0, 1e-9);
}

TEST_F(LegacyRotationFilterTest, KeysAtTheEndsOfTheTimeRange)
{
    // X turns 0, 170, -170 at one tick inside both ends of the time range and at 0.
    const int64_t times[] = {kNearMinusInfinite, 0, kNearInfinite};
    const float x[] = {0, 170, -170};
    for (const bool gimbal : {false, true}) {
        SCOPED_TRACE(gimbal ? "gimbal killer" : "unroll");
        NodePtr n = RotationNode({}, {});
        for (int32_t a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                Channel(n, a)->KeyAdd(times[k], KeyOf(times[k], a == 0 ? x[k] : 0.0f, KFCURVE_INTERPOLATION_LINEAR, 0));
        KFCurveGimbleKillerFilter killer;
        KFCurveUnrollFilter unroll;
        KFCurveFilter& f = gimbal ? static_cast<KFCurveFilter&>(killer) : unroll;
        f.SetStartTime(FbxTimeValue::kMinusInfiniteTicks);
        f.SetStopTime(FbxTimeValue::kInfiniteTicks);
        ASSERT_TRUE(f.ApplyToNode(n.get(), true)) << f.GetStatus().Message();
        KFCurve* c = Channel(n, 0);
        ASSERT_GE(c->GetKeyCount(), 3);
        EXPECT_EQ(c->KeyGetTime(0), kNearMinusInfinite);
        EXPECT_EQ(c->KeyGetTime(c->GetKeyCount() - 1), kNearInfinite);
        for (int32_t k = 1; k < c->GetKeyCount(); ++k) {
            EXPECT_LT(c->KeyGetTime(k - 1), c->KeyGetTime(k)) << k;
            EXPECT_LT(std::fabs(c->KeyGetValue(k) - c->KeyGetValue(k - 1)), 180.0f) << k;
        }
        EXPECT_NEAR(c->Evaluate(0), 170.0f, 1e-3f);
        // -170 is 190, the closer to 170.
        EXPECT_NEAR(c->KeyGetValue(c->GetKeyCount() - 1), 190.0f, 1e-3f);
    }
}
