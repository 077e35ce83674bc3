// Converting a scene, or the children of one node, to another unit of length.

#include "scene/unit.h"

#include "foundation/dyn_array.h"
#include "foundation/matrix.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/conversion_support.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/conversion_node_collector.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/conversion_root.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cmath>

namespace {

constexpr double kSmallestScale = 2.220446049250313e-16; // 2^-52

// A numerator scale of at most 2^-52 in magnitude is lifted to ±2^-52 before a division.
double GuardedScale(double scale)
{
    if (std::fabs(scale) <= kSmallestScale)
        return scale > 0.0 ? kSmallestScale : -kSmallestScale;
    return scale;
}

bool IsUsableFactor(double v) { return std::isfinite(v) && v > 0.0; }

FbxDouble3 Scaled(const FbxDouble3& v, double x) { return FbxDouble3{{v[0] * x, v[1] * x, v[2] * x}}; }

FbxVec4 ScaledPoint(const FbxVec4& v, double x) { return FbxVec4(v[0] * x, v[1] * x, v[2] * x, v[3]); }

void ScaleProperty3(FbxMemberPropertyT<FbxDouble3>& property, double x) { property.Set(Scaled(property.Get(), x)); }

// The evaluator caches transforms by node and time; curves changed under it must not answer
// from that cache.
void ResetEvaluation(FbxScene* scene)
{
    if (FbxAnimEvaluator* evaluator = scene ? scene->Evaluator() : nullptr)
        evaluator->ResetEvaluationState();
}

void ScaleCurveKeys(FbxAnimCurve* curve, double x)
{
    if (curve && curve->KeyGetCount() > 0)
        curve->KeyScaleValueAndTangent(static_cast<float>(x));
}

} // namespace

// --- Factors ---------------------------------------------------------------------------------

double FbxUnit::FactorFrom(const FbxUnit& source) const { return GuardedScale(source.scaleFactor) / scaleFactor; }

bool FbxUnit::CanConvertFrom(const FbxUnit& source) const
{
    // A zero, negative or non-finite factor would collapse, mirror or poison everything it
    // scales.
    return IsValid() && source.IsValid() && IsUsableFactor(multiplier) && IsUsableFactor(FactorFrom(source));
}

// --- Scene level -----------------------------------------------------------------------------

bool FbxUnit::ConvertScene(FbxScene* scene, const FbxUnitConversionOptions& options) const
{
    FbxGlobalSettings* settings = scene ? scene->GlobalSettings() : nullptr;
    if (!settings)
        return false;
    const FbxUnit source = settings->SystemUnit();
    if (!CanConvertFrom(source))
        return false;
    if (NotEquals(source)) {
        FbxNode* root = scene->RootNode();
        ApplyMultiplier(root, true);
        if (!ConvertSubtree(root, source, false, options))
            return false;
        ScalePoses(scene, FactorFrom(source));
        settings->SetSystemUnit(*this);
    }
    // Written in every case, so a file tells which unit its content was made in.
    settings->SetOriginalSystemUnit(source);
    return true;
}

bool FbxUnit::ConvertSceneUnderRoot(FbxScene* scene, FbxNode* root, const FbxUnitConversionOptions& options) const
{
    FbxGlobalSettings* settings = scene ? scene->GlobalSettings() : nullptr;
    if (!settings || !IsFbxRootNode(root))
        return false;
    const FbxUnit source = settings->SystemUnit();
    if (!CanConvertFrom(source))
        return false;
    if (Equals(source))
        return true;
    const double x = FactorFrom(source);
    // The root's local transform becomes X times what it was, so a root that already carries a
    // conversion keeps it under this one.
    ScaleProperty3(root->lclTranslation, x);
    ScaleProperty3(root->lclScaling, x);
    ApplyMultiplier(root, false);
    if (!ConvertSubtree(root, source, true, options))
        return false;
    ScalePoses(scene, x);
    settings->SetSystemUnit(*this);
    return true;
}

bool FbxUnit::ConvertChildren(FbxNode* root, const FbxUnit& source, const FbxUnitConversionOptions& options) const
{
    return ConvertSubtree(root, source, false, options);
}

