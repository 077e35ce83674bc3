// Loading the FBX 6 and FBX 5 shapes a small file can make quadratic: a chain of models linked by
// FBX 6 "Connect" records, a chain of FBX 5 "Children" names, and FBX 5 models each naming a
// look-at target and linked by a skin cluster ("LookAtModel", "Link") below such a chain. Each
// runs at two sizes, the second twice the first: the "s_per_item" counter (seconds per item)
// should stay about the same between them. Only the import is timed.
//
// Two shapes run at three sizes, each twice the one before: FBX 6 models each connected to
// "Model::Scene" and then to the model before (the second parent is refused), and an FBX 5 model
// with a "Children" record per model, of which the first names its child and the other models go
// under the root in name order. The FBX 5 one times the scene's teardown too: the root's list,
// in another order than the scene's members, was what made it quadratic.

#include "load_bench_util.h"

#include "foundation/path_tools.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

enum class Shape { Fbx6Connect, Fbx5Children, Fbx5References, Fbx6ConnectedTwice, Fbx5ManyChildren };

std::string Name(int i) { return std::string("n").append(std::to_string(i)); }

std::string MakeText(Shape shape, int count)
{
    std::string t;
    if (shape == Shape::Fbx6ConnectedTwice) {
        t = "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
            "Definitions:  {\n\tVersion: 100\n\tCount: " + std::to_string(count) +
            "\n\tObjectType: \"Model\" {\n\t\tCount: " + std::to_string(count) + "\n\t}\n}\nObjects:  {\n";
        for (int i = 0; i < count; ++i)
            t += "\tModel: \"Model::" + Name(i) + "\", \"Null\" {\n\t\tVersion: 232\n\t}\n";
        t += "}\nConnections:  {\n";
        for (int i = 0; i < count; ++i)
            t += "\tConnect: \"OO\", \"Model::" + Name(i) + "\", \"Model::Scene\"\n";
        for (int i = 1; i < count; ++i)
            t += "\tConnect: \"OO\", \"Model::" + Name(i) + "\", \"Model::" + Name(i - 1) + "\"\n";
        return t + "}\n";
    }
    if (shape == Shape::Fbx5ManyChildren) {
        t = "; FBX 5.0.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 5000\n}\n"
            "Model: \"Model::top\" {\n\tVersion: 194\n";
        for (int i = 0; i < count; ++i)
            t += "\tChildren: \"Model::" + Name(i) + "\"\n";
        t += "}\n";
        for (int i = 0; i < count; ++i)
            t += "Model: \"Model::" + Name(i) + "\" {\n\tVersion: 194\n}\n";
        return t;
    }
    if (shape == Shape::Fbx6Connect) {
        t = "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
            "Definitions:  {\n\tVersion: 100\n\tCount: " + std::to_string(count) +
            "\n\tObjectType: \"Model\" {\n\t\tCount: " + std::to_string(count) + "\n\t}\n}\nObjects:  {\n";
        for (int i = 0; i < count; ++i)
            t += "\tModel: \"Model::" + Name(i) + "\", \"Null\" {\n\t\tVersion: 232\n\t}\n";
        t += "}\nConnections:  {\n\tConnect: \"OO\", \"Model::n0\", \"Model::Scene\"\n";
        for (int i = 1; i < count; ++i)
            t += "\tConnect: \"OO\", \"Model::" + Name(i) + "\", \"Model::" + Name(i - 1) + "\"\n";
        return t + "}\n";
    }
    t = "; FBX 5.0.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 5000\n}\n";
    const bool references = shape == Shape::Fbx5References;
    for (int i = 0; i < count; ++i) {
        t += "Model: \"Model::" + Name(i) + "\" {\n\tVersion: 194\n";
        if (references)
            t += "\tLookAtModel: \"Model::" + Name(count - 1 - i) + "\"\n";
        if (i + 1 < count)
            t += "\tChildren: \"Model::" + Name(i + 1) + "\"\n";
        t += "}\n";
    }
    if (references) {
        t += "Model: \"Model::m\" {\n\tVersion: 194\n\tGeometryVersion: 124\n\tVertices: 0,0,0,1,0,0,0,1,0\n"
             "\tPolygonVertexIndex: 0,1,-3\n";
        for (int i = 0; i < count; ++i)
            t += "\tLink: \"Model::" + Name(count - 1 - i) + "\" {\n\t\tIndexes: 0\n\t\tWeights: 1\n\t}\n";
        t += "}\n";
    }
    return t;
}

// The files, written on first use in the temporary folder and removed at exit.
const std::string& TestFilePath(Shape shape, int count)
{
    static BenchTextFiles<std::pair<int, int>> files("fbxlegacy");
    return files.Path({int(shape), count}, [&] { return MakeText(shape, count); });
}
void LoadBenchmark(benchmark::State& state, Shape shape)
{
    const int count = int(state.range(0));
    const std::string& path = TestFilePath(shape, count);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const BenchManager bench = NewBenchManager();
        const auto [manager, settings, scene] = bench;
        const bool ok = TimedImport(state, bench, path);
        FbxNode* root = scene->RootNode();
        FbxNode* top = root->FindChild("n0", false);
        const char* error = nullptr;
        if (!ok)
            error = "import failed";
        else if (shape == Shape::Fbx6ConnectedTwice)
            error = root->GetChildCount() != count ? "the models did not load under the scene" : nullptr;
        else if (shape == Shape::Fbx5ManyChildren)
            error = root->GetChildCount(true) != count + 1 ? "the models did not load" : nullptr;
        else if (!top || ChainDepth(top) != count - 1)
            error = "the chain did not load whole";
        const bool timedTeardown = shape == Shape::Fbx5ManyChildren;
        if (timedTeardown)
            state.ResumeTiming();
        manager->Destroy();
        if (timedTeardown)
            state.PauseTiming();
        if (error) {
            state.SkipWithError(error);
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["s_per_item"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Fbx6ConnectChain(benchmark::State& state) { LoadBenchmark(state, Shape::Fbx6Connect); }
void BM_Fbx5ChildrenChain(benchmark::State& state) { LoadBenchmark(state, Shape::Fbx5Children); }
void BM_Fbx5References(benchmark::State& state) { LoadBenchmark(state, Shape::Fbx5References); }

void BM_Fbx6ConnectedTwice(benchmark::State& state) { LoadBenchmark(state, Shape::Fbx6ConnectedTwice); }
void BM_Fbx5ManyChildren(benchmark::State& state) { LoadBenchmark(state, Shape::Fbx5ManyChildren); }

BENCHMARK(BM_Fbx6ConnectedTwice)->Arg(2000)->Arg(4000)->Arg(8000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx5ManyChildren)->Arg(50000)->Arg(100000)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx6ConnectChain)->Arg(10000)->Arg(20000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx5ChildrenChain)->Arg(5000)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx5References)->Arg(5000)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
