#pragma once
// Data types: a named type for properties ("Lcl Translation", "Color", "Visibility") on top of
// one value type code. A data type is a handle with the form of a property reference: its own
// property table whose root property carries the name and either a value type code (base
// types) or the parent data type's table (derived types). Handles are plain values: they
// share the table and own nothing; FbxPropertyType::Release destroys the table.
//
// The 112 built-in data types live in process-wide handles (plus one undefined handle that is
// never set). They are invalid at start; the first manager's data-type registration creates
// them from FbxBuiltinDataTypeTable, in its order, and stores each into its handle
// (FbxBuiltinDataType); the last manager releases them. Data types are compared by handle
// (table and id), never by name.

#include "object/property_table.h"
#include "object/value_type.h"

#include <cstdint>

class FbxPropertyType {
public:
    FbxPropertyType() = default;
    explicit FbxPropertyType(const FbxPropertyRefCore& core) : core_(core) {}

    // A data type with a table of its own whose root has the name and code; invalid on
    // allocation failure.
    static FbxPropertyType CreateBase(const char* name, FbxValueType code);
    // A data type whose root refers to the parent's table; its code is the parent's.
    static FbxPropertyType CreateDerived(const char* name, const FbxPropertyType& parent);
    // Handles own nothing.
    void Destroy() {}
    // Destroys the table behind the data type (no connection unlinked, no owner told) and makes
    // this handle invalid; other copies must not be used afterwards.
    void Release();

    bool IsValid() const { return core_.IsValid(); }
    FbxValueType GetTypeCode() const; // None for the invalid data type
    const char* GetName() const;      // "" for the invalid data type
    FbxPropertyTable* GetTable() const { return core_.table; }
    const FbxPropertyRefCore& GetCore() const { return core_; }

    bool operator==(const FbxPropertyType& o) const { return core_ == o.core_; }
    bool operator!=(const FbxPropertyType& o) const { return core_ != o.core_; }

    // The process-wide handle of the code's built-in data type (-17 gives "Enum"); the undefined
    // data type for 0 and unknown codes. Returned by reference: callers see what registration
    // stored there.
    static const FbxPropertyType& FromTypeCode(FbxValueType code);
    // The type name written into FBX property records ("double", "ColorRGB", "event", ...).
    static const char* GetTypeName(const FbxPropertyType& type);

private:
    FbxPropertyRefCore core_;
};

// Indexes of the built-in data types, in registration order.
enum class FbxDataTypeIndex : int32_t {
    Byte, UByte, Short, UShort, UInteger, LongLong, ULongLong, HalfFloat, Bool, Integer, Float, Number,
    Vector2, Vector, Vector4, Matrix, Enum, StringList, Time, TimeCode, Reference, KString, CharPtr,
    Action, Event, Compound, Blob, Distance, DateTime, Color, ColorAndAlpha, Object, ReferenceProperty,
    Real, Translation, Rotation, Scaling, Quaternion, LclTranslation, LclRotation, LclScaling,
    LclQuaternion, MatrixTransformation, MatrixTranslation, MatrixRotation, MatrixScaling, Emissive,
    EmissiveFactor, Ambient, AmbientFactor, Diffuse, DiffuseFactor, NormalMap, Bump, Transparent,
    TransparencyFactor, Specular, SpecularFactor, Shininess, Reflection, ReflectionFactor, Displacement,
    VectorDisplacement, UnknownFactor, UnknownTexture, Url, XRefUrl, LayerElementUndefined,
    LayerElementNormal, LayerElementBinormal, LayerElementTangent, LayerElementMaterial,
    LayerElementTexture, LayerElementPolygonGroup, LayerElementUV, LayerElementVertexColor,
    LayerElementSmoothing, LayerElementCrease, LayerElementHole, LayerElementUserData,
    LayerElementVisibility, Intensity, ConeAngle, Fog, Shape, FieldOfView, FieldOfViewX, FieldOfViewY,
    OpticalCenterX, OpticalCenterY, Roll, CameraIndex, TimeWarp, Visibility, VisibilityInheritance,
    TranslationUV, ScalingUV, TextureRotation, HSB, Orientation, LookAt, Occlusion, Weight,
    IKReachTranslation, IKReachRotation, Presets, Statistics, Units, Warning, Web, TextLine, Alias,
    BuiltinCount, // 112
    Undefined = BuiltinCount,
};

struct FbxDataTypeRow {
    const char* name;
    FbxValueType code;
};

constexpr int32_t kFbxBuiltinDataTypeCount = 112;
// The registration table: name and base code of each built-in data type, in index order.
extern const FbxDataTypeRow FbxBuiltinDataTypeTable[kFbxBuiltinDataTypeCount];

// The process-wide handle of a built-in data type (Undefined: the handle that stays invalid).
FbxPropertyType& FbxBuiltinDataType(FbxDataTypeIndex index);

// File type names written beside properties, by data type.
struct FbxDataTypeFileName {
    FbxDataTypeIndex type;
    const char* fileName;
};
constexpr int32_t kFbxDataTypeFileNameCount = 40;
extern const FbxDataTypeFileName DataTypeFileNameTable[kFbxDataTypeFileNameCount];
