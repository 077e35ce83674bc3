/*
 * Checks the affine and the general 4×4 matrix and the table of rotation orders, by values worked
 * out by hand and by round trips that build a matrix, take it apart and compare. Rows 0 to 2 hold
 * the images of the axes and row 3 the translation, so a point multiplies from the left as a row,
 * yet a.Multiply(b) applies b first. Angles are in degrees, and a default-constructed matrix is
 * the identity. Helpers compare element by element, where a tolerance of 0 asks for equal values
 * but does not tell -0.0 from 0.0.
 */
#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

void ExpectVec4(const FbxVec4& actual, const FbxVec4& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Leaves W out, for results whose fourth component the tests do not pin down.
void ExpectXYZ(const FbxVec4& actual, const FbxVec4& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Both arguments must have the same type, so callers convert an affine matrix to FbxMatrix44
// before comparing it with a general one.
template <typename M>
void ExpectMatrix(const M& actual, const M& expected, double tolerance = 1e-9)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.Get(r, c), expected.Get(r, c), tolerance) << "element " << r << "," << c;
}

// Scaling the rows of the identity leaves x, y, z on the diagonal, so the determinant is simply
// x·y·z.
FbxAffineMatrix44 Diagonal(double x, double y, double z)
{
    FbxAffineMatrix44 m;
    m.ScaleRows(FbxVec4(x, y, z));
    return m;
}

// Rotation about one axis (0 = X, 1 = Y, 2 = Z).
FbxAffineMatrix44 AxisRotation(int axis, double degrees)
{
    FbxVec4 angles(0, 0, 0, 0);
    // With a single non-zero angle the order of the axes does not matter, which makes this a
    // neutral building block for checking the ordered rotations.
    angles[axis] = degrees;
    FbxAffineMatrix44 m;
    m.SetRotationRows(angles);
    return m;
}

TEST(RotationOrderTableTest, FlagsOfTheSixOrders)
{
    const bool odd[6] = {false, true, false, true, false, true};
    for (int order = 0; order < RotationOrderTable::kOrderCount; ++order) {
        EXPECT_EQ(RotationOrderTable::IsOddParity(order), odd[order]) << order;
        EXPECT_FALSE(RotationOrderTable::HasRepeatedAxis(order)) << order;
        // Bits 2-3 hold the first axis.
        EXPECT_EQ((RotationOrderTable::kOrders[order].flags >> 2) & 3, RotationOrderTable::kOrders[order].axes[0]);
    }
    // Both indices are odd numbers outside the table, so parity read from the low bit of the index
    // would be wrong; the answer is false, as for order 0.
    EXPECT_FALSE(RotationOrderTable::IsOddParity(7));
    EXPECT_FALSE(RotationOrderTable::IsOddParity(-1));
}

TEST(AffineMatrixTest, FromTRSTransformsAPoint)
{
    // Scaling acts first, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), turns to
    // (0, 2, 0) and moves to (1, 4, 3).
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(0, 0, 90), FbxVec4(2, 2, 2));
    ExpectVec4(m.TransformPoint(FbxVec4(1, 0, 0, 1)), FbxVec4(1, 4, 3, 1));
    ExpectVec4(m.GetRow(0), FbxVec4(0, 2, 0, 0));
    ExpectVec4(m.GetRow(3), FbxVec4(1, 2, 3, 1));
    // W of the point is copied, not used.
    ExpectVec4(m.TransformPoint(FbxVec4(0, 0, 0, 7)), FbxVec4(1, 2, 3, 7));
    // Zero tolerance: both classes must build the same values from the same parts.
    ExpectMatrix(FbxMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(0, 0, 90), FbxVec4(2, 2, 2)), FbxMatrix44(m), 0);
}

