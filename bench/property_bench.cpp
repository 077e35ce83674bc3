// Property access: 1,000 objects' worth of property tables instancing one class template of 70
// properties; every property read and written by id and found by name. Reported per access.

#include "object/property_ref.h"
#include "object/property_type.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kObjects = 1000;
constexpr int kProperties = 70;

// One template table of kProperties number properties and kObjects tables instanced from it, with
// each property's id, name and upper-cased name kept in parallel vectors. Ids are recorded from
// the template alone and then used on every instance table, so the benchmarks rely on an instance
// keeping its template's ids.
struct Fixture {
    FbxPropertyRef templateRoot;
    std::vector<FbxPropertyRef> roots;
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    std::vector<std::string> upperNames;

    Fixture()
    {
        // Set-up runs pool, number type, template, instances; the destructor undoes it in exactly
        // the reverse order.
        FbxPropertyNamePool::Create();
        FbxBuiltinDataType(FbxDataTypeIndex::Number) = FbxPropertyType::CreateBase("Number", FbxValueType::Number);
        templateRoot = FbxPropertyRef(FbxPropertyRefCore::CreateTable());
        for (int i = 0; i < kProperties; ++i) {
            names.push_back("Property Name " + std::to_string(i));
            std::string upper = names.back();
            // Only ASCII lower-case letters change: "Property Name 7" becomes "PROPERTY NAME 7".
            for (char& c : upper)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 32);
            upperNames.push_back(upper);
            FbxPropertyRef p = FbxPropertyRef::Create(templateRoot, FbxBuiltinDataType(FbxDataTypeIndex::Number),
                                                      names.back().c_str());
            // Values differ per property: index 3 holds 1.5, index 69 holds 34.5.
            p.SetDouble(i * 0.5);
            ids.push_back(p.GetId());
        }
        for (int o = 0; o < kObjects; ++o)
            roots.emplace_back(FbxPropertyRefCore::CreateInstance(templateRoot.GetCore()));
    }
    ~Fixture()
    {
        for (FbxPropertyRef& r : roots)
            r.Destroy();
        templateRoot.Destroy();
        FbxBuiltinDataType(FbxDataTypeIndex::Number).Release();
        FbxPropertyNamePool::Destroy();
    }
};

// Built on the first call and kept until the process exits, so values written by one benchmark are
// still there for the next. Callers fetch it before their timing loop, which keeps construction
// out of the measurement.
Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

// Registered ahead of the writing benchmarks, so in the default order it reads instances that
// nothing has written to yet.
void BM_ReadById(benchmark::State& state)
{
    Fixture& f = Shared();
    double sum = 0;
    for (auto _ : state) {
        // The handle is rebuilt from table and id for each access, so that cost is part of the
        // figure.
        for (const FbxPropertyRef& root : f.roots)
            for (int32_t id : f.ids)
                sum += FbxPropertyRef(root.GetTable(), id).Get<double>();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects * kProperties);
}
BENCHMARK(BM_ReadById)->Unit(benchmark::kMillisecond);

void BM_WriteById(benchmark::State& state)
{
    Fixture& f = Shared();
    double value = 1000.25;
    for (auto _ : state) {
        // Successive passes of a run store different values, 1001.25 and then 1002.25.
        value += 1.0;
        for (const FbxPropertyRef& root : f.roots)
            for (int32_t id : f.ids)
                benchmark::DoNotOptimize(FbxPropertyRef(root.GetTable(), id).Set(value));
    }
    state.SetItemsProcessed(state.iterations() * kObjects * kProperties);
}
BENCHMARK(BM_WriteById)->Unit(benchmark::kMillisecond);

// Reads after the writes above: every value is now the instance's own.
void BM_ReadOverriddenById(benchmark::State& state)
{
    // Depends on BM_WriteById having run earlier in the same process; selected alone, it would
    // find no written values.
    Fixture& f = Shared();
    double sum = 0;
    for (auto _ : state) {
        for (const FbxPropertyRef& root : f.roots)
            for (int32_t id : f.ids)
                sum += FbxPropertyRef(root.GetTable(), id).GetDouble();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects * kProperties);
}
BENCHMARK(BM_ReadOverriddenById)->Unit(benchmark::kMillisecond);

// Summing the ids keeps the look-ups from being optimised away. The names list needs kProperties
// entries for the item count to hold.
void FindByName(benchmark::State& state, bool caseSensitive, const std::vector<std::string>& names)
{
    Fixture& f = Shared();
    int64_t found = 0;
    for (auto _ : state) {
        for (const FbxPropertyRef& root : f.roots)
            for (const std::string& name : names)
                found += root.FindChild(name.c_str(), caseSensitive).GetId();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kObjects * kProperties);
}

void BM_FindByName(benchmark::State& state) { FindByName(state, true, Shared().names); }
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond);

// The upper-cased names differ from the stored spelling, so a match needs case folding.
void BM_FindByNameIgnoringCase(benchmark::State& state) { FindByName(state, false, Shared().upperNames); }
BENCHMARK(BM_FindByNameIgnoringCase)->Unit(benchmark::kMillisecond);

void BM_ReadAndWriteByName(benchmark::State& state)
{
    Fixture& f = Shared();
    double value = 5000.75;
    for (auto _ : state) {
        value += 1.0;
        for (const FbxPropertyRef& root : f.roots)
            for (const std::string& name : f.names) {
                // One look-up serves both the read and the write.
                FbxPropertyRef p = root.FindChild(name.c_str());
                // Values accumulate over passes: a property at 0 would hold 5001.75, then 10004.5.
                benchmark::DoNotOptimize(p.Set(p.GetDouble() + value));
            }
    }
    // A look-up with its read and write counts as one item, 70,000 per pass.
    state.SetItemsProcessed(state.iterations() * kObjects * kProperties);
}
BENCHMARK(BM_ReadAndWriteByName)->Unit(benchmark::kMillisecond);

} // namespace
