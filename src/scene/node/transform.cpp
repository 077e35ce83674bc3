/*
 * Converts between angles and rotation matrices and combines pivots, scaling and inheritance into
 * a node's global matrix. Angles go either through the rotation space (pre-rotation, order,
 * post-rotation) or through plain Euler XYZ, and the way back makes the same choice, so both
 * directions need the same switches and forLimits value. Rotation and scaling matrices must exist
 * before the pivot term, which depends on both; the scale-shear has to be ready before the global
 * matrix is composed. Presence bits let absent vectors and rotations be skipped, so the setters
 * update bit and value together.
 */
#include "scene/node/transform.h"

#include "foundation/quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kHalfDegToRad = 0.008726646259971648; // π/360: half angles for the quaternion
constexpr double kTwiceRadToDeg = 114.59155902616465;  // twice the angle, in degrees
constexpr double kSphericFlipLimit = -0.9999999999;    // X axis turned onto −X
constexpr double kSwingTolerance = 1e-10;
constexpr double kGimbalTolerance = 1e-6;

constexpr const char* kOrderNames[FbxRotationOrder::kOrderCount] = {
    "Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ", "Euler ZXY", "Euler ZYX", "Spheric XYZ",
};

// A present bit follows whether X, Y or Z is not 0; NaN counts as not 0.
bool AnyNonZero(const FbxVec4& v) { return !(v[0] == 0.0) || !(v[1] == 0.0) || !(v[2] == 0.0); }

// asin that rounding cannot push outside its domain.
double SafeAsin(double v) { return std::asin(std::clamp(v, -1.0, 1.0)); }

void SphericToMatrix(FbxAffineMatrix44& m, const FbxVec4& e)
{
    const double hx = e[0] * kHalfDegToRad, hy = e[1] * kHalfDegToRad, hz = e[2] * kHalfDegToRad;
    const double cx = std::cos(hx), sx = std::sin(hx);
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    // swing (0, sy, sz, cy·cz) ⊗ twist (sx, 0, 0, cx); the matrix setter divides by the squared
    // length, so the swing needs no normalising.
    const FbxQuat q(cy * sx * cz, sy * cx + sz * sx, sz * cx - sy * sx, cy * cx * cz);
    m.SetRotationQuat(q);
}