TEST(AffineMatrixTest, DecompositionRecoversTranslationRotationScaling)
{
    // The Y angle stays between -90 and 90, so the angles read back are the ones put in and not an
    // equivalent triple.
    FbxVec4 t(5, -6, 7), r(20, -35, 110), s(1.5, 2, 0.5);
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTRS(t, r, s);
    // The parts come back with W 0, although row 3 itself ends in 1.
    ExpectVec4(m.GetTranslation(), FbxVec4(5, -6, 7, 0));
    ExpectVec4(m.GetRotation(), FbxVec4(20, -35, 110, 0));
    ExpectVec4(m.GetScaling(), FbxVec4(1.5, 2, 0.5, 0));
    EXPECT_TRUE(m.IsDirect());
    // The determinant is the product of the scale factors, 1.5 · 2 · 0.5.
    EXPECT_NEAR(m.Determinant(), 1.5, 1e-12);

    FbxAffineMatrix44 q = FbxAffineMatrix44::FromTQS(t, m.GetRotationQuat(), s);
    ExpectMatrix(q, m);

    // Replacing one component keeps the other two.
    FbxAffineMatrix44 n = m;
    // The setters run one after another on the same matrix, so an error left by one would show in
    // the parts checked after the next.
    n.SetTranslation(FbxVec4(1, 1, 1));
    ExpectVec4(n.GetRotation(), FbxVec4(20, -35, 110, 0));
    ExpectVec4(n.GetScaling(), FbxVec4(1.5, 2, 0.5, 0));
    n.SetRotation(FbxVec4(0, 45, 0));
    ExpectVec4(n.GetTranslation(), FbxVec4(1, 1, 1, 0));
    ExpectVec4(n.GetRotation(), FbxVec4(0, 45, 0, 0));
    ExpectVec4(n.GetScaling(), FbxVec4(1.5, 2, 0.5, 0));
    n.SetScaling(FbxVec4(3, 3, 3));
    ExpectVec4(n.GetRotation(), FbxVec4(0, 45, 0, 0));
    ExpectVec4(n.GetScaling(), FbxVec4(3, 3, 3, 0));
    n.SetRotationQuat(FbxQuat::FromAxisAngle(FbxVec4(0, 0, 1), 30));
    ExpectVec4(n.GetTranslation(), FbxVec4(1, 1, 1, 0));
    ExpectVec4(n.GetRotation(), FbxVec4(0, 0, 30, 0));
    ExpectVec4(n.GetScaling(), FbxVec4(3, 3, 3, 0));

    FbxAffineMatrix44 tqs;
    tqs.SetTQS(t, FbxQuat::FromAxisAngle(FbxVec4(1, 0, 0), 60), s);
    ExpectMatrix(tqs, FbxAffineMatrix44::FromTRS(t, FbxVec4(60, 0, 0), s));
    FbxAffineMatrix44 trs;
    trs.SetTRS(t, r, s);
    ExpectMatrix(trs, m, 1e-12);
}

TEST(AffineMatrixTest, GimbalLockPutsTheTurnIntoX)
{
    // At Y = 90 only X - Z can be told from the matrix, at Y = -90 only X + Z. Z is reported as 0
    // and X takes the whole turn: 30 - 45 = -15 and 10 + 20 = 30.
    struct Case {
        FbxVec4 in, out;
    } cases[] = {
        {FbxVec4(0, 90, 0), FbxVec4(0, 90, 0, 0)},
        {FbxVec4(30, 90, 45), FbxVec4(-15, 90, 0, 0)},
        {FbxVec4(10, -90, 20), FbxVec4(30, -90, 0, 0)},
    };
    for (const Case& c : cases) {
        FbxAffineMatrix44 m;
        m.SetRotationRows(c.in);
        ExpectVec4(m.GetRotation(), c.out);
        ExpectVec4(m.EulerFromRows(), c.out);
    }

    // The threshold is process-wide; a large one sends every matrix through the gimbal branch.
    double saved = FbxAffineMatrix44::GetEulerThreshold();
    // The default is exactly 2^-19, so it can be compared without a tolerance.
    EXPECT_EQ(saved, 1.9073486328125e-6);
    FbxAffineMatrix44::SetEulerThreshold(2.0);
    FbxAffineMatrix44 m;
    m.SetRotationRows(FbxVec4(40, 0, 25));
    FbxVec4 forced = m.EulerFromRows();
    // Restored before the checks, because the last one reads the same matrix through the normal
    // branch and later tests share the setting. The forced reading shows Z as 0 although 25 went
    // in.
    FbxAffineMatrix44::SetEulerThreshold(saved);
    EXPECT_EQ(forced[2], 0.0);
    ExpectVec4(m.EulerFromRows(), FbxVec4(40, 0, 25, 0));
}

