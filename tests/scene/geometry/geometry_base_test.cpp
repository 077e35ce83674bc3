/*
 * Exercises the control points, normals and layer elements of a geometry through a mesh. Much of
 * it is about growth: storing at an index past the end enlarges the array and fills the gap with
 * zeros, but only up to fixed limits, and a refused call changes nothing. Other tests cover the
 * bounding box, copying, and writing to and reading from a stream. Layer elements come in two
 * forms, values stored directly or values reached through an index array, and the normal tests run
 * through both.
 */
#include "scene/geometry/geometry_base.h"

#include "foundation/byte_stream.h"
#include "foundation/memory.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/alloc_probe.h"
#include "object/value_type.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The object is a mesh, but the pointer has the base type, so the tests reach it through the base
// interface.
class GeometryBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        geometry_ = FbxMesh::Create(manager_, "geometry");
        ASSERT_NE(geometry_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // Compares bytes, not numbers. This tells -0.0 from 0.0, which a comparison with == would call
    // equal.
    static bool Same(const FbxVec4& a, const FbxVec4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    FbxSdkManager* manager_ = nullptr;
    FbxGeometryBase* geometry_ = nullptr;
};

TEST_F(GeometryBaseTest, PropertiesInOrderWithDefaults)
{
    const char* names[] = {"BBoxMin", "BBoxMax", "Primary Visibility", "Casts Shadows", "Receive Shadows"};
    for (const char* name : names) {
        FbxPropertyRef p = geometry_->FindProperty(name);
        ASSERT_TRUE(p.IsValid()) << name;
        EXPECT_TRUE(p.GetFlag(1)) << name;
    }
    // Ids rise in the order of creation, so these two comparisons pin down the order of the
    // properties.
    EXPECT_LT(geometry_->bboxMin.GetId(), geometry_->bboxMax.GetId());
    EXPECT_LT(geometry_->castShadow.GetId(), geometry_->receiveShadow.GetId());
    EXPECT_TRUE(geometry_->primaryVisibility.GetBool());
    EXPECT_TRUE(geometry_->receiveShadow.GetBool());
    EXPECT_EQ(geometry_->bboxMax.GetVector3(), FbxDouble3{});
}

TEST_F(GeometryBaseTest, ControlPointReadsOutsideTheArrayGiveZero)
{
    geometry_->SetControlPointCount(2);
    // One index below the range, the first one past two points, and the largest possible. All read
    // as zeros, including w.
    for (int32_t index : {-1, 2, INT32_MAX})
        EXPECT_TRUE(Same(geometry_->GetControlPointAt(index), FbxVec4(0, 0, 0, 0))) << index;
}

TEST_F(GeometryBaseTest, SetControlPointAtGrowsToTheIndexWithZeros)
{
    // Index 5 in an empty array makes six points, and the five in front of it are zeros.
    geometry_->SetControlPointAt(FbxVec4(1, 2, 3, 4), 5);
    ASSERT_EQ(geometry_->GetControlPointsCount(), 6);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(Same(geometry_->GetControlPointAt(i), FbxVec4(0, 0, 0, 0)));
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(5), FbxVec4(1, 2, 3, 4)));
}

TEST_F(GeometryBaseTest, BadCountsAndIndexesChangeNothing)
{
    geometry_->SetControlPointAt(FbxVec4(7, 7, 7, 7), 1);
    // Keeps the address of the array, so the check below shows that no refused call has moved or
    // replaced it.
    const FbxVec4* before = geometry_->GetControlPoints();
    // An index or count from a damaged file must neither wrap nor allocate gigabytes.
    EXPECT_FALSE(geometry_->SetControlPointAt(FbxVec4(1, 1, 1, 1), -1));
    EXPECT_FALSE(geometry_->SetControlPointAt(FbxVec4(1, 1, 1, 1), INT32_MAX));
    // The limit is allowed as a count but not as an index, since storing at index k needs k + 1
    // points. At INT32_MAX that sum would not even fit the type.
    EXPECT_FALSE(geometry_->SetControlPointAt(FbxVec4(1, 1, 1, 1), FbxGeometryBase::kMaxControlPointCount));
    EXPECT_FALSE(geometry_->SetControlPointCount(-1));
    EXPECT_FALSE(geometry_->SetControlPointCount(INT32_MAX));
    EXPECT_FALSE(geometry_->InitControlPoints(-5));
    EXPECT_FALSE(geometry_->InitControlPoints(FbxGeometryBase::kMaxControlPointCount + 1));
    EXPECT_EQ(geometry_->GetControlPointsCount(), 2);
    EXPECT_EQ(geometry_->GetControlPoints(), before);
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(1), FbxVec4(7, 7, 7, 7)));
}

