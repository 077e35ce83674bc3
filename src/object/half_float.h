#pragma once
// Binary16 value stored as its raw bit pattern. Equality compares patterns, so +0 and -0
// differ and a NaN equals the same NaN pattern.

#include <cstdint>

class FbxHalfFloat {
public:
    FbxHalfFloat() = default;
    explicit FbxHalfFloat(float value) : bits_(FromFloat(value)) {}

    static FbxHalfFloat FromBits(uint16_t bits)
    {
        FbxHalfFloat h;
        h.bits_ = bits;
        return h;
    }

    // Float to half: magnitudes of 65536 and above become infinity, everything else is rounded
    // toward zero (65519 gives 65504, magnitudes below 2^-24 give a signed zero).
    static uint16_t FromFloat(float value);
    // Exact; every NaN becomes the quiet NaN with all mantissa bits set.
    static float ToFloat(uint16_t bits);

    float ToFloat() const { return ToFloat(bits_); }
    uint16_t Bits() const { return bits_; }

    bool operator==(const FbxHalfFloat& other) const { return bits_ == other.bits_; }
    bool operator!=(const FbxHalfFloat& other) const { return bits_ != other.bits_; }

private:
    uint16_t bits_ = 0;
};

static_assert(sizeof(FbxHalfFloat) == 2);
