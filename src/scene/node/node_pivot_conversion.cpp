// Pivot conversion: rewrites a node tree so that it looks and moves the same with the values of
// another pivot set (in practice: with no offsets, pivots, pre- and post-rotations or geometric
// transform at all). The matrix-converter curve filter resamples the "Lcl" animation curves
// through the matrices of the source set (then unrolls, resamples the rotation and, when asked,
// reduces the keys) and converts the local values the same way; the geometry is moved by the
// difference of the geometric transforms, and the rotation offsets become a translation offset.

#include "scene/node/node.h"

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_filters.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kDiffers = 1e-6;
// Resampling a curve span at the conversion period never makes more keys than this: curve
// times come from files, and a span of years at a high frame rate must not exhaust memory.
constexpr uint64_t kMaxSamples = uint64_t(1) << 22;

const FbxVec4 kZeroPoint(0.0, 0.0, 0.0, 1.0);

bool DiffersFromZero(const FbxVec4& v)
{
    return std::fabs(v[0]) > kDiffers || std::fabs(v[1]) > kDiffers || std::fabs(v[2]) > kDiffers;
}

bool DiffersFrom(const FbxVec4& a, const FbxVec4& b)
{
    return DiffersFromZero(FbxVec4(a[0] - b[0], a[1] - b[1], a[2] - b[2], 0.0));
}

FbxVec4 ToPoint(const FbxDouble3& v)
{
    return FbxVec4(v[0], v[1], v[2]);
}

template <class T>
void SetIfDifferent(FbxMemberPropertyT<T>& property, const T& value)
{
    if (!(property.Get() == value))
        property.Set(value);
}

void SetVectorIfDifferent(FbxMemberPropertyT<FbxDouble3>& property, const FbxVec4& v)
{
    const FbxDouble3 current = property.Get();
    if (current[0] != v[0] || current[1] != v[1] || current[2] != v[2])
        property.Set(FbxDouble3{{v[0], v[1], v[2]}});
}

FbxAffineMatrix44 TranslationMatrix(const FbxVec4& t)
{
    FbxAffineMatrix44 m;
    m.SetTranslationRow(t);
    return m;
}

// The node's frame has moved by T(d) while its parent's frame moved by T(-i) (i is the offset
// handed down). Everything that recorded where the node was at bind time follows, so skinning
// and the bind-pose check see the same placement as before: the bind matrix of every cluster
// linked to the node (bones included), the mesh matrix of every cluster of the node's skins,
// and the node's pose entries (a local entry also takes the parent's move).
void FollowMovedFrame(FbxNode* node, const FbxVec4& d, const FbxVec4& i)
{
    const FbxAffineMatrix44 s = TranslationMatrix(d);

    FbxDynArray<FbxCluster*> linked;
    for (int32_t k = 0, n = node->DestinationObjectCount(); k < n; ++k) {
        FbxObject* object = node->DestinationObjectAt(k);
        if (!object || !object->Is<FbxCluster>())
            continue;
        FbxCluster* cluster = static_cast<FbxCluster*>(object);
        // A cluster keeps its first link; a stale later one does not make it the node's.
        if (cluster->GetLink() != node || linked.Find(cluster) >= 0 || linked.Add(cluster) < 0)
            continue;
        FbxAffineMatrix44 link;
        cluster->SetTransformLinkMatrix(cluster->GetTransformLinkMatrix(link).Multiply(s));
    }

    if (FbxGeometry* geometry = node->GetGeometry()) {
        const int32_t skinCount = geometry->GetDeformerCount(FbxDeformer::kTypeSkin);
        for (int32_t k = 0; k < skinCount; ++k) {
            FbxDeformer* deformer = geometry->GetDeformer(k, FbxDeformer::kTypeSkin, nullptr);
            if (!deformer || !deformer->Is<FbxSkin>())
                continue;
            FbxSkin* skin = static_cast<FbxSkin*>(deformer);
            for (int32_t c = 0, n = skin->GetClusterCount(); c < n; ++c) {
                FbxCluster* cluster = skin->GetCluster(c);
                if (!cluster)
                    continue;
                FbxAffineMatrix44 transform;
                cluster->SetTransformMatrix(cluster->GetTransformMatrix(transform).Multiply(s));
            }
        }
    }

    FbxDynArray<FbxPose*> poses;
    FbxDynArray<int32_t> indexes;
    if (!FbxPose::FindPosesWithNode(node->GetScene(), node, poses, indexes))
        return;
    const FbxMatrix44 right(s);
    const FbxMatrix44 left(TranslationMatrix(i));
    for (int32_t k = 0; k < poses.GetCount() && k < indexes.GetCount(); ++k) {
        FbxPoseEntry* entry = poses[k] ? poses[k]->GetEntry(indexes[k]) : nullptr;
        if (!entry || entry->node != node)
            continue;
        entry->matrix = entry->local ? left.Multiply(entry->matrix).Multiply(right) : entry->matrix.Multiply(right);
    }
}

