// Legacy curve algorithms and the process-wide settings of the legacy rotation conversion.
#include "scene/animation/legacy_curve_algorithms.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/sorted_map.h"
#include "manager/status.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

int64_t gResamplePeriod = 1539538600; // 1/30 s
// Selects what ApplyRotationConversionFilter runs: 1 is the gimble killer, 2 the unroll filter,
// and any other value leaves the node untouched.
int32_t gRotationConversionMode = 2;
bool gReduceKeysAfterConversion = true;
double gUnrollQualityThreshold = 0.25;
bool gUnrollCheckPath = false;
bool gReducerKeepFirstKey = true;
double gReducerTranslationPrecision = 5e-13;
double gReducerRotationPrecision = 0.0005;
double gReducerScalingPrecision = 5e-13;
double gReducerDefaultPrecision = 5e-13;
// Shared side result of KeyFieldMask: it starts at 5, becomes 0 after a query on a curve without
// keys and 1 once a key differs from the bits gathered so far. A query that finds no difference
// leaves the previous value in place.
int32_t gInterpolationMixIndicator = 5;
// Plain pointer supplied through TimeWarpTableSet and never freed here. Its keys are integer ids
// stored as pointer values, and its values are CurveNode pointers.
FbxSortedPtrMap* gTimeWarpTable = nullptr;

// An absolute tolerance, not one scaled to the operands. Between doubles of magnitude 2 or more,
// neighbouring values are already further apart than this, so there Near amounts to exact
// equality.
constexpr double kEqualTolerance = 2.220446049250313e-16;
constexpr float kOneThird = kKFCurveDefaultWeight;

// Clamps to the end of the range that the sum ran past. Overflow needs both operands to have the
// same sign, so the sign of b alone tells which end that is.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

// Samples of start, start + period, ... up to stop (and stop itself with extra); -1 when the
// loop is refused (period below one tick, more than kLegacyMaxSamples samples).
int64_t SampleCount(int64_t start, int64_t stop, int64_t period, bool includeStop, int64_t* whole, bool* extra)
{
    // An empty or reversed range and a non-positive period are refused here, before the division
    // below. On a refusal for these reasons neither whole nor extra is written.
    if (start >= stop || period < 1)
        return -1;
    const uint64_t span = static_cast<uint64_t>(stop) - static_cast<uint64_t>(start); // no overflow in unsigned
    // Number of whole periods in the span, so the grid has n + 1 samples counting start. For 0 to
    // 100 with period 30, n is 3 (samples 0, 30, 60, 90); the remainder 10 sets extra when
    // includeStop is on, and the total is then 5. For 0 to 90 stop is already on the grid, so it
    // is not sampled twice.
    const uint64_t n = span / static_cast<uint64_t>(period);
    *extra = includeStop && span % static_cast<uint64_t>(period) != 0;
    if (n >= static_cast<uint64_t>(kLegacyMaxSamples))
        return -1;
    *whole = static_cast<int64_t>(n);
    return static_cast<int64_t>(n) + 1 + (*extra ? 1 : 0);
}

// Sample i of a grid from start: i * period is at most the span, which may pass INT64_MAX when the
// span runs from one end of the time range to the other; unsigned arithmetic holds it.
int64_t SampleTime(int64_t start, int64_t i, int64_t period)
{
    const uint64_t offset = static_cast<uint64_t>(i) * static_cast<uint64_t>(period);
    return static_cast<int64_t>(static_cast<uint64_t>(start) + offset);
}

// A NaN on either side compares as not near, because the comparison with the tolerance is then
// false.
bool Near(double a, double b)
{
    return std::fabs(a - b) <= kEqualTolerance;
}

