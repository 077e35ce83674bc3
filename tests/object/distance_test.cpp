/*
 * Checks a length made of a float and a unit: finding the unit by name, converting to inches or
 * another unit, and comparing. The number is kept as given and converted only on request. A name
 * that is unknown or null quietly becomes centimetres, so a caller cannot tell that case from a
 * real "cm".
 */
#include "object/distance.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(DistanceTest, DefaultIsZeroCentimetres)
{
    const FbxDistance d;
    EXPECT_EQ(d.GetValue(), 0.0f);
    EXPECT_STREQ(d.GetUnitName(), "cm");
    EXPECT_TRUE(d.GetUnit().Equals(PredefinedUnit(FbxPredefinedUnit::Centimetre)));
}

TEST(DistanceTest, UnitNamesIgnoreCase)
{
    struct Case {
        const char* name;
        const char* unit;
    };
    // Apart from case, a name must match a table entry whole. Plurals are entries of their own and
    // no ending is stripped, so "inches" is found and "inchs" is not.
    const Case cases[] = {
        {"mm", "mm"},          {"Millimetres", "mm"}, {"CENTIMETER", "cm"}, {"dm", "dm"},
        {"decimetres", "dm"},  {"M", "m"},            {"metres", "m"},      {"Kilometer", "km"},
        {"INCHES", "in"},      {"\"", "in"},          {"inch", "in"},       {"'", "ft"},
        {"Feet", "ft"},        {"foot", "ft"},        {"YD", "yd"},         {"yards", "yd"},
        {"mi", "mi"},          {"Miles", "mi"},
        // Not in the table: centimetres.
        {"inchs", "cm"},       {"mm.", "cm"},         {"foots", "cm"},      {"", "cm"},
        {"parsec", "cm"},      {nullptr, "cm"},
    };
    for (const Case& c : cases) {
        const FbxDistance d = FbxDistance::FromUnitName(3.0f, c.name);
        EXPECT_EQ(d.GetValue(), 3.0f);
        EXPECT_STREQ(d.GetUnitName(), c.unit) << (c.name ? c.name : "(null)");
    }
}

TEST(DistanceTest, InternalValueIsInInches)
{
    // These comparisons are exact, so the result must land on the very float: 30.48 / 2.54 gives
    // 12.
    EXPECT_EQ(FbxDistance::FromUnitName(2.54f, "cm").GetInternalValue(), 1.0f);
    EXPECT_EQ(FbxDistance::FromUnitName(1.0f, "ft").GetInternalValue(), 12.0f);
    EXPECT_EQ(FbxDistance::FromUnitName(30.48f, "cm").GetInternalValue(), 12.0f);
    EXPECT_EQ(FbxDistance::FromUnitName(2.0f, "m").GetValueIn(PredefinedUnit(FbxPredefinedUnit::Centimetre)), 200.0f);
    EXPECT_EQ(FbxDistance::FromUnitName(1.0f, "mi").GetValueIn(PredefinedUnit(FbxPredefinedUnit::Yard)), 1760.0f);
}

TEST(DistanceTest, EqualityNeedsSameValueAndUnit)
{
    // Equality does not convert: 1 m and 100 cm are the same length but unequal. Units themselves
    // match within a small tolerance, here 0.0000005, and both of their numbers count.
    EXPECT_NE(FbxDistance::FromUnitName(1.0f, "m"), FbxDistance::FromUnitName(100.0f, "cm"));
    EXPECT_EQ(FbxDistance::FromUnitName(1.0f, "m"), FbxDistance(1.0f, FbxUnit{100.0000005, 1.0}));
    EXPECT_NE(FbxDistance::FromUnitName(1.0f, "m"), FbxDistance(1.0f, FbxUnit{100.0, 2.0}));
    const FbxDistance nan(std::numeric_limits<float>::quiet_NaN(), FbxUnit());
    EXPECT_NE(nan, nan);
    const FbxDistance custom(1.0f, FbxUnit{3.0, 1.0});
    EXPECT_STREQ(custom.GetUnitName(), "custom unit");
}

} // namespace
