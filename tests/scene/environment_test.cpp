/*
 * Checks that an environment provides lighting only when it has a boolean property named
 * ProvidesLighting and that property is true.
 */
#include "scene/environment.h"

#include "manager/manager.h"
#include "object/property_type.h"

#include <gtest/gtest.h>

namespace {

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(EnvironmentTest, EnvironmentLightsOnlyWithItsProperty)
{
    FbxEnvironment* environment = FbxEnvironment::Create(manager_, "env");
    ASSERT_NE(environment, nullptr);
    EXPECT_FALSE(environment->ProvidesLighting());
    FbxPropertyRef lighting = FbxPropertyRef::CreateOnObject(
        environment, FbxBuiltinDataType(FbxDataTypeIndex::Bool), "ProvidesLighting");
    ASSERT_TRUE(lighting.IsValid());
    // Having the property is not enough: it starts out as false, so the answer changes only once
    // SetBool stores true.
    EXPECT_FALSE(environment->ProvidesLighting());
    lighting.SetBool(true);
    EXPECT_TRUE(environment->ProvidesLighting());
}

} // namespace
