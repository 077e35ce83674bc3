/*
 * Checks a file object that works over a block of memory supplied by the caller. The tests attach
 * a local char array, move the position with Seek, then read, write or truncate and compare Size,
 * Tell and the address from GetMemoryBlock. Ownership runs through them: data that fits is written
 * into the caller's array, while growth moves the content to a block of the file's own, which
 * Close frees. Two tests put failing handlers into the global allocation slots, and restore the
 * defaults before checking the results.
 */
#include "foundation/memory_block_file.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(MemoryBlockFileTest, AttachIsTheOnlyWayToOpen)
{
    MemoryBlockFile file;
    char block[4] = {'a', 'b', 'c', 'd'};
    // A null block is refused even with a size, and both ways of opening fail, so the object is
    // still unattached when the real Attach follows.
    EXPECT_FALSE(file.Attach(nullptr, 4));
    EXPECT_FALSE(file.Open("/tmp", FbxStdioFile::kModeRead, true));
    EXPECT_FALSE(file.OpenOnStream(nullptr, nullptr));
    EXPECT_FALSE(file.Eof());
    ASSERT_TRUE(file.Attach(block, 4));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Mode(), FbxStdioFile::kModeWriteRead);
    EXPECT_EQ(file.Size(), 4);
    void* seen = nullptr;
    // The same address coming back shows that Attach works on the caller's array and makes no
    // copy.
    file.GetMemoryBlock(&seen);
    EXPECT_EQ(seen, block);
    file.GetMemoryBlock(nullptr);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Truncate(1)) << "closed";
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Size(), 0);
    // The array has no terminator, so its length is passed along.
    EXPECT_STREQ(std::string(block, 4).c_str(), "abcd"); // forgotten, not freed
}

TEST(MemoryBlockFileTest, SeekClampsToTheSize)
{
    // Nine digits and the terminator make the ten bytes attached below.
    char block[10] = "012345678";
    MemoryBlockFile file;
    ASSERT_TRUE(file.Attach(block, 10));
    struct Case {
        int64_t offset;
        int origin;
        int64_t position;
    };
    // The cases share one file, so their order matters: origin 1 continues from the previous row,
    // 3 + 2 = 5 and then 5 - 1 = 4. Origin 2 counts from the end, 10 - 4 = 6. A target outside 0
    // to 10 lands on the end, even a negative one.
    const Case cases[] = {
        {3, 0, 3}, {2, 1, 5}, {-1, 1, 4}, {-4, 2, 6}, {100, 0, 10}, {2, 2, 10}, {-5, 0, 10}, {0, 0, 0}, {-20, 2, 10},
    };
    for (const Case& c : cases) {
        file.Seek(c.offset, c.origin);
        EXPECT_EQ(file.Tell(), c.position) << c.offset << " from " << c.origin;
    }
    file.Seek(-5, 0);
    char out[4];
    EXPECT_EQ(file.Read(out, 4), 0u);
    EXPECT_TRUE(file.Eof());
    file.Seek(8, 0);
    EXPECT_EQ(file.Read(out, 4), 2u); // only what is left
    EXPECT_EQ(file.Read(nullptr, 4), 0u);
}

TEST(MemoryBlockFileTest, ReadString)
{
    char block[] = "ab cd\nef";
    MemoryBlockFile file;
    // A size of 8 leaves out the literal's terminator, so the content ends with the f.
    ASSERT_TRUE(file.Attach(block, 8));
    char buffer[16];
    // With true the read stops before a blank; with false it runs through the newline and keeps
    // it.
    EXPECT_STREQ(file.ReadString(buffer, 16, true), "ab");
    EXPECT_EQ(file.Tell(), 2);
    // On a blank, a word is empty and nothing is consumed.
    EXPECT_STREQ(file.ReadString(buffer, 16, true), "");
    EXPECT_EQ(file.Tell(), 2);
    EXPECT_STREQ(file.ReadString(buffer, 16, false), " cd\n");
    EXPECT_STREQ(file.ReadString(buffer, 2, false), "e"); // size - 1 bytes
    EXPECT_STREQ(file.ReadString(buffer, 16, false), "f");
    EXPECT_EQ(file.ReadString(buffer, 16, false), nullptr); // nothing left
    file.Seek(0, 0);
    EXPECT_EQ(file.ReadString(buffer, 1, false), nullptr); // no room
    EXPECT_EQ(file.ReadString(nullptr, 16, false), nullptr);
}