// Rewrites the interpolation and tangent mode bits of one key and carries over its other flag bits
// and its four data words. A key without an attribute record is treated as having zero flags and
// zero data.
void SetTangentField(KFCurve& curve, int32_t i, uint32_t kind, uint32_t mode)
{
    const KFCurveKeyAttr* attr = curve.KeyGetAttr(i);
    uint32_t flags = attr ? attr->flags : 0;
    uint32_t field = mode & KFCURVE_TANGENT_MODE_MASK;
    // Cubic keys whose mode contains an auto bit also get the time-independent flag.
    // KFCurveConvertKinds builds its field by the same rule, so a change here belongs there too.
    if ((kind & KFCURVE_INTERPOLATION_CUBIC) && (mode & KFCURVE_TANGENT_AUTO))
        field |= KFCURVE_GENERIC_TIME_INDEPENDENT;
    const uint32_t wanted = (flags & ~(KFCURVE_INTERPOLATION_ALL | KFCURVE_TANGENT_MODE_MASK)) |
                            (kind & KFCURVE_INTERPOLATION_ALL) | field;
    // Leaving early when nothing changes avoids splitting a shared attribute record and reporting
    // a change that did not happen.
    if (wanted == flags)
        return;
    uint32_t words[4] = {0, 0, 0, 0};
    if (attr)
        std::copy(attr->data, attr->data + 4, words);
    curve.KeySetAttr(i, wanted, words); // copy-on-write of shared records, reports the change
}

} // namespace

// ---- Settings --------------------------------------------------------------------------------

int64_t GetLegacyResamplePeriod() { return gResamplePeriod; }
void SetLegacyResamplePeriod(int64_t period) { gResamplePeriod = period; }
int32_t GetRotationConversionMode() { return gRotationConversionMode; }
void SetRotationConversionMode(int32_t mode) { gRotationConversionMode = mode; }
bool GetReduceKeysAfterConversion() { return gReduceKeysAfterConversion; }
void SetReduceKeysAfterConversion(bool on) { gReduceKeysAfterConversion = on; }
double GetUnrollQualityThreshold() { return gUnrollQualityThreshold; }
void SetUnrollQualityThreshold(double threshold) { gUnrollQualityThreshold = threshold; }
bool GetUnrollCheckPath() { return gUnrollCheckPath; }
void SetUnrollCheckPath(bool on) { gUnrollCheckPath = on; }
bool GetReducerKeepFirstKey() { return gReducerKeepFirstKey; }
void SetReducerKeepFirstKey(bool on) { gReducerKeepFirstKey = on; }
double GetReducerTranslationPrecision() { return gReducerTranslationPrecision; }
void SetReducerTranslationPrecision(double v) { gReducerTranslationPrecision = v; }
double GetReducerRotationPrecision() { return gReducerRotationPrecision; }
void SetReducerRotationPrecision(double v) { gReducerRotationPrecision = v; }
double GetReducerScalingPrecision() { return gReducerScalingPrecision; }
void SetReducerScalingPrecision(double v) { gReducerScalingPrecision = v; }
double GetReducerDefaultPrecision() { return gReducerDefaultPrecision; }
void SetReducerDefaultPrecision(double v) { gReducerDefaultPrecision = v; }
int32_t GetInterpolationMixIndicator() { return gInterpolationMixIndicator; }

// ---- Passes ----------------------------------------------------------------------------------

void ApplyRotationConversionFilter(CurveNode* node, int64_t start, int64_t stop)
{
    // A null node is accepted and ignored. The time range goes to the filter before ApplyToNode,
    // since the filter object is created afresh for each call and keeps nothing between calls.
    if (!node)
        return;
    if (gRotationConversionMode == 1) {
        KFCurveGimbleKillerFilter filter;
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
        (void)filter.ApplyToNode(node, true);
    } else if (gRotationConversionMode == 2) {
        KFCurveUnrollFilter filter;
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
        (void)filter.ApplyToNode(node, true);
    }
}

// Builds a reducer from the current global settings on every call, so a setter affects the next
// call and not one that has already started.
void ApplyKeyReducerWithSettings(CurveNode* node, int64_t start, int64_t stop)
{
    if (!node)
        return;
    KFCurveKeyReducerFilter filter;
    filter.SetStartTime(start);
    filter.SetStopTime(stop);
    filter.SetKeepFirstKey(gReducerKeepFirstKey);
    filter.SetTranslationPrecision(gReducerTranslationPrecision);
    filter.SetRotationPrecision(gReducerRotationPrecision);
    filter.SetScalingPrecision(gReducerScalingPrecision);
    filter.SetDefaultPrecision(gReducerDefaultPrecision);
    (void)filter.ApplyToNode(node, true);
}

// ---- Resampling ------------------------------------------------------------------------------

