/*
 * Holds the process-wide handles of the built-in data types and the tables that name them, and
 * translates between value type codes, handles and the type names written to files. The handles
 * start out invalid; registration fills them through the reference that FbxBuiltinDataType
 * returns, and the lookups here go through the same function, so their answers depend on whether
 * registration has run. Creating a data type wraps a property table core in a handle, and
 * releasing it destroys that table. FromTypeCode leads from a code to a handle; GetTypeName leads
 * from a handle to a name, by identity first and by code second.
 */
#include "object/property_type.h"

using VT = FbxValueType;
using DT = FbxDataTypeIndex;

// A row's position is its FbxDataTypeIndex, so rows may be added, moved or removed only together
// with their enumerators; TimeCode, for instance, is index 19 in both. The compiler rejects too
// many rows but not too few: the remainder would get null names. Several names share one code, as
// Color, Rotation and TimeCode share Vector, so a code alone does not identify a data type.
const FbxDataTypeRow FbxBuiltinDataTypeTable[kFbxBuiltinDataTypeCount] = {
    {"Byte", VT::Byte}, {"UByte", VT::UByte}, {"Short", VT::Short}, {"UShort", VT::UShort},
    {"UInteger", VT::UInteger}, {"LongLong", VT::LongLong}, {"ULongLong", VT::ULongLong},
    {"HalfFloat", VT::HalfFloat}, {"Bool", VT::Bool}, {"Integer", VT::Integer}, {"Float", VT::Float},
    {"Number", VT::Number}, {"Vector2", VT::Vector2}, {"Vector", VT::Vector}, {"Vector4", VT::Vector4},
    {"Matrix", VT::Matrix}, {"Enum", VT::Enum}, {"stringlist", VT::StringList}, {"Time", VT::Time},
    {"TimeCode", VT::Vector}, {"Reference", VT::Reference}, {"KString", VT::KString},
    {"charptr", VT::KString}, {"Action", VT::Bool}, {"event", VT::None}, {"Compound", VT::None},
    {"Blob", VT::Blob}, {"Distance", VT::Distance}, {"DateTime", VT::DateTime}, {"Color", VT::Vector},
    {"ColorAndAlpha", VT::Vector4}, {"object", VT::Reference}, {"ReferenceProperty", VT::Reference},
    {"Real", VT::Number}, {"Translation", VT::Vector}, {"Rotation", VT::Vector}, {"Scaling", VT::Vector},
    {"Quaternion", VT::Vector4}, {"Lcl Translation", VT::Vector}, {"Lcl Rotation", VT::Vector},
    {"Lcl Scaling", VT::Vector}, {"Lcl Quaternion", VT::Vector4}, {"Matrix Transformation", VT::Matrix},
    {"Matrix Translation", VT::Matrix}, {"Matrix Rotation", VT::Matrix}, {"Matrix Scaling", VT::Matrix},
    {"Emissive", VT::Vector}, {"EmissiveFactor", VT::Number}, {"Ambient", VT::Vector},
    {"AmbientFactor", VT::Number}, {"Diffuse", VT::Vector}, {"DiffuseFactor", VT::Number},
    {"NormalMap", VT::Vector}, {"Bump", VT::Number}, {"Transparent", VT::Vector},
    {"TransparencyFactor", VT::Number}, {"Specular", VT::Vector}, {"SpecularFactor", VT::Number},
    {"Shininess", VT::Number}, {"Reflection", VT::Vector}, {"ReflectionFactor", VT::Number},
    {"Displacement", VT::Vector}, {"VectorDisplacement", VT::Vector}, {"Unknown Factor", VT::Number},
    {"Unknown texture", VT::Vector}, {"Url", VT::KString}, {"XRefUrl", VT::KString},
    {"LayerElementUndefined", VT::None}, {"LayerElementNormal", VT::Vector4},
    {"LayerElementBinormal", VT::Vector4}, {"LayerElementTangent", VT::Vector4},
    {"LayerElementMaterial", VT::Reference}, {"LayerElementTexture", VT::Reference},
    {"LayerElementPolygonGroup", VT::Integer}, {"LayerElementUV", VT::Vector2},
    {"LayerElementVertexColor", VT::Vector4}, {"LayerElementSmoothing", VT::Integer},
    {"LayerElementCrease", VT::Number}, {"LayerElementHole", VT::Bool}, {"LayerElementUserData", VT::Reference},
    {"LayerElementVisibility", VT::Bool}, {"Intensity", VT::Number}, {"Cone angle", VT::Number},
    {"Fog", VT::Number}, {"Shape", VT::Number}, {"FieldOfView", VT::Number}, {"FieldOfViewX", VT::Number},
    {"FieldOfViewY", VT::Number}, {"OpticalCenterX", VT::Number}, {"OpticalCenterY", VT::Number},
    {"Roll", VT::Number}, {"Camera Index", VT::Integer}, {"TimeWarp", VT::Number}, {"Visibility", VT::Number},
    {"Visibility Inheritance", VT::Bool}, {"Translation UV", VT::Vector}, {"Scaling UV", VT::Vector},
    {"TextureRotation", VT::Vector}, {"HSB", VT::Vector}, {"Orientation", VT::Vector}, {"Look at", VT::Vector},
    {"Occlusion", VT::Number}, {"Weight", VT::Number}, {"IK Reach Translation", VT::Number},
    {"IK Reach Rotation", VT::Number}, {"Presets", VT::Enum}, {"Statistics", VT::KString},
    {"Units", VT::KString}, {"Warning", VT::KString}, {"Web", VT::KString}, {"TextLine", VT::KString},
    {"Alias", VT::Enum},
};

