// A user enumeration property whose list holds n texts, read from an FBX 7 and an FBX 6 ASCII
// file, at sizes that double: a linear read keeps "per_item" (seconds per text) flat. Beside it,
// in the same run, the same texts added to a property one at a time with AddEnumValue, each
// looked up in the list before it (the way a list used to be read).

#include "load_bench_util.h"

#include "object/object.h"
#include "object/property_ref.h"
#include "object/property_type.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

enum Format { kFbx7, kFbx6 };

void PerItem(benchmark::State& state, int64_t items)
{
    state.counters["per_item"] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string EnumList(int32_t n)
{
    std::string list;
    for (int32_t i = 0; i < n; ++i)
        list += (i > 0 ? "~e" : "e") + std::to_string(i);
    return list;
}

// One null model holding the property "u".
std::string FileText(Format format, int32_t n)
{
    if (format == kFbx7)
        return "; FBX 7.5.0 project file\n"
               "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
               "Objects:  {\n\tModel: 1, \"Model::m\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
               "\t\t\tP: \"u\", \"enum\", \"\", \"U\",0,\"" +
               EnumList(n) +
               "\"\n\t\t}\n\t}\n}\n"
               "Connections:  {\n\tC: \"OO\",1,0\n}\n";
    return "; FBX 6.1.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
           "Objects:  {\n\tModel: \"Model::m\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties60:  {\n"
           "\t\t\tProperty: \"u\", \"enum\", \"U\",0,\"" +
           EnumList(n) +
           "\"\n\t\t}\n\t}\n}\n"
           "Connections:  {\n\tConnect: \"OO\", \"Model::m\", \"Model::Scene\"\n}\n";
}

BenchTextFiles<std::pair<int, int32_t>>& Files()
{
    static BenchTextFiles<std::pair<int, int32_t>> files("fbxenum");
    return files;
}

void BM_EnumListRead(benchmark::State& state)
{
    const Format format = Format(state.range(0));
    const int32_t n = int32_t(state.range(1));
    const std::string& path = Files().Path({format, n}, [&] { return FileText(format, n); });
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const BenchManager m = NewBenchManager();
        std::string message;
        const bool ok = TimedImport(state, m, path, &message);
        FbxNode* node = m.scene->RootNode()->GetChildCount() > 0 ? m.scene->RootNode()->GetChild(0) : nullptr;
        const int32_t count = node ? node->FindProperty("u").GetEnumCount() : -1;
        m.manager->Destroy();
        state.ResumeTiming();
        if (!ok || count != n) {
            state.SkipWithError(("the list did not read: " + message).c_str());
            return;
        }
    }
    PerItem(state, n);
}
BENCHMARK(BM_EnumListRead)
    ->ArgsProduct({{kFbx7, kFbx6}, {12500, 25000, 50000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_EnumAddOneByOne(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    std::vector<std::string> texts;
    for (int32_t i = 0; i < n; ++i)
        texts.push_back("e" + std::to_string(i));
    for (auto _ : state) {
        state.PauseTiming();
        const BenchManager m = NewBenchManager();
        FbxPropertyRef p = FbxPropertyRef::CreateOnObject(m.scene, FbxBuiltinDataType(FbxDataTypeIndex::Enum), "u");
        state.ResumeTiming();
        for (const std::string& text : texts)
            (void)p.AddEnumValue(text.c_str());
        state.PauseTiming();
        const bool ok = p.GetEnumCount() == n;
        m.manager->Destroy();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the list did not fill");
            return;
        }
    }
    PerItem(state, n);
}
BENCHMARK(BM_EnumAddOneByOne)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
