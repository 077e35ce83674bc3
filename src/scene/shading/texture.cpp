/*
 * Holds a texture's settings partly in properties and partly in plain members, and keeps the two
 * views of the mapping in step. The setters for mapping type and planar normal write the member
 * and then the matching property code, while PropertyNotify goes the other way when the property
 * itself is set. Small tables translate between the enums and the stored codes. Reset touches the
 * plain members only, and Equals compares a chosen subset of both kinds.
 */
#include "scene/shading/texture.h"

#include "scene/property_table_builder.h"

#include <cstring>
#include <iterator>

FBX_OBJECT_IMPLEMENT(FbxTexture);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// Indexes kRows and the handle array alike, so an enumerator and its row have to keep the same
// position.
enum Row : int32_t {
    TypeUse, TextureAlpha, MappingType, WrapU, WrapV, Swap, Premultiply, Translation, Rotation, Scaling,
    RotationPivot, ScalingPivot, BlendMode, UVSetRow, RowCount,
};

const FbxPropertyRow kRows[RowCount] = {
    {"TextureTypeUse", -1, Type::Enum, Kind::Enum, {0}, nullptr, kPlain,
     "Color|Spherical Reflection Map|Sphere Map|Shadow Map|Light Map|Bump Map (NormalMap)"},
    {"Texture alpha", -1, Type::Number, Kind::Number, {1}, nullptr, kAnimatable, nullptr},
    {"CurrentMappingType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kPlain,
     "None|UV|Z|X|Y|Spherical|Cylindrical|Environment|Projection|Box|Face"},
    {"WrapModeU", -1, Type::Enum, Kind::Enum, {0}, nullptr, kPlain, "Repeat|Clamp"},
    {"WrapModeV", -1, Type::Enum, Kind::Enum, {0}, nullptr, kPlain, "Repeat|Clamp"},
    {"UVSwap", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"PremultiplyAlpha", -1, Type::Bool, Kind::Bool, {1}, nullptr, kPlain, nullptr},
    {"Translation", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {"Rotation", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {"Scaling", -1, Type::Vector, Kind::Vector, {1, 1, 1}, nullptr, kAnimatable, nullptr},
    {"TextureRotationPivot", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kPlain, nullptr},
    {"TextureScalingPivot", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kPlain, nullptr},
    {"CurrentTextureBlendMode", -1, Type::Enum, Kind::Enum, {1}, nullptr, kPlain,
     "Translucent|Additive|Modulate|Modulate2"},
    {"UVSet", -1, Type::KString, Kind::Text, {}, "default", kPlain, nullptr},
};

// "CurrentMappingType" codes: 0 UV, 1-3 planar (normal Z, X, Y), 4 spherical, 5 cylindrical,
// 6 environment, 8 box, 9 face, 10 none.
constexpr int32_t kCodeNone = 10;
// Links a stored code to a mapping type and, for planar mappings, to the normal that the code
// implies.
struct MappingRow {
    int32_t code;
    int32_t type;
    int32_t normal; // -1: the normal stays
};
constexpr MappingRow kMappingRows[] = {
    {0, FbxTexture::eUV, -1},
    {1, FbxTexture::ePlanar, FbxTexture::ePlanarNormalZ},
    {2, FbxTexture::ePlanar, FbxTexture::ePlanarNormalX},
    {3, FbxTexture::ePlanar, FbxTexture::ePlanarNormalY},
    {4, FbxTexture::eSpherical, -1},
    {5, FbxTexture::eCylindrical, -1},
    {6, FbxTexture::eEnvironment, -1},
    {8, FbxTexture::eBox, -1},
    {9, FbxTexture::eFace, -1},
};
// The inverse of the three planar rows above: normal X is index 0 and gives code 2. Both have to
// change together.
constexpr int32_t kPlanarCodes[] = {2, 3, 1}; // by normal X, Y, Z

// "TextureTypeUse" value of each texture use.
constexpr int32_t kUseCodes[] = {0, 3, 4, 1, 2, 5};

// Length of the name without its trailing run of digits and white space.
size_t BaseNameLength(const char* name)
{
    // Digits and white space are stripped in any mixture: "Wood 2 13" gives 4, the length of
    // "Wood". A name made only of digits gives 0.
    size_t length = std::strlen(name);
    while (length > 0) {
        char c = name[length - 1];
        bool digit = c >= '0' && c <= '9';
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (!digit && !space)
            break;
        --length;
    }
    return length;
}

// "Wood1" and "Wood 23" match, and so do "1" and "27", whose base names are both empty. The
// comparison is case-sensitive.
bool SameBaseName(const char* a, const char* b)
{
    size_t la = BaseNameLength(a);
    size_t lb = BaseNameLength(b);
    return la == lb && std::memcmp(a, b, la) == 0;
}

} // namespace

int32_t FbxTexture::MappingCode(int32_t type, int32_t planarNormal)
{
    // A planar type needs the normal to choose among three codes. A normal outside 0 to 2 gives
    // -1, meaning there is no code to store.
    if (type == ePlanar)
        return planarNormal >= 0 && planarNormal <= 2 ? kPlanarCodes[planarNormal] : -1;
    for (const MappingRow& row : kMappingRows)
        if (row.type == type && row.type != ePlanar)
            return row.code;
    // A type without a row is stored as none, code 10.
    return kCodeNone;
}

void FbxTexture::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    TextureTypeUse = FbxPropertyT<int32_t>(refs[TypeUse]);
    Alpha = FbxPropertyT<double>(refs[TextureAlpha]);
    CurrentMappingType = FbxPropertyT<int32_t>(refs[MappingType]);
    WrapModeU = FbxPropertyT<int32_t>(refs[WrapU]);
    WrapModeV = FbxPropertyT<int32_t>(refs[WrapV]);
    UVSwap = FbxPropertyT<bool>(refs[Swap]);
    PremultiplyAlpha = FbxPropertyT<bool>(refs[Premultiply]);
    // Member and enumerator share the name here, so Row:: is needed to reach the index.
    this->Translation = FbxPropertyT<FbxDouble3>(refs[Row::Translation]);
    this->Rotation = FbxPropertyT<FbxDouble3>(refs[Row::Rotation]);
    this->Scaling = FbxPropertyT<FbxDouble3>(refs[Row::Scaling]);
    this->RotationPivot = FbxPropertyT<FbxDouble3>(refs[Row::RotationPivot]);
    this->ScalingPivot = FbxPropertyT<FbxDouble3>(refs[Row::ScalingPivot]);
    CurrentTextureBlendMode = FbxPropertyT<int32_t>(refs[BlendMode]);
    UVSet = FbxPropertyT<FbxText>(refs[UVSetRow]);
}

