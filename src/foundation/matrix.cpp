/*
 * Implements a general 4×4 matrix and an affine one, both stored row by row, with points as row
 * vectors and the translation in the last row. The affine type builds its upper 3×3 from Euler
 * angles in degrees or from a quaternion, scales those rows, and recovers the parts by measuring
 * row lengths and dividing them out. Its setters for a single part mostly take the matrix apart
 * this way and compose it anew. The general type borrows this for building and for reading the
 * rotation, but has its own inverse and shear decomposition. The gimbal threshold is shared by the
 * whole process.
 */
#include "foundation/matrix.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kMachineEpsilon = 2.220446049250313e-16; // 2^-52
// Used by GetRotationOrdered alone, so changing the process-wide threshold does not affect
// extraction by order.
constexpr double kOrderedGimbalThreshold = 3.552713678800501e-15; // 2^-48

// Process-wide gimbal threshold of the default Euler extraction.
double gEulerThreshold = 1.9073486328125e-6; // 2^-19

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Element (r, c) of a row-major 4×4 array.
inline double& At(double* m, int r, int c) { return m[r * 4 + c]; }
inline double At(const double* m, int r, int c) { return m[r * 4 + c]; }

// Works on the upper left 3×3 of a 4×4 array; the last row and column are not read.
double Determinant3(const double* m)
{
    return At(m, 0, 0) * (At(m, 1, 1) * At(m, 2, 2) - At(m, 1, 2) * At(m, 2, 1)) -
           At(m, 0, 1) * (At(m, 1, 0) * At(m, 2, 2) - At(m, 1, 2) * At(m, 2, 0)) +
           At(m, 0, 2) * (At(m, 1, 0) * At(m, 2, 1) - At(m, 1, 1) * At(m, 2, 0));
}

// Bytewise with a zero tolerance (so -0 and +0 differ), else element-wise; a NaN
// difference never exceeds the tolerance.
int Compare16(const double* a, const double* b, double tolerance)
{
    if (tolerance == 0.0)
        return std::memcmp(a, b, 16 * sizeof(double)) == 0 ? 0 : 1;
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance)
            return 1;
    return 0;
}

FbxVec4 Row(const double* m, int r) { return FbxVec4(At(m, r, 0), At(m, r, 1), At(m, r, 2), At(m, r, 3)); }
FbxVec4 Column(const double* m, int c) { return FbxVec4(At(m, 0, c), At(m, 1, c), At(m, 2, c), At(m, 3, c)); }

