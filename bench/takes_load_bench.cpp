// Takes at scale, each at two sizes so that the time per item shows whether it stays flat:
// - many takes: FBX 6 and FBX 5 ASCII files with 5,000 and 10,000 takes, each keying one model;
//   the import is timed (a look-up per take that walks all stacks, curve nodes or take records
//   made this quadratic);
// - a long take name: 512 KiB and 1 MiB, in an FBX 6, FBX 5 or FBX 7 file; the import and the
//   FBX 7 ASCII export are timed (the take's file name was rebuilt with a length taken per byte);
// - one take file named by 100 and 200 takes: the import is timed (the file was read per take);
// - many takes written: the FBX 6 file of 5,000 and 10,000 takes imported and written again as
//   FBX 6 ASCII, both timed (the writer looked up each take's stack and record by a walk).
// - many stacks: an FBX 7 ASCII file of 4,000 and 16,000 stacks (each with a layer) and as many
//   takes; the import is timed (each take looked up its stack by a walk over every object of
//   the document, and its record by a walk over the takes).
// Making the manager and scene and destroying them are not timed.

#include "load_bench_util.h"

#include "foundation/path_tools.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace {

enum Format { kFbx6 = 6, kFbx5 = 5, kFbx7 = 7 };

std::string Header(Format format)
{
    const std::string version = format == kFbx7 ? "7500" : format == kFbx6 ? "6100" : "5000";
    const std::string dotted = format == kFbx7 ? "7.5.0" : format == kFbx6 ? "6.1.0" : "5.0.0";
    return "; FBX " + dotted + " project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: " +
           version + "\n}\n";
}

// One model "Mover" (FBX 6: in "Objects"; FBX 5: the version-5 layout).
std::string Model(Format format)
{
    if (format == kFbx5)
        return "Model: \"Model::Mover\" {\n\tVersion: 194\n\tType: \"Null\"\n}\n";
    return "Definitions:  {\n\tVersion: 100\n\tCount: 1\n\tObjectType: \"Model\" {\n\t\tCount: 1\n\t}\n}\n"
           "Objects:  {\n\tModel: \"Model::Mover\", \"Null\" {\n\t\tVersion: 232\n\t\tTypeFlags: \"Null\"\n\t}\n}\n"
           "Connections:  {\n\tConnect: \"OO\", \"Model::Mover\", \"Model::Scene\"\n}\n";
}

// A take keying Mover's translation X to value at 0 and value + 1 at one second.
std::string Take(const std::string& name, const std::string& fileName, int value)
{
    return "\tTake: \"" + name + "\" {\n\t\tFileName: \"" + fileName +
           "\"\n\t\tLocalTime: 0,46186158000\n\t\tReferenceTime: 0,46186158000\n"
           "\t\tModel: \"Model::Mover\" {\n\t\t\tVersion: 1.1\n\t\t\tChannel: \"Transform\" {\n"
           "\t\t\t\tChannel: \"T\" {\n\t\t\t\t\tChannel: \"X\" {\n\t\t\t\t\t\tDefault: 0\n"
           "\t\t\t\t\t\tKeyVer: 4005\n\t\t\t\t\t\tKeyCount: 2\n\t\t\t\t\t\tKey: 0," +
           std::to_string(value) + ",L,46186158000," + std::to_string(value + 1) +
           ",L\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n";
}

std::string ManyTakes(Format format, int count)
{
    std::string t = Header(format) + Model(format) + "Takes:  {\n\tCurrent: \"Take 0\"\n";
    for (int i = 0; i < count; ++i)
        t += Take("Take " + std::to_string(i), "Take_" + std::to_string(i) + ".tak", i);
    return t + "}\n";
}

std::string LongName(Format format, int bytes)
{
    const std::string name(size_t(bytes), 'n');
    if (format == kFbx7)
        return Header(format) +
               "Definitions:  {\n\tVersion: 100\n\tCount: 1\n\tObjectType: \"AnimationStack\" {\n\t\tCount: 1\n\t}\n}\n"
               "Objects:  {\n\tAnimationStack: 10, \"AnimStack::" +
               name + "\", \"\" {\n\t}\n}\nConnections:  {\n}\n";
    return Header(format) + Model(format) + "Takes:  {\n\tCurrent: \"\"\n" + Take(name, "long.tak", 1) + "}\n";
}

