/*
 * Checks that output files are written to a staging folder inside the output folder and reach it
 * by Commit. One test commits and expects same-named files to be replaced and others kept; the
 * other leaves the scope without Commit and expects the old output untouched.
 */
#include "cache/support/staged_folder.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> Entries(const std::string& folder)
{
    // The sorted map makes the comparison independent of the order in which the directory is
    // listed.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out[entry.path().filename().string()] =
            entry.is_directory() ? "<folder>" : ScratchFolder::ReadFile(entry.path().string());
    return out;
}

TEST(StagedFolderTest, CommitReplacesTheOutputFilesAndNothingElseStays)
{
    ScratchFolder out;
    out.Write("a.xml", "old a");
    out.Write("keep.txt", "kept");
    {
        StagedFolder staged;
        ASSERT_TRUE(staged.Make(out.Path().c_str()));
        const std::string path = staged.Path().CStr();
        // With start position 0, rfind can match at the beginning alone, which makes this a prefix
        // test.
        ASSERT_EQ(path.rfind(out.Path() + "/.staged-", 0), 0u) << path;
        ASSERT_EQ(path.back(), '/');
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_all);
        {
            // The temporary streams are destroyed at the end of their statements, so both files
            // are flushed and closed before Commit.
            std::ofstream(path + "a.xml") << "new a";
            std::ofstream(path + "b.mc") << "new b";
        }
        EXPECT_TRUE(staged.Commit());
    }
    EXPECT_EQ(Entries(out.Path()),
              (std::map<std::string, std::string>{{"a.xml", "new a"}, {"b.mc", "new b"}, {"keep.txt", "kept"}}));
}

TEST(StagedFolderTest, WithoutCommitTheStagedFilesGoAndTheOutputStays)
{
    ScratchFolder out;
    out.Write("a.xml", "old a");
    {
        StagedFolder staged;
        ASSERT_TRUE(staged.Make((out.Path() + "/").c_str()));
        std::ofstream(std::string(staged.Path().CStr()) + "a.xml") << "half written";
    }
    EXPECT_EQ(Entries(out.Path()), (std::map<std::string, std::string>{{"a.xml", "old a"}}));

    StagedFolder missing;
    EXPECT_FALSE(missing.Make((out.Path() + "/none").c_str()));
    EXPECT_STREQ(missing.Path().CStr(), "");
    EXPECT_FALSE(missing.Commit());
}

} // namespace
