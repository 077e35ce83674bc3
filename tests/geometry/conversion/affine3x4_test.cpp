/*
 * Checks an affine 3×4 matrix: inversion, products, rotations, mirroring, the mapping of boxes,
 * planes and frames, and the crossings of a line with a cylinder. FromRows and MapPoint read and
 * write the entries directly, so inverses and products are judged by arithmetic worked out here.
 * The later tests call the class's own mapping methods and compare them with results found by
 * hand. The tests share no state.
 */
#include "geometry/conversion/affine3x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Row-major 3×4 built by hand, so the tests don't lean on the class's own constructors.
Affine3x4 FromRows(const double rows[3][4])
{
    // The entries are stored column by column: row r, column c is m[c * 3 + r]. The translation,
    // column 3, therefore sits in m[9] to m[11].
    Affine3x4 a;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            a.m[c * 3 + r] = rows[r][c];
    return a;
}

// Maps a point from the raw entries, with the translation added as if the point had a fourth
// coordinate of 1.
Vector3 MapPoint(const Affine3x4& a, const Vector3& p)
{
    const double v[3] = {p.x, p.y, p.z};
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = a.m[r] * v[0] + a.m[3 + r] * v[1] + a.m[6 + r] * v[2] + a.m[9 + r];
    return {out[0], out[1], out[2]};
}

