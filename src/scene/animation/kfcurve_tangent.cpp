// Keyframe curve: tangent rules (auto, TCB, user, break, clamp, weights) and attribute setters.

#include "scene/animation/kfcurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kMode = KFCURVE_TANGENT_TYPE_MASK;

inline bool IsCubic(uint32_t f) { return (f & KFCURVE_INTERPOLATION_CUBIC) != 0; }
inline bool IsLinear(uint32_t f) { return (f & KFCURVE_INTERPOLATION_LINEAR) != 0; }
inline bool IsConstant(uint32_t f) { return (f & KFCURVE_INTERPOLATION_CONSTANT) != 0; }
// A mode is compared as a whole value under kMode, so each break variant has to be listed beside
// its plain form. IsTcbMode below tests a single bit instead.
inline bool IsAutoMode(uint32_t f) { return (f & kMode) == KFCURVE_TANGENT_AUTO || (f & kMode) == KFCURVE_TANGENT_AUTO_BREAK; }
inline bool IsUserMode(uint32_t f) { return (f & kMode) == KFCURVE_TANGENT_USER || (f & kMode) == KFCURVE_TANGENT_BREAK; }
inline bool IsTcbMode(uint32_t f) { return (f & KFCURVE_TANGENT_TCB) != 0; }

// Expects a to be no later than b. The ticks are subtracted as unsigned values because a signed
// subtraction could overflow for keys at opposite ends of the time range: from -2^63 to 2^63-1 the
// span is 2^64-1 ticks, which int64_t cannot hold.
inline double Seconds(int64_t a, int64_t b)
{
    return static_cast<double>(static_cast<uint64_t>(b) - static_cast<uint64_t>(a)) /
           static_cast<double>(FbxTimeValue::kTicksPerSecond);
}

// Slope on the left side for auto value a, blended from the secants L and R. With L = 2 and R = 4,
// a = 0 gives the mean 3, a = 100 gives L and a = -100 gives R. Beyond ±500 a quadratic term is
// added that pushes the same way as the linear part: a = 1000 gives -7 - 1000 = -1007. AutoInverse
// solves this exact formula, so the two have to change together.
float DLeft(float a, float L, float R)
{
    float d = ((100.0f + a) * L + (100.0f - a) * R) / 200.0f;
    if (a > 500.0f) {
        const float q = (a - 500.0f) / 500.0f;
        d += (L > R ? 1.0f : -1.0f) * 1000.0f * q * q;
    } else if (a < -500.0f) {
        const float q = (-a - 500.0f) / 500.0f;
        d += (L > R ? -1.0f : 1.0f) * 1000.0f * q * q;
    }
    return d;
}

// Mirror image of DLeft: a = 100 gives R and a = -100 gives L, so DRight(a) equals DLeft(-a).
// KeyGetLeftDerivative relies on that to give both sides one slope by negating the right value.
float DRight(float a, float L, float R)
{
    float d = ((100.0f - a) * L + (100.0f + a) * R) / 200.0f;
    if (a > 500.0f) {
        const float q = (a - 500.0f) / 500.0f;
        // The tie L == R counts as rising here and as falling in DLeft. With equal secants the
        // linear part no longer depends on a, so this sign alone decides the direction: a = 1000
        // gives L + 1000 on the right and L - 1000 on the left.
        d += (L <= R ? 1.0f : -1.0f) * 1000.0f * q * q;
    } else if (a < -500.0f) {
        const float q = (-a - 500.0f) / 500.0f;
        d += (L <= R ? -1.0f : 1.0f) * 1000.0f * q * q;
    }
    return d;
}

// The non-negative root of c2·x² + c1·x + c0 = 0 (c2 is never 0 here; c0 and c2 differ in sign).
double OvershootRoot(double c2, double c1, double c0)
{
    const double disc = std::sqrt(std::max(c1 * c1 - 4.0 * c2 * c0, 0.0));
    return std::max({(-c1 + disc) / (2.0 * c2), (-c1 - disc) / (2.0 * c2), 0.0});
}

// The auto value a with D(a) = d on one side, from the side's secant pair.
float AutoInverse(float d, float L, float R, bool left)
{
    // Slopes this close to zero are snapped, here and for hi and lo below, so that rounding noise
    // around a flat tangent does not pick an overshoot branch.
    if (std::fabs(d) < 1e-5f)
        d = 0;
    auto D = [&](float a) { return left ? DLeft(a, L, R) : DRight(a, L, R); };
    // Slopes at the two ends of the linear range. They decide which of the three pieces of the
    // curve D has to be inverted.
    float hi = D(500.0f), lo = D(-500.0f);
    if (std::fabs(hi) < 1e-5f)
        hi = 0;
    if (std::fabs(lo) < 1e-5f)
        lo = 0;
    // Direction of the overshoot terms above 500 and below -500.
    const float sHi = left ? (L > R ? 1.0f : -1.0f) : (L <= R ? 1.0f : -1.0f);
    const float sLo = -sHi;
    const double slope = left ? (static_cast<double>(L) - R) / 200.0 : (static_cast<double>(R) - L) / 200.0;
    // d lies past the end at a = 500. With L = 2, R = 4 on the left side, hi is -2 and the
    // overshoot points down. For d = -1007 the equation is -1000x² - 5x + 1005 = 0, so x = 1 and a
    // = 1000, which is the value DLeft maps back to -1007.
    if (sHi > 0 ? d > hi : d < hi) {
        // d = hi + 500·slope·x + sHi·1000·x², a = 500 + 500·x, x ≥ 0.
        const double x = OvershootRoot(sHi * 1000.0, 500.0 * slope, static_cast<double>(hi) - d);
        return static_cast<float>(500.0 + 500.0 * x);
    }
    if (sLo > 0 ? d > lo : d < lo) {
        // d = lo - 500·slope·y + sLo·1000·y², a = -500 - 500·y, y ≥ 0.
        const double y = OvershootRoot(sLo * 1000.0, -500.0 * slope, static_cast<double>(lo) - d);
        return static_cast<float>(-500.0 - 500.0 * y);
    }
    // Nearly equal secants make the linear part flat, so no single a belongs to d. The neutral 0
    // is returned instead of dividing by a tiny difference.
    if (std::fabs(L - R) < 1e-5f)
        return 0.0f;
    // Linear piece solved for a. With L = 2 and R = 4 on the left side, d = 2 gives (400 - 200 -
    // 400) / (2 - 4) = 100.
    const float num = 200.0f * d - 100.0f * L - 100.0f * R;
    return left ? num / (L - R) : num / (R - L);
}

float Weight(int16_t stored)
{
    return KFCurveRealFromFixed(stored);
}

} // namespace

bool gKFCurveTcbLeftVariant = false;
// One plain global serves all curves. It is read when a TCB key's left derivative is computed, so
// switching it changes results at once, with no stamp or notification on the curves concerned.
void KFCurveSetTcbLeftDerivativeVariant(bool on) { gKFCurveTcbLeftVariant = on; }

// --- Secants and slopes -----------------------------------------------------------------------

float KFCurve::LeftSecant(int32_t i) const
{
    // With fewer than two keys there is no span. Past this check the first key borrows the slope
    // of its right span, and RightSecant does the reverse for the last key; the check also keeps
    // those two calls from bouncing between each other on a one-key curve.
    if (keyCount_ < 2)
        return 0.0f;
    if (i <= 0)
        return RightSecant(0);
    const double dt = Seconds(Key(i - 1).time, Key(i).time);
    // Two keys at the same time give a zero span, which is reported as slope 0 rather than as a
    // division by zero.
    return dt != 0.0 ? static_cast<float>((static_cast<double>(Key(i).value) - Key(i - 1).value) / dt) : 0.0f;
}

