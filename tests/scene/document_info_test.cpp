/*
 * Checks the properties of a document info object, then how Clear, the thumbnail slot and Copy
 * treat them. Some data is held in properties found by path, some in plain text fields such as
 * title, and the thumbnail is an object connected to a property. The tests look at each kind
 * separately, because Clear and Copy handle them differently: Clear spares two URLs, and Copy
 * leaves the thumbnail connection behind.
 */
#include "scene/document_info.h"

#include "manager/manager.h"
#include "object/date_time.h"
#include "object/property_table.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Creates a manager for every test and destroys it afterwards, so property templates and objects
// made in one test do not carry over to the next.
class DocumentInfoTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

// One row of the property table: the full path, the name of its data type and the expected state
// of two flags.
struct Expected {
    const char* path;
    const char* typeName;
    uint32_t flags;
};

TEST_F(DocumentInfoTest, HasItsFifteenPropertiesInOrder)
{
    FbxDocumentInfo* info = FbxDocumentInfo::Create(manager_, "info");
    ASSERT_NE(info, nullptr);
    // In a path, the bar separates a compound from its child, so each compound is listed before
    // its children. A flags value of 0x41 means that both compared flags are set, and 0x0 that
    // neither is.
    const Expected expected[] = {
        {"DocumentUrl", "Url", 0x1},
        {"SrcDocumentUrl", "Url", 0x1},
        {"Original", "Compound", 0x0},
        {"Original|ApplicationVendor", "KString", 0x1},
        {"Original|ApplicationName", "KString", 0x1},
        {"Original|ApplicationVersion", "KString", 0x1},
        {"Original|DateTime_GMT", "DateTime", 0x1},
        {"Original|FileName", "KString", 0x1},
        {"LastSaved", "Compound", 0x0},
        {"LastSaved|ApplicationVendor", "KString", 0x1},
        {"LastSaved|ApplicationName", "KString", 0x1},
        {"LastSaved|ApplicationVersion", "KString", 0x1},
        {"LastSaved|DateTime_GMT", "DateTime", 0x1},
        {"DocumentEmbeddedUrl", "Url", 0x41},
        {"SceneThumbnail", "object", 0x41},
    };
    // Ids must rise from row to row, which is how the order of creation is checked. Starting at 0
    // also requires the first id to be positive.
    int32_t previousId = 0;
    for (const Expected& row : expected) {
        SCOPED_TRACE(row.path);
        FbxPropertyRef property = info->FindPropertyHierarchical(row.path);
        ASSERT_TRUE(property.IsValid());
        EXPECT_GT(property.GetId(), previousId);
        previousId = property.GetId();
        EXPECT_STREQ(property.GetDataType().GetName(), row.typeName);
        // The mask limits the comparison to these two flags; any other flag on the property is
        // ignored.
        EXPECT_EQ(property.GetFlags() & (FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagNotSaved),
                  row.flags);
        EXPECT_STREQ(property.GetLabel().CStr(), "");
    }
    EXPECT_EQ(info->SceneThumbnail(), nullptr);

    // A second object instances the class template and sees the same shape and defaults.
    FbxDocumentInfo* second = FbxDocumentInfo::Create(manager_, "second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->PropertyCount(), info->PropertyCount());
    EXPECT_TRUE(second->embeddedUrl.GetFlag(FbxPropertyFlags::FlagNotSaved));
    EXPECT_EQ(second->originalDateTimeGmt.GetDateTime(), FbxDateTime());
}

TEST_F(DocumentInfoTest, ClearKeepsBothUrlsAndEmptiesTheRest)
{
    FbxDocumentInfo* info = FbxDocumentInfo::Create(manager_, "info");
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager_, "thumb");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(thumbnail, nullptr);
    FbxDateTime date;
    date.Set(2, 3, 2020, 4, 5, 6, 7);
    ASSERT_TRUE(date.IsValid());

    info->documentUrl.SetString("/a/doc.fbx");
    info->srcDocumentUrl.SetString("/a/src.fbx");
    // These are references to the properties, not copies of their texts. SetString through them
    // changes info, and the loop after Clear reads the same properties again. The two URLs that
    // Clear keeps are left out.
    FbxPropertyRef texts[] = {info->originalApplicationVendor, info->originalApplicationName,
                              info->originalApplicationVersion, info->originalFileName,
                              info->lastSavedApplicationVendor, info->lastSavedApplicationName,
                              info->lastSavedApplicationVersion, info->embeddedUrl};
    for (const FbxPropertyRef& text : texts)
        text.SetString("x");
    info->originalDateTimeGmt.SetDateTime(date);
    info->lastSavedDateTimeGmt.SetDateTime(date);
    info->title = "t";
    info->comment = "c";
    info->SetSceneThumbnail(thumbnail);
    ASSERT_EQ(info->SceneThumbnail(), thumbnail);

    info->Clear();
    EXPECT_STREQ(info->documentUrl.GetString().CStr(), "/a/doc.fbx");
    EXPECT_STREQ(info->srcDocumentUrl.GetString().CStr(), "/a/src.fbx");
    for (const FbxPropertyRef& text : texts)
        EXPECT_STREQ(text.GetString().CStr(), "") << text.GetHierarchicalName().CStr();
    // A cleared date equals a default-built FbxDateTime, the same value a new object has.
    EXPECT_EQ(info->originalDateTimeGmt.GetDateTime(), FbxDateTime());
    EXPECT_EQ(info->lastSavedDateTimeGmt.GetDateTime(), FbxDateTime());
    EXPECT_STREQ(info->title.CStr(), "");
    EXPECT_STREQ(info->comment.CStr(), "");
    EXPECT_EQ(info->SceneThumbnail(), nullptr);
    // SceneThumbnail would also return null for a connected object of another class, so the
    // unfiltered count is needed to show that the connection itself is gone.
    EXPECT_EQ(info->sceneThumbnail.SourceObjectCountUnfiltered(), 0);
}

