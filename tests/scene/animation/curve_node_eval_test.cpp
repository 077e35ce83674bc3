/*
 * Evaluates trees of curve nodes and compares the numbers with results worked out by hand. A node
 * writes the values of its channels in child order into an array and returns the position after
 * the last one; on the way a time warp may replace the time, a rotation mode may interpolate
 * through quaternions, and further layers may be added, multiplied or composed. Cached evaluation
 * can return an earlier result, so tests that change a curve have to tell it apart from plain
 * evaluation. The remaining tests cover the quaternion and Euler angle helpers that the rotations
 * build on.
 */
#include "scene/animation/curve_node_fixture.h"

#include <cmath>
#include <limits>

namespace {

using CurveNodeEvalTest = KFCurveTest;

// An "R" node whose X channel turns from 0 to 90 degrees between 0 s and 1 s.
NodePtr QuarterTurn(uint16_t mode, uint32_t interpolation = KFCURVE_INTERPOLATION_CUBIC)
{
    // Y and Z get no keys and stay at 0, so the result is a pure turn about X and can be read off
    // as one angle.
    NodePtr r = TypedNode("Lcl Rotation", "R");
    Key(r.get(), 0, 0, 0.0f, interpolation);
    Key(r.get(), 0, 1, 90.0f, interpolation);
    r->SetRotationInterpolationMode(mode);
    return r;
}

} // namespace

// A parent without a curve writes its children one after another, each child its own X, Y and Z.
// The default values show the order: 1 to 3, then 11 to 13, then 21 to 23.
TEST_F(CurveNodeEvalTest, TreeOrderOfTranslationRotationScaling)
{
    NodePtr root(CurveNode::Create("root", nullptr, 0, 0));
    const char* types[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    for (int i = 0; i < 3; ++i) {
        CurveNode* n = CurveNode::CreateTyped(TypeOf(types[i]), types[i]);
        n->CreateMissingCurves();
        Defaults(n, {10.0 * i + 1, 10.0 * i + 2, 10.0 * i + 3});
        root->AddChild(n);
    }
    ASSERT_EQ(root->GetValueCount(), 9);
    double out[9];
    EXPECT_EQ(root->Evaluate(out, Sec(1)), out + 9);
    const double expected[9] = {1, 2, 3, 11, 12, 13, 21, 22, 23};
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(out[i], expected[i]) << i;

    // Nine values do not fit the node cache: cached evaluation follows the curves.
    double cached[9 + 1];
    // A tenth element serves as a guard: it must still be -1 at the end, which shows that nothing
    // is written past the nine values.
    cached[9] = -1;
    root->EvaluateCached(cached, Sec(1));
    // With this flag a node that holds a cache would answer for any time and still give 23 for
    // scaling Z. The root holds none, so the new default of 99 comes through.
    root->SetFlag(CurveNode::kFlagCacheAnyTime, true);
    root->GetChild(2)->GetChild(2)->GetCurve()->SetDefaultValue(99.0f);
    EXPECT_EQ(root->EvaluateCached(cached, Sec(2)), cached + 9);
    EXPECT_DOUBLE_EQ(cached[8], 99.0);
    EXPECT_DOUBLE_EQ(cached[9], -1.0);
    EXPECT_FALSE(root->HasCachedValue());
    // The children (three values each) do use theirs.
    EXPECT_TRUE(root->GetChild(0)->HasCachedValue());
}

// Evaluate reads the curves each time, whereas EvaluateCached repeats its last result for the same
// time, even after a key has changed. The any-time flag extends this to other times, until the
// cache is reset.
TEST_F(CurveNodeEvalTest, CacheAnswersUntilReset)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    Key(t.get(), 0, 0, 0.0f);
    Key(t.get(), 0, 2, 20.0f);
    double out[3];
    t->EvaluateCached(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[0], 10.0);
    t->GetChild(0)->GetCurve()->KeySetValue(1, 40.0f);
    t->EvaluateCached(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[0], 10.0); // cached
    t->Evaluate(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[0], 20.0); // uncached
    t->EvaluateCached(out, Sec(0.5));
    // This 10 is a new result: at 0.5 s the curve has gone a quarter of the way from 0 to 40. It
    // only happens to equal the value cached for 1 s.
    EXPECT_DOUBLE_EQ(out[0], 10.0);
    t->SetFlag(CurveNode::kFlagCacheAnyTime, true);
    t->EvaluateCached(out, Sec(2));
    EXPECT_DOUBLE_EQ(out[0], 10.0); // the cache answers at any time
    t->ResetCandidates(0, true);
    t->EvaluateCached(out, Sec(2));
    // The flag is still set, but the reset has emptied the cache, so the key value 40 at 2 s is
    // read from the curve.
    EXPECT_DOUBLE_EQ(out[0], 40.0);
}

