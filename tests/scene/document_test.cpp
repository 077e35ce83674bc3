/*
 * Drives a document through its public calls: membership, owned information, take records,
 * animation stacks, references between documents, and the videos made for files that textures,
 * lights and binding tables name. Each test gets a fresh manager, creates its documents through it
 * and reads the results back through counts, names and pointers. The expected order in lists
 * follows the order in which objects were added, so moving a creation line can change an expected
 * string. The reference tests share a fixed set of three linked documents, built on top of the
 * plain fixture.
 */
#include "scene/document.h"

#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/document_info.h"
#include "object/object_filter.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

namespace {

// Object lists and counts never carry over from one test to the next, because each test has its
// own manager. The test framework runs TearDown even after a failed ASSERT has ended the body
// early, so the manager is destroyed in that case too.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

// Walks the whole list and compares addresses, so a second object with the same name does not
// count as a match. An empty list gives false.
bool ManagerListsObject(const FbxSdkManager* manager, const FbxObject* object)
{
    for (int32_t i = 0; i < manager->ObjectCount(); ++i) {
        if (manager->ObjectAt(i) == object)
            return true;
    }
    return false;
}

// The information comes into being with the document, yet it is neither in the manager's list nor
// among the members. Code that walks either of these will not meet it and has to ask DocumentInfo.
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

    // Creating with the document as container makes the thumbnail a member at once, which gives
    // Clear something to remove.
    FbxThumbnail* member = FbxThumbnail::Create(document, "m");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->GetDocument(), document);
    // Clear takes the information away along with the members, so DocumentInfo stays null until a
    // new one is set. The document itself remains usable, as the replacement below shows.
    document->Clear();
    EXPECT_EQ(document->DocumentInfo(), nullptr);
    EXPECT_EQ(document->MemberCount(), 0);

    // A replacement is owned and disposed of with the document (ASan catches a leak or a
    // double dispose here).
    FbxDocumentInfo* replacement = FbxDocumentInfo::Create(manager_, "new");
    // Takes the replacement out of the manager's list before the handover. It then stands as the
    // built-in information did: held by the document alone and not listed.
    manager_->UnregisterObject(replacement);
    document->SetDocumentInfo(replacement);
    EXPECT_EQ(document->DocumentInfo(), replacement);
    // Disposing here, ahead of TearDown, means that the replacement has to go with the document,
    // since the manager no longer lists it.
    document->Dispose();
}

TEST_F(DocumentTest, RefusesASecondMembershipOfTheSameObject)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    FbxThumbnail* member = FbxThumbnail::Create(document, "m");
    // Create has already made the thumbnail a member, so adding it again returns false and the
    // count stays at 1 instead of listing it twice.
    EXPECT_FALSE(document->AddMember(member));
    EXPECT_EQ(document->MemberCount(), 1);
}

// Being a root member is a connection to sourceObject on top of plain membership. Both thumbnails
// are members, but only the linked one counts as root. Asking for index 1 when there is one root
// member gives null.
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

// Copy treats two kinds of data differently. Records are appended behind those the target already
// has, while the information is overwritten as a whole, so a comment that only the target had ends
// up empty.
TEST_F(DocumentTest, CopyAppendsTakeRecordsAndCopiesInformation)
{
    FbxDocument* source = FbxDocument::Create(manager_, "source");
    FbxDocument* target = FbxDocument::Create(manager_, "target");
    FbxTakeRecord record;
    record.name = "Take 001";
    ASSERT_TRUE(source->AppendTakeRecord(record));
    // The same local record serves both documents, so AppendTakeRecord has to store a copy of its
    // own. Otherwise this renaming would also change what the source holds, and "Take 001" could
    // not be found below.
    record.name = "Kept";
    ASSERT_TRUE(target->AppendTakeRecord(record));
    source->activeAnimStackName.SetString("Take 001");
    source->DocumentInfo()->title = "from source";
    target->DocumentInfo()->comment = "cleared";

    target->Copy(*source);
    ASSERT_EQ(target->TakeRecordCount(), 2);
    EXPECT_STREQ(target->TakeRecordAt(0)->name.CStr(), "Kept");
    EXPECT_NE(target->FindTakeRecord("Take 001"), nullptr);
    // Equal names but different addresses: the target has its own record, and changing one
    // document's record leaves the other's alone.
    EXPECT_NE(target->FindTakeRecord("Take 001"), source->FindTakeRecord("Take 001"));
    EXPECT_EQ(target->FindTakeRecord("Missing"), nullptr);
    EXPECT_STREQ(target->activeAnimStackName.GetString().CStr(), "Take 001");
    EXPECT_STREQ(target->DocumentInfo()->title.CStr(), "from source");
    EXPECT_STREQ(target->DocumentInfo()->comment.CStr(), "");
}