void ExpectNear(const Vector3& got, const Vector3& want, double tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(Affine3x4Test, InvertTable)
{
    // Each row gives a matrix, whether it can be inverted, and the inverse. In the diagonal case
    // x' = 2x + 2, so x = 0.5x' - 1, which is the first row of the inverse. A pivot of 1e-12 is
    // still accepted and 9e-13 is not, so the bound itself counts as invertible.
    const struct {
        const char* name;
        double rows[3][4];
        bool invertible;
        double inverse[3][4];
    } cases[] = {
        {"diagonal", {{2, 0, 0, 2}, {0, 4, 0, 4}, {0, 0, 8, 8}}, true,
         {{0.5, 0, 0, -1}, {0, 0.25, 0, -1}, {0, 0, 0.125, -1}}},
        {"row exchange", {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 3}}, true,
         {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, -3}}},
        {"pivot of exactly the tolerance", {{1e-12, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, true,
         {{1e12, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
        {"zero column", {{1, 0, 0, 5}, {0, 0, 0, 6}, {0, 0, 1, 7}}, false, {}},
        {"pivot below the tolerance", {{9e-13, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false, {}},
        {"NaN entry", {{NAN, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false, {}},
    };
    for (const auto& c : cases) {
        Affine3x4 a = FromRows(c.rows);
        // Invert works in place, so the old entries are kept to show that a refusal leaves the
        // matrix as it was.
        const Affine3x4 before = a;
        EXPECT_EQ(a.Invert(), c.invertible) << c.name;
        if (!c.invertible) {
            // NaN never equals itself, so an untouched NaN entry needs the second half of this
            // condition.
            for (int i = 0; i < 12; ++i)
                EXPECT_TRUE(a.m[i] == before.m[i] || (std::isnan(a.m[i]) && std::isnan(before.m[i]))) << c.name;
            // The cofactor route must refuse the same matrices. It starts from a fresh copy, so it
            // doesn't depend on what Invert left behind.
            Affine3x4 b = FromRows(c.rows);
            EXPECT_FALSE(b.InvertByCofactors()) << c.name;
            // A refused matrix has only a zero-filled inverse in the table, which must not be
            // compared.
            continue;
        }
        const Affine3x4 want = FromRows(c.inverse);
        for (int i = 0; i < 12; ++i)
            EXPECT_DOUBLE_EQ(a.m[i], want.m[i]) << c.name << " entry " << i;
    }
}

TEST(Affine3x4Test, RandomInversesGiveTheIdentity)
{
    // The fixed seed repeats the same matrices on each run with the same standard library, so a
    // failing n can be found again.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> entry(-10, 10);
    int tested = 0;
    for (int n = 0; n < 2000; ++n) {
        Affine3x4 a;
        for (double& e : a.m)
            e = entry(random);
        // Keep to well-conditioned matrices: 1e-12 is a bound on rounding, not on conditioning.
        const double det = a.m[0] * (a.m[4] * a.m[8] - a.m[7] * a.m[5]) - a.m[3] * (a.m[1] * a.m[8] - a.m[7] * a.m[2]) +
                           a.m[6] * (a.m[1] * a.m[5] - a.m[4] * a.m[2]);
        // Entries lie within ±10, so determinants can reach the thousands; one below 50 is skipped
        // because division by it would enlarge the rounding error.
        if (std::fabs(det) < 50)
            continue;
        ++tested;
        Affine3x4 inverse = a;
        ASSERT_TRUE(inverse.Invert());
        Affine3x4 cofactors = a;
        ASSERT_TRUE(cofactors.InvertByCofactors());
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // This product covers only the 3×3 part. The translation column is covered by the
                // round trip of a point below.
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += a.m[k * 3 + r] * inverse.m[c * 3 + k];
                EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-12) << n;
            }
        }
        // The point goes through a and then through its inverse, which gives p back only if the
        // inverse also undoes the shift.
        const Vector3 p{entry(random), entry(random), entry(random)};
        ExpectNear(MapPoint(inverse, MapPoint(a, p)), p, 1e-12);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(inverse.m[i], cofactors.m[i], 1e-12) << n;
    }
    // Without this the test could pass after skipping nearly all of the 2000 matrices.
    EXPECT_GT(tested, 500);
}

TEST(Affine3x4Test, ProductsApplyTheRightOperandFirst)
{
    const double translate[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const double scale[3][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}};
    // The scale acts first: (1, 0, 0) becomes (2, 0, 0) and then shifts to (3, 0, 0). The opposite
    // order would give (4, 0, 0).
    const Affine3x4 product = Affine3x4::Multiply(FromRows(translate), FromRows(scale));
    EXPECT_EQ(MapPoint(product, {1, 0, 0}), (Vector3{3, 0, 0}));
    // Scale multiplies from the right, so the scaling reaches a point before the translation
    // already held.
    Affine3x4 post = FromRows(translate);
    post.Scale(2);
    EXPECT_EQ(post, product);
    // PreMultiply puts its argument on the left, so the translation acts after the scale already
    // held.
    Affine3x4 pre = FromRows(scale);
    pre.PreMultiply(FromRows(translate));
    EXPECT_EQ(pre, product);
}

TEST(Affine3x4Test, RotationsAndMirror)
{
    // Half of pi as a double. Its cosine is about 6e-17 and not zero, which is why the results are
    // compared within 1e-15.
    const double quarter = 1.5707963267948966;
    Affine3x4 z;
    z.RotateZ(quarter);
    ExpectNear(z.ApplyToPoint({1, 0, 0}), {0, 1, 0}, 1e-15);
    // A turn about the z axis given as a vector must agree with RotateZ in sense as well as in
    // size.
    Affine3x4 axis;
    axis.RotateAboutAxis(quarter, UnitVector3(0, 0, 1));
    EXPECT_TRUE(axis.EqualWithin(z, 1e-15));

    Affine3x4 x;
    x.RotateX(quarter);
    ExpectNear(x.ApplyToPoint({0, 1, 0}), {0, 0, 1}, 1e-15);
    Affine3x4 y;
    y.RotateY(quarter);
    ExpectNear(y.ApplyToPoint({0, 0, 1}), {1, 0, 0}, 1e-15);

    Affine3x4 turn;
    // Opposite directions have a zero cross product, so they don't fix an axis, and any half turn
    // square to x will do. The determinant of 1 rules out a reflection, which could also send x to
    // -x.
    turn.RotationBetween(UnitVector3(1, 0, 0), UnitVector3(-1, 0, 0));
    ExpectNear(turn.ApplyToPoint({1, 0, 0}), {-1, 0, 0}, 1e-15);
    EXPECT_NEAR(turn.Determinant(), 1.0, 1e-15);
    Affine3x4 none;
    // Equal directions also have a zero cross product, but here the result must be exactly the
    // identity.
    none.RotationBetween(UnitVector3(0, 1, 0), UnitVector3(0, 1, 0));
    EXPECT_EQ(none, Affine3x4::Identity());
    Affine3x4 between;
    // The target (0, 1, 1) has length √2, so the x direction lands on its unit vector, with √0.5
    // in y and z.
    between.RotationBetween(UnitVector3(1, 0, 0), UnitVector3(0, 1, 1));
    ExpectNear(between.ApplyToVector({1, 0, 0}), {0, std::sqrt(0.5), std::sqrt(0.5)}, 1e-15);

    Affine3x4 mirror;
    // The mirror plane is z = 1, so z = 3 goes to 2 * 1 - 3 = -1.
    mirror.Mirror({0, 0, 1}, UnitVector3(0, 0, 1));
    EXPECT_EQ(mirror.ApplyToPoint({0, 0, 3}), (Vector3{0, 0, -1}));

    Affine3x4 line;
    // A half turn about the vertical line through x = 1 takes x = 2 to x = 0 and leaves z = 5
    // alone.
    line.RotateAboutLine(quarter * 2, {1, 0, 0}, UnitVector3(0, 0, 1));
    ExpectNear(line.ApplyToPoint({2, 0, 5}), {0, 0, 5}, 1e-15);
}

TEST(Affine3x4Test, BoxesAndPlanes)
{
    // A default box is unset, with its minimum of 1 above its maximum of 0. Mapping must pass
    // these values through: scaled by 3, minY would be 3.
    const Box3d unset;
    const Box3d mapped = Affine3x4::UniformScale(3).ApplyToBox(unset);
    EXPECT_TRUE(mapped.IsUnset());
    EXPECT_EQ(mapped.minY, 1.0);
    EXPECT_EQ(mapped.maxZ, 0.0);

    Affine3x4 z;
    z.RotateZ(1.5707963267948966);
    // The quarter turn sends (x, y) to (-y, x). With x in 0..2 and y in 0..1, the result spans
    // -1..0 in x and 0..2 in y.
    const Box3d box = z.ApplyToBox({0, 0, 0, 2, 1, 1});
    EXPECT_NEAR(box.minX, -1, 1e-15);
    EXPECT_NEAR(box.maxX, 0, 1e-15);
    EXPECT_NEAR(box.minY, 0, 1e-15);
    EXPECT_NEAR(box.maxY, 2, 1e-15);

    // A shear moves normals through the inverse transpose, not the matrix itself.
    const double shear[3][4] = {{1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // The plane x = 0 goes to x = y.
    const Plane3d plane{{0, 0, 0}, UnitVector3(1, 0, 0)};
    // The inverse transpose takes (1, 0, 0) to (1, -1, 0), scaled to unit length. The matrix
    // itself would leave the normal at (1, 0, 0).
    const Plane3d out = FromRows(shear).ApplyToPlane(plane);
    ExpectNear(out.direction.AsVector(), {std::sqrt(0.5), -std::sqrt(0.5), 0}, 1e-15);
}

TEST(Affine3x4Test, FrameMapsNormalByInverseTransposeAndKeepsVLength)
{
    // x += z, then a shift of 5 along x: the plane x = 0 goes to the plane x = z + 5.
    const double shear[3][4] = {{1, 0, 1, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const PlaneFrame3d frame{{0, 2, 3}, UnitVector3(1, 0, 0), {0, 1, 0}, {0, 1, 1}};
    const PlaneFrame3d out = FromRows(shear).ApplyToFrame(frame);
    const double h = std::sqrt(0.5);
    // The origin moves as a point: x = 0 + 3 + 5 = 8.
    ExpectNear(out.origin, {8, 2, 3}, 1e-15);
    ExpectNear(out.normal.AsVector(), {h, 0, -h}, 1e-15);
    // u is a direction, so the shift of 5 is not added to it.
    ExpectNear(out.u, {0, 1, 0}, 1e-15);
    // v maps to (1, 1, 1); its part along normal × u = (h, 0, h) is (1, 0, 1), not rescaled to |u|.
    ExpectNear(out.v, {1, 0, 1}, 1e-15);
}

TEST(Affine3x4Test, LineCylinderCrossings)
{
    const UnitLine3d zAxis{{0, 0, 0}, UnitVector3(0, 0, 1)};
    const UnitLine3d xAxis{{0, 0, 0}, UnitVector3(1, 0, 0)};
    // t0 and t1 are distances along the line from its origin. Starting at x = -5, a cylinder of
    // radius 1 is entered at x = -1 and left at x = 1, so t is 4 and 6. Values beyond count are
    // not compared.
    const struct {
        UnitLine3d line;
        UnitLine3d axis;
        int count;
        double t0, t1;
    } cases[] = {
        {{{-5, 0, 2}, UnitVector3(1, 0, 0)}, zAxis, 2, 4, 6},
        {{{-5, 1, 2}, UnitVector3(1, 0, 0)}, zAxis, 1, 5, 0},   // tangent
        {{{-5, 3, 2}, UnitVector3(1, 0, 0)}, zAxis, 0, 0, 0},   // misses
        {{{0.5, 0, 0}, UnitVector3(0, 0, 1)}, zAxis, 0, 0, 0},  // parallel to the axis
        {{{3, -5, 0}, UnitVector3(0, 1, 0)}, xAxis, 2, 4, 6},   // axis along x
        {{{0, 0, -5}, UnitVector3(0, 0, 1)}, {{0, 0, 0}, UnitVector3(0, -1, 0)}, 2, 4, 6},
    };
    for (const auto& c : cases) {
        double t[2] = {-1, -1};
        ASSERT_EQ(IntersectLineCylinder(c.line, c.axis, 1.0, t), c.count) << c.line.origin.x << c.line.origin.y;
        if (c.count >= 1) {
            // The bound is looser than for t[1] because of the tangent case: near a double root, a
            // square root turns a rounding error of 1e-16 into one of 1e-8.
            EXPECT_NEAR(t[0], c.t0, 1e-7);
        }
        if (c.count == 2) {
            EXPECT_NEAR(t[1], c.t1, 1e-12);
        }
    }
}

} // namespace