bool KFCurveResample(KFCurve& src, KFCurve& dst, int64_t start, int64_t stop, int64_t period, uint32_t kind,
                     uint32_t mode, bool includeStop)
{
    int64_t n = 0;
    bool extra = false;
    const int64_t total = SampleCount(start, stop, period, includeStop, &n, &extra);
    // Both refusals come before KeyClear, so a failed call leaves dst as it was. Resampling a
    // curve onto itself is refused because clearing dst would erase the keys that Evaluate has to
    // read.
    if (total < 0 || &src == &dst)
        return false;
    dst.KeyClear();
    dst.ReserveKeys(static_cast<int32_t>(total));
    dst.BeginEdit();
    // The same hint is passed to successive Evaluate calls, whose times only increase; keep it
    // outside the loop so each lookup can start from the last one.
    int32_t hint = -1;
    for (int64_t i = 0; i <= n; ++i) {
        const int64_t t = SampleTime(start, i, period);
        dst.KeySetAll(static_cast<int32_t>(i), t, src.Evaluate(t, &hint), kind, mode, 0, 0, 0, kOneThird, kOneThird,
                      0, 0);
    }
    // Stop lies off the grid here, so it becomes one more key after index n and the final interval
    // is shorter than period.
    if (extra)
        dst.KeySetAll(static_cast<int32_t>(n + 1), stop, src.Evaluate(stop, &hint), kind, mode, 0, 0, 0, kOneThird,
                      kOneThird, 0, 0);
    dst.EndEdit();
    return true;
}

// Same grid as KFCurveResample, but each new key takes its interpolation and tangent type from the
// source key that governs its time, instead of from one fixed kind for the whole curve.
bool KFCurveResampleKeepingKinds(KFCurve& src, KFCurve& dst, int64_t start, int64_t stop, int64_t period,
                                 bool includeStop)
{
    int64_t n = 0;
    bool extra = false;
    const int64_t total = SampleCount(start, stop, period, includeStop, &n, &extra);
    if (total < 0 || &src == &dst)
        return false;
    dst.KeyClear();
    dst.ReserveKeys(static_cast<int32_t>(total));
    dst.BeginEdit();
    // FindKey and Evaluate each keep their own hint, so neither search disturbs the position
    // remembered by the other.
    int32_t findHint = -1, evalHint = -1;
    const int32_t count = src.GetKeyCount();
    for (int64_t i = 0; i < total; ++i) {
        const int64_t t = (extra && i == n + 1) ? stop : SampleTime(start, i, period);
        const double k = src.FindKey(t, &findHint);
        const float value = src.Evaluate(t, &evalHint);
        // Fallback for samples outside the source's key range, and for every sample when the
        // source is empty: count - 1 is then -1, so the range test below cannot pass.
        uint32_t kind = KFCURVE_INTERPOLATION_CUBIC, mode = KFCURVE_TANGENT_AUTO;
        float right = 0, nextLeft = 0;
        bool setDerivatives = false;
        if (k >= 0 && k <= count - 1) {
            // The whole part of the found position is the key that starts the segment. A position
            // of 2.4 lies between keys 2 and 3 and takes its flags from key 2.
            const int32_t g = static_cast<int32_t>(std::floor(k));
            const uint32_t flags = src.KeyGetFlags(g);
            kind = flags & KFCURVE_INTERPOLATION_ALL;
            const uint32_t type = flags & KFCURVE_TANGENT_TYPE_MASK;
            if (kind & KFCURVE_INTERPOLATION_CUBIC) {
                const uint32_t extraBits = flags & (KFCURVE_GENERIC_CLAMP | KFCURVE_GENERIC_TIME_INDEPENDENT |
                                                    KFCURVE_GENERIC_CLAMP_PROGRESSIVE);
                // User and break tangents hold explicit slopes that belong to the original key
                // positions. A new key in the middle of a segment needs the slopes of the curve at
                // its own time, so both sides are measured there.
                if (type == KFCURVE_TANGENT_USER || type == KFCURVE_TANGENT_BREAK) {
                    right = src.EvaluateRightDerivative(t);
                    nextLeft = src.EvaluateLeftDerivative(t);
                    setDerivatives = true;
                    mode = type | extraBits;
                } else if (type == KFCURVE_TANGENT_TCB) {
                    // TCB becomes auto: the source key's TCB parameters are not read here, so the
                    // new key could not reproduce them.
                    mode = KFCURVE_TANGENT_AUTO | extraBits;
                } else {
                    mode = type | extraBits;
                }
            } else {
                mode = type;
            }
        }
        const int32_t at = static_cast<int32_t>(i);
        dst.KeySetAll(at, t, value, kind, mode, right, nextLeft, 0, kOneThird, kOneThird, 0, 0);
        // The setters need the key to exist already, so they follow KeySetAll. They assign the
        // slopes on the two sides of this key, while the nextLeft argument of KeySetAll belongs to
        // the segment that leaves it.
        if (setDerivatives) {
            dst.KeySetLeftDerivative(at, nextLeft);
            dst.KeySetRightDerivative(at, right);
        }
    }
    dst.EndEdit();
    return true;
}

