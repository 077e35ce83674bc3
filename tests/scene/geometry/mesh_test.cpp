/*
 * Checks the mesh class from building polygons to reading values out of its layer elements.
 * Polygons lie one after another in a single vertex list, each with a start, a size and a group,
 * and many tests check positions in that list. Others cover copying, clearing, moving control
 * points in place, and the rules by which a polygon vertex finds its material, UV, normal, crease
 * or hole value. Elements have to be given a mapping, and in places a size, before values can be
 * recorded or set, so the order of the setup calls matters.
 */
#include "scene/geometry/mesh.h"

#include "manager/manager.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh_fixtures.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>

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

    // The pointer is null when the mesh has no polygon storage, as after Reset, and an empty list
    // is returned then.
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
    // The mesh has no control points here, yet vertices 4, 2 and 9 are stored: building polygons
    // does not check them against the control points.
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
    // Polygon 1 starts at position 3, so its vertex 3 is at position 6, the last one in the list.
    EXPECT_EQ(mesh_->GetPolygonVertex(1, 3), 6);
}

TEST_F(MeshTest, QueriesOutsideTheirRangeGiveMinusOne)
{
    AddTestPolygon(mesh_, {0, 1, 2});
    struct Case {
        int32_t p, v;
    };
    // Polygon 1 and vertex 3 are the first values past the end. The INT32_MAX pair makes sure the
    // range is checked before start and vertex are added, since that sum could overflow.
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
    // The late vertex extends the size from 2 to 3 without starting another polygon.
    EXPECT_EQ(mesh_->GetPolygonSize(0), 3);
}

TEST_F(MeshTest, SubdivisionSettingsAndDivisionLevelsNeverNegative)
{
    mesh_->SetPreviewDivisionLevels(-3);
    mesh_->SetRenderDivisionLevels(-1);
    mesh_->SetSmoothness(-2);
    EXPECT_EQ(mesh_->GetPreviewDivisionLevels(), 0);
    EXPECT_EQ(mesh_->GetRenderDivisionLevels(), 0);
    // Unlike the division levels, smoothness is stored as given, even when negative.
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
    // The copy must own its vertex list; with a shared one, a change to either mesh would show up
    // in the other.
    EXPECT_NE(copy->GetPolygonVertices(), mesh_->GetPolygonVertices());
}

TEST_F(MeshTest, ContentClearKeepsPolygonsAndResetFreesThem)
{
    BuildTestCube(mesh_);
    mesh_->ContentClear();
    // The polygons now name control points that are no longer there, so the points have to be set
    // again before the polygons are used with them.
    EXPECT_EQ(mesh_->GetPolygonCount(), 6);
    EXPECT_EQ(mesh_->GetControlPointsCount(), 0);
    mesh_->Reset();
    EXPECT_EQ(mesh_->GetPolygonCount(), 0);
    EXPECT_EQ(mesh_->GetPolygonVertices(), nullptr);
}

TEST_F(MeshTest, ControlPointsOfASceneMoveInPlaceSoThatTheLowestZIsZero)
{
    FbxScene* scene = FbxScene::Create(manager_, "scene");
    FbxNode* node = FbxNode::Create(manager_, "cube");
    ASSERT_TRUE(scene->RootNode()->AddChild(node));
    BuildTestCube(mesh_, 3.5);
    node->SetNodeAttribute(mesh_);
    // The tool's walk: every child's attribute of type 4 has its points moved through the base.
    FbxNode* child = scene->RootNode()->GetChild(0);
    ASSERT_NE(child, nullptr);
    FbxNodeAttribute* attribute = child->GetNodeAttribute();
    ASSERT_NE(attribute, nullptr);
    ASSERT_EQ(attribute->GetAttributeType(), 4);
    // The cast is not checked at run time, so the attribute type has to be tested first.
    auto* geometry = static_cast<FbxGeometryBase*>(attribute);
    // This points at the mesh's own control points, so the writes below change the mesh directly
    // and nothing has to be stored back.
    FbxVec4* points = geometry->GetControlPoints();
    const int32_t n = geometry->GetControlPointsCount();
    ASSERT_EQ(n, 8);
    double low = points[0][2];
    for (int32_t i = 1; i < n; ++i)
        low = std::min(low, points[i][2]);
    for (int32_t i = 0; i < n; ++i)
        points[i][2] -= low;
    // Writing through the raw pointer goes past the mesh, so the box has to be computed again
    // before it is read. The cube is two units high, so after the shift z runs from 0 to 2.
    mesh_->ComputeBBox();
    EXPECT_EQ(mesh_->bboxMin.GetVector3(), (FbxDouble3{{-1, -1, 0}}));
    EXPECT_EQ(mesh_->bboxMax.GetVector3(), (FbxDouble3{{1, 1, 2}}));
}

