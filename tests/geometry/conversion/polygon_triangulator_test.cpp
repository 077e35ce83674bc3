/*
 * Cuts polygons, with and without holes, into triangles and checks the result by properties, by
 * pinned lists and by comparison with a freshly built triangulator. Arrays holds the points, the
 * loop indices, the loop sizes and the output of one call; Cut passes them on, and Triangles reads
 * the corner triples back. Random shapes come from fixed seeds, so a failing round can be repeated
 * from its trace. Further tests refuse allocations, feed non-finite or self-crossing input, and
 * compare the edge-crossing sweep with a test of every pair. The strip, fan and swap helpers are
 * checked on their own near the end.
 */
#include "geometry/conversion/polygon_triangulator.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Triangle = std::array<int32_t, 3>;

struct P {
    double x, y;
};

// Owns the TypedArrays of one call.
struct Arrays {
    TypedArray points, indices, loopSizes, output;
    // Append receives an address, so the element types have to be set before the first value goes
    // in.
    Arrays()
    {
        points.type = &kTypedArrayPoint2d;
        indices.type = loopSizes.type = output.type = &kTypedArrayInt32;
    }
    ~Arrays()
    {
        points.Destroy();
        indices.Destroy();
        loopSizes.Destroy();
        output.Destroy();
    }
    // The destructor destroys all four arrays, so copying is ruled out to keep one owner for them.
    Arrays(const Arrays&) = delete;
    Arrays& operator=(const Arrays&) = delete;

    // Clears first, so one Arrays can serve several polygons. A failed ASSERT leaves this helper
    // but not the calling test, which goes on with a partly filled array.
    void SetPoints(const std::vector<P>& ps)
    {
        points.Clear();
        for (const P& p : ps) {
            const Point2d q{p.x, p.y};
            ASSERT_NE(points.Append(&q), nullptr);
        }
    }
    // Each loop is written closed (first corner repeated at the end) unless given as is.
    void SetLoops(const std::vector<std::vector<int32_t>>& loops, bool close = true)
    {
        indices.Clear();
        loopSizes.Clear();
        for (const auto& loop : loops) {
            std::vector<int32_t> entries = loop;
            // An empty loop gets no closing entry, because front() on an empty vector is
            // undefined; it is stored with size 0.
            if (close && !loop.empty())
                entries.push_back(loop.front());
            for (int32_t e : entries)
                ASSERT_NE(indices.Append(&e), nullptr);
            // The stored size counts the closing entry too: a square is written as 0, 1, 2, 3, 0
            // with size 5.
            const int32_t size = static_cast<int32_t>(entries.size());
            ASSERT_NE(loopSizes.Append(&size), nullptr);
        }
    }
    std::vector<Triangle> Triangles() const
    {
        std::vector<Triangle> result;
        // The output's count is in indices, three to a triangle. The bound i + 2 keeps the reads
        // inside the array even if the count were no multiple of three.
        for (int32_t i = 0; i + 2 < output.count; i += 3)
            result.push_back({output.Get<int32_t>(i), output.Get<int32_t>(i + 1), output.Get<int32_t>(i + 2)});
        return result;
    }
};

// The indices 0 to n − 1, that is, the loop that visits the points in input order.
std::vector<int32_t> Iota(int32_t n)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = i;
    return v;
}

// Twice the signed area, positive for counter-clockwise.
double Area2(const P& a, const P& b, const P& c) { return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y); }

// The signed area of a loop given without its closing entry; the modulo supplies the last edge.
// The unit square sums to 2 and returns 1. A clockwise loop comes out negative, so adding a hole
// wound against its outline subtracts it.
double Shoelace(const std::vector<P>& ps, const std::vector<int32_t>& loop)
{
    double sum = 0.0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const P& a = ps[static_cast<size_t>(loop[i])];
        const P& b = ps[static_cast<size_t>(loop[(i + 1) % loop.size()])];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum * 0.5;
}