// Row order matters to GetTypeName, whose fallback takes the first row with a matching code. Color
// stands before TimeCode and Vector, so an unlisted type with the Vector code, such as "Lcl
// Translation", is written as "ColorRGB". Sorting the rows would change the names written for such
// types.
const FbxDataTypeFileName DataTypeFileNameTable[kFbxDataTypeFileNameCount] = {
    {DT::Byte, "Byte"},
    {DT::UByte, "UByte"},
    {DT::Short, "Short"},
    {DT::UShort, "UShort"},
    {DT::UInteger, "UInteger"},
    {DT::LongLong, "LongLong"},
    {DT::ULongLong, "ULongLong"},
    {DT::HalfFloat, "HalfFloat"},
    {DT::Action, "Action"},
    {DT::Bool, "bool"},
    {DT::Integer, "int"},
    {DT::Color, "ColorRGB"},
    {DT::ColorAndAlpha, "ColorRGBA"},
    {DT::Time, "KTime"},
    {DT::TimeCode, "KTimeCode"},
    {DT::Enum, "enum"},
    {DT::Number, "double"},
    {DT::Vector2, "Vector2D"},
    {DT::Vector, "Vector3D"},
    {DT::Vector4, "Vector4D"},
    {DT::ReferenceProperty, "ReferenceProperty"},
    {DT::KString, "KString"},
    {DT::Object, "object"},
    {DT::Event, "event"},
    {DT::StringList, "stringlist"},
    {DT::Float, "float"},
    {DT::CharPtr, "charptr"},
    {DT::Blob, "Blob"},
    {DT::Matrix, "matrix4x4"},
    {DT::Compound, "Compound"},
    {DT::Distance, "Distance"},
    {DT::Presets, "Presets"},
    {DT::Statistics, "Statistics"},
    {DT::Units, "Units"},
    {DT::Warning, "Warning"},
    {DT::DateTime, "DateTime"},
    {DT::Web, "Web"},
    {DT::TextLine, "TextLine"},
    {DT::Alias, "Alias"},
    {DT::VisibilityInheritance, "Visibility Inheritance"},
};

namespace {
// The extra slot at index 112 belongs to Undefined. Nothing may be stored there, because failed
// lookups hand it out as the invalid data type.
FbxPropertyType gHandles[kFbxBuiltinDataTypeCount + 1];
} // namespace

FbxPropertyType& FbxBuiltinDataType(FbxDataTypeIndex index)
{
    // Undefined has the value 112 and so reaches the spare slot by the same test that catches bad
    // indexes: 111 gives Alias, while 112 and -1 both give slot 112.
    auto i = static_cast<int32_t>(index);
    return gHandles[(i >= 0 && i < kFbxBuiltinDataTypeCount) ? i : kFbxBuiltinDataTypeCount];
}

