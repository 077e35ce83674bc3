/*
 * Stores the levels of an LOD group as numbered child properties, so that a group can hold as many
 * as it needs. ConstructProperties builds the fixed properties and points the two lists at their
 * compounds; the public setters and getters then reach a level by name through LevelForWrite or
 * FindLevel. Thresholds share one storage for distances and percentages, and
 * thresholdsUsedAsPercentage decides which pair of methods is accepted, so that switch has to be
 * set before thresholds are added. Level counts are cached per list, with 0 standing for not
 * counted yet.
 */
#include "scene/node/lod_group.h"

#include "scene/property_table_builder.h"

#include <charconv>

FBX_OBJECT_IMPLEMENT(FbxLODGroup);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// Names the positions in kRows and in the refs array of ConstructProperties, so the order here
// must follow the table.
enum Row : int32_t {
    ThresholdsUsedAsPercentage,
    MinMaxDistance,
    MinDistance,
    MaxDistance,
    WorldSpace,
    Thresholds,
    DisplayLevels,
    RowCount,
};

const FbxPropertyRow kRows[RowCount] = {
    {"ThresholdsUsedAsPercentage", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"MinMaxDistance", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"MinDistance", -1, Type::Number, Kind::Number, {-100}, nullptr, kMember, nullptr},
    {"MaxDistance", -1, Type::Number, Kind::Number, {100}, nullptr, kMember, nullptr},
    {"WorldSpace", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"Thresholds", -1, Type::Compound, Kind::None, {}, nullptr, 0, nullptr},
    {"DisplayLevels", -1, Type::Compound, Kind::None, {}, nullptr, 0, nullptr},
};

// "Level<i>" in decimal; a 32-bit level always fits.
struct LevelName {
    explicit LevelName(int32_t level)
    {
        // The member initializer has placed "Level" already, so digits start at offset 5 and the
        // last byte is kept for the terminator: level 12 gives "Level12".
        char* end = std::to_chars(text + 5, text + sizeof(text) - 1, level).ptr;
        *end = '\0';
    }
    char text[25] = {'L', 'e', 'v', 'e', 'l'};
};

} // namespace

void FbxLODGroup::ConstructProperties(bool forTemplate)
{
    FbxNodeAttribute::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    thresholdsUsedAsPercentage = FbxPropertyT<bool>(refs[ThresholdsUsedAsPercentage]);
    minMaxDistance = FbxPropertyT<bool>(refs[MinMaxDistance]);
    minDistance = FbxPropertyT<double>(refs[MinDistance]);
    maxDistance = FbxPropertyT<double>(refs[MaxDistance]);
    worldSpace = FbxPropertyT<bool>(refs[WorldSpace]);
    thresholds_.parent = refs[Thresholds];
    displayLevels_.parent = refs[DisplayLevels];
}

void FbxLODGroup::Construct(const FbxObject* source)
{
    FbxNodeAttribute::Construct(source);
    // Zero makes CountLevels count afresh, whatever was cached before.
    thresholds_.count = 0;
    displayLevels_.count = 0;
}

FbxObject& FbxLODGroup::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    // The property copy gives this group its own "Level<i>" children; the lists keep pointing at
    // this group's compounds and are counted again on next use.
    FbxNodeAttribute::Copy(source);
    thresholds_.count = 0;
    displayLevels_.count = 0;
    return *this;
}

FbxTextList* FbxLODGroup::GetTypeFlags() const
{
    const char* flags[] = {"LodGroup"};
    return FbxNewTypeFlags(flags, 1);
}

int32_t FbxLODGroup::CountLevels(LevelList& list)
{
    // An empty compound is looked at again on each call, which costs little as it has no children.
    // Once the count is above 0 it is kept, so levels must be added through LevelForWrite.
    if (list.count == 0 && list.parent.IsValid()) {
        for (FbxPropertyRef child = list.parent.FirstChild(); child.IsValid(); child = child.NextSibling())
            ++list.count;
    }
    return list.count;
}

FbxPropertyRef FbxLODGroup::FindLevel(const LevelList& list, int32_t level)
{
    return list.parent.FindChild(LevelName(level).text);
}

