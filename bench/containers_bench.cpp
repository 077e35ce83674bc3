// Library containers beside the standard ones, in the same run:
//   FbxOrderedMap insert / find of 1 million keys vs std::map (target: within 1.5x)
#include "foundation/ordered_map.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kMapKeys = 1'000'000;

const std::vector<int64_t>& ShuffledKeys()
{
    static const std::vector<int64_t> keys = [] {
        std::vector<int64_t> k(kMapKeys);
        for (int i = 0; i < kMapKeys; ++i)
            k[i] = static_cast<int64_t>(i) * 7919;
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
    FbxOrderedMap<int64_t, int64_t> m;
    for (int64_t k : keys)
        m.Insert(k, k);
    for (auto _ : state) {
        int64_t sum = 0;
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

} // namespace
