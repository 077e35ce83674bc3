#pragma once
// One parametric direction of the tensor-product NURBS surfaces (FbxNurbsSurface, FbxNurbs):
// order, control-point count, display step, form and the owned knot and multiplicity arrays.
//
// The arrays remember the length they were made with, and the knot count that callers read
// is that length once the arrays exist: changing the order afterwards can never make a reader
// or writer walk past the end of a knot vector.

#include "foundation/dyn_array.h"

#include <cstdint>

class FbxGeometryBase;

// An order beyond the control points of its direction describes no curve, and sizing knots for
// it would take memory the points never justify: readers and conversions refuse it with this
// text. An open direction needs as many points as its order; a closed or periodic one wraps
// and has a span with one fewer (a periodic cubic through three points). An order below 1
// describes no curve either: refused on a direction with points, with its own text; a direction
// without points (a new or reset geometry) orders nothing and passes.
inline constexpr char kFbxOrderBeyondPoints[] = "Order larger than the control points it orders (invalid data)";
inline constexpr char kFbxOrderBelowOne[] = "Order below 1 (invalid data)";
inline bool FbxOrderFitsPoints(int32_t order, int32_t count, bool wraps)
{
    if (order < 1 && count > 0)
        return false;
    return wraps ? int64_t(order) <= int64_t(count) + 1 : order <= count;
}
// The text for an order FbxOrderFitsPoints refuses.
inline const char* FbxOrderRefusal(int32_t order)
{
    return order < 1 ? kFbxOrderBelowOne : kFbxOrderBeyondPoints;
}

struct FbxNurbsDirection {
    // Surface forms.
    enum Form : int32_t { Periodic = 0, Closed = 1, Open = 2 };

    int32_t order = 0;
    int32_t count = 0;
    int32_t step = 0;
    int32_t form = Open;
    FbxDynArray<double> knots;
    FbxDynArray<int32_t> multiplicity;

    // Knots for (order, count, form) by the surface rule, in 64 bits: periodic n + 2k - 1,
    // closed n + k + 1, open n + k; -1 for an unknown form.
    static int64_t KnotCountFor(int32_t order, int32_t count, int32_t form);
    // Allocated length once the knots exist, else the rule on the current fields (0 when the
    // rule gives no valid length).
    int32_t KnotCount() const;
    // Periodic n, closed n - k + 2, open n - k + 1; -1 without control points.
    int32_t SpanCount(bool hasControlPoints) const;
    // Knots never decrease and no value repeats (within 1e-6) more than order times; false
    // without a knot vector.
    bool CheckKnots() const;
    void Reset();
};

// Sizes a surface: the control points to uCount x vCount (zero-filled) and both directions'
// knot vectors (zero-filled) with the orders they hold now, plus multiplicity arrays of ones
// when withMultiplicity. A negative count or order, a knot length past int32 or a grid larger
// than the control points can hold changes nothing and gives false.
bool FbxInitNurbsGrid(FbxGeometryBase& geometry, FbxNurbsDirection& u, FbxNurbsDirection& v, int32_t uCount,
                      int32_t uForm, int32_t vCount, int32_t vForm, bool withMultiplicity);
// Copies the values and arrays of other's direction.
bool FbxCopyNurbsDirection(FbxNurbsDirection& to, const FbxNurbsDirection& from);
