#pragma once
// LimitsUtility: the translation, rotation and scaling limits of one node in the terms of the
// older file formats (an auto switch, an enable switch, a default, a minimum and a maximum per
// kind, a rotation type, a rotation axis and an axis length), and the automatic limits computed
// from the node's place in its hierarchy. Everything lives in the node's transform record and
// its pivot set 0; the utility itself keeps only the axis length.
//
// Kinds: 0 translation, 1 rotation, 2 scaling. Setters ignore any other kind; getters answer
// as documented. A utility made over a null node changes nothing and answers the defaults.

#include "foundation/vector.h"

#include <cstdint>

class FbxNode;

class LimitsUtility {
public:
    enum Kind : int32_t { kTranslation = 0, kRotation = 1, kScaling = 2 };

    explicit LimitsUtility(FbxNode* node) : node_(node) {}

    // Active = not auto; turning auto off for rotation also limits only in rotation space.
    void SetAuto(int32_t kind, bool on);
    // True for another kind.
    bool GetAuto(int32_t kind) const;
    // A change sets or clears all six minimum and maximum bits together.
    void SetEnable(int32_t kind, bool enable);
    bool GetEnable(int32_t kind) const;
    // Translation and scaling: minimum and maximum both; rotation: the pre-rotation.
    void SetDefault(int32_t kind, const FbxVec4& value);
    FbxVec4 GetDefault(int32_t kind) const;
    void SetMin(int32_t kind, const FbxVec4& value);
    void SetMax(int32_t kind, const FbxVec4& value);
    // W = 1; (0, 0, 0, 0) for another kind.
    FbxVec4 GetMin(int32_t kind) const;
    FbxVec4 GetMax(int32_t kind) const;
    // Type 0 is the spheric rotation order, any other type Euler XYZ.
    void SetRotationType(int32_t type);
    int32_t GetRotationType() const;
    bool IsSphericRotation() const;
    // The post-rotation.
    void SetRotationAxis(const FbxVec4& axis);
    FbxVec4 GetRotationAxis() const;
    void SetAxisLength(double length) { axisLength_ = length; }
    double GetAxisLength() const { return axisLength_; }

    // Fills the records that are not active from node's hierarchy (callers pass the utility's
    // own node): translation and scaling from its local values, rotation as an orientation
    // towards the child the chain continues to, with pre- and post-rotation, axis length and
    // rotation order. Nothing for a null node, a node without parent, or all records active.
    void ComputeAutoLimits(FbxNode* node);
    // The local translation of the child the chain continues to (skeletons of the node's own
    // group, plain children, markers, then any child), or else FindFarthestControlPoint.
    static FbxVec4 FindContinuationDirection(FbxNode* node);
    // The control point farthest from the origin ((0, 0, 0, 0) when all lie on it); (0, 0, 0, 1)
    // without geometry or points.
    static FbxVec4 FindFarthestControlPoint(FbxNode* node);

private:
    FbxNode* node_;
    double axisLength_ = 1.0;
};