// Euler XYZ, the convention of pre- and post-rotations.
FbxAffineMatrix44 RotationXYZ(const FbxVec4& e)
{
    FbxAffineMatrix44 m;
    FbxRotationOrder(0).EulerToMatrix(m, e);
    return m;
}

// The curve node of the property in the stack's first layer; made there when asked to.
FbxAnimCurveNode* CurveNodeInStack(const FbxPropertyRef& property, FbxAnimStack* stack, bool create)
{
    return stack ? property.GetCurveNodeOfStack(stack, create) : nullptr;
}

// Explicit-stack walk of the subtree, parents first, children in index order.
template <class Visit>
void WalkSubtree(FbxNode* root, const Visit& visit)
{
    FbxDynArray<FbxNode*> pending;
    if (!root || pending.Add(root) < 0)
        return;
    while (pending.GetCount() > 0) {
        FbxNode* node = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        visit(node);
        for (int32_t c = node->GetChildCount() - 1; c >= 0; --c)
            if (FbxNode* child = node->GetChild(c))
                if (pending.Add(child) < 0)
                    return;
    }
}

// 1 ÷ frame rate seconds in ticks; 0 for a rate that is not usable (it comes from files and
// settings: zero, negative, NaN or so high that the period rounds to nothing).
int64_t PeriodTicks(double frameRate)
{
    if (!std::isfinite(frameRate) || frameRate <= 0.0)
        return 0;
    FbxTimeValue period;
    period.SetSecondDouble(1.0 / frameRate);
    return period.Get() > 0 ? period.Get() : 0;
}

// True when resampling one of the node's "Lcl" curves in any stack of its scene at the period
// would take more than kMaxSamples keys. Checked before anything changes, so a refused
// conversion leaves the tree as it was.
bool HasOverlongCurves(FbxNode* node, int64_t period)
{
    FbxScene* scene = node->GetScene();
    if (!scene || period <= 0)
        return false;
    const int32_t stackCount = scene->MemberCountOf<FbxAnimStack>();
    for (int32_t i = 0; i < stackCount; ++i) {
        FbxAnimStack* stack = scene->MemberAtOf<FbxAnimStack>(i);
        bool any = false;
        int64_t start = 0;
        int64_t stop = 0;
        for (const FbxPropertyRef& property :
             {node->lclTranslation.Ref(), node->lclRotation.Ref(), node->lclScaling.Ref()}) {
            FbxAnimCurveNode* curveNode = CurveNodeInStack(property, stack, false);
            for (int k = 0; curveNode && k < 3; ++k) {
                FbxAnimCurve* curve = curveNode->GetCurve(k, 0);
                const int32_t keys = curve ? curve->KeyGetCount() : 0;
                if (keys == 0)
                    continue;
                const int64_t first = curve->KeyGetTime(0).Get();
                const int64_t last = curve->KeyGetTime(keys - 1).Get();
                start = any ? std::min(start, first) : first;
                stop = any ? std::max(stop, last) : last;
                any = true;
            }
        }
        if (any && stop > start && (uint64_t(stop) - uint64_t(start)) / uint64_t(period) + 2 > kMaxSamples)
            return true;
    }
    return false;
}

// Only nodes whose source set holds something can need a resampling.
bool SubtreeHasOverlongCurves(FbxNode* root, int64_t period, int32_t sourceSet)
{
    bool found = false;
    WalkSubtree(root, [&](FbxNode* node) {
        if (!found && !node->GetPivots().defaults[sourceSet])
            found = HasOverlongCurves(node, period);
    });
    return found;
}

} // namespace

