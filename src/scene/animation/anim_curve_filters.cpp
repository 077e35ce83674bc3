// Animation-curve filter base and the constant key reducer.
#include "scene/animation/anim_curve_filters.h"

#include "foundation/dyn_array.h"
#include "io/io_settings.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <cmath>
#include <cstring>

namespace {

// Every curve connected to each channel, channels in index order.
void CurvesOfNode(FbxAnimCurveNode* node, FbxDynArray<FbxAnimCurve*>& out)
{
    const int32_t channels = node->GetChannelCount();
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t n = node->GetCurveCount(c);
        // Null slots are dropped, so the array can be shorter than the sum of the counts.
        for (int32_t i = 0; i < n; ++i)
            if (FbxAnimCurve* curve = node->GetCurve(c, i))
                out.Add(curve);
    }
}

void Refuse(FbxReturnStatus* status, const char* message)
{
    // The status is optional, and the message goes through "%s" so that a percent sign in it is
    // not read as a format.
    if (status)
        status->SetFormatted(1, "%s", message);
}

bool NameIs(const char* name, const char* shortName, const char* longName)
{
    // Whole names are compared, so "R" does not match "Rx"; a null name matches nothing.
    return name && (std::strcmp(name, shortName) == 0 || std::strcmp(name, longName) == 0);
}

} // namespace

// ---- Base ------------------------------------------------------------------------------------

bool CurveFilter::NeedsApplyToCurve(FbxAnimCurve*, FbxReturnStatus*)
{
    return true;
}

bool CurveFilter::NeedsApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    for (int32_t i = 0; curves && i < count; ++i)
        NeedsApplyToCurve(curves[i], status);
    return true;
}

bool CurveFilter::NeedsApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    if (!node || !node->IsAnimated(false))
        return false;
    FbxDynArray<FbxAnimCurve*> curves;
    CurvesOfNode(node, curves);
    return NeedsApplyToCurves(curves.GetData(), curves.GetCount(), status);
}

bool CurveFilter::NeedsApplyToObject(FbxObject* object, FbxAnimStack* stack, FbxReturnStatus* status)
{
    if (!object || !stack)
        return false;
    FbxDynArray<FbxAnimCurve*> curves;
    CollectAnimCurvesOfObject(object, stack, curves);
    return NeedsApplyToCurves(curves.GetData(), curves.GetCount(), status);
}

bool CurveFilter::NeedsApplyToStack(FbxAnimStack* stack, FbxReturnStatus* status)
{
    if (!stack)
        return false;
    FbxDynArray<FbxAnimCurve*> curves;
    CollectAnimCurvesOfStack(stack, curves);
    return NeedsApplyToCurves(curves.GetData(), curves.GetCount(), status);
}

bool CurveFilter::ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    // A null array counts as empty and null entries are passed over. The return value does not
    // depend on what the single curves answer.
    for (int32_t i = 0; curves && i < count; ++i)
        if (curves[i])
            ApplyToCurve(curves[i], status);
    return true;
}

bool CurveFilter::ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    // A node that is not animated is turned down before its curves are collected, so no
    // ApplyToCurve call is made for it.
    if (!node || !node->IsAnimated(false))
        return false;
    FbxDynArray<FbxAnimCurve*> curves;
    CurvesOfNode(node, curves);
    return ApplyToCurves(curves.GetData(), curves.GetCount(), status);
}

bool CurveFilter::ApplyToObject(FbxObject* object, FbxAnimStack* stack, FbxReturnStatus* status)
{
    if (!object || !stack)
        return false;
    FbxDynArray<FbxAnimCurve*> curves;
    CollectAnimCurvesOfObject(object, stack, curves);
    return ApplyToCurves(curves.GetData(), curves.GetCount(), status);
}

bool CurveFilter::ApplyToStack(FbxAnimStack* stack, FbxReturnStatus* status)
{
    if (!stack)
        return false;
    FbxDynArray<FbxAnimCurve*> curves;
    CollectAnimCurvesOfStack(stack, curves);
    return ApplyToCurves(curves.GetData(), curves.GetCount(), status);
}

