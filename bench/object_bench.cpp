// Connections of many sources to one destination: connect (appending), query by class (count,
// then each by index), disconnect from the last to the first. Reported per operation.

#include "object/object.h"
#include "object/object_filter.h"
#include "object/property_name_pool.h"
#include "object/property_type.h"

#include <benchmark/benchmark.h>

#include <vector>

// At namespace scope: the allocator template befriended by the class macro is the global one.
class BenchThing : public FbxObject {
    FBX_OBJECT_DECLARE(BenchThing, FbxObject)
protected:
    BenchThing(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};

FBX_OBJECT_IMPLEMENT(BenchThing);

namespace {

FbxObject* CreateObject(FbxSdkManager* manager, const FbxClassId& classId, const char* name, FbxObject*,
                        const FbxObject* source)
{
    FbxObject* object = classId.CreateObject(manager, name, source);
    if (object)
        object->SetRuntimeClassId(classId);
    return object;
}

// The least of a manager: the name pool, two class records and the creation hook.
struct World {
    World()
    {
        FbxPropertyNamePool::Create();
        FbxClassId::Create(FbxObject::ClassId, "FbxObject", FbxClassId(), &FbxObject::Allocate, "Object", nullptr);
        FbxClassId::Create(BenchThing::ClassId, "BenchThing", FbxObject::ClassId, &BenchThing::Allocate, nullptr, nullptr);
        FbxObjectManagerHooks hooks;
        hooks.createObjectOfClass = &CreateObject;
        FbxSetObjectManagerHooks(hooks);
    }
    ~World()
    {
        FbxSetObjectManagerHooks(FbxObjectManagerHooks());
        FbxObjectFilter::DestroyCache();
        FbxClassId::Destroy(BenchThing::ClassId);
        FbxClassId::Destroy(FbxObject::ClassId);
        FbxPropertyNamePool::Destroy();
    }
};

struct Fixture {
    FbxObject* destination = nullptr;
    std::vector<FbxObject*> sources;

    explicit Fixture(int n)
    {
        destination = FbxObject::CreateInManager(nullptr, "destination");
        sources.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            sources.push_back(BenchThing::Create(static_cast<FbxSdkManager*>(nullptr), "source"));
    }
    ~Fixture()
    {
        for (FbxObject* s : sources)
            s->Dispose();
        destination->Dispose();
    }
    void ConnectAll()
    {
        const FbxPropertyRef& root = destination->RootProperty();
        for (FbxObject* s : sources)
            root.LinkSource(s);
    }
    void DisconnectAll()
    {
        const FbxPropertyRef& root = destination->RootProperty();
        for (size_t i = sources.size(); i-- > 0;)
            root.UnlinkSource(sources[i]);
    }
};

void PerOperation(benchmark::State& state, int64_t operations)
{
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(operations),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_ConnectSources(benchmark::State& state)
{
    World world;
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    for (auto _ : state) {
        f.ConnectAll();
        state.PauseTiming();
        f.DisconnectAll();
        state.ResumeTiming();
    }
    PerOperation(state, n);
}

void BM_QuerySourcesByClass(benchmark::State& state)
{
    World world;
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    f.ConnectAll();
    const FbxPropertyRef& root = f.destination->RootProperty();
    for (auto _ : state) {
        FbxObjectFilter filter = FbxObjectFilter::ByClass(BenchThing::ClassId);
        int32_t count = root.SourceObjectCount(filter);
        for (int32_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(root.SourceObjectAt(filter, i));
    }
    PerOperation(state, n + 1);
    f.DisconnectAll();
}

void BM_DisconnectSources(benchmark::State& state)
{
    World world;
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    {
        // The filtered view exists, as it does after any query, and is kept up to date.
        FbxObjectFilter filter = FbxObjectFilter::ByClass(BenchThing::ClassId);
        f.destination->RootProperty().SourceObjectCount(filter);
    }
    for (auto _ : state) {
        state.PauseTiming();
        f.ConnectAll();
        state.ResumeTiming();
        f.DisconnectAll();
    }
    PerOperation(state, n);
}

} // namespace

BENCHMARK(BM_ConnectSources)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuerySourcesByClass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisconnectSources)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