void PutRow(double* m, int r, const FbxVec4& v)
{
    for (int c = 0; c < 4; ++c)
        At(m, r, c) = v[c];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rotation orders

const RotationOrderTable::Entry RotationOrderTable::kOrders[RotationOrderTable::kOrderCount] = {
    // axes       flags
    {{0, 1, 2}, 0},  // X, Y, Z
    {{0, 2, 1}, 2},  // X, Z, Y
    {{1, 2, 0}, 4},  // Y, Z, X
    {{1, 0, 2}, 6},  // Y, X, Z
    {{2, 0, 1}, 8},  // Z, X, Y
    {{2, 1, 0}, 10}, // Z, Y, X
};

// An order outside the table falls back to the first entry, X, Y, Z.
const RotationOrderTable::Entry& RotationOrderTable::Get(int order)
{
    return kOrders[(order >= 0 && order < kOrderCount) ? order : 0];
}

// ---------------------------------------------------------------------------------------------
// FbxMatrix44

FbxMatrix44::FbxMatrix44() { SetIdentity(); }

FbxMatrix44::FbxMatrix44(const FbxAffineMatrix44& affine) { std::memcpy(data_, affine.DataConst(), sizeof(data_)); }

// Reads 16 doubles, row by row, so values must point to at least that many.
FbxMatrix44 FbxMatrix44::FromValues(const double* values)
{
    FbxMatrix44 m;
    std::memcpy(m.data_, values, sizeof(m.data_));
    return m;
}

FbxMatrix44 FbxMatrix44::FromTRS(const FbxVec4& translation, const FbxVec4& rotation, const FbxVec4& scaling)
{
    return FbxMatrix44(FbxAffineMatrix44::FromTRS(translation, rotation, scaling));
}

FbxMatrix44 FbxMatrix44::FromTQS(const FbxVec4& translation, const FbxQuat& rotation, const FbxVec4& scaling)
{
    return FbxMatrix44(FbxAffineMatrix44::FromTQS(translation, rotation, scaling));
}

void FbxMatrix44::SetIdentity() { std::memcpy(data_, kIdentity, sizeof(data_)); }

FbxMatrix44& FbxMatrix44::Assign(const FbxAffineMatrix44& other) { return *this = FbxMatrix44(other); }

void FbxMatrix44::SetTRS(const FbxVec4& translation, const FbxVec4& rotation, const FbxVec4& scaling)
{
    *this = FromTRS(translation, rotation, scaling);
}

void FbxMatrix44::SetTQS(const FbxVec4& translation, const FbxQuat& rotation, const FbxVec4& scaling)
{
    *this = FromTQS(translation, rotation, scaling);
}

FbxVec4 FbxMatrix44::GetRow(int row) const { return Row(data_, row); }
void FbxMatrix44::SetRow(int row, const FbxVec4& value) { PutRow(data_, row, value); }
FbxVec4 FbxMatrix44::GetColumn(int column) const { return Column(data_, column); }

void FbxMatrix44::SetColumn(int column, const FbxVec4& value)
{
    for (int r = 0; r < 4; ++r)
        At(data_, r, column) = value[r];
}

namespace {

// Gram-Schmidt on rows 0-2 (FbxVec4 arithmetic: lengths and dot products over X, Y, Z); fills
// the rotation matrix with the orthonormal rows, sign-corrected.
void DecomposeGeneral(const double* m, FbxVec4& translation, FbxAffineMatrix44& rotation, FbxVec4& shearing,
                      FbxVec4& scaling, double& sign)
{
    translation = FbxVec4(At(m, 3, 0), At(m, 3, 1), At(m, 3, 2), 1.0);
    FbxVec4 p = Row(m, 0), q = Row(m, 1), r = Row(m, 2);

    // Each row's length becomes a scale, after the parts along earlier rows are taken out and kept
    // as shear. With rows (2,0,0), (3,4,0), (0,0,1) the first scale is 2 and p is (1,0,0); a is 3,
    // which leaves q as (0,4,0), so the second scale is 4 and the first shear 3 / 4 = 0.75.
    scaling[0] = p.Length();
    p.Normalize();

    double a = p.DotProduct(q);
    q.SubInPlace(p.MulScalar(a));
    scaling[1] = q.Length();
    q.Normalize();
    shearing[0] = a / scaling[1];

    // Both dot products are taken before r changes, and p and q are already unit length and
    // perpendicular, so subtracting one part does not disturb the other.
    double e = r.DotProduct(p);
    double d = r.DotProduct(q);
    r.SubInPlace(p.MulScalar(e)).SubInPlace(q.MulScalar(d));
    scaling[2] = r.Length();
    r.Normalize();
    shearing[1] = e / scaling[2];
    shearing[2] = d / scaling[2];

    rotation.SetIdentity();
    rotation.SetRow(0, p);
    rotation.SetRow(1, q);
    rotation.SetRow(2, r);
    double f = rotation.Determinant();
    // A negative determinant means the rows mirror, which no rotation can express. Negating three
    // rows turns the determinant positive, and sign records that this was done.
    if (f > 0.0) {
        sign = 1.0;
    } else if (f < 0.0) {
        sign = -1.0;
        rotation = rotation.Negate();
        // Negate flips all 16 elements, so the corner has become -1 and is put back.
        rotation[3][3] = 1.0;
    }
}

} // namespace

void FbxMatrix44::GetElements(FbxVec4& translation, FbxVec4& rotation, FbxVec4& shearing, FbxVec4& scaling,
                              double& sign) const
{
    FbxAffineMatrix44 r;
    // The rows come back orthonormal and sign-corrected, so the scaling that GetRotation divides
    // out is about 1 and does not alter them.
    DecomposeGeneral(data_, translation, r, shearing, scaling, sign);
    rotation = r.GetRotation();
}

void FbxMatrix44::GetElementsQuat(FbxVec4& translation, FbxQuat& rotation, FbxVec4& shearing, FbxVec4& scaling,
                                  double& sign) const
{
    FbxAffineMatrix44 r;
    DecomposeGeneral(data_, translation, r, shearing, scaling, sign);
    rotation = r.GetRotationQuat();
}

FbxMatrix44 FbxMatrix44::Negate() const
{
    FbxMatrix44 r;
    for (int i = 0; i < 16; ++i)
        r.data_[i] = -data_[i];
    return r;
}

FbxMatrix44 FbxMatrix44::Add(const FbxMatrix44& o) const
{
    FbxMatrix44 r;
    for (int i = 0; i < 16; ++i)
        r.data_[i] = data_[i] + o.data_[i];
    return r;
}

FbxMatrix44 FbxMatrix44::Sub(const FbxMatrix44& o) const
{
    FbxMatrix44 r;
    for (int i = 0; i < 16; ++i)
        r.data_[i] = data_[i] - o.data_[i];
    return r;
}

FbxMatrix44 FbxMatrix44::MulScalar(double s) const
{
    FbxMatrix44 r;
    for (int i = 0; i < 16; ++i)
        r.data_[i] = data_[i] * s;
    return r;
}

// The stored product is o times this matrix, so with row vectors a point goes through o first and
// through this matrix second. Swapping the operands changes the result.
FbxMatrix44 FbxMatrix44::Multiply(const FbxMatrix44& o) const
{
    FbxMatrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            At(r.data_, i, k) = At(o.data_, i, 0) * At(data_, 0, k) + At(o.data_, i, 1) * At(data_, 1, k) +
                                At(o.data_, i, 2) * At(data_, 2, k) + At(o.data_, i, 3) * At(data_, 3, k);
    return r;
}

// Factors a copy with row pivoting, then solves for the inverse column by column. A singular
// matrix yields the identity, which result holds from its construction until the solve writes to
// it.
FbxMatrix44 FbxMatrix44::Inverse() const
{
    FbxMatrix44 result;
    double lu[16];
    std::memcpy(lu, data_, sizeof(lu));
    int permutation[4] = {0, 1, 2, 3};

    // LU factorisation in place (unit lower triangle below the diagonal).
    for (int k = 0; k < 4; ++k) {
        // Taking the largest remaining element of the column as pivot keeps the factors at 1 or
        // below in size, which limits rounding error, and avoids a zero on the diagonal when a row
        // below can replace it.
        int pivot = k;
        double largest = std::fabs(At(lu, k, k));
        for (int i = k + 1; i < 4; ++i) {
            double candidate = std::fabs(At(lu, i, k));
            if (candidate > largest) {
                largest = candidate;
                pivot = i;
            }
        }
        // Even the largest candidate is zero, so the matrix is singular. The test is exact: a tiny
        // pivot still goes on to be inverted.
        if (At(lu, pivot, k) == 0.0)
            return result;
        if (pivot != k) {
            // Whole rows are swapped, including the factors already stored left of the diagonal,
            // so that these stay with their row.
            for (int c = 0; c < 4; ++c) {
                double t = At(lu, k, c);
                At(lu, k, c) = At(lu, pivot, c);
                At(lu, pivot, c) = t;
            }
            // permutation[i] is the original row that now stands at i; the right-hand sides below
            // need it.
            int t = permutation[k];
            permutation[k] = permutation[pivot];
            permutation[pivot] = t;
        }
        for (int i = k + 1; i < 4; ++i) {
            double factor = At(lu, i, k) / At(lu, k, k);
            // The element just eliminated would be zero, so its place stores the factor for the
            // forward substitution.
            At(lu, i, k) = factor;
            for (int c = k + 1; c < 4; ++c)
                At(lu, i, c) -= factor * At(lu, k, c);
        }
    }

    // Solve for each unit column: forward then back substitution.
    for (int column = 0; column < 4; ++column) {
        double x[4];
        for (int i = 0; i < 4; ++i) {
            // The unit column is reordered like the rows. If rows 0 and 1 were swapped,
            // permutation starts 1, 0, and for column 0 the 1 stands at i = 1.
            double sum = permutation[i] == column ? 1.0 : 0.0;
            for (int j = 0; j < i; ++j)
                sum -= At(lu, i, j) * x[j];
            x[i] = sum;
        }
        // Runs upwards because x[i] depends on the entries after it, which are final by then. The
        // diagonal was checked to be nonzero during the factorisation.
        for (int i = 3; i >= 0; --i) {
            double sum = x[i];
            for (int j = i + 1; j < 4; ++j)
                sum -= At(lu, i, j) * x[j];
            x[i] = sum / At(lu, i, i);
        }
        for (int i = 0; i < 4; ++i)
            At(result.data_, i, column) = x[i];
    }
    return result;
}

FbxMatrix44 FbxMatrix44::Transpose() const
{
    FbxMatrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            At(r.data_, i, k) = At(data_, k, i);
    return r;
}

// Covers the upper 3×3 only, so a matrix with a projective last column does not get its full 4×4
// determinant here.
double FbxMatrix44::Determinant() const { return Determinant3(data_); }

// Takes the point's fourth component as 1 whatever it holds, and divides by the resulting one: (2,
// 4, 6, 2) becomes (1, 2, 3, 1).
FbxVec4 FbxMatrix44::MultNormalize(const FbxVec4& point) const
{
    double v[4];
    for (int c = 0; c < 4; ++c)
        v[c] = point[0] * At(data_, 0, c) + point[1] * At(data_, 1, c) + point[2] * At(data_, 2, c) + At(data_, 3, c);
    double scale = 1.0 / v[3];
    return FbxVec4(v[0] * scale, v[1] * scale, v[2] * scale, 1.0);
}

// Puts the view axes into the columns, so that multiplying a point gives its distance along each
// axis. The direction becomes +Z. It must have a length and must not be parallel to up, or the
// cross product leaves no X axis.
void FbxMatrix44::SetView(const FbxVec4& eye, const FbxVec4& direction, const FbxVec4& up)
{
    FbxVec4 z = direction;
    z.Normalize();
    FbxVec4 x = up.CrossProduct(z);
    x.Normalize();
    // z and x are unit length and perpendicular, so their cross product needs no normalising.
    FbxVec4 y = z.CrossProduct(x);
    for (int r = 0; r < 3; ++r) {
        At(data_, r, 0) = x[r];
        At(data_, r, 1) = y[r];
        At(data_, r, 2) = z[r];
        At(data_, r, 3) = 0.0;
    }
    // Moves the eye to the origin. With the eye at (0,0,5), direction (0,0,1) and up (0,1,0) the
    // axes are those of the world and this row is (0, 0, -5, 1).
    PutRow(data_, 3, FbxVec4(-x.DotProduct(eye), -y.DotProduct(eye), -z.DotProduct(eye), 1.0));
}

void FbxMatrix44::SetViewFromDirection(const FbxVec4& eye, const FbxVec4& direction, const FbxVec4& up)
{
    SetView(eye, direction, up);
}

void FbxMatrix44::SetViewFromNegatedDirection(const FbxVec4& eye, const FbxVec4& direction, const FbxVec4& up)
{
    SetView(eye, direction.Negate(), up);
}

void FbxMatrix44::SetViewTowardTarget(const FbxVec4& eye, const FbxVec4& target, const FbxVec4& up)
{
    // The target ends up on the positive Z axis of the view.
    SetView(eye, target.Sub(eye), up);
}

void FbxMatrix44::SetViewAwayFromTarget(const FbxVec4& eye, const FbxVec4& target, const FbxVec4& up)
{
    // With the difference reversed, the target lies on the negative Z axis of the view.
    SetView(eye, eye.Sub(target), up);
}

int FbxMatrix44::Compare(const FbxMatrix44& o, double tolerance) const { return Compare16(data_, o.data_, tolerance); }

int FbxMatrix44::CompareAffine(const FbxAffineMatrix44& o, double tolerance) const
{
    return Compare16(data_, o.DataConst(), tolerance);
}

// ---------------------------------------------------------------------------------------------
// FbxAffineMatrix44

FbxAffineMatrix44::FbxAffineMatrix44() { SetIdentity(); }

// Applies to every later default Euler extraction in the process, and so to the setters that read
// the current rotation back through it.
void FbxAffineMatrix44::SetEulerThreshold(double threshold) { gEulerThreshold = threshold; }
double FbxAffineMatrix44::GetEulerThreshold() { return gEulerThreshold; }

FbxAffineMatrix44 FbxAffineMatrix44::FromTRS(const FbxVec4& translation, const FbxVec4& rotation,
                                             const FbxVec4& scaling)
{
    FbxAffineMatrix44 m;
    // The rows are scaled after the rotation is written, which for row vectors means that a point
    // is scaled first, then rotated, then moved. The last column keeps the 0, 0, 0, 1 of the new
    // matrix.
    m.SetRotationRows(rotation);
    m.ScaleRows(scaling);
    m.SetTranslationRow(translation);
    return m;
}

FbxAffineMatrix44 FbxAffineMatrix44::FromTQS(const FbxVec4& translation, const FbxQuat& rotation,
                                             const FbxVec4& scaling)
{
    FbxAffineMatrix44 m;
    m.SetRotationRowsQuat(rotation);
    m.ScaleRows(scaling);
    m.SetTranslationRow(translation);
    return m;
}

void FbxAffineMatrix44::SetIdentity() { std::memcpy(data_, kIdentity, sizeof(data_)); }

void FbxAffineMatrix44::SetTRS(const FbxVec4& translation, const FbxVec4& rotation, const FbxVec4& scaling)
{
    FbxAffineMatrix44 r;
    r.SetRotationRows(rotation);
    Compose(translation, r, scaling);
}

// SetTranslation takes the rows just written apart again and recomposes them, which also resets
// the last column. FromTQS writes the translation row directly and so skips that round trip.
void FbxAffineMatrix44::SetTQS(const FbxVec4& translation, const FbxQuat& rotation, const FbxVec4& scaling)
{
    SetRotationRowsQuat(rotation);
    ScaleRows(scaling);
    SetTranslation(translation);
}

FbxVec4 FbxAffineMatrix44::GetRow(int row) const { return Row(data_, row); }
FbxVec4 FbxAffineMatrix44::GetColumn(int column) const { return Column(data_, column); }
void FbxAffineMatrix44::SetRow(int row, const FbxVec4& value) { PutRow(data_, row, value); }

FbxVec4 FbxAffineMatrix44::GetTranslation() const
{
    return FbxVec4(At(data_, 3, 0), At(data_, 3, 1), At(data_, 3, 2), 0.0);
}

// Row lengths cannot tell which axis was mirrored, so for a mirroring matrix all three are
// reported negative: a scaling of (-1, 2, 3) reads back as (-1, -2, -3), and GetRotation supplies
// the rotation that matches it.
FbxVec4 FbxAffineMatrix44::GetScaling() const
{
    FbxVec4 s(Row(data_, 0).Length(), Row(data_, 1).Length(), Row(data_, 2).Length(), 0.0);
    if (!IsDirect()) {
        s[0] = -s[0];
        s[1] = -s[1];
        s[2] = -s[2];
    }
    return s;
}

FbxVec4 FbxAffineMatrix44::GetRotation() const
{
    FbxVec4 s = GetScaling();
    FbxAffineMatrix44 unit;
    // The signed scaling is divided out, so the rows of a mirroring matrix are flipped into a
    // proper rotation before angles are read.
    for (int r = 0; r < 3; ++r)
        unit.SetRow(r, Row(data_, r).DivScalar(s[r]));
    return unit.EulerFromRows();
}

FbxQuat FbxAffineMatrix44::GetRotationQuat() const
{
    // Goes through the Euler angles, so the quaternion describes the same rotation that
    // GetRotation reports, and QuatFromRows gets the orthonormal rows its formulas need.
    FbxAffineMatrix44 r;
    r.SetRotationRows(GetRotation());
    return r.QuatFromRows();
}

void FbxAffineMatrix44::SetTranslation(const FbxVec4& translation)
{
    FbxAffineMatrix44 r;
    r.SetRotationRows(GetRotation());
    // Rotation and scaling are read back from the current rows before Compose overwrites them.
    Compose(translation, r, GetScaling());
}

void FbxAffineMatrix44::SetRotation(const FbxVec4& rotation)
{
    FbxAffineMatrix44 r;
    r.SetRotationRows(rotation);
    Compose(GetTranslation(), r, GetScaling());
}

void FbxAffineMatrix44::SetRotationQuat(const FbxQuat& rotation)
{
    // Both parts have to be saved first, since the next steps overwrite the rows that the scaling
    // is measured from.
    FbxVec4 translation = GetTranslation();
    FbxVec4 scaling = GetScaling();
    SetRotationRowsQuat(rotation);
    ScaleRows(scaling);
    SetTranslation(translation);
}

void FbxAffineMatrix44::SetScaling(const FbxVec4& scaling)
{
    FbxAffineMatrix44 r;
    r.SetRotationRows(GetRotation());
    Compose(GetTranslation(), r, scaling);
}

// Leaves the fourth element of the row alone and ignores the one passed in.
void FbxAffineMatrix44::SetTranslationRow(const FbxVec4& translation)
{
    for (int c = 0; c < 3; ++c)
        At(data_, 3, c) = translation[c];
}

// Angles are in degrees and turn about X first, then Y, then Z. With Z at 90 and the others 0, the
// first row becomes (0, 1, 0) up to rounding: the X axis goes to Y. The last row and column are
// not touched.
void FbxAffineMatrix44::SetRotationRows(const FbxVec4& rotation)
{
    double ax = rotation[0] * kDegToRad, ay = rotation[1] * kDegToRad, az = rotation[2] * kDegToRad;
    double cx = std::cos(ax), sx = std::sin(ax);
    double cy = std::cos(ay), sy = std::sin(ay);
    double cz = std::cos(az), sz = std::sin(az);
    At(data_, 0, 0) = cz * cy;
    At(data_, 0, 1) = sz * cy;
    At(data_, 0, 2) = -sy;
    At(data_, 1, 0) = sy * sx * cz - sz * cx;
    At(data_, 1, 1) = sy * sx * sz + cz * cx;
    At(data_, 1, 2) = cy * sx;
    At(data_, 2, 0) = sy * cx * cz + sz * sx;
    At(data_, 2, 1) = sy * cx * sz - cz * sx;
    At(data_, 2, 2) = cy * cx;
}

void FbxAffineMatrix44::SetRotationRowsQuat(const FbxQuat& rotation)
{
    const double x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
    double n = x * x + y * y + z * z + w * w;
    // Dividing by the squared length lets a quaternion of another length work without normalising
    // it: (0, 0, 1, 1) has n = 2 and s = 1 and gives a first row of (0, 1, 0), a quarter turn
    // about Z. A zero quaternion gives the identity rows.
    double s = n != 0.0 ? 2.0 / n : 0.0;
    At(data_, 0, 0) = 1.0 - s * (y * y + z * z);
    At(data_, 0, 1) = s * (x * y + z * w);
    At(data_, 0, 2) = s * (x * z - y * w);
    At(data_, 1, 0) = s * (x * y - z * w);
    At(data_, 1, 1) = 1.0 - s * (x * x + z * z);
    At(data_, 1, 2) = s * (y * z + x * w);
    At(data_, 2, 0) = s * (x * z + y * w);
    At(data_, 2, 1) = s * (y * z - x * w);
    At(data_, 2, 2) = 1.0 - s * (x * x + y * y);
}

// Undoes SetRotationRows and expects rows without scale. h is the size of the cosine of Y; since
// it is not negative, Y comes out between -90 and 90 degrees.
FbxVec4 FbxAffineMatrix44::EulerFromRows() const
{
    double h = std::sqrt(At(data_, 0, 0) * At(data_, 0, 0) + At(data_, 0, 1) * At(data_, 0, 1));
    double x, z;
    if (h > gEulerThreshold) {
        // Both arguments carry the same cosine of Y as a factor, which cancels in the quotient but
        // leaves too little to work with when h is near zero.
        x = std::atan2(At(data_, 1, 2), At(data_, 2, 2));
        z = std::atan2(At(data_, 0, 1), At(data_, 0, 0));
    } else {
        // Gimbal lock (Y near ±90°): X and Z turn about the same axis; put it all in X.
        x = std::atan2(-At(data_, 2, 1), At(data_, 1, 1));
        z = 0.0;
    }
    double y = std::atan2(-At(data_, 0, 2), h);
    return FbxVec4(x * kRadToDeg, y * kRadToDeg, z * kRadToDeg, 0.0);
}

// Needs orthonormal rows that do not mirror. For these the trace plus 1 is four times the square
// of w, so r is twice w: the identity has trace 3, r = 2 and w = 1.
FbxQuat FbxAffineMatrix44::QuatFromRows() const
{
    double trace = At(data_, 0, 0) + At(data_, 1, 1) + At(data_, 2, 2);
    if (trace > 0.0) {
        double r = std::sqrt(trace + 1.0);
        double f = 0.5 / r;
        return FbxQuat((At(data_, 1, 2) - At(data_, 2, 1)) * f, (At(data_, 2, 0) - At(data_, 0, 2)) * f,
                       (At(data_, 0, 1) - At(data_, 1, 0)) * f, r * 0.5);
    }
    // Start from the largest diagonal element to keep the square root well away from zero.
    int i = At(data_, 1, 1) > At(data_, 0, 0) ? 1 : 0;
    if (At(data_, 2, 2) > At(data_, i, i))
        i = 2;
    // j and k follow i cyclically, which keeps the signs of the differences right. A half turn
    // about X has the diagonal 1, -1, -1, so i = 0, r = 2 and the result is (1, 0, 0, 0).
    int j = (i + 1) % 3;
    int k = (j + 1) % 3;
    double r = std::sqrt(At(data_, i, i) - At(data_, j, j) - At(data_, k, k) + 1.0);
    double f = 0.5 / r;
    FbxQuat q;
    q[i] = r * 0.5;
    q[j] = (At(data_, i, j) + At(data_, j, i)) * f;
    q[k] = (At(data_, i, k) + At(data_, k, i)) * f;
    q[3] = (At(data_, j, k) - At(data_, k, j)) * f;
    return q;
}

// The angles are given in the sequence of the turns, not by axis: angles[0] belongs to the first
// axis of the order. For X, Y, Z the formulas are those of SetRotationRows.
void FbxAffineMatrix44::SetRotationOrdered(const FbxVec4& angles, int order)
{
    const RotationOrderTable::Entry& entry = RotationOrderTable::Get(order);
    const int i = entry.axes[0], j = entry.axes[1], k = entry.axes[2];
    double a0 = angles[0] * kDegToRad, a1 = angles[1] * kDegToRad, a2 = angles[2] * kDegToRad;
    // The formulas below assume axes in cyclic sequence. Exchanging two axes reverses the sense of
    // a turn, which negating the angles makes up for.
    if (RotationOrderTable::IsOddParity(order)) {
        a0 = -a0;
        a1 = -a1;
        a2 = -a2;
    }
    double ci = std::cos(a0), si = std::sin(a0);
    double cj = std::cos(a1), sj = std::sin(a1);
    double ch = std::cos(a2), sh = std::sin(a2);
    double cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;

    // Any translation and scaling held before are dropped; the nine assignments then fill the
    // rotation part.
    SetIdentity();
    At(data_, i, i) = cj * ch;
    At(data_, j, i) = sj * sc - cs;
    At(data_, k, i) = sj * cc + ss;
    At(data_, i, j) = cj * sh;
    At(data_, j, j) = sj * ss + cc;
    At(data_, k, j) = sj * cs - sc;
    At(data_, i, k) = -sj;
    At(data_, j, k) = cj * si;
    At(data_, k, k) = cj * ci;
}

// Mirrors SetRotationOrdered, including its sign change and its sequence of angles. Unlike
// GetRotation it does not divide the scaling out, so the rows must be free of uneven scaling.
FbxVec4 FbxAffineMatrix44::GetRotationOrdered(int order) const
{
    const RotationOrderTable::Entry& entry = RotationOrderTable::Get(order);
    const int i = entry.axes[0], j = entry.axes[1], k = entry.axes[2];
    double cy = std::sqrt(At(data_, i, i) * At(data_, i, i) + At(data_, i, j) * At(data_, i, j));
    double a0, a2;
    if (cy > kOrderedGimbalThreshold) {
        a0 = std::atan2(At(data_, j, k), At(data_, k, k));
        a2 = std::atan2(At(data_, i, j), At(data_, i, i));
    } else {
        // The first and third turn share an axis here, so the whole turn is given to the first and
        // the third is set to 0.
        a0 = std::atan2(-At(data_, k, j), At(data_, j, j));
        a2 = 0.0;
    }
    double a1 = std::atan2(-At(data_, i, k), cy);
    FbxVec4 result(a0 * kRadToDeg, a1 * kRadToDeg, a2 * kRadToDeg, 0.0);
    if (RotationOrderTable::IsOddParity(order)) {
        result[0] = -result[0];
        result[1] = -result[1];
        result[2] = -result[2];
    }
    return result;
}

// Writes all 16 elements, so nothing of the former matrix remains, and the last column is 0, 0, 0,
// 1 afterwards.
void FbxAffineMatrix44::Compose(const FbxVec4& translation, const FbxAffineMatrix44& rotation,
                                const FbxVec4& scaling)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            At(data_, r, c) = scaling[r] * At(rotation.data_, r, c);
        At(data_, r, 3) = 0.0;
    }
    PutRow(data_, 3, FbxVec4(translation[0], translation[1], translation[2], 1.0));
}