// The steps build on each other: "Take 001" is made first, "Second" after it, and the last destroy
// leaves one stack. Moving a step shifts the counts that follow.
TEST_F(DocumentTest, AnimationStacksAndTheirTakeRecords)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    FbxReturnStatus status;
    // One call makes two objects. The stack gets a layer named "Layer0", which is a member of the
    // document as well as of the stack, so both can be found through the document's typed member
    // lists.
    ASSERT_TRUE(document->CreateAnimStack("Take 001", &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::Success);
    ASSERT_EQ(document->MemberCountOf<FbxAnimStack>(), 1);
    FbxAnimStack* stack = document->MemberAtOf<FbxAnimStack>(0);
    ASSERT_EQ(document->MemberCountOf<FbxAnimLayer>(), 1);
    FbxAnimLayer* layer = document->MemberAtOf<FbxAnimLayer>(0);
    EXPECT_STREQ(layer->Name(), "Layer0");
    EXPECT_TRUE(stack->IsMember(layer));

    // A name already in use is refused. The status carries the reason with the name in it, and no
    // half-made stack is left among the members.
    EXPECT_FALSE(document->CreateAnimStack("Take 001", &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status.Message(), "An AnimStack with this name already exists: Take 001");
    EXPECT_EQ(document->MemberCountOf<FbxAnimStack>(), 1);

    ASSERT_TRUE(document->CreateAnimStack("Second"));
    // The list is emptied before it is filled, so the stale entry vanishes and two stacks give a
    // count of 2, not 3. The names handed out are separate texts that the caller has to delete, as
    // the loop below does.
    FbxDynArray<FbxText*> names;
    names.Add(FbxNewText("stale"));
    document->AnimStackNames(names);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_STREQ(names[0]->CStr(), "Take 001");
    EXPECT_STREQ(names[1]->CStr(), "Second");
    for (FbxText* name : names)
        FbxDeleteText(name);
    EXPECT_TRUE(document->HasAnimStackNamed("Second"));
    // Names are compared with case, so "second" does not find "Second".
    EXPECT_FALSE(document->HasAnimStackNamed("second"));

    FbxTakeRecord record;
    record.name = "Missing";
    // SetTakeRecord needs a stack with the record's name and stores nothing without one.
    // AppendTakeRecord is looser: the copy test appends records to documents that have no stacks.
    EXPECT_FALSE(document->SetTakeRecord(record));
    EXPECT_EQ(document->TakeRecordCount(), 0);
    record.name = "Second";
    record.description = "first";
    EXPECT_TRUE(document->SetTakeRecord(record));
    // Storing under a name that already has a record replaces that record, so the count stays at 1
    // and only the description changes.
    record.description = "replaced";
    EXPECT_TRUE(document->SetTakeRecord(record));
    ASSERT_EQ(document->TakeRecordCount(), 1);
    EXPECT_STREQ(document->TakeRecordAt(0)->description.CStr(), "replaced");

    EXPECT_TRUE(document->DestroyAnimStack("Second"));
    // The first call removed the stack, so the second finds nothing and says so by returning
    // false.
    EXPECT_FALSE(document->DestroyAnimStack("Second"));
    EXPECT_EQ(document->MemberCountOf<FbxAnimStack>(), 1);
}

// Storing many records at once ends as storing them one after the other: a name without a
// stack is refused, a repeated name replaces, an existing record is replaced, and the first
// stack of a name follows the record.
TEST_F(DocumentTest, TakeRecordsStoredAtOnceMatchOneByOne)
{
    // Gives each document the stacks A, B and C and one older record for B. The batch then meets a
    // stack that already has a record as well as stacks that have none.
    auto build = [&](const char* name) {
        FbxDocument* document = FbxDocument::Create(manager_, name);
        for (const char* stack : {"A", "B", "C"})
            EXPECT_TRUE(document->CreateAnimStack(stack));
        FbxTakeRecord old;
        old.name = "B";
        old.description = "old";
        EXPECT_TRUE(document->SetTakeRecord(old));
        return document;
    };
    std::vector<FbxTakeRecord> records(5);
    // Entry i gets the description "d" plus i and a span from i to 10 + i, so the text that
    // survives tells which entry won. C stands at 0 and at 3, and Missing has no stack.
    const char* names[] = {"C", "Missing", "B", "C", "A"};
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].name = names[i];
        records[i].description = ("d" + std::to_string(i)).c_str();
        records[i].localTimeSpan = FbxTimeRange(FbxTimeValue(int64_t(i)), FbxTimeValue(int64_t(10 + i)));
    }
    // The addresses are collected once the vector has its final size. Growing it afterwards could
    // move the records and leave these pointers dangling.
    std::vector<const FbxTakeRecord*> pointers;
    for (const FbxTakeRecord& record : records)
        pointers.push_back(&record);
    FbxDocument* batch = build("batch");
    // The result counts accepted entries, not stored records: five entries less Missing make 4,
    // though only three records exist afterwards because C was accepted twice.
    EXPECT_EQ(batch->SetTakeRecords(pointers.data(), int32_t(pointers.size())), 4);
    // Expected by hand: B (kept first, replaced by d2), C (appended by d0, replaced by d3), A.
    const std::vector<std::pair<std::string, std::string>> expected = {{"B", "d2"}, {"C", "d3"}, {"A", "d4"}};
    ASSERT_EQ(batch->TakeRecordCount(), int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(batch->TakeRecordAt(int32_t(i))->name.CStr(), expected[i].first);
        EXPECT_EQ(batch->TakeRecordAt(int32_t(i))->description.CStr(), expected[i].second);
    }
    // Index 2 is C, the third stack created. Its span must come from entry 3, the last one for C,
    // so 3 to 13 and not the 0 to 10 of entry 0.
    FbxAnimStack* c = batch->MemberAtOf<FbxAnimStack>(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetLocalTimeSpan().start.Get(), 3);
    EXPECT_EQ(c->GetLocalTimeSpan().stop.Get(), 13);
    // A null array is accepted and gives 0, whatever count comes with it.
    EXPECT_EQ(batch->SetTakeRecords(nullptr, 3), 0);
}

