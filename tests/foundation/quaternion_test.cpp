/*
 * Pins down the conventions of FbxQuat and FbxDualQuat: components in the order x, y, z, w, angles
 * in degrees, and products in which the right-hand factor acts first. Rotations are cross-checked
 * against FbxAffineMatrix44, by comparing matrices or transforming points. Other expected values
 * are worked by hand or come from undoing an operation. The edge cases include zero, non-unit and
 * opposite quaternions and half-turn swings.
 */
#include "foundation/quaternion.h"

#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// q and -q count as different here although they are the same rotation, so expected values need
// the right sign. A NaN component fails at any tolerance, and a tolerance of 0 demands equal
// values.
void ExpectQuat(const FbxQuat& actual, const FbxQuat& expected, double tolerance = 1e-12)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

void ExpectVec4(const FbxVec4& actual, const FbxVec4& expected, double tolerance = 1e-12)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

FbxQuat AboutZ(double degrees) { return FbxQuat::FromAxisAngle(FbxVec4(0, 0, 1), degrees); }

TEST(QuatTest, AxisAngleDoesNotNormaliseTheAxisFirst)
{
    // The half-angle terms give (0, 0, 2 sin 45, cos 45), proportional to (0, 0, 2, 1), and only
    // that result is scaled to unit length. The turn is thus about 127 degrees, not 90.
    ExpectQuat(FbxQuat::FromAxisAngle(FbxVec4(0, 0, 2), 90), FbxQuat(0, 0, 2 / std::sqrt(5.0), 1 / std::sqrt(5.0)));
    ExpectQuat(AboutZ(90), FbxQuat(0, 0, std::sqrt(0.5), std::sqrt(0.5)));
    FbxQuat q;
    q.SetAxisAngle(FbxVec4(1, 0, 0), 0);
    ExpectQuat(q, FbxQuat(), 0);
}

TEST(QuatTest, ScalarAndComponentArithmetic)
{
    FbxQuat q(1, 2, 3, 4);
    // Adding or subtracting a scalar touches only w, while scaling touches all four components.
    ExpectQuat(q.AddScalar(1), FbxQuat(1, 2, 3, 5), 0);
    ExpectQuat(q.SubScalar(1), FbxQuat(1, 2, 3, 3), 0);
    ExpectQuat(q.MulScalar(2), FbxQuat(2, 4, 6, 8), 0);
    ExpectQuat(q.DivScalar(2), FbxQuat(0.5, 1, 1.5, 2), 0);
    ExpectQuat(q.Add(q).Sub(q), q, 0);
    ExpectQuat(q.Negate(), FbxQuat(-1, -2, -3, -4), 0);
    EXPECT_DOUBLE_EQ(q.DotProduct(q), 30);
    EXPECT_DOUBLE_EQ(q.Length(), std::sqrt(30.0));
    q.SetAt(2, 9);
    EXPECT_EQ(q.Get(2), 9);
    q.At(0) = 7;
    EXPECT_EQ(q.AtConst(0), 7);
    q.Conjugate();
    ExpectQuat(q, FbxQuat(-7, -2, -9, 4), 0);
}

TEST(QuatTest, HamiltonProductMatchesMatrixProduct)
{
    // i·j = k, j·i = -k.
    ExpectQuat(FbxQuat(1, 0, 0, 0).Multiply(FbxQuat(0, 1, 0, 0)), FbxQuat(0, 0, 1, 0), 0);
    ExpectQuat(FbxQuat(0, 1, 0, 0).Multiply(FbxQuat(1, 0, 0, 0)), FbxQuat(0, 0, -1, 0), 0);

    // a·b applies b first, as the matrix product does.
    FbxQuat a = FbxQuat::FromAxisAngle(FbxVec4(1, 2, 0), 70);
    FbxQuat b = FbxQuat::FromAxisAngle(FbxVec4(0, 1, 3), -40);
    FbxAffineMatrix44 ma, mb, mab;
    ma.SetRotationRowsQuat(a);
    mb.SetRotationRowsQuat(b);
    mab.SetRotationRowsQuat(a.Product(b));
    EXPECT_EQ(ma.Multiply(mb).Compare(mab, 1e-12), 0);

    FbxQuat c = a;
    c.MultiplyInPlace(b);
    ExpectQuat(c, a * b, 0);
    // Division multiplies by the inverse on the right, so (a * b) / b gives a back; the other
    // order would not.
    c.DivideByInPlace(b);
    ExpectQuat(c, a);
    ExpectQuat(a.Divide(a), FbxQuat());
}

