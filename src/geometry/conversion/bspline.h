#pragma once
// B-spline basis functions over a knot vector U (non-decreasing doubles). The recursive pair
// evaluates one basis function N(i, k) of order k (degree k - 1) or its derivative; the span
// routines give all non-zero functions of degree p of one span at once and evaluate a NURBS
// curve point.
//
// The caller guarantees that U holds every index read: up to U[i + k] for the recursive pair,
// U[n + p + 1] for the span routines; control points hold count entries.

#include "foundation/vector.h"

#include <cstdint>

// Empty knot intervals (length not above this) contribute nothing.
constexpr double kBSplineEmptyInterval = 1e-8;

double BSplineBasis(double x, int32_t i, int32_t k, const double* U);
double BSplineBasisDerivative(double x, int32_t i, int32_t k, const double* U);
// The span holding u among spans low .. n (u = U[n + 1] belongs to span n).
int32_t FindKnotSpan(int32_t n, int32_t low, double u, const double* U);
// N[0 .. p] for span i. Forms 0 (open) and 1 (closed) pin N[p] to 1 at the domain's end.
void BSplineBasisValues(int32_t n, int32_t form, int32_t p, int32_t span, double u, const double* U, double* N);
// The curve point at u: (x, y, z, 1) divided by the weight sum, or (x, y, z, -1) undivided
// when that sum is 0 or the degree is negative. Control indexes past the count wrap for form
// 2 (periodic), become 0 for form 1 (closed) and the last point for form 0 (open).
FbxVec4 EvaluateNurbsCurvePoint(int32_t n, int32_t count, int32_t form, int32_t p, double u, const double* U,
                                const FbxVec4* points);
