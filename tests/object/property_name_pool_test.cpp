/*
 * Pins down how the shared name pool turns texts into handles: equal texts get one handle,
 * look-ups add nothing, and handles survive growth of the table. The pool is static state, so the
 * fixture creates it before a test and destroys it afterwards, and a test may repeat either call
 * in between.
 */
#include "object/property_name_pool.h"

#include <gtest/gtest.h>

namespace {

class PropertyNamePoolTest : public ::testing::Test {
protected:
    void SetUp() override { FbxPropertyNamePool::Create(); }
    void TearDown() override { FbxPropertyNamePool::Destroy(); }
};

TEST_F(PropertyNamePoolTest, InterningGivesOneHandlePerText)
{
    FbxPooledName a = FbxPropertyNamePool::Intern("Lcl Translation");
    FbxPooledName b = FbxPropertyNamePool::Intern("Lcl Translation");
    FbxPooledName c = FbxPropertyNamePool::Intern("lcl translation");
    EXPECT_FALSE(a.IsNull());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_STREQ(a.CStr(), "Lcl Translation");
    // The lower-case form links both spellings.
    EXPECT_EQ(a.Folded(), c);
    // A lower-case text is its own folded form, so folding twice gives the same handle.
    EXPECT_EQ(c.Folded(), c);
    EXPECT_EQ(FbxPropertyNamePool::FindFolded("LCL TRANSLATION"), c);
}

TEST_F(PropertyNamePoolTest, EmptyNullAndMissingTexts)
{
    FbxPooledName empty = FbxPropertyNamePool::Intern("");
    EXPECT_FALSE(empty.IsNull());
    // Intern reads null as the empty text; InternOrNull keeps null apart.
    EXPECT_EQ(FbxPropertyNamePool::Intern(nullptr), empty);
    EXPECT_TRUE(FbxPropertyNamePool::InternOrNull(nullptr).IsNull());
    EXPECT_EQ(FbxPropertyNamePool::InternOrNull(""), empty);
    // Look-ups never add texts.
    int32_t before = FbxPropertyNamePool::Count();
    EXPECT_TRUE(FbxPropertyNamePool::Find("NeverPooled").IsNull());
    EXPECT_TRUE(FbxPropertyNamePool::FindFolded("NeverPooled").IsNull());
    EXPECT_EQ(FbxPropertyNamePool::Count(), before);
}

TEST_F(PropertyNamePoolTest, CreateKeepsAnExistingPoolAndDestroyIsIdempotent)
{
    FbxPooledName a = FbxPropertyNamePool::Intern("Visibility");
    // A second Create must not start an empty pool, or the look-up below would miss the name.
    FbxPropertyNamePool::Create();
    EXPECT_EQ(FbxPropertyNamePool::Find("Visibility"), a);
    // Many entries: the table grows and every handle stays valid.
    for (int i = 0; i < 2000; ++i)
        FbxPropertyNamePool::Intern(("Name" + std::to_string(i)).c_str());
    EXPECT_EQ(FbxPropertyNamePool::Find("Visibility"), a);
    EXPECT_STREQ(FbxPropertyNamePool::Find("Name1234").CStr(), "Name1234");
    FbxPropertyNamePool::Destroy();
    // TearDown calls Destroy once more, so destroying an absent pool has to be harmless.
    FbxPropertyNamePool::Destroy();
    EXPECT_FALSE(FbxPropertyNamePool::Exists());
    EXPECT_TRUE(FbxPropertyNamePool::Intern("x").IsNull());
}

} // namespace