void FbxTexture::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    // Runs after the base step and ignores the source, so the plain members start from the
    // defaults below in either case.
    ResetMembers();
}

// Covers the plain members only; the properties keep their values. UV mapping here agrees with
// code 0, the default of CurrentMappingType.
void FbxTexture::ResetMembers()
{
    for (int32_t& c : cropping_)
        c = 0;
    alphaSource_ = eNone;
    mappingType_ = eUV;
    planarNormal_ = ePlanarNormalX;
    uvScaling_ = FbxVec2(1.0, 1.0);
    uvTranslation_ = FbxVec2(0.0, 0.0);
}

void FbxTexture::Reset()
{
    ResetMembers();
}

FbxObject& FbxTexture::Copy(const FbxObject& other)
{
    if (!IsSameClassAs(&other))
        return *this;
    // The base step comes first, so that the members assigned below win over anything
    // PropertyNotify derives during it. The planar normal has to be copied as a member, because a
    // code such as 0 for UV does not contain it.
    FbxObject::Copy(other);
    const FbxTexture& source = static_cast<const FbxTexture&>(other);
    // Cropping belongs to the older layouts' image record and is not copied.
    alphaSource_ = source.alphaSource_;
    mappingType_ = source.mappingType_;
    planarNormal_ = source.planarNormal_;
    uvScaling_ = source.uvScaling_;
    uvTranslation_ = source.uvTranslation_;
    return *this;
}

