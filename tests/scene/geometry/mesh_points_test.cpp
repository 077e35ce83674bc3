/*
 * Checks splitting control points so that each polygon corner owns one, and merging points that
 * lie closer than 1e-4. Merging takes two steps: a list is built that gives each point its target,
 * then the list is applied and the remaining points are renumbered without gaps. Polygon corners
 * keep their order through both operations, so most checks record values per corner beforehand and
 * compare them through the corner's new point. Layer values, edges, skin weights and target shapes
 * must follow their points. Refused input has to leave the mesh as it was.
 */
#include "scene/geometry/mesh.h"

#include "manager/manager.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh_fixtures.h"
#include "scene/geometry/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

class MeshPointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        mesh_ = FbxMesh::Create(manager_, "Mesh");
        ASSERT_NE(mesh_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

std::vector<int32_t> ToVector(const FbxDynArray<int32_t>& a)
{
    return std::vector<int32_t>(a.begin(), a.end());
}

// The position every polygon vertex stands at.
std::vector<FbxVec4> CornerPositions(const FbxMesh* mesh)
{
    // The result is ordered by polygon vertex, not by control point, so lists taken before and
    // after a split or merge line up although the points have been renumbered.
    std::vector<FbxVec4> out;
    for (int32_t k = 0; k < mesh->GetPolygonVertexCount(); ++k)
        out.push_back(mesh->GetControlPointAt(mesh->GetPolygonVertices()[k]));
    return out;
}

// Every polygon vertex names an existing control point.
void ExpectIndexesInRange(const FbxMesh* mesh)
{
    for (int32_t k = 0; k < mesh->GetPolygonVertexCount(); ++k) {
        EXPECT_GE(mesh->GetPolygonVertices()[k], 0) << k;
        EXPECT_LT(mesh->GetPolygonVertices()[k], mesh->GetControlPointsCount()) << k;
    }
}

void ExpectNear(const FbxVec4& a, const FbxVec4& b, double tolerance)
{
    // Only x, y and z are compared; a difference in the fourth component passes. A tolerance of
    // 0.0 demands equal values.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

// The close-point rule written out pair by pair.
std::vector<int32_t> ReferenceMergeList(const std::vector<FbxVec4>& p, bool& found)
{
    const int32_t n = int32_t(p.size());
    std::vector<int32_t> list(p.size(), -1);
    found = false;
    for (int32_t i = 0; i < n; ++i) {
        // Only smaller indices write to list[i], so its value is final once the outer loop reaches
        // i. A point still at -1 has no close predecessor and becomes its own target.
        if (list[i] == -1)
            list[i] = i;
        for (int32_t j = i + 1; j < n; ++j) {
            const double dx = p[j][0] - p[i][0], dy = p[j][1] - p[i][1], dz = p[j][2] - p[i][2];
            // The comparison is strict, so points exactly 1e-4 apart stay separate, and a NaN
            // distance compares false and joins nothing.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 1e-4) {
                // Takes the target of i, not i itself, so chains end at their first point. With
                // points at 0, 0.00008 and 0.00016, point 1 gets 0, then point 2 gets list[1],
                // also 0. A point close to several earlier ones keeps the target of the last of
                // them.
                list[j] = list[i];
                found = true;
            }
        }
    }
    return list;
}

void SetPoints(FbxMesh* mesh, const std::vector<FbxVec4>& points)
{
    // A failed ASSERT in a helper returns from the helper alone; the calling test continues. The
    // count must be set before the loop writes straight into the point array.
    ASSERT_TRUE(mesh->InitControlPoints(int32_t(points.size())));
    for (size_t i = 0; i < points.size(); ++i)
        mesh->GetControlPoints()[i] = points[i];
}

TEST_F(MeshPointsTest, MergeListOfCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<FbxVec4> points;
        std::vector<int32_t> expected;
        bool found;
    };
    const Case cases[] = {
        {"close pair", {{0, 0, 0}, {0.00005, 0, 0}, {1, 0, 0}}, {0, 0, 2}, true},
        {"apart", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}, false},
        // 0-1 and 1-2 close, 0-2 not: the chain still ends at 0.
        {"chain", {{0, 0, 0}, {0.00008, 0, 0}, {0.00016, 0, 0}}, {0, 0, 0}, true},
        {"not finite", {{nan, 0, 0}, {nan, 0, 0}, {0, 0, 0}}, {0, 1, 2}, false},
        {"later copy", {{5, 5, 5}, {0, 0, 0}, {5, 5, 5}, {0, 0, 0.00001}}, {0, 1, 0, 1}, true},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPoints(mesh_, c.points);
        FbxDynArray<int32_t> list;
        // The list is filled in both outcomes, with one entry per point; the return value only
        // tells whether some pair was close. For the points set apart the call returns false and
        // each point names itself. The same mesh serves all cases, since SetPoints starts its
        // points afresh.
        EXPECT_EQ(mesh_->BuildMergeList(list), c.found);
        EXPECT_EQ(ToVector(list), c.expected);
    }
}

