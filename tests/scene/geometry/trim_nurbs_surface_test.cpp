/*
 * Checks how a trimmed surface groups boundaries into regions, judges their validity, and copies
 * or clears them. The boundaries form one running sequence in which a boundary flagged as outer
 * opens a region and the unflagged ones after it are its holes. BeginTrimRegion and AddBoundary
 * set those flags while building, and RebuildRegions derives the same grouping from flags and
 * links alone. The underlying surface is held separately and supplies the control points.
 */
#include "scene/geometry/trim_nurbs_surface.h"

#include "manager/manager.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"

#include <gtest/gtest.h>

namespace {

class TrimNurbsSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        trim_ = FbxTrimNurbsSurface::Create(manager_, "trim");
        ASSERT_NE(trim_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // A boundary of one closed, linear square loop from (x0, y0) with side s, counter-clockwise
    // unless reversed.
    FbxBoundary* Square(double x0, double y0, double s, bool reversed = false)
    {
        FbxNurbsCurve* curve = FbxNurbsCurve::Create(manager_, "loop");
        // Order 2 gives straight spans, and the closed form joins the fourth corner back to the
        // first, so four points describe the whole square.
        curve->SetOrder(2);
        curve->SetDimension(2);
        EXPECT_TRUE(curve->InitControlPoints(4, FbxNurbsCurve::Closed));
        const FbxVec4 corners[4] = {{x0, y0, 0, 1}, {x0 + s, y0, 0, 1}, {x0 + s, y0 + s, 0, 1}, {x0, y0 + s, 0, 1}};
        // Reversing stores corners 3, 2, 1, 0: the same square, but turning clockwise, as a hole
        // needs.
        for (int32_t i = 0; i < 4; ++i)
            curve->SetControlPointAt(corners[reversed ? 3 - i : i], i);
        // Evenly rising knots 0, 1, 2 and so on give each side of the square an equal parameter
        // span.
        for (int32_t i = 0; i < curve->GetKnotCount(); ++i)
            curve->GetKnotVector()[i] = i;
        FbxBoundary* boundary = FbxBoundary::Create(manager_, "boundary");
        boundary->AddCurve(curve);
        return boundary;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxTrimNurbsSurface* trim_ = nullptr;
};

TEST_F(TrimNurbsSurfaceTest, SurfaceAndItsPoints)
{
    EXPECT_EQ(trim_->GetAttributeType(), FbxAttributeTrimNurbsSurface);
    EXPECT_EQ(trim_->GetControlPointsCount(), 0);
    EXPECT_EQ(trim_->GetControlPoints(), nullptr);
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, "surface");
    surface->SetOrder(2, 2);
    ASSERT_TRUE(surface->InitControlPoints(2, 2, 2, 2));
    trim_->SetNurbsSurface(surface);
    EXPECT_EQ(trim_->GetNurbsSurface(), surface);
    // The 2 x 2 grid gives 4 points. They are the surface's own array, as the equal pointers show,
    // so no copy has to be kept in step.
    EXPECT_EQ(trim_->GetControlPointsCount(), 4);
    EXPECT_EQ(trim_->GetControlPoints(), surface->GetControlPoints());
    FbxNurbsSurface* other = FbxNurbsSurface::Create(manager_, "other");
    // Setting a second surface replaces the first rather than adding to it, and null unlinks it.
    trim_->SetNurbsSurface(other);
    EXPECT_EQ(trim_->GetNurbsSurface(), other);
    trim_->SetNurbsSurface(nullptr);
    EXPECT_EQ(trim_->GetNurbsSurface(), nullptr);
}

TEST_F(TrimNurbsSurfaceTest, RegionsFromBeginAndAdd)
{
    FbxBoundary* outer = Square(0, 0, 4);
    FbxBoundary* hole = Square(1, 1, 1, true);
    FbxBoundary* second = Square(10, 0, 2);
    trim_->BeginTrimRegion();
    ASSERT_TRUE(trim_->AddBoundary(outer));
    ASSERT_TRUE(trim_->AddBoundary(hole));
    trim_->EndTrimRegion();
    // This second region is never closed with EndTrimRegion, yet it is counted like the first.
    trim_->BeginTrimRegion();
    ASSERT_TRUE(trim_->AddBoundary(second));
    // A null boundary is refused and leaves region 1 with its single boundary.
    EXPECT_FALSE(trim_->AddBoundary(nullptr));

    ASSERT_EQ(trim_->GetTrimRegionCount(), 2);
    EXPECT_EQ(trim_->GetBoundaryCount(0), 2);
    EXPECT_EQ(trim_->GetBoundaryCount(1), 1);
    // A region index out of range on either side gives -1, which cannot be mistaken for a count.
    EXPECT_EQ(trim_->GetBoundaryCount(5), -1);
    EXPECT_EQ(trim_->GetBoundaryCount(-1), -1);
    EXPECT_EQ(trim_->GetBoundary(0, 0), outer);
    // The boundary index comes first and the region second: (1, 0) is the hole of region 0, while
    // (0, 1) is the outer loop of region 1.
    EXPECT_EQ(trim_->GetBoundary(1, 0), hole);
    EXPECT_EQ(trim_->GetBoundary(0, 1), second);
    EXPECT_EQ(trim_->GetBoundary(1, 1), nullptr); // would be another region's boundary
    EXPECT_EQ(trim_->GetBoundary(0, 2), nullptr);
    EXPECT_TRUE(outer->outerBoundary.GetBool());
    EXPECT_FALSE(hole->outerBoundary.GetBool());
    EXPECT_TRUE(second->outerBoundary.GetBool());

    // Rebuilt from the flags alone, the regions are the same.
    trim_->RebuildRegions();
    ASSERT_EQ(trim_->GetTrimRegionCount(), 2);
    EXPECT_EQ(trim_->GetBoundaryCount(0), 2);
    EXPECT_EQ(trim_->GetBoundary(0, 1), second);
}

TEST_F(TrimNurbsSurfaceTest, RebuildMakesTheFirstBoundaryOuter)
{
    FbxBoundary* a = Square(0, 0, 1);
    FbxBoundary* b = Square(2, 0, 1);
    // Linking directly goes past AddBoundary, so no region is opened and no flag set until
    // RebuildRegions runs.
    trim_->RootProperty().LinkSource(a);
    trim_->RootProperty().LinkSource(b);
    trim_->RebuildRegions();
    EXPECT_TRUE(a->outerBoundary.GetBool());
    ASSERT_EQ(trim_->GetTrimRegionCount(), 1);
    // Square b lies beside a, not inside it, but still joins its region: grouping follows flags
    // and order, not geometry.
    EXPECT_EQ(trim_->GetBoundaryCount(0), 2);
}

TEST_F(TrimNurbsSurfaceTest, Validity)
{
    trim_->BeginTrimRegion();
    trim_->AddBoundary(Square(0, 0, 4));
    EXPECT_FALSE(trim_->IsValid()); // no surface
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, "surface");
    trim_->SetNurbsSurface(surface);
    // The surface was given no control points, so being linked is enough for this check.
    EXPECT_TRUE(trim_->IsValid());
    EXPECT_TRUE(trim_->IsValidRegion(0));
    EXPECT_FALSE(trim_->IsValidRegion(1));
    trim_->BeginTrimRegion();
    trim_->AddBoundary(Square(10, 0, 1, true)); // an outer loop turning clockwise
    // Region 1 failed above because it did not exist; now it exists and fails for its direction.
    // One bad region makes the whole surface invalid.
    EXPECT_FALSE(trim_->IsValidRegion(1));
    EXPECT_FALSE(trim_->IsValid());
}

