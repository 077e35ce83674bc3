/*
 * Checks FbxWeightedMapping, a two-sided table of weighted relations in which a relation added
 * between a source (side 0) and a destination (side 1) can be read from either side. The tests add
 * relations, then compare both sides after adding, normalizing, copying and freeing. Several use
 * element counts in the tens of millions with only a few relations, so they also depend on storage
 * that follows the relations held and not the counts claimed.
 */
#include "geometry/conversion/weighted_mapping.h"

#include <vector>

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
    // Side 0 has one element and side 1 has three, so source 1 here and destination 3 on the next
    // line are each one past the end and are refused with -1.
    EXPECT_EQ(m.Add(1, 0, 1.0), -1);
    EXPECT_EQ(m.Add(0, 3, 1.0), -1);
    EXPECT_EQ(m.GetRelation(0, 0, 5), nullptr);
}

TEST(WeightedMappingTest, NormalizeRewritesMirrors)
{
    // Weights are divided by their sum: 1 and 3 give 1/4 and 3/4. With 2 and -2 the plain sum is
    // 0, and the weights become 0 instead of being divided by it. In absolute mode the sum is 4
    // and both weights come out as 0.5, so the sign is lost.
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
    // The target may have more elements than the source, 3 against 2 here. Its own relations are
    // replaced, not merged: the 1 to 1 link added above is gone afterwards.
    ASSERT_TRUE(to.CopyRelations(from));
    ASSERT_EQ(to.GetRelationCount(0, 1), 1);
    EXPECT_EQ(to.GetRelation(0, 1, 0)->index, 0);
    EXPECT_EQ(to.GetRelationCount(1, 1), 0);
    ASSERT_TRUE(small.Init(1, 2));
    EXPECT_FALSE(small.CopyRelations(from));
    EXPECT_FALSE(small.Init(-1, 2));
    // The failed Init leaves the mapping empty, not with the one element it had before.
    EXPECT_EQ(small.GetElementCount(0), 0);
}

// Element counts cost nothing until relations are added: a mapping may claim tens of millions of
// elements and hold a few, at either end of its range, and still answer for each of them.
TEST(WeightedMappingTest, HugeCountsHoldOnlyWhatIsAdded)
{
    constexpr int32_t kHuge = 67108863;
    FbxWeightedMapping m;
    ASSERT_TRUE(m.Init(kHuge, kHuge));
    EXPECT_EQ(m.GetElementCount(0), kHuge);
    EXPECT_EQ(m.GetElementCount(1), kHuge);
    const struct {
        int32_t i, j;
        double w;
    } adds[] = {{kHuge - 1, 0, 0.5}, {0, kHuge - 1, 0.25}, {kHuge - 1, kHuge - 1, 0.25}, {4095, 40000000, 2.0}};
    for (const auto& a : adds)
        EXPECT_GE(m.Add(a.i, a.j, a.w), 0);
    EXPECT_EQ(m.Add(kHuge, 0, 1.0), -1);
    EXPECT_EQ(m.GetRelationCount(0, kHuge - 1), 2);
    EXPECT_EQ(m.GetRelationCount(1, kHuge - 1), 2);
    EXPECT_EQ(m.GetRelationCount(0, 1), 0);
    EXPECT_EQ(m.GetRelationCount(1, 40000000), 1);
    EXPECT_EQ(m.GetRelation(1, 40000000, 0)->index, 4095);
    EXPECT_EQ(m.GetRelation(1, 0, 0)->index, kHuge - 1);
    EXPECT_EQ(m.GetWeightSum(0, kHuge - 1, false), 0.75);
    m.Normalize(0, false);
    // The last source holds 0.5 and 0.25, so its sum is 0.75 and both of its weights are divided
    // by that.
    EXPECT_DOUBLE_EQ(m.GetRelation(1, 0, 0)->weight, 0.5 / 0.75);
    EXPECT_DOUBLE_EQ(m.GetRelation(1, kHuge - 1, 0)->weight, 1.0); // from source 0 alone
    EXPECT_DOUBLE_EQ(m.GetRelation(1, kHuge - 1, 1)->weight, 0.25 / 0.75);

    FbxWeightedMapping copy;
    ASSERT_TRUE(copy.Init(kHuge, kHuge));
    ASSERT_TRUE(copy.Add(7, 7, 1.0) >= 0);
    ASSERT_TRUE(copy.CopyRelations(m));
    EXPECT_EQ(copy.GetRelationCount(0, 7), 0); // replaced by m's empty list
    EXPECT_EQ(copy.GetRelationCount(1, 7), 0);
    ASSERT_EQ(copy.GetRelationCount(0, kHuge - 1), 2);
    EXPECT_EQ(copy.GetRelation(0, kHuge - 1, 1)->index, kHuge - 1);
    // Source 4095 has this one relation, so normalizing m turned its 2.0 into 1.0 before the copy
    // was made.
    EXPECT_EQ(copy.GetRelation(1, 40000000, 0)->weight, 1.0);
}