void FbxAffineMatrix44::RotateBy(const FbxVec4& rotation)
{
    FbxAffineMatrix44 r;
    r.SetRotationRows(rotation);
    MultiplyAssign(r);
}

void FbxAffineMatrix44::ScaleRows(const FbxVec4& scaling)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            At(data_, r, c) *= scaling[r];
}

FbxVec4 FbxAffineMatrix44::TransformPoint(const FbxVec4& point) const
{
    FbxVec4 result;
    // The translation is added whatever point[3] holds, so a direction passed with 0 there is
    // moved as well; that component is just handed through.
    for (int c = 0; c < 3; ++c)
        result[c] = point[0] * At(data_, 0, c) + point[1] * At(data_, 1, c) + point[2] * At(data_, 2, c) +
                    At(data_, 3, c);
    result[3] = point[3];
    return result;
}

// The point goes through o first, then through this matrix. If this one moves by (1, 0, 0) and o
// scales by 2, the point (1, 0, 0) ends at 3, not 4.
FbxAffineMatrix44 FbxAffineMatrix44::Multiply(const FbxAffineMatrix44& o) const
{
    FbxAffineMatrix44 r;
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            double v = At(o.data_, i, 0) * At(data_, 0, k) + At(o.data_, i, 1) * At(data_, 1, k) +
                       At(o.data_, i, 2) * At(data_, 2, k);
            // Only the last row takes on this matrix's translation, because both last columns are
            // taken to be 0, 0, 0, 1 without being read.
            At(r.data_, i, k) = i == 3 ? v + At(data_, 3, k) : v;
        }
        At(r.data_, i, 3) = i == 3 ? 1.0 : 0.0;
    }
    return r;
}

