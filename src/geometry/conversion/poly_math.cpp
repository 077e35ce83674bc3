/*
 * Works out projections, intersections, overlaps and side tests on vectors, lines, planes,
 * intervals and boxes. Directions pass through UnitVector3, whose valid flag is false for one too
 * short to use; its components are then zero, so dot products with it vanish and line and plane
 * cuts report failure. The 3D routines build on each other: three planes reduce to a line and a
 * plane, and the 2D segment test lifts its input to 3D lines. Many thresholds read !(x >= limit)
 * so that NaN takes the failure branch too. An unset box counts as unbounded.
 */
#include "geometry/conversion/poly_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// A squared sine can be held against the squared length of the cross product of two unit vectors
// without a square root.
const double PolyAngleSinSquared = std::sin(PolyAngleEpsilon) * std::sin(PolyAngleEpsilon);
// Unit vectors whose dot product reaches this in size lie within PolyAngleEpsilon of parallel.
const double PolyAngleCos = std::cos(PolyAngleEpsilon);

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
double ClampedAcos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }
} // namespace

// --- unit vectors ---

bool UnitVector3::Normalize()
{
    const double s = x * x + y * y + z * z;
    // NaN fails the comparison and ends up invalid, as it should.
    if (s > PolyEpsilonSquared) {
        const double k = 1.0 / std::sqrt(s);
        x *= k;
        y *= k;
        z *= k;
        valid = true;
    } else {
        // Clearing the components means that code which doesn't test valid works with a zero
        // vector, not with a stale direction.
        x = y = z = 0.0;
        valid = false;
    }
    return valid;
}

// The angle is written in either case: with an invalid vector it is a quarter turn and the result
// is false.
bool UnitVector3::Angle(const UnitVector3& other, double* angle) const
{
    if (!valid || !other.valid) {
        *angle = kHalfPi;
        return false;
    }
    *angle = ClampedAcos(x * other.x + y * other.y + z * other.z);
    return true;
}

// atan2 takes the components along axis2 and axis1, so these should be perpendicular and equally
// long for a true angle. Without wrap the result runs from -π to π; wrap lifts negative values by
// a full turn, so -π/2 becomes 3π/2.
double UnitVector3::AngleInPlane(const Vector3& axis1, const Vector3& axis2, bool wrap) const
{
    if (!valid)
        return 0.0;
    const Vector3 u = AsVector();
    double angle = std::atan2(Vector3Dot(u, axis2), Vector3Dot(u, axis1));
    if (wrap && angle < 0.0)
        angle += kTwoPi;
    return angle;
}

// The result is perpendicular but not of unit length. For u along (1, 1, 1) the plain rotation
// would equal u and the cross product would vanish; the flip points h along (-1, 1, 1) instead.
Vector3 UnitVector3::AnyPerpendicular() const
{
    // h is a rotated copy of u with one sign flip where needed, so it is never parallel to u.
    const double zz = (x * y > 0.0 && z * y > 0.0) ? -z : z;
    const Vector3 h{zz, x, y};
    return Vector3Cross(h, AsVector());
}

// Turns a towards b by the fraction f of the angle between them, about their common perpendicular.
// If either is invalid, a comes back unchanged.
UnitVector3 UnitVector3::Slerp(const UnitVector3& a, const UnitVector3& b, double f)
{
    if (!a.valid || !b.valid)
        return a;
    UnitVector3 axis(Vector3Cross(a.AsVector(), b.AsVector()));
    const double theta = ClampedAcos(Vector3Dot(a.AsVector(), b.AsVector()));
    // No axis means the two are parallel. Up to a quarter turn they point the same way and a is
    // the answer; otherwise they are opposite, and any perpendicular can serve as the axis of the
    // half turn.
    if (!axis.valid) {
        if (theta <= kHalfPi)
            return a;
        axis.Assign(a.AnyPerpendicular());
    }
    return UnitVector3(RotateVectorAboutAxis(a.AsVector(), axis, f * theta));
}

// Direction and length are blended apart: halfway between vectors of length 2 and 4 at right
// angles the result is 3 long, where a straight blend would give about 2.24.
Vector3 InterpolateVectors(const Vector3& a, const Vector3& b, double f)
{
    const double length = (1.0 - f) * Vector3Length(a) + f * Vector3Length(b);
    return Vector3Scale(UnitVector3::Slerp(UnitVector3(a), UnitVector3(b), f).AsVector(), length);
}

// The tolerance is a lower bound on the cosine, so a larger value is stricter. The absolute value
// lets opposite directions count as parallel.
bool UnitVectorsParallel(const UnitVector3& a, const UnitVector3& b, double tolerance)
{
    return a.valid && b.valid && std::fabs(Vector3Dot(a.AsVector(), b.AsVector())) >= tolerance;
}

