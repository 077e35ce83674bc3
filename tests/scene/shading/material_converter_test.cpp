/*
 * Checks the conversion between two ways of attaching textures to a mesh: texture elements on the
 * geometry's layers, and connections to material properties. ConvertScene and ConvertNode go from
 * layers to connections, replacing materials by textured clones, while ConvertSceneToLayers goes
 * the other way. The fixture builds small scenes from triangle meshes, index-to-direct elements
 * and named textures, then reads back arrays, connections and live objects. Both directions check
 * a node before changing it, and a refused node does not stop the rest of the scene. Several tests
 * also count live objects, because replaced or duplicate materials must not stay behind.
 */
#include "scene/shading/material_converter.h"

#include "object/object_filter.h"
#include "object/startup_values.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"
#include "shading_fixture.h"

#include <string>
#include <vector>

namespace {

class MaterialConverterTest : public ShadingTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the scene is created in manager_.
        ShadingTest::SetUp();
        scene_ = FbxScene::Create(manager_, "scene");
    }

    // A mesh of triangles on a node under the root.
    FbxNode* MeshNode(const char* name, int32_t polygons, FbxMesh** meshOut = nullptr)
    {
        FbxMesh* mesh = FbxMesh::Create(scene_, (std::string(name) + "Mesh").c_str());
        // All the triangles reuse the same three control points. The tests depend on how many
        // polygons there are, not on their shape.
        mesh->InitControlPoints(3);
        for (int32_t p = 0; p < polygons; ++p) {
            mesh->BeginPolygon();
            for (int32_t v = 0; v < 3; ++v)
                mesh->AddPolygon(v);
            mesh->EndPolygon();
        }
        FbxNode* node = FbxNode::Create(scene_, name);
        node->SetNodeAttribute(mesh);
        scene_->RootNode()->AddChild(node);
        if (meshOut)
            *meshOut = mesh;
        return node;
    }

    // Fills the gap below the index as well: asking for layer 1 of a mesh without layers creates
    // layers 0 and 1.
    static Layer* LayerAt(FbxGeometry* geometry, int32_t index)
    {
        while (geometry->GetLayerCount() <= index)
            geometry->CreateLayer();
        return geometry->GetLayer(index);
    }

    // Index-to-direct material element on a layer: all-same with one index, or by polygon.
    static LayerElementMaterial* MaterialElement(FbxGeometry* geometry, int32_t layer, std::vector<int32_t> indices,
                                                 bool byPolygon = false)
    {
        LayerElementMaterial* element = LayerElementMaterial::Create(geometry, "");
        // The mapping is the caller's choice and is not derived from the number of indices. This
        // lets a refusal case build a by-polygon element with one index for two polygons.
        element->SetMappingMode(byPolygon ? LayerElement::ByPolygon : LayerElement::AllSame);
        element->SetReferenceMode(LayerElement::IndexToDirect);
        for (int32_t& i : indices)
            element->GetIndexArray()->Add(&i, FbxValueType::Integer);
        LayerAt(geometry, layer)->SetMaterialElement(element);
        return element;
    }

    // Unlike MaterialElement, this picks the mapping from the index count: one index means
    // all-same, more than one means by polygon. A single-index by-polygon texture element
    // therefore can't be built with it.
    static LayerElementTexture* TextureElement(FbxGeometry* geometry, int32_t layer, int32_t channel,
                                               std::vector<FbxTexture*> textures, std::vector<int32_t> indices,
                                               int32_t blend = 0)
    {
        LayerElementTexture* element = LayerElementTexture::Create(geometry, "");
        element->SetMappingMode(indices.size() > 1 ? LayerElement::ByPolygon : LayerElement::AllSame);
        element->SetReferenceMode(LayerElement::IndexToDirect);
        element->SetBlendMode(blend);
        for (FbxTexture* t : textures) {
            // Add takes the address of the value, so the pointer is first converted to FbxObject*,
            // the type that Direct() reads back.
            FbxObject* object = t;
            element->GetDirectArray()->Add(&object, FbxValueType::Reference);
        }
        for (int32_t& i : indices)
            element->GetIndexArray()->Add(&i, FbxValueType::Integer);
        LayerAt(geometry, layer)->SetTextureElement(channel, element);
        return element;
    }

    static LayerElementUV* UVElement(FbxGeometry* geometry, int32_t layer, const char* name,
                                      int32_t channel = LayerKind::Diffuse)
    {
        LayerElementUV* uv = LayerElementUV::Create(geometry, name);
        // One value for each of the three control points that MeshNode creates, so the mapping and
        // the array length agree.
        uv->SetMappingMode(LayerElement::ByControlPoint);
        uv->SetReferenceMode(LayerElement::Direct);
        for (int i = 0; i < 3; ++i) {
            FbxDouble2 value{{double(i), 0.5}};
            uv->GetDirectArray()->Add(&value, FbxValueType::Vector2);
        }
        LayerAt(geometry, layer)->SetUVElement(uv, channel);
        return uv;
    }

    FbxFileTexture* Texture(const char* name)
    {
        FbxFileTexture* texture = FbxFileTexture::Create(scene_, name);
        // Each name gives its own path, "wood" becoming "/images/wood.png". File textures compare
        // by file name, so differently named ones stay unequal.
        texture->SetFileName((std::string("/images/") + name + ".png").c_str());
        return texture;
    }

    static std::vector<int32_t> Indices(LayerElement* element)
    {
        std::vector<int32_t> out;
        FbxLayerDataArray* array = element->GetIndexArray();
        for (int32_t i = 0; i < array->GetCount(); ++i)
            out.push_back(array->ValueAt<int32_t>(i));
        return out;
    }

    static std::vector<FbxObject*> Direct(LayerElement* element)
    {
        std::vector<FbxObject*> out;
        FbxLayerDataArray* array = element->GetDirectArray();
        for (int32_t i = 0; i < array->GetCount(); ++i)
            out.push_back(array->ValueAt<FbxObject*>(i));
        return out;
    }

    // Reads the sources without a filter, so a leftover connection of any class shows up in the
    // comparison and not just the expected textures.
    static std::vector<FbxObject*> Sources(const FbxPropertyRef& property)
    {
        std::vector<FbxObject*> out;
        for (int32_t i = 0; i < property.SourceObjectCountUnfiltered(); ++i)
            out.push_back(property.SourceObjectAtUnfiltered(i));
        return out;
    }

    // Sums over all layers and channels, so zero means that no texture element is left anywhere on
    // the geometry.
    static int32_t TextureElementCount(FbxGeometry* geometry)
    {
        int32_t count = 0;
        for (int32_t l = 0; l < geometry->GetLayerCount(); ++l)
            for (int32_t c = LayerKind::FirstChannel; c <= LayerKind::LastChannel; ++c)
                count += geometry->GetLayer(l)->GetTextureElement(c) != nullptr;
        return count;
    }

    // Live objects of the manager: what was disposed of is no longer listed.
    int32_t ObjectsNamed(const char* name, const FbxClassId& classId)
    {
        int32_t count = 0;
        for (int32_t i = 0; i < manager_->ObjectCount(); ++i) {
            FbxObject* o = manager_->ObjectAt(i);
            // The list may hold null entries, so the pointer is tested before its class and name.
            count += o && o->RuntimeIsA(classId) && std::string(o->Name()) == name;
        }
        return count;
    }

    FbxScene* scene_ = nullptr;
};

