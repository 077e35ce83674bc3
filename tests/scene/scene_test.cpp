/*
 * Follows a scene through its life: the members a new one starts with, what Clear() keeps, how
 * copies and clones relate to the original, and which objects go when a scene is disposed of.
 * Disposal is checked mainly through the manager's counts. In those sums a new scene brings three
 * members (root node, global settings, evaluator) and seven producer cameras with a node each, 14
 * objects more, while the scene itself is counted among the documents. One test instead writes a
 * new scene's state out as text and compares it with a stored file.
 */
#include "scene/scene.h"

#include "io/take_record.h"
#include "manager/manager.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_stack.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/object_graph_cloner.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "My Scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // The names of the members, in member order.
    std::vector<std::string> MemberNames() const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < scene_->MemberCount(); ++i)
            names.emplace_back(scene_->MemberAt(i)->Name());
        return names;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

namespace {

// Every property of an object: path, type, value, label, flags, inherit state, enum items,
// limits and connection counts.
void DumpObject(const FbxObject& object, std::string& out)
{
    // This text is compared line by line with a stored file, so any change of wording, order or
    // number format here makes the comparison fail until that file is changed too.
    out += "object " + std::string(object.RuntimeClassId().GetName()) + " \"" + object.Name() + "\" sources " +
           std::to_string(object.SourceObjectCount()) + " destinations " +
           std::to_string(object.DestinationObjectCount()) + "\n";
    for (FbxPropertyRef p = object.FirstProperty(); p.IsValid(); p = object.NextProperty(p)) {
        char flags[16];
        std::snprintf(flags, sizeof(flags), "%x", p.GetFlags());
        out += "  " + std::string(p.GetHierarchicalName().CStr()) + " ; " + p.GetDataType().GetName() + " ; ";
        const FbxValueType type = p.GetValueType();
        // Properties without a value and reference properties get a "-" in the value column, and
        // GetString() is not called on them.
        out += type == FbxValueType::None || type == FbxValueType::Reference ? std::string("-")
                                                                              : std::string(p.GetString().CStr());
        out += " ; \"" + std::string(p.GetLabel().CStr()) + "\" ; " + flags + " ; inherit " +
               std::to_string(p.GetValueInheritType());
        for (int32_t i = 0; i < p.GetEnumCount(); ++i)
            out += " \"" + std::string(p.GetEnumValue(i)) + "\"";
        if (p.HasMinLimit())
            out += " ; min " + std::to_string(p.GetMinLimit());
        if (p.HasMaxLimit())
            out += " ; max " + std::to_string(p.GetMaxLimit());
        out += " ; links " + std::to_string(p.SourceObjectCountUnfiltered()) + "\n";
    }
}

void DumpTree(const FbxObject* object, std::set<const FbxObject*>& seen, std::string& out)
{
    // An object is written on its first visit and skipped on later ones, which also ends the
    // recursion when connections form a loop. The set is used only to ask whether an object was
    // seen; its order by address never reaches the output.
    if (!object || !seen.insert(object).second)
        return;
    DumpObject(*object, out);
    for (int32_t i = 0; i < object->SourceObjectCount(); ++i)
        DumpTree(object->SourceObjectAt(i), seen, out);
}

// A fresh scene's whole state: the scene and everything connected below it, then the producer
// cameras and their nodes.
std::string DumpFreshScene(FbxScene& scene)
{
    // One set serves all the walks, so a camera written on its own is not written again when its
    // node leads back to it.
    std::set<const FbxObject*> seen;
    std::string out;
    DumpTree(&scene, seen, out);
    for (int32_t i = 0; i < FbxSceneCameraSettings::ProducerCount; ++i) {
        FbxCamera* camera = scene.CameraSettings()->ProducerCamera(static_cast<FbxSceneCameraSettings::Producer>(i));
        DumpTree(camera, seen, out);
        if (camera)
            DumpTree(camera->GetNode(0), seen, out);
    }
    return out;
}

} // namespace

