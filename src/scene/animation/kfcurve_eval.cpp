// Keyframe curve: evaluation, extrapolation, curve derivatives, extrema and key statistics.

#include "scene/animation/kfcurve.h"

#include <algorithm>
#include <cmath>

namespace {

using Wide = __int128;

// Limits are held in 128 bits because the difference of two int64 times can need 65 bits. Tick
// arithmetic therefore runs in Wide, and Clamp64 narrows the result by saturating instead of
// wrapping.
constexpr Wide kMaxTicks = INT64_MAX;
constexpr Wide kMinTicks = INT64_MIN;

inline double Seconds(Wide ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(FbxTimeValue::kTicksPerSecond);
}

inline int64_t Clamp64(Wide v)
{
    return static_cast<int64_t>(std::clamp(v, kMinTicks, kMaxTicks));
}

inline float Lerp(float a, float b, float s)
{
    return a + (b - a) * s;
}

// Cubic Bezier by repeated linear interpolation.
inline float Bezier(const float* p, float s)
{
    const float a = Lerp(p[0], p[1], s), b = Lerp(p[1], p[2], s), c = Lerp(p[2], p[3], s);
    const float d = Lerp(a, b, s), e = Lerp(b, c, s);
    return Lerp(d, e, s);
}

// Slope with respect to the Bezier parameter, not time: three times the quadratic Bezier through
// the control point differences. Callers must still divide by the time slope or the interval
// length.
inline float BezierDerivative(const float* p, float s)
{
    const float a = p[1] - p[0], b = p[2] - p[1], c = p[3] - p[2];
    return 3.0f * Lerp(Lerp(a, b, s), Lerp(b, c, s), s);
}

// Bezier parameter u at which the time curve 0, w1, 1 - w2, 1 reaches s (secant iteration).
float SolveSecant(float w1, float w2, float s)
{
    const float t[4] = {0.0f, w1, 1.0f - w2, 1.0f};
    auto f = [&](float u) { return Bezier(t, u) - s; };
    float u0 = 0.0f, f0 = f(u0);
    float u1 = 1.0f, f1 = f(u1);
    // At the two ends the residuals are -s and 1 - s. The swap starts from the nearer end: for s =
    // 0.25, u1 becomes 0. With both weights at 1/3 the time curve is a straight line, so the first
    // step then lands on 0.25.
    if (std::fabs(f0) < std::fabs(f1)) {
        std::swap(u0, u1);
        std::swap(f0, f1);
    }
    // (u1, f1) is the current estimate, (u0, f0) the previous one.
    for (int step = 0; step < 15; ++step) {
        // Equal residuals would make the secant step divide by zero, so the current estimate is
        // kept.
        if (f1 == 0.0f || f1 == f0)
            break;
        const float delta = (u0 - u1) * f1 / (f1 - f0);
        u0 = u1;
        f0 = f1;
        u1 += delta;
        f1 = f(u1);
        // Tested after the step is applied, so the last small correction is still part of the
        // result.
        if (std::fabs(delta) < 1e-6f)
            break;
    }
    return u1;
}

} // namespace

float KFCurveSolveBezierTime(float w1, float w2, float s)
{
    return SolveSecant(w1, w2, s);
}

// --- Extrapolation settings -------------------------------------------------------------------

void KFCurve::SetPreExtrapolation(int32_t mode)
{
    preMode_ = mode;
    Touch();
    NotifyChange(KFCURVE_CHANGE_KEY_ATTR, -1);
}

// Evaluation and key mapping read the count as unsigned, so -1 stands for 4294967295 cycles.
// Keep-slope extrapolation instead tests for -1 and applies no limit at all. The same holds for
// the post count.
void KFCurve::SetPreExtrapolationCount(int32_t count)
{
    preCount_ = count;
    Touch();
    NotifyChange(KFCURVE_CHANGE_KEY_ATTR, -1);
}

void KFCurve::SetPostExtrapolation(int32_t mode)
{
    postMode_ = mode;
    Touch();
    NotifyChange(KFCURVE_CHANGE_KEY_ATTR, -1);
}

void KFCurve::SetPostExtrapolationCount(int32_t count)
{
    postCount_ = count;
    Touch();
    NotifyChange(KFCURVE_CHANGE_KEY_ATTR, -1);
}

// --- Evaluation -------------------------------------------------------------------------------

