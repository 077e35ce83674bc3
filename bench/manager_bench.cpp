// Fixed costs of every load: a manager, its IO settings and an empty scene, made and destroyed
// (warm: the process has made them before). Each phase is also timed alone, with the others kept
// alive around it. Counters: heap blocks per iteration, through the library's allocation handlers.

#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

int64_t gAllocations = 0;

void* CountingMalloc(size_t size)
{
    ++gAllocations;
    return std::malloc(size);
}

void* CountingCalloc(size_t count, size_t size)
{
    ++gAllocations;
    return std::calloc(count, size);
}

void* CountingRealloc(void* block, size_t size)
{
    ++gAllocations;
    return std::realloc(block, size);
}

// Counts the heap blocks of the benchmark's iterations as "allocs" per iteration.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : state_(state)
    {
        FbxSetMallocHandler(CountingMalloc);
        FbxSetCallocHandler(CountingCalloc);
        FbxSetReallocHandler(CountingRealloc);
        gAllocations = 0;
    }
    ~AllocationCounter()
    {
        state_.counters["allocs"] =
            benchmark::Counter(static_cast<double>(gAllocations), benchmark::Counter::kAvgIterations);
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetCallocHandler(FbxGetDefaultCallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
    }

private:
    benchmark::State& state_;
};

void BM_ManagerSettingsScene(benchmark::State& state)
{
    AllocationCounter counter(state);
    for (auto _ : state) {
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(settings);
        FbxScene* scene = FbxScene::Create(manager, "");
        benchmark::DoNotOptimize(scene);
        manager->Destroy();
    }
}

void BM_Manager(benchmark::State& state)
{
    AllocationCounter counter(state);
    for (auto _ : state) {
        FbxSdkManager* manager = FbxSdkManager::Create();
        benchmark::DoNotOptimize(manager);
        manager->Destroy();
    }
}

void BM_IOSettings(benchmark::State& state)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    {
        AllocationCounter counter(state);
        for (auto _ : state) {
            FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
            benchmark::DoNotOptimize(settings);
            settings->Dispose();
        }
    }
    manager->Destroy();
}

void BM_EmptyScene(benchmark::State& state)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    {
        AllocationCounter counter(state);
        for (auto _ : state) {
            FbxScene* scene = FbxScene::Create(manager, "");
            benchmark::DoNotOptimize(scene);
            scene->Dispose();
        }
    }
    manager->Destroy();
}

} // namespace

BENCHMARK(BM_ManagerSettingsScene)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Manager)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IOSettings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyScene)->Unit(benchmark::kMicrosecond);
