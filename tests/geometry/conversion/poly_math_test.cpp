/*
 * Exercises the 2D and 3D geometry helpers on small inputs whose answers can be worked out by
 * hand. Most tests loop over a table of literals, pass each row to one function and compare the
 * return value and the out parameters, printing the row's inputs on failure. Several out
 * parameters start at a value that no row expects, so a function that forgets to write one is
 * noticed. Exact comparison is used where the precise result is the contract, and a tolerance
 * where rounding is expected. The tests share no state and can run in any order.
 */
#include "geometry/conversion/poly_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

TEST(PolyMathTest, SolveQuadraticTable)
{
    // Rows with two roots list the smaller one as r0 even when a is negative: −t² + 3t − 2 still
    // gives 1, then 2. A double root counts as two equal roots, and r1 is not compared when count
    // is below 2.
    const struct {
        double a, b, c;
        int count;
        double r0, r1;
    } cases[] = {
        {1, -3, 2, 2, 1, 2},   // (t − 1)(t − 2)
        {0, 2, -4, 1, 2, 0},   // linear
        {1, 0, 1, 0, 0, 0},    // no real root
        {0, 0, 5, 0, 0, 0},    // no equation left
        {1, 0, -4, 2, -2, 2},  // no linear term
        {1, 0, 0, 2, 0, 0},    // double root at 0
        {2, 4, 2, 2, -1, -1},  // double root
        {-1, 0, 4, 2, -2, 2},  // negative leading term, no linear term
        {-1, 3, -2, 2, 1, 2},  // negative leading term
    };
    for (const auto& c : cases) {
        double roots[2] = {99, 99};
        const int count = SolveQuadratic(c.a, c.b, c.c, roots);
        // The count decides which roots are read below, so a wrong count ends the test instead of
        // comparing entries that were not written.
        ASSERT_EQ(count, c.count) << c.a << " " << c.b << " " << c.c;
        if (count >= 1) {
            EXPECT_DOUBLE_EQ(roots[0], c.r0) << c.a << " " << c.b << " " << c.c;
        }
        if (count == 2) {
            EXPECT_DOUBLE_EQ(roots[1], c.r1) << c.a << " " << c.b << " " << c.c;
        }
    }
}

TEST(PolyMathTest, SolveQuadraticKeepsTheSmallRootAccurate)
{
    // t² − 1e8·t + 1: roots 1e8 − 1e-8 and 1/(that) ≈ 1e-8 + 1e-24; the naive formula loses the
    // small one to cancellation.
    double roots[2];
    ASSERT_EQ(SolveQuadratic(1, -1e8, 1, roots), 2);
    // The tolerance is about 1e-14 of the root. The naive (1e8 − sqrt(1e16 − 4)) / 2 yields about
    // 7.45e-9, because doubles near 1e8 are about 1.5e-8 apart, and so misses by a quarter.
    EXPECT_NEAR(roots[0], 1e-8, 1e-22);
    EXPECT_NEAR(roots[1], 1e8, 1e-6);
}

TEST(PolyMathTest, UnitVectorValidity)
{
    // The lengths 1e-13 and 1e-11 lie on either side of the limit below which a vector has no
    // direction. Under it the components are zeroed; above it the vector is scaled to length 1, so
    // z goes from 1e-11 to 1.
    const UnitVector3 tiny(0, 0, 1e-13);
    EXPECT_FALSE(tiny.valid);
    EXPECT_EQ(tiny.z, 0.0);
    const UnitVector3 small(0, 0, 1e-11);
    EXPECT_TRUE(small.valid);
    EXPECT_DOUBLE_EQ(small.z, 1.0);
    // A NaN length makes every ordered comparison false, so validity has to be decided by a test
    // that NaN fails, not by one that looks for short lengths.
    const UnitVector3 nan(std::nan(""), 0, 0);
    EXPECT_FALSE(nan.valid);

    double angle = 0;
    // With an invalid vector the call returns false but still writes π/2, so a caller that ignores
    // the result reads a defined angle.
    EXPECT_FALSE(tiny.Angle(UnitVector3(1, 0, 0), &angle));
    EXPECT_EQ(angle, 1.5707963267948966);
    EXPECT_TRUE(UnitVector3(1, 0, 0).Angle(UnitVector3(0, 3, 0), &angle));
    EXPECT_DOUBLE_EQ(angle, std::acos(0.0));
}

