#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_StdVectorPush(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < 10'000'000; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_StdVectorPush)->Unit(benchmark::kMillisecond);

} // namespace