// Resamples part of a curve in place and swaps the result in between s0 and s1. The last sample is
// the last grid point not after s1, so s1 itself gets a sample only when it falls on the grid.
bool KFCurveResampleSpan(KFCurve& curve, int64_t period, int64_t s0, int64_t s1, bool align)
{
    if (s0 >= s1 || period < 1)
        return false;
    const int32_t count = curve.GetKeyCount();
    // The infinite bounds stand for the first and last key. On an empty curve an infinite stop
    // collapses onto s0, which makes the range empty and ends the call at the check further down.
    if (s0 == FbxTimeValue::kMinusInfiniteTicks)
        s0 = count ? curve.KeyGetTime(0) : 0;
    if (s1 == FbxTimeValue::kInfiniteTicks)
        s1 = count ? curve.KeyGetTime(count - 1) : s0;
    int64_t e = s0;
    // Moves the first sample up to the next multiple of period. With period 100, s0 = 250 gives
    // 200 and then 300, while s0 = 50 gives 0 and therefore stays at 50; negative starts also stay
    // where they are.
    if (align && s0 % period != 0) {
        e = period * (s0 / period);
        e = e <= 0 ? s0 : SaturatingAdd(e, period);
    }
    // Alignment can push the first sample past the stop, for example from 250 to 300 with s1 at
    // 280. The curve is then left unchanged.
    if (e >= s1)
        return false;
    int64_t n = 0;
    bool extra = false;
    if (SampleCount(e, s1, period, false, &n, &extra) < 0)
        return false;
    // Samples are collected in a temporary curve so that every Evaluate reads the original keys.
    // Replace runs after the loop, and the temporary must be destroyed on every path added after
    // this point.
    KFCurve* temp = KFCurve::Create();
    if (!temp)
        return false;
    temp->ReserveKeys(static_cast<int32_t>(n + 1));
    int32_t hint = -1;
    for (int64_t i = 0; i <= n; ++i) {
        const int64_t t = SampleTime(e, i, period);
        temp->KeyAppend(t, curve.Evaluate(t, &hint));
    }
    curve.Replace(*temp, s0, s1, true, true, 0);
    KFCurve::Destroy(temp);
    return true;
}

// ---- Merging and conversion ------------------------------------------------------------------

