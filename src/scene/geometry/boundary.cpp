/*
 * Manages a loop of 2D NURBS curves and answers geometric questions about it. The curves are not
 * stored in a member: they are the FbxNurbsCurve sources of the root property, found again by a
 * class filter on each GetCurve call. The tests for orientation, containment and an interior point
 * work on the control polygons, not on evaluated curve points. ComputeInteriorPoint relies on
 * IsPointInside, which in turn counts crossings with SegmentsIntersect. Those tests do not call
 * IsValid themselves.
 */
#include "scene/geometry/boundary.h"

#include "object/object_filter.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/property_table_builder.h"

#include <algorithm>
#include <cmath>

FBX_OBJECT_IMPLEMENT(FbxBoundary);

namespace {

// A table of one row; the four zeros make the property start as false.
const FbxPropertyRow kOuterBoundary = {"OuterBoundary", -1, FbxDataTypeIndex::Bool, FbxPropertyDefaultKind::Bool,
                                       {0, 0, 0, 0}, nullptr, FbxPropertyFlags::FlagClassDefined, nullptr};

constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52

bool SameDirection(double ax, double ay, double bx, double by)
{
    return ax == bx && ay == by;
}

// Whether segments P0-P1 and Q0-Q1 (X, Y) cross: not parallel, and the crossing of their lines
// lies inside both segments' X and Y ranges.
bool SegmentsIntersect(const FbxVec4& p0, const FbxVec4& p1, const FbxVec4& q0, const FbxVec4& q1)
{
    double dpx = p1[0] - p0[0], dpy = p1[1] - p0[1];
    double dqx = q1[0] - q0[0], dqy = q1[1] - q0[1];
    const double lp = std::sqrt(dpx * dpx + dpy * dpy), lq = std::sqrt(dqx * dqx + dqy * dqy);
    if (lp == 0.0 || lq == 0.0)
        return false;
    // Unit directions make the parallel test independent of length: (0,0)-(1,0) and (5,1)-(2,1)
    // become (1,0) and (-1,0), which match once the sign is turned. Zero-length segments have left
    // already, so the divisions are defined.
    dpx /= lp, dpy /= lp, dqx /= lq, dqy /= lq;
    if (SameDirection(dpx, dpy, dqx, dqy) || SameDirection(dpx, dpy, -dqx, -dqy))
        return false;
    // A vertical line has no finite slope, so it is singled out here and its X is used directly in
    // the branches below.
    const bool pVertical = std::fabs(p1[0] - p0[0]) <= kEpsilon;
    const bool qVertical = std::fabs(q1[0] - q0[0]) <= kEpsilon;
    double x, y;
    if (pVertical && qVertical) {
        return false;
    } else if (pVertical) {
        x = p0[0];
        y = q0[1] + (x - q0[0]) * (q1[1] - q0[1]) / (q1[0] - q0[0]);
    } else if (qVertical) {
        x = q0[0];
        y = p0[1] + (x - p0[0]) * (p1[1] - p0[1]) / (p1[0] - p0[0]);
    } else {
        const double mp = (p1[1] - p0[1]) / (p1[0] - p0[0]);
        const double mq = (q1[1] - q0[1]) / (q1[0] - q0[0]);
        if (mp == mq)
            return false;
        // Equates the two lines y = p0y + mp(x - p0x) and y = q0y + mq(x - q0x). For (0,0)-(2,2)
        // and (0,2)-(2,0) the slopes are 1 and -1, so x = 2 / 2 = 1 and y = 1.
        x = (q0[1] - p0[1] + mp * p0[0] - mq * q0[0]) / (mp - mq);
        y = p0[1] + mp * (x - p0[0]);
    }
    // The bounds are inclusive, so segments that only touch at an end point count as crossing.
    auto within = [](double v, double a, double b) { return v >= std::min(a, b) && v <= std::max(a, b); };
    return within(x, p0[0], p1[0]) && within(y, p0[1], p1[1]) && within(x, q0[0], q1[0]) && within(y, q0[1], q1[1]);
}

} // namespace

void FbxBoundary::ConstructProperties(bool forTemplate)
{
    ParentClass::ConstructProperties(forTemplate);
    // One row needs no refs array: the builder writes the reference straight into the member.
    FbxBuildProperties(this, &kOuterBoundary, 1, forTemplate, &outerBoundary);
}