TEST(AffineMatrixTest, MirroredMatrixDecomposesIntoNegativeScaling)
{
    // Only X is mirrored, but the decomposition cannot tell which axis was, so all three factors
    // come back negative. The rotation makes up the difference: here a half turn about X.
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTRS(FbxVec4(4, 5, 6), FbxVec4(0, 0, 0), FbxVec4(-1, 1, 1));
    EXPECT_FALSE(m.IsDirect());
    ExpectVec4(m.GetScaling(), FbxVec4(-1, -1, -1, 0), 0);

    // Setting the translation must leave the mirrored 3×3 block as it was, even though its scaling
    // reads as (-1, -1, -1).
    FbxAffineMatrix44 moved = m;
    moved.SetTranslation(FbxVec4(7, 8, 9));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(moved.Get(r, c), m.Get(r, c), 1e-12);
    ExpectVec4(moved.GetTranslation(), FbxVec4(7, 8, 9, 0));

    // A mirrored, rotated, scaled matrix recomposes from its own parts.
    FbxAffineMatrix44 n = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(10, 20, 30), FbxVec4(2, -3, 4));
    // The scaling (2, -3, 4) reads back as (-2, -3, -4) with another rotation than the one put in,
    // so only the rebuilt matrix is compared, not the parts.
    FbxAffineMatrix44 again = FbxAffineMatrix44::FromTRS(n.GetTranslation(), n.GetRotation(), n.GetScaling());
    ExpectMatrix(again, n);
}

TEST(AffineMatrixTest, InverseDeterminantThreshold)
{
    // A determinant of 1e-17 counts as singular and gives the identity, while 1e-15 below is still
    // inverted. Callers get no other sign of failure from the result.
    ExpectMatrix(Diagonal(1e-17, 1, 1).Inverse(), FbxAffineMatrix44(), 0);
    ExpectMatrix(Diagonal(0, 1, 1).Inverse(), FbxAffineMatrix44(), 0);
    FbxAffineMatrix44 small = Diagonal(1e-15, 1, 1);
    small.SetTranslationRow(FbxVec4(3, 4, 5));
    FbxAffineMatrix44 inverse = small.Inverse();
    EXPECT_NEAR(inverse.Get(0, 0), 1e15, 1);
    ExpectMatrix(small.Multiply(inverse), FbxAffineMatrix44(), 1e-12);

    // The determinant is -6, so the inverse is also checked for a mirrored matrix, and from both
    // sides.
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTRS(FbxVec4(1, -2, 3), FbxVec4(15, 25, -35), FbxVec4(1, 2, -3));
    ExpectMatrix(m.Multiply(m.Inverse()), FbxAffineMatrix44(), 1e-12);
    ExpectMatrix(m.Inverse().Multiply(m), FbxAffineMatrix44(), 1e-12);
}

