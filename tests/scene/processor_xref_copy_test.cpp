/*
 * Copies the files named by a '|'-separated URL property into an output folder and checks the
 * files and the property text afterwards. Relative URLs are resolved against the folder of the
 * document's own URL, which is src; absolute ones are used as they are. A copied entry becomes a
 * path relative to the output folder, while an entry that is refused, missing or failed keeps its
 * text. The processor reaches the property through the document, so the object holding it is
 * created inside that document. The closing test gives the same property to the user library,
 * which decides whether it is copyable and copies nothing there.
 */
#include "scene/processor_xref_copy.h"

#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "object/property_type.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/processor_xref_copy_user_library.h"
#include "scene/thumbnail.h"

#include "../foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the reported URLs in call order. The text is copied into a std::string, so the list
// does not depend on the argument after the call.
class RecordingHandler : public XRefMissingUrlHandler {
public:
    void OnMissingUrl(const FbxText& url, const FbxPropertyRef&) override { missing.emplace_back(url.CStr()); }
    std::vector<std::string> missing;
};

class ProcessorXRefCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        document_ = FbxDocument::Create(manager_, "doc");
        // Gives relative URLs their base: tex/a.png means src/tex/a.png. The fixture does not
        // write scene.fbx itself.
        document_->DocumentInfo()->documentUrl.SetString(scratch_.Path("src/scene.fbx").c_str());
        holder_ = FbxThumbnail::Create(document_, "holder");
        urls_ = FbxPropertyRef::CreateOnObject(holder_, FbxBuiltinDataType(FbxDataTypeIndex::XRefUrl), "Files");
        ASSERT_TRUE(urls_.IsValid());
        Make("src/tex/a.png", "aaaa");
        Make("abs/b.png", "bb");
        processor_ = FbxProcessorXRefCopy::Create(manager_, "copy");
        ASSERT_NE(processor_, nullptr);
        // The fixture does not create this folder; in the first test the pass has to make it.
        processor_->OutputDirectory.Set(FbxText(scratch_.Path("out").c_str()));
    }
    void TearDown() override { manager_->Destroy(); }

    void Make(const std::string& relative, const std::string& bytes)
    {
        FbxPathTools::CreateFolder(FbxPathTools::GetFolderName(scratch_.Path(relative).c_str()).CStr());
        scratch_.Write(relative, bytes);
    }
    std::string Value() const { return urls_.GetString().CStr(); }
    bool Exists(const std::string& relative) const { return FbxFileSystem::Exists(scratch_.Path(relative).c_str()); }

    ScratchFolder scratch_;
    FbxSdkManager* manager_ = nullptr;
    FbxDocument* document_ = nullptr;
    FbxThumbnail* holder_ = nullptr;
    FbxPropertyRef urls_;
    FbxProcessorXRefCopy* processor_ = nullptr;
};

TEST_F(ProcessorXRefCopyTest, RelativeAndAbsoluteUrlsLandUnderTheOutputFolder)
{
    urls_.SetString(FbxText(("tex/a.png|" + scratch_.Path("abs/b.png")).c_str()));
    EXPECT_TRUE(processor_->Process(document_));
    // The relative entry keeps its subfolder under out, while the absolute one is cut down to its
    // file name and lands at the top.
    EXPECT_EQ(Value(), "tex/a.png|b.png");
    EXPECT_EQ(scratch_.Read("out/tex/a.png"), "aaaa");
    EXPECT_EQ(scratch_.Read("out/b.png"), "bb");
    // The copy takes over the time of its source. The up-to-date check in the next test compares
    // that time, so a copy stamped with the current time would look changed.
    EXPECT_EQ(FbxFileSystem::GetModificationTime(scratch_.Path("out/b.png").c_str()),
              FbxFileSystem::GetModificationTime(scratch_.Path("abs/b.png").c_str()));
    EXPECT_TRUE(processor_->UpdatedProperties().IsEmpty()); // tracking is off by default
}