TEST_F(MeshPointsTest, MergeListMatchesThePairwiseRule)
{
    // Clusters of jittered copies around points on and beside cell borders.
    std::mt19937 random(7);
    // Two copies of one centre can differ by up to 0.00012 per axis, so pairs fall on both sides
    // of the 1e-4 limit.
    std::uniform_real_distribution<double> jitter(-0.00006, 0.00006);
    std::uniform_int_distribution<int> pick(0, 39);
    std::vector<FbxVec4> centres;
    // Neighbouring centres are only a few ten-thousandths apart, so copies of different centres
    // can also be close and link up into longer chains.
    for (int i = 0; i < 40; ++i)
        centres.emplace_back(0.0002 * (i % 5), -0.0002 * (i % 3), 1.0 + 0.0001 * i);
    std::vector<FbxVec4> points;
    for (int i = 0; i < 400; ++i) {
        const FbxVec4& c = centres[size_t(pick(random))];
        points.emplace_back(c[0] + jitter(random), c[1] + jitter(random), c[2] + jitter(random));
    }
    SetPoints(mesh_, points);
    bool expectedFound = false;
    const std::vector<int32_t> expected = ReferenceMergeList(points, expectedFound);
    FbxDynArray<int32_t> list;
    EXPECT_EQ(mesh_->BuildMergeList(list), expectedFound);
    EXPECT_EQ(ToVector(list), expected);
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        // A target never has a higher index than the point, and a target is its own target. The
        // list is thus flat, and one look-up gives the point that stays.
        EXPECT_LE(list[i], i);
        EXPECT_EQ(list[list[i]], list[i]);
    }
}

// The cube with per-corner normals and indexed UVs in layer 0, one crease per control point
// and one per edge.
void DecorateCube(FbxMesh* mesh)
{
    // Edges must exist before the edge creases are added, since those are stored one per edge.
    ASSERT_TRUE(mesh->BuildMeshEdgeArray());
    ASSERT_EQ(mesh->GetMeshEdgeCount(), 12);
    Layer* layer = mesh->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(mesh->InitNormals(24));
    LayerElementNormal* normals = layer->GetNormalElement();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetMappingMode(), LayerElement::ByPolygonVertex);
    // The normals are tags rather than directions: corner k gets (k, -k, k / 2), so a value that
    // ends up at the wrong corner is noticed.
    for (int32_t k = 0; k < 24; ++k) {
        const FbxVec4 n(k, -k, 0.5 * k, 0.0);
        ASSERT_TRUE(normals->GetDirectArray()->SetAt(k, n.Data(), FbxValueType::Vector4));
    }
    LayerElementUV* uvs = LayerElementUV::Create(mesh, "map");
    ASSERT_NE(uvs, nullptr);
    layer->SetUVElement(uvs, LayerKind::Diffuse);
    uvs->SetMappingMode(LayerElement::ByPolygonVertex);
    uvs->SetReferenceMode(LayerElement::IndexToDirect);
    for (int32_t i = 0; i < 4; ++i) {
        const FbxVec2 uv(i * 0.25, 1.0 - i * 0.25);
        uvs->GetDirectArray()->Add(uv.Data(), FbxValueType::Vector2);
    }
    // Four UV values serve 24 corners through the index k % 4, so after a split each point should
    // have its own resolved copy and no index is needed.
    for (int32_t k = 0; k < 24; ++k) {
        const int32_t index = k % 4;
        uvs->GetIndexArray()->Add(&index, FbxValueType::Integer);
    }
    LayerElementCrease* pointCrease = mesh->CreateElementVertexCrease();
    ASSERT_NE(pointCrease, nullptr);
    pointCrease->SetMappingMode(LayerElement::ByControlPoint);
    // Point c carries c + 0.5, and below edge e carries 10 * e, so the number itself tells which
    // point or edge a crease came from.
    for (int32_t c = 0; c < 8; ++c)
        pointCrease->GetDirectArray()->AddValue(double(c) + 0.5);
    LayerElementCrease* edgeCrease = mesh->CreateElementEdgeCrease();
    ASSERT_NE(edgeCrease, nullptr);
    edgeCrease->SetMappingMode(LayerElement::ByEdge);
    for (int32_t e = 0; e < 12; ++e)
        edgeCrease->GetDirectArray()->AddValue(double(e) * 10.0);
    // Added so that the split test can see this element disappear.
    ASSERT_NE(mesh->CreateElementSmoothing(), nullptr);
}