TEST(AffineMatrixTest, ProductAppliesTheArgumentFirst)
{
    // Both matrices mix rotation, uneven scaling and translation, so swapping the factors would
    // change the result.
    FbxAffineMatrix44 a = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(10, 0, 80), FbxVec4(1, 2, 1));
    FbxAffineMatrix44 b = FbxAffineMatrix44::FromTRS(FbxVec4(-4, 0, 1), FbxVec4(0, 30, 0), FbxVec4(3, 1, 1));
    FbxVec4 p(0.5, -1, 2, 1);
    ExpectVec4(a.Multiply(b).TransformPoint(p), a.TransformPoint(b.TransformPoint(p)));
    FbxAffineMatrix44 c = a;
    c.MultiplyAssign(b);
    ExpectMatrix(c, a.Multiply(b), 0);
    // The general product agrees on affine inputs.
    ExpectMatrix(FbxMatrix44(a).Multiply(FbxMatrix44(b)), FbxMatrix44(a.Multiply(b)), 1e-12);

    FbxAffineMatrix44 rotated = a;
    // RotateBy puts the new rotation on the argument side, so it acts on a point before the rest
    // of the matrix does.
    rotated.RotateBy(FbxVec4(0, 30, 0));
    ExpectMatrix(rotated, a.Multiply(AxisRotation(1, 30)), 1e-12);
}

TEST(AffineMatrixTest, ScalarOperationsAndTranslation)
{
    FbxAffineMatrix44 m;
    // The W of 9 is dropped: the last element of row 3 stays 1.
    m.SetTranslationRow(FbxVec4(5, 5, 5, 9));
    ExpectVec4(m.GetRow(3), FbxVec4(5, 5, 5, 1), 0);

    // MulScalar and DivScalar return only the scaled 3×3 block, with the translation set to zero.
    // The in-place versions below keep the translation at (5, 5, 5), so the two kinds are not
    // interchangeable.
    FbxAffineMatrix44 doubled = m.MulScalar(2);
    ExpectVec4(doubled.GetTranslation(), FbxVec4(0, 0, 0, 0), 0);
    EXPECT_EQ(doubled.Get(1, 1), 2);
    EXPECT_EQ(doubled.Get(3, 3), 1);
    ExpectVec4(m.DivScalar(4).GetTranslation(), FbxVec4(0, 0, 0, 0), 0);
    EXPECT_EQ(m.DivScalar(4).Get(2, 2), 0.25);

    FbxAffineMatrix44 inPlace = m;
    inPlace.ScaleInPlace(2);
    ExpectVec4(inPlace.GetTranslation(), FbxVec4(5, 5, 5, 0), 0);
    EXPECT_EQ(inPlace.Get(0, 0), 2);
    inPlace.DivideInPlace(4);
    EXPECT_EQ(inPlace.Get(0, 0), 0.5);
    ExpectVec4(inPlace.GetTranslation(), FbxVec4(5, 5, 5, 0), 0);

    // Negate flips all elements, including the corner, so the result with -1 at (3, 3) is no
    // longer an affine matrix.
    FbxAffineMatrix44 n = m.Negate();
    EXPECT_EQ(n.Get(3, 3), -1);
    EXPECT_EQ(n.Get(3, 0), -5);
    EXPECT_EQ(m.Transpose().Get(0, 3), 5);
}

TEST(AffineMatrixTest, RotationOrdersOutsideTheTableActAsXYZ)
{
    FbxVec4 angles(10, 20, 30);
    FbxAffineMatrix44 seven, zero, rows;
    seven.SetRotationOrdered(angles, 7);
    zero.SetRotationOrdered(angles, 0);
    rows.SetRotationRows(angles);
    ExpectMatrix(seven, zero, 0);
    // The ordered path and SetRotationRows may round differently, hence a tiny tolerance rather
    // than 0.
    ExpectMatrix(zero, rows, 1e-15);
    ExpectVec4(seven.GetRotationOrdered(-2), FbxVec4(10, 20, 30, 0));
}

TEST(AffineMatrixTest, RotationOrderZYXAboutZFirst)
{
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(0, 0, 0), FbxVec4(1, 1, 1));
    // Each angle belongs to the slot of its axis in the order, not to X, Y, Z. Order 5 starts with
    // Z, so 30 in slot 0 turns about Z, and reading back returns it to slot 0.
    m.SetRotationOrdered(FbxVec4(30, 0, 0), 5);
    ExpectMatrix(m, AxisRotation(2, 30), 1e-15);  // the identity is written first: translation gone
    ExpectVec4(m.GetRotationOrdered(5), FbxVec4(30, 0, 0, 0));
}