void KFCurve::PrepareSegment(int32_t d) const
{
    // Key d + 1 must exist. The method is const but rewrites the seg state, which EvaluateInterval
    // and SlopeAt read afterwards.
    const KFCurveKey& kd = Key(d);
    const KFCurveKey& ke = Key(d + 1);
    const uint32_t f = kd.attr ? kd.attr->flags : 0;
    // Index, stamp and TCB variant together identify the prepared segment. The variant comes from
    // outside the curve, so a change to it has to force a rebuild even when the stamp is
    // unchanged.
    segIndex_ = d;
    segStamp_ = stamp_;
    segVariant_ = KFCurveGetTcbLeftDerivativeVariant();
    segWeighted_ = false;
    // The flags are tested in the order constant, linear, cubic, and the first match wins. SlopeAt
    // tests them in the same order, so value and slope agree on the kind of segment.
    if (f & KFCURVE_INTERPOLATION_CONSTANT) {
        segKind_ = 1;
        seg_[0] = (f & KFCURVE_CONSTANT_NEXT) ? ke.value : kd.value;
        return;
    }
    if (f & KFCURVE_INTERPOLATION_LINEAR) {
        segKind_ = 2;
        seg_[0] = kd.value;
        seg_[1] = ke.value - kd.value;
        return;
    }
    // A key without any interpolation flag gives kind 0, which evaluates to 0 and not to the key
    // value.
    if (!(f & KFCURVE_INTERPOLATION_CUBIC)) {
        segKind_ = 0;
        return;
    }
    segKind_ = 3;
    const float delta = static_cast<float>(Seconds(static_cast<Wide>(ke.time) - kd.time));
    const float r = KeyGetRightDerivative(d);
    const float l = KeyGetLeftDerivative(d + 1);
    segWeighted_ = (f & KFCURVE_WEIGHTED_ALL) != 0;
    // With weights of 1/3 time runs linearly in the Bezier parameter, so unweighted segments can
    // skip the secant solve.
    float w1 = 1.0f / 3.0f, w2 = 1.0f / 3.0f;
    if (segWeighted_) {
        w1 = KeyGetRightWeight(d);
        w2 = KeyGetLeftWeight(d + 1);
    }
    segWeight_[0] = w1;
    segWeight_[1] = w2;
    seg_[0] = kd.value;
    // Each inner control point lies on its key's tangent, at the weight's share of the interval.
    // With value 2, slope 3 per second, a 2 second interval and weight 1/3, seg_[1] is 2 + 3 * 2 /
    // 3 = 4.
    seg_[1] = kd.value + r * delta * w1;
    seg_[2] = ke.value - l * delta * w2;
    seg_[3] = ke.value;
}

float KFCurve::EvaluateInterval(int32_t d, double s) const
{
    // Repeated evaluation within one interval reuses the prepared coefficients; s is the fraction
    // of the interval's time that has passed.
    if (segIndex_ != d || segStamp_ != stamp_ || segVariant_ != KFCurveGetTcbLeftDerivativeVariant())
        PrepareSegment(d);
    switch (segKind_) {
    case 1:
        return seg_[0];
    case 2:
        return seg_[0] + seg_[1] * static_cast<float>(s);
    case 3: {
        float u = static_cast<float>(s);
        // s is a time fraction, and weights bend time against the curve parameter, so the
        // parameter must be solved for first.
        if (segWeighted_)
            u = SolveSecant(segWeight_[0], segWeight_[1], u);
        return Bezier(seg_, u);
    }
    default:
        return 0.0f;
    }
}

// The whole part of x selects a key and the fraction is the position towards the next one: 2.25 is
// a quarter of the way from key 2 to key 3. Values outside the keys give the nearest end key.
float KFCurve::EvaluateIndex(double x) const
{
    const int32_t n = keyCount_;
    if (n == 0)
        return defaultValue_;
    // Written as a negated comparison so that NaN also ends up at the first key.
    if (n == 1 || !(x > 0.0))
        return Key(0).value;
    if (x >= n - 1)
        return Key(n - 1).value;
    const double d = std::floor(x);
    const int32_t di = static_cast<int32_t>(d);
    // A direct hit returns the key's own value, even if its segment holds the next key's value.
    if (d == x)
        return Key(di).value;
    return EvaluateInterval(di, x - d);
}

