/*
 * Checks a bit set that grows when bits are written, how that growth is rounded, and the search
 * for set bits in both directions.
 */
#include "geometry/conversion/bit_set.h"

#include <gtest/gtest.h>

namespace {

TEST(BitSetTest, GrowsAsBitsAreTouched)
{
    BitSet set(8);
    EXPECT_EQ(set.GetByteCount(), 4);
    set.Set(100);
    // Bit 100 lies in byte 12, so 13 bytes are needed and 14 are held. Reading bit 200 below must
    // not grow the set.
    EXPECT_EQ(set.GetByteCount(), 14);
    EXPECT_TRUE(set.Test(100));
    EXPECT_FALSE(set.Test(200));
    EXPECT_EQ(set.GetByteCount(), 14);

    BitSet cleared(8);
    cleared.Reset(60);
    // Clearing bit 60 grows the set to reach byte 7, yet leaves no bit set.
    EXPECT_EQ(cleared.GetByteCount(), 8);
    EXPECT_EQ(cleared.First(), BitSet::kNone);
}

TEST(BitSetTest, GrowthRounding)
{
    const struct {
        int32_t k;
        int32_t bytes;
    } cases[] = {{1, 4}, {5, 6}, {6, 8}, {7, 10}, {9, 10}, {12, 12}};
    for (const auto& c : cases) {
        BitSet set;
        ASSERT_TRUE(set.Grow(c.k));
        EXPECT_EQ(set.GetByteCount(), c.bytes) << c.k;
    }
}

TEST(BitSetTest, SearchesInBothDirections)
{
    BitSet set(64);
    for (uint32_t i : {3u, 17u, 40u})
        set.Set(i);
    EXPECT_EQ(set.First(), 3u);
    EXPECT_EQ(set.Last(), 40u);
    EXPECT_EQ(set.Next(3), 17u);
    EXPECT_EQ(set.Next(40), BitSet::kNone);
    // Feeding kNone back in gives kNone again.
    EXPECT_EQ(set.Next(BitSet::kNone), BitSet::kNone);
    EXPECT_EQ(set.Previous(40), 17u);
    EXPECT_EQ(set.Previous(3), BitSet::kNone);
    // A start past the end is allowed and finds the last set bit.
    EXPECT_EQ(set.Previous(1000), 40u);
    set.Reset(17);
    EXPECT_EQ(set.Next(3), 40u);
    set.SetAll(false);
    EXPECT_EQ(set.Last(), BitSet::kNone);
    set.SetAll(true);
    EXPECT_TRUE(set.Test(0));
    set.Release();
    EXPECT_FALSE(set.Test(0));
    EXPECT_EQ(set.First(), BitSet::kNone);
}

} // namespace
