/*
 * Exercises the object graph cloner on small graphs that each test builds in a fresh scene. Links
 * decide what is reached, so a test first wires sources to their users, then clones one object and
 * compares the result with the originals. The clone map ties the two sides together: the cloner
 * fills it, and the tests look originals up in it to find their clones or to show that an object
 * was left out. One test calls the collecting step directly and checks which objects enter the map
 * without making a clone.
 */
#include "scene/object_graph_cloner.h"

#include "manager/manager.h"
#include "object/object_filter.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/texture.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so no objects, links or names carry over from one
// test to the next.
class ObjectGraphClonerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    // No test destroys the objects it creates; this single call ends their lifetime along with the
    // manager's.
    void TearDown() override { manager_->Destroy(); }

    // Returns null both when the original has no entry and when its entry holds no clone. Checks
    // that an object was never collected therefore call Find directly.
    static FbxObject* CloneOf(const FbxCloneMap& map, FbxObject* original)
    {
        const FbxCloneMap::Node* entry = map.Find(original);
        return entry ? entry->pair.value.clone : nullptr;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

TEST_F(ObjectGraphClonerTest, SourcesAreClonedAndReconnectedOutsideUsersKept)
{
    FbxThumbnail* top = FbxThumbnail::Create(scene_, "top");
    FbxThumbnail* middle = FbxThumbnail::Create(scene_, "middle");
    FbxThumbnail* leaf = FbxThumbnail::Create(scene_, "leaf");
    FbxThumbnail* user = FbxThumbnail::Create(scene_, "user");
    // The argument becomes a source of the caller, so the chain runs leaf, middle, top, user.
    // Cloning top has to go two levels down to leaf, yet must not go up to user.
    ASSERT_TRUE(top->RootProperty().LinkSource(middle));
    ASSERT_TRUE(middle->RootProperty().LinkSource(leaf));
    ASSERT_TRUE(user->RootProperty().LinkSource(top));
    // Set before cloning, so that finding 7 on the clone shows the value was carried over.
    middle->customHeight.Set(7);

    FbxCloneMap map;
    FbxObject* clone = FbxObjectGraphCloner::CloneGraph(top, &map, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, top);
    FbxObject* middleClone = CloneOf(map, middle);
    FbxObject* leafClone = CloneOf(map, leaf);
    ASSERT_NE(middleClone, nullptr);
    ASSERT_NE(leafClone, nullptr);
    EXPECT_EQ(map.Find(user), nullptr); // destinations are not cloned
    EXPECT_TRUE(clone->RootProperty().IsLinkedSource(middleClone));
    // Together with the check above, this shows the link was moved to the clone and not merely
    // added beside the original.
    EXPECT_FALSE(clone->RootProperty().IsLinkedSource(middle));
    EXPECT_TRUE(middleClone->RootProperty().IsLinkedSource(leafClone));
    EXPECT_EQ(static_cast<FbxThumbnail*>(middleClone)->customHeight.Get(), 7);
    // The outside user receives the clone too; the scene is where clones are made, not a user.
    EXPECT_TRUE(user->RootProperty().IsLinkedSource(clone));
    EXPECT_FALSE(scene_->IsMember(clone));

    // A later clone through the same map reuses the clone made for the shared source.
    FbxThumbnail* second = FbxThumbnail::Create(scene_, "second");
    // middle already has an entry in the map from the first call, so second and top share one
    // source across two separate clone calls.
    ASSERT_TRUE(second->RootProperty().LinkSource(middle));
    FbxObject* secondClone = FbxObjectGraphCloner::CloneGraph(second, &map, nullptr);
    ASSERT_NE(secondClone, nullptr);
    EXPECT_TRUE(secondClone->RootProperty().IsLinkedSource(middleClone));
    EXPECT_EQ(CloneOf(map, middle), middleClone);

    EXPECT_EQ(FbxObjectGraphCloner::CloneWithTemporaryMap(nullptr, nullptr), nullptr);
    // leaf already has a clone in map, but this call is not given that map, so it has to produce a
    // different object.
    FbxObject* loose = FbxObjectGraphCloner::CloneWithTemporaryMap(leaf, nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_NE(loose, leafClone);
}

TEST_F(ObjectGraphClonerTest, SkinAndClustersStayWithTheirGeometry)
{
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    ASSERT_TRUE(mesh->RootProperty().LinkSource(skin));
    ASSERT_TRUE(skin->RootProperty().LinkSource(cluster));

    FbxObjectGraphCloner cloner;
    // The skin counts through its link to the mesh, and the cluster one step further away, through
    // the skin.
    EXPECT_TRUE(cloner.IsDeformationPart(skin));
    EXPECT_TRUE(cloner.IsDeformationPart(cluster));
    EXPECT_FALSE(cloner.IsDeformationPart(mesh));
    FbxSkin* loose = FbxSkin::Create(scene_, "loose");
    // The type alone does not decide: a skin that is linked to no geometry is treated as an
    // ordinary object.
    EXPECT_FALSE(cloner.IsDeformationPart(loose));

    FbxCloneMap map;
    FbxObject* clone = FbxObjectGraphCloner::CloneGraph(mesh, &map, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(map.Find(skin), nullptr);
    EXPECT_EQ(map.Find(cluster), nullptr);
    EXPECT_FALSE(clone->RootProperty().IsLinkedSource(skin));
}

TEST_F(ObjectGraphClonerTest, CurveLayersAndStacksFollowOnlyIntoAnotherDocument)
{
    FbxThumbnail* animated = FbxThumbnail::Create(scene_, "animated");
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    FbxAnimCurveNode* curves = FbxAnimCurveNode::Create(scene_, "curves");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    ASSERT_TRUE(layer->RootProperty().LinkSource(curves));
    // The curve node hangs on a property, not on the root property, so collecting must look at
    // property sources too. Layer and stack are users of the curve node, so reaching them means
    // going against the source direction.
    ASSERT_TRUE(animated->customHeight.LinkSource(curves));

    FbxScene* other = FbxScene::Create(manager_, "other");
    struct Case {
        FbxObject* container;
        bool layerAndStackEntered;
    };
    // Having no container gives the same result as the original's own scene; a different scene
    // alone brings in layer and stack.
    const Case cases[] = {{nullptr, false}, {scene_, false}, {other, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container ? c.container->Name() : "no container");
        FbxObjectGraphCloner cloner;
        // Must come before AddObject, which is not passed the container and so depends on what the
        // cloner learned here. A new cloner and map per case keep one case's result out of the
        // next.
        cloner.CheckSameDocument(animated, c.container);
        FbxCloneMap map;
        cloner.AddObject(map, animated, FbxCloneRecord::Make(2, 0, 0), 255);
        EXPECT_TRUE(map.Contains(curves));
        // AddObject enters what it reaches from the starting object, not the starting object
        // itself.
        EXPECT_FALSE(map.Contains(animated));
        EXPECT_EQ(map.Contains(layer), c.layerAndStackEntered);
        EXPECT_EQ(map.Contains(stack), c.layerAndStackEntered);
    }
}

TEST_F(ObjectGraphClonerTest, MaterialElementsPointAtClonedMaterials)
{
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    FbxSurfacePhong* material = FbxSurfacePhong::Create(scene_, "material");
    FbxTexture* texture = FbxTexture::Create(scene_, "texture");
    // These links get the material and texture cloned; the layer elements filled below hold plain
    // references to the same objects.
    ASSERT_TRUE(mesh->RootProperty().LinkSource(material));
    ASSERT_TRUE(mesh->RootProperty().LinkSource(texture));
    ASSERT_GE(mesh->CreateLayer(), 0);
    Layer* layer = mesh->GetLayer(0);
    auto* materials = static_cast<LayerElementMaterial*>(layer->CreateLayerElementOfType(LayerKind::Material));
    auto* textures = static_cast<LayerElementTexture*>(layer->CreateLayerElementOfType(LayerKind::Diffuse));
    ASSERT_NE(materials, nullptr);
    ASSERT_NE(textures, nullptr);
    FbxObject* stranger = FbxThumbnail::Create(manager_, "stranger"); // never cloned
    // The cast gives both list entries one type, and the loop variable supplies the address of an
    // FbxObject pointer, the type read back later.
    for (FbxObject* object : {static_cast<FbxObject*>(material), stranger})
        ASSERT_GE(materials->GetDirectArray()->Add(&object, FbxValueType::Reference), 0);
    FbxObject* textureObject = texture;
    ASSERT_GE(textures->GetDirectArray()->Add(&textureObject, FbxValueType::Reference), 0);

    FbxCloneMap map;
    auto* clone = static_cast<FbxMesh*>(FbxObjectGraphCloner::CloneGraph(mesh, &map, nullptr));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetLayerCount(), 1);
    FbxLayerDataArray* cloned = clone->GetLayer(0)->GetMaterialElement()->GetDirectArray();
    ASSERT_EQ(cloned->GetCount(), 2);
    FbxObject* first = nullptr;
    // Starts out non-null so that the null check below passes only if GetAt really overwrote it.
    FbxObject* second = stranger;
    ASSERT_TRUE(cloned->GetAt(0, &first, FbxValueType::Reference));
    ASSERT_TRUE(cloned->GetAt(1, &second, FbxValueType::Reference));
    EXPECT_EQ(first, CloneOf(map, material));
    // Without this, the comparison above would also pass if the material had no clone, since both
    // sides would be null.
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr); // no clone to point at
    FbxObject* textureClone = nullptr;
    ASSERT_TRUE(clone->GetLayer(0)->GetTextureElement(LayerKind::Diffuse)->GetDirectArray()->GetAt(
        0, &textureClone, FbxValueType::Reference));
    EXPECT_EQ(textureClone, CloneOf(map, texture));
    // The original keeps its own references.
    FbxObject* original = nullptr;
    ASSERT_TRUE(materials->GetDirectArray()->GetAt(0, &original, FbxValueType::Reference));
    EXPECT_EQ(original, material);
}

TEST_F(ObjectGraphClonerTest, PropertyFlagsAndLinksGoToTheSameNamedProperty)
{
    FbxThumbnail* original = FbxThumbnail::Create(scene_, "original");
    FbxThumbnail* source = FbxThumbnail::Create(scene_, "source");
    // Width is linked to height on purpose: the differing names show that each end of the link is
    // matched by its own property name.
    ASSERT_TRUE(original->customWidth.LinkSourceProperty(source->customHeight));
    original->customWidth.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);

    FbxCloneMap map;
    auto* clone = static_cast<FbxThumbnail*>(FbxObjectGraphCloner::CloneGraph(original, &map, nullptr));
    ASSERT_NE(clone, nullptr);
    auto* sourceClone = static_cast<FbxThumbnail*>(CloneOf(map, source));
    ASSERT_NE(sourceClone, nullptr);
    EXPECT_TRUE(clone->customWidth.GetFlag(FbxPropertyFlags::FlagAnimatable));
    // The flag was set on the width alone, so it must not spread to the other property.
    EXPECT_FALSE(clone->customHeight.GetFlag(FbxPropertyFlags::FlagAnimatable));
    // The clone's property takes the cloned owner's property, never the original's.
    EXPECT_TRUE(clone->customWidth.IsLinkedSourceProperty(sourceClone->customHeight));
    EXPECT_FALSE(clone->customWidth.IsLinkedSourceProperty(source->customHeight));
}

} // namespace

