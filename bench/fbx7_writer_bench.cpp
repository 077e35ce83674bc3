// Writes a scene with one mesh of 1,000,000 control points (a 1000 x 1000 grid of quads) with
// normals and one UV set, as ASCII and as binary FBX 7500, into a temporary file. Reports the
// bytes written per second and the peak memory growth during the write next to the scene's own
// size.

#include "foundation/path_tools.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

namespace {

// The peak resident size of the process, not its current size. It never falls, so the difference
// of two readings shows only growth beyond the peak already reached. Linux gives ru_maxrss in
// units of 1024 bytes, hence the factor.
double MaxRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

// A side of 999 quads needs 1000 points, so row * row is 1,000,000 control points and the mesh
// gets 998,001 polygons. The point at column x, row y has index y * row + x; the polygons, normals
// and UVs below rely on that order.
void BuildGrid(FbxScene* scene, int32_t side)
{
    FbxNode* node = FbxNode::Create(scene, "Grid");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "GridMesh");
    node->SetNodeAttribute(mesh);
    const int32_t row = side + 1;
    mesh->InitControlPoints(row * row);
    FbxVec4* p = mesh->GetControlPoints();
    // The height is a ripple between 0 and 0.099: x = 10, y = 5 gives (70 + 65) % 100 = 35, so
    // 0.035.
    for (int32_t y = 0; y <= side; ++y)
        for (int32_t x = 0; x <= side; ++x)
            p[y * row + x] = FbxVec4(x * 0.01, y * 0.01, (x * 7 + y * 13) % 100 * 0.001, 1.0);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            mesh->BeginPolygon();
            // The corners go around the quad: with row = 1000 the first one is 0, 1, 1001, 1000.
            mesh->AddPolygon(y * row + x);
            mesh->AddPolygon(y * row + x + 1);
            mesh->AddPolygon((y + 1) * row + x + 1);
            mesh->AddPolygon((y + 1) * row + x);
        }
    }
    LayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByControlPoint);
    FbxLayerDataArray* n = normals->GetDirectArray();
    // Mapping by control point needs one entry per point, so the array gets its full size before
    // the raw pointer is taken and filled.
    n->Resize(row * row);
    auto* nd = static_cast<FbxDouble4*>(n->AcquirePointer(FbxLayerDataArray::kWriteLock, FbxValueType::Vector4));
    for (int32_t i = 0; i < row * row; ++i)
        nd[i] = FbxDouble4{{0.0, 0.0, 1.0, 0.0}};
    n->ReleasePointer(reinterpret_cast<void**>(&nd), FbxValueType::Vector4);
    LayerElementUV* uv = mesh->CreateElementUV("map1");
    uv->SetMappingMode(LayerElement::ByControlPoint);
    FbxLayerDataArray* u = uv->GetDirectArray();
    u->Resize(row * row);
    auto* ud = static_cast<FbxDouble2*>(u->AcquirePointer(FbxLayerDataArray::kWriteLock, FbxValueType::Vector2));
    // i % row is the column and i / row the row; dividing by side, not row, makes the last column
    // and row land exactly on 1.0.
    for (int32_t i = 0; i < row * row; ++i)
        ud[i] = FbxDouble2{{(i % row) / double(side), (i / row) / double(side)}};
    u->ReleasePointer(reinterpret_cast<void**>(&ud), FbxValueType::Vector2);
}

void BM_WriteMillionPointMesh(benchmark::State& state, const char* description)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    const double rssEmpty = MaxRssBytes();
    // The grid is built between the two readings, so their difference is the scene's share of the
    // peak and later growth belongs to the writing.
    BuildGrid(scene, 999);
    const double rssScene = MaxRssBytes();
    const std::string path = (std::filesystem::temp_directory_path() / "fbx7_writer_bench.fbx").string();
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(description);
    for (auto _ : state) {
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        exporter->Initialize(path.c_str(), id, settings);
        if (!exporter->Export(scene))
            state.SkipWithError(exporter->GetStatus().Message());
        exporter->Dispose();
    }
    // Read after the loop and before the file is removed. Each iteration writes the same scene to
    // the same path, so one file's size times the iterations stands for all the bytes written.
    const double bytes = double(std::filesystem::file_size(path));
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["scene_MB"] = (rssScene - rssEmpty) / 1e6;
    state.counters["write_growth_MB"] = (MaxRssBytes() - rssScene) / 1e6;
    std::remove(path.c_str());
    manager->Destroy();
}

BENCHMARK_CAPTURE(BM_WriteMillionPointMesh, ascii, "FBX ascii (*.fbx)")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_WriteMillionPointMesh, binary, "FBX binary (*.fbx)")->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
