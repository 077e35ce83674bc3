/*
 * Holds the knot rules for one direction of a NURBS surface and the routine that sizes a whole
 * surface grid. FbxInitNurbsGrid reads the orders already stored in both directions, builds the
 * new arrays in temporaries and commits them together with the counts and forms. From then on
 * KnotCount reports the allocated length, while SpanCount follows the current order, count and
 * form.
 */
#include "scene/geometry/nurbs_direction.h"

#include "scene/geometry/geometry_base.h"

#include <algorithm>
#include <climits>
#include <cmath>

int64_t FbxNurbsDirection::KnotCountFor(int32_t order, int32_t count, int32_t form)
{
    const int64_t n = count, k = order;
    switch (form) {
    case Periodic:
        return n + 2 * k - 1;
    case Closed:
        return n + k + 1;
    case Open:
        return n + k;
    default:
        return -1;
    }
}

int32_t FbxNurbsDirection::KnotCount() const
{
    // Once allocated, the array's own length counts, even if order, count or form is changed
    // later.
    if (!knots.IsEmpty())
        return knots.GetCount();
    const int64_t rule = KnotCountFor(order, count, form);
    return rule >= 0 && rule <= INT32_MAX ? static_cast<int32_t>(rule) : 0;
}

int32_t FbxNurbsDirection::SpanCount(bool hasControlPoints) const
{
    if (!hasControlPoints)
        return -1;
    // In 64 bits: an order is any int a caller stores, INT32_MIN included.
    const int64_t n = count, k = order;
    switch (form) {
    case Periodic:
        return count;
    case Closed:
        return static_cast<int32_t>(std::clamp<int64_t>(n - k + 2, INT32_MIN, INT32_MAX));
    case Open:
        return static_cast<int32_t>(std::clamp<int64_t>(n - k + 1, INT32_MIN, INT32_MAX));
    default:
        return -1;
    }
}

bool FbxNurbsDirection::CheckKnots() const
{
    const int32_t m = knots.GetCount();
    // No value can repeat fewer than once: an order below 1 fails at the first knot.
    if (m == 0 || order < 1)
        return false;
    const int64_t k = order;
    // Each knot is compared with the order knots after it, and a run longer than the order fills
    // one such window. For order 4, the knots 0 0 0 0 0 1 1 1 give 5 repeats at i = 0 and fail,
    // while 0 0 0 0 1 1 1 1 give at most 4 and pass.
    for (int64_t i = 0; i <= m - k - 1; ++i) {
        int64_t repeats = 1;
        for (int64_t j = i + 1; j <= i + k && j < m; ++j) {
            if (knots[j] < knots[i])
                return false;
            if (std::fabs(knots[j] - knots[i]) <= 1e-6)
                ++repeats;
        }
        if (repeats > k)
            return false;
    }
    return true;
}

void FbxNurbsDirection::Reset()
{
    order = count = step = 0;
    form = Open;
    knots.ArrayFree();
    multiplicity.ArrayFree();
}

namespace {

// Fills only the arrays passed in, so the caller can drop them on failure.
bool MakeDirectionArrays(int32_t order, int32_t count, int32_t form, bool withMultiplicity, FbxDynArray<double>& knots,
                         FbxDynArray<int32_t>& multiplicity)
{
    if (order < 0 || count < 0)
        return false;
    int64_t length = FbxNurbsDirection::KnotCountFor(order, count, form);
    if (length < 0) // an unknown form keeps no knots; the scene check reports the form
        length = 0;
    if (length > INT32_MAX || !knots.Resize(static_cast<int32_t>(length)))
        return false;
    if (withMultiplicity) {
        if (!multiplicity.Resize(count))
            return false;
        for (int32_t& m : multiplicity)
            m = 1;
    }
    return true;
}

} // namespace

bool FbxInitNurbsGrid(FbxGeometryBase& geometry, FbxNurbsDirection& u, FbxNurbsDirection& v, int32_t uCount,
                      int32_t uForm, int32_t vCount, int32_t vForm, bool withMultiplicity)
{
    if (uCount < 0 || vCount < 0)
        return false;
    // The product of two int32 counts fits in 64 bits, so the limit is tested on the true value.
    const int64_t points = int64_t(uCount) * int64_t(vCount);
    if (points > FbxGeometryBase::kMaxControlPointCount)
        return false;
    FbxDynArray<double> uKnots, vKnots;
    FbxDynArray<int32_t> uMult, vMult;
    if (!MakeDirectionArrays(u.order, uCount, uForm, withMultiplicity, uKnots, uMult) ||
        !MakeDirectionArrays(v.order, vCount, vForm, withMultiplicity, vKnots, vMult))
        return false;
    // This is the last step that can fail, and it runs before either direction changes. The
    // qualified name calls the base version directly, bypassing any override.
    if (!geometry.FbxGeometryBase::InitControlPoints(static_cast<int32_t>(points)))
        return false;
    u.count = uCount;
    u.form = uForm;
    v.count = vCount;
    v.form = vForm;
    // Swapping allocates nothing; the previous arrays are freed with the temporaries.
    u.knots.Swap(uKnots);
    v.knots.Swap(vKnots);
    u.multiplicity.Swap(uMult);
    v.multiplicity.Swap(vMult);
    return true;
}

bool FbxCopyNurbsDirection(FbxNurbsDirection& to, const FbxNurbsDirection& from)
{
    to.order = from.order;
    to.count = from.count;
    to.step = from.step;
    to.form = from.form;
    // False means an array could not be copied; order, count, step and form are already set by
    // then.
    return to.knots.CopyFrom(from.knots) && to.multiplicity.CopyFrom(from.multiplicity);
}
