/*
 * Runs the two NURBS surface classes, FbxNurbsSurface and FbxNurbs, side by side where they share
 * rules, such as knot and span counts, and separately where they differ, such as surface curve
 * nodes and multiplicity vectors. Orders are stored first and InitControlPoints then sizes the
 * point grid and the knot vectors from them, so the tests follow that sequence. Several cases
 * change the order afterwards, or pass sizes that cannot fit, to pin down that existing arrays
 * stay as they were.
 */
#include "scene/geometry/nurbs.h"

#include "manager/manager.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/node/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

class NurbsTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
};

TEST_F(NurbsTest, KnotAndSpanCountsPerForm)
{
    // With order 4 and 6 points per direction, form 0 gives 6 + 2 * 4 - 1 = 13 knots and 6 spans,
    // form 1 gives 6 + 4 + 1 = 11 and 4, and form 2 gives 6 + 4 = 10 and 3.
    const struct {
        int32_t form;
        int32_t knots;
        int32_t spans;
    } cases[] = {{0, 13, 6}, {1, 11, 4}, {2, 10, 3}};
    for (const auto& c : cases) {
        FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, "s");
        FbxNurbs* nurbs = FbxNurbs::Create(manager_, "n");
        surface->SetOrder(4, 4);
        nurbs->SetOrder(4, 4);
        ASSERT_TRUE(surface->InitControlPoints(6, c.form, 6, c.form));
        ASSERT_TRUE(nurbs->InitControlPoints(6, c.form, 6, c.form));
        // U and V get the same order, count and form, so one table row serves both directions, and
        // each class is asked for knots in one and spans in the other.
        EXPECT_EQ(surface->GetUKnotCount(), c.knots) << c.form;
        EXPECT_EQ(surface->GetVSpanCount(), c.spans) << c.form;
        EXPECT_EQ(nurbs->GetVKnotCount(), c.knots) << c.form;
        EXPECT_EQ(nurbs->GetUSpanCount(), c.spans) << c.form;
        EXPECT_EQ(surface->GetControlPointsCount(), 36);
    }
}

TEST_F(NurbsTest, NewAndResetState)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, "s");
    EXPECT_EQ(surface->GetAttributeType(), FbxAttributeNurbsSurface);
    EXPECT_EQ(surface->GetUForm(), 2);
    EXPECT_EQ(surface->GetVForm(), 2);
    EXPECT_EQ(surface->GetSurfaceMode(), 4);
    EXPECT_EQ(surface->GetUKnotVector(), nullptr);
    EXPECT_EQ(surface->GetUSpanCount(), -1);
    EXPECT_FALSE(surface->CheckKnotVectors()); // no knot vectors yet

    FbxNurbs* nurbs = FbxNurbs::Create(manager_, "n");
    EXPECT_EQ(nurbs->GetAttributeType(), FbxAttributeNurbs);
    ASSERT_TRUE(nurbs->InitControlPoints(3, 2, 2, 2));
    ASSERT_EQ(nurbs->GetControlPointsCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(nurbs->GetControlPointAt(i).IsZero(4));
    // Multiplicities are kept per control point in each direction, 3 in U and 2 in V, not per
    // knot, and start at 1.
    ASSERT_EQ(nurbs->GetUMultiplicityCount(), 3);
    ASSERT_EQ(nurbs->GetVMultiplicityCount(), 2);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(nurbs->GetUMultiplicityVector()[i], 1);
    EXPECT_EQ(nurbs->GetVMultiplicityVector()[1], 1);
    nurbs->SetSwapUV(true);
    // Reset must clear the plain flag and also drop the arrays, so the vector getters return null
    // again as on a new object.
    nurbs->Reset();
    EXPECT_FALSE(nurbs->GetSwapUV());
    EXPECT_EQ(nurbs->GetUMultiplicityVector(), nullptr);
    EXPECT_EQ(nurbs->GetUKnotVector(), nullptr);
}