bool FbxTexture::PropertyNotify(int32_t kind, const FbxPropertyRef& property)
{
    // Follows a direct change of CurrentMappingType. Code 3 gives planar mapping with normal Y,
    // code 4 gives spherical and leaves the normal alone, and a code without a row, such as 7 or
    // 10, gives eNull. The members are assigned directly, since SetMappingType would set the
    // property again from within its own notification.
    if (kind == FbxPropertyNotifySet && property.IsValid() && property == CurrentMappingType) {
        int32_t code = CurrentMappingType.Get();
        int32_t type = eNull;
        for (const MappingRow& row : kMappingRows) {
            if (row.code != code)
                continue;
            type = row.type;
            if (row.normal >= 0)
                planarNormal_ = row.normal;
            break;
        }
        mappingType_ = type;
    }
    return FbxObject::PropertyNotify(kind, property);
}

void FbxTexture::SetCropping(int32_t cropping1, int32_t cropping2, int32_t cropping3, int32_t cropping4)
{
    // The two middle arguments change places: SetCropping(1, 2, 3, 4) stores 1, 3, 2, 4. Code that
    // uses cropping_ by index must keep this order in mind.
    cropping_[0] = cropping1;
    cropping_[1] = cropping3;
    cropping_[2] = cropping2;
    cropping_[3] = cropping4;
}

void FbxTexture::SetMappingType(int32_t type)
{
    // The member is assigned directly and does not wait for a notification. With normal X a planar
    // type then stores code 2; if the normal has no code, the property keeps its old value.
    mappingType_ = type;
    int32_t code = MappingCode(type, planarNormal_);
    if (code >= 0)
        CurrentMappingType.Set(code);
}

void FbxTexture::SetPlanarMappingNormal(int32_t normal)
{
    // The normal is remembered under other mappings too, but reaches the property only while the
    // mapping is planar. Set to Y under UV mapping, it shows up as code 3 once SetMappingType
    // selects planar.
    planarNormal_ = normal;
    if (mappingType_ == ePlanar && normal >= 0 && normal <= 2)
        CurrentMappingType.Set(kPlanarCodes[normal]);
}

void FbxTexture::SetTextureUse(int32_t use)
{
    // A use outside the table is ignored and the stored value stays. Use 1 is stored as 3, "Shadow
    // Map" when the enum texts are counted from 0.
    if (use >= 0 && use < int32_t(std::size(kUseCodes)))
        TextureTypeUse.Set(kUseCodes[use]);
}

int32_t FbxTexture::GetTextureUse() const
{
    // Searches the table backwards, so a stored 3 gives use 1. Each code occurs once, which makes
    // the answer unambiguous; a value not in the table reads as eStandard.
    int32_t stored = TextureTypeUse.Get();
    for (int32_t use = 0; use < int32_t(std::size(kUseCodes)); ++use)
        if (kUseCodes[use] == stored)
            return use;
    return eStandard;
}

void FbxTexture::SetSwapUV(bool swap) { UVSwap.Set(swap); }
bool FbxTexture::GetSwapUV() const { return UVSwap.Get(); }
void FbxTexture::SetPremultipliedAlpha(bool premultiplied) { PremultiplyAlpha.Set(premultiplied); }
bool FbxTexture::GetPremultipliedAlpha() const { return PremultiplyAlpha.Get(); }

void FbxTexture::SetWrapMode(int32_t u, int32_t v)
{
    // Both values are stored without a range check.
    WrapModeU.Set(u);
    WrapModeV.Set(v);
}

