#pragma once
// Rotation values: FbxQuat (X, Y, Z vector part, W scalar part; identity (0, 0, 0, 1)) and
// FbxDualQuat (a rotation quaternion and a dual part, for rigid transforms). Plain values of
// doubles, no heap, nothing virtual. Angles at the interface are degrees; products are
// Hamilton products, a.Multiply(b) = a·b.

#include "foundation/vector.h"

class FbxQuat {
public:
    constexpr FbxQuat() : data_{0.0, 0.0, 0.0, 1.0} {}
    constexpr FbxQuat(double x, double y, double z, double w) : data_{x, y, z, w} {}

    static constexpr FbxQuat Identity() { return FbxQuat(); }
    static constexpr FbxQuat FromXYZW(double x, double y, double z, double w) { return FbxQuat(x, y, z, w); }
    static constexpr FbxQuat CopyConstruct(const FbxQuat& other) { return other; }
    // Rotation of the given degrees about the axis; see SetAxisAngle.
    static FbxQuat FromAxisAngle(const FbxVec4& axis, double degrees);
    // Vector part a × b, scalar part a·b + |a|·|b| over X, Y, Z: the rotation turning a onto b,
    // not normalised (the matrix setters divide by the squared length).
    static FbxQuat FromVectors(const FbxVec4& a, const FbxVec4& b);
    // "Spheric XYZ" angles (degrees) to a unit quaternion, and back (W of the angles is 0).
    static FbxQuat FromSphericXYZ(const FbxVec4& angles);
    FbxVec4 ToSphericXYZ() const;

    void Set(double x, double y, double z, double w)
    {
        data_[0] = x;
        data_[1] = y;
        data_[2] = z;
        data_[3] = w;
    }
    FbxQuat& Copy(const FbxQuat& other) { return *this = other; }
    // (sin h · axis, cos h) with h half the angle, then divided by its length. The axis is not
    // normalised first, so a non-unit axis changes the effective angle.
    void SetAxisAngle(const FbxVec4& axis, double degrees);

    // Component access 0 to 3; the index is the caller's to keep in range.
    double& At(int i) { return data_[i]; }
    const double& AtConst(int i) const { return data_[i]; }
    double Get(int i) const { return data_[i]; }
    void SetAt(int i, double value) { data_[i] = value; }
    double& operator[](int i) { return data_[i]; }
    const double& operator[](int i) const { return data_[i]; }
    double* Data() { return data_; }
    const double* Data() const { return data_; }
    const double* DataConst() const { return data_; }

    // The scalar goes to W only.
    FbxQuat AddScalar(double s) const { return FbxQuat(data_[0], data_[1], data_[2], data_[3] + s); }
    FbxQuat SubScalar(double s) const { return FbxQuat(data_[0], data_[1], data_[2], data_[3] - s); }
    FbxQuat& AddScalarInPlace(double s) { return *this = AddScalar(s); }
    FbxQuat& SubScalarInPlace(double s) { return *this = SubScalar(s); }
    // All four components.
    FbxQuat MulScalar(double s) const { return FbxQuat(data_[0] * s, data_[1] * s, data_[2] * s, data_[3] * s); }
    FbxQuat DivScalar(double s) const { return MulScalar(1.0 / s); }
    FbxQuat& ScaleInPlace(double s) { return *this = MulScalar(s); }
    FbxQuat& DivideInPlace(double s) { return *this = DivScalar(s); }

    FbxQuat Negate() const { return FbxQuat(-data_[0], -data_[1], -data_[2], -data_[3]); }
    FbxQuat Add(const FbxQuat& o) const { return FbxQuat(data_[0] + o[0], data_[1] + o[1], data_[2] + o[2], data_[3] + o[3]); }
    FbxQuat Sub(const FbxQuat& o) const { return FbxQuat(data_[0] - o[0], data_[1] - o[1], data_[2] - o[2], data_[3] - o[3]); }
    FbxQuat& AddInPlace(const FbxQuat& o) { return *this = Add(o); }
    FbxQuat& SubInPlace(const FbxQuat& o) { return *this = Sub(o); }

