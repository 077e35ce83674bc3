/*
 * Describes a light entirely through a table of property rows and binds the resulting properties
 * to typed members. ConstructProperties lets the base class build its properties first, builds the
 * table's rows into an array of references, and hands each reference to its member. The Row
 * enumerators index both the table and that array, so the two orders must stay in step. The shadow
 * texture is not a table row: it is a connection on the root property, made and looked up by the
 * two methods at the end.
 */
#include "scene/node/light.h"

#include "object/object_filter.h"
#include "scene/property_table_builder.h"
#include "scene/shading/texture.h"

FBX_OBJECT_IMPLEMENT(FbxLight);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
// For settings that hold one value over time; the rows marked kAnimatable can carry curves.
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// An enumerator's value is the position of its row in kRows and of its reference in refs.
// Inserting one here without a row at the same place would bind every later member to the wrong
// property.
enum Row : int32_t {
    LightType,
    CastLight,
    DrawVolumetricLight,
    DrawGroundProjection,
    DrawFrontFacingVolumetricLight,
    Color,
    Intensity,
    InnerAngle,
    OuterAngle,
    Fog,
    DecayType,
    DecayStart,
    FileName,
    EnableNearAttenuation,
    NearAttenuationStart,
    NearAttenuationEnd,
    EnableFarAttenuation,
    FarAttenuationStart,
    FarAttenuationEnd,
    CastShadows,
    ShadowColor,
    AreaLightShape,
    LeftBarnDoor,
    RightBarnDoor,
    TopBarnDoor,
    BottomBarnDoor,
    EnableBarnDoor,
    // Must stay last, since it sizes both the table and the reference array.
    RowCount,
};

