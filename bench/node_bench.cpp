// A wide scene: 100,000 nodes created in a scene and put under its root node, then the whole
// scene destroyed (the scene's own disposal, then the manager). Reported per scene.

#include "manager/manager.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kNodeCount = 100000;

void BM_WideSceneBuildAndDestroy(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "Scene");
        FbxNode* root = scene->RootNode();
        for (int i = 0; i < count; ++i) {
            FbxNode* node = FbxNode::Create(scene, "node");
            if (!node || !root->AddChild(node)) {
                state.SkipWithError("node not added");
                break;
            }
        }
        benchmark::DoNotOptimize(root->GetChildCount());
        scene->Dispose(true);
        manager->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WideSceneBuildAndDestroy)->Arg(10000)->Arg(kNodeCount)->Unit(benchmark::kMillisecond);

// The same with the process heap kept (freed memory is not handed back to the system), so
// repetitions measure the library's work rather than first-touch page faults.
void BM_WideSceneBuildAndDestroyWarmHeap(benchmark::State& state)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    BM_WideSceneBuildAndDestroy(state);
}
BENCHMARK(BM_WideSceneBuildAndDestroyWarmHeap)->Arg(kNodeCount)->Unit(benchmark::kMillisecond);

// The tool's walk over the same tree (parents first, children by index).
void BM_WideSceneWalk(benchmark::State& state)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxNode* root = scene->RootNode();
    for (int i = 0; i < kNodeCount; ++i)
        root->AddChild(FbxNode::Create(scene, "node"));
    for (auto _ : state) {
        int64_t visited = 0;
        int32_t count = root->GetChildCount();
        for (int32_t i = 0; i < count; ++i)
            visited += root->GetChild(i)->GetChildCount() + 1;
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * kNodeCount);
    manager->Destroy();
}
BENCHMARK(BM_WideSceneWalk)->Unit(benchmark::kMillisecond);

} // namespace
