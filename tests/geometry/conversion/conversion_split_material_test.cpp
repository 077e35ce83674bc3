// Splitting a mesh per material: one piece per used material with only its polygons and
// points, by-point values once per piece, skins and blend shapes cut down to each piece.

#include "geometry/conversion/geometry_conversion.h"

#include "conversion_fixture.h"

#include "foundation/memory.h"
#include "object/alloc_probe.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/shape.h"
#include "scene/shading/surface_lambert.h"

#include <cstdlib>
#include <string>

namespace {

// Checks SplitMeshPerMaterial on meshes small enough to work the result out by hand. A test builds
// a mesh on a node, splits it and reads the pieces back from the node's attribute list, where they
// follow the source or, with the replace argument true, take its place. The shared state is node_:
// Cube and the fan builder point it at the newest node, and PieceNames and Piece read it, so one
// of the builders has to run first. Expected points are listed in order of first use, which is how
// a piece numbers its points and with them its corners, colours, skin indexes and shape points.
class SplitTest : public ConversionTest {
protected:
    // The box over (0,0,0)..(1,1,1): point i has x = bit 0, y = bit 1, z = bit 2 of (0, 1, 3, 2,
    // 4, 5, 7, 6)[i]; faces -Z, +Z, -Y, +Y, -X, +X with the given material indexes.
    FbxMesh* Cube(std::initializer_list<int32_t> materialIndexes, int32_t materialCount, const char* nodeName = "Cube")
    {
        // Opposite faces are neighbours in the list, so the pattern 0, 1, 0, 1, 0, 1 gives the
        // three faces of a material one common corner: point 0 for material 0 and point 6 for
        // material 1. The other six points are used by both materials.
        FbxMesh* mesh = MakeMesh("cube",
                                 {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                                 {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}});
        LayerElementMaterial* materials = mesh->CreateElementMaterial();
        materials->SetMappingMode(LayerElement::ByPolygon);
        materials->SetReferenceMode(LayerElement::IndexToDirect);
        // One entry per polygon, so callers pass six for the six faces; the AllSame test passes a
        // single one and changes the mapping afterwards. The values go in unchecked, which lets
        // tests use -1 or 9.
        for (int32_t k : materialIndexes)
            materials->GetIndexArray()->AddValue(k);
        // The materials hang on the node, not on the mesh, so materialCount alone decides which
        // indexes name a material. Each call moves node_ to a new node, and pieces of earlier
        // cubes can no longer be reached through Piece.
        node_ = MakeNode(nodeName, mesh);
        // All materials get the same name, so the numbers in the expected piece names can only
        // come from the material index.
        for (int32_t k = 0; k < materialCount; ++k)
            node_->AddMaterial(FbxSurfaceLambert::Create(scene_, "material"));
        return mesh;
    }
    // Keeps the node's order, so a single comparison checks the number of pieces, their sequence
    // and whether the source is still attached.
    std::vector<std::string> PieceNames() const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < node_->GetNodeAttributeCount(); ++i)
            names.push_back(node_->GetNodeAttributeByIndex(i)->Name());
        return names;
    }
    // The cast is unchecked and the index counts from the node's first attribute. With the source
    // kept, the first piece is Piece(1); after a replacing split it is Piece(0).
    FbxMesh* Piece(int32_t index) const { return static_cast<FbxMesh*>(node_->GetNodeAttributeByIndex(index)); }
    FbxNode* node_ = nullptr;
};

