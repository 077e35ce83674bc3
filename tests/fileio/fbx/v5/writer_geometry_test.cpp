// FBX 5 geometry fields as the writer emits them: layer 0 folded into the old mesh fields
// (normals, materials, texture ids, UVs, colours), the "GeometryLayer" records of further
// texture layers, NURBS (closed ones with a version that reads back closed), patches and the
// "Shape" records of blend shapes. Expected values are worked out by hand.

#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_phong.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// A cube: 8 points, 6 quads.
FbxMesh* AddCube(FbxScene* scene, const char* name, FbxNode** nodeOut = nullptr)
{
    auto* in = static_cast<FbxObject*>(scene);
    // The mesh gets the name with "Shape" appended and the node the bare name, which is the one
    // the tests look up, as in Model::Cube.
    FbxMesh* mesh = FbxMesh::Create(in, (std::string(name) + "Shape").c_str());
    EXPECT_TRUE(mesh->InitControlPoints(8));
    // The bits of the point number are its coordinates: bit 0 is X, bit 1 is Y, bit 2 is Z. Point
    // 6, binary 110, lies at (0, 1, 1). The expected Vertices text depends on this numbering.
    for (int32_t i = 0; i < 8; ++i)
        mesh->SetControlPointAt(FbxVec4(i & 1, (i >> 1) & 1, (i >> 2) & 1, 1), i);
    // Each quad lists its corners around the edge, so 0, 1, 3, 2 and not 0, 1, 2, 3, which would
    // cross over. Six quads of four corners make 24 polygon vertices, the length a
    // by-polygon-vertex index array needs.
    const int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int32_t v : face)
            mesh->AddPolygon(v);
        mesh->EndPolygon();
    }
    FbxNode* node = FbxNode::Create(in, name);
    scene->RootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    // The node is handed out only on request; callers that need just the mesh leave the pointer
    // null.
    if (nodeOut)
        *nodeOut = node;
    return mesh;
}

// A failed ASSERT returns from this helper only, not from the test that called it; the test goes
// on with the failure recorded. The same holds for the two helpers below.
void SetInts(FbxLayerDataArray* array, const std::vector<int32_t>& values)
{
    ASSERT_TRUE(array->Resize(int32_t(values.size())));
    for (int32_t i = 0; i < int32_t(values.size()); ++i) {
        // SetAt receives an address and a type tag, so the local variable must have exactly the
        // type that the tag names.
        int32_t v = values[size_t(i)];
        array->SetAt(i, &v, FbxValueType::Integer);
    }
}

// Serves both normals and colours, which are stored as four-component vectors. Normals leave the
// fourth component at 0, and it does not show up in the written triples.
void SetVec4s(FbxLayerDataArray* array, const std::vector<FbxVec4>& values)
{
    ASSERT_TRUE(array->Resize(int32_t(values.size())));
    for (int32_t i = 0; i < int32_t(values.size()); ++i) {
        FbxVec4 v = values[size_t(i)];
        array->SetAt(i, &v, FbxValueType::Vector4);
    }
}

void SetUVs(FbxLayerDataArray* array, const std::vector<FbxVec2>& values)
{
    ASSERT_TRUE(array->Resize(int32_t(values.size())));
    for (int32_t i = 0; i < int32_t(values.size()); ++i) {
        FbxVec2 v = values[size_t(i)];
        array->SetAt(i, &v, FbxValueType::Vector2);
    }
}

// Builds a texture element and attaches it as the diffuse element of the given layer. The entries
// of indexes refer to positions in textures, not to the geometry's overall texture list; the
// writer has to translate between the two.
LayerElementTexture* AddTextures(FbxMesh* geometry, int32_t layer, int32_t mapping, int32_t reference,
                                 const std::vector<FbxObject*>& textures, const std::vector<int32_t>& indexes)
{
    // Creates layers until the requested one exists, so a layer number may be used without setting
    // up the lower ones first. Layers already there are kept.
    while (geometry->GetLayerCount() <= layer)
        geometry->CreateLayer();
    LayerElementTexture* element = LayerElementTexture::Create(geometry, "");
    element->SetMappingMode(mapping);
    element->SetReferenceMode(reference);
    // Elements of type Reference are object pointers, so what is passed is the address of the
    // pointer, not the pointer itself.
    for (FbxObject* t : textures)
        element->GetDirectArray()->Add(&t, FbxValueType::Reference);
    SetInts(element->GetIndexArray(), indexes);
    geometry->GetLayer(layer)->SetTextureElement(LayerKind::Diffuse, element);
    return element;
}

