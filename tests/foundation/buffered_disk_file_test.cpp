/*
 * Compares a buffered file with the bytes that should be on disk or in memory. The object keeps a
 * logical position that must stay right while reads are served from its buffer, writes wait in it
 * and seeks move within or beyond it. Most tests set a buffer size, open, mix operations and check
 * Tell after them; written content is compared only after Close, which flushes what is pending.
 * The remaining tests cover refused modes, a device that rejects writes, and a file opened on a
 * stream.
 */
#include "foundation/buffered_disk_file.h"

#include "foundation/byte_stream.h"
#include "foundation/path_tools.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// The same seed gives the same bytes, so a failing step can be repeated. The bytes take any value,
// including zero and line ends, so lengths must be carried separately.
std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    std::mt19937 random(seed);
    for (char& c : s)
        c = char(random());
    return s;
}

TEST(BufferedDiskFileTest, OpenModesAndBufferSizes)
{
    ScratchFolder scratch;
    scratch.Write("f", "content");
    const std::string f = scratch.Path("f");

    struct SizeCase {
        uint64_t asked;
        uint64_t used;
    };
    // The size used can differ from the size asked: 0 gives 8192 and 40000 gives 33554432, which
    // is 32768 times 1024, while 32768 and 100 are kept.
    const SizeCase sizes[] = {{40000, 33554432}, {32768, 32768}, {0, 8192}, {100, 100}};
    for (const SizeCase& c : sizes) {
        BufferedDiskFile file;
        file.SetBufferSize(c.asked);
        ASSERT_TRUE(file.Open(f.c_str(), FbxStdioFile::kModeRead, true));
        EXPECT_EQ(file.BufferSize(), c.used) << c.asked;
    }

    // One object goes through all the refused opens and then a successful one, so a failed Open
    // must leave it ready for another try.
    BufferedDiskFile file;
    EXPECT_FALSE(file.Open(scratch.Path("missing").c_str(), FbxStdioFile::kModeRead, true));
    EXPECT_FALSE(fs::exists(scratch.Path("missing")));
    EXPECT_FALSE(file.Open(f.c_str(), FbxStdioFile::kModeAppend, true));
    EXPECT_FALSE(file.Open(f.c_str(), 0, true));
    EXPECT_FALSE(file.Open(scratch.Path().c_str(), FbxStdioFile::kModeWrite, true));

    // "r+" reads only, exactly like "r".
    ASSERT_TRUE(file.Open(f.c_str(), FbxStdioFile::kModeReadWrite, true));
    // The mode reported is the one in effect, not the one asked for, which explains why Write
    // returns 0 below.
    EXPECT_EQ(file.Mode(), FbxStdioFile::kModeRead);
    EXPECT_EQ(file.Write("X", 1), 0u);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 16), 7u);
    EXPECT_TRUE(file.Eof());
    EXPECT_EQ(file.Size(), 0); // the buffered file does not report its size
    EXPECT_FALSE(file.Truncate(0));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    // Unchanged content shows that the refused Write and Truncate had no effect on the disk.
    EXPECT_EQ(scratch.Read("f"), "content");
}

TEST(BufferedDiskFileTest, SeekBackInsideTheWriteBuffer)
{
    ScratchFolder scratch;
    BufferedDiskFile file;
    ASSERT_TRUE(file.Open(scratch.Path("w").c_str(), FbxStdioFile::kModeWrite, true));
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    // Ten bytes are pending when the position moves back to 4. The two new bytes replace "45" and
    // leave the position at 6, but Close must still write all ten, not just the six before the
    // position.
    file.Seek(4, FbxStdioFile::kSeekStart);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Write("ab", 2), 2u);
    EXPECT_EQ(file.Tell(), 6);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(scratch.Read("w"), "0123ab6789");
}

TEST(BufferedDiskFileTest, SeekInsideTheReadBufferCostsNoRead)
{
    ScratchFolder scratch;
    scratch.Write("r", "abcdefgh");
    BufferedDiskFile file;
    ASSERT_TRUE(file.Open(scratch.Path("r").c_str(), FbxStdioFile::kModeRead, true));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // Change the file behind the object's back: a runtime read would see the new bytes.
    scratch.Write("r", "ABCDEFGH");
    // The first Read asked for 3 bytes but must have loaded at least five, since the old
    // lower-case "bcde" is expected although the disk now holds capitals.
    file.Seek(1, FbxStdioFile::kSeekStart);
    EXPECT_EQ(file.Tell(), 1);
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "bcde");
}

