/*
 * Evaluates animated node transforms and property values at a given time by blending the layers of
 * the scene's current animation stack. For a node, translation, rotation and scaling are blended
 * and limited first, then combined with the parent's record into a global matrix, from which the
 * local matrix is derived. A property goes through similar layer blending, but component by
 * component, and ends in the record's value holder. Both paths share one growing buffer for
 * channel values, which each curve node evaluation overwrites. With plus infinity as the time, or
 * no current stack, the static values are used.
 */
#include "scene/animation/anim_eval_classic.h"

#include "foundation/memory.h"
#include "foundation/quaternion.h"
#include "object/object_filter.h"
#include "object/value_holder.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/axes.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/node/transform.h"
#include "scene/scene.h"

#include <cmath>
#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxAnimEvalClassic);

namespace {

constexpr int64_t kAbsentTime = FbxTimeValue::kInfiniteTicks;
constexpr double kLookAtEpsilon = 1e-6;

FbxVec4 ToPoint(const FbxDouble3& d) { return FbxVec4(d[0], d[1], d[2]); }

FbxQuat EulerToQuat(const double* e, int32_t order)
{
    FbxAffineMatrix44 m;
    FbxRotationOrder(order).EulerToMatrix(m, FbxVec4(e[0], e[1], e[2], 0.0));
    return m.QuatFromRows();
}

// A layer is used for a node while it is not muted and holds at least one curve node.
bool UsedForNode(FbxAnimLayer* layer)
{
    return layer && !layer->Mute.Get() && layer->RootProperty().SourceObjectCountUnfiltered() > 0;
}

bool UsedForProperty(FbxAnimLayer* layer) { return layer && !layer->Mute.Get(); }

// Components of a value type that blends, or 0.
int32_t ComponentCount(FbxValueType type)
{
    const int32_t code = static_cast<int32_t>(type);
    // Codes 1 to 12 and Enum are handled as one number. A result of 0 makes EvaluatePropertyValue
    // return without touching the record.
    if ((code >= 1 && code <= 12) || type == FbxValueType::Enum)
        return 1;
    switch (type) {
    case FbxValueType::Vector2:
        return 2;
    case FbxValueType::Vector:
        return 3;
    case FbxValueType::Vector4:
        return 4;
    case FbxValueType::Matrix:
        return 16;
    default:
        return 0;
    }
}

} // namespace

// --- Blend table -------------------------------------------------------------------------------

void BlendComponents(double* r, int32_t n, const double* v, int32_t k, double w, int32_t m)
{
    if (!r || !v)
        return;
    for (int32_t i = 0; i < n && i < k; ++i) {
        // With r = 10, v = 4 and w = 0.5, additive gives 12, override 2 and passthrough 7.
        // Override scales v by the weight and drops r; only passthrough fades between the two. An
        // unknown mode leaves r as it is.
        switch (m) {
        case FbxAnimLayer::BlendAdditive:
            r[i] = w * v[i] + r[i];
            break;
        case FbxAnimLayer::BlendOverride:
            r[i] = w * v[i];
            break;
        case FbxAnimLayer::BlendOverridePassthrough:
            r[i] = w * v[i] + (1.0 - w) * r[i];
            break;
        default:
            break;
        }
    }
}

// Blends angles either one by one or as whole rotations. In the layer mode both triples become
// quaternions in order o, so three components are required; with fewer, or with an unknown
// accumulation mode, r is left alone.
void BlendRotation(double* r, int32_t n, const double* v, int32_t k, double w, int32_t m, int32_t a, int32_t o)
{
    if (!r || !v)
        return;
    if (a == FbxAnimLayer::RotationByChannel) {
        BlendComponents(r, n, v, k, w, m);
        return;
    }
    if (a != FbxAnimLayer::RotationByLayer || n < 3 || k < 3)
        return;
    FbxQuat q = EulerToQuat(r, o);
    const FbxQuat qv = EulerToQuat(v, o);
    switch (m) {
    case FbxAnimLayer::BlendAdditive:
        // Power(w) takes a fraction of the layer's turn: 90 degrees about one axis at weight 0.5
        // contributes 45.
        q = q.Multiply(qv.Power(w));
        break;
    case FbxAnimLayer::BlendOverride:
        q = qv.Power(w);
        break;
    case FbxAnimLayer::BlendOverridePassthrough:
        q = q.Slerp(qv, w);
        break;
    // Unlike BlendComponents, an unknown mode resets the rotation to zero here.
    default:
        q = FbxQuat::Identity();
        break;
    }
    FbxAffineMatrix44 matrix;
    matrix.SetRotationRowsQuat(q);
    // The angles are read back from a matrix, so whole turns are lost: 370 degrees about one axis
    // comes back as 10.
    const FbxVec4 e = FbxRotationOrder(o).MatrixToEuler(matrix);
    r[0] = e[0];
    r[1] = e[1];
    r[2] = e[2];
}

