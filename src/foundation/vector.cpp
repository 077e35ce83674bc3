/*
 * Out-of-line parts of the vector values and the limits clamp. Lengths come from the inline square
 * length, and distances and normalisation build on them. Rotation work goes through a temporary
 * affine matrix: a quaternion is written in and Euler angles are read back. Nothing is shared
 * between calls; each works on its own object and arguments.
 */
#include "foundation/vector.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Bit-for-bit test against +0.0: -0.0 is not zero here.
bool AllPositiveZero(const double* values, int n)
{
    static constexpr double kZeros[4] = {0.0, 0.0, 0.0, 0.0};
    return std::memcmp(values, kZeros, static_cast<size_t>(n) * sizeof(double)) == 0;
}

// Keeps n within the four-element zero table and the caller's own array; a negative n would
// otherwise turn into a huge byte count. With n = 0 nothing is compared and the zero test answers
// true.
int ClampCount(int n, int dimension) { return n < 0 ? 0 : (n > dimension ? dimension : n); }

// NaN fails both comparisons and is cleared with the infinities.
double FiniteOrZero(double v) { return (v <= DBL_MAX && v >= -DBL_MAX) ? v : 0.0; }

// A NaN component makes this false, the opposite of Compare, where a NaN difference is let
// through.
bool Within(const FbxVec4& a, const FbxVec4& b, double tolerance)
{
    return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance &&
           std::fabs(a[2] - b[2]) <= tolerance;
}

} // namespace

double FbxVec4::Length() const { return std::sqrt(SquareLength()); }

double FbxVec4::Distance(const FbxVec4& o) const
{
    FbxVec4 d(data_[0] - o[0], data_[1] - o[1], data_[2] - o[2], 0.0);
    return d.Length();
}

void FbxVec4::Normalize()
{
    double length = Length();
    if (length == 0.0) {
        data_[0] = data_[1] = data_[2] = 0.0;
        return;
    }
    data_[0] /= length;
    data_[1] /= length;
    data_[2] /= length;
}

int FbxVec4::Compare(const FbxVec4& o, double tolerance) const
{
    // Identical NaN bit patterns also count as equal on this path.
    if (tolerance == 0.0)
        return std::memcmp(data_, o.data_, 3 * sizeof(double)) == 0 ? 0 : 1;
    // Written as "exceeds" so that a NaN difference does not count.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(data_[i] - o[i]) > tolerance)
            return 1;
    return 0;
}

bool FbxVec4::IsZero(int n) const { return AllPositiveZero(data_, ClampCount(n, 4)); }

void FbxVec4::ClearNonFinite()
{
    for (int i = 0; i < 3; ++i)
        data_[i] = FiniteOrZero(data_[i]);
}

bool FbxVec4::AlignmentAngles(const FbxVec4& a, const FbxVec4& b, FbxVec4& angles) const
{
    FbxVec4 d1 = a.Sub(*this);
    FbxVec4 d2 = b.Sub(*this);
    d1.Normalize();
    d2.Normalize();

    // Also taken when both points coincide with this one, since both directions then normalise to
    // zero.
    if (Within(d1, d2, 0.001)) {
        angles[0] = angles[1] = angles[2] = 0.0;
        return true;
    }
    if (Within(d1.Add(d2), FbxVec4(), 0.001)) {
        angles[0] = 180.0;
        angles[1] = angles[2] = 0.0;
        return true;
    }

    FbxAffineMatrix44 m;
    m.SetRotationQuat(FbxQuat::FromVectors(d1, d2));
    FbxVec4 euler = m.GetRotation();
    angles[0] = euler[0];
    angles[1] = euler[1];
    angles[2] = euler[2];
    return true;
}

void FbxVec4::SetFromQuatEuler(const FbxQuat& q)
{
    // The row-wise setter and row-wise reader belong together; AlignmentAngles uses the other
    // pair, SetRotationQuat with GetRotation.
    FbxAffineMatrix44 m;
    m.SetRotationRowsQuat(q);
    *this = m.EulerFromRows();
}

double FbxVec2::Length() const { return std::sqrt(SquareLength()); }

double FbxVec2::Distance(const FbxVec2& o) const { return Sub(o).Length(); }

double FbxVec2::Normalize()
{
    // Taken before the divisions, so the caller gets the original length: (3, 4) returns 5 and
    // becomes (0.6, 0.8).
    double length = Length();
    data_[0] /= length;
    data_[1] /= length;
    return length;
}

bool FbxVec2::IsZero(int n) const { return AllPositiveZero(data_, ClampCount(n, 2)); }

void FbxVec2::ClearNonFinite()
{
    data_[0] = FiniteOrZero(data_[0]);
    data_[1] = FiniteOrZero(data_[1]);
}

void FbxLimitsRecord::Assign(const FbxLimitsRecord& other)
{
    if (&other == this)
        return;
    flags = other.flags;
    for (int i = 0; i < 3; ++i) {
        minimum[i] = other.minimum[i];
        maximum[i] = other.maximum[i];
    }
}

FbxVec4 FbxLimitsRecord::Apply(const FbxVec4& v) const
{
    FbxVec4 result(v[0], v[1], v[2]);
    if (!GetAnyMinMax())
        return result;
    for (int axis = 0; axis < 3; ++axis) {
        // Shifting by axis picks the flag: for Z (axis 2) the minimum is 2 << 2 = 8 and the
        // maximum 16 << 2 = 64. With minimum 5 and maximum 3 both active, 1 is raised to 5, then
        // lowered to 3.
        if ((flags & (kMinXBit << axis)) != 0 && result[axis] < minimum[axis])
            result[axis] = minimum[axis];
        if ((flags & (kMaxXBit << axis)) != 0 && result[axis] > maximum[axis])
            result[axis] = maximum[axis];
    }
    return result;
}
