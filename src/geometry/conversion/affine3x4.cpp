/*
 * Implements an affine transform stored as twelve doubles: m[0] to m[8] hold the three columns of
 * the linear part one after another, m[9] to m[11] the translation. Points take both parts,
 * vectors only the linear one, and plane normals go through the inverse transpose from
 * NormalMatrix. Translate, Scale and the axis rotations change the transform in place by
 * multiplying on the right, so the step added last acts first on a point. The line and cylinder
 * test at the end uses a rotation to turn its problem into a flat one.
 */
#include "geometry/conversion/affine3x4.h"

#include <algorithm>
#include <cmath>
#include <utility>

Affine3x4 Affine3x4::Zero()
{
    Affine3x4 a;
    std::fill(a.m, a.m + 12, 0.0);
    return a;
}

Affine3x4 Affine3x4::UniformScale(double s)
{
    Affine3x4 a = Zero();
    a.m[0] = a.m[4] = a.m[8] = s;
    return a;
}

Affine3x4 Affine3x4::FromFloats(const float values[12])
{
    Affine3x4 a;
    for (int i = 0; i < 12; ++i)
        a.m[i] = values[i];
    return a;
}

Affine3x4 Affine3x4::FromDoubles16(const double values[16])
{
    Affine3x4 a;
    // Drops the fourth value of each group (indices 3, 7, 11 and 15); the translation comes from
    // values 12 to 14.
    for (int group = 0; group < 4; ++group)
        for (int i = 0; i < 3; ++i)
            a.m[group * 3 + i] = values[group * 4 + i];
    return a;
}

Affine3x4 Affine3x4::FromColumns(const Vector3& translation, const Vector3& x, const Vector3& y, const Vector3& z)
{
    // The translation is the first parameter but the last stored column.
    const Vector3* columns[4] = {&x, &y, &z, &translation};
    Affine3x4 a;
    for (int c = 0; c < 4; ++c) {
        a.m[c * 3] = columns[c]->x;
        a.m[c * 3 + 1] = columns[c]->y;
        a.m[c * 3 + 2] = columns[c]->z;
    }
    return a;
}

// The product applies b first, then a. With a moving x by 1 and b scaling by 2, x = 3 becomes 7.
Affine3x4 Affine3x4::Multiply(const Affine3x4& a, const Affine3x4& b)
{
    Affine3x4 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.At(row, c) = a.At(row, 0) * b.At(0, c) + a.At(row, 1) * b.At(1, c) + a.At(row, 2) * b.At(2, c);
    const Vector3 t = a.ApplyToPoint(b.Translation());
    r.m[9] = t.x;
    r.m[10] = t.y;
    r.m[11] = t.z;
    return r;
}

Affine3x4 Affine3x4::operator+(const Affine3x4& other) const
{
    Affine3x4 r;
    for (int i = 0; i < 12; ++i)
        r.m[i] = m[i] + other.m[i];
    return r;
}

Affine3x4 Affine3x4::operator-(const Affine3x4& other) const
{
    Affine3x4 r;
    for (int i = 0; i < 12; ++i)
        r.m[i] = m[i] - other.m[i];
    return r;
}

// Entry by entry, translation included, whereas Scale leaves the translation alone.
Affine3x4 Affine3x4::operator*(double s) const
{
    Affine3x4 r;
    for (int i = 0; i < 12; ++i)
        r.m[i] = m[i] * s;
    return r;
}

bool Affine3x4::operator==(const Affine3x4& other) const
{
    for (int i = 0; i < 12; ++i)
        if (!(m[i] == other.m[i]))
            return false;
    return true;
}

bool Affine3x4::EqualWithin(const Affine3x4& other, double tolerance) const
{
    // The bound is strict: with tolerance 0 not even identical transforms pass.
    for (int i = 0; i < 12; ++i)
        if (!(std::fabs(m[i] - other.m[i]) < tolerance))
            return false;
    return true;
}

