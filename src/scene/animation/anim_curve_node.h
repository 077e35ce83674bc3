#pragma once
// FbxAnimCurveNode: ties animation curves to one animated property in one layer. Its channels
// are the child properties of the compound "d" (one per value component: "X", "Y", "Z" of a
// vector, the property's own name for a number), each with a static value; the curves of a
// channel are its FbxAnimCurve sources, the first of which animates it. A composite node has
// child curve nodes (sources of its root property) instead of channels.
//
// For the older formats and for quaternion interpolation of rotations a node builds on demand a
// legacy mirror (CurveNode) that borrows the keyframe curves of its animation curves; curves the
// mirror had to create for channels without one are owned by the mirror (owned-curve flags).

#include "foundation/dyn_array.h"
#include "foundation/time.h"
#include "object/object.h"

#include <cstdint>

class CurveNode;
class FbxAnimCurve;
class FbxAnimStack;
class FbxScene;

// TRS kinds of a curve node.
inline constexpr int32_t kAnimCurveNodeNoTRS = 0;
inline constexpr int32_t kAnimCurveNodeTranslation = 1;
inline constexpr int32_t kAnimCurveNodeRotation = 2;
inline constexpr int32_t kAnimCurveNodeScaling = 3;
inline constexpr int32_t kAnimCurveNodeQuaternion = 4;

// "Lcl Translation" -> "T", "Lcl Rotation" -> "R", "Lcl Scaling" -> "S", null -> "", any other
// name unchanged.
const char* MapTRSPropertyName(const char* name);

class FbxAnimCurveNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxAnimCurveNode, FbxObject)
public:
    static FbxAnimCurveNode* CreateInContainer(FbxObject* container, const char* name);
    // A node named after the property (mapped) in the scene, with one channel per component
    // holding the property's value; not connected to the property or to a layer.
    static FbxAnimCurveNode* CreateTypedCurveNode(const FbxPropertyRef& property, FbxScene* scene);

    // --- Channels -----------------------------------------------------------------------------
    int32_t GetChannelCount() const;
    // Below 0: the first channel; at or past the count: an invalid reference.
    FbxPropertyRef GetChannel(int32_t index) const;
    // Null: the first channel; "": invalid.
    FbxPropertyRef GetChannelByName(const char* name) const;
    // 0 for a null or empty name, -1 when no channel has that name.
    int32_t GetChannelIndex(const char* name) const;
    // "" outside the channels.
    FbxText GetChannelName(int32_t index) const;
    bool SetChannelValue(int32_t index, double value);
    float GetChannelValue(int32_t index, float defaultValue) const;
    float GetChannelValueByName(const char* name, float defaultValue) const;
    // Destroys the channels after the first component-count ones.
    bool TrimChannels();
    int32_t GetComponentCount() const { return componentCount_; }
    const FbxPropertyRef& ChannelsProperty() const { return channels_; }

    // --- Curves of channels -------------------------------------------------------------------
    // With prepend the curve goes before the channel's existing sources (it animates the channel).
    bool ConnectToChannel(FbxAnimCurve* curve, int32_t index, bool prepend = false);
    bool ConnectToChannelByName(FbxAnimCurve* curve, const char* name, bool prepend = false);
    bool DisconnectFromChannel(FbxAnimCurve* curve, int32_t index);
    // Of the node FindChild(nodeName) answers, or this one when none does.
    int32_t GetCurveCount(int32_t channel, const char* nodeName = nullptr) const;
    FbxAnimCurve* GetCurve(int32_t channel, int32_t index = 0, const char* nodeName = nullptr) const;
    // A new curve in this node's scene, linked to the channel of FindChild(nodeName), its
    // default the value of this node's channel of that index or name.
    FbxAnimCurve* CreateCurve(const char* nodeName, int32_t channel = 0);
    FbxAnimCurve* CreateCurveByChannelName(const char* nodeName, const char* channelName);
    static void SetCurveDefaultValue(FbxAnimCurve* curve, double value);

    // --- Queries ------------------------------------------------------------------------------
    // This node or the first node of its child tree whose (mapped) name is the (mapped) name,
    // whole names only; null for an empty name.
    FbxAnimCurveNode* FindChild(const char* name);
    int32_t GetChildCount() const;
    FbxAnimCurveNode* GetChild(int32_t index) const;
    bool IsComposite() const;
    bool IsAnimated(bool recursive = false) const;
    // Merges the key spans of the first curves here and below into span; true when any gave one.
    bool GetAnimationInterval(FbxTimeRange& span) const;
    // values must hold one double per channel.
    void EvaluateChannels(double* values, FbxTimeValue time);
    // False (nothing written) for a null array or one shorter than the channel count.
    bool Evaluate(double* values, int32_t length, FbxTimeValue time);

    int32_t GetTRSKind() const { return trsKind_; }
    void SetTRSKind(int32_t kind) { trsKind_ = kind; }
    void SetTRSKindFromProperty(const FbxPropertyRef& property);

    // --- Legacy mirror ------------------------------------------------------------------------
    // Builds the mirror when absent (unless refreshOnly) and rebuilds its curves from the
    // current channels; null without a mirror.
    CurveNode* AcquireLegacyCurveNode(bool refreshOnly = false);
    CurveNode* GetLegacyCurveNode() const { return legacy_; }
    void ReleaseLegacyCurveNode();
    // Takes the borrowed keyframe curves out of the mirror and empties it.
    void DetachLegacyCurves();
    void ClearCurveOwnedFlag(int32_t index);
    uint16_t GetQuaternionInterpolate() const { return quaternionMode_; }
    bool SetQuaternionInterpolate(uint16_t mode);
    bool SyncChannelValuesFromCurves();

    // --- Object operations --------------------------------------------------------------------
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;
    FbxObject& Copy(const FbxObject& source) override;
    bool ConnectNotify(const FbxConnectEvent& event) override;

protected:
    FbxAnimCurveNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    ~FbxAnimCurveNode() override;

private:
    // This node and every node below it, each once, depth first.
    void CollectTree(FbxDynArray<FbxAnimCurveNode*>& nodes);
    bool HasKeyedChannel() const;
    FbxAnimCurve* FirstCurveOf(const FbxPropertyRef& channel) const;
    FbxPropertyRef AddChannel(const char* name, const FbxPropertyType& type);
    void DetachLegacy(bool curvesAlive);
    CurveNode* LegacyChannel(int32_t index) const;

    uint8_t componentCount_ = 0;
    FbxPropertyRef channels_;
    CurveNode* legacy_ = nullptr;
    // Per mirror channel, when the mirror was built: 1 when the mirror created the keyframe
    // curve (and deletes it), and the animation curve whose keyframe curve it borrowed.
    uint8_t* ownedFlags_ = nullptr;
    FbxAnimCurve** borrowedFrom_ = nullptr;
    int32_t ownedFlagCount_ = 0;
    int32_t trsKind_ = kAnimCurveNodeNoTRS;
    uint16_t quaternionMode_ = 0;
    int32_t* hints_ = nullptr;
    int32_t hintCount_ = 0;
};

// Every curve of every channel of every curve node of every layer of the stack, in order (the
// array is emptied first; a null stack leaves it untouched).
void CollectAnimCurvesOfStack(FbxAnimStack* stack, FbxDynArray<FbxAnimCurve*>& curves);
// The same for the curve nodes animating the object's properties.
void CollectAnimCurvesOfObject(FbxObject* object, FbxAnimStack* stack, FbxDynArray<FbxAnimCurve*>& curves);