// Maps a time to a fractional key index for EvaluateIndex, first folding times outside the keys
// back into the key range for the repeating modes. An empty curve gives -1.
double KFCurve::FindKeyExtrapolated(int64_t t, int32_t* hint)
{
    const int32_t n = keyCount_;
    if (n == 0)
        return -1.0;
    // Without a caller's hint, the search position is kept in the curve itself.
    int32_t& h = hint ? *hint : remembered_;
    const int64_t t0 = Key(0).time;
    const int64_t tl = Key(n - 1).time;
    if (t < t0) {
        const Wide period = static_cast<Wide>(tl) - t0;
        // Without a positive period (one key, or keys out of order) nothing repeats.
        if (preMode_ == KFCURVE_EXTRAPOLATION_CONSTANT || period <= 0) {
            h = 0;
            return 0.0;
        }
        // With a count of 0 the limit equals the first key time, so every earlier time gives key
        // 0.
        const Wide limit = static_cast<Wide>(t0) - static_cast<Wide>(static_cast<uint32_t>(preCount_)) * period;
        if (t <= limit) {
            h = 0;
            return 0.0;
        }
        // Division truncates towards zero, so local lies between -period (excluded) and 0. With
        // keys from 0 to 10 and t = -13, k is 1 and local is -3, which maps to 7 in both
        // repetition and mirror mode. For t = -3, k is 0 and mirror mode gives 3.
        const Wide rel = static_cast<Wide>(t) - t0;
        const Wide k = -(rel / period);
        const Wide local = rel + k * period;
        Wide mapped = t;
        switch (preMode_) {
        case KFCURVE_EXTRAPOLATION_REPETITION:
        case KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION:
            mapped = tl + local;
            break;
        case KFCURVE_EXTRAPOLATION_MIRROR_REPETITION:
            mapped = (k % 2 == 0) ? t0 - local : tl + local;
            break;
        default:
            break;
        }
        return FindKey(Clamp64(mapped), &h);
    }
    if (t > tl) {
        const Wide period = static_cast<Wide>(tl) - t0;
        if (postMode_ == KFCURVE_EXTRAPOLATION_CONSTANT || period <= 0) {
            h = n - 1;
            return n - 1;
        }
        const Wide limit = static_cast<Wide>(tl) + static_cast<Wide>(static_cast<uint32_t>(postCount_)) * period;
        if (t >= limit) {
            h = n - 1;
            return n - 1;
        }
        // Measured from the first key, so k is already 1 in the first cycle after the last key,
        // whereas the pre side starts at 0. That is why the mirror tests differ in parity. With
        // keys from 0 to 10, t = 13 gives local 3: repetition maps to 3, mirror to 7.
        const Wide rel = static_cast<Wide>(t) - t0;
        const Wide k = rel / period;
        const Wide local = rel - k * period;
        Wide mapped = t;
        switch (postMode_) {
        case KFCURVE_EXTRAPOLATION_REPETITION:
        case KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION:
            mapped = t0 + local;
            break;
        case KFCURVE_EXTRAPOLATION_MIRROR_REPETITION:
            // Odd cycles run backwards, so the curve stays continuous at the last key.
            mapped = (k % 2 == 1) ? tl - local : t0 + local;
            break;
        default:
            break;
        }
        return FindKey(Clamp64(mapped), &h);
    }
    return FindKey(t, &h);
}

