/*
 * Checks the list of named counts that a reader or writer reports. The base class refuses new
 * items through AddItem, so the tests fill a small derived class and read back by index. Assign
 * works between both kinds, which lets a plain base object hold a copy.
 */
#include "io/io_statistics.h"

#include <gtest/gtest.h>

namespace {

// What a reader's statistics class does: keep every item.
class KeepingStatistics : public FbxIOStatistics {
public:
    bool AddItem(const FbxText& name, int32_t count) override { return AppendItem(name, count); }
};

TEST(IOStatisticsTest, BaseClassAcceptsNoItems)
{
    FbxIOStatistics statistics;
    EXPECT_FALSE(statistics.AddItem("Model", 3));
    EXPECT_EQ(statistics.ItemCount(), 0);
    EXPECT_EQ(statistics.TotalCount(), 0);
}

TEST(IOStatisticsTest, GetItemChecksTheIndexAndLeavesOutputsOnFailure)
{
    KeepingStatistics statistics;
    EXPECT_TRUE(statistics.AddItem("Model", 3));
    EXPECT_TRUE(statistics.AddItem("Material", 5));
    ASSERT_EQ(statistics.ItemCount(), 2);

    // Sentinel values: if a failed GetItem wrote to either output, the checks in the loop would
    // show it.
    FbxText name = "untouched";
    int32_t count = 99;
    // With two items the valid indexes are 0 and 1, so 2 is the first one past the end.
    for (int bad : {-1, 2, 1000}) {
        EXPECT_FALSE(statistics.GetItem(bad, name, count)) << bad;
        EXPECT_STREQ(name.CStr(), "untouched");
        EXPECT_EQ(count, 99);
    }
    EXPECT_TRUE(statistics.GetItem(1, name, count));
    EXPECT_STREQ(name.CStr(), "Material");
    EXPECT_EQ(count, 5);
    EXPECT_EQ(statistics.TotalCount(), 8);
}

TEST(IOStatisticsTest, AssignCopiesInOrderAndResetEmpties)
{
    KeepingStatistics source;
    const char* names[] = {"Model", "Geometry", "Texture", "Take"};
    for (int i = 0; i < 4; ++i)
        source.AddItem(names[i], i + 1);

    FbxIOStatistics copy; // a base object holds copies too
    // Holds an item beforehand, so the count of 4 further down also proves that Assign replaces
    // the old content and does not append to it.
    KeepingStatistics earlier;
    earlier.AddItem("stale", 100);
    EXPECT_TRUE(earlier.Assign(source));
    EXPECT_TRUE(copy.Assign(earlier));
    ASSERT_EQ(copy.ItemCount(), 4);
    for (int i = 0; i < 4; ++i) {
        FbxText name;
        int32_t count = 0;
        ASSERT_TRUE(copy.GetItem(i, name, count));
        EXPECT_STREQ(name.CStr(), names[i]);
        EXPECT_EQ(count, i + 1);
    }
    // The counts are 1 + 2 + 3 + 4 = 10; a surviving stale item would add 100.
    EXPECT_EQ(copy.TotalCount(), 10);

    // Assigning an object to itself must not empty the list before it is copied.
    EXPECT_TRUE(copy.Assign(copy));
    EXPECT_EQ(copy.ItemCount(), 4);

    copy.Reset();
    EXPECT_EQ(copy.ItemCount(), 0);
    EXPECT_EQ(copy.TotalCount(), 0);
    // The source keeps its items after the copy is reset, so the two do not share storage.
    EXPECT_EQ(source.ItemCount(), 4);
}

} // namespace