TEST_F(DocumentInfoTest, ThumbnailSlotAnswersOnlyForThumbnails)
{
    FbxDocumentInfo* info = FbxDocumentInfo::Create(manager_, "info");
    FbxDocumentInfo* notThumbnail = FbxDocumentInfo::Create(manager_, "other");
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager_, "thumb");
    // The property accepts a source of any class here; the class is checked only when
    // SceneThumbnail reads the slot. So the getter returns null while one object is connected.
    ASSERT_TRUE(info->sceneThumbnail.LinkSource(notThumbnail));
    EXPECT_EQ(info->SceneThumbnail(), nullptr);
    EXPECT_EQ(info->sceneThumbnail.SourceObjectCountUnfiltered(), 1);

    // Setting replaces whatever was connected; null only detaches.
    info->SetSceneThumbnail(thumbnail);
    // Still 1 and not 2: the document info linked before was disconnected when the thumbnail was
    // set.
    EXPECT_EQ(info->sceneThumbnail.SourceObjectCountUnfiltered(), 1);
    EXPECT_EQ(info->SceneThumbnail(), thumbnail);
    info->SetSceneThumbnail(nullptr);
    EXPECT_EQ(info->sceneThumbnail.SourceObjectCountUnfiltered(), 0);
}

TEST_F(DocumentInfoTest, CopyTakesTextsOnlyFromSameClass)
{
    FbxDocumentInfo* source = FbxDocumentInfo::Create(manager_, "source");
    FbxDocumentInfo* target = FbxDocumentInfo::Create(manager_, "target");
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager_, "thumb");
    source->title = "title";
    source->author = "author";
    source->originalApplicationName.SetString("app");
    source->SetSceneThumbnail(thumbnail);

    // A thumbnail is an object of another class, so the call is allowed but the text fields stay
    // empty.
    target->Copy(*thumbnail);
    EXPECT_STREQ(target->title.CStr(), "");

    target->Copy(*source);
    EXPECT_STREQ(target->title.CStr(), "title");
    EXPECT_STREQ(target->author.CStr(), "author");
    EXPECT_STREQ(target->originalApplicationName.GetString().CStr(), "app");
    // The source's thumbnail is not connected to the copy; code that needs it there has to call
    // SetSceneThumbnail after Copy.
    EXPECT_EQ(target->SceneThumbnail(), nullptr);
}

} // namespace