    // Hamilton product this·o.
    FbxQuat Multiply(const FbxQuat& o) const
    {
        const double ax = data_[0], ay = data_[1], az = data_[2], aw = data_[3];
        const double bx = o[0], by = o[1], bz = o[2], bw = o[3];
        return FbxQuat(aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                       aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz);
    }
    FbxQuat Product(const FbxQuat& o) const { return Multiply(o); }
    FbxQuat& MultiplyInPlace(const FbxQuat& o) { return *this = Multiply(o); }
    // this · inverse(o).
    FbxQuat Divide(const FbxQuat& o) const;
    FbxQuat& DivideByInPlace(const FbxQuat& o) { return *this = Divide(o); }

    double DotProduct(const FbxQuat& o) const { return data_[0] * o[0] + data_[1] * o[1] + data_[2] * o[2] + data_[3] * o[3]; }
    double Length() const;
    // Divides by the length without testing it.
    void Normalize();
    // In place: X, Y, Z negated.
    void Conjugate()
    {
        data_[0] = -data_[0];
        data_[1] = -data_[1];
        data_[2] = -data_[2];
    }
    // In place: conjugate over the squared length; a zero quaternion stays zero.
    void Inverse();

    // The rotation raised to the power t (its angle times t about the same axis). W is clamped
    // into [-1, 1] first: a unit quaternion's W can stray past 1 by rounding, where acos fails.
    FbxQuat Power(double t) const;

    // Spherical interpolation from this (t = 0) to o (t = 1), all four components.
    FbxQuat Slerp(const FbxQuat& o, double t) const;

    // All four components within 1e-6.
    bool Equals(const FbxQuat& o) const { return Compare(o, 1e-6) == 0; }
    bool NotEquals(const FbxQuat& o) const { return !Equals(o); }
    // 0 when equal: bytewise when the tolerance is exactly 0, otherwise 1 when any component
    // differs by more than the tolerance.
    int Compare(const FbxQuat& o, double tolerance) const;

    FbxQuat operator-() const { return Negate(); }
    FbxQuat operator+(const FbxQuat& o) const { return Add(o); }
    FbxQuat operator-(const FbxQuat& o) const { return Sub(o); }
    FbxQuat operator*(const FbxQuat& o) const { return Multiply(o); }
    FbxQuat operator*(double s) const { return MulScalar(s); }
    FbxQuat& operator*=(const FbxQuat& o) { return MultiplyInPlace(o); }
    bool operator==(const FbxQuat& o) const { return Equals(o); }
    bool operator!=(const FbxQuat& o) const { return NotEquals(o); }

private:
    double data_[4];
};

// A rigid transform with rotation q and translation t is real = q, dual = ½·(t, 0)·q.
class FbxDualQuat {
public:
    FbxDualQuat() = default;
    FbxDualQuat(const FbxQuat& real, const FbxQuat& dual) : real_(real), dual_(dual) {}

    static FbxDualQuat FromParts(const FbxQuat& real, const FbxQuat& dual) { return FbxDualQuat(real, dual); }
    static FbxDualQuat CopyConstruct(const FbxDualQuat& other) { return other; }
    // Real X, Y, Z, W, then dual X, Y, Z, W.
    static FbxDualQuat FromValues(double rx, double ry, double rz, double rw, double dx, double dy, double dz, double dw)
    {
        return FbxDualQuat(FbxQuat(rx, ry, rz, rw), FbxQuat(dx, dy, dz, dw));
    }
    // real = q, dual = (t.X, t.Y, t.Z, 0)·(0.5·q).
    static FbxDualQuat FromRotationTranslation(const FbxQuat& q, const FbxVec4& t);

    FbxDualQuat& Copy(const FbxDualQuat& other) { return *this = other; }
    void Set(double rx, double ry, double rz, double rw, double dx, double dy, double dz, double dw)
    {
        real_.Set(rx, ry, rz, rw);
        dual_.Set(dx, dy, dz, dw);
    }