TEST_F(MeshTest, ResolveElementIndexByMappingAndReference)
{
    BuildTestCube(mesh_);
    Layer* layer = mesh_->GetLayer(0);
    ASSERT_NE(layer, nullptr); // made by the first BeginPolygon
    // The elements are handed straight to ResolveElementIndex and are not set on a layer, so they
    // do not affect one another or the mesh's own elements.
    auto make = [&](int32_t mapping, int32_t reference, std::vector<int32_t> indexes) {
        LayerElementVertexColor* e = LayerElementVertexColor::Create(mesh_, "");
        e->SetMappingMode(mapping);
        e->SetReferenceMode(reference);
        for (int32_t i : indexes)
            e->GetIndexArray()->Add(&i, FbxValueType::Integer);
        return e;
    };
    std::vector<int32_t> perVertex(24);
    // Starting at 100 keeps the stored indexes apart from the positions 0 to 23, so returning the
    // position by mistake would fail. Polygon 2, vertex 1 is position 2 * 4 + 1 = 9 and gives 109.
    for (int32_t j = 0; j < 24; ++j)
        perVertex[size_t(j)] = 100 + j;
    struct Case {
        LayerElement* element;
        int32_t p, v;
        bool ok;
        int32_t index;
    };
    LayerElement* byPoint = make(LayerElement::ByControlPoint, LayerElement::Direct, {});
    LayerElement* byVertex = make(LayerElement::ByPolygonVertex, LayerElement::IndexToDirect, perVertex);
    LayerElement* byPolygon = make(LayerElement::ByPolygon, LayerElement::Index, {5, 4, 3});
    LayerElement* allSame = make(LayerElement::AllSame, LayerElement::Direct, {});
    // Direct elements give the control point itself, while Index and IndexToDirect both look it up
    // in the index array. AllSame is refused even for a valid polygon vertex. Polygon 6 and vertex
    // 4 are the first ones past the cube's six quads.
    const Case cases[] = {
        {byPoint, 1, 2, true, 6},    // polygon 1 is (4, 5, 6, 7)
        {byPoint, 5, 3, true, 5},    // polygon 5 is (1, 2, 6, 5)
        {byVertex, 2, 1, true, 109}, // position 9
        {byPolygon, 2, 0, true, 3},
        {byPolygon, 3, 0, false, -1}, // beyond the index array
        {allSame, 0, 0, false, -1},
        {byPoint, 6, 0, false, -1},
        {byPoint, 0, 4, false, -1},
        {byPoint, 0, -1, false, -1},
        {nullptr, 0, 0, false, -1},
    };
    for (const Case& c : cases) {
        // A start value that is no expected result shows that a failed call writes -1 instead of
        // leaving the variable alone.
        int32_t index = 42;
        EXPECT_EQ(mesh_->ResolveElementIndex(c.element, c.p, c.v, index), c.ok) << c.p << "," << c.v;
        EXPECT_EQ(index, c.index) << c.p << "," << c.v;
    }
}

TEST_F(MeshTest, BeginPolygonRecordsMaterialsOnlyIntoAPreparedElement)
{
    mesh_->InitControlPoints(4);
    mesh_->BeginPolygon(2);
    ASSERT_NE(mesh_->GetLayer(0), nullptr);
    LayerElementMaterial* materials = mesh_->GetLayer(0)->GetMaterialElement();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), LayerElement::NoMappingInformation);
    // The material 2 passed to BeginPolygon is dropped, because the element has no mapping yet.
    EXPECT_EQ(materials->GetIndexArray()->GetCount(), 0);
    mesh_->InitMaterialIndices(LayerElement::ByPolygon);
    // Preparing the element sizes the index array to the polygons already present, and each later
    // BeginPolygon appends one entry.
    EXPECT_EQ(materials->GetIndexArray()->GetCount(), 1);
    mesh_->BeginPolygon(7);
    mesh_->BeginPolygon(3);
    FbxLayerDataArray* indexes = nullptr;
    ASSERT_TRUE(mesh_->GetMaterialIndices(&indexes));
    ASSERT_EQ(indexes->GetCount(), 3);
    EXPECT_EQ(indexes->ValueAt<int32_t>(1), 7);
    EXPECT_EQ(indexes->ValueAt<int32_t>(2), 3);
    mesh_->InitMaterialIndices(7);
    // A mapping passed as 7 ends up as AllSame, which needs a single index. The array is resized
    // in place, so the pointer fetched earlier still shows it.
    EXPECT_EQ(materials->GetMappingMode(), LayerElement::AllSame);
    EXPECT_EQ(indexes->GetCount(), 1);
}

