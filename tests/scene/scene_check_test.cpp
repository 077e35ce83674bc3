#include "scene/scene_check.h"

#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SceneCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override
    {
        for (FbxText* text : details_)
            delete text;
        manager_->Destroy();
    }

    FbxNode* Child(FbxNode* parent, const char* name)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        EXPECT_TRUE(parent->RootProperty().LinkSource(node));
        return node;
    }
    std::vector<std::string> Details() const
    {
        std::vector<std::string> texts;
        for (const FbxText* text : details_)
            texts.emplace_back(text ? text->CStr() : "(null)");
        return texts;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxDynArray<FbxText*> details_;
};

TEST_F(SceneCheckTest, FindsCyclesButNotSharedChildren)
{
    FbxNode* a = Child(scene_->RootNode(), "a");
    FbxNode* b = Child(a, "b");
    FbxNode* c = Child(b, "c");
    FbxReturnStatus status;
    FbxSceneCheck check(scene_, &status, &details_);
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
    EXPECT_EQ(status.Code(), FbxReturnStatus::Success);

    // c reached twice on different paths: not a cycle.
    ASSERT_TRUE(a->RootProperty().LinkSource(c));
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));

    // a below its own descendant.
    ASSERT_TRUE(c->RootProperty().LinkSource(a));
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kCycles));
    EXPECT_EQ(status.Code(), FbxReturnStatus::MalformedScene);
    EXPECT_STREQ(status.Message(), "Cycle(s) detected in the scene graph");
    EXPECT_TRUE(details_.IsEmpty());

    FbxSceneCheck nothing(nullptr, &status);
    EXPECT_TRUE(nothing.Validate(0xF));
}

TEST_F(SceneCheckTest, DeepTreesAreWalkedWithoutRecursion)
{
    FbxNode* first = Child(scene_->RootNode(), "first");
    FbxNode* tail = first;
    for (int i = 0; i < 10000; ++i)
        tail = Child(tail, "n");
    FbxSceneCheck check(scene_);
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
    ASSERT_TRUE(tail->RootProperty().LinkSource(first));
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kCycles));
}

TEST_F(SceneCheckTest, GlobalSettingsEnumerationsOutOfRange)
{
    FbxGlobalSettings* settings = scene_->GlobalSettings();
    settings->SetTimeMode(18);
    settings->SetTimeProtocol(0);
    settings->SetSnapOnFrameMode(-1);
    FbxReturnStatus status;
    FbxSceneCheck check(scene_, &status, &details_);
    // Only the cycle check: still sound.
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kAnimKeys));
    EXPECT_EQ(status.Code(), FbxReturnStatus::MalformedScene);
    EXPECT_EQ(Details(), (std::vector<std::string>{"GlobalSettings: Invalid TimeMode value(18)",
                                                   "GlobalSettings: Invalid SnapOnFrameMode value(-1)"}));
}

TEST_F(SceneCheckTest, EmptyAnimationLayersAreListedWithoutTouchingTheStatus)
{
    ASSERT_TRUE(scene_->CreateAnimStack("Take"));
    FbxReturnStatus status(FbxReturnStatus::InvalidFile);
    FbxSceneCheck check(scene_, &status, &details_);
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kAnimLayers));
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidFile);
    EXPECT_EQ(Details(), (std::vector<std::string>{"Empty AnimLayer 0 on AnimStack(0) [Take]"}));

    // A layer with a member is not empty.
    FbxAnimLayer* layer = scene_->MemberAtOf<FbxAnimLayer>(0);
    ASSERT_TRUE(layer->AddMember(FbxNode::Create(manager_, "user")));
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kAnimLayers));
}

} // namespace
