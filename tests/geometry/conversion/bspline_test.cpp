/*
 * Checks B-spline basis functions, their derivatives, the search for a knot span, and curve points
 * built from them. The basis is tested against known values and identities first, then the span
 * routines, then whole curves, including control points that wrap and input that can't be
 * evaluated.
 */
#include "geometry/conversion/bspline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// With four equal knots at each end the cubic basis becomes the Bernstein polynomials, which at
// 0.5 are 1/8, 3/8, 3/8 and 1/8.
const double kBezierKnots[] = {0, 0, 0, 0, 1, 1, 1, 1};

TEST(BSplineTest, CubicBezierBasis)
{
    const double expected[] = {0.125, 0.375, 0.375, 0.125};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(BSplineBasis(0.5, i, 4, kBezierKnots), expected[i]);
        EXPECT_EQ(BSplineBasis(1.0, i, 4, kBezierKnots), 0.0); // half-open intervals
    }
}

TEST(BSplineTest, PartitionOfUnityAndDerivative)
{
    // Order 3 means degree 2, and 10 knots less 3 leave 7 functions. The knot at 2 is double.
    const double knots[] = {0, 0, 0, 1, 2, 2, 3, 4, 4, 4};
    const int32_t k = 3, count = 7;
    for (double x = 0.0; x < 4.0; x += 0.37) {
        double sum = 0.0, slope = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            sum += BSplineBasis(x, i, k, knots);
            slope += BSplineBasisDerivative(x, i, k, knots);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << x;
        // The functions add up to the constant 1, so their slopes must cancel.
        EXPECT_NEAR(slope, 0.0, 1e-9) << x;
    }
    // The derivative agrees with a difference quotient away from the knots.
    const double h = 1e-6, x = 1.3;
    for (int32_t i = 0; i < count; ++i) {
        const double quotient = (BSplineBasis(x + h, i, k, knots) - BSplineBasis(x - h, i, k, knots)) / (2 * h);
        EXPECT_NEAR(BSplineBasisDerivative(x, i, k, knots), quotient, 1e-5) << i;
    }
}

TEST(BSplineTest, SpanSearchAndSpanValues)
{
    EXPECT_EQ(FindKnotSpan(3, 3, 1.0, kBezierKnots), 3);
    EXPECT_EQ(FindKnotSpan(3, 3, 0.0, kBezierKnots), 3);
    const double knots[] = {0, 0, 0, 1, 1, 2, 3, 3, 3}; // an empty interval at 1
    EXPECT_EQ(FindKnotSpan(5, 2, 0.5, knots), 2);
    // Knots 3 and 4 are both 1, so span 3 is empty and the search must settle on span 4, from 1 to
    // 2.
    EXPECT_EQ(FindKnotSpan(5, 2, 1.0, knots), 4);
    EXPECT_EQ(FindKnotSpan(5, 2, 2.5, knots), 5);
    double N[4];
    // At the end of the curve the last value is 1, where BSplineBasis gives 0 for each function.
    // Without this a curve would miss its end point.
    BSplineBasisValues(3, 0, 3, 3, 1.0, kBezierKnots, N);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[1], 0.0);
    EXPECT_EQ(N[2], 0.0);
    EXPECT_EQ(N[3], 1.0);
    // Inside the last span the values are the basis itself, not pinned.
    BSplineBasisValues(3, 0, 3, 3, 0.5, kBezierKnots, N);
    EXPECT_DOUBLE_EQ(N[1], 0.375);
    EXPECT_DOUBLE_EQ(N[3], 0.125);
}

TEST(BSplineTest, CurvePointsAndWrapByForm)
{
    const FbxVec4 points[] = {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}};
    FbxVec4 mid = EvaluateNurbsCurvePoint(3, 4, 0, 3, 0.5, kBezierKnots, points);
    // x = 0.375 * 1 + 0.375 * 3 + 0.125 * 4 = 2, and y = 0.375 * 2 + 0.375 * 2 = 1.5.
    EXPECT_DOUBLE_EQ(mid[0], 2.0);
    EXPECT_DOUBLE_EQ(mid[1], 1.5);
    EXPECT_EQ(mid[3], 1.0);
    // A linear curve over two points: u = 3.5 lies in span 3, whose control points 2 and 3 are
    // past the count.
    const double uniform[] = {0, 1, 2, 3, 4, 5, 6};
    const FbxVec4 two[] = {{10, 0, 0, 1}, {20, 0, 0, 1}};
    // Halfway through the span both linear weights are 0.5. Form 2 mixes the two points to 15,
    // form 1 yields the first point and form 0 the last.
    const struct {
        int32_t form;
        double x;
    } cases[] = {{2, 15.0}, {1, 10.0}, {0, 20.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EvaluateNurbsCurvePoint(4, 2, c.form, 1, 3.5, uniform, two)[0], c.x) << c.form;
    const FbxVec4 weightless[] = {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}};
    // A fourth coordinate of -1 marks failure, here for weights that sum to zero and below for a
    // negative degree.
    EXPECT_EQ(EvaluateNurbsCurvePoint(3, 4, 0, 3, 0.5, kBezierKnots, weightless)[3], -1.0);
    EXPECT_EQ(EvaluateNurbsCurvePoint(3, 4, 0, -1, 0.5, kBezierKnots, points)[3], -1.0);
}

} // namespace