TEST_F(GeometryBaseTest, PointsAppendedOneByOneGrowTheRoomByDoubling)
{
    // 4096 is 2 to the 12th, so growing from one point by doubling takes about 12 steps. The bound
    // of 32 leaves some slack.
    constexpr int32_t n = 4096;
    bool countsRight = true;
    int allocations = 0;
    {
        // The counter lives only around the loop. The count checks are gathered in a bool, which
        // keeps work done by the test framework out of the measured part.
        AllocationCounter counter;
        for (int32_t i = 0; i < n; ++i) {
            geometry_->SetControlPointAt(FbxVec4(i, -i, 2.0 * i, 0.5), i);
            countsRight = countsRight && geometry_->GetControlPointsCount() == i + 1;
        }
        allocations = AllocationCounter::calls;
    }
    EXPECT_TRUE(countsRight);
    // One growth per point would be n allocations; doubling needs about log2(n).
    EXPECT_LE(allocations, 32);
    bool pointsRight = true;
    for (int32_t i = 0; i < n; ++i)
        pointsRight = pointsRight && Same(geometry_->GetControlPointAt(i), FbxVec4(i, -i, 2.0 * i, 0.5));
    EXPECT_TRUE(pointsRight);
    // Room left over from the doubling is no point: a gap reads as zeros, the end is the count.
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(n), FbxVec4(0, 0, 0, 0)));
    // Skips two places: the points at n and n + 1 become zeros and the count goes from 4096 to
    // 4099.
    ASSERT_TRUE(geometry_->SetControlPointAt(FbxVec4(1, 2, 3, 4), n + 2));
    EXPECT_EQ(geometry_->GetControlPointsCount(), n + 3);
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(n), FbxVec4(0, 0, 0, 0)));
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(n + 1), FbxVec4(0, 0, 0, 0)));
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(n + 2), FbxVec4(1, 2, 3, 4)));
    // Gives back spare room only. The count and the last point are the same afterwards.
    EXPECT_TRUE(geometry_->ShrinkStorage());
    EXPECT_EQ(geometry_->GetControlPointsCount(), n + 3);
    EXPECT_TRUE(Same(geometry_->GetControlPoints()[n + 2], FbxVec4(1, 2, 3, 4)));
}

TEST_F(GeometryBaseTest, OneIndexGrowsThePointsOnlyAChunkPastTheCount)
{
    const int32_t chunk = FbxGeometryBase::kGrowthChunk;
    struct Case {
        int32_t declared; // InitControlPoints before the set
        int32_t index;
        bool stored;
    };
    // The rows sit on both sides of the edge: an index is stored if it is below the declared count
    // plus one chunk. With 1000 points declared, 1000 + chunk - 1 is the last that fits.
    const Case cases[] = {
        {0, chunk - 1, true},
        {0, chunk, false},
        {0, 20000000, false}, // would be 640 MB of points from one index
        {1000, 1000 + chunk - 1, true},
        {1000, 1000 + chunk, false},
        {200000, 199999, true}, // a declared count is room already made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Sizes the array anew for each row, so growth in one row does not widen the reach of the
        // next.
        ASSERT_TRUE(geometry_->InitControlPoints(c.declared));
        EXPECT_EQ(geometry_->SetControlPointAt(FbxVec4(1, 2, 3, 4), c.index), c.stored);
        // A stored index raises the count to index + 1 but never lowers it: 199999 in 200000
        // declared points leaves 200000.
        EXPECT_EQ(geometry_->GetControlPointsCount(), c.stored ? std::max(c.declared, c.index + 1) : c.declared);
    }
}

