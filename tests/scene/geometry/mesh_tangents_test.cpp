/*
 * Checks how tangents and binormals are computed from positions, normals and a UV set, first for a
 * single triangle and then for whole meshes. Build prepares a flat mesh with normals along +Z and
 * an indexed UV set, the tests call one of the generating methods, and At reads the result back
 * from a layer. The expected frames follow from the geometry by hand: the tangent runs along
 * growing U, the binormal along growing V, and the tangent's w holds the handedness. The later
 * tests cover which layer is written, when existing tangents are kept, and which inputs are
 * refused.
 */
#include "scene/geometry/mesh.h"

#include "manager/manager.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MeshTangentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        mesh_ = FbxMesh::Create(manager_, "mesh");
        ASSERT_NE(mesh_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // Points in the XY plane, normals +Z per polygon vertex, and a UV set "uv" indexed per
    // polygon vertex by uvIndexes over the given UVs.
    void Build(std::initializer_list<FbxVec4> points, std::initializer_list<std::initializer_list<int32_t>> polygons,
               std::initializer_list<FbxVec2> uvs, std::initializer_list<int32_t> uvIndexes)
    {
        int32_t i = 0;
        for (const FbxVec4& p : points)
            mesh_->SetControlPointAt(p, i++);
        for (auto polygon : polygons)
            AddTestPolygon(mesh_, polygon);
        // The normals are sized by the polygon vertex count, so the polygons must be added before
        // this. A failed assertion here leaves only Build, and the calling test goes on.
        ASSERT_TRUE(mesh_->InitNormals(mesh_->GetPolygonVertexCount()));
        FbxLayerDataArray* normals = mesh_->GetLayer(0)->GetNormalElement()->GetDirectArray();
        for (int32_t k = 0; k < mesh_->GetPolygonVertexCount(); ++k) {
            const FbxDouble4 up{{0, 0, 1, 1}};
            normals->SetAt(k, &up, FbxValueType::Vector4);
        }
        mesh_->GetLayer(0)->GetNormalElement()->SetMappingMode(LayerElement::ByPolygonVertex);
        uv_ = mesh_->CreateElementUV("uv");
        ASSERT_NE(uv_, nullptr);
        uv_->SetMappingMode(LayerElement::ByPolygonVertex);
        uv_->SetReferenceMode(LayerElement::IndexToDirect);
        for (const FbxVec2& uv : uvs)
            uv_->GetDirectArray()->AddValue(FbxDouble2{{uv[0], uv[1]}});
        for (int32_t index : uvIndexes)
            uv_->GetIndexArray()->AddValue(index);
    }
    // The position counts polygon vertices over the whole mesh, not within one polygon. A kind
    // other than Tangent reads the binormals. Neither the layer nor the element is checked for
    // null, so a test must know that both exist.
    FbxVec4 At(int32_t kind, int32_t position, int32_t layer = 0) const
    {
        const Layer* l = mesh_->GetLayer(layer);
        LayerElement* e = kind == LayerKind::Tangent ? static_cast<LayerElement*>(l->GetTangentElement())
                                                     : static_cast<LayerElement*>(l->GetBinormalElement());
        return e->GetDirectArray()->GetVec4At(position);
    }
    static void ExpectNear(const FbxVec4& a, const FbxVec4& b, const char* what)
    {
        // The fourth component is compared too, because the sign in a tangent's w is part of the
        // result.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a[c], b[c], 1e-9) << what << " component " << c;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxMesh* mesh_ = nullptr;
    LayerElementUV* uv_ = nullptr;
};

TEST_F(MeshTangentsTest, TriangleFrameAndMirroredHandedness)
{
    // Flipping v2 to -1 reverses the V axis but leaves U alone, so the tangent stays +X while the
    // binormal turns to -Y. Normal cross tangent is still (0, 1, 0), and the tangent's w of -1
    // supplies the missing sign.
    const struct {
        double v2;
        FbxVec4 tangent;
        FbxVec4 binormal;
    } cases[] = {{1.0, {1, 0, 0, 1}, {0, 1, 0, 1}}, {-1.0, {1, 0, 0, -1}, {0, -1, 0, 1}}};
    for (const auto& c : cases) {
        FbxVec4 t[3], b[3];
        const FbxVec4 p[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
        const FbxVec4 n[3] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
        const FbxVec2 uv[3] = {{0, 0}, {1, 0}, {0, c.v2}};
        ComputeTriangleTangentFrame(t, b, p, n, uv);
        for (int i = 0; i < 3; ++i) {
            ExpectNear(t[i], c.tangent, "tangent");
            ExpectNear(b[i], c.binormal, "binormal");
        }
    }
}

TEST_F(MeshTangentsTest, UVMappedQuadAsFanTriangles)
{
    // A unit quad that is not part of an all-triangle mesh: its fan (0, 1, 2), (0, 2, 3).
    Build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}},
          {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}}, {0, 1, 2, 3, 1, 4, 2});
    // Each UV equals the x and y of its point, so both fan triangles and the extra triangle have
    // the same frame, and averaging at corners cannot change it.
    ASSERT_TRUE(mesh_->GenerateTangentsData("uv"));
    const Layer* layer = mesh_->GetLayer(0);
    ASSERT_NE(layer->GetTangentElement(), nullptr);
    EXPECT_STREQ(layer->GetTangentElement()->GetName(), "uv");
    EXPECT_EQ(layer->GetTangentElement()->GetMappingMode(), LayerElement::ByPolygonVertex);
    ASSERT_EQ(layer->GetTangentElement()->GetDirectArray()->GetCount(), 7);
    for (int32_t k = 0; k < 7; ++k) {
        ExpectNear(At(LayerKind::Tangent, k), FbxVec4(1, 0, 0, 1), "tangent");
        ExpectNear(At(LayerKind::Binormal, k), FbxVec4(0, 1, 0, 1), "binormal");
    }
}

