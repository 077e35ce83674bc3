/*
 * Drives the file object over real files, device nodes and an in-memory stream. Tests that need
 * files work in a scratch folder and often check the result by reading the bytes back
 * independently of the object under test. StringStream plays the caller's stream: it keeps data
 * and position in the open, and its results can be switched to failure to see how the file object
 * reacts. Several tests reuse one object after Close or a refused open, so both must leave it
 * ready for the next open.
 */
#include "foundation/stdio_file.h"

#include "foundation/byte_stream.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A stream over a string, recording what the file object asks of it.
class StringStream : public FbxByteStream {
public:
    std::string data;
    // Must stay within 0 and data.size(); Write and Read both rely on it.
    size_t position = 0;
    bool openResult = true;
    bool closeResult = true;
    void* openedWith = nullptr;
    int error = 0;

    int State() override { return 0; }
    bool Open(void* userData) override
    {
        openedWith = userData;
        return openResult;
    }
    bool Close() override { return closeResult; }
    bool CloseAndRemove() override { return true; }
    int Write(const void* buffer, int count) override
    {
        // Overwrites what lies under the position and lengthens the string when the write runs
        // past its end. A position beyond the end would make replace throw out_of_range.
        data.replace(position, size_t(count), static_cast<const char*>(buffer), size_t(count));
        position += size_t(count);
        return count;
    }
    int Read(void* buffer, int count) override
    {
        // At the end of the data this gives 0. The subtraction is unsigned and would wrap for a
        // position beyond the end.
        const size_t n = std::min(size_t(count), data.size() - position);
        data.copy(static_cast<char*>(buffer), n, position);
        position += n;
        return int(n);
    }
    int FirstIdQuery() override { return -1; }
    int SecondIdQuery() override { return -1; }
    void Seek(int64_t offset, int origin) override
    {
        // Origin 1 counts from the current position, 2 from the end, and other values from the
        // start.
        const int64_t base = origin == 1 ? int64_t(position) : origin == 2 ? int64_t(data.size()) : 0;
        position = size_t(base + offset);
    }
    int64_t Tell() override { return int64_t(position); }
    void SetPosition(int64_t offset) override { position = size_t(offset); }
    int Error() override { return error; }
    void ClearError() override { error = 0; }
};

TEST(StdioFileTest, OpenRefusals)
{
    ScratchFolder scratch;
    FbxStdioFile file;
    const std::string missing = scratch.Path("missing");
    EXPECT_FALSE(file.Open(missing.c_str(), FbxStdioFile::kModeRead, true));
    // A refused read must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(missing));
    // The path is the scratch folder itself, and a directory is refused in each of the modes 1 to
    // 5. The values 0 and 6 tried next lie just outside that range.
    for (int mode = 1; mode <= 5; ++mode)
        EXPECT_FALSE(file.Open(scratch.Path().c_str(), mode, true)) << mode;
    EXPECT_FALSE(file.Open(missing.c_str(), 0, true));
    EXPECT_FALSE(file.Open(missing.c_str(), 6, true));
    EXPECT_FALSE(file.Open(nullptr, FbxStdioFile::kModeWrite, true));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Mode(), 0);

    // Every operation on a closed file does nothing.
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_EQ(file.ReadString(buffer, 8, false), nullptr);
    EXPECT_FALSE(file.Printf("x"));
    EXPECT_FALSE(file.Truncate(0));
    EXPECT_FALSE(file.Eof());
    EXPECT_EQ(file.Size(), 0);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Error(), 0);
    // Closing an object that has nothing open counts as success.
    EXPECT_TRUE(file.Close());

    // An open object refuses a second open and stays on its file.
    ASSERT_TRUE(file.Open(scratch.Path("a").c_str(), FbxStdioFile::kModeWrite, true));
    EXPECT_FALSE(file.Open(scratch.Path("b").c_str(), FbxStdioFile::kModeWrite, true));
    EXPECT_EQ(std::string(file.Name().CStr()), scratch.Path("a"));
    // The second open has to be turned down before it touches the disk; in write mode it would
    // otherwise have created b.
    EXPECT_FALSE(fs::exists(scratch.Path("b")));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.Name().IsEmpty());
}