TEST_F(SplitTest, EachMaterialGetsItsFacesAndOnlyTheirPoints)
{
    FbxMesh* cube = Cube({0, 1, 0, 1, 0, 1}, 2);
    ASSERT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(cube, false));
    // Fatal on failure, since Piece(1) and Piece(2) below rely on these attributes being there.
    ASSERT_EQ(PieceNames(), (std::vector<std::string>{"cube", "Cube_Material0", "Cube_Material1"}));
    struct Case {
        int32_t index;
        std::vector<int32_t> sourcePoints; // in order of first use
        std::vector<int32_t> corners;
    };
    // Material 0 has faces -Z, -Y, -X; material 1 faces +Z, +Y, +X.
    for (const Case& c : {Case{1, {0, 3, 2, 1, 5, 4, 7}, {0, 1, 2, 3, 0, 3, 4, 5, 0, 5, 6, 1}},
                          Case{2, {4, 5, 6, 7, 2, 3, 1}, {0, 1, 2, 3, 4, 5, 3, 2, 6, 4, 2, 1}}}) {
        FbxMesh* piece = Piece(c.index);
        ASSERT_EQ(piece->GetControlPointsCount(), int32_t(c.sourcePoints.size()));
        for (size_t n = 0; n < c.sourcePoints.size(); ++n)
            EXPECT_EQ(piece->GetControlPointAt(int32_t(n)), cube->GetControlPointAt(c.sourcePoints[n])) << n;
        // Material 0 has the faces 0 3 2 1, 0 1 5 4 and 0 4 7 3, which number the points 0, 3, 2,
        // 1, 5, 4, 7 as 0 to 6. The second face therefore becomes 0 3 4 5 and the third 0 5 6 1.
        // Point 6 touches none of them and is left out.
        EXPECT_EQ(Corners(piece), c.corners);
        // A piece has one material, so the entry per polygon shrinks to a single entry for the
        // whole piece. It still holds the index into the node's material list: 0 for Piece(1) and
        // 1 for Piece(2).
        LayerElementMaterial* materials = piece->GetElementMaterial();
        ASSERT_NE(materials, nullptr);
        EXPECT_EQ(materials->GetMappingMode(), LayerElement::AllSame);
        EXPECT_EQ(Ints(materials->GetIndexArray()), (std::vector<int32_t>{c.index - 1}));
    }
    EXPECT_EQ(node_->GetNodeAttribute(), cube) << "without replace the default stays";
}

TEST_F(SplitTest, PiecesAreNamedAfterTheMaterialsUsed)
{
    // The extra piece is numbered with the material count. In {0, 9, -5, 0, 0, 0} with two
    // materials, faces 1 and 2 share the piece Cube_Material2, although no face uses material 1
    // and no Cube_Material1 appears. When all faces use one valid material there is nothing to
    // separate, so the call succeeds and adds no piece.
    struct Case {
        std::initializer_list<int32_t> indexes;
        int32_t materialCount;
        std::vector<std::string> names;
    };
    // Indexes that name no material (negative or past the count) go to the extra piece.
    for (const Case& c : {Case{{0, 2, 0, 2, 0, 2}, 3, {"cube", "Cube_Material0", "Cube_Material2"}},
                          Case{{0, -1, 1, 1, 0, 1}, 2, {"cube", "Cube_Material0", "Cube_Material1", "Cube_Material2"}},
                          Case{{0, 9, -5, 0, 0, 0}, 2, {"cube", "Cube_Material0", "Cube_Material2"}},
                          Case{{0, 0, -1, 0, 0, 0}, 1, {"cube", "Cube_Material0", "Cube_Material1"}},
                          Case{{0, 0, 0, 0, 0, 0}, 1, {"cube"}}}) {
        // A new cube and node for each case keeps the pieces of one case out of the next one's
        // list.
        FbxMesh* cube = Cube(c.indexes, c.materialCount);
        EXPECT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(cube, false));
        EXPECT_EQ(PieceNames(), c.names);
    }
}

TEST_F(SplitTest, AllSameMaterialsOrSeveralMaterialLayersAreNotSplit)
{
    // One index is enough once the mapping is AllSame. The split then reports success without
    // making pieces, and even with replace set the cube has to stay on its node.
    FbxMesh* cube = Cube({1}, 2);
    cube->GetElementMaterial()->SetMappingMode(LayerElement::AllSame);
    EXPECT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(cube, true));
    EXPECT_EQ(PieceNames(), (std::vector<std::string>{"cube"}));
    // A second layer with materials: refused.
    FbxMesh* layered = Cube({0, 1, 0, 1, 0, 1}, 2);
    Layer* second = layered->GetLayer(layered->CreateLayer());
    // The new element is left empty; having it on a second layer is enough for the refusal.
    second->CreateLayerElementOfType(LayerKind::Material);
    EXPECT_FALSE(GeometryConversion(manager_).SplitMeshPerMaterial(layered, true));
    // Two more refusals: a mesh that this test puts on no node, which leaves no material list and
    // no place to attach pieces, and a null mesh.
    EXPECT_FALSE(GeometryConversion(manager_).SplitMeshPerMaterial(MakeMesh("free", {{0, 0, 0}}, {}), true));
    EXPECT_FALSE(GeometryConversion(manager_).SplitMeshPerMaterial(nullptr, true));
}