// Each order applies its first axis first: R = R(third)·R(second)·R(first), and reading the
// angles back gives what went in, away from gimbal lock.
TEST(AffineMatrixTest, RotationOrdersRoundTripOnRandomAngles)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> outer(-179.0, 179.0);
    // The middle angle keeps clear of ±90, where the outer two can no longer be told apart, and
    // the outer range stops short of ±180, where the sign could flip.
    std::uniform_real_distribution<double> middle(-85.0, 85.0);
    for (int order = 0; order < RotationOrderTable::kOrderCount; ++order) {
        const int* axes = RotationOrderTable::kOrders[order].axes;
        for (int n = 0; n < 200; ++n) {
            FbxVec4 angles(outer(random), middle(random), outer(random), 0);
            FbxAffineMatrix44 m;
            m.SetRotationOrdered(angles, order);
            // Multiply applies its argument first, so the first axis of the order stands last in
            // the product.
            FbxAffineMatrix44 composed =
                AxisRotation(axes[2], angles[2]).Multiply(AxisRotation(axes[1], angles[1])).Multiply(AxisRotation(axes[0], angles[0]));
            ExpectMatrix(m, composed, 1e-12);
            ExpectVec4(m.GetRotationOrdered(order), angles, 1e-9);
            if (order == 0) {
                // GetRotation reads angles in XYZ order, so it is compared only for order 0. The
                // scaling of 2 must be divided out before the angles are read.
                FbxAffineMatrix44 xyz = FbxAffineMatrix44::FromTRS(FbxVec4(0, 0, 0), angles, FbxVec4(2, 2, 2));
                ExpectVec4(xyz.GetRotation(), angles, 1e-9);
            }
            // Stops at the first bad set of angles and prints it, instead of reporting up to 1200
            // cases.
            if (testing::Test::HasFailure())
                FAIL() << "order " << order << " angles " << angles[0] << ", " << angles[1] << ", " << angles[2];
        }
    }
}

// The trace of a rotation is 1 + 2·cos(angle): about 2.53 at 40 degrees and -0.97 at 170. With the
// trace negative, the largest axis component decides which diagonal element is largest.
TEST(AffineMatrixTest, QuaternionRowsAndExtraction)
{
    // Every branch of the extraction: positive trace, and each diagonal element largest.
    const FbxQuat quats[] = {
        FbxQuat::FromAxisAngle(FbxVec4(1, 2, 3), 40),
        FbxQuat::FromAxisAngle(FbxVec4(1, 0.1, 0.2), 170),
        FbxQuat::FromAxisAngle(FbxVec4(0.1, 1, 0.2), 170),
        FbxQuat::FromAxisAngle(FbxVec4(0.1, 0.2, 1), 170),
    };
    for (const FbxQuat& q : quats) {
        FbxAffineMatrix44 m;
        m.SetRotationRowsQuat(q.MulScalar(3)); // the squared length divides out
        // q and -q are the same rotation, so the sign is matched before the components are
        // compared.
        FbxQuat back = m.QuatFromRows();
        if (back.DotProduct(q) < 0)
            back = back.Negate();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(back[i], q[i], 1e-12);
        FbxQuat viaEuler = m.GetRotationQuat();
        if (viaEuler.DotProduct(q) < 0)
            viaEuler = viaEuler.Negate();
        EXPECT_TRUE(viaEuler.Equals(q));
    }
    FbxAffineMatrix44 zero = FbxAffineMatrix44::FromTRS(FbxVec4(1, 1, 1), FbxVec4(30, 0, 0), FbxVec4(1, 1, 1));
    // A zero quaternion has no length to divide by; it clears the rotation and leaves the
    // translation alone.
    zero.SetRotationRowsQuat(FbxQuat(0, 0, 0, 0));
    ExpectVec4(zero.GetRotation(), FbxVec4(0, 0, 0, 0), 0);
    ExpectVec4(zero.GetTranslation(), FbxVec4(1, 1, 1, 0), 0);
}