// Here the tolerance is an upper bound on the cosine, so a smaller value is stricter. An invalid
// vector is neither parallel nor perpendicular to anything.
bool UnitVectorsPerpendicular(const UnitVector3& a, const UnitVector3& b, double tolerance)
{
    return a.valid && b.valid && std::fabs(Vector3Dot(a.AsVector(), b.AsVector())) <= tolerance;
}

// A vector too short to normalize is overwritten with zero, whereas Point2dNormalize leaves such
// input as it was.
bool Vector3Normalize(Vector3* v)
{
    const UnitVector3 u(*v);
    *v = u.AsVector();
    return u.valid;
}

// --- component-wise ---

double Vector3Length(const Vector3& v) { return std::sqrt(Vector3LengthSquared(v)); }

double Vector3Distance(const Vector3& a, const Vector3& b) { return Vector3Length(Vector3Sub(a, b)); }

Vector3 Vector3Average(const Vector3* points, int32_t count)
{
    Vector3 sum;
    // An empty set must leave before the division by count.
    if (count <= 0)
        return sum;
    for (int32_t i = 0; i < count; ++i)
        sum = Vector3Add(sum, points[i]);
    return Vector3Scale(sum, 1.0 / count);
}

bool Vector3EqualWithin(const Vector3& a, const Vector3& b, double tolerance)
{
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

double Point2dLength(const Point2d& p) { return std::sqrt(Point2dDot(p, p)); }

double Point2dDistance(const Point2d& a, const Point2d& b) { return Point2dLength(Point2dSub(a, b)); }

bool Point2dNormalize(Point2d* p)
{
    const double length = Point2dLength(*p);
    if (!(length >= PolyEpsilon))
        return false;
    p->x /= length;
    p->y /= length;
    return true;
}

bool Point2dEqualWithin(const Point2d& a, const Point2d& b, double tolerance)
{
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance;
}

// --- lines and planes ---

UnitLine3d UnitLine3d::Through(const Vector3& p0, const Vector3& p1)
{
    return {p0, UnitVector3(Vector3Sub(p1, p0))};
}

UnitLine3d UnitLine3d::FromPointVector(const Vector3& p, const Vector3& d) { return {p, UnitVector3(d)}; }

Line3d Line3d::Through(const Vector3& p0, const Vector3& p1) { return {p0, Vector3Sub(p1, p0)}; }

Line2d Line2d::Through(const Point2d& p0, const Point2d& p1) { return {p0, Point2dSub(p1, p0)}; }

// The result is counted in lengths of direction, 0 at origin and 1 at origin + direction: for
// direction (2, 0, 0), a point 3 further along x gives 1.5. A direction too short to divide by
// gives 0.
double ProjectionParameter(const Vector3& origin, const Vector3& direction, const Vector3& p)
{
    const double lengthSquared = Vector3LengthSquared(direction);
    if (!(std::sqrt(lengthSquared) >= PolyEpsilon))
        return 0.0;
    return Vector3Dot(Vector3Sub(p, origin), direction) / lengthSquared;
}

Vector3 ProjectPointOnLine(const UnitLine3d& line, const Vector3& p)
{
    const Vector3 d = line.direction.AsVector();
    return Vector3Add(line.origin, Vector3Scale(d, Vector3Dot(Vector3Sub(p, line.origin), d)));
}

Vector3 ProjectPointOnPlane(const Plane3d& plane, const Vector3& p)
{
    const Vector3 n = plane.direction.AsVector();
    return Vector3Sub(p, Vector3Scale(n, Vector3Dot(Vector3Sub(p, plane.origin), n)));
}

// Takes from w its part along the line; what is left is the perpendicular offset. This holds only
// for a unit d, as nothing here divides by its length.
double DistancePointLine(const UnitLine3d& line, const Vector3& p)
{
    const Vector3 w = Vector3Sub(p, line.origin);
    const Vector3 d = line.direction.AsVector();
    return Vector3Length(Vector3Sub(w, Vector3Scale(d, Vector3Dot(w, d))));
}

// Positive on the side the normal points to, negative on the other.
double SignedDistancePointPlane(const Plane3d& plane, const Vector3& p)
{
    return Vector3Dot(Vector3Sub(p, plane.origin), plane.direction.AsVector());
}

// The normal follows the right-hand rule over p0, p1, p2, so swapping p1 and p2 flips the sign of
// SignedDistancePointPlane. Collinear points leave it invalid.
Plane3d PlaneThroughPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    return {p0, UnitVector3(Vector3Cross(Vector3Sub(p1, p0), Vector3Sub(p2, p0)))};
}

// Once the directions are parallel, one point of a close to b is enough to match the lines;
// opposite directions match as well.
bool LinesCoincident(const UnitLine3d& a, const UnitLine3d& b)
{
    return UnitVectorsParallel(a.direction, b.direction, PolyAngleCos) && DistancePointLine(b, a.origin) < PolyEpsilon;
}