// The triangle as a rotation starting at its smallest index, so triples compare by content and
// winding.
Triangle Canonical(Triangle t)
{
    // Rotating keeps the cyclic order: {9, 5, 7} becomes {5, 7, 9}. Sorting would also merge
    // triangles of opposite winding and hide a flipped one.
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

// Without a split the point count is passed, for which InsertionOrder starts at index 0. A
// negative split is replaced as well, so a test of negative splits has to call Triangulate
// directly.
bool Cut(PolygonTriangulator& t, Arrays& a, bool ccw, int32_t split = -1)
{
    return t.Triangulate(a.points, split < 0 ? a.points.count : split, a.indices, a.loopSizes, ccw, &a.output);
}

// A simple polygon, star-shaped around the origin: one corner in each of n equal sectors (so
// no gap between neighbours reaches 180°), radii in [rMin, 1].
std::vector<P> StarPolygon(std::mt19937& rng, int32_t n, double rMin)
{
    // The margins keep a corner off its sector's border, so corners come in rising angle, which
    // gives counter-clockwise order. Neighbours are at most 1.9 sectors apart, 171° when n is 4.
    std::uniform_real_distribution<double> offset(0.05, 0.95);
    std::uniform_real_distribution<double> radius(rMin, 1.0);
    std::vector<P> ps;
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * (i + offset(rng)) / n;
        const double r = radius(rng);
        ps.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return ps;
}

// The checks every cut of a simple polygon must pass: n − 2 triangles over input indices, each
// winding as asked, their areas adding up to the polygon's.
void ExpectCutOfSimplePolygon(const std::vector<P>& ps, const std::vector<Triangle>& triangles, bool ccw)
{
    const int32_t n = static_cast<int32_t>(ps.size());
    // Stops here on a wrong count, since the checks below assume a complete cut.
    ASSERT_EQ(static_cast<int32_t>(triangles.size()), n - 2);
    double total = 0.0;
    for (const Triangle& t : triangles) {
        for (int32_t c : t)
            ASSERT_TRUE(c >= 0 && c < n);
        const double a2 = Area2(ps[static_cast<size_t>(t[0])], ps[static_cast<size_t>(t[1])], ps[static_cast<size_t>(t[2])]);
        // Strict, so a triangle of zero area fails as well as one that winds the wrong way.
        EXPECT_GT(ccw ? a2 : -a2, 0.0);
        total += a2 * 0.5;
    }
    // The triangles share one sign, so none can cancel the excess of another in the sum. For a
    // clockwise polygon the total and the expected area are both negative. The tolerance scales
    // with the area.
    const double expected = Shoelace(ps, Iota(n));
    EXPECT_NEAR(total, expected, 1e-9 * std::fabs(expected));
}

TEST(PolygonTriangulatorTest, InsertionOrder)
{
    // The order is: indices from s to n − 1, then the multiples of 5 below s, then the rest below
    // s in rising order. For n = 12 and s = 8 that is 8 to 11, then 0 and 5, then 1, 2, 3, 4, 6,
    // 7. With s equal to n the first group is empty.
    struct Case {
        int32_t n, s;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {12, 12, {0, 5, 10, 1, 2, 3, 4, 6, 7, 8, 9, 11}},
        {12, 8, {8, 9, 10, 11, 0, 5, 1, 2, 3, 4, 6, 7}},
        {5, 0, {0, 1, 2, 3, 4}},
        {4, 4, {0, 1, 2, 3}},
        {7, 6, {6, 0, 5, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        InsertionOrder order(c.s, c.n);
        // First has to come before Next, as it yields the first index; Next then answers with a
        // negative value once each index has been given.
        std::vector<int32_t> got{order.First()};
        for (int32_t i = order.Next(); i >= 0; i = order.Next())
            got.push_back(i);
        EXPECT_EQ(got, c.order) << "n " << c.n << " s " << c.s;
    }
}

TEST(PolygonTriangulatorTest, CasesWithKnownCuts)
{
    struct Case {
        const char* name;
        std::vector<P> points;
        bool ok;
        std::set<Triangle> triangles; // canonical triples
    };
    // Input without area is a success with no triangles, not a failure. Three points are the
    // exception: they come back as 0, 1, 2 even when they coincide or wind clockwise although
    // counter-clockwise was asked for.
    const Case cases[] = {
        // Three points are one triangle whatever their positions and winding.
        {"three coincident", {{1, 1}, {1, 1}, {1, 1}}, true, {{0, 1, 2}}},
        {"three clockwise", {{0, 0}, {0, 1}, {1, 0}}, true, {{0, 1, 2}}},
        {"collinear within 1e-12", {{0, 0}, {1, 0}, {2, 1e-13}, {3, 0}}, true, {}},
        {"two positions twice", {{0, 0}, {1, 1}, {0, 0}, {1, 1}}, true, {}},
        {"fewer than three", {{0, 0}, {1, 1}}, true, {}},
        // (2, 0) lies on the first edge, which is skipped: two triangles touching there.
        {"touching triangles", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, true, {{1, 2, 3}, {0, 3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrays a;
        a.SetPoints(c.points);
        a.SetLoops({Iota(static_cast<int32_t>(c.points.size()))});
        PolygonTriangulator t;
        EXPECT_EQ(Cut(t, a, true), c.ok);
        std::set<Triangle> got;
        for (const Triangle& tri : a.Triangles())
            got.insert(Canonical(tri));
        EXPECT_EQ(got, c.triangles);
        // The set merges equal triangles, so the raw count is needed to notice one that was
        // written twice.
        EXPECT_EQ(a.output.count, 3 * static_cast<int32_t>(c.triangles.size()));
    }
}

TEST(PolygonTriangulatorTest, LShapedHexagonLeavesTheNotchOut)
{
    const std::vector<P> ps{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    Arrays a;
    a.SetPoints(ps);
    a.SetLoops({Iota(6)});
    PolygonTriangulator t;
    ASSERT_TRUE(Cut(t, a, true));
    const auto triangles = a.Triangles();
    ExpectCutOfSimplePolygon(ps, triangles, true);
    EXPECT_EQ(triangles.size(), 4u);
    for (const Triangle& tri : triangles) {
        // A centroid lies inside its triangle, so one in the square beyond (1, 1) exposes a
        // triangle across the notch. Corners 2, 3, 4, for example, would give (4/3, 4/3).
        const double cx = (ps[tri[0]].x + ps[tri[1]].x + ps[tri[2]].x) / 3.0;
        const double cy = (ps[tri[0]].y + ps[tri[1]].y + ps[tri[2]].y) / 3.0;
        EXPECT_FALSE(cx > 1.0 && cy > 1.0) << tri[0] << " " << tri[1] << " " << tri[2];
    }
}

TEST(PolygonTriangulatorTest, SquareKeepsTheDiagonalOfTheInsertions)
{
    // Both opposite angles are right angles: no flip, so the cut is over one diagonal.
    const std::vector<P> ps{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Arrays a;
    a.SetPoints(ps);
    a.SetLoops({Iota(4)});
    PolygonTriangulator t;
    ASSERT_TRUE(Cut(t, a, true));
    // Either diagonal passes, as both give two triangles of area 0.5. The four corners lie on one
    // circle, so the Delaunay rule prefers neither.
    ExpectCutOfSimplePolygon(ps, a.Triangles(), true);
}

TEST(PolygonTriangulatorTest, RandomSimplePolygonsInBothWindings)
{
    // Deep star polygons: many polygon edges are missing from the Delaunay triangulation and
    // must be forced in across several edges.
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int32_t> corners(4, 40);
    // One object serves all rounds, so anything left behind by an earlier polygon can disturb a
    // later one and be noticed.
    PolygonTriangulator t;
    for (int32_t round = 0; round < 400; ++round) {
        const int32_t n = corners(rng);
        std::vector<P> ps = StarPolygon(rng, n, round % 2 ? 0.05 : 0.6);
        // The depth changes each round and the winding every two, so four successive rounds cover
        // the four combinations.
        const bool ccw = round % 4 < 2;
        if (!ccw)
            std::reverse(ps.begin(), ps.end());
        Arrays a;
        a.SetPoints(ps);
        a.SetLoops({Iota(n)});
        // Every third round inserts from index 0; the others draw a split from 0 to n, both ends
        // included.
        const int32_t split = round % 3 == 0 ? n : static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 1));
        SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " split " << split);
        ASSERT_TRUE(Cut(t, a, ccw, split));
        ExpectCutOfSimplePolygon(ps, a.Triangles(), ccw);
    }
}

TEST(PolygonTriangulatorTest, PinnedTriangleLists)
{
    // The exact triangles, in output order, of fixed polygons: flips, forced edges, a hole, ties
    // of co-circular grid points, several insertion orders and both windings. Any change to the
    // order of edits in the mesh shows up here.
    const std::vector<P> star{{4, 0},   {1.5, 1},    {3, 3},   {0.5, 1.5},  {0, 4}, {-1, 1},
                              {-3, 2},  {-1.5, -0.5}, {-2, -3}, {0.5, -1.5}, {2, -3}, {1.5, -0.5}};
    // Reversing the corners makes the star clockwise, which is why its row below asks for ccw =
    // false.
    const std::vector<P> starReversed(star.rbegin(), star.rend());
    struct Case {
        const char* name;
        std::vector<P> points;
        std::vector<std::vector<int32_t>> loops;
        int32_t split;
        bool ccw;
        std::vector<Triangle> triangles;
    };
    // Lists are compared in order and by starting corner. The first three star rows hold the same
    // ten triangles; the split changes just their sequence and rotation, as with {7, 5, 6} against
    // {6, 7, 5}. An intended change in insertion or flip order therefore means renewing these
    // lists after checking that the triangles are still sound.
    const Case cases[] = {
        {"star", star, {Iota(12)}, 12, true,
         {{9, 5, 7}, {7, 5, 6}, {10, 11, 9}, {3, 11, 1}, {1, 2, 3}, {5, 11, 3}, {5, 3, 4}, {8, 9, 7}, {0, 1, 11}, {11, 5, 9}}},
        {"star split 0", star, {Iota(12)}, 0, true,
         {{9, 5, 7}, {5, 11, 3}, {2, 3, 1}, {9, 7, 8}, {3, 11, 1}, {3, 4, 5}, {6, 7, 5}, {10, 11, 9}, {0, 1, 11}, {11, 5, 9}}},
        {"star split 5", star, {Iota(12)}, 5, true,
         {{6, 7, 5}, {11, 9, 10}, {9, 5, 7}, {7, 8, 9}, {9, 11, 5}, {1, 11, 0}, {11, 3, 5}, {4, 5, 3}, {3, 11, 1}, {1, 2, 3}}},
        {"star clockwise", starReversed, {Iota(12)}, 12, false,
         {{6, 2, 4}, {2, 0, 1}, {0, 8, 10}, {2, 6, 0}, {2, 3, 4}, {4, 5, 6}, {6, 7, 8}, {8, 9, 10}, {8, 0, 6}, {10, 11, 0}}},
        {"comb",
         {{0, 0}, {10, 0}, {10, 1}, {9, 1}, {9, 6}, {8, 6}, {8, 1}, {6, 1}, {6, 6}, {5, 6}, {5, 1}, {3, 1}, {3, 6}, {2, 6}, {2, 1}, {0, 1}},
         {Iota(16)}, 16, true,
         {{13, 11, 12}, {0, 1, 10}, {0, 14, 15}, {3, 1, 2}, {1, 7, 10}, {3, 4, 5}, {7, 8, 10}, {6, 1, 3}, {3, 5, 6}, {7, 1, 6},
          {9, 10, 8}, {11, 13, 14}, {11, 0, 10}, {14, 0, 11}}},
        {"square with hole", {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {3, 3}, {3, 5}, {5, 5}, {5, 3}}, {{0, 1, 2, 3}, {4, 5, 6, 7}}, 8, true,
         {{3, 0, 5}, {2, 5, 6}, {2, 3, 5}, {5, 0, 4}, {0, 1, 4}, {1, 2, 6}, {4, 1, 7}, {1, 6, 7}}},
        {"octagon on grid", {{2, 0}, {4, 0}, {6, 2}, {6, 4}, {4, 6}, {2, 6}, {0, 4}, {0, 2}}, {Iota(8)}, 8, true,
         {{5, 3, 4}, {3, 5, 2}, {5, 0, 1}, {5, 1, 2}, {0, 5, 6}, {0, 6, 7}}},
        {"grid points with notch", {{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 0}, {6, 0}, {6, 4}, {3, 3}, {0, 4}}, {Iota(9)}, 9, true,
         {{2, 8, 0}, {0, 1, 2}, {3, 7, 2}, {7, 3, 6}, {5, 3, 4}, {6, 3, 5}, {7, 8, 2}}},
        {"bowtie", {{0, 0}, {4, 4}, {4, 0}, {0, 4}}, {Iota(4)}, 4, true, {{2, 3, 0}}},
    };
    PolygonTriangulator reused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrays a;
        a.SetPoints(c.points);
        a.SetLoops(c.loops);
        PolygonTriangulator fresh;
        ASSERT_TRUE(Cut(fresh, a, c.ccw, c.split));
        EXPECT_EQ(a.Triangles(), c.triangles);
        // The output still holds the first cut here, so this also requires Triangulate to replace
        // it and not to append.
        ASSERT_TRUE(Cut(reused, a, c.ccw, c.split));
        EXPECT_EQ(a.Triangles(), c.triangles);
    }
}

TEST(PolygonTriangulatorTest, RandomPolygonsWithAHoleFormAClosedCut)
{
    // A star polygon (at least 8 corners, radii 0.6 to 1, so the disc of radius 0.44 lies
    // inside) around a star hole of radius at most 0.4 wound the other way. Whatever the
    // diagonals, a sound cut has V + 2H − 2 = V triangles for V corners and H = 1 hole, each winding
    // as asked, areas adding up to outer minus hole; every loop edge is used once in its loop's
    // direction, every other edge once in each direction, and no triangle lies in the hole.
    std::mt19937 rng(1812);
    std::uniform_int_distribution<int32_t> outerCorners(8, 30);
    std::uniform_int_distribution<int32_t> holeCorners(3, 12);
    std::uniform_real_distribution<double> holeScale(0.25, 1.0);
    PolygonTriangulator reused;
    for (int32_t round = 0; round < 150; ++round) {
        const bool ccw = round % 2 == 0;
        const int32_t n = outerCorners(rng);
        const int32_t h = holeCorners(rng);
        std::vector<P> outer = StarPolygon(rng, n, 0.6);
        std::vector<P> hole = StarPolygon(rng, h, 0.2);
        const double scale = 0.4 * holeScale(rng);
        for (P& p : hole)
            p = {p.x * scale, p.y * scale};
        // The hole winds against the outer loop.
        if (ccw)
            std::reverse(hole.begin(), hole.end());
        else
            std::reverse(outer.begin(), outer.end());
        std::vector<P> ps = outer;
        ps.insert(ps.end(), hole.begin(), hole.end());
        // The hole's points follow the outline's in the point list, so its loop is n to n + h − 1.
        std::vector<int32_t> holeLoop;
        for (int32_t i = 0; i < h; ++i)
            holeLoop.push_back(n + i);
        const std::vector<std::vector<int32_t>> loops{Iota(n), holeLoop};
        Arrays a;
        a.SetPoints(ps);
        a.SetLoops(loops);
        const int32_t split = round % 3 == 0 ? n + h : static_cast<int32_t>(rng() % static_cast<uint32_t>(n + h + 1));
        SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " h " << h << " split " << split);
        ASSERT_TRUE(Cut(reused, a, ccw, split));
        const std::vector<Triangle> triangles = a.Triangles();
        // By Euler's formula a polygon with V corners and H holes has V + 2H − 2 triangles. Here V
        // is n + h and H is 1, which leaves n + h.
        ASSERT_EQ(static_cast<int32_t>(triangles.size()), n + h);

        // The key is a directed edge, so the two sides of a shared edge are counted apart:
        // neighbours with the same winding walk their common edge in opposite directions.
        std::map<std::pair<int32_t, int32_t>, int32_t> uses;
        double total = 0.0;
        for (const Triangle& t : triangles) {
            const P& p0 = ps[static_cast<size_t>(t[0])];
            const P& p1 = ps[static_cast<size_t>(t[1])];
            const P& p2 = ps[static_cast<size_t>(t[2])];
            const double a2 = Area2(p0, p1, p2);
            EXPECT_GT(ccw ? a2 : -a2, 0.0);
            total += a2 * 0.5;
            for (int32_t k = 0; k < 3; ++k)
                ++uses[{t[static_cast<size_t>(k)], t[static_cast<size_t>((k + 1) % 3)]}];
            // The centroid lies outside the hole: an even number of hole edges cross the ray
            // from it towards +x.
            const P c{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3};
            bool inHole = false;
            for (int32_t i = 0; i < h; ++i) {
                const P& u = hole[static_cast<size_t>(i)];
                const P& w = hole[static_cast<size_t>((i + 1) % h)];
                // Comparing both ends with the same > makes a corner at the ray's height belong to
                // one side, so it is not counted twice. It also skips horizontal edges, for which
                // the division by w.y − u.y would be by zero.
                if ((u.y > c.y) != (w.y > c.y) && c.x < u.x + (c.y - u.y) * (w.x - u.x) / (w.y - u.y))
                    inHole = !inHole;
            }
            EXPECT_FALSE(inHole);
        }
        // The hole winds the other way, so its area has the opposite sign, and adding it subtracts
        // it.
        const double expected = Shoelace(ps, Iota(n)) + Shoelace(ps, holeLoop);
        EXPECT_NEAR(total, expected, 1e-9 * std::fabs(expected));

        std::set<std::pair<int32_t, int32_t>> loopEdges;
        for (const auto& loop : loops)
            for (size_t i = 0; i < loop.size(); ++i)
                loopEdges.insert({loop[i], loop[(i + 1) % loop.size()]});
        for (const auto& edge : loopEdges)
            EXPECT_EQ(uses.count(edge), 1u) << edge.first << " → " << edge.second;
        for (const auto& [edge, count] : uses) {
            EXPECT_EQ(count, 1) << edge.first << " → " << edge.second;
            // An edge that is no loop edge lies inside the polygon and needs a triangle on each
            // side. A missing reverse edge would mean a gap in the cut.
            if (!loopEdges.count(edge)) {
                EXPECT_EQ(uses.count({edge.second, edge.first}), 1u) << edge.first << " → " << edge.second;
            }
        }

        // A fresh triangulator cuts it the same way.
        const std::vector<int32_t> first(reinterpret_cast<const int32_t*>(a.output.Begin()),
                                         reinterpret_cast<const int32_t*>(a.output.End()));
        // The output was copied above because this second cut writes to the same array.
        PolygonTriangulator fresh;
        ASSERT_TRUE(Cut(fresh, a, ccw, split));
        EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<const int32_t*>(a.output.Begin()),
                                       reinterpret_cast<const int32_t*>(a.output.End())),
                  first);
    }
}

TEST(PolygonTriangulatorTest, EdgesForcedAcrossSeveralTriangles)
{
    // A deep star: its first edge crosses three Delaunay edges, others two; the cavities on both
    // sides of each forced edge are re-triangulated.
    const std::vector<P> ps{{0.712, 0.092},  {0.526, 0.34},   {0.092, 0.174},   {0.13, 0.5},    {0.008, 0.278},
                            {-0.488, 0.704}, {-0.042, 0.033}, {-0.823, 0.21},   {-0.089, -0.007}, {-0.355, -0.149},
                            {-0.413, -0.329}, {-0.02, -0.046}, {-0.013, -0.107}, {0.031, -0.07},  {0.278, -0.45},
                            {0.062, -0.053}, {0.989, -0.056}};
    const int32_t n = static_cast<int32_t>(ps.size());
    // The reversed corners with ccw = false describe the same shape, so the forcing of edges is
    // tried in both windings.
    for (const bool ccw : {true, false}) {
        std::vector<P> wound = ps;
        if (!ccw)
            std::reverse(wound.begin(), wound.end());
        Arrays a;
        a.SetPoints(wound);
        a.SetLoops({Iota(n)});
        PolygonTriangulator t;
        ASSERT_TRUE(Cut(t, a, ccw));
        ExpectCutOfSimplePolygon(wound, a.Triangles(), ccw);
    }
}

TEST(PolygonTriangulatorTest, HoleLoopIsLeftOut)
{
    // Outer square counter-clockwise, inner square clockwise.
    const std::vector<P> ps{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {3, 1}, {3, 3}, {1, 3}};
    Arrays a;
    a.SetPoints(ps);
    // 4, 7, 6, 5 walks the inner square as (1, 1), (1, 3), (3, 3), (3, 1), which is clockwise and
    // so against the outer loop.
    a.SetLoops({{0, 1, 2, 3}, {4, 7, 6, 5}});
    PolygonTriangulator t;
    ASSERT_TRUE(Cut(t, a, true));
    const auto triangles = a.Triangles();
    EXPECT_EQ(triangles.size(), 8u); // n + 2·holes − 2
    double total = 0.0;
    for (const Triangle& tri : triangles) {
        const double a2 = Area2(ps[tri[0]], ps[tri[1]], ps[tri[2]]);
        EXPECT_GT(a2, 0.0);
        total += a2 * 0.5;
        const double cx = (ps[tri[0]].x + ps[tri[1]].x + ps[tri[2]].x) / 3.0;
        const double cy = (ps[tri[0]].y + ps[tri[1]].y + ps[tri[2]].y) / 3.0;
        EXPECT_FALSE(cx > 1.0 && cx < 3.0 && cy > 1.0 && cy < 3.0);
    }
    // Coordinates are small integers, so the doubled areas are exact and hardly any tolerance is
    // needed.
    EXPECT_DOUBLE_EQ(total, 16.0 - 4.0);
}

TEST(PolygonTriangulatorTest, ReusedTriangulatorGivesTheOutputOfAFreshOne)
{
    std::mt19937 rng(7);
    PolygonTriangulator reused;
    for (int32_t round = 0; round < 60; ++round) {
        // The sizes climb from 3 to 16 and then fall back to 3, so a small polygon follows a large
        // one and data left over from the large one would show.
        const int32_t n = 3 + round % 14;
        const std::vector<P> ps = StarPolygon(rng, n, 0.2);
        Arrays a;
        a.SetPoints(ps);
        a.SetLoops({Iota(n)});
        const bool reusedOk = Cut(reused, a, true);
        const auto reusedTriangles = a.Triangles();
        PolygonTriangulator fresh;
        const bool freshOk = Cut(fresh, a, true);
        // Success itself is not required here, just that both objects agree on the result and on
        // the triangles.
        EXPECT_EQ(reusedOk, freshOk);
        EXPECT_EQ(reusedTriangles, a.Triangles()) << "round " << round;
    }
}

// Allocation handlers that count blocks and can refuse them after a budget.
struct AllocationWatch {
    // The handlers are plain functions without an object, so the counters have to be static. Two
    // watches at a time would share them, and the first to end would remove the handlers of both.
    static inline int64_t taken = 0;
    static inline int64_t budget = -1; // −1: unlimited
    // Counts granted calls and not refused ones. With a budget of 3, three calls succeed, and each
    // later one fails until the budget is raised or taken is reset.
    static bool Allow()
    {
        if (budget >= 0 && taken >= budget)
            return false;
        ++taken;
        return true;
    }
    // Granted requests go to the runtime's own functions, and the free handler is the runtime's as
    // well, so each block is released by the family that made it. Reallocations count like fresh
    // blocks.
    static void* Malloc(size_t size) { return Allow() ? FbxRuntimeMalloc(size) : nullptr; }
    static void* Calloc(size_t count, size_t size) { return Allow() ? FbxRuntimeCalloc(count, size) : nullptr; }
    static void* Realloc(void* block, size_t size) { return Allow() ? FbxRuntimeRealloc(block, size) : nullptr; }

    AllocationWatch()
    {
        taken = 0;
        budget = -1;
        FbxSetMallocHandler(&Malloc);
        FbxSetCallocHandler(&Calloc);
        FbxSetReallocHandler(&Realloc);
        FbxSetFreeHandler(&FbxRuntimeFree);
    }
    // Takes the handlers out again, so tests that run later do not allocate against this one's
    // budget.
    ~AllocationWatch()
    {
        FbxSetMallocHandler(nullptr);
        FbxSetCallocHandler(nullptr);
        FbxSetReallocHandler(nullptr);
        FbxSetFreeHandler(nullptr);
    }
};

TEST(PolygonTriangulatorTest, ReusedTriangulatorTakesNoFreshMemory)
{
    std::mt19937 rng(11);
    std::vector<std::vector<P>> polygons;
    // The sizes run from 4 to 12 corners, so none exceeds the polygon of 12 used for warming up.
    for (int32_t i = 0; i < 40; ++i)
        polygons.push_back(StarPolygon(rng, 4 + i % 9, 0.1));
    AllocationWatch watch;
    {
        // This scope ends before the watch does, so the triangulator and the arrays release their
        // blocks while its handlers are still installed.
        PolygonTriangulator t;
        Arrays a;
        // Warm up on the largest polygon, then cut every other one of at most its size.
        a.SetPoints(StarPolygon(rng, 12, 0.1));
        a.SetLoops({Iota(12)});
        ASSERT_TRUE(Cut(t, a, true));
        // Room for 12 points and for 13 indices, the thirteenth being the closing entry.
        a.points.Reserve(12);
        a.indices.Reserve(13);
        for (const auto& ps : polygons) {
            const int32_t n = static_cast<int32_t>(ps.size());
            a.SetPoints(ps);
            a.SetLoops({Iota(n)});
            // Read after the input arrays are filled, so the difference covers nothing but the cut
            // itself.
            const int64_t before = AllocationWatch::taken;
            ASSERT_TRUE(Cut(t, a, true));
            EXPECT_EQ(AllocationWatch::taken, before) << "n " << n;
            EXPECT_EQ(a.output.count, 3 * (n - 2));
        }
    }
}

TEST(PolygonTriangulatorTest, RefusedAllocationsFailCleanly)
{
    const std::vector<P> ps{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    AllocationWatch watch;
    bool reachedSuccess = false;
    // Each round grants one more allocation than the last, so the refusal moves through the
    // allocations of the cut one by one until the cut succeeds. The limit of 64 stops the search,
    // and the check after the loop then fails if no success was seen.
    for (int64_t budget = 0; budget < 64 && !reachedSuccess; ++budget) {
        Arrays a;
        a.SetPoints(ps);
        a.SetLoops({Iota(6)});
        PolygonTriangulator t;
        // Reset after the input is stored and the triangulator is built, so the budget applies to
        // the cut alone.
        AllocationWatch::taken = 0;
        AllocationWatch::budget = budget;
        const bool ok = Cut(t, a, true);
        // Lifted at once, because the test framework and the next round's setup may allocate too.
        AllocationWatch::budget = -1;
        if (ok) {
            EXPECT_EQ(a.output.count, 12);
            reachedSuccess = true;
        } else {
            // A refusal at any point must leave an empty output, never a partial list of
            // triangles.
            EXPECT_EQ(a.output.count, 0) << "budget " << budget;
        }
    }
    EXPECT_TRUE(reachedSuccess);
}

TEST(PolygonTriangulatorTest, HostilePolygonsEndInAResult)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<P> points;
        int expect; // 0 false, 1 true with no triangle, 2 true or false, any triangles valid
    };
    // In the overflow row the width is 1e308 − (−1e308) = 2e308, beyond the largest double of
    // about 1.8e308, so it becomes infinite although each corner is finite. That has to end as a
    // failure. The square with sides of 1e-20 is a success without triangles, like the points on a
    // line.
    const Case cases[] = {
        {"all on a line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 1},
        {"NaN corner", {{0, 0}, {1, 0}, {nan, 1}, {0, 1}}, 0},
        {"infinite corner", {{0, 0}, {1, 0}, {1, inf}, {0, 1}}, 0},
        {"coordinates overflowing the enclosing triangle", {{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}, {-1e308, 1e308}}, 0},
        {"tiny", {{0, 0}, {1e-20, 0}, {1e-20, 1e-20}, {0, 1e-20}}, 1},
        {"repeated corner", {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}, 2},
        {"repeated away from the loop order", {{0, 0}, {2, 0}, {2, 2}, {0, 0}, {0, 2}}, 2},
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 2},
        {"star pentagram", {{0, 1}, {0.588, -0.809}, {-0.951, 0.309}, {0.951, 0.309}, {-0.588, -0.809}}, 2},
        {"huge but finite", {{-1e150, -1e150}, {1e150, -1e150}, {1e150, 1e150}, {-5e149, 3e149}, {-1e150, 1e150}}, 2},
        {"sliver 1e-9 off a line", {{0, 0}, {1, 0}, {2, 1e-9}, {3, 0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrays a;
        a.SetPoints(c.points);
        const int32_t n = static_cast<int32_t>(c.points.size());
        a.SetLoops({Iota(n)});
        PolygonTriangulator t;
        const bool ok = Cut(t, a, true);
        if (c.expect == 0) {
            EXPECT_FALSE(ok);
        }
        if (c.expect == 1) {
            EXPECT_TRUE(ok);
        }
        // Output is allowed just for a row of kind 2 that succeeded; a failure, or a success
        // marked 1, must leave the array empty.
        if (c.expect != 2 || !ok) {
            EXPECT_EQ(a.output.count, 0);
        }
        EXPECT_EQ(a.output.count % 3, 0);
        for (int32_t i = 0; i < a.output.count; ++i)
            EXPECT_TRUE(a.output.Get<int32_t>(i) >= 0 && a.output.Get<int32_t>(i) < n);
    }
}

// Polygons of many corners whose cut once took a time cubic in the corners: exactly collinear
// corners on a triangle's sides (flips around a vertex of high valence), the same corners visited
// round-robin and a band folded over itself (edges forced across long rows of triangles) and a
// comb (half the corners reflex). Their cuts stay what they were: the simple ones a cut of n − 2
// triangles winding the polygon's way, every one the exact list the triangulator gave before its
// flips and cavity cuts were made faster (count and FNV-1a hash of the corner sequence).
struct ManyCornerShape {
    std::vector<P> points;
    std::vector<int32_t> loop;
};

// Places m points on each side of the triangle (0, 0), (2m, 0), (m, 2m). A side includes its first
// corner and stops one step before the next, so no point is repeated. The coordinates are whole
// numbers, which keeps the sides exactly straight. Round-robin visits side 0, 1, 2 in turn: for m
// = 100 that is 0, 100, 200, 1, 101, 201 and so on.
ManyCornerShape CollinearSides(int32_t m, bool roundRobin)
{
    ManyCornerShape s;
    for (int32_t side = 0; side < 3; ++side)
        for (int32_t i = 0; i < m; ++i)
            s.points.push_back(side == 0   ? P{2.0 * i, 0.0}
                               : side == 1 ? P{2.0 * m - i, 2.0 * i}
                                           : P{double(m - i), 2.0 * (m - i)});
    for (int32_t i = 0; i < 3 * m; ++i)
        s.loop.push_back(roundRobin ? (i % 3) * m + i / 3 : i);
    return s;
}

// Two rows of m points, the upper one shifted by half a step. The loop alternates between lower
// point i and the upper point m / 2 places further on, so each edge spans about half the band. For
// m = 150 it runs 0, 225, 1, 226, and from i = 75 the upper index wraps round to 150, where the
// edges start to lean the other way and cross the earlier ones.
ManyCornerShape FoldedBand(int32_t m)
{
    ManyCornerShape s;
    for (int32_t i = 0; i < m; ++i)
        s.points.push_back({double(i), 0.0});
    for (int32_t i = 0; i < m; ++i)
        s.points.push_back({i + 0.5, 1.0});
    for (int32_t i = 0; i < m; ++i) {
        s.loop.push_back(i);
        s.loop.push_back(m + (i + m / 2) % m);
    }
    return s;
}

// A base of height 1 with teeth from y = 1 to y = 6; tooth j spans x = 3j + 2 to 3j + 3. The teeth
// are added from right to left so that the outline stays counter-clockwise. It has 4 · teeth + 4
// corners: 404 for 100 teeth, hence the 402 triangles pinned below.
ManyCornerShape Comb(int32_t teeth)
{
    ManyCornerShape s;
    const double w = 3.0 * teeth + 1.0;
    s.points = {{0, 0}, {w, 0}, {w, 1}};
    for (int32_t j = teeth - 1; j >= 0; --j) {
        const double right = 3.0 * j + 3.0;
        s.points.insert(s.points.end(), {{right, 1}, {right, 6}, {right - 1, 6}, {right - 1, 1}});
    }
    s.points.push_back({0, 1});
    s.loop = Iota(static_cast<int32_t>(s.points.size()));
    return s;
}

// Takes each index byte by byte from the lowest, using shifts, so the hash does not depend on the
// machine's byte order. It covers sequence and starting corner: the same triangles in another
// order, or rotated, hash differently.
uint32_t Fnv1a(const std::vector<Triangle>& triangles)
{
    uint32_t h = 2166136261u;
    for (const Triangle& t : triangles)
        for (const int32_t c : t)
            for (int32_t byte = 0; byte < 4; ++byte) {
                h ^= (static_cast<uint32_t>(c) >> (8 * byte)) & 0xFFu;
                h *= 16777619u;
            }
    return h;
}

TEST(PolygonTriangulatorTest, ManyCornerShapesKeepTheirCuts)
{
    struct Case {
        const char* name;
        ManyCornerShape shape;
        // Marks loops that do not cross themselves. For the others n − 2 does not hold: the
        // round-robin loop has 300 corners and gives 198 triangles.
        bool simple;
        size_t triangles;
        uint32_t hash;
    };
    const Case cases[] = {
        {"collinear sides", CollinearSides(200, false), true, 598, 1585760105u},
        {"round-robin over the sides", CollinearSides(100, true), false, 198, 3809112948u},
        {"folded band", FoldedBand(150), false, 296, 2986758216u},
        {"comb", Comb(100), true, 402, 4291805780u},
    };
    PolygonTriangulator reused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrays a;
        a.SetPoints(c.shape.points);
        a.SetLoops({c.shape.loop});
        PolygonTriangulator fresh;
        // Both cut the same input into the same output array. The reused one also carries its
        // state from row to row, over shapes of different kinds and sizes.
        for (PolygonTriangulator* t : {&fresh, &reused}) {
            ASSERT_TRUE(Cut(*t, a, true));
            const std::vector<Triangle> triangles = a.Triangles();
            EXPECT_EQ(triangles.size(), c.triangles);
            EXPECT_EQ(Fnv1a(triangles), c.hash);
            for (const Triangle& tr : triangles)
                for (const int32_t corner : tr)
                    ASSERT_TRUE(corner >= 0 && corner < static_cast<int32_t>(c.shape.points.size()));
            // The helper takes the points in input order as the outline, which matches the loops
            // of both rows marked simple.
            if (c.simple)
                ExpectCutOfSimplePolygon(c.shape.points, triangles, true);
        }
    }
}

TEST(PolygonTriangulatorTest, LoopsCrossingTooOftenAreRefused)
{
    // 3 000 corners round-robin over a triangle's sides: every edge crosses the edges of its
    // family, and forcing them in would cross about n² / 5 triangle edges. Past the budget
    // (32 n + 65 536 crossings) the cut is refused, so callers use their strip.
    const ManyCornerShape shape = CollinearSides(1000, true);
    Arrays a;
    a.SetPoints(shape.points);
    a.SetLoops({shape.loop});
    PolygonTriangulator t;
    // For n = 3 000 the budget is 161 536 crossings, against about 1.8 million needed. The same
    // shape with 300 corners needs about 18 000 of its 75 136 and is cut in the test above.
    EXPECT_FALSE(Cut(t, a, true));
    EXPECT_EQ(a.output.count, 0);
}

TEST(PolygonTriangulatorTest, LoopsCrossingFarApartAreRefusedAndSimpleOnesCut)
{
    // A folded band's edges cross only where the loop wraps round, so forcing them in passes the
    // budget long before a forced edge meets a placed one: the sweep then finds the crossing.
    {
        // Edges from the first 750 lower points lean right by 750.5 and the later ones lean left
        // by 749.5. With 150 points in a row this shape is still cut in
        // ManyCornerShapesKeepTheirCuts.
        const ManyCornerShape band = FoldedBand(1500);
        Arrays a;
        a.SetPoints(band.points);
        a.SetLoops({band.loop});
        PolygonTriangulator t;
        EXPECT_FALSE(Cut(t, a, true));
        EXPECT_EQ(a.output.count, 0);
    }
    // A sawtooth whose m teeth lean k corners to the right, L_i = (i, 0) → U_i = (i + k, 1) →
    // L_(i+1), closed below at y = −1: simple, yet every edge runs across about 2k triangles, far
    // past the budget. It is cut, counter-clockwise.
    const int32_t m = 1000;
    // There are about 2m = 2000 slanted edges, each running across about 2k = 400 triangles, so
    // some 800 000 crossings stand against a budget of 129 600 for the 2002 corners. Passing the
    // budget alone must therefore not refuse a loop; an actual crossing has to be found.
    const int32_t k = 200;
    std::vector<P> ps = {{0.0, -1.0}, {double(m - 1 + k), -1.0}};
    // The bottom edge runs to the right, so the teeth are added from the last to the first to
    // close the outline counter-clockwise.
    for (int32_t i = m - 1; i >= 0; --i) {
        ps.push_back({double(i + k), 1.0});
        ps.push_back({double(i), 0.0});
    }
    Arrays a;
    a.SetPoints(ps);
    a.SetLoops({Iota(static_cast<int32_t>(ps.size()))});
    PolygonTriangulator t;
    ASSERT_TRUE(Cut(t, a, true));
    ExpectCutOfSimplePolygon(ps, a.Triangles(), true);
}

TEST(PolygonTriangulatorTest, LoopEdgesCross)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<P> points;
        std::vector<std::vector<int32_t>> loops;
        bool cross;
    };
    const std::vector<P> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const std::vector<P> pentagon = {{0, 10}, {-9.5, 3.1}, {-5.9, -8.1}, {5.9, -8.1}, {9.5, 3.1}};
    // True needs two edges that pass through each other; touching, overlapping and repeated points
    // do not count. The two non-finite rows use the bow tie order 0, 1, 3, 2, which crosses when
    // corner 2 is (4, 4). With a NaN or infinite corner the answer is false, so false alone does
    // not tell a caller that the loop is simple.
    const Case cases[] = {
        {"square", square, {{0, 1, 2, 3}}, false},
        {"bow tie", square, {{0, 1, 3, 2}}, true},
        {"pentagon", pentagon, {{0, 1, 2, 3, 4}}, false},
        {"pentagram", pentagon, {{0, 2, 4, 1, 3}}, true},
        // (2, 0) lies on the edge (0, 0)–(4, 0), not across it.
        {"touching at a vertex", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, {{0, 1, 2, 3, 4}}, false},
        // Two corners visit the same point.
        {"repeated point", {{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}, {{0, 1, 2, 3, 4, 5}}, false},
        // A spike down from (3, 2) to (3, 0.5) comes back up along itself.
        {"collinear overlap", {{0, 0}, {4, 0}, {3, 2}, {3, 0.5}, {3, 1}, {0, 2}}, {{0, 1, 2, 3, 4, 2, 5}}, false},
        {"zero-length edge", square, {{0, 1, 1, 2, 3}}, false},
        {"hole inside", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {3, 1}, {2, 3}}, {{0, 1, 2, 3}, {4, 5, 6}}, false},
        {"hole across the outline", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {6, 1}, {2, 3}}, {{0, 1, 2, 3}, {4, 5, 6}},
         true},
        {"vertical edges crossing", {{0, 0}, {2, -1}, {2, 3}, {4, 1}}, {{0, 3, 2, 1}}, true},
        {"NaN corner", {{0, 0}, {4, 0}, {nan, 4}, {0, 4}}, {{0, 1, 3, 2}}, false},
        {"infinite corner", {{0, 0}, {4, 0}, {inf, 4}, {0, 4}}, {{0, 1, 3, 2}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrays a;
        a.SetPoints(c.points);
        a.SetLoops(c.loops);
        EXPECT_EQ(LoopEdgesCross(a.points, a.indices, a.loopSizes), c.cross);
    }
    // Random loops against every pair of edges: in general position (random reals) the answers
    // agree; on a small grid (touches, overlaps, repeated points) a crossing is never claimed
    // where no pair properly crosses.
    auto anyPairCrosses = [](const std::vector<P>& ps, const std::vector<int32_t>& loop) {
        const size_t n = loop.size();
        auto turn = [](const P& a, const P& b, const P& c) {
            const double d = Area2(a, b, c);
            // The sign as −1, 0 or 1; 0 stands for three points on one line.
            return (d > 0.0) - (d < 0.0);
        };
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) {
                const int32_t a = loop[i], b = loop[(i + 1) % n], c = loop[j], d = loop[(j + 1) % n];
                // Edges that share a corner index meet there by design, and that is not a
                // crossing.
                if (a == c || a == d || b == c || b == d)
                    continue;
                const P &pa = ps[size_t(a)], &pb = ps[size_t(b)], &pc = ps[size_t(c)], &pd = ps[size_t(d)];
                // A product of −1 puts the two ends strictly on opposite sides. Both edges have to
                // separate the other's ends, since one alone may just cross the other's extension.
                // A touching end gives 0 and does not count.
                if (turn(pa, pb, pc) * turn(pa, pb, pd) == -1 && turn(pc, pd, pa) * turn(pc, pd, pb) == -1)
                    return true;
            }
        return false;
    };
    std::mt19937 rng(7);
    int32_t crossing = 0;
    for (int32_t round = 0; round < 400; ++round) {
        const bool grid = round % 2 == 1;
        // Sizes run from 4 to 16. Odd rounds use a 4 by 4 grid, which makes shared positions and
        // straight runs common, and even rounds use random reals.
        const int32_t n = 4 + round % 13;
        std::uniform_real_distribution<double> real(0.0, 1.0);
        std::uniform_int_distribution<int32_t> cell(0, 3);
        std::vector<P> ps;
        for (int32_t i = 0; i < n; ++i)
            ps.push_back(grid ? P{double(cell(rng)), double(cell(rng))} : P{real(rng), real(rng)});
        // Sorted by angle round the centre now and then, so simple loops come up too.
        std::vector<int32_t> loop = Iota(n);
        if (round % 4 == 0)
            std::sort(loop.begin(), loop.end(), [&ps](int32_t u, int32_t v) {
                return std::atan2(ps[size_t(u)].y - 0.5, ps[size_t(u)].x - 0.5) <
                       std::atan2(ps[size_t(v)].y - 0.5, ps[size_t(v)].x - 0.5);
            });
        Arrays a;
        a.SetPoints(ps);
        a.SetLoops({loop});
        const bool swept = LoopEdgesCross(a.points, a.indices, a.loopSizes);
        const bool expected = anyPairCrosses(ps, loop);
        crossing += expected;
        // On the grid the sweep may miss a crossing but must not invent one; with random reals
        // both answers have to be equal.
        if (grid)
            EXPECT_TRUE(!swept || expected) << "round " << round;
        else
            EXPECT_EQ(swept, expected) << "round " << round;
    }
    // The two bounds make sure that the sample holds crossing loops as well as simple ones, so
    // neither constant answer could pass.
    EXPECT_GT(crossing, 0);
    EXPECT_LT(crossing, 400);

    // A loop left open has no edge from its last entry back to its first.
    Arrays open;
    open.SetPoints(square);
    // Without the closing edge the loop has 0–1, 1–3 and 3–2, which do not cross. The missing edge
    // 2–0 is the one that would cross 1–3.
    open.SetLoops({{0, 1, 3, 2}}, false);
    EXPECT_FALSE(LoopEdgesCross(open.points, open.indices, open.loopSizes));
    // The same cycle, started one place later, now includes 2–0 and leaves out 0–1, so the
    // crossing at (2, 2) is found.
    open.SetLoops({{1, 3, 2, 0}}, false);
    EXPECT_TRUE(LoopEdgesCross(open.points, open.indices, open.loopSizes));
}