bool Has(const Names& names, const std::string& entry)
{
    for (const std::string& n : names)
        if (n == entry)
            return true;
    return false;
}

// The equals sign is part of the comparison, so TextureId does not match an entry such as
// TextureIdCount=1. Entries shorter than the name simply compare unequal.
bool HasName(const Names& names, const std::string& name)
{
    for (const std::string& n : names)
        if (n.compare(0, name.size() + 1, name + "=") == 0)
            return true;
    return false;
}

TEST(Fbx5WriterGeometry, MeshFoldsLayerZero)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxNode* node = nullptr;
    FbxMesh* mesh = AddCube(env.scene, "Cube", &node);
    // Three materials on the node make the assignments 0 to 2 used below valid.
    for (const char* name : {"M0", "M1", "M2"})
        node->AddMaterial(FbxSurfacePhong::Create(in, name));
    mesh->CreateLayer();
    Layer* layer0 = mesh->GetLayer(0);

    LayerElementMaterial* materials = LayerElementMaterial::Create(mesh, "");
    materials->SetMappingMode(LayerElement::ByPolygon);
    materials->SetReferenceMode(LayerElement::IndexToDirect);
    // One entry per polygon, six in all. The order 2, 0, 1 differs from the order in which the
    // materials were added, so writing polygon numbers instead of assignments would show.
    SetInts(materials->GetIndexArray(), {2, 0, 1, 2, 0, 1});
    layer0->SetMaterialElement(materials);

    FbxObject* t0 = FbxFileTexture::Create(in, "T0");
    FbxObject* t1 = FbxFileTexture::Create(in, "T1");
    AddTextures(mesh, 0, LayerElement::ByPolygon, LayerElement::IndexToDirect, {t0, t1}, {0, 1, 1, 0, 0, 1});

    LayerElementUV* uvs = LayerElementUV::Create(mesh, "");
    uvs->SetMappingMode(LayerElement::ByPolygonVertex);
    uvs->SetReferenceMode(LayerElement::IndexToDirect);
    SetUVs(uvs->GetDirectArray(), {FbxVec2(0, 0), FbxVec2(1, 0), FbxVec2(1, 0.5), FbxVec2(0.25, 1)});
    std::vector<int32_t> uvIndex;
    // Gives the four corners of each quad the UVs 0, 1, 2, 3 in turn, 24 entries for 6 quads. The
    // written index array must repeat that run six times.
    for (int32_t i = 0; i < 24; ++i)
        uvIndex.push_back(i % 4);
    SetInts(uvs->GetIndexArray(), uvIndex);
    layer0->SetUVElement(uvs);

    LayerElementNormal* normals = LayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(LayerElement::ByControlPoint);
    normals->SetReferenceMode(LayerElement::Direct);
    std::vector<FbxVec4> n;
    // Even points get a normal along -Z and odd points along +Z, so the expected text alternates
    // and a shifted or reordered array would be noticed.
    for (int32_t i = 0; i < 8; ++i)
        n.push_back(FbxVec4(0, 0, i % 2 ? 1 : -1, 0));
    SetVec4s(normals->GetDirectArray(), n);
    layer0->SetNormalElement(normals);

    LayerElementVertexColor* colors = LayerElementVertexColor::Create(mesh, "");
    colors->SetMappingMode(LayerElement::ByControlPoint);
    colors->SetReferenceMode(LayerElement::IndexToDirect);
    // Two colours shared by eight points through the index array. The writer is expected to keep
    // the two arrays apart, as Colors and ColorIndex, instead of expanding them to eight colours.
    SetVec4s(colors->GetDirectArray(), {FbxVec4(1, 0, 0, 1), FbxVec4(0, 0.5, 1, 0.25)});
    SetInts(colors->GetIndexArray(), {0, 1, 0, 1, 0, 1, 0, 1});
    layer0->SetVertexColorElement(colors);

    const std::string text = env.Write();
    const Dump dump = ReadFbx5(text).records;
    const Names model = ChildrenOf(dump, "Model");
    EXPECT_TRUE(Has(model, "GeometryVersion=123"));
    EXPECT_TRUE(Has(model, "Vertices=0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 1 0 1 0 1 1 1 1 1"));
    EXPECT_TRUE(Has(model, "Normals=0 0 -1 0 0 1 0 0 -1 0 0 1 0 0 -1 0 0 1 0 0 -1 0 0 1"));
    EXPECT_TRUE(Has(model, "MaterialAssignation=ByPolygon"));
    EXPECT_TRUE(Has(model, "Materials=2 0 1 2 0 1"));
    EXPECT_TRUE(Has(model, "TextureMode=ByPolygon"));
    EXPECT_TRUE(Has(model, "TextureId=0 1 1 0 0 1"));
    // The last corner of each polygon is written as -(index + 1), which marks the polygon's end
    // and keeps point 0 distinguishable. The first quad 0, 1, 3, 2 thus becomes 0 1 3 -3.
    EXPECT_TRUE(Has(model, "PolygonVertexIndex=0 1 3 -3 4 6 7 -6 0 4 5 -2 2 3 7 -7 0 2 6 -5 1 5 7 -4"));
    EXPECT_FALSE(HasName(model, "PolygonGroup")); // every polygon in group -1
    EXPECT_FALSE(HasName(model, "GeometryLayer")); // the one texture layer is "TextureId"
    EXPECT_EQ(ChildrenOf(dump, "Model/GeometryUVInfo"),
              (Names{"Version=240", "MappingInformationType=ByPolygon", "TextureUV=0 0 1 0 1 0.5 0.25 1",
                     "TextureUVVerticeIndex=0 1 2 3 0 1 2 3 0 1 2 3 0 1 2 3 0 1 2 3 0 1 2 3"}));
    // Mapping by control point appears in the file as ByVertice.
    EXPECT_EQ(ChildrenOf(dump, "Model/VertexColorInfo"),
              (Names{"Version=100", "MappingInformationType=ByVertice", "Colors=1 0 0 1 0 0.5 1 0.25",
                     "ColorIndex=0 1 0 1 0 1 0 1"}));
    // The mesh records follow the attribute lists in this order.
    const Names order = AsciiChildren(text, "Model: \"Model::Cube\"");
    // Turns a record name into its position in the model, counting from the first occurrence, so
    // that order can be checked with plain comparisons.
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("GeometryVersion"), at("Vertices"));
    EXPECT_LT(at("Vertices"), at("Normals"));
    EXPECT_LT(at("Normals"), at("MaterialAssignation"));
    EXPECT_LT(at("Materials"), at("TextureMode"));
    EXPECT_LT(at("TextureId"), at("PolygonVertexIndex"));
    EXPECT_LT(at("PolygonVertexIndex"), at("GeometryUVInfo"));
    EXPECT_LT(at("GeometryUVInfo"), at("VertexColorInfo"));
}

