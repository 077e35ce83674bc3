/*
 * Checks the normals a mesh generates from its polygons, stored either per control point or per
 * polygon corner. The fixture offers a single triangle, and the shared cube gives faces whose
 * normals are known exactly. Without smoothing each corner keeps its face normal; smoothing by
 * polygon or by edge averages the faces meeting at a point. The remaining tests cover existing
 * normals, indices outside the points, and taking the smooth or hard pattern from another mesh.
 * Generated normals are expected to carry 1 in the fourth component.
 */
#include "scene/geometry/mesh.h"

#include "manager/manager.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MeshNormalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        mesh_ = FbxMesh::Create(manager_, "mesh");
        ASSERT_NE(mesh_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // No point count is set first: writing at index 0, 1 and 2 extends the control points as
    // needed, and a later write at 3 makes a fourth.
    void BuildTriangle()
    {
        mesh_->SetControlPointAt(FbxVec4(0, 0, 0), 0);
        mesh_->SetControlPointAt(FbxVec4(1, 0, 0), 1);
        mesh_->SetControlPointAt(FbxVec4(0, 1, 0), 2);
        AddTestPolygon(mesh_, {0, 1, 2});
    }
    static void Fill(FbxLayerDataArray* a, std::initializer_list<int32_t> values)
    {
        for (int32_t v : values)
            a->Add(&v, FbxValueType::Integer);
    }
    // Needs layer 0 with a normal element, so call it after normals have been generated or
    // initialised. The array is looked up on each call rather than kept.
    FbxLayerDataArray* Normals() const { return mesh_->GetLayer(0)->GetNormalElement()->GetDirectArray(); }
    static void ExpectNear(const FbxVec4& a, const FbxVec4& b, const char* what)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a[c], b[c], 1e-9) << what << " component " << c;
    }
    // The face normal of each cube polygon, in BuildTestCube order.
    static FbxVec4 CubeFace(int32_t p)
    {
        const FbxVec4 faces[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        return faces[p];
    }

    FbxSdkManager* manager_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

TEST_F(MeshNormalsTest, TriangleByControlPointFollowsTheWinding)
{
    BuildTriangle();
    mesh_->SetControlPointAt(FbxVec4(5, 5, 5), 3); // used by no polygon
    ASSERT_TRUE(mesh_->GenerateNormals(true, true, false));
    LayerElementNormal* normals = mesh_->GetLayer(0)->GetNormalElement();
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByControlPoint);
    ASSERT_EQ(Normals()->GetCount(), 4);
    for (int32_t i = 0; i < 3; ++i)
        ExpectNear(Normals()->GetVec4At(i), FbxVec4(0, 0, 1, 1), "ccw");
    // No face adds to point 3, so its sum stays zero and is not normalised to some arbitrary
    // direction; the fourth component is still 1.
    ExpectNear(Normals()->GetVec4At(3), FbxVec4(0, 0, 0, 1), "unused point");
    EXPECT_TRUE(mesh_->AreNormalsCounterClockwise());
    mesh_->SetControlPointCount(3); // an unused point would match any winding
    // The third argument selects clockwise winding, which turns the same triangle's normal from +Z
    // to -Z.
    ASSERT_TRUE(mesh_->GenerateNormals(true, true, true));
    ExpectNear(Normals()->GetVec4At(1), FbxVec4(0, 0, -1, 1), "cw");
    EXPECT_FALSE(mesh_->AreNormalsCounterClockwise());
}

TEST_F(MeshNormalsTest, ExistingNormalsStayWithoutOverwriteAndNoLayerFails)
{
    EXPECT_FALSE(mesh_->GenerateNormals(true));
    BuildTriangle();
    mesh_->InitNormals(0);
    // Length and fourth component differ from those of a generated normal, so the marker could not
    // survive a regeneration unnoticed.
    FbxVec4 marker(7, 7, 7, 7);
    Normals()->SetAt(0, marker.Data(), FbxValueType::Vector4);
    EXPECT_TRUE(mesh_->GenerateNormals(false));
    ExpectNear(Normals()->GetVec4At(0), marker, "kept");
}

