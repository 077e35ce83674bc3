#include "scene/document.h"

#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/document_info.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

namespace {

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

bool ManagerListsObject(const FbxSdkManager* manager, const FbxObject* object)
{
    for (int32_t i = 0; i < manager->ObjectCount(); ++i) {
        if (manager->ObjectAt(i) == object)
            return true;
    }
    return false;
}

TEST_F(DocumentTest, OwnsItsInformationOutsideTheManagerList)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    ASSERT_NE(document, nullptr);
    FbxDocumentInfo* info = document->DocumentInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(ManagerListsObject(manager_, info));
    EXPECT_FALSE(document->IsMember(info));
    EXPECT_TRUE(document->sourceObject.IsValid());
    EXPECT_STREQ(document->activeAnimStackName.GetString().CStr(), "");

    FbxThumbnail* member = FbxThumbnail::Create(document, "m");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->GetDocument(), document);
    document->Clear();
    EXPECT_EQ(document->DocumentInfo(), nullptr);
    EXPECT_EQ(document->MemberCount(), 0);

    // A replacement is owned and disposed of with the document (ASan catches a leak or a
    // double dispose here).
    FbxDocumentInfo* replacement = FbxDocumentInfo::Create(manager_, "new");
    manager_->UnregisterObject(replacement);
    document->SetDocumentInfo(replacement);
    EXPECT_EQ(document->DocumentInfo(), replacement);
    document->Dispose();
}

TEST_F(DocumentTest, RefusesASecondMembershipOfTheSameObject)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    FbxThumbnail* member = FbxThumbnail::Create(document, "m");
    EXPECT_FALSE(document->AddMember(member));
    EXPECT_EQ(document->MemberCount(), 1);
}

TEST_F(DocumentTest, RootMembersAreSourcesOfSourceObject)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    FbxThumbnail* root = FbxThumbnail::Create(document, "root");
    FbxThumbnail* other = FbxThumbnail::Create(document, "other");
    ASSERT_TRUE(document->sourceObject.LinkSource(root));
    EXPECT_TRUE(document->IsRootMember(root));
    EXPECT_FALSE(document->IsRootMember(other));
    EXPECT_EQ(document->RootMemberCount(), 1);
    EXPECT_EQ(document->RootMemberAt(0), root);
    EXPECT_EQ(document->RootMemberAt(1), nullptr);
}

TEST_F(DocumentTest, CopyAppendsTakeRecordsAndCopiesInformation)
{
    FbxDocument* source = FbxDocument::Create(manager_, "source");
    FbxDocument* target = FbxDocument::Create(manager_, "target");
    FbxTakeRecord record;
    record.name = "Take 001";
    ASSERT_TRUE(source->AppendTakeRecord(record));
    record.name = "Kept";
    ASSERT_TRUE(target->AppendTakeRecord(record));
    source->activeAnimStackName.SetString("Take 001");
    source->DocumentInfo()->title = "from source";
    target->DocumentInfo()->comment = "cleared";

    target->Copy(*source);
    ASSERT_EQ(target->TakeRecordCount(), 2);
    EXPECT_STREQ(target->TakeRecordAt(0)->name.CStr(), "Kept");
    EXPECT_NE(target->FindTakeRecord("Take 001"), nullptr);
    EXPECT_NE(target->FindTakeRecord("Take 001"), source->FindTakeRecord("Take 001"));
    EXPECT_EQ(target->FindTakeRecord("Missing"), nullptr);
    EXPECT_STREQ(target->activeAnimStackName.GetString().CStr(), "Take 001");
    EXPECT_STREQ(target->DocumentInfo()->title.CStr(), "from source");
    EXPECT_STREQ(target->DocumentInfo()->comment.CStr(), "");
}

TEST_F(DocumentTest, AnimationStacksAndTheirTakeRecords)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    FbxReturnStatus status;
    ASSERT_TRUE(document->CreateAnimStack("Take 001", &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::Success);
    ASSERT_EQ(document->MemberCountOf<FbxAnimStack>(), 1);
    FbxAnimStack* stack = document->MemberAtOf<FbxAnimStack>(0);
    ASSERT_EQ(document->MemberCountOf<FbxAnimLayer>(), 1);
    FbxAnimLayer* layer = document->MemberAtOf<FbxAnimLayer>(0);
    EXPECT_STREQ(layer->Name(), "Layer0");
    EXPECT_TRUE(stack->IsMember(layer));

    EXPECT_FALSE(document->CreateAnimStack("Take 001", &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status.Message(), "An AnimStack with this name already exists: Take 001");
    EXPECT_EQ(document->MemberCountOf<FbxAnimStack>(), 1);

    ASSERT_TRUE(document->CreateAnimStack("Second"));
    FbxDynArray<FbxText*> names;
    names.Add(FbxNewText("stale"));
    document->AnimStackNames(names);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_STREQ(names[0]->CStr(), "Take 001");
    EXPECT_STREQ(names[1]->CStr(), "Second");
    for (FbxText* name : names)
        FbxDeleteText(name);
    EXPECT_TRUE(document->HasAnimStackNamed("Second"));
    EXPECT_FALSE(document->HasAnimStackNamed("second"));

    FbxTakeRecord record;
    record.name = "Missing";
    EXPECT_FALSE(document->SetTakeRecord(record));
    EXPECT_EQ(document->TakeRecordCount(), 0);
    record.name = "Second";
    record.description = "first";
    EXPECT_TRUE(document->SetTakeRecord(record));
    record.description = "replaced";
    EXPECT_TRUE(document->SetTakeRecord(record));
    ASSERT_EQ(document->TakeRecordCount(), 1);
    EXPECT_STREQ(document->TakeRecordAt(0)->description.CStr(), "replaced");

    EXPECT_TRUE(document->DestroyAnimStack("Second"));
    EXPECT_FALSE(document->DestroyAnimStack("Second"));
    EXPECT_EQ(document->MemberCountOf<FbxAnimStack>(), 1);
}

TEST_F(DocumentTest, ContentMovesOnlyThroughAPeripheral)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    FbxReturnStatus status(FbxReturnStatus::InvalidFile);
    EXPECT_EQ(document->UnloadContent(&status), 0);
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidFile); // untouched without members
    FbxThumbnail::Create(document, "member");
    EXPECT_EQ(document->LoadContent(&status), 0);
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status.Message(), "There is no Off-load peripheral associated to the Document");
}

} // namespace