// The side (unordered pair of points) of the edge starting at each polygon vertex.
std::vector<std::pair<int32_t, int32_t>> Sides(const FbxMesh* mesh)
{
    std::vector<std::pair<int32_t, int32_t>> sides;
    for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p)
        for (int32_t v = 0; v < mesh->GetPolygonSize(p); ++v) {
            // The modulo closes the polygon: in a quad the side at v = 3 runs back to corner 0.
            // Ordering the pair by min and max makes the two polygons along an edge, which walk it
            // in opposite directions, give the same side.
            int32_t a = mesh->GetPolygonVertex(p, v), b = mesh->GetPolygonVertex(p, (v + 1) % mesh->GetPolygonSize(p));
            sides.emplace_back(std::min(a, b), std::max(a, b));
        }
    return sides;
}

TEST_F(MeshPointsTest, SplitGivesEveryCornerItsOwnPointAndCarriesItsValues)
{
    BuildTestCube(mesh_);
    DecorateCube(mesh_);
    const std::vector<FbxVec4> before = CornerPositions(mesh_);
    // The corner indices are copied out because the split rewrites the mesh's own array.
    const std::vector<int32_t> oldCorners(mesh_->GetPolygonVertices(), mesh_->GetPolygonVertices() + 24);
    // Old crease of the edge along each side.
    const auto oldSides = Sides(mesh_);
    std::vector<double> sideCrease;
    // Stored per polygon vertex rather than per edge, because the split renumbers the edges but
    // leaves each side at its corner. The value e * 10.0 is the one DecorateCube gave edge e.
    for (const auto& side : oldSides) {
        bool reversed = false;
        int32_t e = mesh_->GetMeshEdgeIndex(side.first, side.second, reversed);
        ASSERT_GE(e, 0);
        sideCrease.push_back(e * 10.0);
    }

    ASSERT_TRUE(mesh_->SplitPoints(LayerKind::Diffuse));

    EXPECT_EQ(mesh_->GetControlPointsCount(), 24);
    EXPECT_EQ(mesh_->GetPolygonCount(), 6);
    EXPECT_EQ(mesh_->GetPolygonVertexCount(), 24);
    ExpectIndexesInRange(mesh_);
    std::vector<int> uses(24, 0);
    std::vector<bool> seen(8, false);
    // The cube has points 0 to 7, so the first added point is 8. The first two faces, corners 0 to
    // 7, use each point for the first time and keep their indices; the third face (0, 1, 5, 4)
    // then gets 8, 9, 10 and 11.
    int32_t nextNew = 8;
    for (int32_t k = 0; k < 24; ++k) {
        const int32_t c = mesh_->GetPolygonVertices()[k];
        ++uses[size_t(c)];
        // The first use of a former point keeps it; later ones are numbered on in order.
        if (!seen[size_t(oldCorners[size_t(k)])]) {
            seen[size_t(oldCorners[size_t(k)])] = true;
            EXPECT_EQ(c, oldCorners[size_t(k)]) << k;
        } else {
            EXPECT_EQ(c, nextNew++) << k;
        }
    }
    // There are 24 corners and 24 points, so a use count of one each means that no point is shared
    // and none is left over.
    for (int u : uses)
        EXPECT_EQ(u, 1);
    const std::vector<FbxVec4> after = CornerPositions(mesh_);
    for (size_t k = 0; k < 24; ++k)
        ExpectNear(after[k], before[k], 0.0);

    // Normals and UVs: one per point, the value the corner had.
    Layer* layer = mesh_->GetLayer(0);
    LayerElementNormal* normals = layer->GetNormalElement();
    LayerElementUV* uvs = layer->GetUVElement(LayerKind::Diffuse);
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByControlPoint);
    EXPECT_EQ(uvs->GetMappingMode(), LayerElement::ByControlPoint);
    EXPECT_EQ(uvs->GetReferenceMode(), LayerElement::Direct);
    ASSERT_EQ(normals->GetDirectArray()->GetCount(), 24);
    ASSERT_EQ(uvs->GetDirectArray()->GetCount(), 24);
    // Corner k's value must now sit at its point c, which differs from k for most of the early
    // corners: corner 1 of the first face is point 3, so normal 3 is the tag of corner 1.
    for (int32_t k = 0; k < 24; ++k) {
        const int32_t c = mesh_->GetPolygonVertices()[k];
        ExpectNear(normals->GetDirectArray()->GetVec4At(c), FbxVec4(k, -k, 0.5 * k, 0.0), 0.0);
        EXPECT_EQ(uvs->GetDirectArray()->GetVec2At(c), FbxVec2((k % 4) * 0.25, 1.0 - (k % 4) * 0.25)) << k;
        // Values by control point follow the point a new one was split from.
        EXPECT_EQ(mesh_->GetVertexCrease(c), oldCorners[size_t(k)] + 0.5) << k;
    }

    // Every corner starts its own edge, and each new edge takes the crease of its side.
    ASSERT_EQ(mesh_->GetMeshEdgeCount(), 24);
    // Neighbouring faces no longer share points, so each of the 12 former edges becomes two, one
    // per face.
    std::vector<int> starts(24, 0);
    for (int32_t e = 0; e < 24; ++e)
        ++starts[size_t(mesh_->GetMeshEdges()[e])];
    for (int s : starts)
        EXPECT_EQ(s, 1);
    LayerElementCrease* edgeCrease = mesh_->GetElementEdgeCrease();
    ASSERT_EQ(edgeCrease->GetDirectArray()->GetCount(), 24);
    for (int32_t e = 0; e < 24; ++e) {
        // The entry names the polygon vertex where the edge starts, which is the index sideCrease
        // was filled by. Both halves of a former edge therefore expect the same crease.
        const int32_t k = mesh_->GetMeshEdges()[e];
        EXPECT_EQ(mesh_->GetEdgeCrease(e), sideCrease[size_t(k)]) << e;
    }
    EXPECT_EQ(mesh_->GetElementSmoothing(), nullptr);
}