TEST(BufferedDiskFileTest, RandomReadsAndSeeksMatchTheFile)
{
    ScratchFolder scratch;
    const std::string content = Pattern(100'000, 7);
    scratch.Write("r", content);
    std::mt19937 random(11);
    for (uint64_t bufferSize : {uint64_t(64), uint64_t(4096), uint64_t(0)}) {
        BufferedDiskFile file;
        file.SetBufferSize(bufferSize);
        ASSERT_TRUE(file.Open(scratch.Path("r").c_str(), FbxStdioFile::kModeRead, true));
        size_t position = 0;
        for (int step = 0; step < 3000; ++step) {
            const int action = int(random() % 4);
            if (action == 0) {
                // Targets run up to 9 bytes past the end, so seeking beyond the content is covered
                // as well.
                const int64_t target = int64_t(random() % (content.size() + 10));
                const int origin = int(random() % 3);
                // The same target is expressed from the start, the current position or the end.
                // With position 300 and target 100 the offsets are 100, -200 and -99900.
                const int64_t offset = origin == 0   ? target
                                       : origin == 1 ? target - int64_t(position)
                                                     : target - int64_t(content.size());
                file.Seek(offset, origin);
                position = size_t(target);
                ASSERT_EQ(file.Tell(), int64_t(position)) << "step " << step;
                continue;
            }
            // Reads of up to 19999 bytes can exceed the buffer in each round, while those below
            // 100 often stay inside it.
            const size_t want = action == 1 ? random() % 20000 : random() % 100;
            std::string got(want, '\0');
            const size_t n = file.Read(got.data(), want);
            // The position is compared first because it may lie past the end, where the unsigned
            // subtraction would wrap to a huge number.
            const size_t expected = position >= content.size() ? 0 : std::min(want, content.size() - position);
            ASSERT_EQ(n, expected) << "step " << step;
            // substr throws when its start is beyond the string, hence the clamp for positions
            // past the end.
            ASSERT_EQ(got.substr(0, n), content.substr(std::min(position, content.size()), n)) << "step " << step;
            position += n;
            ASSERT_EQ(file.Tell(), int64_t(position)) << "step " << step;
        }
    }
}

TEST(BufferedDiskFileTest, RandomWritesAndSeeksMatchAModel)
{
    ScratchFolder scratch;
    std::mt19937 random(5);
    for (uint64_t bufferSize : {uint64_t(16), uint64_t(8192)}) {
        BufferedDiskFile file;
        file.SetBufferSize(bufferSize);
        // Both rounds use the same path, so opening for writing must discard the earlier content;
        // leftovers would show in the final comparison.
        ASSERT_TRUE(file.Open(scratch.Path("w").c_str(), FbxStdioFile::kModeWrite, true));
        std::string model;
        size_t position = 0;
        for (int step = 0; step < 2000; ++step) {
            if (random() % 5 == 0 && !model.empty()) {
                // The position may equal the size but not exceed it, so the model never needs a
                // rule for gaps.
                position = random() % (model.size() + 1);
                file.Seek(int64_t(position), FbxStdioFile::kSeekStart);
            } else {
                const size_t n = random() % 3 == 0 ? random() % 20000 : random() % 40;
                const std::string bytes = Pattern(n, unsigned(step));
                ASSERT_EQ(file.Write(bytes.data(), n), n);
                // The model grows before it is overwritten. With 10 bytes, position 8 and n 5 it
                // becomes 13 long and bytes 8 to 12 are replaced.
                if (position + n > model.size())
                    model.resize(position + n);
                model.replace(position, n, bytes);
                position += n;
            }
            ASSERT_EQ(file.Tell(), int64_t(position)) << "step " << step;
        }
        ASSERT_TRUE(file.Close());
        EXPECT_EQ(scratch.Read("w"), model) << bufferSize;
    }
}

TEST(BufferedDiskFileTest, ReadingBackInWriteReadMode)
{
    ScratchFolder scratch;
    BufferedDiskFile file;
    ASSERT_TRUE(file.Open(scratch.Path("wr").c_str(), FbxStdioFile::kModeWriteRead, true));
    EXPECT_EQ(file.Write("hello world\nnext\n", 17), 17u);
    file.Seek(6, FbxStdioFile::kSeekStart);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 5), 5u); // pending bytes are written before reading
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_STREQ(file.ReadString(buffer, 16, false), "\n");
    EXPECT_STREQ(file.ReadString(buffer, 16, false), "next\n");
    EXPECT_EQ(file.Tell(), 17);
    // Plain C streams generally need a seek between a read and a write. Here Write follows the
    // reads directly and must land at 17, the end of the text.
    EXPECT_EQ(file.Write("!", 1), 1u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(scratch.Read("wr"), "hello world\nnext\n!");
}