// takes takes naming "shared.tak"; the take file keys Mover with keyCount keys.
std::string SharedTakeFile(int takes)
{
    std::string t = Header(kFbx6) + Model(kFbx6) + "Takes:  {\n\tCurrent: \"\"\n";
    for (int i = 0; i < takes; ++i)
        t += Take("Take " + std::to_string(i), "shared.tak", i);
    return t + "}\n";
}

std::string SharedTakeFileContents(int keyCount)
{
    std::string keys;
    for (int k = 0; k < keyCount; ++k) {
        if (k)
            keys += ',';
        keys += std::to_string(int64_t(k) * 46186158);
        keys += ',';
        keys += std::to_string(k % 100);
        keys += ",L";
    }
    return Header(kFbx6) + "LocalTime: 0,46186158000\nReferenceTime: 0,46186158000\n"
                           "Model: \"Model::Mover\" {\n\tVersion: 1.1\n\tChannel: \"Transform\" {\n\t\tChannel: \"T\" {\n"
                           "\t\t\tChannel: \"X\" {\n\t\t\t\tDefault: 0\n\t\t\t\tKeyVer: 4005\n\t\t\t\tKeyCount: " +
           std::to_string(keyCount) + "\n\t\t\t\tKey: " + keys + "\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// count stacks "Take i", each with a layer, and a take for each.
std::string ManyStacks(int count)
{
    const std::string n = std::to_string(count);
    std::string t = Header(kFbx7) + "Definitions:  {\n\tVersion: 100\n\tCount: " + std::to_string(2 * count) +
                    "\n\tObjectType: \"AnimationStack\" {\n\t\tCount: " + n +
                    "\n\t}\n\tObjectType: \"AnimationLayer\" {\n\t\tCount: " + n + "\n\t}\n}\nObjects:  {\n";
    auto stackId = [](int i) { return std::to_string(1000 + 2 * int64_t(i)); };
    auto layerId = [](int i) { return std::to_string(1001 + 2 * int64_t(i)); };
    for (int i = 0; i < count; ++i)
        t += "\tAnimationStack: " + stackId(i) + ", \"AnimStack::Take " + std::to_string(i) +
             "\", \"\" {\n\t}\n\tAnimationLayer: " + layerId(i) + ", \"AnimLayer::Layer0\", \"\" {\n\t}\n";
    t += "}\nConnections:  {\n";
    for (int i = 0; i < count; ++i)
        t += "\tC: \"OO\"," + layerId(i) + "," + stackId(i) + "\n";
    t += "}\nTakes:  {\n\tCurrent: \"Take 0\"\n";
    for (int i = 0; i < count; ++i)
        t += "\tTake: \"Take " + std::to_string(i) + "\" {\n\t\tFileName: \"Take_" + std::to_string(i) +
             ".tak\"\n\t\tLocalTime: 0,46186158000\n\t\tReferenceTime: 0,46186158000\n\t}\n";
    return t + "}\n";
}

// The files, each in a folder of its own in the temporary folder, removed at exit.
class TestFiles {
public:
    static std::string Path(int kind, int format, int size)
    {
        static TestFiles files;
        const auto key = std::make_tuple(kind, format, size);
        auto it = files.paths_.find(key);
        if (it == files.paths_.end())
            it = files.paths_.emplace(key, files.Make(kind, Format(format), size)).first;
        return it->second;
    }
    ~TestFiles()
    {
        std::error_code ignored;
        for (const auto& entry : paths_)
            if (!entry.second.empty())
                std::filesystem::remove_all(std::filesystem::path(entry.second).parent_path(), ignored);
    }

private:
    std::string Make(int kind, Format format, int size)
    {
        std::string folder = std::string(FbxPathTools::GetTempFolder().CStr()) + "/fbxtakes.XXXXXX";
        if (!mkdtemp(folder.data()))
            return std::string();
        const std::string path = folder + "/scene.fbx";
        const std::string text = kind == 0 || kind == 3 ? ManyTakes(format, size)
                                 : kind == 1            ? LongName(format, size)
                                 : kind == 4            ? ManyStacks(size)
                                                        : SharedTakeFile(size);
        bool ok = Write(path, text);
        if (kind == 2)
            ok = ok && Write(folder + "/shared.tak", SharedTakeFileContents(200000));
        return ok ? path : std::string();
    }
    static bool Write(const std::string& path, const std::string& text)
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            return false;
        const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        return std::fclose(out) == 0 && ok;
    }
    std::map<std::tuple<int, int, int>, std::string> paths_;
};

