/*
 * Describes the layer's settings in a static table, binds them to typed fields by row number, and
 * can write the same defaults back later. Reset writes through those fields, so
 * ConstructProperties must have run before it.
 */
#include "scene/shading/audio_layer.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxAudioLayer);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;
// Used by the volume row alone; the other settings cannot be animated through their flags.
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

enum Row : int32_t { MuteRow, SoloRow, LockRow, VolumeRow, ColorRow, RowCount };

// The order follows Row, not the header's fields: Lock is row 2 and Volume row 3, though the
// header declares Volume first.
const FbxPropertyRow kRows[RowCount] = {
    {"Mute", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"Solo", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"Lock", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"Volume", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {"Color", -1, Type::Color, Kind::Vector, {0.8, 0.8, 0.8}, nullptr, kPlain, nullptr},
};

} // namespace

void FbxAudioLayer::ConstructProperties(bool forTemplate)
{
    FbxCollection::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    Mute = FbxPropertyT<bool>(refs[MuteRow]);
    Solo = FbxPropertyT<bool>(refs[SoloRow]);
    Lock = FbxPropertyT<bool>(refs[LockRow]);
    Volume = FbxPropertyT<double>(refs[VolumeRow]);
    Color = FbxPropertyT<FbxDouble3>(refs[ColorRow]);
}

void FbxAudioLayer::Reset()
{
    // The values repeat the defaults in kRows, the 0.8 grey included, so both places change
    // together.
    Mute.Set(false);
    Solo.Set(false);
    Lock.Set(false);
    Volume.Set(0.0);
    Color.Set(FbxDouble3{{0.8, 0.8, 0.8}});
}
