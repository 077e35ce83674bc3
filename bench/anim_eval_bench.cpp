// Global transforms of an animated skeleton: a tree of nodes (each with up to four children, or
// a single chain) whose "Lcl Translation", "Lcl Rotation" and "Lcl Scaling" are animated in one
// layer, evaluated at 100 times.
//
// Cold: every time is new, so every node record is filled again (and each parent once).
// Cached: one time asked again and again, answered from the records.
// Both report the time per node evaluation (counter "per_node", seconds); the node count runs
// over 250..2000 so the per-node figure shows whether the cost stays linear in nodes x times.

#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kTimes = 100;
constexpr int64_t kTicksPerFrame = FbxTimeValue::kTicksPerSecond / 30;

struct Skeleton {
    FbxSdkManager* manager = nullptr;
    FbxScene* scene = nullptr;
    std::vector<FbxNode*> nodes;

    ~Skeleton()
    {
        if (manager)
            manager->Destroy();
    }
};

FbxAnimCurve* Curve(FbxScene* scene, float from, float to)
{
    FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "");
    KFCurve* kf = curve->GetKFCurve();
    const int64_t end = kTicksPerFrame * kTimes;
    kf->KeyAdd(0, KFCurve::MakeKeyData(0, from, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0, 0, 0,
                                       kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
    kf->KeyAdd(end, KFCurve::MakeKeyData(end, to, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0, 0, 0,
                                         kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
    return curve;
}

void Animate(FbxScene* scene, const FbxPropertyRef& property, FbxAnimLayer* layer, float from, float to)
{
    FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
    for (int32_t c = 0; curveNode && c < 3; ++c)
        curveNode->ConnectToChannel(Curve(scene, from + static_cast<float>(c), to), c);
}

// fanOut 1 gives a chain.
void Build(Skeleton& s, int count, int fanOut)
{
    s.manager = FbxSdkManager::Create();
    s.scene = FbxScene::Create(s.manager, "Scene");
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(s.scene, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(s.scene, "Base");
    stack->AddMember(layer);
    s.scene->SetCurrentAnimStack(stack);
    s.nodes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FbxNode* node = FbxNode::Create(s.scene, "bone");
        FbxNode* parent = i == 0 ? s.scene->RootNode() : s.nodes[static_cast<size_t>((i - 1) / fanOut)];
        parent->AddChild(node);
        Animate(s.scene, node->lclTranslation, layer, 0.0f, 1.0f);
        Animate(s.scene, node->lclRotation, layer, 0.0f, 30.0f);
        Animate(s.scene, node->lclScaling, layer, 1.0f, 1.1f);
        s.nodes.push_back(node);
    }
}

void EvaluateCold(benchmark::State& state, int fanOut)
{
    Skeleton s;
    const int count = static_cast<int>(state.range(0));
    Build(s, count, fanOut);
    int64_t evaluations = 0;
    int64_t round = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTimes; ++t) {
            // A time not asked before (the cache holds one time at a time).
            const FbxTimeValue time(round * 7 + t * kTicksPerFrame);
            for (FbxNode* node : s.nodes)
                benchmark::DoNotOptimize(node->EvaluateGlobalTransform(time));
        }
        evaluations += static_cast<int64_t>(kTimes) * count;
        ++round;
    }
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TreeCold(benchmark::State& state) { EvaluateCold(state, 4); }
void BM_ChainCold(benchmark::State& state) { EvaluateCold(state, 1); }

// Cached alone: every node evaluated once at one time before timing, then asked again.
void BM_TreeCached(benchmark::State& state)
{
    Skeleton s;
    const int count = static_cast<int>(state.range(0));
    Build(s, count, 4);
    const FbxTimeValue time(5 * kTicksPerFrame);
    for (FbxNode* node : s.nodes)
        node->EvaluateGlobalTransform(time);
    int64_t evaluations = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTimes; ++t)
            for (FbxNode* node : s.nodes)
                benchmark::DoNotOptimize(node->EvaluateGlobalTransform(time));
        evaluations += static_cast<int64_t>(kTimes) * count;
    }
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_TreeCold)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainCold)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeCached)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
