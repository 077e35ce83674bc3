/*
 * Checks how a mesh stores its edges and finds them again. An edge entry is the index of the
 * polygon vertex where the edge starts, and its other end is the next corner of the same polygon,
 * wrapping at the last one. Tests build small polygons, create or write the entries, then query
 * them by point pair, by polygon side or through the edge and polygon tables. Look-ups are
 * compared with and without the temporary caches, which the Begin and End calls bracket. Malformed
 * entries and lists must give error values rather than results.
 */
#include "scene/geometry/mesh.h"

#include "manager/manager.h"
#include "scene/geometry/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MeshEdgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        mesh_ = FbxMesh::Create(manager_, "mesh");
        ASSERT_NE(mesh_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // Triangles (0, 1, 2) and (2, 1, 3) over four points.
    void BuildTwoTriangles()
    {
        mesh_->InitControlPoints(4);
        AddTestPolygon(mesh_, {0, 1, 2});
        AddTestPolygon(mesh_, {2, 1, 3});
    }
    std::vector<int32_t> Edges() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < mesh_->GetMeshEdgeCount(); ++i)
            out.push_back(mesh_->GetMeshEdges()[i]);
        return out;
    }
    // Row i runs from offsets[i] up to, but not including, offsets[i + 1]. The offsets array
    // therefore needs one more element than there are rows, and two equal offsets mean an empty
    // row.
    static std::vector<int32_t> ListOf(const FbxMesh::EdgeTable& table, int32_t i)
    {
        return std::vector<int32_t>(table.entries.GetData() + table.offsets[i],
                                    table.entries.GetData() + table.offsets[i + 1]);
    }

    FbxSdkManager* manager_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

TEST_F(MeshEdgeTest, TriangleEdgesAndLookUps)
{
    mesh_->InitControlPoints(3);
    AddTestPolygon(mesh_, {0, 1, 2});
    ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
    EXPECT_EQ(Edges(), (std::vector<int32_t>{0, 1, 2}));
    bool reversed = false;
    EXPECT_EQ(mesh_->GetMeshEdgeIndex(1, 0, reversed), 0);
    EXPECT_TRUE(reversed);
    EXPECT_EQ(mesh_->GetMeshEdgeIndex(1, 2, reversed), 1);
    EXPECT_FALSE(reversed);
    EXPECT_EQ(mesh_->GetMeshEdgeIndex(0, 2, reversed), 2);
    EXPECT_TRUE(reversed);
    EXPECT_EQ(mesh_->GetMeshEdgeIndex(0, 5, reversed), -1);
    EXPECT_EQ(mesh_->GetMeshEdgeIndex(0, 1, reversed, 5), -1); // fewer entries than asked for
    int32_t start = 0, end = 0;
    for (bool cached : {false, true}) {
        if (cached)
            mesh_->BeginGetMeshEdgeVertices();
        // Entry 2 starts at the last corner, so its end wraps round to point 0. Edge 3 does not
        // exist and sets both ends to -1, with or without the cache.
        mesh_->GetMeshEdgeVertices(2, start, end);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 0);
        mesh_->GetMeshEdgeVertices(3, start, end);
        EXPECT_EQ(start, -1);
        EXPECT_EQ(end, -1);
    }
    mesh_->EndGetMeshEdgeVertices();
}