TEST_F(SplitTest, SharedPointsCarryTheirValuesOncePerPiece)
{
    FbxMesh* cube = Cube({0, 1, 0, 1, 0, 1}, 2);
    LayerElementVertexColor* colours = cube->CreateElementVertexColor();
    colours->SetMappingMode(LayerElement::ByControlPoint);
    colours->SetReferenceMode(LayerElement::Direct);
    // The first channel holds the point's own number, so a carried colour tells which source point
    // it came from.
    for (int32_t i = 0; i < 8; ++i)
        colours->GetDirectArray()->AddValue(FbxVec4(i, 0, 0, 1));
    ASSERT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(cube, false));
    struct Case {
        int32_t index;
        std::vector<int32_t> sourcePoints;
    };
    for (const Case& c : {Case{1, {0, 3, 2, 1, 5, 4, 7}}, Case{2, {4, 5, 6, 7, 2, 3, 1}}}) {
        LayerElementVertexColor* carried = Piece(c.index)->GetElementVertexColor();
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(carried->GetMappingMode(), LayerElement::ByControlPoint);
        // Seven values, not twelve: a piece has three quads and so twelve corners, but only seven
        // points. A value repeated for each corner would show up in this count.
        ASSERT_EQ(carried->GetDirectArray()->GetCount(), 7);
        for (int32_t n = 0; n < 7; ++n)
            EXPECT_EQ(carried->GetDirectArray()->GetVec4At(n)[0], c.sourcePoints[n]) << n;
    }
}