bool PlanesCoincident(const Plane3d& a, const Plane3d& b)
{
    return UnitVectorsParallel(a.direction, b.direction, PolyAngleCos) &&
           std::fabs(SignedDistancePointPlane(b, a.origin)) < PolyEpsilon;
}

// Splits v into a, along the axis, and b, across it. Only b turns, towards w, which is b a quarter
// turn further on. With the axis along z, (1, 0, 5) turned by π/2 has a = (0, 0, 5) and w = (0, 1,
// 0), which gives (0, 1, 5).
Vector3 RotateVectorAboutAxis(const Vector3& v, const UnitVector3& axis, double angle)
{
    if (!axis.valid)
        return v;
    const Vector3 k = axis.AsVector();
    const Vector3 a = Vector3Scale(k, Vector3Dot(v, k));
    const Vector3 b = Vector3Sub(v, a);
    const Vector3 w = Vector3Cross(k, b);
    return Vector3Add(a, Vector3Add(Vector3Scale(b, std::cos(angle)), Vector3Scale(w, std::sin(angle))));
}

bool IntersectLinePlane(const UnitLine3d& line, const Plane3d& plane, double tolerance, Vector3* point)
{
    const Vector3 n = plane.direction.AsVector();
    const double x = Vector3Dot(line.direction.AsVector(), n);
    // x is the cosine between line and normal. Near zero the line runs along the plane and the
    // division for t would blow up, so the line's origin is handed back with false.
    if (!(std::fabs(x) >= tolerance)) {
        *point = line.origin;
        return false;
    }
    const double t = -(Vector3Dot(n, line.origin) - Vector3Dot(n, plane.origin)) / x;
    *point = Vector3Add(line.origin, Vector3Scale(line.direction.AsVector(), t));
    return true;
}

// The squared length of m is the squared sine of the angle between the lines, so tolerance is
// compared as a squared sine. For skew lines the point lies on b, not on a, so swapping the
// arguments changes the result.
bool ClosestPointBetweenLines(const UnitLine3d& a, const UnitLine3d& b, double tolerance, Vector3* point)
{
    const Vector3 m = Vector3Cross(a.direction.AsVector(), b.direction.AsVector());
    if (!(Vector3LengthSquared(m) >= tolerance)) {
        *point = a.origin;
        return false;
    }
    // The plane holding a and the common perpendicular meets b at b's nearest point.
    const Plane3d plane{a.origin, UnitVector3(Vector3Cross(m, a.direction.AsVector()))};
    return IntersectLinePlane(b, plane, tolerance, point);
}

bool IntersectPlanes(const Plane3d& p, const Plane3d& q, UnitLine3d* line)
{
    const UnitVector3 direction(Vector3Cross(p.direction.AsVector(), q.direction.AsVector()));
    if (!direction.valid) {
        *line = p;
        return false;
    }
    const Vector3 np = p.direction.AsVector();
    const Vector3 nq = q.direction.AsVector();
    // np less its part along nq lies in q and is square to the common line, so walking along it
    // from q.origin reaches that line by the shortest way.
    const Vector3 inQ = Vector3Sub(np, Vector3Scale(nq, Vector3Dot(np, nq)));
    const UnitLine3d towards{q.origin, UnitVector3(inQ)};
    Vector3 origin;
    IntersectLinePlane(towards, p, PolyEpsilonSquared, &origin);
    *line = {origin, direction};
    return true;
}

// Finds the line shared by p and q, then cuts it with r. On failure the point is p.origin if p and
// q are parallel, otherwise the origin of the shared line.
bool IntersectThreePlanes(const Plane3d& p, const Plane3d& q, const Plane3d& r, Vector3* point)
{
    UnitLine3d line;
    if (!IntersectPlanes(p, q, &line)) {
        *point = p.origin;
        return false;
    }
    return IntersectLinePlane(line, r, PolyAngleSinSquared, point);
}

// Makes v perpendicular to u within the plane and leaves u as given. Projecting onto w keeps v on
// its side: with u = (2, 0, 0), v = (1, 3, 0) and the normal along z, v becomes (0, 3, 0), and
// rescale then makes it as long as u, (0, 2, 0).
void PlaneFrame3d::Orthogonalize(bool rescale)
{
    const UnitVector3 w(Vector3Cross(normal.AsVector(), u));
    const Vector3 wv = w.AsVector();
    v = Vector3Scale(wv, Vector3Dot(v, wv));
    if (rescale) {
        const double length = Vector3Length(v);
        // A v of no length can't be rescaled; it stays zero.
        if (length > 0.0)
            v = Vector3Scale(v, Vector3Length(u) / length);
    }
}

