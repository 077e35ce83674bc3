// Library containers beside the standard ones, in the same run:
//   FbxDynArray push of 10 million ints vs std::vector (target: within 1.5x)
//   FbxOrderedMap insert / find of 1 million keys vs std::map (target: within 1.5x)
//   FbxText append of 1 million short pieces vs std::string (reported only)
#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPushes = 10'000'000;
constexpr int kMapKeys = 1'000'000;
constexpr int kPieces = 1'000'000;

// Each iteration starts from an empty array with no room reserved, so the growth on the way to 10
// million elements is part of the time, as is freeing the array at the end of the loop body.
void BM_DynArrayPush(benchmark::State& state)
{
    for (auto _ : state) {
        FbxDynArray<int> a;
        for (int i = 0; i < kPushes; ++i)
            a.Add(i);
        // Handing the pointer out keeps the compiler from dropping pushes whose result nothing
        // reads.
        benchmark::DoNotOptimize(a.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kPushes);
}
BENCHMARK(BM_DynArrayPush)->Unit(benchmark::kMillisecond);

void BM_StdVectorPush(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < kPushes; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kPushes);
}
BENCHMARK(BM_StdVectorPush)->Unit(benchmark::kMillisecond);

// Built once, on the first call, and shared by the four map benchmarks so that both maps get the
// same keys in the same order. Callers fetch it before their timed loop, which keeps the building
// out of the measurement.
const std::vector<int64_t>& ShuffledKeys()
{
    static const std::vector<int64_t> keys = [] {
        std::vector<int64_t> k(kMapKeys);
        // The cast comes before the multiplication because the products outgrow 32 bits: the last
        // key is 999,999 * 7919 = 7,918,992,081. No two indices give the same key, so each insert
        // adds a new entry.
        for (int i = 0; i < kMapKeys; ++i)
            k[i] = static_cast<int64_t>(i) * 7919;
        // The fixed seed repeats the same order from run to run, which keeps timings comparable.
        std::shuffle(k.begin(), k.end(), std::mt19937_64(42));
        return k;
    }();
    return keys;
}

void BM_OrderedMapInsert(benchmark::State& state)
{
    const auto& keys = ShuffledKeys();
    for (auto _ : state) {
        FbxOrderedMap<int64_t, int64_t> m;
        for (int64_t k : keys)
            m.Insert(k, k);
        benchmark::DoNotOptimize(m.GetCount());
        // Emptying the map happens off the clock, so the time is for inserting; the destructor,
        // which runs with timing back on, then finds an empty map.
        state.PauseTiming();
        m.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMapKeys);
}
BENCHMARK(BM_OrderedMapInsert)->Unit(benchmark::kMillisecond);

void BM_StdMapInsert(benchmark::State& state)
{
    const auto& keys = ShuffledKeys();
    for (auto _ : state) {
        std::map<int64_t, int64_t> m;
        for (int64_t k : keys)
            m.emplace(k, k);
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        m.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMapKeys);
}
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond);

void BM_OrderedMapFind(benchmark::State& state)
{
    const auto& keys = ShuffledKeys();
    // Filled once before the loop, so only the lookups are timed.
    FbxOrderedMap<int64_t, int64_t> m;
    for (int64_t k : keys)
        m.Insert(k, k);
    for (auto _ : state) {
        int64_t sum = 0;
        // The result is dereferenced without a check because each key looked up here was inserted
        // above.
        for (int64_t k : keys)
            sum += m.Find(k)->pair.value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMapKeys);
}
BENCHMARK(BM_OrderedMapFind)->Unit(benchmark::kMillisecond);

void BM_StdMapFind(benchmark::State& state)
{
    const auto& keys = ShuffledKeys();
    std::map<int64_t, int64_t> m;
    for (int64_t k : keys)
        m.emplace(k, k);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t k : keys)
            sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMapKeys);
}
BENCHMARK(BM_StdMapFind)->Unit(benchmark::kMillisecond);

// The 7 in both append loops is the length of this table and must change with it. One round is 19
// characters, so a million pieces make 142,857 rounds plus one more "Model", 2,714,288 characters
// in all.
const char* const kPieceTexts[] = {"Model", "::", "Mesh", "_01", ", ", "\"", "42"};

void BM_TextAppend(benchmark::State& state)
{
    for (auto _ : state) {
        FbxText t;
        for (int i = 0; i < kPieces; ++i)
            t.AppendCString(kPieceTexts[i % 7]);
        benchmark::DoNotOptimize(t.CStr());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
// The capacity grows geometrically and the length is kept: target within 3x of std::string.
BENCHMARK(BM_TextAppend)->Unit(benchmark::kMillisecond);

void BM_StdStringAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kPieces; ++i)
            s.append(kPieceTexts[i % 7]);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_StdStringAppend)->Unit(benchmark::kMillisecond);

} // namespace
