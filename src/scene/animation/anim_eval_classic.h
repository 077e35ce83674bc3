#pragma once
// FbxAnimEvalClassic: the evaluator every scene uses. A node's local translation, rotation and
// scaling are the curve nodes of "Lcl Translation", "Lcl Rotation" and "Lcl Scaling" blended
// over the layers of the scene's current stack (the first used layer sets the value, later ones
// blend with their weight and mode), then limited; the matrices follow from the node's
// transform record. Any numeric property blends the same way, every layer with its weight.

#include "scene/animation/anim_evaluator.h"

#include <cstdint>

class FbxAnimStack;

// Blending of one layer's values v (k of them) into the accumulated r (n of them), weight w in
// 0..1, blend mode m (0 additive, 1 override, 2 override passthrough; any other changes
// nothing, or gives the zero rotation through quaternions).
void BlendComponents(double* r, int32_t n, const double* v, int32_t k, double w, int32_t m);
// Accumulation a: 0 through quaternions in rotation order o (needs three values on each side),
// 1 per channel.
void BlendRotation(double* r, int32_t n, const double* v, int32_t k, double w, int32_t m, int32_t a, int32_t o);
// Accumulation a: 0 multiplicative (signs are lost), 1 additive.
void BlendScaling(double* r, int32_t n, const double* v, int32_t k, double w, int32_t m, int32_t a);
// The number of layers of the stack (0 for null).
int32_t CountStackLayers(const FbxAnimStack* stack);

class FbxAnimEvalClassic : public FbxAnimEvaluator {
    FBX_OBJECT_DECLARE(FbxAnimEvalClassic, FbxAnimEvaluator)
public:
    // Null for a null container or one without a manager.
    static FbxAnimEvalClassic* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

    // True when the property has a curve node in the layer.
    bool HasCurveNodeInLayer(const FbxPropertyRef& property, FbxAnimLayer* layer);

protected:
    FbxAnimEvalClassic(FbxSdkManager* manager, const char* name) : FbxAnimEvaluator(manager, name) {}

    void EvaluateNodeTransform(AnimEvalNodeRecord& record, FbxNode* node, const FbxTimeValue& time, int32_t set,
                               bool applyTarget) override;
    void EvaluatePropertyValue(AnimEvalPropertyRecord& record, const FbxPropertyRef& property,
                               const FbxTimeValue& time) override;

private:
    enum BlendKind : int32_t { kBlendTranslation = 0, kBlendRotation = 1, kBlendScaling = 2 };

    void ComputeLocalTRS(AnimEvalNodeRecord& record, FbxNode* node, const FbxTimeValue& time, FbxAnimStack* stack,
                         const FbxTransform& transform);
    // parent: the parent's current record, or null for a root (or a parent on a looping chain).
    void ComputeGlobalTransform(AnimEvalNodeRecord& record, FbxNode* node, const FbxTimeValue& time, int32_t set,
                                bool applyTarget, const FbxTransform& transform, const AnimEvalNodeRecord* parent);
    // Global × inverse(parent global); the global itself without a parent.
    static void ComputeLocalTransform(AnimEvalNodeRecord& record, const AnimEvalNodeRecord* parent);
    void ApplyNodeLayer(FbxNode* node, FbxVec4& t, FbxVec4& r, FbxVec4& s, const FbxTimeValue& time,
                        FbxAnimLayer* layer, bool first, int32_t rotationOrder);
    // order is the rotation order for rotations, unused otherwise.
    void BlendLayerValues(double* values, int32_t n, const FbxPropertyRef& property, int32_t order,
                          const FbxTimeValue& time, FbxAnimLayer* layer, int32_t kind);
    // The curve node's channels at the time into the channel buffer; the channel count, or 0.
    int32_t EvaluateChannels(FbxAnimCurveNode* curveNode, const FbxTimeValue& time);
    FbxAffineMatrix44 LookAtRotation(FbxNode* node, const FbxVec4& position, const FbxTimeValue& time, int32_t set);
    static bool Grow(double*& buffer, int32_t& capacity, int32_t count);

    double* propertyValues_ = nullptr;
    int32_t propertyValuesCapacity_ = 0;
    double* channelValues_ = nullptr;
    int32_t channelValuesCapacity_ = 0;
};
