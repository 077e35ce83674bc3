// Triangulating a mesh of 1,000,000 quads (a 1001 x 1001 grid of control points) with UVs (by
// polygon vertex through an index array) and normals (by polygon vertex, direct), through the
// polygon triangulator and by index. Reported: seconds per run, and the library's live heap
// bytes — the mesh's own size after it is built, and the peak during the triangulation as a
// multiple of it. The heap is counted by allocation handlers installed for the run.
#include "geometry/conversion/geometry_conversion.h"
#include "manager/manager.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/scene.h"
#include "foundation/memory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

// Measures how long it takes to split a grid of quads into triangles and how far the live heap
// rises meanwhile. Four handlers wrap the library's default ones and feed block sizes into a
// shared live total and peak. The benchmark installs them before creating the manager, builds the
// grid with the timer paused, resets the peak and then times the triangulation alone.
constexpr int32_t kSide = 1000; // quads per row

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

// Adds (sign 1) or removes (sign -1) a block's usable size, which can exceed the size requested.
// Null, from a failed allocation or a free of null, changes nothing.
void Count(void* block, int64_t sign)
{
    if (!block)
        return;
    // fetch_add returns the total before the change, so the same amount is added again to get the
    // new total.
    const int64_t live = gLive.fetch_add(sign * static_cast<int64_t>(malloc_usable_size(block))) +
                         sign * static_cast<int64_t>(malloc_usable_size(block));
    int64_t peak = gPeak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
}

// The library's own handlers underneath, so blocks are placed as in a normal run.
void* CountingMalloc(size_t size)
{
    void* block = FbxGetDefaultMallocHandler()(size);
    Count(block, 1);
    return block;
}
void* CountingCalloc(size_t count, size_t size)
{
    void* block = FbxGetDefaultCallocHandler()(count, size);
    Count(block, 1);
    return block;
}
void* CountingRealloc(void* block, size_t size)
{
    // The old size must be read first, since the block may be gone after the reallocation.
    const int64_t before = block ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
    void* moved = FbxGetDefaultReallocHandler()(block, size);
    if (moved) {
        // Taking the old size off first keeps the two sizes from adding up in the peak: growing
        // 100 bytes to 200 at a live total of 1000 goes to 900, then 1100.
        gLive.fetch_sub(before);
        Count(moved, 1);
    }
    return moved;
}
void CountingFree(void* block)
{
    // Counted before the free, because the size can't be read from a released block.
    Count(block, -1);
    FbxGetDefaultFreeHandler()(block);
}

FbxMesh* BuildGrid(FbxScene* scene)
{
    // 1000 quads per row need 1001 points, so the grid has 1,002,001 of them.
    const int32_t side = kSide + 1;
    FbxMesh* mesh = FbxMesh::Create(scene, "grid");
    mesh->InitControlPoints(side * side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            mesh->SetControlPointAt(FbxVec4{double(x), double(y), 0.0, 1.0}, y * side + x);
    LayerElementUV* uvs = mesh->CreateElementUV("map");
    uvs->SetMappingMode(LayerElement::ByPolygonVertex);
    uvs->SetReferenceMode(LayerElement::IndexToDirect);
    // One UV per control point, in the same order, lets a corner's point index serve as its UV
    // index too.
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            uvs->GetDirectArray()->AddValue(FbxVec2{double(x) / kSide, double(y) / kSide});
    LayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByPolygonVertex);
    normals->SetReferenceMode(LayerElement::Direct);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            // The corners run around the quad: the first is 0, 1, 1002, 1001.
            const int32_t corners[4] = {y * side + x, y * side + x + 1, (y + 1) * side + x + 1, (y + 1) * side + x};
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int32_t c : corners) {
                mesh->AddPolygon(c);
                uvs->GetIndexArray()->AddValue(c);
                normals->GetDirectArray()->AddValue(FbxVec4{0.0, 0.0, 1.0, 0.0});
            }
            mesh->EndPolygon();
        }
    }
    return mesh;
}

void BM_TriangulateQuadGrid(benchmark::State& state)
{
    const bool byIndex = state.range(0) != 0;
    FbxSetMallocHandler(CountingMalloc);
    FbxSetCallocHandler(CountingCalloc);
    FbxSetReallocHandler(CountingRealloc);
    FbxSetFreeHandler(CountingFree);
    double meshMB = 0.0;
    double peakRatio = 0.0;
    {
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "scene");
        for (auto _ : state) {
            state.PauseTiming();
            const int64_t before = gLive.load();
            FbxMesh* mesh = BuildGrid(scene);
            const int64_t meshBytes = gLive.load() - before;
            // Restarting the peak from the current total leaves out any higher point reached while
            // the grid was built.
            gPeak.store(gLive.load());
            state.ResumeTiming();
            FbxNodeAttribute* made = GeometryConversion(manager).Triangulate(mesh, false, byIndex);
            state.PauseTiming();
            // Each quad must give two triangles, 2,000,000 in all, in a mesh other than the
            // source.
            if (!made || made == mesh || static_cast<FbxMesh*>(made)->GetPolygonCount() != 2 * kSide * kSide)
                state.SkipWithError("triangulation failed");
            meshMB = static_cast<double>(meshBytes) / 1048576.0;
            // The source mesh is still alive and counted in the peak, so the ratio is at least 1;
            // 2.5 means the triangulation needed another 1.5 mesh sizes at its height.
            peakRatio = static_cast<double>(gPeak.load() - before) / static_cast<double>(meshBytes);
            if (made && made != mesh)
                made->Dispose();
            mesh->Dispose();
            state.ResumeTiming();
        }
        manager->Destroy();
    }
    FbxSetMallocHandler(nullptr);
    FbxSetCallocHandler(nullptr);
    FbxSetReallocHandler(nullptr);
    FbxSetFreeHandler(nullptr);
    // Both counters hold the last iteration's values, as each iteration overwrites them.
    state.counters["mesh_MB"] = meshMB;
    state.counters["peak_x_mesh"] = peakRatio;
}
BENCHMARK(BM_TriangulateQuadGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
