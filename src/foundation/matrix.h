#pragma once
// 4×4 matrices of doubles: FbxAffineMatrix44 for translation/rotation/scaling transforms and
// FbxMatrix44 for general ones. Plain values, no heap, nothing virtual.
//
// Row convention: a point is a row vector multiplied on the left, p' = p·M. Rows 0-2 are the
// images of the X, Y, Z axes (rotation times scaling), row 3 is (translation, 1); column 3 of
// rows 0-2 is 0 in an affine matrix. A.Multiply(B) is the transform that applies B first, then
// A; it is stored as stored(B) × stored(A).
//
// Angles are degrees. Euler XYZ means the rotation about X, then about Y, then about Z.
//
// Singular matrices: both inverses return the identity (the affine one when |det 3×3| ≤ 2^-52,
// the general one when elimination meets a zero pivot). Callers rely on getting a usable
// matrix back rather than an error.

#include "foundation/quaternion.h"
#include "foundation/vector.h"

// The six rotation orders: axes in application order (0 = X, 1 = Y, 2 = Z) and a flag word
// (bit 0 repeated first axis, bit 1 odd parity, bits 2-3 first axis).
struct RotationOrderTable {
    struct Entry {
        int axes[3];
        int flags;
    };
    static constexpr int kOrderCount = 6;
    static const Entry kOrders[kOrderCount];

    // An order outside 0..5 reads as order 0.
    static const Entry& Get(int order);
    static bool IsOddParity(int order) { return (Get(order).flags & 2) != 0; }
    static bool HasRepeatedAxis(int order) { return (Get(order).flags & 1) != 0; }
};

class FbxAffineMatrix44;

class FbxMatrix44 {
public:
    FbxMatrix44();
    FbxMatrix44(const FbxAffineMatrix44& affine);

    static FbxMatrix44 Identity() { return FbxMatrix44(); }
    static FbxMatrix44 FromAffine(const FbxAffineMatrix44& affine) { return FbxMatrix44(affine); }
    // values points at 16 doubles in storage order (row by row).
    static FbxMatrix44 FromValues(const double* values);
    // Built as the affine matrix of the same name and copied.
    static FbxMatrix44 FromTRS(const FbxVec4& translation, const FbxVec4& rotation, const FbxVec4& scaling);
    static FbxMatrix44 FromTQS(const FbxVec4& translation, const FbxQuat& rotation, const FbxVec4& scaling);

    void SetIdentity();
    FbxMatrix44& Copy(const FbxMatrix44& other) { return *this = other; }
    FbxMatrix44& Assign(const FbxMatrix44& other) { return *this = other; }
    FbxMatrix44& Assign(const FbxAffineMatrix44& other);
    void SetTRS(const FbxVec4& translation, const FbxVec4& rotation, const FbxVec4& scaling);
    void SetTQS(const FbxVec4& translation, const FbxQuat& rotation, const FbxVec4& scaling);

    // Indices are the caller's to keep in 0..3.
    double Get(int row, int column) const { return data_[row * 4 + column]; }
    void Set(int row, int column, double value) { data_[row * 4 + column] = value; }
    FbxVec4 GetRow(int row) const;
    void SetRow(int row, const FbxVec4& value);
    FbxVec4 GetColumn(int column) const;
    void SetColumn(int column, const FbxVec4& value);
    double* operator[](int row) { return data_ + row * 4; }
    const double* operator[](int row) const { return data_ + row * 4; }
    double* Data() { return data_; }
    const double* Data() const { return data_; }
    const double* DataConst() const { return data_; }

    // Decomposition into translation (W = 1), rotation, shearing (XY, XZ, YZ), scaling and the
    // sign of the rotation block (1 or -1; left unwritten for a singular block). The sign is
    // not applied to the scaling.
    void GetElements(FbxVec4& translation, FbxVec4& rotation, FbxVec4& shearing, FbxVec4& scaling, double& sign) const;
    void GetElementsQuat(FbxVec4& translation, FbxQuat& rotation, FbxVec4& shearing, FbxVec4& scaling, double& sign) const;

    // Element-wise over all 16.
    FbxMatrix44 Negate() const;
    FbxMatrix44 Add(const FbxMatrix44& o) const;
    FbxMatrix44 Sub(const FbxMatrix44& o) const;
    FbxMatrix44& AddInPlace(const FbxMatrix44& o) { return *this = Add(o); }
    FbxMatrix44& SubInPlace(const FbxMatrix44& o) { return *this = Sub(o); }
    FbxMatrix44 MulScalar(double s) const;
    FbxMatrix44& ScaleInPlace(double s) { return *this = MulScalar(s); }