// Geometries shared by several nodes that a conversion has moved already.
class FbxPivotConvertedGeometries {
public:
    // True when the geometry was not there yet (or cannot be recorded).
    bool Insert(const FbxGeometry* geometry)
    {
        auto result = set_.Insert(reinterpret_cast<uintptr_t>(geometry));
        return result.inserted || !result.node;
    }

private:
    struct Less {
        int operator()(uintptr_t a, uintptr_t b) const { return a < b ? -1 : a > b ? 1 : 0; }
    };
    FbxOrderedMap<uintptr_t, FbxOrderedNoValue, Less> set_;
};

bool FbxNode::ResetPivotSetAndConvertAnimation(double frameRate, bool keyReduce, bool toNodeCenter, bool resetLimits)
{
    const int64_t period = PeriodTicks(frameRate);
    if (period == 0 || SubtreeHasOverlongCurves(this, period, kSourcePivot))
        return false;
    if (!toNodeCenter)
        MovePivotsToOrigin(kZeroPoint);
    ResetPivotSetRecursive(kDestinationPivot);
    SetPivotStateRecursive(kSourcePivot, FbxPivotSet::kActive);
    const bool converted = ConvertPivotAnimationRecursive(nullptr, kDestinationPivot, frameRate, keyReduce);
    ResetPivotSetRecursive(kSourcePivot);
    // The properties follow the emptied set: otherwise the next load from the properties (the
    // limits reset below does one) would bring the old pivots back on top of the baked values.
    WalkSubtree(this, [](FbxNode* node) { node->UpdatePropertiesFromPivots(); });
    if (resetLimits)
        ResetLimitsRecursive(this);
    return converted;
}

bool FbxNode::ConvertPivotAnimationRecursive(FbxAnimStack* stack, int32_t destinationSet, double frameRate,
                                             bool keyReduce)
{
    const int64_t period = PeriodTicks(frameRate);
    if (!FbxPivotData::IsValidSet(destinationSet) || period == 0 ||
        SubtreeHasOverlongCurves(this, period, 1 - destinationSet))
        return false;
    FbxPivotConvertedGeometries converted;
    bool ok = true;
    WalkSubtree(this, [&](FbxNode* node) {
        if (!node->ConvertPivotAnimation(stack, destinationSet, frameRate, keyReduce, &converted))
            ok = false;
    });
    return ok;
}