TEST_F(MaterialConverterTest, ChannelTableAndBlendCodes)
{
    const char* expected[] = {"DiffuseColor",     "DiffuseFactor",      "EmissiveColor",   "EmissiveFactor",
                              "AmbientColor",     "AmbientFactor",      "SpecularColor",   "SpecularFactor",
                              "ShininessExponent", "NormalMap",         "Bump",            "TransparentColor",
                              "TransparencyFactor", "ReflectionColor",  "ReflectionFactor", "DisplacementColor",
                              "VectorDisplacementColor"};
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager_, "p");
    for (int32_t c = LayerKind::FirstChannel; c <= LayerKind::LastChannel; ++c) {
        // The table is written in channel order, so the offset from FirstChannel is its index.
        // Adding or moving a channel means changing the table too, or the loop compares the wrong
        // names or runs past its end.
        EXPECT_STREQ(MaterialConverter::ChannelName(c), expected[c - LayerKind::FirstChannel]);
        EXPECT_TRUE(phong->FindProperty(MaterialConverter::ChannelName(c)).IsValid());
    }
    // Numbers outside the channel range give null, so a caller has to test the result before using
    // it as a property name.
    EXPECT_EQ(MaterialConverter::ChannelName(13), nullptr);
    EXPECT_EQ(MaterialConverter::ChannelName(31), nullptr);

    // Codes from 0 to 30 pass through unchanged; the values just outside, 31 and -1, become 5, the
    // mode a new layer of a layered texture starts with.
    const std::pair<int32_t, int32_t> codes[] = {{0, 0}, {4, 4}, {5, 5}, {6, 6}, {30, 30}, {31, 5}, {-1, 5}};
    for (const auto& [in, out] : codes)
        EXPECT_EQ(MaterialConverter::MoveBlendCode(in), out) << in;
}

TEST_F(MaterialConverterTest, DiffuseTextureMovesOntoAClone)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 2, &mesh);
    FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(scene_, "Skin");
    // Set so that the check after the conversion can tell whether the clone took over the property
    // values of its material.
    lambert->DiffuseFactor.Set(0.5);
    node->AddMaterial(lambert);
    FbxFileTexture* wood = Texture("wood");
    // The texture also hangs on the node itself. The conversion must remove this link once the
    // material carries the texture.
    node->RootProperty().LinkSource(wood);
    LayerElementMaterial* materials = MaterialElement(mesh, 0, {0});
    TextureElement(mesh, 0, LayerKind::Diffuse, {wood}, {0});

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));

    ASSERT_EQ(node->GetMaterialCount(), 1);
    FbxSurfaceMaterial* converted = node->GetMaterial(0);
    ASSERT_TRUE(converted && converted->Is<FbxSurfaceLambert>());
    EXPECT_EQ(static_cast<FbxSurfaceLambert*>(converted)->DiffuseFactor.Get(), 0.5);
    EXPECT_EQ(Sources(converted->FindProperty("DiffuseColor")), std::vector<FbxObject*>{wood});
    // The element object itself is kept. The clone takes slot 0, so its index 0 still points to
    // the right material.
    EXPECT_EQ(mesh->GetLayer(0)->GetMaterialElement(), materials);
    EXPECT_EQ(Indices(materials), std::vector<int32_t>{0});
    EXPECT_EQ(TextureElementCount(mesh), 0);
    EXPECT_FALSE(node->RootProperty().IsLinkedSource(wood));
    // The model material was used by this node only: it is gone, the clone is the only "Skin".
    EXPECT_EQ(converted->GetScene(), scene_);
    EXPECT_EQ(ObjectsNamed("Skin", FbxSurfaceMaterial::ClassId), 1);
    EXPECT_EQ(scene_->MaterialByName("Skin"), converted);
}

