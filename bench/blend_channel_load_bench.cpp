// A cube whose blend shape has one channel of n in-between targets, written as FBX 7.5 binary
// by our own writer: its import, and the teardown of the scene that holds it (a counter, timed
// apart). Sizes double: a linear cost keeps "per_item" (seconds per target) flat, a quadratic
// one doubles it with each size.

#include "load_bench_util.h"

#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Writes a test file per target count, then times reading it back and checks that the blend
// channel arrived with all its targets and weights. ChannelFile builds the scene and exports it
// before the timed loop starts, and keeps the path for later calls. Each pass of the benchmark
// then imports into a new manager, inspects the scene and destroys the manager under a separate
// clock. The import time is divided by the target count, so 2 s for 20,000 targets reports 0.0001.
void PerItem(benchmark::State& state, int64_t items)
{
    state.counters["per_item"] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The four corners at z = -1 come first, then the four at z = 1 in the same order around, so
// corner p + 4 lies straight above corner p. The face table in BuildCube depends on this order.
const FbxVec4 kCorners[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                             {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

void BuildCube(FbxScene* scene, int32_t targets)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "cube");
    mesh->InitControlPoints(8);
    for (int32_t p = 0; p < 8; ++p)
        mesh->SetControlPointAt(kCorners[p], p);
    // Corners run counter-clockwise as seen from outside the cube, so all six faces point
    // outwards.
    const int32_t faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& face : faces) {
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int32_t corner : face)
            mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    FbxNode* node = FbxNode::Create(scene, "cube");
    scene->RootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    FbxBlendShape* blend = FbxBlendShape::Create(scene, "blend");
    mesh->AddDeformer(blend);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, "grow");
    blend->AddBlendShapeChannel(channel);
    for (int32_t t = 0; t < targets; ++t) {
        FbxShape* shape = FbxShape::Create(scene, std::string("step").append(std::to_string(t)).c_str());
        shape->InitControlPoints(8);
        // Using t + 1 leaves out the undeformed cube and ends at double size. With 4 targets the
        // scales are 1.25, 1.5, 1.75 and 2.
        const double scale = 1.0 + (t + 1) / double(targets);
        for (int32_t p = 0; p < 8; ++p)
            shape->SetControlPointAt(FbxVec4(kCorners[p][0] * scale, kCorners[p][1] * scale, kCorners[p][2] * scale), p);
        // Full weights rise with t and end at 100: for 4 targets they are 25, 50, 75 and 100. The
        // product is a double before the division, so large target counts still get distinct
        // weights.
        channel->AddTargetShape(shape, 100.0 * (t + 1) / targets);
    }
}

// The file of n targets, written once; "" when it cannot be written.
const std::string& ChannelFile(int32_t n)
{
    static std::map<int32_t, std::string> paths;
    // Declared after paths, so it is destroyed first and its destructor can still walk the map at
    // exit.
    static struct Cleanup {
        ~Cleanup()
        {
            for (const auto& entry : paths)
                if (!entry.second.empty())
                    std::remove(entry.second.c_str());
        }
    } cleanup;
    if (auto it = paths.find(n); it != paths.end())
        return it->second;
    // The writer is chosen by its description, the reader by the file's extension.
    const std::string placeholder =
        FbxPathTools::GetTempFileName(FbxPathTools::GetTempFolder().CStr(), "fbxblend").CStr();
    // The exported file gets its own name beside the placeholder, so two names have to be cleaned
    // up. An empty placeholder leaves the path empty, which skips the export.
    std::string path = placeholder.empty() ? std::string() : placeholder + ".fbx";
    const BenchManager m = NewBenchManager();
    BuildCube(m.scene, n);
    bool ok = !path.empty();
    if (ok) {
        FbxExporter* exporter = FbxExporter::Create(m.manager, "");
        const int32_t id = m.manager->GetPluginRegistry()->FindWriterByDescription("FBX binary (*.fbx)");
        ok = exporter->Initialize(path.c_str(), id, m.settings) && exporter->Export(m.scene);
        exporter->Dispose();
    }
    m.manager->Destroy();
    if (!placeholder.empty())
        std::remove(placeholder.c_str());
    // A failed export may leave a partial file, so it is removed and the path is cleared to signal
    // failure.
    if (!ok) {
        std::remove(path.c_str());
        path.clear();
    }
    // The empty path of a failure is stored as well, so a size that failed is not tried again.
    // References into a std::map stay valid as other sizes are added, so callers may hold on to
    // the result.
    return paths.emplace(n, path).first->second;
}

// The import; the teardown of the manager that holds the scene is the "teardown" counter.
void BM_BlendChannelRead(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const std::string& path = ChannelFile(n);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    double teardown = 0;
    for (auto _ : state) {
        // Making the manager, checking the result and the teardown all happen with the benchmark's
        // clock stopped.
        state.PauseTiming();
        const BenchManager bench = NewBenchManager();
        const bool ok = TimedImport(state, bench, path);
        FbxBlendShapeChannel* channel = nullptr;
        for (int32_t i = 0, c = bench.scene->SourceObjectCount(); i < c && !channel; ++i)
            if (FbxObject* o = bench.scene->SourceObjectAt(i); o && o->Is<FbxBlendShapeChannel>())
                channel = static_cast<FbxBlendShapeChannel*>(o);
        // Must be worked out before the manager is destroyed, because the channel belongs to the
        // scene that goes with it.
        const bool loaded = ok && channel && channel->GetTargetShapeCount() == n && channel->GetFullWeightsCount() == n;
        const auto start = std::chrono::steady_clock::now();
        bench.manager->Destroy();
        teardown += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!loaded) {
            state.SkipWithError("the channel did not read back whole");
            break;
        }
        state.ResumeTiming();
    }
    // The average teardown per pass, in seconds; it is not part of the benchmark's own time.
    state.counters["teardown"] = teardown / double(state.iterations());
    PerItem(state, n);
}
// With one iteration per size, each figure comes from a single import.
BENCHMARK(BM_BlendChannelRead)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
