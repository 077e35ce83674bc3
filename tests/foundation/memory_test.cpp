/*
 * Tests the replaceable memory handlers and the helpers that allocate through them. Recorder
 * offers a malloc and a free whose state is static, because handlers are plain functions without a
 * context argument. The fixture resets that state before a test and reinstalls the default malloc
 * and free afterwards. The realloc slot is changed only by the last test, which restores it
 * itself.
 */
#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Records the sizes asked of the malloc slot and can be told to fail.
struct Recorder {
    static inline std::vector<size_t> sizes;
    static inline bool fail = false;
    static inline int frees = 0;
    static void* Malloc(size_t n)
    {
        sizes.push_back(n);
        return fail ? nullptr : std::malloc(n);
    }
    static void Free(void* p)
    {
        // Null is not counted, so the total is the number of blocks released.
        if (p)
            ++frees;
        std::free(p);
    }
};

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Recorder::sizes.clear();
        Recorder::fail = false;
        Recorder::frees = 0;
    }
    void TearDown() override
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
};

TEST_F(MemoryTest, DefaultsAreInstalledAndNullFallsBackToRuntime)
{
    EXPECT_EQ(FbxGetMallocHandler(), FbxGetDefaultMallocHandler());
    EXPECT_EQ(FbxGetCallocHandler(), FbxGetDefaultCallocHandler());
    EXPECT_EQ(FbxGetReallocHandler(), FbxGetDefaultReallocHandler());
    EXPECT_EQ(FbxGetFreeHandler(), FbxGetDefaultFreeHandler());

    // Both slots are cleared together, so the block is released by the same runtime that made it.
    FbxSetMallocHandler(nullptr);
    FbxSetFreeHandler(nullptr);
    void* p = FbxMemAlloc(16);
    ASSERT_NE(p, nullptr);
    FbxMemFree(p);
}

TEST_F(MemoryTest, DuplicationSizesAndNulls)
{
    FbxSetMallocHandler(&Recorder::Malloc);
    EXPECT_EQ(FbxStrDup(nullptr), nullptr);
    EXPECT_EQ(FbxWcsDup(nullptr), nullptr);
    EXPECT_TRUE(Recorder::sizes.empty());

    char* empty = FbxStrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    const FbxWChar wide[] = {u'a', u'b', u'c', 0};
    FbxWChar* copy = FbxWcsDup(wide);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, wide, sizeof wide), 0);
    // The empty text asks for its terminator alone, 1 byte; three wide characters and a terminator
    // take 4 * 2 = 8.
    EXPECT_EQ(Recorder::sizes, (std::vector<size_t>{1, 8}));
    FbxMemFree(empty);
    FbxMemFree(copy);
}

TEST_F(MemoryTest, FailingHandlerPropagatesNull)
{
    FbxSetMallocHandler(&Recorder::Malloc);
    Recorder::fail = true;
    EXPECT_EQ(FbxMemAlloc(10), nullptr);
    EXPECT_EQ(FbxStrDup("abc"), nullptr);
    // SIZE_MAX / 4 elements of 8 bytes come to about twice what size_t can hold.
    EXPECT_EQ(FbxMemAllocArray<double>(SIZE_MAX / 4), nullptr); // overflowing count: never asked
}

TEST_F(MemoryTest, OwnedBufferFreeFreesOnceAndNulls)
{
    FbxSetFreeHandler(&Recorder::Free);
    void* p = nullptr;
    OwnedBufferFree(&p);
    EXPECT_EQ(Recorder::frees, 0);
    p = FbxMemAlloc(4);
    // Taking the pointer's address lets the call null the variable, so the next call finds null
    // and the count stays at 1.
    OwnedBufferFree(&p);
    EXPECT_EQ(p, nullptr);
    OwnedBufferFree(&p);
    EXPECT_EQ(Recorder::frees, 1);
}

// Large blocks of the default handlers live elsewhere than small ones; a block that crosses the
// line in either direction by realloc keeps its bytes, and calloc still gives zeros.
TEST_F(MemoryTest, LargeBlocksKeepContentAcrossReallocAndCallocZeroes)
{
    constexpr size_t kMiB = size_t(1) << 20;
    // From 8 MiB the block shrinks to 1, grows to 6 and 9, shrinks to 3, grows to 5 and ends at 64
    // bytes. The extra 17 gives a size that is not a whole number of pages.
    const size_t steps[] = {1 * kMiB, 6 * kMiB, 9 * kMiB + 17, 3 * kMiB, 5 * kMiB, 64};
    for (bool nullHandlers : {false, true}) {
        if (nullHandlers) {
            FbxSetMallocHandler(nullptr);
            FbxSetReallocHandler(nullptr);
            FbxSetFreeHandler(nullptr);
        }
        size_t size = 8 * kMiB;
        auto* block = static_cast<unsigned char*>(FbxMemAlloc(size));
        ASSERT_NE(block, nullptr);
        // A byte's value follows from its index, so later checks need no second copy.
        for (size_t i = 0; i < size; ++i)
            block[i] = static_cast<unsigned char>(i * 7 + 3);
        for (size_t next : steps) {
            auto* moved = static_cast<unsigned char*>(FbxMemRealloc(block, next));
            ASSERT_NE(moved, nullptr) << next;
            block = moved;
            // Realloc promises only the smaller of both sizes: going from 1 to 6 MiB, 1 MiB is
            // compared and the other 5 are filled for the next step.
            const size_t kept = std::min(size, next);
            size_t wrong = 0;
            for (size_t i = 0; i < kept; ++i)
                wrong += block[i] != static_cast<unsigned char>(i * 7 + 3);
            EXPECT_EQ(wrong, 0u) << "after realloc to " << next;
            for (size_t i = kept; i < next; ++i)
                block[i] = static_cast<unsigned char>(i * 7 + 3);
            size = next;
        }
        FbxMemFree(block);
        // TearDown does not cover this slot.
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());

        auto* zeros = static_cast<unsigned char*>(FbxMemCalloc(3, 2 * kMiB + 5));
        ASSERT_NE(zeros, nullptr);
        size_t nonZero = 0;
        for (size_t i = 0; i < 3 * (2 * kMiB + 5); ++i)
            nonZero += zeros[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        FbxMemFree(zeros);
    }
}

} // namespace