void CurveFilter::Reset()
{
    // The widest window: GetStartKey and GetStopKey clamp it to the first and last key, so the
    // whole curve is covered.
    start_ = FbxTimeValue::MinusInfinite();
    stop_ = FbxTimeValue::Infinite();
}

int32_t CurveFilter::GetStartKey(FbxAnimCurve& curve) const
{
    const int32_t n = curve.KeyGetCount();
    if (n <= 0)
        return -1;
    const int64_t first = curve.KeyGetTime(0).Get();
    const int64_t t = start_.Get() > first ? start_.Get() : first;
    // FindKey gives a fractional position between keys. A start at position 2.4 is floored to key
    // 2, while GetStopKey would round the same position up to 3, so the key range encloses the
    // time window.
    const double index = std::floor(curve.FindKey(FbxTimeValue(t)));
    return index < 0 ? 0 : static_cast<int32_t>(index);
}

int32_t CurveFilter::GetStopKey(FbxAnimCurve& curve) const
{
    const int32_t n = curve.KeyGetCount();
    if (n <= 0)
        return -1;
    const int64_t last = curve.KeyGetTime(n - 1).Get();
    const int64_t t = stop_.Get() < last ? stop_.Get() : last;
    const double index = std::ceil(curve.FindKey(FbxTimeValue(t)));
    if (index < 0)
        return 0;
    // Rounding up may pass the end, so the result is held to a valid key index.
    return index > n - 1 ? n - 1 : static_cast<int32_t>(index);
}

// The output is packed: with a null at input 1, input 2 lands in out[1], so positions need not
// match the input. The caller provides room for count entries. With a null array nothing is
// written, not even outCount.
void CurveFilter::GetKFCurves(FbxAnimCurve** curves, int32_t count, KFCurve** out, int32_t* outCount)
{
    if (!curves || !out)
        return;
    int32_t j = 0;
    for (int32_t i = 0; i < count; ++i)
        if (curves[i])
            out[j++] = curves[i]->GetKFCurve();
    if (outCount)
        *outCount = j;
}

bool ClosestEulerOffset(const FbxRotationOrder& order, FbxVec4& offset, const FbxVec4& v, const FbxVec4& p)
{
    FbxVec4 closest;
    const bool flip = order.ClosestEuler(closest, v, p);
    // The other Euler triple for the same rotation. For v = (10, 100, 20) it is (190, 80, 200).
    const FbxVec4 b = flip ? FbxVec4(v[0] + 180.0, 180.0 - v[1], v[2] + 180.0, 0.0) : v;
    for (int a = 0; a < 3; ++a) {
        // Rounds the distance to whole turns. With p = 350 and b = 10, d is 0.944, so k becomes 1
        // and the offset 360: 370 lies nearer to 350 than 10 does. The limit sits just above one
        // half so that rounding noise on an exact half turn adds no turn.
        const double d = (p[a] - b[a]) / 360.0;
        double k = std::trunc(d);
        const double fraction = d - k;
        if (fraction > 0.5000000000000002)
            k += 1.0;
        else if (fraction < -0.5000000000000002)
            k -= 1.0;
        // When flipped, the y offset belongs to the negated angle: -100 + 180 = 80 in the example
        // above, while x and z are added to as they are.
        offset[a] = 360.0 * k + (flip ? 180.0 : 0.0);
    }
    offset[3] = 0.0;
    return flip;
}

// ---- Constant key reducer --------------------------------------------------------------------

void KeyReducerCurveFilter::Defaults()
{
    // Float constants widened to double, so they differ slightly from the plain double fallbacks
    // in ReadOptions.
    auxiliaryPrecision_ = static_cast<double>(0.009f);
    valuePrecision_ = static_cast<double>(0.009f);
    translationPrecision_ = static_cast<double>(0.00009f);
    rotationPrecision_ = static_cast<double>(0.009f);
    scalingPrecision_ = static_cast<double>(0.004f);
    defaultPrecision_ = static_cast<double>(0.009f);
    keepEndKeys_ = false;
    keepFirstKey_ = false;
    strictAutoTest_ = true;
}

