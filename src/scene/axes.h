#pragma once
// Axis system of a scene: which axis points up, which way is front, and the remaining
// (coordinate) axis whose sign carries the handedness. A plain value of six ints; the seven
// predefined systems are constants (no start-up code).
//
// Scene-wide conversion to another axis system (axis_conversion.cpp) leaves geometry alone: one
// signed-permutation matrix is carried by the nodes directly below a root (translation and its
// animation, pre-rotation, rotation offset, translation limits), the cameras and skin clusters
// of every node below it, and the poses.

#include "foundation/matrix.h"

#include <cstdint>

class FbxAnimCurve;
class FbxAnimCurveNode;
class FbxNode;
class FbxScene;

class FbxAxes {
public:
    static constexpr int kPredefinedCount = 7;
    // The process-wide default system: Y up, Z front, X coordinate axis, right-handed.
    static constexpr int kDefaultIndex = 3;

    constexpr FbxAxes() { Init(2, 2, 0); }
    constexpr FbxAxes(int up, int front, int coordSystem) { Init(up, front, coordSystem); }

    // up: ±1 (X), ±2 (Y), ±3 (Z); front: ±1 or ±2, the first or second of the two axes that are
    // not up, in X, Y, Z order; a negative value points the other way. coordSystem: 0
    // right-handed, anything else left-handed. Other up or front values (they come from files)
    // give the default system and false.
    constexpr bool Init(int up, int front, int coordSystem);
    void InitDefault() { *this = Predefined(kDefaultIndex); }
    // Index 0..6; any other index gives the default system.
    void InitPredefined(int index) { *this = Predefined(index); }
    static const FbxAxes& Predefined(int index);

    void Copy(const FbxAxes& other) { *this = other; }
    void Assign(const FbxAxes& other) { *this = other; }

    // All six fields equal.
    bool Equals(const FbxAxes& other) const;
    bool NotEquals(const FbxAxes& other) const { return !Equals(other); }
    bool operator==(const FbxAxes& other) const { return Equals(other); }
    bool operator!=(const FbxAxes& other) const { return !Equals(other); }

    // The arguments of Init back: 1, 2, 3 for an up axis X, Y, Z; 1 or 2 for the front axis;
    // 0 right-handed, 1 left-handed.
    int UpVector(int& sign) const;
    int FrontVector(int& sign) const;
    int CoordSystem() const;

    // The stored fields: axes 0 (X), 1 (Y), 2 (Z); signs +1 or -1.
    int UpAxis() const { return upAxis_; }
    int UpSign() const { return upSign_; }
    int FrontAxis() const { return frontAxis_; }
    int FrontSign() const { return frontSign_; }
    int CoordAxis() const { return coordAxis_; }
    int CoordSign() const { return coordSign_; }
    // Stores the fields as read from settings: an axis outside 0..2 becomes 0, a negative sign
    // -1 and any other sign +1.
    void SetFields(int upAxis, int upSign, int frontAxis, int frontSign, int coordAxis, int coordSign);

    // Maps (coordinate, up, front) components onto this system's axes: row 0 puts the
    // coordinate sign in the coordinate axis' column, row 1 the up sign in the up axis' column,
    // row 2 the front sign in the front axis' column.
    void GetMatrix(FbxAffineMatrix44& m) const;
    // Mat(this)·Mat(source)⁻¹: turns points of the source system into points of this one.
    FbxMatrix44 ConversionMatrix(const FbxAxes& source) const;

    // Re-expresses translation limits through a conversion matrix (a signed permutation, as
    // ConversionMatrix gives): each target axis takes the bounds and flags of the source axis
    // that maps onto it, negated and exchanged (minimum with maximum, flags included) when the
    // axis flips, so the limits keep describing the same region. The active bit is kept. A
    // matrix that is not a signed permutation leaves the limits unchanged and gives false.
    static bool ConvertLimits(FbxLimitsRecord& limits, const FbxMatrix44& conversion);

    // --- Scene conversion ------------------------------------------------------------------
    // Converts the scene from its axis system to this one; nothing (not even the settings)
    // when it already has it. False without scene or global settings.
    bool ConvertScene(FbxScene* scene) const;
    // The same for a scene whose content hangs under a conversion root node (IsFbxRootNode):
    // the root's own transform takes the conversion, its children keep theirs.
    bool ConvertSceneUnderRoot(FbxScene* scene, FbxNode* root) const;
    // Re-expresses the children of root, given in the source system, in this one (the settings
    // are not touched).
    bool ConvertChildren(FbxNode* root, const FbxAxes& source) const;
    // The common part: unless the root carries the rotation, its direct children take the
    // conversion in their translation (and its curves), pre-rotation, rotation offset and
    // translation limits; then cameras and clusters of every node below the root.
    bool ConvertSubtree(FbxNode* root, const FbxAxes& source, bool rootCarriesRotation) const;

    // w[this axis] := v[source axis] × sign product, for the up, front and coordinate axes.
    FbxVec4 ConvertVector(const FbxVec4& v, const FbxAxes& source) const;
    // Channels 0-2 of each curve node re-expressed; their first curves move to the channel of
    // the target axis, negated where that axis flips. A curve node listed twice is done once.
    void ConvertTranslationCurves(FbxAnimCurveNode* const* curveNodes, int32_t count, const FbxAxes& source) const;
    static void NegateCurveKeys(FbxAnimCurve* curve, double factor);
    static void AdjustPreRotation(FbxNode* node, const FbxMatrix44& conversion);
    static void AdjustRotationOffset(FbxNode* node, const FbxMatrix44& conversion);
    static void ConvertTranslationLimits(FbxNode* node, const FbxMatrix44& conversion);
    static void ConvertCamera(FbxNode* node, const FbxMatrix44& conversion);
    static void ConvertClusters(FbxNode* node, const FbxMatrix44& conversion);
    static void ConvertPoses(FbxScene* scene, const FbxMatrix44& conversion);

private:
    int32_t upAxis_ = 1;
    int32_t upSign_ = 1;
    int32_t frontAxis_ = 2;
    int32_t frontSign_ = 1;
    int32_t coordAxis_ = 0;
    int32_t coordSign_ = 1;
};

constexpr bool FbxAxes::Init(int up, int front, int coordSystem)
{
    const bool validUp = up != 0 && up >= -3 && up <= 3;
    const bool validFront = front != 0 && front >= -2 && front <= 2;
    if (!validUp || !validFront) {
        Init(2, 2, 0);
        return false;
    }
    upAxis_ = (up < 0 ? -up : up) - 1;
    upSign_ = up < 0 ? -1 : 1;
    // The two other axes in increasing order.
    const int others[2] = {upAxis_ == 0 ? 1 : 0, upAxis_ == 2 ? 1 : 2};
    const int frontIndex = (front < 0 ? -front : front) - 1;
    frontAxis_ = others[frontIndex];
    frontSign_ = front < 0 ? -1 : 1;
    coordAxis_ = others[1 - frontIndex];
    const int d = upAxis_ - frontAxis_;
    const bool adjacent = d == 1 || d == -1;
    coordSign_ = upSign_ * frontSign_ * (adjacent ? -1 : 1) * (d < 0 ? -1 : 1) * (coordSystem != 0 ? -1 : 1);
    return true;
}
