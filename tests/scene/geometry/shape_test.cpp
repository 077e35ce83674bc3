// FbxShape: its class answers, the control-point index list, copy and clone.

#include "scene/geometry/shape.h"

#include "manager/manager.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

namespace {

class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        shape_ = FbxShape::Create(scene_, "smile");
        ASSERT_NE(shape_, nullptr);
        ASSERT_TRUE(shape_->InitControlPoints(2));
        shape_->SetControlPointAt(FbxVec4(1, 2, 3), 1);
        shape_->AddControlPointIndex(4);
        shape_->AddControlPointIndex(9);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxShape* shape_ = nullptr;
};

TEST_F(ShapeTest, ClassAnswersAndIndexList)
{
    EXPECT_EQ(shape_->GetAttributeType(), 17);
    FbxTextList* flags = shape_->GetTypeFlags();
    ASSERT_NE(flags, nullptr);
    FbxText joined;
    flags->GetText(joined);
    EXPECT_STREQ(joined.CStr(), "Shape");
    FbxFreeTypeFlags(flags);

    shape_->AddControlPointIndex(-1);
    ASSERT_EQ(shape_->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(shape_->GetControlPointIndices()[1], 9);
    EXPECT_FALSE(shape_->SetControlPointIndicesCount(-1));
    ASSERT_TRUE(shape_->SetControlPointIndicesCount(3));
    EXPECT_EQ(shape_->GetControlPointIndices()[2], 0);
}

TEST_F(ShapeTest, CopyJoinsTheChannelAndCloneDoesNot)
{
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "ch");
    ASSERT_TRUE(channel->AddTargetShape(shape_, 80.0));

    FbxShape* copy = FbxShape::Create(scene_, "copy");
    copy->Copy(*shape_);
    EXPECT_EQ(copy->GetBlendShapeChannel(), channel);
    EXPECT_EQ(copy->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(copy->GetControlPointsCount(), 2);
    // It joined by a plain connection: the channel gave it the default weight.
    ASSERT_EQ(channel->GetTargetShapeCount(), 2);
    EXPECT_EQ(channel->GetTargetShapeFullWeight(1), 100.0);

    FbxCloneMap map;
    FbxObject* made = shape_->Clone(FbxCloneReference, scene_, &map);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<FbxShape>());
    auto* clone = static_cast<FbxShape*>(made);
    EXPECT_STREQ(clone->Name(), "smile");
    EXPECT_EQ(clone->GetBlendShapeChannel(), nullptr);
    EXPECT_FALSE(clone->TestFlags(FbxObjectFlagCloning));
    ASSERT_EQ(clone->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(clone->GetControlPointIndices()[0], 4);
    EXPECT_EQ(clone->GetControlPoints()[1][2], 3.0);
    EXPECT_EQ(channel->GetTargetShapeCount(), 2);
    ASSERT_EQ(map.GetCount(), 1);
    const FbxCloneMap::Node* entry = map.Find(shape_);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->pair.value.clone, clone);
    EXPECT_EQ(entry->pair.value.sourcePolicy, FbxCloneRecord::kReplaceClonedSources);

    // The plain clone operation takes the same road.
    FbxObject* plain = static_cast<const FbxObject*>(shape_)->Clone(FbxCloneReference, scene_);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<FbxShape*>(plain)->GetBlendShapeChannel(), nullptr);
}

} // namespace
