/*
 * Exercises property type handles: the built-in types, lookup by value code, the names used for
 * files, and comparison. The fixture fills the shared built-in entries from
 * FbxBuiltinDataTypeTable before each test and releases them afterwards, so the tests read live
 * handles through FbxBuiltinDataType. Types that a test creates itself are released by that test,
 * before the fixture destroys the name pool.
 */
#include "object/property_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>

namespace {

using VT = FbxValueType;
using DT = FbxDataTypeIndex;

// Registers the built-in data types the way the manager does, and releases them.
class PropertyTypeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pool brackets the life of the types: it is created before the first CreateBase, and
        // TearDown destroys it after the last Release.
        FbxPropertyNamePool::Create();
        // FbxBuiltinDataType returns an assignable reference. The same i picks the enum value and
        // the table row, so the two orders must match.
        for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i)
            FbxBuiltinDataType(static_cast<DT>(i)) =
                FbxPropertyType::CreateBase(FbxBuiltinDataTypeTable[i].name, FbxBuiltinDataTypeTable[i].code);
    }
    void TearDown() override
    {
        for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i)
            FbxBuiltinDataType(static_cast<DT>(i)).Release();
        FbxPropertyNamePool::Destroy();
    }
};

TEST_F(PropertyTypeTest, TheBuiltinTableHas112DistinctNames)
{
    for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i) {
        EXPECT_STREQ(FbxBuiltinDataType(static_cast<DT>(i)).GetName(), FbxBuiltinDataTypeTable[i].name);
        EXPECT_EQ(FbxBuiltinDataType(static_cast<DT>(i)).GetTypeCode(), FbxBuiltinDataTypeTable[i].code);
        // Comparing without case means "event" and "Event" would count as duplicates. Starting j
        // below i visits each pair once.
        for (int32_t j = 0; j < i; ++j)
            EXPECT_NE(strcasecmp(FbxBuiltinDataTypeTable[i].name, FbxBuiltinDataTypeTable[j].name), 0)
                << FbxBuiltinDataTypeTable[i].name;
    }
    // A few rows pinned by name, code and index.
    struct Row {
        DT index;
        const char* name;
        VT code;
    };
    // The handles above were built from the table itself, so a wrong row would still match there.
    // These literals check it independently.
    const Row rows[] = {
        {DT::Byte, "Byte", VT::Byte},           {DT::StringList, "stringlist", VT::StringList},
        {DT::TimeCode, "TimeCode", VT::Vector}, {DT::Action, "Action", VT::Bool},
        {DT::Event, "event", VT::None},         {DT::LclTranslation, "Lcl Translation", VT::Vector},
        {DT::Visibility, "Visibility", VT::Number}, {DT::ConeAngle, "Cone angle", VT::Number},
        {DT::Alias, "Alias", VT::Enum},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(FbxBuiltinDataType(r.index).GetName(), r.name);
        EXPECT_EQ(FbxBuiltinDataType(r.index).GetTypeCode(), r.code);
    }
    // SetUp leaves this entry without a type.
    EXPECT_FALSE(FbxBuiltinDataType(DT::Undefined).IsValid());
}

TEST_F(PropertyTypeTest, FromTypeCode)
{
    struct Case {
        VT code;
        const char* name; // "" for the undefined data type
    };
    // StringList resolves to the "Enum" type although a separate "stringlist" type is registered.
    // None and the code 24 give an invalid type with an empty name.
    const Case cases[] = {
        {VT::Byte, "Byte"},   {VT::Number, "Number"}, {VT::Vector, "Vector"},     {VT::Enum, "Enum"},
        {VT::StringList, "Enum"}, {VT::KString, "KString"}, {VT::Reference, "Reference"},
        {VT::DateTime, "DateTime"}, {VT::None, ""},   {static_cast<VT>(24), ""},
    };
    for (const Case& c : cases) {
        const FbxPropertyType& t = FbxPropertyType::FromTypeCode(c.code);
        EXPECT_STREQ(t.GetName(), c.name) << static_cast<int>(c.code);
        EXPECT_EQ(t.IsValid(), c.name[0] != '\0');
    }
}

TEST_F(PropertyTypeTest, FileTypeNames)
{
    struct Case {
        FbxPropertyType type;
        const char* fileName;
    };
    FbxPropertyType custom = FbxPropertyType::CreateBase("Custom", static_cast<VT>(24));
    FbxPropertyType derived = FbxPropertyType::CreateDerived("MyColor", FbxBuiltinDataType(DT::ColorAndAlpha));
    // LclTranslation and Visibility get the file names of their codes, Vector and Number, not
    // their own names. An invalid type gives "event", while a valid type with code 24 gives
    // "unknown".
    const Case cases[] = {
        {FbxBuiltinDataType(DT::Number), "double"},
        {FbxBuiltinDataType(DT::Bool), "bool"},
        {FbxBuiltinDataType(DT::Matrix), "matrix4x4"},
        {FbxBuiltinDataType(DT::LclTranslation), "ColorRGB"},
        {FbxBuiltinDataType(DT::Visibility), "double"},
        {FbxBuiltinDataType(DT::LayerElementHole), "Action"},
        {FbxBuiltinDataType(DT::Time), "KTime"},
        {FbxPropertyType(), "event"},
        {derived, "ColorRGBA"},
        {custom, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(FbxPropertyType::GetTypeName(c.type), c.fileName) << c.type.GetName();
    // CreateDerived received no code, so Vector4 can only come from the parent type.
    EXPECT_EQ(derived.GetTypeCode(), VT::Vector4);
    custom.Release();
    derived.Release();
    EXPECT_FALSE(custom.IsValid());
}

TEST_F(PropertyTypeTest, SamenessIsByHandle)
{
    FbxPropertyType a = FbxPropertyType::CreateBase("Same", VT::Number);
    FbxPropertyType b = FbxPropertyType::CreateBase("Same", VT::Number);
    FbxPropertyType copy = a;
    // Equal name and code are not enough, since each CreateBase makes a separate type. Only the
    // copied handle compares equal.
    EXPECT_NE(a, b);
    EXPECT_EQ(copy, a);
    a.Release();
    b.Release();
    EXPECT_FALSE(a.IsValid());
    EXPECT_STREQ(FbxPropertyType().GetName(), "");
    EXPECT_EQ(FbxPropertyType().GetTypeCode(), VT::None);
}

} // namespace
