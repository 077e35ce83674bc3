/*
 * Reads and writes one node's limits by kind, and derives them from the hierarchy on request. The
 * plain accessors check the node and the kind first and then reach the matching record through
 * RecordOf or ConstRecordOf; rotation defaults and axes go to the pre- and post-rotation of pivot
 * set 0 instead. ComputeAutoLimits fills in the kinds still on auto: it evaluates the node and its
 * parent, asks FindContinuationDirection where the chain goes on, and lets Orientation build the
 * matching frame. Set the auto switches before calling it, because they decide which records it
 * overwrites.
 */
#include "scene/node/limits_utility.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/time.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node.h"
#include "scene/node/skeleton.h"
#include "scene/node/transform.h"

#include <cmath>

namespace {

bool ValidKind(int32_t kind)
{
    return kind >= LimitsUtility::kTranslation && kind <= LimitsUtility::kScaling;
}

// The non-const GetTransform makes the node's record when there is none yet, so this one is for
// writers. A kind that is neither translation nor rotation lands on scaling, so callers check
// ValidKind first.
FbxLimitsRecord& RecordOf(FbxNode* node, int32_t kind)
{
    FbxTransform& t = node->GetTransform();
    return kind == LimitsUtility::kTranslation ? t.GetTranslationLimits()
           : kind == LimitsUtility::kRotation  ? t.GetRotationLimits()
                                               : t.GetScalingLimits();
}

// Goes through the const GetTransform, which answers shared defaults for a node without a record,
// so reading a limit allocates nothing.
const FbxLimitsRecord& ConstRecordOf(const FbxNode* node, int32_t kind)
{
    const FbxTransform& t = node->GetTransform();
    return kind == LimitsUtility::kTranslation ? t.GetTranslationLimits()
           : kind == LimitsUtility::kRotation  ? t.GetRotationLimits()
                                               : t.GetScalingLimits();
}

// Rows 0-2 each divided by its own length, row 3 (0, 0, 0, 1).
FbxAffineMatrix44 RotationRows(const FbxAffineMatrix44& m)
{
    FbxAffineMatrix44 r;
    for (int i = 0; i < 3; ++i) {
        FbxVec4 row = m.GetRow(i);
        // Dividing by the length takes scale out and leaves the axis direction: a row (0, 2, 0)
        // becomes (0, 1, 0).
        row.Normalize();
        row[3] = 0.0;
        r.SetRow(i, row);
    }
    return r;
}

FbxVec4 Direction(const FbxVec4& v)
{
    FbxVec4 d(v[0], v[1], v[2], 0.0);
    d.Normalize();
    return d;
}

// The orientation whose row 0 points along v (unit), turned as little as possible from rn,
// with rows 1 and 2 set by the plane of u (unit, from the parent) and v when they span one.
FbxAffineMatrix44 Orientation(const FbxAffineMatrix44& rn, const FbxVec4& v, const FbxVec4* u)
{
    if (u) {
        // Both vectors are unit length, so the length of their cross product is the sine of the
        // angle between them; at 1e-6 or less they count as parallel and span no plane. For u =
        // (1, 0, 0) and v = (0, 1, 0), row1 is (0, 0, 1) and row2 is (1, 0, 0).
        FbxVec4 normal = u->CrossProduct(v);
        if (normal.Length() > 1e-6) {
            FbxVec4 row1 = Direction(normal);
            FbxVec4 row2 = Direction(v.CrossProduct(row1));
            // Keep the side of the node's own third axis.
            if (row2.DotProduct(rn.GetRow(2)) < 0.0) {
                // Flipping both rows is a half turn about row 0, which keeps the frame
                // right-handed; flipping one would mirror it.
                row1 = FbxVec4(-row1[0], -row1[1], -row1[2], 0.0);
                row2 = FbxVec4(-row2[0], -row2[1], -row2[2], 0.0);
            }
            FbxAffineMatrix44 p;
            p.SetRow(0, FbxVec4(v[0], v[1], v[2], 0.0));
            p.SetRow(1, row1);
            p.SetRow(2, row2);
            return p;
        }
    }
    // No usable plane: the turn that takes the node's first axis to v is applied to its three axes
    // alike.
    FbxAffineMatrix44 turn;
    turn.SetRotationRowsQuat(FbxQuat::FromVectors(rn.GetRow(0), v));
    FbxAffineMatrix44 p;
    for (int i = 0; i < 3; ++i) {
        FbxVec4 row = turn.TransformPoint(rn.GetRow(i));
        row[3] = 0.0;
        p.SetRow(i, row);
    }
    return p;
}

} // namespace