TEST_F(MeshNormalsTest, CubeByPolygonVertexIsHardWithoutSmoothing)
{
    BuildTestCube(mesh_);
    ASSERT_TRUE(mesh_->GenerateNormals(true));
    ASSERT_EQ(Normals()->GetCount(), 24);
    EXPECT_EQ(mesh_->GetLayer(0)->GetNormalElement()->GetMappingMode(), LayerElement::ByPolygonVertex);
    // Four consecutive corners belong to each face, so j / 4 is the polygon: corner 13 lies in
    // polygon 3, the +Y face.
    for (int32_t j = 0; j < 24; ++j)
        ExpectNear(Normals()->GetVec4At(j), CubeFace(j / 4), "face");
    FbxDynArray<FbxVec4> all;
    ASSERT_TRUE(mesh_->GetPolygonVertexNormals(all));
    ExpectNear(all[13], CubeFace(3), "resolved");
}

TEST_F(MeshNormalsTest, SmoothingByPolygonGivesTheCornerDiagonals)
{
    BuildTestCube(mesh_);
    LayerElementSmoothing* smoothing = mesh_->CreateElementSmoothing();
    smoothing->SetMappingMode(LayerElement::ByPolygon);
    for (int32_t p = 0; p < 6; ++p) {
        int32_t on = 1;
        smoothing->GetDirectArray()->Add(&on, FbxValueType::Integer);
    }
    ASSERT_TRUE(mesh_->GenerateNormals(true));
    // Three perpendicular unit normals meet at each cube point. Their sum, such as (1, 1, 1), has
    // length sqrt(3), so each component becomes about 0.577. The points lie at plus or minus 1 on
    // each axis, so scaling the position by k gives the expected direction.
    const double k = 1 / std::sqrt(3.0);
    for (int32_t j = 0; j < 24; ++j) {
        FbxVec4 p = mesh_->GetControlPointAt(mesh_->GetPolygonVertices()[j]);
        ExpectNear(Normals()->GetVec4At(j), FbxVec4(p[0] * k, p[1] * k, p[2] * k, 1), "diagonal");
    }
    EXPECT_FALSE(mesh_->IsAdjacencyCacheBuilt());
}

TEST_F(MeshNormalsTest, SmoothingByEdgeSmoothsTheCornersAtItsEnds)
{
    BuildTestCube(mesh_);
    mesh_->BuildMeshEdgeArray();
    LayerElementSmoothing* smoothing = mesh_->CreateElementSmoothing();
    smoothing->SetMappingMode(LayerElement::ByEdge);
    smoothing->GetDirectArray()->SetCount(12);
    int32_t on = 1;
    smoothing->GetDirectArray()->SetAt(0, &on, FbxValueType::Integer); // edge 0: points 0 and 3
    // One smooth edge is enough for a corner at either of its ends to average all three faces
    // there, not just the two along the edge. Point 0 thus gets (-k, -k, -k), while point 2, away
    // from edge 0, keeps (0, 0, -1).
    ASSERT_TRUE(mesh_->GenerateNormals(true));
    const double k = 1 / std::sqrt(3.0);
    // Polygon 0 (0, 3, 2, 1): corners at points 0 and 3 smooth, the others hard.
    ExpectNear(Normals()->GetVec4At(0), FbxVec4(-k, -k, -k, 1), "point 0");
    ExpectNear(Normals()->GetVec4At(1), FbxVec4(-k, k, -k, 1), "point 3");
    ExpectNear(Normals()->GetVec4At(2), CubeFace(0), "point 2");
    // With value 0 every corner stays hard.
    on = 0;
    smoothing->GetDirectArray()->SetAt(0, &on, FbxValueType::Integer);
    ASSERT_TRUE(mesh_->GenerateNormals(true));
    ExpectNear(Normals()->GetVec4At(0), CubeFace(0), "hard");
}

