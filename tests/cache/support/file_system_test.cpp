/*
 * Checks the file layer against real files in a scratch folder (opening, reading, listing,
 * copying, moving, removing), then the name and time conversions that need no file. The tests
 * mostly go through FileHandle, which works on a FileTransport; some pass one in themselves, such
 * as the subclass that makes a write fail. Results come back as IoStatus codes, so a test compares
 * the code and then looks at the disk separately to see that the effect matches. Each fixture test
 * has its own ScratchFolder, and the one test that changes the process's current folder restores
 * it before checking its result.
 */
#include "cache/support/file_system.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

WideString W(const std::string& utf8) { return WideString(utf8.c_str(), kEncodingUtf8); }
// The text is copied into a std::string before the parameter is destroyed, so the result can
// outlive it.
std::string S(WideString s) { return s.Utf8Chars(); }

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a link counts as existing even when its target is gone. The
    // removal tests need this to tell a deleted link from a surviving one.
    return lstat(path.c_str(), &st) == 0;
}

// Folder entries arrive in no set order, so they are sorted before comparing. "." and ".." sort
// ahead of letters, which lets a caller find "a" at index 2.
std::vector<std::string> Names(TypedArray<WideString>& names)
{
    std::vector<std::string> out;
    for (int i = 0; i < names.GetCount(); ++i)
        out.push_back(S(names[i]));
    std::sort(out.begin(), out.end());
    return out;
}

class FileLayerTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on an
    // empty folder name.
    void SetUp() override { ASSERT_FALSE(scratch.Path().empty()); }
    ScratchFolder scratch;
};