float KFCurve::Evaluate(int64_t t, int32_t* hint)
{
    const int32_t n = keyCount_;
    if (n == 0)
        return defaultValue_;
    // Keep-slope is settled before the index lookup, because its result lies on a straight line
    // beyond the keys and no key index can express it.
    if (n > 1 && (preMode_ == KFCURVE_EXTRAPOLATION_KEEP_SLOPE || postMode_ == KFCURVE_EXTRAPOLATION_KEEP_SLOPE)) {
        const int64_t t0 = Key(0).time, tl = Key(n - 1).time;
        const Wide period = std::max<Wide>(static_cast<Wide>(tl) - t0, 0);
        if (t < t0 && preMode_ == KFCURVE_EXTRAPOLATION_KEEP_SLOPE) {
            Wide r = static_cast<Wide>(t) - t0;
            // The line runs for count periods and then stays flat. A count of 0 makes r zero,
            // which holds the first key's value.
            if (preCount_ != -1)
                r = std::max<Wide>(r, -static_cast<Wide>(static_cast<uint32_t>(preCount_)) * period);
            return Key(0).value + static_cast<float>(Seconds(r)) * KeyGetRightDerivative(0);
        }
        if (t > tl && postMode_ == KFCURVE_EXTRAPOLATION_KEEP_SLOPE) {
            Wide r = static_cast<Wide>(t) - tl;
            if (postCount_ != -1)
                r = std::min<Wide>(r, static_cast<Wide>(static_cast<uint32_t>(postCount_)) * period);
            return Key(n - 1).value + static_cast<float>(Seconds(r)) * KeyGetLeftDerivative(n - 1);
        }
    }
    float v = EvaluateIndex(FindKeyExtrapolated(t, hint));
    if (n > 1 && (preMode_ == KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION ||
                  postMode_ == KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION)) {
        const int64_t t0 = Key(0).time, tl = Key(n - 1).time;
        const Wide period = static_cast<Wide>(tl) - t0;
        if (period > 0) {
            const float span = Key(n - 1).value - Key(0).value;
            if (t < t0 && preMode_ == KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION) {
                // Each cycle shifts the curve by the value difference between last and first key.
                // With keys at 0 and 10 and values 0 and 5, t = -3 gives h = 1, so the value at 7
                // is lowered by 5. Capping h at the count keeps the offset constant beyond the
                // last cycle.
                const Wide h = (static_cast<Wide>(t0) - t) / period + 1;
                v -= static_cast<float>(std::min<Wide>(h, static_cast<uint32_t>(preCount_))) * span;
            } else if (t > tl && postMode_ == KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION) {
                const Wide h = (static_cast<Wide>(t) - tl) / period + 1;
                v += static_cast<float>(std::min<Wide>(h, static_cast<uint32_t>(postCount_))) * span;
            }
        }
    }
    return v;
}

float KFCurve::EvaluateCached(int64_t time, int32_t* hint)
{
    // The sentinel time is excluded so that it never counts as a hit. On a hit the hint is left
    // untouched.
    if (time == cachedTime_ && time != kKFCurveNoCache)
        return cachedValue_;
    const float v = Evaluate(time, hint);
    SetCache(time, v);
    return v;
}

// Slope in value units per second. The side matters only exactly on a key, where the two tangents
// may differ. Extrapolation is not applied: an index outside the keys gives 0.
float KFCurve::SlopeAt(int64_t t, int32_t* hint, bool right)
{
    const int32_t n = keyCount_;
    if (n < 2)
        return 0.0f;
    const double x = FindKey(t, hint);
    const double df = std::floor(x), ef = std::ceil(x);
    if (df < 0 || ef > n - 1)
        return 0.0f;
    const int32_t d = static_cast<int32_t>(df), e = static_cast<int32_t>(ef);
    if (d == e)
        return right ? KeyGetRightDerivative(d) : KeyGetLeftDerivative(d);
    const uint32_t f = KeyGetFlags(d);
    const double delta = Seconds(static_cast<Wide>(Key(e).time) - Key(d).time);
    if (f & KFCURVE_INTERPOLATION_CONSTANT)
        return 0.0f;
    if (f & KFCURVE_INTERPOLATION_LINEAR)
        return static_cast<float>((Key(e).value - Key(d).value) / delta);
    if (!(f & KFCURVE_INTERPOLATION_CUBIC))
        return 0.0f;
    PrepareSegment(d);
    const float s = static_cast<float>(x - df);
    if (!segWeighted_)
        return static_cast<float>(BezierDerivative(seg_, s) / delta);
    const float u = SolveSecant(segWeight_[0], segWeight_[1], s);
    // Value and time are both curves in u, so the slope is their derivative ratio; delta turns
    // normalized time into seconds. A zero time derivative returns 0 instead of dividing.
    const float times[4] = {0.0f, segWeight_[0], 1.0f - segWeight_[1], 1.0f};
    const float dt = BezierDerivative(times, u);
    if (dt == 0.0f)
        return 0.0f;
    return static_cast<float>(BezierDerivative(seg_, u) / (dt * delta));
}

float KFCurve::EvaluateLeftDerivative(int64_t time, int32_t* hint)
{
    return SlopeAt(time, hint, false);
}

float KFCurve::EvaluateRightDerivative(int64_t time, int32_t* hint)
{
    return SlopeAt(time, hint, true);
}

// --- Extrema ----------------------------------------------------------------------------------