Vector3 Affine3x4::ApplyToVector(const Vector3& v) const
{
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

Vector3 Affine3x4::ApplyToPoint(const Vector3& p) const { return Vector3Add(ApplyToVector(p), Translation()); }

Vector4 Affine3x4::ApplyToHomogeneous(const Vector4& p) const
{
    // The translation is weighted by w: in full for a point with w = 1, not at all for a direction
    // with w = 0.
    const Vector3 v = Vector3Add(ApplyToVector({p.x, p.y, p.z}), Vector3Scale(Translation(), p.w));
    return {v.x, v.y, v.z, p.w};
}

UnitLine3d Affine3x4::ApplyToLine(const UnitLine3d& line) const
{
    return {ApplyToPoint(line.origin), UnitVector3(ApplyToVector(line.direction.AsVector()))};
}

// The direction keeps its mapped length, so the point at parameter t maps to the point at the same
// t on the new line.
Line3d Affine3x4::ApplyToLine(const Line3d& line) const
{
    return {ApplyToPoint(line.origin), ApplyToVector(line.direction)};
}

Plane3d Affine3x4::ApplyToPlane(const Plane3d& plane) const
{
    // Normals need the inverse transpose. Scaling x by 2 turns the in-plane vector (1, -1, 0) into
    // (2, -1, 0); the normal (1, 1, 0) becomes (0.5, 1, 0), still perpendicular, while the plain
    // matrix would give (2, 1, 0).
    Affine3x4 normals;
    NormalMatrix(&normals);
    return {ApplyToPoint(plane.origin), UnitVector3(normals.ApplyToVector(plane.direction.AsVector()))};
}

PlaneFrame3d Affine3x4::ApplyToFrame(const PlaneFrame3d& frame) const
{
    Affine3x4 normals;
    NormalMatrix(&normals);
    PlaneFrame3d result{ApplyToPoint(frame.origin), UnitVector3(normals.ApplyToVector(frame.normal.AsVector())),
                        ApplyToVector(frame.u), ApplyToVector(frame.v)};
    // u and v map as in-plane vectors, and a non-uniform scale can skew them against each other.
    result.Orthogonalize(false);
    return result;
}

Box3d Affine3x4::ApplyToBox(const Box3d& box) const
{
    if (box.IsUnset())
        return Box3d();
    Box3d result;
    // The bits of corner choose min or max per axis: 5 is maxX, minY, maxZ. The result bounds the
    // mapped corners, so turning a box can enlarge it.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 p{(corner & 1) ? box.maxX : box.minX, (corner & 2) ? box.maxY : box.minY,
                        (corner & 4) ? box.maxZ : box.minZ};
        const Vector3 q = ApplyToPoint(p);
        if (corner == 0)
            result = Box3d::AtPoint(q);
        else
            result.Include(q);
    }
    return result;
}

void Affine3x4::Translate(const Vector3& v)
{
    // v passes through the linear part first: after Scale(2), a translation by 1 moves the result
    // by 2.
    const Vector3 t = Vector3Add(Translation(), ApplyToVector(v));
    m[9] = t.x;
    m[10] = t.y;
    m[11] = t.z;
}

void Affine3x4::Scale(double s)
{
    // Stops before m[9], so the translation is unchanged.
    for (int i = 0; i < 9; ++i)
        m[i] *= s;
}

void Affine3x4::Scale(double sx, double sy, double sz)
{
    const double s[3] = {sx, sy, sz};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            m[c * 3 + row] *= s[c];
}

namespace {
// Columns i and j become c·i + s·j and −s·i + c·j (a post-multiplied plane rotation).
void RotateColumns(Affine3x4& a, int i, int j, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (int row = 0; row < 3; ++row) {
        // Both old values are read before either is written, since each new column needs both.
        const double ci = a.At(row, i);
        const double cj = a.At(row, j);
        a.At(row, i) = c * ci + s * cj;
        a.At(row, j) = -s * ci + c * cj;
    }
}

// Sums c·I, (1 − c)·k·kᵀ and s·K, which needs k to be of unit length. A quarter turn about z takes
// x to y.
Affine3x4 AxisRotation(double angle, const UnitVector3& axis)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double k[3] = {axis.x, axis.y, axis.z};
    // K maps w to k × w.
    const double cross[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    Affine3x4 r = Affine3x4::Zero();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.At(row, col) = (row == col ? c : 0.0) + (1.0 - c) * k[row] * k[col] + s * cross[row][col];
    return r;
}
} // namespace

void Affine3x4::RotateX(double angle) { RotateColumns(*this, 1, 2, angle); }

void Affine3x4::RotateY(double angle)
{
    // About y the x column becomes c·x − s·z: the plane rotation of (z, x).
    RotateColumns(*this, 2, 0, angle);
}