// The state a new scene starts in, recorded once: making it cheaper must not change any of it.
TEST_F(SceneTest, FreshSceneMatchesReferenceDump)
{
    // Binary mode keeps the line ends as stored. The macro has to be a string literal, as the path
    // is joined to it at compile time.
    std::ifstream file(FBX_TEST_FIXTURES "/fresh_scene_state.txt", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream expected;
    expected << file.rdbuf();
    const std::string actual = DumpFreshScene(*scene_);
    std::istringstream a(actual), e(expected.str());
    std::string lineA, lineE;
    // Stops at the first difference, because a line too many or too few shifts everything after it
    // and later mismatches would say little. Lines left over in the actual text are caught after
    // the loop.
    for (int number = 1; std::getline(e, lineE); ++number) {
        ASSERT_TRUE(std::getline(a, lineA)) << "missing line " << number << ": " << lineE;
        ASSERT_EQ(lineA, lineE) << "line " << number;
    }
    EXPECT_FALSE(std::getline(a, lineA)) << "extra line: " << lineA;
}

TEST_F(SceneTest, NewSceneHoldsRootNodeSettingsAndEvaluator)
{
    EXPECT_STREQ(scene_->Name(), "My Scene");
    ASSERT_NE(scene_->RootNode(), nullptr);
    ASSERT_NE(scene_->GlobalSettings(), nullptr);
    ASSERT_NE(scene_->Evaluator(), nullptr);
    // Pins the order of the members as well as their names. The document info exists too but is
    // not listed as a member.
    EXPECT_EQ(MemberNames(), (std::vector<std::string>{"RootNode", "GlobalSettings", "FbxSdkSceneEvaluator"}));
    EXPECT_TRUE(scene_->IsMember(scene_->RootNode()));
    EXPECT_TRUE(scene_->IsMember(scene_->Evaluator()));
    EXPECT_EQ(scene_->RootNode()->GetScene(), scene_);
    EXPECT_NE(scene_->DocumentInfo(), nullptr);
    EXPECT_EQ(scene_->CurrentAnimStack(), nullptr);
}

TEST_F(SceneTest, ClearKeepsRootNodeAndEvaluatorAndMakesFreshSettings)
{
    FbxNode* root = scene_->RootNode();
    FbxAnimEvaluator* evaluator = scene_->Evaluator();
    FbxNode* child = FbxNode::Create(scene_, "child");
    ASSERT_NE(child, nullptr);
    FbxSurfaceMaterial::Create(scene_, "material");
    FbxAnimStack::Create(scene_, "stack");
    scene_->activeAnimStackName.SetString("stack");
    FbxTakeRecord record;
    record.name = "stack";
    scene_->AppendTakeRecord(record);
    // Besides checking, this call makes the scene look up and keep its current stack, so Clear()
    // must also drop a stored pointer to a stack it disposes of.
    ASSERT_NE(scene_->CurrentAnimStack(), nullptr);

    // The second turn clears a scene that is already clear and must end in the same state.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        scene_->Clear();
        EXPECT_EQ(scene_->RootNode(), root);
        EXPECT_EQ(scene_->Evaluator(), evaluator);
        EXPECT_EQ(scene_->MemberCount(), 3);
        EXPECT_TRUE(scene_->IsMember(root));
        EXPECT_TRUE(scene_->IsMember(evaluator));
        ASSERT_NE(scene_->GlobalSettings(), nullptr);
        EXPECT_STREQ(scene_->GlobalSettings()->Name(), "GlobalSettings");
        EXPECT_EQ(root->SourceObjectCount(), 0);
        EXPECT_EQ(scene_->MaterialCount(), 0);
        EXPECT_EQ(scene_->NodeCount(), 1);
        EXPECT_EQ(scene_->CurrentAnimStack(), nullptr);
        EXPECT_STREQ(scene_->activeAnimStackName.GetString().CStr(), "");
        EXPECT_EQ(scene_->TakeRecordCount(), 0);
        EXPECT_EQ(scene_->DocumentInfo(), nullptr);
    }
}

