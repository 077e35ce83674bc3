/*
 * Checks reading text from a byte stream and the life of a temporary file stream. The first part
 * feeds short strings through a minimal stream and compares both the text returned and how far the
 * stream moved, since a later read continues from there. The second part opens, uses, closes and
 * reopens a real temporary file in a scratch folder, following its state, name and presence on
 * disk. The folder for temporary files is a shared setting, so a guard resets it when a test ends.
 */
#include "foundation/byte_stream.h"

#include "foundation/path_tools.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A read-only stream over a string; only Read matters to the token reader.
class ReadOnlyStream : public FbxByteStream {
public:
    explicit ReadOnlyStream(std::string bytes) : data(std::move(bytes)) {}
    std::string data;
    size_t position = 0;

    int State() override { return 0; }
    bool Open(void*) override { return true; }
    bool Close() override { return true; }
    bool CloseAndRemove() override { return true; }
    int Write(const void*, int) override { return 0; }
    int Read(void* buffer, int count) override
    {
        // Near the end the count is cut to what is left, and at the end the result is 0. The
        // position must not exceed the size, or the unsigned subtraction would wrap.
        const size_t n = std::min(size_t(count), data.size() - position);
        data.copy(static_cast<char*>(buffer), n, position);
        position += n;
        return int(n);
    }
    int FirstIdQuery() override { return -1; }
    int SecondIdQuery() override { return -1; }
    void Seek(int64_t, int) override {}
    int64_t Tell() override { return int64_t(position); }
    void SetPosition(int64_t offset) override { position = size_t(offset); }
    int Error() override { return 0; }
    void ClearError() override {}
};

// Resetting in a destructor also covers a test that an ASSERT leaves early. It is declared after
// the scratch folder, so the setting is reset before that folder object goes away.
struct TempFolderGuard {
    ~TempFolderGuard() { FbxPathTools::SetTempFolder(nullptr); }
};

TEST(ByteStreamTest, ReadTokenTable)
{
    struct Case {
        const char* name;
        std::string bytes;
        // The size includes the terminator: 4 yields at most three characters, so "abcdef" gives
        // "abc" and leaves the stream at 3.
        int size;
        // A word drops its separator but consumes it, so "ab cd" returns "ab" and stops at 3. A
        // line keeps its terminator in the text.
        bool word;
        // Null and an empty string differ: a separator at the front gives an empty word, while
        // null means no byte was left.
        const char* expected; // null: no text
        size_t positionAfter;
    };
    const Case cases[] = {
        {"word ends at a blank, which is consumed", "ab cd", 16, true, "ab", 3},
        {"word ends at a tab", "ab\tcd", 16, true, "ab", 3},
        {"word ends at a carriage return", "ab\rcd", 16, true, "ab", 3},
        {"separator first gives an empty word", " ab", 16, true, "", 1},
        {"word cut by the buffer", "abcdef", 4, true, "abc", 3},
        {"line keeps its line feed", "ab\ncd", 16, false, "ab\n", 3},
        {"line cut by the buffer", "ab\n", 2, false, "a", 1},
        {"carriage return ends a line", "a\r\nb", 16, false, "a\r", 2},
        {"line feed alone", "\nb", 16, false, "\n", 1},
        {"line at the end", "tail", 16, false, "tail", 4},
        {"nothing left", "", 16, false, nullptr, 0},
        {"nothing left for a word", "", 16, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        ReadOnlyStream stream(c.bytes);
        char buffer[16];
        const char* got = stream.ReadString(buffer, c.size, c.word);
        if (c.expected)
            EXPECT_STREQ(got, c.expected) << c.name;
        else
            EXPECT_EQ(got, nullptr) << c.name;
        // The exact position shows that nothing was read ahead and lost. After "a\r" it is 2, so
        // the following LF would be returned as a line of its own.
        EXPECT_EQ(stream.position, c.positionAfter) << c.name;
    }
}

TEST(ByteStreamTest, TempFileStreamLifecycle)
{
    ScratchFolder scratch;
    TempFolderGuard guard;
    ASSERT_TRUE(FbxPathTools::SetTempFolder((scratch.Path() + "/").c_str()));

    std::string name;
    {
        FbxTempFileStream stream;
        EXPECT_EQ(stream.State(), 0);
        EXPECT_EQ(stream.Write("x", 1), 0); // closed
        ASSERT_TRUE(stream.Open(nullptr));
        EXPECT_EQ(stream.State(), 1);
        name = stream.FileName().CStr();
        // rfind with start 0 can match only at the beginning, which makes this a prefix check on
        // the folder and the name.
        EXPECT_EQ(name.rfind(scratch.Path() + "/tolp", 0), 0u);
        // Only the owner may read and write the file, whatever else has access to the folder.
        EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(stream.Open(nullptr)); // not reopened
        EXPECT_EQ(std::string(stream.FileName().CStr()), name);
        EXPECT_EQ(stream.FirstIdQuery(), -1);
        EXPECT_EQ(stream.SecondIdQuery(), -1);
        EXPECT_EQ(stream.Error(), 0);

        EXPECT_EQ(stream.Write("hello world", 11), 11);
        EXPECT_EQ(stream.Tell(), 11);
        stream.SetPosition(6);
        char buffer[16] = {};
        EXPECT_EQ(stream.Read(buffer, 16), 5);
        EXPECT_STREQ(buffer, "world");
        // The file has 11 bytes: 5 back from the end is 6, and 6 back from there is 0.
        stream.Seek(-5, 2);
        EXPECT_EQ(stream.Tell(), 6);
        stream.Seek(-6, 1);
        EXPECT_EQ(stream.Tell(), 0);
        stream.Seek(3, 7); // an unknown origin does nothing
        EXPECT_EQ(stream.Tell(), 0);
        EXPECT_STREQ(stream.ReadString(buffer, 16, true), "hello");

        // Closing removes the file; CloseAndRemove says so in the state.
        EXPECT_TRUE(stream.Close());
        EXPECT_FALSE(fs::exists(name));
        EXPECT_EQ(stream.State(), 0);
        EXPECT_TRUE(stream.FileName().IsEmpty());
        ASSERT_TRUE(stream.Open(nullptr));
        const std::string second = stream.FileName().CStr();
        // Each opening of a closed stream creates a new file, so a name saved earlier does not
        // refer to the current one.
        EXPECT_NE(second, name);
        EXPECT_TRUE(stream.CloseAndRemove());
        EXPECT_FALSE(fs::exists(second));
        EXPECT_EQ(stream.State(), 2);

        // Destruction removes an open stream's file.
        ASSERT_TRUE(stream.Open(nullptr));
        // State 2 after a removal does not prevent opening again.
        EXPECT_EQ(stream.State(), 1);
        name = stream.FileName().CStr();
    }
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

TEST(ByteStreamTest, TempFileStreamWithoutAUsableFolder)
{
    ScratchFolder scratch;
    TempFolderGuard guard;
    // Setting a folder that does not exist succeeds; the error appears only when a stream tries to
    // create its file there.
    ASSERT_TRUE(FbxPathTools::SetTempFolder(scratch.Path("missing/").c_str()));
    FbxTempFileStream stream;
    EXPECT_FALSE(stream.Open(nullptr));
    EXPECT_EQ(stream.State(), 0);
    // On a closed stream Read returns 0 without touching the buffer, so even a null pointer is
    // harmless here.
    EXPECT_EQ(stream.Read(nullptr, 1), 0);
    EXPECT_EQ(stream.Tell(), -1);
}

} // namespace