// The inverse is the conjugate over the squared length: (1, 1, 1, 1) has squared length 4, hence
// the quarters. The zero quaternion has no inverse and stays zero.
TEST(QuatTest, InverseScalesByTheSquaredLength)
{
    struct Case {
        FbxQuat in, out;
    } cases[] = {
        {FbxQuat(0, 0, 0, 2), FbxQuat(0, 0, 0, 0.5)},
        {FbxQuat(0, 0, 0, 0), FbxQuat(0, 0, 0, 0)},
        {FbxQuat(1, 0, 0, 0), FbxQuat(-1, 0, 0, 0)},
        {FbxQuat(1, 1, 1, 1), FbxQuat(-0.25, -0.25, -0.25, 0.25)},
    };
    for (const Case& c : cases) {
        FbxQuat q = c.in;
        q.Inverse();
        ExpectQuat(q, c.out);
    }
    FbxQuat q(0.3, -1.2, 2, 0.7);
    FbxQuat inverse = q;
    inverse.Inverse();
    ExpectQuat(q.Multiply(inverse), FbxQuat());
}

// A quarter of the way from 20 to 100 degrees is 20 + 0.25 * 80 = 40, and negating the target must
// not change that. Identity to its negation is a special case that gives the target even at t = 0.
TEST(QuatTest, SlerpCases)
{
    const FbxQuat identity;
    struct Case {
        const char* name;
        FbxQuat from, to;
        double t;
        FbxQuat expected;
    } cases[] = {
        {"identity to its negation", identity, FbxQuat(0, 0, 0, -1), 0.3, FbxQuat(0, 0, 0, -1)},
        {"identity to its negation at 0", identity, FbxQuat(0, 0, 0, -1), 0.0, FbxQuat(0, 0, 0, -1)},
        {"half of 180 about Z", identity, FbxQuat(0, 0, 1, 0), 0.5, FbxQuat(0, 0, std::sqrt(0.5), std::sqrt(0.5))},
        {"itself", AboutZ(33), AboutZ(33), 0.8, AboutZ(33)},
        {"quarter", AboutZ(20), AboutZ(100), 0.25, AboutZ(40)},
        {"shorter arc through the negation", AboutZ(20), AboutZ(100).Negate(), 0.25, AboutZ(40)},
        {"end", AboutZ(20), AboutZ(100), 1.0, AboutZ(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectQuat(c.from.Slerp(c.to, c.t), c.expected);
    }
}

// Two opposite quaternions other than the identity swing through a perpendicular one; every
// step is a unit quaternion, starting at the first and ending at the second.
TEST(QuatTest, SlerpOfOppositeQuaternionsStaysUnit)
{
    // The angle between q and its negation is 180 degrees, whose sine is 0, so the usual slerp
    // weights would divide by zero.
    FbxQuat q(0, 0, 0.6, 0.8);
    FbxQuat opposite = q.Negate();
    ExpectQuat(q.Slerp(opposite, 0.0), q);
    ExpectQuat(q.Slerp(opposite, 1.0), opposite);
    for (double t : {0.1, 0.25, 0.5, 0.9})
        EXPECT_NEAR(q.Slerp(opposite, t).Length(), 1.0, 1e-12) << t;
}

TEST(QuatTest, FromVectorsTurnsAOntoB)
{
    FbxVec4 a(1, 0, 0), b(0, 2, 0);
    FbxQuat q = FbxQuat::FromVectors(a, b);
    // The result is not normalised: x, y, z hold the cross product (0, 0, 2) and w equals |a||b| +
    // a·b = 2 + 0. SetRotationRowsQuat must accept that length and still give a pure turn.
    ExpectQuat(q, FbxQuat(0, 0, 2, 2), 0);
    FbxAffineMatrix44 m;
    m.SetRotationRowsQuat(q);
    ExpectVec4(m.TransformPoint(FbxVec4(1, 0, 0, 1)), FbxVec4(0, 1, 0, 1));
}

TEST(QuatTest, SphericXYZRoundTrip)
{
    const FbxVec4 angles[] = {
        FbxVec4(0, 0, 0, 0), FbxVec4(30, 0, 0, 0),   FbxVec4(0, 40, 0, 0),      FbxVec4(0, 0, -50, 0),
        FbxVec4(25, 35, 45, 0), FbxVec4(-60, -20, 70, 0), FbxVec4(170, 10, -10, 0),
    };
    for (const FbxVec4& a : angles) {
        FbxQuat q = FbxQuat::FromSphericXYZ(a);
        EXPECT_NEAR(q.Length(), 1.0, 1e-12);
        FbxVec4 back = q.ToSphericXYZ();
        ExpectVec4(back, a, 1e-6);
    }
    // Pure twist about X is the plain axis-angle rotation.
    ExpectQuat(FbxQuat::FromSphericXYZ(FbxVec4(30, 0, 0, 0)), FbxQuat::FromAxisAngle(FbxVec4(1, 0, 0), 30));
    // A half-turn swing (X onto -X) has no unique angles: a fixed answer that still turns X
    // onto -X, not NaN.
    for (const FbxQuat& q : {FbxQuat(0, 0, 1, 0), FbxQuat(0, 0.6, 0.8, 0), FbxQuat(0, 1, 0, 0)}) {
        // x and w are 0 in all three inputs, so X lands on -X. They share one set of angles, so
        // the original quaternion cannot be recovered from it.
        FbxVec4 flipped = q.ToSphericXYZ();
        ExpectVec4(flipped, FbxVec4(180, 180, 180, 0), 0);
        FbxAffineMatrix44 m;
        m.SetRotationRowsQuat(FbxQuat::FromSphericXYZ(flipped));
        ExpectVec4(m.TransformPoint(FbxVec4(1, 0, 0, 1)), FbxVec4(-1, 0, 0, 1));
    }
}

TEST(QuatTest, CompareAndEquality)
{
    // Plain arithmetic treats -0.0 and 0.0 as equal, but a zero tolerance tells them apart.
    FbxQuat a(0, 0, 0, 1), b(-0.0, 0, 0, 1);
    EXPECT_NE(a.Compare(b, 0.0), 0);
    EXPECT_EQ(a.Compare(b, 1e-9), 0);
    EXPECT_TRUE(a.Equals(FbxQuat(1e-6, 0, 0, 1)));
    EXPECT_TRUE(a.NotEquals(FbxQuat(0, 0, 0, 1.0000011)));
}

TEST(DualQuatTest, DefaultAndParts)
{
    // Both parts start as (0, 0, 0, 1). The neutral element of Multiply has a zero dual part
    // instead, as NormalizeAndInverse checks.
    FbxDualQuat d;
    ExpectQuat(d.RealConst(), FbxQuat(0, 0, 0, 1), 0);
    ExpectQuat(d.DualConst(), FbxQuat(0, 0, 0, 1), 0);
    d.Set(1, 2, 3, 4, 5, 6, 7, 8);
    ExpectQuat(d.GetRealPart(), FbxQuat(1, 2, 3, 4), 0);
    ExpectQuat(d.Dual(), FbxQuat(5, 6, 7, 8), 0);
    EXPECT_TRUE(d.Equals(FbxDualQuat::FromValues(1, 2, 3, 4, 5, 6, 7, 8)));
    ExpectQuat(d.AddScalar(1).RealConst(), FbxQuat(1, 2, 3, 5), 0);
    ExpectQuat(d.AddScalar(1).DualConst(), FbxQuat(5, 6, 7, 9), 0);
    ExpectQuat(d.MulScalar(2).DualConst(), FbxQuat(10, 12, 14, 16), 0);

    // The conjugates work in place, so c is reloaded from d before each. Conjugate flips x, y, z
    // in both parts, DualConjugate negates the dual part, and FullConjugate combines the two.
    FbxDualQuat c = d;
    c.Conjugate();
    EXPECT_TRUE(c.Equals(FbxDualQuat::FromValues(-1, -2, -3, 4, -5, -6, -7, 8)));
    c = d;
    c.DualConjugate();
    EXPECT_TRUE(c.Equals(FbxDualQuat::FromValues(1, 2, 3, 4, -5, -6, -7, -8)));
    c = d;
    c.FullConjugate();
    EXPECT_TRUE(c.Equals(FbxDualQuat::FromValues(-1, -2, -3, 4, 5, 6, 7, -8)));
}

TEST(DualQuatTest, RigidTransform)
{
    // The axis is not of unit length, so the turn is not 75 degrees; both sides of the comparison
    // use the same q, so this does not matter.
    FbxQuat q = FbxQuat::FromAxisAngle(FbxVec4(1, -2, 0.5), 75);
    FbxVec4 t(1, 2, 3);
    FbxDualQuat d = FbxDualQuat::FromRotationTranslation(q, t);
    ExpectVec4(d.GetTranslation(), FbxVec4(1, 2, 3, 1));

    // Same motion as the affine matrix with that rotation and translation.
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTQS(t, q, FbxVec4(1, 1, 1));
    FbxVec4 p(-4, 0.5, 2, 0);
    FbxVec4 expected = m.TransformPoint(p);
    // The dual quaternion's result carries 1 in its fourth component, so the matrix result is
    // given the same.
    expected[3] = 1;
    ExpectVec4(d.TransformPoint(p), expected);

    // Products compose: the argument acts first.
    FbxDualQuat e = FbxDualQuat::FromRotationTranslation(AboutZ(30), FbxVec4(0, -1, 5));
    ExpectVec4(d.Multiply(e).TransformPoint(p), d.TransformPoint(e.TransformPoint(p)));
}

TEST(DualQuatTest, NormalizeAndInverse)
{
    FbxDualQuat d = FbxDualQuat::FromRotationTranslation(FbxQuat::FromAxisAngle(FbxVec4(0, 1, 1), 50), FbxVec4(3, -1, 2));
    // Both parts grow by 2.5, so dividing both by the real part's length brings d back.
    FbxDualQuat scaled = d.MulScalar(2.5);
    FbxDualQuat normalized = scaled;
    normalized.Normalize();
    EXPECT_TRUE(normalized.Equals(d));

    for (const FbxDualQuat& value : {d, scaled}) {
        FbxDualQuat inverse = value;
        inverse.Inverse();
        FbxDualQuat product = value.Multiply(inverse);
        ExpectQuat(product.RealConst(), FbxQuat(0, 0, 0, 1));
        ExpectQuat(product.DualConst(), FbxQuat(0, 0, 0, 0));
    }

    // A zero real part leaves both operations without effect.
    FbxDualQuat degenerate = FbxDualQuat::FromValues(0, 0, 0, 0, 1, 2, 3, 4);
    // A byte comparison would show even a NaN or a changed sign of zero. Since Normalize leaves
    // the copy as it was, Inverse starts from the same values.
    FbxDualQuat copy = degenerate;
    copy.Normalize();
    EXPECT_EQ(std::memcmp(&copy, &degenerate, sizeof(copy)), 0);
    copy.Inverse();
    EXPECT_EQ(std::memcmp(&copy, &degenerate, sizeof(copy)), 0);
}

} // namespace
