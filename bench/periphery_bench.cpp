// The periphery's look-ups at sizes a factor of two apart: one notification entry raised with n
// distinct details (the FBX 7 writer raises one per media file it cannot embed), and an IO
// settings preset whose enum option lists n items. A linear cost keeps "per_item" (seconds per
// detail or item) flat; a quadratic one doubles it with every step. The preset read is timed
// beside a preset of the same size without enum items ("plain"), which is the XML parse alone.

#include "load_bench_util.h"

#include "io/io_settings.h"
#include "manager/user_notification.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void PerItem(benchmark::State& state, int64_t items)
{
    state.counters["per_item"] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// No log file: only the entries and their details.
class QuietNotification : public FbxUserNotification {
public:
    explicit QuietNotification(FbxSdkManager* manager) : FbxUserNotification(manager, "", "") {}
};

void BM_NotificationDistinctDetails(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    BenchManager m = NewBenchManager();
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i)
        names.push_back("textures/wood_" + std::to_string(i) + ".png");
    for (auto _ : state) {
        QuietNotification notification(m.manager);
        notification.Init();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(notification.AddDetail(FbxUserNotification::kEmbedMedia, name.c_str()));
        notification.Close();
    }
    PerItem(state, n);
    m.manager->Destroy();
}
BENCHMARK(BM_NotificationDistinctDetails)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

std::string PresetPath()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && tmp[0] ? tmp : "/tmp") + "/fbx_bench_preset_" + std::to_string(getpid()) + ".xml";
}

void ReadPreset(benchmark::State& state, bool enumItems)
{
    const int32_t n = int32_t(state.range(0));
    const std::string path = PresetPath();
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Import><IncludeGrp><MergeMode dt=\"Enum\" v=\"1\"";
        for (int32_t i = 0; i < n; ++i)
            out << ' ' << (enumItems ? "enumItem_" : "other_") << i << "=\"Mode " << i << "\"";
        out << "/></IncludeGrp></Import>\n";
    }
    BenchManager m = NewBenchManager();
    for (auto _ : state) {
        state.PauseTiming();
        FbxIOSettings* settings = FbxIOSettings::Create(m.manager, "IOSRoot");
        state.ResumeTiming();
        benchmark::DoNotOptimize(settings->ReadPresetFile(path.c_str()));
        state.PauseTiming();
        settings->Dispose();
        state.ResumeTiming();
    }
    PerItem(state, n);
    m.manager->Destroy();
    std::remove(path.c_str());
}

void BM_PresetEnumItems(benchmark::State& state) { ReadPreset(state, true); }
void BM_PresetPlainAttributes(benchmark::State& state) { ReadPreset(state, false); }
BENCHMARK(BM_PresetEnumItems)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetPlainAttributes)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