int32_t KFCurve::FindExtremumTimes(int32_t i, int64_t* time1, int64_t* time2) const
{
    if (i < 0 || i >= keyCount_ - 1)
        return 0;
    const int64_t ti = Key(i).time, tn = Key(i + 1).time;
    const double delta = Seconds(static_cast<Wide>(tn) - ti);
    const float p0 = Key(i).value, p3 = Key(i + 1).value;
    // Control points sit at thirds of the interval, as in an unweighted cubic segment.
    const float p1 = p0 + KeyGetRightDerivative(i) * static_cast<float>(delta / 3.0);
    const float p2 = p3 - KeyGetLeftDerivative(i + 1) * static_cast<float>(delta / 3.0);
    // Coefficients of the derivative a*s*s + b*s + k. Control values 0, 1, 1, 0 give a = 0, b =
    // -6, k = 3, hence one root at s = 0.5.
    const float a = 3 * p3 - 9 * p2 + 9 * p1 - 3 * p0;
    const float b = 6 * p2 - 12 * p1 + 6 * p0;
    const float k = 3 * p1 - 3 * p0;
    float cand[2];
    int32_t count = 0;
    if (a == 0.0f) {
        // The derivative is linear: one root when it has a slope at all.
        if (b != 0.0f)
            cand[count++] = -k / b;
    } else {
        const float disc = b * b - 4 * a * k;
        if (disc == 0.0f) {
            cand[count++] = -b / (2 * a);
        } else if (disc > 0.0f) {
            const float r = std::sqrt(disc);
            const float s1 = (-b - r) / (2 * a), s2 = (-b + r) / (2 * a);
            // A negative a reverses the order of the two roots, so they are sorted to report the
            // earlier time first.
            cand[count++] = std::min(s1, s2);
            cand[count++] = std::max(s1, s2);
        }
    }
    int64_t out[2];
    int32_t valid = 0;
    for (int32_t c = 0; c < count; ++c) {
        FbxTimeValue t;
        t.SetSecondDouble(FbxTimeValue(ti).GetSecondDouble() + cand[c] * delta);
        // The strict bounds drop roots outside the interval and those that fall on a key after
        // conversion to ticks. Survivors are packed, so time1 may come from the second root.
        if (t.Get() > ti && t.Get() < tn)
            out[valid++] = t.Get();
    }
    if (valid > 0 && time1)
        *time1 = out[0];
    if (valid > 1 && time2)
        *time2 = out[1];
    return valid;
}

// Any output may be null, and outputs beyond the returned count are left unchanged. Values come
// from Evaluate at the found times.
int32_t KFCurve::FindExtrema(int32_t i, int64_t* time1, float* value1, int64_t* time2, float* value2)
{
    int64_t t1 = 0, t2 = 0;
    const int32_t count = FindExtremumTimes(i, &t1, &t2);
    if (count > 0) {
        if (time1)
            *time1 = t1;
        if (value1)
            *value1 = Evaluate(t1);
    }
    if (count > 1) {
        if (time2)
            *time2 = t2;
        if (value2)
            *value2 = Evaluate(t2);
    }
    return count;
}

int32_t KFCurve::FindExtremumValues(int32_t i, float* value1, float* value2)
{
    return FindExtrema(i, nullptr, value1, nullptr, value2);
}

// --- Statistics -------------------------------------------------------------------------------

void KFCurve::GetKeyIntervalStats(int64_t* mean, int64_t* shortest, int64_t* longest) const
{
    // No interval exists here, so shortest exceeds longest; callers can recognise the case by
    // that.
    if (keyCount_ < 2) {
        *mean = INT64_MAX;
        *shortest = INT64_MAX;
        *longest = 0;
        return;
    }
    Wide sum = 0;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int32_t i = 1; i < keyCount_; ++i) {
        const int64_t d = Clamp64(static_cast<Wide>(Key(i).time) - Key(i - 1).time);
        sum += d;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    *mean = Clamp64(sum / (keyCount_ - 1));
    *shortest = lo;
    *longest = hi;
}