namespace {

TEST_F(ObjectGraphClonerTest, SceneCloneKeepsItsTreeAndFillsTheCallersMap)
{
    FbxNode* child = FbxNode::Create(scene_, "child");
    FbxNode* grandChild = FbxNode::Create(scene_, "grandChild");
    ASSERT_TRUE(scene_->RootNode()->AddChild(child));
    ASSERT_TRUE(child->AddChild(grandChild));
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    // The link makes the skin a deformation part, which the scene clone is expected to leave out
    // of the map.
    ASSERT_TRUE(mesh->RootProperty().LinkSource(skin));
    FbxScene* holder = FbxScene::Create(manager_, "holder");

    FbxCloneMap map;
    FbxScene* clone = scene_->Clone(FbxCloneReference, holder, &map);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(holder->RootProperty().IsLinkedSource(clone));
    ASSERT_NE(clone->RootNode(), nullptr);
    // The clone's root must be the one recorded in the map, not a second root created beside it.
    EXPECT_EQ(clone->RootNode(), CloneOf(map, scene_->RootNode()));
    EXPECT_STREQ(clone->RootNode()->Name(), "RootNode");
    ASSERT_EQ(clone->RootNode()->GetChildCount(), 1);
    FbxNode* childClone = clone->RootNode()->GetChild(0);
    EXPECT_EQ(childClone, CloneOf(map, child));
    ASSERT_EQ(childClone->GetChildCount(), 1);
    EXPECT_EQ(childClone->GetChild(0), CloneOf(map, grandChild));
    EXPECT_EQ(map.Find(scene_->GlobalSettings()), nullptr);
    EXPECT_EQ(map.Find(skin), nullptr); // its geometry's own clone handles it
    // Root, child and grandChild make 3; a duplicated root would give 4.
    EXPECT_EQ(clone->MemberCountOf<FbxNode>(), 3);

    // A deformation part asked for by itself is still cloned.
    FbxObject* skinClone = FbxObjectGraphCloner::CloneGraph(skin, nullptr, nullptr);
    ASSERT_NE(skinClone, nullptr);
    EXPECT_NE(skinClone, skin);
}

} // namespace
