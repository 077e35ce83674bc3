/*
 * Checks the process-wide table of data types: filling it from the built-in list, finding entries
 * by name, alias or type code, adding further entries and emptying it again. The fixture makes the
 * name pool first and registers second, then undoes both in reverse, because the type names live
 * in the pool. The last test stands outside the fixture, since it runs the register and unregister
 * cycle twice itself.
 */
#include "manager/data_type_registration.h"

#include "object/property_name_pool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Registration is process-wide: each test registers and unregisters around itself. Data-type
// names live in the property-name pool, which a manager would have made first.
class DataTypeRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        FbxPropertyNamePool::Create();
        FbxRegisterDataTypes();
    }
    void TearDown() override
    {
        FbxUnregisterDataTypes();
        FbxPropertyNamePool::Destroy();
    }
};

const FbxPropertyType& Builtin(FbxDataTypeIndex index) { return FbxBuiltinDataType(index); }

TEST_F(DataTypeRegistration, RegistersTheBuiltInTableInOrderIntoTheHandles)
{
    // Fatal on a mismatch, so the loop below never asks for an index past the end of a shorter
    // table.
    ASSERT_EQ(FbxDataTypeCount(), kFbxBuiltinDataTypeCount);
    for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i) {
        const FbxPropertyType& type = FbxDataTypeAt(i);
        EXPECT_STREQ(type.GetName(), FbxBuiltinDataTypeTable[i].name);
        EXPECT_EQ(type.GetTypeCode(), FbxBuiltinDataTypeTable[i].code);
        // Ties the enum order to the table order: the handle for index i must equal the i-th
        // registered type.
        EXPECT_EQ(type, Builtin(static_cast<FbxDataTypeIndex>(i)));
    }
    EXPECT_FALSE(Builtin(FbxDataTypeIndex::Undefined).IsValid());
    EXPECT_EQ(FbxDataTypeAt(17).GetTypeCode(), FbxValueType::StringList);
    EXPECT_EQ(FbxPropertyType::FromTypeCode(FbxValueType::Bool), FbxFindDataType("Bool"));
}

TEST_F(DataTypeRegistration, LooksUpNamesWithoutCaseAndAliasesExactly)
{
    using DT = FbxDataTypeIndex;
    // Real names match in any case, aliases only as spelt: "BOOL" finds Bool, but the alias "int"
    // finds Integer while "INT" finds nothing.
    const struct {
        const char* name;
        DT expected;
    } cases[] = {
        {"Bool", DT::Bool},
        {"bool", DT::Bool},
        {"BOOL", DT::Bool},
        {"int", DT::Integer},
        {"INT", DT::Undefined},
        {"Int", DT::Undefined},
        {"integer", DT::Integer},
        {"ColorRGB", DT::Color},
        {"colorrgb", DT::Undefined},
        {"double", DT::Number},
        {"Double", DT::Undefined},
        {"KTime", DT::Time},
        {"KTimeCode", DT::TimeCode},
        {"Vector3D", DT::Vector},
        {"matrix4x4", DT::Matrix},
        {"Lcl Translation", DT::LclTranslation},
        {"Cone angle", DT::ConeAngle},
        {"Visibility Inheritance", DT::VisibilityInheritance},
        {"stringlist", DT::StringList},
        {"", DT::Undefined},
        {"NoSuchType", DT::Undefined},
    };
    // The Undefined handle is the invalid value, so a row that expects it says that the lookup
    // must fail.
    for (const auto& c : cases)
        EXPECT_EQ(FbxFindDataType(c.name), Builtin(c.expected)) << c.name;
    EXPECT_FALSE(FbxFindDataType(nullptr).IsValid());
    // An alias is only of use if the type it leads to is registered; the message names the one
    // that is not.
    for (const FbxDataTypeAlias& alias : FbxDataTypeAliasTable)
        EXPECT_TRUE(FbxFindDataType(alias.alias).IsValid()) << alias.alias;
}

TEST_F(DataTypeRegistration, ExistingNamesStayAndNewNamesJoin)
{
    // Same name in another case: a new, usable value; the table keeps the first one.
    FbxPropertyType duplicate = FbxCreateDataType("lcl translation", 14);
    ASSERT_TRUE(duplicate.IsValid());
    EXPECT_NE(duplicate, Builtin(FbxDataTypeIndex::LclTranslation));
    EXPECT_STREQ(duplicate.GetName(), "lcl translation");
    EXPECT_EQ(FbxDataTypeCount(), kFbxBuiltinDataTypeCount);
    EXPECT_EQ(FbxFindDataType("Lcl Translation"), Builtin(FbxDataTypeIndex::LclTranslation));

    FbxPropertyType fresh = FbxCreateDataType("MyType", 12);
    ASSERT_TRUE(fresh.IsValid());
    EXPECT_EQ(FbxDataTypeCount(), kFbxBuiltinDataTypeCount + 1);
    // New types go to the end, so the first one gets the index just behind the last built-in.
    EXPECT_EQ(FbxDataTypeAt(kFbxBuiltinDataTypeCount), fresh);
    EXPECT_EQ(FbxFindDataType("MYTYPE"), fresh);
    // The released values are checked by the leak sanitizer at exit.
}

TEST(DataTypeRegistrationLife, UnregisterEmptiesAndResetsHandlesThenRegistersAgain)
{
    FbxPropertyNamePool::Create();
    // The second round shows that unregistering leaves nothing behind that would stop a new
    // registration.
    for (int round = 0; round < 2; ++round) {
        FbxRegisterDataTypes();
        FbxCreateDataType("Bool", 9); // kept aside, released with the table
        EXPECT_EQ(FbxDataTypeCount(), kFbxBuiltinDataTypeCount);
        EXPECT_TRUE(FbxFindDataType("Number").IsValid());
        FbxUnregisterDataTypes();
        EXPECT_EQ(FbxDataTypeCount(), 0);
        EXPECT_FALSE(FbxFindDataType("Number").IsValid());
        // "double" is an alias of Number, so it must stop working together with the type it leads
        // to.
        EXPECT_FALSE(FbxFindDataType("double").IsValid());
        for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i)
            EXPECT_FALSE(FbxBuiltinDataType(static_cast<FbxDataTypeIndex>(i)).IsValid()) << i;
    }
    FbxPropertyNamePool::Destroy();
}

} // namespace