TEST_F(SplitTest, FanAroundOnePointSplitsInOrderWithoutGrowingPointByPoint)
{
    // n triangles (0, i + 1, i + 2), materials 0 and 1 alternating, a colour per point and a
    // UV per corner (u = the corner's position).
    auto fan = [&](int32_t n, const char* name) {
        FbxMesh* mesh = FbxMesh::Create(scene_, name);
        // The centre, point 0, plus n + 1 points on the rim.
        mesh->InitControlPoints(n + 2);
        for (int32_t i = 0; i < n + 2; ++i)
            mesh->SetControlPointAt(FbxVec4(i, 2 * i, 0), i);
        LayerElementVertexColor* colours = mesh->CreateElementVertexColor();
        colours->SetMappingMode(LayerElement::ByControlPoint);
        colours->SetReferenceMode(LayerElement::Direct);
        for (int32_t i = 0; i < n + 2; ++i)
            colours->GetDirectArray()->AddValue(FbxVec4(i, 0, 0, 1));
        LayerElementUV* uvs = mesh->CreateElementUV("uv");
        uvs->SetMappingMode(LayerElement::ByPolygonVertex);
        uvs->SetReferenceMode(LayerElement::Direct);
        for (int32_t i = 0; i < n; ++i) {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int32_t c : {0, i + 1, i + 2}) {
                mesh->AddPolygon(c);
                // Triangle i owns the positions 3i, 3i + 1 and 3i + 2. For i = 2 the corners 0, 3,
                // 4 store 6, 7, 8. Comparing c with 0 picks out the centre, because the other two
                // corners are at least 1.
                uvs->GetDirectArray()->AddValue(FbxVec2(3 * i + (c == 0 ? 0 : c - i), 0));
            }
            mesh->EndPolygon();
        }
        // Made after the polygons, which would each add an index of their own.
        LayerElementMaterial* materials = mesh->CreateElementMaterial();
        materials->SetMappingMode(LayerElement::ByPolygon);
        materials->SetReferenceMode(LayerElement::IndexToDirect);
        for (int32_t i = 0; i < n; ++i)
            materials->GetIndexArray()->AddValue(i % 2);
        node_ = MakeNode(name, mesh);
        node_->AddMaterial(FbxSurfaceLambert::Create(scene_, "m0"));
        node_->AddMaterial(FbxSurfaceLambert::Create(scene_, "m1"));
        return mesh;
    };
    FbxMesh* mesh = fan(9, "fan");
    ASSERT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(mesh, false));
    ASSERT_EQ(PieceNames(), (std::vector<std::string>{"fan", "fan_Material0", "fan_Material1"}));
    // Of the nine triangles, material 0 gets five and material 1 four. The first piece uses all
    // eleven points. The second lacks points 1 and 10, which only the first and last triangles
    // touch, so its numbering differs from the source from its second point on.
    struct Case {
        int32_t index;
        std::vector<int32_t> sourcePoints; // in order of first use
        std::vector<int32_t> corners;
        std::vector<int32_t> cornerPositions; // source polygon-vertex positions, in order
    };
    // Material 0 has the even triangles (0, 1, 2), (0, 3, 4) …; material 1 the odd ones.
    const Case cases[] = {
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8, 0, 9, 10},
         {0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20, 24, 25, 26}},
        {2, {0, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8},
         {3, 4, 5, 9, 10, 11, 15, 16, 17, 21, 22, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        FbxMesh* piece = Piece(c.index);
        ASSERT_EQ(piece->GetControlPointsCount(), int32_t(c.sourcePoints.size()));
        for (size_t n = 0; n < c.sourcePoints.size(); ++n)
            EXPECT_EQ(piece->GetControlPointAt(int32_t(n)), FbxVec4(c.sourcePoints[n], 2 * c.sourcePoints[n], 0)) << n;
        EXPECT_EQ(Corners(piece), c.corners);
        // Point values once per point of the piece, in the piece's order.
        FbxLayerDataArray* colours = piece->GetElementVertexColor()->GetDirectArray();
        ASSERT_EQ(colours->GetCount(), int32_t(c.sourcePoints.size()));
        for (size_t n = 0; n < c.sourcePoints.size(); ++n)
            EXPECT_EQ(colours->GetVec4At(int32_t(n))[0], c.sourcePoints[n]) << n;
        // Corner values once per corner.
        FbxLayerDataArray* uvs = piece->GetElementUV("uv")->GetDirectArray();
        // The centre has one colour but a UV in each triangle, so the first piece has 15 UVs for
        // its 11 points.
        ASSERT_EQ(uvs->GetCount(), int32_t(c.cornerPositions.size()));
        for (size_t j = 0; j < c.cornerPositions.size(); ++j)
            EXPECT_EQ(uvs->GetVec2At(int32_t(j))[0], c.cornerPositions[j]) << j;
    }

    // The pieces' arrays grow by blocks: far fewer allocations than points.
    FbxMesh* large = fan(4000, "large");
    // Created after the large fan, so that building the source stays out of the counted stretch.
    AllocationCounter counter;
    ASSERT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(large, false));
    // Each piece has 4001 points and 6000 corners, so one allocation per point would already
    // exceed 4000. The limit only has to tell block growth from that; it is not an expected count.
    EXPECT_LT(AllocationCounter::calls, 1000);
}

TEST_F(SplitTest, UserDataFollowsItsPolygons)
{
    FbxMesh* cube = Cube({0, 1, 0, 1, 0, 1}, 2);
    // Face i carries 10 + i and the faces alternate between the materials, so piece k has to hold
    // 10 + k, 12 + k and 14 + k, still in source order.
    AddUserData(cube, LayerElement::ByPolygon, {10, 11, 12, 13, 14, 15});
    ASSERT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(cube, false));
    for (int32_t k = 0; k < 2; ++k) {
        auto* data = static_cast<LayerElementUserData*>(Piece(k + 1)->GetElement(LayerKind::UserData, 0));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Ints(data->GetFieldArray(0)), (std::vector<int32_t>{10 + k, 12 + k, 14 + k})) << k;
    }
}