TEST(PolyMathTest, AnyPerpendicularAndSlerp)
{
    const double s = 1 / std::sqrt(3.0);
    // Covers the three axes, a vector with one zero component and both equal-component diagonals.
    // A method that crosses u with one fixed axis would return zero for the vector along that
    // axis.
    const struct {
        double x, y, z;
    } cases[] = {{s, s, s}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, -0.8, 0}, {-s, -s, -s}};
    for (const auto& c : cases) {
        const UnitVector3 u(c.x, c.y, c.z);
        const Vector3 p = u.AnyPerpendicular();
        // The perpendicular need not have unit length; its squared length just has to stay clearly
        // above zero so that it can be normalised.
        EXPECT_GT(p.x * p.x + p.y * p.y + p.z * p.z, 0.1) << c.x << c.y << c.z;
        EXPECT_NEAR(p.x * u.x + p.y * u.y + p.z * u.z, 0.0, 1e-15);
    }
    // Between opposite vectors the angle is π and its sine is about 0, so the usual division by
    // the sine breaks down. Any perpendicular is a correct midpoint, which is why x alone is
    // checked here and not the direction within the y-z plane.
    const UnitVector3 a(1, 0, 0), b(-1, 0, 0);
    const UnitVector3 half = UnitVector3::Slerp(a, b, 0.5);
    EXPECT_TRUE(half.valid);
    EXPECT_NEAR(half.x, 0.0, 1e-15);
    const UnitVector3 quarter = UnitVector3::Slerp(UnitVector3(1, 0, 0), UnitVector3(0, 1, 0), 0.5);
    EXPECT_NEAR(quarter.x, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(quarter.y, std::sqrt(0.5), 1e-15);
}

TEST(PolyMathTest, PointsCollinearUsesARelativeTolerance)
{
    const struct {
        double length;
        bool collinear;
    } cases[] = {{100, true}, {10, false}};
    for (const auto& c : cases) {
        // The middle point 0.5 off the side: within 1 % of 100, not of 10.
        const Vector3 p0{0, 0, 0}, p1{c.length / 2, 0.5, 0}, p2{c.length, 0, 0};
        // Each rotation puts a different point in the middle and the answer must not change.
        // Against the short side p0–p1, about 50 long, p2 is about 1 off, or 2 %, so a check tied
        // to one fixed argument pair would disagree between the calls.
        EXPECT_EQ(PointsCollinear(p0, p1, p2, 0.01), c.collinear) << c.length;
        EXPECT_EQ(PointsCollinear(p1, p2, p0, 0.01), c.collinear) << c.length;
        EXPECT_EQ(PointsCollinear(p2, p0, p1, 0.01), c.collinear) << c.length;
    }
    // Two points equal within x count as collinear whatever the third.
    EXPECT_TRUE(PointsCollinear({0, 0, 0}, {0.001, 0, 0}, {5, 7, 0}, 0.01));
}