float KFCurve::RightSecant(int32_t i) const
{
    if (keyCount_ < 2)
        return 0.0f;
    if (i >= keyCount_ - 1)
        return LeftSecant(keyCount_ - 1);
    const double dt = Seconds(Key(i).time, Key(i + 1).time);
    return dt != 0.0 ? static_cast<float>((static_cast<double>(Key(i + 1).value) - Key(i).value) / dt) : 0.0f;
}

// Slope from the previous key to the next one, skipping key i. Unlike the plain mean of both
// secants it weighs each side by its duration: secants 2 over 1 s and 0 over 3 s give 0.5, not 1.
float KFCurve::CentredSecant(int32_t i) const
{
    if (i <= 0)
        return RightSecant(0);
    if (i >= keyCount_ - 1)
        return LeftSecant(i);
    const double dt = Seconds(Key(i - 1).time, Key(i + 1).time);
    return dt != 0.0 ? static_cast<float>((static_cast<double>(Key(i + 1).value) - Key(i - 1).value) / dt) : 0.0f;
}

// Slope limited so that the curve does not overshoot its keys: three times a secant is the known
// bound within which a cubic Hermite span stays monotone. End keys are flat.
float KFCurve::ProgressiveSlope(int32_t i) const
{
    if (i <= 0 || i >= keyCount_ - 1)
        return 0.0f;
    // With one-second spans and secants 1 and 10, the candidates are 3, 30 and the centred 5.5, so
    // the result is 3. The candidate nearest to zero wins, and for falling curves that is the
    // maximum.
    const float a = 3.0f * LeftSecant(i), b = 3.0f * RightSecant(i), c = CentredSecant(i);
    const bool pa = a >= 0, pb = b >= 0, pc = c >= 0;
    // Differing signs mean that key i is a local peak or dip, where the slope has to be 0. A zero
    // secant counts as positive; beside rising neighbours it still yields 0 through the minimum.
    if (pa != pb || pb != pc)
        return 0.0f;
    return pc ? std::min({c, a, b}) : std::max({c, a, b});
}

// Kochanek-Bartels outgoing tangent. With all three parameters at 0 it is the mean of the two
// secants. The first key has no left span, so its right secant is taken whole, without the factor
// one half; KFCurveTcbFromDerivatives halves dr at that key to match.
float KFCurve::TcbRight(int32_t i, float t, float c, float b) const
{
    if (i == 0)
        return (1 - t) * (1 - c) * (1 - b) * RightSecant(0);
    return (1 - t) / 2 * ((1 + b) * (1 + c) * LeftSecant(i) + (1 - b) * (1 - c) * RightSecant(i));
}

// Incoming counterpart of TcbRight: the signs of c are swapped, so a non-zero continuity drives
// the two sides apart. The last key uses its left secant whole.
float KFCurve::TcbLeft(int32_t i, float t, float c, float b) const
{
    if (i == keyCount_ - 1)
        return (1 - t) * (1 - c) * (1 + b) * LeftSecant(i);
    return (1 - t) / 2 * ((1 + b) * (1 - c) * LeftSecant(i) + (1 - b) * (1 + c) * RightSecant(i));
}

// Finds the sides of a clamped auto key that are forced flat because a neighbour has practically
// the same value. For values 5, 5, 9 the middle key is flat on both sides, but if it is broken
// only the left side is flat.
void KFCurve::KeyGetFlatSides(int32_t i, bool* leftFlat, bool* rightFlat) const
{
    *leftFlat = *rightFlat = false;
    const uint32_t f = KeyGetFlags(i);
    if ((f & (KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP)) != (KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP))
        return;
    const bool broken = (f & KFCURVE_GENERIC_BREAK) != 0;
    // The span on the left is shaped by the previous key's interpolation, so a linear or constant
    // previous key rules out a flat left side.
    const bool prevCubic = i >= 1 && IsCubic(KeyGetFlags(i - 1));
    if (prevCubic && std::fabs(Key(i).value - Key(i - 1).value) <= 1e-4f) {
        *leftFlat = true;
        if (!broken) {
            *rightFlat = true;
            return;
        }
    }
    if (i < keyCount_ - 1 && std::fabs(Key(i).value - Key(i + 1).value) <= 1e-4f) {
        *rightFlat = true;
        if (!broken && prevCubic)
            *leftFlat = true;
    }
}

// Slope of an auto side. g holds the flags that govern it: the key's own, or the previous key's
// when key i is not cubic. The tests run by priority: flat clamp, then progressive slope, then
// centred secant, then the blend by a. The first two ignore a altogether.
float KFCurve::AutoSlope(int32_t i, float a, uint32_t g, bool governingIsKey, bool left) const
{
    // KeyGetFlatSides reads key i's own flags, so its answer applies only if those are the
    // governing ones.
    if (governingIsKey) {
        bool lf, rf;
        KeyGetFlatSides(i, &lf, &rf);
        if (left ? lf : rf)
            return 0.0f;
    }
    // Both bits of 0x6000 must be set. One of them alone falls through to the tests below.
    if ((g & 0x6000) == 0x6000)
        return ProgressiveSlope(i);
    // An a near 0 here stands for the duration-weighted slope, not for the plain mean that DLeft
    // and DRight would give. A larger bias goes back to the blend.
    if ((g & KFCURVE_GENERIC_TIME_INDEPENDENT) && std::fabs(a) < 0.01f)
        return CentredSecant(i);
    return left ? DLeft(a, LeftSecant(i), RightSecant(i)) : DRight(a, LeftSecant(i), RightSecant(i));
}

// Inverse of the DLeft/DRight blend alone. It knows nothing of the flat, progressive or centred
// rules in AutoSlope, so a stored result can read back as a different slope on keys where one of
// those rules applies.
float KFCurve::AutoFromDerivative(int32_t i, float d, bool left) const
{
    if (keyCount_ == 0)
        return 0.0f;
    return AutoInverse(d, LeftSecant(i), RightSecant(i), left);
}

// --- Derivatives ------------------------------------------------------------------------------

float KFCurve::KeyGetRightDerivative(int32_t i) const
{
    const int32_t n = keyCount_;
    // The last key has no right span and reports its left derivative. A negative i is not caught
    // here; callers have to keep i at 0 or above.
    if (i >= n - 1)
        return n > 1 && i == n - 1 ? KeyGetLeftDerivative(i) : 0.0f;
    const KFCurveKeyAttr* k = Key(i).attr;
    if (!k)
        return 0.0f;
    const uint32_t f = k->flags;
    if (IsConstant(f))
        return 0.0f;
    if (IsLinear(f))
        return RightSecant(i);
    if (!IsCubic(f))
        return 0.0f;
    if (IsAutoMode(f))
        return AutoSlope(i, k->Data(0), f, true, false);
    if ((f & kMode) == KFCURVE_TANGENT_TCB)
        return TcbRight(i, k->Data(0), k->Data(1), k->Data(2));
    if (IsUserMode(f))
        return k->Data(0);
    return 0.0f;
}