FbxAffineMatrix44 FbxAffineMatrix44::Inverse() const
{
    FbxAffineMatrix44 r;
    double d = Determinant3(data_);
    // Written as a negation so that a NaN determinant also ends here and gives the identity. The
    // limit applies to the volume: a uniform scaling by 0.001 has 1e-9 and is inverted, one by
    // 1e-6 has 1e-18 and is not.
    if (!(d > kMachineEpsilon || d < -kMachineEpsilon))
        return r;

    const double* m = data_;
    double inv = 1.0 / d;
    // Adjugate over the determinant.
    At(r.data_, 0, 0) = (At(m, 1, 1) * At(m, 2, 2) - At(m, 1, 2) * At(m, 2, 1)) * inv;
    At(r.data_, 0, 1) = (At(m, 0, 2) * At(m, 2, 1) - At(m, 0, 1) * At(m, 2, 2)) * inv;
    At(r.data_, 0, 2) = (At(m, 0, 1) * At(m, 1, 2) - At(m, 0, 2) * At(m, 1, 1)) * inv;
    At(r.data_, 1, 0) = (At(m, 1, 2) * At(m, 2, 0) - At(m, 1, 0) * At(m, 2, 2)) * inv;
    At(r.data_, 1, 1) = (At(m, 0, 0) * At(m, 2, 2) - At(m, 0, 2) * At(m, 2, 0)) * inv;
    At(r.data_, 1, 2) = (At(m, 0, 2) * At(m, 1, 0) - At(m, 0, 0) * At(m, 1, 2)) * inv;
    At(r.data_, 2, 0) = (At(m, 1, 0) * At(m, 2, 1) - At(m, 1, 1) * At(m, 2, 0)) * inv;
    At(r.data_, 2, 1) = (At(m, 0, 1) * At(m, 2, 0) - At(m, 0, 0) * At(m, 2, 1)) * inv;
    At(r.data_, 2, 2) = (At(m, 0, 0) * At(m, 1, 1) - At(m, 0, 1) * At(m, 1, 0)) * inv;
    // Uses the inverse rows just computed, so it has to come after them. Scaling by 2 with a
    // translation of 4 along X inverts to 0.5 and -(4 * 0.5) = -2.
    for (int c = 0; c < 3; ++c)
        At(r.data_, 3, c) = -(At(m, 3, 0) * At(r.data_, 0, c) + At(m, 3, 1) * At(r.data_, 1, c) +
                              At(m, 3, 2) * At(r.data_, 2, c));
    return r;
}