    // Full 4×4 product: applies o first, then this.
    FbxMatrix44 Multiply(const FbxMatrix44& o) const;
    FbxMatrix44& MultiplyAssign(const FbxMatrix44& o) { return *this = Multiply(o); }
    // LU elimination with partial pivoting; a zero pivot gives the identity. No tolerance:
    // a nearly singular matrix gives a very large inverse.
    FbxMatrix44 Inverse() const;
    FbxMatrix44 Transpose() const;
    // Of the upper-left 3×3 block only.
    double Determinant() const;
    // (p.X, p.Y, p.Z, 1)·M with the homogeneous divide; W of the result is 1.
    FbxVec4 MultNormalize(const FbxVec4& point) const;

    // View matrices: z = direction normalised, x = (up × z) normalised, y = z × x; columns
    // 0-2 hold x, y, z and row 3 is (-x·eye, -y·eye, -z·eye, 1).
    void SetViewFromDirection(const FbxVec4& eye, const FbxVec4& direction, const FbxVec4& up);
    void SetViewFromNegatedDirection(const FbxVec4& eye, const FbxVec4& direction, const FbxVec4& up);
    void SetViewTowardTarget(const FbxVec4& eye, const FbxVec4& target, const FbxVec4& up);
    void SetViewAwayFromTarget(const FbxVec4& eye, const FbxVec4& target, const FbxVec4& up);

    // All 16 elements within 1e-6.
    bool Equals(const FbxMatrix44& o) const { return Compare(o, 1e-6) == 0; }
    bool NotEquals(const FbxMatrix44& o) const { return !Equals(o); }
    bool EqualsAffine(const FbxAffineMatrix44& o) const { return CompareAffine(o, 1e-6) == 0; }
    bool NotEqualsAffine(const FbxAffineMatrix44& o) const { return !EqualsAffine(o); }
    // 0 when equal: all 128 bytes when the tolerance is exactly 0, otherwise 1 when any
    // element differs by more than the tolerance (a NaN difference does not count).
    int Compare(const FbxMatrix44& o, double tolerance) const;
    int CompareAffine(const FbxAffineMatrix44& o, double tolerance) const;

    FbxMatrix44 operator-() const { return Negate(); }
    FbxMatrix44 operator+(const FbxMatrix44& o) const { return Add(o); }
    FbxMatrix44 operator-(const FbxMatrix44& o) const { return Sub(o); }
    FbxMatrix44 operator*(const FbxMatrix44& o) const { return Multiply(o); }
    FbxMatrix44& operator*=(const FbxMatrix44& o) { return MultiplyAssign(o); }
    bool operator==(const FbxMatrix44& o) const { return Equals(o); }
    bool operator!=(const FbxMatrix44& o) const { return NotEquals(o); }

private:
    void SetView(const FbxVec4& eye, const FbxVec4& direction, const FbxVec4& up);

    double data_[16];
};

class FbxAffineMatrix44 {
public:
    FbxAffineMatrix44();

    static FbxAffineMatrix44 Identity() { return FbxAffineMatrix44(); }
    // Identity, Euler XYZ rows (degrees) or quaternion rows, rows 0-2 scaled by the scaling,
    // row 3 the translation.
    static FbxAffineMatrix44 FromTRS(const FbxVec4& translation, const FbxVec4& rotation, const FbxVec4& scaling);
    static FbxAffineMatrix44 FromTQS(const FbxVec4& translation, const FbxQuat& rotation, const FbxVec4& scaling);

    // Sets the process-wide gimbal threshold of EulerFromRows (2^-19 at start). Not checked.
    static void SetEulerThreshold(double threshold);
    static double GetEulerThreshold();

    void SetIdentity();
    FbxAffineMatrix44& Copy(const FbxAffineMatrix44& other) { return *this = other; }
    FbxAffineMatrix44& Assign(const FbxAffineMatrix44& other) { return *this = other; }
    void SetTRS(const FbxVec4& translation, const FbxVec4& rotation, const FbxVec4& scaling);
    void SetTQS(const FbxVec4& translation, const FbxQuat& rotation, const FbxVec4& scaling);

    // Indices are the caller's to keep in 0..3.
    double Get(int row, int column) const { return data_[row * 4 + column]; }
    FbxVec4 GetRow(int row) const;
    FbxVec4 GetColumn(int column) const;
    void SetRow(int row, const FbxVec4& value);
    double* operator[](int row) { return data_ + row * 4; }
    const double* operator[](int row) const { return data_ + row * 4; }
    double* Data() { return data_; }
    const double* Data() const { return data_; }
    const double* DataConst() const { return data_; }

    // Decomposition. Scaling is the row lengths, all three negated for a mirroring (indirect)
    // matrix, W = 0; rotation is Euler XYZ of the rows divided by those signed lengths. A
    // zero-length row gives infinite or NaN angles.
    FbxVec4 GetTranslation() const;
    FbxVec4 GetRotation() const;
    // Passes through Euler angles: GetRotation, then those rows read as a quaternion.
    FbxQuat GetRotationQuat() const;
    FbxVec4 GetScaling() const;

