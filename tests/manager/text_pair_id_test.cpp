/*
 * Checks that a pair of texts gets a number on first request and the same number again later, both
 * in a table of its own and through the process-wide identifiers.
 */
#include "manager/text_pair_id.h"

#include <gtest/gtest.h>

namespace {

TEST(TextPairIdTest, NumbersPairsInTheOrderFirstAskedFor)
{
    TextPairIdTable table;
    EXPECT_EQ(table.Get("UVChannel_1", "UVMapName"), 1);
    EXPECT_EQ(table.Get("UVChannel_2", "UVMapName"), 2);
    EXPECT_EQ(table.Get("UVChannel_1", "UVMapName"), 1);
    // The repeated request used up no number.
    EXPECT_EQ(table.GetNextId(), 3);
    EXPECT_EQ(table.GetCount(), 2);

    // Order within a pair and letter case both count.
    EXPECT_EQ(table.Get("a", "b"), 3);
    EXPECT_EQ(table.Get("b", "a"), 4);
    EXPECT_EQ(table.Get("A", "b"), 5);
    EXPECT_EQ(table.Get("a", "b"), 3);
    // Null reads as "".
    EXPECT_EQ(table.Get(nullptr, nullptr), 6);
    EXPECT_EQ(table.Get("", ""), 6);

    // Numbers are never handed out twice.
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    // Clearing removes the pairs but keeps the counter, so a known pair now gets 7 instead of 3.
    EXPECT_EQ(table.Get("a", "b"), 7);
}

TEST(TextPairIdTest, ProcessWideIdentifiers)
{
    const FbxTextPairId first = FbxTextPairId::Get("UVChannel_7", "UVMapName");
    const FbxTextPairId second = FbxTextPairId::Get("UVChannel_8", "UVMapName");
    EXPECT_GT(first.Value(), 0);
    // Compared with the first value, not a fixed number, because other code in the process may
    // already have taken some.
    EXPECT_EQ(second.Value(), first.Value() + 1);
    EXPECT_EQ(FbxTextPairId::Get("UVChannel_7", "UVMapName"), first);
    EXPECT_NE(first, second);
    EXPECT_EQ(FbxTextPairId(first.Value()), first);
}

} // namespace