// The bulk path must leave the mesh as the same polygons built one by one would.
TEST_F(MeshTest, PolygonStorageAppendsLikeBeginAndAddPolygon)
{
    FbxMesh* oneByOne = FbxMesh::Create(manager_, "oneByOne");
    // A polygon added beforehand makes the new starts differ from zero, so an append that ignored
    // the existing vertices would be noticed.
    AddTestPolygon(oneByOne, {1, 2});
    AddTestPolygon(mesh_, {1, 2});
    for (const std::vector<int32_t>& polygon : {std::vector<int32_t>{4, 2, 9}, std::vector<int32_t>{0}}) {
        oneByOne->BeginPolygon(-1, -1, -1);
        for (int32_t v : polygon)
            oneByOne->AddPolygon(v);
        oneByOne->EndPolygon();
    }
    FbxMesh::PolygonRecord* records = nullptr;
    int32_t* vertices = nullptr;
    // The call only makes room, here for two polygons with 3 + 1 vertices. The caller has to fill
    // in both the records and the vertices.
    ASSERT_TRUE(mesh_->AppendPolygonStorage(2, 4, records, vertices));
    // A record is start, size and group. Starts count from the beginning of the whole list: the
    // first follows the two existing vertices, and the second is 2 + 3 = 5.
    records[0] = {2, 3, -1};
    records[1] = {5, 1, -1};
    const int32_t values[] = {4, 2, 9, 0};
    std::copy(values, values + 4, vertices);
    ASSERT_EQ(mesh_->GetPolygonCount(), oneByOne->GetPolygonCount());
    for (int32_t p = 0; p < mesh_->GetPolygonCount(); ++p) {
        EXPECT_EQ(mesh_->GetPolygonVertexIndex(p), oneByOne->GetPolygonVertexIndex(p));
        EXPECT_EQ(mesh_->GetPolygonSize(p), oneByOne->GetPolygonSize(p));
        EXPECT_EQ(mesh_->GetPolygonGroup(p), oneByOne->GetPolygonGroup(p));
    }
    EXPECT_EQ(Vertices(), (std::vector<int32_t>{1, 2, 4, 2, 9, 0}));
    EXPECT_NE(mesh_->GetLayer(0), nullptr);

    // Refused, nothing appended: bad counts, or a layer-0 element that takes a value per polygon.
    EXPECT_FALSE(mesh_->AppendPolygonStorage(0, 3, records, vertices));
    EXPECT_FALSE(mesh_->AppendPolygonStorage(1, -1, records, vertices));
    // Six vertices are already stored, so the new total would not fit into an int32_t.
    EXPECT_FALSE(mesh_->AppendPolygonStorage(1, INT32_MAX, records, vertices));
    mesh_->InitMaterialIndices(LayerElement::ByPolygon);
    const int32_t polygons = mesh_->GetPolygonCount();
    EXPECT_FALSE(mesh_->AppendPolygonStorage(1, 1, records, vertices));
    EXPECT_EQ(mesh_->GetPolygonCount(), polygons);
    // A refused call also clears the record pointer, so the one from the earlier call cannot be
    // used by mistake.
    EXPECT_EQ(records, nullptr);
}

