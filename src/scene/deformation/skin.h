#pragma once
// FbxSkin: the deformer that binds a geometry's control points to nodes (bones) through its
// clusters. It holds what applies to every cluster (deform accuracy, skinning type) and, for
// blended skinning, one blend weight per listed control point mixing linear and
// dual-quaternion results.
//
// Relations are connections: each cluster is a source of the skin; the skin is a source of the
// geometry it deforms. The skin does not own its clusters (the manager disposes of them).
//
// Blend weights are (control-point index, weight) pairs: the weight of point p is the one
// listed beside index p, not the p-th weight. GetBlendWeightsPerControlPoint does that lookup.

#include "scene/deformation/control_point_weights.h"
#include "scene/deformation/deformer.h"

#include <cstdint>

class FbxCluster;
class FbxGeometry;

class FbxSkin : public FbxDeformer {
    FBX_OBJECT_DECLARE(FbxSkin, FbxDeformer)
public:
    // Skinning types. Default has no name in files and deforms as linear.
    static constexpr int32_t kSkinningDefault = 0;
    static constexpr int32_t kSkinningLinear = 1;
    static constexpr int32_t kSkinningDualQuaternion = 2;
    static constexpr int32_t kSkinningBlend = 3;
    // "Linear", "DualQuaternion", "Blend"; null for any other type (default included).
    static const char* SkinningTypeName(int32_t type);
    // The type of a name compared without regard to case; default for anything else.
    static int32_t SkinningTypeFromName(const char* name);

    using FbxDeformer::Clone;
    FbxObject& Copy(const FbxObject& source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const override;
    void Compact() override { blendWeights_.Compact(); }
    void Construct(const FbxObject* source) override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetDeformerType() const override { return kTypeSkin; }

    void SetDeformAccuracy(double accuracy) { deformAccuracy_ = accuracy; }
    double GetDeformAccuracy() const { return deformAccuracy_; }
    void SetSkinningType(int32_t type) { skinningType_ = type; }
    int32_t GetSkinningType() const { return skinningType_; }

    // Moves the skin to the geometry (null only leaves the current one).
    bool SetGeometry(FbxGeometry* geometry);
    FbxGeometry* GetGeometry() const;

    bool AddCluster(FbxCluster* cluster);
    // The cluster when it was one of the skin's, else null. It is not destroyed.
    FbxCluster* RemoveCluster(FbxCluster* cluster);
    int32_t GetClusterCount() const;
    // In connection order; null out of range.
    FbxCluster* GetCluster(int32_t index);
    const FbxCluster* GetCluster(int32_t index) const;

    // Appends a blend weight for a control point; a negative index is ignored and the weight is
    // clamped to [0, 1].
    void AddControlPointIndex(int32_t index, double weight);
    int32_t GetControlPointIndicesCount() const { return blendWeights_.GetCount(); }
    // First elements (null when empty); the readers fill them through these after sizing.
    int32_t* GetControlPointIndices() { return blendWeights_.Indices(); }
    const int32_t* GetControlPointIndices() const { return blendWeights_.Indices(); }
    double* GetControlPointBlendWeights() { return blendWeights_.Weights(); }
    const double* GetControlPointBlendWeights() const { return blendWeights_.Weights(); }
    // Resizes both arrays (new pairs zero, capacity equal to the count, 0 frees them).
    bool SetControlPointIWCount(int32_t count);

    // Fills out[0..controlPointCount) with each point's blend weight: the weight listed beside
    // its index (the last one when listed twice), 0 for points not listed. Listed indices
    // outside [0, controlPointCount) are skipped. False for a null out or a negative count.
    bool GetBlendWeightsPerControlPoint(int32_t controlPointCount, double* out) const;

protected:
    FbxSkin(FbxSdkManager* manager, const char* name) : FbxDeformer(manager, name) {}

private:
    double deformAccuracy_ = 50.0;
    int32_t skinningType_ = kSkinningDefault;
    FbxControlPointWeights blendWeights_;
};