PlaneFrame3d PlaneFrame3d::FromAxes(const Vector3& origin, const Vector3& u, const Vector3& v, bool rescale)
{
    PlaneFrame3d frame{origin, UnitVector3(Vector3Cross(u, v)), u, v};
    frame.Orthogonalize(rescale);
    return frame;
}

// u runs from p0 to p1, and v ends up square to it, on p2's side and as long as u. Coordinates
// then gives (0, 0) for p0 and (1, 0) for p1.
PlaneFrame3d PlaneFrame3d::FromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    const Vector3 u = Vector3Sub(p1, p0);
    const Vector3 d = Vector3Sub(p2, p0);
    PlaneFrame3d frame{p0, UnitVector3(Vector3Cross(u, d)), u, d};
    frame.Orthogonalize(true);
    return frame;
}

// Each coordinate is counted in lengths of its axis and worked out alone, which is right only
// while u and v are perpendicular. An offset along the normal drops out, so PointAt restores
// points of the plane only.
Point2d PlaneFrame3d::Coordinates(const Vector3& p) const
{
    const Vector3 w = Vector3Sub(p, origin);
    auto along = [&](const Vector3& axis) {
        const double lengthSquared = Vector3LengthSquared(axis);
        return std::sqrt(lengthSquared) < PolyEpsilon ? 0.0 : Vector3Dot(w, axis) / lengthSquared;
    };
    return {along(u), along(v)};
}

Vector3 PlaneFrame3d::PointAt(double s, double t) const
{
    return Vector3Add(origin, Vector3Add(Vector3Scale(u, s), Vector3Scale(v, t)));
}

// Solves a.origin + s·da = b.origin + t·db by cross products. For a from (0, 0) along (2, 0) and b
// from (1, -1) along (0, 2), e = 4 and w = (-1, 1), so s = t = 0.5. A true result only means that
// the lines are not parallel; inRange tells whether both parameters lie in 0 to 1.
bool IntersectLines2D(const Line2d& a, const Line2d& b, double* s, double* t, bool* inRange)
{
    const Point2d da = a.direction;
    const Point2d db = b.direction;
    const double e = da.x * db.y - db.x * da.y;
    if (!(std::fabs(e) >= PolyEpsilon)) {
        *s = *t = 0.0;
        *inRange = false;
        return false;
    }
    const Point2d w = Point2dSub(a.origin, b.origin);
    *s = (db.x * w.y - db.y * w.x) / e;
    *t = (da.x * w.y - da.y * w.x) / e;
    *inRange = *s >= 0.0 && *s <= 1.0 && *t >= 0.0 && *t <= 1.0;
    return true;
}

// --- intervals and boxes ---

Interval IntersectIntervals(const Interval& a, const Interval& b, double gap)
{
    // An unset interval sets no limit, so the other one is the intersection.
    if (a.IsUnset())
        return b;
    if (b.IsUnset())
        return a;
    const double lo = std::max(a.min, b.min);
    const double hi = std::min(a.max, b.max);
    if (lo <= hi)
        return {lo, hi};
    // The two are disjoint here and lo is above hi. {0, 1} and {3, 4} lie 2 apart: a gap of 2.5
    // gives {1, 3}, while a gap of 2 gives {0, 0}, as the comparison is strict.
    if (gap > lo - hi)
        return {hi, lo}; // the gap between them
    return {0.0, 0.0};
}

// Cuts the line with the planes of the six faces, keeps the cuts that lie on the box, and returns
// the span of their parameters.
Interval LineBoxInterval(const Line3d& line, const Box3d& box)
{
    const UnitLine3d unit{line.origin, UnitVector3(line.direction)};
    const struct {
        Vector3 origin;
        Vector3 normal;
    } faces[6] = {{{0, 0, box.minZ}, {0, 0, 1}}, {{0, 0, box.maxZ}, {0, 0, 1}}, {{box.minX, 0, 0}, {1, 0, 0}},
                  {{box.maxX, 0, 0}, {1, 0, 0}}, {{0, box.minY, 0}, {0, 1, 0}}, {{0, box.maxY, 0}, {0, 1, 0}}};
    int hits = 0;
    Interval result;
    for (const auto& face : faces) {
        Vector3 point;
        if (!IntersectLinePlane(unit, {face.origin, UnitVector3(face.normal)}, PolyAngleSinSquared, &point))
            continue;
        if (!box.Contains(point, PolyEpsilon))
            continue;
        // The cut used a unit direction, but t is counted in lengths of line.direction: from (-1,
        // 0.5, 0.5) along (2, 0, 0), a cube from 0 to 1 gives 0.5 and 1. A line through an edge
        // meets two faces at one t, which min and max absorb.
        const double t = ProjectionParameter(line.origin, line.direction, point);
        if (hits++ == 0) {
            result = {t, t};
        } else {
            result.min = std::min(result.min, t);
            result.max = std::max(result.max, t);
        }
    }
    return hits < 2 ? Interval() : result;
}

