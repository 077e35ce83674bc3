/*
 * Checks boundaries made of NURBS curves: when they count as valid, which way they wind, which
 * points lie inside, and who owns the curves after a copy. A helper turns a list of points into a
 * straight-edged curve, so the expected answers can be read off a unit square. Tests that need
 * several boundaries create them next to the one in the fixture.
 */
#include "scene/geometry/boundary.h"

#include "manager/manager.h"
#include "scene/geometry/nurbs_curve.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace {

class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        boundary_ = FbxBoundary::Create(manager_, "boundary");
        ASSERT_NE(boundary_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // A linear curve (order 2, clamped) through the points.
    FbxNurbsCurve* Polyline(const std::vector<FbxVec4>& points, int32_t form = FbxNurbsCurve::Open, int32_t dimension = 2)
    {
        FbxNurbsCurve* curve = FbxNurbsCurve::Create(manager_, "curve");
        curve->SetOrder(2);
        curve->SetDimension(dimension);
        const auto n = static_cast<int32_t>(points.size());
        EXPECT_TRUE(curve->InitControlPoints(n, form));
        for (int32_t i = 0; i < n; ++i)
            curve->SetControlPointAt(points[i], i);
        double* knots = curve->GetKnotVector();
        const int32_t m = curve->GetKnotCount();
        // Doubles the first and last knot, as clamping at order 2 needs, and steps by one in
        // between. Seven knots become 0, 0, 1, 2, 3, 4, 4.
        for (int32_t i = 0; i < m; ++i)
            knots[i] = i < 2 ? 0.0 : (i >= m - 2 ? m - 3.0 : i - 1.0);
        return curve;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxBoundary* boundary_ = nullptr;
};

// Runs counterclockwise with x to the right and y up. The fifth point repeats the first, so even
// an open curve through these points ends where it starts.
const std::vector<FbxVec4> kUnitSquare = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}};

TEST_F(BoundaryTest, ClassAndProperty)
{
    EXPECT_EQ(boundary_->GetAttributeType(), FbxAttributeBoundary);
    ASSERT_TRUE(boundary_->outerBoundary.IsValid());
    EXPECT_FALSE(boundary_->outerBoundary.GetBool());
    boundary_->outerBoundary.SetBool(true);
    // Resetting stores false, whatever value was set before.
    boundary_->ResetOuterBoundary();
    EXPECT_FALSE(boundary_->outerBoundary.GetBool());
    EXPECT_FALSE(boundary_->AddCurve(nullptr));
    EXPECT_EQ(boundary_->GetCurve(0), nullptr);
}

TEST_F(BoundaryTest, Validity)
{
    EXPECT_FALSE(boundary_->IsValid()); // no curve

    FbxBoundary* closed = FbxBoundary::Create(manager_, "closed");
    closed->AddCurve(Polyline(kUnitSquare, FbxNurbsCurve::Closed));
    EXPECT_TRUE(closed->IsValid());

    FbxBoundary* solid = FbxBoundary::Create(manager_, "solid");
    // Same square and form, but three-dimensional: a boundary accepts only curves of dimension 2.
    solid->AddCurve(Polyline(kUnitSquare, FbxNurbsCurve::Closed, 3));
    EXPECT_FALSE(solid->IsValid());

    FbxBoundary* single = FbxBoundary::Create(manager_, "single");
    single->AddCurve(Polyline(kUnitSquare));
    EXPECT_FALSE(single->IsValid()); // one open curve does not close

    // Two open clamped curves whose ends do not meet.
    boundary_->AddCurve(Polyline({{0, 0, 0, 1}, {1, 0, 0, 1}}));
    boundary_->AddCurve(Polyline({{1, 1, 0, 1}, {0, 1, 0, 1}}));
    // The first curve ends at (1, 0) and the second starts at (1, 1). Only the call with true
    // looks at this gap.
    EXPECT_TRUE(boundary_->IsValid(false));
    EXPECT_FALSE(boundary_->IsValid(true));

    FbxBoundary* joined = FbxBoundary::Create(manager_, "joined");
    joined->AddCurve(Polyline({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}));
    joined->AddCurve(Polyline({{1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}}));
    // The curves meet at (1, 1), and the second ends at (0, 0) where the first began, so the loop
    // closes.
    EXPECT_TRUE(joined->IsValid(true));
}

TEST_F(BoundaryTest, WindingAndInside)
{
    EXPECT_FALSE(boundary_->IsCounterClockwise()); // nothing to wind
    boundary_->AddCurve(Polyline(kUnitSquare, FbxNurbsCurve::Closed));
    EXPECT_TRUE(boundary_->IsCounterClockwise());

    const struct {
        FbxVec4 point;
        bool inside;
    } cases[] = {{{0.5, 0.5, 0, 1}, true}, {{2, 0.5, 0, 1}, false}, {{0.5, -0.5, 0, 1}, false}, {{0.25, 0.9, 0, 1}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(boundary_->IsPointInside(c.point), c.inside) << c.point[0] << ", " << c.point[1];

    const FbxVec4 interior = boundary_->ComputeInteriorPoint();
    EXPECT_TRUE(boundary_->IsPointInside(interior));
    // About 0.0071, the x share of a step of length 0.01 at 45 degrees. The interior point thus
    // lies close to the outline, not in the middle.
    EXPECT_NEAR(interior[0], 0.01 / std::sqrt(2.0), 1e-12);

    FbxBoundary* clockwise = FbxBoundary::Create(manager_, "cw");
    // The same points in reverse order keep the shape and flip only the winding.
    std::vector<FbxVec4> reversed(kUnitSquare.rbegin(), kUnitSquare.rend());
    clockwise->AddCurve(Polyline(reversed, FbxNurbsCurve::Closed));
    EXPECT_FALSE(clockwise->IsCounterClockwise());
}

TEST_F(BoundaryTest, CurvesAreClearedAndCopiedAsClones)
{
    boundary_->AddCurve(Polyline(kUnitSquare));
    boundary_->AddCurve(Polyline(kUnitSquare));
    FbxBoundary* other = FbxBoundary::Create(manager_, "other");
    other->CopyCurves(*boundary_);
    ASSERT_EQ(other->GetCurveCount(), 2);
    EXPECT_NE(other->GetCurve(0), boundary_->GetCurve(0));
    EXPECT_EQ(other->GetCurve(1)->GetControlPointsCount(), 5);

    // Taken after CopyCurves, so the two clones are included. The drop by 2 shows that clearing
    // destroys the curves and does not merely disconnect them.
    const int32_t objects = manager_->ObjectCount();
    other->Copy(*boundary_); // clears its curves and copies none
    EXPECT_EQ(other->GetCurveCount(), 0);
    EXPECT_EQ(manager_->ObjectCount(), objects - 2);
    boundary_->ClearCurves();
    EXPECT_EQ(boundary_->GetCurveCount(), 0);
}

} // namespace