TEST(PolygonTriangulatorTest, RandomPointCloudsWithRandomLoopsTerminate)
{
    // Self-intersecting loops, duplicates on a coarse grid, open loops and pairs.
    std::mt19937 rng(99);
    PolygonTriangulator t;
    for (int32_t round = 0; round < 300; ++round) {
        const int32_t n = 3 + static_cast<int32_t>(rng() % 20);
        std::vector<P> ps;
        // Up to 22 points fall on 36 grid positions, so coincident and collinear points come up
        // often.
        for (int32_t i = 0; i < n; ++i)
            ps.push_back({static_cast<double>(rng() % 6), static_cast<double>(rng() % 6)});
        std::vector<std::vector<int32_t>> loops;
        const int32_t loopCount = 1 + static_cast<int32_t>(rng() % 3);
        for (int32_t j = 0; j < loopCount; ++j) {
            std::vector<int32_t> loop;
            // From 2 to 9 entries drawn independently, so a loop may repeat a corner at once or
            // have too few corners to enclose an area.
            const int32_t size = 2 + static_cast<int32_t>(rng() % 8);
            for (int32_t k = 0; k < size; ++k)
                loop.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(n)));
            loops.push_back(loop);
        }
        Arrays a;
        a.SetPoints(ps);
        a.SetLoops(loops, round % 2 == 0);
        // Success is not predicted for such input. What has to hold is that the call returns, that
        // a failure leaves no output and that written indices stay within the points.
        const bool ok = Cut(t, a, round % 3 != 0, static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 1)));
        if (!ok) {
            EXPECT_EQ(a.output.count, 0);
        }
        for (int32_t i = 0; i < a.output.count; ++i)
            ASSERT_TRUE(a.output.Get<int32_t>(i) >= 0 && a.output.Get<int32_t>(i) < n) << "round " << round;
    }
}