int32_t FbxTexture::GetWrapModeU() const { return WrapModeU.Get(); }
int32_t FbxTexture::GetWrapModeV() const { return WrapModeV.Get(); }
void FbxTexture::SetBlendMode(int32_t mode) { CurrentTextureBlendMode.Set(mode); }
int32_t FbxTexture::GetBlendMode() const { return CurrentTextureBlendMode.Get(); }
void FbxTexture::SetDefaultAlpha(double alpha) { Alpha.Set(alpha); }
double FbxTexture::GetDefaultAlpha() const { return Alpha.Get(); }
// Overwrites the third component with 0, even if it was set through the property before; SetScale
// does the same with 1.
void FbxTexture::SetTranslation(double u, double v) { this->Translation.Set(FbxDouble3{{u, v, 0.0}}); }
void FbxTexture::SetRotation(double u, double v, double w) { this->Rotation.Set(FbxDouble3{{u, v, w}}); }
void FbxTexture::SetScale(double u, double v) { this->Scaling.Set(FbxDouble3{{u, v, 1.0}}); }
double FbxTexture::GetTranslationU() const { return this->Translation.Get()[0]; }
double FbxTexture::GetTranslationV() const { return this->Translation.Get()[1]; }
double FbxTexture::GetRotationU() const { return this->Rotation.Get()[0]; }
double FbxTexture::GetRotationV() const { return this->Rotation.Get()[1]; }
double FbxTexture::GetRotationW() const { return this->Rotation.Get()[2]; }
double FbxTexture::GetScaleU() const { return this->Scaling.Get()[0]; }
double FbxTexture::GetScaleV() const { return this->Scaling.Get()[1]; }

FbxVec4 FbxTexture::GetDefaultT() const
{
    FbxDouble3 t = this->Translation.Get();
    // The third component comes from the property and the fourth is fixed at 1, as in the two
    // methods below.
    return FbxVec4(t[0], t[1], t[2], 1.0);
}

FbxVec4 FbxTexture::GetDefaultR() const
{
    FbxDouble3 r = this->Rotation.Get();
    return FbxVec4(r[0], r[1], r[2], 1.0);
}

FbxVec4 FbxTexture::GetDefaultS() const
{
    FbxDouble3 s = this->Scaling.Get();
    return FbxVec4(s[0], s[1], s[2], 1.0);
}

bool FbxTexture::Equals(const FbxTexture& other) const
{
    // Names are compared without their trailing number. Wrap modes, blend mode, pivots, UV set and
    // the third components of translation and scaling take no part, so textures that differ only
    // there are equal.
    if (!SameBaseName(Name(), other.Name()))
        return false;
    // Plain == so a NaN never matches.
    if (!(GetTranslationU() == other.GetTranslationU() && GetTranslationV() == other.GetTranslationV()))
        return false;
    if (!(GetRotationU() == other.GetRotationU() && GetRotationV() == other.GetRotationV() &&
          GetRotationW() == other.GetRotationW()))
        return false;
    if (!(GetScaleU() == other.GetScaleU() && GetScaleV() == other.GetScaleV()))
        return false;
    if (!(GetDefaultAlpha() == other.GetDefaultAlpha()))
        return false;
    // Copy leaves cropping out, so a copy equals its source only if the cropping values happen to
    // agree.
    for (int32_t i = 0; i < 4; ++i)
        if (cropping_[i] != other.cropping_[i])
            return false;
    if (alphaSource_ != other.alphaSource_ || mappingType_ != other.mappingType_ ||
        planarNormal_ != other.planarNormal_)
        return false;
    // These properties are compared as stored codes, without translation through the use table.
    if (TextureTypeUse.Get() != other.TextureTypeUse.Get() || UVSwap.Get() != other.UVSwap.Get() ||
        PremultiplyAlpha.Get() != other.PremultiplyAlpha.Get())
        return false;
    // Exact comparison again, with no tolerance: 1.0 and 1.0000001 count as different.
    return uvScaling_[0] == other.uvScaling_[0] && uvScaling_[1] == other.uvScaling_[1] &&
           uvTranslation_[0] == other.uvTranslation_[0] && uvTranslation_[1] == other.uvTranslation_[1];
}
