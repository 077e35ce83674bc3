/*
 * Runs the file layer against real entries in a scratch folder: queries, copies, renames,
 * temporary files, line reading, locks and held files. Most tests build files, links, FIFOs or
 * folders first, make the calls, then look at the disk through std::filesystem or stat, so that a
 * result is not judged by the return value alone. Much of the effort goes into links and swapped
 * names, where acting on a path could reach a different file from the one intended. Some tests
 * change process-wide state, such as the creation mask or the replaced system calls, and put it
 * back.
 */
#include "foundation/file_system.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// On POSIX "\\" is an ordinary file-name byte: every file call on a caller's path must reach
// the entry of that name, never the one its slash reading would name.
TEST(FileSystemTest, CallerPathsKeepTheirBackslashes)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("a"));
    // These are two separate entries: a file whose name contains a backslash, and b.txt inside
    // folder a. Their contents are 4 and 5 bytes long, so even the size tells which one a call
    // reached.
    scratch.Write("a\\b.txt", "mine");
    scratch.Write("a/b.txt", "decoy");
    const std::string path = scratch.Path("a\\b.txt");

    EXPECT_TRUE(FbxFileSystem::Exists(path.c_str()));
    EXPECT_EQ(FbxFileSystem::GetSize(path.c_str()), 4u);
    if (FILE* f = FbxFileSystem::OpenFile(path.c_str(), "rb")) {
        char bytes[8] = {};
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, f), 4u);
        EXPECT_EQ(std::string(bytes, 4), "mine");
        std::fclose(f);
    } else {
        ADD_FAILURE() << "not opened";
    }
    // This time lies far in the past, whereas the decoy was written moments ago, so a call that
    // went to the wrong file would show in the comparison below.
    EXPECT_TRUE(FbxFileSystem::SetFileTimes(path.c_str(), 1000000000));
    EXPECT_EQ(FbxFileSystem::GetModificationTime(path.c_str()), 1000000000u);
    EXPECT_NE(FbxFileSystem::GetModificationTime(scratch.Path("a/b.txt").c_str()), 1000000000u);

    // The new name has a backslash too, and there is no folder c, so reading it as a slash would
    // make the rename fail.
    const std::string renamed = scratch.Path("c\\d.txt");
    EXPECT_TRUE(FbxFileSystem::Rename(path.c_str(), renamed.c_str()));
    EXPECT_EQ(scratch.Read("c\\d.txt"), "mine");
    EXPECT_TRUE(FbxFileSystem::Remove(renamed.c_str()));
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_EQ(scratch.Read("a/b.txt"), "decoy");
}

