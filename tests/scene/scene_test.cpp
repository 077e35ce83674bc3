#include "scene/scene.h"

#include "io/take_record.h"
#include "manager/manager.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_stack.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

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

TEST_F(SceneTest, NewSceneHoldsRootNodeSettingsAndEvaluator)
{
    EXPECT_STREQ(scene_->Name(), "My Scene");
    ASSERT_NE(scene_->RootNode(), nullptr);
    ASSERT_NE(scene_->GlobalSettings(), nullptr);
    ASSERT_NE(scene_->Evaluator(), nullptr);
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
    ASSERT_NE(scene_->CurrentAnimStack(), nullptr);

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
    FbxAnimStack* first = FbxAnimStack::Create(scene_, "first");
    scene_->activeAnimStackName.SetString("other");
    EXPECT_EQ(scene_->CurrentAnimStack(), first);

    FbxScene* two = FbxScene::Create(manager_, "two");
    FbxAnimStack* a = FbxAnimStack::Create(two, "a");
    FbxAnimStack* b = FbxAnimStack::Create(two, "b");
    two->activeAnimStackName.SetString("b");
    EXPECT_EQ(two->CurrentAnimStack(), b);
    two->activeAnimStackName.SetString("a");
    EXPECT_EQ(two->CurrentAnimStack(), b); // cached
    two->SetCurrentAnimStack(nullptr);
    EXPECT_EQ(two->CurrentAnimStack(), a);
}

TEST_F(SceneTest, DisposingASceneTakesItsMembersAndLoneThumbnail)
{
    FbxScene* scene = FbxScene::Create(manager_, "other");
    FbxNode::Create(scene, "n");
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager_, "thumb");
    scene->DocumentInfo()->SetSceneThumbnail(thumbnail);
    int32_t before = manager_->ObjectCount();
    scene->Dispose(true);
    // Root node, node, settings, evaluator and the thumbnail are gone (ASan checks the rest).
    EXPECT_EQ(manager_->ObjectCount(), before - 5);
}

} // namespace
