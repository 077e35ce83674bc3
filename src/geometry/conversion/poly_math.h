#pragma once
// Value types and free functions of the polygon tools (triangulator, half-edge mesh, affine
// matrices): points, vectors, unit vectors, lines, planes, intervals and boxes. Plain value
// arithmetic; nothing allocates. Tolerances are absolute and do not scale with the model;
// degenerate input gives a false result or an invalid vector.

#include <cstdint>

// Process-wide tolerances, fixed at start-up.
inline constexpr double PolyEpsilon = 1e-12;
inline constexpr double PolyEpsilonSquared = 1e-24;
inline constexpr double PolyAngleEpsilon = 1.7453292519943297e-07; // 1e-5 degree
extern const double PolyAngleSinSquared;                          // sin² of the above
extern const double PolyAngleCos;                                 // cos of the above

struct Point2d {
    double x = 0.0;
    double y = 0.0;
    void Set(double px, double py)
    {
        x = px;
        y = py;
    }
};

struct Point2f {
    float x = 0.0f;
    float y = 0.0f;
};

struct Vector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Vector3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Vector4 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;
};

// A direction that is normalised on every assignment; valid == false means the zero vector.
struct UnitVector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool valid = false;

    UnitVector3() = default;
    UnitVector3(double px, double py, double pz) { Assign(px, py, pz); }
    explicit UnitVector3(const Vector3& v) { Assign(v.x, v.y, v.z); }
    UnitVector3(const UnitVector3& other) { Assign(other.x, other.y, other.z); }
    UnitVector3& operator=(const UnitVector3& other)
    {
        Assign(other.x, other.y, other.z);
        return *this;
    }

    void Assign(const Vector3& v) { Assign(v.x, v.y, v.z); }
    void Assign(double px, double py, double pz)
    {
        x = px;
        y = py;
        z = pz;
        Normalize();
    }
    bool Normalize();
    Vector3 AsVector() const { return {x, y, z}; }

    // Angle in radians; an invalid operand gives π/2 and false.
    bool Angle(const UnitVector3& other, double* angle) const;
    // atan2(u·axis2, u·axis1), wrapped into [0, 2π) when wrap is set; 0 when invalid.
    double AngleInPlane(const Vector3& axis1, const Vector3& axis2, bool wrap) const;
    // A vector perpendicular to this one, not normalised (zero for an invalid vector).
    Vector3 AnyPerpendicular() const;
    static UnitVector3 Slerp(const UnitVector3& a, const UnitVector3& b, double f);
};

// Direction by Slerp of the normalised vectors, length blended linearly.
Vector3 InterpolateVectors(const Vector3& a, const Vector3& b, double f);

bool UnitVectorsParallel(const UnitVector3& a, const UnitVector3& b, double tolerance);
bool UnitVectorsPerpendicular(const UnitVector3& a, const UnitVector3& b, double tolerance);
// Normalises v in place through UnitVector3; the answer is the valid flag.
bool Vector3Normalize(Vector3* v);

// A line with a unit direction; the same record serves as a plane {origin, normal}.
struct UnitLine3d {
    Vector3 origin;
    UnitVector3 direction;

    static UnitLine3d Through(const Vector3& p0, const Vector3& p1);
    static UnitLine3d FromPointVector(const Vector3& p, const Vector3& d);
};
using Plane3d = UnitLine3d;

// P(t) = origin + t·direction; through two points the segment is t in [0, 1].
struct Line3d {
    Vector3 origin;
    Vector3 direction;
    static Line3d Through(const Vector3& p0, const Vector3& p1);
};

struct Line2d {
    Point2d origin;
    Point2d direction;
    static Line2d Through(const Point2d& p0, const Point2d& p1);
};

// A plane with two in-plane axes.
struct PlaneFrame3d {
    Vector3 origin;
    UnitVector3 normal;
    Vector3 u;
    Vector3 v;