TEST_F(DocumentTest, ContentMovesOnlyThroughAPeripheral)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    // Starts from a code that neither call is expected to set. A status left alone can then be
    // told apart from one that was set to success or to another error.
    FbxReturnStatus status(FbxReturnStatus::InvalidFile);
    EXPECT_EQ(document->UnloadContent(&status), 0);
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidFile); // untouched without members
    FbxThumbnail::Create(document, "member");
    // With one member there is something to move, so the absent peripheral now becomes an error.
    // The document without members returned the same 0 but reported nothing.
    EXPECT_EQ(document->LoadContent(&status), 0);
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status.Message(), "There is no Off-load peripheral associated to the Document");
}

// ---- References between documents ---------------------------------------------------------

template <class T>
std::string Names(const FbxDynArray<T*>& list)
{
    // Writes the names in list order with a semicolon after each, so one string comparison checks
    // content and order together. An empty list gives an empty string.
    std::string out;
    for (T* item : list)
        out += std::string(item->Name()) + ";";
    return out;
}

// Gives the first video connected to the property as a source, or null if there is none. The class
// filter lets only videos through, which is what makes the static_cast valid.
FbxVideo* FirstVideoOf(const FbxPropertyRef& property)
{
    return static_cast<FbxVideo*>(property.SourceObjectAt(FbxObjectFilter::ByClass(FbxVideo::ClassId), 0));
}

