#include "scene/unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct UnitRow {
    FbxPredefinedUnit unit;
    double scale;
    const char* shortName;
    const char* longName;
    const char* pluralName;
};

// Table order of the predefined units.
const UnitRow kUnits[] = {
    {FbxPredefinedUnit::Millimetre, 0.1, "mm", "millimeter", "Millimeters"},
    {FbxPredefinedUnit::Centimetre, 1.0, "cm", "centimeter", "Centimeters"},
    {FbxPredefinedUnit::Decimetre, 10.0, "dm", "decimeter", "Decimeters"},
    {FbxPredefinedUnit::Metre, 100.0, "m", "meter", "Meters"},
    {FbxPredefinedUnit::Kilometre, 100000.0, "km", "kilometer", "Kilometers"},
    {FbxPredefinedUnit::Inch, 2.54, "in", "inch", "Inches"},
    {FbxPredefinedUnit::Foot, 30.48, "ft", "foot", "Feet"},
    {FbxPredefinedUnit::Yard, 91.44, "yd", "yard", "Yards"},
    {FbxPredefinedUnit::Mile, 160934.4, "mi", "mile", "Miles"},
};

TEST(UnitTest, PredefinedTableAndNames)
{
    static_assert(sizeof(kUnits) / sizeof(kUnits[0]) == kPredefinedUnitCount);
    for (int i = 0; i < kPredefinedUnitCount; ++i) {
        const UnitRow& row = kUnits[i];
        SCOPED_TRACE(row.longName);
        const FbxUnit& u = kPredefinedUnits[i];
        EXPECT_EQ(&u, &PredefinedUnit(row.unit));
        EXPECT_EQ(u.ScaleFactor(), row.scale);
        EXPECT_EQ(u.Multiplier(), 1.0);
        EXPECT_STREQ(u.ScaleFactorName(true).CStr(), row.shortName);
        EXPECT_STREQ(u.ScaleFactorName(false).CStr(), row.longName);
        EXPECT_STREQ(u.ScaleFactorPluralName().CStr(), row.pluralName);
        EXPECT_STREQ(u.GetName(true), row.shortName);
    }
}

TEST(UnitTest, NamesMatchWithinTolerance)
{
    EXPECT_STREQ((FbxUnit{2.54, 1.0}).ScaleFactorName(true).CStr(), "in");
    EXPECT_STREQ((FbxUnit{2.54, 2.0}).ScaleFactorName(true).CStr(), "custom unit");
    EXPECT_STREQ((FbxUnit{2.54, 2.0}).ScaleFactorName(false).CStr(), "custom unit");
    EXPECT_STREQ((FbxUnit{100.0000005, 1.0}).ScaleFactorName(false).CStr(), "meter");
    EXPECT_STREQ((FbxUnit{3.0, 1.0}).ScaleFactorPluralName().CStr(), "Custom unit");
    EXPECT_STREQ((FbxUnit{std::nan(""), 1.0}).ScaleFactorName(true).CStr(), "custom unit");
}

TEST(UnitTest, DefaultInitAndEquality)
{
    FbxUnit u{5.0, 3.0};
    u.InitDefault();
    EXPECT_EQ(u.ScaleFactor(), 1.0);
    EXPECT_EQ(u.Multiplier(), 1.0);
    EXPECT_TRUE(FbxUnit().Equals(PredefinedUnit(FbxPredefinedUnit::Centimetre)));
    u.Init(30.48, 2.0);
    FbxUnit copy;
    copy.Copy(u);
    EXPECT_EQ(copy.ScaleFactor(), 30.48);
    EXPECT_EQ(copy.Multiplier(), 2.0);

    EXPECT_TRUE((FbxUnit{1.0, 1.0}).Equals(FbxUnit{1.0000009, 1.0}));
    EXPECT_FALSE((FbxUnit{1.0, 1.0}).Equals(FbxUnit{1.000002, 1.0}));
    EXPECT_TRUE((FbxUnit{1.0, 1.0}).NotEquals(FbxUnit{1.0, 1.000002}));
    EXPECT_FALSE((FbxUnit{std::nan(""), 1.0}).Equals(FbxUnit{std::nan(""), 1.0}));
}

TEST(UnitTest, ConversionFactors)
{
    const FbxUnit& cm = PredefinedUnit(FbxPredefinedUnit::Centimetre);
    const FbxUnit& m = PredefinedUnit(FbxPredefinedUnit::Metre);
    const FbxUnit& inch = PredefinedUnit(FbxPredefinedUnit::Inch);
    EXPECT_EQ(m.ConversionFactorTo(cm), 100.0);
    EXPECT_EQ(cm.ConversionFactorTo(m), 0.01);
    EXPECT_EQ(m.ConversionFactorFrom(cm), 0.01);
    EXPECT_DOUBLE_EQ(inch.ConversionFactorTo(cm), 2.54);
    // The multiplier takes no part.
    EXPECT_EQ((FbxUnit{100.0, 7.0}).ConversionFactorTo(cm), 100.0);
    // A tiny positive scale is lifted to 2^-52 before the division.
    EXPECT_EQ((FbxUnit{1e-300, 1.0}).ConversionFactorTo(cm), 2.220446049250313e-16);
}

TEST(UnitTest, ConversionRefusesInvalidScales)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const FbxUnit& cm = PredefinedUnit(FbxPredefinedUnit::Centimetre);
    const FbxUnit invalid[] = {{0.0, 1.0}, {-0.0, 1.0}, {-2.54, 1.0}, {kNaN, 1.0}, {kInf, 1.0}, {-kInf, 1.0}};
    for (const FbxUnit& bad : invalid) {
        SCOPED_TRACE(bad.ScaleFactor());
        EXPECT_FALSE(bad.IsValid());
        EXPECT_EQ(bad.ConversionFactorTo(cm), 1.0);
        EXPECT_EQ(cm.ConversionFactorTo(bad), 1.0);
        EXPECT_EQ(cm.ConversionFactorFrom(bad), 1.0);
    }
    EXPECT_TRUE(cm.IsValid());
    EXPECT_TRUE((FbxUnit{1e-300, 1.0}).IsValid());
}

} // namespace