TEST_F(NurbsTest, SizesThatDoNotFitChangeNothing)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, "s");
    surface->SetOrder(2, 2);
    // This is the state that every refused call below must leave alone: 2 * 3 = 6 points, 2 + 2 =
    // 4 knots in U and 3 + 2 = 5 in V.
    ASSERT_TRUE(surface->InitControlPoints(2, 2, 3, 2));
    // The first row fails on its negative count. The second has a valid count, but 2 points with
    // order -3 would need -1 knots. In the third, 65536 * 65536 is 2^32.
    const struct {
        int32_t uOrder, uCount, vCount;
    } cases[] = {
        {2, -1, 3},
        {-3, 2, 3},
        {2, 65536, 65536},          // the grid's point count overflows 32 bits
        {INT32_MAX, INT32_MAX, 3},  // the knot count overflows 32 bits
    };
    for (const auto& c : cases) {
        // SetOrder stores the new order even when the sizing that follows is refused, so only the
        // counts and arrays can be expected to stay unchanged.
        surface->SetOrder(c.uOrder, 2);
        EXPECT_FALSE(surface->InitControlPoints(c.uCount, 2, c.vCount, 2)) << c.uCount;
        EXPECT_EQ(surface->GetControlPointsCount(), 6);
        EXPECT_EQ(surface->GetUKnotCount(), 4);
        EXPECT_EQ(surface->GetUCount(), 2);
    }
    // A later order does not change the length of the vectors already made.
    surface->SetOrder(9, 9);
    EXPECT_EQ(surface->GetUKnotCount(), 4);
    EXPECT_EQ(surface->GetVKnotCount(), 5);
}

TEST_F(NurbsTest, RationalAndKnotChecks)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, "s");
    surface->SetOrder(2, 2);
    ASSERT_TRUE(surface->InitControlPoints(2, 2, 2, 2));
    // The weights are off from 1 by 5e-7 and still count as non-rational, so the test for 1 has a
    // tolerance; a weight of 0.5 on a single point falls outside it.
    for (int32_t i = 0; i < 4; ++i)
        surface->SetControlPointAt(FbxVec4(i, 0, 0, 1.0000005), i);
    EXPECT_FALSE(surface->IsRational());
    surface->SetControlPointAt(FbxVec4(0, 0, 0, 0.5), 2);
    EXPECT_TRUE(surface->IsRational());

    // V is held at a valid vector, so the result depends on U alone.
    const double validV[] = {0, 0, 1, 1};
    // At order 2 a knot may appear twice but not three times, which rules out the first row; the
    // last row is refused because it falls from 1 to 0.5.
    const struct {
        double u[4];
        bool valid;
    } cases[] = {{{0, 0, 0, 1}, false}, {{0, 0, 1, 1}, true}, {{0, 1, 0.5, 1}, false}};
    for (const auto& c : cases) {
        std::copy(c.u, c.u + 4, surface->GetUKnotVector());
        std::copy(validV, validV + 4, surface->GetVKnotVector());
        EXPECT_EQ(surface->CheckKnotVectors(), c.valid) << c.u[1] << c.u[2];
    }
}

// Orders are stored unchecked, so the span and knot rules see any int: no overflow at the ends
// of the range, and no knot vector is valid for an order below 1.
TEST_F(NurbsTest, AnyStoredOrderGivesASpanCountAndAKnotCheck)
{
    const int32_t orders[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 2, INT32_MAX};
    for (const int32_t form : {0, 1, 2}) {
        FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, "s");
        FbxNurbs* nurbs = FbxNurbs::Create(manager_, "n");
        surface->SetOrder(2, 2);
        nurbs->SetOrder(2, 2);
        ASSERT_TRUE(surface->InitControlPoints(3, form, 2, 2));
        ASSERT_TRUE(nurbs->InitControlPoints(3, form, 2, 2));
        // U gets the strictly rising values 0, 1, 2 and so on. Integer division gives V the pairs
        // 0, 0, 1, 1, a valid clamped vector for its 2 points at order 2.
        for (int32_t i = 0; i < surface->GetUKnotCount(); ++i)
            surface->GetUKnotVector()[i] = nurbs->GetUKnotVector()[i] = i;
        for (int32_t i = 0; i < surface->GetVKnotCount(); ++i)
            surface->GetVKnotVector()[i] = nurbs->GetVKnotVector()[i] = i / 2;
        for (const int32_t order : orders) {
            SCOPED_TRACE(testing::Message() << "form " << form << ", order " << order);
            // The expected span count is worked out in 64 bits and capped at INT32_MAX. For form 2
            // and order INT32_MIN the rule gives 3 + 2147483648 + 1, which is capped; for order
            // INT32_MAX it gives -2147483643, which fits and stays negative. Form 0 does not
            // depend on the order, so it gives 3 throughout.
            const int64_t n = 3, k = order;
            const int64_t rule = form == 0 ? n : form == 1 ? n - k + 2 : n - k + 1;
            const int32_t expected = int32_t(std::min<int64_t>(rule, INT32_MAX));
            // Only the stored order changes here; the knot vectors keep the length and values made
            // for order 2, so the check meets orders that do not match its data.
            surface->SetOrder(order, order);
            nurbs->SetOrder(order, order);
            EXPECT_EQ(surface->GetUSpanCount(), expected);
            EXPECT_EQ(nurbs->GetUSpanCount(), expected);
            if (order < 1) {
                EXPECT_FALSE(surface->CheckKnotVectors());
            }
            if (order == 2) { // the order the vectors were made for: strictly rising U, pairs in V
                EXPECT_TRUE(surface->CheckKnotVectors());
            }
        }
    }
}