// The left side of key i belongs to the span that starts at key i - 1. That key's interpolation
// decides whether there is a tangent at all, and word 1 of its record stores the left value. Key
// i's own mode, if it is cubic, decides whether that word is read as a slope or as an auto value.
float KFCurve::KeyGetLeftDerivative(int32_t i) const
{
    const int32_t n = keyCount_;
    if (i <= 0 || i >= n)
        return i == 0 && n > 1 ? KeyGetRightDerivative(0) : 0.0f;
    const KFCurveKeyAttr* p = Key(i - 1).attr;
    const KFCurveKeyAttr* k = Key(i).attr;
    if (!p || !k)
        return 0.0f;
    const uint32_t pf = p->flags, kf = k->flags;
    if (IsConstant(pf))
        return 0.0f;
    if (IsLinear(pf))
        return LeftSecant(i);
    if (!IsCubic(pf))
        return 0.0f;
    const bool last = i == n - 1;
    if (IsCubic(kf)) {
        if (IsAutoMode(kf)) {
            // A TCB previous key keeps its continuity in word 1, so there is no stored left value
            // and one is made up. 100 makes a broken key follow the left secant; otherwise the
            // negated right value gives the left side the same blend as the right, by the symmetry
            // of DLeft and DRight.
            float a;
            if (!IsTcbMode(pf))
                a = p->Data(1);
            else
                a = (kf & KFCURVE_GENERIC_BREAK) ? 100.0f : (last ? 0.0f : -k->Data(0));
            return AutoSlope(i, a, kf, true, true);
        }
        switch (kf & kMode) {
        case KFCURVE_TANGENT_TCB:
            return gKFCurveTcbLeftVariant ? KeyGetRightDerivative(i) : TcbLeft(i, k->Data(0), k->Data(1), k->Data(2));
        case KFCURVE_TANGENT_USER:
            // With a TCB key before it the left slope has no storage of its own, so the key's
            // right slope serves both sides.
            return !IsTcbMode(pf) ? p->Data(1) : (last ? 0.0f : k->Data(0));
        case KFCURVE_TANGENT_BREAK:
            // A broken key does not share its right slope, so its left side is computed from the
            // previous key's tension, continuity and bias.
            return !IsTcbMode(pf) ? p->Data(1) : TcbLeft(i, p->Data(0), p->Data(1), p->Data(2));
        default:
            return 0.0f;
        }
    }
    // Key i has no tangent mode in use here, so the previous key's mode decides how its word 1 is
    // read.
    if (IsLinear(kf) || IsConstant(kf)) {
        if (IsAutoMode(pf))
            return AutoSlope(i, p->Data(1), pf, false, true);
        if ((pf & kMode) == KFCURVE_TANGENT_TCB)
            return IsLinear(kf) && !last ? KeyGetRightDerivative(i) : 0.0f;
        if (IsUserMode(pf))
            return p->Data(1);
    }
    return 0.0f;
}

// Writes one float word of key i's record; i must be in range. Word 0 serves key i's right side
// and word 1 the left side of key i + 1. An equal value returns before OwnAttr, so it causes
// neither a touch nor a notification.
void KFCurve::SetDataWord(int32_t i, int word, float value, bool report)
{
    KFCurveKeyAttr* a = Key(i).attr;
    if (a && a->Data(word) == value)
        return;
    // The write has to go through the pointer OwnAttr returns, not through the one read above. A
    // null result drops the change without a report.
    a = OwnAttr(i);
    if (!a)
        return;
    a->SetData(word, value);
    Touch();
    if (report)
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
}

// Stores the slope in the form KeyGetRightDerivative expects: as an auto value for auto keys and
// directly for user and break keys. TCB, linear and constant keys are left alone, as is the last
// key. A clamped auto key that is flat still reads back 0.
void KFCurve::KeySetRightDerivative(int32_t i, float d)
{
    if (i < 0 || i >= keyCount_ - 1)
        return;
    const uint32_t f = KeyGetFlags(i);
    if (!IsCubic(f))
        return;
    if (IsAutoMode(f))
        SetDataWord(i, 0, AutoFromDerivative(i, d, false), true);
    else if (IsUserMode(f))
        SetDataWord(i, 0, d, true);
}

// Counterpart of KeyGetLeftDerivative: the value goes into word 1 of key i - 1, as a slope or an
// auto value depending on how the getter will read it for this pair of modes.
void KFCurve::KeySetLeftDerivative(int32_t i, float d)
{
    if (i < 1 || i >= keyCount_)
        return;
    // The early returns come before BeginEdit, so it is matched by EndEdit on each path. Methods
    // below that open an edit keep the same rule.
    BeginEdit();
    const uint32_t pf = KeyGetFlags(i - 1), kf = KeyGetFlags(i);
    const bool kUser = IsCubic(kf) && (kf & KFCURVE_TANGENT_USER);
    if (IsConstant(pf) || IsLinear(pf)) {
        SetDataWord(i - 1, 1, d, true);
    } else if (IsCubic(pf) && IsAutoMode(pf)) {
        SetDataWord(i - 1, 1, kUser ? d : AutoFromDerivative(i, d, true), true);
    } else if (IsCubic(pf) && IsUserMode(pf)) {
        const bool autoSide = IsCubic(kf) && !(kf & KFCURVE_TANGENT_USER);
        SetDataWord(i - 1, 1, autoSide ? AutoFromDerivative(i, d, true) : d, true);
    }
    // An unbroken user key has one slope for both sides, so the right one follows. When key i - 1
    // is TCB, nothing was stored above, since word 1 holds its continuity, and this call is what
    // carries the new slope.
    if (IsCubic(kf) && (kf & kMode) == KFCURVE_TANGENT_USER)
        KeySetRightDerivative(i, d);
    EndEdit();
}

float KFCurve::KeyGetRightAuto(int32_t i, bool checkFlat) const
{
    if (i < 0 || i >= keyCount_)
        return 0.0f;
    const uint32_t f = KeyGetFlags(i);
    if (IsCubic(f) && IsAutoMode(f)) {
        bool lf = false, rf = false;
        if (checkFlat)
            KeyGetFlatSides(i, &lf, &rf);
        // For an auto key the stored value is returned as it is. A side held flat skips it and
        // gets the auto value that corresponds to slope 0 instead.
        if (!rf)
            return Key(i).attr->Data(0);
    }
    if (i == keyCount_ - 1)
        return 0.0f;
    return AutoFromDerivative(i, KeyGetRightDerivative(i), false);
}

float KFCurve::KeyGetLeftAuto(int32_t i, bool checkFlat) const
{
    if (i < 0 || i >= keyCount_)
        return 0.0f;
    const uint32_t kf = KeyGetFlags(i);
    if (i == 0)
        return IsCubic(kf) && IsAutoMode(kf) ? Key(0).attr->Data(0) : 0.0f;
    const uint32_t pf = KeyGetFlags(i - 1);
    if (IsConstant(pf))
        return 0.0f;
    // DLeft(100) is the left secant, which is exactly the slope of a linear span.
    if (IsLinear(pf))
        return 100.0f;
    if (IsCubic(kf) && IsAutoMode(kf)) {
        bool lf = false, rf = false;
        if (checkFlat)
            KeyGetFlatSides(i, &lf, &rf);
        if (!lf) {
            if (!IsTcbMode(pf))
                return Key(i - 1).attr->Data(1);
            return (kf & KFCURVE_GENERIC_BREAK) ? 100.0f : -Key(i).attr->Data(0);
        }
    }
    return AutoFromDerivative(i, KeyGetLeftDerivative(i), true);
}