TEST_F(GeometryBaseTest, OneIndexGrowsTheNormalsOnlyToThePointsOrAChunk)
{
    geometry_->InitControlPoints(8);
    ASSERT_TRUE(geometry_->InitNormals(0));
    LayerElementNormal* normals = geometry_->GetElementNormal();
    for (int32_t reference : {int32_t(LayerElement::Direct), int32_t(LayerElement::IndexToDirect)}) {
        SCOPED_TRACE(reference);
        normals->SetReferenceMode(reference);
        // The array that grows with the point index depends on the mode: the normals themselves
        // when direct, the index array otherwise.
        FbxLayerDataArray* sized = reference == LayerElement::Direct ? normals->GetDirectArray() : normals->GetIndexArray();
        ASSERT_NE(sized, nullptr);
        const int32_t before = sized->GetCount();
        EXPECT_FALSE(geometry_->SetControlPointNormalAt(FbxVec4(0, 0, 1), 30000000));
        // The first index out of reach, counted from the array's present size. Both refusals have
        // to leave that size alone.
        EXPECT_FALSE(geometry_->SetControlPointNormalAt(FbxVec4(0, 0, 1), before + FbxGeometryBase::kGrowthChunk));
        EXPECT_EQ(sized->GetCount(), before);
        EXPECT_TRUE(geometry_->SetControlPointNormalAt(FbxVec4(0, 0, 1), 7));
        // Past the end but within a chunk. In direct mode the array starts with the 8 normals made
        // by InitNormals, so index 18 gives 19 entries.
        EXPECT_TRUE(geometry_->SetControlPointNormalAt(FbxVec4(0, 0, 1), before + 10));
        EXPECT_EQ(sized->GetCount(), before + 11);
    }
}

TEST_F(GeometryBaseTest, CountChangesKeepOrResetPoints)
{
    geometry_->SetControlPointAt(FbxVec4(1, 2, 3, 4), 0);
    // SetControlPointCount keeps the points that still fit and adds zeros, whereas
    // InitControlPoints below starts over and loses them. A count of zero also gives up the array,
    // leaving a null pointer.
    ASSERT_TRUE(geometry_->SetControlPointCount(3));
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(0), FbxVec4(1, 2, 3, 4)));
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(2), FbxVec4(0, 0, 0, 0)));
    ASSERT_TRUE(geometry_->InitControlPoints(2));
    EXPECT_EQ(geometry_->GetControlPointsCount(), 2);
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(0), FbxVec4(0, 0, 0, 0)));
    ASSERT_TRUE(geometry_->InitControlPoints(0));
    EXPECT_EQ(geometry_->GetControlPoints(), nullptr);
}

TEST_F(GeometryBaseTest, TriplesSetXYZKeepingTheWOfExistingPoints)
{
    geometry_->SetControlPointAt(FbxVec4(1, 2, 3, 4), 0);
    // Two points' worth of coordinates. The negative zero and the very large value would show any
    // rounding or conversion on the way in.
    const double xyz[] = {5, 6, 7, -0.0, 1e300, 9};
    ASSERT_TRUE(geometry_->SetControlPointTriples(xyz, 2));
    EXPECT_EQ(geometry_->GetControlPointsCount(), 2);
    // Triples carry no w: point 0 existed and keeps its 4, while point 1 is new and gets 0.
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(0), FbxVec4(5, 6, 7, 4)));
    EXPECT_TRUE(Same(geometry_->GetControlPointAt(1), FbxVec4(-0.0, 1e300, 9, 0)));
    EXPECT_TRUE(std::signbit(geometry_->GetControlPointAt(1)[0]));

    EXPECT_FALSE(geometry_->SetControlPointTriples(xyz, -1));
    EXPECT_FALSE(geometry_->SetControlPointTriples(xyz, FbxGeometryBase::kMaxControlPointCount + 1));
    EXPECT_FALSE(geometry_->SetControlPointTriples(nullptr, 1));
    EXPECT_EQ(geometry_->GetControlPointsCount(), 2);
    // Null is accepted only together with a count of zero, which empties the geometry.
    ASSERT_TRUE(geometry_->SetControlPointTriples(nullptr, 0));
    EXPECT_EQ(geometry_->GetControlPoints(), nullptr);
}

