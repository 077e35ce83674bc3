/*
 * Exercises the conversions between NURBS, NURBS surfaces and patches, checking grids, knots,
 * weights, deformers and node attributes. Most tests build a source in the fixture's scene, run a
 * GeometryConversion call, compare the result with values that reveal where they came from, and
 * hand copies back through DisposeGeometryCopy. The swap tests rest on one mapping: with U running
 * fastest, point (i, j) at j * uCount + i moves to i * vCount + j. Malformed input is expected to
 * give null or false, and for oversized orders the allocation handlers are replaced for a while to
 * measure what was requested. The last tests work on nodes and whole scenes, where the converted
 * geometry takes the place of the old attribute.
 */
#include "geometry/conversion/geometry_conversion.h"

#include "foundation/memory.h"
#include "manager/manager.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The manager is made afresh for every test and destroyed after it, so a test shares no scene
// objects with another.
class ConversionNurbsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // A 3 x 5 NURBS: U order 3, open, step 2; V order 4, periodic, step 7. Point (i, j) is
    // (i, j, 10 i + j, 1 + i + j); knots and multiplicities are distinct per direction.
    FbxNurbs* MakeNurbs()
    {
        FbxNurbs* nurbs = FbxNurbs::Create(scene_, "nurbs");
        // The orders go in before InitControlPoints, since the knot vectors filled below are sized
        // from orders, counts and forms together.
        nurbs->SetOrder(3, 4);
        // Checks in this helper use EXPECT because the ASSERT macros return from the function
        // without a value and so do not compile in one that returns a pointer.
        EXPECT_TRUE(nurbs->InitControlPoints(3, FbxNurbsDirection::Open, 5, FbxNurbsDirection::Periodic));
        nurbs->SetStep(2, 7);
        // U runs fastest: point (1, 3) sits at 3 * 3 + 1 = 10 and holds (1, 3, 13, 5).
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 3; ++i)
                nurbs->GetControlPoints()[j * 3 + i] = FbxVec4(i, j, 10 * i + j, 1 + i + j);
        for (int k = 0; k < nurbs->GetUKnotCount(); ++k)
            nurbs->GetUKnotVector()[k] = k;
        // V knots start at 100 and U knots at 0, so a knot vector left in the wrong direction is
        // noticed at its first entry.
        for (int k = 0; k < nurbs->GetVKnotCount(); ++k)
            nurbs->GetVKnotVector()[k] = 100 + k;
        for (int k = 0; k < 3; ++k)
            nurbs->GetUMultiplicityVector()[k] = 10 + k;
        for (int k = 0; k < 5; ++k)
            nurbs->GetVMultiplicityVector()[k] = 20 + k;
        return nurbs;
    }

    // One cluster with the given indexes, and one blend shape whose target is point + (0, 0, 0.5).
    FbxCluster* AddSkinAndShape(FbxGeometry* geometry, const std::vector<int32_t>& indices)
    {
        FbxSkin* skin = FbxSkin::Create(scene_, "skin");
        FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
        for (int32_t index : indices)
            cluster->AddControlPointIndex(index, 0.5);
        EXPECT_TRUE(skin->AddCluster(cluster));
        EXPECT_GE(geometry->AddDeformer(skin), 0);
        FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
        EXPECT_TRUE(blendShape->AddBlendShapeChannel(channel));
        EXPECT_GE(geometry->AddDeformer(blendShape), 0);
        FbxShape* shape = FbxShape::Create(scene_, "target");
        const int32_t n = geometry->GetControlPointsCount();
        EXPECT_TRUE(shape->InitControlPoints(n));
        for (int32_t k = 0; k < n; ++k) {
            FbxVec4 p = geometry->GetControlPointAt(k);
            // Only Z is raised, so X of a target point still equals X of its base point and shows
            // whether the two were moved together.
            p[2] += 0.5;
            shape->GetControlPoints()[k] = p;
        }
        EXPECT_TRUE(channel->AddTargetShape(shape));
        return cluster;
    }

    // A geometry without a skin or cluster gives an empty list, so a deformer lost in a copy fails
    // the comparison instead of crashing the test.
    static std::vector<int32_t> ClusterIndices(FbxGeometry* geometry)
    {
        auto* skin = static_cast<FbxSkin*>(geometry->GetDeformer(0, 1, nullptr));
        FbxCluster* cluster = skin ? skin->GetCluster(0) : nullptr;
        if (!cluster)
            return {};
        return std::vector<int32_t>(cluster->GetControlPointIndices(),
                                    cluster->GetControlPointIndices() + cluster->GetControlPointIndexCount());
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

// Exact comparison is right here because the values are moved between grids and not computed anew.
// The component number is printed on failure.
void ExpectSamePoint(const FbxVec4& a, const FbxVec4& b)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(a[c], b[c]) << c;
}