void FbxUnit::ApplyMultiplier(FbxNode* node, bool children) const
{
    if (!node || multiplier == 1.0 || !IsUsableFactor(multiplier))
        return;
    if (!children) {
        ScaleProperty3(node->lclScaling, multiplier);
        return;
    }
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        if (FbxNode* child = node->GetChild(i))
            ScaleProperty3(child->lclScaling, multiplier);
}

bool FbxUnit::ConvertSubtree(FbxNode* root, const FbxUnit& source, bool rootCarriesFactor,
                             const FbxUnitConversionOptions& options) const
{
    if (!root || !CanConvertFrom(source))
        return false;
    if (Equals(source))
        return true;
    const double x = FactorFrom(source);

    if (!rootCarriesFactor) {
        ConversionNodeCollector children;
        children.CollectChildren(root, ConversionNodeCollector::kModeChildren, 0, nullptr);
        const auto& scaling = children.ScalingCurveNodes();
        const auto& translation = children.TranslationCurveNodes();
        ScaleCurveNodes(scaling.begin(), scaling.GetCount(), x);
        ScaleCurveNodes(translation.begin(), translation.GetCount(), x);
        for (FbxNode* node : children.Nodes()) {
            ScaleProperty3(node->lclTranslation, x);
            ScaleProperty3(node->lclScaling, x);
            AdjustPivots(node, x);
            // Limits bound local values: only those of the nodes whose values take the factor
            // follow it, or the limits would clamp nodes further down to other places.
            if (options.RescaleLimits)
                ScaleLimits(node, x);
        }
    }
    if (options.RescaleRrsNodes) {
        // The nodes under the scaled ones whose inherit type leaves that scaling out.
        FbxDynArray<FbxNode*> cutOff;
        conversion_support::CollectCutOffRrsNodes(root, rootCarriesFactor, cutOff);
        const double factor = x * multiplier;
        for (FbxNode* node : cutOff)
            conversion_support::GiveScalingFactor(node, factor, options.RescaleLimits);
    }

    ConversionNodeCollector all;
    all.CollectChildren(root, ConversionNodeCollector::kModeRecursive, 0, nullptr);
    for (FbxNode* node : all.Nodes()) {
        if (options.RescaleClusters)
            ScaleClusters(node, x);
        if (options.RescaleLightIntensity)
            ScaleLightIntensity(node, x);
        if (options.RescaleLightAreas)
            ScaleLightAreaProperties(node, x);
        if (options.RescaleCameraClipPlanes)
            ScaleCameraClipPlanes(node, x);
    }
    ResetEvaluation(root->GetScene());
    return true;
}

// --- Helpers ---------------------------------------------------------------------------------

void FbxUnit::ScaleCurveNodes(FbxAnimCurveNode* const* curveNodes, int32_t count, double x)
{
    if (!curveNodes)
        return;
    for (int32_t n = 0; n < count; ++n) {
        FbxAnimCurveNode* curveNode = curveNodes[n];
        if (!curveNode)
            continue;
        // One curve node can be reached from several stacks or properties: scale it once.
        bool seen = false;
        for (int32_t k = 0; k < n && !seen; ++k)
            seen = curveNodes[k] == curveNode;
        if (seen)
            continue;
        for (int32_t channel = 0; channel < 3; ++channel) {
            if (channel >= curveNode->GetChannelCount())
                break;
            const FbxPropertyRef value = curveNode->GetChannel(channel);
            value.SetDouble(value.GetDouble() * x);
            ScaleCurveKeys(curveNode->GetCurve(channel, 0), x);
        }
    }
}

void FbxUnit::AdjustPivots(FbxNode* node, double x)
{
    // With translation and scaling times x the local transform is x times the old one when the
    // rotation pivot and offset scale with it and the scaling offset takes up what the unscaled
    // scaling pivot leaves: none of it depends on the animated rotation or scaling.
    if (!node)
        return;
    const int32_t set = FbxNode::kSourcePivot;
    const FbxVec4 rotationPivot = node->GetRotationPivot(set);
    const FbxVec4 rotationOffset = node->GetRotationOffset(set);
    const FbxVec4 scalingOffset = node->GetScalingOffset(set);
    const FbxVec4 scalingPivot = node->GetScalingPivot(set);
    const FbxVec4 newScalingOffset(scalingOffset[0] * x + scalingPivot[0] * (x - 1.0),
                                   scalingOffset[1] * x + scalingPivot[1] * (x - 1.0),
                                   scalingOffset[2] * x + scalingPivot[2] * (x - 1.0), scalingOffset[3]);
    node->SetRotationPivot(set, ScaledPoint(rotationPivot, x));
    node->SetRotationOffset(set, ScaledPoint(rotationOffset, x));
    node->SetScalingOffset(set, newScalingOffset);
}