TEST(Fbx5WriterGeometry, MeshWithoutLayersAndWithGroups)
{
    Fbx5WriterEnv env;
    FbxMesh* mesh = AddCube(env.scene, "Bare");
    // Regroup: polygon p in group p % 2.
    FbxMesh* grouped = AddCube(env.scene, "Grouped");
    (void)mesh;
    // The cube's points and polygons are dropped, and the mesh is rebuilt as two triangles over
    // four points. Its node and its place in the scene remain.
    grouped->Reset();
    ASSERT_TRUE(grouped->InitControlPoints(4));
    for (int32_t p = 0; p < 2; ++p) {
        // The third argument is the polygon's group. AddCube leaves it out, which is why cubes
        // write no PolygonGroup; here the groups 0 and 1 have to appear, one entry per polygon.
        grouped->BeginPolygon(-1, -1, p);
        for (int32_t v : {0, 1, 2})
            grouped->AddPolygon(v);
        grouped->EndPolygon();
    }
    const Dump dump = env.WriteAndRead().records;
    // The last argument selects the model by its order in the file: 0 is the cube without layers,
    // 1 the regrouped mesh.
    const Names bare = ChildrenOf(dump, "Model", 0);
    // Without a material element the writer still emits an assignment, with material 0 for the
    // whole mesh. Normals, textures and colours are left out instead.
    EXPECT_TRUE(Has(bare, "MaterialAssignation=AllSame"));
    EXPECT_TRUE(Has(bare, "Materials=0"));
    EXPECT_FALSE(HasName(bare, "Normals"));
    EXPECT_FALSE(HasName(bare, "TextureMode"));
    EXPECT_FALSE(HasName(bare, "VertexColorInfo"));
    // The UV record is present even without UVs, but then holds just its version and a mapping
    // that says there is none.
    EXPECT_EQ(ChildrenOf(dump, "Model/GeometryUVInfo", 0),
              (Names{"Version=240", "MappingInformationType=NoMappingInformation"}));
    EXPECT_TRUE(Has(ChildrenOf(dump, "Model", 1), "PolygonGroup=0 1"));
}