TEST(MemoryBlockFileTest, WritesNeverReallocateTheCallersBlock)
{
    // A block on the stack: reallocating or freeing it would be caught by the sanitizer.
    char block[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    MemoryBlockFile file;
    ASSERT_TRUE(file.Attach(block, 6));
    file.Seek(1, 0);
    EXPECT_EQ(file.Write("XY", 2), 2u);
    EXPECT_EQ(std::string(block, 6), "aXYdef"); // in place while it fits

    // Four bytes at position 4 end at 8, past the 6-byte block, so the content has to move. The
    // bytes "aXYd" are carried over, and "ef" is overwritten only in the new block.
    file.Seek(4, 0);
    EXPECT_EQ(file.Write("0123", 4), 4u);
    EXPECT_EQ(file.Size(), 8); // exactly position + count
    EXPECT_EQ(file.Tell(), 8);
    EXPECT_EQ(std::string(block, 6), "aXYdef"); // the caller's block is left alone
    void* grown = nullptr;
    file.GetMemoryBlock(&grown);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, static_cast<void*>(block));
    EXPECT_EQ(std::string(static_cast<char*>(grown), 8), "aXYd0123");

    // Later writes grow the file's own copy.
    std::string expected = "aXYd0123";
    // The position is already at the end, so the numbers are appended: 2,890 digits and 1,000
    // commas after the first 8 bytes give 3,898.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(file.Printf("%d,", i));
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(file.Size(), int64_t(expected.size()));
    // The address is fetched again because growing may have moved the block.
    file.GetMemoryBlock(&grown);
    EXPECT_EQ(std::string(static_cast<char*>(grown), expected.size()), expected);
    file.Seek(0, 0);
    std::string back(expected.size(), '\0');
    EXPECT_EQ(file.Read(back.data(), back.size()), back.size());
    EXPECT_EQ(back, expected);
    EXPECT_TRUE(file.Close()); // frees the file's own copy
}

// Handlers that report no memory for any request. Both slots get one, so growth fails whichever of
// the two is used.
struct FailingAllocator {
    static void* Malloc(size_t) { return nullptr; }
    static void* Realloc(void*, size_t) { return nullptr; }
};

TEST(MemoryBlockFileTest, AWriteThatCannotGrowChangesNothing)
{
    char block[4] = {'a', 'b', 'c', 'd'};
    MemoryBlockFile file;
    ASSERT_TRUE(file.Attach(block, 4));
    // Four bytes at position 2 need a size of 6, which the 4-byte block cannot hold.
    file.Seek(2, 0);
    FbxSetMallocHandler(&FailingAllocator::Malloc);
    FbxSetReallocHandler(&FailingAllocator::Realloc);
    const size_t written = file.Write("wxyz", 4);
    FbxSetMallocHandler(FbxGetDefaultMallocHandler());
    FbxSetReallocHandler(FbxGetDefaultReallocHandler());
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(file.Size(), 4);
    EXPECT_EQ(file.Tell(), 2);
    EXPECT_EQ(std::string(block, 4), "abcd");
    void* seen = nullptr;
    file.GetMemoryBlock(&seen);
    EXPECT_EQ(seen, block);
}

TEST(MemoryBlockFileTest, TruncateShrinksAndGrowsLikeAFile)
{
    struct Case {
        int64_t size;
        int64_t positionBefore;
        bool ok;
        // Built with an explicit length where zeros are expected, since a plain literal would end
        // at the first of them.
        std::string content;
        int64_t positionAfter;
    };
    const Case cases[] = {
        {3, 1, true, "abc", 1},
        {2, 4, true, "ab", 2}, // a position past the new end moves back to it
        {0, 0, true, "", 0},
        {4, 4, true, "abcd", 4},
        {7, 2, true, std::string("abcd\0\0\0", 7), 2},
        {-1, 1, false, "abcd", 1},
    };
    for (const Case& c : cases) {
        // A fresh block per case, because both the truncation and the write at the end change it.
        char block[4] = {'a', 'b', 'c', 'd'};
        MemoryBlockFile file;
        ASSERT_TRUE(file.Attach(block, 4));
        file.Seek(c.positionBefore, 0);
        EXPECT_EQ(file.Truncate(c.size), c.ok) << c.size;
        const int64_t expectedSize = c.ok ? c.size : 4;
        // Fatal, because a wrong size would let the copy below read past the block.
        ASSERT_EQ(file.Size(), expectedSize) << c.size;
        EXPECT_EQ(file.Tell(), c.positionAfter) << c.size;
        void* seen = nullptr;
        file.GetMemoryBlock(&seen);
        const std::string content(static_cast<const char*>(seen), static_cast<size_t>(expectedSize));
        EXPECT_EQ(content, c.content) << c.size;
        // Writing after the cut continues from the position.
        file.Seek(0, 2);
        EXPECT_EQ(file.Write("z", 1), 1u);
        EXPECT_EQ(file.Size(), expectedSize + 1);
    }
}

TEST(MemoryBlockFileTest, TruncateThatCannotGrowChangesNothing)
{
    char block[4] = {'a', 'b', 'c', 'd'};
    MemoryBlockFile file;
    ASSERT_TRUE(file.Attach(block, 4));
    file.Seek(1, 0);
    FbxSetMallocHandler(&FailingAllocator::Malloc);
    FbxSetReallocHandler(&FailingAllocator::Realloc);
    const bool grown = file.Truncate(64);
    FbxSetMallocHandler(FbxGetDefaultMallocHandler());
    FbxSetReallocHandler(FbxGetDefaultReallocHandler());
    EXPECT_FALSE(grown);
    EXPECT_EQ(file.Size(), 4);
    EXPECT_EQ(file.Tell(), 1);
    EXPECT_EQ(std::string(block, 4), "abcd");
}

} // namespace
