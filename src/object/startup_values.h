#pragma once
// Process-wide constant values made before the entry function runs and read by many
// subsystems: predefined units, the axis-system arguments, texture channel names and data
// types, default vectors and matrices, the default pivot set's values and the triangulation
// tolerances. The scene types that consume some of them (FbxUnit, FbxAxes, FbxPivotSet) live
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
extern const FbxUnitRow PredefinedUnitTable[kFbxPredefinedUnitCount];
// Pointer to the table, read by the readers.
extern const FbxUnitRow* PredefinedUnitTablePointer;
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
extern const FbxAxesInitRow PredefinedAxesInitTable[kFbxPredefinedAxesCount];

// Texture channel codes 14 to 30: material property names and data types, index = code - 14.
constexpr int32_t kFbxTextureChannelCount = 17;
extern const char* const TextureChannelNames[kFbxTextureChannelCount];
// Copied at start from the built-in handles before registration fills them, and never
// assigned again: every entry stays the invalid data type for the whole run.
extern const FbxPropertyType TextureChannelDataTypes[kFbxTextureChannelCount];

extern const FbxVec4 OnesVector4;   // (1, 1, 1, 1)
extern const FbxVec4 OriginVector4; // (0, 0, 0, 1)
extern const FbxVec4 ZeroVector4;   // (0, 0, 0, 0)
extern const FbxMatrix44 IdentityMatrix44;

struct FbxTriangulationTolerances {
    double general;        // 1e-12
    double squaredLength;  // 1e-24
    double angleSinSquared; // sin^2(a), a = 1e-5 degree
    double angleCos;       // cos(a)
};
const FbxTriangulationTolerances& TriangulationTolerances();
