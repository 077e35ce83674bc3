/*
 * Converts between binary32 and binary16 by moving sign, exponent and mantissa fields with integer
 * operations.
 */
#include "object/half_float.h"

#include <bit>

uint16_t FbxHalfFloat::FromFloat(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;

    // 143 is 127 + 16, the exponent of 65536.
    if (exponent >= 143) {
        if (exponent == 255 && mantissa != 0)
            return sign | 0x7FFFu;
        return sign | 0x7C00u;
    }
    // 112 is the bias difference 127 - 15: 1.0f has exponent 127 and gives 15 << 10, or 0x3C00.
    if (exponent >= 113)
        return static_cast<uint16_t>(sign | ((exponent - 112) << 10) | (mantissa >> 13));
    if (exponent <= 102)
        return sign;
    // Subnormal half: the implicit bit is made explicit and shifted down. 2^-24 has exponent 103,
    // so 0x800000 >> 23 gives 1.
    return static_cast<uint16_t>(sign | ((mantissa | 0x800000u) >> (126 - exponent)));
}

float FbxHalfFloat::ToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;

    uint32_t bits;
    if (exponent == 31) {
        bits = sign | (mantissa != 0 ? 0x7FFFFFFFu : 0x7F800000u);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Normalises a subnormal half: mantissa 1 takes 10 shifts and gets exponent 103, which is
        // 2^-24.
        uint32_t shifts = 0;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            ++shifts;
        }
        bits = sign | ((113 - shifts) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}
