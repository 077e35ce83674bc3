/*
 * Holds a take's description and its two time spans as properties, and works out how many samples
 * a bake needs. ConstructProperties binds the typed members to their table rows, and the span
 * getters, setters and Reset all go through them. BakeSampleCount uses no stack state, only tick
 * arithmetic that has to stay in range for extreme spans.
 */
#include "scene/animation/anim_stack.h"

#include "io/take_record.h"
#include "scene/property_table_builder.h"
#include "scene/scene.h"

#include <limits>

FBX_OBJECT_IMPLEMENT(FbxAnimStack);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// The order must match kRows, because the same values pick the entries of refs in
// ConstructProperties.
enum Row : int32_t { DescriptionRow, LocalStartRow, LocalStopRow, ReferenceStartRow, ReferenceStopRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"Description", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"LocalStart", -1, Type::Time, Kind::Time, {0}, nullptr, kMember, nullptr},
    {"LocalStop", -1, Type::Time, Kind::Time, {0}, nullptr, kMember, nullptr},
    {"ReferenceStart", -1, Type::Time, Kind::Time, {0}, nullptr, kMember, nullptr},
    {"ReferenceStop", -1, Type::Time, Kind::Time, {0}, nullptr, kMember, nullptr},
};

} // namespace

void FbxAnimStack::ConstructProperties(bool forTemplate)
{
    FbxCollection::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    Description = FbxPropertyT<FbxText>(refs[DescriptionRow]);
    LocalStart = FbxPropertyT<FbxTimeValue>(refs[LocalStartRow]);
    LocalStop = FbxPropertyT<FbxTimeValue>(refs[LocalStopRow]);
    ReferenceStart = FbxPropertyT<FbxTimeValue>(refs[ReferenceStartRow]);
    ReferenceStop = FbxPropertyT<FbxTimeValue>(refs[ReferenceStopRow]);
}

void FbxAnimStack::Destruct(bool recursive)
{
    // This runs ahead of the base class teardown, while the stack can still be asked for its
    // scene. A stack outside a scene goes straight to the teardown.
    if (FbxScene* scene = GetScene()) {
        if (scene->CurrentAnimStack() == this)
            scene->SetCurrentAnimStack(nullptr);
    }
    FbxCollection::Destruct(recursive);
}

void FbxAnimStack::Reset(const FbxTakeRecord* record)
{
    Description.SetString(record ? record->description : FbxText(""));
    // This is a named local because the two references below may bind to it and are used until the
    // end of the method.
    const FbxTimeRange none(FbxTimeValue(0), FbxTimeValue(0));
    const FbxTimeRange& local = record ? record->localTimeSpan : none;
    const FbxTimeRange& reference = record ? record->referenceTimeSpan : none;
    // A span value the stack holds as its own stays its own where it is given again, also when
    // it equals the default (a 0 to 0 span a file or a caller set is a span, not an unset one).
    const auto reset = [](const FbxPropertyRef& p, const FbxTimeValue& t) {
        // A property still at its default is written even when the time is equal, which is how a 0
        // to 0 span from a record becomes the stack's own value.
        if (p.IsDefaultValue() || p.GetTime().Get() != t.Get())
            (void)p.SetTime(t);
    };
    reset(LocalStart, local.start);
    reset(LocalStop, local.stop);
    reset(ReferenceStart, reference.start);
    reset(ReferenceStop, reference.stop);
}

FbxTimeRange FbxAnimStack::GetLocalTimeSpan() const { return FbxTimeRange(LocalStart.GetTime(), LocalStop.GetTime()); }

void FbxAnimStack::SetLocalTimeSpan(const FbxTimeRange& span)
{
    LocalStart.SetTime(span.start);
    LocalStop.SetTime(span.stop);
}

FbxTimeRange FbxAnimStack::GetReferenceTimeSpan() const
{
    return FbxTimeRange(ReferenceStart.GetTime(), ReferenceStop.GetTime());
}

void FbxAnimStack::SetReferenceTimeSpan(const FbxTimeRange& span)
{
    ReferenceStart.SetTime(span.start);
    ReferenceStop.SetTime(span.stop);
}

int64_t FbxAnimStack::BakeSampleCount(FbxTimeValue start, FbxTimeValue stop, FbxTimeValue period)
{
    const int64_t step = period.Get();
    if (step < 1)
        return -1;
    const int64_t first = start.Get();
    const int64_t last = stop.Get();
    // End of the sampling (excluded): stop + period, held at the largest tick.
    const int64_t end = last > std::numeric_limits<int64_t>::max() - step ? std::numeric_limits<int64_t>::max()
                                                                            : last + step;
    // A stop before the start can still give a sample if the gap is under one period: start 1,
    // stop 0, period 2 ends at 2 and yields one. Start 5 with the same stop and period yields
    // none.
    if (first >= end)
        return 0;
    // end > first, so the unsigned difference is exact even across zero.
    const uint64_t span = static_cast<uint64_t>(end) - static_cast<uint64_t>(first);
    // This rounds up, so a last partial step still counts. Start 0, stop 10, period 4 gives an end
    // of 14, and 14 / 4 is 3 with a remainder, so 4 samples: 0, 4, 8 and 12.
    const uint64_t count = span / static_cast<uint64_t>(step) + (span % static_cast<uint64_t>(step) != 0 ? 1 : 0);
    if (count > static_cast<uint64_t>(kMaxBakeSamples))
        return -1;
    return static_cast<int64_t>(count);
}