TEST(AffineMatrixTest, MultRQSAndSlerp)
{
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTRS(FbxVec4(9, 9, 9), FbxVec4(0, 0, 20), FbxVec4(2, 3, 4));
    FbxAffineMatrix44 uniform = FbxAffineMatrix44::FromTRS(FbxVec4(9, 9, 9), FbxVec4(0, 0, 20), FbxVec4(3, 3, 3));
    // The turns about Z add up, 20 + 25. The scaling is uniform here so that it cannot bend the
    // combined rotation.
    ExpectVec4(uniform.MultR(FbxVec4(0, 0, 25)), FbxVec4(0, 0, 45, 0));
    // The products are (1, 6, -4). One negative factor mirrors the matrix, so it decomposes as
    // (-1, -6, -4).
    ExpectVec4(m.MultS(FbxVec4(0.5, 2, -1)), FbxVec4(-1, -6, -4, 0)); // mirrored: all three negative

    FbxAffineMatrix44 r = FbxAffineMatrix44::FromTRS(FbxVec4(0, 0, 0), FbxVec4(0, 0, 20), FbxVec4(1, 1, 1));
    FbxQuat q = r.MultQ(FbxQuat::FromAxisAngle(FbxVec4(0, 0, 1), 40));
    EXPECT_TRUE(q.Equals(FbxQuat::FromAxisAngle(FbxVec4(0, 0, 1), 60)));

    FbxAffineMatrix44 a = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(0, 0, 0), FbxVec4(2, 2, 2));
    FbxAffineMatrix44 b = FbxAffineMatrix44::FromTRS(FbxVec4(7, 8, 9), FbxVec4(0, 0, 90), FbxVec4(5, 5, 5));
    FbxAffineMatrix44 half = a.Slerp(b, 0.5);
    ExpectMatrix(half, AxisRotation(2, 45), 1e-12); // rotation only: no translation, no scaling
}

TEST(AffineMatrixTest, CompareAndIdentity)
{
    FbxAffineMatrix44 a, b;
    // -0.0 == 0.0 is true, so a zero tolerance must ask for more than numeric equality to see
    // this.
    b[1][0] = -0.0;
    EXPECT_NE(a.Compare(b, 0.0), 0);
    EXPECT_EQ(a.Compare(b, 1e-6), 0);
    EXPECT_TRUE(a.Equals(b));
    // 2e-6 lies beyond the default tolerance of NotEquals and IsIdentity but within the 1e-5
    // passed explicitly.
    b[2][3] = 2e-6;
    EXPECT_TRUE(a.NotEquals(b));
    EXPECT_TRUE(b.IsIdentity(1e-5));
    EXPECT_FALSE(b.IsIdentity());
    b[2][3] = std::nan("");
    EXPECT_TRUE(a.Equals(b)); // a NaN difference does not count
}

TEST(MatrixTest, CompareZeroToleranceSeesTheSignOfZero)
{
    FbxMatrix44 a, b;
    b.Set(0, 1, -0.0);
    EXPECT_NE(a.Compare(b, 0.0), 0);
    EXPECT_EQ(a.Compare(b, 1e-12), 0);
    EXPECT_TRUE(a.EqualsAffine(FbxAffineMatrix44()));
    EXPECT_NE(b.CompareAffine(FbxAffineMatrix44(), 0.0), 0);
}