// Library "lib" holds a material and a texture; document "outer" holds an instance of the
// material and the document "inner", which holds an instance of the texture.
class DocumentReferencesTest : public DocumentTest {
protected:
    void SetUp() override
    {
        // The base SetUp creates the manager, so it has to run before any document is made.
        DocumentTest::SetUp();
        lib_ = FbxDocument::Create(manager_, "lib");
        // The name keeps its "ns:" prefix and the namespace is set as well. QualifiedName leaves
        // the prefix out later, while Name still shows it.
        outer_ = FbxDocument::Create(manager_, "ns:outer");
        outer_->SetNameSpace("ns");
        inner_ = FbxDocument::Create(manager_, "inner");
        // The inner document joins before the material's instance does. The expected lists depend
        // on this: whatever is found through the inner document comes first.
        outer_->AddMember(inner_);
        material_ = FbxObject::CreateInContainer(lib_, "material");
        texture_ = FbxObject::CreateInContainer(lib_, "texture");
        // An instance lives in the document it is cloned into but keeps its source in the library.
        // This link across documents is what the reference walks find.
        materialUse_ = material_->Clone(FbxCloneInstance, outer_);
        textureUse_ = texture_->Clone(FbxCloneInstance, inner_);
        ASSERT_NE(materialUse_, nullptr);
        ASSERT_NE(textureUse_, nullptr);
        // Gives the instances names of their own, so the expected strings show whether a list
        // holds the originals or their uses.
        materialUse_->Rename("materialUse");
        textureUse_->Rename("textureUse");
    }
    FbxDocument* lib_ = nullptr;
    FbxDocument* outer_ = nullptr;
    FbxDocument* inner_ = nullptr;
    FbxObject* material_ = nullptr;
    FbxObject* texture_ = nullptr;
    FbxObject* materialUse_ = nullptr;
    FbxObject* textureUse_ = nullptr;
};

TEST_F(DocumentReferencesTest, ListsReachIntoMemberDocuments)
{
    ASSERT_EQ(materialUse_->GetInstanceSource(), material_);
    ASSERT_EQ(textureUse_->GetDocument(), inner_);
    FbxDynArray<FbxDocument*> documents;
    FbxDynArray<FbxObject*> objects;
    documents.Add(outer_); // emptied first

    // The library is reached twice, through the outer document's own instance and through the
    // inner document's, but it is listed once.
    EXPECT_EQ(outer_->ReferencedDocuments(documents), 1);
    EXPECT_EQ(Names(documents), "lib;");
    // The member document comes first: it was added before the material's instance.
    EXPECT_EQ(outer_->ReferencedObjects(lib_, objects), 2);
    EXPECT_EQ(Names(objects), "texture;material;");
    // Asked from the inner document, the walk goes down only, so the material used by the outer
    // one does not appear.
    EXPECT_EQ(inner_->ReferencedObjects(lib_, objects), 1);
    EXPECT_EQ(Names(objects), "texture;");
    // A null document matches nothing, yet the list is still emptied, so results of the previous
    // call cannot be mistaken for new ones.
    EXPECT_EQ(outer_->ReferencedObjects(nullptr, objects), 0);
    EXPECT_EQ(objects.GetCount(), 0);

    // This is the opposite direction: who uses the library. Each document holding an instance is
    // listed once, the outer one before the inner.
    EXPECT_EQ(lib_->ReferencingDocuments(documents), 2);
    EXPECT_EQ(Names(documents), "ns:outer;inner;");
    // The outer document also answers for its member documents, so the texture's instance appears
    // here although it lives in the inner one.
    EXPECT_EQ(lib_->ReferencingObjects(outer_, objects), 2);
    EXPECT_EQ(Names(objects), "textureUse;materialUse;");
    EXPECT_EQ(lib_->ReferencingObjects(inner_, objects), 1);
    EXPECT_EQ(Names(objects), "textureUse;");
    EXPECT_EQ(lib_->ReferencingObjects(nullptr, objects), 0);
    EXPECT_EQ(inner_->ReferencedDocuments(documents), 1);
}

