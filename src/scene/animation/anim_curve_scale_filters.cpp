// Scale-compensate and scale filters: change the values of scaling curves.
#include "scene/animation/anim_curve_filters.h"

#include "io/io_settings.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <algorithm>
#include <cmath>

namespace {

// A null status is allowed. The message goes through "%s", so a percent sign in it is not read as
// a format.
void Refuse(FbxReturnStatus* status, const char* message)
{
    if (status)
        status->SetFormatted(1, "%s", message);
}

} // namespace

// ---- Scale compensation ----------------------------------------------------------------------

bool ScaleCompensateCurveFilter::ApplyToCurve(FbxAnimCurve*, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    Refuse(status, "This filter only works on 2 curves");
    return false;
}

bool ScaleCompensateCurveFilter::ApplyToCurvePair(FbxAnimCurve** curves, int32_t count, FbxIOSettings* settings,
                                                  FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    // The order matters: curves[0] is rewritten, and curves[1] is the divisor and is only read.
    if (!curves || count != 2) {
        Refuse(status, "This filter only works on 2 curves");
        return false;
    }
    KFCurve* k = curves[0] ? curves[0]->GetKFCurve() : nullptr;
    // Without a divisor there is nothing to compensate against.
    KFCurve* p = curves[1] ? curves[1]->GetKFCurve() : nullptr;
    if (!k || !p)
        return false;

    // Starting from reversed infinities lets a curve without keys leave the span alone; if both
    // are empty, start stays above stop and the resampling below is skipped.
    int64_t start = FbxTimeValue::kInfiniteTicks, stop = FbxTimeValue::kMinusInfiniteTicks;
    if (k->GetKeyCount() > 0) {
        start = k->KeyGetTime(0);
        stop = k->KeyGetTime(k->GetKeyCount() - 1);
    }
    if (p->GetKeyCount() > 0) {
        start = std::min(start, p->KeyGetTime(0));
        stop = std::max(stop, p->KeyGetTime(p->GetKeyCount() - 1));
    }
    const double rate =
        settings ? settings->GetDouble("Import|IncludeGrp|Animation|SamplingPanel|CurveFilterSamplingRate", 30.0) : 30.0;
    FbxTimeValue periodTime;
    periodTime.SetSecondDouble(1.0 / rate);
    const int64_t period = periodTime.Get();
    // Integer division puts both ends on whole periods: with a period of 100, 250 becomes 200. The
    // test also prevents a division by zero.
    if (period > 0) {
        start = start / period * period;
        stop = stop / period * period;
    }

    // The copy is a plain keyframe curve: K need not be in a scene.
    KFCurve* t = KFCurve::Create();
    // The values to divide must come from a copy, since the loop below changes K key by key and
    // each write would alter what K evaluates to nearby.
    if (!t || !t->CopyFrom(*k, true)) {
        KFCurve::Destroy(t);
        if (status)
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    // Refused (empty span, no usable period, too many samples) before K changes: K keeps its keys.
    if (start < stop && period > 0)
        (void)KFCurveResampleKeepingKinds(*t, *k, start, stop, period, false);

    // Each curve gets its own search hint, because the two can have different keys.
    int32_t tHint = -1, pHint = -1;
    for (int32_t i = 0; i < k->GetKeyCount(); ++i) {
        const int64_t time = k->KeyGetTime(i);
        const float g = t->Evaluate(time, &tHint);
        float h = p->Evaluate(time, &pHint);
        // Keeps the division finite without losing the sign: 0 becomes 1e-6 and -0.0 becomes
        // -1e-6.
        if (std::fabs(h) <= 1e-6f)
            h = std::signbit(h) ? -1e-6f : 1e-6f;
        // A copied value of 3 over a divisor of 2 gives 0.5 * 3 = 1.5. With a divisor of about 1
        // the key stays as it is.
        if (std::fabs(h - 1.0f) > 1e-6f)
            k->KeySetValue(i, (1.0f / h) * g);
    }
    KFCurve::Destroy(t);
    return true;
}

// ---- Scale -----------------------------------------------------------------------------------

bool ScaleCurveFilter::ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (scale_ == 0.0 || scale_ == 1.0) {
        Refuse(status, "FilterScale, No key were changed by filter");
        return false;
    }
    // Returns before the key range is worked out, so an empty or null curve counts as success.
    if (!curve || curve->KeyGetCount() == 0)
        return true;
    const float factor = static_cast<float>(scale_);
    const int32_t first = GetStartKey(*curve), last = GetStopKey(*curve);
    for (int32_t i = first; i <= last; ++i) {
        curve->KeyMultValue(i, factor);
        if (scale_ < 0.0 && curve->KeyGetInterpolation(i) == KFCURVE_INTERPOLATION_CUBIC &&
            (curve->KeyGetTangentMode(i, false) & (KFCURVE_TANGENT_USER | KFCURVE_TANGENT_AUTO))) {
            curve->KeySetRightDerivative(i, -curve->KeyGetRightDerivative(i));
            curve->KeySetLeftDerivative(i, -curve->KeyGetLeftDerivative(i));
        }
    }
    return true;
}

bool ScaleCurveFilter::ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    if (!node)
        return false;
    bool result = true;
    const float factor = static_cast<float>(scale_);
    // The static value of a channel is scaled even when no curve animates it. Only the first curve
    // is filtered, as that is the one animating the channel.
    for (int32_t i = 0; i < node->GetChannelCount(); ++i) {
        node->SetChannelValue(i, static_cast<double>(factor * node->GetChannelValue(i, 0.0f)));
        // The call stands left of &&, so a channel that fails does not stop later curves from
        // being filtered.
        if (FbxAnimCurve* curve = node->GetCurve(i, 0))
            result = ApplyToCurve(curve, status) && result;
    }
    return result;
}
