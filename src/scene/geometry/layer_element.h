#pragma once
// Layer elements: one per-geometry attribute (normals, UVs, materials, ...) with its mapping and
// reference modes, a direct array of values and an index array into it. LayerElement is the base;
// the typed classes fix the value type and data type of each kind. Elements are owned by the
// container in whose owned list they stand (SetOwner); layers only refer to them.

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "object/property_type.h"
#include "scene/geometry/layer_data_array.h"

#include <cstdint>

class FbxByteStream;
class FbxLayerContainer;
class FbxObject;

// Element kind codes (1 to 13) and texture channels (14 to 30), shared by every query by kind.
struct LayerKind {
    enum : int32_t {
        Unknown = 0,
        Normal = 1,
        Binormal = 2,
        Tangent = 3,
        Material = 4,
        PolygonGroup = 5,
        UV = 6,
        VertexColor = 7,
        Smoothing = 8,
        VertexCrease = 9,
        EdgeCrease = 10,
        Hole = 11,
        UserData = 12,
        Visibility = 13,
        Diffuse = 14,
        DiffuseFactor = 15,
        Emissive = 16,
        EmissiveFactor = 17,
        Ambient = 18,
        AmbientFactor = 19,
        Specular = 20,
        SpecularFactor = 21,
        Shininess = 22,
        NormalMap = 23,
        Bump = 24,
        Transparent = 25,
        TransparencyFactor = 26,
        Reflection = 27,
        ReflectionFactor = 28,
        Displacement = 29,
        VectorDisplacement = 30,
        FirstKind = 1,
        LastKind = 13,
        FirstChannel = 14,
        LastChannel = 30,
        KindCount = 13,
        ChannelCount = 17,
    };
    static bool IsKind(int32_t code) { return code >= FirstKind && code <= LastKind; }
    static bool IsChannel(int32_t code) { return code >= FirstChannel && code <= LastChannel; }
};

class LayerElement {
public:
    FBX_HANDLER_ALLOCATED
    enum MappingMode : int32_t {
        NoMappingInformation = 0,
        ByVertice = 1,
        ByControlPoint = 1,
        ByPolygonVertex = 2,
        ByPolygon = 3,
        ByEdge = 4,
        AllSame = 5,
    };
    enum ReferenceMode : int32_t {
        Direct = 0,
        Index = 1,
        IndexToDirect = 2,
    };

    LayerElement(const LayerElement&) = delete;
    LayerElement& operator=(const LayerElement&) = delete;

    virtual bool Clear() { return true; }
    virtual ~LayerElement();
    // Leaves the current owner's list and joins the new owner's (when not null).
    virtual void SetOwner(FbxLayerContainer* container, int32_t instance = 0);
    virtual int64_t MemorySize() const { return 0; }
    virtual bool WriteContent(FbxByteStream& stream);
    virtual bool ReadContent(FbxByteStream& stream);
    // Creates the direct array of the data type's value type and the Integer index array.
    virtual bool AllocateArrays();

    // Leaves the owner's list and drops one holder; at none left the element is destroyed.
    void Release();
    // Spreads a by-polygon index array over the polygon vertices of the owning mesh (1 done or
    // nothing to do, 0 not possible, -1 unsupported pair of modes).
    int32_t ConvertIndexMapping(int32_t newMappingMode, FbxLayerDataArray* indexArray);

    int32_t GetMappingMode() const { return mappingMode_; }
    void SetMappingMode(int32_t mode) { mappingMode_ = mode; }
    int32_t GetReferenceMode() const { return referenceMode_; }
    void SetReferenceMode(int32_t mode) { referenceMode_ = mode; }
    const char* GetName() const { return name_.CStr(); }
    void SetName(const char* name) { name_ = FbxText(name ? name : ""); }
    const FbxPropertyType& GetDataType() const { return dataType_; }
    void SetDataType(const FbxPropertyType& type) { dataType_ = type; }
    FbxLayerContainer* GetOwner() const { return owner_; }
    int32_t GetOwnerCount() const { return ownerCount_; }
    void IncreaseOwnerCount() { ++ownerCount_; }
    FbxLayerDataArray* GetDirectArray() const { return directArray_; }
    FbxLayerDataArray* GetIndexArray() const { return indexArray_; }

    // The three mode tokens of the files; null for a value outside the tables.
    static const char* MappingModeToken(int32_t mode);
    static const char* ReferenceModeToken(int32_t mode);
    // The value of a token; -1 for an unknown or null token.
    static int32_t MappingModeFromToken(const char* token);
    static int32_t ReferenceModeFromToken(const char* token);

protected:
    LayerElement() = default;
    // The base content form (modes and name).
    bool WriteBase(FbxByteStream& stream);
    bool ReadBase(FbxByteStream& stream);
    void DeleteArrays();

    int32_t mappingMode_ = NoMappingInformation;
    int32_t referenceMode_ = Direct;
    FbxText name_;
    FbxPropertyType dataType_;
    FbxValueType valueType_ = FbxValueType::None; // of the direct array
    FbxLayerContainer* owner_ = nullptr;
    int32_t ownerCount_ = 0;
    FbxLayerDataArray* directArray_ = nullptr;
    FbxLayerDataArray* indexArray_ = nullptr;