TEST(PolyMathTest, Orient2DSides)
{
    const Point2d a{0, 0}, b{2, 0};
    // The result is 1 to the left of the directed line, 2 to the right and 0 on it. Swapping the
    // line's ends swaps 1 and 2. The points (5, 0) and (−3, 0) lie beyond the segment and still
    // give 0, since the whole line counts.
    const struct {
        Point2d p;
        int ab, ba;
    } cases[] = {{{1, 1}, 1, 2}, {{1, -1}, 2, 1}, {{5, 0}, 0, 0}, {{-3, 0}, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Orient2D(c.p, a, b), c.ab) << c.p.x << "," << c.p.y;
        EXPECT_EQ(Orient2D(c.p, b, a), c.ba) << c.p.x << "," << c.p.y;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is neither left nor right, so it falls through to 0, the same answer as a point on the
    // line.
    EXPECT_EQ(Orient2D({nan, 0}, a, b), 0);
}

TEST(PolyMathTest, Orient2DIsExactlyAntisymmetricNearDegenerateInput)
{
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> coordinate(-1e3, 1e3);
    // Parameters outside 0 to 1 put the point beyond either end of a–b as well as between them.
    std::uniform_real_distribution<double> along(-0.5, 1.5);
    std::uniform_int_distribution<int> ulps(-4, 4);
    int onLine = 0;
    for (int i = 0; i < 20000; ++i) {
        const Point2d a{coordinate(random), coordinate(random)};
        const Point2d b{coordinate(random), coordinate(random)};
        const double t = along(random);
        Point2d p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        // A few units in the last place off the line: the sign is decided by rounding.
        for (int k = ulps(random); k != 0; k += k > 0 ? -1 : 1)
            p.x = std::nextafter(p.x, k > 0 ? 1e300 : -1e300);
        const int forward = Orient2D(p, a, b);
        const int backward = Orient2D(p, b, a);
        onLine += forward == 0;
        // 3 − forward exchanges 1 and 2, while 0 has to stay 0. If the two directions rounded
        // differently, one point could be on the same side of an edge in both triangles that share
        // it.
        EXPECT_EQ(forward == 0 ? 0 : 3 - forward, backward) << i;
    }
    EXPECT_GT(onLine, 0); // the sample does reach the degenerate case
}

TEST(PolyMathTest, PointInTriangle2D)
{
    const Point2d q0{0, 0}, q1{4, 0}, q2{0, 4};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1 means inside or on an edge; 2, 3 and 4 name the edge q0q1, q1q2 or q2q0 that the point is
    // outside of. For (3, 3), x + y is 6, past the long edge at 4, hence 3. Claiming clockwise for
    // this counter-clockwise triangle makes (1, 1) fail at the first edge, hence 2.
    const struct {
        Point2d p;
        bool ccw;
        int expected;
    } cases[] = {
        {{1, 1}, true, 1},   {{2, 0}, true, 1},  {{1, -1}, true, 2}, {{3, 3}, true, 3},
        {{-1, 1}, true, 4},  {{1, 1}, false, 2}, {{nan, 1}, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointInTriangle2D(c.p, q0, q1, q2, c.ccw), c.expected) << c.p.x << "," << c.p.y << " " << c.ccw;
    // A flat triangle answers −1 for a point on its line.
    EXPECT_EQ(PointInTriangle2D({1, 0}, {0, 0}, {2, 0}, {3, 0}, true), -1);
}

TEST(PolyMathTest, SegmentBoxClass)
{
    const Box2d box{0, 0, 1, 1};
    // 0 means both ends lie beyond one side, 1 both inside, 2 one inside, 3 beyond opposite sides.
    // 4 leaves the question open: the segment from (−1, 0.5) to (0.5, 2) passes x = 0 at y = 1.5,
    // above the box, so callers must not take 4 as a hit.
    const struct {
        Point2d p, q;
        int expected;
    } cases[] = {
        {{-2, 0.5}, {-1, 0.7}, 0}, // both left
        {{0.2, 0.2}, {0.8, 0.9}, 1}, {{0.5, 0.5}, {3, 3}, 2},   {{-1, 0.5}, {2, 0.5}, 3},
        {{0.5, -1}, {0.5, 2}, 3},    {{-1, 0.5}, {0.5, 2}, 4},  {{1, 1}, {0, 0}, 1}, // corners are inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentBoxClass(c.p, c.q, box), c.expected) << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
}

TEST(PolyMathTest, SegmentIntersect2D)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The parameter is the position of the hit along A, from 0 to 1, and −1 without a hit. For a
    // collinear overlap it is where B begins on A: 0.5 in the second row.
    const struct {
        Point2d a0, a1, b0, b1;
        bool hit;
        double parameter;
    } cases[] = {
        {{0, 0}, {1, 0}, {1, 0}, {2, 0}, false, -1},    // collinear, touching at one end
        {{0, 0}, {1, 0}, {0.5, 0}, {2, 0}, true, 0.5},  // collinear overlap
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, -1},    // collinear apart
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 0.5},    // a plain crossing
        {{0, 0}, {2, 0}, {1, 0}, {1, 1}, true, 0.5},    // B starts on A
        {{0, 0}, {2, 0}, {1, 0.5}, {1, 1}, false, -1},  // B stops short of A
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, -1},    // parallel
        {{0, 0}, {0, 0}, {0, -1}, {0, 1}, false, -1},   // A has no length
        {{nan, 0}, {1, 0}, {0, -1}, {0, 1}, false, -1}, // NaN
    };
    for (const auto& c : cases) {
        double parameter = 7;
        Vector3 point;
        // Starts true because each row expects false, so the call has to clear the flag itself,
        // also when it reports no hit.
        bool pointFlag = true;
        EXPECT_EQ(SegmentIntersect2D(c.a0, c.a1, c.b0, c.b1, 1e-6, &parameter, &point, &pointFlag), c.hit)
            << c.a0.x << "," << c.a0.y << " " << c.b0.x << "," << c.b0.y;
        EXPECT_NEAR(parameter, c.parameter, 1e-12);
        EXPECT_FALSE(pointFlag);
    }
    // An overlap that shrinks to one point within the tolerance sets the point flag.
    double parameter;
    Vector3 point;
    bool pointFlag = false;
    // B starts 1e-7 before A's end, so the overlap is shorter than the tolerance 1e-6 and is
    // reported as a point. In the first table row the shared length is exactly zero, and that is
    // no hit.
    EXPECT_TRUE(SegmentIntersect2D({0, 0}, {1, 0}, {1 - 1e-7, 0}, {2, 0}, 1e-6, &parameter, &point, &pointFlag));
    EXPECT_TRUE(pointFlag);
    EXPECT_NEAR(point.x, 1 - 1e-7, 1e-15);
}

