/*
 * Checks how FbxXRefManager turns URLs into paths of files on disk, against a real folder tree
 * built afresh for each test. The fixture makes an empty root folder, an SDK manager and a
 * document; a test then adds files with Touch, points the document at them with SetDocumentUrls,
 * registers projects on xref_ and compares what a look-up returns with Path. Look-ups depend on
 * both the disk and the document's URLs, so these have to be in place before the call. Other tests
 * cover the list of projects itself and the removal of private folders from disk.
 */
#include "scene/xref_manager.h"

#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "object/property_ref.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

class XRefManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        FbxText pattern = FbxPathTools::GetTempFolder();
        root_ = FbxPathTools::GetTempFileName(pattern.CStr(), "xref");
        // The folder made next takes over this name, so a file standing there has to go first. The
        // result is ignored because there may be none.
        std::remove(root_.CStr());
        // A failure here leaves SetUp at once and gtest skips the test body, but TearDown still
        // runs; manager_ is already set by then, so it can be destroyed.
        ASSERT_TRUE(FbxPathTools::CreateFolder(root_.CStr()));
        document_ = FbxDocument::Create(manager_, "doc");
    }
    void TearDown() override
    {
        FbxPathTools::RemoveFolderTree(root_.CStr());
        // The document was created on the manager and goes with it, so it is not destroyed
        // separately.
        manager_->Destroy();
    }

    std::string Path(const char* relative) const { return std::string(root_.CStr()) + "/" + relative; }
    void Touch(const char* relative)
    {
        std::string path = Path(relative);
        // fopen creates no folders, so the parent has to exist first. The result is not checked,
        // as a folder that could not be made shows up in the assertion on the file.
        FbxPathTools::CreateFolder(FbxPathTools::GetFolderName(path.c_str()).CStr());
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // This leaves only Touch; the calling test carries on with the failure recorded.
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    void SetDocumentUrls(const char* documentUrl, const char* sourceUrl, const char* embedded = "")
    {
        // All three URLs are written on each call, so leaving out embedded clears the one set by
        // an earlier call.
        document_->DocumentInfo()->documentUrl.SetString(documentUrl);
        document_->DocumentInfo()->srcDocumentUrl.SetString(sourceUrl);
        document_->DocumentInfo()->embeddedUrl.SetString(embedded);
    }

    FbxSdkManager* manager_ = nullptr;
    FbxDocument* document_ = nullptr;
    FbxText root_;
    FbxXRefManager xref_;
};

TEST_F(XRefManagerTest, UrlListsOfAProperty)
{
    // Created inside document_, which is what ties the property to a document when it is resolved
    // below.
    FbxThumbnail* holder = FbxThumbnail::Create(document_, "holder");
    FbxPropertyRef urls =
        FbxPropertyRef::Create(holder->RootProperty(), FbxBuiltinDataType(FbxDataTypeIndex::KString), "Files");
    // The bar separates the entries. Reading one back cleans it, so "a/./b.png" comes out as
    // "a/b.png", and index 2, one past the end, gives an empty text.
    urls.SetString("a/./b.png|/abs/c.png");
    EXPECT_EQ(FbxXRefManager::UrlCount(urls), 2);
    EXPECT_EQ(FbxXRefManager::UrlAt(urls, 0), "a/b.png");
    EXPECT_EQ(FbxXRefManager::UrlAt(urls, 1), "/abs/c.png");
    EXPECT_EQ(FbxXRefManager::UrlAt(urls, 2), "");
    EXPECT_TRUE(FbxXRefManager::IsRelativeUrlAt(urls, 0));
    EXPECT_FALSE(FbxXRefManager::IsRelativeUrlAt(urls, 1));

    // Resolved against the owner's document.
    Touch("scene.fbm/a/b.png");
    // The media folder is the document's path with .fbm for .fbx, so entry 0 is found at
    // scene.fbm/a/b.png.
    SetDocumentUrls(Path("scene.fbx").c_str(), "");
    FbxText out;
    EXPECT_TRUE(xref_.ResolveUrl(urls, 0, out));
    EXPECT_EQ(std::string(out.CStr()), Path("scene.fbm/a/b.png"));
}

