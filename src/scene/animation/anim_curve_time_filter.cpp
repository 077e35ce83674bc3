// Time shift and scale filter.
#include "scene/animation/anim_curve_filters.h"

#include "manager/status.h"
#include "scene/animation/anim_curve.h"

#include <cmath>

namespace {

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? FbxTimeValue::kInfiniteTicks : FbxTimeValue::kMinusInfiniteTicks;
    return r < FbxTimeValue::kMinusInfiniteTicks ? FbxTimeValue::kMinusInfiniteTicks : r;
}

// Seconds of t times the scale, back to ticks rounded half away from zero, within the infinities.
int64_t ScaledTicks(int64_t t, double scale)
{
    const double seconds = static_cast<double>(t) / static_cast<double>(FbxTimeValue::kTicksPerSecond) * scale;
    const double ticks = std::round(seconds * static_cast<double>(FbxTimeValue::kTicksPerSecond));
    if (!(ticks > -9.2e18))
        return FbxTimeValue::kMinusInfiniteTicks;
    if (!(ticks < 9.2e18))
        return FbxTimeValue::kInfiniteTicks;
    return static_cast<int64_t>(ticks);
}

} // namespace

bool TimeShiftScaleCurveFilter::ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    const bool scaling = timeScale_ > 0.0 && timeScale_ != 1.0;
    if (!scaling && shift_.Get() == 0) {
        if (status)
            status->SetFormatted(1, "%s", "No key were changed by filter");
        return false;
    }
    if (!curve || curve->KeyGetCount() == 0) {
        if (status)
            status->SetFormatted(1, "%s", "No key to be filtered");
        return false;
    }
    curve->BeginEdit();
    const int32_t n = curve->KeyGetCount();
    for (int32_t i = 0; i < n; ++i) {
        int64_t t = SaturatingAdd(curve->KeyGetTime(i).Get(), shift_.Get());
        if (scaling)
            t = ScaledTicks(t, timeScale_);
        curve->KeySetTime(i, FbxTimeValue(t));
    }
    // A scale below 1 (or a shift that saturates) can put neighbouring keys on one tick; the
    // order is kept, so such keys sit side by side: keep the first of each run.
    for (int32_t i = curve->KeyGetCount() - 1; i > 0;) {
        const int64_t t = curve->KeyGetTime(i).Get();
        int32_t j = i;
        while (j > 0 && curve->KeyGetTime(j - 1).Get() == t)
            --j;
        if (j < i)
            curve->KeyRemoveRange(j + 1, i);
        i = j - 1;
    }
    curve->EndEdit();
    return true;
}
