/*
 * Adds the specular and reflection channels on top of the Lambert ones, with the same scheme of a
 * row table, a handle array and a shared index. The Lambert step runs first and leaves the shading
 * model as "Lambert", which is then replaced.
 */
#include "scene/shading/surface_phong.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxSurfacePhong);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
using M = FbxSurfaceMaterial;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// These indices count only the rows of this file and are unrelated to those of the Lambert table.
enum Row : int32_t { Specular, SpecularFactor, Shininess, Reflection, ReflectionFactor, RowCount };

// Row order must follow the enum above. ShininessExponent starts at 20 and both factors at 1.
const FbxPropertyRow kRows[RowCount] = {
    {M::kSpecular, -1, Type::Color, Kind::Vector, {0.2, 0.2, 0.2}, nullptr, kAnimatable, nullptr},
    {M::kSpecularFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kAnimatable, nullptr},
    {M::kShininess, -1, Type::Number, Kind::Number, {20}, nullptr, kAnimatable, nullptr},
    {M::kReflection, -1, Type::Color, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {M::kReflectionFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kAnimatable, nullptr},
};

} // namespace

void FbxSurfacePhong::ConstructProperties(bool forTemplate)
{
    FbxSurfaceLambert::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    SpecularColor = FbxPropertyT<FbxDouble3>(refs[Specular]);
    SpecularFactor = FbxPropertyT<double>(refs[Row::SpecularFactor]);
    ShininessExponent = FbxPropertyT<double>(refs[Shininess]);
    ReflectionColor = FbxPropertyT<FbxDouble3>(refs[Reflection]);
    ReflectionFactor = FbxPropertyT<double>(refs[Row::ReflectionFactor]);
    // Must stay after the Lambert step, which would otherwise overwrite the name.
    ShadingModel.Set(FbxText("Phong"));
}
