/*
 * Tests how conversion relates the points of one geometry to those of another, and how data is
 * carried across that relation. The early tests have the converter fill an FbxWeightedMapping, by
 * casting along normals or by evaluating a surface's basis at UVs. Later ones fill a mapping by
 * hand and move skins and blend shapes through it. Side 0 of a mapping is the source and side 1
 * the destination; a relation read from one side holds the index on the other side and a weight.
 * The last test splits a mesh into one point per corner without a mapping.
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
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Weights = std::map<int32_t, double>; // other index -> weight

// Collects the relations of one destination element by source index. Weights for a repeated source
// index are added, so the comparison doesn't depend on the order of the relations or on how they
// are divided.
Weights DestinationWeights(const FbxWeightedMapping& m, int32_t element)
{
    Weights out;
    for (int32_t k = 0; k < m.GetRelationCount(1, element); ++k)
        out[m.GetRelation(1, element, k)->index] += m.GetRelation(1, element, k)->weight;
    return out;
}

void ExpectWeights(const Weights& actual, const Weights& expected, double tolerance = 1e-12)
{
    // The equal size matters as much as the values: together with the lookup below it shows that
    // no further source index is present, not even one with weight zero.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [index, weight] : expected) {
        ASSERT_TRUE(actual.count(index)) << index;
        EXPECT_NEAR(actual.at(index), weight, tolerance) << index;
    }
}

class ConversionMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
    }
    void TearDown() override { manager_->Destroy(); }

    FbxMesh* MakeMesh(const std::vector<FbxVec4>& points, const std::vector<std::vector<int32_t>>& polygons)
    {
        FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
        EXPECT_TRUE(mesh->InitControlPoints(int32_t(points.size())));
        // All four coordinates are copied straight into the mesh's own array, so InitControlPoints
        // must have sized it before.
        std::copy(points.begin(), points.end(), mesh->GetControlPoints());
        for (const auto& polygon : polygons) {
            mesh->BeginPolygon();
            for (int32_t v : polygon)
                mesh->AddPolygon(v);
            mesh->EndPolygon();
        }
        return mesh;
    }

    // Normals by control point, all along direction.
    static void SetNormals(FbxMesh* mesh, const FbxVec4& direction)
    {
        // InitNormals sizes the normal array to one entry per point, and the loop then fills each
        // entry.
        ASSERT_TRUE(mesh->InitNormals(mesh->GetControlPointsCount()));
        for (int32_t k = 0; k < mesh->GetControlPointsCount(); ++k)
            ASSERT_TRUE(mesh->SetControlPointNormalAt(direction, k));
    }

    // One UV per polygon corner (by polygon vertex, indexed), in corner order.
    static void SetCornerUVs(FbxMesh* mesh, const std::vector<FbxVec2>& uvs)
    {
        LayerElementUV* element = mesh->CreateElementUV("uv", LayerKind::Diffuse);
        ASSERT_NE(element, nullptr);
        element->SetMappingMode(LayerElement::ByPolygonVertex);
        element->SetReferenceMode(LayerElement::IndexToDirect);
        for (const FbxVec2& uv : uvs)
            element->GetDirectArray()->Add(&uv, FbxValueType::Vector2);
        // The corner counter runs on across polygons and is not reset, so corner k of the whole
        // mesh reads uvs[k]. A test can later redirect a single corner by changing its index.
        int32_t corner = 0;
        for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p)
            for (int32_t v = 0; v < mesh->GetPolygonSize(p); ++v, ++corner)
                mesh->SetTextureUVIndex(p, v, corner);
    }

    // An order-2 surface over u x v points with the given knots.
    FbxNurbsSurface* MakeSurface(int u, int uForm, const std::vector<double>& uKnots, int v,
                                 const std::vector<double>& vKnots)
    {
        FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
        // The order is set before the points, since the knot count depends on order, point count
        // and form. For order 2 and three points, an open direction takes 5 knots and a periodic
        // one 6.
        surface->SetOrder(2, 2);
        EXPECT_TRUE(surface->InitControlPoints(u, uForm, v, FbxNurbsDirection::Open));
        // This guards the copy of the U knots below. V is open in each surface made here, so
        // vKnots needs v + 2 entries.
        EXPECT_EQ(surface->GetUKnotCount(), int(uKnots.size()));
        std::copy(uKnots.begin(), uKnots.end(), surface->GetUKnotVector());
        std::copy(vKnots.begin(), vKnots.end(), surface->GetVKnotVector());
        // U runs fastest: point k stands at column k % u and row k / u, with weight 1. With 3
        // columns, point 4 is column 1 of row 1.
        for (int k = 0; k < u * v; ++k)
            surface->GetControlPoints()[k] = FbxVec4(k % u, k / u, 0, 1);
        return surface;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

TEST_F(ConversionMappingTest, MeshToMeshCastsAlongNormalsAndFillsMisses)
{
    FbxMesh* source = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}});
    // Above vertex 0, above (0.25, 0.25), and far outside the triangle.
    FbxMesh* destination = MakeMesh({{0, 0, 1, 1}, {0.25, 0.25, 2, 1}, {5, 5, 1, 1}}, {{0, 1, 2}});
    // The destination lies above the source triangle at z = 0, so normals along -z point at it.
    SetNormals(destination, FbxVec4(0, 0, -1, 0));
    GeometryConversion converter(manager_);
    FbxWeightedMapping mapping;
    ASSERT_TRUE(converter.MapMeshToMesh(source, destination, &mapping));
    // The ray hits vertex 0 exactly. ExpectWeights also compares the number of entries, so the
    // other two corners must not appear with weight zero.
    ExpectWeights(DestinationWeights(mapping, 0), {{0, 1.0}});
    // The barycentric weights at (0.25, 0.25) are 1 - 0.25 - 0.25 = 0.5 for point 0 and 0.25 for
    // each of the others.
    ExpectWeights(DestinationWeights(mapping, 1), {{0, 0.5}, {1, 0.25}, {2, 0.25}});
    // The missed point takes each neighbour's weights times d(t) / D.
    const double d0 = std::hypot(5.0, 5.0, 0.0), d1 = std::hypot(4.75, 4.75, -1.0), total = d0 + d1;
    ExpectWeights(DestinationWeights(mapping, 2),
                  {{0, d0 / total + 0.5 * d1 / total}, {1, 0.25 * d1 / total}, {2, 0.25 * d1 / total}});
    // A source that is not all triangles is refused.
    FbxMesh* quad = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2, 3}});
    EXPECT_FALSE(converter.MapMeshToMesh(quad, destination, &mapping));
    // No normals on the destination: nothing to cast along.
    FbxMesh* bare = MakeMesh({{0, 0, 1, 1}}, {});
    EXPECT_FALSE(converter.MapMeshToMesh(source, bare, &mapping));
}

TEST_F(ConversionMappingTest, SurfaceToMeshUsesTheBasisAtTheUVs)
{
    // A bilinear surface; UVs (0.25, 0.5) and (1, 1) on a two-triangle mesh of 4 points.
    FbxNurbsSurface* surface = MakeSurface(2, FbxNurbsDirection::Open, {0, 0, 2, 2}, 2, {0, 0, 2, 2});
    FbxMesh* mesh = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    // The corners belong to points 0, 1, 2, 0, 2, 3, so points 0 and 2 each occur twice with
    // different UVs.
    SetCornerUVs(mesh, {{0.25, 0.5}, {1, 0}, {1, 1}, {0.9, 0.9}, {0.9, 0.9}, {0, 1}});
    GeometryConversion converter(manager_);
    for (const bool knotRange : {false, true}) {
        for (const bool swap : {false, true}) {
            SCOPED_TRACE(std::to_string(knotRange) + " " + std::to_string(swap));
            FbxWeightedMapping mapping;
            // The knots run 0..2: without the knot range, UVs in 0..1 cover the first half.
            const double scale = knotRange ? 1.0 : 0.5;
            // u and v are fractions of the domain 0..2. Without the knot range, UV (0.25, 0.5)
            // becomes (0.125, 0.25), which gives the weights 0.65625, 0.09375, 0.21875 and
            // 0.03125.
            double u = 0.25 * scale, v = 0.5 * scale;
            // Swapping after the scaling is allowed here because both directions have the same
            // knots.
            if (swap)
                std::swap(u, v);
            ASSERT_TRUE(converter.MapSurfaceToMesh(surface, mesh, &mapping, knotRange, swap));
            ExpectWeights(DestinationWeights(mapping, 0),
                          {{0, (1 - u) * (1 - v)}, {1, u * (1 - v)}, {2, (1 - u) * v}, {3, u * v}});
            // Point 0 was mapped from its first corner: its second UV (0.9, 0.9) is not used.
            EXPECT_EQ(mapping.GetRelationCount(1, 0), 4);
        }
    }
    // Without UVs there is nothing to map from.
    FbxMesh* bare = MakeMesh({{0, 0, 0, 1}}, {});
    FbxWeightedMapping mapping;
    EXPECT_FALSE(converter.MapSurfaceToMesh(surface, bare, &mapping, false, false));
}

TEST_F(ConversionMappingTest, ClosedSurfaceWrapsAtTheSeam)
{
    // 3 x 2 points, periodic U with knots 0..5 (domain 1..4): UV u = 0.9 in the knot range is
    // x = 3.7, in the last span, whose columns are 2 and 3 = 0 after wrapping.
    FbxMesh* mesh = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}, {{0, 1, 2}});
    // UV (0.5, 1) of corner 2 is for the open surface: it lands on x = 1, exactly on column 1, and
    // on the upper row. That is why point 3 + 1 = 4 takes the whole weight in the last check.
    SetCornerUVs(mesh, {{0.9, 0}, {0.5, 0}, {0.5, 1}});
    GeometryConversion converter(manager_);
    FbxNurbsSurface* periodic = MakeSurface(3, FbxNurbsDirection::Periodic, {0, 1, 2, 3, 4, 5}, 2, {0, 0, 1, 1});
    FbxWeightedMapping closed;
    ASSERT_TRUE(converter.MapSurfaceToMesh(periodic, mesh, &closed, true, false));
    // x = 3.7 lies 0.7 of the way from knot 3 to knot 4, so column 2 keeps 0.3 and the wrapped
    // column 0 gets 0.7. With v = 0 only the lower row counts.
    ExpectWeights(DestinationWeights(closed, 0), {{2, 0.3}, {0, 0.7}});
    // The open surface's clamped knots keep u = 0.9 inside: x = 1.8, columns 1 and 2.
    FbxNurbsSurface* open = MakeSurface(3, FbxNurbsDirection::Open, {0, 0, 1, 2, 2}, 2, {0, 0, 1, 1});
    FbxWeightedMapping inside;
    ASSERT_TRUE(converter.MapSurfaceToMesh(open, mesh, &inside, true, false));
    // x = 1.8 lies 0.8 of the way through the span from 1 to 2, so column 1 keeps 0.2 and column 2
    // gets 0.8.
    ExpectWeights(DestinationWeights(inside, 0), {{1, 0.2}, {2, 0.8}});
    // v = 1 is the top row: points 3 to 5.
    ExpectWeights(DestinationWeights(inside, 2), {{4, 1.0}});
}

TEST_F(ConversionMappingTest, HostileIndexesAreSkipped)
{
    FbxNurbsSurface* surface = MakeSurface(2, FbxNurbsDirection::Open, {0, 0, 1, 1}, 2, {0, 0, 1, 1});
    FbxMesh* mesh = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}, {{0, 1, 2}});
    SetCornerUVs(mesh, {{0, 0}, {1, 0}, {1, 1}});
    // The mesh has three UVs, so 999 lies past the end and -7 before the start. Corner 0 keeps a
    // valid index.
    mesh->SetTextureUVIndex(0, 1, 999);
    mesh->SetTextureUVIndex(0, 2, -7);
    GeometryConversion converter(manager_);
    FbxWeightedMapping mapping;
    // The call reports failure, and the point whose UV index is bad gets no relation at all.
    EXPECT_FALSE(converter.MapSurfaceToMesh(surface, mesh, &mapping, false, false));
    EXPECT_EQ(mapping.GetRelationCount(1, 1), 0);
    // A knot vector shorter than the order needs.
    FbxNurbsSurface* short_ = FbxNurbsSurface::Create(scene_, "short");
    // An open direction of order 4 needs at least 4 points, and the next call offers 2. Its result
    // is dropped because only the refusal to map matters here.
    short_->SetOrder(4, 2);
    (void)short_->InitControlPoints(2, FbxNurbsDirection::Open, 2, FbxNurbsDirection::Open);
    EXPECT_FALSE(converter.MapSurfaceToMesh(short_, mesh, &mapping, false, false));
    // Clusters with indexes outside the points add nothing.
    FbxCluster* cluster = FbxCluster::Create(scene_, "c");
    // Of three destination points, index 1 is valid, 3 is the first one past the end and 1000000
    // is far outside.
    cluster->AddControlPointIndex(1, 0.5);
    cluster->AddControlPointIndex(3, 0.5);
    cluster->AddControlPointIndex(1000000, 1.0);
    FbxDynArray<FbxCluster*> clusters;
    clusters.Add(cluster);
    FbxWeightedMapping byCluster;
    // Side 0 has a single element, the cluster, and side 1 has the three control points.
    ASSERT_TRUE(byCluster.Init(1, 3));
    GeometryConversion::FillMappingFromClusters(clusters, &byCluster, 3);
    // The relations are read from side 0, by cluster, which DestinationWeights can't do because it
    // reads side 1.
    ExpectWeights([&] {
        Weights w;
        for (int k = 0; k < byCluster.GetRelationCount(0, 0); ++k)
            w[byCluster.GetRelation(0, 0, k)->index] = byCluster.GetRelation(0, 0, k)->weight;
        return w;
    }(), {{1, 0.5}});
    // Gathering through a bad index changes nothing.
    const int32_t bad[2] = {0, 3};
    EXPECT_FALSE(GeometryConversion::GatherControlPoints(mesh, bad, 2));
    const int32_t negative[1] = {-1};
    EXPECT_FALSE(GeometryConversion::GatherControlPoints(mesh, negative, 1));
    EXPECT_EQ(mesh->GetControlPointsCount(), 3);
    // Entry k names the old point that new point k copies. Repeats are allowed and the list may be
    // longer than the mesh, which grows from 3 points to 4. New point 1 is old point 2 at (1, 1,
    // 0), and new point 3 is old point 1 at (1, 0, 0).
    const int32_t good[4] = {2, 2, 0, 1};
    ASSERT_TRUE(GeometryConversion::GatherControlPoints(mesh, good, 4));
    EXPECT_EQ(mesh->GetControlPointAt(1)[1], 1.0);
    EXPECT_EQ(mesh->GetControlPointAt(3)[0], 1.0);
    const int32_t values[5] = {4, 7, 4, 9, 7};
    // The search starts at index 2, so it passes over the 7 at index 1 and finds the one at index
    // 4. A negative start and an absent value both give -1.
    EXPECT_EQ(GeometryConversion::FindValueFrom(7, 2, values, 5), 4);
    EXPECT_EQ(GeometryConversion::FindValueFrom(7, -1, values, 5), -1);
    EXPECT_EQ(GeometryConversion::FindValueFrom(8, 0, values, 5), -1);
}

TEST_F(ConversionMappingTest, SkinThroughMappingSumsToOnePerPoint)
{
    // Source: 3 points, two normalising clusters with unnormalised weights.
    FbxMesh* source = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}}, {});
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    FbxCluster* a = FbxCluster::Create(scene_, "a");
    FbxCluster* b = FbxCluster::Create(scene_, "b");
    a->SetLinkMode(FbxCluster::kLinkNormalize);
    a->SetUserData("id", "text");
    // Point 1 has 1 from a and 3 from b, so its shares are 0.25 and 0.75. Points 0 and 2 each
    // belong to one cluster, whose share is 1 whatever the weight.
    a->AddControlPointIndex(0, 4.0);
    a->AddControlPointIndex(1, 1.0);
    b->AddControlPointIndex(1, 3.0);
    b->AddControlPointIndex(2, 2.0);
    ASSERT_TRUE(skin->AddCluster(a));
    ASSERT_TRUE(skin->AddCluster(b));
    ASSERT_GE(source->AddDeformer(skin), 0);
    // Destination: 2 points, each between two source points with unnormalised weights.
    FbxMesh* destination = MakeMesh({{0.5, 0, 0, 1}, {1.5, 0, 0, 1}}, {});
    // The destination begins with a skin of its own, to show that the transfer replaces skins and
    // does not add to them.
    FbxSkin* stale = FbxSkin::Create(scene_, "stale");
    ASSERT_GE(destination->AddDeformer(stale), 0);
    FbxWeightedMapping mapping;
    ASSERT_TRUE(mapping.Init(3, 2));
    // The arguments are source, destination and weight. Destination 0 receives 1 and 1, which are
    // shares of a half each; destination 1 receives 3 and 1, which are shares of 0.75 and 0.25.
    mapping.Add(0, 0, 1.0);
    mapping.Add(1, 0, 1.0);
    mapping.Add(1, 1, 3.0);
    mapping.Add(2, 1, 1.0);
    GeometryConversion converter(manager_);
    converter.TransferSkinThroughMapping(source, destination, &mapping);
    ASSERT_EQ(destination->GetDeformerCount(1), 1);
    // Deformer type 1 is the skin, which is what makes the cast valid.
    auto* made = static_cast<FbxSkin*>(destination->GetDeformer(0, 1, nullptr));
    // The stale skin is gone; the one left is the source's clone.
    EXPECT_STREQ(made->Name(), "skin");
    ASSERT_EQ(made->GetClusterCount(), 2);
    const FbxCluster* ma = made->GetCluster(0);
    const FbxCluster* mb = made->GetCluster(1);
    // The source cluster had kLinkNormalize. The transferred weights already add up to one per
    // point, and the mode of the copy says so.
    EXPECT_EQ(ma->GetLinkMode(), FbxCluster::kLinkTotalOne);
    EXPECT_STREQ(ma->GetUserData(), "text");
    // By hand: per source point the cluster shares are a: (1, 0.25, 0), b: (0, 0.75, 1); per
    // destination point the mapping shares are (0.5, 0.5, 0) and (0, 0.75, 0.25).
    const double aWeights[2] = {0.5 * 1 + 0.5 * 0.25, 0.75 * 0.25};
    const double bWeights[2] = {0.5 * 0.75, 0.75 * 0.75 + 0.25 * 1};
    // Both clusters reach both destination points, because each of those points draws on source
    // point 1, which the clusters share.
    ASSERT_EQ(ma->GetControlPointIndexCount(), 2);
    ASSERT_EQ(mb->GetControlPointIndexCount(), 2);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(ma->GetControlPointIndices()[t], t);
        EXPECT_NEAR(ma->GetControlPointWeights()[t], aWeights[t], 1e-12);
        EXPECT_NEAR(mb->GetControlPointWeights()[t], bWeights[t], 1e-12);
        EXPECT_NEAR(ma->GetControlPointWeights()[t] + mb->GetControlPointWeights()[t], 1.0, 1e-12);
    }
}

TEST_F(ConversionMappingTest, AttachWithTransferCarriesBlendShapeChannels)
{
    FbxMesh* source = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}}, {});
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "faces");
    ASSERT_GE(source->AddDeformer(blendShape), 0);
    // Two channels are used so that the checks below also cover their order.
    for (const char* name : {"smile", "frown"}) {
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, name);
        ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
        FbxShape* target = FbxShape::Create(scene_, name);
        ASSERT_TRUE(target->InitControlPoints(2));
        // Only y differs from the source mesh, by 2 and 4, so y alone shows how the points were
        // blended.
        target->GetControlPoints()[0] = FbxVec4(0, 2, 0, 1);
        target->GetControlPoints()[1] = FbxVec4(1, 4, 0, 1);
        ASSERT_TRUE(channel->AddTargetShape(target, 80.0));
    }
    FbxNode* node = FbxNode::Create(scene_, "node");
    // SetNodeAttribute returns the attribute it replaces, which is null for a new node.
    ASSERT_EQ(node->SetNodeAttribute(source), nullptr);
    FbxMesh* mesh = MakeMesh({{0.25, 0, 0, 1}, {0.5, 0, 0, 1}, {1, 0, 0, 1}}, {});
    FbxWeightedMapping mapping;
    // Two source points and three destination points. The weights follow each destination point's
    // x between the source points at 0 and 1, and they add up to 1: x = 0.25 takes 0.75 from point
    // 0 and 0.25 from point 1.
    ASSERT_TRUE(mapping.Init(2, 3));
    mapping.Add(0, 0, 0.75);
    mapping.Add(1, 0, 0.25);
    mapping.Add(0, 1, 0.5);
    mapping.Add(1, 1, 0.5);
    mapping.Add(1, 2, 1.0);
    GeometryConversion converter(manager_);
    // A mesh the node does not hold as the source, or that it holds already, is refused.
    EXPECT_FALSE(converter.AttachMeshWithMapping(node, mesh, source, &mapping, true));
    ASSERT_TRUE(converter.AttachMeshWithMapping(node, source, mesh, &mapping, true));
    EXPECT_FALSE(converter.AttachMeshWithMapping(node, source, mesh, &mapping, true));
    // The count is still 1 after the repeated call, so a refused attach adds no second map.
    EXPECT_EQ(source->GetDestinationGeometryWeightedMapCount(), 1);
    FbxGeometryWeightedMap* map = mesh->GetSourceGeometryWeightedMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetSourceGeometry(), source);
    ASSERT_EQ(mesh->GetDeformerCount(FbxBlendShape::kDeformerType), 1);
    auto* made = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxBlendShape::kDeformerType, nullptr));
    EXPECT_STREQ(made->Name(), "faces");
    ASSERT_EQ(made->GetBlendShapeChannelCount(), 2);
    EXPECT_STREQ(made->GetBlendShapeChannel(0)->Name(), "smile");
    EXPECT_STREQ(made->GetBlendShapeChannel(1)->Name(), "frown");
    for (int c = 0; c < 2; ++c) {
        FbxBlendShapeChannel* channel = made->GetBlendShapeChannel(c);
        ASSERT_EQ(channel->GetTargetShapeCount(), 1);
        EXPECT_EQ(channel->GetTargetShapeFullWeight(0), 80.0);
        const FbxShape* target = channel->GetTargetShape(0);
        // The copied shape has one point for each destination point, not the two of the source
        // shape.
        ASSERT_EQ(target->GetControlPointsCount(), 3);
        // y = sum of weight x target y: 0.75 * 2 + 0.25 * 4, 3, 4.
        EXPECT_NEAR(target->GetControlPointAt(0)[1], 2.5, 1e-12);
        EXPECT_NEAR(target->GetControlPointAt(1)[1], 3.0, 1e-12);
        EXPECT_NEAR(target->GetControlPointAt(2)[1], 4.0, 1e-12);
        EXPECT_EQ(target->GetControlPointAt(2)[3], 1.0);
    }
}

TEST_F(ConversionMappingTest, SplitPerPolygonVertexGivesEachCornerItsPoint)
{
    FbxMesh* mesh = MakeMesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    ASSERT_TRUE(mesh->InitNormals(0)); // by polygon vertex
    FbxLayerDataArray* normals = nullptr;
    ASSERT_TRUE(mesh->GetNormals(&normals));
    GeometryConversion converter(manager_);
    // Normals per corner are required.
    EXPECT_FALSE(converter.SplitPerPolygonVertex(mesh));
    // Two triangles have six corners, so six normals are needed. Their values are not set here, as
    // only their number and mapping mode are checked.
    ASSERT_TRUE(normals->SetCount(6));
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    FbxCluster* cluster = FbxCluster::Create(scene_, "c");
    // Point 2 is used by both triangles, so its weight has to reach two new points.
    cluster->AddControlPointIndex(2, 0.5);
    ASSERT_TRUE(skin->AddCluster(cluster));
    ASSERT_GE(mesh->AddDeformer(skin), 0);
    ASSERT_TRUE(converter.SplitPerPolygonVertex(mesh));
    ASSERT_EQ(mesh->GetControlPointsCount(), 6);
    // The old point behind each new one, which is simply the old list of corners. Old points 1 and
    // 2 have x = 1 and the others x = 0, and the loop uses this to check the copies.
    const int32_t oldOf[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
        // After the split, corner k refers to point k, so no two corners share a point.
        EXPECT_EQ(mesh->GetPolygonVertices()[k], k);
        EXPECT_EQ(mesh->GetControlPointAt(k)[0], (oldOf[k] == 1 || oldOf[k] == 2) ? 1.0 : 0.0);
    }
    // With points and corners numbered alike, normals per corner are also normals per control
    // point, and the mapping mode changes to match.
    EXPECT_EQ(mesh->GetLayer(0)->GetLayerElementOfType(LayerKind::Normal)->GetMappingMode(),
              LayerElement::ByControlPoint);
    ASSERT_EQ(skin->GetClusterCount(), 1);
    const FbxCluster* made = skin->GetCluster(0);
    // Point 2 is corners 2 and 4.
    ASSERT_EQ(made->GetControlPointIndexCount(), 2);
    EXPECT_EQ(made->GetControlPointIndices()[0], 2);
    EXPECT_EQ(made->GetControlPointIndices()[1], 4);
    // Each copy keeps the full weight of 0.5; the weight is not divided between them.
    EXPECT_EQ(made->GetControlPointWeights()[1], 0.5);
}

} // namespace
