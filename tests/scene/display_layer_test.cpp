#include "scene/display_layer.h"

#include "manager/manager.h"
#include "scene/environment.h"
#include "scene/object_meta_data.h"
#include "scene/scene_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SmallDocumentObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(SmallDocumentObjectsTest, NewDisplayLayerIsShownUnfrozenGrey)
{
    FbxDisplayLayer* layer = FbxDisplayLayer::Create(manager_, "layer");
    ASSERT_NE(layer, nullptr);
    const FbxDouble3 color = layer->Color.Get();
    EXPECT_EQ(color[0], 0.8);
    EXPECT_EQ(color[1], 0.8);
    EXPECT_EQ(color[2], 0.8);
    EXPECT_TRUE(layer->Show.Get());
    EXPECT_FALSE(layer->Freeze.Get());
    EXPECT_FALSE(layer->LODBox.Get());
    // Exclusive: an object joins only one display layer.
    FbxDisplayLayer* other = FbxDisplayLayer::Create(manager_, "other");
    FbxObjectMetaData* object = FbxObjectMetaData::Create(manager_, "m");
    EXPECT_TRUE(layer->AddMember(object));
    EXPECT_FALSE(other->AddMember(object));
}

TEST_F(SmallDocumentObjectsTest, SceneReferenceDefaults)
{
    FbxSceneReference* reference = FbxSceneReference::Create(manager_, "ref");
    ASSERT_NE(reference, nullptr);
    for (const char* name : {"ReferenceFilePath", "ReferenceNameSpace", "ReferenceNodeName", "ProxyManagerName", "ProxyTag"}) {
        SCOPED_TRACE(name);
        const FbxPropertyRef property = reference->FindProperty(name);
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

TEST_F(SmallDocumentObjectsTest, EnvironmentLightsOnlyWithItsProperty)
{
    FbxEnvironment* environment = FbxEnvironment::Create(manager_, "env");
    ASSERT_NE(environment, nullptr);
    EXPECT_FALSE(environment->ProvidesLighting());
    FbxPropertyRef lighting = FbxPropertyRef::CreateOnObject(
        environment, FbxBuiltinDataType(FbxDataTypeIndex::Bool), "ProvidesLighting");
    ASSERT_TRUE(lighting.IsValid());
    EXPECT_FALSE(environment->ProvidesLighting());
    lighting.SetBool(true);
    EXPECT_TRUE(environment->ProvidesLighting());
}

} // namespace
