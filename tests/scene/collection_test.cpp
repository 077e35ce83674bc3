/*
 * Checks how objects join and leave a collection, and how an exclusive collection limits that.
 * Each test starts from a fresh manager, which creates the objects and is destroyed afterwards.
 * Membership is probed from several sides, by count, class, index and name, so the answers must
 * agree after each change.
 */
#include "scene/collection.h"

#include "manager/manager.h"
#include "scene/collection_exclusive.h"
#include "scene/document_info.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

namespace {

class CollectionTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(CollectionTest, MembersAreSourcesOfTheRootProperty)
{
    FbxCollection* collection = FbxCollection::Create(manager_, "c");
    ASSERT_NE(collection, nullptr);
    FbxThumbnail* inContainer = FbxThumbnail::Create(collection, "a");
    FbxDocumentInfo* added = FbxDocumentInfo::Create(manager_, "b");
    ASSERT_NE(inContainer, nullptr);
    EXPECT_TRUE(collection->IsMember(inContainer));
    EXPECT_TRUE(collection->AddMember(added));
    // Two members after one AddMember call: the thumbnail joined by being created with the
    // collection as its container.
    EXPECT_EQ(collection->MemberCount(), 2);
    EXPECT_EQ(collection->MemberCountOf<FbxThumbnail>(), 1);
    EXPECT_EQ(collection->MemberAtOf<FbxDocumentInfo>(0), added);
    // The index runs over members of the requested class. One document info gives index 0 alone,
    // although the collection holds two members.
    EXPECT_EQ(collection->MemberAtOf<FbxDocumentInfo>(1), nullptr);
    EXPECT_EQ(collection->MemberAt(-1), nullptr);
    EXPECT_EQ(collection->FindMember(FbxObject::ClassId, "b"), added);

    collection->SetFlag8OfMembers(true);
    EXPECT_TRUE(inContainer->GetFlag8());
    EXPECT_TRUE(added->GetFlag8());

    EXPECT_TRUE(collection->RemoveMember(added));
    EXPECT_FALSE(collection->IsMember(added));
    collection->Clear();
    EXPECT_EQ(collection->MemberCount(), 0);
    EXPECT_FALSE(collection->AddMember(nullptr));
}

TEST_F(CollectionTest, ExclusiveMembershipIsPerCollectionClass)
{
    FbxCollectionExclusive* first = FbxCollectionExclusive::Create(manager_, "first");
    FbxCollectionExclusive* second = FbxCollectionExclusive::Create(manager_, "second");
    FbxCollection* plain = FbxCollection::Create(manager_, "plain");
    FbxThumbnail* object = FbxThumbnail::Create(manager_, "o");
    ASSERT_TRUE(first->AddMember(object));
    EXPECT_FALSE(second->AddMember(object));
    // A refused add must leave no trace: the second collection stays empty and the object keeps
    // its single destination.
    EXPECT_EQ(second->MemberCount(), 0);
    EXPECT_EQ(object->DestinationObjectCount(), 1);
    // A plain collection takes the object even while an exclusive one holds it.
    EXPECT_TRUE(plain->AddMember(object));
    // Leaving the first makes room in the second.
    first->RemoveMember(object);
    EXPECT_TRUE(second->AddMember(object));
}

} // namespace
