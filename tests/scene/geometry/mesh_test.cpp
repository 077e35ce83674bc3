#include "scene/geometry/mesh.h"

#include "manager/manager.h"
#include "scene/geometry/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        mesh_ = FbxMesh::Create(manager_, "mesh");
        ASSERT_NE(mesh_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    std::vector<int32_t> Vertices() const
    {
        const int32_t* v = mesh_->GetPolygonVertices();
        return v ? std::vector<int32_t>(v, v + mesh_->GetPolygonVertexCount()) : std::vector<int32_t>{};
    }

    FbxSdkManager* manager_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

TEST_F(MeshTest, PolygonsFollowOneAnotherInCallOrder)
{
    AddTestPolygon(mesh_, {4, 2, 9}, 7);
    AddTestPolygon(mesh_, {1, 3, 5, 6});
    EXPECT_EQ(mesh_->GetPolygonCount(), 2);
    EXPECT_EQ(mesh_->GetPolygonVertexCount(), 7);
    EXPECT_EQ(Vertices(), (std::vector<int32_t>{4, 2, 9, 1, 3, 5, 6}));
    EXPECT_EQ(mesh_->GetPolygonVertexIndex(0), 0);
    EXPECT_EQ(mesh_->GetPolygonVertexIndex(1), 3);
    EXPECT_EQ(mesh_->GetPolygonSize(0), 3);
    EXPECT_EQ(mesh_->GetPolygonSize(1), 4);
    EXPECT_EQ(mesh_->GetPolygonGroup(0), 7);
    EXPECT_EQ(mesh_->GetPolygonGroup(1), -1);
    EXPECT_EQ(mesh_->GetPolygonVertex(1, 3), 6);
}

TEST_F(MeshTest, QueriesOutsideTheirRangeGiveMinusOne)
{
    AddTestPolygon(mesh_, {0, 1, 2});
    struct Case {
        int32_t p, v;
    };
    for (Case c : {Case{-1, 0}, Case{1, 0}, Case{0, -1}, Case{0, 3}, Case{INT32_MAX, INT32_MAX}})
        EXPECT_EQ(mesh_->GetPolygonVertex(c.p, c.v), -1) << c.p << "," << c.v;
    for (int32_t p : {-1, 1, INT32_MIN}) {
        EXPECT_EQ(mesh_->GetPolygonSize(p), -1);
        EXPECT_EQ(mesh_->GetPolygonGroup(p), -1);
        EXPECT_EQ(mesh_->GetPolygonVertexIndex(p), -1);
    }
}

TEST_F(MeshTest, AddPolygonWithoutABegunPolygonDoesNothing)
{
    EXPECT_FALSE(mesh_->AddPolygon(3));
    EXPECT_EQ(mesh_->GetPolygonVertexCount(), 0);
    EXPECT_EQ(mesh_->GetPolygonCount(), 0);
    // Vertices after EndPolygon still belong to the last polygon.
    AddTestPolygon(mesh_, {0, 1});
    EXPECT_TRUE(mesh_->AddPolygon(2));
    EXPECT_EQ(mesh_->GetPolygonSize(0), 3);
}

TEST_F(MeshTest, SubdivisionSettingsAndDivisionLevelsNeverNegative)
{
    mesh_->SetPreviewDivisionLevels(-3);
    mesh_->SetRenderDivisionLevels(-1);
    mesh_->SetSmoothness(-2);
    EXPECT_EQ(mesh_->GetPreviewDivisionLevels(), 0);
    EXPECT_EQ(mesh_->GetRenderDivisionLevels(), 0);
    EXPECT_EQ(mesh_->GetSmoothness(), -2);
    mesh_->SetPreviewDivisionLevels(4);
    mesh_->SetPreserveBorders(true);
    FbxMesh* copy = FbxMesh::Create(manager_, "copy");
    BuildTestCube(mesh_);
    mesh_->BuildMeshEdgeArray();
    copy->Copy(*mesh_);
    EXPECT_EQ(copy->GetPreviewDivisionLevels(), 4);
    EXPECT_TRUE(copy->GetPreserveBorders());
    EXPECT_EQ(copy->GetPolygonCount(), 6);
    EXPECT_EQ(copy->GetMeshEdgeCount(), 12);
    EXPECT_EQ(copy->GetControlPointsCount(), 8);
    EXPECT_NE(copy->GetPolygonVertices(), mesh_->GetPolygonVertices());
}

TEST_F(MeshTest, ContentClearKeepsPolygonsAndResetFreesThem)
{
    BuildTestCube(mesh_);
    mesh_->ContentClear();
    EXPECT_EQ(mesh_->GetPolygonCount(), 6);
    EXPECT_EQ(mesh_->GetControlPointsCount(), 0);
    mesh_->Reset();
    EXPECT_EQ(mesh_->GetPolygonCount(), 0);
    EXPECT_EQ(mesh_->GetPolygonVertices(), nullptr);
}

TEST_F(MeshTest, ControlPointsMoveInPlaceSoThatTheLowestZIsZero)
{
    BuildTestCube(mesh_, 3.5);
    FbxGeometryBase* geometry = mesh_;
    FbxVec4* points = geometry->GetControlPoints();
    const int32_t n = geometry->GetControlPointsCount();
    ASSERT_EQ(n, 8);
    double low = points[0][2];
    for (int32_t i = 1; i < n; ++i)
        low = std::min(low, points[i][2]);
    for (int32_t i = 0; i < n; ++i)
        points[i][2] -= low;
    mesh_->ComputeBBox();
    EXPECT_EQ(mesh_->bboxMin.GetVector3(), (FbxDouble3{{-1, -1, 0}}));
    EXPECT_EQ(mesh_->bboxMax.GetVector3(), (FbxDouble3{{1, 1, 2}}));
}

} // namespace