TEST_F(FileLayerTest, OpenModes)
{
    struct Case {
        const char* name;
        int32_t flags;
        const char* before; // null: no file
        const char* written;
        int32_t openCode;
        const char* after;  // the file afterwards (null: none)
        const char* read;   // what a read from the start gives (null: don't read)
    };
    // Reading and writing together neither creates nor truncates: "XY" written over "abcdef"
    // leaves "XYcdef". Writing alone does both, and appending creates a missing file. The text
    // flag gives no access by itself, so on its own it fails just like no flags at all, and the
    // file stays as it was.
    const Case cases[] = {
        {"read", kOpenRead, "abc", nullptr, 0, "abc", "abc"},
        {"read text", kOpenRead | kOpenText, "abc", nullptr, 0, "abc", "abc"},
        {"read missing", kOpenRead, nullptr, nullptr, IoStatus::kFileDoesNotExist, nullptr, nullptr},
        {"write creates", kOpenWrite, nullptr, "new", 0, "new", nullptr},
        {"write truncates", kOpenWrite, "longer text", "xy", 0, "xy", nullptr},
        {"append", kOpenAppend, "ab", "cd", 0, "abcd", nullptr},
        {"append text creates", kOpenAppend | kOpenText, nullptr, "z", 0, "z", nullptr},
        {"read and write keep the file", kOpenRead | kOpenWrite, "abcdef", "XY", 0, "XYcdef", nullptr},
        {"read and write need the file", kOpenRead | kOpenWrite, nullptr, nullptr, IoStatus::kFileDoesNotExist, nullptr, nullptr},
        {"no flags", 0, "abc", nullptr, IoStatus::kIoProblem, "abc", nullptr},
        {"text flag alone", kOpenText, "abc", nullptr, IoStatus::kIoProblem, "abc", nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each row gets a fresh name (f0, f1, ...), so a row that expects no file cannot meet one
        // left by an earlier row.
        const std::string path = scratch.Path("f" + std::to_string(index++));
        // Write takes a name relative to the scratch folder, so the folder and the '/' after it
        // are cut off again.
        if (c.before)
            scratch.Write(path.substr(scratch.Path().size() + 1), c.before);
        FileHandle handle(W(path));
        const IoStatus opened = handle.Open(c.flags);
        EXPECT_EQ(opened.Code(), c.openCode) << c.name;
        if (opened.Ok()) {
            EXPECT_TRUE(handle.IsOpen());
            // A second Open is refused but must not disturb the first one: the read, write and
            // close below still use it.
            EXPECT_EQ(handle.Open(c.flags).Code(), IoStatus::kFileIsOpen) << c.name;
            if (c.read) {
                char buffer[32] = {};
                uint64_t got = 0;
                // The buffer is larger than the file, so one call meets the end. It reports
                // kEndOfFile although it delivered all the bytes; got, not the code, says how many
                // are valid.
                EXPECT_EQ(handle.Read(buffer, sizeof buffer, &got).Code(), IoStatus::kEndOfFile) << c.name;
                EXPECT_EQ(std::string(buffer, got), c.read) << c.name;
            }
            if (c.written) {
                uint64_t put = 0;
                EXPECT_TRUE(handle.Write(c.written, std::strlen(c.written), &put).Ok()) << c.name;
                EXPECT_EQ(put, std::strlen(c.written));
            }
            EXPECT_TRUE(handle.Close().Ok()) << c.name;
        }
        // Reached by both kinds of row: the handle was either closed just above or never opened,
        // and Close gives the same code for both.
        EXPECT_EQ(handle.Close().Code(), IoStatus::kFileNotOpen) << c.name;
        // The content is compared only after Close, so nothing written can still be waiting in a
        // buffer.
        if (c.after)
            EXPECT_EQ(ScratchFolder::ReadFile(path), c.after) << c.name;
        else
            EXPECT_FALSE(Exists(path)) << c.name;
    }
}

TEST_F(FileLayerTest, ReadReportsTheEndWithTheBytes)
{
    scratch.Write("f", "12345");
    FileHandle handle(W(scratch.Path("f")));
    ASSERT_TRUE(handle.Open(kOpenRead).Ok());
    char buffer[8];
    uint64_t got = 0;
    // Of five bytes, the first read takes three and succeeds. The second asks for eight, gets the
    // last two and reports the end in the same call, so a read loop has to use the bytes before it
    // stops on kEndOfFile.
    EXPECT_TRUE(handle.Read(buffer, 3, &got).Ok());
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(handle.Read(buffer, 8, &got).Code(), IoStatus::kEndOfFile);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buffer, 2), "45");
    // Reading or writing through a handle that was never opened gives kIoProblem, unlike Close,
    // which gives kFileNotOpen.
    FileHandle closed(W(scratch.Path("f")));
    EXPECT_EQ(closed.Read(buffer, 1, &got).Code(), IoStatus::kIoProblem);
    EXPECT_EQ(closed.Write("x", 1, &got).Code(), IoStatus::kIoProblem);
}

TEST_F(FileLayerTest, OnlyRegularFilesOpen)
{
    // A FIFO without a writer would block a plain open for reading forever.
    const std::string fifo = scratch.Path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Only failure is required for every mode here; the exact code is checked below, for reading.
    for (int32_t flags : {kOpenRead, kOpenWrite, kOpenAppend, kOpenRead | kOpenWrite}) {
        FileHandle handle(W(fifo));
        const IoStatus status = handle.Open(flags);
        EXPECT_FALSE(status.Ok()) << flags;
        EXPECT_FALSE(handle.IsOpen());
    }
    FileHandle pipe(W(fifo));
    EXPECT_EQ(pipe.Open(kOpenRead).Code(), IoStatus::kNotAFile);
    char buffer[4];
    EXPECT_EQ(ReadFileByName(fifo.c_str(), buffer, 4), -1);
    EXPECT_FALSE(CopyFileByName(fifo.c_str(), scratch.Path("copy").c_str()));

    FileHandle folder(W(scratch.Path()));
    EXPECT_EQ(folder.Open(kOpenRead).Code(), IoStatus::kNotAFile);
    // The system itself would let /dev/null be opened for writing, so the refusal has to come from
    // a check of the file's type.
    FileHandle device(W("/dev/null"));
    EXPECT_EQ(device.Open(kOpenWrite).Code(), IoStatus::kNotAFile);
}

