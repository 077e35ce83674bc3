#pragma once
// Affine3x4: a 3-D affine map of the polygon tools, stored as twelve doubles in column order
// (x axis, y axis, z axis, translation). Products post-multiply: in A × B, B applies first.

#include "geometry/conversion/poly_math.h"

class Affine3x4 {
public:
    // Column-major: m[0..2] x axis, m[3..5] y axis, m[6..8] z axis, m[9..11] translation.
    double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

    static Affine3x4 Identity() { return {}; }
    static Affine3x4 Zero();
    static Affine3x4 UniformScale(double s);
    static Affine3x4 FromFloats(const float values[12]);
    // Four groups of four: x axis, y axis, z axis, translation; the fourth of each is ignored.
    static Affine3x4 FromDoubles16(const double values[16]);
    static Affine3x4 FromColumns(const Vector3& translation, const Vector3& x, const Vector3& y, const Vector3& z);

    double& At(int row, int column) { return m[column * 3 + row]; }
    double At(int row, int column) const { return m[column * 3 + row]; }
    Vector3 Column(int column) const { return {m[column * 3], m[column * 3 + 1], m[column * 3 + 2]}; }
    Vector3 Translation() const { return Column(3); }

    static Affine3x4 Multiply(const Affine3x4& a, const Affine3x4& b);
    void PreMultiply(const Affine3x4& other) { *this = Multiply(other, *this); }
    void PostMultiply(const Affine3x4& other) { *this = Multiply(*this, other); }

    Affine3x4 operator+(const Affine3x4& other) const;
    Affine3x4 operator-(const Affine3x4& other) const;
    Affine3x4 operator*(double s) const;
    bool operator==(const Affine3x4& other) const;
    bool operator!=(const Affine3x4& other) const { return !(*this == other); }
    bool EqualWithin(const Affine3x4& other, double tolerance) const;

    Vector3 ApplyToVector(const Vector3& v) const;
    Vector3 ApplyToPoint(const Vector3& p) const;
    Vector4 ApplyToHomogeneous(const Vector4& p) const;
    UnitLine3d ApplyToLine(const UnitLine3d& line) const;
    Line3d ApplyToLine(const Line3d& line) const;
    Plane3d ApplyToPlane(const Plane3d& plane) const;
    // Origin as a point, normal through the normal matrix, u and v as vectors; v is then made
    // perpendicular to the new normal and u, keeping its own length along that direction.
    PlaneFrame3d ApplyToFrame(const PlaneFrame3d& frame) const;
    Box3d ApplyToBox(const Box3d& box) const;

    void Translate(const Vector3& v);
    void Scale(double s);
    void Scale(double sx, double sy, double sz);
    void RotateX(double angle);
    void RotateY(double angle);
    void RotateZ(double angle);
    void RotateAboutAxis(double angle, const UnitVector3& axis);
    void RotateAboutLine(double angle, const Vector3& point, const UnitVector3& axis);
    // Rotation that turns a onto b; opposite vectors turn by a half-turn about a perpendicular.
    void RotationBetween(const UnitVector3& a, const UnitVector3& b);
    void Mirror(const Vector3& origin, const UnitVector3& normal);

    static Affine3x4 OuterProduct(const Vector3& u, const Vector3& v);
    static Affine3x4 CrossMatrix(const Vector3& v);
    Affine3x4 Transposed() const;

    double Determinant() const;
    // Gauss-Jordan with partial pivoting; false (unchanged) when a pivot is below PolyEpsilon.
    bool Invert();
    Affine3x4 Inverted() const;
    bool InvertByCofactors();
    // Inverse transpose of the 3×3 part with zero translation (the map of normals); false when
    // singular, and then an unchanged copy. negateWhenMirroring flips it for a negative determinant.
    bool NormalMatrix(Affine3x4* result, bool negateWhenMirroring = false) const;
};

// Crossings of line (unit direction) with the cylinder of radius r around axis: their count
// (0, 1 for a tangent, 2) and distances along the line.
int IntersectLineCylinder(const UnitLine3d& line, const UnitLine3d& axis, double radius, double parameters[2]);