bool FbxNode::ConvertPivotAnimation(FbxAnimStack* stack, int32_t destinationSet, double frameRate, bool keyReduce,
                                    FbxPivotConvertedGeometries* converted)
{
    const int64_t period = PeriodTicks(frameRate);
    if (!FbxPivotData::IsValidSet(destinationSet) || period == 0)
        return false;
    if (!pivots_.defaults[1 - destinationSet] && HasOverlongCurves(this, period))
        return false;
    const int32_t d = destinationSet;
    const int32_t s = 1 - d;
    UpdatePropertiesFromPivots();

    int32_t stateS = FbxPivotSet::kInactive;
    int32_t stateD = FbxPivotSet::kInactive;
    GetPivotState(s, stateS);
    GetPivotState(d, stateD);
    const bool activeS = stateS == FbxPivotSet::kActive;
    const bool activeD = stateD == FbxPivotSet::kActive;
    const FbxPivotSet& setS = *GetPivotSet(s);
    const FbxPivotSet& setD = *GetPivotSet(d);
    auto value = [](const FbxPivotSet& set, bool active, int32_t slot) {
        return active ? set.Get(slot) : FbxVec4(0.0, 0.0, 0.0, 0.0);
    };
    auto difference = [&](int32_t slot) {
        const FbxVec4 a = value(setS, activeS, slot);
        const FbxVec4 b = value(setD, activeD, slot);
        return FbxVec4(a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]);
    };

    // The source matrices of the converter, by slot; the filter is made afresh for every use
    // from these, so no state of one stack's pass leaks into the next.
    struct Slot {
        int index;
        FbxAffineMatrix44 matrix;
    };
    FbxDynArray<Slot> slots;
    bool needed = false;
    auto setMatrix = [&](int index, const FbxAffineMatrix44& m) { (void)slots.Add(Slot{index, m}); };

    const FbxVec4 rotationPivot = difference(FbxPivotSet::kRotationPivot);
    if (DiffersFromZero(rotationPivot)) {
        setMatrix(11, TranslationMatrix(rotationPivot));
        needed = true;
    }

    // The geometry moves by the difference of the geometric transforms, once per geometry.
    if (FbxGeometry* geometry = GetGeometry()) {
        bool move = true;
        if (geometry->GetNodeCount() > 1 && converted)
            move = converted->Insert(geometry);
        if (move) {
            auto geometric = [](const FbxPivotSet& set, bool active) {
                FbxAffineMatrix44 m;
                if (active)
                    m.SetTRS(set.Get(FbxPivotSet::kGeometricTranslation), set.Get(FbxPivotSet::kGeometricRotation),
                             set.Get(FbxPivotSet::kGeometricScaling));
                return m;
            };
            FbxAffineMatrix44 pivot;
            geometry->GetPivot(pivot);
            pivot = pivot.Multiply(geometric(setS, activeS).Multiply(geometric(setD, activeD).Inverse()));
            geometry->SetPivot(pivot);
            geometry->ApplyPivot();
        }
    }

    const FbxVec4 scalingPivot = difference(FbxPivotSet::kScalingPivot);
    if (DiffersFromZero(scalingPivot)) {
        setMatrix(12, TranslationMatrix(scalingPivot));
        needed = true;
    }
    const FbxVec4 scalingOffset = difference(FbxPivotSet::kScalingOffset);
    if (DiffersFromZero(scalingOffset)) {
        setMatrix(8, TranslationMatrix(scalingOffset));
        needed = true;
    }

    // Pre- and post-rotations count only while rotation is active, and only for a set that
    // does not keep its rotation space for limits alone.
    const bool rotationIsActive = rotationActive.Get();
    const bool spaceS = activeS && !setS.rotationSpaceForLimitOnly;
    const bool spaceD = activeD && !setD.rotationSpaceForLimitOnly;
    const FbxVec4 preS = setS.Get(FbxPivotSet::kPreRotation);
    const FbxVec4 preD = setD.Get(FbxPivotSet::kPreRotation);
    const FbxVec4 postS = setS.Get(FbxPivotSet::kPostRotation);
    const FbxVec4 postD = setD.Get(FbxPivotSet::kPostRotation);
    if (rotationIsActive && ((spaceS && DiffersFromZero(preS)) || (spaceD && DiffersFromZero(preD)))) {
        const FbxAffineMatrix44 g = spaceS ? RotationXYZ(preS) : FbxAffineMatrix44();
        const FbxAffineMatrix44 r = spaceD ? RotationXYZ(preD) : FbxAffineMatrix44();
        const FbxAffineMatrix44 m = r.Inverse().Multiply(g);
        if (DiffersFromZero(m.GetRotation())) {
            setMatrix(3, m);
            needed = true;
        } else {
            setMatrix(9, g);
        }
    }
    if (rotationIsActive && ((spaceS && DiffersFromZero(postS)) || (spaceD && DiffersFromZero(postD)))) {
        const FbxAffineMatrix44 g = spaceS ? RotationXYZ(postS) : FbxAffineMatrix44();
        const FbxAffineMatrix44 r = spaceD ? RotationXYZ(postD) : FbxAffineMatrix44();
        const FbxAffineMatrix44 m = g.Inverse().Multiply(r);
        if (DiffersFromZero(m.GetRotation())) {
            setMatrix(4, m);
            needed = true;
        } else {
            setMatrix(10, r.Inverse());
        }
    }

    // The rotation order takes part in evaluation only while rotation is active; otherwise the
    // curves are plain XYZ on both sides and converting them between orders would turn them.
    const int32_t orderS = rotationIsActive ? setS.rotationOrder : 0;
    const int32_t orderD = rotationIsActive ? setD.rotationOrder : 0;
    const bool force = orderS != orderD || setS.quaternionInterpolation != setD.quaternionInterpolation;
    if (force)
        needed = true;
    const FbxTransform& record = static_cast<const FbxNode*>(this)->GetTransform();
    const FbxLimitsRecord translationLimits =
        translationActive.Get() ? record.GetTranslationLimits() : FbxLimitsRecord();
    const FbxLimitsRecord rotationLimits = rotationIsActive ? record.GetRotationLimits() : FbxLimitsRecord();
    const FbxLimitsRecord scalingLimits = scalingActive.Get() ? record.GetScalingLimits() : FbxLimitsRecord();
    auto configure = [&](MatrixConverterCurveFilter& filter) {
        for (const Slot& slot : slots)
            filter.SetSourceMatrix(slot.index, slot.matrix);
        filter.SetSourceRotationOrder(orderS);
        filter.SetDestinationRotationOrder(orderD);
        filter.SetRotationOrderChanged(force);
        filter.SetPeriod(FbxTimeValue(period));
        filter.SetUnrollRotation(true);
        filter.SetReduceKeys(keyReduce);
        filter.SetAlignStartToPeriod(true);
        filter.SetLastKeyAtStop(false);
        filter.SetTranslationLimits(translationLimits);
        filter.SetRotationLimits(rotationLimits);
        filter.SetScalingLimits(scalingLimits);
    };

    const FbxVec4 offset = difference(FbxPivotSet::kRotationOffset);
    const bool hasOffset = DiffersFromZero(offset);

    // Passes over the stacks: the given one, or every stack of the scene.
    FbxDynArray<FbxAnimStack*> stacks;
    if (stack) {
        (void)stacks.Add(stack);
    } else if (FbxScene* scene = GetScene()) {
        const int32_t count = scene->MemberCountOf<FbxAnimStack>();
        for (int32_t i = 0; i < count; ++i)
            if (FbxAnimStack* each = scene->MemberAtOf<FbxAnimStack>(i))
                (void)stacks.Add(each);
    }
    bool ok = true;
    const int32_t q = setS.quaternionInterpolation;
    for (FbxAnimStack* pass : stacks) {
        if (q != 0) {
            if (FbxAnimCurveNode* rotationNode = CurveNodeInStack(lclRotation.Ref(), pass, false)) {
                (void)rotationNode->SetQuaternionInterpolate(uint16_t(q));
                UnrollCurveFilter unroll;
                (void)unroll.ApplyToCurveNode(rotationNode, nullptr);
            }
        }
        if (needed) {
            FbxAnimCurveNode* nodes[3] = {CurveNodeInStack(lclTranslation.Ref(), pass, true),
                                          CurveNodeInStack(lclRotation.Ref(), pass, true),
                                          CurveNodeInStack(lclScaling.Ref(), pass, true)};
            if (nodes[0] && nodes[1] && nodes[2]) {
                (void)nodes[1]->SetQuaternionInterpolate(uint16_t(q));
                MatrixConverterCurveFilter filter;
                configure(filter);
                // Something always changes when needed is set: a refusal is a real failure
                // (memory, or a span the filter will not sample).
                if (!filter.ApplyToCurveNodes(nodes[0], nodes[1], nodes[2], nullptr))
                    ok = false;
            }
        }
        if (hasOffset) {
            if (FbxAnimCurveNode* translation = CurveNodeInStack(lclTranslation.Ref(), pass, true)) {
                for (int k = 0; k < 3; ++k) {
                    if (FbxAnimCurve* curve = translation->GetCurve(k, 0)) {
                        const int32_t keys = curve->KeyGetCount();
                        for (int32_t i = 0; i < keys; ++i)
                            curve->KeyIncValue(i, float(offset[k]));
                    } else {
                        (void)translation->SetChannelValue(
                            k, double(translation->GetChannelValue(k, 0.0f) + float(offset[k])));
                    }
                }
            }
        }
    }

    // The static values convert in every case, in double precision: a scene with stacks still
    // writes them, and one without has no curve node whose single-precision channels they
    // would have to pass through.
    if (needed) {
        MatrixConverterCurveFilter filter;
        configure(filter);
        FbxVec4 t = ToPoint(lclTranslation.Get());
        FbxVec4 r = ToPoint(lclRotation.Get());
        FbxVec4 sc = ToPoint(lclScaling.Get());
        filter.ConvertValues(t, r, sc);
        SetVectorIfDifferent(lclTranslation, t);
        SetVectorIfDifferent(lclRotation, r);
        SetVectorIfDifferent(lclScaling, sc);
    }

    if (needed) {
        if (DiffersFrom(postS, postD) || DiffersFrom(preS, preD))
            GetRotationLimits().SetActive(false);
        SetIfDifferent(rotationActive, false);
        SetIfDifferent(scalingActive, false);
        // The converter applied the translation and scaling limits already: left on, they
        // would clamp the converted values a second time (the record's switches feed the
        // properties again on the next write).
        SetIfDifferent(translationActive, false);
        GetTranslationLimits().SetActive(false);
        GetScalingLimits().SetActive(false);
    }
    if (hasOffset) {
        const FbxVec4 t = ToPoint(lclTranslation.Get());
        SetVectorIfDifferent(lclTranslation, FbxVec4(t[0] + offset[0], t[1] + offset[1], t[2] + offset[2]));
    }
    return ok;
}

