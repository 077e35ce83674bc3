// Legacy key synchroniser.
#include "scene/animation/legacy_key_sync.h"

#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"

#include <algorithm>
#include <cmath>

KFCurveKeySyncFilter::KFCurveKeySyncFilter() : KFCurveFilter("FCurve Key Synchronizer")
{
    // The base leaves both bounds at 0, which would limit the filter to keys at time 0.
    start_ = FbxTimeValue::kMinusInfiniteTicks;
    stop_ = FbxTimeValue::kInfiniteTicks;
}

bool KFCurveKeySyncFilter::NeedsApplyToCurve(KFCurve&)
{
    return false;
}

// Curves are in step when their key times equal those of the first curve, index by index. Values
// and the window play no part, and null entries after the first are passed over.
bool KFCurveKeySyncFilter::NeedsApplyToCurves(KFCurve** curves, int32_t count)
{
    if (!curves || count < 1 || !curves[0])
        return false;
    const KFCurve& c0 = *curves[0];
    for (int32_t k = 1; k < count; ++k) {
        if (!curves[k])
            continue;
        const KFCurve& ck = *curves[k];
        if (ck.GetKeyCount() != c0.GetKeyCount())
            return true;
        for (int32_t j = 0; j < ck.GetKeyCount(); ++j)
            if (ck.KeyGetTime(j) != c0.KeyGetTime(j))
                return true;
    }
    return false;
}

bool KFCurveKeySyncFilter::ChildCurves(CurveNode* node, FbxDynArray<KFCurve*>& out)
{
    for (int32_t i = 0; node && i < node->GetChildCount(); ++i) {
        CurveNode* child = node->GetChild(i);
        if (child && child->GetCurve() && out.Add(child->GetCurve()) < 0) {
            status_.SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
    }
    return true;
}

bool KFCurveKeySyncFilter::NeedsApplyToNode(CurveNode* node, bool)
{
    if (!node)
        return false;
    if (node->GetChildCount() > 19)
        return Fail("Curve count is too high. No support above 20 curves");
    // A false result from here on can mean curves in step or a list that could not be made; the
    // second also sets the status code.
    FbxDynArray<KFCurve*> curves;
    if (!ChildCurves(node, curves))
        return false;
    return NeedsApplyToCurves(curves.GetCount() ? &curves[0] : nullptr, curves.GetCount());
}

bool KFCurveKeySyncFilter::ApplyToCurve(KFCurve&)
{
    return Fail("No keys were changed by filter");
}

bool KFCurveKeySyncFilter::ApplyToNode(CurveNode* node, bool)
{
    FbxDynArray<KFCurve*> curves;
    if (!ChildCurves(node, curves))
        return false;
    return ApplyToCurves(curves.GetCount() ? &curves[0] : nullptr, curves.GetCount());
}

bool KFCurveKeySyncFilter::ApplyToCurves(KFCurve** curves, int32_t count)
{
    // Refusals come before any copy or edit, so one null entry leaves all the curves as they were.
    if (!curves || count < 2)
        return Fail("No key were changed by filter");
    for (int32_t i = 0; i < count; ++i)
        if (!curves[i])
            return Fail("No key were changed by filter");

    // Per curve: a key-search hint, a snapshot hint and the snapshot; sized by the count given.
    FbxDynArray<int32_t> hints;
    // Each snapshot has its own search hint because the live curve gains keys during the walk and
    // its indices move away from those of the copy.
    FbxDynArray<KFCurve*> snapshots;
    if (!hints.Resize(2 * count) || !snapshots.Resize(count)) {
        status_.SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    int32_t most = 0;
    for (int32_t i = 0; i < count; ++i) {
        hints[2 * i] = hints[2 * i + 1] = -1;
        most = std::max(most, curves[i]->GetKeyCount());
        snapshots[i] = curves[i]->Copy();
        // No edit has begun yet, so freeing the copies made so far is the only cleanup needed.
        if (!snapshots[i]) {
            for (int32_t k = 0; k < i; ++k)
                KFCurve::Destroy(snapshots[k]);
            status_.SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        // This makes room for the fullest curve's count, but the merged times can need more: keys
        // at 0 and 10 joined with a key at 5 make three.
        curves[i]->ReserveKeys(most);
        curves[i]->BeginEdit();
    }

    // Start one tick before the window so that a key at the start itself is found.
    int64_t t = start_ == FbxTimeValue::kMinusInfiniteTicks ? start_
                                                            : (start_ > INT64_MIN ? start_ - 1 : start_);
    // Each round picks the earliest candidate time after t and gives every curve a key there. With
    // keys at 0 and 10 on one curve and 5 on the other, the rounds take 0, 5 and 10.
    while (t < stop_) {
        int64_t u = FbxTimeValue::kInfiniteTicks;
        for (int32_t i = 0; i < count; ++i) {
            KFCurve& c = *curves[i];
            const int32_t n = c.GetKeyCount();
            // A curve without keys offers no time, but it still receives keys in the insertion
            // loop.
            if (n == 0)
                continue;
            int32_t k = 0;
            // An infinite start skips the search and takes key 0. Otherwise the fractional
            // position is rounded up, so 0.1 gives key 1, and past the end it is held at the last
            // key, whose time then fails the test against t.
            if (t != FbxTimeValue::kMinusInfiniteTicks) {
                const double x = std::ceil(c.FindKey(t, &hints[2 * i]));
                k = x < 0 ? 0 : (x > n - 1 ? n - 1 : static_cast<int32_t>(x));
            }
            const int64_t kt = c.KeyGetTime(k);
            if (kt > t && kt < u)
                u = kt;
        }
        // An unchanged u means no curve offered a later key. A key exactly at the stop time is
        // still handled.
        if (u == FbxTimeValue::kInfiniteTicks || u > stop_)
            break;
        for (int32_t i = 0; i < count; ++i) {
            int32_t index = -1;
            // A failed insertion leaves only this curve without the key; the others go on.
            const int32_t at = curves[i]->KeyInsert(u, &index);
            if (at < 0)
                continue;
            // Values from the snapshot: existing keys keep theirs, new keys lie on the old curve.
            curves[i]->KeySetValue(at, snapshots[i]->Evaluate(u, &hints[2 * i + 1]));
        }
        t = u + 1; // u < stop <= INT64_MAX, so no overflow
    }

    // The loop above is left only by its condition or a break, so each BeginEdit gets its EndEdit
    // and each copy is freed.
    for (int32_t i = 0; i < count; ++i) {
        curves[i]->EndEdit();
        KFCurve::Destroy(snapshots[i]);
    }
    return true;
}