// Returns 0 when interpolation differs between keys or a checked cubic key has a non-auto tangent,
// 1 when the spacing is uneven or there are fewer than two keys, and 2 for even spacing. Both
// outputs are written in every case.
int32_t KFCurve::GetKeyRegularity(int64_t* firstTime, int64_t* firstInterval) const
{
    const int32_t n = keyCount_;
    *firstTime = n > 0 ? Key(0).time : 0;
    *firstInterval = n > 1 ? Clamp64(static_cast<Wide>(Key(1).time) - Key(0).time) : 0;
    for (int32_t i = 1; i < n; ++i) {
        const uint32_t f = KeyGetFlags(i), p = KeyGetFlags(i - 1);
        if ((f & KFCURVE_INTERPOLATION_ALL) != (p & KFCURVE_INTERPOLATION_ALL))
            return 0;
        const uint32_t mode = f & KFCURVE_TANGENT_TYPE_MASK;
        if ((f & KFCURVE_INTERPOLATION_CUBIC) && mode != KFCURVE_TANGENT_AUTO && mode != KFCURVE_TANGENT_AUTO_BREAK)
            return 0;
    }
    if (n <= 1)
        return 1;
    for (int32_t i = 2; i < n; ++i) {
        const Wide d = static_cast<Wide>(Key(i).time) - Key(i - 1).time;
        // Each interval is compared with the first, not its neighbour, so drift cannot build up
        // unnoticed. Intervals of 100, 101, 99 ticks count as even; 100, 102 do not.
        const Wide diff = d - *firstInterval;
        if (diff > 1 || diff < -1)
            return 1;
    }
    return 2;
}

int64_t KFCurve::GetExtrapolatedKeyCount() const
{
    const int64_t n = keyCount_;
    if (n == 0)
        return 0;
    // Neighbouring cycles share their boundary key, so each adds n - 1 keys. Four keys with 1 pre
    // and 2 post cycles give 4 + 3 * 3 = 13.
    return n + (static_cast<int64_t>(static_cast<uint32_t>(preCount_)) + static_cast<uint32_t>(postCount_)) * (n - 1);
}

// Treats pre cycles, real keys and post cycles as one sequence and maps position j to a real key.
// The zone is 0 for a negative j or empty curve, 1 before, 2 within and 3 after the keys, and 4
// past the last cycle.
int32_t KFCurve::MapExtrapolatedKeyIndex(int64_t j, int32_t* zone) const
{
    const int64_t n = keyCount_;
    if (j < 0 || n == 0) {
        *zone = 0;
        return 0;
    }
    const int64_t cycle = n - 1;
    // A single key has cycle length 0; forcing both ranges to 0 keeps the modulo operations below
    // from being reached.
    const int64_t pre = cycle > 0 ? static_cast<int64_t>(static_cast<uint32_t>(preCount_)) * cycle : 0;
    const int64_t post = cycle > 0 ? static_cast<int64_t>(static_cast<uint32_t>(postCount_)) * cycle : 0;
    if (j < pre) {
        *zone = 1;
        const int64_t r = j % cycle;
        switch (preMode_) {
        case KFCURVE_EXTRAPOLATION_CONSTANT:
            return 0;
        case KFCURVE_EXTRAPOLATION_REPETITION:
        case KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION:
            return static_cast<int32_t>(r);
        case KFCURVE_EXTRAPOLATION_MIRROR_REPETITION: {
            // Direction depends on the distance from the real keys, so cycles are counted
            // backwards. Four keys and two pre cycles give 0 1 2, 3 2 1, followed by the real key
            // 0.
            const int64_t fromKeys = (pre - 1 - j) / cycle; // 0: the cycle next to the first key
            return static_cast<int32_t>(fromKeys % 2 == 0 ? cycle - r : r);
        }
        // Other modes return the position within the zone, capped to int32, rather than a key
        // index.
        default:
            return static_cast<int32_t>(std::min<int64_t>(j, INT32_MAX));
        }
    }
    if (j < pre + n) {
        *zone = 2;
        return static_cast<int32_t>(j - pre);
    }
    const int64_t jj = j - pre - n;
    if (jj >= post) {
        *zone = 4;
        return static_cast<int32_t>(n - 1);
    }
    *zone = 3;
    const int64_t r = jj % cycle;
    switch (postMode_) {
    case KFCURVE_EXTRAPOLATION_CONSTANT:
        return static_cast<int32_t>(n - 1);
    case KFCURVE_EXTRAPOLATION_REPETITION:
    case KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION:
        // The last real key already stands for the start of the cycle, so four keys continue with
        // 1, 2, 3. Mirror mode continues with 2, 1, 0 and then 1, 2, 3.
        return static_cast<int32_t>(r + 1);
    case KFCURVE_EXTRAPOLATION_MIRROR_REPETITION:
        return static_cast<int32_t>((jj / cycle) % 2 == 0 ? cycle - 1 - r : r + 1);
    default:
        return static_cast<int32_t>(std::min<int64_t>(jj, INT32_MAX));
    }
}