TEST(MatrixTest, InverseZeroPivotAndTinyDeterminant)
{
    FbxMatrix44 zeroRow = FbxMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(10, 20, 30), FbxVec4(1, 1, 1));
    // A row of zeros makes the matrix singular, and Inverse answers with the exact identity, as
    // the affine version does.
    zeroRow.SetRow(1, FbxVec4(0, 0, 0, 0));
    ExpectMatrix(zeroRow.Inverse(), FbxMatrix44(), 0);

    // The determinant is 1e-20, smaller than the 1e-17 at which the affine Inverse gives up, yet
    // the general one still inverts it.
    const double tiny[16] = {1e-10, 0, 0, 0, 0, 1e-10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    FbxMatrix44 m = FbxMatrix44::FromValues(tiny);
    FbxMatrix44 inverse = m.Inverse();
    EXPECT_NEAR(inverse.Get(0, 0), 1e10, 1e-3);
    EXPECT_NEAR(inverse.Get(1, 1), 1e10, 1e-3);
    ExpectMatrix(m.Multiply(inverse), FbxMatrix44(), 1e-12);

    // A projective matrix that needs row exchanges.
    const double general[16] = {0, 2, 1, 0.5, 3, 0, 1, 0, 1, 1, 0, 2, 4, -1, 2, 1};
    // Element (0, 0) is 0, so elimination cannot take its first pivot from row 0.
    FbxMatrix44 g = FbxMatrix44::FromValues(general);
    ExpectMatrix(g.Multiply(g.Inverse()), FbxMatrix44(), 1e-12);
    ExpectMatrix(g.Inverse().Multiply(g), FbxMatrix44(), 1e-12);
}

TEST(MatrixTest, ElementAccessArithmeticAndDeterminant)
{
    // Values are read row by row, so element (r, c) is 4r + c + 1: (2, 1) holds 10 and (3, 0)
    // holds 13.
    double values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = i + 1;
    FbxMatrix44 m = FbxMatrix44::FromValues(values);
    EXPECT_EQ(m.Get(2, 1), 10);
    EXPECT_EQ(m[3][0], 13);
    ExpectVec4(m.GetRow(1), FbxVec4(5, 6, 7, 8), 0);
    ExpectVec4(m.GetColumn(2), FbxVec4(3, 7, 11, 15), 0);
    m.SetColumn(0, FbxVec4(-1, -2, -3, -4));
    EXPECT_EQ(m.Get(3, 0), -4);
    EXPECT_EQ(m.Transpose().Get(0, 3), -4);
    EXPECT_EQ(m.Add(m).Get(1, 1), 12);
    EXPECT_EQ(m.Sub(m).Get(1, 1), 0);
    EXPECT_EQ(m.MulScalar(3).Get(3, 3), 48);
    EXPECT_EQ(m.Negate().Get(3, 3), -16);

    // Only the upper-left 3×3 block counts.
    FbxMatrix44 d = FbxMatrix44::FromTRS(FbxVec4(0, 0, 0), FbxVec4(0, 0, 0), FbxVec4(2, 3, 4));
    d.Set(3, 3, 100);
    d.Set(0, 3, 7);
    EXPECT_DOUBLE_EQ(d.Determinant(), 24);
}

TEST(MatrixTest, MultNormalizeDividesByW)
{
    FbxMatrix44 m;
    m.Set(2, 3, 1); // w = z + 1
    m.Set(3, 0, 2); // x translation
    // The incoming W of 99 is ignored and taken as 1: x = 4 + 2 = 6, y = 6, z = 3 and w = 3 + 1 =
    // 4, then everything is divided by 4.
    ExpectVec4(m.MultNormalize(FbxVec4(4, 6, 3, 99)), FbxVec4(1.5, 1.5, 0.75, 1));
}

