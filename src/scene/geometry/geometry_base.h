#pragma once
// FbxGeometryBase: the common base of every geometry. It adds to the layer container the array
// of control points (four doubles each, W included), the bounding-box and visibility properties,
// and the look-ups of layer elements by kind across all layers.
//
// The control points are handed out as the array itself (GetControlPoints) so that readers,
// writers and the tool change them in place without copies. Counts are capped so that the
// points' byte size fits a 32-bit size: a count or index beyond kMaxControlPointCount is refused
// and leaves the array as it was.

#include "foundation/dyn_array.h"
#include "foundation/vector.h"
#include "scene/geometry/layer_container.h"

class FbxLayerDataArray;
class FbxTextList;

#include <cstdint>

class FbxGeometryBase : public FbxLayerContainer {
    FBX_OBJECT_DECLARE(FbxGeometryBase, FbxLayerContainer)
public:
    // 32 bytes a point: the largest count whose byte size fits in an int32.
    static constexpr int32_t kMaxControlPointCount = INT32_MAX / 32;
    // How far past the current count one set call may grow the points (or normals).
    static constexpr int32_t kGrowthChunk = 65536;

    FbxObject& Copy(const FbxObject& source) override;
    int32_t GetAttributeType() const override { return FbxAttributeUnknown; }
    void ConstructProperties(bool forTemplate) override;
    void ContentClear() override;
    // Point count, points (X, Y, Z, W doubles), layer count, then every layer's own form.
    bool ContentWriteTo(FbxByteStream& stream) override;
    bool ContentReadFrom(FbxByteStream& stream) override;

    // Trims the control-point storage to its count.
    virtual bool ShrinkStorage();

    // --- Control points -----------------------------------------------------------------------
    // Frees the points, then makes count zero points. False (nothing changed) for a negative or
    // too large count or failed allocation.
    virtual bool InitControlPoints(int32_t count);
    // Stores the point at index, growing the array to index + 1 (new points zero) when needed;
    // its room grows by doubling, so appending points one by one is linear.
    // A negative index, or one kGrowthChunk or more past the current count (or at or beyond
    // kMaxControlPointCount), changes nothing (false): one index from a file never sizes a
    // huge array. Make room for more first with InitControlPoints / SetControlPointCount.
    virtual bool SetControlPointAt(const FbxVec4& point, int32_t index);
    // The point at index, or (0, 0, 0, 0) outside 0..count-1.
    virtual FbxVec4 GetControlPointAt(int32_t index) const;
    virtual int32_t GetControlPointsCount() const { return controlPoints_.GetCount(); }
    // The first point (null when there are none); writable in place.
    virtual FbxVec4* GetControlPoints() { return controlPoints_.GetData(); }
    const FbxVec4* GetControlPoints() const { return controlPoints_.GetData(); }
    // Resizes keeping the existing points; new points are zero. A negative or too large count
    // changes nothing (false).
    virtual bool SetControlPointCount(int32_t count);
    // SetControlPointCount(count), then X, Y, Z of every point from xyz (3 * count doubles) in
    // one pass, without zero-filling storage that is written at once. W keeps its value in the
    // points that existed, 0 in the new ones. Refused as SetControlPointCount is.
    bool SetControlPointTriples(const double* xyz, int32_t count);
    // Object size + 32 bytes a point + the memory of every layer.
    virtual uint32_t GetMemoryUsage() const;