TEST_F(FileLayerTest, ListIncludesDotEntries)
{
    scratch.Write("a", "1");
    FileHandle handle(W(scratch.Path()));
    TypedArray<WideString> names;
    // List has to replace what the array holds; if it appended, "stale" would turn up in the
    // comparison below.
    names.Add(WideString(u"stale"));
    ASSERT_TRUE(handle.List(names, false).Ok());
    EXPECT_EQ(Names(names), (std::vector<std::string>{".", "..", "a"}));
    ASSERT_TRUE(handle.List(names, true).Ok());
    EXPECT_EQ(Names(names), (std::vector<std::string>{scratch.Path() + "/.", scratch.Path() + "/..", scratch.Path("a")}));

    // The transport adds the missing separator once; a trailing one is kept.
    LocalFileTransport slash(W(scratch.Path() + "/"));
    ASSERT_TRUE(slash.List(names, true).Ok());
    EXPECT_EQ(Names(names)[2], scratch.Path("a"));

    FileHandle file(W(scratch.Path("a")));
    EXPECT_EQ(file.List(names, false).Code(), IoStatus::kNotADirectory);
    LocalFileTransport missing(W(scratch.Path("missing")));
    // A missing folder is not an error for List: it succeeds with no names. The array still held
    // names from the earlier listing, so the zero count also shows that it was emptied.
    EXPECT_TRUE(missing.List(names, false).Ok());
    EXPECT_EQ(names.GetCount(), 0);
    // A path of exactly kMaxListingPath characters is already too long, so the longest accepted
    // one is shorter than the constant.
    LocalFileTransport tooLong(W(std::string(LocalFileTransport::kMaxListingPath, 'x')));
    EXPECT_EQ(tooLong.List(names, false).Code(), IoStatus::kPathTooLong);
}

TEST_F(FileLayerTest, CopyAndMove)
{
    // 10000 bytes do not fit in one 4096-byte piece, so the copy needs several rounds, the last
    // one partly filled. The empty file covers the opposite case, where the destination must
    // appear although there is nothing to write.
    scratch.Write("src", std::string(10000, 'c'));
    scratch.Write("empty", "");
    struct Case {
        const char* from;
        const char* to;
        int32_t code;
    };
    // Copying src onto itself must be refused before the destination is opened for writing, since
    // that would empty the source. The later steps still rely on its 10000 bytes.
    const Case copies[] = {
        {"src", "dst", 0},
        {"empty", "empty-copy", 0},
        {"src", "src", IoStatus::kNoOverwritePermission},
        {"missing", "dst2", IoStatus::kFileDoesNotExist},
    };
    for (const Case& c : copies) {
        FileHandle from(W(scratch.Path(c.from)));
        FileHandle to(W(scratch.Path(c.to)));
        EXPECT_EQ(from.Copy(to).Code(), c.code) << c.to;
    }
    EXPECT_EQ(scratch.Read("dst"), std::string(10000, 'c'));
    EXPECT_TRUE(Exists(scratch.Path("empty-copy")));
    EXPECT_EQ(scratch.Read("empty-copy"), "");

    // Copy opens and closes both ends itself, so it turns down a handle that is already open,
    // whichever side it is on.
    FileHandle open(W(scratch.Path("src")));
    ASSERT_TRUE(open.Open(kOpenRead).Ok());
    FileHandle target(W(scratch.Path("dst3")));
    EXPECT_EQ(open.Copy(target).Code(), IoStatus::kFileIsOpen);
    EXPECT_EQ(target.Copy(open).Code(), IoStatus::kFileIsOpen); // an open destination too
    open.Close();

    // A source that cannot be read leaves the destination as it was.
    scratch.Write("kept", "kept");
    EXPECT_FALSE(CopyFileByName(scratch.Path("missing").c_str(), scratch.Path("kept").c_str()));
    EXPECT_EQ(scratch.Read("kept"), "kept");

    EXPECT_TRUE(CopyFileByName(scratch.Path("src").c_str(), scratch.Path("byname").c_str()));
    EXPECT_EQ(scratch.Read("byname").size(), 10000u);
    EXPECT_FALSE(CopyFileByName(scratch.Path("missing").c_str(), scratch.Path("none").c_str()));

    FileHandle missing(W(scratch.Path("missing")));
    FileHandle anywhere(W(scratch.Path("anywhere")));
    EXPECT_EQ(missing.Move(anywhere).Code(), IoStatus::kFileDoesNotExist);
    FileHandle moving(W(scratch.Path("dst")));
    FileHandle moved(W(scratch.Path("moved")));
    EXPECT_TRUE(moving.Move(moved).Ok());
    EXPECT_FALSE(Exists(scratch.Path("dst")));
    EXPECT_EQ(scratch.Read("moved").size(), 10000u);
}

