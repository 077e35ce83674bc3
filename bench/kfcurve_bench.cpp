// Keyframe-curve evaluation and key insertion.

#include "manager/manager.h"
#include "scene/animation/kfcurve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Times evaluation of a keyframe curve at rising and at random times, and the insertion of keys in
// time order. The two evaluation runs share one curve builder and prepare their query times before
// the loop, so building the curve is not timed. A hint owned by the caller is passed by address
// and carried from one call to the next. The insertion run makes a new curve per iteration and
// includes its creation and destruction in the time.
constexpr int64_t kFrame = FbxTimeValue::kTicksPerSecond / 30;
constexpr int kCurveKeys = 10000;
constexpr int kQueries = 1000000;

void EnsureManager()
{
    static FbxSdkManager* manager = FbxSdkManager::Create();
    (void)manager;
}

// A 10,000-key cubic curve with default (auto) tangents and a few user keys.
KFCurve* MakeCurve()
{
    EnsureManager();
    KFCurve* curve = KFCurve::Create();
    // A fixed seed gives the same key values on every run, so timings can be compared.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(-10, 10);
    for (int i = 0; i < kCurveKeys; ++i)
        curve->KeyAppend(i * kFrame, value(rng));
    for (int i = 0; i < kCurveKeys; i += 7)
        curve->KeySetTangentMode(i, KFCURVE_TANGENT_USER);
    return curve;
}

void BM_EvaluateIncreasingTimes(benchmark::State& state)
{
    KFCurve* curve = MakeCurve();
    const int64_t span = (kCurveKeys - 1) * kFrame;
    std::vector<int64_t> times(kQueries);
    // Dividing before multiplying keeps every product within span; the truncated step only makes
    // the last times fall slightly short.
    for (int i = 0; i < kQueries; ++i)
        times[i] = span / kQueries * i;
    int32_t hint = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve->Evaluate(times[i], &hint));
        if (++i == times.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    KFCurve::Destroy(curve);
}
BENCHMARK(BM_EvaluateIncreasingTimes);

void BM_EvaluateRandomTimes(benchmark::State& state)
{
    KFCurve* curve = MakeCurve();
    const int64_t span = (kCurveKeys - 1) * kFrame;
    std::mt19937_64 rng(2);
    std::vector<int64_t> times(kQueries);
    // The unsigned remainder keeps each time in [0, span), so none is negative or reaches the last
    // key.
    for (int64_t& t : times)
        t = static_cast<int64_t>(rng() % static_cast<uint64_t>(span));
    int32_t hint = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve->Evaluate(times[i], &hint));
        if (++i == times.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    KFCurve::Destroy(curve);
}
BENCHMARK(BM_EvaluateRandomTimes);

void BM_KeyAddInTimeOrder(benchmark::State& state)
{
    EnsureManager();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KFCurve* curve = KFCurve::Create();
        // The hint starts again at 0 with each new, empty curve.
        int32_t hint = 0;
        for (int i = 0; i < n; ++i) {
            KFCurveKeyData key;
            key.time = i * kFrame;
            key.value = static_cast<float>(i % 17);
            key.flags = kKFCurveDefaultFlags;
            key.data[2] = kKFCurveDefaultWeightWord;
            curve->KeyAdd(key.time, key, &hint);
        }
        benchmark::DoNotOptimize(curve->GetKeyCount());
        KFCurve::Destroy(curve);
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
// The three sizes are fitted to a linear cost per key count.
BENCHMARK(BM_KeyAddInTimeOrder)->Arg(10000)->Arg(30000)->Arg(100000)->Complexity(benchmark::oN);

} // namespace
