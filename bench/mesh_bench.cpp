// Builds a mesh of 1,000,000 quadrilaterals (a 1000 x 1000 grid) with its control points, one UV
// set indexed per polygon vertex and normals per polygon vertex, then builds its edge array.
// Reports the time and the peak memory next to the raw size of the arrays the mesh holds.

#include "manager/manager.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double MaxRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

void BM_MeshMillionQuads(benchmark::State& state)
{
    constexpr int32_t side = 1000;
    constexpr int32_t points = (side + 1) * (side + 1);
    for (auto _ : state) {
        const double rssBefore = MaxRssBytes();
        const auto start = std::chrono::steady_clock::now();
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxMesh* mesh = FbxMesh::Create(manager, "grid");
        mesh->InitControlPoints(points);
        FbxVec4* p = mesh->GetControlPoints();
        for (int32_t y = 0; y <= side; ++y)
            for (int32_t x = 0; x <= side; ++x)
                p[y * (side + 1) + x] = FbxVec4(x, y, 0.001 * ((x * 7 + y * 3) % 11));

        mesh->InitTextureUVIndices(2);
        mesh->InitTextureUV(points);
        FbxLayerDataArray* uvs = nullptr;
        mesh->GetTextureUV(&uvs);
        auto* uv = static_cast<FbxDouble2*>(uvs->AcquirePointer(FbxLayerDataArray::kWriteLock, FbxValueType::Vector2));
        for (int32_t i = 0; i < points; ++i)
            uv[i] = FbxDouble2{{double(i % (side + 1)) / side, double(i / (side + 1)) / side}};
        void* raw = uv;
        uvs->ReleasePointer(&raw, FbxValueType::Vector2);

        for (int32_t y = 0; y < side; ++y) {
            for (int32_t x = 0; x < side; ++x) {
                const int32_t k = y * (side + 1) + x;
                const int32_t corners[4] = {k, k + 1, k + side + 2, k + side + 1};
                mesh->BeginPolygon(-1, -1, -1, false);
                for (int32_t c : corners)
                    mesh->AddPolygon(c, c);
                mesh->EndPolygon();
            }
        }
        const double buildSeconds = Seconds(start);
        auto phase = std::chrono::steady_clock::now();
        mesh->GenerateNormals(true, false, false);
        const double normalSeconds = Seconds(phase);
        phase = std::chrono::steady_clock::now();
        mesh->BuildMeshEdgeArray();
        const double edgeSeconds = Seconds(phase);

        const double peak = MaxRssBytes() - rssBefore;
        const double pv = mesh->GetPolygonVertexCount();
        const double rawBytes = 32.0 * points                       // control points
                                + 12.0 * mesh->GetPolygonCount()    // polygon records
                                + 4.0 * pv                          // polygon vertices
                                + 16.0 * points + 4.0 * pv          // UVs and their indexes
                                + 32.0 * pv                         // normals
                                + 4.0 * mesh->GetMeshEdgeCount();   // edges
        state.counters["build_s"] = buildSeconds;
        state.counters["normals_s"] = normalSeconds;
        state.counters["edges_s"] = edgeSeconds;
        state.counters["polygons"] = mesh->GetPolygonCount();
        state.counters["edges"] = mesh->GetMeshEdgeCount();
        state.counters["raw_MB"] = rawBytes / 1e6;
        state.counters["peak_MB"] = peak / 1e6;
        state.counters["peak_over_raw"] = peak / rawBytes;
        manager->Destroy();
    }
}

} // namespace

// One iteration: the peak resident size is a process-wide high-water mark.
BENCHMARK(BM_MeshMillionQuads)->Iterations(1)->Unit(benchmark::kSecond);
