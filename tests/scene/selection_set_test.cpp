#include "scene/selection_set.h"

#include "manager/manager.h"
#include "scene/object_meta_data.h"
#include "scene/selection_node.h"

#include <gtest/gtest.h>

namespace {

class SelectionSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        set_ = FbxSelectionSet::Create(manager_, "set");
        node_ = FbxSelectionNode::Create(manager_, "node");
        object_ = FbxObjectMetaData::Create(manager_, "object");
        ASSERT_NE(set_, nullptr);
        ASSERT_NE(node_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxSelectionSet* set_ = nullptr;
    FbxSelectionNode* node_ = nullptr;
    FbxObject* object_ = nullptr;
};

TEST_F(SelectionSetTest, SelectionObjectIsReplacedNotAdded)
{
    EXPECT_FALSE(node_->IsValid());
    EXPECT_EQ(node_->SelectionObject(), nullptr);
    FbxObject* second = FbxObjectMetaData::Create(manager_, "second");
    EXPECT_TRUE(node_->SetSelectionObject(object_));
    EXPECT_TRUE(node_->SetSelectionObject(second));
    EXPECT_EQ(node_->SourceObjectCount(), 1);
    EXPECT_EQ(node_->SelectionObject(), second);
    EXPECT_TRUE(node_->IsValid());
}

TEST_F(SelectionSetTest, LosingTheSelectedObjectLeavesTheSet)
{
    ASSERT_TRUE(node_->SetSelectionObject(object_));
    ASSERT_TRUE(set_->AddMember(node_));
    EXPECT_TRUE(node_->RootProperty().UnlinkSource(object_));
    EXPECT_FALSE(set_->IsMember(node_));
    EXPECT_FALSE(node_->IsValid());
}

TEST_F(SelectionSetTest, DisposingEitherEndKeepsTheSetConsistent)
{
    ASSERT_TRUE(node_->SetSelectionObject(object_));
    ASSERT_TRUE(set_->AddMember(node_));
    object_->Dispose();
    object_ = nullptr;
    EXPECT_EQ(set_->MemberCount(), 0);

    FbxObject* other = FbxObjectMetaData::Create(manager_, "other");
    ASSERT_TRUE(node_->SetSelectionObject(other));
    ASSERT_TRUE(set_->AddMember(node_));
    node_->Dispose(); // ASan sees any use of the node's freed block
    node_ = nullptr;
    EXPECT_EQ(set_->MemberCount(), 0);
    EXPECT_EQ(other->DestinationObjectCount(), 0);
}

TEST_F(SelectionSetTest, IndexArraysComeFromTheObjectsSelectionNode)
{
    for (int32_t i : {4, 5, 6})
        node_->vertexIndexArray.Add(i);
    node_->edgeIndexArray.Add(7);
    node_->polygonIndexArray.Add(8);
    ASSERT_TRUE(node_->SetSelectionObject(object_));
    // Asked through the node's destination side: the object itself has a node only when it is
    // a destination of one; through the node directly it always works.
    FbxDynArray<int32_t> out;
    FbxSelectionSet::VertexIndices(node_, out);
    ASSERT_EQ(out.GetCount(), 3);
    EXPECT_EQ(out[2], 6);
    FbxSelectionSet::EdgeIndices(node_, out);
    ASSERT_EQ(out.GetCount(), 1);
    EXPECT_EQ(out[0], 7);
    FbxSelectionSet::PolygonIndices(node_, out);
    ASSERT_EQ(out.GetCount(), 1);
    EXPECT_EQ(out[0], 8);
    // A node's own array is left alone when it is the output.
    FbxSelectionSet::VertexIndices(node_, node_->vertexIndexArray);
    EXPECT_EQ(node_->vertexIndexArray.GetCount(), 3);

    // An object without a selection node leaves the output as it was.
    FbxObject* lonely = FbxObjectMetaData::Create(manager_, "lonely");
    FbxSelectionSet::VertexIndices(lonely, out);
    ASSERT_EQ(out.GetCount(), 1);
    EXPECT_EQ(out[0], 8);
    // An object with a selection node among its destinations finds it.
    ASSERT_TRUE(lonely->ConnectToDestination(node_));
    FbxSelectionSet::VertexIndices(lonely, out);
    EXPECT_EQ(out.GetCount(), 3);
}

TEST_F(SelectionSetTest, MembersAreSplitIntoNodesAndObjects)
{
    ASSERT_TRUE(set_->AddMember(object_));
    ASSERT_TRUE(set_->AddMember(node_));
    FbxDynArray<FbxSelectionNode*> nodes;
    FbxDynArray<FbxObject*> objects;
    objects.Add(nullptr); // appended to, not emptied
    set_->GetMembers(nodes, objects);
    ASSERT_EQ(nodes.GetCount(), 1);
    EXPECT_EQ(nodes[0], node_);
    ASSERT_EQ(objects.GetCount(), 2);
    EXPECT_EQ(objects[1], object_);
    EXPECT_STREQ(set_->SelectionSetAnnotation.Get().CStr(), "");
}

} // namespace