TEST_F(ConversionNurbsTest, SwapUVExchangesEveryDirectionValue)
{
    FbxNurbs* nurbs = MakeNurbs();
    AddSkinAndShape(nurbs, {4});
    GeometryConversion converter(manager_);
    // The first flag exchanges the directions together with points and shape targets; the second
    // remaps cluster indexes and is off here.
    FbxNurbs* copy = converter.CopyNurbsSwapUV(nurbs, true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->Name(), "");
    EXPECT_EQ(copy->GetUCount(), 5);
    EXPECT_EQ(copy->GetVCount(), 3);
    EXPECT_EQ(copy->GetUOrder(), 4);
    EXPECT_EQ(copy->GetVOrder(), 3);
    EXPECT_EQ(copy->GetUStep(), 7);
    EXPECT_EQ(copy->GetVStep(), 2);
    EXPECT_EQ(copy->GetUForm(), FbxNurbsDirection::Periodic);
    EXPECT_EQ(copy->GetVForm(), FbxNurbsDirection::Open);
    // A periodic direction has count + 2 * order - 1 knots, here 12, and an open one has count +
    // order, here 6. The swap therefore has to carry form and order along with the knots.
    ASSERT_EQ(copy->GetUKnotCount(), 5 + 2 * 4 - 1);
    ASSERT_EQ(copy->GetVKnotCount(), 3 + 3);
    for (int k = 0; k < copy->GetUKnotCount(); ++k)
        EXPECT_EQ(copy->GetUKnotVector()[k], 100 + k);
    for (int k = 0; k < copy->GetVKnotCount(); ++k)
        EXPECT_EQ(copy->GetVKnotVector()[k], k);
    // There is one multiplicity per point of the direction, so the vectors change length too: the
    // last of V, 20 + 4, is now the last of U.
    ASSERT_EQ(copy->GetUMultiplicityCount(), 5);
    EXPECT_EQ(copy->GetUMultiplicityVector()[4], 24);
    EXPECT_EQ(copy->GetVMultiplicityVector()[2], 12);
    // Source (i = 1, j = 3) is copy (i = 3, j = 1): index 3 * 3 + 1 = 10 becomes 1 * 5 + 3 = 8.
    ExpectSamePoint(copy->GetControlPointAt(8), FbxVec4(1, 3, 13, 5));
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 3; ++i)
            ExpectSamePoint(copy->GetControlPointAt(i * 5 + j), nurbs->GetControlPointAt(j * 3 + i));
    // Targets follow the points; clusters only with their own flag.
    const FbxShape* shape = copy->GetShape(0, 0, 0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetControlPointAt(8)[0], 1.0);
    // The base point has Z = 13 and the target adds 0.5, so the target went through the same
    // transposition.
    EXPECT_EQ(shape->GetControlPointAt(8)[2], 13.5);
    EXPECT_EQ(ClusterIndices(copy), std::vector<int32_t>{4});
    // The source is untouched.
    EXPECT_EQ(nurbs->GetUCount(), 3);
    ExpectSamePoint(nurbs->GetControlPointAt(10), FbxVec4(1, 3, 13, 5));
    converter.DisposeGeometryCopy(copy);
}