void BlendScaling(double* r, int32_t n, const double* v, int32_t k, double w, int32_t m, int32_t a)
{
    if (!r || !v)
        return;
    if (a == FbxAnimLayer::ScaleAdditive) {
        BlendComponents(r, n, v, k, w, m);
        return;
    }
    if (a != FbxAnimLayer::ScaleMultiply)
        return;
    for (int32_t i = 0; i < n && i < k; ++i) {
        // Weights act as exponents here: v = 4 at w = 0.5 gives a factor of 2. With r = 9,
        // additive gives 18, override 2 and passthrough 2 * 3 = 6. Absolute values are taken
        // because pow of a negative base with a fractional exponent is NaN, so the sign of a
        // mirrored scale is dropped. At weight 0 the factor is 1, even for v = 0.
        const double layer = std::pow(std::fabs(v[i]), w);
        switch (m) {
        case FbxAnimLayer::BlendAdditive:
            r[i] = layer * std::fabs(r[i]);
            break;
        case FbxAnimLayer::BlendOverride:
            r[i] = layer;
            break;
        case FbxAnimLayer::BlendOverridePassthrough:
            r[i] = layer * std::pow(std::fabs(r[i]), 1.0 - w);
            break;
        default:
            break;
        }
    }
}

int32_t CountStackLayers(const FbxAnimStack* stack)
{
    return stack ? stack->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxAnimLayer::ClassId)) : 0;
}

// --- Object ------------------------------------------------------------------------------------

void FbxAnimEvalClassic::Construct(const FbxObject* source)
{
    FbxAnimEvaluator::Construct(source);
    SetFlags(FbxObjectFlagSavable, false);
}

void FbxAnimEvalClassic::Destruct(bool recursive)
{
    FbxMemFree(propertyValues_);
    propertyValues_ = nullptr;
    propertyValuesCapacity_ = 0;
    FbxMemFree(channelValues_);
    channelValues_ = nullptr;
    channelValuesCapacity_ = 0;
    FbxAnimEvaluator::Destruct(recursive);
}

bool FbxAnimEvalClassic::Grow(double*& buffer, int32_t& capacity, int32_t count)
{
    // The capacity counts doubles and never shrinks here. When the allocation fails, the old
    // buffer and capacity stay as they were; when it succeeds the buffer may have moved, so
    // pointers taken into it earlier must not be kept.
    if (count <= capacity)
        return true;
    void* grown = FbxMemRealloc(buffer, static_cast<size_t>(count) * sizeof(double));
    if (!grown)
        return false;
    buffer = static_cast<double*>(grown);
    capacity = count;
    return true;
}

bool FbxAnimEvalClassic::HasCurveNodeInLayer(const FbxPropertyRef& property, FbxAnimLayer* layer)
{
    return GetPropertyCurveNode(property, layer) != nullptr;
}

// Returns the number of channels written to channelValues_, or 0 for no curve node, no channels or
// no memory. The next call overwrites the buffer, so a caller must use or save the values first.
int32_t FbxAnimEvalClassic::EvaluateChannels(FbxAnimCurveNode* curveNode, const FbxTimeValue& time)
{
    const int32_t k = curveNode ? curveNode->GetChannelCount() : 0;
    if (k <= 0 || !Grow(channelValues_, channelValuesCapacity_, k))
        return 0;
    curveNode->EvaluateChannels(channelValues_, time);
    return k;
}

// --- Nodes -------------------------------------------------------------------------------------