// The FBX 7 ASCII writer, or with fbx6 the FBX 6 one.
int32_t AsciiWriter(FbxSdkManager* manager, bool fbx6 = false)
{
    const FbxPluginRegistry* registry = manager->GetPluginRegistry();
    for (int32_t id = 0; registry && id < registry->WriterCount(); ++id) {
        const char* description = registry->WriterDescription(id);
        if (registry->IsFbxWriter(id) && description && std::strstr(description, "ascii") &&
            (std::strstr(description, "FBX 6.0") != nullptr) == fbx6)
            return id;
    }
    return -1;
}

// kind 0: many takes, 1: a long name (with the export), 2: a shared take file, 3: many takes
// with the FBX 6 export, 4: many FBX 7 stacks and takes.
void TakesBenchmark(benchmark::State& state, int kind)
{
    const int format = int(state.range(0));
    const int size = int(state.range(1));
    const std::string path = TestFiles::Path(kind, format, size);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    const std::string output = path + ".out.fbx";
    for (auto _ : state) {
        state.PauseTiming();
        const auto [manager, settings, scene] = NewBenchManager();
        FbxImporter* importer = FbxImporter::Create(manager, "");
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        state.ResumeTiming();

        bool ok = importer->Initialize(path.c_str(), -1, settings) && importer->Import(scene);
        if (ok && (kind == 1 || kind == 3))
            ok = exporter->Initialize(output.c_str(), AsciiWriter(manager, kind == 3), settings) &&
                 exporter->Export(scene);

        state.PauseTiming();
        const int32_t stacks = scene->TakeRecordCount();
        importer->Dispose();
        exporter->Dispose();
        manager->Destroy();
        if (!ok)
            state.SkipWithError("import or export failed");
        else if ((kind == 0 || kind == 3 || kind == 4) && stacks != size)
            state.SkipWithError("takes went missing");
        state.ResumeTiming();
    }
    std::remove(output.c_str());
    // Items: takes, or KiB of name.
    const double items = kind == 1 ? size / 1024.0 : double(size);
    state.counters[kind == 1 ? "per_KiB" : "per_take"] =
        benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ManyTakes(benchmark::State& state) { TakesBenchmark(state, 0); }
void BM_LongTakeName(benchmark::State& state) { TakesBenchmark(state, 1); }
void BM_SharedTakeFile(benchmark::State& state) { TakesBenchmark(state, 2); }
void BM_ManyTakesWritten(benchmark::State& state) { TakesBenchmark(state, 3); }
void BM_ManyStacks(benchmark::State& state) { TakesBenchmark(state, 4); }

BENCHMARK(BM_ManyTakes)
    ->ArgNames({"fbx", "takes"})
    ->ArgsProduct({{kFbx6, kFbx5}, {5000, 10000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongTakeName)
    ->ArgNames({"fbx", "bytes"})
    ->ArgsProduct({{kFbx6, kFbx5, kFbx7}, {512 << 10, 1 << 20}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedTakeFile)
    ->ArgNames({"fbx", "takes"})
    ->ArgsProduct({{kFbx6}, {100, 200}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyTakesWritten)
    ->ArgNames({"fbx", "takes"})
    ->ArgsProduct({{kFbx6}, {5000, 10000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyStacks)
    ->ArgNames({"fbx", "stacks"})
    ->ArgsProduct({{kFbx7}, {4000, 16000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