TEST_F(ConversionNurbsTest, ClusterFlagAloneRemapsIndexesAndLeavesShapes)
{
    FbxNurbs* nurbs = MakeNurbs();
    // 4 -> (4 mod 3) * 5 + 4 div 3 = 6; indexes outside the grid stay as they are.
    AddSkinAndShape(nurbs, {4, 0, 14, 15, 99});
    GeometryConversion converter(manager_);
    FbxNurbs* copy = converter.CopyNurbsSwapUV(nurbs, false, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ClusterIndices(copy), (std::vector<int32_t>{6, 0, 14, 15, 99}));
    EXPECT_EQ(copy->GetUCount(), 3);
    for (int k = 0; k < 15; ++k) {
        ExpectSamePoint(copy->GetControlPointAt(k), nurbs->GetControlPointAt(k));
        // The target still matches its own points: no transposition over untransposed points.
        EXPECT_EQ(copy->GetShape(0, 0, 0)->GetControlPointAt(k)[0], nurbs->GetControlPointAt(k)[0]) << k;
    }
    converter.DisposeGeometryCopy(copy);
}

TEST_F(ConversionNurbsTest, SwapTwiceIsIdentity)
{
    FbxNurbs* nurbs = MakeNurbs();
    AddSkinAndShape(nurbs, {4, 7, 13});
    GeometryConversion converter(manager_);
    FbxNurbs* once = converter.CopyNurbsSwapUV(nurbs, true, true);
    ASSERT_NE(once, nullptr);
    // The second swap has to work from the 5 x 3 grid: index 4 became 6 in the first, and (6 mod
    // 5) * 3 + 6 div 5 = 4 brings it back.
    FbxNurbs* twice = converter.CopyNurbsSwapUV(once, true, true);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->GetUCount(), 3);
    EXPECT_EQ(twice->GetUOrder(), 3);
    EXPECT_EQ(twice->GetVForm(), FbxNurbsDirection::Periodic);
    EXPECT_EQ(twice->GetVStep(), 7);
    for (int k = 0; k < 15; ++k) {
        ExpectSamePoint(twice->GetControlPointAt(k), nurbs->GetControlPointAt(k));
        ExpectSamePoint(twice->GetShape(0, 0, 0)->GetControlPointAt(k), nurbs->GetShape(0, 0, 0)->GetControlPointAt(k));
    }
    for (int k = 0; k < nurbs->GetVKnotCount(); ++k)
        EXPECT_EQ(twice->GetVKnotVector()[k], nurbs->GetVKnotVector()[k]);
    EXPECT_EQ(twice->GetVMultiplicityVector()[3], 23);
    EXPECT_EQ(ClusterIndices(twice), (std::vector<int32_t>{4, 7, 13}));
    converter.DisposeGeometryCopy(once);
    converter.DisposeGeometryCopy(twice);
}

TEST_F(ConversionNurbsTest, InconsistentGridIsNotCopiedSwapped)
{
    FbxNurbs* nurbs = MakeNurbs();
    // This changes the number of points but not the U and V counts. Walking the 3 x 5 grid would
    // then read past the seven points, so a null result is expected.
    ASSERT_TRUE(nurbs->SetControlPointCount(7)); // counts say 15
    GeometryConversion converter(manager_);
    EXPECT_EQ(converter.CopyNurbsSwapUV(nurbs, true, false), nullptr);
    EXPECT_EQ(converter.CopyNurbsSwapUV(nullptr, true, true), nullptr);
    EXPECT_EQ(converter.ConvertNurbsToNurbsSurface(nurbs), nullptr);
}

