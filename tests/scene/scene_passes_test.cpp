/*
 * Tests of the passes that turn materials and textures on mesh layer elements into node
 * connections, and of those that resolve indexes into these connections back to objects. The
 * fixture builds a mesh shared by a chosen number of nodes and fills elements with a direct array
 * of objects and an index array. The tests run one or more passes on the scene, then compare the
 * arrays, the reference mode and the sources connected to the nodes. The last test runs both
 * directions in a row and expects the same object per polygon. Material storage with an owner can
 * fill itself from a node, so the helpers take the owner off while they write.
 */
#include "scene/scene.h"

#include "manager/manager.h"
#include "object/object_filter.h"
#include "object/property_type.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Objects = std::vector<FbxObject*>;

// Holds a manager and a scene for one test. Meshes, materials, textures and nodes are created in
// the scene, and destroying the manager ends their life, so the helpers return plain pointers that
// nobody has to free.
class ScenePassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
    }
    void TearDown() override { manager_->Destroy(); }

    // A mesh of polygons triangles, used by the given number of nodes under the root.
    FbxMesh* Mesh(int32_t nodes, int32_t polygons = 2)
    {
        // The triangles all use the same three points; the shape does not matter, just how many
        // polygons there are to index.
        FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
        mesh->InitControlPoints(3);
        for (int32_t p = 0; p < polygons; ++p) {
            mesh->BeginPolygon();
            for (int32_t v = 0; v < 3; ++v)
                mesh->AddPolygon(v);
            mesh->EndPolygon();
        }
        // Layer 0 exists from here on, so tests can ask for it directly.
        mesh->CreateLayer();
        // The nodes share this one mesh, so a pass has to reach them all through it. With 0 nodes
        // the mesh belongs to the scene but hangs on nothing.
        for (int32_t n = 0; n < nodes; ++n) {
            FbxNode* node = FbxNode::Create(scene_, ("node" + std::to_string(n)).c_str());
            node->AddNodeAttribute(mesh);
            scene_->RootNode()->AddChild(node);
        }
        return mesh;
    }

    FbxSurfaceMaterial* Material(const char* name) { return FbxSurfaceLambert::Create(scene_, name); }
    FbxTexture* Texture(const char* name) { return FbxFileTexture::Create(scene_, name); }

    // The arrays take the address of a value, so for an object that is the address of the pointer.
    // A failed assertion leaves just this function, not the calling test.
    static void Fill(FbxLayerDataArray* direct, FbxLayerDataArray* indices, const Objects& objects,
                     const std::vector<int32_t>& values)
    {
        for (FbxObject* object : objects)
            ASSERT_GE(direct->Add(&object, FbxValueType::Reference), 0);
        for (int32_t v : values)
            ASSERT_GE(indices->Add(&v, FbxValueType::Integer), 0);
    }

    static LayerElementTexture* TextureElement(FbxMesh* mesh, int32_t channel, int32_t mode, const Objects& objects,
                                               const std::vector<int32_t>& values, int32_t layer = 0)
    {
        // Layers are addressed by position, so the missing ones are added first: layer 1 on a new
        // mesh needs one more besides layer 0.
        while (mesh->GetLayerCount() <= layer)
            mesh->CreateLayer();
        LayerElementTexture* element = LayerElementTexture::Create(mesh, "");
        element->SetMappingMode(LayerElement::ByPolygon);
        element->SetReferenceMode(mode);
        Fill(element->GetDirectArray(), element->GetIndexArray(), objects, values);
        mesh->GetLayer(layer)->SetTextureElement(channel, element);
        return element;
    }

    static LayerElementMaterial* MaterialElement(FbxMesh* mesh, int32_t mode, const Objects& objects,
                                                 const std::vector<int32_t>& values, int32_t layer = 0)
    {
        while (mesh->GetLayerCount() <= layer)
            mesh->CreateLayer();
        LayerElementMaterial* element = LayerElementMaterial::Create(mesh, "");
        element->SetMappingMode(LayerElement::ByPolygon);
        element->SetReferenceMode(mode);
        // Written without an owner, so the storage does not fill itself from a node first.
        element->SetOwner(nullptr, 0);
        Fill(element->GetDirectArray(), element->GetIndexArray(), objects, values);
        // With the owner back, an element given no objects can read the materials of the node when
        // it is accessed; several tests below rely on this.
        element->SetOwner(mesh, 0);
        mesh->GetLayer(layer)->SetMaterialElement(element);
        return element;
    }

    // For a material element that still has its owner, reading can fill an empty storage from the
    // node. Where the stored content itself matters, take the owner off first or look at the
    // storage count.
    static Objects Direct(const LayerElement* element)
    {
        Objects out;
        FbxLayerDataArray* direct = element->GetDirectArray();
        for (int32_t i = 0; i < direct->GetCount(); ++i) {
            FbxObject* object = nullptr;
            direct->GetAt(i, &object, FbxValueType::Reference);
            out.push_back(object);
        }
        return out;
    }

    static std::vector<int32_t> Indexes(const LayerElement* element)
    {
        std::vector<int32_t> out;
        FbxLayerDataArray* indices = element->GetIndexArray();
        for (int32_t i = 0; i < indices->GetCount(); ++i)
            out.push_back(indices->ValueAt<int32_t>(i));
        return out;
    }

    // Sources come back in connection order, and the tests compare that order too.
    static Objects Sources(FbxNode* node, const FbxClassId& classId)
    {
        Objects out;
        FbxObjectFilter filter = FbxObjectFilter::ByClass(classId);
        for (int32_t i = 0; i < node->RootProperty().SourceObjectCount(filter); ++i)
            out.push_back(node->RootProperty().SourceObjectAt(filter, i));
        return out;
    }

    // The object each polygon gets through an index-to-direct element.
    static Objects PerPolygon(const LayerElement* element)
    {
        Objects direct = Direct(element);
        Objects out;
        // An index outside the direct array, such as -1, means that the polygon has no object and
        // gives null. Objects {t1, t0} with indexes {1, 1, 0, -1} give t0, t0, t1 and null.
        for (int32_t v : Indexes(element))
            out.push_back(v >= 0 && v < int32_t(direct.size()) ? direct[v] : nullptr);
        return out;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

// Without a node there is nothing to connect to, so the elements are removed. The two layers and
// both reference modes used here show that the cleanup does not stop at layer 0 or at indexed
// elements.
TEST_F(ScenePassesTest, GeometryWithoutNodeLosesMaterialAndTextureElements)
{
    FbxMesh* mesh = Mesh(0);
    MaterialElement(mesh, LayerElement::IndexToDirect, {Material("m")}, {0, 0});
    TextureElement(mesh, LayerKind::Diffuse, LayerElement::IndexToDirect, {Texture("t")}, {0, 0});
    TextureElement(mesh, LayerKind::Bump, LayerElement::Direct, {Texture("b")}, {}, 1);

    scene_->ConnectLayerElementMaterials();
    scene_->ConnectTextureLayerElements();

    EXPECT_EQ(mesh->GetLayer(0)->GetMaterialElement(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetTextureElement(LayerKind::Diffuse), nullptr);
    EXPECT_EQ(mesh->GetLayer(1)->GetTextureElement(LayerKind::Bump), nullptr);
    // The mesh no longer owns the elements either; they are not merely taken off their layers.
    EXPECT_EQ(mesh->GetOwnedElementCount(), 0);
}

// An element in direct mode may still carry old index values. With three textures, positions 0, 1
// and 2 are put in front, then 7 is out of range and becomes -1, and the old -1 stays.
TEST_F(ScenePassesTest, DirectTextureElementBecomesIndexedAndConnectedToEveryNode)
{
    FbxMesh* mesh = Mesh(2);
    Objects textures = {Texture("a"), Texture("b"), Texture("c")};
    LayerElementTexture* element = TextureElement(mesh, LayerKind::Diffuse, LayerElement::Direct, textures, {7, -1});

    scene_->ConnectTextureLayerElements();

    EXPECT_EQ(element->GetReferenceMode(), LayerElement::IndexToDirect);
    // The positions go first; the old values past the direct array become -1.
    EXPECT_EQ(Indexes(element), (std::vector<int32_t>{0, 1, 2, -1, -1}));
    for (int32_t n = 0; n < 2; ++n)
        EXPECT_EQ(Sources(mesh->GetNodeAt(n), FbxTexture::ClassId), textures);
}

// Valid indexes run from 0 to the direct count minus 1. With two textures, 2 and 9 become -1,
// while 0 and 1 stay.
TEST_F(ScenePassesTest, TexturePassBoundsIndexesByTheDirectArray)
{
    struct Case {
        std::vector<int32_t> before;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {{0, 1}, {0, 1}},
        {{2}, {-1}}, // equal to the direct count
        {{-1, -5}, {-1, -5}}, // negative values stay
        {{1, 9, 0}, {1, -1, 0}},
    };
    for (const Case& c : cases) {
        FbxMesh* mesh = Mesh(1);
        LayerElementTexture* element = TextureElement(mesh, LayerKind::Specular, LayerElement::IndexToDirect,
                                                      {Texture("a"), Texture("b")}, c.before);
        scene_->ConnectTextureLayerElements();
        EXPECT_EQ(Indexes(element), c.after);
        // The node lets go of the mesh, so in the next case this mesh is geometry without a node.
        mesh->GetNodeAt(0)->SetNodeAttribute(nullptr);
    }
}

// The old indexes point into the node's textures, {first, second}. Going through {1, 0, 1, 2, -1}:
// 1 brings in second at slot 0, 0 brings in first at slot 1, the next 1 reuses slot 0, and 2 is
// past the end and becomes -1. The new direct array is thus {second, first}.
TEST_F(ScenePassesTest, ResolvingTexturesIndexesTheDirectArrayInFirstUseOrder)
{
    FbxMesh* mesh = Mesh(1);
    FbxNode* node = mesh->GetNodeAt(0);
    FbxTexture* first = Texture("first");
    FbxTexture* second = Texture("second");
    // The connection order matters: it decides what the element's indexes 0 and 1 mean.
    node->RootProperty().LinkSource(first);
    node->RootProperty().LinkSource(second);
    LayerElementTexture* indexed = TextureElement(mesh, LayerKind::Diffuse, LayerElement::Index, {}, {1, 0, 1, 2, -1});
    LayerElementTexture* directDiffuse = TextureElement(mesh, LayerKind::Diffuse, LayerElement::Direct, {}, {}, 1);
    LayerElementTexture* directOther = TextureElement(mesh, LayerKind::Emissive, LayerElement::Direct, {}, {});

    scene_->ResolveTextureLayerElements();

    EXPECT_EQ(indexed->GetReferenceMode(), LayerElement::IndexToDirect);
    EXPECT_EQ(Direct(indexed), (Objects{second, first}));
    EXPECT_EQ(Indexes(indexed), (std::vector<int32_t>{0, 1, 0, -1, -1}));
    // A direct diffuse element takes the node's textures; other channels are left alone.
    EXPECT_EQ(Direct(directDiffuse), (Objects{first, second}));
    EXPECT_EQ(directDiffuse->GetReferenceMode(), LayerElement::Direct);
    EXPECT_TRUE(Direct(directOther).empty());
}

// Both resolutions turn index mode into index-to-direct and set 5 to -1, since the node has two
// materials. An element already in index-to-direct mode is bounded just by the pass for all modes;
// the indexed-only pass leaves its 5 alone, and leaves direct mode as it is.
TEST_F(ScenePassesTest, MaterialResolutionsByReferenceMode)
{
    struct Case {
        const char* name;
        bool allModes;
        int32_t mode;
        int32_t modeAfter;
        std::vector<int32_t> indexesAfter;
    };
    // The node's materials are {a, b}; elements hold no direct value and the indexes {1, 1, 5}.
    const Case cases[] = {
        {"index, all modes", true, LayerElement::Index, LayerElement::IndexToDirect, {1, 1, -1}},
        {"index, indexed only", false, LayerElement::Index, LayerElement::IndexToDirect, {1, 1, -1}},
        {"index-to-direct, all modes", true, LayerElement::IndexToDirect, LayerElement::IndexToDirect, {1, 1, -1}},
        {"index-to-direct, indexed only", false, LayerElement::IndexToDirect, LayerElement::IndexToDirect, {1, 1, 5}},
        {"direct, indexed only", false, LayerElement::Direct, LayerElement::Direct, {1, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxMesh* mesh = Mesh(1);
        FbxNode* node = mesh->GetNodeAt(0);
        FbxSurfaceMaterial* a = Material("a");
        FbxSurfaceMaterial* b = Material("b");
        node->AddMaterial(a);
        node->AddMaterial(b);
        LayerElementMaterial* element = MaterialElement(mesh, c.mode, {}, {1, 1, 5});
        if (c.allModes)
            scene_->ResolveMaterialLayerElements();
        else
            scene_->ResolveIndexedMaterialLayerElements();
        EXPECT_EQ(element->GetReferenceMode(), c.modeAfter);
        EXPECT_EQ(Indexes(element), c.indexesAfter);
        // The empty storage reads the node's materials.
        EXPECT_EQ(Direct(element), (Objects{a, b}));
        // The mesh is taken off the node, so later cases do not find it in use.
        node->SetNodeAttribute(nullptr);
    }
}

// The two materials are connected to both nodes that share the mesh, in the order of the direct
// array, and the element gets the positions 0 and 1 as indexes.
TEST_F(ScenePassesTest, DirectMaterialElementConnectsItsMaterialsToEveryNode)
{
    FbxMesh* mesh = Mesh(2);
    FbxSurfaceMaterial* red = Material("red");
    FbxSurfaceMaterial* blue = Material("blue");
    LayerElementMaterial* element = MaterialElement(mesh, LayerElement::Direct, {red, blue}, {});

    scene_->ConnectLayerElementMaterials();

    EXPECT_EQ(element->GetReferenceMode(), LayerElement::IndexToDirect);
    EXPECT_EQ(Indexes(element), (std::vector<int32_t>{0, 1}));
    for (int32_t n = 0; n < 2; ++n)
        EXPECT_EQ(Sources(mesh->GetNodeAt(n), FbxSurfaceMaterial::ClassId), (Objects{red, blue}));
    // The owner must be in place after the pass, because the material storage needs it to find its
    // node.
    EXPECT_EQ(element->GetOwner(), mesh);
}

// The two nodes have different materials, so filling the shared element from one of them would be
// wrong for the other. The pass has to leave the storage empty and the indexes as they were.
TEST_F(ScenePassesTest, EmptyMaterialStorageStaysEmpty)
{
    FbxMesh* mesh = Mesh(2);
    mesh->GetNodeAt(0)->AddMaterial(Material("a"));
    mesh->GetNodeAt(1)->AddMaterial(Material("b"));
    LayerElementMaterial* element = MaterialElement(mesh, LayerElement::IndexToDirect, {}, {0, 0});

    scene_->ConnectLayerElementMaterials();

    // The count is taken from the storage itself; reading through the array, as Direct does, could
    // fill it from the node and hide the difference.
    EXPECT_EQ(element->GetDirectArray()->GetStorage()->Count(), 0);
    EXPECT_EQ(Indexes(element), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(element->GetOwner(), mesh);
}

// A material that carries the asset reference property is replaced by an object with the same name
// and the same id that is no surface material. The replacement must show up in the element's
// direct array, at the same position, and as a source of both nodes.
TEST_F(ScenePassesTest, AssetReferenceMaterialsAreReplacedEverywhere)
{
    FbxMesh* mesh = Mesh(2);
    FbxSurfaceMaterial* plain = Material("plain");
    FbxSurfaceMaterial* assets[2] = {Material("assetA"), Material("assetB")};
    const char* ids[2] = {"id-A", "id-B"};
    for (int32_t k = 0; k < 2; ++k) {
        // The presence of this property is what sets the two asset materials apart from the plain
        // one; the value is copied to the substitute and checked below.
        FbxPropertyRef reference = FbxPropertyRef::Create(
            assets[k]->RootProperty(), FbxBuiltinDataType(FbxDataTypeIndex::KString), "DEZEAssetReferenceID", "");
        reference.SetString(ids[k]);
    }
    // Both asset materials sit side by side: replacing the first must not skip the second.
    LayerElementMaterial* element =
        MaterialElement(mesh, LayerElement::IndexToDirect, {assets[0], assets[1], plain}, {0, 1, 2});

    scene_->ConnectLayerElementMaterials();

    // No material has the name any more, yet the search over plain objects below still finds a
    // member called that.
    EXPECT_EQ(scene_->MaterialByName("assetA"), nullptr);
    EXPECT_EQ(scene_->MaterialByName("assetB"), nullptr);
    FbxObject* substitutes[2] = {nullptr, nullptr};
    for (int32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        substitutes[k] = scene_->FindMember(FbxObject::ClassId, k == 0 ? "assetA" : "assetB");
        ASSERT_NE(substitutes[k], nullptr);
        EXPECT_FALSE(substitutes[k]->Is<FbxSurfaceMaterial>());
        FbxPropertyRef copy = substitutes[k]->FindProperty("DEZEAssetReferenceID");
        ASSERT_TRUE(copy.IsValid());
        EXPECT_STREQ(copy.GetString().CStr(), ids[k]);
        for (int32_t n = 0; n < 2; ++n)
            EXPECT_TRUE(mesh->GetNodeAt(n)->RootProperty().IsLinkedSource(substitutes[k]));
    }
    // Among the materials just the plain one is left on the nodes; the substitutes are connected
    // as well but do not match the material class.
    for (int32_t n = 0; n < 2; ++n)
        EXPECT_EQ(Sources(mesh->GetNodeAt(n), FbxSurfaceMaterial::ClassId), (Objects{plain}));
    // The element refers to the substitutes, never to the disposed materials.
    element->SetOwner(nullptr, 0);
    EXPECT_EQ(Direct(element), (Objects{substitutes[0], substitutes[1], plain}));
}

// Materials and textures on layer elements become node connections before writing; a file
// that keeps only the indexes into those connections resolves back to the same objects.
TEST_F(ScenePassesTest, LinksSurviveThePreWriteAndPostReadPasses)
{
    FbxMesh* mesh = Mesh(1, 4);
    FbxSurfaceMaterial* m0 = Material("m0");
    FbxSurfaceMaterial* m1 = Material("m1");
    FbxTexture* t0 = Texture("t0");
    FbxTexture* t1 = Texture("t1");
    LayerElementMaterial* materials = MaterialElement(mesh, LayerElement::IndexToDirect, {m1, m0}, {0, 1, 1, 0});
    LayerElementTexture* textures =
        TextureElement(mesh, LayerKind::Diffuse, LayerElement::IndexToDirect, {t1, t0}, {1, 1, 0, -1});
    // Worked out from the arrays above: materials {m1, m0} with {0, 1, 1, 0} give m1, m0, m0, m1.
    // Both direct arrays are in reverse creation order, so a pass that sorted by creation would be
    // noticed.
    const Objects materialLinks = {m1, m0, m0, m1};
    const Objects textureLinks = {t0, t0, t1, nullptr};

    scene_->ConnectLayerElementMaterials();
    scene_->ConnectTextureLayerElements();

    // What a file keeps: node connections and indexes into them.
    FbxNode* node = mesh->GetNodeAt(0);
    for (LayerElement* element : {static_cast<LayerElement*>(materials), static_cast<LayerElement*>(textures)}) {
        Objects connected = Sources(node, element == materials ? FbxSurfaceMaterial::ClassId : FbxTexture::ClassId);
        Objects perPolygon = PerPolygon(element);
        std::vector<int32_t> nodeIndexes;
        // Turns the object of a polygon into its position among the node's connections, or -1 when
        // it has none, as for the last polygon's texture.
        for (FbxObject* object : perPolygon) {
            int32_t index = -1;
            for (size_t k = 0; k < connected.size(); ++k)
                if (connected[k] == object)
                    index = int32_t(k);
            nodeIndexes.push_back(index);
        }
        // The owner comes off before the arrays are cleared, so the emptied material storage does
        // not fill itself from the node while the indexes are written.
        if (element == materials)
            element->SetOwner(nullptr, 0);
        element->GetDirectArray()->Clear();
        element->GetIndexArray()->Clear();
        for (int32_t v : nodeIndexes)
            element->GetIndexArray()->Add(&v, FbxValueType::Integer);
        // Index mode tells the resolving passes that the numbers refer to the node's connections
        // and not to the now empty direct array.
        element->SetReferenceMode(LayerElement::Index);
        if (element == materials)
            element->SetOwner(mesh, 0);
    }

    scene_->ResolveMaterialLayerElements();
    scene_->ResolveTextureLayerElements();

    // Objects are compared and not indexes, since resolving may order the direct array
    // differently: textures are stored by first use, so t0 comes before t1 afterwards.
    EXPECT_EQ(PerPolygon(materials), materialLinks);
    EXPECT_EQ(PerPolygon(textures), textureLinks);
}

} // namespace
