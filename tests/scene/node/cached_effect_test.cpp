/*
 * Checks that an effect's reported type name follows its savable flag, and that it holds one cache
 * at a time, with the category set beside it and both carried over by Copy. Both tests create
 * their objects from the manager that the fixture opens beforehand and destroys afterwards.
 */
#include "scene/node/cached_effect.h"

#include "cache/cache.h"
#include "foundation/text_list.h"
#include "manager/manager.h"

#include <gtest/gtest.h>

namespace {

class CachedEffectTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(CachedEffectTest, NamesFollowTheSavableFlag)
{
    FbxCachedEffect* effect = FbxCachedEffect::Create(manager_, "e");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetCategory(), FbxCachedEffect::eGeneric);
    EXPECT_STREQ(effect->GetFbxSubTypeName(), "CachedEffect");
    effect->SetFlags(FbxObjectFlagSavable, false);
    EXPECT_STREQ(effect->GetFbxSubTypeName(), "Null");
    // The flag list must give the same name. The caller hands the list back through
    // FbxFreeTypeFlags once its text has been read.
    FbxTextList* flags = effect->GetTypeFlags();
    ASSERT_NE(flags, nullptr);
    FbxText joined;
    flags->GetText(joined);
    EXPECT_STREQ(joined.CStr(), "Null");
    FbxFreeTypeFlags(flags);
}

TEST_F(CachedEffectTest, SetCacheKeepsOnlyTheLastCache)
{
    FbxCachedEffect* effect = FbxCachedEffect::Create(manager_, "e");
    FbxCache* first = FbxCache::Create(manager_, "first");
    FbxCache* second = FbxCache::Create(manager_, "second");
    ASSERT_TRUE(effect && first && second);
    EXPECT_EQ(effect->GetCache(), nullptr);
    EXPECT_TRUE(effect->SetCache(first, FbxCachedEffect::eHair));
    EXPECT_TRUE(effect->SetCache(second, FbxCachedEffect::eFluids));
    EXPECT_EQ(effect->GetCache(), second);
    // GetCache returning the second cache does not show whether the first is still linked, so the
    // link is checked on its own.
    EXPECT_FALSE(effect->RootProperty().IsLinkedSource(first));
    EXPECT_EQ(effect->GetCategory(), FbxCachedEffect::eFluids);

    FbxCachedEffect* copy = FbxCachedEffect::Create(manager_, "copy");
    ASSERT_NE(copy, nullptr);
    copy->Copy(*effect);
    EXPECT_EQ(copy->GetCache(), second);
    EXPECT_EQ(copy->GetCategory(), FbxCachedEffect::eFluids);
}

} // namespace