// p counts along the ray in lengths of direction, q along the segment from s0 to s1. A true result
// with parametersSet false means that the ray runs along the segment, so no single pair describes
// the meeting. A direction or segment of no length gives false.
bool IntersectRaySegment2D(const Point2d& origin, const Point2d& direction, const Point2d& s0, const Point2d& s1,
                           double* p, double* q, bool* parametersSet)
{
    *p = *q = 0.0;
    *parametersSet = false;
    if (!(Point2dLength(direction) >= PolyEpsilon) || Point2dEqualWithin(s0, s1, PolyEpsilon))
        return false;
    const Point2d e = Point2dSub(s1, s0);
    const Point2d w = Point2dSub(s0, origin);
    const double m = direction.x * e.y - direction.y * e.x;
    if (std::fabs(m) >= PolyEpsilon) {
        *p = (w.x * e.y - w.y * e.x) / m;
        *q = (w.x * direction.y - w.y * direction.x) / m;
        *parametersSet = true;
        return *p >= 0.0 && *q >= 0.0 && *q <= 1.0;
    }
    // Ray and segment are parallel from here on; this cross product tells whether they also share
    // a line.
    const Point2d r = Point2dSub(origin, s0);
    if (std::fabs(r.x * e.y - r.y * e.x) >= PolyEpsilon) {
        *parametersSet = true; // parallel, apart
        return false;
    }
    const double dd = Point2dDot(direction, direction);
    const double u = Point2dDot(Point2dSub(s0, origin), direction) / dd;
    const double v = Point2dDot(Point2dSub(s1, origin), direction) / dd;
    // u and v place both ends of the segment on the ray's line. An end at the ray's origin can
    // come out slightly negative, so the two touching cases must be tried before the test for a
    // segment wholly behind the ray.
    const bool uZero = std::fabs(u) < PolyEpsilon;
    const bool vZero = std::fabs(v) < PolyEpsilon;
    if (uZero && v < 0.0) {
        *parametersSet = true;
        return true; // p = 0, q = 0
    }
    if (vZero && u < 0.0) {
        *q = 1.0;
        *parametersSet = true;
        return true;
    }
    if (u < 0.0 && v < 0.0) {
        *parametersSet = true;
        return false;
    }
    return true; // an overlap: no single parameter
}

