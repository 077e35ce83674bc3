// Poses of n nodes: building one entry by entry, destroying the scene that holds it, and reading
// one from FBX 7, 6 and 5 files (every reader adds a file's "PoseNode" records one by one). Each
// runs at sizes a factor apart: a linear cost keeps "per_item" (seconds per node) flat, a
// quadratic one makes it grow with the size.
//
// The nodes sit under the root; the entries follow the nodes in one of three orders. A scene's
// teardown disposes of its members last first: a pose made before its nodes sees them leave one
// by one, from the end of its list (entries in node order), its start (reversed) or anywhere
// (shuffled). The files are written by our own writers; a pose read from a file comes after its
// nodes, so their teardown (a counter) takes the pose first.

#include "load_bench_util.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/plugin_registry.h"
#include "manager/status.h"
#include "scene/deformation/pose.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

enum Order { kForward, kReversed, kShuffled };
enum Format { kFbx7, kFbx6, kFbx5 };

void PerItem(benchmark::State& state, int64_t items)
{
    state.counters["per_item"] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PoseScene {
    BenchManager m = NewBenchManager();
    FbxPose* pose = nullptr;
    std::vector<FbxNode*> nodes;

    // n nodes under the root; the pose is made before them when poseFirst.
    PoseScene(int32_t n, bool poseFirst)
    {
        if (poseFirst)
            MakePose();
        for (int32_t i = 0; i < n; ++i) {
            FbxNode* node = FbxNode::Create(m.scene, std::string("n").append(std::to_string(i)).c_str());
            m.scene->RootNode()->AddChild(node);
            nodes.push_back(node);
        }
        if (!poseFirst)
            MakePose();
    }
    void MakePose()
    {
        pose = FbxPose::Create(m.manager, "bind");
        pose->SetIsBindPose(true);
        m.scene->AddPose(pose);
    }
    std::vector<FbxNode*> InOrder(Order order) const
    {
        std::vector<FbxNode*> list = nodes;
        if (order == kReversed)
            std::reverse(list.begin(), list.end());
        else if (order == kShuffled)
            std::shuffle(list.begin(), list.end(), std::mt19937(7));
        return list;
    }
    static FbxMatrix44 MatrixOf(int32_t i) { return FbxMatrix44::FromTRS(FbxVec4(i, 0, 0), FbxVec4(), FbxVec4(1, 1, 1)); }
    void Fill(const std::vector<FbxNode*>& list)
    {
        for (size_t i = 0; i < list.size(); ++i)
            (void)pose->Add(list[i], MatrixOf(int32_t(i)));
    }
};

// n new entries, then the same n nodes again (each gives its entry back).
void BM_PoseAdd(benchmark::State& state)
{
    const Order order = Order(state.range(0));
    const int32_t n = int32_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        PoseScene s(n, false);
        const std::vector<FbxNode*> list = s.InOrder(order);
        state.ResumeTiming();
        s.Fill(list);
        for (size_t i = 0; i < list.size(); ++i)
            benchmark::DoNotOptimize(s.pose->Add(list[i], PoseScene::MatrixOf(0)));
        state.PauseTiming();
        if (s.pose->GetCount() != n)
            state.SkipWithError("the pose did not fill");
        s.m.manager->Destroy();
        state.ResumeTiming();
    }
    PerItem(state, n);
}
BENCHMARK(BM_PoseAdd)
    ->ArgsProduct({{kForward, kShuffled}, {5000, 20000, 80000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The scene destroyed with its pose of n nodes, the pose made before the nodes.
void BM_PoseSceneDestroy(benchmark::State& state)
{
    const Order order = Order(state.range(0));
    const int32_t n = int32_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        PoseScene s(n, true);
        s.Fill(s.InOrder(order));
        state.ResumeTiming();
        s.m.scene->Dispose();
        state.PauseTiming();
        s.m.manager->Destroy();
        state.ResumeTiming();
    }
    PerItem(state, n);
}
BENCHMARK(BM_PoseSceneDestroy)
    ->ArgsProduct({{kForward, kReversed, kShuffled}, {5000, 10000, 20000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Removals from a bind pose of n nodes kept in a subtree: the subtree disposed of at once, its
// nodes disposed of one by one in entry order, or the first entry removed n times.
enum Removal { kSubtree, kOneByOne, kFirstEntry };

void BM_PoseRemovals(benchmark::State& state)
{
    const Removal removal = Removal(state.range(0));
    const int32_t n = int32_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        BenchManager m = NewBenchManager();
        FbxNode* holder = FbxNode::Create(m.scene, "holder");
        m.scene->RootNode()->AddChild(holder);
        FbxPose* pose = FbxPose::Create(m.scene, "bind");
        pose->SetIsBindPose(true);
        m.scene->AddPose(pose);
        std::vector<FbxNode*> nodes;
        for (int32_t i = 0; i < n; ++i) {
            FbxNode* node = FbxNode::Create(m.scene, std::string("n").append(std::to_string(i)).c_str());
            holder->AddChild(node);
            nodes.push_back(node);
            (void)pose->Add(node, PoseScene::MatrixOf(i));
        }
        state.ResumeTiming();
        if (removal == kSubtree)
            holder->Dispose(true);
        else if (removal == kOneByOne)
            for (FbxNode* node : nodes)
                node->Dispose();
        else
            for (int32_t i = 0; i < n; ++i)
                pose->Remove(0);
        state.PauseTiming();
        if (pose->GetCount() != 0)
            state.SkipWithError("entries left");
        m.manager->Destroy();
        state.ResumeTiming();
    }
    PerItem(state, n);
}
BENCHMARK(BM_PoseRemovals)
    ->ArgsProduct({{kSubtree, kOneByOne, kFirstEntry}, {2500, 5000, 10000, 20000, 40000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A file holding n models and a bind pose of them, written once per format and size.
const std::string& PoseFile(Format format, int32_t n)
{
    static std::map<std::pair<int, int32_t>, std::string> paths;
    static struct Cleanup {
        ~Cleanup()
        {
            for (const auto& entry : paths)
                std::remove(entry.second.c_str());
        }
    } cleanup;
    auto it = paths.find({format, n});
    if (it != paths.end())
        return it->second;
    // The readers are chosen by the file's extension.
    const std::string placeholder =
        FbxPathTools::GetTempFileName(FbxPathTools::GetTempFolder().CStr(), "fbxpose").CStr();
    std::string path = placeholder.empty() ? std::string() : placeholder + ".fbx";
    PoseScene s(n, false);
    s.Fill(s.InOrder(kShuffled));
    bool ok = !path.empty();
    if (ok && format == kFbx5) {
        FbxReturnStatus status;
        Fbx5FileWriter writer(*s.m.manager, nullptr, 0, status);
        writer.SetIOSettings(s.m.settings);
        writer.SetFileType(Fbx5FileWriter::kAscii);
        ok = writer.FileCreate(path.c_str()) && writer.Write(s.m.scene);
        ok = writer.FileClose() && ok;
    } else if (ok) {
        FbxExporter* exporter = FbxExporter::Create(s.m.manager, "");
        const char* description = format == kFbx7 ? "FBX ascii (*.fbx)" : "FBX 6.0 ascii (*.fbx)";
        const int32_t id = s.m.manager->GetPluginRegistry()->FindWriterByDescription(description);
        ok = exporter->Initialize(path.c_str(), id, s.m.settings) && exporter->Export(s.m.scene);
        exporter->Dispose();
    }
    s.m.manager->Destroy();
    if (!placeholder.empty())
        std::remove(placeholder.c_str());
    if (!ok) {
        std::remove(path.c_str());
        path.clear();
    }
    return paths.emplace(std::make_pair(int(format), n), path).first->second;
}

// The import of a file with a pose of n models; the scene's teardown is a counter.
void BM_PoseRead(benchmark::State& state)
{
    const Format format = Format(state.range(0));
    const int32_t n = int32_t(state.range(1));
    const std::string& path = PoseFile(format, n);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    double teardown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const BenchManager bench = NewBenchManager();
        const auto [manager, settings, scene] = bench;
        const bool ok = TimedImport(state, bench, path);
        const bool loaded = ok && scene->PoseCount() == 1 && scene->PoseAt(0)->GetCount() == n;
        if (!loaded) {
            manager->Destroy();
            state.SkipWithError("the pose did not load");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        scene->Dispose();
        teardown += Seconds(start);
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["teardown_ms"] = state.iterations() > 0 ? teardown * 1e3 / double(state.iterations()) : 0;
    PerItem(state, n);
}
BENCHMARK(BM_PoseRead)
    ->ArgsProduct({{kFbx7, kFbx6, kFbx5}, {5000, 20000, 80000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
