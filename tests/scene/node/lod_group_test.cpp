/*
 * Checks the two growing lists of a level-of-detail group: thresholds and display levels. Entries
 * are child properties named Level0, Level1 and so on under a compound property, and the tests
 * compare the group's own counters and getters with those properties. A threshold is either a
 * distance or a percentage, depending on a mode flag that has to be set before entries are added.
 * Failing calls report false and must leave no entry behind.
 */
#include "scene/node/lod_group.h"

#include "manager/manager.h"

#include <gtest/gtest.h>

namespace {

class LODGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        group_ = FbxLODGroup::Create(manager_, "lod");
        ASSERT_NE(group_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }
    static FbxDistance Cm(float value) { return FbxDistance(value, FbxUnit{}); }
    // Counts by walking the siblings under the compound, so the result does not depend on the
    // counter kept by the group. This shows whether a refused call still created a property.
    int32_t ChildCount(const char* compound) const
    {
        int32_t count = 0;
        for (FbxPropertyRef c = group_->FindProperty(compound).FirstChild(); c.IsValid(); c = c.NextSibling())
            ++count;
        return count;
    }
    FbxSdkManager* manager_ = nullptr;
    FbxLODGroup* group_ = nullptr;
};

TEST_F(LODGroupTest, Defaults)
{
    EXPECT_FALSE(group_->thresholdsUsedAsPercentage.Get());
    EXPECT_FALSE(group_->minMaxDistance.Get());
    EXPECT_DOUBLE_EQ(group_->minDistance.Get(), -100.0);
    EXPECT_DOUBLE_EQ(group_->maxDistance.Get(), 100.0);
    EXPECT_FALSE(group_->worldSpace.Get());
    EXPECT_STREQ(group_->FindProperty("Thresholds").GetDataType().GetName(), "Compound");
    EXPECT_STREQ(group_->FindProperty("DisplayLevels").GetDataType().GetName(), "Compound");
    EXPECT_EQ(group_->GetNumThresholds(), 0);
    EXPECT_EQ(group_->GetNumDisplayLevels(), 0);
}

TEST_F(LODGroupTest, ThresholdsAppendOnlyAtTheEnd)
{
    for (float d : {10.0f, 20.0f, 30.0f})
        EXPECT_TRUE(group_->AddThreshold(Cm(d)));
    EXPECT_EQ(group_->GetNumThresholds(), 3);
    FbxPropertyRef level2 = group_->FindPropertyHierarchical("Thresholds|Level2");
    ASSERT_TRUE(level2.IsValid());
    EXPECT_STREQ(level2.GetDataType().GetName(), "Distance");

    // With three entries, index 5 would leave a hole and -1 is no index. Both are refused, and the
    // child count confirms that no property was made on the way.
    EXPECT_FALSE(group_->SetThreshold(5, Cm(1)));
    EXPECT_FALSE(group_->SetThreshold(-1, Cm(1)));
    EXPECT_EQ(ChildCount("Thresholds"), 3);
    EXPECT_TRUE(group_->SetThreshold(1, Cm(25)));
    EXPECT_TRUE(group_->SetThreshold(1, Cm(25))); // an equal value is no failure

    FbxDistance read;
    ASSERT_TRUE(group_->GetThreshold(1, read));
    EXPECT_FLOAT_EQ(read.GetValue(), 25.0f);
    // Index 3 equals the count, the first one past the end.
    EXPECT_FALSE(group_->GetThreshold(3, read));
    EXPECT_FALSE(group_->GetThreshold(-1, read));
    double percentage = 0;
    EXPECT_FALSE(group_->GetThresholdPercentage(0, percentage)); // distances, not percentages
}