TEST(BufferedDiskFileTest, ReadStringContinuesAtTheLogicalPosition)
{
    ScratchFolder scratch;
    // The CR LF pair falls across the object's 8-byte buffer.
    scratch.Write("t", "1234567\r\nline two\rthree\n");
    BufferedDiskFile file;
    file.SetBufferSize(8);
    ASSERT_TRUE(file.Open(scratch.Path("t").c_str(), FbxStdioFile::kModeRead, true));
    char buffer[32] = {};
    EXPECT_EQ(file.Read(buffer, 2), 2u); // fills the buffer with 8 bytes
    // The buffer holds "1234567" and the CR; the LF has to be fetched from the file. Both belong
    // to the same line end, so the position becomes 9.
    EXPECT_STREQ(file.ReadString(buffer, 32, false), "34567\r\n");
    EXPECT_EQ(file.Tell(), 9);
    // A lone CR also ends a line. Telling the two cases apart depends on the next byte, and that
    // byte must not be lost: the Read below still starts at the "t" of "three".
    EXPECT_STREQ(file.ReadString(buffer, 32, false), "line two\r");
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "thr");
    EXPECT_STREQ(file.ReadString(buffer, 32, false), "ee\n");
    EXPECT_EQ(file.ReadString(buffer, 32, false), nullptr);
}

TEST(BufferedDiskFileTest, WritesToAFullDiskFail)
{
    // Small writes stay in the buffer until Close, which must report the failure.
    {
        BufferedDiskFile file;
        // On Linux this device opens normally but fails writes with a "no space left" error, so
        // failures can be produced without filling a disk.
        ASSERT_TRUE(file.Open("/dev/full", FbxStdioFile::kModeWrite, true));
        EXPECT_EQ(file.Write("0123456789", 10), 10u);
        EXPECT_TRUE(file.Printf("%d", 5));
        EXPECT_FALSE(file.Close());
    }
    // A write larger than the buffer goes straight to the file and comes back short; the
    // failure sticks.
    {
        BufferedDiskFile file;
        ASSERT_TRUE(file.Open("/dev/full", FbxStdioFile::kModeWrite, true));
        const std::string block(1 << 20, 'x');
        EXPECT_LT(file.Write(block.data(), block.size()), block.size());
        // One byte would fit into the buffer, but after a failure nothing more is accepted.
        EXPECT_EQ(file.Write("y", 1), 0u);
        EXPECT_FALSE(file.Close());
    }
    // Buffer-sized rounds of small writes: the failed flush is seen by the next Write.
    {
        BufferedDiskFile file;
        file.SetBufferSize(16);
        ASSERT_TRUE(file.Open("/dev/full", FbxStdioFile::kModeWrite, true));
        size_t shortWrites = 0;
        // The limit ends the loop if no failure is ever reported; the check below then fails
        // instead of the test hanging.
        for (int i = 0; i < 100000 && shortWrites == 0; ++i)
            shortWrites += file.Write("0123456789", 10) < 10 ? 1 : 0;
        EXPECT_EQ(shortWrites, 1u);
        EXPECT_FALSE(file.Close());
    }
}

TEST(BufferedDiskFileTest, OnAStreamEveryOperationIsTheBases)
{
    ScratchFolder scratch;
    ASSERT_TRUE(FbxPathTools::SetTempFolder((scratch.Path() + "/").c_str()));
    // Declared before the file so that it is destroyed after it, as the file works on this stream.
    FbxTempFileStream stream;
    BufferedDiskFile file;
    ASSERT_TRUE(file.OpenOnStream(&stream, nullptr, "w+b"));
    EXPECT_EQ(file.Write("abcdef", 6), 6u);
    file.Seek(2, FbxStdioFile::kSeekStart);
    EXPECT_EQ(file.Tell(), 2);
    char buffer[8] = {};
    // Only 4 of the 6 bytes lie after position 2. The zeroed array supplies the terminator for the
    // string comparison.
    EXPECT_EQ(file.Read(buffer, 8), 4u);
    EXPECT_STREQ(buffer, "cdef");
    EXPECT_FALSE(file.Printf("x"));
    EXPECT_TRUE(file.Close());
    // Closing the file also closes the stream beneath it, which then reports 0 as it does before
    // opening.
    EXPECT_EQ(stream.State(), 0);
    FbxPathTools::SetTempFolder(nullptr);
}

} // namespace
