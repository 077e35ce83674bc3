/*
 * Tessellates NURBS and patch surfaces into triangle meshes and compares points, UVs, blend
 * shapes, skins and weighted maps with numbers worked out by hand. A test builds a surface in the
 * fixture's scene, sets its steps and passes it to a GeometryConversion. Samples are stored row by
 * row with U running fastest, so column i of row j is point j times the column count plus i.
 * Meshes from TessellateNurbs and TessellatePatch are handed back through DisposeGeometryCopy,
 * while the one made by AddTessellatedMesh stays on its node.
 */
#include "geometry/conversion/geometry_conversion.h"

#include "geometry/conversion/weighted_mapping.h"
#include "manager/manager.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each test gets its own manager and scene, so repeated object names don't meet across tests.
// Surfaces, deformers and nodes are not destroyed one by one; TearDown destroys just the manager.
class ConversionTessellateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
    }
    void TearDown() override { manager_->Destroy(); }

    // An order-2 NURBS of u x v points (i, j, 0, 1) with uniform knots 0, 1, 2, ...
    FbxNurbs* MakeBilinearNurbs(int u, int v, int uForm)
    {
        FbxNurbs* nurbs = FbxNurbs::Create(scene_, "nurbs");
        // Order 2 makes the surface piecewise linear. Values between the points are plain
        // interpolation, and on an open surface x equals the U parameter, which is what lets the
        // tests state samples by hand.
        nurbs->SetOrder(2, 2);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // would not compile in a function that returns a pointer.
        EXPECT_TRUE(nurbs->InitControlPoints(u, uForm, v, FbxNurbsDirection::Open));
        nurbs->SetStep(1, 1);
        for (int j = 0; j < v; ++j)
            for (int i = 0; i < u; ++i)
                nurbs->GetControlPoints()[j * u + i] = FbxVec4(i, j, 0, 1);
        // Open knots are clamped (0 0 1 2 .. n-1 n-1); closed ones run 0, 1, 2, ...
        for (int k = 0; k < nurbs->GetUKnotCount(); ++k)
            nurbs->GetUKnotVector()[k] = uForm == FbxNurbsDirection::Open ? std::clamp(k - 1, 0, u - 1) : k;
        // V stays open whatever uForm says. Two rows give the knots 0, 0, 1, 1.
        for (int k = 0; k < nurbs->GetVKnotCount(); ++k)
            nurbs->GetVKnotVector()[k] = std::clamp(k - 1, 0, v - 1);
        return nurbs;
    }

    // Returns the UVs in storage order, which is not corner order; the UV of a given corner is
    // found through GetTextureUVIndex. A mesh without diffuse UVs gives an empty vector, so
    // callers check the size before they index it.
    static std::vector<FbxVec2> Uvs(FbxMesh* mesh)
    {
        FbxLayerDataArray* array = nullptr;
        std::vector<FbxVec2> out;
        if (mesh->GetTextureUV(&array, LayerKind::Diffuse))
            for (int i = 0; i < array->GetCount(); ++i)
                out.push_back(array->GetVec2At(i));
        return out;
    }

    // Takes the base class so that meshes and shape targets share one check: W is exactly 1 in the
    // points, and there is one normal per point, also with W = 1. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    static void ExpectUnitW(FbxGeometryBase* g)
    {
        for (int i = 0; i < g->GetControlPointsCount(); ++i)
            EXPECT_EQ(g->GetControlPointAt(i)[3], 1.0) << i;
        FbxLayerDataArray* normals = nullptr;
        ASSERT_TRUE(g->GetNormals(&normals));
        ASSERT_EQ(normals->GetCount(), g->GetControlPointsCount());
        for (int i = 0; i < normals->GetCount(); ++i)
            EXPECT_EQ(normals->GetVec4At(i)[3], 1.0) << i;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

TEST_F(ConversionTessellateTest, OpenBicubicPatchGivesTheGrid)
{
    FbxPatch* patch = FbxPatch::Create(scene_, "patch");
    ASSERT_TRUE(patch->InitControlPoints(4, FbxPatch::Bezier, 4, FbxPatch::Bezier));
    patch->SetStep(1, 1);
    // The points go in with W = 0, yet the mesh has to come out with W = 1. Only point (1, 1)
    // leaves the plane, so its share in a sample can be read from z alone.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            patch->GetControlPoints()[j * 4 + i] = FbxVec4(i, j, (i == 1 && j == 1) ? 3 : 0, 0);
    GeometryConversion converter(manager_);
    FbxMesh* mesh = converter.TessellatePatch(patch);
    ASSERT_NE(mesh, nullptr);
    // The surface's name is not passed on to the mesh.
    EXPECT_STREQ(mesh->Name(), "");
    // At step 1 the cubic span is cut into three cells each way, which gives 4 x 4 samples and 9
    // cells of two triangles.
    ASSERT_EQ(mesh->GetControlPointsCount(), 16);
    EXPECT_EQ(mesh->GetPolygonCount(), 2 * 3 * 3);
    for (int p = 0; p < mesh->GetPolygonCount(); ++p)
        EXPECT_EQ(mesh->GetPolygonSize(p), 3);
    const std::vector<FbxVec2> uvs = Uvs(mesh);
    // Four UVs per cell, shared by its two triangles with their six corners.
    ASSERT_EQ(uvs.size(), 4u * 9);
    // Starting low at 1 and high at 0 means that stored UVs have to reach both ends of the range
    // for the checks to pass.
    double low = 1, high = 0;
    for (const FbxVec2& uv : uvs)
        low = std::min({low, uv[0], uv[1]}), high = std::max({high, uv[0], uv[1]});
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 1.0);
    // A Bezier patch passes through its corners; sample (1, 1) sits at s = t = 1/3 where the
    // raised point weighs (3 (1/3) (2/3)^2)^2 = (4/9)^2.
    EXPECT_EQ(mesh->GetControlPointAt(15)[0], 3.0);
    // (4/9)^2 is 16/81, so the point raised by 3 lifts this sample by about 0.593.
    EXPECT_NEAR(mesh->GetControlPointAt(5)[2], 3 * (4.0 / 9) * (4.0 / 9), 1e-12);
    ExpectUnitW(mesh);
    // First cell: (P00, P01, P10) then (P10, P01, P11), each corner with its own UV.
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 0);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 1), 4);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 2), 1);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 5);
    // The second triangle is 1, 4, 5, and its last corner is P11, one third of the way along both
    // directions.
    const FbxVec2 uv11 = uvs[mesh->GetTextureUVIndex(1, 2)];
    EXPECT_NEAR(uv11[0], 1.0 / 3, 1e-15);
    EXPECT_NEAR(uv11[1], 1.0 / 3, 1e-15);
    converter.DisposeGeometryCopy(mesh);
}