TEST_F(GeometryBaseTest, ComputeBBoxTakesXYZOfEveryPoint)
{
    // Without points the box stays at zero.
    geometry_->ComputeBBox();
    EXPECT_EQ(geometry_->bboxMin.GetVector3(), FbxDouble3{});
    // The w values of 100 and -100 lie far outside the other coordinates and would stand out if
    // they entered the box. Each axis is taken separately, so the minimum (-1, -2, 0) is neither
    // of the two points.
    geometry_->SetControlPointAt(FbxVec4(1, -2, 3, 100), 0);
    geometry_->SetControlPointAt(FbxVec4(-1, 5, 0, -100), 1);
    geometry_->ComputeBBox();
    EXPECT_EQ(geometry_->bboxMin.GetVector3(), (FbxDouble3{{-1, -2, 0}}));
    EXPECT_EQ(geometry_->bboxMax.GetVector3(), (FbxDouble3{{1, 5, 3}}));
    // A NaN coordinate shows in the box instead of being skipped.
    geometry_->SetControlPointAt(FbxVec4(NAN, 0, 0, 0), 2);
    geometry_->ComputeBBox();
    EXPECT_TRUE(std::isnan(geometry_->bboxMax.GetVector3()[0]));
}

TEST_F(GeometryBaseTest, CopyTakesThePoints)
{
    geometry_->SetControlPointAt(FbxVec4(1, 2, 3, 4), 2);
    FbxMesh* other = FbxMesh::Create(manager_, "other");
    // The target starts with eight points, so Copy has to drop the surplus as well as overwrite
    // the rest.
    other->SetControlPointAt(FbxVec4(9, 9, 9, 9), 7);
    other->Copy(*geometry_);
    ASSERT_EQ(other->GetControlPointsCount(), 3);
    EXPECT_TRUE(Same(other->GetControlPointAt(2), FbxVec4(1, 2, 3, 4)));
    EXPECT_NE(other->GetControlPoints(), geometry_->GetControlPoints());
}

TEST_F(GeometryBaseTest, InitNormalsByPointOrByPolygonVertex)
{
    geometry_->InitControlPoints(8);
    // Zero asks for one normal per control point, here 8. Any count such as the 24 below is taken
    // as the number of polygon vertices and switches the mapping. The second call reuses the
    // element and adds no layer.
    ASSERT_TRUE(geometry_->InitNormals(0));
    LayerElementNormal* normals = geometry_->GetElementNormal();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByControlPoint);
    EXPECT_EQ(normals->GetReferenceMode(), LayerElement::Direct);
    EXPECT_EQ(normals->GetDirectArray()->GetCount(), 8);
    ASSERT_TRUE(geometry_->InitNormals(24));
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByPolygonVertex);
    EXPECT_EQ(normals->GetDirectArray()->GetCount(), 24);
    EXPECT_EQ(geometry_->GetLayerCount(), 1);
}