TEST_F(XRefManagerTest, RelativeUrlsFollowTheDocumentFoldersInOrder)
{
    SetDocumentUrls(Path("s/scene.fbx").c_str(), Path("src/orig.fbx").c_str(), Path("emb").c_str());
    xref_.AddProject("project", Path("proj").c_str());
    struct Case {
        const char* existing; // created before the look-up
        const char* expected; // relative to root, "" for no match
    };
    // Each case adds a file in a folder later in the order, then the next case removes nothing:
    // so the cases run from the last folder to the first.
    const Case cases[] = {
        {"proj/t.png", "proj/t.png"},                 // bare name in a project
        {"src/orig.fbm/tex/t.png", "src/orig.fbm/tex/t.png"}, // source media folder
        {"src/tex/t.png", "src/tex/t.png"},           // source folder
        {"s/scene.fbm/tex/t.png", "s/scene.fbm/tex/t.png"}, // document media folder
        {"s/tex/t.png", "s/tex/t.png"},               // document folder
        {"emb/tex/t.png", "emb/tex/t.png"},           // embedded folder
    };
    FbxText out;
    // No file exists yet, so every folder is tried in vain; the output is still written on
    // failure.
    EXPECT_FALSE(xref_.ResolveUrl("tex/t.png", document_, out));
    EXPECT_EQ(out, "t.png"); // the last name tried
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        // Files pile up over the loop, so each new one has to win over all those before it. In the
        // third case proj/t.png and src/orig.fbm/tex/t.png still exist, and src/tex/t.png must be
        // chosen.
        Touch(c.existing);
        EXPECT_TRUE(xref_.ResolveUrl("tex/t.png", document_, out));
        EXPECT_EQ(std::string(FbxPathTools::Clean(out.CStr()).CStr()), Path(c.expected));
    }
    // The output still holds the path from the last case, so this also shows that a failed look-up
    // overwrites it.
    EXPECT_FALSE(xref_.ResolveUrl("", document_, out));
    EXPECT_EQ(out, "");
}

TEST_F(XRefManagerTest, AbsoluteUrlsResolveToThemselvesOrAreReRooted)
{
    Touch("here.png");
    FbxText out;
    // An absolute URL that exists needs no document, hence the null.
    EXPECT_TRUE(xref_.ResolveUrl(Path("here.png").c_str(), nullptr, out));
    EXPECT_EQ(std::string(out.CStr()), Path("here.png"));

    const std::string gone = Path("old/tex/t.png");
    // The document has no URLs and there are no projects yet, so there is nowhere else to look and
    // the URL comes back as given.
    EXPECT_FALSE(xref_.ResolveUrl(gone.c_str(), document_, out));
    EXPECT_EQ(std::string(out.CStr()), gone);

    // A moved document: the reference's path below the document's folder is looked for in
    // the projects.
    SetDocumentUrls(Path("old/scene.fbx").c_str(), "");
    Touch("new/tex/t.png");
    xref_.AddProject("moved", Path("new").c_str());
    // The document's folder is old, which leaves tex/t.png of the reference; put below the project
    // folder new, that gives new/tex/t.png.
    EXPECT_TRUE(xref_.ResolveUrl(gone.c_str(), document_, out));
    EXPECT_EQ(std::string(out.CStr()), Path("new/tex/t.png"));
}

TEST_F(XRefManagerTest, ProjectsAreKeptByName)
{
    EXPECT_TRUE(xref_.AddProject("a", "/x/./y"));
    EXPECT_TRUE(xref_.AddProject("b", "ext", "/z"));
    // A name already present has its entry replaced in place: the count stays 2 and index 0 is
    // still "a", now with "/w".
    EXPECT_TRUE(xref_.AddProject("a", "e2", "/w"));
    ASSERT_EQ(xref_.ProjectCount(), 2);
    EXPECT_EQ(*xref_.ProjectName(0), "a");
    EXPECT_EQ(*xref_.ProjectUrl(0), "/w");
    EXPECT_EQ(*xref_.ProjectUrl("b"), "/z");
    // An index outside the list on either side, or an unknown name, gives null, so callers must
    // check before dereferencing.
    EXPECT_EQ(xref_.ProjectName(2), nullptr);
    EXPECT_EQ(xref_.ProjectUrl(-1), nullptr);
    EXPECT_EQ(xref_.ProjectUrl("c"), nullptr);
    EXPECT_TRUE(xref_.RemoveProject("a"));
    EXPECT_FALSE(xref_.RemoveProject("a"));
    // Removal closes the gap, so "b" moves from index 1 to 0.
    EXPECT_EQ(*xref_.ProjectName(0), "b");

    EXPECT_FALSE(xref_.AddProject(static_cast<const FbxDocument*>(nullptr)));
    // Refused while the document has no URL to derive a folder from.
    EXPECT_FALSE(xref_.AddProject(document_));
    SetDocumentUrls("", "/d/orig.fbx");
    EXPECT_TRUE(xref_.AddProject(document_));
    // The project is named after the document, and its URL is the media folder beside the source
    // file, here taken from the source URL since the document URL is empty.
    EXPECT_EQ(*xref_.ProjectUrl("doc"), "/d/orig.fbm");
    EXPECT_TRUE(xref_.RemoveAllProjects());
    EXPECT_EQ(xref_.ProjectCount(), 0);

    // The manager holds one.
    manager_->XRefManager().AddProject(FbxXRefManager::EmbeddedFileProject, "/tmp");
    EXPECT_EQ(*manager_->XRefManager().ProjectUrl(FbxXRefManager::EmbeddedFileProject), "/tmp");
}

