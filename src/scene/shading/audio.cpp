/*
 * Builds a sound clip's format properties and its volume, which sits one level down in a group of
 * its own. The format comes from a static table read back by row number, while the group is
 * created by hand, and again on each Reset. A reference taken from GetVolume therefore has to be
 * fetched anew after a Reset.
 */
#include "scene/shading/audio.h"

#include "manager/manager.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxAudio);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;

enum Row : int32_t { BitRateRow, SampleRateRow, ChannelsRow, DurationRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"BitRate", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"SampleRate", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"Channels", -1, Type::UByte, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"Duration", -1, Type::Time, Kind::Time, {0}, nullptr, kPlain, nullptr},
};

} // namespace

FbxAudio* FbxAudio::CreateAndConnect(FbxObject* object, const char* name)
{
    if (!object || !object->OwningManager())
        return nullptr;
    FbxAudio* audio = Create(object->OwningManager(), name);
    if (audio)
        object->RootProperty().LinkSource(audio);
    return audio;
}

void FbxAudio::ConstructProperties(bool forTemplate)
{
    FbxMediaClip::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    BitRate = FbxPropertyT<int32_t>(refs[BitRateRow]);
    SampleRate = FbxPropertyT<int32_t>(refs[SampleRateRow]);
    Channels = FbxPropertyT<uint8_t>(refs[ChannelsRow]);
    Duration = FbxPropertyT<FbxTimeValue>(refs[DurationRow]);
    RebuildAnimFX();
}

void FbxAudio::Construct(const FbxObject* source)
{
    FbxMediaClip::Construct(source);
    // The qualified name runs the base class's reset only; a virtual call would reach the Reset
    // below and rebuild the group once more.
    FbxMediaClip::Reset();
}

void FbxAudio::Reset()
{
    // These zeros repeat the defaults in kRows, so a changed default has to be changed in both
    // places.
    BitRate.Set(0);
    SampleRate.Set(0);
    Channels.SetUByte(0);
    Duration.Set(FbxTimeValue(0));
    RebuildAnimFX();
}

// The group is made anew each time, so a reset also drops what was added under it.
void FbxAudio::RebuildAnimFX()
{
    // The old group goes with its children before the new one is made under the same name, so two
    // groups called AnimFX never stand side by side here.
    if (AnimFX.IsValid())
        AnimFX.DestroyRecursively();
    AnimFX = FbxPropertyRef::CreateOnObject(this, FbxBuiltinDataType(FbxDataTypeIndex::Compound), "AnimFX", "", true);
    if (!AnimFX.IsValid())
        return;
    FbxPropertyRef volume =
        FbxPropertyRef::Create(AnimFX, FbxBuiltinDataType(FbxDataTypeIndex::Number), "Volume", "", true);
    if (!volume.IsValid())
        return;
    // Volume does not come from the table, so its animatable flag and its start value are set
    // here.
    volume.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    volume.SetDouble(0.0);
}

FbxObject& FbxAudio::Copy(const FbxObject& other)
{
    // An object of another class leaves this clip as it was, and the caller gets no sign of it.
    if (!IsSameClassAs(&other))
        return *this;
    FbxMediaClip::Copy(other);
    return *this;
}

FbxPropertyRef FbxAudio::GetVolume() const
{
    if (!AnimFX.IsValid())
        return FbxPropertyRef();
    return AnimFX.FindChild("Volume");
}