TEST_F(MeshPointsTest, SplitRefusesWithoutLayersOrWithBadCorners)
{
    // Without layers.
    ASSERT_TRUE(mesh_->InitControlPoints(3));
    // The mesh has points but no layer, so the split is refused and the count stays at 3.
    EXPECT_FALSE(mesh_->SplitPoints(LayerKind::Diffuse));
    EXPECT_EQ(mesh_->GetControlPointsCount(), 3);

    // A corner naming no point.
    FbxMesh* bad = FbxMesh::Create(manager_, "Bad");
    BuildTestCube(bad);
    // Points run from 0 to 7, so 8 is the first index out of range. The split must fail before
    // changing anything, down to leaving the bad index itself in place.
    bad->GetPolygonVertices()[5] = 8;
    EXPECT_FALSE(bad->SplitPoints(LayerKind::Diffuse));
    EXPECT_EQ(bad->GetControlPointsCount(), 8);
    EXPECT_EQ(bad->GetPolygonVertices()[5], 8);
}

TEST_F(MeshPointsTest, MergeAfterSplitRestoresTopologyAndKeepsCornerValues)
{
    BuildTestCube(mesh_);
    DecorateCube(mesh_);
    ASSERT_TRUE(mesh_->SplitPoints(LayerKind::Diffuse));
    const std::vector<FbxVec4> before = CornerPositions(mesh_);
    FbxDynArray<FbxVec4> cornerNormals;
    // Read while each corner still has its own point, as the reference for the normals after the
    // merge.
    ASSERT_TRUE(mesh_->GetPolygonVertexNormals(cornerNormals));

    FbxDynArray<int32_t> list;
    ASSERT_TRUE(mesh_->BuildMergeList(list));
    mesh_->MergePoints(list);

    EXPECT_EQ(mesh_->GetControlPointsCount(), 8);
    EXPECT_EQ(mesh_->GetPolygonCount(), 6);
    EXPECT_EQ(mesh_->GetPolygonVertexCount(), 24);
    for (int32_t p = 0; p < 6; ++p)
        EXPECT_EQ(mesh_->GetPolygonSize(p), 4);
    ExpectIndexesInRange(mesh_);
    const std::vector<FbxVec4> after = CornerPositions(mesh_);
    for (size_t k = 0; k < 24; ++k)
        ExpectNear(after[k], before[k], 0.0);
    // Each face still uses four distinct points: no corner collapsed.
    for (int32_t p = 0; p < 6; ++p)
        for (int32_t a = 0; a < 4; ++a)
            for (int32_t b = a + 1; b < 4; ++b)
                EXPECT_NE(mesh_->GetPolygonVertex(p, a), mesh_->GetPolygonVertex(p, b));

    // Normals become one per corner, unchanged.
    LayerElementNormal* normals = mesh_->GetLayer(0)->GetNormalElement();
    // Three faces with different normals share each point again, so one value per point could no
    // longer hold them and the mapping has to go back to corners.
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByPolygonVertex);
    FbxDynArray<FbxVec4> mergedNormals;
    ASSERT_TRUE(mesh_->GetPolygonVertexNormals(mergedNormals));
    for (int32_t k = 0; k < 24; ++k)
        ExpectNear(mergedNormals[k], cornerNormals[k], 0.0);
    // Values by control point keep one per remaining point.
    EXPECT_EQ(mesh_->GetElementVertexCrease()->GetDirectArray()->GetCount(), 8);
    // The split left the original points at 0 to 7 and put the copies behind them. Merging goes
    // onto the lowest index, so point c is the original one and still has c + 0.5.
    for (int32_t c = 0; c < 8; ++c)
        EXPECT_EQ(mesh_->GetVertexCrease(c), c + 0.5);
    // The UV array shrinks from 24 to 8 along with the points, unlike the normals, which remain
    // one per corner.
    EXPECT_EQ(mesh_->GetElementUV(0, LayerKind::Diffuse)->GetDirectArray()->GetCount(), 8);
    // Edges joining the same two points again are one edge, with one crease each.
    EXPECT_EQ(mesh_->GetMeshEdgeCount(), 12);
    EXPECT_EQ(mesh_->GetElementEdgeCrease()->GetDirectArray()->GetCount(), 12);
}

