// Connections of many sources to one destination: connect (appending), query by class (count,
// then each by index), disconnect from the last to the first. Reported per operation.
//
// Objects with properties of their own: N objects of one class (a template of a few class
// properties), each adding three properties, then read, their children iterated, and disposed
// of. Reported per object, with the heap growth of the creation phase per object.

#include "object/object.h"
#include "object/object_filter.h"
#include "object/property_name_pool.h"
#include "object/property_type.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

// At namespace scope: the allocator template befriended by the class macro is the global one.
class BenchThing : public FbxObject {
    FBX_OBJECT_DECLARE(BenchThing, FbxObject)
protected:
    BenchThing(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};

FBX_OBJECT_IMPLEMENT(BenchThing);

// A class with a template of a few number properties.
class BenchShape : public FbxObject {
    FBX_OBJECT_DECLARE(BenchShape, FbxObject)
protected:
    BenchShape(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    void ConstructProperties(bool forTemplate) override
    {
        FbxObject::ConstructProperties(forTemplate);
        static const char* const kNames[] = {"Width", "Height", "Depth", "Weight", "Scale", "Offset", "Angle", "Mass"};
        for (const char* name : kNames) {
            bool found = false;
            FbxPropertyRef p = FbxPropertyRef::Create(RootProperty(), FbxBuiltinDataType(FbxDataTypeIndex::Number),
                                                      name, nullptr, true, &found);
            if (forTemplate || !found)
                p.Set(1.0);
        }
    }
};

FBX_OBJECT_IMPLEMENT(BenchShape);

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
        FbxClassId::Create(BenchShape::ClassId, "BenchShape", FbxObject::ClassId, &BenchShape::Allocate, nullptr, nullptr);
        FbxBuiltinDataType(FbxDataTypeIndex::Number) = FbxPropertyType::CreateBase("Number", FbxValueType::Number);
        FbxObjectManagerHooks hooks;
        hooks.createObjectOfClass = &CreateObject;
        FbxSetObjectManagerHooks(hooks);
    }
    ~World()
    {
        FbxSetObjectManagerHooks(FbxObjectManagerHooks());
        FbxObjectFilter::DestroyCache();
        FbxBuiltinDataType(FbxDataTypeIndex::Number).Release();
        FbxClassId::Destroy(BenchShape::ClassId);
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

// Heap bytes in use, as the C library counts them (block overheads and mapped blocks included).
size_t HeapInUse()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Creation (with three own properties each), reads of every property by handle, a walk over
// each object's children, and disposal, timed together.
void BM_ObjectsWithOwnProperties(benchmark::State& state)
{
    World world;
    const int n = static_cast<int>(state.range(0));
    const char* const ownNames[] = {"UserA", "UserB", "UserC"};
    double bytesPerObject = 0;
    for (auto _ : state) {
        std::vector<FbxObject*> objects;
        std::vector<FbxPropertyRef> own;
        objects.reserve(static_cast<size_t>(n));
        own.reserve(static_cast<size_t>(n) * 3);
        size_t before = HeapInUse();
        for (int i = 0; i < n; ++i) {
            FbxObject* object = BenchShape::Create(static_cast<FbxSdkManager*>(nullptr), "shape");
            objects.push_back(object);
            for (int k = 0; k < 3; ++k) {
                FbxPropertyRef p = FbxPropertyRef::CreateOnObject(
                    object, FbxBuiltinDataType(FbxDataTypeIndex::Number), ownNames[k]);
                p.Set(static_cast<double>(i + k));
                own.push_back(p);
            }
        }
        bytesPerObject = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / n;
        double sum = 0;
        for (const FbxPropertyRef& p : own)
            sum += p.Get<double>();
        int64_t children = 0;
        for (FbxObject* object : objects)
            for (FbxPropertyRef c = object->RootProperty().FirstChild(); c.IsValid(); c = c.NextSibling())
                children += c.Get<double>() != 0.0;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(children);
        if (children != static_cast<int64_t>(n) * 11 - 1) // object 0 owns a zero
            state.SkipWithError("children missing");
        own.clear();
        for (FbxObject* object : objects)
            object->Dispose();
    }
    PerOperation(state, n);
    state.counters["bytes_per_object"] = bytesPerObject;
}

} // namespace

BENCHMARK(BM_ObjectsWithOwnProperties)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectSources)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuerySourcesByClass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisconnectSources)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