// Sets the left side by auto value. i may equal the key count: the value is then kept in word 1 of
// the last key, where no key i exists to take flags or secants from.
void KFCurve::KeySetLeftAuto(int32_t i, float a)
{
    const int32_t n = keyCount_;
    if (i < 1 || i > n)
        return;
    BeginEdit();
    const uint32_t pf = KeyGetFlags(i - 1);
    const uint32_t kf = i < n ? KeyGetFlags(i) : 0;
    const bool kCubic = i < n && IsCubic(kf);
    const bool kAuto = kCubic && (kf & KFCURVE_TANGENT_AUTO);
    // Turns a into a slope for the pairs of modes whose word 1 is read as one. It runs on demand,
    // after i == n has been ruled out.
    auto dLeft = [&] { return DLeft(a, LeftSecant(i), RightSecant(i)); };
    if (IsConstant(pf) || IsLinear(pf))
        SetDataWord(i - 1, 1, a, true);
    else if (IsCubic(pf) && IsAutoMode(pf))
        SetDataWord(i - 1, 1, (i == n || !kCubic || kAuto) ? a : dLeft(), true);
    else if (IsCubic(pf) && IsUserMode(pf))
        SetDataWord(i - 1, 1, (i == n || kAuto) ? a : dLeft(), true);
    if (kCubic && (kf & kMode) == KFCURVE_TANGENT_USER)
        KeySetRightAuto(i, a);
    EndEdit();
}

void KFCurve::KeySetRightAuto(int32_t i, float a)
{
    const int32_t n = keyCount_;
    if (i < 0 || i >= n)
        return;
    const uint32_t f = KeyGetFlags(i);
    if (!IsCubic(f))
        return;
    // An auto value can also be kept on the last key, where KeyGetRightAuto reads it back. A user
    // key would need a slope there, and the last key has no right span, so nothing is stored.
    if (i < n - 1) {
        if (IsAutoMode(f))
            SetDataWord(i, 0, a, true);
        else if (IsUserMode(f))
            SetDataWord(i, 0, DRight(a, LeftSecant(i), RightSecant(i)), true);
    } else if (IsAutoMode(f)) {
        SetDataWord(i, 0, a, true);
    }
}

void KFCurve::KeyIncRightDerivative(int32_t i, float d)
{
    if (i < 0 || i >= keyCount_ - 1)
        return;
    // Word 0 is a slope just in user and break mode. For an auto key it is a blend value and for a
    // TCB key the tension, so adding a slope to it would mean nothing.
    const uint32_t f = KeyGetFlags(i);
    if (IsCubic(f) && IsUserMode(f))
        SetDataWord(i, 0, Key(i).attr->Data(0) + d, true);
}

void KFCurve::KeyIncLeftDerivative(int32_t i, float d)
{
    if (i < 1 || i >= keyCount_)
        return;
    const uint32_t f = KeyGetFlags(i - 1);
    if (IsCubic(f) && IsUserMode(f))
        SetDataWord(i - 1, 1, Key(i - 1).attr->Data(1) + d, true);
}

// --- Weights and velocities -------------------------------------------------------------------

bool KFCurve::KeyIsLeftWeighted(int32_t i) const
{
    return i > 0 && i < keyCount_ && (KeyGetFlags(i - 1) & KFCURVE_WEIGHTED_NEXT_LEFT);
}

bool KFCurve::KeyIsRightWeighted(int32_t i) const
{
    return i >= 0 && i < keyCount_ && (KeyGetFlags(i) & KFCURVE_WEIGHTED_RIGHT);
}

float KFCurve::KeyGetRightWeight(int32_t i) const
{
    if (i < 0 || i >= keyCount_ - 1)
        return kKFCurveDefaultWeight;
    const uint32_t f = KeyGetFlags(i);
    // All three conditions must hold before word 2 is decoded as weights. Otherwise the default
    // weight is reported, whatever the word contains.
    if (!IsCubic(f) || !(f & 0xD00) || !(f & KFCURVE_WEIGHTED_RIGHT))
        return kKFCurveDefaultWeight;
    return Weight(Key(i).attr->Half(2, 0));
}

float KFCurve::KeyGetLeftWeight(int32_t i) const
{
    if (i <= 0 || i >= keyCount_ || !(KeyGetFlags(i - 1) & KFCURVE_WEIGHTED_NEXT_LEFT))
        return kKFCurveDefaultWeight;
    return Weight(Key(i - 1).attr->Half(2, 1));
}