void KFCurveMergeOver(KFCurve& a, KFCurve& b, KFCurve& out)
{
    // The output has to be a third curve, because it is cleared while keys are still to be read
    // from both inputs.
    if (&out == &a || &out == &b)
        return;
    const int32_t na = a.GetKeyCount(), nb = b.GetKeyCount();
    if (na == 0) {
        if (nb > 0)
            out.CopyFrom(b, true);
        return;
    }
    if (nb == 0) {
        out.CopyFrom(a, true);
        return;
    }
    const int64_t b0 = b.KeyGetTime(0), b1 = b.KeyGetTime(nb - 1);
    // When B's range covers all of A, no key of A survives and the result is simply B.
    if (a.KeyGetTime(0) >= b0 && a.KeyGetTime(na - 1) <= b1) {
        out.CopyFrom(b, true);
        return;
    }
    int32_t hint = -1;
    // Rounding up at B's start and down at B's end drops keys of A that lie exactly on either
    // boundary, so B wins at equal times. With A at 0, 10, 20, 30 and B from 10 to 20, n is 1 and
    // g is 2: only A's keys 0 and 3 are kept.
    const int32_t n = static_cast<int32_t>(std::ceil(a.FindKey(b0, &hint)));
    const int32_t g = static_cast<int32_t>(std::floor(a.FindKey(b1, &hint)));
    // Keys of A wholly before B (0 .. n-1) and wholly after it (g+1 .. na-1).
    const int32_t before = std::clamp(n, 0, na);
    // Clamping turns positions outside A's keys into an empty or full run. The reserve and both
    // copy loops rely on these limits.
    const int32_t afterFrom = std::clamp(g + 1, 0, na);
    out.KeyClear();
    out.ReserveKeys(before + nb + (na - afterFrom));
    out.BeginEdit();
    int32_t j = 0;
    for (int32_t i = 0; i < before; ++i)
        out.KeySetFromCurve(j++, a, i);
    // The output indices of B's first and last keys are remembered because the seam corrections
    // below address keys in out, whereas n and g index A.
    const int32_t firstOfB = j;
    for (int32_t i = 0; i < nb; ++i)
        out.KeySetFromCurve(j++, b, i);
    const int32_t lastOfB = j - 1;
    for (int32_t i = afterFrom; i < na; ++i)
        out.KeySetFromCurve(j++, a, i);

    // Only cubic user and break keys carry stored slopes that need correcting at a seam.
    auto userOrBreak = [](uint32_t flags) {
        const uint32_t type = flags & KFCURVE_TANGENT_TYPE_MASK;
        return (flags & KFCURVE_INTERPOLATION_CUBIC) &&
               (type == KFCURVE_TANGENT_USER || type == KFCURVE_TANGENT_BREAK);
    };
    // Seam before B: A's last key before B keeps A's slope into B's start.
    if (n - 1 >= 0 && n < na && userOrBreak(a.KeyGetFlags(n - 1)) && firstOfB - 1 >= 0) {
        // A's segment used to run on to its next key but now ends at B's start. Data word 1 holds
        // the slope arriving at the next key, so it is replaced by A's slope at that time.
        const float slope = a.EvaluateRightDerivative(b0);
        const int32_t k = firstOfB - 1;
        out.KeySetAttrDataRaw(k, 1, slope); // only when it differs, copy-on-write
    }
    // Seam after B: B's last key leaves on A's slope toward A's next key.
    if (g >= 0 && g < na - 1 && userOrBreak(a.KeyGetFlags(g))) {
        const int32_t k = lastOfB;
        // B's last key now starts a segment that belonged to A, so it must be cubic with a break
        // tangent for the two slopes written below to apply to that segment alone.
        if (out.KeyGetInterpolation(k) != KFCURVE_INTERPOLATION_CUBIC)
            out.KeySetInterpolation(k, KFCURVE_INTERPOLATION_CUBIC);
        const uint32_t flags = out.KeyGetFlags(k);
        const uint32_t wanted = (flags & ~0x7300u & ~KFCURVE_TANGENT_TYPE_MASK) | KFCURVE_TANGENT_BREAK;
        if (wanted != flags) {
            uint32_t words[4] = {0, 0, 0, 0};
            // The existing data words are copied out first, so that changing the flags does not
            // lose them.
            std::copy(out.KeyGetAttr(k)->data, out.KeyGetAttr(k)->data + 4, words);
            out.KeySetAttr(k, wanted, words);
        }
        // Word 0 is the slope leaving this key, measured on A at B's end. Word 1 is the slope
        // arriving at A's next key, which A's key g already stores for the same segment.
        const float right = a.EvaluateLeftDerivative(b1);
        const float nextLeft = a.KeyGetDataFloat(g, 1);
        out.KeySetAttrDataRaw(k, 0, right);
        out.KeySetAttrDataRaw(k, 1, nextLeft);
    }
    out.EndEdit();
}