void FbxAnimEvalClassic::EvaluateNodeTransform(AnimEvalNodeRecord& record, FbxNode* node, const FbxTimeValue& time,
                                               int32_t set, bool applyTarget)
{
    // The destination pivots go into a copy: the node's own record keeps the source set.
    FbxTransform scratch;
    const FbxTransform* source = &node->EvaluationTransform(set, scratch);
    // "InheritType" as the property says now: readers write the property alone.
    const int32_t inheritType = node->inheritType.Get();
    if (inheritType != source->GetInheritType()) {
        // source points either at the node's own transform or at scratch; only the first case
        // needs a copy before the inherit type is changed.
        if (source != &scratch)
            scratch = *source;
        scratch.SetInheritType(inheritType);
        source = &scratch;
    }
    const FbxTransform& transform = *source;
    FbxScene* scene = EvaluatedScene();
    FbxAnimStack* stack = scene ? scene->CurrentAnimStack() : nullptr;
    // The order matters: the global matrix is built from the local values stored here, and the
    // local matrix from the finished global one.
    ComputeLocalTRS(record, node, time, stack, transform);
    // The parent's record is current before its children are filled: one look-up serves both.
    const AnimEvalNodeRecord* parent = ParentRecord(node, time, set, applyTarget);
    ComputeGlobalTransform(record, node, time, set, applyTarget, transform, parent);
    ComputeLocalTransform(record, parent);
    // This points at the node's own transform and not at source, which may be the local scratch
    // and ends with this call.
    record.transform = &static_cast<const FbxNode*>(node)->GetTransform();
    record.valid = 1;
}

void FbxAnimEvalClassic::ComputeLocalTRS(AnimEvalNodeRecord& record, FbxNode* node, const FbxTimeValue& time,
                                         FbxAnimStack* stack, const FbxTransform& transform)
{
    FbxVec4 t = ToPoint(node->lclTranslation.Get());
    FbxVec4 r = ToPoint(node->lclRotation.Get());
    FbxVec4 s = ToPoint(node->lclScaling.Get());

    if (stack && time.Get() != kAbsentTime) {
        const FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxAnimLayer::ClassId);
        const FbxPropertyRef& root = stack->RootProperty();
        const int32_t count = root.SourceObjectCount(filter);
        const FbxPropertyRef properties[3] = {node->lclTranslation.Ref(), node->lclRotation.Ref(),
                                              node->lclScaling.Ref()};
        bool animated[3] = {false, false, false};
        // A first pass only finds out which of the three are animated, stopping once all are,
        // because the starting values must be settled before a layer is applied.
        for (int32_t i = 0; i < count && !(animated[0] && animated[1] && animated[2]); ++i) {
            auto* layer = static_cast<FbxAnimLayer*>(root.SourceObjectAt(filter, i));
            if (!UsedForNode(layer))
                continue;
            for (int32_t p = 0; p < 3; ++p)
                animated[p] = animated[p] || HasCurveNodeInLayer(properties[p], layer);
        }
        // Animated values start from the neutral value of their accumulation: translation and
        // rotation from zero, scaling from one, so a node scaled only in a later layer keeps its
        // size instead of collapsing to nothing.
        if (animated[0])
            t = FbxVec4(0.0, 0.0, 0.0, 1.0);
        if (animated[1])
            r = FbxVec4(0.0, 0.0, 0.0, 1.0);
        if (animated[2])
            s = FbxVec4(1.0, 1.0, 1.0, 1.0);
        if (animated[0] || animated[1] || animated[2]) {
            const int32_t order = transform.GetRotationOrder().GetOrder();
            // first falls with the first used layer even if that layer has no curves for a given
            // property; a later layer then blends onto the neutral value. There, an additive
            // translation of 8 at weight 50 gives 4.
            bool first = true;
            for (int32_t i = 0; i < count; ++i) {
                auto* layer = static_cast<FbxAnimLayer*>(root.SourceObjectAt(filter, i));
                if (!UsedForNode(layer))
                    continue;
                ApplyNodeLayer(node, t, r, s, time, layer, first, order);
                first = false;
            }
        }
    }

    if (node->translationActive.Get())
        t = transform.GetTranslationLimits().Apply(t);
    if (node->rotationActive.Get()) {
        // The limits hold for the angles in the form the true argument selects, so the rotation is
        // converted to that form through a matrix, limited, and converted back.
        // ComputeGlobalTransform reads it in the form selected by false.
        if (transform.GetRotationSpaceForLimitOnly()) {
            FbxAffineMatrix44 m;
            transform.RotationToMatrix(m, r, false);
            FbxVec4 limited;
            transform.MatrixToRotation(limited, m, true);
            limited = transform.GetRotationLimits().Apply(limited);
            FbxAffineMatrix44 back;
            transform.RotationToMatrix(back, limited, true);
            transform.MatrixToRotation(r, back, false);
        } else {
            r = transform.GetRotationLimits().Apply(r);
        }
    }
    if (node->scalingActive.Get())
        s = transform.GetScalingLimits().Apply(s);

    record.localTranslation = t;
    record.localRotation = r;
    record.localScaling = s;
}

