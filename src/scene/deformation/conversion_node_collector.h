#pragma once
// ConversionNodeCollector: the nodes below a root that a scene-wide conversion (units, axes)
// must touch, with the curve nodes of their "Lcl Translation", "Lcl Rotation" and
// "Lcl Scaling" in every animation stack of the scene. Nodes whose default attribute has an
// excluded attribute type are left out with their whole subtree.
//
// Walk modes: 0 the root's children, 1 every node below the root, 2 every node below the
// root's children except those SkipsNode rejects (their children are still visited).
//
// The walk keeps its own stack, so a hierarchy as deep as a file makes it never deepens the
// call stack.

#include "foundation/dyn_array.h"

#include <cstdint>

class FbxAnimCurveNode;
class FbxNode;
class FbxScene;

class ConversionNodeCollector {
public:
    static constexpr int32_t kModeChildren = 0;
    static constexpr int32_t kModeRecursive = 1;
    static constexpr int32_t kModeGrandchildren = 2;

    ConversionNodeCollector() = default;
    virtual ~ConversionNodeCollector() = default;
    ConversionNodeCollector(const ConversionNodeCollector&) = delete;
    ConversionNodeCollector& operator=(const ConversionNodeCollector&) = delete;

    // excluded holds excludedCount attribute type codes (null with a count of 0 excludes none).
    void CollectFromScene(FbxScene* scene, int32_t mode, int32_t excludedCount, const int32_t* excluded);
    void CollectChildren(FbxNode* root, int32_t mode, int32_t excludedCount, const int32_t* excluded);
    void Visit(FbxNode* node, int32_t mode, int32_t excludedCount, const int32_t* excluded);
    void CollectCurveNodes(FbxNode* node);
    // True for a node in a scene whose transform inherit type is not 2.
    bool SkipsNode(FbxNode* node) const;

    const FbxDynArray<FbxNode*>& Nodes() const { return nodes_; }
    const FbxDynArray<FbxAnimCurveNode*>& TranslationCurveNodes() const { return translationCurveNodes_; }
    const FbxDynArray<FbxAnimCurveNode*>& RotationCurveNodes() const { return rotationCurveNodes_; }
    const FbxDynArray<FbxAnimCurveNode*>& ScalingCurveNodes() const { return scalingCurveNodes_; }
    FbxNode* Root() const { return root_; }

private:
    static bool IsExcluded(const FbxNode* node, int32_t excludedCount, const int32_t* excluded);

    FbxDynArray<FbxAnimCurveNode*> translationCurveNodes_;
    FbxDynArray<FbxAnimCurveNode*> rotationCurveNodes_;
    FbxDynArray<FbxAnimCurveNode*> scalingCurveNodes_;
    FbxDynArray<FbxNode*> nodes_;
    FbxNode* root_ = nullptr;
};