FbxVec4 MatrixToSpheric(const FbxAffineMatrix44& m)
{
    // Stored row c holds column c of the rotation: R[r][c] = m[c][r].
    const double r00 = m[0][0], r10 = m[0][1], r20 = m[0][2];
    // Close to this limit 1 + r00, r10 and r20 all approach 0, which would leave the swing below
    // with almost no length to normalise. One fixed set of angles is returned instead.
    if (r00 <= kSphericFlipLimit)
        return FbxVec4(180.0, 180.0, 180.0, 0.0);

    // The swing: the shortest turn of the X axis onto its image.
    FbxQuat swing(0.0, -r20, r10, 1.0 + r00);
    swing.Normalize();
    // The unnormalised swing has squared length L² = 1 + P with P = sy²·sz², hence k = P / (1 +
    // P)², and d solves that for L. For Y = Z = 90, P = 0.25 and k = 0.16; the inner root is 0.6,
    // and 0.5 / 0.16 · 0.4 = 1.25 = L². Near k = 0 the length is practically 1, and the shortcut
    // also avoids dividing by 0.
    const double k = swing[1] * swing[1] * swing[2] * swing[2];
    // Undoes the normalisation of the unnormalised swing the angles were built with.
    const double d = k <= kSwingTolerance ? 1.0 : std::sqrt(0.5 / k * (1.0 - std::sqrt(std::max(0.0, 1.0 - 4.0 * k))));
    // Multiplying by d restores the sine of the half angle, so the arcsine is doubled to get the
    // full angle.
    const double z = SafeAsin(d * swing[2]) * kTwiceRadToDeg;
    const double y = SafeAsin(d * swing[1]) * kTwiceRadToDeg;

    FbxQuat conjugate = swing;
    conjugate.Conjugate();
    // The rotation is swing times twist, so putting the inverse swing in front leaves the twist
    // about X.
    FbxQuat twist = conjugate.Multiply(m.GetRotationQuat());
    twist.Normalize();
    const double gx = twist[0], gy = twist[1], gz = twist[2], gw = twist[3];
    // For a pure twist gy and gz are 0 and this becomes atan2(sin x, cos x). The products are
    // quadratic, so a quaternion and its negative give the same angle.
    const double x = std::atan2(2.0 * (gy * gz + gw * gx), 1.0 - 2.0 * (gx * gx + gz * gz)) * kRadToDeg;
    return FbxVec4(x, y, z, 0.0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FbxRotationOrder

const char* FbxRotationOrder::Name(int order)
{
    return (order >= 0 && order < kOrderCount) ? kOrderNames[order] : "";
}

void FbxRotationOrder::EulerToMatrix(FbxAffineMatrix44& m, const FbxVec4& e) const
{
    const int order = Effective();
    if (order == 0) {
        m.SetRotationRows(e);
    } else if (order == kSphericXYZ) {
        SphericToMatrix(m, e);
    } else {
        // The foundation takes the angles in the order's sequence.
        const int* axes = RotationOrderTable::Get(order).axes;
        // Axis components are regrouped by turn: with axes {0, 2, 1}, e = (10, 20, 30) is passed
        // as (10, 30, 20). MatrixToEuler undoes this by writing each result back to its own axis.
        m.SetRotationOrdered(FbxVec4(e[axes[0]], e[axes[1]], e[axes[2]], 0.0), order);
    }
}

FbxVec4 FbxRotationOrder::MatrixToEuler(const FbxAffineMatrix44& m) const
{
    const int order = Effective();
    if (order == 0)
        return m.EulerFromRows();
    if (order == kSphericXYZ)
        return MatrixToSpheric(m);
    const int* axes = RotationOrderTable::Get(order).axes;
    const FbxVec4 sequence = m.GetRotationOrdered(order);
    FbxVec4 e(0.0, 0.0, 0.0, 0.0);
    e[axes[0]] = sequence[0];
    e[axes[1]] = sequence[1];
    e[axes[2]] = sequence[2];
    return e;
}

bool FbxRotationOrder::ClosestEuler(FbxVec4& r, const FbxVec4& e, const FbxVec4& previous) const
{
    const int order = Effective();
    if (order == kSphericXYZ) {
        r = e;
        return false;
    }
    return ClosestEulerForAxes(r, e, previous, RotationOrderTable::Get(order).axes);
}

double ClosestAngle(double a, double reference)
{
    double turns = 0.0;
    // modf cuts towards zero, so the remainder may still exceed half a turn and needs one more
    // step. For a = 350 and reference = 10 the quotient is about -0.94: turns starts at 0, becomes
    // -1, and the result is -10.
    const double fraction = std::modf((reference - a) / 360.0, &turns);
    if (fraction > 0.5)
        turns += 1.0;
    else if (fraction < -0.5)
        turns -= 1.0;
    return a + 360.0 * turns;
}

// The inner fmod keeps the sign of a, so 360 is added before folding again: -90 becomes 270, while
// 450 becomes 90, then 450, then 90.
double NormalizeAngle360(double a) { return std::fmod(std::fmod(a, 360.0) + 360.0, 360.0); }

bool ClosestEulerForAxes(FbxVec4& r, const FbxVec4& e, const FbxVec4& previous, const int axes[3])
{
    const int i = axes[0], j = axes[1], k = axes[2];
    const double direct[3] = {ClosestAngle(e[i], previous[i]), ClosestAngle(e[j], previous[j]),
                              ClosestAngle(e[k], previous[k])};
    // The same orientation written the other way round.
    const double alternate[3] = {ClosestAngle(e[i] + 180.0, previous[i]), ClosestAngle(180.0 - e[j], previous[j]),
                                 ClosestAngle(e[k] + 180.0, previous[k])};
    const double p[3] = {previous[i], previous[j], previous[k]};
    double directDistance = 0.0, alternateDistance = 0.0;
    for (int n = 0; n < 3; ++n) {
        directDistance += (direct[n] - p[n]) * (direct[n] - p[n]);
        alternateDistance += (alternate[n] - p[n]) * (alternate[n] - p[n]);
    }
    // Written as a negation so that a tie picks the alternate form; a NaN distance does so too.
    const bool useAlternate = !(alternateDistance > directDistance);
    const double* chosen = useAlternate ? alternate : direct;
    double ri = chosen[0], rj = chosen[1], rk = chosen[2];

    // At the gimbal only the sum (90°) or difference (270°) of the outer angles matters: share
    // the change so both stay near their previous values.
    const double t = NormalizeAngle360(rj);
    // Equal shifts keep ri - rk unchanged. With previous outer angles 30 and 10 and candidates 50
    // and 0, v = (10 - 20) / 2 = -5 gives 45 and -5: the difference is still 50, and each is now
    // 15 from its previous value. The other branch shifts in opposite directions and keeps ri +
    // rk.
    if (std::fabs(t - 90.0) <= kGimbalTolerance) {
        const double v = ((p[2] - rk) + (p[0] - ri)) / 2.0;
        ri += v;
        rk += v;
    } else if (std::fabs(t - 270.0) <= kGimbalTolerance) {
        const double v = ((p[0] - ri) - (p[2] - rk)) / 2.0;
        ri += v;
        rk -= v;
    }
    // All inputs are in locals by now, so r may be the same vector as e or previous. W of r is not
    // written.
    r[i] = ri;
    r[j] = rj;
    r[k] = rk;
    return useAlternate;
}

bool ClosestEulerXYZ(FbxVec4& r, const FbxVec4& e, const FbxVec4& previous)
{
    static constexpr int kXYZ[3] = {0, 1, 2};
    return ClosestEulerForAxes(r, e, previous, kXYZ);
}

void Invert3x3(FbxAffineMatrix44& out, const FbxAffineMatrix44& m)
{
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // Only an exact 0 or a non-finite determinant takes this path; a tiny one is still inverted
    // and gives large entries.
    if (det == 0.0 || !std::isfinite(det)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out[r][c] = r == c ? 1.0 : 0.0;
        return;
    }
    const double inv = 1.0 / det;
    // Built completely before out is touched, so out may be m itself. For a diagonal of 2, 4, 5:
    // c00 = 20, det = 40, and the first entry is 20 / 40 = 0.5.
    const double result[3][3] = {
        {c00 * inv, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv},
        {c01 * inv, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv},
        {c02 * inv, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = result[r][c];
}

// ---------------------------------------------------------------------------------------------
// FbxRotationSpace

void FbxRotationSpace::SetPreRotation(const FbxVec4& e)
{
    // The matrix is rebuilt even for zero angles; the bit merely decides whether the conversions
    // multiply by it.
    flags_ = AnyNonZero(e) ? (flags_ | kPreBit) : (flags_ & ~kPreBit);
    pre_.SetRotationRows(e);
}

void FbxRotationSpace::SetPostRotation(const FbxVec4& e)
{
    flags_ = AnyNonZero(e) ? (flags_ | kPostBit) : (flags_ & ~kPostBit);
    post_.SetRotationRows(e);
}

void FbxRotationSpace::RotationToMatrix(FbxAffineMatrix44& m, const FbxVec4& e) const
{
    // Order 0 fills only the 3×3 block, so m should arrive with its remaining entries already set
    // as the caller wants them.
    order_.EulerToMatrix(m, e);
    if (HasPreRotation())
        m = pre_.Multiply(m);
    if (HasPostRotation())
        m = m.Multiply(post_.Inverse());
}

void FbxRotationSpace::MatrixToRotation(FbxVec4& e, const FbxAffineMatrix44& m) const
{
    FbxAffineMatrix44 n = m;
    // Peels the factors off from the outside: Pre⁻¹·(Pre·R·Post⁻¹)·Post leaves R, which the order
    // can then read as angles.
    if (HasPreRotation())
        n = pre_.Inverse().Multiply(n);
    if (HasPostRotation())
        n = n.Multiply(post_);
    e = order_.MatrixToEuler(n);
}

// ---------------------------------------------------------------------------------------------
// FbxTransform

void FbxTransform::SetVector(VectorIndex index, const FbxVec4& v)
{
    vectors_[index] = v;
    const uint8_t bit = static_cast<uint8_t>(1u << index);
    vectorFlags_ = AnyNonZero(v) ? (vectorFlags_ | bit) : (vectorFlags_ & ~bit);
}

void FbxTransform::ComputePivotTerm(FbxVec4& p, const FbxAffineMatrix44& r, const FbxAffineMatrix44& s) const
{
    const FbxVec4& ro = vectors_[kRotationOffset];
    const FbxVec4& rp = vectors_[kRotationPivot];
    const FbxVec4& so = vectors_[kScalingOffset];
    const FbxVec4& sp = vectors_[kScalingPivot];

    FbxVec4 term(0.0, 0.0, 0.0, 0.0);
    // Reads just the diagonal of s, so s must be a plain scaling without shear. With a pivot at X
    // = 10 and a scale of 2, the point lands on 20 and the term (1 - 2)·10 = -10 brings it back to
    // 10.
    if (HasScalingPivot())
        term = FbxVec4((1.0 - s[0][0]) * sp[0], (1.0 - s[1][1]) * sp[1], (1.0 - s[2][2]) * sp[2], 0.0);
    if (HasScalingOffset())
        term = FbxVec4(term[0] + so[0], term[1] + so[1], term[2] + so[2], 0.0);
    if (HasRotationPivot()) {
        // The scaling part is rotated together with -RP, so it must be complete by now. For RP =
        // (5, 0, 0), a quarter turn about Z and no scaling vectors, the term is (0, -5, 0) + RP =
        // (5, -5, 0). The pivot itself turns to (0, 5, 0) and so ends back on (5, 0, 0).
        term = r.TransformPoint(FbxVec4(term[0] - rp[0], term[1] - rp[1], term[2] - rp[2], 0.0));
        term = FbxVec4(term[0] + rp[0], term[1] + rp[1], term[2] + rp[2], 0.0);
    } else if (HasScalingOffset() || HasScalingPivot()) {
        term = r.TransformPoint(term);
    }
    if (HasRotationOffset())
        term = FbxVec4(term[0] + ro[0], term[1] + ro[1], term[2] + ro[2], 0.0);
    p = term;
}

void FbxTransform::ApplyPivotsToTranslation(FbxVec4& out, const FbxVec4& t, const FbxAffineMatrix44& r,
                                            const FbxAffineMatrix44& s) const
{
    FbxVec4 p;
    ComputePivotTerm(p, r, s);
    out = FbxVec4(t[0] + p[0], t[1] + p[1], t[2] + p[2], t[3]);
}

void FbxTransform::RemovePivotsFromTranslation(FbxVec4& out, const FbxVec4& t, const FbxAffineMatrix44& r,
                                               const FbxAffineMatrix44& s) const
{
    FbxVec4 p;
    // Undoes ApplyPivotsToTranslation, up to rounding, provided r, s and the pivot vectors are the
    // same as they were there.
    ComputePivotTerm(p, r, s);
    out = FbxVec4(t[0] - p[0], t[1] - p[1], t[2] - p[2], t[3]);
}

bool FbxTransform::UsesRotationSpace(bool forLimits) const
{
    // forLimits lifts only the reservation for limits: while rotation is inactive, order, pre- and
    // post-rotation are ignored in either case.
    return rotationLimits_.GetActive() && (!rotationSpaceForLimitOnly_ || forLimits);
}

void FbxTransform::RotationToMatrix(FbxAffineMatrix44& m, const FbxVec4& e, bool forLimits) const
{
    if (UsesRotationSpace(forLimits))
        rotationSpace_.RotationToMatrix(m, e);
    else
        m.SetRotationRows(e);
}

void FbxTransform::MatrixToRotation(FbxVec4& e, const FbxAffineMatrix44& m, bool forLimits) const
{
    if (UsesRotationSpace(forLimits))
        rotationSpace_.MatrixToRotation(e, m);
    else
        e = m.EulerFromRows();
}

void FbxTransform::ComputeGlobalScaleShear(FbxAffineMatrix44& ss, const FbxAffineMatrix44& parentScaleShear,
                                           const FbxAffineMatrix44& localScaling,
                                           const FbxAffineMatrix44& localRotation,
                                           const FbxVec4& parentLocalScaling) const
{
    const FbxVec4 noTranslation(0.0, 0.0, 0.0, 0.0);
    FbxAffineMatrix44 a = parentScaleShear, s = localScaling, r = localRotation;
    a.SetTranslationRow(noTranslation);
    s.SetTranslationRow(noTranslation);
    r.SetTranslationRow(noTranslation);

    switch (EffectiveInheritType()) {
    case kRSrs:
        // Re-expresses the parent's scale-shear in the child's turned axes. If the parent scales X
        // by 2 and the child is turned 90 degrees about Z, the factor 2 lands on the child's Y;
        // the default case would leave it on X.
        ss = r.Inverse().Multiply(a).Multiply(r).Multiply(s);
        break;
    case kRrs: {
        // The parent's own scaling does not reach the child.
        FbxAffineMatrix44 parentScaling;
        parentScaling.SetScaling(parentLocalScaling);
        // The parent's local scaling is the rightmost factor of its scale-shear, so its inverse
        // must follow a directly, before r. A parent with nothing but its own scaling cancels to
        // the identity, leaving the child's s.
        ss = r.Inverse().Multiply(a).Multiply(parentScaling.Inverse()).Multiply(r).Multiply(s);
        break;
    }
    default:
        ss = a.Multiply(s);
        break;
    }
}

void FbxTransform::ComposeGlobalMatrix(FbxAffineMatrix44& g, const FbxVec4& t, const FbxAffineMatrix44& r,
                                       const FbxAffineMatrix44& ss) const
{
    FbxAffineMatrix44 result;
    // Here t replaces any translation stored in r, whereas the other branch combines the two;
    // without a translation in r both give T(t)·R.
    if (EffectiveInheritType() == kRrSs) {
        result = r;
        result.SetTranslationRow(t);
    } else {
        result.SetTranslationRow(t);
        result = result.Multiply(r);
    }
    g = result.Multiply(ss);
}

namespace {

template <class T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool SameLimits(const FbxLimitsRecord& a, const FbxLimitsRecord& b)
{
    // Compared member by member, so padding inside the record cannot make equal limits look
    // different.
    return a.flags == b.flags && SameBytes(a.minimum, b.minimum) && SameBytes(a.maximum, b.maximum);
}

} // namespace

bool FbxRotationSpace::SameBits(const FbxRotationSpace& other) const
{
    static_assert(sizeof(FbxAffineMatrix44) == 16 * sizeof(double), "matrices compared as their doubles");
    // The order is compared as stored, not as converted: 0 and 9 differ here although both convert
    // as order 0. FbxTransform::SameBits treats the inherit type in the same way.
    return flags_ == other.flags_ && SameBytes(pre_, other.pre_) && SameBytes(post_, other.post_) &&
           order_.GetOrder() == other.order_.GetOrder();
}

bool FbxTransform::SameBits(const FbxTransform& other) const
{
    static_assert(sizeof(FbxVec4) == 4 * sizeof(double), "vectors compared as their doubles");
    return vectorFlags_ == other.vectorFlags_ && inheritType_ == other.inheritType_ &&
           SameBytes(vectors_, other.vectors_) && SameLimits(translationLimits_, other.translationLimits_) &&
           SameLimits(rotationLimits_, other.rotationLimits_) && SameLimits(scalingLimits_, other.scalingLimits_) &&
           rotationSpaceForLimitOnly_ == other.rotationSpaceForLimitOnly_ &&
           rotationSpace_.SameBits(other.rotationSpace_);
}
