// Unroll filter: each key's Euler triple becomes the equivalent one closest to the previous key.
#include "scene/animation/anim_curve_filters.h"

#include "foundation/matrix.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

void Refuse(FbxReturnStatus* status, const char* message)
{
    if (status)
        status->SetFormatted(1, "%s", message);
}

// Three scratch keyframe curves, destroyed with the holder.
struct ScratchTriple {
    KFCurve* c[3] = {nullptr, nullptr, nullptr};
    ~ScratchTriple()
    {
        for (KFCurve* k : c)
            KFCurve::Destroy(k);
    }
};

// Reads by index, so k must exist in all three curves; ValuesAt reads by time and has no such
// need.
FbxVec4 KeyValues(KFCurve* const* c, int32_t k)
{
    return FbxVec4(c[0]->KeyGetValue(k), c[1]->KeyGetValue(k), c[2]->KeyGetValue(k), 0.0);
}

FbxVec4 ValuesAt(KFCurve* const* c, int64_t t)
{
    return FbxVec4(c[0]->Evaluate(t), c[1]->Evaluate(t), c[2]->Evaluate(t), 0.0);
}

} // namespace

void UnrollCurveFilter::Reset()
{
    qualityThreshold_ = GetUnrollQualityThreshold();
    checkPath_ = GetUnrollCheckPath();
    fixFlippedTangents_ = false;
    // Rotation order and layer type are remembered from the last node checked. Clearing them keeps
    // a later ApplyToCurves call from working with that node's settings.
    rotationOrder_ = 0;
    nodeLayerType_ = 0;
    CurveFilter::Reset();
}

bool UnrollCurveFilter::NeedsApplyToCurves(FbxAnimCurve**, int32_t count, FbxReturnStatus* status)
{
    if (count == 3)
        return true;
    if (status)
        status->SetCode(1);
    return false;
}

// Checks that the node is an animated Euler rotation with exactly three curves and hands these
// back in channel order. nodeLayerType_ is updated even when the type is then refused, while
// rotationOrder_ changes only with takeOrder, so a mere query leaves it alone.
bool UnrollCurveFilter::CheckNode(FbxAnimCurveNode* node, FbxReturnStatus* status, bool takeOrder,
                                  FbxAnimCurve** curves)
{
    if (status)
        status->Clear();
    if (!node || !node->IsAnimated(false)) {
        Refuse(status, "At least one of the 3 channels should have one or more animation keys");
        return false;
    }
    CurveNode* mirror = node->AcquireLegacyCurveNode();
    nodeLayerType_ = mirror ? mirror->GetLayerType() : 0;
    if (mirror && takeOrder && nodeLayerType_ == kCurveNodeLayerEulerRotation)
        rotationOrder_ = mirror->GetRotationOrder();
    if (mirror)
        node->ReleaseLegacyCurveNode();
    if (nodeLayerType_ != kCurveNodeLayerEulerRotation) {
        Refuse(status, "Not an Euler rotation node");
        return false;
    }
    int32_t found = 0;
    const int32_t channels = node->GetChannelCount();
    for (int32_t c = 0; c < channels; ++c)
        if (FbxAnimCurve* curve = node->GetCurve(c, 0)) {
            // Counting goes on past three while writing stops, so a node with four curves is
            // refused without overrunning the caller's array.
            if (found < 3)
                curves[found] = curve;
            ++found;
        }
    if (found != 3) {
        Refuse(status, "Number of animation curves is not 3");
        return false;
    }
    return true;
}

bool UnrollCurveFilter::NeedsApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    FbxAnimCurve* curves[3] = {nullptr, nullptr, nullptr};
    return CheckNode(node, status, false, curves);
}

bool UnrollCurveFilter::ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    FbxAnimCurve* curves[3] = {nullptr, nullptr, nullptr};
    if (!CheckNode(node, status, true, curves))
        return false;
    return ApplyToCurves(curves, 3, nullptr);
}

// Compares the true turn between two Euler triples with the distance between their numbers, both
// squared. From (0,0,0) to (30,0,0) the angle is 30 and e is 900, giving 900 / 900 = 1. The score
// falls when the numbers move far for a small turn.
double UnrollCurveFilter::PathQuality(const FbxVec4& a, const FbxVec4& b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const double e = dx * dx + dy * dy + dz * dz;
    if (e <= 2.220446049250313e-16)
        return 100.0;
    FbxAffineMatrix44 ma, mb;
    ma.SetRotation(a);
    mb.SetRotation(b);
    const FbxQuat q = ma.Inverse().Multiply(mb).QuatFromRows();
    // Rounding can push q[3] just past 1, where acos gives NaN, hence the clamp.
    const double angle = 2.0 * std::acos(std::clamp(q[3], -1.0, 1.0)) * kDegreesPerRadian;
    return angle * angle / e;
}

