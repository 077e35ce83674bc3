/*
 * Keeps a NURBS curve's order, form and knot vector, answers questions about its shape and turns
 * it into a polyline. SetOrder has to precede the two-argument InitControlPoints, which derives
 * the knot length from the order and allocates zeros. The caller then fills in knots and points,
 * and the shape tests and TessellateCurve read them. Reset returns to order -1, with which no knot
 * vector can be made.
 */
#include "scene/geometry/nurbs_curve.h"

#include "geometry/conversion/bspline.h"
#include "scene/geometry/line.h"

#include <cmath>

FBX_OBJECT_IMPLEMENT(FbxNurbsCurve);

void FbxNurbsCurve::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    Reset();
}

void FbxNurbsCurve::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void FbxNurbsCurve::Reset()
{
    knots_.ArrayFree();
    rational_ = true;
    form_ = Open;
    order_ = -1;
    dimension_ = 3;
    step_ = 16;
}

bool FbxNurbsCurve::SetOrder(int32_t order)
{
    if (order < 1)
        return false;
    order_ = order;
    return true;
}

bool FbxNurbsCurve::SetDimension(int32_t dimension)
{
    if (dimension != 2 && dimension != 3)
        return false;
    dimension_ = dimension;
    return true;
}

// Computed in 64 bits so that large counts cannot overflow before the caller checks the range.
// Order 4 with 5 points needs 9 knots open, 10 closed and 12 periodic.
int64_t FbxNurbsCurve::KnotCountFor(int32_t order, int32_t count, int32_t form)
{
    const int64_t n = count, k = order;
    switch (form) {
    case Open:
        return n + k;
    case Closed:
        return n + k + 1;
    case Periodic:
        return n + 2 * k - 1;
    default:
        return -1;
    }
}

bool FbxNurbsCurve::InitControlPoints(int32_t count, int32_t form)
{
    if (count < 0 || order_ < 1)
        return false;
    const int64_t length = KnotCountFor(order_, count, form);
    if (length < 0 || length > INT32_MAX)
        return false;
    // The new knots are built aside and swapped in only after the points are made, so a failure
    // leaves the old knots and form in place.
    FbxDynArray<double> knots;
    if (!knots.Resize(static_cast<int32_t>(length)) || !FbxGeometry::InitControlPoints(count))
        return false;
    knots_.Swap(knots);
    form_ = form;
    return true;
}

int32_t FbxNurbsCurve::GetKnotCount() const
{
    // The allocated length wins over the rule, so a later SetOrder cannot make callers read past
    // the array.
    if (!knots_.IsEmpty())
        return knots_.GetCount();
    const int64_t rule = KnotCountFor(order_, GetControlPointsCount(), form_);
    return rule > 0 && rule <= INT32_MAX ? static_cast<int32_t>(rule) : 0;
}

int32_t FbxNurbsCurve::GetSpanCount() const
{
    const int32_t n = GetControlPointsCount();
    if (n <= 0)
        return -1;
    switch (form_) {
    case Open:
        return n - order_ + 1;
    case Closed:
        return n - order_ + 2;
    default:
        return n;
    }
}

bool FbxNurbsCurve::IsRational() const
{
    const FbxVec4* points = GetControlPoints();
    for (int32_t i = 0; i < GetControlPointsCount(); ++i)
        if (std::fabs(points[i][3] - 1.0) > 1e-6)
            return true;
    return false;
}

bool FbxNurbsCurve::IsBezier() const
{
    const int32_t m = knots_.GetCount();
    const int32_t k = order_;
    // The knots between the first and the last must split into runs of order - 1 equal values. For
    // order 4 and knots 0 0 0 0 1 1 1 1, (8 - 2) % 3 is 0 and the runs are indexes 1 to 3 and 4 to
    // 6; the two end knots are not compared.
    if (k < 2 || m < 2 || (m - 2) % (k - 1) != 0)
        return false;
    for (int32_t i = 1; i < m - 1; i += k - 1)
        for (int32_t j = i + 1; j < i + k - 1; ++j)
            if (!(knots_[j] == knots_[i]))
                return false;
    return true;
}

bool FbxNurbsCurve::IsClamped() const
{
    const int32_t m = knots_.GetCount();
    const int32_t k = order_;
    if (m <= 0 || k <= 0 || k > m)
        return false;
    for (int32_t j = 1; j < k; ++j)
        if (!(knots_[j] == knots_[0]) || !(knots_[m - 1 - j] == knots_[m - 1]))
            return false;
    return true;
}

FbxLine* FbxNurbsCurve::TessellateCurve(int32_t steps)
{
    const int32_t count = GetControlPointsCount();
    const int32_t m = knots_.GetCount();
    const int32_t p = order_ - 1;
    // Order 4 with 8 knots gives p = 3 and n = 3, so the domain runs from U[3] to U[4]. If n is
    // below p there is no span to sample.
    const int32_t n = m - p - 2; // U[n + 1] ends the domain; U[n + p + 1] is the last knot
    if (steps < 1 || count < 1 || p < 0 || n < p)
        return nullptr;
    const double* U = knots_.GetData();
    FbxDynArray<FbxVec4> points;
    // Returns false only when a point cannot be stored. A negative parameter or a result with
    // negative W is skipped and sampling goes on.
    auto sample = [&](double u) {
        if (u < 0.0)
            return true;
        FbxVec4 point = EvaluateNurbsCurvePoint(n, count, form_, p, u, U, GetControlPoints());
        return point[3] < 0.0 || points.Add(point) >= 0;
    };
    for (int32_t i = p; i <= n; ++i) {
        const double u = U[i], w = U[i + 1];
        if (!(w > u))
            continue; // a run of equal knots counts once
        if (int64_t(points.GetCount()) + steps > kMaxControlPointCount)
            return nullptr;
        // The end of a span is left to the next one, so shared knots are not sampled twice. One
        // span from 0 to 1 with 4 steps gives 0, 0.25, 0.5 and 0.75, and the call after the loop
        // adds 1.
        for (int32_t j = 0; j < steps; ++j)
            if (!sample(u + j * (w - u) / steps))
                return nullptr;
    }
    if (!sample(U[n + 1]) || points.IsEmpty())
        return nullptr;
    FbxLine* line = FbxLine::Create(OwningManager(), Name());
    if (!line)
        return nullptr;
    if (!line->InitControlPoints(points.GetCount()) || !line->SetIndexArraySize(points.GetCount())) {
        line->Dispose();
        return nullptr;
    }
    for (int32_t i = 0; i < points.GetCount(); ++i) {
        line->SetControlPointAt(points[i], i);
        line->SetPointIndexAt(i, i);
    }
    line->AddEndPoint(points.GetCount() - 1);
    return line;
}

FbxObject& FbxNurbsCurve::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxNurbsCurve&>(source);
    Reset();
    order_ = other.order_;
    step_ = other.step_;
    dimension_ = other.dimension_;
    form_ = other.form_;
    knots_.CopyFrom(other.knots_);
    ParentClass::Copy(source);
    return *this;
}