void Affine3x4::RotateZ(double angle) { RotateColumns(*this, 0, 1, angle); }

void Affine3x4::RotateAboutAxis(double angle, const UnitVector3& axis) { PostMultiply(AxisRotation(angle, axis)); }

void Affine3x4::RotateAboutLine(double angle, const Vector3& point, const UnitVector3& axis)
{
    Affine3x4 r = AxisRotation(angle, axis);
    // Chosen so that point stays fixed: R·p + (p − R·p) = p. For a half turn about z through (1,
    // 0, 0) the translation is (2, 0, 0).
    const Vector3 t = Vector3Sub(point, r.ApplyToVector(point));
    r.m[9] = t.x;
    r.m[10] = t.y;
    r.m[11] = t.z;
    PostMultiply(r);
}

void Affine3x4::RotationBetween(const UnitVector3& a, const UnitVector3& b)
{
    UnitVector3 axis(Vector3Cross(a.AsVector(), b.AsVector()));
    // Rounding can push the dot product of unit vectors just past 1, where acos would return NaN.
    double angle = std::acos(std::clamp(Vector3Dot(a.AsVector(), b.AsVector()), -1.0, 1.0));
    // Parallel directions leave no usable cross product. When they agree, nothing needs turning;
    // when they are opposite, a half turn about any perpendicular does it.
    if (!axis.valid) {
        if (!(angle > 1.5707963267948966))
            return;
        axis.Assign(a.AnyPerpendicular());
        angle = DegreesToRadians(180.0);
    }
    RotateAboutAxis(angle, axis);
}

void Affine3x4::Mirror(const Vector3& origin, const UnitVector3& normal)
{
    const double n[3] = {normal.x, normal.y, normal.z};
    Affine3x4 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.At(row, col) = (row == col ? 1.0 : 0.0) - 2.0 * n[row] * n[col];
    // Keeps origin fixed. For a mirror at z = 3 with normal z the translation is 6, so z = 5 goes
    // to 1.
    const Vector3 t = Vector3Sub(origin, r.ApplyToVector(origin));
    r.m[9] = t.x;
    r.m[10] = t.y;
    r.m[11] = t.z;
    PostMultiply(r);
}

// Maps w to u scaled by the dot product of v and w.
Affine3x4 Affine3x4::OuterProduct(const Vector3& u, const Vector3& v)
{
    const double a[3] = {u.x, u.y, u.z};
    const double b[3] = {v.x, v.y, v.z};
    Affine3x4 r = Zero();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.At(row, col) = a[row] * b[col];
    return r;
}

Affine3x4 Affine3x4::CrossMatrix(const Vector3& v)
{
    // w ↦ w × v.
    Affine3x4 r = Zero();
    // The signs are opposite to the K in AxisRotation, because the vector is the right-hand
    // operand here.
    r.At(0, 1) = v.z;
    r.At(0, 2) = -v.y;
    r.At(1, 0) = -v.z;
    r.At(1, 2) = v.x;
    r.At(2, 0) = v.y;
    r.At(2, 1) = -v.x;
    return r;
}

Affine3x4 Affine3x4::Transposed() const
{
    // The translation does not carry over; it stays zero.
    Affine3x4 r = Zero();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.At(row, col) = At(col, row);
    return r;
}

double Affine3x4::Determinant() const
{
    return At(0, 0) * (At(1, 1) * At(2, 2) - At(1, 2) * At(2, 1)) -
           At(0, 1) * (At(1, 0) * At(2, 2) - At(1, 2) * At(2, 0)) +
           At(0, 2) * (At(1, 0) * At(2, 1) - At(1, 1) * At(2, 0));
}