TEST_F(MaterialConverterTest, StackedLayersMakeOneLayeredTexture)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 1, &mesh);
    node->AddMaterial(FbxSurfacePhong::Create(scene_, "m"));
    FbxFileTexture* lower = Texture("lower");
    FbxFileTexture* upper = Texture("upper");
    MaterialElement(mesh, 0, {0});
    // Layer order decides the order of the sources: layer 0 gives source 0 and layer 1 gives
    // source 1. Blend mode 2 is kept, while the 40 on the upper layer is out of range and arrives
    // as 5.
    TextureElement(mesh, 0, LayerKind::Diffuse, {lower}, {0}, 2);
    TextureElement(mesh, 1, LayerKind::Diffuse, {upper}, {0}, 40);

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));
    ASSERT_EQ(node->GetMaterialCount(), 1);
    std::vector<FbxObject*> sources = Sources(node->GetMaterial(0)->FindProperty("DiffuseColor"));
    ASSERT_EQ(sources.size(), 1u);
    ASSERT_TRUE(sources[0]->Is<FbxLayeredTexture>());
    FbxLayeredTexture* layered = static_cast<FbxLayeredTexture*>(sources[0]);
    // The number has to start at 0 for this converter. A process-wide counter would make the name
    // depend on the tests that ran before.
    EXPECT_STREQ(layered->Name(), "NewLayeredTexture0");
    ASSERT_EQ(layered->GetSourceTextureCount(), 2);
    EXPECT_EQ(layered->GetSourceTexture(0), lower);
    EXPECT_EQ(layered->GetSourceTexture(1), upper);
    int32_t mode = -1;
    EXPECT_TRUE(layered->GetTextureBlendMode(0, mode));
    EXPECT_EQ(mode, 2);
    EXPECT_TRUE(layered->GetTextureBlendMode(1, mode));
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(TextureElementCount(mesh), 0);
}

TEST_F(MaterialConverterTest, EqualRecordsShareMaterialsAndLayeredTextures)
{
    // Both nodes use this one material with the same textures on the same channels. Their
    // conversion records are therefore equal and must end in one converted material, not one for
    // each node.
    FbxSurfacePhong* shared = FbxSurfacePhong::Create(scene_, "shared");
    FbxFileTexture* a = Texture("a");
    FbxFileTexture* b = Texture("b");
    std::vector<FbxNode*> nodes;
    for (const char* name : {"First", "Second"}) {
        FbxMesh* mesh = nullptr;
        FbxNode* node = MeshNode(name, 1, &mesh);
        node->AddMaterial(shared);
        MaterialElement(mesh, 0, {0});
        TextureElement(mesh, 0, LayerKind::Diffuse, {a}, {0});
        TextureElement(mesh, 1, LayerKind::Diffuse, {b}, {0});
        // This channel has a texture on one layer only, so b is connected directly; the diffuse
        // channel has two and needs a layered texture.
        TextureElement(mesh, 0, LayerKind::Specular, {b}, {0});
        nodes.push_back(node);
    }
    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));
    ASSERT_EQ(nodes[0]->GetMaterialCount(), 1);
    ASSERT_EQ(nodes[1]->GetMaterialCount(), 1);
    FbxSurfaceMaterial* converted = nodes[0]->GetMaterial(0);
    EXPECT_EQ(nodes[1]->GetMaterial(0), converted);
    EXPECT_EQ(Sources(converted->FindProperty("SpecularColor")), std::vector<FbxObject*>{b});
    std::vector<FbxObject*> diffuse = Sources(converted->FindProperty("DiffuseColor"));
    ASSERT_EQ(diffuse.size(), 1u);
    EXPECT_TRUE(diffuse[0]->Is<FbxLayeredTexture>());
    // The second node's layered texture equalled the first one's and was not kept.
    EXPECT_EQ(diffuse[0]->GetScene(), scene_);
    // Either of the two names may be the one that survives, so the test adds both counts and asks
    // for one in total.
    EXPECT_EQ(ObjectsNamed("NewLayeredTexture0", FbxLayeredTexture::ClassId) +
                  ObjectsNamed("NewLayeredTexture1", FbxLayeredTexture::ClassId),
              1);
}