void KeyReducerCurveFilter::Reset()
{
    Defaults();
    CurveFilter::Reset();
}

// Reads only the precisions by channel kind. valuePrecision_, which ApplyToCurve tests with, takes
// one of them for the length of an ApplyToCurveNode call.
void KeyReducerCurveFilter::ReadOptions(bool exportSide, FbxIOSettings* settings)
{
    if (!settings)
        return;
    struct Row {
        const char* key;
        double fallback;
        double KeyReducerCurveFilter::*field;
    };
    static const Row kRows[] = {
        {"CurveFilterCstKeyRedOPrec", 0.009, &KeyReducerCurveFilter::defaultPrecision_},
        {"CurveFilterCstKeyRedTPrec", 0.00009, &KeyReducerCurveFilter::translationPrecision_},
        {"CurveFilterCstKeyRedRPrec", 0.009, &KeyReducerCurveFilter::rotationPrecision_},
        {"CurveFilterCstKeyRedSPrec", 0.004, &KeyReducerCurveFilter::scalingPrecision_},
    };
    const char* group = exportSide ? "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|"
                                   : "Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|";
    for (const Row& row : kRows) {
        char path[160];
        std::snprintf(path, sizeof path, "%s%s", group, row.key);
        this->*row.field = settings->GetDouble(path, row.fallback);
    }
    // Only ever switched on here; a later read of the export group leaves it as it is.
    if (!exportSide)
        keepFirstKey_ = true;
}

// A key may go only if it and up to two neighbours on each side lie in the value band and have no
// curvature of their own. Neighbours outside first..last are not looked at, so keys at the
// window's edge are judged by fewer of them.
bool KeyReducerCurveFilter::IsKeyRemovable(FbxAnimCurve& curve, int32_t m, int32_t first, int32_t last, double low,
                                           double high, bool strict)
{
    for (int32_t j = m + 2; j >= m - 2; --j) {
        if (j < first || j > last)
            continue;
        if (curve.KeyGetInterpolation(j) & KFCURVE_INTERPOLATION_CUBIC) {
            // The strict test takes cubic keys only with automatic tangents, since other tangents
            // could bend the curve between equal values.
            if (strict && !(curve.KeyGetTangentMode(j, false) & KFCURVE_TANGENT_AUTO))
                return false;
            if (curve.KeyGetLeftAuto(j) != 0.0f || curve.KeyGetRightAuto(j) != 0.0f)
                return false;
        }
        const double value = curve.KeyGetValue(j);
        // Written as a negated range test so that a NaN value also keeps the key.
        if (!(low <= value && value <= high))
            return false;
    }
    return true;
}