// Replaces just the flags named in mask and keeps the rest: bits = 0 with mask
// KFCURVE_WEIGHTED_NEXT_LEFT clears that one flag. The mask is cut down to the weight flags first,
// so a careless caller cannot alter the mode or interpolation.
void KFCurve::KeySetWeightedFlags(int32_t i, uint32_t bits, uint32_t mask)
{
    if (i < 0 || i >= keyCount_ || !Key(i).attr)
        return;
    mask &= KFCURVE_WEIGHTED_ALL;
    const uint32_t f = Key(i).attr->flags;
    const uint32_t nf = (bits & mask) | (f & ~mask);
    if (nf == f)
        return;
    if (KFCurveKeyAttr* a = OwnAttr(i)) {
        a->flags = nf;
        ++stamp_;
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
}

void KFCurve::KeySetVelocityFlags(int32_t i, uint32_t bits, uint32_t mask)
{
    if (i < 0 || i >= keyCount_ || !Key(i).attr)
        return;
    mask &= KFCURVE_VELOCITY_ALL;
    const uint32_t f = Key(i).attr->flags;
    const uint32_t nf = (bits & mask) | (f & ~mask);
    if (nf == f)
        return;
    if (KFCurveKeyAttr* a = OwnAttr(i)) {
        a->flags = nf;
        ++stamp_;
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
}

void KFCurve::KeySetLeftWeighted(int32_t i, bool on)
{
    if (i <= 0 || i >= keyCount_ || !IsCubic(KeyGetFlags(i - 1)))
        return;
    KeySetWeightedFlags(i - 1, on ? KFCURVE_WEIGHTED_NEXT_LEFT : 0, KFCURVE_WEIGHTED_NEXT_LEFT);
}

void KFCurve::KeySetRightWeighted(int32_t i, bool on)
{
    if (i < 0 || i >= keyCount_ - 1 || !IsCubic(KeyGetFlags(i)))
        return;
    KeySetWeightedFlags(i, on ? KFCURVE_WEIGHTED_RIGHT : 0, KFCURVE_WEIGHTED_RIGHT);
}

// The weight of key i's left side sits in the upper half-slot of word 2 on key i - 1. With adjust
// set, a very small weight is stored as at least one count of 1/9999 and the slope is scaled to
// make up for the rounding.
void KFCurve::KeySetLeftWeight(int32_t i, float w, bool adjust)
{
    if (i <= 0 || i >= keyCount_)
        return;
    const uint32_t pf = KeyGetFlags(i - 1);
    // A TCB key holds its bias in word 2, which a stored weight would overwrite.
    if (!IsCubic(pf) || IsTcbMode(pf))
        return;
    BeginEdit();
    KeySetWeightedFlags(i - 1, KFCURVE_WEIGHTED_NEXT_LEFT, KFCURVE_WEIGHTED_NEXT_LEFT);
    if (!adjust) {
        KeySetAttrData(i - 1, 3, w);
    } else if (KFCurveKeyAttr* a = OwnAttr(i - 1)) {
        w = std::min(w, 0.99f);
        const int32_t stored = std::max(static_cast<int32_t>(w * 9999.0f), 1);
        // Keeps the product of weight and slope when truncation matters. A weight of 0.00015 is
        // 1.49985 counts but is stored as 1, so the slope is multiplied by 1.49985. From about
        // 0.01 up the loss is one percent or less and is ignored.
        if (w < 0.010001f)
            a->SetData(1, a->Data(1) * (w * 9999.0f / static_cast<float>(stored)));
        a->SetHalf(2, 1, static_cast<int16_t>(stored));
        Touch();
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i - 1);
    }
    EndEdit();
}

void KFCurve::KeySetRightWeight(int32_t i, float w, bool adjust)
{
    if (i < 0 || i >= keyCount_ - 1 || !IsCubic(KeyGetFlags(i)))
        return;
    BeginEdit();
    KeySetWeightedFlags(i, KFCURVE_WEIGHTED_RIGHT, KFCURVE_WEIGHTED_RIGHT);
    if (!adjust) {
        KeySetAttrData(i, 2, w);
    } else if (KFCurveKeyAttr* a = OwnAttr(i)) {
        // The cap at 0.99 and the floor of one count are applied here because this path writes the
        // half-word itself, without the clamp in KeySetAttrData.
        w = std::min(w, 0.99f);
        const int32_t stored = std::max(static_cast<int32_t>(w * 9999.0f), 1);
        if (w < 0.010001f)
            a->SetData(0, a->Data(0) * (w * 9999.0f / static_cast<float>(stored)));
        a->SetHalf(2, 0, static_cast<int16_t>(stored));
        Touch();
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
    EndEdit();
}

bool KFCurve::KeyIsLeftVelocity(int32_t i) const
{
    return i > 0 && i < keyCount_ && (KeyGetFlags(i - 1) & KFCURVE_VELOCITY_NEXT_LEFT);
}

bool KFCurve::KeyIsRightVelocity(int32_t i) const
{
    return i >= 0 && i < keyCount_ && (KeyGetFlags(i) & KFCURVE_VELOCITY_RIGHT);
}

// The flag lives on key i - 1, like the left weight, and is changed only if that key is cubic.
void KFCurve::KeySetLeftVelocityFlag(int32_t i, bool on)
{
    if (i <= 0 || i >= keyCount_ || !IsCubic(KeyGetFlags(i - 1)))
        return;
    KeySetVelocityFlags(i - 1, on ? KFCURVE_VELOCITY_NEXT_LEFT : 0, KFCURVE_VELOCITY_NEXT_LEFT);
}

void KFCurve::KeySetRightVelocityFlag(int32_t i, bool on)
{
    if (i < 0 || i >= keyCount_ || !IsCubic(KeyGetFlags(i)))
        return;
    KeySetVelocityFlags(i, on ? KFCURVE_VELOCITY_RIGHT : 0, KFCURVE_VELOCITY_RIGHT);
}

float KFCurve::KeyGetRightVelocity(int32_t i) const
{
    if (i < 0 || i >= keyCount_ - 1)
        return 0.0f;
    const uint32_t f = KeyGetFlags(i);
    if (!IsCubic(f) || !(f & 0xD00) || !(f & KFCURVE_VELOCITY_RIGHT))
        return 0.0f;
    return KFCurveRealFromFixed(Key(i).attr->Half(3, 0));
}

float KFCurve::KeyGetLeftVelocity(int32_t i) const
{
    // The stored velocity is left untouched when the flag is off, but it then reads as 0.
    if (i <= 0 || i >= keyCount_ || !(KeyGetFlags(i - 1) & KFCURVE_VELOCITY_NEXT_LEFT))
        return 0.0f;
    return KFCurveRealFromFixed(Key(i - 1).attr->Half(3, 1));
}

void KFCurve::KeySetLeftVelocity(int32_t i, float v)
{
    if (i <= 0 || i >= keyCount_)
        return;
    const uint32_t pf = KeyGetFlags(i - 1);
    if (!IsCubic(pf) || IsTcbMode(pf))
        return;
    BeginEdit();
    KeySetVelocityFlags(i - 1, KFCURVE_VELOCITY_NEXT_LEFT, KFCURVE_VELOCITY_NEXT_LEFT);
    KeySetAttrData(i - 1, 5, v);
    EndEdit();
}

void KFCurve::KeySetRightVelocity(int32_t i, float v)
{
    if (i < 0 || i >= keyCount_ - 1 || !IsCubic(KeyGetFlags(i)))
        return;
    BeginEdit();
    KeySetVelocityFlags(i, KFCURVE_VELOCITY_RIGHT, KFCURVE_VELOCITY_RIGHT);
    KeySetAttrData(i, 4, v);
    EndEdit();
}

// word is a logical slot, not an index into the record: 0 and 1 are the float words, 2 and 3 the
// two halves of word 2 (weights), 4 and 5 the two halves of word 3 (velocities). Slot 5, for
// example, becomes word 3, half 1. The odd slots belong to the next key's left side.
void KFCurve::KeySetAttrData(int32_t i, int32_t word, float value)
{
    if (i < 0 || i >= keyCount_ || !Key(i).attr || word < 0 || word > 5)
        return;
    if (word < 2) {
        SetDataWord(i, word, value, true);
        return;
    }
    const int w = word < 4 ? 2 : 3;
    const int half = (word == 3 || word == 5) ? 1 : 0;
    // Weights are clamped and velocities are not. The comparison below is made after conversion to
    // fixed point, so a change too small to alter the stored number causes no notification.
    if (w == 2)
        value = std::clamp(value, kKFCurveMinWeight, kKFCurveMaxWeight);
    const int16_t stored = KFCurveFixedFromReal(value);
    if (Key(i).attr->Half(w, half) == stored)
        return;
    if (KFCurveKeyAttr* a = OwnAttr(i)) {
        a->SetHalf(w, half, stored);
        ++stamp_;
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
}

// Here word is the physical index 0 to 3 and the float is just a carrier for 32 bits. Comparing
// bits rather than floats lets a repeated NaN pattern count as unchanged and keeps -0 distinct
// from +0.
void KFCurve::KeySetAttrDataRaw(int32_t i, int32_t word, float value)
{
    if (i < 0 || i >= keyCount_ || word < 0 || word > 3)
        return;
    KFCurveKeyAttr* a = Key(i).attr;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (a && a->data[word] == bits)
        return;
    if ((a = OwnAttr(i)) != nullptr) {
        a->data[word] = bits;
        ++stamp_;
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
}

// --- Modes ------------------------------------------------------------------------------------

void KFCurve::KeySetTangentMode(int32_t i, uint32_t mode, bool noTimeIndependent)
{
    // Changes flags alone. Words 0 and 1 keep their contents and are read by the new mode's rules
    // from then on: a stored slope of 3 turns into the auto value 3.
    if (i < 0 || i >= keyCount_ || !Key(i).attr)
        return;
    const uint32_t f = Key(i).attr->flags;
    if (!IsCubic(f))
        return;
    mode &= KFCURVE_TANGENT_MODE_MASK;
    if ((mode & KFCURVE_TANGENT_AUTO) && !noTimeIndependent)
        mode |= KFCURVE_GENERIC_TIME_INDEPENDENT;
    const uint32_t nf = (f & ~KFCURVE_TANGENT_MODE_MASK) | mode;
    if (nf == f)
        return;
    if (KFCurveKeyAttr* a = OwnAttr(i)) {
        a->flags = nf;
        ++stamp_;
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
}

void KFCurve::KeySetInterpolation(int32_t i, uint32_t interpolation)
{
    if (i < 0 || i >= keyCount_ || !Key(i).attr)
        return;
    interpolation &= KFCURVE_INTERPOLATION_ALL;
    const uint32_t f = Key(i).attr->flags;
    if ((f & KFCURVE_INTERPOLATION_ALL) == interpolation)
        return;
    KFCurveKeyAttr* a = OwnAttr(i);
    if (!a)
        return;
    // On entry to cubic, words 2 and 3 start to count as weights and velocities. They are reset
    // along with their flags so that leftovers in the record do not bend the new tangent.
    if ((interpolation & KFCURVE_INTERPOLATION_CUBIC) && !IsCubic(f)) {
        a->data[2] = kKFCurveDefaultWeightWord;
        a->data[3] = 0;
        a->flags &= ~(KFCURVE_WEIGHTED_ALL | KFCURVE_VELOCITY_ALL);
    }
    a->flags = (a->flags & ~KFCURVE_INTERPOLATION_ALL) | interpolation;
    Touch();
    NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
}

void KFCurve::KeySetConstantMode(int32_t i, uint32_t mode)
{
    if (i < 0 || i >= keyCount_ || !Key(i).attr)
        return;
    const uint32_t f = Key(i).attr->flags;
    const uint32_t nf = (f & ~KFCURVE_CONSTANT_NEXT) | (mode & KFCURVE_CONSTANT_NEXT);
    if (nf == f)
        return;
    if (KFCurveKeyAttr* a = OwnAttr(i)) {
        a->flags = nf;
        Touch();
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
}

void KFCurve::KeySetBreak(int32_t i, bool on)
{
    if (i < 0 || i >= keyCount_ || !Key(i).attr)
        return;
    const uint32_t f = Key(i).attr->flags;
    // The stored slopes are not reconciled when the break is removed; they stay until a setter
    // writes them.
    const uint32_t nf = on ? (f | KFCURVE_GENERIC_BREAK) : (f & ~KFCURVE_GENERIC_BREAK);
    if (nf == f)
        return;
    if (KFCurveKeyAttr* a = OwnAttr(i)) {
        a->flags = nf;
        Touch();
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    }
}

void KFCurve::KeySetShowFlags(int32_t i, uint32_t bits)
{
    if (i < 0 || i >= keyCount_ || !Key(i).attr)
        return;
    const uint32_t f = Key(i).attr->flags;
    const uint32_t nf = (f & ~KFCURVE_TANGENT_SHOW_BOTH) | (bits & KFCURVE_TANGENT_SHOW_BOTH);
    if (nf == f)
        return;
    // Handle visibility does not affect the curve's values, so there is no Touch here and the
    // change is reported as a display change.
    if (KFCurveKeyAttr* a = OwnAttr(i)) {
        a->flags = nf;
        NotifyChange(KFCURVE_CHANGE_DISPLAY, i);
    }
}

void KFCurve::ClearTangentShowFlags()
{
    for (int32_t i = 0; i < keyCount_; ++i) {
        KFCurveKeyAttr* a = Key(i).attr;
        // Flags are cleared in place, without OwnAttr. The record from
        // KFCurveKeyAttrStore::Default() is skipped because it does not belong to this curve.
        if (a && (a->flags & KFCURVE_TANGENT_SHOW_BOTH) && a != KFCurveKeyAttrStore::Default())
            a->flags &= ~KFCURVE_TANGENT_SHOW_BOTH;
    }
    // One notification with index -1 covers the whole curve, and it is sent even if no flag was
    // set.
    NotifyChange(KFCURVE_CHANGE_DISPLAY, -1);
}

void KFCurve::KeySetTCB(int32_t i, int64_t time, float value, float tension, float continuity, float bias)
{
    if (i < 0)
        return;
    // An index past the end makes the curve grow first; if Reserve fails the call has no effect.
    if (i >= keyCount_ && !Reserve(i + 1, false))
        return;
    Key(i).time = time;
    Key(i).value = value;
    KFCurveKeyAttr a;
    a.flags = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_TCB;
    a.SetData(0, tension);
    a.SetData(1, continuity);
    // The bias takes the whole of word 2, which is why a TCB key has no room for weights.
    a.SetData(2, bias);
    Touch();
    KeySetAttr(i, a.flags, a.data);
}

KFCurveKeyData KFCurve::MakeKeyData(int64_t time, float value, uint32_t interpolation, uint32_t tangentMode,
                                    float data0, float data1, uint32_t weightedFlags, float rightWeight,
                                    float nextLeftWeight, float rightVelocity, float nextLeftVelocity)
{
    KFCurveKeyAttr a;
    a.Set(interpolation, tangentMode, data0, data1, weightedFlags, rightWeight, nextLeftWeight, rightVelocity,
          nextLeftVelocity);
    KFCurveKeyData d;
    d.time = time;
    d.value = value;
    d.flags = a.flags;
    // The copy length comes from the destination, so the data array of KFCurveKeyData must not be
    // larger than the one in the attribute record.
    std::memcpy(d.data, a.data, sizeof d.data);
    return d;
}

void KFCurve::KeySetAll(int32_t i, int64_t time, float value, uint32_t interpolation, uint32_t tangentMode,
                        float data0, float data1, uint32_t weightedFlags, float rightWeight, float nextLeftWeight,
                        float rightVelocity, float nextLeftVelocity)
{
    if (i < 0)
        return;
    if (i >= keyCount_ && !Reserve(i + 1, false))
        return;
    KFCurveKeyAttr a;
    // Starting from the key's present record keeps whatever Set does not write.
    if (i < keyCount_ && Key(i).attr)
        a = *Key(i).attr;
    a.Set(interpolation, tangentMode, data0, data1, weightedFlags, rightWeight, nextLeftWeight, rightVelocity,
          nextLeftVelocity);
    Key(i).time = time;
    Key(i).value = value;
    Touch();
    KeySetAttr(i, a.flags, a.data);
}

void KFCurve::KeySetInterpolationAll(bool selectedOnly, uint32_t interpolation)
{
    BeginEdit();
    const int32_t n = keyCount_;
    // Keys are handled from last to first, so key j + 1 already has its new flags when j is
    // reached. The left side of j + 1 is therefore read and written under those flags.
    for (int32_t j = n - 1; j >= 0; --j) {
        const uint32_t f = KeyGetFlags(j);
        // interpolation is used unmasked here and below, so it must contain interpolation bits and
        // nothing else.
        if ((selectedOnly && !(f & KFCURVE_SELECT_POINT)) || (f & KFCURVE_INTERPOLATION_ALL) == interpolation)
            continue;
        const bool notLast = j < n - 1;
        // The slopes are read before the words are zeroed and the flags replaced, since the
        // getters decode them from both. Linear keys with a slope of 2 yield 2 here, and the
        // setters below encode it for the new interpolation.
        const float dr = notLast ? KeyGetRightDerivative(j) : 0.0f;
        const float dl = notLast ? KeyGetLeftDerivative(j + 1) : 0.0f;
        KFCurveKeyAttr* a = OwnAttr(j);
        if (!a)
            continue;
        a->SetData(0, 0);
        a->SetData(1, 0);
        if ((interpolation & KFCURVE_INTERPOLATION_CUBIC) && !IsCubic(a->flags)) {
            a->data[2] = kKFCurveDefaultWeightWord;
            a->data[3] = 0;
            a->flags &= ~(KFCURVE_WEIGHTED_ALL | KFCURVE_VELOCITY_ALL);
        }
        a->flags = ((a->flags & ~KFCURVE_INTERPOLATION_ALL) | interpolation) & ~KFCURVE_TANGENT_SHOW_BOTH;
        Touch();
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, j);
        if (notLast) {
            KeySetShowFlags(j + 1, 0);
            KeySetRightDerivative(j, dr);
            // If key j + 1 is an unbroken user key and not the last one, this also writes its
            // right slope, so the left slope has the final word.
            KeySetLeftDerivative(j + 1, dl);
        }
    }
    EndEdit();
}

void KFCurve::KeySetTangentModeAll(bool selectedOnly, uint32_t mode)
{
    BeginEdit();
    const int32_t n = keyCount_;
    for (int32_t j = n - 1; j >= 0; --j) {
        const uint32_t f = KeyGetFlags(j);
        // Just the kMode bits are compared: a key already in that mode is skipped even if mode
        // differs in its other flags.
        if ((selectedOnly && !(f & KFCURVE_SELECT_POINT)) || (f & kMode) == (mode & kMode))
            continue;
        const bool notLast = j < n - 1;
        const float dr = KeyGetRightDerivative(j);
        const float dl = notLast ? KeyGetLeftDerivative(j + 1) : 0.0f;
        KFCurveKeyAttr* a = OwnAttr(j);
        if (!a)
            continue;
        a->SetData(0, 0);
        a->SetData(1, 0);
        uint32_t m = mode & KFCURVE_TANGENT_MODE_MASK;
        // Auto keys get the time-independent flag without the opt-out that KeySetTangentMode
        // offers.
        if (m & KFCURVE_TANGENT_AUTO)
            m |= KFCURVE_GENERIC_TIME_INDEPENDENT;
        a->flags = ((a->flags & ~KFCURVE_TANGENT_MODE_MASK) | m) & ~KFCURVE_TANGENT_SHOW_BOTH;
        Touch();
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, j);
        if (notLast) {
            KeySetShowFlags(j + 1, 0);
            KeySetRightDerivative(j, dr);
            KeySetLeftDerivative(j + 1, dl);
        }
    }
    EndEdit();
}

void KFCurve::KeyScaleDerivatives(int32_t i, float factor)
{
    if (i < 0 || i >= keyCount_ || !(KeyGetFlags(i) & (KFCURVE_TANGENT_USER | KFCURVE_GENERIC_BREAK)))
        return;
    BeginEdit();
    // Both slopes are read before either is written. After a TCB key, an unbroken user key's left
    // slope comes from its own word 0, so a later read would scale twice: 3 would become 6 and
    // then 12.
    const float r = KeyGetRightDerivative(i), l = KeyGetLeftDerivative(i);
    KeySetRightDerivative(i, r * factor);
    KeySetLeftDerivative(i, l * factor);
    EndEdit();
}

// Works on key i's record, that is on its right side and the left side of key i + 1, and not on
// the two sides of key i as KeyScaleDerivatives does.
void KFCurve::KeyScaleTangentAt(int32_t i, float factor)
{
    if (factor == 1.0f || i < 0 || i >= keyCount_)
        return;
    const uint32_t f = KeyGetFlags(i);
    if (!IsCubic(f))
        return;
    if (IsUserMode(f)) {
        KFCurveKeyAttr* a = OwnAttr(i);
        if (!a)
            return;
        a->SetData(0, a->Data(0) * factor);
        a->SetData(1, a->Data(1) * factor);
        Touch();
        // If key i is auto and the next key is user or break, word 1 holds a real slope while word
        // 0 is a blend value, so just word 1 is scaled.
        NotifyChange(KFCURVE_CHANGE_KEY_ATTR, i);
    } else if (IsAutoMode(f) && i + 1 < keyCount_ && IsUserMode(KeyGetFlags(i + 1))) {
        SetDataWord(i, 1, Key(i).attr->Data(1) * factor, true);
    }
}

bool KFCurve::KeyIsUnbiasedAuto(int32_t i) const
{
    const uint32_t f = KeyGetFlags(i);
    return IsCubic(f) && (f & KFCURVE_TANGENT_AUTO) && KeyGetLeftAuto(i) == 0.0f && KeyGetRightAuto(i) == 0.0f;
}

bool KFCurve::HasUnbiasedAutoKey() const
{
    // Looks at the stored words and at unbroken auto keys, without the derived values
    // KeyIsUnbiasedAuto uses. Key 0 is not examined.
    for (int32_t i = 1; i < keyCount_; ++i) {
        const KFCurveKeyAttr* a = Key(i).attr;
        if (a && IsCubic(a->flags) && (a->flags & kMode) == KFCURVE_TANGENT_AUTO && a->Data(0) == 0 && a->Data(1) == 0)
            return true;
    }
    return false;
}

// --- Tangent infos and control values ---------------------------------------------------------

KFCurveTangentInfo KFCurve::KeyGetLeftTangentInfo(int32_t i) const
{
    KFCurveTangentInfo info;
    if (i < 0 || i >= keyCount_)
        return info;
    info.derivative = KeyGetLeftDerivative(i);
    info.weight = KeyGetLeftWeight(i);
    info.weighted = KeyIsLeftWeighted(i);
    info.velocity = KeyGetLeftVelocity(i);
    info.velocityOn = KeyIsLeftVelocity(i);
    // checkFlat is off so that the stored auto value is returned even when clamping holds the side
    // flat; writing the info back then does not lose it.
    info.autoValue = KeyGetLeftAuto(i, false);
    return info;
}

KFCurveTangentInfo KFCurve::KeyGetRightTangentInfo(int32_t i) const
{
    KFCurveTangentInfo info;
    if (i < 0 || i >= keyCount_)
        return info;
    info.derivative = KeyGetRightDerivative(i);
    info.weight = KeyGetRightWeight(i);
    const uint32_t f = KeyGetFlags(i);
    if (i < keyCount_ - 1 && IsCubic(f) && (f & 0xD00)) {
        info.weighted = (f & KFCURVE_WEIGHTED_RIGHT) != 0;
        info.velocityOn = (f & KFCURVE_VELOCITY_RIGHT) != 0;
    }
    info.velocity = KeyGetRightVelocity(i);
    if (IsCubic(f) && IsAutoMode(f))
        info.autoValue = Key(i).attr->Data(0);
    else
        info.autoValue = i == keyCount_ - 1 ? 0.0f : AutoFromDerivative(i, info.derivative, false);
    return info;
}

void KFCurve::KeySetLeftTangentInfo(int32_t i, const KFCurveTangentInfo& info, bool force)
{
    if (i <= 0 || i >= keyCount_ || (KeyGetFlags(i) & KFCURVE_TANGENT_TCB))
        return;
    BeginEdit();
    // Order matters: KeySetLeftWeight and KeySetLeftVelocity switch their flags on as a side
    // effect, so the requested flag states have to be applied after them.
    KeySetLeftWeight(i, info.weight, false);
    KeySetLeftWeighted(i, info.weighted);
    KeySetLeftVelocity(i, info.velocity);
    KeySetLeftVelocityFlag(i, info.velocityOn);
    const uint32_t kf = KeyGetFlags(i), pf = KeyGetFlags(i - 1);
    // True when word 1 of key i - 1 is read as an auto value: key i is auto, or it is not cubic
    // and the previous key is. force writes the slope instead, which is then converted if
    // necessary.
    const bool storesAuto = (IsCubic(kf) && (kf & KFCURVE_TANGENT_AUTO)) ||
                            (!IsCubic(kf) && IsCubic(pf) && (pf & KFCURVE_TANGENT_AUTO));
    if (!force && storesAuto)
        KeySetLeftAuto(i, info.autoValue);
    else
        KeySetLeftDerivative(i, info.derivative);
    EndEdit();
}

void KFCurve::KeySetRightTangentInfo(int32_t i, const KFCurveTangentInfo& info, bool force)
{
    if (i < 0 || i >= keyCount_ || (KeyGetFlags(i) & KFCURVE_TANGENT_TCB))
        return;
    BeginEdit();
    const uint32_t f = KeyGetFlags(i);
    if (i < keyCount_ - 1) {
        if (IsCubic(f)) {
            // The flag is switched on while the weight is stored and set to the requested state
            // afterwards, so an unweighted tangent still carries its weight along.
            KeySetRightWeighted(i, true);
            KeySetAttrData(i, 2, info.weight);
        }
        KeySetRightWeighted(i, info.weighted);
        KeySetRightVelocity(i, info.velocity);
        KeySetRightVelocityFlag(i, info.velocityOn);
        if (force || !IsCubic(f) || !(f & KFCURVE_TANGENT_AUTO))
            KeySetRightDerivative(i, info.derivative);
        else
            KeySetRightAuto(i, info.autoValue);
    } else if (IsCubic(f) && IsAutoMode(f)) {
        SetDataWord(i, 0, info.autoValue, true);
    }
    EndEdit();
}

float KFCurve::KeyGetRightControlValue(int32_t i) const
{
    const int32_t n = keyCount_;
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return Key(0).value;
    if (i >= n - 1)
        return Key(n - 1).value;
    const uint32_t f = KeyGetFlags(i);
    if (IsConstant(f))
        return Key(i).value;
    // The inner Bezier control point lies a third of the way into the span. With value 10, slope 2
    // and 3 s to the next key it is 10 + 2 · 1 = 12. Weights are not considered.
    return Key(i).value + KeyGetRightDerivative(i) * static_cast<float>(Seconds(Key(i).time, Key(i + 1).time) / 3.0);
}

float KFCurve::KeyGetLeftControlValue(int32_t i) const
{
    const int32_t n = keyCount_;
    if (n == 0)
        return 0.0f;
    if (i <= 0 || n == 1)
        return Key(0).value;
    if (IsConstant(KeyGetFlags(i - 1)))
        return Key(i).value;
    // Measured backwards from the key: value 10 and slope 2 over a 3 s span give 8.
    return Key(i).value - KeyGetLeftDerivative(i) * static_cast<float>(Seconds(Key(i - 1).time, Key(i).time) / 3.0);
}

void KFCurve::KeySetLeftControlValue(int32_t i, float x)
{
    if (i < 1 || i >= keyCount_)
        return;
    const double dt = Seconds(Key(i - 1).time, Key(i).time);
    // Without a time span no slope reaches x, so the call does nothing. Otherwise this inverts
    // KeyGetLeftControlValue: value 10, x = 8 and 3 s give a slope of 2.
    if (dt > 0)
        KeySetLeftDerivative(i, static_cast<float>(3.0 * (Key(i).value - x) / dt));
}

void KFCurve::KeySetRightControlValue(int32_t i, float x)
{
    if (i < 0 || i >= keyCount_ - 1)
        return;
    const double dt = Seconds(Key(i).time, Key(i + 1).time);
    if (dt > 0)
        KeySetRightDerivative(i, static_cast<float>(3.0 * (x - Key(i).value) / dt));
}

// --- Inverse operations -----------------------------------------------------------------------

void KFCurveTcbFromDerivatives(double* tension, double* continuity, double* bias, double dl, double dr,
                               const KFCurve& curve, int32_t i)
{
    // Two slopes cannot fix three parameters. When the secants differ, *tension is therefore also
    // an input: the caller's value is kept and bias and continuity are solved around it, so it
    // must be set before the call.
    const double eps = 0x1p-52;
    const int32_t n = curve.GetKeyCount();
    *continuity = *bias = 0;
    if (n < 2 || i < 0 || i >= n) {
        *tension = 0;
        return;
    }
    double L = curve.LeftSecant(i), R = curve.RightSecant(i);
    // An end key has one secant, and TcbRight and TcbLeft omit the factor one half there. Halving
    // the slope lets the general formulas below serve the end keys as well. For a first key with
    // dr = R and tension 0 they give bias 0.5 and continuity -1, and (1 + 1)(1 - 0.5)R is R again.
    if (i == 0) {
        L = 0;
        dl = 0;
        dr /= 2;
    } else if (i == n - 1) {
        R = 0;
        dl /= 2;
        dr = 0;
    }
    double T = *tension;
    if (std::fabs(R - L) >= eps) {
        // A tension near 1 flattens both sides and would make 1 - T a near-zero divisor, so 0 is
        // used in its place.
        if (std::fabs(1 - T) < 0.01)
            T = 0;
        // Continuity cancels out of the sum of TcbLeft and TcbRight, which gives the bias; the
        // right slope then gives the continuity. With L = 2, R = 4, T = 0, dl = 2 and dr = 4 the
        // bias is 0 and the continuity (8 - 6) / -2 = -1.
        const double B = ((dl + dr) / (1 - T) - (R + L)) / (L - R);
        double C = 2 * dr / (1 - T) - R - L - B * (L - R);
        const double divisor = (R + L) * B + (L - R);
        // A zero divisor means both sides agree whatever the continuity.
        C = std::fabs(C) > eps && std::fabs(divisor) >= eps ? C / divisor : 0.0;
        *tension = T;
        *bias = B;
        *continuity = C;
        return;
    }
    // Equal secants: only the tension and the product bias·continuity are determined.
    const double S = (R + L) / 2;
    // With both secants 0, a TCB key is flat whatever its parameters, so the neutral set is
    // returned.
    if (std::fabs(S) < eps) {
        *tension = 0;
        return;
    }
    *tension = 1 - (dl + dr) / (2 * S);
    // The bias is fixed at 1 so that the continuity carries the product. With S = 2, dl = 1 and dr
    // = 3 the tension is 0 and the continuity 0.5, and 2 · (1 + 0.5) gives 3 again.
    if (std::fabs(dr - dl) >= eps && std::fabs(dl + dr) >= eps) {
        *bias = 1;
        *continuity = (dr - dl) / (dr + dl);
    }
}

// Uses the secants around key i and not its mode, so it also works for keys that are not auto. An
// empty curve or a bad index leaves both results at 0.
void KFCurveAutoValuesFromDerivatives(float* left, float* right, float dl, float dr, const KFCurve& curve, int32_t i)
{
    *left = *right = 0;
    if (curve.GetKeyCount() == 0 || i < 0 || i >= curve.GetKeyCount())
        return;
    *left = curve.AutoFromDerivative(i, dl, true);
    *right = curve.AutoFromDerivative(i, dr, false);
}