TEST_F(MaterialConverterTest, TexturedMeshWithoutMaterialsGetsAPhong)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 1, &mesh);
    FbxFileTexture* wood = Texture("wood");
    // The mesh has neither a material nor a material element. The converter has to make both,
    // naming the material after the node: "Body" plus "Mat".
    TextureElement(mesh, 0, LayerKind::Diffuse, {wood}, {0});
    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));
    ASSERT_EQ(node->GetMaterialCount(), 1);
    FbxSurfaceMaterial* material = node->GetMaterial(0);
    EXPECT_STREQ(material->Name(), "BodyMat");
    EXPECT_TRUE(material->Is<FbxSurfacePhong>());
    // The node's material is the scene's; no second one stays behind in the manager.
    EXPECT_EQ(material->GetScene(), scene_);
    EXPECT_EQ(ObjectsNamed("BodyMat", FbxSurfaceMaterial::ClassId), 1);
    EXPECT_EQ(Sources(material->FindProperty("DiffuseColor")), std::vector<FbxObject*>{wood});
    ASSERT_NE(mesh->GetLayer(0)->GetMaterialElement(), nullptr);
    EXPECT_EQ(Indices(mesh->GetLayer(0)->GetMaterialElement()), std::vector<int32_t>{0});
}

TEST_F(MaterialConverterTest, MinusOneUsesTheDefaultMaterial)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 3, &mesh);
    node->AddMaterial(FbxSurfaceLambert::Create(scene_, "zero"));
    node->AddMaterial(FbxSurfaceLambert::Create(scene_, "one"));
    FbxFileTexture* wood = Texture("wood");
    // Polygons 0 and 2 use material 1, and polygon 1 has no material. The wood texture below is
    // all-same, so it covers polygon 1 as well, and the default material gets a textured clone
    // during the conversion.
    LayerElementMaterial* materials = MaterialElement(mesh, 0, {1, -1, 1}, true);
    TextureElement(mesh, 0, LayerKind::Diffuse, {wood}, {0});

    {
        // The inner scope destroys the converter before the checks below, as the default material
        // is still available from it until then.
        MaterialConverter converter(manager_);
        ASSERT_TRUE(converter.ConvertScene(scene_));
        ASSERT_NE(converter.GetDefaultMaterial(), nullptr);
        EXPECT_STREQ(converter.GetDefaultMaterial()->Name(), "DefaultMaterial");
    }
    // Only material 1 is used: its clone takes its slot, material 0 keeps its own, so the
    // indices stay; -1 stays. Nothing uses the default material (or its textured clone)
    // afterwards: neither outlives the converter.
    ASSERT_EQ(node->GetMaterialCount(), 2);
    EXPECT_STREQ(node->GetMaterial(0)->Name(), "zero");
    EXPECT_STREQ(node->GetMaterial(1)->Name(), "one");
    EXPECT_EQ(Sources(node->GetMaterial(1)->FindProperty("DiffuseColor")), std::vector<FbxObject*>{wood});
    EXPECT_EQ(Indices(materials), (std::vector<int32_t>{1, -1, 1}));
    EXPECT_EQ(ObjectsNamed("DefaultMaterial", FbxSurfaceMaterial::ClassId), 0);
}

TEST_F(MaterialConverterTest, CloneTakesTheAnimationOfItsMaterial)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 1, &mesh);
    FbxSurfaceLambert* clay = FbxSurfaceLambert::Create(scene_, "clay");
    node->AddMaterial(clay);
    MaterialElement(mesh, 0, {0});
    TextureElement(mesh, 0, LayerKind::Diffuse, {Texture("wood")}, {0});
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "base");
    stack->AddMember(layer);
    (void)clay->DiffuseColor.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    // Passing true creates the curve node if the layer has none yet. The later call on the clone
    // leaves it out, so that one can only find an existing node.
    FbxAnimCurveNode* curveNode = clay->DiffuseColor.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));
    ASSERT_EQ(node->GetMaterialCount(), 1);
    FbxSurfaceMaterial* clone = node->GetMaterial(0);
    EXPECT_STREQ(clone->Name(), "clay");
    // The material the clone was made from is gone; its curve node animates the clone.
    EXPECT_EQ(ObjectsNamed("clay", FbxSurfaceMaterial::ClassId), 1);
    EXPECT_EQ(clone->FindProperty("DiffuseColor").GetCurveNode(layer), curveNode);
    // Exactly one destination shows that the animation was moved. A second one would mean that the
    // curve node still drives the old material as well.
    ASSERT_EQ(curveNode->RootProperty().DestinationPropertyCount(), 1);
    EXPECT_EQ(curveNode->RootProperty().DestinationPropertyAt(0).GetOwner(), clone);
}

TEST_F(MaterialConverterTest, PerPolygonTexturesMakeOneMaterialEach)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 3, &mesh);
    node->AddMaterial(FbxSurfaceLambert::Create(scene_, "zero"));
    node->AddMaterial(FbxSurfaceLambert::Create(scene_, "one"));
    FbxFileTexture* wood = Texture("wood");
    // With the texture indices {-1, 0} the polygons pair up as zero without texture, one with
    // wood, and zero without texture again. That makes two distinct records for three polygons, so
    // two materials result and the indices remain {0, 1, 0}.
    LayerElementMaterial* materials = MaterialElement(mesh, 0, {0, 1, 0}, true);
    // The texture element is shorter than the polygons: the missing index means no texture.
    TextureElement(mesh, 0, LayerKind::Diffuse, {wood}, {-1, 0});

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));
    ASSERT_EQ(node->GetMaterialCount(), 2);
    EXPECT_TRUE(Sources(node->GetMaterial(0)->FindProperty("DiffuseColor")).empty());
    EXPECT_EQ(Sources(node->GetMaterial(1)->FindProperty("DiffuseColor")), std::vector<FbxObject*>{wood});
    EXPECT_EQ(Indices(materials), (std::vector<int32_t>{0, 1, 0}));
}