TEST_F(DocumentReferencesTest, ChainsAndQualifiedNamesEvenAroundACycle)
{
    FbxDynArray<FbxDocument*> chain;
    // A chain runs from the outermost holder down to the document itself. Nothing holds the
    // library, so its chain is just the library.
    lib_->DocumentChain(chain, true);
    EXPECT_EQ(Names(chain), "lib;");
    inner_->DocumentChain(chain, true);
    EXPECT_EQ(Names(chain), "ns:outer;inner;");
    // Without clearing, the chain goes in front of what the list holds.
    lib_->DocumentChain(chain, false);
    EXPECT_EQ(Names(chain), "lib;ns:outer;inner;");

    FbxText name("stale");
    // The old text is replaced, and the names along the chain are joined with "::". For the inner
    // document that is "ns:outer" without its prefix, then "inner".
    inner_->QualifiedName(name);
    EXPECT_STREQ(name.CStr(), "outer::inner");
    outer_->QualifiedName(name);
    EXPECT_STREQ(name.CStr(), "outer");

    // Two documents holding each other: the walks end.
    inner_->AddMember(outer_);
    // Climbing from the inner document reaches the outer one, whose holder is the inner one again.
    // The climb stops there, so the chain is the same as before the cycle, and so are the
    // reference counts below.
    inner_->DocumentChain(chain, true);
    EXPECT_EQ(Names(chain), "ns:outer;inner;");
    FbxDynArray<FbxDocument*> documents;
    EXPECT_EQ(outer_->ReferencedDocuments(documents), 1);
    EXPECT_EQ(lib_->ReferencingDocuments(documents), 2);
}

// A holder gets a video when it names a file or a media clip. One without any name gets none, and
// neither does an instance, even though the texture it was cloned from has names.
TEST_F(DocumentTest, CreateMissingVideosGivesEveryMediaHolderOne)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    FbxFileTexture* named = FbxFileTexture::Create(document, "wood");
    named->SetFileName("/scenes/img/wood.png");
    named->SetRelativeFileName("img/wood.png");
    FbxFileTexture* media = FbxFileTexture::Create(document, "stone");
    // Has a media name but no file name: the video takes its name from the media name and its own
    // file name stays empty.
    media->SetMediaName("stoneClip");
    FbxFileTexture* bare = FbxFileTexture::Create(document, "bare");
    FbxFileTexture* instance = static_cast<FbxFileTexture*>(named->Clone(FbxCloneInstance, document));
    ASSERT_NE(instance, nullptr);

    FbxNode* lamp = FbxNode::Create(document, "lamp");
    FbxLight* light = FbxLight::Create(document, "light");
    lamp->SetNodeAttribute(light);
    // A light's video is named after the last part of the path, so "/gobos/star.tif" gives
    // "star.tif". A texture's video takes the texture's name when no media name is set.
    light->fileName.Set(FbxText("/gobos/star.tif"));
    FbxNode* plainLamp = FbxNode::Create(document, "plainLamp");
    plainLamp->SetNodeAttribute(FbxLight::Create(document, "plainLight"));

    FbxBindingTable* table = FbxBindingTable::Create(document, "shader");
    table->DescAbsoluteURL.Set(FbxText("/fx/shader.fx"));
    table->DescRelativeURL.Set(FbxText("fx/shader.fx"));
    FbxBindingTable* emptyTable = FbxBindingTable::Create(document, "empty");

    // The second pass repeats the same checks on a document that already has its videos, so a
    // holder that has one must be left as it is.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        document->CreateMissingVideos();

        FbxVideo* video = FirstVideoOf(named->RootProperty());
        ASSERT_NE(video, nullptr);
        EXPECT_STREQ(video->Name(), "wood");
        EXPECT_STREQ(video->GetFileName().CStr(), "/scenes/img/wood.png");
        EXPECT_STREQ(video->GetRelativeFileName().CStr(), "img/wood.png");
        EXPECT_TRUE(document->IsMember(video));

        video = FirstVideoOf(media->RootProperty());
        ASSERT_NE(video, nullptr);
        EXPECT_STREQ(video->Name(), "stoneClip");
        EXPECT_TRUE(video->GetFileName().IsEmpty());

        EXPECT_EQ(FirstVideoOf(bare->RootProperty()), nullptr);
        EXPECT_EQ(FirstVideoOf(instance->RootProperty()), nullptr);

        video = FirstVideoOf(light->RootProperty());
        ASSERT_NE(video, nullptr);
        EXPECT_STREQ(video->Name(), "star.tif");
        EXPECT_STREQ(video->GetFileName().CStr(), "/gobos/star.tif");
        EXPECT_EQ(FirstVideoOf(plainLamp->GetLight()->RootProperty()), nullptr);

        // For a binding table the video is connected to the absolute URL property. For textures
        // and lights it hangs on the root property.
        video = FirstVideoOf(table->DescAbsoluteURL);
        ASSERT_NE(video, nullptr);
        EXPECT_STREQ(video->Name(), "shader");
        EXPECT_STREQ(video->GetFileName().CStr(), "/fx/shader.fx");
        EXPECT_STREQ(video->GetRelativeFileName().CStr(), "fx/shader.fx");
        EXPECT_TRUE(document->IsMember(video));
        EXPECT_EQ(FirstVideoOf(emptyTable->DescAbsoluteURL), nullptr);
    }
    // One video per holder, the second pass made none.
    int32_t videos = 0;
    // Counts the videos over all of the document's sources: wood, stone, light and shader make 4.
    // If the second pass made its own, the loop would find 8.
    for (int32_t i = 0; i < document->SourceObjectCount(); ++i)
        videos += document->SourceObjectAt(i)->Is<FbxVideo>() ? 1 : 0;
    EXPECT_EQ(videos, 4);
}