    // --- Layer elements by kind (LayerKind codes 1 to 13) ---------------------------------------
    // Gives every layer without an element of the kind a new one and returns the last made; a
    // new layer holds it when every layer had one. Null when nothing can be made.
    LayerElement* CreateElement(int32_t kind);
    // The n-th element of the kind over the layers in order, or null.
    LayerElement* GetElement(int32_t kind, int32_t n = 0) const;
    // Number of layers that hold an element of the kind.
    int32_t GetElementCount(int32_t kind) const;
    // Empties the first slot holding the element (neither released nor destroyed).
    bool RemoveElement(int32_t kind, const LayerElement* element);
    // UV elements of a channel (14 to 30; 0 means every channel in the queries).
    LayerElementUV* CreateElementUV(const char* name, int32_t channel = LayerKind::Diffuse);
    bool RemoveElementUV(const LayerElementUV* element);
    LayerElementUV* GetElementUV(int32_t n = 0, int32_t channel = 0) const;
    int32_t GetElementUVCount(int32_t channel = 0) const;
    LayerElementUV* GetElementUV(const char* name) const;
    void GetUVSetNames(FbxTextList& list) const;

#define FBX_GEOMETRY_ELEMENT_ACCESS(Name, Kind)                                                    \
    LayerElement##Name* CreateElement##Name()                                                      \
    {                                                                                              \
        return static_cast<LayerElement##Name*>(CreateElement(LayerKind::Kind));                   \
    }                                                                                              \
    bool RemoveElement##Name(LayerElement##Name* element) { return RemoveElement(LayerKind::Kind, element); } \
    LayerElement##Name* GetElement##Name(int32_t n = 0) const                                      \
    {                                                                                              \
        return static_cast<LayerElement##Name*>(GetElement(LayerKind::Kind, n));                   \
    }                                                                                              \
    int32_t GetElement##Name##Count() const { return GetElementCount(LayerKind::Kind); }
    FBX_GEOMETRY_ELEMENT_ACCESS(Normal, Normal)
    FBX_GEOMETRY_ELEMENT_ACCESS(Binormal, Binormal)
    FBX_GEOMETRY_ELEMENT_ACCESS(Tangent, Tangent)
    FBX_GEOMETRY_ELEMENT_ACCESS(Material, Material)
    FBX_GEOMETRY_ELEMENT_ACCESS(PolygonGroup, PolygonGroup)
    FBX_GEOMETRY_ELEMENT_ACCESS(VertexColor, VertexColor)
    FBX_GEOMETRY_ELEMENT_ACCESS(Smoothing, Smoothing)
    FBX_GEOMETRY_ELEMENT_ACCESS(Hole, Hole)
    FBX_GEOMETRY_ELEMENT_ACCESS(UserData, UserData)
    FBX_GEOMETRY_ELEMENT_ACCESS(Visibility, Visibility)
#undef FBX_GEOMETRY_ELEMENT_ACCESS
    LayerElementCrease* CreateElementVertexCrease() { return static_cast<LayerElementCrease*>(CreateElement(LayerKind::VertexCrease)); }
    LayerElementCrease* GetElementVertexCrease(int32_t n = 0) const { return static_cast<LayerElementCrease*>(GetElement(LayerKind::VertexCrease, n)); }
    int32_t GetElementVertexCreaseCount() const { return GetElementCount(LayerKind::VertexCrease); }
    LayerElementCrease* CreateElementEdgeCrease() { return static_cast<LayerElementCrease*>(CreateElement(LayerKind::EdgeCrease)); }
    LayerElementCrease* GetElementEdgeCrease(int32_t n = 0) const { return static_cast<LayerElementCrease*>(GetElement(LayerKind::EdgeCrease, n)); }
    int32_t GetElementEdgeCreaseCount() const { return GetElementCount(LayerKind::EdgeCrease); }

    // --- Normals, tangents, binormals -------------------------------------------------------------
    // Layer 0's normal element (made when missing): by control point with one zero normal per
    // point (count 0 or the point count), else by polygon vertex with count zero normals.
    bool InitNormals(int32_t count = 0);
    // Copies the source's layer-0 normal element into this geometry's layer 0.
    bool InitNormals(const FbxGeometryBase* source);
    bool InitTangents(int32_t count, int32_t layerIndex = 0, const char* name = "");
    bool InitBinormals(int32_t count, int32_t layerIndex = 0, const char* name = "");
    bool InitTangents(const FbxGeometryBase* source, int32_t layerIndex = 0);
    bool InitBinormals(const FbxGeometryBase* source, int32_t layerIndex = 0);
    // Layer 0's normal direct array (false, out null, without one) and index array (false also
    // in direct mode).
    bool GetNormals(FbxLayerDataArray** out) const;
    bool GetNormalsIndices(FbxLayerDataArray** out) const;
    bool GetTangents(FbxLayerDataArray** out, int32_t layerIndex = 0) const;
    bool GetBinormals(FbxLayerDataArray** out, int32_t layerIndex = 0) const;
    // The index arrays of that layer's tangent or binormal element; false when the element is
    // missing or direct.
    bool GetTangentsIndices(FbxLayerDataArray** out, int32_t layerIndex = 0) const;
    bool GetBinormalsIndices(FbxLayerDataArray** out, int32_t layerIndex = 0) const;
    // Without layer 0 nothing is stored.
    bool SetControlPointAndNormalAt(const FbxVec4& point, const FbxVec4& normal, int32_t index, bool searchNormal = false);
    // Stores the normal of control point index in layer 0's normal element (direct: grown to
    // the index; indexed: found or appended, then indexed).
    bool SetControlPointNormalAt(const FbxVec4& normal, int32_t index, bool searchNormal = false);

    // Sets "BBoxMin" and "BBoxMax" from X, Y, Z of the points ((0,0,0) twice without points).
    // Runs only while the content is loaded.
    void ComputeBBox();

    FbxPropertyRef bboxMin;
    FbxPropertyRef bboxMax;
    FbxPropertyRef primaryVisibility;
    FbxPropertyRef castShadow;
    FbxPropertyRef receiveShadow;

protected:
    FbxGeometryBase(FbxSdkManager* manager, const char* name) : FbxLayerContainer(manager, name) {}

    // Tangents and binormals share the normals' set-up.
    bool InitVectors(int32_t kind, int32_t count, int32_t layerIndex, const char* name);
    bool CopyVectorsFrom(int32_t kind, const FbxGeometryBase* source, int32_t layerIndex);

    FbxDynArray<FbxVec4> controlPoints_;
};