FbxPropertyRef FbxLODGroup::LevelForWrite(LevelList& list, int32_t level, FbxDataTypeIndex type)
{
    int32_t count = CountLevels(list);
    // Levels grow without gaps: with two levels, 1 answers the existing child, 2 creates "Level2"
    // and 3 is refused.
    if (!list.parent.IsValid() || level < 0 || level > count)
        return FbxPropertyRef();
    LevelName name(level);
    FbxPropertyRef child = list.parent.FindChild(name.text);
    // A missing child below the count is not recreated, and the count rises after a successful
    // creation alone.
    if (!child.IsValid() && level == count) {
        child = FbxPropertyRef::Create(list.parent, FbxBuiltinDataType(type), name.text, "");
        if (child.IsValid())
            ++list.count;
    }
    return child;
}

// Callable on a const group because the lists are mutable: the count is filled in on first use.
int32_t FbxLODGroup::GetNumThresholds() const { return CountLevels(thresholds_); }

bool FbxLODGroup::AddThreshold(const FbxDistance& distance)
{
    return SetThreshold(GetNumThresholds(), distance);
}

bool FbxLODGroup::AddThresholdPercentage(double percentage)
{
    return SetThresholdPercentage(GetNumThresholds(), percentage);
}

bool FbxLODGroup::SetThreshold(int32_t level, const FbxDistance& distance)
{
    if (thresholdsUsedAsPercentage.Get())
        return false;
    return WriteThreshold(level, distance);
}

bool FbxLODGroup::SetThresholdPercentage(int32_t level, double percentage)
{
    if (!thresholdsUsedAsPercentage.Get())
        return false;
    // A percentage is stored as a distance with a default unit and in float precision, so 33.3
    // reads back as about 33.2999992.
    return WriteThreshold(level, FbxDistance(static_cast<float>(percentage), FbxUnit{}));
}

bool FbxLODGroup::WriteThreshold(int32_t level, const FbxDistance& distance)
{
    FbxPropertyRef child = LevelForWrite(thresholds_, level, FbxDataTypeIndex::Distance);
    if (!child.IsValid())
        return false;
    child.SetDistance(distance); // an equal value is skipped, which is no failure
    return true;
}

bool FbxLODGroup::ReadThreshold(int32_t level, FbxDistance& distance) const
{
    if (!thresholds_.parent.IsValid() || level < 0 || level >= GetNumThresholds())
        return false;
    FbxPropertyRef child = FindLevel(thresholds_, level);
    if (!child.IsValid())
        return false;
    distance = child.GetDistance();
    return true;
}

bool FbxLODGroup::GetThreshold(int32_t level, FbxDistance& distance) const
{
    // The read comes first, so distance may be filled in although the answer is false; callers go
    // by the result.
    return ReadThreshold(level, distance) && !thresholdsUsedAsPercentage.Get();
}

bool FbxLODGroup::GetThresholdPercentage(int32_t level, double& percentage) const
{
    FbxDistance distance;
    if (!ReadThreshold(level, distance))
        return false;
    percentage = distance.GetValue();
    return thresholdsUsedAsPercentage.Get();
}

int32_t FbxLODGroup::GetNumDisplayLevels() const { return CountLevels(displayLevels_); }

bool FbxLODGroup::AddDisplayLevel(int32_t value)
{
    return SetDisplayLevel(GetNumDisplayLevels(), value);
}

bool FbxLODGroup::SetDisplayLevel(int32_t level, int32_t value)
{
    FbxPropertyRef child = LevelForWrite(displayLevels_, level, FbxDataTypeIndex::Enum);
    if (!child.IsValid())
        return false;
    child.SetInteger(value);
    return true;
}

bool FbxLODGroup::GetDisplayLevel(int32_t level, int32_t& value) const
{
    // On a false answer value is left as it was.
    if (!displayLevels_.parent.IsValid() || level < 0 || level >= GetNumDisplayLevels())
        return false;
    FbxPropertyRef child = FindLevel(displayLevels_, level);
    if (!child.IsValid())
        return false;
    value = child.GetInteger();
    return true;
}
