#pragma once
// Bridge between animation curves and the legacy curve nodes of the FBX 5 and 6 formats: two
// handle types the readers and writers pass around, the process-wide time-warp table, the
// conversions between the two forms, and a few general tools over stacks and curves.
//
// Handles hold plain references and never own: whoever made a legacy node deletes it
// (CurveNodeHandle::Delete). Empty handles and null arguments give null, 0 or nothing.
//
// Split: anim_compat_handles.cpp (the two handles), anim_compat.cpp (conversions and queries),
// anim_compat_curves.cpp (takes, comparison and resampling of curves).

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "foundation/time.h"

#include <cstdint>

class CurveNode;
class FbxAnimCurve;
class FbxAnimCurveKFCurve;
class FbxAnimCurveNode;
class FbxAnimLayer;
class FbxAnimStack;
class FbxFieldStream;
class FbxObject;
class FbxPropertyRef;
class FbxSortedPtrMap;
class KFCurve;

class CurveNodeHandle {
public:
    CurveNodeHandle() = default;
    explicit CurveNodeHandle(CurveNode* node) : node_(node) {}

    void Set(CurveNode* node) { node_ = node; }
    void Clear() { node_ = nullptr; }
    CurveNode* Get() const { return node_; }
    bool IsEmpty() const { return node_ == nullptr; }

    static CurveNodeHandle Create(const char* name);
    // The node's legacy mirror (built when absent); empty for a null node.
    static CurveNodeHandle FromAnimCurveNode(FbxAnimCurveNode* node);
    // A "TimeWarp" node sharing the curve's keyframe curve; the node carries one extra use so
    // that releasing it as somebody's time warp never deletes it (CurveNodeHandle::Delete does).
    static CurveNodeHandle FromTimeWarpCurve(FbxAnimCurve* curve, const char* fallbackName);
    static CurveNodeHandle ReadNew(FbxFieldStream& stream);

    CurveNodeHandle ReadChannel(FbxFieldStream& stream, bool curveOption) const;
    [[nodiscard]] bool Retrieve(FbxFieldStream& stream) const;
    bool Store(FbxFieldStream& stream) const;

    const char* GetUserName() const;
    CurveNodeHandle GetTimeWarp() const;
    CurveNodeHandle GetLayer(int32_t layerId) const;
    int32_t GetChildCount() const;
    CurveNodeHandle GetChild(int32_t index) const;
    // Index -1: the node's own curve; otherwise child index's (null out of range).
    KFCurve* GetKFCurve(int32_t index) const;
    // The previous curve is kept (it usually belongs to an animation curve).
    void SetKFCurve(KFCurve* curve, int32_t index) const;
    CurveNodeHandle Find(const char* name) const;
    // Deletes the node; a leaf's curve is detached first because an animation curve owns it.
    void Delete();

private:
    CurveNode* node_ = nullptr;
};

class CurveHandle {
public:
    CurveHandle() = default;

    static CurveHandle FromKFCurve(KFCurve* curve);
    // Empty unless the object is an FbxAnimCurveKFCurve.
    static CurveHandle FromAnimCurve(FbxObject* object);

    void Clear();
    bool IsEmpty() const { return !curve_ && !animCurve_; }
    bool IsAnimCurve() const { return animCurve_ != nullptr; }

    float GetDefaultValue() const;
    void SetDefaultValue(double value) const;
    int32_t GetKeyCount() const;
    KFCurve* GetKFCurve() const;
    // The animation curve takes the keyframe curve; nothing for a wrapped keyframe curve.
    void SetKFCurve(KFCurve* curve) const;
    int32_t GetPreExtrapolation() const;
    int32_t GetPreExtrapolationCount() const;
    int32_t GetPostExtrapolation() const;
    int32_t GetPostExtrapolationCount() const;
    // Disposes of the animation curve or destroys the keyframe curve; the handle becomes empty.
    void Destroy();

private:
    KFCurve* curve_ = nullptr;
    FbxAnimCurveKFCurve* animCurve_ = nullptr;
};

// One take of AnimCompat::SplitStackByTakes.
struct AnimCompatTake {
    FbxText name;
    FbxTimeValue start;
    FbxTimeValue stop;
};

namespace AnimCompat {

// ---- Time-warp table (process-wide, unguarded; set for the length of one read or write) ----
void SetTimeWarpSet(FbxSortedPtrMap* map);
FbxSortedPtrMap* GetTimeWarpSet();

// ---- Conversions ----
// The animation curve's keyframe curve becomes a copy of the handle's, keys included.
void CopyCurve(FbxAnimCurve* curve, const CurveHandle& handle);
void ReleaseLegacyCurveNode(FbxAnimCurveNode* node);
// For each property of the object animated in the layer: a legacy node with layers is plotted
// into its base layer, then the rotation-conversion pass and (when switched on) the key reducer
// run; a node without layers is left as read.
void ConvertLegacyRotations(FbxObject* object, FbxAnimLayer* layer);
// Plots the layers of the node into its base layer over the animation span of the time warp
// (or of the node) at the legacy resample period. False when the plot was refused.
bool PlotLegacyLayers(CurveNode* node, CurveNode* timeWarp);
// Sets the handle's node's time warp to the table's node of the id the scene's time-warp set
// gives to the curve node's first curve.
void LinkTimeWarp(FbxAnimCurveNode* node, const CurveNodeHandle& handle, FbxSortedPtrMap* idTable);
// Connects the source property's curves, layer by layer, to the target property's curve nodes.
void ShareAnimation(const FbxPropertyRef& target, const FbxPropertyRef& source, FbxAnimStack* stack);

// ---- Queries ----
bool IsObjectAnimated(FbxObject* object);
// A null or empty channel name tests channel 0.
bool IsPropertyAnimated(FbxObject* object, const char* propertyName, const char* channelName);
FbxAnimLayer* GetLayerOfCurveNode(FbxAnimCurveNode* node, int32_t index);
FbxAnimStack* GetStackOfObject(FbxObject* object, int32_t index);

// ---- General tools (anim_compat_curves.cpp) ----
// 0 done, 1 nothing to do (null container, no takes, null stack), 2 a creation failed, 3 done
// but composite curve nodes were skipped; 0 too for a negative take count.
int32_t SplitStackByTakes(FbxObject* container, const AnimCompatTake* takes, int32_t takeCount,
                          FbxAnimStack* source, FbxDynArray<FbxAnimStack*>* stacks);
// Every comparison within 2^-52: default values, key times (seconds), values, interpolations,
// tangent modes of cubic keys, and the TCB parameters or user slopes those modes carry.
bool CurvesEqual(FbxAnimCurve* a, FbxAnimCurve* b);
// The resamplings do nothing for an empty span, a period under one tick, more samples than
// kLegacyMaxSamples (spans may come from files), or, when sampling into a second curve, the same
// curve on both sides.
void ResampleCurve(FbxAnimCurve& source, FbxAnimCurve& target, FbxTimeValue start, FbxTimeValue stop,
                   FbxTimeValue period, uint32_t interpolation, uint32_t tangentMode, bool endKey);
void ResampleCurveKeepTangents(FbxAnimCurve& source, FbxAnimCurve& target, FbxTimeValue start, FbxTimeValue stop,
                               FbxTimeValue period, bool endKey);
void ResampleCurveInPlace(FbxAnimCurve& curve, FbxTimeValue period, FbxTimeValue start, FbxTimeValue stop,
                          bool snap);

} // namespace AnimCompat