// The walk over related elements visits the low array and the map beyond it, in element order,
// and passes over elements whose list is empty.
TEST(WeightedMappingTest, NextRelatedElementWalksOnlyWhatHoldsRelations)
{
    constexpr int32_t kHuge = 67108863;
    FbxWeightedMapping m;
    ASSERT_TRUE(m.Init(kHuge, 10));
    for (int32_t i : {kHuge - 1, 9, 40000000, 0})
        ASSERT_GE(m.Add(i, 3, 1.0), 0);
    FbxWeightedMapping emptied;
    ASSERT_TRUE(emptied.Init(kHuge, 10));
    ASSERT_GE(emptied.Add(5, 1, 1.0), 0);
    ASSERT_GE(emptied.Add(50000000, 1, 1.0), 0);
    ASSERT_TRUE(emptied.CopyRelations(m)); // 5 and 50000000 keep empty lists

    for (const FbxWeightedMapping* mapping : {&m, &emptied}) {
        std::vector<int32_t> walked;
        // The size limit ends the loop if the walk should ever repeat itself, so a broken walk
        // fails the comparison below instead of hanging.
        for (int32_t e = mapping->NextRelatedElement(0, -1); e >= 0 && walked.size() < 10;
             e = mapping->NextRelatedElement(0, e))
            walked.push_back(e);
        EXPECT_EQ(walked, (std::vector<int32_t>{0, 9, 40000000, kHuge - 1}));
        EXPECT_EQ(mapping->NextRelatedElement(1, -1), 3);
        EXPECT_EQ(mapping->NextRelatedElement(1, 3), -1);
    }
    // Steps from a low element straight to the next one that holds relations, over the millions
    // between.
    EXPECT_EQ(m.NextRelatedElement(0, 9), 40000000);
    EXPECT_EQ(m.NextRelatedElement(0, kHuge - 1), -1);
    EXPECT_EQ(m.NextRelatedElement(0, 2147483647), -1);
    // A start below zero means from the beginning, so -5 acts like -1.
    EXPECT_EQ(m.NextRelatedElement(0, -5), 0);
    EXPECT_EQ(m.NextRelatedElement(2, -1), -1);
    EXPECT_EQ(m.NextRelatedElement(-1, -1), -1);
    FbxWeightedMapping none;
    EXPECT_EQ(none.NextRelatedElement(0, -1), -1);
}

// An element first held apart from the low ones keeps its relations when the low ones grow
// past it.
TEST(WeightedMappingTest, ElementsKeepTheirRelationsAsTheMappingGrows)
{
    FbxWeightedMapping m;
    ASSERT_TRUE(m.Init(10000, 10000));
    ASSERT_GE(m.Add(4500, 9999, 0.5), 0);
    for (int32_t e = 0; e <= 200; ++e)
        ASSERT_GE(m.Add(e, e, 1.0), 0);
    ASSERT_GE(m.Add(4600, 4500, 0.125), 0);
    ASSERT_GE(m.Add(4500, 1, 0.75), 0);
    ASSERT_EQ(m.GetRelationCount(0, 4500), 2);
    EXPECT_EQ(m.GetRelation(0, 4500, 0)->index, 9999);
    EXPECT_EQ(m.GetRelation(0, 4500, 1)->index, 1);
    // Destination 1 first got a relation from source 1 in the loop and then one from 4500, which
    // therefore sits at position 1.
    EXPECT_EQ(m.FindRelation(1, 1, 4500), 1);
    EXPECT_EQ(m.GetRelation(1, 4500, 0)->weight, 0.125);
    for (int32_t e = 0; e <= 200; ++e)
        EXPECT_EQ(m.GetRelation(0, e, 0)->index, e) << e;
    m.FreeSide(0);
    EXPECT_EQ(m.GetElementCount(0), 0);
    EXPECT_EQ(m.GetRelationCount(0, 4500), 0);
    // Freeing side 0 leaves side 1 as it was: destination 4500 still lists its relation from
    // source 4600.
    EXPECT_EQ(m.GetRelationCount(1, 4500), 1);
}

} // namespace
