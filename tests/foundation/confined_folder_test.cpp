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
    EXPECT_TRUE(fs::is_directory(scratch.Path("made/deeper")));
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

    const char* refusedFolders[] = {"planted", "planted/sub", "plain", "plain/sub", "..", "a/../b", "./a", "a//b"};
    for (const char* name : refusedFolders) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(folder.MakeFolders(name));
        FbxText made;
        FILE* file = folder.CreateTempFile(name, ".t-", made);
        EXPECT_EQ(file, nullptr);
        if (file)
            std::fclose(file);
    }
    EXPECT_TRUE(folder.IsFile("plain"));
    EXPECT_FALSE(folder.IsFile("fileLink"));
    EXPECT_FALSE(folder.IsFile("planted"));
    EXPECT_FALSE(folder.IsFile("missing"));
    EXPECT_TRUE(fs::is_empty(scratch.Path("sentinel")));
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

    struct Case {
        const char* folder;
        const char* final;
    } cases[] = {{"", "name"}, {"1", "1/name"}, {"a/b", "a/b/name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.final);
        FbxText temporary;
        FILE* file = folder.CreateTempFile(c.folder, ".part-", temporary);
        ASSERT_NE(file, nullptr);
        const std::string prefix = std::string(c.folder) + (*c.folder ? "/" : "") + ".part-";
        EXPECT_EQ(std::string(temporary.CStr()).rfind(prefix, 0), 0u) << temporary.CStr();
        struct stat st;
        ASSERT_EQ(stat(scratch.Path("root/" + std::string(temporary.CStr())).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(std::fputs("new", file) >= 0, true);
        EXPECT_EQ(std::fclose(file), 0);
        EXPECT_TRUE(folder.Rename(temporary.CStr(), c.final));
        EXPECT_FALSE(fs::is_symlink(scratch.Path(std::string("root/") + c.final)));
        EXPECT_EQ(scratch.Read(std::string("root/") + c.final), "new");
    }
    EXPECT_EQ(scratch.Read("sentinel/target"), "keep");
    EXPECT_EQ(Listing(scratch.Path("sentinel")), std::set<std::string>{"target"});
    EXPECT_TRUE(folder.Remove("a/b/name"));
    EXPECT_FALSE(fs::exists(scratch.Path("root/a/b/name")));
    EXPECT_FALSE(folder.Remove("a/b/name"));
}

TEST(ConfinedFolderTest, ClosedFolderDoesNothing)
{
    FbxConfinedFolder folder;
    FbxText name;
    EXPECT_FALSE(folder.MakeFolders("a"));
    EXPECT_FALSE(folder.IsFile("a"));
    EXPECT_EQ(folder.CreateTempFile("", "p", name), nullptr);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(folder.Rename("a", "b"));
    EXPECT_FALSE(folder.Remove("a"));
    EXPECT_EQ(folder.Open("", true), Result::Failed);
    EXPECT_EQ(folder.Open(nullptr, true), Result::Failed);
}

} // namespace
