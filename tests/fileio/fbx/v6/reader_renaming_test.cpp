// The FBX 6 renaming strategy: suffixes taken off after a read, the "SCENE" rule and clash
// suffixes before a write, name spaces, and shapes left alone. Expected names by hand.

#include "fileio/fbx/v6/renaming_strategy.h"

#include "manager/manager.h"
#include "object/object.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Fbx6RenamingTest, DecodeName)
{
    struct Case {
        const char* in;
        const char* out;
        bool changed;
    } cases[] = {
        {"Cube_ncl1_3", "Cube", true},
        {"Cube(12)", "Cube", true},
        {"Cube(a)", "Cube(a)", false},
        {"Cube", "Cube", false},
        // 12 = bits 2 and 3: the third and fourth characters lowered.
        {"ABCD_ncl2_ul12", "ABcd", true},
        // 5 = bits 0 and 2 raised; 2 = bit 1 lowered.
        {"abcd_ncl2_ul2lu5", "AbCd", true},
        // The clash counter goes, the case part stays and is applied.
        {"abcd_ncl1_2_ncl2_lu1", "Abcd", true},
    };
    for (const Case& c : cases) {
        Fbx6RenamingStrategy strategy;
        FbxObjectName record(c.in);
        EXPECT_EQ(strategy.DecodeName(record), c.changed) << c.in;
        EXPECT_STREQ(record.GetName(), c.out) << c.in;
    }
}

TEST(Fbx6RenamingTest, EncodeNameSceneRuleAndClashes)
{
    Fbx6RenamingStrategy strategy;
    for (const char* scene : {"Scene", "SCENE", "sCeNe"}) {
        const std::string expected = std::string(scene) + "_ncl1_" + std::to_string(Fbx6RenamingStrategy::PeekSceneCounter());
        FbxObjectName record(scene);
        EXPECT_TRUE(strategy.EncodeName(record));
        EXPECT_EQ(std::string(record.GetName()), expected);
    }
    // The skip flag leaves "Scene" as it is, and the counter untouched.
    {
        Fbx6RenamingStrategy fresh;
        const int32_t before = Fbx6RenamingStrategy::PeekSceneCounter();
        FbxObjectName record("Scene");
        EXPECT_FALSE(fresh.EncodeName(record, true));
        EXPECT_STREQ(record.GetName(), "Scene");
        EXPECT_EQ(Fbx6RenamingStrategy::PeekSceneCounter(), before);
    }
    // Same name twice: the first keeps it, the second gets the first clash number; a third
    // object already called what the second became moves on.
    const char* names[] = {"Box", "Box", "Box_ncl1_1", "Scenes"};
    const char* expected[] = {"Box", "Box_ncl1_1", "Box_ncl1_1_ncl1_1", "Scenes"};
    Fbx6RenamingStrategy pass;
    for (int i = 0; i < 4; ++i) {
        FbxObjectName record(names[i]);
        EXPECT_EQ(pass.EncodeName(record), i == 1 || i == 2) << names[i];
        EXPECT_STREQ(record.GetName(), expected[i]) << names[i];
    }
}

TEST(Fbx6RenamingTest, EncodeNameSetsNameSpace)
{
    Fbx6RenamingStrategy strategy;
    FbxObjectName record("ns:inner:Cube");
    EXPECT_FALSE(strategy.EncodeName(record));
    EXPECT_STREQ(record.GetName(), "ns:inner:Cube");
    EXPECT_STREQ(record.GetNameSpace(), "ns:inner");
}

// A "SCENE" suffix that lands on a name met before still comes out unique.
TEST(Fbx6RenamingTest, SceneSuffixNeverClashes)
{
    Fbx6RenamingStrategy strategy;
    const std::string taken = "Scene_ncl1_" + std::to_string(Fbx6RenamingStrategy::PeekSceneCounter());
    FbxObjectName first(taken.c_str());
    EXPECT_FALSE(strategy.EncodeName(first));
    FbxObjectName second("Scene");
    EXPECT_TRUE(strategy.EncodeName(second));
    EXPECT_EQ(std::string(second.GetName()), taken + "_ncl1_1");
}

class Fbx6RenamingSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "S");
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

TEST_F(Fbx6RenamingSceneTest, EncodeSceneKeepsShapesAndDecodeSceneRestores)
{
    FbxNode* a = FbxNode::Create(scene_, "Cube");
    FbxNode* b = FbxNode::Create(scene_, "Cube");
    FbxNode* root = FbxNode::Create(scene_, "scene");
    FbxMesh* mesh = FbxMesh::Create(scene_, "Cube");
    FbxShape* shape = FbxShape::Create(scene_, "Scene");
    FbxShape* twin = FbxShape::Create(scene_, "Scene");
    const std::string sceneName = "scene_ncl1_" + std::to_string(Fbx6RenamingStrategy::PeekSceneCounter());

    Fbx6RenamingStrategy encode;
    EXPECT_TRUE(encode.EncodeScene(scene_));
    EXPECT_STREQ(a->Name(), "Cube");
    EXPECT_STREQ(b->Name(), "Cube_ncl1_1");
    EXPECT_EQ(std::string(root->Name()), sceneName);
    // Node attributes come after nodes in the same table: the mesh clashes with the nodes.
    EXPECT_STREQ(mesh->Name(), "Cube_ncl1_2");
    EXPECT_STREQ(shape->Name(), "Scene");
    EXPECT_STREQ(twin->Name(), "Scene");

    Fbx6RenamingStrategy decode;
    EXPECT_TRUE(decode.DecodeScene(scene_));
    for (FbxObject* o : {static_cast<FbxObject*>(a), static_cast<FbxObject*>(b), static_cast<FbxObject*>(mesh)})
        EXPECT_STREQ(o->Name(), "Cube");
    EXPECT_STREQ(root->Name(), "scene");
    EXPECT_FALSE(decode.DecodeScene(scene_));
}

} // namespace