TEST_F(MeshPointsTest, MergeMovesCornersOfRemovedPointsOntoTheirTargets)
{
    // Two quads side by side whose shared side was stored twice (points 4 and 7 lie on 1 and 2),
    // then a point nothing uses.
    SetPoints(mesh_, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0.00002},
                      {9, 9, 9}});
    AddTestPolygon(mesh_, {0, 1, 2, 3});
    AddTestPolygon(mesh_, {4, 5, 6, 7});
    const std::vector<FbxVec4> before = CornerPositions(mesh_);
    FbxDynArray<int32_t> list;
    ASSERT_TRUE(mesh_->BuildMergeList(list));
    EXPECT_EQ(ToVector(list), (std::vector<int32_t>{0, 1, 2, 3, 1, 5, 6, 2, 8}));
    mesh_->MergePoints(list);

    // Nine points lose 4 and 7. The rest close the gaps, so 5 becomes 4, 6 becomes 5 and 8 becomes
    // 6, and the second quad (4, 5, 6, 7) turns into (1, 4, 5, 2).
    EXPECT_EQ(mesh_->GetControlPointsCount(), 7);
    const std::vector<int32_t> corners(mesh_->GetPolygonVertices(), mesh_->GetPolygonVertices() + 8);
    EXPECT_EQ(corners, (std::vector<int32_t>{0, 1, 2, 3, 1, 4, 5, 2}));
    ExpectIndexesInRange(mesh_);
    const std::vector<FbxVec4> after = CornerPositions(mesh_);
    // The corner that used point 7 moves by 0.00002 onto point 2, so positions may differ by less
    // than the merge distance.
    for (size_t k = 0; k < after.size(); ++k)
        ExpectNear(after[k], before[k], 1e-4);
    // A merge removes duplicates only. Point 8 is used by no polygon but has no close neighbour
    // either, so it stays as point 6.
    ExpectNear(mesh_->GetControlPointAt(6), FbxVec4(9, 9, 9), 0.0);
}