TEST_F(ConversionTessellateTest, ClosedUDirectionAddsAWrapCellPerRow)
{
    FbxNurbs* nurbs = MakeBilinearNurbs(4, 2, FbxNurbsDirection::Closed);
    GeometryConversion converter(manager_);
    FbxMesh* mesh = converter.TessellateNurbs(nurbs);
    ASSERT_NE(mesh, nullptr);
    // A closed direction doesn't repeat its first column as points: four columns by two rows stay
    // 8, and polygons alone close the seam.
    ASSERT_EQ(mesh->GetControlPointsCount(), 4 * 2);
    // Three inner cells and one joining column 3 to column 0.
    ASSERT_EQ(mesh->GetPolygonCount(), 2 * 4);
    // Triangles 0 to 5 fill the three inner cells, so 6 is the first one of the wrap cell. Its
    // last corner returns to column 0.
    EXPECT_EQ(mesh->GetPolygonVertex(6, 0), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(6, 2), 0);
    const std::vector<FbxVec2> uvs = Uvs(mesh);
    ASSERT_EQ(uvs.size(), 16u);
    // The wrap cell stores 00, 11, 01, 10 and ends at u = 1.
    EXPECT_EQ(uvs[12][0], 0.75);
    EXPECT_EQ(uvs[13][0], 1.0);
    EXPECT_EQ(uvs[13][1], 1.0);
    // The same point 0 has u = 0 in the first cell and u = 1 here, which is why UVs are kept per
    // corner. With one UV per point the texture would run backwards from 0.75 to 0 across the wrap
    // cell.
    EXPECT_EQ(uvs[mesh->GetTextureUVIndex(6, 2)][0], 1.0);
    // Closed samples: i / 4 along U.
    EXPECT_EQ(uvs[1][0], 0.25);
    converter.DisposeGeometryCopy(mesh);
}

