#include "scene/shading/surface_material.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxSurfaceMaterial);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;

enum Row : int32_t { ShadingModelRow, MultiLayerRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {FbxSurfaceMaterial::kShadingModel, -1, Type::KString, Kind::Text, {}, FbxSurfaceMaterial::kShadingModelDefault,
     kPlain, nullptr},
    {FbxSurfaceMaterial::kMultiLayer, -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
};

} // namespace

void FbxSurfaceMaterial::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    ShadingModel = FbxPropertyT<FbxText>(refs[ShadingModelRow]);
    MultiLayer = FbxPropertyT<bool>(refs[MultiLayerRow]);
}

FbxSurfaceMaterial* CastToSurfaceMaterial(FbxObject* object)
{
    return object && object->Is<FbxSurfaceMaterial>() ? static_cast<FbxSurfaceMaterial*>(object) : nullptr;
}