TEST(Fbx5WriterGeometry, FurtherTextureLayers)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxMesh* mesh = AddCube(env.scene, "Layered");
    FbxObject* t0 = FbxFileTexture::Create(in, "T0");
    FbxObject* t1 = FbxFileTexture::Create(in, "T1");
    // This layer goes into the mesh's own TextureId field, so it adds no GeometryLayer record, and
    // the numbering of those records starts with layer 1.
    AddTextures(mesh, 0, LayerElement::ByPolygon, LayerElement::IndexToDirect, {t0}, {0, 0, 0, 0, 0, 0});
    // Layer 1: all-same, one index past the single texture (written as 0), blend mode 3, UVs by
    // control point through an index array whose last entry is past the three UVs.
    LayerElementTexture* second =
        AddTextures(mesh, 1, LayerElement::AllSame, LayerElement::IndexToDirect, {t1}, {1});
    second->SetBlendMode(3);
    LayerElementUV* uvs = LayerElementUV::Create(mesh, "");
    uvs->SetMappingMode(LayerElement::ByControlPoint);
    uvs->SetReferenceMode(LayerElement::IndexToDirect);
    SetUVs(uvs->GetDirectArray(), {FbxVec2(0, 0), FbxVec2(0.5, 0.5), FbxVec2(1, 1)});
    SetInts(uvs->GetIndexArray(), {0, 1, 2, 0, 1, 2, 0, 3});
    mesh->GetLayer(1)->SetUVElement(uvs);
    // Layer 2: a direct texture element does not qualify.
    AddTextures(mesh, 2, LayerElement::AllSame, LayerElement::Direct, {t0}, {});
    // Layer 3: UVs with reference index are not written, and keep their mapping.
    AddTextures(mesh, 3, LayerElement::NoMappingInformation, LayerElement::IndexToDirect, {t0}, {});
    LayerElementUV* indexed = LayerElementUV::Create(mesh, "");
    indexed->SetMappingMode(LayerElement::ByControlPoint);
    indexed->SetReferenceMode(LayerElement::Index);
    SetInts(indexed->GetIndexArray(), {0, 0, 0, 0, 0, 0, 0, 0});
    mesh->GetLayer(3)->SetUVElement(indexed);

    const Dump dump = env.WriteAndRead().records;
    // Mesh layers 1, 2 and 3 are written with the indexes 0, 1 and 2, one lower than on the mesh.
    // Layer 2 keeps its record although its texture element does not qualify.
    EXPECT_EQ(ValuesAt(dump, "Model/GeometryLayer/LayerIndex"), (std::vector<std::string>{"0", "1", "2"}));
    // This is mesh layer 2: the record holds its index and no LayerTextureInfo.
    EXPECT_EQ(ChildrenOf(dump, "Model/GeometryLayer", 1), Names{"LayerIndex=1"});
    // The first LayerTextureInfo comes from mesh layer 1. The UV index 3 lies past the three UVs
    // and becomes 0, so the list ends in 0 0; its count is 8, one per control point.
    EXPECT_EQ(ChildrenOf(dump, "Model/GeometryLayer/LayerTextureInfo", 0),
              (Names{"TextureBlendMode=3", "TextureMode=2", "TextureIdCount=1", "TextureId=0", "UVMode=4",
                     "UVCount=3", "UV=0 0 0.5 0.5 1 1", "UVIdCount=8", "UVId=0 1 2 0 1 2 0 0"}));
    // The second LayerTextureInfo belongs to mesh layer 3, since layer 2 wrote none. No mapping
    // gives a count of 0 and an empty id list, and the skipped UVs give UVMode=0 without any UV
    // arrays.
    EXPECT_EQ(ChildrenOf(dump, "Model/GeometryLayer/LayerTextureInfo", 1),
              (Names{"TextureBlendMode=0", "TextureMode=0", "TextureIdCount=0", "TextureId=", "UVMode=0"}));
    // Writing must not change the scene: the element whose UVs were skipped still has the modes
    // set above.
    EXPECT_EQ(indexed->GetMappingMode(), LayerElement::ByControlPoint);
    EXPECT_EQ(indexed->GetReferenceMode(), LayerElement::Index);
}

