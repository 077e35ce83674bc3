/*
 * Pins down the numeric contracts of the double vectors with four and two components and of the
 * limits record, using small inputs whose results can be worked out by hand. Four-component
 * arithmetic covers w, while lengths, products and tolerant comparison look at x, y and z alone,
 * so many inputs carry an odd w that would spoil the result if it were read. The two vector sizes
 * differ on purpose in their equality and zero-length rules, so a change to one must not be copied
 * to the other. The rotation tests also bring in the matrix and quaternion code, which must agree
 * on degrees and angle order.
 */
#include "foundation/vector.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares by absolute difference, so 0 and -0 count as equal, and an expected infinity would fail
// because inf - inf is NaN. Tests for signed zeros and non-finite values therefore check
// components directly.
void ExpectVec4(const FbxVec4& actual, const FbxVec4& expected, double tolerance = 1e-12)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(Vec4Test, ConstructionAndAssignmentSetW)
{
    ExpectVec4(FbxVec4::Zero(), FbxVec4(0, 0, 0, 0));
    ExpectVec4(FbxVec4::FromDouble3(1, 2, 3), FbxVec4(1, 2, 3, 1));
    const double xyz[3] = {4, 5, 6};
    ExpectVec4(FbxVec4::FromDouble3(xyz), FbxVec4(4, 5, 6, 1));
    const double xyzw[4] = {1, 2, 3, 4};
    ExpectVec4(FbxVec4::FromVec4Like(xyzw), FbxVec4(1, 2, 3, 4));

    // Starting from nines shows that w is really written: the three-double assignment must set it
    // to 1, not leave 9.
    FbxVec4 v(9, 9, 9, 9);
    v.AssignDouble3(xyz);
    ExpectVec4(v, FbxVec4(4, 5, 6, 1));
    v.AssignDouble4(xyzw);
    ExpectVec4(v, FbxVec4(1, 2, 3, 4));
}

TEST(Vec4Test, ArithmeticUsesAllFourComponentsGeometryOnlyXYZ)
{
    FbxVec4 a(1, 2, 3, 4), b(5, 6, 7, 8);
    ExpectVec4(a.Add(b), FbxVec4(6, 8, 10, 12));
    ExpectVec4(b.Sub(a), FbxVec4(4, 4, 4, 4));
    ExpectVec4(a.MulComponents(b), FbxVec4(5, 12, 21, 32));
    ExpectVec4(a.MulScalar(2), FbxVec4(2, 4, 6, 8));
    ExpectVec4(a.AddScalar(1), FbxVec4(2, 3, 4, 5));
    FbxVec4 c = a;
    // The in-place calls chain and change c itself: (1, 2, 3, 4) / 2 = (0.5, 1, 1.5, 2), then
    // minus 0.5.
    c.DivideInPlace(2).SubScalarInPlace(0.5);
    ExpectVec4(c, FbxVec4(0, 0.5, 1, 1.5));

    // The sum is 38; counting w would add 4 * 8 and give 70.
    EXPECT_DOUBLE_EQ(a.DotProduct(b), 5 + 12 + 21);
    EXPECT_DOUBLE_EQ(FbxVec4(3, 0, 4, 100).Length(), 5);
    EXPECT_DOUBLE_EQ(FbxVec4(3, 0, 4, 100).SquareLength(), 25);
    EXPECT_DOUBLE_EQ(FbxVec4(1, 1, 1, 0).Distance(FbxVec4(4, 1, 5, 99)), 5);
    // The result's w is 1 whatever the inputs hold, here 7 and 9.
    ExpectVec4(FbxVec4(1, 0, 0, 7).CrossProduct(FbxVec4(0, 1, 0, 9)), FbxVec4(0, 0, 1, 1));
}

TEST(Vec4Test, DivisionByZeroGivesInfinityWithoutError)
{
    FbxVec4 v = FbxVec4(1, -1, 0, 2).DivScalar(0.0);
    EXPECT_EQ(v[0], kInf);
    EXPECT_EQ(v[1], -kInf);
    // 0 / 0 has no signed limit, so it gives NaN where 1 / 0 and -1 / 0 give infinities.
    EXPECT_TRUE(std::isnan(v[2]));
    FbxVec4 w = FbxVec4(1, 1, 1, 1).DivComponents(FbxVec4(0, 1, 1, 1));
    EXPECT_EQ(w[0], kInf);
}

TEST(Vec4Test, NegateFlipsTheSignOfZero)
{
    // Computing 0 - x would turn 0 into +0, so the sign bit tells a true negation from a
    // subtraction. ExpectVec4 cannot see that difference.
    FbxVec4 v = FbxVec4(0, 1, -2, 0).Negate();
    EXPECT_TRUE(std::signbit(v[0]));
    EXPECT_TRUE(std::signbit(v[3]));
    ExpectVec4(v, FbxVec4(0, -1, 2, 0));
}