TEST_F(MeshEdgeTest, SharedEdgeFoundWithAndWithoutAdjacencyCache)
{
    BuildTwoTriangles();
    mesh_->BuildMeshEdgeArray();
    // The second triangle owns polygon vertices 3 to 5. Its side at 3 runs 2-1, the same edge as
    // 1-2 at polygon vertex 1, so no entry 3 appears.
    EXPECT_EQ(Edges(), (std::vector<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(mesh_->GetMeshEdgeIndexForPolygon(1, 0), 1);
    mesh_->BeginGetMeshEdgeIndexForPolygon();
    ASSERT_TRUE(mesh_->IsAdjacencyCacheBuilt());
    // Every side of both triangles gives the same edge with and without the cache.
    std::vector<int32_t> expected = {0, 1, 2, 1, 3, 4};
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t v = 0; v < 3; ++v)
            EXPECT_EQ(mesh_->GetMeshEdgeIndexForPolygon(p, v), expected[size_t(p * 3 + v)]) << p << "," << v;
    mesh_->EndGetMeshEdgeIndexForPolygon();
    EXPECT_FALSE(mesh_->IsAdjacencyCacheBuilt());
    // Edge 3 holds polygon vertex 4, which belongs to polygon 1. The argument is an edge number,
    // so 5 is already past the five edges.
    EXPECT_EQ(mesh_->GetEdgePolygon(3), 1);
    EXPECT_EQ(mesh_->GetEdgePolygon(5), -1);
}

TEST_F(MeshEdgeTest, CubeHasTwelveEdgesEachBetweenTwoPolygons)
{
    BuildTestCube(mesh_);
    ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
    ASSERT_EQ(mesh_->GetMeshEdgeCount(), 12);
    FbxMesh::EdgeTable edgeToPolygons, polygonToEdges;
    ASSERT_TRUE(mesh_->BuildEdgePolygonTables(edgeToPolygons, polygonToEdges));
    for (int32_t k = 0; k < 12; ++k)
        EXPECT_EQ(ListOf(edgeToPolygons, k).size(), 2u) << k;
    // Every polygon lists its four edges, each edge twice over all polygons.
    std::vector<int> uses(12);
    for (int32_t p = 0; p < 6; ++p)
        for (int32_t k : ListOf(polygonToEdges, p))
            ++uses[size_t(k)];
    EXPECT_EQ(uses, std::vector<int>(12, 2));
    EXPECT_FALSE(mesh_->IsAdjacencyCacheBuilt());
}

TEST_F(MeshEdgeTest, AddAndSetEdgeEntries)
{
    BuildTwoTriangles();
    mesh_->BuildMeshEdgeArray();
    EXPECT_EQ(mesh_->AddMeshEdgeIndex(1, 2, true), -1);  // exists
    EXPECT_EQ(mesh_->AddMeshEdgeIndex(0, 3, false), -1); // no polygon joins them
    EXPECT_EQ(mesh_->GetMeshEdgeCount(), 5);
    // Side 2-1 is already edge 1, and with the last argument true a duplicate is refused with -2.
    // With false, as below, the entry is overwritten even though edge 3 already covers 1-3.
    EXPECT_EQ(mesh_->SetMeshEdgeIndex(0, 2, 1, true), -2);
    for (bool cached : {false, true}) {
        if (cached)
            mesh_->BuildAdjacencyCache();
        EXPECT_EQ(mesh_->SetMeshEdgeIndex(0, 1, 3, false), 0);
        EXPECT_EQ(Edges()[0], 4);
        EXPECT_EQ(mesh_->SetMeshEdgeIndex(0, 1, 3, true), -2);
    }
    mesh_->ReleaseAdjacencyCache();
    EXPECT_EQ(mesh_->SetMeshEdgeIndex(5, 0, 1, false), -1);
    EXPECT_TRUE(mesh_->SetMeshEdgeIndexForPolygon(0, 0, 0)); // side 0-1 had no entry left
    EXPECT_EQ(Edges()[0], 0);
    EXPECT_FALSE(mesh_->SetMeshEdgeIndexForPolygon(1, 0, 0)); // now it has
    ASSERT_TRUE(mesh_->SetMeshEdgeCount(0));
    // Side 2-1 of polygon 1 starts at polygon vertex 3, yet the stored entry is 1, as the list
    // below shows: the earliest polygon vertex with that side in either direction is used. Growing
    // the count to 4 then fills the new entries with 0.
    EXPECT_EQ(mesh_->AddMeshEdgeIndexForPolygon(1, 0), 0);
    EXPECT_EQ(mesh_->AddMeshEdgeIndexForPolygon(0, 1), -1); // the same side, reversed
    ASSERT_TRUE(mesh_->SetMeshEdgeCount(4));
    EXPECT_EQ(Edges(), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_FALSE(mesh_->SetMeshEdgeCount(-1));
}

TEST_F(MeshEdgeTest, EntriesAndPolygonVerticesFromFilesNeverReachOutside)
{
    // Polygon vertices beyond the control points and edge entries beyond the polygon vertices.
    mesh_->InitControlPoints(3);
    AddTestPolygon(mesh_, {0, 1, 7});
    AddTestPolygon(mesh_, {-4, 2, 1});
    mesh_->SetMeshEdgeCount(4);
    int32_t* e = mesh_->GetMeshEdges();
    e[0] = 1;
    // Six polygon vertices exist, so 6 is the first index past them. Entry 0 is in range, but its
    // edge ends at point 7, which the mesh does not have.
    e[1] = 6;
    e[2] = -3;
    e[3] = INT32_MAX;
    int32_t start = 0, end = 0;
    for (int32_t k = 1; k < 4; ++k) {
        mesh_->GetMeshEdgeVertices(k, start, end);
        EXPECT_EQ(start, -1);
        EXPECT_EQ(mesh_->GetEdgePolygon(k), -1);
    }
    bool reversed = false;
    EXPECT_EQ(mesh_->GetMeshEdgeIndex(1, 2, reversed), -1);
    mesh_->BeginGetMeshEdgeIndexForPolygon();
    EXPECT_TRUE(mesh_->IsAdjacencyCacheBuilt());
    EXPECT_EQ(mesh_->GetMeshEdgeIndexForPolygon(0, 2), -1); // from point 7
    EXPECT_EQ(mesh_->GetMeshEdgeIndexForPolygon(1, 0), -1); // from point -4
    // Side 2-1 joins two existing points but none of the four entries written above names it. Its
    // index 4 comes directly after them.
    EXPECT_EQ(mesh_->GetMeshEdgeIndexForPolygon(1, 1), 4);
    mesh_->EndGetMeshEdgeIndexForPolygon();
    FbxMesh::EdgeTable edgeToPolygons, polygonToEdges;
    ASSERT_TRUE(mesh_->BuildEdgePolygonTables(edgeToPolygons, polygonToEdges));
    EXPECT_EQ(ListOf(edgeToPolygons, 0), (std::vector<int32_t>{0}));
    for (int32_t k = 1; k < 4; ++k)
        EXPECT_TRUE(ListOf(edgeToPolygons, k).empty());
}

TEST_F(MeshEdgeTest, PolygonEdgeListsStopWhenThePolygonsSlotsAreFull)
{
    // Three sides (0,1), (1,0), (0,0) that all touch point 0 twice: more hits than slots.
    mesh_->InitControlPoints(2);
    AddTestPolygon(mesh_, {0, 1, 0});
    AddTestPolygon(mesh_, {1, 0, 1});
    mesh_->SetMeshEdgeCount(3);
    for (int32_t k = 0; k < 3; ++k)
        mesh_->GetMeshEdges()[k] = k;
    FbxMesh::EdgeTable edgeToPolygons, polygonToEdges;
    ASSERT_TRUE(mesh_->BuildEdgePolygonTables(edgeToPolygons, polygonToEdges));
    // A polygon has as many slots as corners. Edge 0 starts at point 0, which sits at two corners
    // of polygon 0 beside point 1, and takes two slots; edge 1 takes the third. Edge 2 would hit
    // twice more but finds no room. In polygon 1 point 0 occurs once and point 1 twice, giving 0,
    // 1, 1.
    EXPECT_EQ(ListOf(polygonToEdges, 0), (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(ListOf(polygonToEdges, 1), (std::vector<int32_t>{0, 1, 1}));
}

TEST_F(MeshEdgeTest, CornersAtASharedPointAreMatchedToTheirEdges)
{
    // Point 0 in every polygon, twice in the last; edge 0-1 in every polygon, either way round.
    mesh_->InitControlPoints(6);
    AddTestPolygon(mesh_, {0, 1, 2});
    AddTestPolygon(mesh_, {0, 1, 3});
    AddTestPolygon(mesh_, {1, 0, 4});
    AddTestPolygon(mesh_, {0, 1, 0, 5});
    ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
    // Edges 0-1, 1-2, 2-0, 1-3, 3-0, 0-4, 4-1, 0-5 in order of first side.
    ASSERT_EQ(Edges(), (std::vector<int32_t>{0, 1, 2, 4, 5, 7, 8, 11}));
    FbxMesh::EdgeTable edgeToPolygons, polygonToEdges;
    ASSERT_TRUE(mesh_->BuildEdgePolygonTables(edgeToPolygons, polygonToEdges));
    // An edge lists each corner at its start with its end on either side: the last polygon
    // twice along 0-1 and along 0-5.
    const std::vector<std::vector<int32_t>> byEdge = {{0, 1, 2, 3, 3}, {0}, {0}, {1}, {1}, {2}, {2}, {3, 3}};
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(ListOf(edgeToPolygons, k), byEdge[size_t(k)]) << k;
    const std::vector<std::vector<int32_t>> byPolygon = {{0, 1, 2}, {0, 3, 4}, {0, 5, 6}, {0, 0, 7, 7}};
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_EQ(ListOf(polygonToEdges, p), byPolygon[size_t(p)]) << p;

    // A book: n triangles (0, 1, i + 2) on the spine 0-1, which lists them all in order.
    constexpr int32_t n = 300;
    mesh_->Reset();
    mesh_->InitControlPoints(n + 2);
    for (int32_t i = 0; i < n; ++i)
        AddTestPolygon(mesh_, {0, 1, i + 2});
    ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
    // Each triangle brings two edges of its own and all share the spine: 2 * 300 + 1 = 601.
    ASSERT_EQ(mesh_->GetMeshEdgeCount(), 2 * n + 1);
    ASSERT_TRUE(mesh_->BuildEdgePolygonTables(edgeToPolygons, polygonToEdges));
    std::vector<int32_t> all(n);
    for (int32_t i = 0; i < n; ++i)
        all[size_t(i)] = i;
    EXPECT_EQ(ListOf(edgeToPolygons, 0), all);
    for (int32_t i = 0; i < n; ++i) {
        // Polygon i adds edges 1-(i + 2) and (i + 2)-0, numbered 2i + 1 and 2i + 2.
        EXPECT_EQ(ListOf(edgeToPolygons, 2 * i + 1), (std::vector<int32_t>{i}));
        EXPECT_EQ(ListOf(edgeToPolygons, 2 * i + 2), (std::vector<int32_t>{i}));
        EXPECT_EQ(ListOf(polygonToEdges, i), (std::vector<int32_t>{0, 2 * i + 1, 2 * i + 2}));
    }
}

TEST_F(MeshEdgeTest, RemoveMeshEdgesRefusesBadLists)
{
    BuildTwoTriangles();
    mesh_->BuildMeshEdgeArray();
    FbxDynArray<int32_t> list;
    EXPECT_EQ(mesh_->RemoveMeshEdges(list), 0);
    // The lists are, in turn, past the last edge, descending, repeated and negative. One bad entry
    // rejects the whole list, so all five edges are still there at the end, while an empty list
    // counts as success and returns 0.
    for (std::vector<int32_t> bad : {std::vector<int32_t>{5}, {3, 1}, {1, 1}, {-1, 2}}) {
        list.Clear();
        for (int32_t k : bad)
            list.Add(k);
        EXPECT_EQ(mesh_->RemoveMeshEdges(list), -1);
    }
    EXPECT_EQ(mesh_->GetMeshEdgeCount(), 5);
}

} // namespace