TEST_F(TrimNurbsSurfaceTest, CopyAndClear)
{
    trim_->BeginTrimRegion();
    trim_->AddBoundary(Square(0, 0, 4));
    trim_->AddBoundary(Square(1, 1, 1, true));
    trim_->SetFlipNormals(1);

    FbxTrimNurbsSurface* clone = FbxTrimNurbsSurface::Create(manager_, "clone");
    clone->CopyBoundaries(*trim_);
    ASSERT_EQ(clone->GetTrimRegionCount(), 1);
    EXPECT_EQ(clone->GetBoundaryCount(0), 2);
    // CopyBoundaries gives the clone boundary objects of its own, so editing one surface's loops
    // leaves the other's alone.
    EXPECT_NE(clone->GetBoundary(1, 0), trim_->GetBoundary(1, 0));

    FbxTrimNurbsSurface* copy = FbxTrimNurbsSurface::Create(manager_, "copy");
    // Copy takes over values and the region table but does not link boundaries, so the count is 2
    // while fetching one gives null.
    copy->Copy(*trim_);
    EXPECT_EQ(copy->GetFlipNormals(), 1);
    EXPECT_EQ(copy->GetBoundaryCount(0), 2); // the regions, not the boundaries
    EXPECT_EQ(copy->GetBoundary(0, 0), nullptr);

    const int32_t objects = manager_->ObjectCount();
    trim_->ClearBoundaries();
    EXPECT_EQ(trim_->GetTrimRegionCount(), 0);
    // The two squares brought four objects, two curves and two boundaries. Only two go away, so
    // clearing does not take the curves along.
    EXPECT_EQ(manager_->ObjectCount(), objects - 2);
}

} // namespace