// Converts every key to one kind and tangent mode. Keys that already match are copied, tangents
// that can be expressed directly keep a single key, and the remaining segments are resampled at
// period. Returns dst, or null on refusal.
KFCurve* KFCurveConvertKinds(KFCurve& src, KFCurve& dst, uint32_t kind, uint32_t mode, int64_t period)
{
    if (period < 1 || &src == &dst)
        return nullptr;
    const int32_t count = src.GetKeyCount();
    // Refuse before any change when the resampled segments would make too many keys.
    int64_t planned = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = src.KeyGetTime(i);
        // The last key has no following segment, so its end equals its own time; resample then
        // writes exactly one key for it.
        const int64_t u = i + 1 < count ? src.KeyGetTime(i + 1) : t;
        const uint64_t span = u > t ? static_cast<uint64_t>(u) - static_cast<uint64_t>(t) : 0;
        // An upper bound per segment: a span of 250 with period 100 gives 3, matching samples at
        // 0, 100 and 200, while a span of 200 also gives 3 although only 2 are written. Capping
        // each term and leaving the loop past the limit keeps the sum from overflowing.
        planned += static_cast<int64_t>(std::min<uint64_t>(span / static_cast<uint64_t>(period) + 1,
                                                           static_cast<uint64_t>(kLegacyMaxSamples)));
        if (planned > kLegacyMaxSamples)
            return nullptr;
    }
    if (!dst.CopyFrom(src, true))
        return nullptr;
    const uint32_t cubic = KFCURVE_INTERPOLATION_CUBIC;
    uint32_t field = mode & KFCURVE_TANGENT_MODE_MASK;
    if ((kind & cubic) && (mode & KFCURVE_TANGENT_AUTO))
        field |= KFCURVE_GENERIC_TIME_INDEPENDENT;
    dst.BeginEdit();
    int32_t hint = -1;
    // Writes keys from t up to but not including u, since the next key begins its own segment. The
    // body runs before the test so that a segment with t equal to u still yields its key.
    auto resample = [&](int64_t t, int64_t u, uint32_t k, uint32_t f) {
        int64_t s = t;
        do {
            KFCurveKeyData key;
            key.time = s;
            key.value = src.Evaluate(s, &hint);
            key.flags = (k & KFCURVE_INTERPOLATION_ALL) | f;
            key.data[2] = kKFCurveDefaultWeightWord;
            dst.KeyAdd(s, key);
            // Saturation ends the loop near the end of the time range: s stops at INT64_MAX, which
            // cannot be below u. A wrapped sum would turn negative and keep the loop going.
            s = SaturatingAdd(s, period);
        } while (s < u);
    };
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = src.KeyGetTime(i);
        const int64_t u = i + 1 < count ? src.KeyGetTime(i + 1) : t;
        const uint32_t flags = src.KeyGetFlags(i);
        const uint32_t own = flags & KFCURVE_INTERPOLATION_ALL;
        // Values are read from src, never from dst, so keys written for earlier segments cannot
        // influence later ones.
        if (own != (kind & KFCURVE_INTERPOLATION_ALL)) {
            resample(t, u, kind, field);
        } else if (own & cubic) {
            const uint32_t have = flags & KFCURVE_TANGENT_TYPE_MASK, want = mode & KFCURVE_TANGENT_TYPE_MASK;
            const bool fromAuto = have == KFCURVE_TANGENT_AUTO || have == KFCURVE_TANGENT_AUTO_BREAK;
            if (have == want) {
                // Going from auto to user or break, or from user to break, only requires the
                // current slopes to be stored explicitly. Other tangent changes fall through to
                // resampling.
                dst.KeyAddFromCurve(t, src, i);
            } else if ((want == KFCURVE_TANGENT_USER && fromAuto) ||
                       (want == KFCURVE_TANGENT_BREAK && (fromAuto || have == KFCURVE_TANGENT_USER))) {
                const float right = src.KeyGetRightDerivative(i);
                // The segment's arriving slope belongs to the next key's left side. The last key
                // has no next key, so both slopes are stored as zero.
                const float nextLeft = i + 1 < count ? src.KeyGetLeftDerivative(i + 1) : 0.0f;
                const KFCurveKeyData key = KFCurve::MakeKeyData(t, src.KeyGetValue(i), cubic, mode, i + 1 < count ? right : 0.0f,
                                                                nextLeft, 0, kOneThird, kOneThird, 0, 0);
                dst.KeyAdd(t, key);
            } else {
                resample(t, u, cubic, field);
            }
        } else {
            dst.KeyAddFromCurve(t, src, i);
        }
    }
    dst.EndEdit();
    return &dst;
}