// Takes one file through query, time change, rename and removal, asking the same questions of a
// missing path along the way; those answer 0 or false.
TEST(FileSystemTest, QueriesOnPaths)
{
    ScratchFolder scratch;
    scratch.Write("f.txt", "12345");
    const std::string f = scratch.Path("f.txt");
    // A caller's backslash is part of the name: this names a file that does not exist.
    const std::string backslashed = scratch.Path() + "\\f.txt";

    EXPECT_TRUE(FbxFileSystem::Exists(f.c_str()));
    EXPECT_FALSE(FbxFileSystem::Exists(backslashed.c_str()));
    EXPECT_TRUE(FbxFileSystem::Exists(scratch.Path().c_str()));
    EXPECT_FALSE(FbxFileSystem::Exists(scratch.Path("missing").c_str()));
    EXPECT_FALSE(FbxFileSystem::Exists(nullptr));
    EXPECT_EQ(FbxFileSystem::GetSize(f.c_str()), 5u);
    EXPECT_EQ(FbxFileSystem::GetSize(scratch.Path("missing").c_str()), 0u);

    EXPECT_FALSE(FbxFileSystem::IsReadOnly(f.c_str()));
    chmod(f.c_str(), 0444);
    EXPECT_TRUE(FbxFileSystem::IsReadOnly(f.c_str()));
    EXPECT_FALSE(FbxFileSystem::IsReadOnly(scratch.Path("missing").c_str()));

    EXPECT_TRUE(FbxFileSystem::SetFileTimes(f.c_str(), 1000000000));
    EXPECT_EQ(FbxFileSystem::GetModificationTime(f.c_str()), 1000000000u);
    FbxFileTimes times;
    times.accessTime = 5;
    // The value is 2^32 + 7, which needs more than 32 bits. GetModificationTime returns a 32-bit
    // time and yields 7, while Stat reports the full number.
    times.modificationTime = int64_t(0x1'0000'0007);
    EXPECT_TRUE(FbxFileSystem::SetTimes(f.c_str(), times));
    EXPECT_EQ(FbxFileSystem::GetModificationTime(f.c_str()), 7u); // the low 32 bits
    FbxFileStatus status;
    ASSERT_TRUE(FbxFileSystem::Stat(&status, f.c_str()));
    EXPECT_EQ(status.size, 5u);
    EXPECT_EQ(status.accessTime, 5);
    EXPECT_EQ(status.modificationTime, int64_t(0x1'0000'0007));
    EXPECT_FALSE(status.isFolder);
    EXPECT_FALSE(FbxFileSystem::Stat(&status, scratch.Path("missing").c_str()));
    EXPECT_EQ(FbxFileSystem::GetModificationTime(scratch.Path("missing").c_str()), 0u);
    EXPECT_FALSE(FbxFileSystem::SetFileTimes(scratch.Path("missing").c_str(), 1));

    EXPECT_TRUE(FbxFileSystem::Rename(f.c_str(), scratch.Path("g.txt").c_str()));
    EXPECT_FALSE(fs::exists(f));
    EXPECT_EQ(scratch.Read("g.txt"), "12345");
    // The file has already moved to g.txt, so the old name has nothing left to rename.
    EXPECT_FALSE(FbxFileSystem::Rename(f.c_str(), scratch.Path("h.txt").c_str()));
    EXPECT_TRUE(FbxFileSystem::Remove(scratch.Path("g.txt").c_str()));
    EXPECT_FALSE(FbxFileSystem::Remove(scratch.Path("g.txt").c_str()));
}

// CopyFile takes the destination first and the source second, which is easy to swap by mistake
// since both are plain strings.
TEST(FileSystemTest, CopyFile)
{
    ScratchFolder scratch;
    // Larger than the copy block, so the copy takes several rounds.
    std::string big(2'500'000, '\0');
    // The multiplier is odd, so each run of 256 bytes passes through all byte values, and i >> 11
    // shifts that pattern by one every 2048 bytes. Byte 0 is 0 and byte 2048 is 1, so neighbouring
    // stretches differ and a misplaced piece shows up where a constant fill would hide it.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + (i >> 11));
    scratch.Write("big", big);
    EXPECT_TRUE(FbxFileSystem::CopyFile(scratch.Path("copy").c_str(), scratch.Path("big").c_str()));
    EXPECT_EQ(scratch.Read("copy"), big);

    scratch.Write("empty", "");
    EXPECT_TRUE(FbxFileSystem::CopyFile(scratch.Path("empty-copy").c_str(), scratch.Path("empty").c_str()));
    // An empty source gives a copy loop nothing to write, yet the destination still has to be
    // created.
    EXPECT_TRUE(fs::exists(scratch.Path("empty-copy")));
    EXPECT_EQ(fs::file_size(scratch.Path("empty-copy")), 0u);

    EXPECT_FALSE(FbxFileSystem::CopyFile(scratch.Path("never").c_str(), scratch.Path("missing").c_str()));
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(scratch.Path("never")));

    // Copying a file onto itself must not empty it.
    EXPECT_TRUE(FbxFileSystem::CopyFile(scratch.Path("big").c_str(), scratch.Path("./big").c_str()));
    // The source was spelled ./big, so comparing the two path strings would not reveal that they
    // name the same file; opening the destination for writing first would have emptied the source.
    EXPECT_EQ(scratch.Read("big"), big);

    // A full disk fails the copy.
    EXPECT_FALSE(FbxFileSystem::CopyFile("/dev/full", scratch.Path("big").c_str()));
}