void FbxUnit::ScaleLimits(FbxNode* node, double x) { conversion_support::ScaleLimits(node, true, true, x); }

void FbxUnit::ScaleClusters(FbxNode* node, double x)
{
    FbxAffineMatrix44 s;
    s.ScaleRows(FbxVec4(x, x, x, 1.0));
    conversion_support::PremultiplyClusterMatrices(node, s);
}

void FbxUnit::ScaleLightIntensity(FbxNode* node, double x)
{
    FbxNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    if (!attribute || !attribute->Is<FbxLight>())
        return;
    auto* light = static_cast<FbxLight*>(attribute);
    double f = 1.0;
    switch (light->decayType.Get()) {
    case 1:
        f = x;
        break;
    case 2:
        f = x * x;
        break;
    case 3:
        f = x * x * x;
        break;
    default:
        return;
    }
    FbxScene* scene = node->GetScene();
    if (f == 1.0 || !scene || !IsUsableFactor(f))
        return;
    for (int32_t s = 0; s < scene->MemberCountOf<FbxAnimStack>(); ++s) {
        FbxAnimStack* stack = scene->MemberAtOf<FbxAnimStack>(s);
        if (!stack)
            continue;
        for (int32_t l = 0; l < stack->MemberCountOf<FbxAnimLayer>(); ++l) {
            FbxAnimCurveNode* curveNode = light->intensity.GetCurveNode(stack->MemberAtOf<FbxAnimLayer>(l));
            if (!curveNode)
                continue;
            curveNode->SetChannelValue(0, static_cast<float>(curveNode->GetChannelValue(0, 0.0f) * f));
            ScaleCurveKeys(curveNode->GetCurve(0, 0), f);
        }
    }
}

void FbxUnit::ScaleLightAreaProperties(FbxNode* node, double x)
{
    FbxNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    if (!attribute || !attribute->Is<FbxLight>())
        return;
    static constexpr const char* kLengths[] = {"illuminanceAt",   "disc_radius",     "cylinder_radius",
                                               "sphere_radius",   "rectangle_width", "rectangle_length"};
    for (const char* name : kLengths) {
        const FbxPropertyRef property = attribute->FindProperty(name);
        if (property.IsValid())
            property.SetDouble(property.GetDouble() * x);
    }
    const FbxPropertyRef axis = attribute->FindProperty("cylinder_axis");
    if (axis.IsValid())
        axis.SetVector3(Scaled(axis.Get<FbxDouble3>(), x));
}

void FbxUnit::ScaleCameraClipPlanes(FbxNode* node, double x)
{
    FbxNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    if (!attribute || !attribute->Is<FbxCamera>())
        return;
    auto* camera = static_cast<FbxCamera*>(attribute);
    for (const FbxPropertyRef* plane : {&camera->nearPlane, &camera->farPlane})
        plane->SetDouble(plane->GetDouble() * x);
}

void FbxUnit::ScalePoses(FbxScene* scene, double x)
{
    if (!scene)
        return;
    FbxMatrix44 s;
    s[0][0] = s[1][1] = s[2][2] = x;
    FbxNode* root = scene->RootNode();
    for (int32_t p = 0; p < scene->PoseCount(); ++p) {
        FbxPose* pose = scene->PoseAt(p);
        if (!pose)
            continue;
        for (int32_t i = pose->GetCount() - 1; i >= 0; --i) {
            FbxPoseEntry* entry = pose->GetEntry(i);
            if (!entry)
                continue;
            FbxNode* node = entry->node;
            if (entry->local && !(node && node->GetParent() == root))
                continue;
            const FbxMatrix44 scaled = s.Multiply(entry->matrix);
            if (!node) {
                // An entry whose node is gone cannot be added again: keep it where it is.
                entry->matrix = scaled;
                entry->local = false;
                continue;
            }
            // Moved to the end, so entries not yet visited keep their indices.
            pose->Remove(i);
            pose->Add(node, scaled, false, true);
        }
    }
}