TEST(Vec4Test, NormalizeLeavesWAndZeroLengthGivesZeros)
{
    struct Case {
        FbxVec4 in, out;
    } cases[] = {
        {FbxVec4(0, 0, 0, 5), FbxVec4(0, 0, 0, 5)},
        {FbxVec4(3, 0, 4, 7), FbxVec4(0.6, 0, 0.8, 7)},
        {FbxVec4(0, -2, 0, 0), FbxVec4(0, -1, 0, 0)},
    };
    for (const Case& c : cases) {
        FbxVec4 v = c.in;
        v.Normalize();
        ExpectVec4(v, c.out);
    }
}

TEST(Vec4Test, TolerantEqualityOnXYZ)
{
    FbxVec4 a(1, 2, 3, 0);
    // A difference of about 1e-6 passes and 1.1e-6 fails, so the default tolerance lies between
    // them. The w values 0 and 99 play no part.
    EXPECT_TRUE(a.Equals(FbxVec4(1.000001, 2, 3, 99)));
    EXPECT_FALSE(a.Equals(FbxVec4(1.0000011, 2, 3, 0)));
    EXPECT_TRUE(a.NotEquals(FbxVec4(1.0000011, 2, 3, 0)));
    EXPECT_TRUE(a == FbxVec4(1, 2, 3.0000005, -1));
    // A NaN difference does not count as exceeding the tolerance.
    EXPECT_TRUE(FbxVec4(kNaN, 2, 3, 0).Equals(a));

    // Zero tolerance compares bytes: the sign of zero matters.
    EXPECT_NE(FbxVec4(0, 0, 0, 0).Compare(FbxVec4(-0.0, 0, 0, 0), 0.0), 0);
    EXPECT_EQ(FbxVec4(0, 0, 0, 0).Compare(FbxVec4(-0.0, 0, 0, 0), 1e-9), 0);
    // Even the byte comparison stops after z, so 4 against 5 in w is no difference.
    EXPECT_EQ(FbxVec4(1, 2, 3, 4).Compare(FbxVec4(1, 2, 3, 5), 0.0), 0);
    EXPECT_EQ(a.Compare(FbxVec4(1.5, 2, 3, 0), 0.4), 1);
}

TEST(Vec4Test, IsZeroIsBitExactOverTheFirstNComponents)
{
    // The sign bit of -0.0 is set, so its bytes are not all zero although it equals 0.
    EXPECT_FALSE(FbxVec4(-0.0, 0, 0, 0).IsZero(4));
    EXPECT_TRUE(FbxVec4(0, 0, 0, 1).IsZero(3));
    EXPECT_FALSE(FbxVec4(0, 0, 0, 1).IsZero(4));
    EXPECT_TRUE(FbxVec4(1, 1, 1, 1).IsZero(0));
    // Counts beyond the dimension are clamped, not read past the vector.
    EXPECT_TRUE(FbxVec4().IsZero(9));
    EXPECT_TRUE(FbxVec4(1, 0, 0, 0).IsZero(-3));
}

TEST(Vec4Test, ClearNonFiniteLeavesW)
{
    FbxVec4 v(kInf, kNaN, 2, kInf);
    v.ClearNonFinite();
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 2.0);
    EXPECT_EQ(v[3], kInf);
    // The largest finite values must survive, which rules out a test against a magnitude limit.
    FbxVec4 big(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), -kInf, 0);
    big.ClearNonFinite();
    EXPECT_EQ(big[0], -std::numeric_limits<double>::max());
    EXPECT_EQ(big[1], std::numeric_limits<double>::max());
    EXPECT_EQ(big[2], 0.0);
}