// Turning from 0 to 90 degrees about one axis, modes 1 to 4 all pass through 45 degrees half way,
// and mode 2 turns at constant speed: 22.5 degrees after a quarter. Mode 0 leaves each channel to
// its own curve.
TEST_F(CurveNodeEvalTest, RotationModesHalfWay)
{
    struct Case {
        uint16_t mode;
        double seconds;
        double x; // NaN: the X channel's own value
    } cases[] = {
        {2, 0.5, 45}, {3, 0.5, 45}, {4, 0.5, 45},
        {2, 0.25, 22.5},
        {0, 0.5, std::numeric_limits<double>::quiet_NaN()},
        {0, 0.25, std::numeric_limits<double>::quiet_NaN()},
        {1, 0.5, 45},
        {2, 1.0, 90}, {2, 0.0, 0},
    };
    for (const Case& c : cases) {
        NodePtr r = QuarterTurn(c.mode);
        double out[3];
        ASSERT_EQ(r->Evaluate(out, Sec(c.seconds)), out + 3);
        // NaN marks the rows whose expected value is taken from the X curve itself. It has to be
        // found with isnan, because NaN compares unequal even to itself.
        const double expected =
            std::isnan(c.x) ? r->GetChild(0)->GetCurve()->Evaluate(Sec(c.seconds)) : c.x;
        EXPECT_NEAR(out[0], expected, 1e-6) << "mode " << c.mode << " at " << c.seconds;
        EXPECT_NEAR(out[1], 0, 1e-6);
        EXPECT_NEAR(out[2], 0, 1e-6);
    }
    // With one key on X the mode does not apply.
    NodePtr single = TypedNode("Lcl Rotation", "R");
    Key(single.get(), 0, 0, 30.0f);
    Key(single.get(), 1, 0, 0.0f);
    Key(single.get(), 1, 1, 10.0f);
    single->SetRotationInterpolationMode(2);
    double out[3];
    single->Evaluate(out, Sec(0.5));
    EXPECT_DOUBLE_EQ(out[0], 30.0);
    EXPECT_NEAR(out[1], single->GetChild(1)->GetCurve()->Evaluate(Sec(0.5)), 1e-9);
}

