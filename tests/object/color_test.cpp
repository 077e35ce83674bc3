/*
 * Checks that FbxColor clamps components to the range 0 to 1 in its constructors and setters, and
 * compares with a small tolerance. Writing through the index skips the clamp, which makes it the
 * way to build an invalid colour here.
 */
#include "object/color.h"

#include "object/value_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void ExpectComponents(const FbxColor& c, double r, double g, double b, double a)
{
    EXPECT_EQ(c[0], r);
    EXPECT_EQ(c[1], g);
    EXPECT_EQ(c[2], b);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(a))
        EXPECT_TRUE(std::isnan(c[3]));
    else
        EXPECT_EQ(c[3], a);
}

TEST(ColorTest, DefaultIsOpaqueWhite)
{
    const FbxColor c;
    ExpectComponents(c, 1, 1, 1, 1);
    EXPECT_TRUE(c.IsValid());
}

TEST(ColorTest, EveryInputFormClampsEachComponent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FbxColor fromComponents = FbxColor::FromComponents(1.5, -2, 0.5, nan);
    // NaN passes through the clamp unchanged and makes the colour invalid.
    ExpectComponents(fromComponents, 1, 0, 0.5, nan);
    EXPECT_FALSE(fromComponents.IsValid());

    const double rgb[3] = {-0.1, 0.25, 7};
    ExpectComponents(FbxColor(rgb, 2.0), 0, 0.25, 1, 1);
    const double rgba[4] = {0.5, 1.0001, -1, 0.75};
    ExpectComponents(FbxColor(rgba), 0.5, 1, 0, 0.75);

    FbxColor c;
    c.Set(3, 0.5, -3, -1);
    ExpectComponents(c, 1, 0.5, 0, 0);
    c.SetFromRecord(FbxDouble4{{0.1, 0.2, 0.3, 9}});
    ExpectComponents(c, 0.1, 0.2, 0.3, 1);
}

TEST(ColorTest, SetFromPointKeepsAlpha)
{
    FbxColor c = FbxColor::FromComponents(0, 0, 0, 0.25);
    c.SetFromPoint(FbxDouble3{{0.5, 2, -1}});
    ExpectComponents(c, 0.5, 1, 0, 0.25);
    // An out-of-range alpha written through the index is clamped by the next setter.
    c[3] = 4;
    EXPECT_FALSE(c.IsValid());
    c.SetFromPoint(FbxDouble3{{0, 0, 0}});
    ExpectComponents(c, 0, 0, 0, 1);
}

TEST(ColorTest, EqualsWithinOneMillionth)
{
    const FbxColor a = FbxColor::FromComponents(0.5, 0.5, 0.5, 0.5);
    // A difference of 9e-7 lies inside the tolerance; 2e-6 in alpha alone is already enough to
    // differ.
    EXPECT_EQ(a, FbxColor::FromComponents(0.5 + 9e-7, 0.5, 0.5 - 9e-7, 0.5));
    EXPECT_NE(a, FbxColor::FromComponents(0.5, 0.5, 0.5, 0.5 + 2e-6));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FbxColor n = FbxColor::FromComponents(nan, 0, 0, 0);
    // A NaN component makes a colour unequal even to itself.
    EXPECT_NE(n, n);
}

} // namespace
