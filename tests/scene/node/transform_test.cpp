/*
 * Tests the transform mathematics from the bottom up: limits, rotation orders, the choice of
 * nearest Euler angles, then the record that joins them with pivots and inherit types, and last
 * the 3×3 inverse. Expected rotations come from Mat3 products written here, so they don't lean on
 * the code under test. Evaluate chains the record's operations into a global matrix, and the later
 * tests compare it with plain matrix products. Random inputs use fixed seeds, so a failure can be
 * repeated.
 */
#include "scene/node/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// 3×3 rotations in the column convention (a point p becomes R·p), built independently of the
// foundation's code.
struct Mat3 {
    double m[3][3];
};

Mat3 Mul(const Mat3& a, const Mat3& b)
{
    // The braces zero the matrix, which the loop needs because it adds into each cell.
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

Mat3 Rot(int axis, double degrees)
{
    const double c = std::cos(degrees * kPi / 180.0), s = std::sin(degrees * kPi / 180.0);
    // The two other axes are taken in cyclic order, which gives the right sign for all three. For
    // axis 1, a is 2 and b is 0, so the sine is negative at [2][0] and positive at [0][2].
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    Mat3 r{};
    r.m[axis][axis] = 1.0;
    r.m[a][a] = c;
    r.m[a][b] = -s;
    r.m[b][a] = s;
    r.m[b][b] = c;
    return r;
}

// The rotation of order ABC: R_C·R_B·R_A, the first axis acting first.
Mat3 OrderedRotation(const int axes[3], const FbxVec4& e)
{
    // Angles are looked up by axis, not by place in the order: for Y, Z, X the first factor to act
    // is Rot(1, e[1]).
    return Mul(Rot(axes[2], e[axes[2]]), Mul(Rot(axes[1], e[axes[1]]), Rot(axes[0], e[axes[0]])));
}

// The foundation stores the transpose: stored row c holds column c.
::testing::AssertionResult SameRotation(const FbxAffineMatrix44& stored, const Mat3& r, double tolerance = 1e-12)
{
    // The test is written as not (difference <= tolerance), so a NaN fails; asking for difference
    // > tolerance would let it through.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (!(std::fabs(stored[col][row] - r.m[row][col]) <= tolerance))
                return ::testing::AssertionFailure() << "R[" << row << "][" << col << "] = " << stored[col][row]
                                                     << ", expected " << r.m[row][col];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Near(const FbxVec4& a, const FbxVec4& b, double tolerance)
{
    // W is left out, so tests that care about it check it on its own. A tolerance of 0 asks for
    // equal values, and a NaN on either side fails.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") vs (" << b[0]
                                                 << ", " << b[1] << ", " << b[2] << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult NearMatrix(const FbxAffineMatrix44& a, const FbxAffineMatrix44& b, double tolerance)
{
    if (a.Compare(b, tolerance) == 0)
        return ::testing::AssertionSuccess();
    // Reached only on a mismatch. Both matrices are printed in storage order with a bar after
    // every fourth element.
    auto result = ::testing::AssertionFailure();
    for (int i = 0; i < 16; ++i)
        result << a.Data()[i] << (i % 4 == 3 ? " | " : " ");
    result << " vs ";
    for (int i = 0; i < 16; ++i)
        result << b.Data()[i] << (i % 4 == 3 ? " | " : " ");
    return result;
}

FbxAffineMatrix44 Scaling(const FbxVec4& s)
{
    // A new matrix is the identity, so scaling its rows leaves the three factors on the diagonal.
    FbxAffineMatrix44 m;
    m.ScaleRows(s);
    return m;
}

FbxAffineMatrix44 Translation(const FbxVec4& t)
{
    FbxAffineMatrix44 m;
    // Translation sits in stored row 3, which is why tests read its X as m[3][0].
    m.SetTranslationRow(t);
    return m;
}

// Angles strictly inside the ranges the Euler extraction gives back, away from the gimbal.
FbxVec4 RandomEuler(std::mt19937& rng, const int axes[3])
{
    // The ranges go by place in the order, not by axis: for Y, Z, X it is the Z angle that stays
    // within ±85, while Y and X may reach ±179.
    std::uniform_real_distribution<double> outer(-179.0, 179.0), middle(-85.0, 85.0);
    FbxVec4 e(0, 0, 0, 0);
    e[axes[0]] = outer(rng);
    e[axes[1]] = middle(rng);
    e[axes[2]] = outer(rng);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Limits

TEST(LimitsRecordTest, FlagBitsAndBounds)
{
    FbxLimitsRecord l;
    l.SetActive(true);
    l.SetMinActive(true, false, true);
    l.SetMaxYActive(true);
    // Bit 0x01 is the active switch, 0x02 to 0x08 are the minimum bits for X, Y, Z and 0x10 to
    // 0x40 the maximum bits. Here that is active, min X, min Z and max Y.
    EXPECT_EQ(l.flags, 0x01u | 0x02u | 0x08u | 0x20u);
    bool x = false, y = true, z = false;
    l.GetMinActive(x, y, z);
    EXPECT_TRUE(x && !y && z);
    l.GetMaxActive(x, y, z);
    EXPECT_TRUE(!x && y && !z);
    EXPECT_TRUE(l.GetAnyMinMax());
    // All three maximum bits are replaced at once: Y loses 0x20, Z gains 0x40, and the minimum
    // bits stay as they were.
    l.SetMaxActive(false, false, true);
    EXPECT_EQ(l.flags, 0x01u | 0x02u | 0x08u | 0x40u);
    l.SetMinXActive(false);
    l.SetMinZActive(false);
    l.SetMaxZActive(false);
    EXPECT_TRUE(l.GetActive());
    // The active bit is still on here, so GetAnyMinMax must look at the six bound bits alone.
    EXPECT_FALSE(l.GetAnyMinMax());
    l.SetActive(false);
    EXPECT_EQ(l.flags, 0u);

    l.SetMin(FbxVec4(-1, -2, -3, 9));
    l.SetMax(FbxVec4(4, 5, 6, 9));
    EXPECT_EQ(l.minimum[2], -3.0);
    EXPECT_EQ(l.maximum[0], 4.0);
    EXPECT_TRUE(Near(l.GetMin(), FbxVec4(-1, -2, -3), 0));
    EXPECT_TRUE(Near(l.GetMax(), FbxVec4(4, 5, 6), 0));
}

TEST(LimitsRecordTest, ApplyTable)
{
    struct Row {
        const char* what;
        uint64_t flags;
        FbxVec4 min, max, in, out;
    };
    // Apply goes by the bound bits and ignores the active bit: 0x01 alone changes nothing, while
    // 0x02 clamps without it. The maximum is applied last and so wins over a larger minimum: with
    // bounds 10 and 5, an input of 7 is raised to 10 and then cut to 5.
    const Row rows[] = {
        {"no bits", 0x00, {0, 0, 0}, {0, 0, 0}, {-5, 50, 7}, {-5, 50, 7}},
        {"active only", 0x01, {0, 0, 0}, {1, 1, 1}, {-5, 50, 7}, {-5, 50, 7}},
        {"min x", 0x02, {0, 0, 0}, {0, 0, 0}, {-5, -5, -5}, {0, -5, -5}},
        {"max y", 0x20, {0, 0, 0}, {1, 2, 3}, {9, 9, 9}, {9, 2, 9}},
        {"all, inside", 0x7E, {-1, -1, -1}, {1, 1, 1}, {0.5, -0.5, 0}, {0.5, -0.5, 0}},
        {"all, outside", 0x7F, {-1, -2, -3}, {1, 2, 3}, {-9, 9, -9}, {-1, 2, -3}},
        {"min above max", 0x12, {10, 0, 0}, {5, 0, 0}, {7, 1, 1}, {5, 1, 1}},
        {"min above max, low", 0x12, {10, 0, 0}, {5, 0, 0}, {-7, 1, 1}, {5, 1, 1}},
        {"at the bounds", 0x7E, {-1, -1, -1}, {1, 1, 1}, {-1, 1, -1}, {-1, 1, -1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FbxLimitsRecord l;
        l.flags = row.flags;
        l.SetMin(row.min);
        l.SetMax(row.max);
        const FbxVec4 out = l.Apply(row.in);
        EXPECT_TRUE(Near(out, row.out, 0));
        EXPECT_EQ(out[3], 1.0);
    }

    FbxLimitsRecord l;
    l.flags = 0x7E;
    l.SetMax(FbxVec4(1, 1, 1));
    // NaN compares false with both bounds, so it passes through, while the 5 between the two NaNs
    // is still cut to 1.
    const FbxVec4 out = l.Apply(FbxVec4(kNaN, 5, kNaN));
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], 1.0);
    EXPECT_TRUE(std::isnan(out[2]));
}

// ---------------------------------------------------------------------------------------------
// Rotation orders

TEST(RotationOrderTest, SetOrderAndNames)
{
    FbxRotationOrder o;
    EXPECT_EQ(o.GetOrder(), 0);
    const int cases[][2] = {{5, 5}, {1, 1}, {6, 0}, {-1, 0}, {7, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) {
        // Starting from 3 shows that a refused value falls back to 0 and doesn't just leave the
        // former order in place.
        o.SetOrder(3);
        o.SetOrder(c[0]);
        EXPECT_EQ(o.GetOrder(), c[1]) << c[0];
    }
    // The constructor stores what it is given, even 42, while SetOrder turns 6 and anything else
    // outside 0..5 into 0. Spheric order can therefore be had through the constructor but not
    // through SetOrder.
    EXPECT_EQ(FbxRotationOrder(6).GetOrder(), 6);
    EXPECT_EQ(FbxRotationOrder(42).GetOrder(), 42);
    const char* names[] = {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ", "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
    for (int i = 0; i < FbxRotationOrder::kOrderCount; ++i)
        EXPECT_STREQ(FbxRotationOrder::Name(i), names[i]);
    // An unknown order yields an empty string, not null, so the result can be printed as it is.
    EXPECT_STREQ(FbxRotationOrder::Name(7), "");
    EXPECT_STREQ(FbxRotationOrder::Name(-1), "");
}

TEST(RotationOrderTest, EulerToMatrixMatchesRotationProducts)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> angle(-360.0, 360.0);
    for (int order = 0; order < FbxRotationOrder::kEulerOrderCount; ++order) {
        const int* axes = RotationOrderTable::Get(order).axes;
        for (int n = 0; n < 20; ++n) {
            // Whole turns and wide middle angles are fine here, because matrices are compared and
            // not angles.
            const FbxVec4 e(angle(rng), angle(rng), angle(rng), 0);
            FbxAffineMatrix44 m = Translation(FbxVec4(7, 8, 9));
            FbxRotationOrder(order).EulerToMatrix(m, e);
            EXPECT_TRUE(SameRotation(m, OrderedRotation(axes, e))) << "order " << order;
            // Order 0 writes the 3×3 block only; the others start from the identity.
            EXPECT_EQ(m[3][0], order == 0 ? 7.0 : 0.0) << "order " << order;
        }
    }
    // Only X turns: orders 0 and 1 agree.
    FbxAffineMatrix44 a, b;
    FbxRotationOrder(0).EulerToMatrix(a, FbxVec4(30, 0, 0));
    FbxRotationOrder(1).EulerToMatrix(b, FbxVec4(30, 0, 0));
    EXPECT_TRUE(NearMatrix(a, b, 1e-15));
    EXPECT_TRUE(SameRotation(a, Rot(0, 30)));
}

// Euler → matrix → Euler through the transform record, with the rotation space in force.
TEST(RotationOrderTest, RoundTripThroughTransformRecord)
{
    std::mt19937 rng(20240607);
    for (int order = 0; order < FbxRotationOrder::kEulerOrderCount; ++order) {
        const int* axes = RotationOrderTable::Get(order).axes;
        FbxTransform t;
        // The record's order and its pre and post rotations count only while the rotation limits
        // are active. Without this line each pass would use order 0.
        t.GetRotationLimits().SetActive(true);
        t.GetRotationOrder().SetOrder(order);
        // Copied after the switch and the order are set, so both records share them and differ
        // only in pre and post rotation.
        FbxTransform withSpace = t;
        withSpace.SetPreRotation(FbxVec4(10, -20, 30));
        withSpace.SetPostRotation(FbxVec4(-5, 15, 40));
        for (int n = 0; n < 200; ++n) {
            const FbxVec4 e = RandomEuler(rng, axes);
            for (const FbxTransform* record : {&t, &withSpace}) {
                FbxAffineMatrix44 m;
                record->RotationToMatrix(m, e, false);
                FbxVec4 back;
                record->MatrixToRotation(back, m, false);
                ASSERT_TRUE(Near(back, e, 1e-9)) << "order " << order;
            }
        }
    }
}

TEST(RotationOrderTest, GimbalGivesZeroThirdAngle)
{
    // Middle angle 90 in order 2 (Y, Z, X): the third angle folds into the first.
    FbxAffineMatrix44 m;
    const FbxRotationOrder order(2);
    order.EulerToMatrix(m, FbxVec4(30, 40, 90));
    const FbxVec4 e = order.MatrixToEuler(m);
    // With Z at 90, turning X by 30 does the same as turning Y by -30. So (30, 40, 90) comes back
    // as (0, 10, 90): other angles but the same rotation, which is why the matrix is rebuilt and
    // compared next.
    EXPECT_EQ(e[0], 0.0);
    EXPECT_NEAR(e[2], 90.0, 1e-9);
    FbxAffineMatrix44 again;
    order.EulerToMatrix(again, e);
    EXPECT_TRUE(NearMatrix(again, m, 1e-12));
}

TEST(RotationOrderTest, SphericXYZ)
{
    const FbxRotationOrder spheric(FbxRotationOrder::kSphericXYZ);
    FbxAffineMatrix44 m;
    spheric.EulerToMatrix(m, FbxVec4(0, 0, 0));
    EXPECT_TRUE(m.IsIdentity(1e-15));

    spheric.EulerToMatrix(m, FbxVec4(37, 0, 0));
    EXPECT_TRUE(SameRotation(m, Rot(0, 37)));

    for (double y : {-170.0, -45.0, 20.0, 120.0, 179.0}) {
        SCOPED_TRACE(y);
        spheric.EulerToMatrix(m, FbxVec4(0, y, 0));
        // Stored row 0 is the image of the X axis, so it is compared with column 0 of the
        // reference rotation. A lone Y angle must send X where a plain turn about Y would.
        const FbxVec4 xImage(m[0][0], m[0][1], m[0][2]);
        const Mat3 ry = Rot(1, y);
        EXPECT_TRUE(Near(xImage, FbxVec4(ry.m[0][0], ry.m[1][0], ry.m[2][0]), 1e-12));
        EXPECT_TRUE(Near(spheric.MatrixToEuler(m), FbxVec4(0, y, 0), 1e-6));
    }

    std::mt19937 rng(99);
    std::uniform_real_distribution<double> x(-179.0, 179.0), yz(-89.0, 89.0);
    for (int n = 0; n < 200; ++n) {
        const FbxVec4 e(x(rng), yz(rng), yz(rng), 0);
        FbxAffineMatrix44 r;
        spheric.EulerToMatrix(r, e);
        ASSERT_TRUE(Near(spheric.MatrixToEuler(r), e, 1e-6));
    }

    // The X axis turned onto −X.
    FbxAffineMatrix44 flip;
    flip.SetRotationRows(FbxVec4(0, 180, 0));
    // X can reach −X by a half turn about any axis perpendicular to it, so the matrix doesn't
    // single out one set of angles. The result is 180 on all three, compared with no tolerance.
    EXPECT_TRUE(Near(spheric.MatrixToEuler(flip), FbxVec4(180, 180, 180), 0));

    // The rotation is replaced; translation and scaling stay.
    FbxAffineMatrix44 trs = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(10, 20, 30), FbxVec4(2, 2, 2));
    spheric.EulerToMatrix(trs, FbxVec4(37, 0, 0));
    EXPECT_TRUE(Near(trs.GetTranslation(), FbxVec4(1, 2, 3), 1e-12));
    EXPECT_TRUE(Near(trs.GetScaling(), FbxVec4(2, 2, 2), 1e-12));
    EXPECT_TRUE(Near(trs.GetRotation(), FbxVec4(37, 0, 0), 1e-9));
}

// Orders that come from files outside 0..6 act as order 0.
TEST(RotationOrderTest, OutOfRangeOrderActsAsEulerXYZ)
{
    const FbxVec4 e(12, -34, 56);
    const FbxVec4 previous(350, 0, 0);
    FbxAffineMatrix44 expected = Translation(FbxVec4(1, 2, 3));
    FbxRotationOrder(0).EulerToMatrix(expected, e);
    FbxVec4 expectedClosest(0, 0, 0, 7);
    // X is unrolled towards 350: 12 is 338 away, so it becomes 372, only 22 away. The other two
    // angles are already within 180 of 0.
    const bool expectedFlag = FbxRotationOrder(0).ClosestEuler(expectedClosest, e, previous);
    for (int order : {7, 100, -1, INT32_MIN}) {
        SCOPED_TRACE(order);
        const FbxRotationOrder o(order);
        FbxAffineMatrix44 m = Translation(FbxVec4(1, 2, 3));
        o.EulerToMatrix(m, e);
        // Compared byte by byte, translation included. Order 0 keeps the translation and orders 1
        // to 5 clear it, so falling back to one of those would show up here even where the angles
        // agreed.
        EXPECT_EQ(std::memcmp(m.Data(), expected.Data(), sizeof(double) * 16), 0);
        EXPECT_TRUE(Near(o.MatrixToEuler(m), e, 1e-9));
        FbxVec4 r(0, 0, 0, 7);
        EXPECT_EQ(o.ClosestEuler(r, e, previous), expectedFlag);
        EXPECT_TRUE(Near(r, expectedClosest, 0));
    }
}

// ---------------------------------------------------------------------------------------------
// Closest Euler

TEST(ClosestEulerTest, Angles)
{
    // ClosestAngle shifts the first angle by whole turns until it lies within 180 of the second. A
    // gap of exactly 180 leaves it alone; at 181 it moves, since 360 is only 179 away.
    EXPECT_EQ(ClosestAngle(0, 180), 0.0);
    EXPECT_EQ(ClosestAngle(0, 181), 360.0);
    EXPECT_EQ(ClosestAngle(0, -180), 0.0);
    EXPECT_EQ(ClosestAngle(0, -181), -360.0);
    EXPECT_EQ(ClosestAngle(10, 725), 730.0);
    EXPECT_EQ(ClosestAngle(-350, 0), 10.0);
    // The result lies from 0 up to but not including 360, so -90 becomes 270 and two full turns
    // become 0.
    EXPECT_EQ(NormalizeAngle360(-90), 270.0);
    EXPECT_EQ(NormalizeAngle360(720), 0.0);
    EXPECT_EQ(NormalizeAngle360(450.5), 90.5);
}

TEST(ClosestEulerTest, WorkedCases)
{
    const FbxRotationOrder xyz(0);
    FbxVec4 r(1, 1, 1, 42);
    // False means that the angles were only unrolled, not swapped for the alternate form. Here 0
    // becomes 360, which is 10 from the previous 350.
    EXPECT_FALSE(xyz.ClosestEuler(r, FbxVec4(0, 0, 0), FbxVec4(350, 0, 0)));
    EXPECT_TRUE(Near(r, FbxVec4(360, 0, 0), 0));
    EXPECT_EQ(r[3], 42.0); // only X, Y, Z are written

    // With Y at 90 only X − Z matters, here 10 − 20 = −10. That difference is shared evenly around
    // the previous zeros as −5 and 5, which is nearer than any other split.
    EXPECT_FALSE(xyz.ClosestEuler(r, FbxVec4(10, 90, 20), FbxVec4(0, 90, 0)));
    EXPECT_TRUE(Near(r, FbxVec4(-5, 90, 5), 1e-12));

    // The alternate form is nearer: (170, 10, 170) is (−10, 170, −10).
    EXPECT_TRUE(ClosestEulerXYZ(r, FbxVec4(170, 10, 170), FbxVec4(0, 180, 0)));
    EXPECT_TRUE(Near(r, FbxVec4(-10, 170, -10), 1e-12));

    const FbxVec4 e(10, 20, 30, 5);
    // Spheric angles are handed back untouched, W included, and the previous rotation plays no
    // part. The Euler orders, by contrast, leave the W of the result alone.
    EXPECT_FALSE(FbxRotationOrder(FbxRotationOrder::kSphericXYZ).ClosestEuler(r, e, FbxVec4(400, 400, 400)));
    EXPECT_EQ(std::memcmp(r.Data(), e.Data(), sizeof(double) * 4), 0);
}

// Whatever it picks, the result describes the same rotation and is no farther from the previous
// rotation than the input's unrolled form.
TEST(ClosestEulerTest, KeepsOrientation)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-720.0, 720.0);
    for (int order = 0; order < FbxRotationOrder::kEulerOrderCount; ++order) {
        const FbxRotationOrder o(order);
        const int* axes = RotationOrderTable::Get(order).axes;
        for (int n = 0; n < 100; ++n) {
            const FbxVec4 e(angle(rng), angle(rng), angle(rng), 0);
            const FbxVec4 previous(angle(rng), angle(rng), angle(rng), 0);
            FbxVec4 r;
            o.ClosestEuler(r, e, previous);
            FbxAffineMatrix44 a, b;
            o.EulerToMatrix(a, e);
            o.EulerToMatrix(b, r);
            // The angles themselves may differ by whole turns or by the alternate form, so
            // sameness is judged on the matrices.
            ASSERT_TRUE(NearMatrix(a, b, 1e-9)) << "order " << order;
            double distance = 0.0, direct = 0.0;
            for (int i = 0; i < 3; ++i) {
                const int axis = axes[i];
                distance += (r[axis] - previous[axis]) * (r[axis] - previous[axis]);
                // This is the distance when each angle is unrolled on its own. The result may beat
                // it through the alternate form but must not be worse.
                const double d = ClosestAngle(e[axis], previous[axis]) - previous[axis];
                direct += d * d;
            }
            ASSERT_LE(distance, direct + 1e-9) << "order " << order;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Transform record

TEST(TransformTest, PresentBitsFollowTheStoredValues)
{
    FbxTransform t;
    EXPECT_FALSE(t.HasRotationOffset() || t.HasRotationPivot() || t.HasScalingOffset() || t.HasScalingPivot());
    EXPECT_EQ(t.GetInheritType(), 0);

    t.SetRotationPivot(FbxVec4(0, 0, 1, 0));
    EXPECT_TRUE(t.HasRotationPivot());
    t.SetRotationPivot(FbxVec4(0, 0, 0, 1)); // W is stored, never tested
    EXPECT_FALSE(t.HasRotationPivot());
    EXPECT_EQ(t.GetRotationPivot()[3], 1.0);
    // Presence means that X, Y or Z differs from zero, with no tolerance. NaN differs from zero
    // and so counts, as does 1e-300, while -0.0 equals zero and doesn't.
    t.SetRotationPivot(FbxVec4(0, kNaN, 0, 0));
    EXPECT_TRUE(t.HasRotationPivot());
    t.SetScalingPivot(FbxVec4(-0.0, 0, 0, 0));
    EXPECT_FALSE(t.HasScalingPivot());
    t.SetScalingOffset(FbxVec4(1e-300, 0, 0));
    t.SetRotationOffset(FbxVec4(0, 0, -2));
    EXPECT_TRUE(t.HasScalingOffset() && t.HasRotationOffset());
    t.SetScalingOffset(FbxVec4());
    EXPECT_FALSE(t.HasScalingOffset());
    // Clearing the scaling offset must leave the bits of the other vectors alone.
    EXPECT_TRUE(t.HasRotationOffset() && t.HasRotationPivot());

    t.SetPreRotation(FbxVec4(0, 0, 0, 5));
    EXPECT_FALSE(t.HasPreRotation());
    t.SetPreRotation(FbxVec4(0, 90, 0));
    t.SetPostRotation(FbxVec4(kNaN, 0, 0));
    EXPECT_TRUE(t.HasPreRotation() && t.HasPostRotation());
    FbxAffineMatrix44 pre = t.GetRotationSpace().GetPreRotationMatrix();
    EXPECT_TRUE(SameRotation(pre, Rot(1, 90)));
    EXPECT_EQ(pre[3][0], 0.0);
    EXPECT_EQ(pre[3][3], 1.0);
    t.SetPreRotation(FbxVec4());
    EXPECT_FALSE(t.HasPreRotation());
    // Clearing the angles must renew the matrix too; otherwise the 90 degree turn about Y would
    // live on in it.
    EXPECT_TRUE(t.GetRotationSpace().GetPreRotationMatrix().IsIdentity(1e-300));
}

TEST(TransformTest, CopiesAreIndependentValues)
{
    FbxTransform a;
    a.SetPreRotation(FbxVec4(10, 20, 30));
    a.SetRotationPivot(FbxVec4(1, 2, 3));
    a.GetTranslationLimits().SetMin(FbxVec4(-1, -1, -1));
    a.GetRotationOrder().SetOrder(4);
    a.SetRotationSpaceForLimitOnly(true);
    FbxTransform b = a;
    // From here on only the original changes. The copy must keep its angles, its matrix and its
    // order of 4.
    a.SetPreRotation(FbxVec4());
    a.GetRotationOrder().SetOrder(0);
    EXPECT_TRUE(b.HasPreRotation());
    // The pre-rotation matrix is checked against order 0, X then Y then Z, although the order held
    // by this record is 4.
    EXPECT_TRUE(SameRotation(b.GetRotationSpace().GetPreRotationMatrix(), OrderedRotation(RotationOrderTable::Get(0).axes, FbxVec4(10, 20, 30))));
    EXPECT_EQ(b.GetRotationOrder().GetOrder(), 4);
    EXPECT_TRUE(b.HasRotationPivot());
    EXPECT_EQ(b.GetTranslationLimits().minimum[0], -1.0);
    EXPECT_TRUE(b.GetRotationSpaceForLimitOnly());
}

TEST(TransformTest, RotationSpaceSwitches)
{
    const FbxVec4 e(20, -35, 50);
    FbxTransform t;
    t.GetRotationOrder().SetOrder(5);
    t.SetPreRotation(FbxVec4(0, 0, 90));
    t.SetPostRotation(FbxVec4(45, 0, 0));
    // When the rotation space is off, order 5 is ignored along with the pre and post rotations,
    // and the angles are read in order 0.
    const Mat3 plain = OrderedRotation(RotationOrderTable::Get(0).axes, e);
    // Pre·R·Post⁻¹ with R in order ZYX.
    const Mat3 spaced = Mul(Rot(2, 90), Mul(OrderedRotation(RotationOrderTable::Get(5).axes, e), Rot(0, -45)));

    struct Case {
        bool active, limitOnly, forLimits, usesSpace;
    };
    // The space is used when the limits are active and either the call is made for limits or the
    // limit-only switch is off. Inactive limits turn it off whatever the other two say.
    const Case cases[] = {
        {false, false, false, false}, {false, false, true, false}, {false, true, true, false},
        {true, false, false, true},   {true, false, true, true},   {true, true, false, false},
        {true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << c.limitOnly << c.forLimits);
        t.GetRotationLimits().SetActive(c.active);
        t.SetRotationSpaceForLimitOnly(c.limitOnly);
        FbxAffineMatrix44 m;
        t.RotationToMatrix(m, e, c.forLimits);
        EXPECT_TRUE(SameRotation(m, c.usesSpace ? spaced : plain));
        FbxVec4 back;
        // The way back must be given the same forLimits value as the way out. With another one it
        // could strip a space that was not applied, and the angles would differ.
        t.MatrixToRotation(back, m, c.forLimits);
        EXPECT_TRUE(Near(back, e, 1e-9));
    }
}

TEST(TransformTest, PivotTerm)
{
    const FbxVec4 ro(1, -2, 3), rp(4, 5, -6), so(-0.5, 0.25, 2), sp(3, -1, 7);
    const FbxVec4 s(2, 0.5, 3);
    FbxAffineMatrix44 r;
    r.SetRotationRows(FbxVec4(30, 60, -45));
    const FbxAffineMatrix44 sm = Scaling(s);

    // p = RO + RP + R·(SO + (I − S)·SP − RP), each vector only while present.
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        FbxTransform t;
        const FbxVec4 zero(0, 0, 0);
        const FbxVec4 tro = (mask & 1) ? ro : zero, trp = (mask & 2) ? rp : zero;
        const FbxVec4 tso = (mask & 4) ? so : zero, tsp = (mask & 8) ? sp : zero;
        t.SetRotationOffset(tro);
        t.SetRotationPivot(trp);
        t.SetScalingOffset(tso);
        t.SetScalingPivot(tsp);
        // The part inside the brackets, before rotation. With all four vectors present its X is
        // -0.5 + (1 − 2)·3 − 4 = -7.5.
        FbxVec4 inner;
        for (int i = 0; i < 3; ++i)
            inner[i] = tso[i] + (1.0 - s[i]) * tsp[i] - trp[i];
        inner[3] = 0;
        FbxVec4 expected = r.TransformPoint(inner);
        for (int i = 0; i < 3; ++i)
            expected[i] += tro[i] + trp[i];

        // The nines show that all four components are overwritten. W must end as 0, so that adding
        // the term to a translation leaves its W at 1.
        FbxVec4 p(9, 9, 9, 9);
        t.ComputePivotTerm(p, r, sm);
        EXPECT_TRUE(Near(p, expected, 1e-12));
        EXPECT_EQ(p[3], 0.0);

        const FbxVec4 translation(10, 20, 30, 1);
        FbxVec4 applied, removed;
        t.ApplyPivotsToTranslation(applied, translation, r, sm);
        EXPECT_TRUE(Near(applied, translation + expected, 1e-12));
        EXPECT_EQ(applied[3], 1.0);
        // Removing subtracts the same term that applying added, so it needs the same rotation and
        // scaling matrices to get back to the start.
        t.RemovePivotsFromTranslation(removed, applied, r, sm);
        EXPECT_TRUE(Near(removed, translation, 1e-12));
        EXPECT_EQ(removed[3], 1.0);
    }
}

// The evaluator's recipe, built from the record's operations.
struct Local {
    // Local translation, Euler angles in degrees and scaling, in that order.
    FbxVec4 t, e, s;
};

// The rotation and the remaining scale and shear are kept beside the composed matrix, so a test
// can check the two parts apart.
struct Global {
    FbxAffineMatrix44 matrix, rotation, scaleShear;
};

// Builds a global matrix in steps: rotation and scaling first, since the pivot term depends on
// both, then the translation, then the parent. Without a parent the local parts are used as they
// are and parentScaling is not read.
Global Evaluate(const FbxTransform& record, const Local& local, const Global* parent, const FbxVec4& parentScaling)
{
    FbxAffineMatrix44 rl;
    record.RotationToMatrix(rl, local.e, false);
    const FbxAffineMatrix44 sl = Scaling(local.s);
    FbxVec4 t;
    record.ApplyPivotsToTranslation(t, local.t, rl, sl);
    Global g;
    if (!parent) {
        g.rotation = rl;
        g.scaleShear = sl;
    } else {
        FbxAffineMatrix44 rp;
        rp.SetRotationRows(parent->matrix.GetRotation());
        // Taking the parent's rotation off its matrix leaves its scale and shear, the part that
        // the inherit type decides how to pass on.
        const FbxAffineMatrix44 a = rp.Inverse().Multiply(parent->matrix);
        g.rotation = rp.Multiply(rl);
        record.ComputeGlobalScaleShear(g.scaleShear, a, sl, rl, parentScaling);
        // The pivots are already in the translation at this point. It goes through the whole
        // parent matrix for all inherit types, so the parent's scaling still affects the child's
        // position.
        t = parent->matrix.TransformPoint(t);
    }
    record.ComposeGlobalMatrix(g.matrix, t, g.rotation, g.scaleShear);
    return g;
}

// The same local values as one plain product, translation, rotation, scaling, with the pivots
// folded into the translation. It is the yardstick for the global matrices with a parent.
FbxAffineMatrix44 LocalMatrix(const FbxTransform& record, const Local& local)
{
    FbxAffineMatrix44 rl;
    record.RotationToMatrix(rl, local.e, false);
    FbxVec4 t;
    record.ApplyPivotsToTranslation(t, local.t, rl, Scaling(local.s));
    return Translation(t).Multiply(rl).Multiply(Scaling(local.s));
}

TEST(TransformTest, GlobalMatrixWithoutParentAndBack)
{
    FbxTransform record;
    record.SetRotationOffset(FbxVec4(1, 2, 3));
    record.SetRotationPivot(FbxVec4(-4, 0.5, 2));
    record.SetScalingOffset(FbxVec4(0.25, -1, 0));
    record.SetScalingPivot(FbxVec4(3, 3, -3));
    // Needed for order 3 and for the pre and post rotations below to have any effect.
    record.GetRotationLimits().SetActive(true);
    record.GetRotationOrder().SetOrder(3);
    record.SetPreRotation(FbxVec4(15, -25, 35));
    record.SetPostRotation(FbxVec4(0, 30, 0));
    const Local local{FbxVec4(10, -20, 30), FbxVec4(-40, 25, 70), FbxVec4(2, 0.5, 1.5)};

    // With no parent there is nothing to inherit, so all three types must give the same matrix.
    for (int inherit = 0; inherit < 3; ++inherit) {
        record.SetInheritType(inherit);
        const Global g = Evaluate(record, local, nullptr, FbxVec4(1, 1, 1));
        // T(t + p)·R·S, the pivots rotating about the rotation pivot and scaling about the
        // scaling pivot.
        const FbxVec4 rp = record.GetRotationPivot(), sp = record.GetScalingPivot();
        FbxAffineMatrix44 r;
        record.RotationToMatrix(r, local.e, false);
        const FbxAffineMatrix44 expected =
            Translation(local.t + record.GetRotationOffset() + rp)
                .Multiply(r)
                .Multiply(Translation(-rp + record.GetScalingOffset() + sp))
                .Multiply(Scaling(local.s))
                .Multiply(Translation(-sp));
        EXPECT_TRUE(NearMatrix(g.matrix, expected, 1e-9)) << inherit;

        // The way back: local values from the global matrix.
        FbxAffineMatrix44 rotation;
        // The steps back have a fixed order: the pivot term depends on rotation and scaling, so
        // both must be recovered before the translation can be freed of it. Rebuilding the
        // rotation from angles gives a matrix without the scaling.
        rotation.SetRotationRows(g.matrix.GetRotation());
        FbxVec4 e;
        record.MatrixToRotation(e, rotation, false);
        const FbxVec4 s = g.matrix.GetScaling();
        FbxVec4 t;
        record.RemovePivotsFromTranslation(t, g.matrix.GetTranslation(), rotation, Scaling(s));
        EXPECT_TRUE(Near(e, local.e, 1e-9));
        EXPECT_TRUE(Near(s, local.s, 1e-12));
        EXPECT_TRUE(Near(t, local.t, 1e-9));
    }
}

TEST(TransformTest, InheritTypes)
{
    FbxTransform parentRecord;
    // The parent scales unevenly, and with a rotated child that produces shear. It is this case
    // that tells the inherit types apart.
    const Local parentLocal{FbxVec4(5, 6, 7), FbxVec4(10, 50, -30), FbxVec4(2, 3, 0.5)};
    const Global parent = Evaluate(parentRecord, parentLocal, nullptr, FbxVec4(1, 1, 1));

    FbxTransform child;
    child.SetRotationPivot(FbxVec4(1, 0, 2));
    const Local childLocal{FbxVec4(1, -2, 3), FbxVec4(-20, 15, 80), FbxVec4(1.5, 1, 2)};
    const FbxAffineMatrix44 childLocalMatrix = LocalMatrix(child, childLocal);

    // "RSrs": the full product of the parent's and the child's matrices, shear included.
    child.SetInheritType(FbxTransform::kRSrs);
    Global g = Evaluate(child, childLocal, &parent, parentLocal.s);
    EXPECT_TRUE(NearMatrix(g.matrix, parent.matrix.Multiply(childLocalMatrix), 1e-9));

    // "Rrs": positioned by the whole parent, but the parent's scaling does not reach the child.
    child.SetInheritType(FbxTransform::kRrs);
    g = Evaluate(child, childLocal, &parent, parentLocal.s);
    FbxAffineMatrix44 pivotRotation;
    child.RotationToMatrix(pivotRotation, childLocal.e, false);
    FbxVec4 childTranslation;
    child.ApplyPivotsToTranslation(childTranslation, childLocal.t, pivotRotation, Scaling(childLocal.s));
    FbxAffineMatrix44 parentRotation;
    // The parent's record has no pre or post rotation and keeps the default order, so its angles
    // alone give its rotation.
    parentRotation.SetRotationRows(parentLocal.e);
    const FbxAffineMatrix44 rrs = Translation(parent.matrix.TransformPoint(childTranslation))
                                      .Multiply(parentRotation)
                                      .Multiply(pivotRotation)
                                      .Multiply(Scaling(childLocal.s));
    EXPECT_TRUE(NearMatrix(g.matrix, rrs, 1e-9));

    // "RrSs" equals the plain product when the parent scales uniformly.
    const Local uniformParentLocal{FbxVec4(5, 6, 7), FbxVec4(10, 50, -30), FbxVec4(2, 2, 2)};
    const Global uniformParent = Evaluate(parentRecord, uniformParentLocal, nullptr, FbxVec4(1, 1, 1));
    child.SetInheritType(FbxTransform::kRrSs);
    g = Evaluate(child, childLocal, &uniformParent, uniformParentLocal.s);
    EXPECT_TRUE(NearMatrix(g.matrix, uniformParent.matrix.Multiply(childLocalMatrix), 1e-9));
    // ... and keeps the child's axes unsheared when it does not: R_g·(A·S_l).
    g = Evaluate(child, childLocal, &parent, parentLocal.s);
    // The two scalings multiply axis by axis into a pure diagonal of 3, 3 and 1, with no trace of
    // the child's rotation.
    EXPECT_TRUE(NearMatrix(g.scaleShear, Scaling(parentLocal.s).Multiply(Scaling(childLocal.s)), 1e-9));
}

// An inherit type outside 0..2 (from a file) composes as "RrSs" instead of leaving the output
// unwritten.
TEST(TransformTest, OutOfRangeInheritTypeActsAsRrSs)
{
    FbxAffineMatrix44 a = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(5, 10, 15), FbxVec4(2, 3, 4));
    const FbxAffineMatrix44 s = Scaling(FbxVec4(1.5, 0.5, 2));
    FbxAffineMatrix44 r;
    r.SetRotationRows(FbxVec4(20, 30, 40));
    const FbxVec4 t(7, 8, 9);

    // A new record has inherit type 0, so it supplies the "RrSs" result that the other types are
    // measured against.
    FbxTransform reference;
    FbxAffineMatrix44 expectedSS, expectedG;
    reference.ComputeGlobalScaleShear(expectedSS, a, s, r, FbxVec4(2, 3, 4));
    reference.ComposeGlobalMatrix(expectedG, t, r, expectedSS);
    for (int type : {3, -1, 1000, INT32_MIN}) {
        SCOPED_TRACE(type);
        FbxTransform record;
        record.SetInheritType(type);
        // The odd value is stored and returned as given; the fallback takes place when the
        // matrices are computed.
        EXPECT_EQ(record.GetInheritType(), type);
        // Both outputs start with NaN in all elements, a value that the reference matrices don't
        // contain.
        FbxAffineMatrix44 ss = FbxAffineMatrix44().MulScalar(kNaN), g = ss;
        record.ComputeGlobalScaleShear(ss, a, s, r, FbxVec4(2, 3, 4));
        record.ComposeGlobalMatrix(g, t, r, ss);
        EXPECT_TRUE(NearMatrix(ss, expectedSS, 0));
        EXPECT_TRUE(NearMatrix(g, expectedG, 0));
    }
}

TEST(TransformTest, Invert3x3)
{
    FbxAffineMatrix44 m = FbxAffineMatrix44::FromTRS(FbxVec4(1, 2, 3), FbxVec4(10, 20, 30), FbxVec4(2, -3, 0.5));
    // With shear the rows are no longer perpendicular, so the inverse can't be had by transposing
    // and rescaling.
    m[1][0] += 0.7; // some shear
    FbxAffineMatrix44 out = Translation(FbxVec4(4, 5, 6));
    out[0][3] = 8.0;
    Invert3x3(out, m);
    EXPECT_EQ(out[3][0], 4.0); // only the 3×3 block is written
    EXPECT_EQ(out[0][3], 8.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += m[i][k] * out[k][j];
            // The product of the matrix and its inverse must be the identity within the 3×3 block.
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
        }

    FbxAffineMatrix44 singular = Scaling(FbxVec4(1, 0, 1));
    // A zero scale on Y makes the determinant zero, so there is no inverse and the block is set to
    // the identity. The output still holds the former inverse, so this also shows that it is
    // overwritten.
    Invert3x3(out, singular);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(out[i][j], i == j ? 1.0 : 0.0);
}

} // namespace