// A polygon without texture on a further layer (index -1) is written -1: 0 would give it the
// geometry's first texture. Ids are positions in the geometry's texture list (T0, then T1).
TEST(Fbx5WriterGeometry, PolygonsWithoutTextureOnAFurtherLayer)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxMesh* mesh = AddCube(env.scene, "Patched");
    FbxObject* t0 = FbxFileTexture::Create(in, "T0");
    FbxObject* t1 = FbxFileTexture::Create(in, "T1");
    AddTextures(mesh, 0, LayerElement::ByPolygon, LayerElement::IndexToDirect, {t0}, {0, -1, 0, 0, -1, 0});
    AddTextures(mesh, 1, LayerElement::ByPolygon, LayerElement::IndexToDirect, {t1}, {0, -1, 0, -1, -1, 0});
    const Dump dump = env.WriteAndRead().records;
    // On layer 0 the element's only texture is also the first of the geometry, so the ids equal
    // the indexes, and -1 passes through.
    EXPECT_EQ(ValuesAt(dump, "Model/TextureId"), std::vector<std::string>{"0 -1 0 0 -1 0"});
    // T1 is entry 0 of its own element but entry 1 of the geometry's list. Each 0 therefore
    // becomes 1, while -1 stays as it is.
    EXPECT_EQ(ValuesAt(dump, "Model/GeometryLayer/LayerTextureInfo/TextureId"),
              std::vector<std::string>{"1 -1 1 -1 -1 1"});
}

TEST(Fbx5WriterGeometry, ClosedNurbsAndPatch)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxNurbs* nurbs = FbxNurbs::Create(in, "SurfShape");
    ASSERT_TRUE(nurbs->InitControlPoints(4, 1, 4, 2)); // U closed, V open
    nurbs->SetOrder(4, 4);
    // Fills the 4 by 4 grid row by row, with U running fastest: point 6 gets X = 6 % 4 = 2 and Y =
    // 6 / 4 = 1.
    for (int32_t i = 0; i < 16; ++i)
        nurbs->SetControlPointAt(FbxVec4(i % 4, i / 4, 0, 1), i);
    FbxNode* surf = FbxNode::Create(in, "Surf");
    env.scene->RootNode()->AddChild(surf);
    surf->SetNodeAttribute(nurbs);
    nurbs->CreateLayer();
    // The element has a mapping and a reference mode but no textures or indexes.
    LayerElementTexture* textures = LayerElementTexture::Create(nurbs, "");
    textures->SetMappingMode(LayerElement::ByPolygon);
    textures->SetReferenceMode(LayerElement::IndexToDirect);
    nurbs->GetLayer(0)->SetTextureElement(LayerKind::Diffuse, textures);

    FbxPatch* patch = FbxPatch::Create(in, "PatchShape");
    // Both directions get four points and type 3, which the file is expected to name BSpline.
    ASSERT_TRUE(patch->InitControlPoints(4, 3, 4, 3));
    FbxNode* patchNode = FbxNode::Create(in, "Patch");
    env.scene->RootNode()->AddChild(patchNode);
    patchNode->SetNodeAttribute(patch);

    const Dump dump = env.WriteAndRead().records;
    const Names s = ChildrenOf(dump, "Model", 0);
    EXPECT_TRUE(Has(s, "Type=Nurb"));
    EXPECT_TRUE(Has(s, "NurbVersion=101"));
    EXPECT_TRUE(Has(s, "Form=Closed Open"));
    EXPECT_TRUE(Has(s, "Dimensions=4 4"));
    EXPECT_TRUE(Has(s, "NurbOrder=4 4"));
    EXPECT_TRUE(Has(s, "Materials=0"));
    // Not a mesh: its first texture layer is a "GeometryLayer", and by-polygon does not qualify.
    EXPECT_EQ(ChildrenOf(dump, "Model/GeometryLayer", 0), Names{"LayerIndex=0"});
    const Names p = ChildrenOf(dump, "Model", 1);
    EXPECT_TRUE(Has(p, "Type=Patch"));
    EXPECT_TRUE(Has(p, "PatchVersion=100"));
    EXPECT_TRUE(Has(p, "PatchType=BSpline BSpline"));
    EXPECT_TRUE(Has(p, "Materials=0"));
}