TEST(PolyMathTest, BoxDistances)
{
    // Box [0,2] x [0,1] (x [0,3] in 3-D); expected lengths from the per-axis gaps by hand.
    const Box2d box{0, 0, 2, 1};
    // For (−3, 5) the gaps are 3 in x and 4 in y, so the distance is 5. A point on the border or
    // inside has no gap on either axis.
    const struct {
        Point2d p;
        double expected;
    } points[] = {{{1, 0.5}, 0}, {{2, 1}, 0}, {{5, 0.5}, 3}, {{-3, 5}, 5}, {{1, -0.25}, 0.25}};
    for (const auto& c : points)
        EXPECT_DOUBLE_EQ(box.Distance(c.p), c.expected) << c.p.x << "," << c.p.y;
    const struct {
        Box2d other;
        double expected;
    } boxes[] = {{{1, 0.5, 4, 4}, 0}, {{2, 1, 3, 3}, 0}, {{5, 5, 6, 6}, 5}, {{-4, 0, -1, 1}, 1}, {Box2d(), 0}};
    for (const auto& c : boxes) {
        // Both directions are compared because distance is symmetric, including against a default
        // box, whose distance to anything here is 0.
        EXPECT_DOUBLE_EQ(box.Distance(c.other), c.expected) << c.other.minX;
        EXPECT_DOUBLE_EQ(c.other.Distance(box), c.expected) << c.other.minX;
    }
    EXPECT_EQ(Box2d().Distance(Point2d{100, 100}), 0.0);

    const Box3d cube{0, 0, 0, 2, 1, 3};
    EXPECT_DOUBLE_EQ(cube.Distance(Vector3{1, 0.5, 1}), 0);
    EXPECT_DOUBLE_EQ(cube.Distance(Vector3{4, 3, 3}), std::sqrt(8.0));       // gaps 2, 2, 0
    EXPECT_DOUBLE_EQ(cube.Distance(Vector3{-1, -2, 5}), 3.0);                // gaps 1, 2, 2
    EXPECT_DOUBLE_EQ(cube.Distance(Box3d{3, 2, 4, 5, 5, 5}), std::sqrt(3.0)); // gaps 1, 1, 1
    EXPECT_DOUBLE_EQ(cube.Distance(Box3d{1, 0, 1, 5, 5, 5}), 0);
    EXPECT_EQ(cube.Distance(Box3d()), 0.0);
}