    // v becomes its component along normal × u; with rescale, as long as u.
    void Orthogonalize(bool rescale);
    static PlaneFrame3d FromAxes(const Vector3& origin, const Vector3& u, const Vector3& v, bool rescale);
    static PlaneFrame3d FromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    // Coordinates (s, t) along u and v; each 0 when its axis is shorter than PolyEpsilon.
    Point2d Coordinates(const Vector3& p) const;
    Vector3 PointAt(double s, double t) const;
};

struct Interval {
    double min = 1.0;
    double max = 0.0;
    bool IsUnset() const { return min > max; }
};

struct Box2d {
    double minX = 1.0, minY = 1.0, maxX = 0.0, maxY = 0.0;
    bool IsUnset() const { return minX > maxX; }
    static Box2d AtPoint(const Point2d& p) { return {p.x, p.y, p.x, p.y}; }
    static Box2d Spanning(const Point2d& a, const Point2d& b);
    void Include(const Point2d& p);
    void Union(const Box2d& other);
    void Intersect(const Box2d& other);
    bool Contains(const Point2d& p, double tolerance) const;
    bool Overlaps(const Box2d& other, double tolerance) const;
    Point2d Size() const;
    double Area() const;
    // Euclidean length of the per-axis gaps (0 inside or overlapping, and for an unset box).
    double Distance(const Point2d& p) const;
    double Distance(const Box2d& other) const;
};

struct Box3d {
    double minX = 1.0, minY = 1.0, minZ = 1.0, maxX = 0.0, maxY = 0.0, maxZ = 0.0;
    bool IsUnset() const { return minX > maxX; }
    static Box3d AtPoint(const Vector3& p) { return {p.x, p.y, p.z, p.x, p.y, p.z}; }
    void Include(const Vector3& p);
    void Union(const Box3d& other);
    bool Contains(const Vector3& p, double tolerance) const;
    Vector3 Size() const;
    double Volume() const;
    // Euclidean length of the per-axis gaps (0 inside or overlapping, and for an unset box).
    double Distance(const Vector3& p) const;
    double Distance(const Box3d& other) const;
};

// --- component-wise helpers ---
inline Vector3 Vector3Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 Vector3Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 Vector3Scale(const Vector3& v, double s) { return {s * v.x, s * v.y, s * v.z}; }
inline double Vector3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Vector3Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Vector3LengthSquared(const Vector3& v) { return Vector3Dot(v, v); }
double Vector3Length(const Vector3& v);
double Vector3Distance(const Vector3& a, const Vector3& b);
inline Vector3 Vector3Midpoint(const Vector3& a, const Vector3& b)
{
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}
Vector3 Vector3Average(const Vector3* points, int32_t count);
inline Vector3 Vector3From2d(const Point2d& p) { return {p.x, p.y, 0.0}; }
bool Vector3EqualWithin(const Vector3& a, const Vector3& b, double tolerance);
inline bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline Point2d Vector2Set(double x, double y) { return {x, y}; }
inline Point2d Point2dAdd(const Point2d& a, const Point2d& b) { return {a.x + b.x, a.y + b.y}; }
inline Point2d Point2dSub(const Point2d& a, const Point2d& b) { return {a.x - b.x, a.y - b.y}; }
inline double Point2dDot(const Point2d& a, const Point2d& b) { return a.x * b.x + a.y * b.y; }
inline Point2d Point2dPerpendicular(const Point2d& p) { return {-p.y, p.x}; }
double Point2dLength(const Point2d& p);
double Point2dDistance(const Point2d& a, const Point2d& b);
// Normalises in place; false (unchanged) when shorter than PolyEpsilon.
bool Point2dNormalize(Point2d* p);
bool Point2dEqualWithin(const Point2d& a, const Point2d& b, double tolerance);
inline bool operator==(const Point2d& a, const Point2d& b) { return a.x == b.x && a.y == b.y; }

inline double DegreesToRadians(double d) { return d * 0.017453292519943295; }
inline double RadiansToDegrees(double r) { return r * 57.29577951308232; }

