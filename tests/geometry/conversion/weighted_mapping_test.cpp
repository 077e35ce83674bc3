#include "geometry/conversion/weighted_mapping.h"

#include <gtest/gtest.h>

namespace {

TEST(WeightedMappingTest, AddKeepsBothSidesMirrored)
{
    FbxWeightedMapping m;
    ASSERT_TRUE(m.Init(1, 3));
    EXPECT_EQ(m.Add(0, 2, 0.5), 0);
    EXPECT_EQ(m.Add(0, 2, 0.25), 1); // duplicates are kept
    EXPECT_EQ(m.GetRelationCount(0, 0), 2);
    EXPECT_EQ(m.GetRelationCount(1, 0), 0);
    EXPECT_EQ(m.GetRelationCount(1, 1), 0);
    ASSERT_EQ(m.GetRelationCount(1, 2), 2);
    EXPECT_EQ(m.GetRelation(1, 2, 0)->index, 0);
    EXPECT_EQ(m.GetRelation(0, 0, 0)->weight, 0.5);
    EXPECT_EQ(m.FindRelation(0, 0, 2), 0);
    EXPECT_EQ(m.FindRelation(0, 0, 1), -1);
    EXPECT_EQ(m.GetWeightSum(0, 0, false), 0.75);
    EXPECT_EQ(m.Add(1, 0, 1.0), -1);
    EXPECT_EQ(m.Add(0, 3, 1.0), -1);
    EXPECT_EQ(m.GetRelation(0, 0, 5), nullptr);
}

TEST(WeightedMappingTest, NormalizeRewritesMirrors)
{
    const struct {
        double w0, w1;
        bool absolute;
        double expect0, expect1;
    } cases[] = {
        {1, 3, false, 0.25, 0.75},
        {2, -2, false, 0, 0},
        {2, -2, true, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        FbxWeightedMapping m;
        ASSERT_TRUE(m.Init(1, 2));
        m.Add(0, 0, c.w0);
        m.Add(0, 1, c.w1);
        m.Normalize(0, c.absolute);
        EXPECT_DOUBLE_EQ(m.GetRelation(0, 0, 0)->weight, c.expect0);
        EXPECT_DOUBLE_EQ(m.GetRelation(0, 0, 1)->weight, c.expect1);
        EXPECT_DOUBLE_EQ(m.GetRelation(1, 0, 0)->weight, c.expect0);
        EXPECT_DOUBLE_EQ(m.GetRelation(1, 1, 0)->weight, c.expect1);
    }
}

TEST(WeightedMappingTest, CopyRelationsNeedsRoom)
{
    FbxWeightedMapping from, to, small;
    ASSERT_TRUE(from.Init(2, 2));
    from.Add(1, 0, 0.5);
    ASSERT_TRUE(to.Init(3, 2));
    to.Add(1, 1, 9.0);
    ASSERT_TRUE(to.CopyRelations(from));
    ASSERT_EQ(to.GetRelationCount(0, 1), 1);
    EXPECT_EQ(to.GetRelation(0, 1, 0)->index, 0);
    EXPECT_EQ(to.GetRelationCount(1, 1), 0);
    ASSERT_TRUE(small.Init(1, 2));
    EXPECT_FALSE(small.CopyRelations(from));
    EXPECT_FALSE(small.Init(-1, 2));
    EXPECT_EQ(small.GetElementCount(0), 0);
}

} // namespace
