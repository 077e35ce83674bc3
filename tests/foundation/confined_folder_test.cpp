// A folder held open by descriptor: every file written below it stays below it, whatever links
// stand at its name or under it.
#include "foundation/confined_folder.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using Result = FbxConfinedFolder::OpenResult;

// Every entry under a folder, links included and not followed, as relative names.
std::set<std::string> Listing(const std::string& folder)
{
    // Directory iteration has no defined order, so a set makes the result comparable with a fixed
    // list.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

TEST(ConfinedFolderTest, OpenChecksWhatStandsAtTheName)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("real"));
    fs::create_directory(scratch.Path("elsewhere"));
    fs::create_directory_symlink(scratch.Path("elsewhere"), scratch.Path("link"));
    fs::create_symlink(scratch.Path("nowhere"), scratch.Path("dangling"));
    scratch.Write("file", "x");
    // A trailing slash normally makes the system follow a link, so "link/" must be recognised as a
    // link just like "link". The cases that ask for creation on a link or a file must refuse
    // instead of making something at the target.
    struct Case {
        const char* name;
        bool create;
        Result expected;
    } cases[] = {
        {"real", false, Result::Opened},
        {"real/", false, Result::Opened},
        {"made/deeper", true, Result::Opened},
        {"absent", false, Result::Failed},
        {"link", true, Result::Link},
        {"link/", true, Result::Link},
        {"dangling", true, Result::Link},
        {"file", true, Result::NotFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxConfinedFolder folder;
        EXPECT_EQ(folder.Open(scratch.Path(c.name).c_str(), c.create), c.expected);
        EXPECT_EQ(folder.IsOpen(), c.expected == Result::Opened);
    }
    // Creation makes all the absent levels of a path, here both "made" and "deeper".
    EXPECT_TRUE(fs::is_directory(scratch.Path("made/deeper")));
    // Creating through the dangling link would have brought its target into being.
    EXPECT_FALSE(fs::exists(scratch.Path("nowhere")));
    EXPECT_TRUE(fs::is_empty(scratch.Path("elsewhere")));
}

TEST(ConfinedFolderTest, NamesBelowNeverLeaveTheFolder)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("root"));
    fs::create_directory(scratch.Path("sentinel"));
    fs::create_directory_symlink(scratch.Path("sentinel"), scratch.Path("root/planted"));
    scratch.Write("root/plain", "p");
    fs::create_symlink(scratch.Path("sentinel/target"), scratch.Path("root/fileLink"));
    FbxConfinedFolder folder;
    ASSERT_EQ(folder.Open(scratch.Path("root").c_str(), false), Result::Opened);

    // The list covers a link to a folder, a file used as a folder, and paths with "..", "." or an
    // empty part. Such parts are refused even where the path would end up inside, as with
    // "a/../b".
    const char* refusedFolders[] = {"planted", "planted/sub", "plain", "plain/sub", "..", "a/../b", "./a", "a//b"};
    for (const char* name : refusedFolders) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(folder.MakeFolders(name));
        FbxText made;
        // Temporary files may create the folders of their path, so this call has to apply the same
        // refusals as MakeFolders.
        FILE* file = folder.CreateTempFile(name, ".t-", made);
        EXPECT_EQ(file, nullptr);
        if (file)
            std::fclose(file);
    }
    EXPECT_TRUE(folder.IsFile("plain"));
    // The link itself is judged, not what it points to, so a link does not count as a file.
    EXPECT_FALSE(folder.IsFile("fileLink"));
    EXPECT_FALSE(folder.IsFile("planted"));
    EXPECT_FALSE(folder.IsFile("missing"));
    // An empty folder behind the link proves that neither "planted/sub" nor a temporary file was
    // created through it.
    EXPECT_TRUE(fs::is_empty(scratch.Path("sentinel")));
}

