/*
 * Pins the starting values of a null attribute and what Copy and Reset do to its size and look.
 * The fixture makes a fresh manager for each test, the objects are created in it, and destroying
 * the manager in TearDown is the sole clean-up.
 */
#include "scene/node/null.h"

#include "manager/manager.h"

#include <gtest/gtest.h>

namespace {

class NullTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(NullTest, NewNullIsACrossOfSizeHundred)
{
    FbxNull* null = FbxNull::Create(manager_, "n");
    ASSERT_NE(null, nullptr);
    EXPECT_DOUBLE_EQ(null->size.Get(), 100.0);
    EXPECT_EQ(null->look.Get(), FbxNull::eCross);
    ASSERT_EQ(null->look.GetEnumCount(), 2);
    EXPECT_STREQ(null->look.GetEnumValue(0), "None");
    EXPECT_STREQ(null->look.GetEnumValue(1), "Cross");
}

TEST_F(NullTest, CopyTakesValuesOfTheSameClassOnly)
{
    FbxNull* source = FbxNull::Create(manager_, "source");
    FbxNull* target = FbxNull::Create(manager_, "target");
    FbxNodeAttribute* other = FbxNodeAttribute::Create(manager_, "other");
    ASSERT_TRUE(source && target && other);
    source->size.Set(7.0);
    source->look.Set(FbxNull::eNone);
    target->Copy(*source);
    EXPECT_DOUBLE_EQ(target->size.Get(), 7.0);
    EXPECT_EQ(target->look.Get(), FbxNull::eNone);

    target->size.Set(3.0);
    // The argument is a plain FbxNodeAttribute, so nothing may change: size stays 3.0, which
    // differs from both the 7.0 copied before and the default 100.0.
    target->Copy(*other);
    EXPECT_DOUBLE_EQ(target->size.Get(), 3.0);
    target->Reset();
    EXPECT_DOUBLE_EQ(target->size.Get(), 100.0);
    EXPECT_EQ(target->look.Get(), FbxNull::eCross);
}

} // namespace