// In mode 1 the tangents of the keys decide how far the turn has got. The weight of the second key
// comes from a Bezier curve, and the result is a normalised blend of quaternions, not a turn at
// constant speed.
TEST_F(CurveNodeEvalTest, CubicModeFollowsTheKeysTangents)
{
    auto degrees = [](double weightOfSecond) {
        // Angle of the blend (1 - w)·identity + w·(90 degrees about X), normalised.
        const double h = std::sqrt(0.5);
        // The blend has x = w·h and a real part of (1 - w) + w·h. The angle depends on their ratio
        // alone, so no division by the length is needed. A weight of 0.25 gives about 21.6
        // degrees, not 22.5.
        return 2 * std::atan2(weightOfSecond * h, (1 - weightOfSecond) + weightOfSecond * h) * 180 / M_PI;
    };
    // Linear keys: a plain blend of the two quaternions.
    NodePtr linear = QuarterTurn(1, KFCURVE_INTERPOLATION_LINEAR);
    double out[3];
    linear->Evaluate(out, Sec(0.25));
    EXPECT_NEAR(out[0], degrees(0.25), 1e-6);

    // Flat user tangents: the control points sit on the keys, a Bezier weight of 0.15625 at 1/4.
    NodePtr flat = TypedNode("Lcl Rotation", "R");
    for (auto [t, v] : {std::pair{0.0, 0.0f}, std::pair{1.0, 90.0f}})
        flat->GetChild(0)->GetCurve()->KeyAdd(Sec(t), KeyOf(Sec(t), v, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER));
    flat->SetRotationInterpolationMode(1);
    flat->Evaluate(out, Sec(0.25));
    // With both control points on the keys the second key weighs 3·(1 - t)·t² + t³. At t = 1/4
    // this is 0.140625 + 0.015625 = 0.15625, or about 13.2 degrees.
    EXPECT_NEAR(out[0], degrees(0.15625), 1e-5);
    double q1[4], c1[4], c2[4], q2[4];
    ASSERT_TRUE(flat->GetRotationControlPoints(Sec(0.25), q1, c1, c2, q2));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c1[i], q1[i], 1e-6);
        EXPECT_NEAR(c2[i], q2[i], 1e-6);
    }
    // TCB keys are evaluated the same way and stay on the key values at the ends.
    NodePtr tcb = TypedNode("Lcl Rotation", "R");
    // The third key gives the middle one a neighbour on either side. KeyAdd returns the index of
    // the new key, which the TCB call then needs.
    for (auto [t, v] : {std::pair{0.0, 0.0f}, std::pair{1.0, 90.0f}, std::pair{2.0, 90.0f}}) {
        int32_t i = tcb->GetChild(0)->GetCurve()->KeyAdd(Sec(t), KeyOf(Sec(t), v));
        tcb->GetChild(0)->GetCurve()->KeySetTCB(i, Sec(t), v, 0, 0, 0);
    }
    tcb->SetRotationInterpolationMode(1);
    tcb->Evaluate(out, Sec(0.999));
    EXPECT_NEAR(out[0], 90, 0.5);
    tcb->Evaluate(out, Sec(1.5));
    EXPECT_TRUE(std::isfinite(out[0]));
}

// With constant keys mode 4 must not interpolate at all: the first key's 0 holds until the second
// key. In the "next" variant the interval takes the value of the key at its end, so 90 applies at
// once.
TEST_F(CurveNodeEvalTest, ConstantKeyHoldsInTangentDependentMode)
{
    NodePtr r = QuarterTurn(4, KFCURVE_INTERPOLATION_CONSTANT);
    double out[3];
    r->Evaluate(out, Sec(0.5));
    EXPECT_NEAR(out[0], 0, 1e-6);
    r->GetChild(0)->GetCurve()->KeySetConstantMode(0, KFCURVE_CONSTANT_NEXT);
    r->Evaluate(out, Sec(0.5));
    EXPECT_NEAR(out[0], 90, 1e-6);
}

// A rotation is computed for the three channels together, yet a channel asked on its own must find
// its part. Cached evaluation of the parent therefore leaves the value and its time in the channel
// as well.
TEST_F(CurveNodeEvalTest, CachedRotationFillsTheChannelCaches)
{
    NodePtr r = QuarterTurn(2);
    double out[3];
    r->EvaluateCached(out, Sec(0.5));
    double channel[1];
    ASSERT_NE(r->GetChild(0)->GetCachedValues(channel), nullptr);
    EXPECT_NEAR(channel[0], 45, 1e-6);
    EXPECT_EQ(r->GetChild(0)->GetCachedTime(), Sec(0.5));
}