void FbxNode::MovePivotsToOrigin(const FbxVec4& offset)
{
    struct Pending {
        FbxNode* node;
        FbxVec4 offset;
    };
    FbxDynArray<Pending> pending;
    if (pending.Add(Pending{this, offset}) < 0)
        return;
    while (pending.GetCount() > 0) {
        const Pending current = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        FbxNode* node = current.node;
        const FbxVec4& i = current.offset;
        FbxVec4 c = kZeroPoint;
        if (node->GetParent()) {
            const FbxVec4 rp = node->GetRotationPivot(0);
            const FbxVec4 so = node->GetScalingOffset(0);
            const FbxVec4 d(rp[0] - so[0], rp[1] - so[1], rp[2] - so[2], 0.0);
            if (DiffersFromZero(i) || DiffersFromZero(rp) || DiffersFromZero(so)) {
                const FbxVec4 ro = node->GetRotationOffset(0);
                node->SetRotationOffset(0, FbxVec4(ro[0] + rp[0] + i[0], ro[1] + rp[1] + i[1], ro[2] + rp[2] + i[2]));
                node->SetRotationPivot(0, kZeroPoint);
                const FbxVec4 sp = node->GetScalingPivot(0);
                node->SetScalingPivot(0, FbxVec4(sp[0] - d[0], sp[1] - d[1], sp[2] - d[2]));
                node->SetScalingOffset(0, kZeroPoint);
                const FbxVec4 gt = node->GetGeometricTranslation(0);
                node->SetGeometricTranslation(0, FbxVec4(gt[0] - d[0], gt[1] - d[1], gt[2] - d[2]));
                c = FbxVec4(-d[0], -d[1], -d[2]);
                FollowMovedFrame(node, d, i);
            }
        }
        for (int32_t k = node->GetChildCount() - 1; k >= 0; --k)
            if (FbxNode* child = node->GetChild(k))
                if (pending.Add(Pending{child, c}) < 0)
                    return;
    }
}

