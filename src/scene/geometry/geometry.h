#pragma once
// FbxGeometry: the geometry that can be deformed. It adds to the geometry base its deformers
// (connected as sources, in connection order), an optional pivot matrix that can be baked into
// the points, and user shape properties. Meshes, NURBS, patches, curves and the procedural
// geometry derive from it.

#include "foundation/matrix.h"
#include "scene/geometry/geometry_base.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxDeformer;
class FbxReturnStatus;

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

    // The pivot, or the identity when none is set.
    FbxAffineMatrix44& GetPivot(FbxAffineMatrix44& out) const;
    void SetPivot(const FbxAffineMatrix44& pivot);
    // Bakes the pivot into the control points and, rotation only, into layer 0's normals.
    void ApplyPivot();

    // A "Number" property of that name with value 0 (animatable); true when it exists already.
    bool AddShapeProperty(const char* name);

protected:
    FbxGeometry(FbxSdkManager* manager, const char* name) : FbxGeometryBase(manager, name) {}

    // Rotates every direct normal of layer 0's normal element by the pivot's rotation.
    void RotateNormalsOfLayerZero(const FbxAffineMatrix44& pivot);
    // Copy's deformer step: this geometry's deformers leave it (disposed of unless another
    // geometry still uses them) and clones of the source's take their place.
    void ReplaceDeformersWithClonesOf(const FbxGeometry& source);

private:
    // Null while the pivot is the identity.
    FbxAffineMatrix44* pivot_ = nullptr;
};
