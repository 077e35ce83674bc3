#pragma once
// FbxBlendShapeChannel: one slider of a blend shape. Its target shapes are its FbxShape sources
// in connection order; the i-th full weight (the "DeformPercent" value at which the i-th target
// is reached exactly) belongs to the i-th target, so several targets make in-between shapes.
//
// Targets and full weights are kept in step: a target that joins by a plain connection (not
// through AddTargetShape) gets the full weight 100, and a target that leaves, however it is
// disconnected, takes its weight with it. Readers fill the weights before the connections are
// made, so their list is left as read.

#include "foundation/dyn_array.h"
#include "object/object.h"
#include "scene/deformation/sub_deformer.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxBlendShape;
class FbxShape;

class FbxBlendShapeChannel : public FbxSubDeformer {
    FBX_OBJECT_DECLARE(FbxBlendShapeChannel, FbxSubDeformer)
public:
    static FbxBlendShapeChannel* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    // Sub-deformer type code of blend-shape channels.
    static constexpr int32_t kSubDeformerType = 2;
    int32_t GetSubDeformerType() const override { return kSubDeformerType; }
    // The full weight a target gets when it joins without one.
    static constexpr double kDefaultFullWeight = 100.0;

    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    FbxObject& Copy(const FbxObject& source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override;
    // Clone type 0 clones the target shapes too and enters each (original, clone) pair into the
    // map when one is given.
    FbxObject* Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const override;
    FbxTextList* GetTypeFlags() const override;
    bool ConnectNotify(const FbxConnectEvent& event) override;

    // Moves the channel onto the blend shape (null only detaches). True when already there.
    bool SetBlendShapeDeformer(FbxBlendShape* blendShape);
    // The first FbxBlendShape destination, or null.
    FbxBlendShape* GetBlendShapeDeformer() const;

    // Appends the full weight, then connects the shape; false (nothing changed) when either fails.
    bool AddTargetShape(FbxShape* shape, double fullWeight = kDefaultFullWeight);
    // Disconnects the shape with its full weight: the shape when it was a target, else null.
    FbxShape* RemoveTargetShape(FbxShape* shape);
    int32_t GetTargetShapeCount() const;
    // Null outside 0 .. count - 1.
    FbxShape* GetTargetShape(int32_t index) const;
    // The last index of the shape among the targets, -1 when absent.
    int32_t GetTargetShapeIndex(const FbxShape* shape) const;

    // The first full weight (null when there is none). Holds GetFullWeightsCount() values, which
    // a file can make differ from the target count: index it through that count.
    double* GetTargetShapeFullWeights() { return fullWeights_.GetData(); }
    const double* GetTargetShapeFullWeights() const { return fullWeights_.GetData(); }
    int32_t GetFullWeightsCount() const { return fullWeights_.GetCount(); }
    // The full weight of the index-th target: 100 for a target without a stored weight, 0
    // outside the targets.
    double GetTargetShapeFullWeight(int32_t index) const;
    // Resizes the weight list (new entries 0, 0 frees it); false for a negative count or when
    // the memory cannot be had.
    bool SetFullWeightsCount(int32_t count);

    // "DeformPercent" back to 0, no weights, no targets.
    void Clear();

    // The channel's percentage (animatable).
    FbxPropertyT<double> deformPercent;

protected:
    FbxBlendShapeChannel(FbxSdkManager* manager, const char* name) : FbxSubDeformer(manager, name) {}

private:
    // The target index of the shape's first (else last) entry among the targets, -1 when absent.
    int32_t FindTarget(const FbxShape* shape, bool first) const;

    FbxDynArray<double> fullWeights_;
    // Set while this channel itself keeps weights and targets in step.
    bool managingTargets_ = false;
};