TEST_F(MaterialConverterTest, NoMaterialOutlivesTheConversionUnused)
{
    // One slot over polygons with different textures: one clone per texture, one slot to fill.
    // A textured mesh without materials: its made Phong is replaced by a clone.
    FbxMesh* slotted = nullptr;
    FbxNode* slottedNode = MeshNode("Slotted", 2, &slotted);
    slottedNode->AddMaterial(FbxSurfaceLambert::Create(scene_, "only"));
    MaterialElement(slotted, 0, {0, 0}, true);
    // Both polygons use material 0 but different textures, giving the pairs (only, wood) and
    // (only, stone).
    TextureElement(slotted, 0, LayerKind::Diffuse, {Texture("wood"), Texture("stone")}, {0, 1});
    FbxMesh* bare = nullptr;
    MeshNode("Bare", 1, &bare);
    TextureElement(bare, 0, LayerKind::Diffuse, {Texture("clay")}, {0});

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));
    ASSERT_EQ(slottedNode->GetMaterialCount(), 1);
    // The converter still exists during this count, so unused materials must be gone when
    // ConvertScene returns and not merely when the converter is destroyed.
    int32_t live = 0;
    for (int32_t i = 0; i < manager_->ObjectCount(); ++i) {
        FbxObject* o = manager_->ObjectAt(i);
        if (!o || !o->Is<FbxSurfaceMaterial>())
            continue;
        ++live;
        // A material in use is connected to its node as a source, so the node is found among the
        // destinations of the material's root property.
        EXPECT_GT(o->RootProperty().DestinationObjectCount(FbxObjectFilter::ByClass(FbxNode::ClassId)), 0)
            << o->Name() << " is used by no node";
    }
    // One material for the node "Slotted" and one for "Bare".
    EXPECT_EQ(live, 2);
}

TEST_F(MaterialConverterTest, CheckRefusesMisplacedMaterialElements)
{
    // The build member is a plain function pointer, so the lambdas in the table can't capture
    // anything; they get the mesh and the texture as arguments.
    struct Case {
        const char* what;
        void (*build)(FbxMesh* mesh, FbxTexture* texture);
        bool converts;
    };
    // Each case starts from a node with two polygons and one material. That makes material index 1
    // too large and a by-polygon element with one index too short. A mesh without layers has
    // nothing to convert and counts as success.
    const Case cases[] = {
        {"no layers", [](FbxMesh* mesh, FbxTexture*) { mesh->ClearLayers(); }, true},
        {"layer without material element", [](FbxMesh* mesh, FbxTexture*) { UVElement(mesh, 0, "uv"); }, false},
        {"material element on layer 1",
         [](FbxMesh* mesh, FbxTexture*) {
             MaterialElement(mesh, 0, {0});
             // A material element is accepted on layer 0 only; the valid one there does not make
             // up for this one.
             MaterialElement(mesh, 1, {0});
         },
         false},
        {"index beyond the materials", [](FbxMesh* mesh, FbxTexture*) { MaterialElement(mesh, 0, {1}); }, false},
        {"too few polygon indices", [](FbxMesh* mesh, FbxTexture*) { MaterialElement(mesh, 0, {0}, true); }, false},
        {"texture index beyond its textures",
         [](FbxMesh* mesh, FbxTexture* texture) {
             MaterialElement(mesh, 0, {0});
             // The element holds one texture, so index 0 is the only one that names a texture.
             TextureElement(mesh, 0, LayerKind::Diffuse, {texture}, {1});
         },
         false},
        {"negative texture index",
         [](FbxMesh* mesh, FbxTexture* texture) {
             MaterialElement(mesh, 0, {0});
             // Of the negative values, -1 means no texture and is accepted elsewhere; -2 has no
             // meaning and is refused.
             TextureElement(mesh, 0, LayerKind::Bump, {texture}, {-2});
         },
         false},
        {"direct texture element",
         [](FbxMesh* mesh, FbxTexture* texture) {
             MaterialElement(mesh, 0, {0});
             // The mode is changed after the element has been filled, so the reference mode is the
             // only thing wrong with it.
             TextureElement(mesh, 0, LayerKind::Diffuse, {texture}, {0})->SetReferenceMode(LayerElement::Direct);
         },
         false},
        {"plain material element", [](FbxMesh* mesh, FbxTexture*) { MaterialElement(mesh, 0, {0}); }, true},
    };
    // Nodes from earlier cases stay in the scene, but ConvertNode works on the node it is given,
    // and a new converter keeps no results from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbxMesh* mesh = nullptr;
        FbxNode* node = MeshNode("n", 2, &mesh);
        node->AddMaterial(FbxSurfaceLambert::Create(scene_, "m"));
        c.build(mesh, Texture("t"));
        MaterialConverter converter(manager_);
        EXPECT_EQ(converter.ConvertNode(node), c.converts);
    }
    MaterialConverter converter(manager_);
    EXPECT_FALSE(converter.ConvertNode(nullptr));
    // A node without an attribute has no geometry to convert and is refused, just like a null
    // node.
    EXPECT_FALSE(converter.ConvertNode(FbxNode::Create(scene_, "empty")));
}