TEST(Fbx5WriterGeometry, BlendShapeTargets)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxMesh* mesh = AddCube(env.scene, "Face");
    FbxBlendShape* blend = FbxBlendShape::Create(in, "face");
    // The chain is mesh, blend shape, channel, target. AddDeformer returns an index, so 0 is
    // already a success and only a negative value means failure.
    ASSERT_GE(mesh->AddDeformer(blend), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(in, "smile");
    ASSERT_TRUE(blend->AddBlendShapeChannel(channel));
    FbxShape* target = FbxShape::Create(in, "Smile");
    // The target has as many points as the mesh, because the two are compared point by point.
    ASSERT_TRUE(target->InitControlPoints(8));
    // Copies the mesh's points and lifts only points 2 and 5 by 0.5 in Z, so just these two may
    // turn up in the written shape.
    for (int32_t i = 0; i < 8; ++i)
        target->SetControlPointAt(mesh->GetControlPointAt(i) + FbxVec4(0, 0, i == 2 || i == 5 ? 0.5 : 0, 0), i);
    ASSERT_TRUE(channel->AddTargetShape(target));

    const Dump dump = env.WriteAndRead().records;
    EXPECT_EQ(ValuesAt(dump, "Model/Shape"), std::vector<std::string>{"Smile"});
    // The mesh has no normals: the shape still writes one zero triple per index.
    EXPECT_EQ(ChildrenOf(dump, "Model/Shape"),
              (Names{"Indexes=2 5", "Vertices=0 0 0.5 0 0 0.5", "Normals=0 0 0 0 0 0"}));
    // The zero normals belong to the Shape record alone; the model itself must not gain a Normals
    // record from them.
    EXPECT_FALSE(HasName(ChildrenOf(dump, "Model"), "Normals"));
}

TEST(Fbx5WriterGeometry, CollectChangedPoints)
{
    // Compared with b, point 0 differs only in W, point 1 in Z (3 against 4), point 2 not at all,
    // and point 3 in the sign of Y. Only 1 and 3 may be reported.
    const FbxVec4 a[] = {FbxVec4(0, 0, 0, 1), FbxVec4(1, 2, 3, 1), FbxVec4(1, 1, 1, 1), FbxVec4(5, 5, 5, 1)};
    const FbxVec4 b[] = {FbxVec4(0, 0, 0, 9), FbxVec4(1, 2, 4, 1), FbxVec4(1, 1, 1, 1), FbxVec4(5, -5, 5, 1)};
    // The list starts with an entry that is no valid point number here, so it can be told apart
    // from the results and shows whether earlier content survives.
    std::vector<int32_t> changed{7};
    Fbx5FileWriter::CollectChangedPoints(a, b, 4, changed);
    // Appends; W never counts.
    EXPECT_EQ(changed, (std::vector<int32_t>{7, 1, 3}));
}

} // namespace
