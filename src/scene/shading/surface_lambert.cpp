/*
 * Builds the Lambert channels from one static table and hands the resulting property handles to
 * the public members. The enum, the table and the handle array share one index, so the three have
 * to be changed together. The base class builds its own properties first, and the shading model
 * name it declares is set last.
 */
#include "scene/shading/surface_lambert.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxSurfaceLambert);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
using M = FbxSurfaceMaterial;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;
// The colours, their factors and the transparency pair use this; the bump, normal map and
// displacement rows stay with kPlain.
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// Creation order (the order of the files' templates), not member order.
enum Row : int32_t {
    // An enumerator is both the position of its row in kRows and the slot of its handle in refs. A
    // new channel therefore needs its enumerator and its row at the same place.
    Emissive, EmissiveFactor, Ambient, AmbientFactor, Diffuse, DiffuseFactor, Bump, NormalMap, BumpFactor,
    Transparent, TransparencyFactor, Displacement, DisplacementFactor, VectorDisplacement,
    VectorDisplacementFactor, RowCount,
};

// A row too many does not compile, but a row too few leaves a zeroed entry at the end without an
// error. The factors start at 1, except TransparencyFactor, which starts at 0.
const FbxPropertyRow kRows[RowCount] = {
    {M::kEmissive, -1, Type::Color, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {M::kEmissiveFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kAnimatable, nullptr},
    {M::kAmbient, -1, Type::Color, Kind::Vector, {0.2, 0.2, 0.2}, nullptr, kAnimatable, nullptr},
    {M::kAmbientFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kAnimatable, nullptr},
    {M::kDiffuse, -1, Type::Color, Kind::Vector, {0.8, 0.8, 0.8}, nullptr, kAnimatable, nullptr},
    {M::kDiffuseFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kAnimatable, nullptr},
    {M::kBump, -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kPlain, nullptr},
    {M::kNormalMap, -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kPlain, nullptr},
    {M::kBumpFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kPlain, nullptr},
    {M::kTransparentColor, -1, Type::Color, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {M::kTransparencyFactor, -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {M::kDisplacementColor, -1, Type::Color, Kind::Vector, {0, 0, 0}, nullptr, kPlain, nullptr},
    {M::kDisplacementFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kPlain, nullptr},
    {M::kVectorDisplacementColor, -1, Type::Color, Kind::Vector, {0, 0, 0}, nullptr, kPlain, nullptr},
    {M::kVectorDisplacementFactor, -1, Type::Number, Kind::Number, {1}, nullptr, kPlain, nullptr},
};

} // namespace

void FbxSurfaceLambert::ConstructProperties(bool forTemplate)
{
    // The base has to run first: it creates the ShadingModel property that is set at the end of
    // this method.
    FbxSurfaceMaterial::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    EmissiveColor = FbxPropertyT<FbxDouble3>(refs[Emissive]);
    // The Row:: prefix is needed where a member has the same name as an enumerator, since inside
    // the class the plain name finds the member. Emissive needs none, as its member is called
    // EmissiveColor.
    EmissiveFactor = FbxPropertyT<double>(refs[Row::EmissiveFactor]);
    AmbientColor = FbxPropertyT<FbxDouble3>(refs[Ambient]);
    AmbientFactor = FbxPropertyT<double>(refs[Row::AmbientFactor]);
    DiffuseColor = FbxPropertyT<FbxDouble3>(refs[Diffuse]);
    DiffuseFactor = FbxPropertyT<double>(refs[Row::DiffuseFactor]);
    NormalMap = FbxPropertyT<FbxDouble3>(refs[Row::NormalMap]);
    Bump = FbxPropertyT<FbxDouble3>(refs[Row::Bump]);
    BumpFactor = FbxPropertyT<double>(refs[Row::BumpFactor]);
    TransparentColor = FbxPropertyT<FbxDouble3>(refs[Transparent]);
    TransparencyFactor = FbxPropertyT<double>(refs[Row::TransparencyFactor]);
    DisplacementColor = FbxPropertyT<FbxDouble3>(refs[Displacement]);
    DisplacementFactor = FbxPropertyT<double>(refs[Row::DisplacementFactor]);
    VectorDisplacementColor = FbxPropertyT<FbxDouble3>(refs[VectorDisplacement]);
    VectorDisplacementFactor = FbxPropertyT<double>(refs[Row::VectorDisplacementFactor]);
    // Comparing set: an instance whose template already says so keeps inheriting.
    ShadingModel.Set(FbxText("Lambert"));
}
