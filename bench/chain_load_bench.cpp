// Loading long chains from an FBX 7 ASCII file: 100,000 models each the child of the one before,
// and 20,000 documents each inside the one before, with the connections in three orders
// (parents first, children first, shuffled). A check that walks to the root per link makes
// these quadratic; the target is under a second per load.
//
// A third shape links every model under the root and then under the model before it (the second
// parent is refused): it runs at three sizes, each twice the one before.
//
// Only the import is timed; making the manager and scene and destroying them afterwards are
// not (the teardown time is reported as a counter). A flat file of as many models under the
// root runs beside the chains as their bound.

#include "load_bench_util.h"

#include "foundation/path_tools.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Shape { NodeChain, FlatNodes, DocumentChain, ConnectedTwice };
enum Order { kParentsFirst, kChildrenFirst, kShuffled };

constexpr int kNodeCount = 100000;
constexpr int kDocumentCount = 20000;

// The file text: a header, the documents, the models and the connections.
std::string MakeText(Shape shape, int count, Order order)
{
    std::string t = "; FBX 7.5.0 project file\n"
                    "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n";
    std::vector<std::pair<int64_t, int64_t>> links; // (child, parent)
    if (shape == Shape::DocumentChain) {
        t += "Documents:  {\n\tCount: " + std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i)
            t += "\tDocument: " + std::to_string(1 + i) + ", \"D" + std::to_string(i) +
                 "\", \"Scene\" {\n\t\tRootNode: 0\n\t}\n";
        t += "}\nDefinitions:  {\n\tVersion: 100\n}\nObjects:  {\n}\n";
        // The first document is the one read into; each further one goes inside the one before.
        for (int i = 2; i <= count; ++i)
            links.emplace_back(i, i - 1);
    } else {
        t += "Documents:  {\n\tCount: 1\n\tDocument: 1, \"Scene\", \"Scene\" {\n\t\tRootNode: 0\n\t}\n}\n"
             "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t\tCount: " +
             std::to_string(count) + "\n\t}\n}\nObjects:  {\n";
        for (int i = 0; i < count; ++i)
            t += "\tModel: " + std::to_string(10 + i) + ", \"Model::n" + std::to_string(i) + "\", \"Null\" {\n\t}\n";
        t += "}\n";
        for (int i = 0; i < count; ++i)
            links.emplace_back(10 + i, shape == Shape::FlatNodes || shape == Shape::ConnectedTwice || i == 0 ? 0 : 9 + i);
        if (shape == Shape::ConnectedTwice)
            for (int i = 1; i < count; ++i)
                links.emplace_back(10 + i, 9 + i);
    }
    if (order == kChildrenFirst)
        std::reverse(links.begin(), links.end());
    else if (order == kShuffled)
        std::shuffle(links.begin(), links.end(), std::mt19937(7));
    t += "Connections:  {\n";
    for (const auto& [child, parent] : links)
        t += "\tC: \"OO\"," + std::to_string(child) + "," + std::to_string(parent) + "\n";
    t += "}\n";
    return t;
}

// The files, written on first use in the temporary folder and removed at exit.
const std::string& TestFilePath(Shape shape, int count, Order order)
{
    static BenchTextFiles<std::pair<int, int>> files("fbxchain");
    return files.Path({int(shape) * 16 + int(order), count}, [&] { return MakeText(shape, count, order); });
}
void LoadBenchmark(benchmark::State& state, Shape shape)
{
    const int count = shape == Shape::DocumentChain    ? kDocumentCount
                      : shape == Shape::ConnectedTwice ? int(state.range(1))
                                                       : kNodeCount;
    const Order order = static_cast<Order>(state.range(0));
    const std::string& path = TestFilePath(shape, count, order);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    double teardownSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const BenchManager bench = NewBenchManager();
        const auto [manager, settings, scene] = bench;
        const bool ok = TimedImport(state, bench, path);
        if (!ok)
            state.SkipWithError("import failed");
        else if (shape == Shape::NodeChain && ChainDepth(scene->RootNode()) != count)
            state.SkipWithError("the chain did not load whole");
        else if ((shape == Shape::FlatNodes || shape == Shape::ConnectedTwice) &&
                 scene->RootNode()->GetChildCount() != count)
            state.SkipWithError("the models did not load");
        const auto start = std::chrono::steady_clock::now();
        manager->Destroy();
        teardownSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["teardown_ms"] = state.iterations() > 0 ? teardownSeconds * 1e3 / double(state.iterations()) : 0;
}

void BM_LoadNodeChain(benchmark::State& state) { LoadBenchmark(state, Shape::NodeChain); }
void BM_LoadFlatNodes(benchmark::State& state) { LoadBenchmark(state, Shape::FlatNodes); }
void BM_LoadDocumentChain(benchmark::State& state) { LoadBenchmark(state, Shape::DocumentChain); }
void BM_LoadConnectedTwice(benchmark::State& state) { LoadBenchmark(state, Shape::ConnectedTwice); }

BENCHMARK(BM_LoadConnectedTwice)
    ->Args({kParentsFirst, 2000})
    ->Args({kParentsFirst, 4000})
    ->Args({kParentsFirst, 8000})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoadFlatNodes)->Arg(kParentsFirst)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNodeChain)
    ->Arg(kParentsFirst)
    ->Arg(kChildrenFirst)
    ->Arg(kShuffled)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDocumentChain)
    ->Arg(kParentsFirst)
    ->Arg(kChildrenFirst)
    ->Arg(kShuffled)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