// A local file whose second write fails, as a full disk would.
class FailingWrites : public LocalFileTransport {
public:
    using LocalFileTransport::LocalFileTransport;
    IoStatus Write(const void* buffer, uint64_t size, uint64_t* written) override
    {
        // Counts calls on this object, so the first write reaches the disk and only the second
        // fails. It reports zero bytes written, and the pointer is checked because a caller may
        // pass null.
        if (++writes_ == 2) {
            if (written)
                *written = 0;
            return IoStatus::FromCode(IoStatus::kIoProblem);
        }
        return LocalFileTransport::Write(buffer, size, written);
    }

private:
    int writes_ = 0;
};

TEST_F(FileLayerTest, WriteFailureInTheMiddleOfACopyIsItsResult)
{
    // 3 * 4096 + 10 is 12298 bytes, which takes four writes in pieces of 4096. With the second one
    // failing, exactly one piece is left in dst, which gives the 4096 checked at the end.
    scratch.Write("src", std::string(3 * 4096 + 10, 'w'));
    FileHandle from(W(scratch.Path("src")));
    // Handing over a ready-made transport makes Copy write through the override instead of through
    // a plain local file.
    FileHandle to(FbxNew<FailingWrites>(W(scratch.Path("dst"))));
    EXPECT_EQ(from.Copy(to).Code(), IoStatus::kIoProblem);
    // Both ends must be closed on the failure path too, or the handles would stay open after the
    // copy gave up.
    EXPECT_FALSE(from.IsOpen());
    EXPECT_FALSE(to.IsOpen());
    EXPECT_EQ(scratch.Read("dst").size(), 4096u);
}