TEST_F(MaterialConverterTest, RefusingNodeFailsTheSceneButOthersConvert)
{
    FbxMesh* bad = nullptr;
    FbxNode* badNode = MeshNode("Bad", 1, &bad);
    badNode->AddMaterial(FbxSurfaceLambert::Create(scene_, "m"));
    FbxFileTexture* wood = Texture("wood");
    MaterialElement(bad, 0, {0});
    // The second material element, on layer 1, is what makes the check refuse this node.
    MaterialElement(bad, 1, {0});
    TextureElement(bad, 0, LayerKind::Diffuse, {wood}, {0});
    FbxMesh* good = nullptr;
    FbxNode* goodNode = MeshNode("Good", 1, &good);
    TextureElement(good, 0, LayerKind::Diffuse, {wood}, {0});

    MaterialConverter converter(manager_);
    // The result is false as soon as one node refuses, so false does not mean that nothing was
    // converted. Callers can't treat it as an unchanged scene.
    EXPECT_FALSE(converter.ConvertScene(scene_));
    // The refused node still has its texture element, as the check runs before anything on the
    // node is changed.
    EXPECT_EQ(TextureElementCount(bad), 1);
    EXPECT_EQ(TextureElementCount(good), 0);
    ASSERT_EQ(goodNode->GetMaterialCount(), 1);
    EXPECT_STREQ(goodNode->GetMaterial(0)->Name(), "GoodMat");
}

TEST_F(MaterialConverterTest, UVSetsAreNamedAndMovedToTheDiffuseChannel)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 1, &mesh);
    node->AddMaterial(FbxSurfaceLambert::Create(scene_, "m"));
    FbxFileTexture* wood = Texture("wood");
    FbxFileTexture* bump = Texture("bump");
    MaterialElement(mesh, 0, {0});
    // Empty names are filled in layer order with a running number. The set named "kept" uses up no
    // number, so the next unnamed one becomes UVSet1.
    LayerElementUV* first = UVElement(mesh, 0, "");
    LayerElementUV* named = UVElement(mesh, 1, "kept");
    LayerElementUV* second = UVElement(mesh, 1, "", LayerKind::Bump);
    TextureElement(mesh, 0, LayerKind::Diffuse, {wood}, {0});
    TextureElement(mesh, 1, LayerKind::Bump, {bump}, {0});

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertScene(scene_));
    EXPECT_STREQ(first->GetName(), "UVSet0");
    EXPECT_STREQ(second->GetName(), "UVSet1");
    // Each texture is given the name of the UV set on its own layer and channel. This link by name
    // is what still ties them together after the UV set has moved to another layer.
    EXPECT_STREQ(wood->UVSet.Get().CStr(), "UVSet0");
    EXPECT_STREQ(bump->UVSet.Get().CStr(), "UVSet1");
    // Layer 1 already had a diffuse UV set: the bump one moved to a new layer.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    EXPECT_EQ(mesh->GetLayer(1)->GetUVElement(LayerKind::Diffuse), named);
    EXPECT_EQ(mesh->GetLayer(1)->GetUVElement(LayerKind::Bump), nullptr);
    EXPECT_EQ(mesh->GetLayer(2)->GetUVElement(LayerKind::Diffuse), second);
}

// --- Connections to layer elements --------------------------------------------------------------

TEST_F(MaterialConverterTest, ToLayersGivesTheTextureAnElement)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 2, &mesh);
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene_, "m");
    node->AddMaterial(phong);
    FbxFileTexture* wood = Texture("wood");
    // The UV set is found by name, so this has to match the name of the UV element created below.
    wood->UVSet.Set(FbxText("map"));
    phong->DiffuseColor.LinkSource(wood);
    MaterialElement(mesh, 0, {0, 0}, true);
    LayerElementUV* uv = UVElement(mesh, 0, "map");

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertSceneToLayers(scene_));
    LayerElementTexture* element = mesh->GetLayer(0)->GetTextureElement(LayerKind::Diffuse);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Direct(element), std::vector<FbxObject*>{wood});
    // There is one index for each of the two polygons, because the texture element takes over the
    // by-polygon mapping of the material element. Both polygons use the same material, so both
    // point to texture 0.
    EXPECT_EQ(Indices(element), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(element->GetMappingMode(), LayerElement::ByPolygon);
    // A texture connected on its own brings no blend mode with it, so the element gets 5.
    EXPECT_EQ(element->GetBlendMode(), 5);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVElement(LayerKind::Diffuse), uv);
    EXPECT_EQ(mesh->GetLayerCount(), 1);
    // Textures leave the materials; the material element lists the node's materials.
    EXPECT_TRUE(Sources(phong->DiffuseColor).empty());
    EXPECT_EQ(Direct(mesh->GetLayer(0)->GetMaterialElement()), std::vector<FbxObject*>{phong});
}