FbxObject& FbxBoundary::Copy(const FbxObject& source)
{
    // The self test has to come before ClearCurves, which would otherwise dispose of the curves of
    // the very object being copied.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    ClearCurves();
    ParentClass::Copy(source);
    return *this;
}

bool FbxBoundary::AddCurve(FbxNurbsCurve* curve)
{
    return curve && RootProperty().LinkSource(curve);
}

int32_t FbxBoundary::GetCurveCount() const
{
    return RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxNurbsCurve::ClassId));
}

FbxNurbsCurve* FbxBoundary::GetCurve(int32_t index) const
{
    return static_cast<FbxNurbsCurve*>(
        RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxNurbsCurve::ClassId), index));
}

void FbxBoundary::ClearCurves()
{
    // Counting down keeps the lower indexes valid while curves drop out of the source list.
    for (int32_t i = GetCurveCount() - 1; i >= 0; --i)
        if (FbxNurbsCurve* curve = GetCurve(i))
            curve->Dispose();
}

// The clones are added after the curves already connected; nothing is cleared first. A clone that
// is null or not a curve is skipped, and the rest are still copied.
void FbxBoundary::CopyCurves(const FbxBoundary& other)
{
    for (int32_t i = 0; i < other.GetCurveCount(); ++i) {
        FbxObject* clone = other.GetCurve(i)->Clone(FbxCloneReference, nullptr);
        if (clone && clone->Is<FbxNurbsCurve>())
            AddCurve(static_cast<FbxNurbsCurve*>(clone));
    }
}

bool FbxBoundary::IsValid(bool checkContinuity) const
{
    const int32_t n = GetCurveCount();
    if (n == 0)
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (GetCurve(i)->GetDimension() != 2)
            return false;
    // A single curve must close on itself, so any form but Open passes, and checkContinuity plays
    // no part.
    if (n == 1)
        return GetCurve(0)->GetForm() != FbxNurbsCurve::Open;
    for (int32_t i = 0; i < n; ++i)
        if (GetCurve(i)->GetForm() != FbxNurbsCurve::Open)
            return false;
    if (!checkContinuity)
        return true;
    for (int32_t i = 0; i < n; ++i) {
        const FbxNurbsCurve* a = GetCurve(i);
        // The modulo pairs the last curve with the first, so the closing joint is checked too:
        // with three curves the pairs are 0-1, 1-2 and 2-0.
        const FbxNurbsCurve* b = GetCurve((i + 1) % n);
        // Only a clamped curve is sure to begin and end at its outer control points, so a joint
        // with an unclamped one cannot be judged from them.
        if (!a->IsClamped() || !b->IsClamped())
            continue;
        if (a->GetControlPointsCount() == 0 || b->GetControlPointsCount() == 0)
            return false;
        const FbxVec4& end = a->GetControlPoints()[a->GetControlPointsCount() - 1];
        const FbxVec4& start = b->GetControlPoints()[0];
        // The match is exact, without tolerance, and covers all four components. A NaN equals
        // nothing and therefore fails the joint.
        for (int c = 0; c < 4; ++c)
            if (!(end[c] == start[c]))
                return false;
    }
    return true;
}

// Takes the point with the largest X, which is an extreme point of the loop, and reads the turn
// there from its neighbours. The control points of all curves are joined in connection order
// first.
bool FbxBoundary::IsCounterClockwise() const
{
    FbxDynArray<FbxVec4> points;
    for (int32_t i = 0; i < GetCurveCount(); ++i) {
        const FbxNurbsCurve* curve = GetCurve(i);
        if (!points.Append(curve->GetControlPoints(), curve->GetControlPointsCount()))
            return false;
    }
    const int32_t n = points.GetCount();
    if (n == 0)
        return false;
    int32_t d = 0;
    for (int32_t i = 1; i < n; ++i)
        if (points[i][0] > points[d][0])
            d = i;
    const double dx = points[d][0];
    // Neighbours with the same X as the extreme point are stepped over, backwards for f and
    // forwards for g, so that a vertical edge or a repeated joint point does not hide the turn.
    // The moved counter ends the search when all points share one X.
    int32_t f = (d + n - 1) % n;
    int32_t g = (d + 1) % n;
    for (int32_t moved = 0; moved < n && points[f][0] == dx; ++moved)
        f = (f + n - 1) % n;
    for (int32_t moved = 0; moved < n && points[g][0] == dx; ++moved)
        g = (g + 1) % n;
    if (points[f][0] == dx && points[g][0] == dx)
        return false;
    const FbxVec4 a = points[f] - points[d];
    const FbxVec4 b = points[g] - points[d];
    // Around the square (0,0), (1,0), (1,1), (0,1), d is (1,0), f is (0,0) and g skips (1,1) to
    // reach (0,1). Then a = (-1,0), b = (-1,1) and the cross product is -1, so the answer is true.
    return a[0] * b[1] - a[1] * b[0] <= 0.0;
}