TEST_F(ProcessorXRefCopyTest, CopiesAreSkippedOnlyWhenUpToDate)
{
    const std::string source = scratch_.Path("abs/b.png");
    urls_.SetString(FbxText(source.c_str()));
    // With forcing off, a target that matches its source in size and time may be kept.
    processor_->ForceCopy.Set(false);
    struct Case {
        const char* existing;
        bool sameTime;
        const char* expected;
    };
    const Case cases[] = {
        {"xx", true, "xx"},   // same size and time: left alone
        {"xxx", true, "bb"},  // other size: copied again
        {"xx", false, "bb"},  // other time: copied again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.existing) + (c.sameTime ? " same time" : " other time"));
        Make("out/b.png", c.existing);
        const int32_t time = static_cast<int32_t>(FbxFileSystem::GetModificationTime(source.c_str()));
        // Set after the write, since writing the file changes its time. The source holds the two
        // bytes "bb", so "xx" with an equal time passes for current, while 100 seconds less or a
        // third byte brings a new copy.
        FbxFileSystem::SetFileTimes(scratch_.Path("out/b.png").c_str(), c.sameTime ? time : time - 100);
        // The pass before left b.png in the property, which does not exist under src, so the
        // absolute source is put back for this round.
        urls_.SetString(FbxText(source.c_str()));
        EXPECT_TRUE(processor_->Process(document_));
        EXPECT_EQ(scratch_.Read("out/b.png"), c.expected);
    }
}

TEST_F(ProcessorXRefCopyTest, AFileAlreadyAtItsTargetIsLeftAlone)
{
    // Output folder and document folder are now the same, so src/tex/a.png is both source and
    // target. Opening it for writing as a target would destroy the bytes still to be read.
    processor_->OutputDirectory.Set(FbxText(scratch_.Path("src").c_str()));
    urls_.SetString("tex/a.png");
    EXPECT_TRUE(processor_->Process(document_));
    EXPECT_EQ(scratch_.Read("src/tex/a.png"), "aaaa");
    EXPECT_EQ(Value(), "tex/a.png");
}

TEST_F(ProcessorXRefCopyTest, TrackedChangesRevertToTheTextBeforeTheFirstPass)
{
    processor_->TrackUpdatedProperties.Set(true);
    const std::string first = "tex/a.png|" + scratch_.Path("abs/b.png");
    urls_.SetString(FbxText(first.c_str()));
    EXPECT_TRUE(processor_->Process(document_));
    EXPECT_TRUE(processor_->Process(document_));
    // The second pass starts from the rewritten text "tex/a.png|b.png". It must neither add a
    // second entry nor replace the stored text, or the revert below would bring back the shortened
    // form.
    EXPECT_EQ(processor_->UpdatedProperties().GetCount(), 1);
    processor_->RevertPropertyChanges();
    EXPECT_EQ(Value(), first);

    // Without updates the files are still copied and the text stays.
    processor_->UpdateProperties.Set(false);
    // A new folder, so that second/b.png can only come from this pass.
    processor_->OutputDirectory.Set(FbxText(scratch_.Path("second").c_str()));
    EXPECT_TRUE(processor_->Process(document_));
    EXPECT_TRUE(Exists("second/b.png"));
    EXPECT_EQ(Value(), first);
}

