// A wide scene: 100,000 nodes created in a scene and put under its root node, then the whole
// scene destroyed (the scene's own disposal, then the manager). Reported per scene.
//
// The first build in a process also pays the system's first-touch page faults for every byte
// it allocates; the warm variant keeps the freed heap in the process (glibc trim and mmap
// thresholds raised) and builds once before timing, so it measures the library's own work.
// The cold variant also reports the heap a node costs (the build's heap growth per node).

#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kNodeCount = 100000;

// Heap bytes in use, as the C library counts them (block overheads included).
size_t HeapInUse()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// bytesPerNode (optional) receives the heap growth of the build over the node count.
bool BuildAndDestroy(int count, double* bytesPerNode = nullptr)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxNode* root = scene->RootNode();
    size_t before = HeapInUse();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        FbxNode* node = FbxNode::Create(scene, "node");
        ok = node && root->AddChild(node);
    }
    benchmark::DoNotOptimize(root->GetChildCount());
    if (bytesPerNode && count > 0)
        *bytesPerNode = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / count;
    scene->Dispose(true);
    manager->Destroy();
    return ok;
}

void BM_WideSceneBuildAndDestroy(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    double bytesPerNode = 0;
    for (auto _ : state)
        if (!BuildAndDestroy(count, &bytesPerNode))
            state.SkipWithError("node not added");
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["bytes_per_node"] = bytesPerNode;
}
// One iteration: the process's first (cold) build.
BENCHMARK(BM_WideSceneBuildAndDestroy)->Arg(kNodeCount)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WideSceneBuildAndDestroyWarmHeap(benchmark::State& state)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    const int count = static_cast<int>(state.range(0));
    BuildAndDestroy(count);
    for (auto _ : state)
        if (!BuildAndDestroy(count))
            state.SkipWithError("node not added");
    state.SetItemsProcessed(state.iterations() * count);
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

// What a loader does for a file of many small models: per model a node under the root and a
// mesh (a cube: 8 points, 6 quadrilaterals) as its attribute; then the scene is destroyed.
void BM_SmallMeshesBuildAndDestroy(benchmark::State& state)
{
    static const double kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                          {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    static const int32_t kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                         {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "Scene");
        FbxNode* root = scene->RootNode();
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            FbxNode* node = FbxNode::Create(scene, "model");
            FbxMesh* mesh = FbxMesh::Create(scene, "cube");
            ok = node && mesh && root->AddChild(node) && node->AddNodeAttribute(mesh);
            if (!ok)
                break;
            mesh->InitControlPoints(8);
            FbxVec4* points = mesh->GetControlPoints();
            for (int32_t p = 0; p < 8; ++p)
                points[p] = FbxVec4(kCorners[p][0], kCorners[p][1], kCorners[p][2]);
            for (const auto& face : kFaces) {
                mesh->BeginPolygon(-1, -1, -1, false);
                for (int32_t corner : face)
                    mesh->AddPolygon(corner, -1);
                mesh->EndPolygon();
            }
        }
        if (!ok)
            state.SkipWithError("model not made");
        scene->Dispose(true);
        manager->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SmallMeshesBuildAndDestroy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