TEST_F(ConversionTessellateTest, BlendShapeTargetsAreResampled)
{
    FbxNurbs* nurbs = MakeBilinearNurbs(3, 2, FbxNurbsDirection::Open);
    // Step 2 halves each knot span. U has two spans and so 5 samples, V has one span and so 3,
    // which makes the 15 points expected below.
    nurbs->SetStep(2, 2);
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "smile");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    ASSERT_GE(nurbs->AddDeformer(blendShape), 0);
    // Different lifts and different full weights make swapped targets visible.
    const double lifts[2] = {1.0, -2.0};
    const double weights[2] = {40.0, 100.0};
    for (int t = 0; t < 2; ++t) {
        FbxShape* shape = FbxShape::Create(scene_, t ? "b" : "a");
        ASSERT_TRUE(shape->InitControlPoints(6));
        for (int k = 0; k < 6; ++k) {
            // The target holds full positions. All six points move by the same lift, and because
            // the basis functions add up to 1, each sample has to move by exactly that lift too.
            // That is why the checks below can compare with the mesh's own points.
            FbxVec4 p = nurbs->GetControlPointAt(k);
            p[2] += lifts[t];
            shape->GetControlPoints()[k] = p;
        }
        ASSERT_TRUE(channel->AddTargetShape(shape, weights[t]));
    }
    GeometryConversion converter(manager_);
    FbxMesh* mesh = converter.TessellateNurbs(nurbs);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 5 * 3);
    ASSERT_EQ(mesh->GetDeformerCount(FbxBlendShape::kDeformerType), 1);
    auto* made = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxBlendShape::kDeformerType, nullptr));
    EXPECT_STREQ(made->Name(), "blend");
    ASSERT_EQ(made->GetBlendShapeChannelCount(), 1);
    FbxBlendShapeChannel* madeChannel = made->GetBlendShapeChannel(0);
    EXPECT_STREQ(madeChannel->Name(), "smile");
    ASSERT_EQ(madeChannel->GetTargetShapeCount(), 2);
    for (int t = 0; t < 2; ++t) {
        FbxShape* target = madeChannel->GetTargetShape(t);
        EXPECT_EQ(madeChannel->GetTargetShapeFullWeight(t), weights[t]);
        ASSERT_EQ(target->GetControlPointsCount(), 15);
        for (int k = 0; k < 15; ++k) {
            EXPECT_NEAR(target->GetControlPointAt(k)[0], mesh->GetControlPointAt(k)[0], 1e-12);
            EXPECT_NEAR(target->GetControlPointAt(k)[2], mesh->GetControlPointAt(k)[2] + lifts[t], 1e-12);
        }
        // Resampled targets must carry their own normals, one per sample, just as the mesh does.
        ExpectUnitW(target);
    }
    converter.DisposeGeometryCopy(mesh);
}

TEST_F(ConversionTessellateTest, SkinWeightsAreSpreadOverTheSamples)
{
    FbxNurbs* nurbs = MakeBilinearNurbs(3, 2, FbxNurbsDirection::Open);
    nurbs->SetStep(2, 2);
    FbxNode* bone = FbxNode::Create(scene_, "bone");
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    // Column 0 to one cluster, the rest to another, normalised per point.
    FbxCluster* left = FbxCluster::Create(scene_, "left");
    FbxCluster* right = FbxCluster::Create(scene_, "right");
    left->SetLinkMode(FbxCluster::kLinkNormalize);
    left->SetLink(bone);
    // Points 0 and 3 form column 0. A point belongs to just one cluster with weight 2.0, so
    // normalising has to turn that into 1.0; spreading the raw weights would make the sums below
    // 2.
    for (int k = 0; k < 6; ++k)
        (k % 3 == 0 ? left : right)->AddControlPointIndex(k, 2.0);
    ASSERT_TRUE(skin->AddCluster(left));
    ASSERT_TRUE(skin->AddCluster(right));
    ASSERT_GE(nurbs->AddDeformer(skin), 0);
    GeometryConversion converter(manager_);
    FbxMesh* mesh = converter.TessellateNurbs(nurbs);
    ASSERT_NE(mesh, nullptr);
    auto* made = static_cast<FbxSkin*>(mesh->GetDeformer(0, 1, nullptr));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetClusterCount(), 2);
    EXPECT_EQ(made->GetCluster(0)->GetLink(), bone);
    // The source cluster asked for normalising, but the resampled weights already add up to 1, and
    // the link mode of the result changes accordingly.
    EXPECT_EQ(made->GetCluster(0)->GetLinkMode(), FbxCluster::kLinkTotalOne);
    // Filled with zeros because a cluster need not list points it has no influence on; a sample
    // missing from it then counts as weight 0.
    std::vector<double> sums(15, 0.0), leftWeights(15, 0.0);
    for (int c = 0; c < 2; ++c) {
        const FbxCluster* cluster = made->GetCluster(c);
        for (int k = 0; k < cluster->GetControlPointIndexCount(); ++k) {
            sums[cluster->GetControlPointIndices()[k]] += cluster->GetControlPointWeights()[k];
            if (c == 0)
                leftWeights[cluster->GetControlPointIndices()[k]] = cluster->GetControlPointWeights()[k];
        }
    }
    for (int k = 0; k < 15; ++k)
        EXPECT_NEAR(sums[k], 1.0, 1e-12) << k;
    // Sample columns sit at u = 0, 0.5, 1, 1.5, 2: the left cluster's share is 1 - u, then 0.
    const double expected[5] = {1.0, 0.5, 0.0, 0.0, 0.0};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(leftWeights[j * 5 + i], expected[i], 1e-7) << i << "," << j;
    converter.DisposeGeometryCopy(mesh);
}

