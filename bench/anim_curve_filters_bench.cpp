// Key reduction and unrolling of 1,000,000-key animation curves, reported per key; the
// 250,000-key runs beside them show that the cost is linear in the key count.

#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_filters.h"
#include "scene/animation/kfcurve.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Builds random curves once as prototypes, then times a filter over working curves that are
// refilled from them before each pass with the clock stopped. The reducer gets one stepped curve
// with many equal neighbours, while the unroller gets three angle curves together. Fixed seeds
// make the input repeatable from run to run, and both benchmarks turn their time into nanoseconds
// per key through the same helper.
constexpr int64_t kFrame = FbxTimeValue::kTicksPerSecond / 30;

FbxSdkManager* Manager()
{
    // Created on the first call and shared by both benchmarks. Nothing here destroys it, so the
    // benchmarks dispose of their curves themselves.
    static FbxSdkManager* manager = FbxSdkManager::Create();
    return manager;
}

// Plateaus of 1 to 20 equal linear keys between jumps: many short runs, the worst shape for a
// reducer that shifts the keys above each run.
KFCurve* Plateaus(int kKeys)
{
    KFCurve* c = KFCurve::Create();
    c->ReserveKeys(kKeys);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> length(1, 20);
    std::uniform_real_distribution<float> value(-10, 10);
    float v = 0;
    int left = 0;
    for (int i = 0; i < kKeys; ++i) {
        // left starts at 0, so the first key draws a value before anything is stored.
        if (left-- == 0) {
            v = value(rng);
            left = length(rng);
        }
        c->KeySet(i, KFCurve::MakeKeyData(i * kFrame, v, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, 0, kKFCurveDefaultWeight,
                                          kKFCurveDefaultWeight, 0, 0));
    }
    return c;
}

// Neighbouring angles are independent draws over a full turn, so about a quarter of the pairs lie
// more than 180 degrees apart, as -170 and 170 do. Those are the jumps the unroller has to work
// on.
KFCurve* Angles(int kKeys, int seed)
{
    KFCurve* c = KFCurve::Create();
    c->ReserveKeys(kKeys);
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<float> angle(-180, 180);
    for (int i = 0; i < kKeys; ++i)
        c->KeySet(i, KFCurve::MakeKeyData(i * kFrame, angle(rng), KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0, 0,
                                          0, kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
    return c;
}

void PerKey(benchmark::State& state, int kKeys)
{
    // The rate is keys times 1e-9 per second, and inverting it gives nanoseconds per key:
    // 1,000,000 keys make 0.001, so a pass of 0.05 s reports 0.05 / 0.001 = 50.
    state.counters["ns_per_key"] =
        benchmark::Counter(static_cast<double>(kKeys) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_ReduceMillionKeys(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    KFCurve* prototype = Plateaus(keys);
    FbxAnimCurve* curve = FbxAnimCurve::Create(Manager(), "");
    KeyReducerCurveFilter reducer;
    int32_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The reducer changes the curve in place, so without a new copy the second pass would
        // measure a curve that is already reduced.
        curve->GetKFCurve()->CopyFrom(*prototype, true);
        state.ResumeTiming();
        reducer.ApplyToCurve(curve, nullptr);
        left = curve->KeyGetCount();
    }
    state.counters["keys_left"] = left;
    PerKey(state, keys);
    curve->Dispose();
    KFCurve::Destroy(prototype);
}
BENCHMARK(BM_ReduceMillionKeys)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UnrollMillionKeys(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    // Different seeds keep the three curves from being copies of one another.
    KFCurve* prototypes[3] = {Angles(keys, 1), Angles(keys, 2), Angles(keys, 3)};
    FbxAnimCurve* curves[3];
    for (int a = 0; a < 3; ++a)
        curves[a] = FbxAnimCurve::Create(Manager(), "");
    UnrollCurveFilter unroll;
    for (auto _ : state) {
        state.PauseTiming();
        for (int a = 0; a < 3; ++a)
            curves[a]->GetKFCurve()->CopyFrom(*prototypes[a], true);
        state.ResumeTiming();
        unroll.ApplyToCurves(curves, 3, nullptr);
    }
    PerKey(state, keys);
    for (FbxAnimCurve* c : curves)
        c->Dispose();
    for (KFCurve* c : prototypes)
        KFCurve::Destroy(c);
}
BENCHMARK(BM_UnrollMillionKeys)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