// ---- Comparing and summarising ---------------------------------------------------------------

bool KFCurveEquals(const KFCurve& a, const KFCurve& b)
{
    if (!Near(a.GetDefaultValue(), b.GetDefaultValue()) || a.GetKeyCount() != b.GetKeyCount())
        return false;
    const double tps = static_cast<double>(FbxTimeValue::kTicksPerSecond);
    for (int32_t i = 0; i < a.GetKeyCount(); ++i) {
        if (!Near(a.KeyGetTime(i) / tps, b.KeyGetTime(i) / tps) || !Near(a.KeyGetValue(i), b.KeyGetValue(i)))
            return false;
        if (a.KeyGetInterpolation(i) != b.KeyGetInterpolation(i))
            return false;
        if (!(a.KeyGetInterpolation(i) & KFCURVE_INTERPOLATION_CUBIC))
            continue;
        const uint32_t type = a.KeyGetFlags(i) & KFCURVE_TANGENT_TYPE_MASK;
        if (type != (b.KeyGetFlags(i) & KFCURVE_TANGENT_TYPE_MASK))
            return false;
        const int words = type == KFCURVE_TANGENT_TCB ? 3
                          : (type == KFCURVE_TANGENT_USER || type == KFCURVE_TANGENT_BREAK) ? 2
                                                                                            : 0;
        for (int w = 0; w < words; ++w)
            if (!Near(a.KeyGetDataFloat(i, w), b.KeyGetDataFloat(i, w)))
                return false;
    }
    return true;
}

static bool KeyFieldMask(int32_t* out, const KFCurve& curve, FbxReturnStatus* status, uint32_t mask)
{
    *out = 0;
    if (curve.GetKeyCount() == 0) {
        if (status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "%s", "No keys");
        gInterpolationMixIndicator = 0;
        return false;
    }
    uint32_t acc = 0;
    for (int32_t i = 0; i < curve.GetKeyCount(); ++i) {
        const uint32_t own = curve.KeyGetFlags(i) & mask;
        acc |= own;
        if (own != acc)
            gInterpolationMixIndicator = 1;
    }
    *out = static_cast<int32_t>(acc);
    return true;
}

bool KFCurveInterpolationMask(int32_t* out, const KFCurve& curve, FbxReturnStatus* status)
{
    return KeyFieldMask(out, curve, status, KFCURVE_INTERPOLATION_ALL);
}

bool KFCurveTangentModeMask(int32_t* out, const KFCurve& curve, FbxReturnStatus* status)
{
    return KeyFieldMask(out, curve, status, KFCURVE_TANGENT_TYPE_MASK);
}

bool KFCurveCountKeyKinds(const KFCurve& curve, KFCurveKeyKindCounts* out)
{
    *out = KFCurveKeyKindCounts();
    static const uint32_t kModes[5] = {KFCURVE_TANGENT_AUTO, KFCURVE_TANGENT_AUTO_BREAK, KFCURVE_TANGENT_USER,
                                       KFCURVE_TANGENT_BREAK, KFCURVE_TANGENT_TCB};
    for (int32_t i = 0; i < curve.GetKeyCount(); ++i) {
        const uint32_t flags = curve.KeyGetFlags(i);
        const uint32_t kind = flags & KFCURVE_INTERPOLATION_ALL;
        if (kind == KFCURVE_INTERPOLATION_CONSTANT) {
            ++out->counts[0];
        } else if (kind == KFCURVE_INTERPOLATION_LINEAR) {
            ++out->counts[1];
        } else if (kind == KFCURVE_INTERPOLATION_CUBIC) {
            for (int m = 0; m < 5; ++m)
                if ((flags & KFCURVE_TANGENT_TYPE_MASK) == kModes[m])
                    ++out->counts[2 + m];
        }
    }
    return true;
}

int64_t KFCurveTimeBeforeFirstKey(const KFCurve& curve, int64_t time)
{
    if (curve.GetKeyCount() == 0 || time >= curve.KeyGetTime(0))
        return 0;
    return SaturatingAdd(curve.KeyGetTime(0), time == INT64_MIN ? INT64_MAX : -time);
}