bool Affine3x4::Invert()
{
    // Rows of a are the stored columns (the transpose); inverting it gives the inverse's transpose,
    // which is stored back the same way.
    double a[3][3];
    double inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m[r * 3 + c];
    for (int k = 0; k < 3; ++k) {
        // Takes the largest entry left in the column as pivot, which avoids dividing by a zero on
        // the diagonal and limits rounding error.
        int pivot = k;
        for (int r = k + 1; r < 3; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[pivot][k]))
                pivot = r;
        if (pivot != k) {
            std::swap(a[pivot], a[k]);
            std::swap(inv[pivot], inv[k]);
        }
        const double p = a[k][k];
        // The limit is absolute, so a matrix with tiny entries counts as singular whatever its
        // shape. The negated test refuses a NaN pivot as well.
        if (!(std::fabs(p) >= PolyEpsilon))
            return false; // nothing written yet
        for (int c = 0; c < 3; ++c) {
            a[k][c] /= p;
            inv[k][c] /= p;
        }
        for (int r = 0; r < 3; ++r) {
            if (r == k)
                continue;
            const double f = a[r][k];
            for (int c = 0; c < 3; ++c) {
                a[r][c] -= f * a[k][c];
                inv[r][c] -= f * inv[k][c];
            }
        }
    }
    const Vector3 t = Translation();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r * 3 + c] = inv[r][c];
    // Has to follow the store above, as ApplyToVector must use the inverted linear part. Scale 2
    // with translation 6 becomes scale 0.5 with translation -3.
    const Vector3 nt = Vector3Scale(ApplyToVector(t), -1.0);
    m[9] = nt.x;
    m[10] = nt.y;
    m[11] = nt.z;
    return true;
}

Affine3x4 Affine3x4::Inverted() const
{
    Affine3x4 copy = *this;
    // A singular transform comes back unchanged and without notice; use Invert where the
    // difference matters.
    copy.Invert();
    return copy;
}

bool Affine3x4::InvertByCofactors()
{
    const double det = Determinant();
    // Tests the determinant, not the pivots as Invert does, so the two can disagree: a uniform
    // scale of 0.1 has pivots of 0.1 but a determinant of 0.001.
    if (!(std::fabs(det) >= PolyEpsilon))
        return false;
    Affine3x4 r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Adjugate entry (row, col) is the cofactor of (col, row).
            const int r0 = (col + 1) % 3, r1 = (col + 2) % 3;
            const int c0 = (row + 1) % 3, c1 = (row + 2) % 3;
            // The cyclic indices already carry the cofactor signs. Results go to r because At
            // still reads the old entries.
            r.At(row, col) = (At(r0, c0) * At(r1, c1) - At(r0, c1) * At(r1, c0)) / det;
        }
    }
    const Vector3 t = Vector3Scale(r.ApplyToVector(Translation()), -1.0);
    r.m[9] = t.x;
    r.m[10] = t.y;
    r.m[11] = t.z;
    *this = r;
    return true;
}

bool Affine3x4::NormalMatrix(Affine3x4* result, bool negateWhenMirroring) const
{
    Affine3x4 copy = *this;
    if (!copy.Invert()) {
        *result = copy;
        // The failed Invert left copy as it was, so the result is this transform itself,
        // translation included.
        return false;
    }
    copy = copy.Transposed();
    // A negative determinant means the transform mirrors; it is taken from this transform, not
    // from the copy.
    if (negateWhenMirroring && Determinant() < 0.0)
        copy = copy * -1.0;
    *result = copy;
    return true;
}

int IntersectLineCylinder(const UnitLine3d& line, const UnitLine3d& axis, double radius, double parameters[2])
{
    // Turn the axis onto +z through its origin; the crossing is then a circle problem in x, y.
    Affine3x4 toAxis;
    // The rotation is multiplied onto the starting value of toAxis, which therefore has to be the
    // identity.
    toAxis.RotationBetween(axis.direction, UnitVector3(0, 0, 1));
    // Only rotated, so lengths hold and the roots are parameters on the original line.
    const Vector3 o = toAxis.ApplyToVector(Vector3Sub(line.origin, axis.origin));
    const Vector3 d = toAxis.ApplyToVector(line.direction.AsVector());
    double roots[2];
    // Solves for the points where x² + y² equals radius². With radius 1, o = (-3, 0, 0) and d =
    // (1, 0, 0) this is t² − 6t + 8 = 0, so t is 2 and 4.
    if (SolveQuadratic(d.x * d.x + d.y * d.y, 2.0 * (o.x * d.x + o.y * d.y), o.x * o.x + o.y * o.y - radius * radius,
                       roots) != 2)
        return 0;
    parameters[0] = roots[0];
    // Nearly equal roots count as one touching point; parameters[1] is then not written.
    if (std::fabs(roots[1] - roots[0]) < PolyEpsilon)
        return 1;
    parameters[1] = roots[1];
    return 2;
}
