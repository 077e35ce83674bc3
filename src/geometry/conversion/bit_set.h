#pragma once
// BitSet: a growable set of flags over element indexes (polygons, corners, control points).
// Bit i is bit (i mod 8) of byte i / 8, least significant first. Setting or clearing a bit
// beyond the storage grows it; a test beyond it is simply false. Indexes are unsigned 32-bit
// and kNone (all ones) means "no bit".

#include <cstdint>

class BitSet {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit BitSet(uint32_t bits = 0);
    BitSet(const BitSet&) = delete;
    BitSet& operator=(const BitSet&) = delete;
    virtual ~BitSet() { Release(); }

    // Grows to k bytes rounded as the set always grows (k + k mod 4, at least 4); the new bytes
    // are clear. When memory runs out the set keeps what it had (false).
    bool Grow(int32_t k);
    void Set(uint32_t i) { Assign(i, true); }
    void Reset(uint32_t i) { Assign(i, false); }
    bool Test(uint32_t i) const;
    void SetAll(bool flag);
    uint32_t First() const;
    uint32_t Last() const;
    // Lowest set bit above i / highest below i; kNone when there is none.
    uint32_t Next(uint32_t i) const;
    uint32_t Previous(uint32_t i) const;
    void Release();

    int32_t GetByteCount() const { return byteCount_; }

private:
    void Assign(uint32_t i, bool on);
    uint32_t BitCount() const { return static_cast<uint32_t>(byteCount_) * 8u; }

    uint8_t* storage_ = nullptr;
    int32_t byteCount_ = 0;
};
