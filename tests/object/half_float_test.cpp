/*
 * Pins the conversion between 32-bit floats and 16-bit half patterns at its edges. Tables of
 * chosen inputs check each direction, a loop over the 16-bit range checks that the two directions
 * undo each other, and the last test covers how the value type compares and what it holds by
 * default.
 */
#include "object/half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct FromFloatCase {
    float input;
    uint16_t expected;
};

TEST(HalfFloatTest, FromFloatTruncatesAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Surplus mantissa bits are cut off: 65535 still gives the largest finite pattern 0x7BFF,
    // while 65536 is 2^16, beyond the exponent range, and gives infinity. The sign survives even
    // when the magnitude falls to zero.
    const FromFloatCase cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {1.000732421875f, 0x3C00}, // 0.75 of a half ulp above 1: dropped, not rounded up
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7BFF},
        {65535.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {1e10f, 0x7C00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {nan, 0x7FFF},
        {-nan, 0xFFFF},
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
        {std::ldexp(1.0f, -15), 0x0200},
        {-std::ldexp(1.0f, -15), 0x8200},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.5f, -24), 0x0001}, // subnormals truncate too
        {std::ldexp(1.0f, -25), 0x0000},
        {1e-10f, 0x0000},
        {-1e-10f, 0x8000},
        {std::numeric_limits<float>::denorm_min(), 0x0000},
    };
    for (const FromFloatCase& c : cases)
        EXPECT_EQ(FbxHalfFloat::FromFloat(c.input), c.expected) << c.input;
}

TEST(HalfFloatTest, ToFloatIsExactAndNaNsBecomeOnePattern)
{
    struct Case {
        uint16_t half;
        uint32_t floatBits;
    };
    const Case cases[] = {
        {0x0000, 0x00000000},
        {0x8000, 0x80000000},
        {0x3C00, 0x3F800000},
        {0x7BFF, std::bit_cast<uint32_t>(65504.0f)},
        {0x0001, std::bit_cast<uint32_t>(std::ldexp(1.0f, -24))},
        {0x0200, std::bit_cast<uint32_t>(std::ldexp(1.0f, -15))},
        {0x03FF, std::bit_cast<uint32_t>(std::ldexp(1023.0f, -24))},
        {0x7C00, 0x7F800000},
        {0xFC00, 0xFF800000},
        {0x7E00, 0x7FFFFFFF},
        {0x7C01, 0x7FFFFFFF},
        {0xFE00, 0xFFFFFFFF},
    };
    // Compared as bits, since a NaN is unequal to itself as a float and 0.0f == -0.0f would hide a
    // lost sign.
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(FbxHalfFloat::ToFloat(c.half)), c.floatBits) << std::hex << c.half;
}

TEST(HalfFloatTest, EveryNonNaNPatternRoundTrips)
{
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop.
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        // NaNs cannot round-trip: 0x7E00 widens to 0x7FFFFFFF, which narrows to 0x7FFF.
        const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x03FF) != 0;
        if (nan)
            continue;
        ASSERT_EQ(FbxHalfFloat::FromFloat(FbxHalfFloat::ToFloat(static_cast<uint16_t>(h))), h) << std::hex << h;
    }
}

TEST(HalfFloatTest, EqualityComparesPatterns)
{
    EXPECT_NE(FbxHalfFloat(0.0f), FbxHalfFloat(-0.0f));
    const FbxHalfFloat nan(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan, FbxHalfFloat::FromBits(0x7FFF));
    FbxHalfFloat copy;
    EXPECT_EQ(copy.Bits(), 0);
    copy = nan;
    EXPECT_EQ(copy, nan);
    EXPECT_EQ(FbxHalfFloat(2.5f).ToFloat(), 2.5f);
}

} // namespace