// Reading takes regular files only, a link to one included; a FIFO without a writer or a device
// is refused at once instead of holding the open up.
TEST(StdioFileTest, ReadingRefusesWhatIsNoRegularFile)
{
    ScratchFolder scratch;
    scratch.Write("plain", "bytes");
    // Nothing opens the FIFO for writing, so a blocking open would hang the test instead of
    // failing it.
    ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0600), 0);
    fs::create_symlink(scratch.Path("plain"), scratch.Path("toPlain"));
    // Links are judged by their target: this one leads to a device and is refused, while toPlain
    // leads to a regular file and opens.
    fs::create_symlink("/dev/zero", scratch.Path("toDevice"));
    const struct {
        const char* name;
        bool opened;
    } cases[] = {{"plain", true}, {"toPlain", true}, {"fifo", false}, {"toDevice", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FbxStdioFile file;
        EXPECT_EQ(file.Open(scratch.Path(c.name).c_str(), FbxStdioFile::kModeRead, true), c.opened);
        EXPECT_TRUE(file.Close());
    }
}

TEST(StdioFileTest, ReadWriteSeekAndSize)
{
    ScratchFolder scratch;
    const std::string path = scratch.Path("data.bin");
    FbxStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FbxStdioFile::kModeWriteRead, true));
    EXPECT_EQ(file.Mode(), FbxStdioFile::kModeWriteRead);
    EXPECT_EQ(file.Write("hello world", 11), 11u);
    EXPECT_TRUE(file.Printf(" %d-%s", 42, "x"));
    // 11 bytes of hello world and 5 of the formatted text make 16.
    EXPECT_EQ(file.Tell(), 16);
    EXPECT_EQ(file.Size(), 16);
    EXPECT_EQ(file.Tell(), 16); // Size keeps the position
    // A C stream needs a positioning call between writing and reading. From the end at 16 this
    // goes back to 11, where the formatted text starts.
    file.Seek(-5, FbxStdioFile::kSeekEnd);
    char buffer[32] = {};
    // Asking for 32 bytes with 5 left gives a short count and sets the end-of-file state; the
    // zeroed buffer supplies the terminator for the string comparison.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, " 42-x");
    EXPECT_TRUE(file.Eof());
    file.Seek(6, FbxStdioFile::kSeekStart);
    // Relative to the 6 just set, so the position becomes 5, and truncating there leaves hello.
    file.Seek(-1, FbxStdioFile::kSeekCurrent);
    EXPECT_EQ(file.Tell(), 5);
    EXPECT_TRUE(file.Truncate(5));
    EXPECT_EQ(file.Size(), 5);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(scratch.Read("data.bin"), "hello");

    // Appending.
    ASSERT_TRUE(file.Open(path.c_str(), FbxStdioFile::kModeAppend, false));
    EXPECT_EQ(file.Write("!", 1), 1u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(scratch.Read("data.bin"), "hello!");
}

TEST(StdioFileTest, ReadStringLinesAndWords)
{
    ScratchFolder scratch;
    scratch.Write("t", "  alpha\tbeta\r\nlonger-word rest\n");
    FbxStdioFile file;
    ASSERT_TRUE(file.Open(scratch.Path("t").c_str(), FbxStdioFile::kModeRead, false));
    char buffer[64];
    // With the last argument true a word is read: leading white space is skipped and the next
    // white space ends it. That is also how the \r\n after beta disappears.
    EXPECT_STREQ(file.ReadString(buffer, 64, true), "alpha");
    EXPECT_STREQ(file.ReadString(buffer, 64, true), "beta");
    EXPECT_STREQ(file.ReadString(buffer, 7, true), "longer"); // at most size - 1 bytes
    // Line mode continues right where the cut word stopped and keeps the newline in the result.
    EXPECT_STREQ(file.ReadString(buffer, 64, false), "-word rest\n");
    // With nothing left to read both modes return null, not an empty string.
    EXPECT_EQ(file.ReadString(buffer, 64, true), nullptr);
    EXPECT_EQ(file.ReadString(buffer, 64, false), nullptr);
}

TEST(StdioFileTest, WritesToAFullDiskFail)
{
    FbxStdioFile small;
    // Opening /dev/full succeeds, but writes to it fail for lack of space, which gives a disk
    // error without filling a disk.
    ASSERT_TRUE(small.Open("/dev/full", FbxStdioFile::kModeWrite, true));
    // The runtime keeps the bytes in its buffer; the failure shows when they are flushed.
    small.Write("0123456789", 10);
    EXPECT_FALSE(small.Close());

    FbxStdioFile printed;
    ASSERT_TRUE(printed.Open("/dev/full", FbxStdioFile::kModeWrite, false));
    // The result is not checked, since the text may still sit in the buffer; Close has to report
    // the loss.
    printed.Printf("%s", "text");
    EXPECT_FALSE(printed.Close());

    FbxStdioFile large;
    ASSERT_TRUE(large.Open("/dev/full", FbxStdioFile::kModeWrite, true));
    // One MiB is more than the stream buffers, so the failure already shows in the count Write
    // returns, and Close must still report it.
    const std::string block(1 << 20, 'x');
    EXPECT_LT(large.Write(block.data(), block.size()), block.size());
    EXPECT_NE(large.Error(), 0);
    EXPECT_FALSE(large.Close());
}