TEST_F(NurbsTest, CopyTakesArraysAndSurfaceCurveNodes)
{
    FbxNurbsSurface* from = FbxNurbsSurface::Create(manager_, "from");
    from->SetOrder(2, 3);
    from->SetStep(5, 6);
    from->SetFlipNormals(true);
    // Different orders, counts and forms in U and V make a mix-up of the two directions visible in
    // the copy. The grid has 2 * 3 = 6 points, so index 5 below is the last.
    ASSERT_TRUE(from->InitControlPoints(2, 1, 3, 0));
    from->GetUKnotVector()[2] = 0.5;
    from->SetControlPointAt(FbxVec4(1, 2, 3, 1), 5);
    for (const char* name : {"c1", "c2"})
        ASSERT_TRUE(from->AddSurfaceCurveNode(FbxNode::Create(manager_, name)));
    EXPECT_TRUE(from->AddSurfaceCurveNode(from->GetSurfaceCurveNode(0))); // already there
    EXPECT_EQ(from->GetSurfaceCurveNodeCount(), 2);

    FbxNurbsSurface* to = FbxNurbsSurface::Create(manager_, "to");
    std::vector<FbxNode*> old;
    // The target starts with three nodes, more than the two in the source, so a count of 2 after
    // the copy shows that the old list is replaced rather than extended or partly overwritten.
    for (const char* name : {"o1", "o2", "o3"}) {
        old.push_back(FbxNode::Create(manager_, name));
        to->AddSurfaceCurveNode(old.back());
    }
    to->Copy(*from);
    EXPECT_EQ(to->GetUOrder(), 2);
    EXPECT_EQ(to->GetVStep(), 6);
    EXPECT_TRUE(to->GetFlipNormals());
    EXPECT_EQ(to->GetVForm(), 0);
    ASSERT_EQ(to->GetUKnotCount(), from->GetUKnotCount());
    EXPECT_EQ(to->GetUKnotVector()[2], 0.5);
    // The copy needs a knot array of its own; a shared one would let edits to one surface change
    // the other.
    EXPECT_NE(to->GetUKnotVector(), from->GetUKnotVector());
    EXPECT_EQ(to->GetControlPointAt(5)[2], 3.0);
    ASSERT_EQ(to->GetSurfaceCurveNodeCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        // The nodes are duplicated under the same names, not shared, so removing one from the
        // target does not involve the source's node objects.
        EXPECT_NE(to->GetSurfaceCurveNode(i), from->GetSurfaceCurveNode(i));
        EXPECT_STREQ(to->GetSurfaceCurveNode(i)->Name(), from->GetSurfaceCurveNode(i)->Name());
    }
    EXPECT_TRUE(to->RemoveSurfaceCurveNode(to->GetSurfaceCurveNode(0)));
    EXPECT_EQ(to->GetSurfaceCurveNodeCount(), 1);

    // Another class changes nothing.
    FbxNurbs* other = FbxNurbs::Create(manager_, "other");
    to->Copy(*other);
    EXPECT_EQ(to->GetUOrder(), 2);

    FbxNurbs* nurbs = FbxNurbs::Create(manager_, "n");
    nurbs->SetOrder(3, 3);
    ASSERT_TRUE(nurbs->InitControlPoints(3, 2, 4, 2));
    // New multiplicities are 1, so a 2 in the last entry can only reach the other object through
    // Copy.
    nurbs->GetVMultiplicityVector()[3] = 2;
    other->Copy(*nurbs);
    ASSERT_EQ(other->GetVMultiplicityCount(), 4);
    EXPECT_EQ(other->GetVMultiplicityVector()[3], 2);
    EXPECT_EQ(other->GetControlPointsCount(), 12);
}

} // namespace