TEST(PolyMathTest, UnsetBoxesAndIntervals)
{
    Box2d box;
    // A default box stands for the whole plane, so including a point leaves it unset. To build a
    // box from points, start with Spanning, not with Include on a default box. The area −1 marks
    // the unset state.
    box.Include({3, 4});
    EXPECT_TRUE(box.IsUnset());
    EXPECT_EQ(box.Area(), -1.0);
    EXPECT_TRUE(box.Contains({1e9, -1e9}, 0));

    // The corners come in no particular order: x runs from 0 to 2 and y from 1 to 3, which makes
    // the area 4.
    Box2d set = Box2d::Spanning({2, 3}, {0, 1});
    EXPECT_EQ(set.Area(), 4.0);
    Box2d unsetCopy;
    unsetCopy.Intersect(set);
    EXPECT_EQ(unsetCopy.Area(), 4.0); // intersecting an unset box copies the set one
    set.Union(Box2d());
    EXPECT_TRUE(set.IsUnset()); // a union with an unset operand is unset

    // Intervals that are apart by no more than the gap yield the stretch between them: [0, 1] and
    // [1.5, 2] with gap 1 give [1, 1.5]. With gap 0.1 they are too far apart and give [0, 0]. An
    // interval with min above max, as in the last row, sets no limit.
    const struct {
        Interval b;
        double gap;
        double lo, hi;
    } cases[] = {{{1.5, 2}, 1, 1, 1.5}, {{1.5, 2}, 0.1, 0, 0}, {{0.5, 2}, 0, 0.5, 1}, {{1, 0}, 0, 0, 1}};
    for (const auto& c : cases) {
        const Interval r = IntersectIntervals({0, 1}, c.b, c.gap);
        EXPECT_EQ(r.min, c.lo) << c.b.min << " " << c.gap;
        EXPECT_EQ(r.max, c.hi) << c.b.min << " " << c.gap;
    }
}

