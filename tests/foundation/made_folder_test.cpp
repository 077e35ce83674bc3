#include "foundation/made_folder.h"

#include "foundation/path_tools.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The temporary folder a link to t1 when the folder is made; then the link is pointed at t2,
// where a folder of someone else's has the made folder's name, or the made folder is moved
// away and another put at its name. Only the folder made is ever removed, where it stands as
// made; the other folder stays.
TEST(MadeFolderTest, RemovesOnlyTheFolderMade)
{
    enum Change { kNone, kLinkRepointed, kMovedAndReplaced };
    for (const Change change : {kNone, kLinkRepointed, kMovedAndReplaced}) {
        SCOPED_TRACE(change);
        ScratchFolder scratch;
        fs::create_directories(scratch.Path("t1"));
        fs::create_directories(scratch.Path("t2"));
        fs::create_directory_symlink(scratch.Path("t1"), scratch.Path("tmp"));
        ASSERT_TRUE(FbxPathTools::SetTempFolder((scratch.Path("tmp") + "/").c_str()));
        FbxMadeFolder made;
        const bool ok = made.MakeTemporary("fbx-media-");
        ASSERT_TRUE(FbxPathTools::SetTempFolder(""));
        ASSERT_TRUE(ok);
        const std::string name = made.Name().CStr();
        EXPECT_EQ(name.size(), 16u);
        EXPECT_TRUE(name.starts_with("fbx-media-"));
        // Its path is the folder it was made in, the link resolved.
        EXPECT_EQ(std::string(made.Path().CStr()), fs::canonical(scratch.Path("t1")).string() + "/" + name);
        EXPECT_EQ(fs::status(made.Path().CStr()).permissions() & fs::perms::all, fs::perms::owner_all);
        scratch.Write("t1/" + name + "/clip.avi", "clip");

        std::string other;
        if (change == kLinkRepointed) {
            fs::remove(scratch.Path("tmp"));
            fs::create_directory_symlink(scratch.Path("t2"), scratch.Path("tmp"));
            other = "t2/" + name;
        } else if (change == kMovedAndReplaced) {
            fs::rename(scratch.Path("t1/" + name), scratch.Path("t1/moved"));
            other = "t1/" + name;
        }
        if (!other.empty()) {
            fs::create_directories(scratch.Path(other));
            scratch.Write(other + "/mine.txt", "someone's");
        }
        EXPECT_EQ(made.Remove(), change != kMovedAndReplaced);
        EXPECT_EQ(fs::exists(scratch.Path("t1/" + name)), change == kMovedAndReplaced);
        if (!other.empty()) {
            EXPECT_EQ(scratch.Read(other + "/mine.txt"), "someone's");
        }
        if (change == kMovedAndReplaced) {
            EXPECT_EQ(scratch.Read("t1/moved/clip.avi"), "clip");
        }
    }
}

// A folder held by its path as it stands: a link there is no folder to hold; one replaced
// afterwards is not removed.
TEST(MadeFolderTest, HoldsAFolderByWhatStandsAtItsPath)
{
    ScratchFolder scratch;
    fs::create_directories(scratch.Path("a"));
    fs::create_directory_symlink(scratch.Path("a"), scratch.Path("link"));
    FbxMadeFolder held;
    EXPECT_FALSE(held.Hold(scratch.Path("link").c_str()));
    EXPECT_FALSE(held.Hold(scratch.Path("missing").c_str()));
    ASSERT_TRUE(held.Hold((scratch.Path("a") + "/").c_str()));
    fs::rename(scratch.Path("a"), scratch.Path("b"));
    fs::create_directories(scratch.Path("a"));
    EXPECT_FALSE(held.Remove());
    EXPECT_TRUE(fs::is_directory(scratch.Path("a")));
    EXPECT_TRUE(fs::is_directory(scratch.Path("b")));
    FbxMadeFolder again;
    ASSERT_TRUE(again.Hold(scratch.Path("b").c_str()));
    EXPECT_TRUE(again.Remove());
    EXPECT_FALSE(fs::exists(scratch.Path("b")));
}

} // namespace
