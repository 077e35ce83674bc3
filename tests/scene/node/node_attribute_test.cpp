/*
 * Checks how node attributes report their type code, sub-type name and type flags, how they are
 * created, and which nodes they say they hang on. The fixture gives each test its own manager,
 * through which the objects are made. Expected answers for a range of classes sit in one table,
 * and a loop creates an object from each class id and compares. Type flag lists are handed out to
 * the caller, so the tests give each one back with FbxFreeTypeFlags.
 */
#include "scene/node/node_attribute.h"

#include "foundation/text_list.h"
#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/geometry/layer_container.h"
#include "scene/node/cached_effect.h"
#include "scene/node/generic_node.h"
#include "scene/node/light.h"
#include "scene/node/lod_group.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"

#include <gtest/gtest.h>

namespace {

class NodeAttributeTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(NodeAttributeTest, PlainAttributeHasCodeZeroAndGreyColor)
{
    FbxNodeAttribute* attribute = FbxNodeAttribute::Create(manager_, "a");
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->GetAttributeType(), 0);
    EXPECT_STREQ(attribute->GetFbxSubTypeName(), "NodeAttribute");
    // Looked up by its text name here, while attribute->color further down goes through the typed
    // member, so both ways to the property are covered.
    FbxPropertyRef color = attribute->FindProperty("Color");
    ASSERT_TRUE(color.IsValid());
    EXPECT_STREQ(color.GetDataType().GetName(), "Color");
    // Compares the whole flag value, not one bit, so any further flag on the property would fail
    // here.
    EXPECT_EQ(color.GetFlags(), FbxPropertyFlags::FlagClassDefined);
    FbxDouble3 value = attribute->color.Get();
    EXPECT_DOUBLE_EQ(value[0], 0.8);
    EXPECT_DOUBLE_EQ(value[1], 0.8);
    EXPECT_DOUBLE_EQ(value[2], 0.8);
    // A second instance comes from the class template and reads the same.
    FbxNodeAttribute* second = FbxNodeAttribute::Create(manager_, "b");
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(second->color.Get()[2], 0.8);

    FbxLayerContainer* container = FbxLayerContainer::Create(manager_, "c");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetAttributeType(), 0);
}

TEST_F(NodeAttributeTest, CreateInContainerNeedsAManager)
{
    // The cast picks the overload that takes a container object; a bare nullptr would fit the
    // manager overload just as well.
    EXPECT_EQ(FbxNodeAttribute::Create(static_cast<FbxObject*>(nullptr), "a"), nullptr);
    FbxObject* container = FbxObject::CreateInManager(manager_, "box");
    ASSERT_NE(container, nullptr);
    FbxNodeAttribute* attribute = FbxNodeAttribute::Create(container, "a");
    ASSERT_NE(attribute, nullptr);
    // An attribute created in a container becomes a source of that container's root property, with
    // no separate connect call.
    EXPECT_TRUE(container->RootProperty().IsLinkedSource(attribute));
}

TEST_F(NodeAttributeTest, NodesAreTheNodeDestinationsInConnectionOrder)
{
    FbxNodeAttribute* attribute = FbxNodeAttribute::Create(manager_, "a");
    FbxNode* first = FbxNode::Create(manager_, "first");
    FbxNode* second = FbxNode::Create(manager_, "second");
    FbxObject* other = FbxObject::CreateInManager(manager_, "other");
    ASSERT_TRUE(attribute && first && second && other);
    EXPECT_EQ(attribute->GetNodeCount(), 0);
    EXPECT_EQ(attribute->GetNode(0), nullptr);

    ASSERT_TRUE(attribute->ConnectToDestination(other)); // not a node: not counted
    ASSERT_TRUE(attribute->ConnectToDestination(first));
    ASSERT_TRUE(attribute->ConnectToDestination(second));
    EXPECT_EQ(attribute->GetNodeCount(), 2);
    // other was connected first but takes up no index, so first is node 0 and second is node 1:
    // indices count nodes, not connections.
    EXPECT_EQ(attribute->GetNode(0), first);
    EXPECT_EQ(attribute->GetNode(1), second);
    EXPECT_EQ(attribute->GetNode(2), nullptr);
    EXPECT_EQ(attribute->GetNode(-1), nullptr);
}

struct ClassCase {
    const FbxClassId* classId;
    int32_t attributeType; // -1: not a node attribute
    const char* subTypeName;
    // Compared as one string, so the order of the flags matters. They cannot be derived from the
    // sub-type name: the optical reference answers "Optical" but carries the flag "Marker".
    const char* typeFlags; // joined by "~"
};

TEST_F(NodeAttributeTest, EachClassAnswersItsCodeSubTypeAndFlags)
{
    const ClassCase cases[] = {
        {&FbxNodeAttribute::ClassId, 0, "NodeAttribute", ""},
        {&FbxNull::ClassId, 1, "Null", "Null"},
        {&FbxMarker::ClassId, 2, "Marker", "Marker"},
        {&FbxSkeleton::ClassId, 3, "Root", "Null~Skeleton~Root"},
        {&FbxLight::ClassId, 10, "Light", "Light"},
        {&FbxOpticalReference::ClassId, 11, "Optical", "Marker"},
        {&FbxLODGroup::ClassId, 18, "LodGroup", "LodGroup"},
        {&FbxCachedEffect::ClassId, 20, "CachedEffect", "Cached_Effect"},
        {&FbxGenericNode::ClassId, -1, "GenericNode", "GenericNode"},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.classId->GetName());
        FbxObject* object = FbxCreateObjectOfClass(manager_, *c.classId, "x", nullptr, nullptr);
        ASSERT_NE(object, nullptr);
        if (c.attributeType < 0) {
            EXPECT_FALSE(object->Is<FbxNodeAttribute>());
        } else {
            ASSERT_TRUE(object->Is<FbxNodeAttribute>());
            // The cast relies on the ASSERT above, which leaves the test when the object is of
            // another class.
            EXPECT_EQ(static_cast<FbxNodeAttribute*>(object)->GetAttributeType(), c.attributeType);
        }
        EXPECT_STREQ(object->GetFbxSubTypeName(), c.subTypeName);
        FbxTextList* flags = object->GetTypeFlags();
        ASSERT_NE(flags, nullptr);
        FbxText joined;
        flags->GetText(joined);
        EXPECT_STREQ(joined.CStr(), c.typeFlags);
        // The list belongs to the caller once GetTypeFlags returns, so each pass of the loop frees
        // its own.
        FbxFreeTypeFlags(flags);
    }
}

TEST_F(NodeAttributeTest, TypeFlagListsHoldTheirTexts)
{
    const char* texts[] = {"Null", "Skeleton"};
    FbxTextList* list = FbxNewTypeFlags(texts, 2);
    ASSERT_NE(list, nullptr);
    FbxText joined;
    list->GetText(joined);
    EXPECT_STREQ(joined.CStr(), "Null~Skeleton");
    FbxFreeTypeFlags(list);
    // Freeing null must do nothing, so callers need no check of their own.
    FbxFreeTypeFlags(nullptr);
}

} // namespace
