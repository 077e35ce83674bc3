/*
 * Checks the NURBS curve class through its public calls: refused settings, knot and span counts,
 * clamped and Bezier detection, copying and tessellation. The fixture makes a manager for each
 * test and destroys it afterwards, and its helper builds curves in the order the class needs:
 * order first, then control points, then knots. Expected values are small enough to work out by
 * hand from the order and the point count.
 */
#include "scene/geometry/nurbs_curve.h"

#include "manager/manager.h"
#include "scene/geometry/line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class NurbsCurveTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }

    FbxNurbsCurve* Curve(int32_t order, int32_t count, int32_t form, std::vector<double> knots = {})
    {
        // The order has to be set before InitControlPoints, which refuses a curve whose order is
        // unset. The knot vector gets its length there, so knots can only be copied in afterwards.
        // An empty list leaves the knots as InitControlPoints made them.
        FbxNurbsCurve* curve = FbxNurbsCurve::Create(manager_, "curve");
        EXPECT_TRUE(curve->SetOrder(order));
        EXPECT_TRUE(curve->InitControlPoints(count, form));
        if (!knots.empty()) {
            EXPECT_EQ(curve->GetKnotCount(), static_cast<int32_t>(knots.size()));
            std::copy(knots.begin(), knots.end(), curve->GetKnotVector());
        }
        return curve;
    }

    FbxSdkManager* manager_ = nullptr;
};

TEST_F(NurbsCurveTest, ConstructionValues)
{
    FbxNurbsCurve* curve = FbxNurbsCurve::Create(manager_, "c");
    EXPECT_EQ(curve->GetAttributeType(), FbxAttributeNurbsCurve);
    EXPECT_EQ(curve->GetOrder(), -1);
    EXPECT_EQ(curve->GetDimension(), 3);
    EXPECT_EQ(curve->GetStep(), 16);
    EXPECT_EQ(curve->GetForm(), FbxNurbsCurve::Open);
    EXPECT_TRUE(curve->GetRationalFlag());
    EXPECT_EQ(curve->GetKnotVector(), nullptr);
    EXPECT_EQ(curve->GetSpanCount(), -1);
    // Unset order, bad dimension, bad form: refused and unchanged.
    EXPECT_FALSE(curve->InitControlPoints(4, FbxNurbsCurve::Open));
    EXPECT_FALSE(curve->SetDimension(4));
    EXPECT_FALSE(curve->SetOrder(0));
    // With a valid order in place, the two refusals that follow can only come from the form 7 and
    // the negative count, not from the missing order.
    ASSERT_TRUE(curve->SetOrder(3));
    EXPECT_FALSE(curve->InitControlPoints(4, 7));
    EXPECT_FALSE(curve->InitControlPoints(-4, FbxNurbsCurve::Open));
    EXPECT_EQ(curve->GetControlPointsCount(), 0);
    EXPECT_EQ(curve->GetDimension(), 3);
}

TEST_F(NurbsCurveTest, KnotAndSpanCountsPerForm)
{
    // For order k = 4 and n = 6 points, an open curve has n + k = 10 knots and n - k + 1 = 3
    // spans. Closing it adds one of each, 11 and 4. A periodic curve has n + 2k - 1 = 13 knots and
    // one span per point, 6.
    const struct {
        int32_t form;
        int32_t knots;
        int32_t spans;
    } cases[] = {{FbxNurbsCurve::Open, 10, 3}, {FbxNurbsCurve::Closed, 11, 4}, {FbxNurbsCurve::Periodic, 13, 6}};
    for (const auto& c : cases) {
        FbxNurbsCurve* curve = Curve(4, 6, c.form);
        EXPECT_EQ(curve->GetKnotCount(), c.knots) << c.form;
        EXPECT_EQ(curve->GetSpanCount(), c.spans) << c.form;
        curve->SetOrder(8); // the vector keeps its length
        EXPECT_EQ(curve->GetKnotCount(), c.knots) << c.form;
    }
}