// A temporary file is returned open for both writing and reading, with its full path stored in the
// text passed in.
TEST(FileSystemTest, CreateTempFileIsPrivateAndOpen)
{
    ScratchFolder scratch;
    FbxText name;
    FILE* file = FbxFileSystem::CreateTempFile(scratch.Path().c_str(), "tolp", name);
    ASSERT_NE(file, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // folder, slash, then the given prefix.
    EXPECT_EQ(std::string(name.CStr()).rfind(scratch.Path() + "/tolp", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(name.CStr(), &st), 0);
    // Owner read and write only; other users of a shared temporary folder get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::fwrite("abc", 1, 3, file), 3u);
    // C requires a reposition between writing and reading on the same stream.
    std::rewind(file);
    char back[4] = {};
    EXPECT_EQ(std::fread(back, 1, 3, file), 3u);
    EXPECT_STREQ(back, "abc");
    std::fclose(file);

    FbxText other;
    // The first file is closed but still on disk, so the same folder and prefix must lead to a
    // different name.
    FILE* second = FbxFileSystem::CreateTempFile(scratch.Path().c_str(), "tolp", other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(std::string(name.CStr()), std::string(other.CStr()));
    std::fclose(second);

    // Starting with text in the name shows that a failed call clears it instead of leaving an old
    // path for the caller to use.
    FbxText none("stale");
    EXPECT_EQ(FbxFileSystem::CreateTempFile(scratch.Path("missing").c_str(), "x", none), nullptr);
    EXPECT_TRUE(none.IsEmpty());
}

// Writing by name never goes through a link at the name, dangling or live.
TEST(FileSystemTest, OpenForWritingRefusesLinks)
{
    ScratchFolder scratch;
    scratch.Write("victim", "keep");
    // Ten bytes are enough to expose a missing truncation: writing ab over them would leave
    // ab23456789.
    scratch.Write("old", "0123456789");
    fs::create_symlink(scratch.Path("victim"), scratch.Path("live"));
    fs::create_symlink(scratch.Path("created-by-link"), scratch.Path("dangling"));
    struct Case {
        const char* name;
        bool readBack;
        bool opens;
    } cases[] = {
        {"new", false, true}, {"old", true, true}, {"live", false, false}, {"dangling", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* file = FbxFileSystem::OpenForWriting(scratch.Path(c.name).c_str(), c.readBack);
        EXPECT_EQ(file != nullptr, c.opens);
        if (file) {
            EXPECT_EQ(std::fwrite("ab", 1, 2, file), 2u);
            EXPECT_EQ(std::fclose(file), 0);
            EXPECT_EQ(scratch.Read(c.name), "ab"); // an old file is emptied first
        }
    }
    // Checking the targets matters as much as the refusals: a call could return null and still
    // have emptied the live target or created the dangling one.
    EXPECT_EQ(scratch.Read("victim"), "keep");
    EXPECT_FALSE(fs::exists(scratch.Path("created-by-link")));
    EXPECT_EQ(FbxFileSystem::OpenForWriting(scratch.Path().c_str(), false), nullptr);
}

// IsLink judges the last entry of the path without following it, whereas ResolvedPath follows
// links to the end and gives an empty text when nothing is there.
TEST(FileSystemTest, LinksAndResolvedPaths)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("d"));
    scratch.Write("d/f", "x");
    fs::create_symlink(scratch.Path("d/f"), scratch.Path("l"));
    fs::create_symlink("l", scratch.Path("ll"));
    fs::create_symlink(scratch.Path("missing"), scratch.Path("dangling"));
    // The scratch folder's own path may run through links, so the expected result is made
    // canonical too instead of being built from the plain path.
    const std::string real = fs::canonical(scratch.Path("d/f")).string();
    struct Case {
        std::string path;
        bool link;
        std::string resolved;
    } cases[] = {
        {scratch.Path("d/f"), false, real},     {scratch.Path("l"), true, real},
        {scratch.Path("ll"), true, real},       {scratch.Path("d/../l"), true, real},
        {scratch.Path("dangling"), true, ""},   {scratch.Path("missing"), false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FbxFileSystem::IsLink(c.path.c_str()), c.link);
        EXPECT_EQ(std::string(FbxFileSystem::ResolvedPath(c.path.c_str()).CStr()), c.resolved);
    }
}

TEST(FileSystemTest, CopyOwnerAndModeKeepsPermissions)
{
    ScratchFolder scratch;
    // The list includes a read-only source, 0400, and one with execute bits, 0755; none equals the
    // 0666 given to the destination, so a call that changed nothing would be caught.
    const unsigned modes[] = {0600, 0640, 0644, 0400, 0755};
    for (unsigned mode : modes) {
        SCOPED_TRACE(mode);
        scratch.Write("source", "s");
        scratch.Write("destination", "d");
        ASSERT_EQ(chmod(scratch.Path("source").c_str(), mode), 0);
        ASSERT_EQ(chmod(scratch.Path("destination").c_str(), 0666), 0);
        EXPECT_TRUE(FbxFileSystem::CopyOwnerAndMode(scratch.Path("destination").c_str(), scratch.Path("source").c_str()));
        struct stat st;
        ASSERT_EQ(stat(scratch.Path("destination").c_str(), &st), 0);
        // The mask 07777 also covers the set-user, set-group and sticky bits, so unexpected extras
        // would fail the comparison.
        EXPECT_EQ(st.st_mode & 07777, mode);
        chmod(scratch.Path("source").c_str(), 0600);
        // Both files are removed so that the next round starts from new ones and no mode carries
        // over.
        fs::remove(scratch.Path("source"));
        fs::remove(scratch.Path("destination"));
    }
    // A link at the destination is not followed; a missing source copies nothing.
    scratch.Write("target", "t");
    scratch.Write("source", "s");
    chmod(scratch.Path("target").c_str(), 0600);
    fs::create_symlink(scratch.Path("target"), scratch.Path("link"));
    EXPECT_FALSE(FbxFileSystem::CopyOwnerAndMode(scratch.Path("link").c_str(), scratch.Path("source").c_str()));
    EXPECT_FALSE(FbxFileSystem::CopyOwnerAndMode(scratch.Path("target").c_str(), scratch.Path("missing").c_str()));
    struct stat st;
    ASSERT_EQ(stat(scratch.Path("target").c_str(), &st), 0);
    // The target started at 0600 and still has it, so neither the refused link nor the missing
    // source changed its permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The creation mask belongs to the whole process, so it is narrowed just for the one call that
// creates the file.
TEST(FileSystemTest, CreationMaskApplies)
{
    ScratchFolder scratch;
    const uint32_t before = FbxFileSystem::SetCreationMask(077);
    FILE* file = FbxFileSystem::OpenForWriting(scratch.Path("masked").c_str(), false);
    // Setting a mask returns the one before it, which confirms that 077 was in force. The old mask
    // comes back before the ASSERT below, which could otherwise leave the test with the narrow one
    // still set.
    EXPECT_EQ(FbxFileSystem::SetCreationMask(before), 077u);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct stat st;
    ASSERT_EQ(stat(scratch.Path("masked").c_str(), &st), 0);
    // A mask of 077 clears every group and other bit: a requested 0666 comes out as 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every line ReadLine returns for `bytes` with a buffer of `size`.
std::vector<std::string> Lines(const std::string& bytes, int size, size_t stdioBuffer = 0)
{
    std::vector<std::string> lines;
    ScratchFolder scratch;
    scratch.Write("lines", bytes);
    FILE* file = std::fopen(scratch.Path("lines").c_str(), "rb");
    if (!file)
        return lines;
    // This storage must outlive the open stream, which is why the file is closed before the
    // function returns. The extra byte keeps the vector non-empty when no special buffer is asked
    // for.
    std::vector<char> stdioSpace(stdioBuffer + 1);
    // The buffer can be replaced only before the first read from the stream.
    if (stdioBuffer > 0)
        setvbuf(file, stdioSpace.data(), _IOFBF, stdioBuffer);
    // A size of zero or less still needs a real address to pass, so at least one byte is
    // allocated; the original size goes to ReadLine unchanged.
    std::vector<char> buffer(size_t(size > 0 ? size : 1));
    while (const char* line = FbxFileSystem::ReadLine(buffer.data(), size, file))
        lines.push_back(line);
    std::fclose(file);
    return lines;
}

using LineList = std::vector<std::string>;

// Lines end at LF, CR LF or a lone CR, and the ending stays in the returned text.
TEST(FileSystemTest, ReadLineOverEveryLineEnd)
{
    struct Case {
        const char* name;
        std::string bytes;
        int size;
        LineList lines;
    };
    // The size counts the terminating zero, so 4 leaves room for three characters: abcdefg and its
    // LF come back as abc, def and g with the LF. In the split case ab and CR fill the buffer, and
    // the LF comes back as a line of its own.
    const Case cases[] = {
        {"crlf", "ab\r\ncd", 10, {"ab\r\n", "cd"}},
        {"crlf split by the buffer", "ab\r\ncd", 4, {"ab\r", "\n", "cd"}},
        {"lf", "a\nb\n", 10, {"a\n", "b\n"}},
        {"lone cr", "a\rb\r", 10, {"a\r", "b\r"}},
        {"cr then lf then crlf", "a\r\nb\rc\nd\r\n", 10, {"a\r\n", "b\r", "c\n", "d\r\n"}},
        {"empty lines", "\n\r\n\r", 10, {"\n", "\r\n", "\r"}},
        {"long line cut", "abcdefg\n", 4, {"abc", "def", "g\n"}},
        {"empty file", "", 10, {}},
        {"no line end", "xyz", 10, {"xyz"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.bytes, c.size), c.lines) << c.name;

    // A CR LF pair that straddles the runtime file's own buffer.
    EXPECT_EQ(Lines("abc\r\nde\r\n", 64, 4), (LineList{"abc\r\n", "de\r\n"}));
    // The three-byte stream buffer is used up by ab and CR, with the LF arriving in the next fill.
    // The reader has to look past that edge before it decides whether the CR stands alone.
    EXPECT_EQ(Lines("ab\r\nc", 64, 3), (LineList{"ab\r\n", "c"}));

    // The refusals have to come before any read: stdin is a real stream here, and touching it
    // could leave the test waiting for input.
    char buffer[4];
    EXPECT_EQ(FbxFileSystem::ReadLine(buffer, 0, stdin), nullptr);
    EXPECT_EQ(FbxFileSystem::ReadLine(nullptr, 4, stdin), nullptr);
    EXPECT_EQ(FbxFileSystem::ReadLine(buffer, 4, nullptr), nullptr);
}

} // namespace

// Only a name where nothing stands gets a new file; nothing is ever made through a link.
TEST(FileSystemTest, CreateNewFileOnlyWhereNothingStands)
{
    ScratchFolder scratch;
    scratch.Write("existing", "kept");
    fs::create_symlink(scratch.Path("target"), scratch.Path("dangling"));
    fs::create_symlink(scratch.Path("existing"), scratch.Path("live"));
    fs::create_directory(scratch.Path("folder"));
    const struct {
        const char* name;
        bool created;
    } cases[] = {{"fresh", true}, {"existing", false}, {"dangling", false}, {"live", false}, {"folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FbxFileSystem::CreateNewFile(scratch.Path(c.name).c_str()), c.created);
    }
    // A new file is readable and writable by its owner alone.
    EXPECT_EQ(fs::status(scratch.Path("fresh")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(scratch.Path("fresh")), 0u);
    // The link's target is still absent, so the refusal happened at the link itself and nothing
    // was created behind it.
    EXPECT_FALSE(fs::exists(scratch.Path("target")));
    EXPECT_EQ(scratch.Read("existing"), "kept");
    EXPECT_FALSE(FbxFileSystem::CreateNewFile(""));
}

// Reading never waits on an entry that is no regular file: a FIFO without a writer, a device or
// a folder is refused at once; a link to a regular file is followed.
TEST(FileSystemTest, OpenRegularFileRefusesEverythingElseWithoutWaiting)
{
    ScratchFolder scratch;
    scratch.Write("plain", "bytes");
    // No process ever opens this FIFO for writing. An ordinary blocking open for reading would
    // wait for one, so a mistake here would show as a hanging test rather than a failed check.
    ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0600), 0);
    fs::create_directory(scratch.Path("folder"));
    fs::create_symlink(scratch.Path("plain"), scratch.Path("toPlain"));
    fs::create_symlink(scratch.Path("fifo"), scratch.Path("toFifo"));
    // The link resolves to a device, so the decision must rest on what is finally reached, not on
    // the entry at the given name.
    fs::create_symlink("/dev/null", scratch.Path("toDevice"));
    const struct {
        const char* name;
        bool opened;
    } cases[] = {{"plain", true},   {"toPlain", true},  {"fifo", false},   {"toFifo", false},
                 {"toDevice", false}, {"folder", false}, {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* file = FbxFileSystem::OpenRegularFile(scratch.Path(c.name).c_str());
        EXPECT_EQ(file != nullptr, c.opened);
        if (file) {
            char bytes[8] = {};
            EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u);
            EXPECT_EQ(std::string(bytes, 5), "bytes");
            std::fclose(file);
        }
    }
}

// A lock is had by one holder at a time, through any link to the file, and ends with Release.
TEST(FileSystemTest, PathLockIsExclusiveAndFollowsLinks)
{
    using Result = FbxPathLock::LockResult;
    ScratchFolder scratch;
    scratch.Write("scene", "bytes");
    fs::create_directory(scratch.Path("folder"));
    fs::create_symlink(scratch.Path("scene"), scratch.Path("link"));
    ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0600), 0);

    // The two objects live in one process, and their locks must still exclude each other.
    FbxPathLock first, second;
    EXPECT_EQ(first.Lock(scratch.Path("scene").c_str()), Result::Locked);
    EXPECT_EQ(second.Lock(scratch.Path("scene").c_str()), Result::Busy);
    EXPECT_EQ(second.Lock(scratch.Path("link").c_str()), Result::Busy);
    // A Busy answer leaves the object without a lock, so it can simply try again after the other
    // side releases.
    EXPECT_FALSE(second.IsLocked());
    first.Release();
    EXPECT_EQ(second.Lock(scratch.Path("link").c_str()), Result::Locked);
    // Taking a lock neither empties nor rewrites the locked file.
    EXPECT_EQ(scratch.Read("scene"), "bytes");

    // A file renamed over the name is another file: its lock is free.
    scratch.Write("next", "new bytes");
    fs::rename(scratch.Path("next"), scratch.Path("scene"));
    // The second object still holds its lock on the replaced file, yet the same name can now be
    // locked. The lock follows the file and not the name, so holding one does not prove that the
    // path still leads to the locked file.
    EXPECT_EQ(first.Lock(scratch.Path("scene").c_str()), Result::Locked);

    FbxPathLock folder, again, other;
    EXPECT_EQ(folder.Lock(scratch.Path("folder").c_str()), Result::Locked);
    EXPECT_EQ(again.Lock(scratch.Path("folder").c_str()), Result::Busy);
    // Missing is told apart from Failed, so a caller can treat a path with nothing there
    // differently from an entry of a kind that cannot be locked.
    EXPECT_EQ(other.Lock(scratch.Path("missing").c_str()), Result::Missing);
    EXPECT_EQ(other.Lock(scratch.Path("fifo").c_str()), Result::Failed);
    EXPECT_EQ(other.Lock(""), Result::Failed);
}

// A held file is given permissions and renamed only while its name still leads to it; a link
// at the name is never taken.
TEST(FileSystemTest, HeldFileIsRenamedOnlyWhileItsNameLeadsToIt)
{
    ScratchFolder scratch;
    scratch.Write("input", "old");
    // The two files get different modes, 0640 and 0600, so the copied permissions can be seen on
    // the written file.
    fs::permissions(scratch.Path("input"), fs::perms(0640));
    scratch.Write("written", "new");
    fs::permissions(scratch.Path("written"), fs::perms(0600));
    fs::create_symlink(scratch.Path("written"), scratch.Path("link"));

    FbxHeldFile held;
    // A link is refused even though its target is a regular file; otherwise a later rename would
    // concern a different entry from the one held.
    EXPECT_FALSE(held.Hold(scratch.Path("link").c_str()));
    EXPECT_FALSE(held.Hold(scratch.Path("missing").c_str()));
    ASSERT_TRUE(held.Hold(scratch.Path("written").c_str()));
    EXPECT_TRUE(held.IsStillAtItsName());
    EXPECT_TRUE(held.CopyOwnerAndModeFrom(scratch.Path("input").c_str()));
    EXPECT_EQ(fs::status(scratch.Path("written")).permissions() & fs::perms::all, fs::perms(0640));

    // Another file takes the name: it is not renamed.
    scratch.Write("other", "someone else's");
    // The rename puts a new file at the held name, while the held object still refers to the
    // earlier one, which no longer has that name.
    fs::rename(scratch.Path("other"), scratch.Path("written"));
    EXPECT_FALSE(held.IsStillAtItsName());
    // Renaming by path alone would have moved the newcomer over the input; the identity check
    // stops that.
    EXPECT_FALSE(held.RenameTo(scratch.Path("input").c_str()));
    EXPECT_EQ(scratch.Read("input"), "old");

    // Holding again replaces the earlier hold, so the newcomer is now the held file and may be
    // renamed. RenameTo overwrites an existing destination, which RenameToNewName refuses to do.
    ASSERT_TRUE(held.Hold(scratch.Path("written").c_str()));
    EXPECT_TRUE(held.RenameTo(scratch.Path("input").c_str()));
    EXPECT_EQ(scratch.Read("input"), "someone else's");
    EXPECT_FALSE(fs::exists(scratch.Path("written")));
}

// A held file takes a new name only where nothing stands, not even a link to nothing; it is
// removed only while its name still leads to it.
TEST(FileSystemTest, HeldFileTakesANewNameOnlyWhereNothingStands)
{
    ScratchFolder scratch;
    scratch.Write("written", "new");
    scratch.Write("taken", "someone else's");
    // A link to nothing counts as something standing at the name, although an existence check that
    // follows links would call the name free.
    fs::create_symlink(scratch.Path("nowhere"), scratch.Path("dangling"));

    FbxHeldFile held;
    ASSERT_TRUE(held.Hold(scratch.Path("written").c_str()));
    EXPECT_TRUE(held.SetMode(0640));
    EXPECT_EQ(fs::status(scratch.Path("written")).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_FALSE(held.RenameToNewName(scratch.Path("taken").c_str()));
    EXPECT_FALSE(held.RenameToNewName(scratch.Path("dangling").c_str()));
    EXPECT_EQ(scratch.Read("taken"), "someone else's");
    // Neither the link nor its absent target was touched by the refused rename.
    EXPECT_TRUE(fs::is_symlink(scratch.Path("dangling")));
    EXPECT_FALSE(fs::exists(scratch.Path("nowhere")));
    EXPECT_TRUE(held.RenameToNewName(scratch.Path("made").c_str()));
    EXPECT_EQ(scratch.Read("made"), "new");
    EXPECT_FALSE(fs::exists(scratch.Path("written")));

    // Another file at the held name is not removed; the held one is.
    scratch.Write("mine", "mine");
    ASSERT_TRUE(held.Hold(scratch.Path("mine").c_str()));
    scratch.Write("other", "other");
    // From here the name mine leads to a file that was not held, so Remove has to refuse although
    // the path exists.
    fs::rename(scratch.Path("other"), scratch.Path("mine"));
    EXPECT_FALSE(held.Remove());
    EXPECT_EQ(scratch.Read("mine"), "other");
    ASSERT_TRUE(held.Hold(scratch.Path("mine").c_str()));
    EXPECT_TRUE(held.Remove());
    // symlink_status does not follow links, so this shows that no entry of any kind is left at the
    // name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Path("mine"))));
}

// The entries a path passes through on its way: links followed (also inside a link's text and
// at an absolute link's new root), folders entered and the last entry; never an entry beside
// the way, nor one past where the walk ends.
TEST(FileSystemTest, LeadsThroughNamesTheEntriesOnAPathsWay)
{
    ScratchFolder scratch;
    const std::string s = scratch.Path();
    fs::create_directory(s + "/dir");
    scratch.Write("dir/file", "bytes");
    scratch.Write("beside", "bytes");
    // Relative link texts are resolved from the folder that holds the link, so this one leads to
    // dir/file inside the scratch folder.
    fs::create_symlink("dir/file", s + "/link");
    fs::create_symlink("link", s + "/chain");
    fs::create_symlink(s + "/dir", s + "/absolute");
    fs::create_symlink("dir", s + "/folderlink");
    // The link names itself, so following it would go on forever without a limit.
    fs::create_symlink("loop", s + "/loop");
    fs::create_symlink("nowhere", s + "/dangling");
    struct Case {
        std::string path, entry;
        bool through;
    };
    // Following chain visits chain, link, dir and then dir/file, so each of them counts, while
    // beside does not. In folderlink/../beside the link is followed before the two dots apply, so
    // folderlink is on the way even though shortening the text would drop it. With dir/file/more
    // the walk ends at the file, which still counts as reached.
    const Case cases[] = {
        {s + "/link", s + "/link", true},
        {s + "/chain", s + "/link", true},
        {s + "/chain", s + "/dir/file", true},
        {s + "/chain", s + "/dir", true},
        {s + "/chain", s + "/beside", false},
        {s + "/absolute/file", s + "/absolute", true},
        {s + "/absolute/file", s + "/dir/file", true},
        {s + "/folderlink/../beside", s + "/folderlink", true},
        {s + "/folderlink/../beside", s + "/beside", true},
        {s + "/folderlink/../beside", s + "/dir/file", false},
        // The entry's own folder is resolved, its last part is not.
        {s + "/link", s + "/folderlink/../link", true},
        {s + "/dir/file/more", s + "/dir/file", true},
        {s + "/beside/more", s + "/dir", false},
        {s + "/loop", s + "/dir", false},
        {s + "/dangling", s + "/dangling", true},
        {s + "/dangling", s + "/nowhere", true},
        {s + "/dangling", s + "/dir", false},
        {s + "/link", s + "/dir/..", false},
        {"", s + "/link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " through " + c.entry);
        EXPECT_EQ(FbxFileSystem::LeadsThrough(c.path.c_str(), c.entry.c_str()), c.through);
    }
}

namespace {

// EINVAL is how Linux reports that a file system does not support a rename flag, so this stands
// for the case where the exclusive rename is unavailable.
int UnsupportedRename(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

// EPERM is what link reports on a file system without hard links, which takes away the second way
// to make the name.
int RefusedLink(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

} // namespace

// Without the rename that keeps what stands at the new name, a new name is made as a second
// name where none stands; without hard links too it is not made, and the held file keeps its
// name. Every call is the system's own again once the seam is cleared.
TEST(FileSystemTest, HeldFileTakesANewNameOnFileSystemsWithoutTheExclusiveRename)
{
    ScratchFolder scratch;
    scratch.Write("written", "new");
    scratch.Write("taken", "someone else's");
    FbxNewNameCalls calls;
    // Only the rename is replaced at first, so the hard link route is still open.
    calls.renameNoReplace = UnsupportedRename;
    FbxSetNewNameCalls(&calls);

    FbxHeldFile held;
    ASSERT_TRUE(held.Hold(scratch.Path("written").c_str()));
    // Creating a hard link fails when the name exists, so this route protects the taken file just
    // as the exclusive rename does.
    EXPECT_FALSE(held.RenameToNewName(scratch.Path("taken").c_str()));
    EXPECT_EQ(scratch.Read("taken"), "someone else's");
    EXPECT_TRUE(held.RenameToNewName(scratch.Path("made").c_str()));
    EXPECT_EQ(scratch.Read("made"), "new");
    // The link briefly gives the file two names; the old one has to be removed for the result to
    // equal a rename.
    EXPECT_FALSE(fs::exists(scratch.Path("written")));

    calls.link = RefusedLink;
    // The calls are handed over again after the change, so the test does not depend on whether the
    // setter keeps the pointer or a copy.
    FbxSetNewNameCalls(&calls);
    scratch.Write("second", "second");
    ASSERT_TRUE(held.Hold(scratch.Path("second").c_str()));
    EXPECT_FALSE(held.RenameToNewName(scratch.Path("unmade").c_str()));
    // With both routes closed there must be no fallback to a plain rename, which could overwrite a
    // file that appears at the new name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Path("unmade"))));
    EXPECT_EQ(scratch.Read("second"), "second");

    FbxSetNewNameCalls(nullptr);
    // The refused attempts did not end the hold, so the same object succeeds now without a new
    // call to Hold.
    EXPECT_TRUE(held.RenameToNewName(scratch.Path("unmade").c_str()));
    EXPECT_EQ(scratch.Read("unmade"), "second");
}
