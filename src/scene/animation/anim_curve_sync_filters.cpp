// Key synchroniser and resample filters.
#include "scene/animation/anim_curve_filters.h"

#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

void Refuse(FbxReturnStatus* status, const char* message)
{
    if (status)
        status->SetFormatted(1, "%s", message);
}

// KFCurve objects are released through KFCurve::Destroy, so a ScratchCurve needs this deleter in
// place of delete. Early returns below then free their copies.
struct KFCurveDeleter {
    void operator()(KFCurve* c) const { KFCurve::Destroy(c); }
};
using ScratchCurve = std::unique_ptr<KFCurve, KFCurveDeleter>;

// A keyframe curve holding a copy of source (its keys too when withKeys); null when memory runs out.
ScratchCurve CopyOf(const KFCurve& source, bool withKeys)
{
    ScratchCurve c(KFCurve::Create());
    if (c && !c->CopyFrom(source, withKeys))
        c.reset();
    return c;
}

} // namespace

// ---- Key synchroniser ------------------------------------------------------------------------

bool KeySyncCurveFilter::KFCurvesNeedSync(KFCurve** curves, int32_t count)
{
    // Curve 0 is the reference, so count must be at least 1 and the pointers non-null. Counts are
    // compared first, which makes index j valid in each curve when the times are compared.
    const int32_t n = curves[0]->GetKeyCount();
    for (int32_t c = 1; c < count; ++c)
        if (curves[c]->GetKeyCount() != n)
            return true;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t c = 1; c < count; ++c)
            if (curves[c]->KeyGetTime(j) != curves[0]->KeyGetTime(j))
                return true;
    return false;
}

bool KeySyncCurveFilter::NeedsApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!curves || count < 2)
        return false;
    // A null curve counts as having no keys. Once the counts agree and n is above zero, none of
    // the pointers can be null, so the time comparison below may dereference them.
    const int32_t n = curves[0] ? curves[0]->KeyGetCount() : 0;
    for (int32_t c = 1; c < count; ++c)
        if ((curves[c] ? curves[c]->KeyGetCount() : 0) != n) {
            Refuse(status, "Key count is different in the Curves to be filtered");
            return true;
        }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t c = 1; c < count; ++c)
            if (curves[c]->KeyGetTime(j) != curves[0]->KeyGetTime(j)) {
                Refuse(status, "Keys are not synchronized");
                return true;
            }
    return false;
}

bool KeySyncCurveFilter::SyncKFCurves(KFCurve** curves, int32_t count, int64_t start, int64_t stop)
{
    // Snapshots first, so running out of memory changes nothing.
    std::vector<ScratchCurve> snapshots;
    // Each live curve and its snapshot get their own search hint, because key indices drift apart
    // once keys are inserted into the live curve.
    std::vector<int32_t> hints(static_cast<size_t>(count), -1), snapshotHints(static_cast<size_t>(count), -1);
    snapshots.reserve(static_cast<size_t>(count));
    int32_t most = 0;
    for (int32_t c = 0; c < count; ++c) {
        snapshots.push_back(CopyOf(*curves[c], true));
        if (!snapshots.back())
            return false;
        if (curves[c]->GetKeyCount() > most)
            most = curves[c]->GetKeyCount();
    }
    for (int32_t c = 0; c < count; ++c) {
        curves[c]->ReserveKeys(most);
        curves[c]->BeginEdit();
    }
    const bool fromStart = start == FbxTimeValue::kMinusInfiniteTicks;
    // Starting one tick early lets a key exactly at start pass the kt > t test below. Minus
    // infinity is kept as it is, since subtracting from it could leave the range of times.
    int64_t t = fromStart ? start : start - 1;
    // Each pass moves t past one key time of some curve, so the walk ends after at most as many
    // passes as there are distinct key times.
    while (t < stop) {
        int64_t u = FbxTimeValue::kInfiniteTicks;
        for (int32_t c = 0; c < count; ++c) {
            const int32_t n = curves[c]->GetKeyCount();
            if (n == 0)
                continue;
            int32_t k = 0;
            // ceil turns the position found for t into the next key index: between keys 2 and 3,
            // 2.4 becomes 3. Before the first key it clamps to 0, and past the last key to n - 1,
            // whose time is not after t, so that curve offers no candidate. An open start takes
            // key 0 directly on the first pass.
            if (!(fromStart && t == FbxTimeValue::kMinusInfiniteTicks)) {
                const double x = std::ceil(curves[c]->FindKey(t, &hints[static_cast<size_t>(c)]));
                k = x < 0 ? 0 : (x > n - 1 ? n - 1 : static_cast<int32_t>(x));
            }
            const int64_t kt = curves[c]->KeyGetTime(k);
            if (kt > t && kt < u)
                u = kt;
        }
        // Either no curve has a further key, or the next one lies beyond stop. A key exactly at
        // stop is still handled.
        if (u == FbxTimeValue::kInfiniteTicks || u > stop)
            break;
        for (int32_t c = 0; c < count; ++c) {
            int32_t& hint = hints[static_cast<size_t>(c)];
            const int32_t i = curves[c]->KeyInsert(u, &hint);
            // The value comes from the untouched snapshot, because keys already inserted into the
            // live curve may have changed its shape between the old keys.
            const float value = snapshots[static_cast<size_t>(c)]->Evaluate(u, &snapshotHints[static_cast<size_t>(c)]);
            if (i >= 0)
                curves[c]->KeySetValue(i, value);
        }
        t = u + 1; // u is below plus infinity
    }
    for (int32_t c = 0; c < count; ++c)
        curves[c]->EndEdit();
    return true;
}