TEST(PolygonTriangulatorTest, ArgumentsOutOfRangeAreRefused)
{
    const std::vector<P> ps{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        const char* name;
        std::vector<int32_t> indices;
        std::vector<int32_t> sizes;
        int32_t split;
    };
    const Case cases[] = {
        {"index past the points", {0, 1, 2, 4, 0}, {5}, 4},
        {"negative index", {0, 1, -1, 3, 0}, {5}, 4},
        {"loop past the list", {0, 1, 2, 3, 0}, {6}, 4},
        {"negative loop size", {0, 1, 2, 3, 0}, {-1}, 4},
        {"split past the points", {0, 1, 2, 3, 0}, {5}, 5},
        {"negative split", {0, 1, 2, 3, 0}, {5}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are filled by hand because SetLoops derives each size from its loop and so
        // cannot produce a size that disagrees with the index list.
        Arrays a;
        a.SetPoints(ps);
        for (int32_t e : c.indices)
            a.indices.Append(&e);
        for (int32_t s : c.sizes)
            a.loopSizes.Append(&s);
        // A leftover entry shows that a refused call also empties the output, so a caller cannot
        // take old triangles for new ones.
        const int32_t stale = 9;
        a.output.Append(&stale);
        PolygonTriangulator t;
        // Calls Triangulate directly because Cut would replace the negative split by the point
        // count.
        EXPECT_FALSE(t.Triangulate(a.points, c.split, a.indices, a.loopSizes, true, &a.output));
        EXPECT_EQ(a.output.count, 0);
    }
}

TEST(PolygonTriangulatorTest, PlanarPolygonInSpace)
{
    // The L-hexagon on a tilted plane through (1, 2, 3): axes u, v orthonormal.
    const double s = 1.0 / std::sqrt(2.0);
    // With orthonormal axes the mapping into space keeps lengths and areas, so the tilted hexagon
    // still has area 3.
    const double u[3] = {s, 0, s};
    const double v[3] = {0, 1, 0};
    const P flat[] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    TypedArray points, indices, sizes, output;
    points.type = &kTypedArrayPoint3d;
    indices.type = sizes.type = output.type = &kTypedArrayInt32;
    std::vector<std::array<double, 3>> space;
    for (const P& p : flat) {
        const std::array<double, 3> q{1 + p.x * u[0] + p.y * v[0], 2 + p.x * u[1] + p.y * v[1], 3 + p.x * u[2] + p.y * v[2]};
        space.push_back(q);
        points.Append(q.data());
    }
    for (int32_t e : {0, 1, 2, 3, 4, 5, 0})
        indices.Append(&e);
    // Six corners and the repeated first one.
    const int32_t size = 7;
    sizes.Append(&size);
    ASSERT_TRUE(PolygonTriangulator::TriangulatePolygon3D(points, indices, sizes, &output));
    ASSERT_EQ(output.count, 12);
    double total = 0.0;
    for (int32_t i = 0; i < output.count; i += 3) {
        const auto& a = space[output.Get<int32_t>(i)];
        const auto& b = space[output.Get<int32_t>(i + 1)];
        const auto& c = space[output.Get<int32_t>(i + 2)];
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double x = e[1] * f[2] - e[2] * f[1], y = e[2] * f[0] - e[0] * f[2], z = e[0] * f[1] - e[1] * f[0];
        // Half the length of the cross product, which carries no sign. The sum can match the area
        // 3 only when the triangles neither overlap nor leave gaps, or when such errors cancel
        // out.
        total += 0.5 * std::sqrt(x * x + y * y + z * z);
    }
    EXPECT_NEAR(total, 3.0, 1e-12);

    // All corners on one line: no normal.
    points.Clear();
    // The points are multiples of (1, 2, 0.5), so the cross product of any two edges vanishes. The
    // indices and sizes from above still fit the six points.
    for (int32_t i = 0; i < 6; ++i) {
        const double q[3] = {1.0 * i, 2.0 * i, 0.5 * i};
        points.Append(q);
    }
    EXPECT_FALSE(PolygonTriangulator::TriangulatePolygon3D(points, indices, sizes, &output));
    points.Destroy();
    indices.Destroy();
    sizes.Destroy();
    output.Destroy();
}

TEST(PolygonTriangulatorTest, StripPattern)
{
    int32_t corners[3 * 200];
    ASSERT_EQ(TriangleStripPattern(corners, 4), 2);
    EXPECT_EQ(std::vector<int32_t>(corners, corners + 6), (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
    ASSERT_EQ(TriangleStripPattern(corners, 6), 4);
    // The first two triangles are those of a quadrilateral; the third corner jumps to 5 and the
    // strip then closes in from both ends. The order of triples and corners is pinned, not just
    // the set. Fewer than three corners yield 0 triangles.
    EXPECT_EQ(std::vector<int32_t>(corners, corners + 12), (std::vector<int32_t>{0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}));
    EXPECT_EQ(TriangleStripPattern(corners, 2), 0);
    // Over a convex polygon the strip tiles it: n − 2 counter-clockwise triangles whose areas add
    // up to the polygon's.
    for (int32_t n = 3; n <= 202; ++n) {
        // Exactly three entries for each of the n − 2 triangles, which is the room a caller has to
        // provide.
        std::vector<int32_t> buffer(static_cast<size_t>(3 * (n - 2)));
        ASSERT_EQ(TriangleStripPattern(buffer.data(), n), n - 2);
        std::vector<P> ps;
        for (int32_t i = 0; i < n; ++i)
            ps.push_back({std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n)});
        double total = 0.0;
        for (int32_t i = 0; i < n - 2; ++i) {
            const int32_t* t = &buffer[static_cast<size_t>(3 * i)];
            ASSERT_TRUE(t[0] >= 0 && t[0] < n && t[1] >= 0 && t[1] < n && t[2] >= 0 && t[2] < n);
            // Corners on a circle are strictly convex, so a triangle of three different corners in
            // counter-clockwise order has positive area. A repeated corner would give 0 and fail.
            const double a2 = Area2(ps[t[0]], ps[t[1]], ps[t[2]]);
            ASSERT_GT(a2, 0.0) << "n " << n << " triangle " << i;
            total += a2 * 0.5;
        }
        EXPECT_NEAR(total, Shoelace(ps, Iota(n)), 1e-9) << "n " << n;
    }
}

TEST(PolygonTriangulatorTest, FanTriangulate)
{
    TypedArray indices, output;
    indices.type = output.type = &kTypedArrayInt32;
    for (int32_t e : {7, 3})
        indices.Append(&e);
    const int32_t stale = 42;
    output.Append(&stale);
    // Two indices make no triangle. Here a refusal leaves the old output alone, unlike
    // Triangulate, which empties it.
    EXPECT_FALSE(PolygonTriangulator::FanTriangulate(indices, &output));
    EXPECT_EQ(output.count, 1); // untouched
    for (int32_t e : {9, 4, 1})
        indices.Append(&e);
    ASSERT_TRUE(PolygonTriangulator::FanTriangulate(indices, &output));
    std::vector<int32_t> got(reinterpret_cast<int32_t*>(output.Begin()), reinterpret_cast<int32_t*>(output.End()));
    // Each triangle starts at the first index, 7, and takes the next neighbouring pair: (3, 9),
    // (9, 4), (4, 1). Five corners give three triangles, the list needs no closing entry, and the
    // old 42 has been replaced.
    EXPECT_EQ(got, (std::vector<int32_t>{7, 3, 9, 7, 9, 4, 7, 4, 1}));
    indices.Destroy();
    output.Destroy();
}

TEST(PolygonTriangulatorTest, MeshPredicatesAfterACut)
{
    // The square cut into two triangles over one diagonal.
    const std::vector<P> ps{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Arrays a;
    a.SetPoints(ps);
    a.SetLoops({Iota(4)});
    PolygonTriangulator t;
    ASSERT_TRUE(Cut(t, a, true));
    ASSERT_TRUE(t.AllTriangles());
    HalfEdge* diagonal = nullptr;
    int32_t sides = 0;
    // Walks the mesh's list of half-edges, in which an edge can appear once in each direction, and
    // sorts them by the input indices of their ends.
    for (HalfEdge* h = t.Mesh()->FirstHalfEdge(); h; h = h->listNext) {
        const int32_t from = t.VertexIndex(h->origin);
        const int32_t to = t.VertexIndex(h->End());
        // Skips half-edges with an end that is not one of the four input corners.
        if (from < 0 || from > 3 || to < 0 || to > 3)
            continue;
        // Opposite corners differ by 2 modulo 4, whichever diagonal was chosen and in whichever
        // direction. If both half-edges of it are listed, the later one is kept, and either serves
        // the checks below.
        if ((from + 2) % 4 == to) {
            diagonal = h;
            EXPECT_FALSE(t.IsConstraintEdge(h, a.indices, a.loopSizes));
        } else if ((from + 1) % 4 == to && from != 3) {
            ++sides;
            EXPECT_TRUE(t.IsConstraintEdge(h, a.indices, a.loopSizes)) << from << " → " << to;
        }
    }
    // The sides 0 → 1, 1 → 2 and 2 → 3 are counted; the condition on from leaves out 3 → 0.
    EXPECT_EQ(sides, 3);
    ASSERT_NE(diagonal, nullptr);
    EXPECT_TRUE(t.IsConvexQuad(diagonal));
    EXPECT_EQ(t.VertexValence(diagonal->origin), 2); // the diagonal and one side: the outside is gone

    // A vertex in the middle of the diagonal splits both triangles: four triangles around it.
    HalfEdgeVertex* centre = t.InsertVertexOnEdge(diagonal, Point2d{0.5, 0.5});
    // The new point (0.5, 0.5) is the midpoint of both diagonals, so the insertion fits whichever
    // one the cut used.
    ASSERT_NE(centre, nullptr);
    EXPECT_TRUE(t.AllTriangles());
    // The new vertex is joined to both ends of the split diagonal and to the two corners opposite
    // it. Each of the two old triangles becomes two, hence four faces.
    EXPECT_EQ(t.VertexValence(centre), 4);
    EXPECT_EQ(t.Mesh()->FaceCount(), 4);
}

TEST(PolygonTriangulatorTest, SwapTest)
{
    struct Case {
        P a, b, x, y;
        bool swap;
    };
    // a–b is the shared edge, and x and y are the corners facing it from either side. A swap is
    // due when the angles at x and y add up to more than 180°: 152° + 44° = 196° swaps and 127° +
    // 44° = 171° does not. The square in the first row gives exactly 180° and is left alone, so a
    // tie cannot flip back and forth.
    const Case cases[] = {
        {{0, 0}, {1, 1}, {1, 0}, {0, 1}, false},          // two right angles
        {{0, 0}, {4, 0}, {2, 0.5}, {2, -0.5}, true},      // both obtuse
        {{0, 0}, {4, 0}, {2, 3}, {2, -3}, false},         // both acute
        {{0, 0}, {4, 0}, {2, 0.5}, {2, -5}, true},        // 152° + 44°
        {{0, 0}, {4, 0}, {2, 1}, {2, -5}, false},         // 127° + 44°
        {{0, 0}, {4, 0}, {2, 1.9}, {2, -5}, false},
    };
    for (const Case& c : cases) {
        // Angle sum computed directly.
        auto angle = [](const P& at, const P& p, const P& q) {
            // The atan2 of cross and dot product gives a signed angle. x and y lie on opposite
            // sides of a–b, so their signs differ, and the absolute value is needed before adding.
            return std::fabs(std::atan2(Area2(at, p, q), (p.x - at.x) * (q.x - at.x) + (p.y - at.y) * (q.y - at.y)));
        };
        const bool expected = angle(c.x, c.a, c.b) + angle(c.y, c.a, c.b) > M_PI;
        // Confirms the table's own expectation from the angles first, so a mistyped row is not
        // mistaken for an error in SwapTestByPoints.
        ASSERT_EQ(expected, c.swap); // the table itself
        EXPECT_EQ(PolygonTriangulator::SwapTestByPoints({c.a.x, c.a.y}, {c.b.x, c.b.y}, {c.x.x, c.x.y}, {c.y.x, c.y.y}),
                  c.swap);
    }
}

} // namespace