    friend class FbxLayerContainer;
};

// The behaviour shared by every typed kind: arrays, clearing, content form, memory and copy.
class LayerElementTyped : public LayerElement {
public:
    bool Clear() override;
    int64_t MemorySize() const override;
    bool WriteContent(FbxByteStream& stream) override;
    bool ReadContent(FbxByteStream& stream) override;
    // Takes the arrays (as the source's reference mode says) and the two modes of the source.
    bool CopyFrom(LayerElement& source);

protected:
    LayerElementTyped() = default;
    // Makes the element: name, data type, arrays, owner. Deletes it and gives null on failure.
    static LayerElementTyped* Setup(LayerElementTyped* element, FbxLayerContainer* container, const char* name,
                                    FbxDataTypeIndex dataType);
    static LayerElementTyped* Setup(LayerElementTyped* element, FbxLayerContainer* container, const char* name,
                                    const FbxPropertyType& dataType, FbxValueType valueType);
};

class LayerElementNormal : public LayerElementTyped {
public:
    static LayerElementNormal* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementBinormal : public LayerElementTyped {
public:
    static LayerElementBinormal* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementTangent : public LayerElementTyped {
public:
    static LayerElementTangent* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementPolygonGroup : public LayerElementTyped {
public:
    static LayerElementPolygonGroup* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementUV : public LayerElementTyped {
public:
    static LayerElementUV* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementVertexColor : public LayerElementTyped {
public:
    static LayerElementVertexColor* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementSmoothing : public LayerElementTyped {
public:
    static LayerElementSmoothing* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementCrease : public LayerElementTyped {
public:
    static LayerElementCrease* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementHole : public LayerElementTyped {
public:
    static LayerElementHole* Create(FbxLayerContainer* container, const char* name);
};
class LayerElementVisibility : public LayerElementTyped {
public:
    static LayerElementVisibility* Create(FbxLayerContainer* container, const char* name);
};

// Texture objects of one channel, with a blend mode and an alpha.
class LayerElementTexture : public LayerElementTyped {
public:
    static LayerElementTexture* Create(FbxLayerContainer* container, const char* name);
    int64_t MemorySize() const override { return LayerElementTyped::MemorySize() + 12; }
    int32_t GetBlendMode() const { return blendMode_; }
    void SetBlendMode(int32_t mode) { blendMode_ = mode; }
    double GetAlpha() const { return alpha_; }
    void SetAlpha(double alpha) { alpha_ = alpha; }

private:
    LayerElementTexture() { referenceMode_ = IndexToDirect; }
    int32_t blendMode_ = 0;
    double alpha_ = 1.0;
};

// The material element's storage: an empty array reads the materials of the owner's node, and
// every write unlock gives the node its materials in the array's order.
class LayerElementMaterialStorage final : public FbxLayerArrayStorage {
public:
    LayerElementMaterialStorage() : FbxLayerArrayStorage(int32_t(sizeof(void*))) {}
    ~LayerElementMaterialStorage() override;
    void LockHook() override;
    void UnlockHook() override;

    FbxLayerContainer* owner = nullptr;
    int32_t instance = 0;
};

class LayerElementMaterial : public LayerElementTyped {
public:
    static LayerElementMaterial* Create(FbxLayerContainer* container, const char* name);
    void SetOwner(FbxLayerContainer* container, int32_t instance = 0) override;
    bool AllocateArrays() override;
    void SetOwnerInstance(int32_t instance) { SetOwner(owner_, instance); }
};

// Named, typed value arrays: the direct array holds one pointer per field to an owned array of
// the field's value type (Bool, Integer, Float or Number; null for any other type).
class LayerElementUserData : public LayerElementTyped {
public:
    static LayerElementUserData* Create(FbxLayerContainer* container, const char* name, int32_t id,
                                        const FbxDynArray<FbxPropertyType>& dataTypes,
                                        const FbxDynArray<const char*>& names);
    static LayerElementUserData* CreateCopy(FbxLayerContainer* container, LayerElementUserData& source);
    ~LayerElementUserData() override;

    bool Clear() override;
    int64_t MemorySize() const override;
    bool AllocateArrays() override;
    // The field values are owned pointers: they are written as the pointer bytes and, on
    // reading, consumed without replacing the element's own field arrays.
    bool ReadContent(FbxByteStream& stream) override;

    int32_t GetId() const { return id_; }
    int32_t GetFieldCount() const { return dataTypes_.GetCount(); }
    const FbxPropertyType& GetDataType(int32_t field) const;
    using LayerElement::GetDataType;
    const char* GetFieldName(int32_t field) const;
    // The field's value array; null outside the fields or for a field without array.
    FbxLayerDataArray* GetFieldArray(int32_t field) const;
    int32_t ResizeAllDirectArrays(int32_t n);

private:
    LayerElementUserData() = default;
    void DestroyFields();

    int32_t id_ = 0;
    FbxDynArray<FbxPropertyType> dataTypes_;
    FbxDynArray<FbxText*> names_;
};

// Creates an element of kind 1 to 13 (except 12) or a UV (isUV) / texture element for a channel.
LayerElement* CreateLayerElementOfKind(int32_t kind, bool isUV, FbxLayerContainer* container, const char* name);