TEST(Vec4Test, AlignmentAnglesTurnTheFirstDirectionOntoTheSecond)
{
    // The sevens must be overwritten by each call, while the 42 in w must be left alone.
    FbxVec4 angles(7, 7, 7, 42);
    FbxVec4 origin(0, 0, 0, 1);
    EXPECT_TRUE(origin.AlignmentAngles(FbxVec4(1, 0, 0, 1), FbxVec4(-1, 0, 0, 1), angles));
    ExpectVec4(angles, FbxVec4(180, 0, 0, 42));
    // Only direction counts: the distances 2 and 5 along the same axis need no turn.
    EXPECT_TRUE(origin.AlignmentAngles(FbxVec4(2, 0, 0, 1), FbxVec4(5, 0, 0, 1), angles));
    ExpectVec4(angles, FbxVec4(0, 0, 0, 42));
    EXPECT_TRUE(origin.AlignmentAngles(FbxVec4(1, 0, 0, 1), FbxVec4(0, 3, 0, 1), angles));
    ExpectVec4(angles, FbxVec4(0, 0, 90, 42), 1e-9);

    // A general case, from a point away from the origin: the angles map direction A onto B.
    FbxVec4 p(1, 2, 3, 1), a(2, 4, 1, 1), b(-1, 3, 5, 1);
    ASSERT_TRUE(p.AlignmentAngles(a, b, angles));
    // Directions are taken from p: (1, 2, -2) and (-2, 1, 2), both of length 3. They are
    // normalized because a rotation keeps length, so only unit vectors can be compared component
    // by component.
    FbxVec4 d1 = a.Sub(p), d2 = b.Sub(p);
    d1.Normalize();
    d2.Normalize();
    FbxAffineMatrix44 r = FbxAffineMatrix44::FromTRS(FbxVec4(0, 0, 0), angles, FbxVec4(1, 1, 1));
    FbxVec4 turned = r.TransformPoint(d1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(turned[i], d2[i], 1e-9);
}

TEST(Vec4Test, SetFromQuatEulerGivesDegreesWithZeroW)
{
    // Starting from ones shows that w is set to 0 here, unlike AlignmentAngles, which keeps it.
    FbxVec4 v(1, 1, 1, 1);
    v.SetFromQuatEuler(FbxQuat::FromAxisAngle(FbxVec4(0, 0, 1), 90));
    ExpectVec4(v, FbxVec4(0, 0, 90, 0), 1e-9);
    v.SetFromQuatEuler(FbxQuat::FromAxisAngle(FbxVec4(1, 0, 0), -30));
    ExpectVec4(v, FbxVec4(-30, 0, 0, 0), 1e-9);
}

TEST(Vec2Test, ArithmeticAndExactEquality)
{
    FbxVec2 a(1, 2), b(3, 5);
    EXPECT_TRUE(a.Add(b).Equals(FbxVec2(4, 7)));
    EXPECT_TRUE(b.Sub(a).Equals(FbxVec2(2, 3)));
    EXPECT_TRUE(a.MulComponents(b).Equals(FbxVec2(3, 10)));
    EXPECT_TRUE(b.DivScalar(2).Equals(FbxVec2(1.5, 2.5)));
    EXPECT_TRUE(a.Negate().Equals(FbxVec2(-1, -2)));
    EXPECT_DOUBLE_EQ(a.DotProduct(b), 13);
    EXPECT_DOUBLE_EQ(FbxVec2(3, 4).Length(), 5);
    EXPECT_DOUBLE_EQ(FbxVec2(1, 1).Distance(FbxVec2(4, 5)), 5);

    // No tolerance in two dimensions.
    EXPECT_FALSE(FbxVec2(1, 2).Equals(FbxVec2(1.0000001, 2)));
    EXPECT_TRUE(FbxVec2(1, 2).NotEquals(FbxVec2(1.0000001, 2)));
    // NaN never equals itself here, the opposite of the four-component rule.
    EXPECT_FALSE(FbxVec2(kNaN, 0).Equals(FbxVec2(kNaN, 0)));
}

TEST(Vec2Test, NormalizeReturnsTheLengthAndDoesNotGuardZero)
{
    FbxVec2 v(3, 4);
    EXPECT_DOUBLE_EQ(v.Normalize(), 5);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[1], 0.8);

    // With length 0 each component becomes 0 / 0, so callers must test the returned length before
    // using the vector.
    FbxVec2 zero;
    EXPECT_EQ(zero.Normalize(), 0.0);
    EXPECT_TRUE(std::isnan(zero[0]));
    EXPECT_TRUE(std::isnan(zero[1]));
}

TEST(Vec2Test, IsZeroAndClearNonFinite)
{
    EXPECT_FALSE(FbxVec2(-0.0, 0).IsZero(2));
    EXPECT_TRUE(FbxVec2(0, 5).IsZero(1));
    EXPECT_TRUE(FbxVec2().IsZero(3));
    FbxVec2 v(kNaN, -kInf);
    v.ClearNonFinite();
    EXPECT_TRUE(v.Equals(FbxVec2(0, 0)));
}

TEST(LimitsRecordTest, ClearAndAssign)
{
    FbxLimitsRecord a;
    a.flags = 0x7F;
    // Different indexes in the two arrays reveal a copy that swaps them or shifts an element.
    a.minimum[1] = -2;
    a.maximum[2] = 9;

    FbxLimitsRecord b;
    b.Assign(a);
    EXPECT_EQ(b.flags, 0x7Fu);
    EXPECT_EQ(b.minimum[1], -2);
    EXPECT_EQ(b.maximum[2], 9);

    // Self-assignment must not clear the record before reading from it.
    b.Assign(b);
    EXPECT_EQ(b.flags, 0x7Fu);
    EXPECT_EQ(b.maximum[2], 9);

    b.Clear();
    EXPECT_EQ(b.flags, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.minimum[i], 0.0);
        EXPECT_EQ(b.maximum[i], 0.0);
    }
}

} // namespace