// The value of the warp's curve, in seconds, is used as the time in place of the one passed in. X
// rises from 0 to 100 in 10 s, so a warp value of 2.5 gives 25. Times beyond the keys give the
// value of the nearest end key.
TEST_F(CurveNodeEvalTest, TimeWarpReplacesTheTime)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    Key(t.get(), 0, 0, 0.0f);
    Key(t.get(), 0, 10, 100.0f);
    CurveNode* warp = CurveNode::Create("warp", TypeOf("TimeWarp"), 0, 0);
    warp->SetCurve(KFCurve::Create(), true);
    ASSERT_TRUE(t->SetTimeWarp(warp));
    struct Case {
        double seconds; // the warp's value
        double x;
    } cases[] = {
        {2.5, 25}, {0, 0}, {1e300, 100}, {-1e300, 0},
        {std::numeric_limits<double>::infinity(), 100},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        warp->GetCurve()->SetDefaultValue(static_cast<float>(c.seconds));
        // Two different times are passed in and must give the same result, since the warp is
        // constant and the original time no longer counts.
        for (double at : {0.0, 7.0}) {
            double out[3];
            t->Evaluate(out, Sec(at));
            EXPECT_NEAR(out[0], c.x, 1e-3) << c.seconds;
        }
    }
    // 1e30 seconds is finite as a float but far beyond what a 64-bit tick count can hold. The
    // conversion has to stop at the infinite tick values instead of overflowing.
    warp->GetCurve()->SetDefaultValue(1e30f);
    EXPECT_EQ(t->WarpTime(0, false), FbxTimeValue::kInfiniteTicks);
    warp->GetCurve()->SetDefaultValue(-1e30f);
    EXPECT_EQ(t->WarpTime(0, false), FbxTimeValue::kMinusInfiniteTicks);
}

// How layers combine depends on the type of the node: translations add, scalings multiply and
// rotations compose. The rotation row turns about Z in both layers, so 30 and 15 degrees simply
// make 45.
TEST_F(CurveNodeEvalTest, LayersSumMultiplyAndCompose)
{
    struct Case {
        const char* type;
        double base[3];
        double layer[3];
        double expected[3];
    } cases[] = {
        {"Lcl Translation", {1, 2, 3}, {10, 20, 30}, {11, 22, 33}},
        {"Lcl Scaling", {2, 3, 4}, {0.5, 2, 3}, {1, 6, 12}},
        {"Lcl Rotation", {0, 0, 30}, {0, 0, 15}, {0, 0, 45}},
    };
    for (const Case& c : cases) {
        NodePtr n = TypedNode(c.type, "n");
        Defaults(n.get(), {c.base[0], c.base[1], c.base[2]});
        CurveNode* layer = n->CreateLayer(1, true);
        ASSERT_NE(layer, nullptr) << c.type;
        EXPECT_EQ(layer->GetTopNode(), n.get());
        Defaults(layer, {c.layer[0], c.layer[1], c.layer[2]});
        double out[3];
        ASSERT_EQ(n->Evaluate(out, 0), out + 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-9) << c.type << " " << i;
        // Each layer alone.
        ASSERT_EQ(n->EvaluateLayer(out, 0, 1), out + 3);
        EXPECT_NEAR(out[0], c.layer[0], 1e-9);
        n->EvaluateLayer(out, 0, 0);
        EXPECT_NEAR(out[2], c.base[2], 1e-9);
    }

    // A scaling node with its own curve multiplies its own value.
    NodePtr s(CurveNode::Create("s", TypeOf("Number"), kCurveNodeLayerScaling, 0));
    s->SetCurve(KFCurve::Create(), true);
    s->GetCurve()->SetDefaultValue(3.0f);
    CurveNode* sl = s->CreateLayer(1, true);
    ASSERT_NE(sl, nullptr);
    // A new scaling layer starts at 1, so creating it does not change the product; a start at 0
    // would collapse the result to zero.
    EXPECT_FLOAT_EQ(sl->GetCurve()->GetDefaultValue(), 1.0f); // neutral scale
    sl->GetCurve()->SetDefaultValue(4.0f);
    double v[1];
    s->Evaluate(v, 0);
    EXPECT_DOUBLE_EQ(v[0], 12.0);
}

