#pragma once
// A manager per test and the property-table check every shading class test runs.

#include "manager/manager.h"
#include "object/object.h"
#include "object/property_table.h"

#include <gtest/gtest.h>

#include <string>

class ShadingTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

// One row of a class's property table, as the files' templates list it.
struct PropertyRowCase {
    const char* name;
    const char* typeName;
    bool animatable;
    int32_t components; // 0: text (in text), 1: one number, 3: three numbers
    double value[3];
    const char* text;
};

// Every row exists with its type, flags and default, and ids follow the rows' order.
inline void ExpectPropertyRows(const FbxObject* object, const PropertyRowCase* rows, size_t count)
{
    int32_t previousId = 0;
    for (size_t i = 0; i < count; ++i) {
        const PropertyRowCase& row = rows[i];
        SCOPED_TRACE(row.name);
        FbxPropertyRef property = object->FindProperty(row.name);
        ASSERT_TRUE(property.IsValid());
        EXPECT_GT(property.GetId(), previousId);
        previousId = property.GetId();
        EXPECT_STREQ(property.GetDataType().GetName(), row.typeName);
        EXPECT_EQ(property.GetFlags() & (FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable),
                  FbxPropertyFlags::FlagClassDefined | (row.animatable ? FbxPropertyFlags::FlagAnimatable : 0u));
        if (row.components == 0) {
            EXPECT_STREQ(property.GetString().CStr(), row.text);
        } else if (row.components == 1) {
            EXPECT_EQ(property.GetDouble(), row.value[0]);
        } else {
            FbxDouble3 value = property.GetVector3();
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(value[c], row.value[c]);
        }
    }
}
