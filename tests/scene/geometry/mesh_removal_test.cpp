/*
 * Checks that taking polygons or edges out of a mesh keeps its edge list and layer element arrays
 * in step with what is left. The tests start from two triangles with a common edge and a built
 * edge array, attach elements with different mapping and reference modes, remove something and
 * compare the surviving values. An edge is stored as the position of its first corner in the
 * polygon vertex list, so removing a polygon means renumbering edges as well as dropping them.
 */
#include "scene/geometry/mesh.h"

#include "manager/manager.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Triangles (0, 1, 2) and (2, 1, 3) take polygon vertex positions 0 to 2 and 3 to 5. Edge 1-2
// belongs to both, so the edge array holds five positions: 0, 1, 2, 4, 5. Position 3 would be the
// shared edge again.
class MeshRemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        mesh_ = FbxMesh::Create(manager_, "mesh");
        ASSERT_NE(mesh_, nullptr);
        mesh_->InitControlPoints(4);
        AddTestPolygon(mesh_, {0, 1, 2});
        AddTestPolygon(mesh_, {2, 1, 3});
        mesh_->BuildMeshEdgeArray();
    }
    void TearDown() override { manager_->Destroy(); }

    static std::vector<int32_t> Ints(FbxLayerDataArray* a)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < a->GetCount(); ++i)
            out.push_back(a->ValueAt<int32_t>(i));
        return out;
    }
    static void Fill(FbxLayerDataArray* a, std::initializer_list<int32_t> values)
    {
        for (int32_t v : values)
            a->Add(&v, FbxValueType::Integer);
    }
    std::vector<int32_t> Edges() const
    {
        return std::vector<int32_t>(mesh_->GetMeshEdges(), mesh_->GetMeshEdges() + mesh_->GetMeshEdgeCount());
    }

    FbxSdkManager* manager_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

TEST_F(MeshRemovalTest, RemovingAPolygonKeepsSharedEdgesAndDropsItsValues)
{
    LayerElementNormal* normals = mesh_->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByPolygonVertex);
    for (int32_t j = 0; j < 6; ++j) {
        // The x value is the polygon vertex position, which shows later which normals survived.
        FbxVec4 n(j, 0, 0, 0);
        normals->GetDirectArray()->Add(n.Data(), FbxValueType::Vector4);
    }
    LayerElementPolygonGroup* groups = mesh_->CreateElementPolygonGroup();
    groups->SetMappingMode(LayerElement::ByPolygon);
    groups->SetReferenceMode(LayerElement::IndexToDirect);
    Fill(groups->GetDirectArray(), {10, 20});
    Fill(groups->GetIndexArray(), {1, 0});
    LayerElementSmoothing* smoothing = mesh_->CreateElementSmoothing();
    smoothing->SetMappingMode(LayerElement::ByEdge);
    smoothing->SetReferenceMode(LayerElement::Index); // such values are never removed
    Fill(smoothing->GetDirectArray(), {1, 2, 3, 4, 5});
    Fill(smoothing->GetIndexArray(), {0, 1, 2, 3, 4});

    EXPECT_EQ(mesh_->RemovePolygon(0), 0);
    EXPECT_EQ(mesh_->GetPolygonCount(), 1);
    EXPECT_EQ(mesh_->GetPolygonVertexIndex(0), 0);
    EXPECT_EQ(mesh_->GetPolygonVertex(0, 0), 2);
    // The shared edge was stored at position 1, inside the removed triangle. It moves to its other
    // use at position 3, and closing the gap of three turns positions 3, 4, 5 into 0, 1, 2.
    EXPECT_EQ(Edges(), (std::vector<int32_t>{0, 1, 2}));
    bool reversed = false;
    EXPECT_EQ(mesh_->GetMeshEdgeIndex(1, 2, reversed), 0);
    ASSERT_EQ(normals->GetDirectArray()->GetCount(), 3);
    EXPECT_EQ(normals->GetDirectArray()->GetVec4At(0)[0], 3.0);
    // Only the removed polygon's index entry goes; the direct values stay, so the remaining index
    // 0 still means 10.
    EXPECT_EQ(Ints(groups->GetIndexArray()), (std::vector<int32_t>{0}));
    EXPECT_EQ(Ints(groups->GetDirectArray()), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(smoothing->GetDirectArray()->GetCount(), 5);
    EXPECT_EQ(mesh_->RemovePolygon(1), -1);
}

TEST_F(MeshRemovalTest, RemovingTheLastPolygonKeepsTheOtherStarts)
{
    EXPECT_EQ(mesh_->RemovePolygon(1), 1);
    EXPECT_EQ(mesh_->GetPolygonVertexCount(), 3);
    EXPECT_EQ(mesh_->GetPolygonVertexIndex(0), 0);
    EXPECT_EQ(Edges(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(MeshRemovalTest, RemoveMeshEdgesTakesTheirDirectValues)
{
    LayerElementSmoothing* smoothing = mesh_->CreateElementSmoothing();
    smoothing->SetMappingMode(LayerElement::ByEdge);
    Fill(smoothing->GetDirectArray(), {10, 11, 12, 13, 14});
    FbxDynArray<int32_t> list;
    // Both numbers refer to the edge array as it was before the call, where entries 1 and 3 hold
    // positions 1 and 4. Applied one after the other, the 3 would hit position 5 instead.
    list.Add(1);
    list.Add(3);
    EXPECT_EQ(mesh_->RemoveMeshEdges(list), 2);
    EXPECT_EQ(Edges(), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_EQ(Ints(smoothing->GetDirectArray()), (std::vector<int32_t>{10, 12, 14}));
}

TEST_F(MeshRemovalTest, BadPolygonsAreFoundAndRemoved)
{
    mesh_->Reset();
    mesh_->InitControlPoints(4);
    AddTestPolygon(mesh_, {0, 1, 1, 2});
    AddTestPolygon(mesh_, {0, 1, 2, -1});
    AddTestPolygon(mesh_, {0, 1});
    std::vector<int32_t> big;
    AddTestPolygon(mesh_, {3, 2, 1, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 2}); // long, repeats
    EXPECT_TRUE(mesh_->HasBadPolygons());
    EXPECT_FALSE(mesh_->IsTriangleMesh());
    FbxDynArray<int32_t> list;
    EXPECT_TRUE(mesh_->FindBadPolygons(list, false));
    // Polygon 0 repeats vertex 1, polygon 2 has only two vertices, and polygon 3 repeats vertices
    // that are not neighbours. With false as the second argument, the -1 in polygon 1 does not
    // make it bad.
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(mesh_->RemoveBadPolygons(), 3);
    EXPECT_EQ(mesh_->GetPolygonCount(), 1);
    EXPECT_EQ(mesh_->GetPolygonVertex(0, 3), -1);
    mesh_->Reset();
    // A mesh without polygons counts as a triangle mesh.
    EXPECT_TRUE(mesh_->IsTriangleMesh());
}

} // namespace
