/*
 * Builds and takes apart rotations through the sine and cosine of half the angle, on top of the
 * inline arithmetic of the classes. Normalize, Inverse and Conjugate overwrite their object, so
 * methods that return a new value run them on a copy. The dual-quaternion methods are composed
 * from the FbxQuat ones, and their translation results hold for a unit real part.
 */
#include "foundation/quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kSlerpEpsilon = 1e-6;
constexpr double kMachineEpsilon = 2.220446049250313e-16; // 2^-52
// Below this the spheric conversion treats a value as zero (the single-precision 1e-6).
constexpr double kSphericEpsilon = 9.999999974752427e-7;
constexpr double kHalfTurnCosine = -0.9999999999;

} // namespace

FbxQuat FbxQuat::FromAxisAngle(const FbxVec4& axis, double degrees)
{
    FbxQuat q;
    q.SetAxisAngle(axis, degrees);
    return q;
}

void FbxQuat::SetAxisAngle(const FbxVec4& axis, double degrees)
{
    double half = degrees * kDegToRad * 0.5;
    // Axis (0, 0, 1) with 90 degrees gives (0, 0, 0.7071, 0.7071); axis (0, 0, 2) ends up turning
    // about 126.87 degrees.
    double s = std::sin(half);
    Set(s * axis[0], s * axis[1], s * axis[2], std::cos(half));
    Normalize();
}

FbxQuat FbxQuat::FromVectors(const FbxVec4& a, const FbxVec4& b)
{
    FbxVec4 axis = a.CrossProduct(b);
    // The two parts stand in the ratio sin : (1 + cos), the tangent of the half angle, so no
    // trigonometry is needed. X onto Y gives (0, 0, 1, 1), 90 degrees about Z.
    return FbxQuat(axis[0], axis[1], axis[2], a.DotProduct(b) + a.Length() * b.Length());
}

FbxQuat FbxQuat::FromSphericXYZ(const FbxVec4& angles)
{
    constexpr double kHalfDegToRad = kPi / 360.0;
    double cx = std::cos(angles[0] * kHalfDegToRad), sx = std::sin(angles[0] * kHalfDegToRad);
    double cy = std::cos(angles[1] * kHalfDegToRad), sy = std::sin(angles[1] * kHalfDegToRad);
    double cz = std::cos(angles[2] * kHalfDegToRad), sz = std::sin(angles[2] * kHalfDegToRad);
    // Expansion of (0, sy, sz, cy·cz)·(sx, 0, 0, cx): the twist about X first, then the swing. Its
    // squared length is 1 + sy²·sz², so Normalize matters once Y and Z are both turned.
    FbxQuat q(cy * sx * cz, cx * sy + sx * sz, cx * sz - sx * sy, cx * cy * cz);
    q.Normalize();
    return q;
}

FbxVec4 FbxQuat::ToSphericXYZ() const
{
    FbxQuat q = *this;
    q.Normalize();
    const double x = q[0], y = q[1], z = q[2], w = q[3];

    // Image of the X axis: its direction gives the swing, the remainder the twist about X.
    double e0 = 1.0 - 2.0 * y * y - 2.0 * z * z;
    double e1 = 2.0 * (w * z + x * y);
    double e2 = 2.0 * (z * x - w * y);
    // X turned onto -X: the swing is a half turn about an undetermined axis and the formula
    // below divides zero by zero. Give the same answer as the node code's spheric conversion.
    if (e0 <= kHalfTurnCosine)
        return FbxVec4(180.0, 180.0, 180.0, 0.0);
    // The shortest rotation from X to its image is (0, -e2, e1, 1 + e0) over its length l, so s1
    // and s2 are its Y and Z parts.
    double l = std::sqrt(e2 * e2 + e1 * e1 + (e0 + 1.0) * (e0 + 1.0));
    double s1 = -e2 / l;
    double s2 = e1 / l;
    double product = s1 * s1 * s2 * s2;
    // o undoes the Normalize in FromSphericXYZ: it is sqrt(1 + P) with P = sy²·sz², solved from
    // product = P / (1 + P)². For P = 0.25, product is 0.16 and o² = 3.125·(1 - 0.6) = 1.25. A
    // product near 0 keeps o at 1 and avoids the division.
    double o = 1.0;
    if (product > kSphericEpsilon)
        o = std::sqrt((0.5 / product) * (1.0 - std::sqrt(std::max(0.0, 1.0 - 4.0 * product))));

    // x / w is the tangent of half the twist, the same for q and -q; a vanishing w means a half
    // turn.
    double twist = std::fabs(w) > kSphericEpsilon ? std::atan(x / w) : kPi / 2.0;
    constexpr double kTwoRadToDeg = 114.59155902616465; // 360 / pi
    return FbxVec4(twist * kTwoRadToDeg, std::asin(s1 * o) * kTwoRadToDeg, std::asin(s2 * o) * kTwoRadToDeg, 0.0);
}

FbxQuat FbxQuat::Divide(const FbxQuat& o) const
{
    FbxQuat inverse = o;
    inverse.Inverse();
    return Multiply(inverse);
}

double FbxQuat::Length() const { return std::sqrt(DotProduct(*this)); }

void FbxQuat::Normalize()
{
    double length = Length();
    for (double& v : data_)
        v /= length;
}

