/*
 * Evaluates B-spline basis functions in two ways and builds curve points on the second. The
 * recursive pair computes one function at a time; EvaluateNurbsCurvePoint finds the span with
 * FindKnotSpan, lets BSplineBasisValues fill the p + 1 values belonging to it, and blends as many
 * control points. The span handed on must be the one that holds u, as the values are relative to
 * it.
 */
#include "geometry/conversion/bspline.h"

#include "foundation/dyn_array.h"

double BSplineBasis(double x, int32_t i, int32_t k, const double* U)
{
    // The interval is half-open so that a knot belongs to one interval only; at the last knot the
    // result is therefore 0.
    if (k <= 1)
        return U[i] <= x && x < U[i + 1] ? 1.0 : 0.0;
    double value = 0.0;
    const double left = U[i + k - 1] - U[i];
    if (left > kBSplineEmptyInterval)
        value += (x - U[i]) / left * BSplineBasis(x, i, k - 1, U);
    const double right = U[i + k] - U[i + 1];
    if (right > kBSplineEmptyInterval)
        value += (U[i + k] - x) / right * BSplineBasis(x, i + 1, k - 1, U);
    return value;
}

double BSplineBasisDerivative(double x, int32_t i, int32_t k, const double* U)
{
    // A constant piece has slope 0; higher orders apply the product rule to the recurrence of
    // BSplineBasis.
    if (k <= 1)
        return 0.0;
    double value = 0.0;
    const double left = U[i + k - 1] - U[i];
    if (left > kBSplineEmptyInterval)
        value += (BSplineBasis(x, i, k - 1, U) + (x - U[i]) * BSplineBasisDerivative(x, i, k - 1, U)) / left;
    const double right = U[i + k] - U[i + 1];
    if (right > kBSplineEmptyInterval)
        value += ((U[i + k] - x) * BSplineBasisDerivative(x, i + 1, k - 1, U) - BSplineBasis(x, i + 1, k - 1, U)) / right;
    return value;
}

int32_t FindKnotSpan(int32_t n, int32_t low, double u, const double* U)
{
    // Without this test the end would fall in no half-open span. With p = 2, n = 3 and knots 0, 0,
    // 0, 1, 2, 2, 2, u = 0.5 gives span 2, u = 1 gives 3, and u = 2 gives 3 here.
    if (u == U[n + 1])
        return n;
    int32_t high = n + 1;
    int32_t mid = (low + high) / 2;
    while (high - low > 1) {
        if (U[mid] > u)
            high = mid;
        else if (u < U[mid + 1])
            return mid;
        else
            low = mid;
        mid = (low + high) / 2;
    }
    return mid;
}

void BSplineBasisValues(int32_t n, int32_t form, int32_t p, int32_t span, double u, const double* U, double* N)
{
    if (p < 0)
        return;
    FbxDynArray<double> work;
    if (!work.Resize(2 * (p + 1))) {
        for (int32_t j = 0; j <= p; ++j)
            N[j] = 0.0;
        return;
    }
    double* left = work.GetData();
    double* right = left + (p + 1);
    N[0] = 1.0;
    for (int32_t j = 1; j <= p; ++j) {
        left[j] = u - U[span + 1 - j];
        right[j] = U[span + j] - u;
        double saved = 0.0;
        for (int32_t r = 0; r < j; ++r) {
            const double d = right[r + 1] + left[j - r];
            // Repeated knots can make d zero; the term then counts as 0. For u = 0.5 above, N
            // becomes 0.25, 0.625, 0.125.
            const double temp = d != 0.0 ? N[r] / d : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
    // The end of an open or closed domain belongs to the last function alone. Only there: a
    // parameter inside the last span keeps its computed values.
    if ((form == 0 || form == 1) && span == n && u == U[n + 1])
        N[p] = 1.0;
}

FbxVec4 EvaluateNurbsCurvePoint(int32_t n, int32_t count, int32_t form, int32_t p, double u, const double* U,
                                const FbxVec4* points)
{
    if (p < 0 || count <= 0)
        return FbxVec4(0.0, 0.0, 0.0, -1.0);
    const int32_t span = FindKnotSpan(n, p, u, U);
    FbxDynArray<double> basis;
    if (!basis.Resize(p + 1))
        return FbxVec4(0.0, 0.0, 0.0, -1.0);
    double* N = basis.GetData();
    BSplineBasisValues(n, form, p, span, u, U, N);
    double sx = 0.0, sy = 0.0, sz = 0.0, sw = 0.0;
    for (int32_t j = 0; j <= p; ++j) {
        int32_t index = span - p + j;
        if (index >= count)
            index = form == 2 ? index - count : (form == 1 ? 0 : count - 1);
        if (index < 0 || index >= count) // a wrap that still misses the points counts as the last
            index = count - 1;
        const FbxVec4& point = points[index];
        // The coordinates are not multiplied by the weight here, so the points must already carry
        // it in x, y and z.
        sx += N[j] * point[0];
        sy += N[j] * point[1];
        sz += N[j] * point[2];
        sw += N[j] * point[3];
    }
    if (sw != 0.0)
        return FbxVec4(sx / sw, sy / sw, sz / sw, 1.0);
    return FbxVec4(sx, sy, sz, -1.0);
}