void FbxAnimEvalClassic::ApplyNodeLayer(FbxNode* node, FbxVec4& t, FbxVec4& r, FbxVec4& s, const FbxTimeValue& time,
                                        FbxAnimLayer* layer, bool first, int32_t rotationOrder)
{
    FbxVec4* targets[3] = {&t, &r, &s};
    const FbxPropertyRef properties[3] = {node->lclTranslation.Ref(), node->lclRotation.Ref(),
                                          node->lclScaling.Ref()};
    // p is also handed on as the blend kind, so the order translation, rotation, scaling in both
    // arrays has to match the kBlend constants.
    for (int32_t p = 0; p < 3; ++p) {
        if (first) {
            // The first layer sets the value: its weight and mode play no part.
            FbxAnimCurveNode* curveNode = GetPropertyCurveNode(properties[p], layer);
            const int32_t k = EvaluateChannels(curveNode, time);
            for (int32_t i = 0; i < k && i < 3; ++i)
                (*targets[p])[i] = channelValues_[i];
        } else {
            BlendLayerValues(targets[p]->Data(), 3, properties[p], rotationOrder, time, layer, p);
        }
    }
}

void FbxAnimEvalClassic::BlendLayerValues(double* values, int32_t n, const FbxPropertyRef& property, int32_t order,
                                          const FbxTimeValue& time, FbxAnimLayer* layer, int32_t kind)
{
    FbxAnimCurveNode* curveNode = GetPropertyCurveNode(property, layer);
    const int32_t k = EvaluateChannels(curveNode, time);
    if (k <= 0)
        return;

    int32_t mode = layer->BlendMode.Get();
    // A bypassed value type ignores the layer's own mode and is overridden instead.
    if (layer->GetBlendModeBypass(static_cast<int32_t>(property.GetValueType())))
        mode = FbxAnimLayer::BlendOverride;

    // Weights are percentages, so 25 becomes 0.25 below. An animated weight replaces the stored
    // one; if its curve node yields no channel, the stored one stays.
    double weight = layer->Weight.Get();
    if (FbxAnimCurveNode* weightNode = GetPropertyCurveNode(layer->Weight, layer)) {
        // The weight's own curve node overwrites the channel buffer: keep the layer's values.
        double own[16];
        // Sixteen doubles cover the largest value type handled, the matrix; further channels are
        // ignored.
        const int32_t kept = k < 16 ? k : 16;
        std::memcpy(own, channelValues_, static_cast<size_t>(kept) * sizeof(double));
        if (EvaluateChannels(weightNode, time) > 0)
            weight = channelValues_[0];
        // The copy goes through the member pointer, since evaluating the weight may have moved the
        // buffer.
        std::memcpy(channelValues_, own, static_cast<size_t>(kept) * sizeof(double));
    }
    weight /= 100.0;

    const int32_t channels = k < 16 ? k : 16;
    switch (kind) {
    case kBlendRotation:
        BlendRotation(values, n, channelValues_, channels, weight, mode, layer->RotationAccumulationMode.Get(), order);
        break;
    case kBlendScaling:
        BlendScaling(values, n, channelValues_, channels, weight, mode, layer->ScaleAccumulationMode.Get());
        break;
    default:
        BlendComponents(values, n, channelValues_, channels, weight, mode);
        break;
    }
}

void FbxAnimEvalClassic::ComputeGlobalTransform(AnimEvalNodeRecord& record, FbxNode* node, const FbxTimeValue& time,
                                                int32_t set, bool applyTarget, const FbxTransform& transform,
                                                const AnimEvalNodeRecord* parent)
{
    FbxAffineMatrix44 localRotation;
    transform.RotationToMatrix(localRotation, record.localRotation, false);
    FbxAffineMatrix44 localScaling;
    localScaling.SetScaling(record.localScaling);
    FbxVec4 pivoted;
    transform.ApplyPivotsToTranslation(pivoted, record.localTranslation, localRotation, localScaling);

    FbxAffineMatrix44 globalRotation = localRotation;
    FbxAffineMatrix44 scaleShear = localScaling;
    FbxVec4 globalTranslation = pivoted;
    if (parent) {
        const FbxAffineMatrix44& parentGlobal = parent->globalMatrix;
        FbxAffineMatrix44 parentRotation;
        // The parent's global matrix is split into a rotation and what remains, inverse rotation
        // times global, so that scale and shear can be combined apart from the rotation.
        parentRotation.SetRotationRowsQuat(parentGlobal.GetRotationQuat());
        const FbxAffineMatrix44 parentScaleShear = parentRotation.Inverse().Multiply(parentGlobal);
        globalRotation = parentRotation.Multiply(localRotation);
        transform.ComputeGlobalScaleShear(scaleShear, parentScaleShear, localScaling, localRotation,
                                          parent->localScaling);
        // The position goes through the parent's full matrix, so the parent's scale and shear move
        // the child whatever scaleShear came out as above.
        globalTranslation = parentGlobal.TransformPoint(pivoted);
    }
    // Aiming replaces the whole global rotation, the parent's share included. It needs the global
    // position, so it comes after the translation, while scaleShear is kept as computed without
    // the aim.
    if (applyTarget && node->GetLookAtNode())
        globalRotation = LookAtRotation(node, globalTranslation, time, set);

    transform.ComposeGlobalMatrix(record.globalMatrix, globalTranslation, globalRotation, scaleShear);
}