TEST_F(ConversionTessellateTest, RationalNurbsGivesUnitW)
{
    FbxNurbs* nurbs = FbxNurbs::Create(scene_, "arc");
    nurbs->SetOrder(3, 2);
    ASSERT_TRUE(nurbs->InitControlPoints(3, FbxNurbsDirection::Open, 2, FbxNurbsDirection::Open));
    nurbs->SetStep(4, 1);
    // A quadratic arc over 90 degrees follows the unit circle exactly when its middle point weighs
    // cos 45°, the square root of 0.5.
    const double h = std::sqrt(0.5);
    // The coordinates are plain and not multiplied by W: the middle point is (1, 1) with weight h.
    // The second row is the same arc moved to z = 1.
    const FbxVec4 points[6] = {{1, 0, 0, 1}, {1, 1, 0, h}, {0, 1, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, h}, {0, 1, 1, 1}};
    std::copy(points, points + 6, nurbs->GetControlPoints());
    const double u[6] = {0, 0, 0, 1, 1, 1}, v[4] = {0, 0, 1, 1};
    std::copy(u, u + 6, nurbs->GetUKnotVector());
    std::copy(v, v + 4, nurbs->GetVKnotVector());
    GeometryConversion converter(manager_);
    FbxMesh* mesh = converter.TessellateNurbs(nurbs);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 5 * 2);
    ExpectUnitW(mesh);
    for (int k = 0; k < 10; ++k) {
        const FbxVec4 p = mesh->GetControlPointAt(k);
        // At u = 0.5 the basis is 1/4, 1/2, 1/4, so x = y = (0.25 + 0.5h) / (0.5 + 0.5h) = 0.7071,
        // at distance 1 from the axis. Leaving the weights out would give 0.75 for both and a
        // distance of 1.06.
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-9);
    }
    converter.DisposeGeometryCopy(mesh);
}

