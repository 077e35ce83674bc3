/*
 * Builds the two properties shared by surface materials and keeps a snapshot of the shading
 * inputs. MarkShadingInputsAsRead fills the snapshot, IsShadingInputAsRead compares one input with
 * it, and Copy carries it over to a material of the same class. Inputs are looked up by name,
 * since the properties belong to derived classes and may be absent.
 */
#include "scene/shading/surface_material.h"

#include "scene/property_table_builder.h"

#include <cstring>
#include <iterator>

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

namespace {

// The vector flag chooses between reading three components and reading one number.
struct ShadingInputName {
    const char* name;
    bool vector;
};

// The position in this table is also the index into inputsAsRead_. Bump, normal map and
// displacement names are not listed, so a query for them answers false.
constexpr ShadingInputName kShadingInputs[] = {
    {FbxSurfaceMaterial::kEmissive, true},          {FbxSurfaceMaterial::kEmissiveFactor, false},
    {FbxSurfaceMaterial::kAmbient, true},           {FbxSurfaceMaterial::kAmbientFactor, false},
    {FbxSurfaceMaterial::kDiffuse, true},           {FbxSurfaceMaterial::kDiffuseFactor, false},
    {FbxSurfaceMaterial::kSpecular, true},          {FbxSurfaceMaterial::kSpecularFactor, false},
    {FbxSurfaceMaterial::kShininess, false},        {FbxSurfaceMaterial::kTransparentColor, true},
    {FbxSurfaceMaterial::kTransparencyFactor, false}, {FbxSurfaceMaterial::kReflection, true},
    {FbxSurfaceMaterial::kReflectionFactor, false},
};

} // namespace

FbxSurfaceMaterial::ShadingInput FbxSurfaceMaterial::ReadShadingInput(int index) const
{
    // Adding an input means raising kShadingInputCount too, or the snapshot array would not match
    // the table.
    static_assert(std::size(kShadingInputs) == kShadingInputCount);
    ShadingInput input{{0.0, 0.0, 0.0}, false};
    const FbxPropertyRef p = FindProperty(kShadingInputs[index].name);
    // An absent property gives zeros with present false, which keeps it distinct from a property
    // that holds 0.
    if (!p.IsValid())
        return input;
    input.present = true;
    if (kShadingInputs[index].vector) {
        const FbxDouble3 v = p.GetVector3();
        std::memcpy(input.values, v.data, sizeof input.values);
    } else {
        // The other two values stay 0, so a number can be compared over all three just like a
        // vector.
        input.values[0] = p.GetDouble();
    }
    return input;
}

FbxObject& FbxSurfaceMaterial::Copy(const FbxObject& source)
{
    FbxObject::Copy(source);
    // Only where the values were taken over: the mark is about them.
    if (&source != this && source.GetClassId() == GetClassId()) {
        const auto& material = static_cast<const FbxSurfaceMaterial&>(source);
        // An unmarked source has no snapshot worth copying. Its cleared mark is still taken over
        // below, so this object's old snapshot is no longer consulted.
        if (material.inputsMarked_)
            std::memcpy(inputsAsRead_, material.inputsAsRead_, sizeof inputsAsRead_);
        inputsMarked_ = material.inputsMarked_;
    }
    return *this;
}

void FbxSurfaceMaterial::MarkShadingInputsAsRead()
{
    for (int i = 0; i < kShadingInputCount; ++i)
        inputsAsRead_[i] = ReadShadingInput(i);
    inputsMarked_ = true;
}

bool FbxSurfaceMaterial::IsShadingInputAsRead(const char* name) const
{
    // Without the mark the snapshot may be uninitialised, so it must not be read.
    if (!inputsMarked_ || !name)
        return false;
    for (int i = 0; i < kShadingInputCount; ++i) {
        if (std::strcmp(kShadingInputs[i].name, name) != 0)
            continue;
        const ShadingInput now = ReadShadingInput(i);
        // Only the values are compared as bytes, never the whole struct, whose padding is
        // undefined. A diffuse factor marked at 1 and set to 0.5 answers false, and true again
        // once it is back at 1.
        const ShadingInput& then = inputsAsRead_[i];
        // Bit for bit: -0 and 0 differ in what a recomputation would print.
        return now.present == then.present && std::memcmp(now.values, then.values, sizeof now.values) == 0;
    }
    return false;
}

FbxSurfaceMaterial* CastToSurfaceMaterial(FbxObject* object)
{
    // A null object gives null.
    return object && object->Is<FbxSurfaceMaterial>() ? static_cast<FbxSurfaceMaterial*>(object) : nullptr;
}