void LimitsUtility::SetAuto(int32_t kind, bool on)
{
    if (!node_ || !ValidKind(kind))
        return;
    RecordOf(node_, kind).SetActive(!on);
    // Switching auto back on does not clear this flag.
    if (kind == kRotation && !on)
        node_->SetUseRotationSpaceForLimitOnly(0, true);
}

bool LimitsUtility::GetAuto(int32_t kind) const
{
    if (!node_ || !ValidKind(kind))
        return true;
    return !ConstRecordOf(node_, kind).GetActive();
}

void LimitsUtility::SetEnable(int32_t kind, bool enable)
{
    // GetEnable is true as soon as one bit is set, so enabling a record that has just its minimum
    // X bit on changes nothing and keeps that pattern.
    if (!node_ || !ValidKind(kind) || enable == GetEnable(kind))
        return;
    FbxLimitsRecord& r = RecordOf(node_, kind);
    r.SetMinActive(enable, enable, enable);
    r.SetMaxActive(enable, enable, enable);
}

bool LimitsUtility::GetEnable(int32_t kind) const
{
    return node_ && ValidKind(kind) && ConstRecordOf(node_, kind).GetAnyMinMax();
}

void LimitsUtility::SetDefault(int32_t kind, const FbxVec4& value)
{
    if (!node_ || !ValidKind(kind))
        return;
    if (kind == kRotation) {
        node_->SetPreRotation(0, value);
        return;
    }
    // Equal bounds pin the value: a default of (1, 2, 3) leaves minimum and maximum both at (1, 2,
    // 3), and GetDefault reads the minimum back.
    FbxLimitsRecord& r = RecordOf(node_, kind);
    r.SetMin(value);
    r.SetMax(value);
}

FbxVec4 LimitsUtility::GetDefault(int32_t kind) const
{
    if (!node_ || !ValidKind(kind))
        return FbxVec4();
    if (kind == kRotation)
        return node_->GetPreRotation(0);
    return ConstRecordOf(node_, kind).GetMin();
}

void LimitsUtility::SetMin(int32_t kind, const FbxVec4& value)
{
    if (node_ && ValidKind(kind))
        RecordOf(node_, kind).SetMin(value);
}

void LimitsUtility::SetMax(int32_t kind, const FbxVec4& value)
{
    if (node_ && ValidKind(kind))
        RecordOf(node_, kind).SetMax(value);
}

FbxVec4 LimitsUtility::GetMin(int32_t kind) const
{
    return node_ && ValidKind(kind) ? ConstRecordOf(node_, kind).GetMin() : FbxVec4();
}

FbxVec4 LimitsUtility::GetMax(int32_t kind) const
{
    return node_ && ValidKind(kind) ? ConstRecordOf(node_, kind).GetMax() : FbxVec4();
}

void LimitsUtility::SetRotationType(int32_t type)
{
    if (node_)
        node_->SetRotationOrder(0, type == 0 ? FbxRotationOrder::kSphericXYZ : 0);
}

// Orders other than the spheric one read as 1, so Euler ZYX comes back as 1, and passing that to
// SetRotationType would turn it into Euler XYZ.
int32_t LimitsUtility::GetRotationType() const
{
    return IsSphericRotation() ? 0 : 1;
}

bool LimitsUtility::IsSphericRotation() const
{
    if (!node_)
        return false;
    int32_t order = 0;
    node_->GetRotationOrder(0, order);
    return order == FbxRotationOrder::kSphericXYZ;
}

void LimitsUtility::SetRotationAxis(const FbxVec4& axis)
{
    if (node_)
        node_->SetPostRotation(0, axis);
}

FbxVec4 LimitsUtility::GetRotationAxis() const
{
    return node_ ? node_->GetPostRotation(0) : FbxVec4();
}