// A quaternion node has four channels, x, y, z and w, but its value count is 3, because it writes
// Euler angles in degrees. An array of three is therefore enough for its output.
TEST_F(CurveNodeEvalTest, QuaternionNodeWritesEulerAngles)
{
    NodePtr q = TypedNode("Lcl Rotation", "Q");
    q->SetLayerType(kCurveNodeLayerQuaternion);
    ASSERT_EQ(q->GetChildCount(), 4);
    const double h = std::sqrt(0.5);
    Defaults(q.get(), {h, 0, 0, h}); // 90 degrees about X
    ASSERT_EQ(q->GetValueCount(), 3);
    double out[3];
    ASSERT_EQ(q->Evaluate(out, 0), out + 3);
    EXPECT_NEAR(out[0], 90, 1e-4);
    EXPECT_NEAR(out[1], 0, 1e-4);
    EXPECT_NEAR(out[2], 0, 1e-4);

    // A layer composes by quaternion product: another 90 degrees about X.
    CurveNode* layer = q->CreateLayer(1, true);
    ASSERT_NE(layer, nullptr);
    double neutral[4];
    layer->GetDefaultValues(neutral);
    // A new layer starts as the identity, w = 1 and the rest 0, which leaves the product
    // unchanged.
    EXPECT_EQ(neutral[3], 1.0);
    EXPECT_EQ(neutral[0], 0.0);
    Defaults(layer, {h, 0, 0, h});
    q->Evaluate(out, 0);
    // Two turns of 90 degrees make 180, and as -180 is the same rotation, the sign is left open.
    EXPECT_NEAR(std::fabs(out[0]), 180, 1e-3);
}

TEST_F(CurveNodeEvalTest, QuaternionHelpers)
{
    const double h = std::sqrt(0.5);
    const double q[4] = {h, 0, 0, h}, minus[4] = {-h, 0, 0, -h}, id[4] = {0, 0, 0, 1};
    double r[4];
    QuatSlerp(r, q, q, 0.3);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r[i], q[i], 1e-12);
    // q and -q stand for the same rotation. Half way between them the result must still be q,
    // where a plain blend would cancel to zero.
    QuatSlerp(r, q, minus, 0.5);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r[i], q[i], 1e-12);
    QuatSlerp(r, id, q, 0.5); // 45 degrees about X
    EXPECT_NEAR(r[0], std::sin(M_PI / 8), 1e-12);
    EXPECT_NEAR(r[3], std::cos(M_PI / 8), 1e-12);
    QuatDouble(r, id, q); // 2(a·b)b − a
    // Doubling carries the turn from a to b on by the same angle. With a·b = h the result is
    // 2h·(h, 0, 0, h) - (0, 0, 0, 1) = (1, 0, 0, 0), a turn of 180 degrees about X.
    EXPECT_NEAR(r[0], 1, 1e-12);
    EXPECT_NEAR(r[3], 0, 1e-12);
    const double c0[2] = {0, 0}, c1[2] = {1, 3}, c2[2] = {2, 3}, c3[2] = {3, 0};
    // The last argument is the number of components, so only r[0] and r[1] are written. At 0.5 the
    // weights are 1, 3, 3 and 1 eighths: (0 + 3 + 6 + 3) / 8 = 1.5 and (0 + 9 + 9 + 0) / 8 = 2.25.
    QuatLerpBezier(r, c0, c1, c2, c3, 0.5, 2);
    EXPECT_DOUBLE_EQ(r[0], 1.5);
    EXPECT_DOUBLE_EQ(r[1], 2.25);
    EXPECT_DOUBLE_EQ(VecDot(c1, c2, 2), 11.0);
}