// Refuses (and records) every request above a cap while installed: a test of memory bounded by
// the input sees what would have been asked without the machine paying for it.
class LargestRequest {
public:
    // The cap is 64 MiB, far above the 64 KiB the test accepts at the end, so a request in between
    // is served but still fails the test.
    static constexpr size_t kCap = size_t(64) << 20;
    // The handlers are plain functions without a context argument, so the record is static.
    // Creating an object resets it, and two objects alive together would share it.
    LargestRequest()
    {
        largest = 0;
        FbxSetMallocHandler(&Malloc);
        FbxSetCallocHandler(&Calloc);
        FbxSetReallocHandler(&Realloc);
    }
    // The default handlers are put back, not the ones found at construction, so this must not be
    // nested inside another replacement.
    ~LargestRequest()
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetCallocHandler(FbxGetDefaultCallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
    }
    // A copy would put the default handlers back when destroyed, while the original was still
    // meant to be watching.
    LargestRequest(const LargestRequest&) = delete;
    LargestRequest& operator=(const LargestRequest&) = delete;
    static size_t Largest() { return largest; }

private:
    // The size is recorded before it is judged, so a refused request still shows in Largest().
    static bool Allowed(size_t n)
    {
        largest = std::max(largest, n);
        return n <= kCap;
    }
    static void* Malloc(size_t n) { return Allowed(n) ? std::malloc(n) : nullptr; }
    static void* Calloc(size_t c, size_t n)
    {
        // The product can wrap around to a small number. With c = 2 and n = SIZE_MAX the division
        // test catches it and SIZE_MAX is recorded and refused; c > 0 guards the division.
        return Allowed(c > 0 && n > SIZE_MAX / c ? SIZE_MAX : c * n) ? std::calloc(c, n) : nullptr;
    }
    // On refusal the old block is left untouched, which is what callers of realloc expect after a
    // null result.
    static void* Realloc(void* p, size_t n) { return Allowed(n) ? std::realloc(p, n) : nullptr; }
    static inline size_t largest = 0;
};