    FbxQuat& Real() { return real_; }
    const FbxQuat& RealConst() const { return real_; }
    FbxQuat& Dual() { return dual_; }
    const FbxQuat& DualConst() const { return dual_; }
    FbxQuat GetRealPart() const { return real_; }
    // 2·(dual·conjugate(real)) as (X, Y, Z, 1).
    FbxVec4 GetTranslation() const;

    // The scalar goes to W of both parts.
    FbxDualQuat AddScalar(double s) const { return FbxDualQuat(real_.AddScalar(s), dual_.AddScalar(s)); }
    FbxDualQuat SubScalar(double s) const { return FbxDualQuat(real_.SubScalar(s), dual_.SubScalar(s)); }
    FbxDualQuat& AddScalarInPlace(double s) { return *this = AddScalar(s); }
    FbxDualQuat& SubScalarInPlace(double s) { return *this = SubScalar(s); }
    FbxDualQuat MulScalar(double s) const { return FbxDualQuat(real_.MulScalar(s), dual_.MulScalar(s)); }
    FbxDualQuat DivScalar(double s) const { return MulScalar(1.0 / s); }
    FbxDualQuat& ScaleInPlace(double s) { return *this = MulScalar(s); }
    FbxDualQuat& DivideInPlace(double s) { return *this = DivScalar(s); }

    FbxDualQuat Negate() const { return FbxDualQuat(real_.Negate(), dual_.Negate()); }
    FbxDualQuat Add(const FbxDualQuat& o) const { return FbxDualQuat(real_.Add(o.real_), dual_.Add(o.dual_)); }
    FbxDualQuat Sub(const FbxDualQuat& o) const { return FbxDualQuat(real_.Sub(o.real_), dual_.Sub(o.dual_)); }
    FbxDualQuat& AddInPlace(const FbxDualQuat& o) { return *this = Add(o); }
    FbxDualQuat& SubInPlace(const FbxDualQuat& o) { return *this = Sub(o); }

    // Part by part: real·real', dual·dual' (Div: each times the inverse of the other's part).
    FbxDualQuat MulParts(const FbxDualQuat& o) const { return FbxDualQuat(real_.Multiply(o.real_), dual_.Multiply(o.dual_)); }
    FbxDualQuat DivParts(const FbxDualQuat& o) const { return FbxDualQuat(real_.Divide(o.real_), dual_.Divide(o.dual_)); }
    FbxDualQuat& MulPartsInPlace(const FbxDualQuat& o) { return *this = MulParts(o); }
    FbxDualQuat& DivPartsInPlace(const FbxDualQuat& o) { return *this = DivParts(o); }

    // Dual-quaternion product (r·r', r·d' + d·r').
    FbxDualQuat Multiply(const FbxDualQuat& o) const
    {
        return FbxDualQuat(real_.Multiply(o.real_), real_.Multiply(o.dual_).Add(dual_.Multiply(o.real_)));
    }
    // (r, r·(p.X, p.Y, p.Z, 0) + d).
    FbxDualQuat WithPoint(const FbxVec4& p) const;
    // The point moved by the transform (for a unit dual quaternion q·p·q* + t), W = 1.
    FbxVec4 TransformPoint(const FbxVec4& p) const;

    // Both parts over the length of the real part; a real part of (near) zero length leaves
    // the value unchanged.
    void Normalize();
    // In place; a real part of (near) zero squared length leaves the value unchanged.
    void Inverse();
    void Conjugate()
    {
        real_.Conjugate();
        dual_.Conjugate();
    }
    void DualConjugate() { dual_ = dual_.Negate(); }
    void FullConjugate()
    {
        Conjugate();
        DualConjugate();
    }

    // Both parts, every component within 1e-6.
    bool Equals(const FbxDualQuat& o) const { return real_.Equals(o.real_) && dual_.Equals(o.dual_); }
    bool NotEquals(const FbxDualQuat& o) const { return !Equals(o); }

    FbxDualQuat operator*(const FbxDualQuat& o) const { return Multiply(o); }
    bool operator==(const FbxDualQuat& o) const { return Equals(o); }
    bool operator!=(const FbxDualQuat& o) const { return NotEquals(o); }

private:
    FbxQuat real_;
    FbxQuat dual_;
};