TEST_F(MaterialConverterTest, ToLayersSpreadsALayeredTextureOverLayers)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 1, &mesh);
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene_, "m");
    node->AddMaterial(phong);
    FbxFileTexture* lower = Texture("lower");
    FbxFileTexture* upper = Texture("upper");
    FbxLayeredTexture* layered = FbxLayeredTexture::Create(scene_, "stack");
    layered->RootProperty().LinkSource(lower);
    layered->RootProperty().LinkSource(upper);
    layered->SetTextureBlendMode(0, 3);
    // Mode 31 is accepted by the layered texture but is outside the range that layers take, so it
    // arrives as 5 while the 3 is kept.
    layered->SetTextureBlendMode(1, 31);
    phong->DiffuseColor.LinkSource(layered);
    MaterialElement(mesh, 0, {0});

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertSceneToLayers(scene_));
    // The material element created only layer 0. The second texture needs the same channel, and a
    // layer holds one texture element per channel, so the converter adds layer 1.
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    LayerElementTexture* first = mesh->GetLayer(0)->GetTextureElement(LayerKind::Diffuse);
    LayerElementTexture* second = mesh->GetLayer(1)->GetTextureElement(LayerKind::Diffuse);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Direct(first), std::vector<FbxObject*>{lower});
    EXPECT_EQ(Direct(second), std::vector<FbxObject*>{upper});
    EXPECT_EQ(first->GetBlendMode(), 3);
    EXPECT_EQ(second->GetBlendMode(), 5);
    // The mapping again follows the material element, which is all-same here, so one index is
    // enough for the whole mesh.
    EXPECT_EQ(first->GetMappingMode(), LayerElement::AllSame);
    EXPECT_EQ(Indices(second), std::vector<int32_t>{0});
    EXPECT_TRUE(Sources(phong->DiffuseColor).empty());
}

TEST_F(MaterialConverterTest, ToLayersCopiesAUVSetNeededTwice)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 1, &mesh);
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene_, "m");
    node->AddMaterial(phong);
    FbxFileTexture* wood = Texture("wood");
    wood->UVSet.Set(FbxText("map"));
    phong->DiffuseColor.LinkSource(wood);
    // Both channels want the set "map", but the element can't serve as the UV set of two channels.
    // The first channel takes the original and the second gets a copy.
    phong->SpecularColor.LinkSource(wood);
    MaterialElement(mesh, 0, {0});
    LayerElementUV* uv = UVElement(mesh, 0, "map");

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertSceneToLayers(scene_));
    Layer* layer = mesh->GetLayer(0);
    EXPECT_EQ(layer->GetUVElement(LayerKind::Diffuse), uv);
    LayerElementUV* copy = layer->GetUVElement(LayerKind::Specular);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, uv);
    // The copy keeps the name, because the texture refers to its UV set by name and has a single
    // UVSet property for both channels.
    EXPECT_STREQ(copy->GetName(), "map");
    EXPECT_EQ(copy->GetDirectArray()->GetCount(), 3);
    EXPECT_EQ(copy->GetReferenceMode(), uv->GetReferenceMode());
    EXPECT_NE(layer->GetTextureElement(LayerKind::Specular), nullptr);
}

TEST_F(MaterialConverterTest, ToLayersLeavesExistingTextureElements)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 1, &mesh);
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene_, "m");
    node->AddMaterial(phong);
    FbxFileTexture* wood = Texture("wood");
    phong->AmbientColor.LinkSource(wood);
    MaterialElement(mesh, 0, {0});
    // A mesh that already has a texture element counts as being in layer form. The converter adds
    // no further elements to it, so the count stays at one.
    LayerElementTexture* existing = TextureElement(mesh, 0, LayerKind::Diffuse, {wood}, {0});

    MaterialConverter converter(manager_);
    ASSERT_TRUE(converter.ConvertSceneToLayers(scene_));
    EXPECT_EQ(TextureElementCount(mesh), 1);
    EXPECT_EQ(mesh->GetLayer(0)->GetTextureElement(LayerKind::Diffuse), existing);
    EXPECT_TRUE(Sources(phong->AmbientColor).empty());
}