TEST_F(ConversionNurbsTest, OrdersLargerThanTheirPointsAreRefused)
{
    constexpr char kMessage[] = "Order larger than the control points it orders (invalid data)";
    struct Case {
        const char* name;
        int32_t uOrder, vOrder;
        int32_t uCount, vCount; // -1: no grid at all
        int32_t uForm = FbxNurbsDirection::Open, vForm = FbxNurbsDirection::Open;
    };
    // An open direction allows an order up to its count, one that wraps up to its count plus one.
    // Three closed points thus allow 4, so 5 is refused; two periodic points allow 3, so 4 is
    // refused.
    const Case cases[] = {
        {"order and no points", 100000000, 100000000, -1, -1},
        {"largest order and no points", INT_MAX, INT_MAX, -1, -1},
        {"U order above its count", 4, 2, 3, 2},
        {"V order above its count", 2, 3, 2, 2},
        // A direction that wraps has a span with one point fewer than its order, not two.
        {"closed U order two above its count", 5, 2, 3, 2, FbxNurbsDirection::Closed},
        {"periodic V order two above its count", 2, 4, 2, 2, FbxNurbsDirection::Open, FbxNurbsDirection::Periodic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxNurbs* nurbs = FbxNurbs::Create(scene_, "nurbs");
        FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
        if (c.uCount >= 0) {
            // Sized with orders that fit, then given the hostile ones: what a caller can do.
            nurbs->SetOrder(1, 1);
            surface->SetOrder(1, 1);
            ASSERT_TRUE(nurbs->InitControlPoints(c.uCount, c.uForm, c.vCount, c.vForm));
            ASSERT_TRUE(surface->InitControlPoints(c.uCount, c.uForm, c.vCount, c.vForm));
        }
        nurbs->SetOrder(c.uOrder, c.vOrder);
        surface->SetOrder(c.uOrder, c.vOrder);
        FbxNode* node = FbxNode::Create(scene_, "node");
        ASSERT_GE(node->AddNodeAttribute(nurbs), 0);
        GeometryConversion converter(manager_);
        // Installed after the inputs are built, so their own allocations are not counted. It lasts
        // until the end of this pass and is reset by the next.
        const LargestRequest requests;
        // The conversion runs while the argument is evaluated, before this body, so the status
        // read here belongs to the call just made.
        auto expectRefused = [&](bool refused, const char* what) {
            EXPECT_TRUE(refused) << what;
            EXPECT_EQ(converter.GetStatus().Code(), FbxReturnStatus::InvalidParameter) << what;
            EXPECT_EQ(std::string(converter.GetStatus().Message()), kMessage) << what;
        };
        expectRefused(converter.CopyNurbsSwapUV(nurbs, true, true) == nullptr, "CopyNurbsSwapUV");
        expectRefused(converter.ConvertNurbsToNurbsSurface(nurbs) == nullptr, "ConvertNurbsToNurbsSurface");
        expectRefused(converter.CopyNurbsSurfaceSwapUV(surface, true, false) == nullptr, "CopyNurbsSurfaceSwapUV");
        // The flip flag decides whether the directions are swapped on the way, so both routes have
        // to refuse the orders.
        for (const bool flip : {false, true}) {
            surface->SetFlipNormals(flip);
            expectRefused(converter.ConvertNurbsSurfaceToNurbs(surface) == nullptr, "ConvertNurbsSurfaceToNurbs");
        }
        FbxNurbsSurface* target = FbxNurbsSurface::Create(scene_, "target");
        expectRefused(!converter.CopyNurbsIntoSurface(target, nurbs), "CopyNurbsIntoSurface");
        // The refusal must come before the target is sized: it still has no knot vector.
        EXPECT_EQ(target->GetUKnotVector(), nullptr);
        // Remapping cluster indexes alone sizes nothing by the orders: still made.
        FbxNurbs* copy = converter.CopyNurbsSwapUV(nurbs, false, true);
        ASSERT_NE(copy, nullptr);
        // The call before this one failed, so this also shows that a successful call clears the
        // earlier status.
        EXPECT_FALSE(converter.GetStatus().Failed());
        EXPECT_EQ(copy->GetUOrder(), c.uOrder);
        converter.DisposeGeometryCopy(copy);
        // Last: a conversion that went through would dispose of the NURBS.
        const bool converted = converter.ConvertNodeNurbsToNurbsSurface(node);
        expectRefused(!converted, "ConvertNodeNurbsToNurbsSurface");
        if (!converted) {
            // After a refusal the node must still hold its original NURBS.
            EXPECT_EQ(node->GetNodeAttribute(), nurbs);
        }
        // Nothing was asked beyond what the points justify (a few kilobytes here).
        EXPECT_LT(requests.Largest(), size_t(1) << 16);
    }
    // The largest orders that fit: the count of an open direction, one more for one that wraps
    // (a periodic cubic through three points).
    const int32_t fits[][4] = {{3, 2, FbxNurbsDirection::Open, FbxNurbsDirection::Open},
                               {4, 3, FbxNurbsDirection::Periodic, FbxNurbsDirection::Closed}};
    for (const auto& f : fits) {
        FbxNurbs* nurbs = FbxNurbs::Create(scene_, "fits");
        nurbs->SetOrder(f[0], f[1]);
        ASSERT_TRUE(nurbs->InitControlPoints(3, f[2], 2, f[3]));
        GeometryConversion converter(manager_);
        FbxNurbsSurface* surface = converter.ConvertNurbsToNurbsSurface(nurbs);
        ASSERT_NE(surface, nullptr);
        EXPECT_FALSE(converter.GetStatus().Failed());
        // Converting to a surface exchanges the directions, so the V order of the source appears
        // as the U order here.
        EXPECT_EQ(surface->GetUOrder(), f[1]);
        EXPECT_EQ(surface->GetVOrder(), f[0]);
        converter.DisposeGeometryCopy(surface);
    }
}

TEST_F(ConversionNurbsTest, SurfaceToNurbsSwapsUnlessNormalsAreFlipped)
{
    for (const bool flip : {false, true}) {
        FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
        surface->SetOrder(2, 3);
        ASSERT_TRUE(surface->InitControlPoints(2, FbxNurbsDirection::Open, 3, FbxNurbsDirection::Open));
        surface->SetFlipNormals(flip);
        // The weight of 0.5 is deliberate: the result is expected to have weight 1 at every point,
        // so weights are not carried over.
        for (int k = 0; k < 6; ++k)
            surface->GetControlPoints()[k] = FbxVec4(k, 0, 0, 0.5);
        GeometryConversion converter(manager_);
        FbxNurbs* nurbs = converter.ConvertNurbsSurfaceToNurbs(surface);
        ASSERT_NE(nurbs, nullptr);
        EXPECT_STREQ(nurbs->Name(), "surface");
        // The surface is 2 x 3. Without flipped normals the grid is transposed to 3 x 2; with them
        // it stays as it is.
        EXPECT_EQ(nurbs->GetUCount(), flip ? 2 : 3) << flip;
        EXPECT_EQ(nurbs->GetUOrder(), flip ? 2 : 3) << flip;
        // Point (i = 1, j = 0) of the surface: index 1, or 1 * 3 + 0 = 3 after the swap.
        EXPECT_EQ(nurbs->GetControlPointAt(flip ? 1 : 3)[0], 1.0);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(nurbs->GetControlPointAt(k)[3], 1.0);
        converter.DisposeGeometryCopy(nurbs);
    }
}

TEST_F(ConversionNurbsTest, PatchConversionOrdersFormsAndKnots)
{
    // The knot counts follow from the form: the periodic row has 5 + 2 * 4 - 1 = 12, the closed
    // linear one 3 + 2 + 1 = 6, the open ones count plus order. A closed Bezier patch still
    // becomes an open NURBS with repeated end knots.
    const struct {
        int type, count;
        bool closed;
        int order, form;
        std::vector<double> knots;
    } cases[] = {
        {FbxPatch::Bezier, 4, false, 4, FbxNurbsDirection::Open, {0, 0, 0, 0, 1, 1, 1, 1}},
        {FbxPatch::Bezier, 7, true, 4, FbxNurbsDirection::Open, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}},
        {FbxPatch::BSpline, 5, true, 4, FbxNurbsDirection::Periodic, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {FbxPatch::Linear, 3, true, 2, FbxNurbsDirection::Closed, {0, 0, 1, 2, 3, 3}},
        {FbxPatch::Linear, 3, false, 2, FbxNurbsDirection::Open, {0, 0, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        FbxPatch* patch = FbxPatch::Create(scene_, "patch");
        // V is the same linear pair of points in every row, so only U varies. The smallest grid
        // has 3 * 2 = 6 points, which is why index 5 can be checked for all.
        ASSERT_TRUE(patch->InitControlPoints(c.count, c.type, 2, FbxPatch::Linear));
        patch->SetClosed(c.closed, false);
        patch->SetStep(3, 5);
        // The points are written with weight 0, yet weight 1 is expected below. X holds the index,
        // which also shows that this conversion does not transpose the grid.
        for (int k = 0; k < c.count * 2; ++k)
            patch->GetControlPoints()[k] = FbxVec4(k, 1, 2, 0);
        GeometryConversion converter(manager_);
        FbxNurbs* nurbs = converter.ConvertPatchToNurbs(patch);
        ASSERT_NE(nurbs, nullptr) << c.type;
        EXPECT_EQ(nurbs->GetUOrder(), c.order) << c.type;
        EXPECT_EQ(nurbs->GetUForm(), c.form) << c.type;
        EXPECT_EQ(nurbs->GetUStep(), 3);
        EXPECT_EQ(nurbs->GetVCount(), 2);
        ASSERT_EQ(nurbs->GetUKnotCount(), int(c.knots.size())) << c.type;
        for (int k = 0; k < nurbs->GetUKnotCount(); ++k)
            EXPECT_EQ(nurbs->GetUKnotVector()[k], c.knots[k]) << c.type << " knot " << k;
        EXPECT_EQ(nurbs->GetControlPointAt(5)[0], 5.0);
        EXPECT_EQ(nurbs->GetControlPointAt(5)[3], 1.0);
        converter.DisposeGeometryCopy(nurbs);
    }
}

TEST_F(ConversionNurbsTest, PatchesWithoutANurbsFormAreRefused)
{
    // The first two rows use types that have no conversion, the last two have too few points. The
    // last row fails through V alone, so checking just U would let it pass.
    const struct {
        int uType, uCount, vType, vCount;
    } cases[] = {
        {FbxPatch::Cardinal, 4, FbxPatch::Linear, 2},
        {FbxPatch::BezierQuadric, 3, FbxPatch::Linear, 2},
        {FbxPatch::Bezier, 3, FbxPatch::Linear, 2},  // fewer points than the order
        {FbxPatch::Linear, 2, FbxPatch::BSpline, 1},
    };
    GeometryConversion converter(manager_);
    for (const auto& c : cases) {
        FbxPatch* patch = FbxPatch::Create(scene_, "patch");
        ASSERT_TRUE(patch->InitControlPoints(c.uCount, c.uType, c.vCount, c.vType));
        EXPECT_EQ(converter.ConvertPatchToNurbs(patch), nullptr) << c.uType;
        EXPECT_EQ(converter.ConvertPatchToNurbsSurface(patch), nullptr) << c.uType;
    }
    EXPECT_EQ(converter.ConvertPatchToNurbs(nullptr), nullptr);
}

// Converting through one node must update the other as well, or the second would be left with the
// old patch.
TEST_F(ConversionNurbsTest, SharedPatchIsReplacedOnEveryNode)
{
    FbxPatch* patch = FbxPatch::Create(scene_, "patch");
    ASSERT_TRUE(patch->InitControlPoints(2, FbxPatch::Linear, 2, FbxPatch::Linear));
    FbxNode* first = FbxNode::Create(scene_, "first");
    FbxNode* second = FbxNode::Create(scene_, "second");
    ASSERT_EQ(first->SetNodeAttribute(patch), nullptr);
    ASSERT_EQ(second->SetNodeAttribute(patch), nullptr);
    GeometryConversion converter(manager_);
    ASSERT_TRUE(converter.ConvertNodePatchToNurbs(first));
    FbxNurbs* nurbs = first->GetNurbs();
    ASSERT_NE(nurbs, nullptr);
    EXPECT_EQ(second->GetNurbs(), nurbs);
    // A count of one shows that the new geometry replaced the patch and was not added beside it.
    EXPECT_EQ(first->GetNodeAttributeCount(), 1);
    EXPECT_EQ(second->GetNodeAttributeCount(), 1);
    EXPECT_EQ(first->GetPatch(), nullptr);
    // Nothing left to convert.
    EXPECT_FALSE(converter.ConvertNodePatchToNurbs(first));
    // The node now holds a NURBS, not a surface, so this conversion finds nothing to do and
    // reports false.
    EXPECT_FALSE(converter.ConvertNodeNurbsSurfaceToNurbs(first));
    // The same sharing holds for the next conversion: it is run on the first node and seen on the
    // second.
    ASSERT_TRUE(converter.ConvertNodeNurbsToNurbsSurface(first));
    EXPECT_NE(second->GetNurbsSurface(), nullptr);
    EXPECT_FALSE(converter.ConvertNodePatchToNurbs(nullptr));
}

TEST_F(ConversionNurbsTest, SceneConvertsNurbsSurfacesToNurbs)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
    surface->SetOrder(2, 2);
    ASSERT_TRUE(surface->InitControlPoints(2, FbxNurbsDirection::Open, 3, FbxNurbsDirection::Open));
    for (int k = 0; k < 6; ++k)
        surface->GetControlPoints()[k] = FbxVec4(k, 0, 0, 1);
    FbxNode* node = FbxNode::Create(scene_, "node");
    ASSERT_TRUE(scene_->RootNode()->AddChild(node));
    ASSERT_EQ(node->SetNodeAttribute(surface), nullptr);
    // This call gives no result to check, so success is read from the node's attribute afterwards.
    scene_->ConvertNurbsSurfacesToNurbs();
    FbxNurbs* nurbs = node->GetNurbs();
    ASSERT_NE(nurbs, nullptr);
    EXPECT_EQ(node->GetNurbsSurface(), nullptr);
    // The new object must belong to the scene and not merely hang on the node.
    EXPECT_EQ(nurbs->GetScene(), scene_);
    // Normals are not flipped here, so the 2 x 3 surface becomes 3 x 2 and point (1, 0) moves from
    // index 1 to 1 * 3 + 0 = 3.
    EXPECT_EQ(nurbs->GetUCount(), 3);
    EXPECT_EQ(nurbs->GetControlPointAt(3)[0], 1.0);
}

} // namespace