TEST_F(MeshNormalsTest, SmoothingIndexNamingALargerPolygonStaysInsideItsOwn)
{
    // The last polygon reads its smoothing through the index of the larger first one: only its
    // own three corners may be written (the fourth and fifth would lie past the array).
    mesh_->SetControlPointAt(FbxVec4(0, 0, 0), 0);
    mesh_->SetControlPointAt(FbxVec4(1, 0, 0), 1);
    mesh_->SetControlPointAt(FbxVec4(1, 1, 0), 2);
    mesh_->SetControlPointAt(FbxVec4(0, 1, 0), 3);
    mesh_->SetControlPointAt(FbxVec4(0, 0, 1), 4);
    AddTestPolygon(mesh_, {0, 1, 2, 3, 4});
    AddTestPolygon(mesh_, {0, 1, 2});
    LayerElementSmoothing* smoothing = mesh_->CreateElementSmoothing();
    smoothing->SetMappingMode(LayerElement::ByPolygon);
    smoothing->SetReferenceMode(LayerElement::IndexToDirect);
    // Polygon 0 goes through index 1 to value 0 and stays hard; polygon 1 goes through index 0 to
    // value 1 and is smooth. The index 0 that polygon 1 reads is a place in the value list, not
    // the five-cornered polygon 0.
    Fill(smoothing->GetDirectArray(), {1, 0});
    Fill(smoothing->GetIndexArray(), {1, 0});
    ASSERT_TRUE(mesh_->GenerateNormals(true));
    ASSERT_EQ(Normals()->GetCount(), 8);
    FbxDynArray<FbxMesh::NormalAccumulator> hard;
    mesh_->ComputeCornerNormals(hard, false);
    ExpectNear(Normals()->GetVec4At(0), hard[0].sum, "first polygon stays hard");
}

TEST_F(MeshNormalsTest, PolygonVerticesBeyondThePointsContributeNothing)
{
    BuildTriangle();
    // Point 0 is shared with the triangle, but points 9 and -2 do not exist. The bad polygon must
    // leave point 0 at +Z, and its own corner at point 9, which is corner 3 + 1 = 4, gets a zero
    // direction.
    AddTestPolygon(mesh_, {0, 9, -2});
    ASSERT_TRUE(mesh_->GenerateNormals(true, true));
    ExpectNear(Normals()->GetVec4At(0), FbxVec4(0, 0, 1, 1), "valid corners only");
    ASSERT_TRUE(mesh_->GenerateNormals(true, false));
    ExpectNear(Normals()->GetVec4At(4), FbxVec4(0, 0, 0, 1), "corner at point 9");
}

TEST_F(MeshNormalsTest, SmoothNormalsLikeRefusesAnotherTopology)
{
    BuildTestCube(mesh_);
    mesh_->GenerateNormals(true);
    FbxMesh* reference = FbxMesh::Create(manager_, "reference");
    BuildTestCube(reference);
    // The extra triangle gives the reference 27 corners against 24. With a different layout,
    // corners cannot be paired by index, so the call fails and the normals stay as they were.
    AddTestPolygon(reference, {0, 1, 2});
    reference->GenerateNormals(true);
    EXPECT_FALSE(mesh_->SmoothNormalsLike(reference));
    EXPECT_FALSE(mesh_->SmoothNormalsLike(nullptr));
    ExpectNear(Normals()->GetVec4At(0), CubeFace(0), "unchanged");
    // A reference whose corners all agree per point averages this mesh's corners.
    FbxMesh* smooth = FbxMesh::Create(manager_, "smooth");
    BuildTestCube(smooth);
    smooth->GenerateNormals(true);
    LayerElementNormal* refNormals = smooth->GetLayer(0)->GetNormalElement();
    FbxVec4 same(0, 0, 1, 1);
    for (int32_t j = 0; j < 24; ++j)
        refNormals->GetDirectArray()->SetAt(j, same.Data(), FbxValueType::Vector4);
    // The reference supplies the pattern, not the directions: its corners agree at each point, so
    // this mesh averages its own face normals. Corner 0 lies at (-1, -1, -1) and becomes that
    // diagonal, not the reference's +Z.
    ASSERT_TRUE(mesh_->SmoothNormalsLike(smooth));
    const double k = 1 / std::sqrt(3.0);
    ExpectNear(Normals()->GetVec4At(0), FbxVec4(-k, -k, -k, 1), "averaged");
}

} // namespace