// A file read beside another: only a regular file opens, nothing waits on a FIFO, and a link
// is followed only to a file inside the folder. Two names of one file give one identity.
TEST(ConfinedFolderTest, FileBesideOpensOnlyARegularFileInTheFolder)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("root"));
    fs::create_directory(scratch.Path("root/sub"));
    fs::create_directory(scratch.Path("outside"));
    scratch.Write("root/plain", "plain bytes");
    scratch.Write("root/sub/deep", "deep bytes");
    scratch.Write("outside/secret", "secret bytes");
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang this test.
    ASSERT_EQ(mkfifo(scratch.Path("root/fifo").c_str(), 0600), 0);
    fs::create_symlink("plain", scratch.Path("root/toPlain"));
    fs::create_symlink("sub/deep", scratch.Path("root/toDeep"));
    // The outside file is reached once by a relative and once by an absolute link, because the two
    // are resolved from different starting points.
    fs::create_symlink("../outside/secret", scratch.Path("root/toOutside"));
    fs::create_symlink(scratch.Path("outside/secret"), scratch.Path("root/toOutsideAbsolute"));
    fs::create_symlink("/dev/zero", scratch.Path("root/toZero"));
    fs::create_symlink("fifo", scratch.Path("root/toFifo"));
    fs::create_symlink("missing", scratch.Path("root/dangling"));
    // The folder argument itself may be a link here, unlike in FbxConfinedFolder::Open, which
    // reports one as Link.
    fs::create_directory_symlink(scratch.Path("root"), scratch.Path("linkedRoot"));
    // The name must be a single entry of the folder: "sub/deep" is refused when given directly,
    // yet the link "toDeep" may lead to that same file, since its target stays inside.
    struct Case {
        const char* folder;
        const char* name;
        const char* content; // null: refused
    } cases[] = {
        {"root", "plain", "plain bytes"},
        {"root", "toPlain", "plain bytes"},
        {"root", "toDeep", "deep bytes"},
        {"linkedRoot", "plain", "plain bytes"},
        {"root", "fifo", nullptr},
        {"root", "toFifo", nullptr},
        {"root", "toZero", nullptr},
        {"root", "toOutside", nullptr},
        {"root", "toOutsideAbsolute", nullptr},
        {"root", "dangling", nullptr},
        {"root", "missing", nullptr},
        {"root", "sub", nullptr},
        {"root", "sub/deep", nullptr},
        {"root", "..", nullptr},
        {"root", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.name);
        FbxFileIdentity identity;
        FILE* file = FbxOpenFileInFolder(scratch.Path(c.folder).c_str(), c.name, &identity);
        EXPECT_EQ(file != nullptr, c.content != nullptr);
        if (!file)
            continue;
        char bytes[64] = {};
        // Content is compared by the length read, so a short or overlong result fails as well as a
        // wrong one.
        const size_t got = std::fread(bytes, 1, sizeof bytes - 1, file);
        std::fclose(file);
        EXPECT_EQ(std::string(bytes, got), c.content);
    }
    FbxFileIdentity direct, linked, other;
    // The first element sets the pair type for the list, which lets the others be written as plain
    // braces.
    for (auto [name, identity] : {std::pair{"plain", &direct}, {"toPlain", &linked}, {"toDeep", &other}})
        if (FILE* file = FbxOpenFileInFolder(scratch.Path("root").c_str(), name, identity))
            std::fclose(file);
    // Identities are compared with "less than" only, so two are equal when neither comes before
    // the other. The file opened directly and through its link must give such a pair, while a
    // different file must be ordered one way or the other.
    EXPECT_FALSE(direct < linked || linked < direct);
    EXPECT_TRUE(direct < other || other < direct);
}

TEST(ConfinedFolderTest, TemporaryFileRenamedIntoPlace)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("root"));
    fs::create_directory(scratch.Path("sentinel"));
    scratch.Write("sentinel/target", "keep");
    // A link at the final name is replaced by the file, not written through.
    fs::create_symlink(scratch.Path("sentinel/target"), scratch.Path("root/name"));
    FbxConfinedFolder folder;
    ASSERT_EQ(folder.Open(scratch.Path("root").c_str(), false), Result::Opened);

    // The final name stays in the folder of its temporary file. The cases cover the root itself,
    // one new level and two new levels.
    struct Case {
        const char* folder;
        const char* final;
    } cases[] = {{"", "name"}, {"1", "1/name"}, {"a/b", "a/b/name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.final);
        FbxText temporary;
        // The folders "1" and "a/b" do not exist yet and are made by this call. The name returned
        // is relative to the opened folder, so it can be passed straight to Rename.
        FILE* file = folder.CreateTempFile(c.folder, ".part-", temporary);
        ASSERT_NE(file, nullptr);
        // An empty folder gets no slash: the prefixes are ".part-", "1/.part-" and "a/b/.part-".
        const std::string prefix = std::string(c.folder) + (*c.folder ? "/" : "") + ".part-";
        EXPECT_EQ(std::string(temporary.CStr()).rfind(prefix, 0), 0u) << temporary.CStr();
        struct stat st;
        ASSERT_EQ(stat(scratch.Path("root/" + std::string(temporary.CStr())).c_str(), &st), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the owner
        // only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(std::fputs("new", file) >= 0, true);
        // Closing first flushes the buffered text, so the file is complete when it appears under
        // its final name.
        EXPECT_EQ(std::fclose(file), 0);
        EXPECT_TRUE(folder.Rename(temporary.CStr(), c.final));
        // In the first case the name was a link before. Renaming replaces the link itself, so a
        // regular file now stands there and the old target keeps its text, as checked after the
        // loop.
        EXPECT_FALSE(fs::is_symlink(scratch.Path(std::string("root/") + c.final)));
        EXPECT_EQ(scratch.Read(std::string("root/") + c.final), "new");
    }
    EXPECT_EQ(scratch.Read("sentinel/target"), "keep");
    EXPECT_EQ(Listing(scratch.Path("sentinel")), std::set<std::string>{"target"});
    EXPECT_TRUE(folder.Remove("a/b/name"));
    EXPECT_FALSE(fs::exists(scratch.Path("root/a/b/name")));
    // A second removal finds nothing and reports failure, so callers must not expect Remove to
    // succeed on an absent name.
    EXPECT_FALSE(folder.Remove("a/b/name"));
}

TEST(ConfinedFolderTest, ClosedFolderDoesNothing)
{
    // Never opened, so each operation has to fail by itself instead of falling back to the current
    // directory.
    FbxConfinedFolder folder;
    FbxText name;
    EXPECT_FALSE(folder.MakeFolders("a"));
    EXPECT_FALSE(folder.IsFile("a"));
    EXPECT_EQ(folder.CreateTempFile("", "p", name), nullptr);
    // A failed creation leaves the output name empty, so no caller gets a name without a file.
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(folder.Rename("a", "b"));
    EXPECT_FALSE(folder.Remove("a"));
    // An empty or null path fails even when creation is allowed.
    EXPECT_EQ(folder.Open("", true), Result::Failed);
    EXPECT_EQ(folder.Open(nullptr, true), Result::Failed);
}

} // namespace
