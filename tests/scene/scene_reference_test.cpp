/*
 * Checks the state a newly created FbxSceneReference starts in: its text properties exist and are
 * empty, its boolean ones exist and are false, the depth is 0 and the name prefix is fixed.
 */
#include "scene/scene_reference.h"

#include "manager/manager.h"

#include <gtest/gtest.h>

namespace {

class SceneReferenceTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(SceneReferenceTest, SceneReferenceDefaults)
{
    FbxSceneReference* reference = FbxSceneReference::Create(manager_, "ref");
    ASSERT_NE(reference, nullptr);
    for (const char* name : {"ReferenceFilePath", "ReferenceNameSpace", "ReferenceNodeName", "ProxyManagerName", "ProxyTag"}) {
        SCOPED_TRACE(name);
        const FbxPropertyRef property = reference->FindProperty(name);
        // Properties are looked up by string, so a name the class does not have gives an invalid
        // reference; the test stops before reading through it.
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(property.GetString().CStr(), "");
    }
    for (const char* name : {"IsLoaded", "IsLocked", "IsOriginalProxy", "IsActiveProxy"}) {
        SCOPED_TRACE(name);
        const FbxPropertyRef property = reference->FindProperty(name);
        ASSERT_TRUE(property.IsValid());
        EXPECT_FALSE(property.GetBool());
    }
    EXPECT_EQ(reference->ReferenceDepth.Get(), 0);
    EXPECT_STREQ(reference->NamePrefix(), "SceneReference::");
}

} // namespace