TEST_F(ProcessorXRefCopyTest, UnsafeOrFailedCopiesLeaveThePropertyAlone)
{
    Make("secret.png", "s");
    Make("src/dup/b.png", "other b");
    RecordingHandler handler;
    processor_->SetMissingUrlHandler(&handler);
    // Two levels deep, so that one step up from the output folder is out/secret.png, still inside
    // the scratch folder where the test can look for it.
    processor_->OutputDirectory.Set(FbxText(scratch_.Path("out/deep").c_str()));
    struct Case {
        std::string urls;
        std::string expected; // property afterwards
        std::vector<std::string> missing;
    };
    // The cases run in this order against one processor and one output folder, and the last
    // depends on the one before. There abs/b.png takes the target b.png while dup/b.png keeps its
    // own subfolder; when src/dup/b.png then comes as an absolute URL, its short name is taken and
    // it becomes b1.png. Both climbing URLs resolve to the existing secret.png, so they are
    // refused for their target and not reported as missing.
    const std::vector<Case> cases = {
        // Climbing out of the output folder is refused: nothing is written beside it.
        {"../secret.png", "../secret.png", {}},
        {"tex/../../secret.png", "tex/../../secret.png", {}},
        // Unresolved URLs stay and are reported.
        {"tex/a.png|gone.png", "tex/a.png|gone.png", {"gone.png"}},
        // Two files of one name get two targets.
        {scratch_.Path("abs/b.png") + "|dup/b.png", "b.png|dup/b.png", {}},
        {scratch_.Path("src/dup/b.png"), "b1.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urls);
        handler.missing.clear();
        urls_.SetString(FbxText(c.urls.c_str()));
        // A refused or missing entry does not fail the pass. That result is kept for cases such as
        // an output folder that cannot be made, tested further down.
        EXPECT_TRUE(processor_->Process(document_));
        EXPECT_EQ(Value(), c.expected);
        EXPECT_EQ(handler.missing, c.missing);
    }
    EXPECT_FALSE(Exists("out/secret.png"));
    EXPECT_EQ(scratch_.Read("secret.png"), "s");
    EXPECT_EQ(scratch_.Read("out/deep/b.png"), "bb");
    EXPECT_EQ(scratch_.Read("out/deep/b1.png"), "other b");

    // A copy that fails (its folder is blocked by a file) keeps the old text.
    Make("out/deep/blocked", "file");
    Make("src/blocked/c.png", "c");
    urls_.SetString("blocked/c.png");
    EXPECT_TRUE(processor_->Process(document_));
    EXPECT_EQ(Value(), "blocked/c.png");
    // The handler is a local of this test while the processor lives until TearDown, so the pointer
    // is taken back before the handler goes out of scope.
    processor_->SetMissingUrlHandler(nullptr);
}

TEST_F(ProcessorXRefCopyTest, BeginFailsWhenTheOutputFolderCannotBeMade)
{
    // A plain file named "file" stands where a folder is needed, so file/out cannot be created and
    // the pass stops before touching the property.
    Make("file", "x");
    processor_->OutputDirectory.Set(FbxText(scratch_.Path("file/out").c_str()));
    urls_.SetString("tex/a.png");
    EXPECT_FALSE(processor_->Process(document_));
    EXPECT_EQ(Value(), "tex/a.png");
}

TEST_F(ProcessorXRefCopyTest, UserLibraryChoosesWhichReferencesToCopy)
{
    FbxProcessorXRefCopyUserLibrary* user = FbxProcessorXRefCopyUserLibrary::Create(manager_, "user");
    ASSERT_NE(user, nullptr);
    const FbxText absolute(scratch_.Path("abs/b.png").c_str());
    struct Case {
        bool all;
        bool external;
        bool absoluteToo;
        const char* url; // null: the absolute file
        bool copyable;
    };
    // The first two rows differ in CopyAllAssets alone, which lets the absolute file through
    // without the absolute-URL option. The third turns that option on and gets the same answer
    // without copying all. The last two use one missing file and differ in CopyExternalAssets.
    const Case cases[] = {
        {true, true, false, nullptr, true},
        {false, true, false, nullptr, false},
        {false, true, true, nullptr, true},
        {false, false, false, "tex/a.png", true},     // found beside its document
        {false, false, false, "tex/none.png", false}, // not found there
        {false, true, false, "tex/none.png", true},   // no instance source provides it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "absolute");
        user->CopyAllAssets.Set(c.all);
        user->CopyExternalAssets.Set(c.external);
        user->CopyAbsoluteUrlAssets.Set(c.absoluteToo);
        urls_.SetString(c.url ? FbxText(c.url) : absolute);
        EXPECT_EQ(user->IsCopyableProperty(holder_, urls_), c.copyable);
    }
    urls_.SetString("");
    // The flags are still those of the last row, where external assets are accepted, so the
    // refusal comes from the property: here it names no file, and below it is customHeight, which
    // holds no file reference.
    EXPECT_FALSE(user->IsCopyableProperty(holder_, urls_));
    EXPECT_FALSE(user->IsCopyableProperty(holder_, holder_->customHeight));
}

} // namespace