TEST(PolyMathTest, LinesAndPlanes)
{
    double s, t;
    bool inRange = true;
    EXPECT_FALSE(IntersectLines2D(Line2d::Through({0, 0}, {1, 0}), Line2d::Through({0, 1}, {1, 1}), &s, &t, &inRange));
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(t, 0.0);
    ASSERT_TRUE(IntersectLines2D(Line2d::Through({0, 0}, {4, 0}), Line2d::Through({1, -1}, {1, 1}), &s, &t, &inRange));
    // The lines meet at (1, 0), a quarter of the way along the first and halfway along the second.
    EXPECT_DOUBLE_EQ(s, 0.25);
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_TRUE(inRange);

    const Plane3d plane = PlaneThroughPoints({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    // The plane is z = 1, and the order of its points turns the normal towards +z, so a point at z
    // = 4 is at +3. Swapping two of the points would flip the sign.
    EXPECT_DOUBLE_EQ(SignedDistancePointPlane(plane, {5, 5, 4}), 3.0);
    Vector3 hit;
    EXPECT_TRUE(IntersectLinePlane(UnitLine3d::Through({2, 3, 0}, {2, 3, 5}), plane, PolyAngleSinSquared, &hit));
    EXPECT_EQ(hit, (Vector3{2, 3, 1}));
    EXPECT_FALSE(IntersectLinePlane(UnitLine3d::Through({0, 0, 0}, {1, 0, 0}), plane, PolyAngleSinSquared, &hit));
    EXPECT_DOUBLE_EQ(DistancePointLine(UnitLine3d::Through({0, 0, 0}, {0, 0, 9}), {3, 4, 7}), 5.0);
}

} // namespace

namespace {

TEST(PolyMathTest, LineBoxIntervalAndThreePlanes)
{
    const Box3d box{0, 0, 0, 2, 2, 2};
    // Along x through the middle: enters at x = 0, leaves at x = 2, parameters along the given
    // (unnormalised) direction.
    const Interval through = LineBoxInterval(Line3d{{-1, 1, 1}, {2, 0, 0}}, box);
    // Here x = −1 + 2t, which is 0 at t = 0.5 and 2 at t = 1.5.
    EXPECT_DOUBLE_EQ(through.min, 0.5);
    EXPECT_DOUBLE_EQ(through.max, 1.5);
    const Interval miss = LineBoxInterval(Line3d{{-1, 5, 1}, {1, 0, 0}}, box);
    // A miss comes back as the reversed interval [1, 0], so callers have to compare min with max
    // before they use it.
    EXPECT_EQ(miss.min, 1.0);
    EXPECT_EQ(miss.max, 0.0);

    Vector3 corner;
    ASSERT_TRUE(IntersectThreePlanes({{1, 0, 0}, UnitVector3(1, 0, 0)}, {{0, 2, 0}, UnitVector3(0, 1, 0)},
                                     {{0, 0, 3}, UnitVector3(0, 0, 1)}, &corner));
    EXPECT_NEAR(corner.x, 1, 1e-15);
    EXPECT_NEAR(corner.y, 2, 1e-15);
    EXPECT_NEAR(corner.z, 3, 1e-15);
    EXPECT_FALSE(IntersectThreePlanes({{1, 0, 0}, UnitVector3(1, 0, 0)}, {{5, 0, 0}, UnitVector3(-1, 0, 0)},
                                      {{0, 0, 3}, UnitVector3(0, 0, 1)}, &corner));
}

TEST(PolyMathTest, RaySegmentAndLineBox2D)
{
    // p measures along the ray's direction and q along the segment. A hit behind the ray still
    // writes p = −2. The set flag is false where no single pair exists: in an overlap, which is
    // still a hit, and for a ray without direction.
    const struct {
        Point2d origin, direction, s0, s1;
        bool hit, set;
        double p, q;
    } cases[] = {
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, true, true, 2, 0.5},    // straight through
        {{0, 0}, {-1, 0}, {2, -1}, {2, 1}, false, true, -2, 0.5}, // behind the ray
        {{0, 0}, {1, 0}, {0, 1}, {3, 1}, false, true, 0, 0},      // parallel, apart
        {{0, 0}, {1, 0}, {0, 0}, {-2, 0}, true, true, 0, 0},      // collinear, starts at the origin
        {{0, 0}, {1, 0}, {-2, 0}, {0, 0}, true, true, 0, 1},      // collinear, ends at the origin
        {{0, 0}, {1, 0}, {-3, 0}, {-2, 0}, false, true, 0, 0},    // collinear, behind
        {{0, 0}, {1, 0}, {1, 0}, {2, 0}, true, false, 0, 0},      // collinear overlap
        {{0, 0}, {0, 0}, {1, 0}, {2, 0}, false, false, 0, 0},     // no direction
    };
    for (const auto& c : cases) {
        double p = 9, q = 9;
        bool set = !c.set;
        EXPECT_EQ(IntersectRaySegment2D(c.origin, c.direction, c.s0, c.s1, &p, &q, &set), c.hit) << c.s0.x;
        EXPECT_EQ(set, c.set) << c.s0.x;
        EXPECT_DOUBLE_EQ(p, c.p) << c.s0.x;
        EXPECT_DOUBLE_EQ(q, c.q) << c.s0.x;
    }

    const Box2d box{0, 0, 1, 1};
    // The line is at x = −1 + t and reaches the box at t = 1, which is inside the range 0 to 10
    // but outside 0 to 0.5 in the next call.
    EXPECT_TRUE(LineHitsBox2D({-1, 0.5}, {1, 0}, box, 0, 10));
    EXPECT_FALSE(LineHitsBox2D({-1, 0.5}, {1, 0}, box, 0, 0.5)); // stops before the box
    EXPECT_FALSE(LineHitsBox2D({-1, 2}, {1, 0}, box, -10, 10));   // passes above
    EXPECT_TRUE(LineHitsBox2D({3, 3}, {-1, -1}, box, 0, 10));
    EXPECT_TRUE(LineHitsBox2D({9, 9}, {1, 0}, Box2d(), 0, 1));
}

TEST(PolyMathTest, PlaneFrames)
{
    const PlaneFrame3d frame = PlaneFrame3d::FromPoints({1, 1, 1}, {3, 1, 1}, {1.5, 4, 1});
    EXPECT_DOUBLE_EQ(frame.normal.z, 1.0);
    EXPECT_EQ(frame.u, (Vector3{2, 0, 0}));
    EXPECT_NEAR(frame.v.x, 0, 1e-15);
    EXPECT_NEAR(frame.v.y, 2, 1e-15); // along the in-plane perpendicular, as long as u
    // The offset from the frame's origin is (1, 1, 4). Its parts along u and v, each 2 long, give
    // 0.5 and 0.5, and the 4 along the normal is dropped, so PointAt returns the point projected
    // onto the plane.
    const Point2d st = frame.Coordinates({2, 2, 5});
    EXPECT_DOUBLE_EQ(st.x, 0.5);
    EXPECT_DOUBLE_EQ(st.y, 0.5);
    EXPECT_EQ(frame.PointAt(0.5, 0.5), (Vector3{2, 2, 1}));
    // Collinear points leave v without length and its coordinate at 0.
    const PlaneFrame3d flat = PlaneFrame3d::FromPoints({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    EXPECT_FALSE(flat.normal.valid);
    EXPECT_EQ(flat.Coordinates({0.5, 7, 0}).y, 0.0);
}

TEST(PolyMathTest, InterpolateVectorsAndTriangleBox)
{
    // Direction and length are blended separately: halfway is 45° and the length is (2 + 4) / 2 =
    // 3. A plain average would give (1, 2, 0) instead.
    const Vector3 mid = InterpolateVectors({2, 0, 0}, {0, 4, 0}, 0.5);
    EXPECT_NEAR(mid.x, 3 * std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(mid.y, 3 * std::sqrt(0.5), 1e-15);

    const Point2f centre{0, 0}, half{1, 1};
    // In the fifth row the bounding boxes overlap, but the slanted edge is x + y = 3.9 and the box
    // reaches x + y = 2 at most. In the last row that edge is x + y = 1.5, so it cuts the corner
    // at (1, 1).
    const struct {
        Point2f corners[3];
        bool overlaps;
    } cases[] = {
        {{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0, 0.5f}}, true},  // inside
        {{{2, 2}, {3, 2}, {2, 3}}, false},                   // beyond both axes
        {{{1.5f, -5}, {1.5f, 5}, {3, 0}}, false},            // right of the box
        {{{-5, -5}, {5, -5}, {-5, 5}}, true},                // covers it
        {{{0.9f, 3}, {3, 0.9f}, {3, 3}}, false},             // only the diagonal edge separates
        {{{-1, 2.5f}, {2.5f, -1}, {3, 3}}, true},            // cuts the corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(TriangleOverlapsBox2f(c.corners, centre, half), c.overlaps) << c.corners[0].x << "," << c.corners[0].y;
}

} // namespace