// Separating-axis test: the shapes are apart exactly when their projections are apart on a box
// axis or on the normal of a triangle edge. With the box centre moved to zero the box projects
// symmetrically, so one radius describes it. Touching counts as overlap.
bool TriangleOverlapsBox2f(const Point2f corners[3], const Point2f& centre, const Point2f& halfExtents)
{
    Point2f c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = {corners[i].x - centre.x, corners[i].y - centre.y};
    auto separated = [&](float nx, float ny, float radius) {
        float lo = c[0].x * nx + c[0].y * ny;
        float hi = lo;
        for (int i = 1; i < 3; ++i) {
            const float d = c[i].x * nx + c[i].y * ny;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        return lo > radius || hi < -radius;
    };
    if (separated(1, 0, halfExtents.x) || separated(0, 1, halfExtents.y))
        return false;
    for (int i = 0; i < 3; ++i) {
        const Point2f& a = c[i];
        const Point2f& b = c[(i + 1) % 3];
        // The normal keeps the length of the edge; the radius grows by the same factor, so no
        // square root is needed. An edge of no length compares 0 with 0 and separates nothing.
        const float nx = -(b.y - a.y);
        const float ny = b.x - a.x;
        if (separated(nx, ny, std::fabs(nx) * halfExtents.x + std::fabs(ny) * halfExtents.y))
            return false;
    }
    return true;
}

// Clips the line to the x range of the box, then to the y range; entry and exit bound the part
// inside both. From (0, 0) along (1, 0), a box with x from 2 to 4 and y from -1 to 1 gives entry 2
// and exit 4, so lo = 0, hi = 3 is a hit, while hi = 2 only touches and is a miss.
bool LineHitsBox2D(const Point2d& origin, const Point2d& direction, const Box2d& box, double lo, double hi)
{
    if (box.IsUnset())
        return true;
    double entry = -std::numeric_limits<double>::infinity();
    double exit = std::numeric_limits<double>::infinity();
    const double o[2] = {origin.x, origin.y};
    const double d[2] = {direction.x, direction.y};
    const double mins[2] = {box.minX, box.minY};
    const double maxs[2] = {box.maxX, box.maxY};
    for (int axis = 0; axis < 2; ++axis) {
        if (!(std::fabs(d[axis]) >= PolyEpsilon)) {
            // Parallel to the slab: the line stays on one side of it, so outside means a miss.
            if (o[axis] < mins[axis] || o[axis] > maxs[axis])
                return false;
            continue;
        }
        const double inverse = 1.0 / d[axis];
        double near = (mins[axis] - o[axis]) * inverse;
        double far = (maxs[axis] - o[axis]) * inverse;
        // Going in the negative direction, the line meets the max side first.
        if (inverse < 0.0)
            std::swap(near, far);
        entry = std::max(entry, near);
        exit = std::min(exit, far);
        if (entry > exit)
            return false;
    }
    return hi > entry && lo < exit;
}

// Starts from a point box because Include leaves an unset box as it is.
Box2d Box2d::Spanning(const Point2d& a, const Point2d& b)
{
    Box2d box = AtPoint(a);
    box.Include(b);
    return box;
}

// An unset box already contains every point, so adding one must not shrink it to something
// bounded.
void Box2d::Include(const Point2d& p)
{
    if (IsUnset())
        return;
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

// If either box is unset the union is unset too, since nothing bounds it. Intersect goes the other
// way and returns the bounded box.
void Box2d::Union(const Box2d& other)
{
    if (IsUnset())
        return;
    if (other.IsUnset()) {
        *this = Box2d();
        return;
    }
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
}

void Box2d::Intersect(const Box2d& other)
{
    if (other.IsUnset())
        return;
    if (IsUnset()) {
        *this = other;
        return;
    }
    minX = std::max(minX, other.minX);
    minY = std::max(minY, other.minY);
    maxX = std::min(maxX, other.maxX);
    maxY = std::min(maxY, other.maxY);
}

bool Box2d::Contains(const Point2d& p, double tolerance) const
{
    if (IsUnset())
        return true;
    return p.x >= minX - tolerance && p.x <= maxX + tolerance && p.y >= minY - tolerance && p.y <= maxY + tolerance;
}

// The comparisons are strict, unlike those in Contains: at tolerance 0, boxes with x from 0 to 1
// and from 1 to 2 do not overlap.
bool Box2d::Overlaps(const Box2d& other, double tolerance) const
{
    if (IsUnset() || other.IsUnset())
        return true;
    return other.maxX > minX - tolerance && other.minX < maxX + tolerance && other.maxY > minY - tolerance &&
           other.minY < maxY + tolerance;
}

// Negative sizes mark an unset box; bounds in proper order can't produce them.
Point2d Box2d::Size() const
{
    if (IsUnset())
        return {-1.0, -1.0};
    return {maxX - minX, maxY - minY};
}

double Box2d::Area() const
{
    if (IsUnset())
        return -1.0;
    return (maxX - minX) * (maxY - minY);
}

void Box3d::Include(const Vector3& p)
{
    if (IsUnset())
        return;
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    minZ = std::min(minZ, p.z);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
    maxZ = std::max(maxZ, p.z);
}

void Box3d::Union(const Box3d& other)
{
    if (IsUnset())
        return;
    if (other.IsUnset()) {
        *this = Box3d();
        return;
    }
    // Two opposite corners are enough, as they carry all six bounds of the other box.
    Include({other.minX, other.minY, other.minZ});
    Include({other.maxX, other.maxY, other.maxZ});
}

bool Box3d::Contains(const Vector3& p, double tolerance) const
{
    if (IsUnset())
        return true;
    return p.x >= minX - tolerance && p.x <= maxX + tolerance && p.y >= minY - tolerance &&
           p.y <= maxY + tolerance && p.z >= minZ - tolerance && p.z <= maxZ + tolerance;
}

Vector3 Box3d::Size() const
{
    if (IsUnset())
        return {-1.0, -1.0, -1.0};
    return {maxX - minX, maxY - minY, maxZ - minZ};
}

double Box3d::Volume() const
{
    if (IsUnset())
        return -1.0;
    return (maxX - minX) * (maxY - minY) * (maxZ - minZ);
}

namespace {
// Gap between [lo1, hi1] and [lo2, hi2]; 0 when they overlap.
double Gap(double lo1, double hi1, double lo2, double hi2) { return std::max({lo2 - hi1, lo1 - hi2, 0.0}); }
} // namespace

double Box2d::Distance(const Point2d& p) const
{
    return Distance(AtPoint(p));
}

// The gaps on the axes are the legs of a right triangle: 3 in x and 4 in y give 5. An axis on
// which the boxes overlap adds 0, and an unset box is at distance 0 from everything.
double Box2d::Distance(const Box2d& other) const
{
    if (IsUnset() || other.IsUnset())
        return 0.0;
    return std::hypot(Gap(minX, maxX, other.minX, other.maxX), Gap(minY, maxY, other.minY, other.maxY));
}

double Box3d::Distance(const Vector3& p) const
{
    return Distance(AtPoint(p));
}

double Box3d::Distance(const Box3d& other) const
{
    if (IsUnset() || other.IsUnset())
        return 0.0;
    const double x = Gap(minX, maxX, other.minX, other.maxX);
    const double y = Gap(minY, maxY, other.minY, other.maxY);
    const double z = Gap(minZ, maxZ, other.minZ, other.maxZ);
    return std::sqrt(x * x + y * y + z * z);
}

// --- predicates ---

int Orient2D(const Point2d& p, const Point2d& a, const Point2d& b)
{
    // Tells on which side of the direction a to b the point p lies: 1 left, 2 right, 0 on the
    // line. The determinant starts from the greater end whichever way the edge is given, so
    // triangles sharing an edge compute the same value and get exactly opposite answers. For a =
    // (0, 0), b = (1, 0), p = (0, 1), g is b and d = 1, which gives 1.
    const bool aGreater = a.x > b.x || (a.x == b.x && a.y > b.y);
    const Point2d& g = aGreater ? a : b;
    const Point2d& h = aGreater ? b : a;
    const double d = (h.y - g.y) * (p.x - g.x) - (p.y - g.y) * (h.x - g.x);
    // A NaN determinant reads as "on the line": callers then treat the triangle as flat.
    if (d > 0.0)
        return aGreater ? 2 : 1;
    if (d < 0.0)
        return aGreater ? 1 : 2;
    return 0;
}

// Returns 1 for a point inside or on the border, 2, 3 or 4 for the first edge that has p outside,
// and -1 when all three tests give 0, as in a flat triangle. counterClockwise must match the order
// of the corners, or inside points are reported as outside.
int PointInTriangle2D(const Point2d& p, const Point2d& q0, const Point2d& q1, const Point2d& q2,
                      bool counterClockwise)
{
    const int outside = counterClockwise ? 2 : 1;
    const int o0 = Orient2D(p, q0, q1);
    if (o0 == outside)
        return 2;
    const int o1 = Orient2D(p, q1, q2);
    if (o1 == outside)
        return 3;
    const int o2 = Orient2D(p, q2, q0);
    if (o2 == outside)
        return 4;
    if (o0 == 0 && o1 == 0 && o2 == 0)
        return -1;
    return 1;
}

bool PointsCollinear(const Vector3& p0, const Vector3& p1, const Vector3& p2, double x)
{
    if (Vector3EqualWithin(p0, p1, x) || Vector3EqualWithin(p1, p2, x) || Vector3EqualWithin(p0, p2, x))
        return true;
    const double l01 = Vector3LengthSquared(Vector3Sub(p1, p0));
    const double l12 = Vector3LengthSquared(Vector3Sub(p2, p1));
    const double l02 = Vector3LengthSquared(Vector3Sub(p2, p0));
    const Vector3* s0 = &p0;
    const Vector3* s1 = &p1;
    const Vector3* third = &p2;
    // The longest side becomes the base, so the third point is measured against the best-defined
    // line. The distance allowed is x times the length of that side: 0.01 for x = 0.001 and a side
    // of 10.
    if (l12 > l01 && l12 > l02) {
        s0 = &p1;
        s1 = &p2;
        third = &p0;
    } else if (l02 > l01) {
        s0 = &p0;
        s1 = &p2;
        third = &p1;
    }
    const Vector3 r = Vector3Sub(*s1, *s0);
    const double m = Vector3LengthSquared(r);
    const Vector3 w = Vector3Sub(*third, Vector3Midpoint(*s0, *s1));
    const double wr = Vector3Dot(w, r);
    // distance² = |w|² − (w·r)²/m ≤ x²·m, multiplied through by m.
    return x * x * m * m + wr * wr >= Vector3LengthSquared(w) * m;
}

// Returns how many roots were written, in ascending order. A negligible a leaves a linear equation
// with one root, and then roots[1] is not written; a double root counts as two equal ones.
int SolveQuadratic(double a, double b, double c, double roots[2])
{
    if (!(std::fabs(a) >= PolyEpsilon)) {
        if (!(std::fabs(b) >= PolyEpsilon))
            return 0;
        roots[0] = -c / b;
        return 1;
    }
    const double bh = b / (2.0 * a);
    // d equals b²/4a, so cc is 4ac/b² and 1 - cc is negative exactly when there are no real roots.
    // For t² - 3t + 2, bh = -1.5, d = 2.25, cc = 0.889 and g = 0.333, so r1 = 2 and r2 = 1, stored
    // as 1, 2.
    const double d = bh * a * bh;
    // d is a divisor further down, so a negligible b is solved apart.
    if (!(std::fabs(d) >= PolyEpsilon)) {
        if (!(std::fabs(c) >= PolyEpsilon)) {
            roots[0] = roots[1] = 0.0;
            return 2;
        }
        // a·t² = −c: real roots only when −c/a is positive, whatever the sign of a.
        const double q = -c / a;
        if (!(q > 0.0))
            return 0;
        roots[0] = -std::sqrt(q);
        roots[1] = std::sqrt(q);
        return 2;
    }
    const double cc = c / d;
    if (!(1.0 - cc >= 0.0))
        return 0;
    const double g = std::sqrt(1.0 - cc);
    const double r1 = (-1.0 - g) * bh;
    const double r2 = cc * bh / (-1.0 - g); // avoids the cancellation of (−1 + g)·b′
    roots[0] = std::min(r1, r2);
    roots[1] = std::max(r1, r2);
    return 2;
}

namespace {
// One bit for each side that p lies beyond: 1 and 2 for x, 4 and 8 for y. A point inside or on the
// border gives 0.
int OutCode(const Point2d& p, const Box2d& box)
{
    int code = 0;
    if (p.x < box.minX)
        code |= 1;
    else if (p.x > box.maxX)
        code |= 2;
    if (p.y < box.minY)
        code |= 4;
    else if (p.y > box.maxY)
        code |= 8;
    return code;
}
} // namespace

// Returns 0 if both ends lie beyond the same side, 1 if both are inside, 2 if one is, 3 if the
// segment surely crosses from one side to the opposite one, and 4 if the codes can't decide: it
// may cut a corner or miss the box.
int SegmentBoxClass(const Point2d& p, const Point2d& q, const Box2d& box)
{
    const int cp = OutCode(p, box);
    const int cq = OutCode(q, box);
    if ((cp & cq) != 0)
        return 0;
    if (cp == 0 && cq == 0)
        return 1;
    if (cp == 0 || cq == 0)
        return 2;
    // The ends share no bit and neither is inside, so 3 means one end left and one right, and 12
    // one below and one above, with both ends within the box's range on the other axis.
    if ((cp | cq) == 3 || (cp | cq) == 12)
        return 3;
    return 4;
}

// The parameter counts along a from a0 to a1 and stays -1 when the result is false. It can lie a
// little outside 0 to 1 when the crossing is within tol of an end.
bool SegmentIntersect2D(const Point2d& a0, const Point2d& a1, const Point2d& b0, const Point2d& b1, double tol,
                        double* parameter, Vector3* point, bool* pointFlag)
{
    *parameter = -1.0;
    *pointFlag = false;
    const Vector3 pa0 = Vector3From2d(a0), pa1 = Vector3From2d(a1);
    const Vector3 pb0 = Vector3From2d(b0), pb1 = Vector3From2d(b1);
    const UnitLine3d lineA = UnitLine3d::Through(pa0, pa1);
    const UnitLine3d lineB = UnitLine3d::Through(pb0, pb1);
    if (!lineA.direction.valid || !lineB.direction.valid)
        return false;
    const Vector3 da = Vector3Sub(pa1, pa0);
    const Vector3 db = Vector3Sub(pb1, pb0);

    const double d0 = DistancePointLine(lineA, pb0);
    const double d1 = DistancePointLine(lineA, pb1);
    // Both ends of b are within tol of a's line, so the two count as collinear and b's ends become
    // parameters on a. With a from 0 to 10 and b from 5 to 15 these are 0.5 and 1.5, clipped to g
    // = 0.5 and h = 1.
    if (d0 * d0 < tol * tol && d1 * d1 < tol * tol) {
        const double u0 = ProjectionParameter(pa0, da, pb0);
        const double u1 = ProjectionParameter(pa0, da, pb1);
        const double g = std::max(std::min(u0, u1), 0.0);
        const double h = std::min(std::max(u0, u1), 1.0);
        if (!(h > g))
            return false; // only touching, or apart
        // An overlap this short is reported as a point if its ends also agree within tol; for a
        // longer one the point is left unwritten.
        if (h - g < 0.001) {
            const Vector3 pg = Vector3Add(pa0, Vector3Scale(da, g));
            const Vector3 ph = Vector3Add(pa0, Vector3Scale(da, h));
            if (Vector3EqualWithin(pg, ph, tol)) {
                *pointFlag = true;
                *point = pg;
            }
        }
        *parameter = g;
        return true;
    }

    Vector3 crossing;
    if (!ClosestPointBetweenLines(lineA, lineB, PolyAngleSinSquared, &crossing))
        return false;
    *point = crossing;
    const double f = ProjectionParameter(pa0, da, crossing);
    const double k = ProjectionParameter(pb0, db, crossing);
    // The crossing was found on endless lines. Beyond an end of a segment it passes only if it
    // lies within tol of that end, and each segment is checked with its own parameter.
    auto accepted = [&](double t, const Vector3& start, const Vector3& end) {
        if (t < 0.0)
            return Vector3EqualWithin(crossing, start, tol);
        if (t > 1.0)
            return Vector3EqualWithin(crossing, end, tol);
        return t >= 0.0 && t <= 1.0; // NaN fails here
    };
    if (!accepted(f, pa0, pa1) || !accepted(k, pb0, pb1))
        return false;
    *parameter = f;
    return true;
}
