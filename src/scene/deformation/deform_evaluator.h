#pragma once
// DeformEvaluator: where a geometry's control points are at a time once its blend shapes and
// skins are applied. A short-lived object: construct, Init for a node and its geometry, run
// DeformBlendShapes (when there are channels) then DeformSkin on an array of points, destroy.
//
// Design
// - Every per-point buffer is sized once in Init, so the passes allocate no per-point memory
//   and cost O(points + influences) plus one matrix evaluation per cluster. Each pass walks
//   the sources of deformers, channels and targets once, and looks nodes up in the pose
//   through an index of its entries built once (a list of one channel's targets and that
//   index are all a pass allocates), so long lists stay linear.
// - Indices come from files: cluster entries, blend weights and target points are checked
//   against the point count before use; out-of-range entries are ignored.
// - Skinning types: default and linear blend matrices; dual quaternion blends rigid
//   transforms (no volume loss at twisted joints); blend mixes both by a per-point weight that
//   is looked up by control-point index.
// - Link modes of the first cluster: normalize divides by the weight sum, total-one fills the
//   missing weight with the undeformed point, additive chains each cluster's blend of identity
//   and its matrix.

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/time.h"
#include "foundation/vector.h"

#include <cstdint>

class DeformPoseIndex;
class FbxAnimLayer;
class FbxCluster;
class FbxGeometry;
class FbxNode;
class FbxPose;

class DeformEvaluator {
public:
    DeformEvaluator() = default;
    virtual ~DeformEvaluator() { Release(); }
    DeformEvaluator(const DeformEvaluator&) = delete;
    DeformEvaluator& operator=(const DeformEvaluator&) = delete;

    // False when the node or geometry is null, the geometry is not a source of the node, or the
    // node's scene has no current animation stack with a first layer. A second Init releases
    // the buffers of the first.
    bool Init(FbxNode* node, FbxGeometry* geometry);
    // points holds the point count given by Init.
    bool DeformBlendShapes(FbxVec4* points, const FbxTimeValue& time);
    // A null global matrix counts as identity; a null pose evaluates the nodes at the time.
    bool DeformSkin(FbxVec4* points, const FbxTimeValue& time, const FbxAffineMatrix44* globalMatrix = nullptr,
                    FbxPose* pose = nullptr);
    void Release();

    bool IsInitialised() const { return initialised_; }
    int32_t GetPointCount() const { return pointCount_; }
    FbxAnimLayer* GetAnimLayer() const { return layer_; }

    // The matrix that takes the geometry's points (bound with the mesh at global matrix
    // globalMatrix) along with the cluster's link at the time.
    FbxAffineMatrix44 ComputeClusterMatrix(FbxCluster* cluster, const FbxTimeValue& time,
                                           const FbxAffineMatrix44& globalMatrix, FbxPose* pose) const;

private:
    // The passes look nodes up in the pose through an index built once per pass.
    FbxAffineMatrix44 ClusterMatrix(FbxCluster* cluster, const FbxTimeValue& time,
                                    const FbxAffineMatrix44& globalMatrix, FbxPose* pose,
                                    const DeformPoseIndex* index) const;
    void LinearSkinning(FbxVec4* points, const FbxTimeValue& time, const FbxAffineMatrix44& globalMatrix,
                        FbxPose* pose, const DeformPoseIndex* index, int32_t linkMode);
    void DualQuaternionSkinning(FbxVec4* points, const FbxTimeValue& time, const FbxAffineMatrix44& globalMatrix,
                                FbxPose* pose, const DeformPoseIndex* index, int32_t linkMode);

    bool initialised_ = false;
    FbxNode* node_ = nullptr;
    FbxGeometry* geometry_ = nullptr;
    FbxAnimLayer* layer_ = nullptr;
    int32_t pointCount_ = 0;
    FbxVec4* workPoints_ = nullptr;
    FbxVec4* linearPoints_ = nullptr;
    FbxVec4* dualQuaternionPoints_ = nullptr;
    FbxAffineMatrix44* pointMatrices_ = nullptr;
    double* pointWeights_ = nullptr;
    FbxDualQuat* pointDualQuaternions_ = nullptr;
    double* blendWeights_ = nullptr;
};

// The node's geometric transform of pivot set 0 (identity for a null node).
FbxAffineMatrix44 GetGeometricMatrix(const FbxNode* node);
// The node's global matrix: from the pose when it holds the node (a local entry of a rest pose
// is taken relative to the parent's global matrix), else evaluated at the time.
FbxAffineMatrix44 GetGlobalPosition(FbxNode* node, const FbxTimeValue& time, FbxPose* pose = nullptr,
                                    const FbxAffineMatrix44* parentGlobalMatrix = nullptr);
// The 16 values of the pose entry unchanged.
FbxAffineMatrix44 GetPoseMatrix(FbxPose* pose, int32_t index);