bool FbxBoundary::IsPointInside(const FbxVec4& point) const
{
    int32_t crossings = 0;
    for (int32_t i = 0; i < GetCurveCount(); ++i) {
        const FbxNurbsCurve* curve = GetCurve(i);
        const FbxVec4* p = curve->GetControlPoints();
        for (int32_t j = 0; j + 1 < curve->GetControlPointsCount(); ++j) {
            const FbxVec4& a = p[j];
            const FbxVec4& b = p[j + 1];
            // The ray is cut one unit above the highest Y involved, which is enough to pass the
            // edge. From (0.5,0.5) the edge (0,1)-(1,1) gives a top of Y 2 and is crossed at Y 1.
            const FbxVec4 top(point[0], std::max({a[1], b[1], point[1]}) + 1.0, 0.0, 0.0);
            // An edge lying along the ray is parallel to it and SegmentsIntersect would reject it,
            // so it is counted here when the point's Y falls within it.
            const bool alongRay = std::fabs(a[0] - point[0]) <= kEpsilon && std::fabs(b[0] - point[0]) <= kEpsilon &&
                                  point[1] >= std::min(a[1], b[1]) && point[1] <= std::max(a[1], b[1]);
            if (alongRay || SegmentsIntersect(point, top, a, b))
                ++crossings;
        }
    }
    return crossings % 2 == 1;
}

FbxVec4 FbxBoundary::ComputeInteriorPoint() const
{
    const int32_t n = GetCurveCount();
    if (n == 0)
        return FbxVec4(0, 0, 0, 0);
    const FbxNurbsCurve* first = GetCurve(0);
    const FbxNurbsCurve* last = GetCurve(n - 1);
    const int32_t lastCount = last->GetControlPointsCount();
    // Without two points at each end there are no tangents to work from, so the first control
    // point itself is the answer, or zero when there is none.
    if (first->GetControlPointsCount() < 2 || lastCount < 2)
        return first->GetControlPointsCount() > 0 ? first->GetControlPoints()[0] : FbxVec4(0, 0, 0, 0);
    const FbxVec4 origin = first->GetControlPoints()[0];
    auto unit = [](double x, double y) {
        const double l = std::sqrt(x * x + y * y);
        return l > 0.0 ? FbxVec4(x / l, y / l, 0.0, 0.0) : FbxVec4(0.0, 0.0, 0.0, 0.0);
    };
    const FbxVec4& a1 = first->GetControlPoints()[1];
    const FbxVec4& b0 = last->GetControlPoints()[lastCount - 1];
    const FbxVec4& b1 = last->GetControlPoints()[lastCount - 2];
    const FbxVec4 a = unit(a1[0] - origin[0], a1[1] - origin[1]);
    FbxVec4 b = unit(b1[0] - b0[0], b1[1] - b0[1]);
    FbxVec4 direction;
    const double cross = a[0] * b[1] - a[1] * b[0];
    // Parallel tangents have no usable bisector: opposite ones would sum to about zero. The
    // perpendicular of a is used instead, or the X axis when a has no X part.
    if (std::fabs(cross) <= kEpsilon) {
        direction = a[0] == 0.0 ? FbxVec4(1.0, 0.0, 0.0, 0.0) : unit(-a[1], a[0]);
    } else {
        direction = unit((a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5);
    }
    // Steps 0.01 along the bisector, and to the other side if that lands outside. For a unit
    // square starting at (0,0), a = (1,0) and b = (0,1) give a direction of about (0.707,0.707)
    // and the point (0.00707,0.00707).
    FbxVec4 inside = origin + direction * 0.01;
    if (!IsPointInside(inside))
        inside = origin - direction * 0.01;
    return inside;
}