TEST_F(LODGroupTest, PercentagesOnlyInPercentageMode)
{
    group_->thresholdsUsedAsPercentage.Set(true);
    // A distance is refused in this mode before a property is made for it, so the percentage added
    // next becomes Level0.
    EXPECT_FALSE(group_->AddThreshold(Cm(10)));
    EXPECT_EQ(ChildCount("Thresholds"), 0);
    EXPECT_TRUE(group_->AddThresholdPercentage(50.0));
    double percentage = 0;
    ASSERT_TRUE(group_->GetThresholdPercentage(0, percentage));
    EXPECT_DOUBLE_EQ(percentage, 50.0);
    FbxDistance read;
    EXPECT_FALSE(group_->GetThreshold(0, read));
    // The percentage is stored in a distance property, whose unit stays "cm" although the number
    // 50 is no length.
    EXPECT_STREQ(group_->FindPropertyHierarchical("Thresholds|Level0").GetDistance().GetUnitName(), "cm");
}

TEST_F(LODGroupTest, RemovedLevelLeavesAGapThatIsNotRefilled)
{
    for (float d : {1.0f, 2.0f, 3.0f})
        ASSERT_TRUE(group_->AddThreshold(Cm(d)));
    // Destroying the middle property does not renumber the others: the third entry is still read
    // at index 2, while index 1 can be neither read nor set again.
    ASSERT_TRUE(group_->FindPropertyHierarchical("Thresholds|Level1").Destroy());
    EXPECT_FALSE(group_->SetThreshold(1, Cm(5)));
    FbxDistance read;
    EXPECT_FALSE(group_->GetThreshold(1, read));
    EXPECT_TRUE(group_->GetThreshold(2, read));
}

TEST_F(LODGroupTest, DisplayLevels)
{
    EXPECT_TRUE(group_->AddDisplayLevel(FbxLODGroup::eShow));
    EXPECT_TRUE(group_->AddDisplayLevel(FbxLODGroup::eHide));
    EXPECT_STREQ(group_->FindPropertyHierarchical("DisplayLevels|Level1").GetDataType().GetName(), "Enum");
    int32_t value = -1;
    ASSERT_TRUE(group_->GetDisplayLevel(1, value));
    EXPECT_EQ(value, FbxLODGroup::eHide);
    // The count itself is the first invalid index, here 2.
    EXPECT_FALSE(group_->GetDisplayLevel(group_->GetNumDisplayLevels(), value));
    EXPECT_FALSE(group_->GetDisplayLevel(-1, value));
    EXPECT_FALSE(group_->SetDisplayLevel(3, 0));
}

TEST_F(LODGroupTest, CopyOwnsItsLevels)
{
    ASSERT_TRUE(group_->AddThreshold(Cm(10)));
    ASSERT_TRUE(group_->AddThreshold(Cm(20)));
    ASSERT_TRUE(group_->AddDisplayLevel(FbxLODGroup::eShow));
    FbxLODGroup* copy = FbxLODGroup::Create(manager_, "copy");
    ASSERT_NE(copy, nullptr);
    // The target starts empty, so the two thresholds counted after Copy can come from nowhere but
    // the source.
    EXPECT_EQ(copy->GetNumThresholds(), 0);
    copy->Copy(*group_);
    // The source goes away before the copy is read, so a copy that still leaned on the source's
    // properties would fail here. The member is then cleared to keep a disposed pointer from being
    // used; TearDown needs just the manager.
    group_->Dispose();
    group_ = nullptr;
    EXPECT_EQ(copy->GetNumThresholds(), 2);
    FbxDistance read;
    ASSERT_TRUE(copy->GetThreshold(1, read));
    EXPECT_FLOAT_EQ(read.GetValue(), 20.0f);
    // Adding goes on at the copied count, so this entry takes index 2 instead of overwriting a
    // copied one.
    EXPECT_TRUE(copy->AddThreshold(Cm(30)));
    EXPECT_EQ(copy->GetNumThresholds(), 3);
    EXPECT_EQ(copy->GetNumDisplayLevels(), 1);
}

} // namespace