TEST_F(MaterialConverterTest, ToLayersKeepsTheTexturesLayersCannotCarry)
{
    // Body: every polygon on "used"; "unused" has no polygon. Odd: a material element on layer
    // 1 fails the check, so the node keeps its connection form.
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 2, &mesh);
    FbxSurfacePhong* used = FbxSurfacePhong::Create(scene_, "used");
    FbxSurfacePhong* unused = FbxSurfacePhong::Create(scene_, "unused");
    node->AddMaterial(used);
    node->AddMaterial(unused);
    FbxFileTexture* wood = Texture("wood");
    FbxFileTexture* stone = Texture("stone");
    FbxFileTexture* gloss = Texture("gloss");
    used->DiffuseColor.LinkSource(wood);
    unused->DiffuseColor.LinkSource(stone);
    // The material "unused" has no polygon, so no index could refer to its textures. They have to
    // stay connected to the material or they would be lost.
    unused->ShininessExponent.LinkSource(gloss);
    MaterialElement(mesh, 0, {0, 0}, true);
    FbxMesh* oddMesh = nullptr;
    FbxNode* odd = MeshNode("Odd", 1, &oddMesh);
    FbxSurfacePhong* kept = FbxSurfacePhong::Create(scene_, "kept");
    odd->AddMaterial(kept);
    FbxFileTexture* clay = Texture("clay");
    kept->DiffuseColor.LinkSource(clay);
    MaterialElement(oddMesh, 0, {0});
    MaterialElement(oddMesh, 1, {0});

    MaterialConverter converter(manager_);
    // False because of "Odd" alone; the checks below show that "Body" was still converted.
    EXPECT_FALSE(converter.ConvertSceneToLayers(scene_));
    LayerElementTexture* element = mesh->GetLayer(0)->GetTextureElement(LayerKind::Diffuse);
    ASSERT_NE(element, nullptr);
    // The stone texture is not listed, since the element collects textures from materials that
    // polygons use.
    EXPECT_EQ(Direct(element), std::vector<FbxObject*>{wood});
    EXPECT_EQ(TextureElementCount(mesh), 1);
    EXPECT_TRUE(Sources(used->DiffuseColor).empty());
    EXPECT_EQ(Sources(unused->DiffuseColor), std::vector<FbxObject*>{stone});
    EXPECT_EQ(Sources(unused->ShininessExponent), std::vector<FbxObject*>{gloss});
    // The list follows the node's slots and so includes the unused material. Leaving it out would
    // shift the slots that the polygon indices refer to.
    EXPECT_EQ(Direct(mesh->GetLayer(0)->GetMaterialElement()), (std::vector<FbxObject*>{used, unused}));
    EXPECT_EQ(Sources(kept->DiffuseColor), std::vector<FbxObject*>{clay});
}

TEST_F(MaterialConverterTest, RoundTripRestoresTheConnections)
{
    FbxMesh* mesh = nullptr;
    FbxNode* node = MeshNode("Body", 2, &mesh);
    FbxSurfacePhong* red = FbxSurfacePhong::Create(scene_, "red");
    FbxSurfacePhong* blue = FbxSurfacePhong::Create(scene_, "blue");
    node->AddMaterial(red);
    node->AddMaterial(blue);
    FbxFileTexture* wood = Texture("wood");
    red->DiffuseColor.LinkSource(wood);
    LayerElementMaterial* materials = MaterialElement(mesh, 0, {1, 0}, true);
    // A new file texture has the UV set name "default", so the texture finds this element without
    // setting its name.
    UVElement(mesh, 0, "default");

    MaterialConverter toLayers(manager_);
    ASSERT_TRUE(toLayers.ConvertSceneToLayers(scene_));
    // Polygon 0 uses blue, which has no texture, and gets -1. Polygon 1 uses red, whose wood
    // texture is entry 0 of the element.
    EXPECT_EQ(Indices(mesh->GetLayer(0)->GetTextureElement(LayerKind::Diffuse)), (std::vector<int32_t>{-1, 0}));

    // A second converter does the way back, so it has to rebuild the connections from the layers
    // alone, without any state from the first.
    MaterialConverter back(manager_);
    ASSERT_TRUE(back.ConvertScene(scene_));
    ASSERT_EQ(node->GetMaterialCount(), 2);
    EXPECT_STREQ(node->GetMaterial(0)->Name(), "red");
    EXPECT_STREQ(node->GetMaterial(1)->Name(), "blue");
    // Materials return to the slots they came from. Numbering them in polygon order would put blue
    // first and turn the indices into {0, 1}.
    EXPECT_EQ(Indices(materials), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Sources(node->GetMaterial(0)->FindProperty("DiffuseColor")), std::vector<FbxObject*>{wood});
    EXPECT_TRUE(Sources(node->GetMaterial(1)->FindProperty("DiffuseColor")).empty());
    EXPECT_EQ(TextureElementCount(mesh), 0);
}

TEST_F(MaterialConverterTest, FlattenSurvivesNestingAndCycles)
{
    FbxFileTexture* a = Texture("a");
    FbxFileTexture* b = Texture("b");
    FbxLayeredTexture* outer = FbxLayeredTexture::Create(scene_, "outer");
    FbxLayeredTexture* inner = FbxLayeredTexture::Create(scene_, "inner");
    inner->RootProperty().LinkSource(b);
    // This mode belongs to b inside inner. The entry for inner in outer keeps mode 5, and the flat
    // list must report the 2 of the texture itself.
    inner->SetTextureBlendMode(0, 2);
    outer->RootProperty().LinkSource(a);
    outer->RootProperty().LinkSource(inner);
    inner->RootProperty().LinkSource(outer); // a cycle, as a file can describe one
    MaterialConverter converter(manager_);
    FbxDynArray<MaterialConverter::FlatTexture> flat;
    converter.FlattenLayeredTexture(outer, flat);
    // The walk takes a, enters inner and takes b, then meets outer again and must not enter it a
    // second time. Without that stop it would never end; with it the list holds two plain textures
    // and no layered one.
    ASSERT_EQ(flat.GetCount(), 2);
    EXPECT_EQ(flat[0].texture, a);
    EXPECT_EQ(flat[0].blendMode, 5);
    EXPECT_EQ(flat[1].texture, b);
    EXPECT_EQ(flat[1].blendMode, 2);
}

} // namespace