FbxPropertyType FbxPropertyType::CreateBase(const char* name, FbxValueType code)
{
    // A core with a null table means that creation failed; the default handle returned then drops
    // whatever else the core holds.
    FbxPropertyRefCore core = FbxPropertyRefCore::CreateTyped(name, code);
    return core.table ? FbxPropertyType(core) : FbxPropertyType();
}

FbxPropertyType FbxPropertyType::CreateDerived(const char* name, const FbxPropertyType& parent)
{
    // The new root refers to the parent's table, so the parent has to outlive the derived type.
    FbxPropertyRefCore core = FbxPropertyRefCore::CreateDerived(name, parent.core_);
    return core.table ? FbxPropertyType(core) : FbxPropertyType();
}

void FbxPropertyType::Release()
{
    // The test lets Release run on a handle that was never created.
    if (core_.table)
        core_.DeleteProperty();
    // Built-in types have to be released through the reference from FbxBuiltinDataType; on a copy,
    // this reset would leave the process-wide handle pointing at the destroyed table.
    core_.Init();
}

FbxValueType FbxPropertyType::GetTypeCode() const { return core_.GetType(); }
const char* FbxPropertyType::GetName() const { return core_.GetName(); }

const FbxPropertyType& FbxPropertyType::FromTypeCode(FbxValueType code)
{
    // Undefined remains the answer for codes without a case, None among them. Where built-ins
    // share a code, the switch picks the one named like the code: Vector gives DT::Vector, not
    // Color or Translation.
    DT index = DT::Undefined;
    switch (code) {
    case VT::Byte: index = DT::Byte; break;
    case VT::UByte: index = DT::UByte; break;
    case VT::Short: index = DT::Short; break;
    case VT::UShort: index = DT::UShort; break;
    case VT::UInteger: index = DT::UInteger; break;
    case VT::LongLong: index = DT::LongLong; break;
    case VT::ULongLong: index = DT::ULongLong; break;
    case VT::HalfFloat: index = DT::HalfFloat; break;
    case VT::Bool: index = DT::Bool; break;
    case VT::Integer: index = DT::Integer; break;
    case VT::Float: index = DT::Float; break;
    case VT::Number: index = DT::Number; break;
    case VT::Vector2: index = DT::Vector2; break;
    case VT::Vector: index = DT::Vector; break;
    case VT::Vector4: index = DT::Vector4; break;
    case VT::Matrix: index = DT::Matrix; break;
    // Both codes lead to the Enum handle although a StringList data type exists, so going from
    // that type to its code and back ends at Enum.
    case VT::Enum:
    case VT::StringList: index = DT::Enum; break;
    case VT::KString: index = DT::KString; break;
    case VT::Time: index = DT::Time; break;
    case VT::Reference: index = DT::Reference; break;
    case VT::Blob: index = DT::Blob; break;
    case VT::Distance: index = DT::Distance; break;
    case VT::DateTime: index = DT::DateTime; break;
    default: break;
    }
    return FbxBuiltinDataType(index);
}

const char* FbxPropertyType::GetTypeName(const FbxPropertyType& type)
{
    // Identity comes first because types with equal codes can have different file names: Color and
    // Vector both carry the Vector code but are written as "ColorRGB" and "Vector3D".
    if (type.IsValid())
        for (const FbxDataTypeFileName& row : DataTypeFileNameTable)
            if (FbxBuiltinDataType(row.type) == type)
                return row.fileName;
    // A type without a row of its own is named by its code. Once the built-ins are registered, the
    // code None, which the invalid type also reports, meets Event first and gives "event".
    FbxValueType code = type.GetTypeCode();
    for (const FbxDataTypeFileName& row : DataTypeFileNameTable)
        if (FbxBuiltinDataType(row.type).GetTypeCode() == code)
            return row.fileName;
    // Reached when no listed handle has the code, as for a Number type while the built-in handles
    // are still unset and report None.
    return "unknown";
}
