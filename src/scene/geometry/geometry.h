#pragma once
// FbxGeometry: the geometry that can be deformed. It adds to the geometry base its deformers
// (connected as sources, in connection order), an optional pivot matrix that can be baked into
// the points, and user shape properties. Meshes, NURBS, patches, curves and the procedural
// geometry derive from it.

#include "foundation/dyn_array.h"
#include "foundation/matrix.h"
#include "foundation/text.h"
#include "scene/geometry/geometry_base.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxAnimCurve;
class FbxAnimLayer;
class FbxBlendShape;
class FbxBlendShapeChannel;
class FbxDeformer;
class FbxGeometryWeightedMap;
class FbxReturnStatus;
class FbxShape;

class FbxGeometry : public FbxGeometryBase {
    FBX_OBJECT_DECLARE(FbxGeometry, FbxGeometryBase)
public:
    // Deformer type codes (the deformer's kind by class): 1 skin, 2 blend shape, 3 vertex cache.
    static int32_t DeformerTypeOf(const FbxDeformer* deformer);

    ~FbxGeometry() override;
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    // Type 0 clones the deformers too (each recorded in the map when one is given); other types
    // are the object's clone, whose copy replaces the deformers.
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const;

    // Connects the deformer as a source: the number of deformers before the call, or -1 (null
    // deformer or failed connection).
    int32_t AddDeformer(FbxDeformer* deformer);
    // Disconnects (does not destroy) the index-th deformer; null with status 4 out of range.
    FbxDeformer* RemoveDeformer(int32_t index, FbxReturnStatus* status = nullptr);
    int32_t GetDeformerCount() const;
    // Type 0 counts every deformer.
    int32_t GetDeformerCount(int32_t type) const;
    FbxDeformer* GetDeformer(int32_t index, FbxReturnStatus* status = nullptr) const;
    // The index-th deformer of the type (0: any); null with status 1 when there is none.
    FbxDeformer* GetDeformer(int32_t index, int32_t type, FbxReturnStatus* status) const;

    // The map whose destination this geometry is (its first weighted-map source), or null; and
    // the maps whose source it is (its weighted-map destinations).
    FbxGeometryWeightedMap* GetSourceGeometryWeightedMap() const;
    int32_t GetDestinationGeometryWeightedMapCount() const;
    FbxGeometryWeightedMap* GetDestinationGeometryWeightedMap(int32_t index) const;

    // The pivot, or the identity when none is set.
    FbxAffineMatrix44& GetPivot(FbxAffineMatrix44& out) const;
    void SetPivot(const FbxAffineMatrix44& pivot);
    // Bakes the pivot into the control points and, rotation only, into layer 0's normals.
    void ApplyPivot();

    // A "Number" property of that name with value 0 (animatable); true when it exists already.
    bool AddShapeProperty(const char* name);

    // --- Blend-shape targets (geometry_shapes.cpp) ---------------------------------------------
    // Blend shapes are counted among the blend-shape deformers only, channels within their
    // blend shape, targets within their channel. Index errors give status 4.

    // Adds the shape as a target of that channel with the full weight percent; status 3 for a
    // null shape.
    bool AddShape(int32_t blendShapeIndex, int32_t channelIndex, FbxShape* shape, double percent = 100.0,
                  FbxReturnStatus* status = nullptr);
    // Disconnects every blend-shape deformer from the geometry.
    void ClearShape();
    // Every target of every channel of every blend shape.
    int32_t GetShapeCount() const;
    // That channel's target count, or -1.
    int32_t GetShapeCount(int32_t blendShapeIndex, int32_t channelIndex, FbxReturnStatus* status) const;
    FbxShape* GetShape(int32_t blendShapeIndex, int32_t channelIndex, int32_t shapeIndex,
                       FbxReturnStatus* status = nullptr);
    const FbxShape* GetShape(int32_t blendShapeIndex, int32_t channelIndex, int32_t shapeIndex,
                             FbxReturnStatus* status = nullptr) const;
    // The curve of the channel's "DeformPercent" in the layer (made when create is set); a null
    // layer gives status 1.
    FbxAnimCurve* GetShapeChannel(int32_t blendShapeIndex, int32_t channelIndex, FbxAnimLayer* layer,
                                  bool create = false, FbxReturnStatus* status = nullptr);
    // The channel's "DeformPercent": nothing happens, or 0, without that channel.
    void SetShapeChannelPercent(int32_t blendShapeIndex, int32_t channelIndex, double value);
    double GetShapeChannelPercent(int32_t blendShapeIndex, int32_t channelIndex) const;
    void SetChannelPercent(FbxBlendShapeChannel* channel, double value);
    double GetChannelPercent(const FbxBlendShapeChannel* channel) const;

    // Shape names for the oldest file format. Shape k counts every target of every channel of
    // every blend shape in order. Prepare renames the shapes (and their curve nodes in the first
    // layer of the named stack) to the short legacy names and keeps the names; Restore puts the
    // kept names back; Merge joins, after reading, a shape's animation stored under its long
    // legacy name into its own curve node.
    enum class LegacyShapeName : int32_t { Own, Short, Long };
    void PrepareLegacyShapeNames(const char* stackName);
    void RestoreLegacyShapeNames(const char* stackName);
    void ClearLegacyShapeNames();
    void MergeLegacyShapeAnimation(FbxAnimLayer* layer);
    int32_t GetLegacyShapeNameCount() const { return legacyOwnNames_.GetCount(); }
    // "" outside the kept names.
    const char* GetLegacyShapeName(int32_t shapeNumber, LegacyShapeName which) const;

protected:
    FbxGeometry(FbxSdkManager* manager, const char* name) : FbxGeometryBase(manager, name) {}

    // The blend-shape part of ApplyPivot: every target shape (each once) whose points stand
    // for the geometry's points takes the same transform.
    void ApplyPivotToShapes(const FbxAffineMatrix44& pivot);

    // Rotates every direct normal of layer 0's normal element by the pivot's rotation.
    void RotateNormalsOfLayerZero(const FbxAffineMatrix44& pivot);
    // Copy's deformer step: this geometry's deformers leave it (disposed of unless another
    // geometry still uses them) and clones of the source's take their place.
    void ReplaceDeformersWithClonesOf(const FbxGeometry& source);

private:
    // Null while the pivot is the identity.
    FbxAffineMatrix44* pivot_ = nullptr;
    // Kept by PrepareLegacyShapeNames, indexed by shape number.
    FbxDynArray<FbxText> legacyOwnNames_;
    FbxDynArray<FbxText> legacyShortNames_;
    FbxDynArray<FbxText> legacyLongNames_;
};