TEST(StdioFileTest, PrintfIsCompleteAndLocaleFree)
{
    ScratchFolder scratch;
    FbxStdioFile file;
    ASSERT_TRUE(file.Open(scratch.Path("p").c_str(), FbxStdioFile::kModeWrite, false));
    // A fixed formatting buffer that cut the text would show in the comparison at the end.
    const std::string longText(40000, 'z');
    EXPECT_TRUE(file.Printf("[%s]", longText.c_str()));
    // Whatever the process locale, the decimal separator is '.'.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null for a locale that is not installed, so switched tells whether a comma
    // locale took effect. The earlier name was copied into a string because these calls may
    // overwrite the storage it came from.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_TRUE(file.Printf("%.2f", 1.5));
    // The locale belongs to the whole process and has to be put back for the tests that follow.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(scratch.Read("p"), "[" + longText + "]1.50");
    if (!switched)
        GTEST_LOG_(INFO) << "no comma locale installed: separator checked in the C locale only";
}

TEST(StdioFileTest, OnAStream)
{
    StringStream stream;
    stream.data = "line one\nword";
    FbxStdioFile file;
    EXPECT_FALSE(file.OpenOnStream(nullptr, nullptr));
    int token = 0;
    // The second argument must reach the stream's Open unchanged, which the address of token
    // proves; rb is reported as the read mode.
    ASSERT_TRUE(file.OpenOnStream(&stream, &token, "rb"));
    EXPECT_EQ(stream.openedWith, &token);
    EXPECT_TRUE(file.UsesStream());
    EXPECT_EQ(file.Mode(), FbxStdioFile::kModeRead);
    char buffer[32];
    EXPECT_STREQ(file.ReadString(buffer, 32, false), "line one\n");
    // The line takes 9 bytes with its newline, leaving the 4 of word for the next read although 32
    // are asked for.
    EXPECT_EQ(file.Tell(), 9);
    EXPECT_EQ(file.Read(buffer, 32), 4u);
    file.Seek(0, FbxStdioFile::kSeekStart);
    // The four bytes at position 0 are overwritten in place and the rest of the data stays.
    EXPECT_EQ(file.Write("LINE", 4), 4u);
    EXPECT_EQ(stream.data, "LINE one\nword");
    EXPECT_FALSE(file.Printf("x")); // a file on a stream does not format
    EXPECT_FALSE(file.Truncate(0));
    EXPECT_FALSE(file.Eof());
    stream.error = 3;
    EXPECT_EQ(file.Error(), 3);
    file.ClearError();
    EXPECT_EQ(stream.error, 0);
    // A stream that fails to close makes Close return false, yet the file object lets go of it and
    // is no longer open.
    stream.closeResult = false;
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.UsesStream());

    StringStream refusing;
    // When the stream refuses to open, the file object must not stay attached to it.
    refusing.openResult = false;
    EXPECT_FALSE(file.OpenOnStream(&refusing, nullptr));
    EXPECT_FALSE(file.IsOpen());
}

TEST(StdioFileTest, TemporaryFileIsRemovedWhenClosed)
{
    ScratchFolder scratch;
    std::string name;
    {
        // The inner scope ends the object's life while the scratch folder still exists, so removal
        // by the destructor can be observed.
        FbxStdioFile file;
        ASSERT_TRUE(file.OpenTemporary(scratch.Path().c_str(), "kfbxreader"));
        name = file.Name().CStr();
        // rfind with start 0 can match at the front only, so this tests that the name begins with
        // the folder and the given prefix.
        EXPECT_EQ(name.rfind(scratch.Path() + "/kfbxreader", 0), 0u);
        EXPECT_EQ(file.Mode(), FbxStdioFile::kModeWriteRead);
        EXPECT_EQ(file.Write("abc", 3), 3u);
        file.Seek(0, FbxStdioFile::kSeekStart);
        char back[3];
        EXPECT_EQ(file.Read(back, 3), 3u);
        EXPECT_TRUE(fs::exists(name));
        EXPECT_TRUE(file.Close());
        EXPECT_FALSE(fs::exists(name));

        // Destruction removes it too.
        ASSERT_TRUE(file.OpenTemporary(scratch.Path().c_str(), "kfbxreader"));
        name = file.Name().CStr();
        EXPECT_TRUE(fs::exists(name));
    }
    EXPECT_FALSE(fs::exists(name));
    // An empty folder also rules out helper files left under other names.
    EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

} // namespace