void FbxAnimEvalClassic::ComputeLocalTransform(AnimEvalNodeRecord& record, const AnimEvalNodeRecord* parent)
{
    // Taken from the two globals rather than composed from the node's own values: under a
    // non-uniformly scaled parent, inherit types 0 (for a rotated child) and 2 make a global
    // that the node's own composition followed by the parent's global does not reproduce.
    record.localMatrix = parent ? parent->globalMatrix.Inverse().Multiply(record.globalMatrix) : record.globalMatrix;
}

FbxAffineMatrix44 FbxAnimEvalClassic::LookAtRotation(FbxNode* node, const FbxVec4& position, const FbxTimeValue& time,
                                                     int32_t set)
{
    // A target being evaluated right now (it sits on the chain below this node) is not
    // evaluated again from here.
    auto positionOf = [&](FbxNode* other, FbxVec4& out) {
        const AnimEvalNodeRecord* existing = Cache() ? Cache()->FindNodeRecord(other) : nullptr;
        if (existing && existing->pending)
            return false;
        const AnimEvalNodeRecord* r = GetNodeEvaluationState(other, time, set, false, false);
        if (!r)
            return false;
        out = r->globalMatrix.GetTranslation();
        return true;
    };

    FbxVec4 target;
    if (!positionOf(node->GetLookAtNode(), target))
        target = position;
    FbxVec4 dir(target[0] - position[0], target[1] - position[1], target[2] - position[2], 0.0);
    dir.Normalize();

    // alt replaces up when the aim runs parallel to it. Without an up node it lies on Z with the
    // sign of the aim: looking straight up gives (0,0,1) and straight down (0,0,-1).
    FbxVec4 alt(0.0, 0.0, 0.0, 0.0);
    FbxVec4 up;
    FbxVec4 upPosition;
    if (FbxNode* upNode = node->GetUpVectorNode(); upNode && positionOf(upNode, upPosition)) {
        up = FbxVec4(upPosition[0] - position[0], upPosition[1] - position[1], upPosition[2] - position[2], 0.0);
    } else {
        up = FbxVec4(0.0, 1.0, 0.0, 0.0);
        alt = FbxVec4(0.0, 0.0, dir[1], 0.0);
        FbxScene* scene = node->GetScene();
        const FbxGlobalSettings* settings = scene ? scene->GlobalSettings() : nullptr;
        // In a scene with other axes, up and alt are both turned by the axis matrix. The dot
        // product then supplies the sign that dir[1] supplies for plain Y up.
        if (settings) {
            FbxAffineMatrix44 axes;
            settings->CachedAxisSystem().GetMatrix(axes);
            if (!axes.IsIdentity(1e-6)) {
                up = axes.TransformPoint(FbxVec4(0.0, 1.0, 0.0, 0.0));
                const double d = up.DotProduct(dir);
                alt = axes.TransformPoint(FbxVec4(0.0, 0.0, d, 0.0));
            }
        }
    }
    // A near-zero cross product means that the aim and up are parallel and give no side axis.
    FbxVec4 side = dir.CrossProduct(up);
    if (side.Length() < kLookAtEpsilon)
        up = alt;
    up.Normalize();
    // up is rebuilt from side and dir so that the three axes are at right angles; the given up
    // only chooses the roll around the aim.
    side = dir.CrossProduct(up);
    up = side.CrossProduct(dir);
    up.Normalize();
    side.Normalize();

    // The rows are the images of the X, Y and Z axes, so X is the axis that points at the target.
    // Aiming along X with Y up gives the identity.
    FbxAffineMatrix44 look;
    look.SetRow(0, FbxVec4(dir[0], dir[1], dir[2], 0.0));
    look.SetRow(1, FbxVec4(up[0], up[1], up[2], 0.0));
    look.SetRow(2, FbxVec4(side[0], side[1], side[2], 0.0));
    FbxAffineMatrix44 post;
    post.SetRotationRows(node->GetPostTargetRotation());
    // Apply the post-target rotation, then the aim.
    return look.Multiply(post);
}