bool KeyReducerCurveFilter::ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    KFCurve* k = curve ? curve->GetKFCurve() : nullptr;
    if (!k || k->GetKeyCount() == 0) {
        Refuse(status, "No key to be filtered");
        return false;
    }
    const int32_t first = GetStartKey(*curve);
    int32_t last = GetStopKey(*curve);
    int32_t lo = first, i = last;
    // The end keys stay out of the walk but still count as neighbours. A lone key gives i = -1 and
    // returns before BeginEdit, so no edit is left open.
    if (keepEndKeys_) {
        i = last - 1;
        lo = first + 1;
        if (i < 0)
            return true;
    }
    // Removing a run shifts every key above it. Keys well above the walk are never read or
    // written again, so they are parked (highest first) and put back at the end: each key moves
    // a bounded number of times and the pass stays linear in the key count.
    constexpr int32_t kReach = 8;  // keys above i that the tests and the removals may touch
    constexpr int32_t kBatch = 64; // parked at a time
    FbxDynArray<KFCurveKeyData> parked;
    int32_t parkedCount = 0;
    bool ok = true;
    k->BeginEdit();
    while (i >= lo) {
        const int32_t count = k->GetKeyCount();
        // With 200 keys nothing is parked until i reaches 126; then keys 135 to 199 leave the
        // curve in one batch of 65.
        if (count - 1 > i + kReach + kBatch) {
            const int32_t from = i + kReach + 1;
            for (int32_t j = count - 1; ok && j >= from; --j)
                ok = parked.Add(k->KeyGet(j)) >= 0;
            if (!ok)
                break; // the keys of this batch are still in place
            k->KeyRemoveRange(from, count - 1);
            // Updated only after the removal. If parking fails halfway, copies of keys still in
            // the curve are left out of this count and are not put back twice.
            parkedCount = parked.GetCount();
        }
        const double v = k->KeyGetValue(i);
        // The band is fixed by the topmost key of the run, so a slow drift cannot add up over many
        // small steps.
        const double low = v - valuePrecision_, high = v + valuePrecision_;
        int32_t n = 0, r = i;
        // For linear keys valued 0, 1, 1, 1, 1, 1, 1, 2 the walk removes only keys 3 and 4. Keys
        // 1, 2, 5 and 6 stay, as each has the 0 or the 2 within two places, and they hold the flat
        // stretch in shape.
        while (i >= lo && IsKeyRemovable(*curve, i, first, last, low, high, strictAutoTest_)) {
            r = i;
            ++n;
            --i;
        }
        --i; // past the key that failed
        if (n == 0)
            continue;
        // Equal only when the run covers the whole curve. Parked keys are part of the total, so a
        // run can never empty the curve while some are waiting to return.
        if (n != k->GetKeyCount() + parkedCount) {
            k->KeyRemoveRange(r, r + n - 1);
        } else if (keepFirstKey_) {
            k->KeyRemoveRange(first + 1, last);
        } else {
            // Without keys the curve reads its default: make that the constant it held.
            k->SetDefaultValue(static_cast<float>(v));
            k->KeyClear();
        }
        // last keeps counting in the full curve, parked keys included, so it drops only by the
        // keys really removed.
        last -= n;
    }
    // Runs after a failure too, so batches already taken out return. The array holds the highest
    // key first; reading it backwards appends them in rising order.
    if (parkedCount > 0) {
        k->ReserveKeys(k->GetKeyCount() + parkedCount);
        for (int32_t j = parkedCount - 1; j >= 0; --j)
            k->KeySet(k->GetKeyCount(), parked[j]);
    }
    k->EndEdit();
    if (!ok && status)
        status->SetCode(FbxReturnStatus::InsufficientMemory);
    return ok;
}

bool KeyReducerCurveFilter::ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    // Quaternion nodes are declined as well, before any precision is changed.
    if (!node || !node->IsAnimated(false) || node->GetQuaternionInterpolate() != 0)
        return false;
    // The node's precision is only lent to the filter; both members are put back after the run so
    // that later calls see the caller's values.
    const double savedAuxiliary = auxiliaryPrecision_, savedValue = valuePrecision_;
    CurveNode* mirror = node->AcquireLegacyCurveNode();
    if (mirror && CurveNodeKeysAllOfKind(mirror, KFCURVE_INTERPOLATION_CONSTANT, false)) {
        node->ReleaseLegacyCurveNode();
        return false;
    }
    double precision = defaultPrecision_;
    if (mirror) {
        const char* name = mirror->GetName();
        const char* parent = mirror->GetParent() ? mirror->GetParent()->GetName() : nullptr;
        // The parent's name counts too. Rotation is tested first, so a node named "S" under a
        // parent named "R" gets the rotation precision.
        auto is = [&](const char* s, const char* l) { return NameIs(name, s, l) || NameIs(parent, s, l); };
        if (is("R", "Lcl Rotation"))
            precision = rotationPrecision_;
        else if (is("S", "Lcl Scaling"))
            precision = scalingPrecision_;
        else if (is("T", "Lcl Translation"))
            precision = translationPrecision_;
        // Released only after the name tests, which read strings belonging to the mirror; each
        // path that acquired it releases it once.
        node->ReleaseLegacyCurveNode();
    }
    auxiliaryPrecision_ = valuePrecision_ = precision;
    // The base collects the curves and comes back to ApplyToCurve for each, which reads the
    // precision set above.
    const bool result = CurveFilter::ApplyToCurveNode(node, status);
    auxiliaryPrecision_ = savedAuxiliary;
    valuePrecision_ = savedValue;
    return result;
}