TEST_F(XRefManagerTest, FindFirstMatchingFile)
{
    Touch("loc/FBXASSET-en.xlf");
    Touch("loc/other.txt");
    Touch("loc/README");
    xref_.AddProject("loc", Path("loc").c_str());
    struct Case {
        const char* prefix;
        // Null accepts any extension, while "" accepts only a name without one. A leading dot and
        // the case of letters make no difference.
        const char* extension;
        const char* expected; // "" for no match
    };
    // README has no extension, so "READ" with "" finds it; other.txt has one, so "other" with ""
    // fails but "oth" with null succeeds.
    const Case cases[] = {
        {"fbxasset-", "xlf", "loc/FBXASSET-en.xlf"},
        {"FBXASSET-", ".XLF", "loc/FBXASSET-en.xlf"},
        {"FBXASSET-", "txt", ""},
        {"READ", "", "loc/README"},
        {"other", "", ""},
        {"oth", nullptr, "loc/other.txt"},
        {"missing", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        FbxText out;
        bool found = xref_.FindFirstMatchingFile(c.prefix, c.extension, nullptr, out);
        EXPECT_EQ(found, c.expected[0] != 0);
        if (found) {
            EXPECT_EQ(std::string(out.CStr()), Path(c.expected));
        }
    }
    FbxText out;
    // The prefix may carry a folder: here the name must start with FBX inside loc.
    EXPECT_TRUE(xref_.FindFirstMatchingFile((Path("loc") + "/FBX").c_str(), "xlf", nullptr, out));
    EXPECT_EQ(std::string(out.CStr()), Path("loc/FBXASSET-en.xlf"));
    EXPECT_FALSE(xref_.FindFirstMatchingFile(nullptr, nullptr, nullptr, out));

    // Document folders come before the projects.
    Touch("d/FBXASSET-fr.xlf");
    SetDocumentUrls(Path("d/scene.fbx").c_str(), "");
    // Both loc/FBXASSET-en.xlf and d/FBXASSET-fr.xlf match; passing the document makes its own
    // folder win.
    EXPECT_TRUE(xref_.FindFirstMatchingFile("FBXASSET-", "xlf", document_, out));
    EXPECT_EQ(std::string(out.CStr()), Path("d/FBXASSET-fr.xlf"));
}

// Private folders go from disk with what they hold when asked, links inside removed and not
// followed; other projects, and a private name registered again as a plain project, stay.
TEST_F(XRefManagerTest, PrivateFoldersAreRemovedWithWhatTheyHold)
{
    Touch("outside/kept.png");
    Touch("first/a.png");
    Touch("first/deep/b.png");
    Touch("second/c.png");
    const std::string outside = Path("outside");
    // A recursive removal that followed this link would delete outside/kept.png.
    ASSERT_EQ(::symlink(outside.c_str(), Path("first/deep/link").c_str()), 0);
    const std::string first = Path("first"), second = Path("second"), third = Path("third");
    ASSERT_TRUE(FbxPathTools::CreateFolder(third.c_str()));
    ASSERT_TRUE(xref_.AddProject("plain", outside.c_str()));
    ASSERT_TRUE(xref_.AddPrivateFolder(first.c_str()));
    ASSERT_TRUE(xref_.AddPrivateFolder(second.c_str()));
    ASSERT_TRUE(xref_.AddPrivateFolder(third.c_str()));
    // Taken over by a caller: no longer ours to remove.
    ASSERT_TRUE(xref_.AddProject(second.c_str(), second.c_str()));
    // A private folder is registered as a project whose name is its own path.
    ASSERT_NE(xref_.ProjectUrl(first.c_str()), nullptr);

    xref_.RemovePrivateFolders();
    EXPECT_FALSE(FbxPathTools::FolderExists(first.c_str()));
    EXPECT_FALSE(FbxPathTools::FolderExists(third.c_str()));
    EXPECT_TRUE(FbxPathTools::FolderExists((second + "/").c_str()));
    EXPECT_TRUE(std::ifstream(Path("second/c.png")).good());
    EXPECT_TRUE(std::ifstream(Path("outside/kept.png")).good());
    // Only the entries that are still private are dropped from the list, so second moves up to
    // index 1 behind plain.
    ASSERT_EQ(xref_.ProjectCount(), 2);
    EXPECT_STREQ(xref_.ProjectName(0)->CStr(), "plain");
    EXPECT_STREQ(xref_.ProjectName(1)->CStr(), second.c_str());
    EXPECT_EQ(xref_.ProjectUrl(first.c_str()), nullptr);
    // Nothing private is left to remove.
    xref_.RemovePrivateFolders();
    EXPECT_EQ(xref_.ProjectCount(), 2);
}

} // namespace