// Swaps the full 4×4, so a translation moves into the last column, which Multiply and
// TransformPoint do not read.
FbxAffineMatrix44 FbxAffineMatrix44::Transpose() const
{
    FbxAffineMatrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            At(r.data_, i, k) = At(data_, k, i);
    return r;
}

// Negates the corner too, so the result has -1 there; DecomposeGeneral sets it back to 1 for that
// reason.
FbxAffineMatrix44 FbxAffineMatrix44::Negate() const
{
    FbxAffineMatrix44 r;
    for (int i = 0; i < 16; ++i)
        r.data_[i] = -data_[i];
    return r;
}

// Scales the 3×3 part into a fresh identity, so the result has no translation. ScaleInPlace, in
// contrast, keeps the one it finds.
FbxAffineMatrix44 FbxAffineMatrix44::MulScalar(double s) const
{
    FbxAffineMatrix44 r;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            At(r.data_, i, k) = At(data_, i, k) * s;
    return r;
}

FbxAffineMatrix44 FbxAffineMatrix44::DivScalar(double s) const
{
    FbxAffineMatrix44 r;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            At(r.data_, i, k) = At(data_, i, k) / s;
    return r;
}

FbxAffineMatrix44& FbxAffineMatrix44::ScaleInPlace(double s)
{
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            At(data_, i, k) *= s;
    return *this;
}

