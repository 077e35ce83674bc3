#pragma once
// Process-wide constant values read by many subsystems: predefined units, the axis-system
// arguments, texture channel names and data types, default vectors and matrices and the
// triangulation tolerances. They are constant data or built on first use, so no start-up order
// matters. The scene types that consume some of them (FbxUnit, FbxAxes, FbxPivotSet) live
// with their subsystems; this header holds the data those types are built from.

#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "object/property_type.h"

#include <cstdint>

// {centimetres per unit, multiplier}, millimetre to mile.
struct FbxUnitRow {
    double scaleFactor;
    double multiplier;
};
constexpr int32_t kFbxPredefinedUnitCount = 9;
inline constexpr FbxUnitRow PredefinedUnitTable[kFbxPredefinedUnitCount] = {
    {0.1, 1.0},      {1.0, 1.0},   {10.0, 1.0},  {100.0, 1.0},    {100000.0, 1.0},
    {2.54, 1.0},     {30.48, 1.0}, {91.44, 1.0}, {160934.4, 1.0},
};
// Pointer to the table, read by the readers.
inline constexpr const FbxUnitRow* PredefinedUnitTablePointer = PredefinedUnitTable;
constexpr int32_t kFbxDefaultUnitIndex = 1; // centimetre

// FbxAxes::Init arguments {up axis, front axis, coordinate system} of the seven predefined
// axis systems (index 3 is the default; other indexes give index 3).
struct FbxAxesInitRow {
    int32_t up;
    int32_t front;
    int32_t coordinate;
};
constexpr int32_t kFbxPredefinedAxesCount = 7;
constexpr int32_t kFbxDefaultAxesIndex = 3;
inline constexpr FbxAxesInitRow PredefinedAxesInitTable[kFbxPredefinedAxesCount] = {
    {3, -2, 0}, {2, 2, 0}, {3, -2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 1}, {2, 2, 1},
};
// The row of a predefined index; every index outside 0..6 gives the default row.
inline const FbxAxesInitRow& PredefinedAxesInitRow(int32_t index)
{
    return PredefinedAxesInitTable[index >= 0 && index < kFbxPredefinedAxesCount ? index : kFbxDefaultAxesIndex];
}

// Texture channel codes 14 to 30: material property names and data types, index = code - 14.
constexpr int32_t kFbxTextureChannelCount = 17;
extern const char* const TextureChannelNames[kFbxTextureChannelCount];
// The built-in data type of each channel ("Diffuse", "DiffuseFactor", ... "VectorDisplacement").
inline constexpr FbxDataTypeIndex TextureChannelDataTypeIndexes[kFbxTextureChannelCount] = {
    FbxDataTypeIndex::Diffuse,      FbxDataTypeIndex::DiffuseFactor,      FbxDataTypeIndex::Emissive,
    FbxDataTypeIndex::EmissiveFactor, FbxDataTypeIndex::Ambient,          FbxDataTypeIndex::AmbientFactor,
    FbxDataTypeIndex::Specular,     FbxDataTypeIndex::SpecularFactor,     FbxDataTypeIndex::Shininess,
    FbxDataTypeIndex::NormalMap,    FbxDataTypeIndex::Bump,               FbxDataTypeIndex::Transparent,
    FbxDataTypeIndex::TransparencyFactor, FbxDataTypeIndex::Reflection,   FbxDataTypeIndex::ReflectionFactor,
    FbxDataTypeIndex::Displacement, FbxDataTypeIndex::VectorDisplacement,
};
// The data type of a channel: a view of the process-wide built-in handle, so it is valid from
// the data types' registration to their release (a copy made at start would stay invalid
// forever). Out-of-range indexes give the undefined (invalid) data type.
inline const FbxPropertyType& TextureChannelDataTypes(int32_t index)
{
    if (index < 0 || index >= kFbxTextureChannelCount)
        return FbxBuiltinDataType(FbxDataTypeIndex::Undefined);
    return FbxBuiltinDataType(TextureChannelDataTypeIndexes[index]);
}

inline constexpr FbxVec4 OnesVector4{1.0, 1.0, 1.0, 1.0};
inline constexpr FbxVec4 OriginVector4{0.0, 0.0, 0.0, 1.0};
inline constexpr FbxVec4 ZeroVector4{0.0, 0.0, 0.0, 0.0};
// Built on first use (the matrix type has no constant constructor).
const FbxMatrix44& IdentityMatrix44();

struct FbxTriangulationTolerances {
    double general;        // 1e-12
    double squaredLength;  // 1e-24
    double angleSinSquared; // sin^2(a), a = 1e-5 degree
    double angleCos;       // cos(a)
};
const FbxTriangulationTolerances& TriangulationTolerances();