TEST_F(GeometryBaseTest, CreateElementFillsEveryLayerThatLacksTheKind)
{
    geometry_->CreateLayer();
    geometry_->CreateLayer();
    // Both layers lack normals, so both get an element, and the one returned belongs to the last
    // layer.
    LayerElementNormal* made = geometry_->CreateElementNormal();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(geometry_->GetLayer(1)->GetNormalElement(), made);
    EXPECT_NE(geometry_->GetLayer(0)->GetNormalElement(), nullptr);
    EXPECT_EQ(geometry_->GetElementNormalCount(), 2);
    EXPECT_EQ(geometry_->GetElementNormal(1), made);
    geometry_->CreateElementNormal(); // every layer has one: a third layer
    EXPECT_EQ(geometry_->GetLayerCount(), 3);
    EXPECT_TRUE(geometry_->RemoveElementNormal(made));
    EXPECT_EQ(geometry_->GetLayer(1)->GetNormalElement(), nullptr);
    LayerElementUV* uv = geometry_->CreateElementUV("map1");
    ASSERT_NE(uv, nullptr);
    // A UV name already in use gives null. The first call filled all three layers, which explains
    // the count of 3 below.
    EXPECT_EQ(geometry_->CreateElementUV("map1"), nullptr);
    EXPECT_EQ(geometry_->GetElementUV("map1"), uv);
    EXPECT_EQ(geometry_->GetElementUVCount(), 3);
}

TEST_F(GeometryBaseTest, ControlPointNormalsNeedLayerZero)
{
    // Without layer 0 there is nowhere to put the normal, and the point is not stored either, so
    // the pair is taken whole or not at all.
    EXPECT_FALSE(geometry_->SetControlPointAndNormalAt(FbxVec4(1, 1, 1), FbxVec4(0, 0, 1), 0));
    EXPECT_EQ(geometry_->GetControlPointsCount(), 0);
    geometry_->InitNormals(0);
    LayerElementNormal* normals = geometry_->GetElementNormal();
    normals->SetReferenceMode(LayerElement::IndexToDirect);
    // The last argument asks for an equal normal to be looked up before one is added. Both calls
    // pass (0, 0, 1), so the direct array holds one entry while the index array spans points 0 to
    // 2.
    ASSERT_TRUE(geometry_->SetControlPointAndNormalAt(FbxVec4(1, 1, 1), FbxVec4(0, 0, 1), 2, true));
    ASSERT_TRUE(geometry_->SetControlPointNormalAt(FbxVec4(0, 0, 1), 0, true));
    EXPECT_EQ(geometry_->GetControlPointsCount(), 3);
    EXPECT_EQ(normals->GetDirectArray()->GetCount(), 1); // found, not appended again
    EXPECT_EQ(normals->GetIndexArray()->GetCount(), 3);
    EXPECT_FALSE(geometry_->SetControlPointNormalAt(FbxVec4(0, 0, 1), INT32_MAX));
}

TEST_F(GeometryBaseTest, ContentStreamRoundTripAndDamagedCounts)
{
    geometry_->SetControlPointAt(FbxVec4(1, 2, 3, 4), 0);
    geometry_->SetControlPointAt(FbxVec4(-5, 6, -7, 1), 1);
    geometry_->InitNormals(0);
    FbxTempFileStream stream;
    ASSERT_TRUE(stream.Open(nullptr));
    ASSERT_TRUE(geometry_->ContentWriteTo(stream));
    // Writing left the position at the end, so it has to go back before the copy can read.
    stream.SetPosition(0);
    FbxMesh* copy = FbxMesh::Create(manager_, "copy");
    ASSERT_TRUE(copy->ContentReadFrom(stream));
    ASSERT_EQ(copy->GetControlPointsCount(), 2);
    EXPECT_TRUE(Same(copy->GetControlPointAt(1), FbxVec4(-5, 6, -7, 1)));
    ASSERT_NE(copy->GetElementNormal(), nullptr);
    EXPECT_EQ(copy->GetElementNormal()->GetDirectArray()->GetCount(), 2);

    // A count far beyond the bytes that follow fails without sizing the array to it.
    FbxTempFileStream damaged;
    ASSERT_TRUE(damaged.Open(nullptr));
    int32_t huge = FbxGeometryBase::kMaxControlPointCount;
    damaged.Write(&huge, 4);
    // Only 32 bytes follow the count, the size of one point with four doubles. The read fails, and
    // the copy still has its two points from the first read.
    damaged.Write(geometry_->GetControlPoints(), 32);
    damaged.SetPosition(0);
    EXPECT_FALSE(copy->ContentReadFrom(damaged));
    EXPECT_EQ(copy->GetControlPointsCount(), 2);
}

} // namespace