// Works on synchronised copies: each key in the window is replaced by its closest equivalent, then
// the window is written back into the given curves. A refusal therefore leaves them unchanged.
bool UnrollCurveFilter::ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!curves || count != 3) {
        Refuse(status, "Number of animation curves is not 3");
        return false;
    }
    KFCurve* given[3] = {nullptr, nullptr, nullptr};
    for (int32_t a = 0; a < 3; ++a) {
        given[a] = curves[a] ? curves[a]->GetKFCurve() : nullptr;
        if (!given[a]) {
            Refuse(status, "Not enough animation curves found");
            return false;
        }
    }
    int64_t firstKey = FbxTimeValue::kInfiniteTicks, lastKey = FbxTimeValue::kMinusInfiniteTicks;
    for (KFCurve* c : given) {
        const int32_t n = c->GetKeyCount();
        if (n == 0)
            continue;
        firstKey = std::min(firstKey, c->KeyGetTime(0));
        lastKey = std::max(lastKey, c->KeyGetTime(n - 1));
    }
    if (firstKey == FbxTimeValue::kInfiniteTicks) {
        Refuse(status, "No keys");
        return false;
    }
    const int64_t a0 = std::max(start_.Get(), firstKey), b0 = std::min(stop_.Get(), lastKey);

    // Scratch copies are plain keyframe curves: the given curves need not be in a scene.
    ScratchTriple tmp;
    for (int32_t a = 0; a < 3; ++a) {
        tmp.c[a] = KFCurve::Create();
        if (!tmp.c[a] || !tmp.c[a]->CopyFrom(*given[a], true)) {
            if (status)
                status->SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
    }
    if (KeySyncCurveFilter::KFCurvesNeedSync(tmp.c, 3) &&
        !KeySyncCurveFilter::SyncKFCurves(tmp.c, 3, start_.Get(), stop_.Get())) {
        if (status)
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }

    int32_t hint = -1;
    // The cast drops the fraction of the position found: 2.6 becomes key 2, the key at or before
    // the window start.
    const int32_t i0 = static_cast<int32_t>(tmp.c[0]->FindKey(a0, &hint));
    int32_t i1 = static_cast<int32_t>(tmp.c[0]->FindKey(b0, &hint));
    if (i0 == -1) {
        Refuse(status, "No key to be filtered");
        return false;
    }
    // Keys outside the window may leave the copies with different counts: walk the keys all
    // three hold.
    const int32_t common = std::min({tmp.c[0]->GetKeyCount(), tmp.c[1]->GetKeyCount(), tmp.c[2]->GetKeyCount()});
    i1 = std::min(i1, common - 1);

    const FbxRotationOrder order(rotationOrder_);
    FbxVec4 prev(0, 0, 0, 0);
    // When the window starts at the first key, that key is measured against the zero triple;
    // otherwise the key at i0 is its own reference.
    if (i0 > 0 && i0 < common)
        prev = KeyValues(tmp.c, i0);
    for (int32_t k = i0; k <= i1; ++k) {
        FbxVec4 out;
        // If the previous key is (170,0,0) and this one holds (-175,0,0), the closest equivalent
        // is (185,0,0), a step of 15 in place of 345.
        const bool flip = order.ClosestEuler(out, KeyValues(tmp.c, k), prev);
        for (int32_t a = 0; a < 3; ++a)
            tmp.c[a]->KeySetValue(k, static_cast<float>(out[a]));
        // A flip takes the second triple for the same rotation, in which the middle angle runs the
        // other way, so hand-set slopes no longer fit. Only cubic keys with user or broken
        // tangents are made flat; the rest keep their tangents.
        if (fixFlippedTangents_ && flip) {
            for (KFCurve* c : tmp.c) {
                const uint32_t f = c->KeyGetFlags(k);
                const uint32_t tangent = f & KFCURVE_TANGENT_TYPE_MASK;
                if ((f & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC ||
                    (tangent != KFCURVE_TANGENT_USER && tangent != KFCURVE_TANGENT_BREAK))
                    continue;
                c->KeySetTangentMode(k, 0x6100);
                c->KeySetLeftDerivative(k, 0.0f);
                c->KeySetLeftWeight(k, 1.0f / 3.0f, true);
                c->KeySetRightDerivative(k, 0.0f);
                c->KeySetRightWeight(k, 1.0f / 3.0f, true);
            }
        }
        // With path checking on, a key whose step scores below the threshold is still written but
        // does not become the reference for the next one.
        if (!checkPath_ || PathQuality(prev, out) >= qualityThreshold_)
            prev = out;
    }

    if (i1 < i0 || i0 != i1) {
        const int64_t s = start_.Get(), e = stop_.Get();
        if (nodeLayerType_ == kCurveNodeLayerEulerRotation) {
            double w = -1.0;
            for (KFCurve* c : given)
                w = std::max(w, c->FindKey(s));
            // These are read before anything is replaced, since the offsets depend on the given
            // curves as they were at both ends of the window.
            const FbxVec4 before = ValuesAt(given, s), after = ValuesAt(given, e);
            const FbxVec4 tb = ValuesAt(tmp.c, s);
            FbxVec4 ta = ValuesAt(tmp.c, e);
            FbxVec4 oS(0, 0, 0, 0), oE(0, 0, 0, 0);
            bool flipS = false;
            // w above 0 means that the window starts after the first key of some curve, so the new
            // part must join what precedes it. The end values then move by the same offset; on a
            // flip with oS[1] = 180, a middle angle of 30 becomes 150.
            if (w > 0) {
                flipS = ClosestEulerOffset(order, oS, tb, before);
                ta[0] += oS[0];
                ta[2] += oS[2];
                ta[1] = flipS ? oS[1] - ta[1] : ta[1] + oS[1];
            }
            // At this end the old values are fitted to the shifted new ones, the reverse of the
            // start.
            const bool flipE = ClosestEulerOffset(order, oE, after, ta);
            for (int32_t a = 0; a < 3; ++a)
                given[a]->ReplaceOffset(*tmp.c[a], s, e, static_cast<float>(oS[a]), static_cast<float>(oE[a]),
                                        a == 1 && flipS, a == 1 && flipE, false, true, 0);
        } else {
            for (int32_t a = 0; a < 3; ++a)
                given[a]->Replace(*tmp.c[a], s, e, false, true, 0);
        }
    }
    return true;
}