TEST_F(ConversionTessellateTest, HostileSurfacesGiveMeshesWithoutPolygons)
{
    GeometryConversion converter(manager_);
    // Only a null surface gives null. The unusable ones below still give a mesh, empty but in need
    // of disposal, so a non-null result alone doesn't mean there is geometry.
    EXPECT_EQ(converter.TessellateNurbs(nullptr), nullptr);
    EXPECT_EQ(converter.TessellatePatch(nullptr), nullptr);
    // Three points can't fill a 3 x 2 grid, order 5 needs at least five points in U where there
    // are three, and equal knots leave no parameter range to sample. Two spans at a step of
    // 2000000000 make more samples than a 32-bit int can count.
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one spoils
        // a surface that was built correctly first.
        void (*spoil)(FbxNurbs*);
    } cases[] = {
        {"grid larger than its points", [](FbxNurbs* n) { ASSERT_TRUE(n->SetControlPointCount(3)); }},
        {"order above the count", [](FbxNurbs* n) { n->SetOrder(5, 2); }},
        {"knots all equal", [](FbxNurbs* n) { std::fill_n(n->GetUKnotVector(), n->GetUKnotCount(), 1.0); }},
        {"huge step", [](FbxNurbs* n) { n->SetStep(2000000000, 2000000000); }},
        {"negative step", [](FbxNurbs* n) { n->SetStep(-5, 1); }},
    };
    for (const auto& c : cases) {
        FbxNurbs* nurbs = MakeBilinearNurbs(3, 2, FbxNurbsDirection::Open);
        c.spoil(nurbs);
        FbxMesh* mesh = converter.TessellateNurbs(nurbs);
        ASSERT_NE(mesh, nullptr) << c.what;
        if (std::string(c.what) == "negative step") {
            // A step below 1 samples as 1.
            EXPECT_EQ(mesh->GetPolygonCount(), 2 * 2) << c.what;
        } else {
            EXPECT_EQ(mesh->GetPolygonCount(), 0) << c.what;
            EXPECT_EQ(mesh->GetControlPointsCount(), 0) << c.what;
        }
        converter.DisposeGeometryCopy(mesh);
    }
    // A closed Bezier direction: its samples stay within count x step.
    FbxPatch* patch = FbxPatch::Create(scene_, "patch");
    ASSERT_TRUE(patch->InitControlPoints(6, FbxPatch::Bezier, 4, FbxPatch::Bezier));
    patch->SetClosed(true, true);
    patch->SetStep(2, 3);
    FbxMesh* mesh = converter.TessellatePatch(patch);
    ASSERT_NE(mesh, nullptr);
    // U: 6 / 3 spans of 3 x 2 samples; V: 4 / 3 spans of 3 x 3; every row and column wraps.
    EXPECT_EQ(mesh->GetControlPointsCount(), 12 * 9);
    // The 108 points stay within (6 x 2) x (4 x 3) = 144, the count times the step. A grid closed
    // both ways has as many cells as samples, so there are twice as many triangles as points.
    EXPECT_EQ(mesh->GetPolygonCount(), 2 * 12 * 9);
    converter.DisposeGeometryCopy(mesh);
}

TEST_F(ConversionTessellateTest, AddTessellatedMeshAttachesWithAMap)
{
    FbxNurbs* nurbs = MakeBilinearNurbs(3, 2, FbxNurbsDirection::Open);
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    FbxCluster* cluster = FbxCluster::Create(scene_, "all");
    // The cluster holds all six points, so it influences each sample, and its copy on the mesh has
    // to list all 15.
    for (int k = 0; k < 6; ++k)
        cluster->AddControlPointIndex(k, 1.0);
    ASSERT_TRUE(skin->AddCluster(cluster));
    ASSERT_GE(nurbs->AddDeformer(skin), 0);
    FbxNode* node = FbxNode::Create(scene_, "node");
    ASSERT_EQ(node->SetNodeAttribute(nurbs), nullptr);
    GeometryConversion converter(manager_);
    // A step multiplier of 0 and a null node are refused. The attribute count of 2 after the valid
    // call also shows that the refused call left nothing on the node.
    EXPECT_FALSE(converter.AddTessellatedMesh(node, 0));
    EXPECT_FALSE(converter.AddTessellatedMesh(nullptr, 2));
    ASSERT_TRUE(converter.AddTessellatedMesh(node, 2));
    ASSERT_EQ(node->GetNodeAttributeCount(), 2);
    // The mesh is added behind the surface, which stays the default attribute; that is why the
    // mesh is read from index 1.
    EXPECT_EQ(node->GetNodeAttribute(), nurbs);
    FbxMesh* mesh = static_cast<FbxMesh*>(node->GetNodeAttributeByIndex(1));
    ASSERT_TRUE(mesh->Is<FbxMesh>());
    // Steps doubled to 2: 5 x 3 samples.
    EXPECT_EQ(mesh->GetControlPointsCount(), 15);
    // The map records which surface the mesh was sampled from, and the count of 15 matches the
    // mesh's points.
    FbxGeometryWeightedMap* map = mesh->GetSourceGeometryWeightedMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetSourceGeometry(), nurbs);
    ASSERT_NE(map->GetValues(), nullptr);
    EXPECT_EQ(map->GetValues()->GetElementCount(1), 15);
    auto* made = static_cast<FbxSkin*>(mesh->GetDeformer(0, 1, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCluster(0)->GetControlPointIndexCount(), 15);
}

} // namespace
