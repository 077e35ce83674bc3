// End-to-end checks of the tool's last step, the replace of PATH by the file it wrote: a
// temporary name that lies on PATH's own way, a link at PATH that leads to no file, and a file
// system that cannot make a new name without a rename over it. Each run either does what was
// asked or leaves every file and link in the folder as it found them.
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <sys/stat.h>

namespace {

using namespace tooltest;

// Every entry under the folder but the runner's .stdin, links not followed: a file's permission
// bits, size and a digest of its bytes (short enough to read in a failure), a link's target, or
// "<folder>".
std::map<std::string, std::string> Entries(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& it : fs::recursive_directory_iterator(folder)) {
        const fs::path& p = it.path();
        struct stat st;
        if (p.filename() == ".stdin" || ::lstat(p.c_str(), &st) != 0)
            continue;
        std::string what;
        if (S_ISLNK(st.st_mode)) {
            what = "-> " + fs::read_symlink(p).string();
        } else if (S_ISDIR(st.st_mode)) {
            what = "<folder>";
        } else {
            std::ifstream in(p, std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            what = "mode " + std::to_string(st.st_mode & 07777) + ", " + std::to_string(bytes.size()) + " bytes #" +
                   std::to_string(std::hash<std::string>{}(bytes));
        }
        entries[p.lexically_relative(folder).string()] = what;
    }
    return entries;
}

std::string Fixture()
{
    std::ifstream in(fs::path(FBX_TEST_FIXTURES) / "fbx7" / "hierarchy_ascii_7500.fbx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kWrittenStart = "; FBX 7.5.0 project file";

// The name the target's temporary file takes is PATH itself, or a link or folder PATH leads
// through: removing what stands there would break PATH. The run stops before it reads, removes
// or writes anything.
TEST_F(ToolTest, ATemporaryNameOnPathsWayStopsTheRunBeforeAnything)
{
    const std::string scene = Fixture();
    ASSERT_FALSE(scene.empty());
    struct Case {
        const char* name;
        void (*make)(const fs::path& folder);
        const char* argument;
        bool absoluteTemp; // the temporary name is shown beside the file a link led to
        const char* temp;
    };
    const Case cases[] = {
        {"PATH is the temporary name of the file it leads to",
         [](const fs::path& f) { fs::create_symlink("x.fbx", f / "x.fbx.tmp"); }, "x.fbx.tmp", true, "x.fbx.tmp"},
        {"PATH leads through a link at the temporary name",
         [](const fs::path& f) {
             fs::create_symlink("x.fbx", f / "x.fbx.tmp");
             fs::create_symlink("x.fbx.tmp", f / "l1");
         },
         "l1", true, "x.fbx.tmp"},
        {"PATH leads through a folder link at the temporary name",
         [](const fs::path& f) {
             fs::create_directory(f / "sub");
             fs::create_directory_symlink("sub", f / "x.fbx.tmp");
         },
         "x.fbx.tmp/../x.fbx", false, "x.fbx.tmp/../x.fbx.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Write("x.fbx", scene);
        c.make(folder_);
        const auto before = Entries(folder_);

        RunResult r = Run(FBX_TOOL_PATH, c.argument);
        const std::string temp = c.absoluteTemp ? (fs::canonical(folder_) / c.temp).string() : std::string(c.temp);
        EXPECT_EQ(r.out, kVersionLine + "Error: '" + c.argument + "' leads through its own temporary name '" + temp +
                             "'; it is left as it is.\n");
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(Entries(folder_), before);
    }
}

// A link at PATH that leads to no file, beside a project folder that would be read in its
// place: no file is made through the link. The run stops before it reads or writes anything.
TEST_F(ToolTest, ALinkToNoFileBesideAProjectFolderIsLeftAsItIs)
{
    const std::string scene = Fixture();
    ASSERT_FALSE(scene.empty());
    struct Case {
        const char* name;
        void (*make)(const fs::path& folder);
    };
    const Case cases[] = {
        {"a link to a missing file", [](const fs::path& f) { fs::create_symlink("nowhere.fbx", f / "s.fbx"); }},
        {"a chain of links into a missing folder",
         [](const fs::path& f) {
             fs::create_symlink("gone/nowhere.fbx", f / "l2");
             fs::create_symlink("l2", f / "s.fbx");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "s.fbd");
        Write("s.fbd/Project.txt", scene);
        c.make(folder_);
        const auto before = Entries(folder_);

        RunResult r = Run(FBX_TOOL_PATH, "s.fbx");
        EXPECT_EQ(r.out, kVersionLine + "Error: 's.fbx' is a link that leads to no file; it is left as it is.\n");
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(Entries(folder_), before);
    }
}

// A project folder without its file, on a file system without the rename that keeps what stands
// at the new name: PATH is made through a hard link where there are hard links; where there are
// none it is not made, the run says so, and its temporary file is gone.
TEST_F(ToolTest, AReplaceThatFailsLeavesNoTemporaryFile)
{
    const std::string scene = Fixture();
    ASSERT_FALSE(scene.empty());
    const std::string failed = kSaveLine + "Error: Unable to replace 's.fbx'; the file written was removed and 's.fbx' is left as it was.\n";
    struct Case {
        const char* fileSystem;
        int exitCode;
        const std::string& tail;
        bool made;
    };
    const Case cases[] = {
        {"no-exclusive-rename", 0, kSuccess, true},
        {"no-exclusive-rename-or-links", 3, failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSystem);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "s.fbd");
        Write("s.fbd/Project.txt", scene);
        const auto before = Entries(folder_);

        RunResult r = RunHost("s.fbx", std::nullopt,
                              std::string("umask 022 && TOOLTEST_FORMATS=library TOOLTEST_FILESYSTEM=") +
                                  c.fileSystem);
        EXPECT_TRUE(r.out.starts_with(kVersionLine + kSdkVersionLine)) << r.out;
        EXPECT_TRUE(r.out.ends_with(c.tail)) << r.out;
        EXPECT_EQ(r.exitCode, c.exitCode);
        auto after = Entries(folder_);
        if (c.made) {
            ASSERT_EQ(after.count("s.fbx"), 1u);
            EXPECT_EQ(after["s.fbx"].rfind("mode 420,", 0), 0u); // 0644
            EXPECT_EQ(Read("s.fbx").rfind(kWrittenStart, 0), 0u);
            after.erase("s.fbx");
        }
        EXPECT_EQ(after, before);
    }
}

} // namespace