void LimitsUtility::ComputeAutoLimits(FbxNode* node)
{
    FbxNode* parent = node ? node->GetParent() : nullptr;
    if (!node_ || !parent)
        return;
    const bool translationActive = !GetAuto(kTranslation);
    const bool rotationActive = !GetAuto(kRotation);
    const bool scalingActive = !GetAuto(kScaling);
    if (translationActive && rotationActive && scalingActive)
        return;
    const FbxTimeValue time = FbxTimeValue::Infinite();
    if (!translationActive) {
        const FbxVec4 t = node->EvaluateLocalTranslation(time, 0);
        SetMin(kTranslation, t);
        SetMax(kTranslation, t);
    }
    if (!rotationActive) {
        const FbxVec4 f = FindContinuationDirection(node);
        const double g = f.Length();
        // Held as copies, since the evaluation methods hand out references and SetPreRotation
        // below invalidates the node's evaluated state.
        const FbxAffineMatrix44 nodeGlobal = node->EvaluateGlobalTransform(time, 0);
        const FbxAffineMatrix44 parentGlobal = parent->EvaluateGlobalTransform(time, 0);
        const FbxVec4 nt = nodeGlobal.GetRow(3), pt = parentGlobal.GetRow(3);
        const FbxVec4 h(nt[0] - pt[0], nt[1] - pt[1], nt[2] - pt[2], 0.0);
        const double o = h.Length();
        const FbxAffineMatrix44 rn = RotationRows(nodeGlobal);
        const FbxAffineMatrix44 rp = RotationRows(parentGlobal);
        FbxAffineMatrix44 p = rn;
        if (g > 0.0) {
            FbxVec4 v = rn.TransformPoint(FbxVec4(f[0] / g, f[1] / g, f[2] / g, 0.0));
            v = Direction(v);
            const FbxVec4 u = Direction(h);
            p = Orientation(rn, v, o > 0.0 ? &u : nullptr);
        }
        // p is a global orientation; the inverse of the parent's or the node's own rotation makes
        // it relative to that one. Without a direction (g = 0) p equals rn and the post-rotation
        // comes out as no rotation.
        node_->SetPreRotation(0, (rp.Inverse() * p).GetRotation());
        node_->SetPostRotation(0, (rn.Inverse() * p).GetRotation());
        axisLength_ = g;
        // A node at its parent's position has no incoming direction, so it gets the spheric order;
        // one 10 units away gets order 0.
        node_->SetRotationOrder(0, o > 0.0 ? 0 : FbxRotationOrder::kSphericXYZ);
    }
    if (!scalingActive) {
        const FbxVec4 s = node->EvaluateLocalScaling(time, 0);
        SetMin(kScaling, s);
        SetMax(kScaling, s);
    }
}

FbxVec4 LimitsUtility::FindContinuationDirection(FbxNode* node)
{
    if (!node)
        return FbxVec4(0.0, 0.0, 0.0, 1.0);
    enum Group { kAll, kPlain, kMarker, kSkeletonRoot, kSkeletonOther, kGroupCount };
    double best[kGroupCount];
    FbxVec4 chosen[kGroupCount];
    for (double& b : best)
        b = -1.0;
    const FbxTimeValue time = FbxTimeValue::Infinite();
    auto offer = [&](int group, const FbxVec4& t, double length) {
        // The start value of -1 lets a zero-length child be recorded, and the strict comparison
        // keeps the first of equally distant children.
        if (length > best[group]) {
            best[group] = length;
            chosen[group] = t;
        }
    };
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        if (!child)
            continue;
        const FbxVec4 t = child->EvaluateLocalTranslation(time, 0);
        const double length = t.Length();
        offer(kAll, t, length);
        if (!child->GetNodeAttribute())
            offer(kPlain, t, length);
        else if (child->GetMarker())
            offer(kMarker, t, length);
        else if (FbxSkeleton* skeleton = child->GetSkeleton())
            offer(skeleton->GetSkeletonType() == 0 ? kSkeletonRoot : kSkeletonOther, t, length);
    }
    int group = -1;
    if (FbxSkeleton* own = node->GetSkeleton())
        group = own->GetSkeletonType() == 0 ? kSkeletonRoot : kSkeletonOther;
    else if (!node->GetNodeAttribute())
        group = kPlain;
    else if (node->GetMarker())
        group = kMarker;
    // The node's own group wins over distance: a plain node with a plain child 3 units away and a
    // mesh child 8 units away follows the plain one. A best of 0 gives no direction, so the search
    // falls through.
    if (group >= 0 && best[group] > 0.0)
        return chosen[group];
    if (best[kAll] > 0.0)
        return chosen[kAll];
    return FindFarthestControlPoint(node);
}

FbxVec4 LimitsUtility::FindFarthestControlPoint(FbxNode* node)
{
    const FbxGeometry* geometry = node ? node->GetGeometry() : nullptr;
    const int32_t count = geometry ? geometry->GetControlPointsCount() : 0;
    const FbxVec4* points = geometry ? geometry->GetControlPoints() : nullptr;
    if (count <= 0 || !points)
        return FbxVec4(0.0, 0.0, 0.0, 1.0);
    FbxVec4 farthest;
    double best = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double length = points[i].Length();
        if (length > best) {
            best = length;
            farthest = points[i];
        }
    }
    return farthest;
}