void FbxNode::ResetLimitsRecursive(FbxNode* node)
{
    WalkSubtree(node, [](FbxNode* n) {
        const FbxVec4 zero(0.0, 0.0, 0.0);
        const FbxVec4 one(1.0, 1.0, 1.0);
        for (FbxMemberPropertyT<bool>* flag :
             {&n->translationActive, &n->rotationActive, &n->scalingActive, &n->translationMinX, &n->translationMinY,
              &n->translationMinZ, &n->translationMaxX, &n->translationMaxY, &n->translationMaxZ, &n->rotationMinX,
              &n->rotationMinY, &n->rotationMinZ, &n->rotationMaxX, &n->rotationMaxY, &n->rotationMaxZ,
              &n->scalingMinX, &n->scalingMinY, &n->scalingMinZ, &n->scalingMaxX, &n->scalingMaxY, &n->scalingMaxZ})
            SetIfDifferent(*flag, false);
        SetVectorIfDifferent(n->translationMin, zero);
        SetVectorIfDifferent(n->translationMax, zero);
        SetVectorIfDifferent(n->rotationMin, zero);
        SetVectorIfDifferent(n->rotationMax, zero);
        SetVectorIfDifferent(n->scalingMin, one);
        SetVectorIfDifferent(n->scalingMax, one);
        n->UpdatePivotsFromProperties();
    });
}