TEST(MatrixTest, GetElementsSplitsShearingAndSign)
{
    FbxMatrix44 m = FbxMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(10, 20, 30), FbxVec4(2, 3, 4));
    FbxVec4 t, r, h, s;
    double sign = 0;
    m.GetElements(t, r, h, s, sign);
    // The translation has W 1 here, unlike the 0 that GetTranslation of the affine matrix gives.
    ExpectVec4(t, FbxVec4(1, 2, 3, 1));
    ExpectXYZ(r, FbxVec4(10, 20, 30));
    ExpectXYZ(h, FbxVec4(0, 0, 0));
    ExpectXYZ(s, FbxVec4(2, 3, 4));
    EXPECT_EQ(sign, 1);

    // Row 1 leaning along row 0: shear XY = 0.5 (row 1 = (1, 2, 0) = 0.5·|row 0|·x + 2·y).
    const double sheared[16] = {2, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    FbxQuat q;
    FbxMatrix44::FromValues(sheared).GetElementsQuat(t, q, h, s, sign);
    ExpectXYZ(s, FbxVec4(2, 2, 1));
    ExpectXYZ(h, FbxVec4(0.5, 0, 0));
    EXPECT_TRUE(q.Equals(FbxQuat()));

    // Mirrored: the sign is -1 and the scaling stays positive.
    FbxMatrix44 mirrored = FbxMatrix44::FromTRS(FbxVec4(0, 0, 0), FbxVec4(0, 0, 40), FbxVec4(-2, 1, 1));
    mirrored.GetElements(t, r, h, s, sign);
    EXPECT_EQ(sign, -1);
    ExpectXYZ(s, FbxVec4(2, 1, 1));
    // The scaling comes back positive, unlike GetScaling of the affine matrix, so the caller must
    // multiply it by the sign to rebuild: (2, 1, 1) becomes (-2, -1, -1).
    FbxAffineMatrix44 rebuilt = FbxAffineMatrix44::FromTRS(FbxVec4(0, 0, 0), r, s.MulScalar(sign));
    ExpectMatrix(FbxMatrix44(rebuilt), mirrored, 1e-12);

    // A singular block leaves the sign as it was.
    const double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // 42 is a marker that no successful call gives. Callers must set the sign themselves
    // beforehand, since a singular block does not write it.
    sign = 42;
    FbxMatrix44::FromValues(flat).GetElements(t, r, h, s, sign);
    EXPECT_EQ(sign, 42);
}

TEST(MatrixTest, ViewMatricesPutTheEyeAtTheOrigin)
{
    FbxVec4 eye(0, 0, 5), target(0, 0, 0), up(0, 1, 0);
    struct Case {
        const char* name;
        // A member pointer lets the four setters, which share one signature, run through the same
        // checks.
        void (FbxMatrix44::*set)(const FbxVec4&, const FbxVec4&, const FbxVec4&);
        // A point to look at for the first two setters, a viewing direction for the other two.
        FbxVec4 second;
        // The Z expected for the target in view space. The eye is 5 units away, and the sign tells
        // whether the setter puts what is looked at on the positive or the negative side.
        double targetDepth;
    } cases[] = {
        {"toward", &FbxMatrix44::SetViewTowardTarget, target, 5},
        {"away", &FbxMatrix44::SetViewAwayFromTarget, target, -5},
        {"direction", &FbxMatrix44::SetViewFromDirection, FbxVec4(0, 0, -1), 5},
        {"negated", &FbxMatrix44::SetViewFromNegatedDirection, FbxVec4(0, 0, -1), -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxMatrix44 view;
        // A stray value in the W column shows that the setter overwrites the whole matrix; column
        // 3 must read (0, 0, 0, 1) afterwards.
        view.Set(0, 3, 9);
        (view.*c.set)(eye, c.second, up);
        ExpectVec4(view.MultNormalize(eye), FbxVec4(0, 0, 0, 1));
        ExpectVec4(view.MultNormalize(target), FbxVec4(0, 0, c.targetDepth, 1));
        ExpectVec4(view.GetColumn(3), FbxVec4(0, 0, 0, 1), 0);
        // The up direction stays up on screen.
        ExpectVec4(view.MultNormalize(eye.Add(FbxVec4(0, 1, 0, 0))), FbxVec4(0, 1, 0, 1));
    }
}

} // namespace
