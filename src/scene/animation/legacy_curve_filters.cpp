// Legacy filter base and constant key reducer.
#include "scene/animation/legacy_curve_filters.h"

#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <algorithm>
#include <cstring>

// ---- Base ------------------------------------------------------------------------------------

bool KFCurveFilter::Fail(const char* message)
{
    // The message goes in as an argument, so a percent sign in it is not read as a format. The
    // false result lets a filter refuse in one statement.
    status_.SetFormatted(FbxReturnStatus::UnknownError, "%s", message);
    return false;
}

// The members start as 0 and 0, a window of one instant, so a filter has to run this or set both
// bounds itself before it can cover a whole curve.
void KFCurveFilter::Reset()
{
    start_ = FbxTimeValue::kMinusInfiniteTicks;
    stop_ = FbxTimeValue::kInfiniteTicks;
    status_.Clear();
}

int32_t KFCurveFilter::GetStartKeyIndex(KFCurve& curve) const
{
    const int32_t n = curve.GetKeyCount();
    if (n == 0)
        return -1;
    // Raising the time to the first key keeps an infinite start out of the search. A search result
    // of 1.5, between keys 1 and 2, is cut to 1, so the range can begin with a key earlier than
    // the window.
    const int64_t t = std::max(start_, curve.KeyGetTime(0));
    const int32_t k = static_cast<int32_t>(curve.FindKey(t)); // cut toward zero
    return k < 0 ? 0 : std::min(k, n - 1);
}

int32_t KFCurveFilter::GetStopKeyIndex(KFCurve& curve) const
{
    const int32_t n = curve.GetKeyCount();
    if (n == 0)
        return -1;
    const int64_t t = std::min(stop_, curve.KeyGetTime(n - 1));
    const int32_t k = static_cast<int32_t>(curve.FindKey(t));
    return std::clamp(k, 0, n - 1);
}

bool KFCurveFilter::NeedsApplyToCurve(KFCurve&)
{
    return true;
}

bool KFCurveFilter::NeedsApplyToCurves(KFCurve** curves, int32_t count)
{
    for (int32_t i = 0; curves && i < count; ++i)
        if (curves[i])
            NeedsApplyToCurve(*curves[i]);
    return true;
}

bool KFCurveFilter::NeedsApplyToNode(CurveNode* node, bool recursive)
{
    if (!node)
        return true;
    if (recursive)
        for (int32_t i = 0; i < node->GetChildCount(); ++i)
            NeedsApplyToNode(node->GetChild(i), recursive);
    if (KFCurve* c = node->GetCurve())
        NeedsApplyToCurves(&c, 1);
    return true;
}

// ---- Constant key reducer --------------------------------------------------------------------

KFCurveKeyReducerFilter::KFCurveKeyReducerFilter() : KFCurveFilter("Constant Key Reducer")
{
    KFCurveKeyReducerFilter::Reset();
}

void KFCurveKeyReducerFilter::Defaults()
{
    auxiliaryPrecision_ = 0.009;
    valuePrecision_ = 0.009;
    translationPrecision_ = 0.00009;
    rotationPrecision_ = 0.009;
    scalingPrecision_ = 0.004;
    defaultPrecision_ = 0.009;
    keepEndKeys_ = false;
    keepFirstKey_ = false;
    strictAutoTest_ = true;
}

// Precisions and flags set by the caller are lost here too, so they have to be set after a reset.
void KFCurveKeyReducerFilter::Reset()
{
    Defaults();
    KFCurveFilter::Reset();
}

// The key and up to two neighbours on each side, within first to last, must all lie in the band.
// This keeps the keys that hold the edge of a flat stretch: for linear keys valued 0, 0, 0, 0, 5,
// keys 2 and 3 see the 5 and stay, while keys 0 and 1 can go.
bool KFCurveKeyReducerFilter::IsRedundant(const KFCurve& curve, int32_t d, int32_t first, int32_t last, float lo,
                                          float hi) const
{
    for (int32_t i = d + 2; i >= d - 2; --i) {
        if (i < first || i > last)
            continue;
        // Equal values do not make a cubic segment flat, since its tangents can bow the curve
        // between the keys.
        if (curve.KeyGetInterpolation(i) & KFCURVE_INTERPOLATION_CUBIC) {
            if (strictAutoTest_) {
                if (!curve.KeyIsUnbiasedAuto(i))
                    return false;
            } else if (curve.KeyGetLeftAuto(i) != 0.0f || curve.KeyGetRightAuto(i) != 0.0f) {
                return false;
            }
        }
        const float v = curve.KeyGetValue(i);
        // The negated form also fails for NaN, so such a key stays and protects its neighbours.
        if (!(lo <= v && v <= hi))
            return false;
    }
    return true;
}