// --- lines and planes ---
// ((p − origin)·d)/|d|², 0 when |d| < PolyEpsilon.
double ProjectionParameter(const Vector3& origin, const Vector3& direction, const Vector3& p);
Vector3 ProjectPointOnLine(const UnitLine3d& line, const Vector3& p);
Vector3 ProjectPointOnPlane(const Plane3d& plane, const Vector3& p);
double DistancePointLine(const UnitLine3d& line, const Vector3& p);
double SignedDistancePointPlane(const Plane3d& plane, const Vector3& p);
Plane3d PlaneThroughPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2);
bool LinesCoincident(const UnitLine3d& a, const UnitLine3d& b);
bool PlanesCoincident(const Plane3d& a, const Plane3d& b);
Vector3 RotateVectorAboutAxis(const Vector3& v, const UnitVector3& axis, double angle);

// The point of line on plane; false (point = line origin) when |direction·normal| < tolerance.
bool IntersectLinePlane(const UnitLine3d& line, const Plane3d& plane, double tolerance, Vector3* point);
// The point of b nearest to a; false (point = a's origin) when |da × db|² < tolerance.
bool ClosestPointBetweenLines(const UnitLine3d& a, const UnitLine3d& b, double tolerance, Vector3* point);
// The line where two planes meet; false (line = p) when they are parallel.
bool IntersectPlanes(const Plane3d& p, const Plane3d& q, UnitLine3d* line);

// The point where three planes meet; false when two of them are parallel.
bool IntersectThreePlanes(const Plane3d& p, const Plane3d& q, const Plane3d& r, Vector3* point);

// Parameters s on a and t on b of the crossing of two 2-D lines; false (both 0) when parallel.
// inRange reports both parameters within [0, 1].
bool IntersectLines2D(const Line2d& a, const Line2d& b, double* s, double* t, bool* inRange);

// Interval of the intersection (per axis for boxes); see the gap rule in the source.
Interval IntersectIntervals(const Interval& a, const Interval& b, double gap);
// Parameters along line.direction where the line crosses the box's faces; unset when it misses.
Interval LineBoxInterval(const Line3d& line, const Box3d& box);
// Ray from origin along direction against segment s0 → s1. hit: p ≥ 0 along the ray, q in
// [0, 1] on the segment. parametersSet is false for a degenerate input or an overlap.
bool IntersectRaySegment2D(const Point2d& origin, const Point2d& direction, const Point2d& s0, const Point2d& s1,
                           double* p, double* q, bool* parametersSet);
// Separating-axis test of a triangle against the box at centre with half extents.
bool TriangleOverlapsBox2f(const Point2f corners[3], const Point2f& centre, const Point2f& halfExtents);
// Does the part [lo, hi] of the line cross the box? An unset box always answers true.
bool LineHitsBox2D(const Point2d& origin, const Point2d& direction, const Box2d& box, double lo, double hi);

// --- predicates of the triangulator ---
// 1: p left of a → b (a, b, p counter-clockwise), 2: right, 0: on the line. The determinant is
// taken from the lexicographically greater end, so swapping a and b gives exactly the opposite.
int Orient2D(const Point2d& p, const Point2d& a, const Point2d& b);
// 1 inside or on the border; 2, 3, 4 outside edge q0→q1, q1→q2, q2→q0; −1 for a flat triangle.
int PointInTriangle2D(const Point2d& p, const Point2d& q0, const Point2d& q1, const Point2d& q2,
                      bool counterClockwise);
// The third point lies within x times the longest side from that side's line (or two points
// coincide within x).
bool PointsCollinear(const Vector3& p0, const Vector3& p1, const Vector3& p2, double x);
// Real roots of a·t² + b·t + c, smaller first; returns their count (0, 1 or 2).
int SolveQuadratic(double a, double b, double c, double roots[2]);
// Outcode class of segment PQ against box: 0 both beyond one side, 1 both inside, 2 one inside,
// 3 across two opposite sides, 4 otherwise.
int SegmentBoxClass(const Point2d& p, const Point2d& q, const Box2d& box);
// Does segment A0A1 meet segment B0B1? parameter is along A (−1 when no hit); pointFlag marks an
// overlap that shrinks to one point within tol (then point holds it).
bool SegmentIntersect2D(const Point2d& a0, const Point2d& a1, const Point2d& b0, const Point2d& b1, double tol,
                        double* parameter, Vector3* point, bool* pointFlag);