TEST_F(SceneTest, TypedMemberListsFilterByClass)
{
    FbxSurfaceMaterial* material = FbxSurfaceMaterial::Create(scene_, "mat");
    // Made on the manager, so it becomes a member only through AddTexture(); the material and the
    // node join through their creation on the scene.
    FbxTexture* texture = FbxTexture::Create(manager_, "tex");
    ASSERT_TRUE(scene_->AddTexture(texture));
    FbxNode* node = FbxNode::Create(scene_, "Node");

    EXPECT_EQ(scene_->MaterialCount(), 1);
    EXPECT_EQ(scene_->MaterialAt(0), material);
    EXPECT_EQ(scene_->MaterialAt(1), nullptr);
    EXPECT_EQ(scene_->MaterialByName("mat"), material);
    EXPECT_EQ(scene_->TextureAt(0), texture);
    EXPECT_EQ(scene_->TextureByName("tex"), texture);
    EXPECT_EQ(scene_->NodeCount(), 2); // the root node and the new one
    EXPECT_EQ(scene_->FindNodeByExactName("Node"), node);
    EXPECT_EQ(scene_->FindNodeByExactName("node"), nullptr);
    EXPECT_EQ(scene_->FindNodeByExactName("ns::Node"), nullptr);
    EXPECT_EQ(scene_->PoseCount(), 0);
    EXPECT_FALSE(scene_->RemovePoseAt(0));

    FbxDynArray<FbxSurfaceMaterial*> materials;
    scene_->FillMaterialArray(materials);
    ASSERT_EQ(materials.GetCount(), 1);
    EXPECT_EQ(materials[0], material);

    EXPECT_TRUE(scene_->RemoveTexture(texture));
    EXPECT_EQ(scene_->TextureCount(), 0);
    texture->Dispose();
}

TEST_F(SceneTest, CurrentAnimStackFollowsTheActiveNameUntilSetOrCleared)
{
    // The active name matches no stack here, yet the scene's single stack is still returned.
    FbxAnimStack* first = FbxAnimStack::Create(scene_, "first");
    scene_->activeAnimStackName.SetString("other");
    EXPECT_EQ(scene_->CurrentAnimStack(), first);

    // Two stacks are needed to see the name at work. "b" is the second one made, so a result of b
    // cannot come from simply taking the first.
    FbxScene* two = FbxScene::Create(manager_, "two");
    FbxAnimStack* a = FbxAnimStack::Create(two, "a");
    FbxAnimStack* b = FbxAnimStack::Create(two, "b");
    two->activeAnimStackName.SetString("b");
    EXPECT_EQ(two->CurrentAnimStack(), b);
    two->activeAnimStackName.SetString("a");
    EXPECT_EQ(two->CurrentAnimStack(), b); // cached
    // Setting null forgets the kept stack, so the next call goes by the active name again, which
    // is "a" by now.
    two->SetCurrentAnimStack(nullptr);
    EXPECT_EQ(two->CurrentAnimStack(), a);
}

TEST_F(SceneTest, DisposingASceneTakesItsMembersAndLoneThumbnail)
{
    FbxScene* scene = FbxScene::Create(manager_, "other");
    FbxNode::Create(scene, "n");
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager_, "thumb");
    // The thumbnail is made on the manager and is used only by this scene's document info, which
    // is why it has to go with the scene.
    scene->DocumentInfo()->SetSceneThumbnail(thumbnail);
    int32_t before = manager_->ObjectCount();
    scene->Dispose(true);
    // Root node, node, settings, evaluator, the thumbnail and the seven producer cameras with
    // their nodes are gone (ASan checks the rest).
    EXPECT_EQ(manager_->ObjectCount(), before - 5 - 14);
}