// Names a read gave without bytes (marked as read) stay names in the videos made for them;
// names a program changed since, or that lead to bytes the file carried, do not.
TEST_F(DocumentTest, CreateMissingVideosKeepNamesAsReadAsReferences)
{
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    // Builds a texture whose current names and recorded names are the same, which is the state
    // right after a read. The cases below then change one thing each.
    auto texture = [&](const char* name, const char* file) {
        FbxFileTexture* t = FbxFileTexture::Create(document, name);
        t->SetFileName(file);
        t->SetRelativeFileName(file);
        t->namesAsRead.SetReferenceOnly(FbxText(file), FbxText(file));
        return t;
    };
    FbxFileTexture* asRead = texture("asRead", ".ssh/id_rsa");
    FbxFileTexture* renamed = texture("renamed", ".ssh/id_rsa");
    // Only the file name changes and the relative name stays as recorded. That one difference is
    // enough for the video to be an ordinary one.
    renamed->SetFileName("/own/picture.png");
    FbxFileTexture* carried = texture("carried", "scene.fbm/t.png");
    // The names still match those recorded, but marking them as carried overrides the earlier
    // reference-only mark.
    carried->namesAsRead.SetCarried();
    FbxFileTexture* unmarked = FbxFileTexture::Create(document, "unmarked");
    unmarked->SetFileName("/own/other.png");

    FbxNode* lamp = FbxNode::Create(document, "lamp");
    FbxLight* light = FbxLight::Create(document, "light");
    lamp->SetNodeAttribute(light);
    light->fileName.Set(FbxText(".ssh/id_rsa"));
    light->namesAsRead.SetReferenceOnly(FbxText(".ssh/id_rsa"), FbxText());
    FbxBindingTable* table = FbxBindingTable::Create(document, "shader");
    table->DescAbsoluteURL.Set(FbxText(".ssh/id_rsa"));
    table->namesAsRead.SetReferenceOnly(FbxText(".ssh/id_rsa"), FbxText());

    document->CreateMissingVideos();
    // Each row pairs a holder with the property its video is connected to, hence the URL property
    // for the binding table. The text in front goes into the trace, so a failure names its row.
    const struct {
        const char* what;
        FbxPropertyRef property;
        bool referenceOnly;
    } cases[] = {
        {"as read", asRead->RootProperty(), true},
        {"renamed", renamed->RootProperty(), false},
        {"carried", carried->RootProperty(), false},
        {"unmarked", unmarked->RootProperty(), false},
        {"light", light->RootProperty(), true},
        {"binding table", table->DescAbsoluteURL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FbxVideo* video = FirstVideoOf(c.property);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->IsReferenceOnly(), c.referenceOnly);
    }
}

} // namespace
