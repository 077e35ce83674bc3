/*
 * Checks that a take record behaves as a value: it starts in a known state, returns to it, and can
 * be copied and assigned without sharing data. One helper builds a filled record and two others
 * compare a record with the filled or the initial state. A new field has to be added to all three,
 * or a copy that drops it would pass unnoticed.
 */
#include "io/take_record.h"

#include <gtest/gtest.h>

namespace {

// Every field gets a value that differs from its initial one, so a field that is skipped by a
// copy, or left alone by Init, shows up in the comparisons.
FbxTakeRecord Filled()
{
    FbxTakeRecord record;
    record.name = "Take 001";
    record.importName = "Take 001";
    record.description = "walk cycle";
    record.selected = false;
    record.localTimeSpan = FbxTimeRange(FbxTimeValue(10), FbxTimeValue(20));
    record.referenceTimeSpan = FbxTimeRange(FbxTimeValue(-5), FbxTimeValue(50));
    // Needs more than 32 bits: cut down to 32 it would become 0.
    record.extraValue64 = 1LL << 40;
    record.extraValue32 = 7;
    const char* names[] = {"a", "b", "c"};
    // Makes the pairs (a, 0), (b, 10) and (c, 20). EXPECT is used because ASSERT works only in
    // functions that return void.
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(record.pairs.Add(FbxTakeRecordPair{names[i], i * 10}), 0);
    record.currentPair = 2;
    return record;
}

void ExpectInitial(const FbxTakeRecord& record)
{
    EXPECT_TRUE(record.name.IsEmpty());
    EXPECT_TRUE(record.importName.IsEmpty());
    EXPECT_TRUE(record.description.IsEmpty());
    EXPECT_TRUE(record.selected);
    EXPECT_EQ(record.localTimeSpan, FbxTimeRange(FbxTimeValue(0), FbxTimeValue(0)));
    EXPECT_EQ(record.referenceTimeSpan, FbxTimeRange(FbxTimeValue(0), FbxTimeValue(0)));
    EXPECT_EQ(record.extraValue64, 0);
    // Not every initial value is zero: this one is 1, selected is true and currentPair is -1, so
    // clearing the memory would not be enough.
    EXPECT_EQ(record.extraValue32, 1);
    EXPECT_EQ(record.pairs.GetCount(), 0);
    EXPECT_EQ(record.currentPair, -1);
}

void ExpectSameAsFilled(const FbxTakeRecord& record)
{
    EXPECT_STREQ(record.name.CStr(), "Take 001");
    EXPECT_STREQ(record.importName.CStr(), "Take 001");
    EXPECT_STREQ(record.description.CStr(), "walk cycle");
    EXPECT_FALSE(record.selected);
    EXPECT_EQ(record.localTimeSpan, FbxTimeRange(FbxTimeValue(10), FbxTimeValue(20)));
    EXPECT_EQ(record.referenceTimeSpan, FbxTimeRange(FbxTimeValue(-5), FbxTimeValue(50)));
    EXPECT_EQ(record.extraValue64, 1LL << 40);
    EXPECT_EQ(record.extraValue32, 7);
    // The count must hold before the list is indexed. A failure here leaves only this helper, not
    // the calling test.
    ASSERT_EQ(record.pairs.GetCount(), 3);
    EXPECT_STREQ(record.pairs[0].name.CStr(), "a");
    EXPECT_EQ(record.pairs[2].value, 20);
    EXPECT_EQ(record.currentPair, 2);
}

TEST(TakeRecordTest, FreshAndReinitialisedRecordsHoldTheInitialValues)
{
    FbxTakeRecord fresh;
    ExpectInitial(fresh);
    FbxTakeRecord filled = Filled();
    filled.Init();
    ExpectInitial(filled);
}

TEST(TakeRecordTest, CopyIsIndependentAndSelfAssignmentKeepsTheRecord)
{
    FbxTakeRecord source = Filled();
    FbxTakeRecord copy(source);
    ExpectSameAsFilled(copy);
    // Changes an element inside the list as well as a plain field, which would reach the source if
    // the two records shared their pairs.
    copy.pairs[0].name = "changed";
    copy.name = "other";
    EXPECT_STREQ(source.pairs[0].name.CStr(), "a");
    EXPECT_STREQ(source.name.CStr(), "Take 001");

    FbxTakeRecord assigned;
    EXPECT_TRUE(assigned.Assign(source));
    ExpectSameAsFilled(assigned);

    // Assignment over a record with more pairs replaces its list.
    FbxTakeRecord bigger = Filled();
    // The target now has four pairs. Appending would give 7 and replacing gives 3.
    bigger.pairs.Add(FbxTakeRecordPair{"d", 40});
    bigger = source;
    EXPECT_EQ(bigger.pairs.GetCount(), 3);

    // A second name for the same object. An assignment that cleared its target before copying
    // would lose everything here.
    FbxTakeRecord& alias = source;
    EXPECT_TRUE(source.Assign(alias));
    source = alias;
    ExpectSameAsFilled(source);

    source.Destroy();
    EXPECT_TRUE(source.name.IsEmpty());
    EXPECT_EQ(source.pairs.GetCount(), 0);
}

} // namespace