TEST_F(MeshTangentsTest, SharedCornersAverageOnlyWithTheSameUVIndex)
{
    // Two triangles over a shared edge (1, 2); the second is mapped with a sheared UV set so
    // its own frame differs from the first.
    for (bool shareUV : {true, false}) {
        // Each pass needs a fresh mesh, so the fixture is torn down and set up by hand. The
        // framework's own TearDown then destroys the manager of the last pass.
        TearDown();
        SetUp();
        // UVs 4 and 5 repeat the values of 1 and 2, so the two passes differ only in the indexes.
        // In the second triangle, V grows by 2 over a step of one in y, which gives a binormal
        // along (0, 0.5, 0) and a tangent along (1, -0.5, 0), against (1, 0, 0) in the first.
        Build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}},
              {{0, 0}, {1, 0}, {0, 1}, {1, 2}, {1, 0}, {0, 1}},
              shareUV ? std::initializer_list<int32_t>{0, 1, 2, 1, 3, 2} : std::initializer_list<int32_t>{0, 1, 2, 4, 3, 5});
        ASSERT_TRUE(mesh_->GenerateTangentsDataForLayer(0));
        // Positions 1 and 3 are both control point 1, seen from the first and the second triangle.
        // Position 0 is a corner of the first triangle alone, so it shows that triangle's own
        // frame.
        const FbxVec4 firstAtOne = At(LayerKind::Tangent, 1);
        const FbxVec4 secondAtOne = At(LayerKind::Tangent, 3);
        const FbxVec4 unshared = At(LayerKind::Tangent, 0);
        if (shareUV) {
            ExpectNear(firstAtOne, secondAtOne, "shared corner");
            EXPECT_GT(std::fabs(firstAtOne[1] - unshared[1]), 1e-3); // averaged with the sheared frame
        } else {
            ExpectNear(firstAtOne, unshared, "own frame");
            EXPECT_GT(std::fabs(firstAtOne[1] - secondAtOne[1]), 1e-3);
        }
    }
}

TEST_F(MeshTangentsTest, OverwriteAndLayerChoice)
{
    Build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2});
    ASSERT_TRUE(mesh_->InitTangents(3, 0, "old"));
    // Existing tangents are kept and the call still returns true, so the result does not tell
    // whether anything was computed. The zeros left by InitTangents make the difference visible.
    EXPECT_TRUE(mesh_->GenerateTangentsForUVElement(uv_, 0, false));
    EXPECT_STREQ(mesh_->GetLayer(0)->GetTangentElement()->GetName(), "old");
    ExpectNear(At(LayerKind::Tangent, 0), FbxVec4(0, 0, 0, 0), "kept");

    // Another layer is written although layer 0 holds tangents.
    EXPECT_TRUE(mesh_->GenerateTangentsForUVElement(uv_, 1, false));
    ASSERT_NE(mesh_->GetLayer(1), nullptr);
    ASSERT_NE(mesh_->GetLayer(1)->GetTangentElement(), nullptr);
    ExpectNear(At(LayerKind::Tangent, 2, 1), FbxVec4(1, 0, 0, 1), "layer 1");
    ExpectNear(At(LayerKind::Tangent, 0), FbxVec4(0, 0, 0, 0), "layer 0 untouched");

    EXPECT_TRUE(mesh_->GenerateTangentsForUVElement(uv_, 0, true));
    ExpectNear(At(LayerKind::Tangent, 0), FbxVec4(1, 0, 0, 1), "overwritten");

    EXPECT_FALSE(mesh_->GenerateTangentsForUVElement(nullptr, 0, true));
    // Layer 1 was accepted above, but a layer index far past the existing ones is refused.
    EXPECT_FALSE(mesh_->GenerateTangentsForUVElement(uv_, 9, true));
    EXPECT_FALSE(mesh_->GenerateTangentsData("missing"));
    EXPECT_FALSE(mesh_->GenerateTangentsDataForLayer(5));
    EXPECT_TRUE(mesh_->GenerateTangentsDataForAllUVSets(true));
}

TEST_F(MeshTangentsTest, MissingNormalsOrBadIndexes)
{
    mesh_->SetControlPointAt(FbxVec4(0, 0, 0), 0);
    mesh_->SetControlPointAt(FbxVec4(1, 0, 0), 1);
    mesh_->SetControlPointAt(FbxVec4(0, 1, 0), 2);
    AddTestPolygon(mesh_, {0, 1, 7}); // 7 is no control point
    LayerElementUV* uv = mesh_->CreateElementUV("uv");
    EXPECT_FALSE(mesh_->GenerateTangentsForUVElement(uv, 0, true)); // no normals
    EXPECT_FALSE(mesh_->GenerateTangentsDataForAllUVSets(true));
    ASSERT_TRUE(mesh_->InitNormals(3));
    // A polygon vertex without a control point does not fail the call. It still has its place in
    // the array, with a zero tangent, so that later positions do not shift.
    EXPECT_TRUE(mesh_->GenerateTangentsForUVElement(uv, 0, true));
    EXPECT_EQ(mesh_->GetLayer(0)->GetTangentElement()->GetDirectArray()->GetCount(), 3);
    ExpectNear(At(LayerKind::Tangent, 2), FbxVec4(0, 0, 0, 0), "no frame for a bad index");

    FbxMesh* empty = FbxMesh::Create(manager_, "empty");
    // With no polygons and no UV sets there is nothing to compute, which is reported as false.
    EXPECT_FALSE(empty->GenerateTangentsDataForAllUVSets());
}

} // namespace