TEST_F(FileLayerTest, CopyFolderTree)
{
    ASSERT_EQ(mkdir(scratch.Path("tree").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(scratch.Path("tree/sub").c_str(), 0700), 0);
    scratch.Write("tree/a", "A");
    scratch.Write("tree/sub/b", "B");
    FileHandle from(W(scratch.Path("tree")));
    FileHandle to(W(scratch.Path("copy")));
    ASSERT_TRUE(from.Copy(to).Ok());
    EXPECT_EQ(scratch.Read("copy/a"), "A");
    EXPECT_EQ(scratch.Read("copy/sub/b"), "B");
    EXPECT_EQ(scratch.Read("tree/sub/b"), "B");
    // CopyTree is called on the transport itself, with a plain file as the source: it takes
    // folders only, whereas Copy on a handle accepts both.
    FileHandle file(W(scratch.Path("tree/a")));
    EXPECT_EQ(file.FileObject()->CopyTree(to.FileObject(), false).Code(), IoStatus::kNotADirectory);
}

TEST_F(FileLayerTest, RemoveFoldersAndTrees)
{
    ASSERT_EQ(mkdir(scratch.Path("full").c_str(), 0700), 0);
    scratch.Write("full/x", "x");
    // The transport's own Remove deletes a single entry and so fails on a folder with content. The
    // handle does the same with kRemoveEntryOnly; with flags 0 it empties the folder first.
    LocalFileTransport transport(W(scratch.Path("full")));
    EXPECT_EQ(transport.Remove().Code(), IoStatus::kDirectoryNotEmpty);
    FileHandle entryOnly(W(scratch.Path("full")));
    EXPECT_EQ(entryOnly.Remove(kRemoveEntryOnly).Code(), IoStatus::kDirectoryNotEmpty);
    EXPECT_TRUE(entryOnly.Remove(0).Ok());
    EXPECT_FALSE(Exists(scratch.Path("full")));
    // Removing something that is not there is an error, and its code is kIoProblem rather than
    // kFileDoesNotExist.
    FileHandle gone(W(scratch.Path("full")));
    EXPECT_EQ(gone.Remove(0).Code(), IoStatus::kIoProblem);
}

TEST_F(FileLayerTest, RemoveTreeNeverFollowsALinkToAFolder)
{
    ASSERT_EQ(mkdir(scratch.Path("outside").c_str(), 0700), 0);
    scratch.Write("outside/keep", "precious");
    ASSERT_EQ(mkdir(scratch.Path("tree").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(scratch.Path("tree/inner").c_str(), 0700), 0);
    scratch.Write("tree/inner/f", "f");
    // One link sits directly in the tree and another a level deeper, so the rule is tested both at
    // the top and inside the recursion.
    ASSERT_EQ(symlink(scratch.Path("outside").c_str(), scratch.Path("tree/link").c_str()), 0);
    ASSERT_EQ(symlink(scratch.Path("outside").c_str(), scratch.Path("tree/inner/link").c_str()), 0);

    FileHandle tree(W(scratch.Path("tree")));
    EXPECT_TRUE(tree.Remove(0).Ok());
    EXPECT_FALSE(Exists(scratch.Path("tree")));
    EXPECT_EQ(scratch.Read("outside/keep"), "precious");

    // A handle on the link itself removes the link only.
    ASSERT_EQ(symlink(scratch.Path("outside").c_str(), scratch.Path("alias").c_str()), 0);
    FileHandle alias(W(scratch.Path("alias")));
    // IsDirectory looks through the link and answers true, so Remove cannot rely on it alone: it
    // would go on to empty the outside folder.
    EXPECT_TRUE(alias.IsDirectory());
    EXPECT_TRUE(alias.Remove(0).Ok());
    EXPECT_FALSE(Exists(scratch.Path("alias")));
    EXPECT_EQ(scratch.Read("outside/keep"), "precious");
}

TEST_F(FileLayerTest, TreeEntriesAreNotReadAsUrls)
{
    // Inside a relative folder named "file:", the entry "file:/x" is that folder's entry, not
    // the root's "/x".
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(scratch.Path().c_str()), 0);
    ASSERT_EQ(mkdir("file:", 0700), 0);
    scratch.Write("file:/x", "x");
    // The transport is built directly because the default factory strips a leading "file:" and
    // would lose the folder's name. The name is relative, hence the change of current folder
    // around the removal.
    FileHandle tree(FbxNew<LocalFileTransport>(W("file:")));
    // The result is kept and checked only after the old folder is current again, so a failed
    // removal cannot leave later tests in the scratch folder.
    const IoStatus removed = tree.Remove(0);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(removed.Ok());
    EXPECT_FALSE(Exists(scratch.Path("file:")));
}

TEST_F(FileLayerTest, MakeDirectories)
{
    FileHandle nested(W(scratch.Path("a/b/c")));
    EXPECT_TRUE(nested.MakeDirectories().Ok());
    struct stat st;
    EXPECT_EQ(stat(scratch.Path("a/b/c").c_str(), &st), 0);
    // MakeDirectories accepts folders that already exist, while MakeDirectory on an existing one
    // reports kFileExists.
    EXPECT_TRUE(nested.MakeDirectories().Ok()); // already there
    FileHandle again(W(scratch.Path("a")));
    EXPECT_EQ(again.MakeDirectory().Code(), IoStatus::kFileExists);
    scratch.Write("plain", "");
    // The file stands where a folder should be made.
    FileHandle underFile(W(scratch.Path("plain/x")));
    EXPECT_EQ(underFile.MakeDirectories().Code(), IoStatus::kFileExists);
}

TEST_F(FileLayerTest, StatSizesAndCodes)
{
    scratch.Write("five", "12345");
    struct Case {
        std::string name;
        bool exists;
        bool isDirectory;
        uint64_t size;
    };
    const Case cases[] = {
        {scratch.Path("five"), true, false, 5},
        {scratch.Path(), true, true, 0},
        {scratch.Path("missing"), false, false, 0},
    };
    for (const Case& c : cases) {
        FileInfo info;
        // A value no row expects, so a size that StatByName leaves untouched shows up. The missing
        // file must come back as 0.
        info.size = 99;
        // A missing file is an answer, not a failure: the status is Ok and info.exists is false.
        EXPECT_TRUE(StatByName(c.name.c_str(), info).Ok()) << c.name;
        EXPECT_EQ(info.exists, c.exists) << c.name;
        EXPECT_EQ(info.readable, c.exists) << c.name;
        EXPECT_EQ(info.writable, c.exists) << c.name;
        EXPECT_EQ(info.isDirectory, c.isDirectory) << c.name;
        EXPECT_EQ(info.isFile, c.exists && !c.isDirectory) << c.name;
        // The size reported for a folder depends on the file system, so it is not compared.
        if (!c.isDirectory) {
            EXPECT_EQ(info.size, c.size) << c.name;
        }
        EXPECT_EQ(ExistsByName(c.name.c_str()), c.exists);
    }
    struct stat st;
    ASSERT_EQ(stat(scratch.Path("five").c_str(), &st), 0);
    FileInfo info;
    ASSERT_TRUE(StatByName(scratch.Path("five").c_str(), info).Ok());
    EXPECT_EQ(info.modificationTime, int64_t(st.st_mtime));

    // A sparse file past 4 GiB reports its whole size.
    const std::string big = scratch.Path("big");
    scratch.Write("big", "");
    // The length is 5 GiB. Cut to 32 bits it would read as 1 GiB (1073741824), so the check below
    // catches a narrow size field. The file takes almost no disk space where holes are supported;
    // elsewhere the rest of the test is skipped.
    if (truncate(big.c_str(), 5368709120LL) != 0)
        GTEST_SKIP() << "no sparse files here";
    ASSERT_TRUE(StatByName(big.c_str(), info).Ok());
    EXPECT_EQ(info.size, 5368709120ULL);
    EXPECT_TRUE(ExistsByPath(FilePath(big.c_str(), u'\\')));
    EXPECT_TRUE(ExistsByPathText(big.c_str()));
    EXPECT_TRUE(IsWritableByName(big.c_str()));
}

TEST_F(FileLayerTest, OwnerAndGroup)
{
    scratch.Write("mine", "");
    FileHandle handle(W(scratch.Path("mine")));
    FileInfo info;
    ASSERT_TRUE(handle.GetInfo(info, true).Ok());
    // getpwuid returns null when the user id has no account entry, as can happen in a container;
    // the name is then not compared.
    const passwd* me = getpwuid(getuid());
    if (me) {
        EXPECT_STREQ(info.owner.Text(), me->pw_name);
    }
    EXPECT_FALSE(info.group.IsEmpty());

    FileHandle missing(W(scratch.Path("missing")));
    // The cast relies on the default transport being a LocalFileTransport, since OwnerAndGroup is
    // called on that class.
    LocalFileTransport* file = static_cast<LocalFileTransport*>(missing.FileObject());
    // info still holds the owner of the first file, so the "Unknown" below shows that a failed
    // query overwrites old names instead of leaving them.
    const IoStatus failed = file->OwnerAndGroup(info);
    EXPECT_EQ(failed.Code(), -1);
    EXPECT_EQ(S(*failed.Message()), "Failed to query Owner/Group of " + scratch.Path("missing"));
    EXPECT_STREQ(info.owner.Text(), "Unknown");
}

TEST_F(FileLayerTest, ReadFileByName)
{
    scratch.Write("data", "abcdef");
    char buffer[16] = {};
    const std::string path = scratch.Path("data");
    struct Case {
        void* buffer;
        int64_t size;
        int64_t result;
    };
    // The read is all or nothing: the file has six bytes, so asking for seven gives -1, not 6. A
    // size of zero succeeds with 0, while a null buffer or a negative size fails.
    const Case cases[] = {
        {buffer, 4, 4}, {buffer, 6, 6}, {buffer, 7, -1}, {buffer, 0, 0}, {nullptr, 4, -1}, {buffer, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFileByName(path.c_str(), c.buffer, c.size), c.result) << c.size;
    // Checked after all the rows, so the failing calls must not have damaged the six bytes read
    // earlier.
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

TEST(FileLayerNames, DefaultFactoryPaths)
{
    struct Case {
        const char16_t* name;
        const char16_t* path;
    };
    const Case cases[] = {
        {u"file:///data/x.mc", u"/data/x.mc"},
        {u"file:x", u"x"},
        {u"FILE:x", u"FILE:x"},
        {u"C:\\x", u"C:\\x"},
        {u"plain/name", u"plain/name"},
    };
    for (const Case& c : cases) {
        FileTransport* file = FileSystem::Get().CreateTransport(WideString(c.name));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::u16string(file->GetPath().WideChars()), c.path);
        EXPECT_EQ(std::u16string(file->TransportName().WideChars()), u"LocalFileTransport");
        // The caller owns the transport that CreateTransport returns, and the handle from
        // OpenHandle below as well.
        FbxDelete(file);
    }
    FileHandle* handle = FileSystem::Get().OpenHandle("d/e/f.mc");
    ASSERT_NE(handle, nullptr);
    // The parent path keeps its final '/', so parent and file name put together give the full path
    // again.
    EXPECT_EQ(S(handle->GetParentPath()), "d/e/");
    EXPECT_EQ(S(handle->GetFileName()), "f.mc");
    EXPECT_EQ(handle->Separator(), u'/');
    EXPECT_EQ(handle->OpenWithMode(1).Code(), -1);
    EXPECT_EQ(handle->UnimplementedOperation().Code(), -1);
    FbxDelete(handle);
}

TEST(FileLayerNames, ReservedDeviceNames)
{
    struct Case {
        const char* path;
        bool reserved;
    };
    // Only the last component without its extension counts, so lpt9.txt and d/nul.x are reserved.
    // The name must match as a whole: CONX is free, and so are LPT without a digit, COM0 and comA.
    const Case cases[] = {
        {"com1", true},  {"lpt9.txt", true}, {"COM0", false}, {"CONX", false}, {"d/nul.x", true},
        {"aux", true},   {"prn", true},      {"LPT", false},  {"comA", false},
    };
    for (const Case& c : cases) {
        FilePath path(c.path, u'\\');
        EXPECT_EQ(IsReservedDeviceName(path), c.reserved) << c.path;
    }
}

TEST(FileLayerNames, FileTimeConversion)
{
    struct Case {
        int64_t fileTime;
        int64_t seconds;
    };
    // One second is 10000000 units, and the first row's value is the Unix epoch. Subtracting the
    // epoch before dividing would overflow for INT64_MIN; dividing first and then subtracting
    // would give -1 instead of 0 for the fourth row. The conversion has to satisfy both.
    const Case cases[] = {
        {116444736000000000LL, 0},
        {116444736000000000LL + 10000000LL, 1},
        {116444736000000000LL + 9999999LL, 0},
        {116444736000000000LL - 9999999LL, 0}, // toward zero
        {116444736000000000LL - 10000000LL, -1},
        {0, -11644473600LL},
        {INT64_MIN, (INT64_MIN / 10000000LL) - 11644473600LL}, // no overflow on the way
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTimeToUnixSeconds(c.fileTime), c.seconds) << c.fileTime;
}

TEST(FileLayerNames, LongPaths)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    WideString out;
    EXPECT_TRUE(ToLongPath(WideString(u"x"), out).Ok());
    // A relative name is put behind the current folder. When that folder is the root it already
    // ends in '/', and a second one must not be added.
    EXPECT_EQ(S(out), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "x");
    EXPECT_TRUE(ToLongPath(WideString(u"/abs"), out).Ok());
    EXPECT_EQ(S(out), "/abs");
}

} // namespace
