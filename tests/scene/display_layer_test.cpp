/*
 * Checks the property values a new display layer starts with and that an object already in one
 * layer is refused by another.
 */
#include "scene/display_layer.h"

#include "manager/manager.h"
#include "scene/object_meta_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets its own manager, and destroying it in TearDown ends the objects created from it,
// so tests do not delete layers themselves.
class DisplayLayerTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(DisplayLayerTest, NewDisplayLayerIsShownUnfrozenGrey)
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
    // The order matters: the first layer takes the object, which is why the second must refuse it.
    EXPECT_TRUE(layer->AddMember(object));
    EXPECT_FALSE(other->AddMember(object));
}

} // namespace