void FbxQuat::Inverse()
{
    double n = DotProduct(*this);
    if (n == 0.0) {
        Set(0.0, 0.0, 0.0, 0.0);
        return;
    }
    if (n != 1.0)
        ScaleInPlace(1.0 / n);
    Conjugate();
}

FbxQuat FbxQuat::Power(double t) const
{
    // Half the rotation angle, which presumes a unit quaternion. For 90 degrees about Z and t =
    // 0.5, theta is 45 degrees and the result has a half angle of 22.5, a 45 degree turn.
    const double theta = std::acos(std::clamp(data_[3], -1.0, 1.0));
    if (std::fabs(theta) <= kMachineEpsilon)
        return *this;
    const double k = std::sin(t * theta) / std::sin(theta);
    return FbxQuat(data_[0] * k, data_[1] * k, data_[2] * k, std::cos(t * theta));
}

FbxQuat FbxQuat::Slerp(const FbxQuat& o, double t) const
{
    double g = DotProduct(o);
    if (g + 1.0 > kSlerpEpsilon) {
        // Take the shorter arc: interpolate toward -o when the two point apart.
        bool flip = g < 0.0;
        if (flip)
            g = -g;
        double k1, k2;
        // sinOmega goes to 0 as the two quaternions meet, so nearly equal ones are blended
        // linearly.
        if (1.0 - g > kSlerpEpsilon) {
            g = std::clamp(g, -1.0, 1.0);
            double omega = std::acos(g);
            double sinOmega = std::sin(omega);
            k1 = std::sin((1.0 - t) * omega) / sinOmega;
            k2 = std::sin(t * omega) / sinOmega;
        } else {
            k1 = 1.0 - t;
            k2 = t;
        }
        if (flip)
            k2 = -k2;
        return MulScalar(k1).Add(o.MulScalar(k2));
    }

    // Nearly opposite: the identity against its negation gives the target as it is.
    if (std::fabs(data_[3] + o[3]) < kMachineEpsilon && std::fabs(data_[3] - 1.0) < kMachineEpsilon &&
        std::fabs(data_[0]) < kMachineEpsilon && std::fabs(data_[1]) < kMachineEpsilon &&
        std::fabs(data_[2]) < kMachineEpsilon)
        return o;
    // Otherwise swing through a quaternion perpendicular to this one.
    FbxQuat p(-data_[1], data_[0], -data_[3], data_[2]);
    // k1 equals cos(t·pi): the path starts at this, passes p at t = 0.5 and ends at -this, which
    // is nearly o.
    double k1 = std::sin((0.5 - t) * kPi);
    double k2 = std::sin(t * kPi);
    return MulScalar(k1).Add(p.MulScalar(k2));
}

int FbxQuat::Compare(const FbxQuat& o, double tolerance) const
{
    if (tolerance == 0.0)
        return std::memcmp(data_, o.data_, sizeof(data_)) == 0 ? 0 : 1;
    for (int i = 0; i < 4; ++i)
        if (std::fabs(data_[i] - o[i]) > tolerance)
            return 1;
    return 0;
}

FbxDualQuat FbxDualQuat::FromRotationTranslation(const FbxQuat& q, const FbxVec4& t)
{
    FbxQuat pure(t[0], t[1], t[2], 0.0);
    // The identity with t = (2, 4, 6) gives the dual part (1, 2, 3, 0), which GetTranslation
    // doubles back.
    return FbxDualQuat(q, pure.Multiply(q.MulScalar(0.5)));
}

FbxVec4 FbxDualQuat::GetTranslation() const
{
    FbxQuat conjugate = real_;
    conjugate.Conjugate();
    FbxQuat t = dual_.Multiply(conjugate).MulScalar(2.0);
    return FbxVec4(t[0], t[1], t[2], 1.0);
}

FbxDualQuat FbxDualQuat::WithPoint(const FbxVec4& p) const
{
    FbxQuat pure(p[0], p[1], p[2], 0.0);
    return FbxDualQuat(real_, real_.Multiply(pure).Add(dual_));
}

FbxVec4 FbxDualQuat::TransformPoint(const FbxVec4& p) const
{
    FbxQuat realConjugate = real_;
    realConjugate.Conjugate();
    FbxQuat dualConjugate = dual_;
    dualConjugate.Conjugate();
    // With a unit real part, d·r* and -r·d* each contribute half of the translation; without the
    // Negate they would cancel.
    FbxDualQuat moved = WithPoint(p).Multiply(FbxDualQuat(realConjugate, dualConjugate.Negate()));
    const FbxQuat& d = moved.DualConst();
    return FbxVec4(d[0], d[1], d[2], 1.0);
}

void FbxDualQuat::Normalize()
{
    double length = real_.Length();
    if (length > kMachineEpsilon) {
        real_.ScaleInPlace(1.0 / length);
        dual_.ScaleInPlace(1.0 / length);
    }
}

void FbxDualQuat::Inverse()
{
    double a = real_.DotProduct(real_);
    double b = dual_.DotProduct(real_);
    if (std::fabs(a) <= kMachineEpsilon)
        return;
    real_.Inverse();
    dual_.Conjugate();
    dual_.ScaleInPlace(1.0 / a);
    dual_.SubInPlace(real_.MulScalar(2.0 * b / a));
}