int64_t KFCurveTimeAfterLastKey(const KFCurve& curve, int64_t time)
{
    const int32_t n = curve.GetKeyCount();
    if (n == 0 || time <= curve.KeyGetTime(n - 1))
        return 0;
    const int64_t last = curve.KeyGetTime(n - 1);
    return SaturatingAdd(time, last == INT64_MIN ? INT64_MAX : -last);
}

// ---- Curve-node trees ------------------------------------------------------------------------

CurveNode* CurveNodeSetKeyKinds(uint32_t kind, uint32_t mode, CurveNode* node)
{
    if (!node)
        return node;
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        CurveNodeSetKeyKinds(kind, mode, node->GetChild(i));
    if (KFCurve* c = node->GetCurve()) {
        c->BeginEdit();
        for (int32_t i = 0; i < c->GetKeyCount(); ++i)
            SetTangentField(*c, i, kind, mode);
        c->EndEdit();
    }
    return node;
}

static void KeysOfKind(const CurveNode* node, uint32_t mask, bool followLayers, bool* seen, bool* all, int32_t depth)
{
    for (const CurveNode* n = node; n && *all; n = followLayers ? n->GetNextLayer() : nullptr) {
        if (depth > kCurveNodeMaxDepth) {
            *all = false;
            return;
        }
        if (const KFCurve* c = n->GetCurve()) {
            for (int32_t i = 0; i < c->GetKeyCount() && *all; ++i) {
                *seen = true;
                if ((c->KeyGetInterpolation(i) & mask) == 0)
                    *all = false;
            }
        }
        for (int32_t i = 0; i < n->GetChildCount() && *all; ++i)
            KeysOfKind(n->GetChild(i), mask, followLayers, seen, all, depth + 1);
    }
}

bool CurveNodeKeysAllOfKind(const CurveNode* node, uint32_t mask, bool followLayers)
{
    bool seen = false, all = true;
    KeysOfKind(node, mask, followLayers, &seen, &all, 0);
    return seen && all;
}

bool DirectionsToEuler(const FbxVec4& o, const FbxVec4& a, const FbxVec4& b, FbxVec4* out)
{
    FbxVec4 u = a - o, v = b - o;
    u.Normalize();
    v.Normalize();
    auto agree = [](const FbxVec4& p, const FbxVec4& q) {
        return std::fabs(p[0] - q[0]) <= 0.001 && std::fabs(p[1] - q[1]) <= 0.001 && std::fabs(p[2] - q[2]) <= 0.001;
    };
    if (agree(u, v)) {
        *out = FbxVec4(0, 0, 0, 0);
    } else if (agree(u, -v)) {
        *out = FbxVec4(180, 0, 0, 0);
    } else {
        const FbxVec4 axis = u.CrossProduct(v);
        FbxAffineMatrix44 m;
        m.SetRotationRowsQuat(FbxQuat(axis[0], axis[1], axis[2], u.Length() * v.Length() + u.DotProduct(v)));
        *out = m.EulerFromRows();
    }
    return true;
}

// ---- Time-warp table -------------------------------------------------------------------------

void TimeWarpTableSet(FbxSortedPtrMap* table) { gTimeWarpTable = table; }
FbxSortedPtrMap* TimeWarpTableGet() { return gTimeWarpTable; }

CurveNode* TimeWarpTableFind(int32_t id)
{
    if (!gTimeWarpTable)
        return nullptr;
    for (int i = 0; i < gTimeWarpTable->GetCount(); ++i) {
        const void* key = nullptr;
        void* value = gTimeWarpTable->GetAt(i, &key);
        if (static_cast<int32_t>(reinterpret_cast<intptr_t>(key)) == id)
            return static_cast<CurveNode*>(value);
    }
    return nullptr;
}

bool TimeWarpTableFindId(int32_t* out, const CurveNode* node)
{
    if (!gTimeWarpTable || !node)
        return false;
    for (int i = 0; i < gTimeWarpTable->GetCount(); ++i) {
        const void* key = nullptr;
        if (gTimeWarpTable->GetAt(i, &key) == node) {
            *out = static_cast<int32_t>(reinterpret_cast<intptr_t>(key));
            return true;
        }
    }
    return false;
}
