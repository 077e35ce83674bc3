/*
 * Exercises path helpers, mostly through tables of inputs and expected texts, and folder
 * operations on a real file system. Tests that create or delete something do so under a
 * ScratchFolder of their own. CwdGuard and TempFolderGuard undo changes to the current folder and
 * the temporary folder, which are shared by the whole process. The text operations split at both
 * kinds of slash, while creating, finding and removing folders takes a backslash as an ordinary
 * character of a name. The last test covers the helpers for 16-bit text.
 */
#include "foundation/path_tools.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives the checks a std::string, which compares by content instead of by address.
std::string Str(const FbxText& t) { return t.CStr(); }

std::string Cwd()
{
    char buffer[PATH_MAX];
    // The characters are copied into the returned string, so the local buffer may go; a failing
    // getcwd gives an empty text.
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Restores the current folder when a test changes it.
struct CwdGuard {
    // Saved on construction, so the guard has to be declared before the folder is changed.
    std::string saved = Cwd();
    ~CwdGuard() { (void)chdir(saved.c_str()); }
};

struct TempFolderGuard {
    // Null drops the override, so later tests see the system's temporary folder again.
    ~TempFolderGuard() { FbxPathTools::SetTempFolder(nullptr); }
};

TEST(PathToolsTest, CleanTable)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A ".." cancels the piece before it, while "." and empty pieces are dropped: "/a/./b/../c//d"
    // loses ".", "b/.." and the doubled slash and becomes "/a/c/d". A relative path keeps a
    // leading ".." that has nothing to cancel, but a rooted path that climbs past the root becomes
    // empty. Results use forward slashes and, apart from "/" itself, have no slash at the end.
    const Case cases[] = {
        {"/a/./b/../c//d", "/a/c/d"},
        {"C:/a/./b/../c//d", "C:/a/c/d"}, // no drives: "C:" is an ordinary piece
        {"a/../../b", "../b"},
        {"../../x", "../../x"},
        {"a/b/../..", ""},
        {"/..", ""},
        {"/a/../..", ""},
        {"/", "/"},
        {"//a//b//", "/a/b"},
        {".", ""},
        {"", ""},
        {"a/b/", "a/b"},
        // Backslash paths as read from files.
        {"\\\\server\\share\\x\\..", "/server/share"},
        {"..\\textures\\wood.png", "../textures/wood.png"},
        {"a\\b/..\\c", "a/c"},
        {"C:\\..", ""},
        {"\\a\\.\\b", "/a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FbxPathTools::Clean(c.in)), c.out) << c.in;
    EXPECT_EQ(Str(FbxPathTools::Clean(nullptr)), "");
}

TEST(PathToolsTest, BindTable)
{
    struct Case {
        const char* folder;
        const char* name;
        bool clean;
        const char* out;
    };
    // A slash is added only when the folder does not already end in a separator, and a name that
    // starts with one replaces the folder altogether. Without cleaning, backslashes stay as given.
    // With it, "C:\data\" and "..\b\a.fbx" join first, then ".." cancels "data", which gives
    // "C:/b/a.fbx".
    const Case cases[] = {
        {"/data", "a.fbx", false, "/data/a.fbx"},
        {"/data/", "a.fbx", false, "/data/a.fbx"},
        {"/data", "/x.fbx", false, "/x.fbx"},
        {"/data", "\\x.fbx", false, "\\x.fbx"},
        {"", "a.fbx", false, "a.fbx"}, // an empty folder keeps the name relative
        {nullptr, "a.fbx", true, "a.fbx"},
        {"C:\\data", "a.fbx", false, "C:\\data/a.fbx"},
        {"C:\\data\\", "a.fbx", false, "C:\\data\\a.fbx"},
        {"C:\\data\\", "..\\b\\a.fbx", true, "C:/b/a.fbx"},
        {"/data/./x", "../y.png", true, "/data/y.png"},
        {"/", "a.fbx", false, "/a.fbx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FbxPathTools::Bind(c.folder, c.name, c.clean)), c.out) << c.folder << " + " << c.name;
}

TEST(PathToolsTest, NamePartsTable)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;     // without extension
        const char* fullName; // with extension
        const char* extension;
    };
    // The last separator of either kind splits folder from name, and the extension is what follows
    // the last dot of the name. The dot in "C:\release.2\file" belongs to the folder, so there is
    // no extension, while ".hidden" is an extension with an empty name. Doubled separators before
    // the name are dropped from the folder, but the root keeps its slash.
    const Case cases[] = {
        {"a/b\\c.txt", "a/b", "c", "c.txt", "txt"},
        {"/x.fbx", "/", "x", "x.fbx", "fbx"},
        {"C:\\release.2\\file", "C:\\release.2", "file", "file", ""},
        {"file.tar.gz", "", "file.tar", "file.tar.gz", "gz"},
        {"dir/", "dir", "", "", ""},
        {".hidden", "", "", ".hidden", "hidden"},
        {"..\\tex\\wood.PNG", "..\\tex", "wood", "wood.PNG", "PNG"},
        {"a//b.c", "a", "b", "b.c", "c"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(FbxPathTools::GetFolderName(c.path)), c.folder) << c.path;
        EXPECT_EQ(Str(FbxPathTools::GetFileName(c.path, false)), c.name) << c.path;
        EXPECT_EQ(Str(FbxPathTools::GetFileName(c.path, true)), c.fullName) << c.path;
        EXPECT_EQ(Str(FbxPathTools::GetExtension(c.path)), c.extension) << c.path;
    }
}

TEST(PathToolsTest, IsRelativeTable)
{
    struct Case {
        const char* path;
        bool relative;
    };
    // Only a leading separator makes a path absolute. A drive letter does not, so "C:\x" is
    // relative, as is the empty text; null is not.
    const Case cases[] = {
        {"/a", false},   {"\\a", false},  {"//server", false}, {"\\\\server\\x", false},
        {"a", true},     {"./a", true},   {"c:file", true},    {"C:\\x", true},
        {"..\\a", true}, {"", true},      {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FbxPathTools::IsRelative(c.path), c.relative) << (c.path ? c.path : "(null)");
}

TEST(PathToolsTest, ChangeExtensionReplacesOnlyTheFileNamesExtension)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* out;
    };
    // The new extension is appended exactly as given, so it has to bring its own dot: "name.fx"
    // loses ".fx" and gains "1.fx", giving "name1.fx". Only the last extension is replaced, and
    // dots in folder names are left alone.
    const Case cases[] = {
        {"/data/scene.fbx", ".fbm", "/data/scene.fbm"},
        {"/data/scene", ".fbm", "/data/scene.fbm"},
        {"C:\\data\\scene.fbx", ".fbm", "C:\\data\\scene.fbm"},
        {"scene.fbx.d/scene.fbx", ".fbm", "scene.fbx.d/scene.fbm"},
        {"a.fbx.fbx", ".fbm", "a.fbx.fbm"},
        {"x.gzip.gz", ".fbm", "x.gzip.fbm"},
        {"dir.v2/file", ".fbm", "dir.v2/file.fbm"},
        {"name.fx", "1.fx", "name1.fx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FbxPathTools::ChangeExtension(c.path, c.extension)), c.out) << c.path;
}

TEST(PathToolsTest, RelativePathTable)
{
    struct Case {
        const char* base;
        const char* target;
        const char* relative;     // GetRelativePath
        const char* relativeFile; // GetRelativeFilePath
    };
    // The last piece of the base is dropped unless a separator follows it. For "/a/b/x.fbx" and
    // "/a/c/y.png" the base folder is "/a/b" and the common part "/a", so one step up gives
    // "../c/y.png". For the base "/a/b" the folder is "/a", and the result keeps "b/".
    const Case cases[] = {
        {"/a/b/x.fbx", "/a/c/y.png", "../c/y.png", "../c/y.png"},
        {"/a/b/", "/a/c/y.png", "../c/y.png", "../c/y.png"},
        {"/a/b/", "/a/b/y.png", "y.png", "y.png"},
        {"/a/b", "/a/b/y.png", "b/y.png", "b/y.png"}, // a base without separator is a file
        {"/a/b/x.fbx", "/a/b/c/d.png", "c/d.png", "c/d.png"},
        {"/a/B/x.fbx", "/a/b/y.png", "../b/y.png", "../b/y.png"}, // names are case-sensitive
        {"/x.fbx", "/y.png", "y.png", "y.png"},
        {"\\a\\b\\x.fbx", "\\a\\c\\y.png", "../c/y.png", "../c/y.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(FbxPathTools::GetRelativePath(c.base, c.target)), c.relative) << c.base << " -> " << c.target;
        EXPECT_EQ(Str(FbxPathTools::GetRelativeFilePath(c.base, c.target)), c.relativeFile)
            << c.base << " -> " << c.target;
    }
    // Relative paths are read against the current folder.
    EXPECT_EQ(Str(FbxPathTools::GetRelativePath("base/x.fbx", "base/t/y.png")), "t/y.png");
    // The added slash marks the current folder as a folder; without it, its last piece would be
    // taken for a file name.
    EXPECT_EQ(Str(FbxPathTools::GetRelativeFilePath((Cwd() + "/").c_str(), "y.png")), "y.png");
}

TEST(PathToolsTest, FullPathAndDrive)
{
    const std::string cwd = Cwd();
    EXPECT_EQ(Str(FbxPathTools::GetFullPath("x/../y")), cwd + "/y");
    EXPECT_EQ(Str(FbxPathTools::GetFullPath("/a/./b")), "/a/b");
    // The test counts on the current folder being less deep than these steps up. Climbing past the
    // root gives an empty text, as with "/.." in the Clean table.
    EXPECT_EQ(Str(FbxPathTools::GetFullPath("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..")), "");
    EXPECT_EQ(Str(FbxPathTools::GetCurrentDirectory()), cwd);
    // Neither a drive letter nor a server prefix counts as a drive here.
    EXPECT_EQ(Str(FbxPathTools::GetDrive("C:\\data\\x")), "");
    EXPECT_EQ(Str(FbxPathTools::GetDrive("\\\\server\\share\\x")), "");
    EXPECT_EQ(Str(FbxPathTools::GetFolderWithoutDrive("/a/b.c")), "/a/");
    EXPECT_EQ(Str(FbxPathTools::GetFolderWithoutDrive("/b.c")), "/");
    // A bare name has no folder of its own, so the current one is returned, here without a closing
    // slash.
    EXPECT_EQ(Str(FbxPathTools::GetFolderWithoutDrive("b.c")), cwd);
}

TEST(PathToolsTest, PathsLongerThanAnyFixedBufferWork)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    std::string relative;
    // Twelve pieces of 151 bytes and "leaf" make 1,816 bytes, while each name stays under the
    // usual 255-byte limit for a single one.
    for (int i = 0; i < 12; ++i)
        relative += std::string(150, char('a' + i)) + "/";
    relative += "leaf";
    const std::string full = scratch.Path(relative);
    ASSERT_GT(full.size(), 1500u); // beyond the 1,024-byte buffers such paths once went through

    // Pure text operations on a path longer than the system would accept.
    std::string huge = "\\\\server";
    // Each round adds a folder followed by ".", "x" and "..", which cancel out, so cleaning leaves
    // just "/folder" and the number.
    for (int i = 0; i < 200; ++i)
        huge += "\\folder" + std::to_string(i) + "\\.\\x\\..";
    huge += "\\leaf.fbx";
    std::string hugeClean = "/server";
    for (int i = 0; i < 200; ++i)
        hugeClean += "/folder" + std::to_string(i);
    hugeClean += "/leaf.fbx";
    EXPECT_EQ(Str(FbxPathTools::Clean(huge.c_str())), hugeClean);
    EXPECT_EQ(Str(FbxPathTools::GetDrive(huge.c_str())), "");
    EXPECT_EQ(Str(FbxPathTools::GetFileName(huge.c_str(), false)), "leaf");
    {
        // The inner block ends the guard's life early, so the current folder is restored before
        // the folders are created.
        CwdGuard guard;
        ASSERT_EQ(chdir(scratch.Path().c_str()), 0);
        EXPECT_EQ(Str(FbxPathTools::GetFullPath(relative.c_str())), Str(FbxPathTools::Clean(full.c_str())));
    }
    // Creates the twelve missing parents as well as the leaf.
    ASSERT_TRUE(FbxPathTools::CreateFolder(full.c_str()));
    EXPECT_TRUE(fs::is_directory(full));
    EXPECT_TRUE(FbxPathTools::FolderExists(full.c_str()));
}

TEST(PathToolsTest, CreateFolder)
{
    ScratchFolder scratch;
    const std::string nested = scratch.Path("a/b/c");
    EXPECT_TRUE(FbxPathTools::CreateFolder(nested.c_str()));
    EXPECT_TRUE(fs::is_directory(nested));
    // A folder that already exists counts as success, also when named with a closing slash.
    EXPECT_TRUE(FbxPathTools::CreateFolder((nested + "/").c_str())); // exists already
    // A caller's backslash is part of the folder's name.
    EXPECT_TRUE(FbxPathTools::CreateFolder(scratch.Path("x\\y").c_str()));
    EXPECT_TRUE(fs::is_directory(scratch.Path("x\\y")));
    // No folder "x" appears, so the backslash was not taken as a separator.
    EXPECT_FALSE(fs::exists(scratch.Path("x")));
    EXPECT_TRUE(FbxPathTools::FolderExists(scratch.Path("x\\y").c_str()));

    scratch.Write("file", "data");
    // A file of that name is not a folder, and nothing can be made beneath it.
    EXPECT_FALSE(FbxPathTools::CreateFolder(scratch.Path("file").c_str()));
    EXPECT_FALSE(FbxPathTools::CreateFolder(scratch.Path("file/sub").c_str()));
    EXPECT_FALSE(FbxPathTools::CreateFolder(""));
    EXPECT_FALSE(FbxPathTools::CreateFolder(nullptr));
    // The refused calls left the file's content alone.
    EXPECT_EQ(scratch.Read("file"), "data");
}

TEST(PathToolsTest, FolderQueries)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("empty"));
    fs::create_directory(scratch.Path("full"));
    scratch.Write("full/f", "x");
    EXPECT_TRUE(FbxPathTools::FolderExists(scratch.Path("empty/").c_str()));
    EXPECT_TRUE(FbxPathTools::FolderExists(scratch.Path("full/../empty").c_str()));
    EXPECT_FALSE(FbxPathTools::FolderExists(scratch.Path("full/f").c_str()));
    EXPECT_FALSE(FbxPathTools::FolderExists(scratch.Path("missing").c_str()));
    EXPECT_TRUE(FbxPathTools::IsFolderEmpty(scratch.Path("empty").c_str()));
    EXPECT_FALSE(FbxPathTools::IsFolderEmpty(scratch.Path("full").c_str()));
    // A missing folder counts as empty, so FolderExists is needed to tell the two apart.
    EXPECT_TRUE(FbxPathTools::IsFolderEmpty(scratch.Path("missing").c_str()));
}

TEST(PathToolsTest, RemoveFolderTreeRemovesEverything)
{
    ScratchFolder scratch;
    const std::string root = scratch.Path("tree");
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/d");
    scratch.Write("tree/a/f1", "1");
    scratch.Write("tree/a/b/c/f2", "2");
    scratch.Write("tree/top", "3");
    // Deleting a file needs write permission on its folder, not on the file, so a read-only file
    // must not stop the removal.
    chmod((root + "/top").c_str(), 0444);
    EXPECT_TRUE(FbxPathTools::RemoveFolderTree((root + "/").c_str()));
    EXPECT_FALSE(fs::exists(root));

    EXPECT_FALSE(FbxPathTools::RemoveFolderTree(scratch.Path("missing").c_str()));
    // A path naming a file deletes nothing, nor does one whose slash reading names a folder.
    scratch.Write("plain", "data");
    EXPECT_FALSE(FbxPathTools::RemoveFolderTree(scratch.Path("plain").c_str()));
    EXPECT_EQ(scratch.Read("plain"), "data");
    fs::create_directories(scratch.Path("p/q"));
    EXPECT_FALSE(FbxPathTools::RemoveFolderTree(scratch.Path("p\\q").c_str()));
    EXPECT_TRUE(fs::is_directory(scratch.Path("p/q")));
    // Now a folder whose name contains a backslash exists as well. Only that one may go, and q
    // inside p has to stay.
    fs::create_directory(scratch.Path("p\\q"));
    EXPECT_TRUE(FbxPathTools::RemoveFolderTree(scratch.Path("p\\q").c_str()));
    EXPECT_TRUE(fs::is_directory(scratch.Path("p/q")));
    EXPECT_FALSE(FbxPathTools::RemoveFolderTree("/"));
    EXPECT_FALSE(FbxPathTools::RemoveFolderTree(nullptr));
    // A single name of 1,000 characters is longer than common file systems accept, so the call has
    // to fail.
    const std::string tooLong = "/" + std::string(1000, 'x');
    EXPECT_FALSE(FbxPathTools::RemoveFolderTree(tooLong.c_str()));
    // Any path the system takes: folders of 1,100 and 3,000 bytes and more go too.
    for (const size_t parts : {size_t(5), size_t(15)}) {
        std::string deep = scratch.Path("long");
        // Each piece takes 201 bytes with its slash, so 5 add 1,005 bytes and 15 add 3,015 to the
        // scratch path.
        for (size_t i = 0; i < parts; ++i)
            deep += "/" + std::string(200, char('a' + i));
        fs::create_directories(deep + "/inner");
        // Write takes a path relative to the scratch folder, so the folder's own path and the
        // slash after it are cut off.
        scratch.Write(deep.substr(scratch.Path().size() + 1) + "/inner/f", "x");
        ASSERT_GT(deep.size(), parts * 200);
        EXPECT_TRUE(FbxPathTools::RemoveFolderTree(deep.c_str())) << deep.size();
        EXPECT_FALSE(fs::exists(deep));
        // Only the named folder and its content go; the parent stays.
        EXPECT_TRUE(fs::is_directory(fs::path(deep).parent_path()));
    }
}

TEST(PathToolsTest, RemoveFolderTreeNeverFollowsSymbolicLinks)
{
    ScratchFolder scratch;
    const std::string outside = scratch.Path("outside");
    fs::create_directories(outside + "/keep");
    scratch.Write("outside/precious", "keep me");
    scratch.Write("outside/keep/inner", "keep me too");

    const std::string tree = scratch.Path("tree");
    fs::create_directories(tree + "/sub");
    // Links to a folder at two levels, to a file and to nothing: each has to be removed as a link,
    // with its target left alone.
    fs::create_directory_symlink(outside, tree + "/link-to-folder");
    fs::create_directory_symlink(outside, tree + "/sub/another-link");
    fs::create_symlink(outside + "/precious", tree + "/link-to-file");
    fs::create_symlink(scratch.Path("nowhere"), tree + "/dangling");

    EXPECT_TRUE(FbxPathTools::RemoveFolderTree(tree.c_str()));
    // Looks at the path itself. A plain exists follows links and would miss one left behind that
    // points nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(scratch.Read("outside/precious"), "keep me");
    EXPECT_EQ(scratch.Read("outside/keep/inner"), "keep me too");

    // A path that is itself a link: the link goes, the folder it names stays whole.
    const std::string link = scratch.Path("link");
    fs::create_directory_symlink(outside, link);
    // With a closing slash, POSIX calls resolve a link to the folder behind it, yet here only the
    // link may be removed.
    EXPECT_TRUE(FbxPathTools::RemoveFolderTree((link + "/").c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(scratch.Read("outside/precious"), "keep me");
    EXPECT_EQ(scratch.Read("outside/keep/inner"), "keep me too");
}

// Far deeper than one open folder per level would allow: everything goes, and links met on the
// way (beyond that depth too) are removed, never followed.
TEST(PathToolsTest, RemoveFolderTreeRemovesTreesOfAnyDepth)
{
    ScratchFolder scratch;
    const std::string outside = scratch.Path("outside");
    fs::create_directories(outside + "/keep");
    scratch.Write("outside/precious", "keep me");
    const std::string tree = scratch.Path("tree");
    std::string deep = tree;
    // One-letter names keep 700 levels to about 1,400 bytes of path, so this tests depth rather
    // than length. Every hundredth level gets extra content, which makes seven such places.
    for (int level = 1; level <= 700; ++level) {
        deep += "/d";
        if (level % 100 == 0) {
            // Side folders, a file and links beside the way down.
            fs::create_directories(deep + "/side/inner");
            std::ofstream(deep + "/side/inner/f") << level;
            std::ofstream(deep + "/f") << level;
            fs::create_directory_symlink(outside, deep + "/link");
            fs::create_symlink(outside + "/precious", deep + "/file-link");
        }
    }
    fs::create_directories(deep);
    std::ofstream(deep + "/bottom") << "bottom";

    EXPECT_TRUE(FbxPathTools::RemoveFolderTree(tree.c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(scratch.Read("outside/precious"), "keep me");
    EXPECT_TRUE(fs::is_directory(outside + "/keep"));
}

TEST(PathToolsTest, TempFolderOverride)
{
    TempFolderGuard guard;
    // The longest override accepted is 259 characters. One more is refused, and the earlier
    // setting stays in force.
    const std::string fits(259, 'a');
    const std::string tooLong(260, 'b');
    EXPECT_TRUE(FbxPathTools::SetTempFolder(fits.c_str()));
    EXPECT_EQ(Str(FbxPathTools::GetTempFolder()), fits);
    EXPECT_FALSE(FbxPathTools::SetTempFolder(tooLong.c_str()));
    EXPECT_EQ(Str(FbxPathTools::GetTempFolder()), fits);
    // An empty text removes the override and counts as success.
    EXPECT_TRUE(FbxPathTools::SetTempFolder(""));
    const std::string system = Str(FbxPathTools::GetTempFolder());
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.back(), '/');
    const char* env = std::getenv("TMPDIR");
    // TMPDIR counts only when it is set and not empty; otherwise the folder is /tmp. The system
    // folder comes back with exactly one slash added if it lacks one, unlike the override, which
    // is returned as given.
    std::string expected = env && env[0] ? env : "/tmp";
    if (expected.back() != '/')
        expected += '/';
    EXPECT_EQ(system, expected);
}

TEST(PathToolsTest, TempFileNamesAreCreatedPrivateAndUnique)
{
    ScratchFolder scratch;
    const std::string a = Str(FbxPathTools::GetTempFileName(scratch.Path().c_str(), "kfbxreader"));
    const std::string b = Str(FbxPathTools::GetTempFileName((scratch.Path() + "/").c_str(), "kfbxreader"));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // The first file already exists when the second name is chosen, so the same prefix and folder
    // must give another name.
    EXPECT_NE(a, b);
    EXPECT_EQ(Str(FbxPathTools::GetFolderName(a.c_str())), scratch.Path());
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(Str(FbxPathTools::GetFileName(a.c_str(), true)).rfind("kfbxreader", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // A missing folder is not created; the result is an empty text.
    EXPECT_EQ(Str(FbxPathTools::GetTempFileName(scratch.Path("missing").c_str(), "x")), "");
}

TEST(PathToolsTest, ProcessFolders)
{
    const std::string app = Str(FbxPathTools::GetApplicationDirectory());
    // Fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app.back(), '/');
    // On Linux this link names the running program, so the folder and the file name joined must
    // give its full path.
    EXPECT_EQ(app + fs::read_symlink("/proc/self/exe").filename().string(), fs::read_symlink("/proc/self/exe"));

    ScratchFolder scratch;
    CwdGuard guard;
    EXPECT_TRUE(FbxPathTools::SetCurrentDirectory(scratch.Path().c_str()));
    // The system reports the current folder with links resolved, so the expected path is resolved
    // as well.
    EXPECT_EQ(Str(FbxPathTools::GetCurrentDirectory()), fs::canonical(scratch.Path()).string());
    EXPECT_FALSE(FbxPathTools::SetCurrentDirectory(scratch.Path("missing").c_str()));

    setenv("FBX_PATH_TOOLS_TEST", "value", 1);
    EXPECT_EQ(Str(FbxPathTools::GetEnvironment("FBX_PATH_TOOLS_TEST")), "value");
    EXPECT_EQ(Str(FbxPathTools::GetEnvironment("FBX_PATH_TOOLS_TEST_UNSET")), "");
    EXPECT_EQ(Str(FbxPathTools::GetEnvironment(nullptr)), "");
}

TEST(PathToolsTest, SplitComponents)
{
    char path[] = "/a/b\\c/";
    FbxDynArray<char*> pieces;
    // The result is the index of the last piece, 3 for four pieces, and -1 for a text without
    // separators. The leading slash adds no empty piece, but the trailing one does.
    EXPECT_EQ(FbxPathTools::SplitComponents(path, pieces), 3);
    ASSERT_EQ(pieces.GetCount(), 4);
    EXPECT_STREQ(pieces[0], "a");
    EXPECT_STREQ(pieces[1], "b");
    EXPECT_STREQ(pieces[2], "c");
    EXPECT_STREQ(pieces[3], "");
    char none[] = "plain";
    FbxDynArray<char*> nothing;
    EXPECT_EQ(FbxPathTools::SplitComponents(none, nothing), -1);
}

// Widens each char by its value, which is correct only for ASCII text.
std::u16string Wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

TEST(PathToolsTest, WidePathTokensAndClean)
{
    const std::u16string delimiters = u"\\/";
    const std::u16string text = u"//a\\bc//d/";
    // Runs of delimiters count as one, and those at either end add nothing, so a, bc and d remain.
    EXPECT_EQ(WidePath::TokenCount(text.c_str(), delimiters.c_str()), 3);
    EXPECT_TRUE(WidePath::IsCharInSet(u'/', delimiters.c_str()));
    EXPECT_FALSE(WidePath::IsCharInSet(u'a', delimiters.c_str()));
    EXPECT_FALSE(WidePath::IsCharInSet(u'a', nullptr));
    const char* expected[] = {"a", "bc", "d", "", ""};
    const int indices[] = {0, 1, 2, 3, -1};
    for (int k = 0; k < 5; ++k) {
        // An index out of range, 3 or -1 here, gives an allocated empty text rather than null, so
        // the caller frees the result in those cases too.
        FbxWChar* token = WidePath::Token(indices[k], text.c_str(), delimiters.c_str());
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(std::u16string(token), Wide(expected[k])) << indices[k];
        FbxMemFree(token);
    }

    // A token longer than any fixed path buffer.
    const std::u16string longToken(5000, u'x');
    const std::u16string longText = u"/" + longToken + u"/y";
    FbxWChar* token = WidePath::Token(0, longText.c_str(), delimiters.c_str());
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(std::u16string(token), longToken);
    FbxMemFree(token);

    std::vector<FbxWChar> out(6000, u'?');
    EXPECT_TRUE(WidePath::Clean(out.data(), out.size(), u"\\\\server\\share\\x\\.."));
    EXPECT_EQ(std::u16string(out.data()), u"/server/share");
    EXPECT_TRUE(WidePath::Clean(out.data(), out.size(), longText.c_str()));
    EXPECT_EQ(std::u16string(out.data()), u"/" + longToken + u"/y");
    EXPECT_TRUE(WidePath::Clean(out.data(), out.size(), u"/.."));
    EXPECT_EQ(std::u16string(out.data()), u"");

    // In place, and refused rather than cut when the result does not fit.
    FbxWChar inPlace[] = u"a/./b/../c";
    // Ten characters and the terminator make 11, the full size of the array that is both input and
    // output.
    EXPECT_TRUE(WidePath::Clean(inPlace, 11, inPlace));
    EXPECT_EQ(std::u16string(inPlace), u"a/c");
    FbxWChar small[4] = {u'?', u'?', u'?', u'?'};
    // "abcd/e" needs seven elements with its terminator and only four are there. The call fails
    // and leaves an empty text in the buffer.
    EXPECT_FALSE(WidePath::Clean(small, 4, u"abcd/e"));
    EXPECT_EQ(small[0], 0);
}

} // namespace
