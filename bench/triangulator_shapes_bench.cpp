// Polygon triangulator on single polygons of many corners whose shapes are hard on a Delaunay
// cut: a triangle whose sides carry collinear corners, the same corners visited round-robin over
// the three sides (every edge crosses the triangle), a band folded over itself (every edge runs
// across half the band) and a comb (teeth on a base line, half the corners reflex); a random
// star polygon and a circle are the bounds. Each runs at sizes doubling: a cost near n log n
// keeps "per_corner" about flat, a quadratic one doubles it with every step. A polygon whose
// loops cross is refused once forcing its edges in has crossed 32 triangle edges per corner
// (plus 65 536) and a crossing is seen, by a forced edge or by one sweep over the loop edges:
// then "failed" is 1 and the time is the time to refuse.
#include "geometry/conversion/polygon_triangulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Shape {
    std::vector<Point2d> points;
    std::vector<int32_t> loop; // open: the closing corner is added when cut
};

// Corners m per side on the integer triangle (0, 0), (2m, 0), (m, 2m): exactly collinear.
Shape CollinearTriangle(int32_t n, bool roundRobin)
{
    const int32_t m = n / 3;
    Shape s;
    for (int32_t side = 0; side < 3; ++side)
        for (int32_t i = 0; i < m; ++i) {
            const double t = i;
            s.points.push_back(side == 0   ? Point2d{2.0 * t, 0.0}
                               : side == 1 ? Point2d{2.0 * m - t, 2.0 * t}
                                           : Point2d{double(m) - t, 2.0 * m - 2.0 * t});
        }
    for (int32_t i = 0; i < 3 * m; ++i)
        s.loop.push_back(roundRobin ? (i % 3) * m + i / 3 : i);
    return s;
}

// A band folded over itself: the corners alternate between its two sides, each one half the
// band's length ahead of the last (L0, U(m/2), L1, U(m/2 + 1), … round the band), so every edge
// runs across half the band and crosses the edges near it.
Shape FoldedBand(int32_t n)
{
    const int32_t m = n / 2;
    Shape s;
    for (int32_t i = 0; i < m; ++i)
        s.points.push_back({double(i), 0.0});
    for (int32_t i = 0; i < m; ++i)
        s.points.push_back({double(i) + 0.5, 1.0});
    for (int32_t i = 0; i < m; ++i) {
        s.loop.push_back(i);
        s.loop.push_back(m + (i + m / 2) % m);
    }
    return s;
}

// (0, 0), (W, 0), (W, 1), then teeth [3j + 2, 3j + 3] × [1, 6] from right to left, then (0, 1).
Shape Comb(int32_t n)
{
    const int32_t teeth = (n - 4) / 4;
    const double w = 3.0 * teeth + 1.0;
    Shape s;
    s.points = {{0.0, 0.0}, {w, 0.0}, {w, 1.0}};
    for (int32_t j = teeth - 1; j >= 0; --j) {
        const double right = 3.0 * j + 3.0;
        s.points.insert(s.points.end(), {{right, 1.0}, {right, 6.0}, {right - 1.0, 6.0}, {right - 1.0, 1.0}});
    }
    s.points.push_back({0.0, 1.0});
    for (int32_t i = 0; i < int32_t(s.points.size()); ++i)
        s.loop.push_back(i);
    return s;
}

Shape Circle(int32_t n)
{
    Shape s;
    for (int32_t i = 0; i < n; ++i) {
        s.points.push_back({std::cos(2.0 * M_PI * i / n), std::sin(2.0 * M_PI * i / n)});
        s.loop.push_back(i);
    }
    return s;
}

// One corner in each of n sectors at a pseudo-random radius.
Shape Star(int32_t n)
{
    Shape s;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int32_t i = 0; i < n; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double r = 0.05 + 0.95 * double(state & 0xFFFF) / 65535.0;
        const double a = 2.0 * M_PI * (i + 0.05 + 0.9 * double((state >> 16) & 0xFFFF) / 65535.0) / n;
        s.points.push_back({r * std::cos(a), r * std::sin(a)});
        s.loop.push_back(i);
    }
    return s;
}

void Run(benchmark::State& state, const Shape& shape)
{
    TypedArray points, indices, sizes, output;
    points.type = &kTypedArrayPoint2d;
    indices.type = sizes.type = output.type = &kTypedArrayInt32;
    for (const Point2d& p : shape.points)
        points.Append(&p);
    for (const int32_t i : shape.loop)
        indices.Append(&i);
    indices.Append(&shape.loop.front());
    const int32_t size = indices.count;
    sizes.Append(&size);
    PolygonTriangulator triangulator;
    bool ok = true;
    for (auto _ : state)
        ok = triangulator.Triangulate(points, points.count, indices, sizes, true, &output) && ok;
    state.counters["corners"] = double(points.count);
    state.counters["triangles"] = double(output.count / 3);
    state.counters["failed"] = ok ? 0.0 : 1.0;
    state.counters["per_corner"] = benchmark::Counter(double(points.count),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
    points.Destroy();
    indices.Destroy();
    sizes.Destroy();
    output.Destroy();
}

void BM_CollinearTriangle(benchmark::State& state) { Run(state, CollinearTriangle(int32_t(state.range(0)), false)); }
void BM_RoundRobinTriangle(benchmark::State& state) { Run(state, CollinearTriangle(int32_t(state.range(0)), true)); }
void BM_FoldedBand(benchmark::State& state) { Run(state, FoldedBand(int32_t(state.range(0)))); }
void BM_Comb(benchmark::State& state) { Run(state, Comb(int32_t(state.range(0)))); }
void BM_Circle(benchmark::State& state) { Run(state, Circle(int32_t(state.range(0)))); }
void BM_Star(benchmark::State& state) { Run(state, Star(int32_t(state.range(0)))); }

#define SIZES Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1)
BENCHMARK(BM_CollinearTriangle)->SIZES;
BENCHMARK(BM_RoundRobinTriangle)->SIZES;
BENCHMARK(BM_FoldedBand)->SIZES;
BENCHMARK(BM_Comb)->SIZES;
BENCHMARK(BM_Circle)->SIZES;
BENCHMARK(BM_Star)->SIZES;

} // namespace