// The offset is what has to be added to the angles to bring them next to the reference, here in
// whole turns: 170 - 720 = -550. The return value is compared with flip, which is false in these
// rows.
TEST_F(CurveNodeEvalTest, EulerOffsetsAndContinuity)
{
    NodePtr r = TypedNode("Lcl Rotation", "R");
    struct Case {
        double angles[3];
        double reference[3];
        bool flip;
        double offset[3];
    } cases[] = {
        {{10, 0, 0}, {370, 0, 0}, false, {360, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}, false, {0, 0, 0}},
        {{0, 0, 170}, {0, 0, -550}, false, {0, 0, -720}},
    };
    for (const Case& c : cases) {
        double offset[3];
        EXPECT_EQ(r->GetEulerOffset(offset, c.angles, c.reference), c.flip);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(offset[i], c.offset[i]) << i;
    }

    // Appending with continuity keeps the angle near the previous key.
    const double first[3] = {350, 0, 0}, next[3] = {5, 0, 0};
    r->AppendKeys(Sec(0), first, false);
    r->AppendKeys(Sec(1), next, true);
    // The second key is given as 5 degrees, but the previous one is at 350. A full turn is added
    // so that the curve moves on by 15 degrees to 365 and does not run back by 345.
    EXPECT_FLOAT_EQ(r->GetChild(0)->GetCurve()->KeyGetValue(1), 365.0f);
}

// For linear keys the control points divide the straight line between the two key quaternions into
// thirds and are not normalised. From x = 0 to x = h this gives h / 3 and 2h / 3. There are no
// control points exactly on a key, nor in mode 0.
TEST_F(CurveNodeEvalTest, RotationControlPointsOfLinearKeys)
{
    NodePtr r = QuarterTurn(2, KFCURVE_INTERPOLATION_LINEAR);
    double q1[4], c1[4], c2[4], q2[4];
    ASSERT_TRUE(r->GetRotationControlPoints(Sec(0.5), q1, c1, c2, q2));
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(q1[3], 1, 1e-9);
    EXPECT_NEAR(q2[0], h, 1e-9);
    EXPECT_NEAR(c1[0], h / 3, 1e-9);
    EXPECT_NEAR(c2[0], 2 * h / 3, 1e-9);
    EXPECT_FALSE(r->GetRotationControlPoints(Sec(1), q1, c1, c2, q2)); // on a key
    r->SetRotationInterpolationMode(0);
    EXPECT_FALSE(r->GetRotationControlPoints(Sec(0.5), q1, c1, c2, q2));
}

TEST_F(CurveNodeEvalTest, RotationModesSurviveExtremeKeyTimes)
{
    // Key times from a file can sit near the ends of the tick range.
    const int64_t far = INT64_C(4000000000000000000);
    // The keys are 8·10^18 ticks apart, which still fits into int64_t with its limit near
    // 9.22·10^18, but twice that distance would not. Every mode and tangent type has to get
    // through without producing an infinite or undefined angle.
    for (uint16_t mode : {1, 2, 3, 4}) {
        for (uint32_t mode2 : {KFCURVE_TANGENT_AUTO, KFCURVE_TANGENT_USER, KFCURVE_TANGENT_TCB}) {
            NodePtr r = TypedNode("Lcl Rotation", "R");
            KFCurve* x = r->GetChild(0)->GetCurve();
            x->KeyAdd(-far, KeyOf(-far, 0.0f, KFCURVE_INTERPOLATION_CUBIC, mode2));
            x->KeyAdd(far, KeyOf(far, 90.0f, KFCURVE_INTERPOLATION_CUBIC, mode2));
            r->GetChild(1)->GetCurve()->KeyAdd(-far, KeyOf(-far, 10.0f, KFCURVE_INTERPOLATION_CUBIC, mode2));
            r->SetRotationInterpolationMode(mode);
            double out[3];
            // The middle of the interval is tried along with the times one tick inside either key,
            // where the position between the keys is almost exactly 0 or 1.
            for (int64_t at : {int64_t(0), -far + 1, far - 1}) {
                ASSERT_EQ(r->Evaluate(out, at), out + 3);
                EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << mode << " " << at;
            }
        }
    }
}