// The walk goes from the last key down, so a removal does not shift the indices still to be
// tested.
bool KFCurveKeyReducerFilter::ApplyToCurve(KFCurve& curve)
{
    if (curve.GetKeyCount() == 0)
        return Fail("No key to be filtered");
    const int32_t first = GetStartKeyIndex(curve);
    int32_t last = GetStopKeyIndex(curve);
    int32_t low = first, d = last;
    // Both ends are left out of the walk, but IsRedundant still reads them as neighbours.
    if (keepEndKeys_) {
        d = last - 1;
        if (d < 0)
            return true;
        low = first + 1;
    }
    while (d >= low) {
        // The band is centred once and holds for the whole run, so a slow drift cannot add up key
        // by key. A value of 1.0 with precision 0.009 gives 0.991 to 1.009.
        const double v = curve.KeyGetValue(d);
        const float lo = static_cast<float>(v - valuePrecision_);
        const float hi = static_cast<float>(v + valuePrecision_);
        int32_t n = 0, runLow = -1;
        while (d >= low && IsRedundant(curve, d, first, last, lo, hi)) {
            ++n;
            runLow = d;
            --d;
        }
        if (n > 0) {
            // The counts match only when the run took in the whole curve, and keepFirstKey_
            // matters only then. With keepEndKeys_ on, the ends never join a run, so the curve is
            // not emptied.
            if (n != curve.GetKeyCount()) {
                curve.KeyRemoveRange(runLow, runLow + n - 1);
            } else if (keepFirstKey_) {
                curve.KeyRemoveRange(first + 1, last);
            } else {
                // Every key was redundant: the curve keeps the value as its default.
                const float value = curve.KeyGetValue(0);
                curve.KeyClear();
                curve.SetDefaultValue(value);
            }
            // The upper bound follows the removed keys, or the neighbour test would reach past the
            // range.
            last -= n;
        }
        --d; // the key that ended the run does not start one
    }
    return true;
}

bool KFCurveKeyReducerFilter::ApplyToCurves(KFCurve** curves, int32_t count)
{
    for (int32_t i = 0; curves && i < count; ++i)
        if (curves[i])
            ApplyToCurve(*curves[i]);
    return true;
}

bool KFCurveKeyReducerFilter::ApplyToNode(CurveNode* node, bool recursive)
{
    // Both refusals come before the recursion, so the children are skipped as well.
    if (!node || node->GetRotationInterpolationMode() != 0)
        return false;
    if (CurveNodeKeysAllOfKind(node, KFCURVE_INTERPOLATION_CONSTANT, false))
        return false; // stepped animation keeps its keys
    const char* name = node->GetName();
    const char* parent = node->GetParent() ? node->GetParent()->GetName() : "";
    auto is = [&](const char* a, const char* b) {
        return std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0 || std::strcmp(parent, a) == 0 ||
               std::strcmp(parent, b) == 0;
    };
    double precision = defaultPrecision_;
    // The first match wins. A node named X under Lcl Rotation gets the rotation precision through
    // its parent's name.
    if (is("R", "Lcl Rotation"))
        precision = rotationPrecision_;
    else if (is("S", "Lcl Scaling"))
        precision = scalingPrecision_;
    else if (is("T", "Lcl Translation"))
        precision = translationPrecision_;

    // ApplyToCurve reads valuePrecision_, so the choice is lent to it and put back afterwards.
    // Each child does the same, which leaves this node's precision in force for its own curve
    // after the recursion.
    const double savedValue = valuePrecision_, savedAux = auxiliaryPrecision_;
    valuePrecision_ = precision;
    auxiliaryPrecision_ = precision;
    if (recursive)
        for (int32_t i = 0; i < node->GetChildCount(); ++i)
            ApplyToNode(node->GetChild(i), recursive);
    // The result is dropped: a curve without keys stores a message in the status, yet this call
    // returns true.
    if (KFCurve* c = node->GetCurve())
        ApplyToCurve(*c);
    valuePrecision_ = savedValue;
    auxiliaryPrecision_ = savedAux;
    return true;
}
