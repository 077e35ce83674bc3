/*
 * Checks the filter that rewrites Euler rotation keys so that each stays close to the one before
 * it, for instance 190 degrees instead of -170. It works on exactly three curves, X, Y and Z,
 * passed directly or through a rotation curve node, and both routes are tested. Unrolling may
 * change angles but not orientations, so one test compares rotation matrices built here by hand,
 * independently of the library. The remaining tests cover refusals, the path measure and keys near
 * both ends of the time range.
 */
#include "scene/animation/anim_curve_filter_fixture.h"

#include <array>
#include <cmath>
#include <random>

namespace {

using UnrollTest = AnimCurveFilterTest;
using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 Product(const Matrix3& a, const Matrix3& b)
{
    // The zero initialiser is needed because the loops add into each element.
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Rotation about X first, then Y, then Z (degrees), written out by hand.
Matrix3 RotationXYZ(double x, double y, double z)
{
    const double d = 3.14159265358979323846 / 180.0;
    const double cx = std::cos(x * d), sx = std::sin(x * d), cy = std::cos(y * d), sy = std::sin(y * d);
    const double cz = std::cos(z * d), sz = std::sin(z * d);
    const Matrix3 rx = {{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
    const Matrix3 ry = {{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    const Matrix3 rz = {{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
    // These matrices act on column vectors, so the rightmost factor is applied first: X, then Y,
    // then Z.
    return Product(rz, Product(ry, rx));
}

TEST_F(UnrollTest, KeysTakeTheTripleClosestToThePreviousKey)
{
    struct Case {
        const char* name;
        std::vector<float> x, expected;
    };
    // After 170, the key at -170 is 340 degrees away, but 190 is the same angle and just 20 away.
    // With several keys the first is brought near zero, so 350 becomes -10 and 355 follows as -5.
    // A single key has no neighbour and keeps its 350.
    const Case cases[] = {
        {"through 180", {170, -170, 170}, {170, 190, 170}},
        {"first key near zero", {350, 355}, {-10, -5}},
        {"single key untouched", {350}, {350}},
    };
    // Both entry points run the same table and must give the same angles.
    for (bool throughNode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughNode ? " (node)" : " (curves)"));
            std::vector<TimedValue> x, zero;
            for (size_t i = 0; i < c.x.size(); ++i) {
                x.push_back({static_cast<double>(i), c.x[i]});
                zero.push_back({static_cast<double>(i), 0.0f});
            }
            FbxAnimCurve* curves[3];
            UnrollCurveFilter filter;
            if (throughNode) {
                FbxAnimCurveNode* cn = NodeFor("Lcl Rotation", {x, zero, zero});
                ASSERT_NE(cn, nullptr);
                for (int a = 0; a < 3; ++a)
                    curves[a] = cn->GetCurve(a);
                EXPECT_TRUE(filter.NeedsApplyToCurveNode(cn, nullptr));
                EXPECT_TRUE(filter.ApplyToCurveNode(cn, nullptr));
            } else {
                // Curves in no scene: the filter's scratch copies must not need one.
                curves[0] = Loose();
                curves[1] = Loose();
                curves[2] = Loose();
                for (size_t i = 0; i < x.size(); ++i)
                    for (int a = 0; a < 3; ++a)
                        AddKey(curves[a], Sec(x[i].seconds), a == 0 ? x[i].value : 0.0f);
                EXPECT_TRUE(filter.ApplyToCurves(curves, 3, nullptr));
            }
            EXPECT_EQ(Values(curves[0]), c.expected);
            // Adding 180 to X and Z and replacing Y by 180 - Y describes the same orientation.
            // Zeros on Y show that the filter did not switch to that form here.
            EXPECT_EQ(Values(curves[1]), std::vector<float>(c.x.size(), 0.0f));
        }
    }
}

TEST_F(UnrollTest, RefusalsLeaveTheCurvesAlone)
{
    UnrollCurveFilter filter;
    FbxReturnStatus status;
    FbxAnimCurve* keyed[3] = {Loose({{0, 1}}), Loose({{0, 2}}), Loose({{0, 3}})};
    // Both arrays hold the same key-bearing curves, so the null entry is the difference that
    // causes the refusal.
    FbxAnimCurve* withNull[3] = {keyed[0], nullptr, keyed[2]};
    FbxAnimCurve* empty[3] = {Loose(), Loose(), Loose()};
    struct Case {
        FbxAnimCurve** curves;
        int32_t count;
        const char* message;
    };
    const Case cases[] = {
        {keyed, 2, "Number of animation curves is not 3"},
        {withNull, 3, "Not enough animation curves found"},
        {empty, 3, "No keys"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(filter.ApplyToCurves(c.curves, c.count, &status));
        EXPECT_EQ(status.Code(), 1);
        EXPECT_EQ(Message(status), c.message);
    }
    // The question checks the number of curves too. With three it answers yes even though each has
    // a single key.
    EXPECT_FALSE(filter.NeedsApplyToCurves(keyed, 2, &status));
    EXPECT_TRUE(filter.NeedsApplyToCurves(keyed, 3, &status));
}

TEST_F(UnrollTest, CurveNodeChecks)
{
    // If the filter accepted these keys it would turn -170 into 190, so finding -170 afterwards
    // proves the refusal changed nothing.
    const std::vector<TimedValue> k = {{0, 170}, {1, -170}};
    struct Case {
        const char* name;
        const char* property;
        int32_t trsKind; // -1 keeps the node's own
        int32_t curves;
        const char* message;
    };
    const Case cases[] = {
        {"quaternion rotation", "Lcl Rotation", kAnimCurveNodeQuaternion, 3, "Not an Euler rotation node"},
        {"translation", "Lcl Translation", -1, 3, "Not an Euler rotation node"},
        {"two curves", "Lcl Rotation", -1, 2, "Number of animation curves is not 3"},
        {"no keys", "Lcl Rotation", -1, 0, "At least one of the 3 channels should have one or more animation keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of keyed channels varies by case. Two curves are refused for their count,
        // while a node with none gets the message about missing keys.
        std::vector<std::vector<TimedValue>> channels(static_cast<size_t>(c.curves), k);
        FbxAnimCurveNode* cn = NodeFor(c.property, channels);
        ASSERT_NE(cn, nullptr);
        if (c.trsKind >= 0)
            cn->SetTRSKind(c.trsKind);
        UnrollCurveFilter filter;
        FbxReturnStatus status;
        EXPECT_FALSE(filter.NeedsApplyToCurveNode(cn, &status));
        EXPECT_FALSE(filter.ApplyToCurveNode(cn, &status));
        EXPECT_EQ(Message(status), c.message);
        // With no curves there is nothing to read back, so the value check is skipped.
        if (c.curves > 0) {
            EXPECT_EQ(Values(cn->GetCurve(0)), (std::vector<float>{170, -170}));
        }
    }
}

// Random Euler keys: unrolling changes the angles but never the orientation at a key.
TEST_F(UnrollTest, EveryKeyKeepsItsOrientation)
{
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 random(1812);
    std::uniform_real_distribution<double> angle(-400.0, 400.0);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(trial);
        FbxAnimCurve* curves[3] = {Loose(), Loose(), Loose()};
        // Key counts run from 2 in the first trial to 31 in the last.
        const int n = 2 + trial;
        std::vector<std::array<float, 3>> original;
        for (int i = 0; i < n; ++i) {
            std::array<float, 3> e{};
            for (int a = 0; a < 3; ++a) {
                e[static_cast<size_t>(a)] = static_cast<float>(angle(random));
                AddKey(curves[a], Sec(i * 0.25), e[static_cast<size_t>(a)], KFCURVE_INTERPOLATION_CUBIC);
            }
            original.push_back(e);
        }
        UnrollCurveFilter filter;
        // Odd trials turn the path check on and even ones leave it off, so both settings must
        // preserve orientations.
        filter.SetCheckPath(trial % 2 == 1);
        ASSERT_TRUE(filter.ApplyToCurves(curves, 3, nullptr));
        for (int i = 0; i < n; ++i) {
            const FbxTimeValue t(Sec(i * 0.25));
            const Matrix3 before = RotationXYZ(original[static_cast<size_t>(i)][0], original[static_cast<size_t>(i)][1],
                                               original[static_cast<size_t>(i)][2]);
            // Evaluating at the original key times, rather than by key index, keeps the comparison
            // valid whatever the key count is afterwards. Matrices are compared because different
            // angle triples can describe one orientation. The tolerance leaves room for angles
            // stored as floats.
            const Matrix3 after = RotationXYZ(curves[0]->Evaluate(t), curves[1]->Evaluate(t), curves[2]->Evaluate(t));
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(after[r][c], before[r][c], 1e-4) << "key " << i;
        }
    }
}

TEST(UnrollPathQualityTest, SmallForLargeEulerStepsOfSmallRotations)
{
    // Equal triples have no distance to divide by, so the result is a fixed 100.
    EXPECT_EQ(UnrollCurveFilter::PathQuality(FbxVec4(10, 20, 30, 0), FbxVec4(10, 20, 30, 0)), 100.0);
    // A pure 10-degree turn about X: angle^2 / distance^2 = 1.
    EXPECT_NEAR(UnrollCurveFilter::PathQuality(FbxVec4(0, 0, 0, 0), FbxVec4(10, 0, 0, 0)), 1.0, 1e-9);
    // (180, 180, 180) is the identity: no rotation over a large Euler distance.
    EXPECT_NEAR(UnrollCurveFilter::PathQuality(FbxVec4(0, 0, 0, 0), FbxVec4(180, 180, 180, 0)), 0.0, 1e-6);
}

} // namespace

namespace {

// Three curves keyed one tick inside both ends of the time range and at 0: X turns 0, 170, -170.
void KeyAcrossTheTimeRange(FbxAnimCurve** curves)
{
    // The keys lie so far apart that a difference between the first and last time can exceed what
    // one side of the range holds, which puts the filter's time arithmetic under strain.
    const int64_t times[] = {kNearMinusInfinite, 0, kNearInfinite};
    const float x[] = {0, 170, -170};
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k)
            curves[a]->GetKFCurve()->KeyAdd(times[k],
                                            KeyOf(times[k], a == 0 ? x[k] : 0.0f, KFCURVE_INTERPOLATION_LINEAR, 0));
}

} // namespace

TEST_F(UnrollTest, KeysAtTheEndsOfTheTimeRange)
{
    for (const bool checkPath : {false, true}) {
        for (const bool window : {false, true}) {
            SCOPED_TRACE(std::string(checkPath ? "path check" : "no path check") + (window ? ", window" : ""));
            FbxAnimCurve* curves[3] = {Loose(), Loose(), Loose()};
            KeyAcrossTheTimeRange(curves);
            UnrollCurveFilter filter;
            filter.SetCheckPath(checkPath);
            // An explicit window ending exactly on the outer keys must give the same result as the
            // default one, with those keys included.
            if (window) {
                filter.SetStartTime(FbxTimeValue(kNearMinusInfinite));
                filter.SetStopTime(FbxTimeValue(kNearInfinite));
            }
            FbxReturnStatus status;
            ASSERT_TRUE(filter.ApplyToCurves(curves, 3, &status)) << status.Message();
            // Unrolling rewrites values, so the extreme key times must come back unchanged.
            EXPECT_EQ(Times(curves[0]), (std::vector<int64_t>{kNearMinusInfinite, 0, kNearInfinite}));
            // -170 is 190, the closer to 170.
            EXPECT_EQ(Values(curves[0]), (std::vector<float>{0, 170, 190}));
            EXPECT_EQ(Values(curves[2]), (std::vector<float>{0, 0, 0}));
        }
    }
}