// --- Properties --------------------------------------------------------------------------------

void FbxAnimEvalClassic::EvaluatePropertyValue(AnimEvalPropertyRecord& record, const FbxPropertyRef& property,
                                               const FbxTimeValue& time)
{
    const FbxValueType type = property.GetValueType();
    const int32_t n = ComponentCount(type);
    // On this return the record keeps its previous value and valid flag.
    if (n == 0 || !record.value || !Grow(propertyValues_, propertyValuesCapacity_, n))
        return;

    // This pointer stays good through the blending below, because that grows only channelValues_.
    double* values = propertyValues_;
    FbxValueType readAs = FbxValueType::Number;
    switch (n) {
    case 1:
        values[0] = property.GetDouble();
        break;
    case 2: {
        const FbxDouble2 v = property.GetVector2();
        std::memcpy(values, v.data, sizeof v.data);
        readAs = FbxValueType::Vector2;
        break;
    }
    case 3: {
        const FbxDouble3 v = property.GetVector3();
        std::memcpy(values, v.data, sizeof v.data);
        readAs = FbxValueType::Vector;
        break;
    }
    case 4: {
        const FbxDouble4 v = property.GetVector4();
        std::memcpy(values, v.data, sizeof v.data);
        readAs = FbxValueType::Vector4;
        break;
    }
    default: {
        // The matrix is flattened row by row: element [2][1] lands at index 9. The store at the
        // end uses the same layout.
        const FbxDouble4x4 m = property.GetMatrix();
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                values[r * 4 + c] = m[r][c];
        readAs = FbxValueType::Matrix;
        break;
    }
    }

    FbxScene* scene = EvaluatedScene();
    FbxAnimStack* stack = scene ? scene->CurrentAnimStack() : nullptr;
    if (stack && time.Get() != kAbsentTime) {
        const FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxAnimLayer::ClassId);
        const FbxPropertyRef& root = stack->RootProperty();
        const int32_t count = root.SourceObjectCount(filter);
        bool animated = false;
        for (int32_t i = 0; i < count && !animated; ++i) {
            auto* layer = static_cast<FbxAnimLayer*>(root.SourceObjectAt(filter, i));
            animated = UsedForProperty(layer) && HasCurveNodeInLayer(property, layer);
        }
        if (animated) {
            // The static value read above is dropped once a layer animates the property. A single
            // additive layer holding 8 at weight 50 therefore gives 4, while on a node the first
            // layer would give 8.
            for (int32_t i = 0; i < n; ++i)
                values[i] = 0.0;
            // Every layer, the first included, blends with its weight and mode.
            for (int32_t i = 0; i < count; ++i) {
                auto* layer = static_cast<FbxAnimLayer*>(root.SourceObjectAt(filter, i));
                // The translation kind picks the plain component blend for all value types, so
                // vectors holding rotations or scales get no special treatment and the order
                // passed as 0 is not used.
                if (UsedForProperty(layer))
                    BlendLayerValues(values, n, property, 0, time, layer, kBlendTranslation);
            }
        }
    }

    bool stored = false;
    switch (n) {
    case 1:
        stored = record.value->Set(values, FbxValueType::Number);
        break;
    case 2: {
        FbxDouble2 v;
        std::memcpy(v.data, values, sizeof v.data);
        stored = record.value->Set(&v, readAs);
        break;
    }
    case 3: {
        FbxDouble3 v;
        std::memcpy(v.data, values, sizeof v.data);
        stored = record.value->Set(&v, readAs);
        break;
    }
    case 4: {
        FbxDouble4 v;
        std::memcpy(v.data, values, sizeof v.data);
        stored = record.value->Set(&v, readAs);
        break;
    }
    default: {
        FbxDouble4x4 m;
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                m[r][c] = values[r * 4 + c];
        stored = record.value->Set(&m, readAs);
        break;
    }
    }
    // A holder that refuses the value leaves the record marked invalid.
    record.valid = stored ? 1 : 0;
}