TEST_F(MeshTest, UVIndexesFromPolygonBuildingAndUnmappedVertices)
{
    mesh_->InitControlPoints(3);
    // The mapping is set before the polygon is built, so that the second argument of AddPolygon is
    // recorded as the UV index.
    mesh_->InitTextureUVIndices(LayerElement::ByPolygonVertex);
    mesh_->AddTextureUV(FbxVec2(0.25, 0.5));
    mesh_->AddTextureUV(FbxVec2(1, 1));
    mesh_->BeginPolygon();
    mesh_->AddPolygon(0, 1);
    mesh_->AddPolygon(1, 0);
    mesh_->AddPolygon(2, -1); // no index recorded: the array stays one short
    mesh_->SetTextureUVIndex(0, 2, -1);
    EXPECT_EQ(mesh_->GetTextureUVIndex(0, 0), 1);
    EXPECT_EQ(mesh_->GetTextureUVIndex(0, 2), -1);
    EXPECT_EQ(mesh_->GetTextureUVIndex(0, 3), -1);
    FbxVec2 uv(9, 9);
    bool unmapped = true;
    ASSERT_TRUE(mesh_->GetPolygonVertexUV(0, 1, "", uv, unmapped));
    EXPECT_FALSE(unmapped);
    EXPECT_EQ(uv[0], 0.25);
    // An unmapped vertex is a success with the flag set, not a failure. The caller must look at
    // the flag, because the output still holds the value from the previous call.
    ASSERT_TRUE(mesh_->GetPolygonVertexUV(0, 2, "", uv, unmapped));
    EXPECT_TRUE(unmapped);
    EXPECT_EQ(uv[0], 0.25); // left as it was
    FbxDynArray<FbxVec2> all;
    FbxDynArray<int32_t> missing;
    ASSERT_TRUE(mesh_->GetPolygonVertexUVs("", all, &missing));
    // The list keeps one entry per polygon vertex, with zeros for the unmapped one, and the second
    // list names its position. Entry 0 uses UV index 1 and is therefore (1, 1).
    ASSERT_EQ(all.GetCount(), 3);
    EXPECT_EQ(all[0][0], 1.0);
    EXPECT_EQ(all[2][0], 0.0);
    ASSERT_EQ(missing.GetCount(), 1);
    EXPECT_EQ(missing[0], 2);
    EXPECT_FALSE(mesh_->GetPolygonVertexUV(0, 0, "other", uv, unmapped));
}

TEST_F(MeshTest, PolygonVertexNormalsFailWhenIndexesPointPastTheValues)
{
    mesh_->InitControlPoints(3);
    AddTestPolygon(mesh_, {0, 1, 2});
    LayerElementNormal* normals = mesh_->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByPolygonVertex);
    normals->SetReferenceMode(LayerElement::IndexToDirect);
    FbxVec4 up(0, 0, 1, 0);
    normals->GetDirectArray()->Add(up.Data(), FbxValueType::Vector4);
    // There is one direct value, so index 0 is valid and index 1 points just past the end.
    for (int32_t i : {0, 0, 1})
        normals->GetIndexArray()->Add(&i, FbxValueType::Integer);
    FbxVec4 out;
    EXPECT_TRUE(mesh_->GetPolygonVertexNormal(0, 1, out));
    EXPECT_EQ(out[2], 1.0);
    EXPECT_FALSE(mesh_->GetPolygonVertexNormal(0, 2, out));
    FbxDynArray<FbxVec4> all;
    // One bad index fails the whole request and leaves the list empty, whereas the single query
    // above fails only for the vertex concerned.
    EXPECT_FALSE(mesh_->GetPolygonVertexNormals(all));
    EXPECT_EQ(all.GetCount(), 0);
}

TEST_F(MeshTest, CreasesAndHolesNeedTheirMappingAndDirectValues)
{
    BuildTestCube(mesh_);
    mesh_->BuildMeshEdgeArray();
    // Without a crease element, reading gives 0 but writing fails, so setting a crease does not
    // create the element.
    EXPECT_EQ(mesh_->GetEdgeCrease(0), 0.0);
    EXPECT_FALSE(mesh_->SetEdgeCrease(0, 1.0));
    LayerElementCrease* crease = mesh_->CreateElementEdgeCrease();
    crease->SetMappingMode(LayerElement::ByEdge);
    // The element must hold one value for each of the cube's 12 edges before any can be set. Edge
    // 12 is then the first one out of range.
    crease->GetDirectArray()->SetCount(12);
    EXPECT_TRUE(mesh_->SetEdgeCrease(3, 0.5));
    EXPECT_EQ(mesh_->GetEdgeCrease(3), 0.5);
    EXPECT_FALSE(mesh_->SetEdgeCrease(12, 0.5));
    LayerElementHole* holes = mesh_->CreateElementHole();
    holes->SetMappingMode(LayerElement::ByPolygon);
    holes->GetDirectArray()->SetCount(2); // shorter than the polygons
    EXPECT_TRUE(mesh_->SetPolygonHole(1, true));
    EXPECT_TRUE(mesh_->GetPolygonHole(1));
    // Polygon 4 exists but has no entry in the two-value array. Setting does not enlarge the
    // array, and reading reports no hole.
    EXPECT_FALSE(mesh_->SetPolygonHole(4, true));
    EXPECT_FALSE(mesh_->GetPolygonHole(4));
}

} // namespace