TEST_F(SplitTest, SkinsKeepOnlyTheirPiecesPoints)
{
    FbxMesh* cube = Cube({0, 1, 0, 1, 0, 1}, 2);
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    cube->AddDeformer(skin);
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    cluster->SetLink(MakeNode("bone"));
    // The three points cover the possible cases: 0 is only in the first piece, 6 only in the
    // second, and 4 is in both, so its weight of 1.0 has to turn up twice.
    cluster->AddControlPointIndex(0, 0.5);
    cluster->AddControlPointIndex(4, 1.0);
    cluster->AddControlPointIndex(6, 0.25);
    skin->AddCluster(cluster);
    ASSERT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(cube, false));
    struct Case {
        int32_t index;
        std::vector<int32_t> points;
        std::vector<double> weights;
    };
    // Piece 0 numbers source points 0 and 4 as 0 and 5; piece 1 numbers 4 and 6 as 0 and 2.
    for (const Case& c : {Case{1, {0, 5}, {0.5, 1.0}}, Case{2, {0, 2}, {1.0, 0.25}}}) {
        auto* cut = static_cast<FbxSkin*>(Piece(c.index)->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
        ASSERT_NE(cut, nullptr);
        // A piece needs a skin of its own, because its cluster indexes follow the piece's
        // numbering and would be wrong for the source.
        ASSERT_NE(cut, skin);
        ASSERT_EQ(cut->GetClusterCount(), 1);
        const FbxCluster* piece = cut->GetCluster(0);
        const int32_t n = piece->GetControlPointIndexCount();
        EXPECT_EQ(std::vector<int32_t>(piece->GetControlPointIndices(), piece->GetControlPointIndices() + n), c.points);
        EXPECT_EQ(std::vector<double>(piece->GetControlPointWeights(), piece->GetControlPointWeights() + n), c.weights);
    }
    EXPECT_EQ(cluster->GetControlPointIndexCount(), 3) << "the source keeps its skin";
}

TEST_F(SplitTest, BlendShapeTargetsAreCutDownAndKeepTheirAnimation)
{
    FbxMesh* cube = Cube({0, 1, 0, 1, 0, 1}, 2);
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "morph");
    cube->AddDeformer(blendShape);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    blendShape->AddBlendShapeChannel(channel);
    FbxShape* target = FbxShape::Create(scene_, "raised");
    // The target holds full positions, not offsets, one for each cube point. Raising z by 10 keeps
    // a shape point from being mistaken for a box corner, whose z is 0 or 1.
    target->InitControlPoints(8);
    for (int32_t i = 0; i < 8; ++i) {
        const FbxVec4 p = cube->GetControlPointAt(i);
        target->SetControlPointAt(FbxVec4(p[0], p[1], p[2] + 10), i);
    }
    channel->AddTargetShape(target);
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    layer->ConnectToDestination(stack);
    // The last argument asks for a missing curve to be created. The query on the pieces passes
    // false, so that lost animation shows as null there instead of being made anew.
    FbxAnimCurve* curve = cube->GetShapeChannel(0, 0, layer, true);
    ASSERT_NE(curve, nullptr);
    curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(0)), 25.0f);

    // With replace set the cube leaves the node, so the pieces start at index 0 and the first one
    // becomes the default attribute.
    ASSERT_TRUE(GeometryConversion(manager_).SplitMeshPerMaterial(cube, true));
    ASSERT_EQ(PieceNames(), (std::vector<std::string>{"Cube_Material0", "Cube_Material1"}));
    EXPECT_EQ(node_->GetNodeAttribute(), Piece(0));
    const std::vector<int32_t> sourcePoints[2] = {{0, 3, 2, 1, 5, 4, 7}, {4, 5, 6, 7, 2, 3, 1}};
    // The corners are written out again so that the expected values don't depend on reading the
    // cube after it was replaced.
    const FbxVec4 box[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int32_t k = 0; k < 2; ++k) {
        FbxMesh* piece = Piece(k);
        const FbxShape* shape = piece->GetShape(0, 0, 0);
        ASSERT_NE(shape, nullptr);
        ASSERT_NE(shape, target);
        ASSERT_EQ(shape->GetControlPointsCount(), 7);
        for (int32_t n = 0; n < 7; ++n) {
            // For k = 1 and n = 4 the source point is 2, at (1, 1, 0), so the cut-down target is
            // expected at (1, 1, 10).
            const FbxVec4 p = box[sourcePoints[k][n]];
            EXPECT_EQ(shape->GetControlPointAt(n), FbxVec4(p[0], p[1], p[2] + 10)) << k << " " << n;
        }
        FbxAnimCurve* carried = piece->GetShapeChannel(0, 0, layer, false);
        ASSERT_NE(carried, nullptr) << k;
        // Checking the key as well as the curve shows that the animation itself came along, not
        // just an empty curve.
        ASSERT_EQ(carried->KeyGetCount(), 1);
        EXPECT_EQ(carried->KeyGetValue(0), 25.0f);
    }
}

} // namespace