// Rows follow the order of Row. Too many rows do not compile, but too few do, and leave zeroed
// rows with a null name at the end. In the enum rows the default is a position in the list of
// choices, and these lists follow EType, EDecayType and EAreaLightShape: light type 0 is "Point
// Light", or ePoint. Reordering a list changes what stored numbers mean.
const FbxPropertyRow kRows[RowCount] = {
    {"LightType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember,
     "Point Light|Infinite Light|Spot Light|Area Light|Volume Light"},
    {"CastLightOnObject", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"DrawVolumetricLight", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"DrawGroundProjection", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"DrawFrontFacingVolumetricLight", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    // Reuses the base's "Color"; lights are white.
    {"Color", -1, Type::Color, Kind::Vector, {1, 1, 1}, nullptr, kAnimatable, nullptr},
    {"Intensity", -1, Type::Number, Kind::Number, {100}, nullptr, kAnimatable, nullptr},
    {"InnerAngle", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {"OuterAngle", -1, Type::Number, Kind::Number, {45}, nullptr, kAnimatable, nullptr},
    {"Fog", -1, Type::Number, Kind::Number, {50}, nullptr, kAnimatable, nullptr},
    {"DecayType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, "None|Linear|Quadratic|Cubic"},
    {"DecayStart", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {"FileName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"EnableNearAttenuation", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"NearAttenuationStart", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {"NearAttenuationEnd", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {"EnableFarAttenuation", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"FarAttenuationStart", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {"FarAttenuationEnd", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
    {"CastShadows", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ShadowColor", -1, Type::Color, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {"AreaLightShape", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, "Rectangle|Sphere"},
    {"LeftBarnDoor", -1, Type::Float, Kind::Number, {20}, nullptr, kAnimatable, nullptr},
    {"RightBarnDoor", -1, Type::Float, Kind::Number, {20}, nullptr, kAnimatable, nullptr},
    {"TopBarnDoor", -1, Type::Float, Kind::Number, {20}, nullptr, kAnimatable, nullptr},
    {"BottomBarnDoor", -1, Type::Float, Kind::Number, {20}, nullptr, kAnimatable, nullptr},
    {"EnableBarnDoor", -1, Type::Bool, Kind::Bool, {0}, nullptr, kAnimatable, nullptr},
};

// The rows that get limits after they are built, because FbxPropertyRow entries here carry none.
constexpr Row kBarnDoors[] = {LeftBarnDoor, RightBarnDoor, TopBarnDoor, BottomBarnDoor};
constexpr double kBarnDoorMin = -90.0;
constexpr double kBarnDoorMax = 90.0;

} // namespace

void FbxLight::ConstructProperties(bool forTemplate)
{
    // The base has to go first: the "Color" row reuses the property it creates and gives it the
    // light's white default.
    FbxNodeAttribute::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    // Fills refs in row order, so refs[Intensity] belongs to the row at position Intensity.
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    // Limits all four doors to -90 to 90; their default of 20 lies inside that range.
    for (Row door : kBarnDoors)
        refs[door].SetLimits(kBarnDoorMin, kBarnDoorMax);

    // The template argument has to suit the row's data type: enum rows are read as int32_t,
    // Type::Number as double, Type::Color as FbxDouble3. A new row needs its own line here, or its
    // member stays unbound.
    lightType = FbxPropertyT<int32_t>(refs[LightType]);
    castLight = FbxPropertyT<bool>(refs[CastLight]);
    drawVolumetricLight = FbxPropertyT<bool>(refs[DrawVolumetricLight]);
    drawGroundProjection = FbxPropertyT<bool>(refs[DrawGroundProjection]);
    drawFrontFacingVolumetricLight = FbxPropertyT<bool>(refs[DrawFrontFacingVolumetricLight]);
    // This member is declared by the base class; it is bound again here to the reference the
    // light's own row produced.
    color = FbxPropertyT<FbxDouble3>(refs[Color]);
    intensity = FbxPropertyT<double>(refs[Intensity]);
    innerAngle = FbxPropertyT<double>(refs[InnerAngle]);
    outerAngle = FbxPropertyT<double>(refs[OuterAngle]);
    fog = FbxPropertyT<double>(refs[Fog]);
    decayType = FbxPropertyT<int32_t>(refs[DecayType]);
    decayStart = FbxPropertyT<double>(refs[DecayStart]);
    fileName = FbxPropertyT<FbxText>(refs[FileName]);
    enableNearAttenuation = FbxPropertyT<bool>(refs[EnableNearAttenuation]);
    nearAttenuationStart = FbxPropertyT<double>(refs[NearAttenuationStart]);
    nearAttenuationEnd = FbxPropertyT<double>(refs[NearAttenuationEnd]);
    enableFarAttenuation = FbxPropertyT<bool>(refs[EnableFarAttenuation]);
    farAttenuationStart = FbxPropertyT<double>(refs[FarAttenuationStart]);
    farAttenuationEnd = FbxPropertyT<double>(refs[FarAttenuationEnd]);
    castShadows = FbxPropertyT<bool>(refs[CastShadows]);
    shadowColor = FbxPropertyT<FbxDouble3>(refs[ShadowColor]);
    areaLightShape = FbxPropertyT<int32_t>(refs[AreaLightShape]);
    // The doors are Type::Float rows and so are bound as float, unlike the cone angles, which are
    // double.
    leftBarnDoor = FbxPropertyT<float>(refs[LeftBarnDoor]);
    rightBarnDoor = FbxPropertyT<float>(refs[RightBarnDoor]);
    topBarnDoor = FbxPropertyT<float>(refs[TopBarnDoor]);
    bottomBarnDoor = FbxPropertyT<float>(refs[BottomBarnDoor]);
    enableBarnDoor = FbxPropertyT<bool>(refs[EnableBarnDoor]);
}

FbxTextList* FbxLight::GetTypeFlags() const
{
    const char* flags[] = {"Light"};
    return FbxNewTypeFlags(flags, 1);
}

void FbxLight::SetShadowTexture(FbxTexture* texture)
{
    // The link goes on the root property, which is where GetShadowTexture searches.
    RootProperty().LinkSource(texture);
}

FbxTexture* FbxLight::GetShadowTexture() const
{
    // The class filter passes over connected sources of other kinds, so index 0 means the first
    // texture and not the first source.
    FbxObject* source = RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxTexture::ClassId), 0);
    // The type is checked before the cast, and the same test turns an absent source into null.
    return source && source->Is<FbxTexture>() ? static_cast<FbxTexture*>(source) : nullptr;
}
