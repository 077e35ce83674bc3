// Merging meshes: points in world space, renumbered polygons and edges, skins joined by bone,
// materials gathered, and each layer kind merged only when the meshes agree on it.

#include "geometry/conversion/geometry_conversion.h"

#include "conversion_fixture.h"

#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/shading/surface_lambert.h"

namespace {

// Each test builds source nodes with the ConversionTest helpers, sends them through Merge and then
// reads the mesh of the merged node. Sources differ in just the property under test, so a wrong
// offset or a lost layer shows up as one failed value.
class MergeTest : public ConversionTest {
protected:
    // Two quads over eight points: (0..3) at z = 0 and (4..7) at z = 1.
    FbxMesh* TwoQuads(const char* name)
    {
        return MakeMesh(name,
                        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                        {{0, 1, 2, 3}, {4, 5, 6, 7}});
    }
    // Only X of the translation is written; Y and Z keep what the default constructor gives, and
    // the point checks expect that to be zero. The scale needs all three factors, because a zero
    // in Y or Z would flatten the mesh.
    FbxNode* Place(const char* name, FbxMesh* mesh, double x, double scaleX = 1.0)
    {
        FbxNode* node = MakeNode(name, mesh);
        FbxDouble3 t, s;
        t[0] = x;
        s[0] = scaleX;
        s[1] = s[2] = 1.0;
        node->lclTranslation.Set(t);
        node->lclScaling.Set(s);
        return node;
    }
    // The order of the list is the order of the merge: the first node's points, polygons and
    // materials keep their numbers and later ones are shifted. An empty list is passed on as an
    // empty array, which one test uses.
    FbxNode* Merge(std::initializer_list<FbxNode*> list)
    {
        FbxDynArray<FbxNode*> nodes;
        for (FbxNode* node : list)
            nodes.Add(node);
        return GeometryConversion(manager_).MergeMeshes(nodes, "merged", scene_);
    }
    // The modes are set before fill runs, so a caller's lambda only has to add direct values or
    // indexes. The numbers of values it adds must suit the mapping, for example one per corner for
    // ByPolygonVertex.
    template <class F>
    static LayerElement* Element(FbxMesh* mesh, int32_t kind, int32_t mapping, int32_t reference, F fill)
    {
        LayerElement* e = mesh->CreateElement(kind);
        e->SetMappingMode(mapping);
        e->SetReferenceMode(reference);
        fill(e);
        return e;
    }
};

TEST_F(MergeTest, PointsGoToWorldSpaceAndPolygonsAreRenumbered)
{
    FbxNode* first = Place("first", TwoQuads("a"), 0.0);
    FbxNode* second = Place("second", TwoQuads("b"), 10.0);
    // The first mesh gets no edge array, so the edges expected below come from the second mesh
    // alone.
    second->GetMesh()->BuildMeshEdgeArray();
    FbxNode* merged = Merge({first, second});
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged->Name(), "merged");
    FbxMesh* mesh = merged->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 16);
    for (int32_t i = 0; i < 8; ++i) {
        const FbxVec4 p = first->GetMesh()->GetControlPointAt(i);
        // The first node has an identity transform, so its points must come through exactly; the
        // second set starts at index 8 and is moved by 10 along X.
        EXPECT_EQ(mesh->GetControlPointAt(i), p) << i;
        EXPECT_EQ(mesh->GetControlPointAt(8 + i), FbxVec4(p[0] + 10, p[1], p[2])) << i;
    }
    EXPECT_EQ(Corners(mesh), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // The second mesh's eight sides start at its own corners, now 8 .. 15.
    EXPECT_EQ(Edges(mesh), (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    // Both an empty list and a list holding a node without a mesh give null. In the second case
    // the usable node is not merged on its own.
    EXPECT_EQ(Merge({}), nullptr);
    EXPECT_EQ(Merge({first, MakeNode("empty")}), nullptr);
}

TEST_F(MergeTest, UVSetsAreAppendedWithTheirIndexesMoved)
{
    FbxMesh* quad = MakeMesh("quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    FbxMesh* two = TwoQuads("two");
    struct Source {
        FbxMesh* mesh;
        int32_t values;
        std::vector<int32_t> indexes;
    };
    // The second mesh shares UV values between its quads: corners 2 and 3 of one and 0 and 1 of
    // the other use the same entries, so six values serve eight corners.
    for (const Source& s : {Source{quad, 4, {0, 1, 2, 3}}, Source{two, 6, {0, 1, 2, 3, 2, 3, 4, 5}}}) {
        LayerElementUV* uvs = s.mesh->CreateElementUV("uv");
        uvs->SetMappingMode(LayerElement::ByPolygonVertex);
        uvs->SetReferenceMode(LayerElement::IndexToDirect);
        // Each value carries its origin: the single quad writes 400 to 403 and the two quads write
        // 600 to 605.
        for (int32_t i = 0; i < s.values; ++i)
            uvs->GetDirectArray()->AddValue(FbxVec2(s.values * 100 + i, 0));
        for (int32_t i : s.indexes)
            uvs->GetIndexArray()->AddValue(i);
    }
    FbxNode* merged = Merge({MakeNode("a", quad), MakeNode("b", two)});
    ASSERT_NE(merged, nullptr);
    LayerElementUV* uvs = merged->GetMesh()->GetElementUV(0);
    ASSERT_NE(uvs, nullptr);
    // The merged set is named by its position and does not take the source name "uv".
    EXPECT_STREQ(uvs->GetName(), "MergedUVSet0");
    EXPECT_EQ(uvs->GetReferenceMode(), LayerElement::IndexToDirect);
    ASSERT_EQ(uvs->GetDirectArray()->GetCount(), 10);
    // Entry 3 is the last of the first mesh and entry 4 the first of the second, so the two direct
    // arrays are joined without gaps or removal of duplicates.
    EXPECT_EQ(uvs->GetDirectArray()->GetVec2At(3)[0], 403.0);
    EXPECT_EQ(uvs->GetDirectArray()->GetVec2At(4)[0], 600.0);
    EXPECT_EQ(uvs->GetDirectArray()->GetVec2At(9)[0], 605.0);
    // The second mesh's indexes move up by the four values before them: 0, 1, 2, 3, 2, 3, 4, 5
    // becomes 4, 5, 6, 7, 6, 7, 8, 9.
    EXPECT_EQ(Ints(uvs->GetIndexArray()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 6, 7, 8, 9}));
}

TEST_F(MergeTest, DifferentLayerLayoutsMergeOnlyWhatAgrees)
{
    // a: by-corner normals, vertex colours, no holes. b: by-corner normals, no colours, holes,
    // on a node scaled by 2 along X (normals go through the inverse transpose: X halves).
    FbxMesh* a = MakeMesh("a", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    FbxMesh* b = TwoQuads("b");
    Element(a, LayerKind::Normal, LayerElement::ByPolygonVertex, LayerElement::Direct, [](LayerElement* e) {
        for (int32_t i = 0; i < 3; ++i)
            e->GetDirectArray()->AddValue(FbxVec4(0, 0, 1, 0));
    });
    // These normals are indexed while those of the first mesh are direct. The mapping agrees,
    // which is enough for a merge; the reference mode need not.
    Element(b, LayerKind::Normal, LayerElement::ByPolygonVertex, LayerElement::IndexToDirect, [](LayerElement* e) {
        e->GetDirectArray()->AddValue(FbxVec4(1, 0, 0, 0));
        e->GetDirectArray()->AddValue(FbxVec4(0, 1, 0, 0));
        for (int32_t i = 0; i < 8; ++i)
            e->GetIndexArray()->AddValue(int32_t(i < 4 ? 0 : 1));
    });
    Element(a, LayerKind::VertexColor, LayerElement::ByPolygonVertex, LayerElement::Direct, [](LayerElement* e) {
        for (int32_t i = 0; i < 3; ++i)
            e->GetDirectArray()->AddValue(FbxVec4(1, 0, 0, 1));
    });
    Element(b, LayerKind::Hole, LayerElement::ByPolygon, LayerElement::Direct, [](LayerElement* e) {
        e->GetDirectArray()->AddValue(true);
        e->GetDirectArray()->AddValue(false);
    });
    FbxNode* merged = Merge({MakeNode("a", a), Place("b", b, 0.0, 2.0)});
    ASSERT_NE(merged, nullptr);
    FbxMesh* mesh = merged->GetMesh();
    LayerElementNormal* normals = mesh->GetElementNormal();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByPolygonVertex);
    EXPECT_EQ(normals->GetReferenceMode(), LayerElement::Direct);
    // Indexed normals are expanded to one per corner: 3 from the triangle and 8 from the two
    // quads.
    ASSERT_EQ(normals->GetDirectArray()->GetCount(), 11);
    EXPECT_EQ(normals->GetDirectArray()->GetVec4At(0), FbxVec4(0, 0, 1, 0));
    // Corner 3 is the first of b. Its normal (1, 0, 0) is halved by the scale of 2 and is not
    // brought back to unit length; corner 10 points along Y and keeps its value.
    EXPECT_EQ(normals->GetDirectArray()->GetVec4At(3), FbxVec4(0.5, 0, 0, 0));
    EXPECT_EQ(normals->GetDirectArray()->GetVec4At(10), FbxVec4(0, 1, 0, 0));
    EXPECT_EQ(mesh->GetElementVertexColor(), nullptr) << "b has no colours";
    // Holes are kept although one mesh has none, unlike colours: a missing hole flag has a natural
    // default of false. Polygon 0 is the triangle, 1 and 2 are the quads of b.
    ASSERT_NE(mesh->GetElementHole(), nullptr);
    EXPECT_FALSE(mesh->GetPolygonHole(0)) << "a has no holes";
    EXPECT_TRUE(mesh->GetPolygonHole(1));
    EXPECT_FALSE(mesh->GetPolygonHole(2));
}

TEST_F(MergeTest, UserDataOfOneMeshIsPaddedWithZeros)
{
    FbxMesh* a = TwoQuads("a");
    FbxMesh* b = TwoQuads("b");
    AddUserData(b, LayerElement::ByPolygon, {41, 42});
    FbxNode* merged = Merge({MakeNode("a", a), MakeNode("b", b)});
    ASSERT_NE(merged, nullptr);
    auto* data = static_cast<LayerElementUserData*>(merged->GetMesh()->GetElement(LayerKind::UserData, 0));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetMappingMode(), LayerElement::ByPolygon);
    EXPECT_STREQ(data->GetFieldName(0), "tag");
    // The first mesh has no user data, so its two polygons get zeros; without them 41 and 42 would
    // land on the wrong polygons.
    EXPECT_EQ(Ints(data->GetFieldArray(0)), (std::vector<int32_t>{0, 0, 41, 42}));
}

TEST_F(MergeTest, NormalsWithDifferentMappingsAreLeftOut)
{
    FbxMesh* a = MakeMesh("a", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    FbxMesh* b = MakeMesh("b", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Element(a, LayerKind::Normal, LayerElement::ByPolygon, LayerElement::Direct,
            [](LayerElement* e) { e->GetDirectArray()->AddValue(FbxVec4(0, 0, 1, 0)); });
    Element(b, LayerKind::Normal, LayerElement::ByControlPoint, LayerElement::Direct, [](LayerElement* e) {
        for (int32_t i = 0; i < 3; ++i)
            e->GetDirectArray()->AddValue(FbxVec4(0, 0, 1, 0));
    });
    FbxNode* merged = Merge({MakeNode("a", a), MakeNode("b", b)});
    ASSERT_NE(merged, nullptr);
    // One normal per polygon and one per point share no mapping, so the layer is dropped while the
    // merge itself still succeeds.
    EXPECT_EQ(merged->GetMesh()->GetElementNormal(), nullptr);
}

TEST_F(MergeTest, SkinsOnOneBoneShareOneCluster)
{
    FbxNode* bone = MakeNode("bone");
    FbxNode* other = MakeNode("other");
    FbxNode* nodes[2];
    struct Influence {
        FbxNode* link;
        std::vector<int32_t> indexes;
    };
    // Both meshes have eight points, so indexes of the second move up by 8. The -4 is there
    // because adding 8 would turn it into 4, a real point of the first mesh.
    const std::vector<Influence> skins[2] = {{{bone, {0, 2}}}, {{bone, {1, 7}}, {other, {3, -4, 99}}}};
    for (int32_t m = 0; m < 2; ++m) {
        FbxMesh* mesh = TwoQuads(m ? "b" : "a");
        FbxSkin* skin = FbxSkin::Create(scene_, "skin");
        mesh->AddDeformer(skin);
        for (const Influence& influence : skins[m]) {
            // Each mesh has a cluster object of its own even for the shared bone, so the clusters
            // can be joined only by comparing their links.
            FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
            cluster->SetLink(influence.link);
            for (int32_t i : influence.indexes)
                cluster->AddControlPointIndex(i, 0.5);
            skin->AddCluster(cluster);
        }
        nodes[m] = MakeNode(m ? "b" : "a", mesh);
    }
    FbxNode* merged = Merge({nodes[0], nodes[1]});
    ASSERT_NE(merged, nullptr);
    auto* skin = static_cast<FbxSkin*>(merged->GetMesh()->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    auto indexes = [](const FbxCluster* c) {
        return std::vector<int32_t>(c->GetControlPointIndices(), c->GetControlPointIndices() + c->GetControlPointIndexCount());
    };
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), bone);
    // The first mesh gives 0 and 2, the second gives 1 + 8 = 9 and 7 + 8 = 15.
    EXPECT_EQ(indexes(skin->GetCluster(0)), (std::vector<int32_t>{0, 2, 9, 15}));
    EXPECT_EQ(skin->GetCluster(1)->GetLink(), other);
    // Point 99 names no point of its mesh: it must not reach into another.
    EXPECT_EQ(indexes(skin->GetCluster(1)), (std::vector<int32_t>{11}));
}

TEST_F(MergeTest, MaterialsAreGatheredOnTheNewNode)
{
    FbxSurfaceLambert* red = FbxSurfaceLambert::Create(scene_, "red");
    FbxSurfaceLambert* green = FbxSurfaceLambert::Create(scene_, "green");
    FbxSurfaceLambert* blue = FbxSurfaceLambert::Create(scene_, "blue");
    FbxMesh* a = TwoQuads("a");
    FbxMesh* b = TwoQuads("b");
    // Indexes refer to the material list of the mesh's own node: here green for the first quad and
    // red for the second.
    Element(a, LayerKind::Material, LayerElement::ByPolygon, LayerElement::IndexToDirect, [](LayerElement* e) {
        e->GetIndexArray()->AddValue(int32_t(1));
        e->GetIndexArray()->AddValue(int32_t(0));
    });
    // A single index covers both quads of b: 1, which is blue in the list green, blue.
    Element(b, LayerKind::Material, LayerElement::AllSame, LayerElement::IndexToDirect,
            [](LayerElement* e) { e->GetIndexArray()->AddValue(int32_t(1)); });
    FbxNode* first = MakeNode("a", a);
    first->AddMaterial(red);
    first->AddMaterial(green);
    FbxNode* second = MakeNode("b", b);
    second->AddMaterial(green);
    second->AddMaterial(blue);
    FbxNode* merged = Merge({first, second});
    ASSERT_NE(merged, nullptr);
    // Green hangs on both nodes but is listed once, so the four source entries become three.
    ASSERT_EQ(merged->GetMaterialCount(), 3);
    EXPECT_EQ(merged->GetMaterial(0), red);
    EXPECT_EQ(merged->GetMaterial(1), green);
    EXPECT_EQ(merged->GetMaterial(2), blue);
    LayerElementMaterial* materials = merged->GetMesh()->GetElementMaterial();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), LayerElement::ByPolygon);
    // The AllSame index is spread over both polygons of b and translated from 1 in its own list to
    // 2 in the joined one.
    EXPECT_EQ(Ints(materials->GetIndexArray()), (std::vector<int32_t>{1, 0, 2, 2}));
}

} // namespace
