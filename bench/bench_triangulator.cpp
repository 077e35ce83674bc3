// Polygon triangulator over 1 million random simple polygons of 4 to 12 corners (star-shaped,
// one corner per sector, deep notches), reported as time per polygon, in the same run as:
//   the bound: generating the same polygons without cutting them;
//   a fresh triangulator per polygon (its mesh takes new pool blocks every time; 10 000 polygons);
//   the index-only strip pattern over the same corner counts.
#include "geometry/conversion/polygon_triangulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

// Feeds a repeatable stream of small polygons to the code being timed, one polygon at a time
// through buffers that are overwritten in place. Each benchmark pass rewinds the stream with Start
// and then calls Next per polygon, so generation is part of every measured time and the
// generate-only figure can be subtracted from the others. The results are divided by the polygon
// count, which lets runs of different lengths be compared directly.
constexpr int32_t kPolygons = 1'000'000;
constexpr int32_t kFreshPolygons = 10'000;
constexpr int32_t kMaxCorners = 12;
constexpr int32_t kTable = 1024;

// Deterministic polygon source: polygon i is the same in every benchmark.
class PolygonSource {
public:
    PolygonSource()
    {
        // Sines and cosines are looked up during the runs, which keeps the generation cost small
        // beside the cutting.
        for (int32_t i = 0; i < kTable; ++i) {
            cos_[i] = std::cos(2.0 * M_PI * i / kTable);
            sin_[i] = std::sin(2.0 * M_PI * i / kTable);
        }
        points_.type = &kTypedArrayPoint2d;
        indices_.type = &kTypedArrayInt32;
        sizes_.type = &kTypedArrayInt32;
        // Next sets the counts directly and does not grow the arrays, so the space for the largest
        // polygon, and for the index that closes its loop, must be reserved here.
        points_.Reserve(kMaxCorners);
        indices_.Reserve(kMaxCorners + 1);
        sizes_.Reserve(1);
    }
    ~PolygonSource()
    {
        points_.Destroy();
        indices_.Destroy();
        sizes_.Destroy();
    }

    // Must run before the first Next: state_ is 0 until then, and the shifts and XORs in Random
    // can't leave 0.
    void Start() { state_ = 0x9E3779B97F4A7C15ull; }

    // Fills points, the closed loop 0 … n − 1, 0 and its size; returns n.
    int32_t Next()
    {
        // The remainder is 0 to 8, which gives 4 to 12 corners. Four is also the least that keeps
        // neighbouring corners under half a turn apart: the widest gap is (1024 + 920) / 4 = 486
        // table entries, below 512, so the origin stays inside the polygon.
        const int32_t n = 4 + static_cast<int32_t>(Random() % (kMaxCorners - 3));
        points_.count = n;
        indices_.count = n + 1;
        sizes_.count = 1;
        for (int32_t i = 0; i < n; ++i) {
            // Angle inside sector i (5 % to 95 % of it), radius 0.05 to 1.
            const uint64_t r = Random();
            // Computed in table entries, with 1024 for a full turn. For n = 4, i = 1 and r % 900 =
            // 450 this is (1024 + 51 + 460) / 4 = 383, inside the sector from 256 to 511. Angles
            // rise strictly with i, so the edges can't cross.
            const int32_t angle = static_cast<int32_t>(
                (static_cast<int64_t>(i) * kTable + kTable / 20 + static_cast<int64_t>(r % 900) * kTable / 1000) / n);
            // Bits 16 to 31 of the same draw set the radius. The 0.05 floor keeps corners off the
            // origin.
            const double radius = 0.05 + 0.95 * static_cast<double>((r >> 16) & 0xFFFF) / 65535.0;
            points_.Get<Point2d>(i) = Point2d{radius * cos_[angle % kTable], radius * sin_[angle % kTable]};
            indices_.Get<int32_t>(i) = i;
        }
        indices_.Get<int32_t>(n) = 0;
        // The size counts the repeated first index too, so a square has size 5 while n is 4.
        sizes_.Get<int32_t>(0) = n + 1;
        return n;
    }

    const TypedArray& Points() const { return points_; }
    const TypedArray& Indices() const { return indices_; }
    const TypedArray& Sizes() const { return sizes_; }

private:
    uint64_t Random()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    double cos_[kTable];
    double sin_[kTable];
    uint64_t state_ = 0;
    TypedArray points_;
    TypedArray indices_;
    TypedArray sizes_;
};

void ReportPerPolygon(benchmark::State& state, int32_t polygons)
{
    state.SetItemsProcessed(state.iterations() * polygons);
    // Inverting the rate gives seconds per polygon: two passes of 1,000,000 polygons in one second
    // report 0.5 microseconds.
    state.counters["per_polygon"] = benchmark::Counter(static_cast<double>(state.iterations()) * polygons,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GenerateOnly(benchmark::State& state)
{
    PolygonSource source;
    for (auto _ : state) {
        source.Start();
        for (int32_t p = 0; p < kPolygons; ++p) {
            source.Next();
            // Exposing the pointer and clobbering memory forces the stored points to be treated as
            // read; otherwise the writes could be optimized away.
            benchmark::DoNotOptimize(source.Points().storage);
            benchmark::ClobberMemory();
        }
    }
    ReportPerPolygon(state, kPolygons);
}
BENCHMARK(BM_GenerateOnly)->Unit(benchmark::kMillisecond);

void BM_TriangulateReused(benchmark::State& state)
{
    PolygonSource source;
    // Triangulator and output live across all polygons, so storage they keep can be reused from
    // one call to the next.
    PolygonTriangulator triangulator;
    TypedArray output;
    output.type = &kTypedArrayInt32;
    int64_t triangles = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        source.Start();
        for (int32_t p = 0; p < kPolygons; ++p) {
            const int32_t n = source.Next();
            if (!triangulator.Triangulate(source.Points(), n, source.Indices(), source.Sizes(), true, &output))
                ++failures;
            triangles += output.count / 3;
        }
    }
    output.Destroy();
    ReportPerPolygon(state, kPolygons);
    // Both totals run over all iterations, so they grow with the iteration count and are not
    // per-pass figures.
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_TriangulateReused)->Unit(benchmark::kMillisecond);

void BM_TriangulateFresh(benchmark::State& state)
{
    PolygonSource source;
    TypedArray output;
    output.type = &kTypedArrayInt32;
    for (auto _ : state) {
        source.Start();
        for (int32_t p = 0; p < kFreshPolygons; ++p) {
            const int32_t n = source.Next();
            // Constructed and destroyed inside the timed loop, so its setup and release are part
            // of the figure.
            PolygonTriangulator triangulator;
            benchmark::DoNotOptimize(
                triangulator.Triangulate(source.Points(), n, source.Indices(), source.Sizes(), true, &output));
        }
    }
    output.Destroy();
    ReportPerPolygon(state, kFreshPolygons);
}
BENCHMARK(BM_TriangulateFresh)->Unit(benchmark::kMillisecond);

void BM_StripPattern(benchmark::State& state)
{
    PolygonSource source;
    // Room for n - 2 triangles at the largest n: 3 * 10 = 30 indices.
    int32_t corners[3 * (kMaxCorners - 2)];
    for (auto _ : state) {
        source.Start();
        for (int32_t p = 0; p < kPolygons; ++p) {
            const int32_t n = source.Next();
            benchmark::DoNotOptimize(TriangleStripPattern(corners, n));
            benchmark::ClobberMemory();
        }
    }
    ReportPerPolygon(state, kPolygons);
}
BENCHMARK(BM_StripPattern)->Unit(benchmark::kMillisecond);

} // namespace