bool KeySyncCurveFilter::ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!curves || count < 2) {
        Refuse(status, "No key were changed by filter");
        return false;
    }
    std::vector<KFCurve*> kf(static_cast<size_t>(count), nullptr);
    for (int32_t c = 0; c < count; ++c) {
        // All curves are checked before the sync starts, so one missing curve refuses the call
        // with nothing changed.
        kf[static_cast<size_t>(c)] = curves[c] ? curves[c]->GetKFCurve() : nullptr;
        if (!kf[static_cast<size_t>(c)]) {
            Refuse(status, "No key were changed by filter");
            return false;
        }
    }
    if (!SyncKFCurves(kf.data(), count, start_.Get(), stop_.Get())) {
        if (status)
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    return true;
}

// ---- Resampler -------------------------------------------------------------------------------

void ResampleCurveFilter::Reset()
{
    alignToPeriod_ = false;
    period_ = FbxTimeValue::GetFrameDuration(0);
    keepKeyKinds_ = false;
    CurveFilter::Reset();
}

bool ResampleCurveFilter::ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    const int64_t period = period_.Get();
    // This test must come before the modulo and division below, which a zero period would break.
    if (period < 1) {
        Refuse(status, "Bad period");
        return false;
    }
    KFCurve* target = curve ? curve->GetKFCurve() : nullptr;
    const int32_t n = target ? target->GetKeyCount() : 0;
    int64_t s0 = start_.Get(), s1 = stop_.Get();
    // An open end snaps to the first or last key. A curve without keys keeps the infinity and is
    // refused as a bad interval.
    if (s0 == FbxTimeValue::kMinusInfiniteTicks && n > 0)
        s0 = target->KeyGetTime(0);
    if (s1 == FbxTimeValue::kInfiniteTicks && n > 0)
        s1 = target->KeyGetTime(n - 1);
    if (!target || s0 == FbxTimeValue::kMinusInfiniteTicks || s1 == FbxTimeValue::kInfiniteTicks) {
        Refuse(status, "Bad interval");
        return false;
    }
    // Rounds the start up to the next whole period: with period 10, 25 becomes 30. A start below
    // one period, negative ones included, stays where it is. On overflow the start becomes plus
    // infinity, which the interval test below refuses.
    if (alignToPeriod_ && s0 % period != 0 && s0 / period > 0) {
        int64_t aligned = 0;
        if (__builtin_mul_overflow(period, s0 / period + 1, &aligned))
            aligned = FbxTimeValue::kInfiniteTicks;
        s0 = aligned;
    }
    if (!(s0 < s1)) {
        Refuse(status, "Bad interval");
        return false;
    }
    // a is a full copy to sample from and b a copy without keys that receives the samples. The
    // target itself is written only by the final merge, so each refusal leaves it unchanged.
    ScratchCurve a = CopyOf(*target, true);
    ScratchCurve b = a ? CopyOf(*a, false) : nullptr;
    if (!a || !b) {
        if (status)
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    // The resamplers refuse a sample count above their cap before writing anything.
    const bool sampled = keepKeyKinds_ ? KFCurveResampleKeepingKinds(*a, *b, s0, s1, period, true)
                                       : KFCurveResample(*a, *b, s0, s1, period, KFCURVE_INTERPOLATION_CUBIC,
                                                         KFCURVE_TANGENT_AUTO, true);
    if (!sampled) {
        Refuse(status, "Too many samples");
        return false;
    }
    KFCurveMergeOver(*a, *b, *target);
    return true;
}
