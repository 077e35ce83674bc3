// The animation side of FbxPropertyRef: a property's evaluator, its curve nodes per layer and
// its curves. They live with the animation classes that answer them.

#include "manager/manager.h"
#include "object/object_filter.h"
#include "object/property_ref.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/scene.h"

namespace {

// The filter admits only FbxAnimLayer objects, which is what makes the static_cast valid. A null
// stack gives a null layer, which GetCurveNode accepts and answers with null.
FbxAnimLayer* FirstLayerOf(const FbxAnimStack* stack)
{
    if (!stack)
        return nullptr;
    return static_cast<FbxAnimLayer*>(
        stack->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxAnimLayer::ClassId), 0));
}

FbxAnimStack* FirstStackOf(const FbxScene* scene)
{
    return scene ? scene->MemberAtOf<FbxAnimStack>(0) : nullptr;
}

} // namespace

// Prefers the scene's evaluator; an object without a scene, or a scene without an evaluator, falls
// back to the manager's default one.
FbxAnimEvaluator* FbxPropertyRef::GetAnimEvaluator() const
{
    FbxObject* owner = GetOwner();
    if (!owner)
        return nullptr;
    if (FbxScene* scene = owner->GetScene())
        if (FbxAnimEvaluator* evaluator = scene->Evaluator())
            return evaluator;
    FbxSdkManager* manager = owner->OwningManager();
    FbxObject* fallback = manager ? manager->DefaultEvaluator() : nullptr;
    // The manager hands out a plain FbxObject, so its type is checked before the cast.
    return fallback && fallback->Is<FbxAnimEvaluator>() ? static_cast<FbxAnimEvaluator*>(fallback) : nullptr;
}

// The lookup goes through the evaluator, while creation goes through the layer. With create false
// the call changes nothing and returns null when no node is found.
FbxAnimCurveNode* FbxPropertyRef::GetCurveNode(FbxAnimLayer* layer, bool create) const
{
    if (!IsValid() || !GetOwner() || !layer)
        return nullptr;
    FbxAnimEvaluator* evaluator = GetAnimEvaluator();
    FbxAnimCurveNode* found = evaluator ? evaluator->GetPropertyCurveNode(*this, layer) : nullptr;
    if (!found && create)
        found = layer->CreateCurveNode(*this);
    return found;
}

FbxAnimCurveNode* FbxPropertyRef::GetCurveNodeOfStack(FbxAnimStack* stack, bool create) const
{
    FbxObject* owner = GetOwner();
    if (!IsValid() || !owner)
        return nullptr;
    FbxScene* scene = owner->GetScene();
    if (!scene)
        return nullptr;
    // Without a stack the scene's first one is used. If the scene has none, the null passes
    // through FirstLayerOf to GetCurveNode and ends as a null result.
    if (!stack)
        stack = FirstStackOf(scene);
    return GetCurveNode(FirstLayerOf(stack), create);
}

FbxAnimCurveNode* FbxPropertyRef::GetCurveNodeOfCurrentLayer(bool create) const
{
    FbxObject* owner = GetOwner();
    if (!IsValid() || !owner)
        return nullptr;
    FbxScene* scene = owner->GetScene();
    if (!scene)
        return nullptr;
    // A property of a layer is looked up on that layer itself, not on the layer of the current
    // stack.
    if (owner->Is<FbxAnimLayer>())
        return GetCurveNode(static_cast<FbxAnimLayer*>(owner), create);
    // The layer used is the first one of the current stack, or of the scene's first stack when no
    // stack is current.
    FbxAnimStack* stack = scene->CurrentAnimStack();
    if (!stack)
        stack = FirstStackOf(scene);
    return GetCurveNode(FirstLayerOf(stack), create);
}

// Asks the layer directly, without the lookup that GetCurveNode does first.
FbxAnimCurveNode* FbxPropertyRef::CreateCurveNode(FbxAnimLayer* layer) const
{
    return layer ? layer->CreateCurveNode(*this) : nullptr;
}

// Goes from layer to curve node to channel to curve. The create flag covers both the curve node
// and the curve, but not the channel: an unknown channel name gives null.
FbxAnimCurve* FbxPropertyRef::GetCurve(FbxAnimLayer* layer, const char* nodeName, const char* channelName,
                                       bool create) const
{
    if (!IsValid() || !layer || !nodeName || !*nodeName)
        return nullptr;
    FbxAnimCurveNode* curveNode = GetCurveNode(layer, create);
    if (!curveNode)
        return nullptr;
    const int32_t channel = curveNode->GetChannelIndex(channelName);
    if (channel < 0)
        return nullptr;
    if (FbxAnimCurve* curve = curveNode->GetCurve(channel, 0, nodeName))
        return curve;
    return create ? curveNode->CreateCurve(nodeName, channel) : nullptr;
}

// Without a layer the current one is tried. Both lookups pass create as false, so asking never
// adds a curve node.
bool FbxPropertyRef::IsAnimated(FbxAnimLayer* layer) const
{
    FbxAnimCurveNode* curveNode = layer ? GetCurveNode(layer, false) : GetCurveNodeOfCurrentLayer(false);
    return curveNode && curveNode->IsAnimated(false);
}