// A scene whose nodes hang in long child lists in another order than the scene's members (an
// FBX 5 read leaves the root's children in name order): disposing it takes every member.
TEST_F(SceneTest, DisposingASceneTakesNodesOfLongChildListsInAnyOrder)
{
    // Half the nodes go under the root and half under the first node. The stride of 7 must share
    // no factor with kCount / 2: with 150 it visits 0, 7, ..., 147, 4, 11 and so on, each index
    // once. With 175 it would return to 0 after 25 steps and leave nodes out.
    constexpr int kCount = 300;
    FbxScene* scene = FbxScene::Create(manager_, "other");
    std::vector<FbxNode*> nodes;
    for (int i = 0; i < kCount; ++i)
        nodes.push_back(FbxNode::Create(scene, ("n" + std::to_string(i)).c_str()));
    // Under the root in a stride order; a long list below the first node too, in reverse.
    for (int i = 0; i < kCount / 2; ++i)
        ASSERT_TRUE(scene->RootNode()->AddChild(nodes[size_t((i * 7) % (kCount / 2))]));
    for (int i = kCount - 1; i >= kCount / 2; --i)
        ASSERT_TRUE(nodes[0]->AddChild(nodes[size_t(i)]));
    ASSERT_EQ(scene->RootNode()->GetChildCount(true), kCount);
    const int32_t before = manager_->ObjectCount();
    scene->Dispose(true);
    // The nodes, the root node, settings, evaluator and the seven producer cameras with their
    // nodes are gone (ASan checks the rest).
    EXPECT_EQ(manager_->ObjectCount(), before - kCount - 3 - 14);
}