// Multiplies by the reciprocal, so the last bits can differ from what DivScalar gives.
FbxAffineMatrix44& FbxAffineMatrix44::DivideInPlace(double s) { return ScaleInPlace(1.0 / s); }

// The given rotation acts before this matrix; the angles returned are those of the combined matrix
// with its scaling divided out.
FbxVec4 FbxAffineMatrix44::MultR(const FbxVec4& rotation) const
{
    FbxAffineMatrix44 r;
    r.SetRotationRows(rotation);
    return Multiply(r).GetRotation();
}

// Reads the quaternion straight from the rows, without the scale removal of GetRotationQuat, so
// the rows have to be orthonormal.
FbxQuat FbxAffineMatrix44::MultQ(const FbxQuat& q) const { return QuatFromRows().Multiply(q); }

FbxVec4 FbxAffineMatrix44::MultS(const FbxVec4& scaling) const
{
    // s starts as the identity, so scaling its rows makes a pure scaling matrix, which acts before
    // this one.
    FbxAffineMatrix44 s;
    s.ScaleRows(scaling);
    return Multiply(s).GetScaling();
}

// Interpolates the rotations alone; the result has no translation and unit scaling, whatever the
// two matrices hold.
FbxAffineMatrix44 FbxAffineMatrix44::Slerp(const FbxAffineMatrix44& o, double t) const
{
    FbxAffineMatrix44 r;
    r.SetRotationRowsQuat(GetRotationQuat().Slerp(o.GetRotationQuat(), t));
    return r;
}

double FbxAffineMatrix44::Determinant() const { return Determinant3(data_); }

// The sign of the triple product of the rows tells whether they mirror. Zero counts as not
// mirroring, so GetScaling keeps a flattened matrix's lengths positive.
bool FbxAffineMatrix44::IsDirect() const
{
    return Row(data_, 0).CrossProduct(Row(data_, 1)).DotProduct(Row(data_, 2)) >= 0.0;
}

// With a tolerance of 0 a matrix built from zero angles does not pass: SetRotationRows stores
// -sin(0), which is -0, where the identity has +0.
bool FbxAffineMatrix44::IsIdentity(double tolerance) const { return Compare16(data_, kIdentity, tolerance) == 0; }

int FbxAffineMatrix44::Compare(const FbxAffineMatrix44& o, double tolerance) const
{
    return Compare16(data_, o.data_, tolerance);
}