TEST_F(NurbsCurveTest, ClampedAndBezierKnots)
{
    // At order 3 a clamped curve repeats its first and last knot three times, so the second row
    // fails with only two zeros. Bezier form also needs each inner knot twice (order - 1): a
    // single 0.5 fails in the third row and the pair passes in the fourth.
    const struct {
        std::vector<double> knots;
        bool clamped;
        bool bezier;
    } cases[] = {
        {{0, 0, 0, 1, 1, 1}, true, true},
        {{0, 0, 0.5, 1, 1, 1}, false, false},
        {{0, 0, 0, 0.5, 1, 1, 1}, true, false},
        {{0, 0, 0, 0.5, 0.5, 1, 1, 1}, true, true},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<int32_t>(c.knots.size());
        // An open curve has points + order knots, so n knots at order 3 need n - 3 points; 8 knots
        // give 5 points.
        FbxNurbsCurve* curve = Curve(3, n - 3, FbxNurbsCurve::Open, c.knots);
        EXPECT_EQ(curve->IsClamped(), c.clamped) << n;
        EXPECT_EQ(curve->IsBezier(), c.bezier) << n;
    }
}

TEST_F(NurbsCurveTest, RationalAndCopy)
{
    FbxNurbsCurve* curve = Curve(2, 2, FbxNurbsCurve::Open, {0, 0, 1, 1});
    curve->SetControlPointAt(FbxVec4(0, 0, 0, 1), 0);
    curve->SetControlPointAt(FbxVec4(1, 0, 0, 1), 1);
    EXPECT_FALSE(curve->IsRational());
    // IsRational looks at the weights, the fourth component: two weights of 1 give false, and
    // changing one to 2 is enough for true.
    curve->SetControlPointAt(FbxVec4(1, 0, 0, 2), 1);
    EXPECT_TRUE(curve->IsRational());
    curve->SetDimension(2);
    curve->SetRationalFlag(false);
    FbxNurbsCurve* copy = FbxNurbsCurve::Create(manager_, "copy");
    copy->Copy(*curve);
    EXPECT_EQ(copy->GetOrder(), 2);
    EXPECT_EQ(copy->GetDimension(), 2);
    // The source's flag was cleared, yet the copy still reads true, its value from construction:
    // Copy does not carry this flag, while order, dimension, knots and weights do come across.
    EXPECT_TRUE(copy->GetRationalFlag());
    ASSERT_EQ(copy->GetKnotCount(), 4);
    EXPECT_EQ(copy->GetKnotVector()[3], 1.0);
    EXPECT_EQ(copy->GetControlPointAt(1)[3], 2.0);
}

TEST_F(NurbsCurveTest, TessellateSamplesTheCurve)
{
    // A quadratic Bezier arc from (0, 0) over (1, 2) to (2, 0).
    FbxNurbsCurve* curve = Curve(3, 3, FbxNurbsCurve::Open, {0, 0, 0, 1, 1, 1});
    curve->SetControlPointAt(FbxVec4(0, 0, 0, 1), 0);
    curve->SetControlPointAt(FbxVec4(1, 2, 0, 1), 1);
    curve->SetControlPointAt(FbxVec4(2, 0, 0, 1), 2);
    // The single span cut into 4 steps gives 4 + 1 = 5 points at t = 0, 0.25, 0.5, 0.75 and 1.
    // There x = 2t and y = 4t(1 - t), so t = 0.25 gives (0.5, 0.75).
    FbxLine* line = curve->TessellateCurve(4);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetControlPointsCount(), 5);
    const double expectedY[] = {0, 0.75, 1, 0.75, 0};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(line->GetControlPointAt(i)[0], 0.5 * i, 1e-12) << i;
        EXPECT_NEAR(line->GetControlPointAt(i)[1], expectedY[i], 1e-12) << i;
        EXPECT_EQ(line->GetPointIndexAt(i), i);
    }
    // The line is one unbroken run, so it has a single end point, which is the index of the last
    // point.
    ASSERT_EQ(line->GetEndPointCount(), 1);
    EXPECT_EQ(line->GetEndPointAt(0), 4);
    EXPECT_STREQ(line->Name(), "curve");

    FbxNurbsCurve* empty = FbxNurbsCurve::Create(manager_, "empty");
    // Null is the answer both for a curve without order and points and for a step count of 0, so
    // callers have to test the result.
    EXPECT_EQ(empty->TessellateCurve(4), nullptr);
    EXPECT_EQ(curve->TessellateCurve(0), nullptr);
}

} // namespace