// An object whose clone always fails.
class UnclonableObject : public FbxObject {
    FBX_OBJECT_DECLARE(UnclonableObject, FbxObject)
public:
    FbxObject* Clone(int32_t, FbxObject*) const override { return nullptr; }
    UnclonableObject(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
FBX_OBJECT_IMPLEMENT(UnclonableObject);

TEST_F(SceneTest, CharacterListsCreateAndDestroyMembers)
{
    EXPECT_EQ(scene_->AddCharacter("c0"), 0);
    EXPECT_EQ(scene_->AddCharacter("c1"), 1);
    EXPECT_EQ(scene_->AddCharacterPose("p0"), 0);
    EXPECT_EQ(scene_->AddControlSetPlug("plug"), 0);
    EXPECT_STREQ(scene_->CharacterAt(1)->Name(), "c1");
    EXPECT_EQ(scene_->CharacterAt(2), nullptr);
    scene_->DestroyCharacter(0);
    // Index 7 is out of range and must change nothing. Destroying index 0 moved "c1" from 1 down
    // to 0, as the checks below show.
    scene_->DestroyCharacter(7);
    ASSERT_EQ(scene_->CharacterCount(), 1);
    EXPECT_STREQ(scene_->CharacterAt(0)->Name(), "c1");
    scene_->DestroyCharacterPose(0);
    EXPECT_EQ(scene_->CharacterPoseCount(), 0);
}

// A set counts the scenes that hold it: 1 after its creation, 2 once the copy has it, 1 again when
// the first scene goes. The set must not be touched after the last release, so the final check
// asks the scene for its count instead.
TEST_F(SceneTest, TimeWarpSetsAreSharedByCopiesAndFreedWithTheLastHolder)
{
    FbxTimeWarpSet* set = scene_->CreateTimeWarpSet("warp");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(scene_->FindTimeWarpSet("warp"), set);
    EXPECT_EQ(scene_->FindTimeWarpSet("other"), nullptr);
    FbxScene* copy = FbxScene::Create(manager_, "copy");
    copy->Copy(*scene_);
    EXPECT_EQ(copy->FindTimeWarpSet("warp"), set);
    EXPECT_EQ(set->referenceCount, 2);
    // Copying again does not count the copy's holding twice.
    copy->Copy(*scene_);
    EXPECT_EQ(set->referenceCount, 2);
    scene_->Dispose(true);
    scene_ = nullptr;
    EXPECT_EQ(set->referenceCount, 1);
    EXPECT_EQ(copy->FindTimeWarpSet("warp"), set);
    copy->ReleaseTimeWarpSets(); // ASan reports the record if it leaks or is freed twice
    EXPECT_EQ(copy->TimeWarpSetCount(), 0);
}

TEST_F(SceneTest, CloneRebuildsMembersAndTheirConnections)
{
    FbxThumbnail* user = FbxThumbnail::Create(scene_, "user");
    FbxThumbnail* used = FbxThumbnail::Create(scene_, "used");
    // The link has to be rebuilt inside the clone, from the cloned user to the cloned used; a link
    // that still led to the original would tie the two scenes together.
    ASSERT_TRUE(user->RootProperty().LinkSource(used));
    scene_->GlobalSettings()->SetDefaultCamera("Cam");
    scene_->CreateTimeWarpSet("warp");

    FbxScene* clone = static_cast<FbxScene*>(scene_->Clone(FbxCloneReference));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->RootNode(), nullptr);
    EXPECT_NE(clone->RootNode(), scene_->RootNode());
    EXPECT_STREQ(clone->RootNode()->Name(), "RootNode");
    EXPECT_TRUE(clone->IsMember(clone->RootNode()));
    EXPECT_EQ(clone->MemberCountOf<FbxGlobalSettings>(), 1);
    EXPECT_STREQ(clone->GlobalSettings()->DefaultCamera().CStr(), "Cam");
    auto* userClone = static_cast<FbxThumbnail*>(clone->FindMember(FbxThumbnail::ClassId, "user"));
    auto* usedClone = static_cast<FbxThumbnail*>(clone->FindMember(FbxThumbnail::ClassId, "used"));
    ASSERT_NE(userClone, nullptr);
    ASSERT_NE(usedClone, nullptr);
    EXPECT_NE(userClone, user);
    EXPECT_TRUE(userClone->RootProperty().IsLinkedSource(usedClone));
    EXPECT_FALSE(userClone->RootProperty().IsLinkedSource(used));
    // Time warp sets are shared, not cloned: both scenes return the same pointer.
    EXPECT_EQ(clone->FindTimeWarpSet("warp"), scene_->FindTimeWarpSet("warp"));
}

TEST_F(SceneTest, FailedClonesAreReportedAsFailures)
{
    // The class is unknown to the manager until it is registered at run time. Its id is stored in
    // ClassId before the first object is created, and the class is unregistered at the end.
    FbxClassId id = manager_->RegisterRuntimeClass("UnclonableObject", FbxObject::ClassId,
                                                   &UnclonableObject::Allocate, "Unclonable", "");
    ASSERT_TRUE(id.IsValid());
    UnclonableObject::ClassId = id;
    FbxThumbnail* user = FbxThumbnail::Create(scene_, "user");
    UnclonableObject* blocker = UnclonableObject::Create(scene_, "blocker");
    ASSERT_NE(blocker, nullptr);
    // Cloning the user has to clone what it links to, so the blocker makes both the scene's clone
    // and the graph's clone fail.
    ASSERT_TRUE(user->RootProperty().LinkSource(blocker));

    // Other objects may have been cloned before the failure; the equal count afterwards shows that
    // they were removed again.
    const int32_t before = manager_->ObjectCount();
    EXPECT_EQ(scene_->Clone(FbxCloneReference), nullptr);
    FbxCloneMap map;
    EXPECT_EQ(FbxObjectGraphCloner::CloneGraph(user, &map, nullptr), nullptr);
    EXPECT_EQ(FbxObjectGraphCloner::CloneGraph(nullptr), nullptr);
    EXPECT_EQ(manager_->ObjectCount(), before); // nothing half made stays behind
    manager_->UnregisterClass(id);
}

TEST_F(SceneTest, DestroyWithContentsKeepsObjectsUsedFromOutside)
{
    FbxScene* scene = FbxScene::Create(manager_, "other");
    FbxThumbnail* member = FbxThumbnail::Create(scene, "member");
    // Held by the member only (it joins the scene as a member when connected).
    FbxThumbnail* onlyInside = FbxThumbnail::Create(manager_, "onlyInside");
    ASSERT_TRUE(member->RootProperty().LinkSource(onlyInside));
    // A member of the other scene that the member uses as well.
    FbxThumbnail* shared = FbxThumbnail::Create(scene_, "shared");
    ASSERT_TRUE(member->RootProperty().LinkSource(shared));
    // Outside: uses the member.
    FbxThumbnail* outsideUser = FbxThumbnail::Create(scene_, "outsideUser");
    ASSERT_TRUE(outsideUser->RootProperty().LinkSource(member));

    // A long chain of sources: the gathering must not recurse per link.
    FbxThumbnail* tail = onlyInside;
    // Each new link hangs below the last, giving a depth of 3000 and not 3000 sources side by
    // side.
    for (int i = 0; i < 3000; ++i) {
        FbxThumbnail* next = FbxThumbnail::Create(manager_, "chain");
        ASSERT_TRUE(tail->RootProperty().LinkSource(next));
        tail = next;
    }
    // Whether linking made the shared object a member of the scene is left open. If it did, it is
    // one more object gone; if not, it stays in the first scene with a single destination, the
    // link from the destroyed member being cut.
    const bool sharedJoined = scene->IsMember(shared);
    const int32_t before = manager_->ObjectCount();
    const int32_t documentsBefore = manager_->DocumentCount();
    scene->DestroyWithContents();
    // Root node, settings, evaluator, member, onlyInside, the chain and the seven producer
    // cameras with their nodes are gone, and so is the scene (listed with the documents).
    EXPECT_EQ(manager_->ObjectCount(), before - 5 - 3000 - 14 - (sharedJoined ? 1 : 0));
    EXPECT_EQ(manager_->DocumentCount(), documentsBefore - 1);
    // The outside user survives, but its link to the destroyed member must be gone, not left
    // pointing at it.
    EXPECT_EQ(outsideUser->RootProperty().SourceObjectCountUnfiltered(), 0);
    if (!sharedJoined) {
        EXPECT_TRUE(scene_->IsMember(shared));
        EXPECT_EQ(shared->RootProperty().DestinationObjectCountUnfiltered(), 1);
    }
}

TEST_F(SceneTest, DestroyWithContentsMeetsNoObjectTwice)
{
    // Disposing of a node takes its only attribute along, a mesh its skin, a skin its
    // clusters: each of them is also on the scene's own list.
    const int32_t objectsBefore = manager_->ObjectCount();
    const int32_t documentsBefore = manager_->DocumentCount();
    FbxScene* scene = FbxScene::Create(manager_, "rig");
    FbxNode* node = FbxNode::Create(scene, "node");
    ASSERT_TRUE(scene->RootNode()->AddChild(node));
    FbxMesh* mesh = FbxMesh::Create(scene, "mesh");
    // The call returns the attribute it replaced; a new node had none, hence null.
    ASSERT_EQ(node->SetNodeAttribute(mesh), nullptr);
    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    ASSERT_GE(mesh->AddDeformer(skin), 0);
    ASSERT_TRUE(skin->AddCluster(FbxCluster::Create(scene, "cluster")));
    // A nested scene goes in a turn of its own, after the scene that held it.
    FbxScene* nested = FbxScene::Create(scene, "nested");
    FbxNode* nestedNode = FbxNode::Create(nested, "nestedNode");
    ASSERT_TRUE(nested->RootNode()->AddChild(nestedNode));
    ASSERT_EQ(nestedNode->SetNodeAttribute(FbxMesh::Create(nested, "nestedMesh")), nullptr);

    scene->DestroyWithContents();
    // Both counts were taken before either scene was made, so returning to them means that the
    // outer scene, the nested one and all they held are gone.
    EXPECT_EQ(manager_->ObjectCount(), objectsBefore);
    EXPECT_EQ(manager_->DocumentCount(), documentsBefore);
}

} // namespace