TEST_F(MeshPointsTest, MergeFollowsChainsAndRefusesBadLists)
{
    struct Case {
        const char* name;
        std::vector<int32_t> list;
        std::vector<int32_t> corners; // after the merge; empty: nothing changes
    };
    // In the chain, 2 leads to 1 and 1 leads to 0, so points 0 and 3 remain and 3 is renumbered to
    // 1. In the loop, 1 and 2 name each other and no point is left to stand for them, so the list
    // is refused like those that are too short or have an entry outside 0 to 3.
    const Case cases[] = {
        {"chain", {0, 0, 1, 3}, {0, 0, 0, 1}},
        {"short list", {0, 1, 2}, {}},
        {"entry outside", {0, 1, 4, 3}, {}},
        {"negative entry", {0, -1, 2, 3}, {}},
        {"loop", {0, 2, 1, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxMesh* mesh = FbxMesh::Create(manager_, "Quad");
        SetPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        AddTestPolygon(mesh, {0, 1, 2, 3});
        FbxDynArray<int32_t> list;
        for (int32_t v : c.list)
            list.Add(v);
        // A refusal shows only in the mesh being unchanged, which is why count and corners are
        // both compared.
        mesh->MergePoints(list);
        const std::vector<int32_t> corners(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + 4);
        if (c.corners.empty()) {
            EXPECT_EQ(mesh->GetControlPointsCount(), 4);
            EXPECT_EQ(corners, (std::vector<int32_t>{0, 1, 2, 3}));
        } else {
            EXPECT_EQ(mesh->GetControlPointsCount(), 2);
            EXPECT_EQ(corners, c.corners);
        }
        ExpectIndexesInRange(mesh);
    }
}


// --- Deformers following the points ------------------------------------------------------------

// Point -> weight of a cluster; every point must be listed once.
std::map<int32_t, double> ClusterWeights(const FbxCluster* cluster)
{
    std::map<int32_t, double> weights;
    // The second value of emplace is false if the point is already in the map. The check then
    // fails but the loop goes on, with the first weight kept.
    for (int32_t k = 0; k < cluster->GetControlPointIndexCount(); ++k)
        EXPECT_TRUE(weights.emplace(cluster->GetControlPointIndices()[k], cluster->GetControlPointWeights()[k]).second)
            << "point listed twice: " << cluster->GetControlPointIndices()[k];
    return weights;
}

std::map<int32_t, double> BlendWeights(const FbxSkin* skin)
{
    std::map<int32_t, double> weights;
    for (int32_t k = 0; k < skin->GetControlPointIndicesCount(); ++k)
        EXPECT_TRUE(weights.emplace(skin->GetControlPointIndices()[k], skin->GetControlPointBlendWeights()[k]).second);
    return weights;
}

// Mesh point -> offset of the shape from the mesh: one per point for a full shape, one per
// listed index for a sparse one.
std::map<int32_t, FbxVec4> ShapeOffsets(FbxShape* shape, const FbxMesh* mesh)
{
    std::map<int32_t, FbxVec4> offsets;
    const int32_t indexCount = shape->GetControlPointIndicesCount();
    const int32_t count = shape->GetControlPointsCount();
    // Without an index list the shape must have one point per mesh point; with one, it needs a
    // point for each listed index.
    EXPECT_TRUE(indexCount == 0 ? count == mesh->GetControlPointsCount() : count == indexCount);
    for (int32_t j = 0; j < count; ++j) {
        const int32_t point = indexCount == 0 ? j : shape->GetControlPointIndices()[j];
        EXPECT_TRUE(point >= 0 && point < mesh->GetControlPointsCount()) << point;
        // Taking the offset instead of the position ties the value to the mesh point it deforms.
        // If the shape's points were not renumbered along with the mesh, the offsets would come
        // out wrong.
        EXPECT_TRUE(offsets.emplace(point, shape->GetControlPointAt(j) - mesh->GetControlPointAt(point)).second);
    }
    return offsets;
}

template <class V>
void ExpectFollowsCorners(const std::map<int32_t, V>& before, const std::vector<int32_t>& cornersBefore,
                          const std::map<int32_t, V>& after, const FbxMesh* mesh)
{
    // Corner k is the fixed reference: it names the old point in cornersBefore and the new one in
    // the mesh. Points that no corner uses are not compared here.
    for (size_t k = 0; k < cornersBefore.size(); ++k) {
        auto was = before.find(cornersBefore[k]);
        auto is = after.find(mesh->GetPolygonVertices()[k]);
        // A point without a value must still have none afterwards. The ASSERT leaves the helper
        // when just one side has a value, so the end iterator is not dereferenced below.
        ASSERT_EQ(was == before.end(), is == after.end()) << "corner " << k;
        if (was != before.end()) {
            EXPECT_TRUE(was->second == is->second) << "corner " << k;
        }
    }
}

// Plain pointers to what DeformCube made, so that a test can look at each deformer after the mesh
// has changed. The struct releases nothing.
struct Deformed {
    FbxSkin* skin = nullptr;
    FbxCluster* clusters[2] = {};
    FbxShape* full = nullptr;
    FbxShape* sparse = nullptr;
    FbxShape* unrelated = nullptr;
};

// The cube with a skin of two clusters (one with an index naming no point), blend weights, a
// full target shape with a normal per point, a sparse one and one whose points stand for
// nothing the mesh has.
Deformed DeformCube(FbxSdkManager* manager, FbxMesh* mesh)
{
    Deformed d;
    d.skin = FbxSkin::Create(manager, "skin");
    for (int32_t i = 0; i < 2; ++i) {
        d.clusters[i] = FbxCluster::Create(manager, "cluster");
        EXPECT_TRUE(d.skin->AddCluster(d.clusters[i]));
    }
    // Each point gets its own weight in the cluster, from 0.1 to 0.8, and its own blend weight, so
    // a mix-up between points changes the result. The second cluster lists only points 0, 2 and 4,
    // which also tests points without an entry.
    for (int32_t c = 0; c < 8; ++c) {
        d.clusters[0]->AddControlPointIndex(c, (c + 1) / 10.0);
        d.skin->AddControlPointIndex(c, c / 8.0);
    }
    for (int32_t c : {0, 2, 4})
        d.clusters[1]->AddControlPointIndex(c, 0.5 + c);
    // Index 99 is accepted here although the cube has 8 points; it has to be gone once the points
    // have been split and merged.
    d.clusters[1]->AddControlPointIndex(99, 0.25);
    EXPECT_GE(mesh->AddDeformer(d.skin), 0);

    FbxBlendShape* blendShape = FbxBlendShape::Create(manager, "blend");
    EXPECT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* channels[2];
    for (FbxBlendShapeChannel*& channel : channels) {
        channel = FbxBlendShapeChannel::Create(manager, "channel");
        EXPECT_TRUE(blendShape->AddBlendShapeChannel(channel));
    }
    d.full = FbxShape::Create(manager, "full");
    d.full->InitControlPoints(8);
    // Point c is raised by c + 1 along z, so no offset is zero and no two are alike.
    for (int32_t c = 0; c < 8; ++c)
        d.full->SetControlPointAt(mesh->GetControlPointAt(c) + FbxVec4(0, 0, c + 1), c);
    EXPECT_TRUE(d.full->InitNormals(8));
    for (int32_t c = 0; c < 8; ++c)
        EXPECT_TRUE(d.full->SetControlPointNormalAt(FbxVec4(c, 1, 0), c));
    d.sparse = FbxShape::Create(manager, "sparse");
    d.sparse->InitControlPoints(2);
    // The indices are deliberately out of order. Entry 0 names mesh point 6 and belongs to shape
    // point 0, so indices and points have to be moved together.
    d.sparse->AddControlPointIndex(6);
    d.sparse->AddControlPointIndex(1);
    d.sparse->SetControlPointAt(mesh->GetControlPointAt(6) + FbxVec4(0, 6, 0), 0);
    d.sparse->SetControlPointAt(mesh->GetControlPointAt(1) + FbxVec4(0, 1, 0), 1);
    d.unrelated = FbxShape::Create(manager, "unrelated");
    // Three points without indices match neither the mesh's 8 points nor an index list, so this
    // shape has to keep its three points through both operations.
    d.unrelated->InitControlPoints(3);
    EXPECT_TRUE(channels[0]->AddTargetShape(d.full));
    EXPECT_TRUE(channels[1]->AddTargetShape(d.sparse, 50.0));
    EXPECT_TRUE(channels[1]->AddTargetShape(d.unrelated));
    // A shape in two channels follows once.
    EXPECT_TRUE(channels[1]->AddTargetShape(d.full));
    return d;
}

// Normal per mesh point of a full shape whose normals are mapped by control point.
std::map<int32_t, FbxVec4> ShapeNormals(FbxShape* shape)
{
    std::map<int32_t, FbxVec4> normals;
    FbxLayerDataArray* direct = nullptr;
    EXPECT_TRUE(shape->GetNormals(&direct));
    EXPECT_EQ(shape->GetLayer(0)->GetNormalElement()->GetMappingMode(), LayerElement::ByControlPoint);
    // One normal per shape point is required, so the normals must grow and shrink with the shape's
    // points.
    EXPECT_EQ(direct->GetCount(), shape->GetControlPointsCount());
    for (int32_t i = 0; i < direct->GetCount(); ++i)
        normals[i] = direct->GetVec4At(i);
    return normals;
}

TEST_F(MeshPointsTest, SkinAndShapesFollowSplitThenMerge)
{
    BuildTestCube(mesh_);
    DecorateCube(mesh_);
    Deformed d = DeformCube(manager_, mesh_);
    const std::vector<int32_t> original(mesh_->GetPolygonVertices(), mesh_->GetPolygonVertices() + 24);
    const auto weights0 = ClusterWeights(d.clusters[0]);
    auto weights1 = ClusterWeights(d.clusters[1]);
    weights1.erase(99); // names no point: does not survive
    const auto blend = BlendWeights(d.skin);
    const auto fullOffsets = ShapeOffsets(d.full, mesh_);
    const auto sparseOffsets = ShapeOffsets(d.sparse, mesh_);
    const auto fullNormals = ShapeNormals(d.full);

    // Reads the deformers afresh on each call and compares them with the state before the split,
    // also after the merge. Errors from the two steps therefore cannot hide behind an altered
    // reference.
    auto expectAll = [&](int32_t pointCount) {
        EXPECT_EQ(mesh_->GetControlPointsCount(), pointCount);
        ExpectFollowsCorners(weights0, original, ClusterWeights(d.clusters[0]), mesh_);
        ExpectFollowsCorners(weights1, original, ClusterWeights(d.clusters[1]), mesh_);
        ExpectFollowsCorners(blend, original, BlendWeights(d.skin), mesh_);
        ExpectFollowsCorners(fullOffsets, original, ShapeOffsets(d.full, mesh_), mesh_);
        ExpectFollowsCorners(sparseOffsets, original, ShapeOffsets(d.sparse, mesh_), mesh_);
        ExpectFollowsCorners(fullNormals, original, ShapeNormals(d.full), mesh_);
        EXPECT_EQ(d.unrelated->GetControlPointsCount(), 3);
    };

    ASSERT_TRUE(mesh_->SplitPoints(LayerKind::Diffuse));
    {
        SCOPED_TRACE("split");
        expectAll(24);
        // Each cube point lies on three faces, so 8 entries become 24.
        EXPECT_EQ(d.clusters[0]->GetControlPointIndexCount(), 24);
        EXPECT_EQ(d.sparse->GetControlPointIndicesCount(), 6); // each of its points has three corners
    }
    FbxDynArray<int32_t> list;
    ASSERT_TRUE(mesh_->BuildMergeList(list));
    mesh_->MergePoints(list);
    {
        SCOPED_TRACE("merge");
        expectAll(8);
        EXPECT_EQ(ClusterWeights(d.clusters[0]), weights0);
        // Comparing the whole maps also shows that index 99 has gone, which the corner comparison
        // cannot see because no corner uses it.
        EXPECT_EQ(ClusterWeights(d.clusters[1]), weights1);
        EXPECT_EQ(d.sparse->GetControlPointIndicesCount(), 2);
    }
}

TEST_F(MeshPointsTest, MergeKeepsOneEntryPerPointPreferringThePointThatStays)
{
    // As in the merge test above: 4 and 7 go onto 1 and 2, 8 (used by nothing) moves to 6.
    SetPoints(mesh_, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0.00002},
                      {9, 9, 9}});
    AddTestPolygon(mesh_, {0, 1, 2, 3});
    AddTestPolygon(mesh_, {4, 5, 6, 7});
    FbxSkin* skin = FbxSkin::Create(manager_, "skin");
    FbxCluster* cluster = FbxCluster::Create(manager_, "cluster");
    ASSERT_TRUE(skin->AddCluster(cluster));
    ASSERT_GE(mesh_->AddDeformer(skin), 0);
    // The order matters. Point 4 comes before point 1, onto which it is merged, so simply keeping
    // the first entry would give 0.7 instead of 0.2. Point 7 is listed twice and point 2 not at
    // all, so there the first of the two weights is kept.
    const std::pair<int32_t, double> pairs[] = {{4, 0.7}, {1, 0.2}, {7, 0.9}, {8, 0.1}, {50, 1.0}, {7, 0.3}};
    for (auto [index, weight] : pairs)
        cluster->AddControlPointIndex(index, weight);

    FbxBlendShape* blendShape = FbxBlendShape::Create(manager_, "blend");
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(manager_, "channel");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    ASSERT_GE(mesh_->AddDeformer(blendShape), 0);
    FbxShape* sparse = FbxShape::Create(manager_, "sparse");
    sparse->InitControlPoints(3);
    // Shape points for 7, 4 and 1 have x = 0, 1 and 2, so x tells afterwards which entry was kept.
    for (int32_t j = 0; j < 3; ++j) {
        sparse->AddControlPointIndex(std::vector<int32_t>{7, 4, 1}[j]);
        sparse->SetControlPointAt(FbxVec4(j, 0, 0), j);
    }
    FbxShape* full = FbxShape::Create(manager_, "full");
    full->InitControlPoints(9);
    // The y value is the original point index, which makes the surviving points readable from the
    // full shape.
    for (int32_t i = 0; i < 9; ++i)
        full->SetControlPointAt(FbxVec4(0, i, 0), i);
    ASSERT_TRUE(channel->AddTargetShape(sparse));
    ASSERT_TRUE(channel->AddTargetShape(full));

    FbxDynArray<int32_t> list;
    ASSERT_TRUE(mesh_->BuildMergeList(list));
    mesh_->MergePoints(list);
    ASSERT_EQ(mesh_->GetControlPointsCount(), 7);

    // 1 keeps its own weight over 4's; 2 takes 7's first; 8 is now 6; 50 named no point.
    EXPECT_EQ(ClusterWeights(cluster), (std::map<int32_t, double>{{1, 0.2}, {2, 0.9}, {6, 0.1}}));
    // The entry for 4 is dropped because 1 has its own. The entry for 7 is kept and now names
    // point 2, and the remaining two stay in their former order.
    ASSERT_EQ(sparse->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(sparse->GetControlPointIndices()[0], 2);
    EXPECT_EQ(sparse->GetControlPointIndices()[1], 1);
    EXPECT_EQ(sparse->GetControlPointAt(0)[0], 0.0); // from 7
    EXPECT_EQ(sparse->GetControlPointAt(1)[0], 2.0); // point 1's own
    ASSERT_EQ(full->GetControlPointsCount(), 7);
    // Original indices 4 and 7 are missing: their shape points are dropped and not averaged into 1
    // and 2, and the others move up in order.
    const double kept[] = {0, 1, 2, 3, 5, 6, 8};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(full->GetControlPointAt(i)[1], kept[i]) << i;
}

} // namespace