    // Replace one component and keep the others (by decomposing and recomposing).
    void SetTranslation(const FbxVec4& translation);
    void SetRotation(const FbxVec4& rotation);
    void SetRotationQuat(const FbxQuat& rotation);
    void SetScaling(const FbxVec4& scaling);
    // Writes X, Y, Z of row 3 only.
    void SetTranslationRow(const FbxVec4& translation);

    // The 3×3 block from Euler XYZ angles or from a quaternion (divided by its squared length;
    // a zero quaternion gives the identity block). Nothing else changes.
    void SetRotationRows(const FbxVec4& rotation);
    void SetRotationRowsQuat(const FbxQuat& rotation);
    // The 3×3 block read as Euler XYZ angles (W = 0) or as a quaternion, no scale removed.
    FbxVec4 EulerFromRows() const;
    FbxQuat QuatFromRows() const;

    // Rotation orders 0..5 of RotationOrderTable (any other order is 0). The angle vector is
    // in the order's sequence: X about the first axis (applied first), Y the second, Z the
    // third. Set writes the identity first; Get reads the 3×3 block without removing scale.
    void SetRotationOrdered(const FbxVec4& angles, int order);
    FbxVec4 GetRotationOrdered(int order) const;

    // Rows 0-2 = scaling[r] × row r of rotation's 3×3 block, row 3 = (translation, 1).
    void Compose(const FbxVec4& translation, const FbxAffineMatrix44& rotation, const FbxVec4& scaling);
    // this = this · R(rotation).
    void RotateBy(const FbxVec4& rotation);
    // Row r (X, Y, Z) times component r of the vector, r = 0..2.
    void ScaleRows(const FbxVec4& scaling);
    // (p.X, p.Y, p.Z)·3×3 + translation; W copied from p.
    FbxVec4 TransformPoint(const FbxVec4& point) const;

    // Affine product: applies o first, then this. Column 3 of the result is (0, 0, 0, 1).
    FbxAffineMatrix44 Multiply(const FbxAffineMatrix44& o) const;
    FbxAffineMatrix44& MultiplyAssign(const FbxAffineMatrix44& o) { return *this = Multiply(o); }
    // Identity when |det 3×3| ≤ 2^-52.
    FbxAffineMatrix44 Inverse() const;
    FbxAffineMatrix44 Transpose() const;
    FbxAffineMatrix44 Negate() const;
    // New matrices of the scaled 3×3 block alone: the translation is dropped.
    FbxAffineMatrix44 MulScalar(double s) const;
    FbxAffineMatrix44 DivScalar(double s) const;
    // In place: the 3×3 block scaled; translation and column 3 kept.
    FbxAffineMatrix44& ScaleInPlace(double s);
    FbxAffineMatrix44& DivideInPlace(double s);

    // GetRotation of this · R(rotation).
    FbxVec4 MultR(const FbxVec4& rotation) const;
    // QuatFromRows(this) · q.
    FbxQuat MultQ(const FbxQuat& q) const;
    // GetScaling of this · S(scaling).
    FbxVec4 MultS(const FbxVec4& scaling) const;
    // Rotation-only matrix: the rotations of this (t = 0) and o (t = 1) interpolated spherically.
    FbxAffineMatrix44 Slerp(const FbxAffineMatrix44& o, double t) const;

    // Of the 3×3 block.
    double Determinant() const;
    // (row 0 × row 1) · row 2 ≥ 0 over X, Y, Z: false for a mirroring matrix.
    bool IsDirect() const;

    bool Equals(const FbxAffineMatrix44& o) const { return Compare(o, 1e-6) == 0; }
    bool NotEquals(const FbxAffineMatrix44& o) const { return !Equals(o); }
    bool IsIdentity(double tolerance = 1e-6) const;
    // As FbxMatrix44::Compare.
    int Compare(const FbxAffineMatrix44& o, double tolerance) const;

    FbxAffineMatrix44 operator-() const { return Negate(); }
    FbxAffineMatrix44 operator*(const FbxAffineMatrix44& o) const { return Multiply(o); }
    FbxAffineMatrix44& operator*=(const FbxAffineMatrix44& o) { return MultiplyAssign(o); }
    bool operator==(const FbxAffineMatrix44& o) const { return Equals(o); }
    bool operator!=(const FbxAffineMatrix44& o) const { return NotEquals(o); }

private:
    double data_[16];
};

static_assert(sizeof(FbxMatrix44) == 16 * sizeof(double));
static_assert(sizeof(FbxAffineMatrix44) == 16 * sizeof(double));
