#include "geometry/conversion/poly_item_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(PolyItemPoolTest, RecordSizeIsAtLeastOneLink)
{
    const struct {
        uint64_t recordSize, blockSize;
        uint64_t effective;
        int32_t perBlock;
    } cases[] = {{4, 64, 8, 8}, {8, 64, 8, 8}, {24, 100, 24, 4}, {1, 7, 8, 0}};
    for (const auto& c : cases) {
        PolyItemPool pool(c.recordSize, c.blockSize);
        EXPECT_EQ(pool.RecordSize(), c.effective);
        EXPECT_EQ(pool.RecordsPerBlock(), c.perBlock);
    }
}

TEST(PolyItemPoolTest, ReleasedRecordsComeBackLastInFirstOut)
{
    PolyItemPool pool(16, 64); // four records per block
    char* a = static_cast<char*>(pool.Allocate());
    char* b = static_cast<char*>(pool.Allocate());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 16);
    EXPECT_TRUE(pool.Release(a));
    EXPECT_TRUE(pool.Release(b));
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);
    EXPECT_EQ(pool.Allocate(), a + 32); // then the fresh slots, in order
    EXPECT_EQ(pool.BlockCount(), 1);
    EXPECT_EQ(pool.Available(), 1);
}

TEST(PolyItemPoolTest, SecondBlockAndCurrentBlockRule)
{
    PolyItemPool pool(16, 64);
    std::vector<void*> first;
    for (int i = 0; i < 4; ++i)
        first.push_back(pool.Allocate());
    EXPECT_EQ(pool.BlockCount(), 1);
    void* fifth = pool.Allocate();
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(pool.BlockCount(), 2);
    // The second block is current: a release in the first block doesn't change that.
    ASSERT_TRUE(pool.Release(first[1]));
    void* sixth = pool.Allocate();
    EXPECT_NE(sixth, first[1]);
    EXPECT_EQ(static_cast<char*>(sixth), static_cast<char*>(fifth) + 16);
    pool.Allocate();
    pool.Allocate(); // second block now full: no current block
    EXPECT_EQ(pool.Available(), 1);
    EXPECT_EQ(pool.Allocate(), first[1]); // the scan finds the free record
    EXPECT_EQ(pool.Available(), 0);
    ASSERT_TRUE(pool.Release(first[2])); // with no current block, its block becomes current
    EXPECT_EQ(pool.Allocate(), first[2]);
    EXPECT_EQ(pool.BlockCount(), 2);
}

TEST(PolyItemPoolTest, ForeignAddressesAndImpossibleBlocksAreRefused)
{
    PolyItemPool pool(16, 64);
    int local = 0;
    EXPECT_FALSE(pool.Release(&local)); // no blocks at all
    void* record = pool.Allocate();
    EXPECT_FALSE(pool.Release(&local));
    EXPECT_FALSE(pool.Release(static_cast<char*>(record) + 64)); // just past the block
    EXPECT_EQ(pool.Available(), 3);

    PolyItemPool huge(16, uint64_t{1} << 32); // larger than a signed 32-bit block size
    EXPECT_EQ(huge.Allocate(), nullptr);
    EXPECT_FALSE(huge.Reserve(1));
    PolyItemPool tiny(16, 8);
    EXPECT_EQ(tiny.Allocate(), nullptr);
}

TEST(PolyItemPoolTest, RecycleReusesTheBlocks)
{
    PolyItemPool pool(16, 64);
    std::vector<void*> before;
    for (int i = 0; i < 10; ++i)
        before.push_back(pool.Allocate());
    pool.Release(before[3]);
    ASSERT_EQ(pool.BlockCount(), 3);
    pool.Recycle();
    EXPECT_EQ(pool.Available(), 12);
    std::vector<void*> after;
    for (int i = 0; i < 10; ++i)
        after.push_back(pool.Allocate());
    EXPECT_EQ(pool.BlockCount(), 3); // no fresh memory
    std::vector<void*> sortedAfter = after;
    std::sort(sortedAfter.begin(), sortedAfter.end());
    EXPECT_TRUE(std::adjacent_find(sortedAfter.begin(), sortedAfter.end()) == sortedAfter.end());
    // Slot order within the lowest block, as a fresh block hands them out.
    EXPECT_EQ(static_cast<char*>(after[1]), static_cast<char*>(after[0]) + 16);

    pool.Clear();
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(pool.Available(), 0);
    EXPECT_NE(pool.Allocate(), nullptr);
}

TEST(PolyItemPoolTest, ReserveKeepsAllocationInTheCurrentBlock)
{
    PolyItemPool pool(16, 64);
    char* a = static_cast<char*>(pool.Allocate());
    ASSERT_TRUE(pool.Reserve(10));
    EXPECT_GE(pool.Available(), 10);
    EXPECT_EQ(pool.Allocate(), a + 16);
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(pool.Allocate(), nullptr);
}

} // namespace
