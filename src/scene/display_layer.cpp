/*
 * Creates the layer's properties from a row table and binds the typed members to the resulting
 * references.
 */
#include "scene/display_layer.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxDisplayLayer);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// These values index both kRows and refs, so their order must match the table. Swapping the "Show"
// and "Freeze" rows alone would bind the Show member to "Freeze", whose default is false.
enum Row : int32_t { ColorRow, ShowRow, FreezeRow, LODBoxRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"Color", -1, Type::Color, Kind::Vector, {0.8, 0.8, 0.8}, nullptr, kMember, nullptr},
    {"Show", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"Freeze", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"LODBox", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
};

} // namespace

void FbxDisplayLayer::ConstructProperties(bool forTemplate)
{
    FbxCollectionExclusive::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    Color = FbxPropertyT<FbxDouble3>(refs[ColorRow]);
    Show = FbxPropertyT<bool>(refs[ShowRow]);
    Freeze = FbxPropertyT<bool>(refs[FreezeRow]);
    LODBox = FbxPropertyT<bool>(refs[LODBoxRow]);
}
