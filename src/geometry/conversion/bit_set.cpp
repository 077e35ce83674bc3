/*
 * Keeps flags in a byte buffer that Assign enlarges through Grow, for a clear as well as for a
 * set. First, Last, Next and Previous scan the allocated bytes bit by bit with Test, which answers
 * false outside them. The requested size is not remembered: a set made for 16 bits asks for 3
 * bytes and gets 6, so after SetAll(true) Last returns 47.
 */
#include "geometry/conversion/bit_set.h"

#include "foundation/memory.h"

#include <cstring>

BitSet::BitSet(uint32_t bits)
{
    if (bits > 0)
        Grow(static_cast<int32_t>(bits / 8 + 1));
}

bool BitSet::Grow(int32_t k)
{
    if (k <= byteCount_)
        return true;
    int32_t size = k + k % 4;
    if (size < 4)
        size = 4;
    auto* grown = static_cast<uint8_t*>(FbxMemRealloc(storage_, static_cast<size_t>(size)));
    if (!grown)
        return false;
    // The added tail is uninitialized and has to read as clear; the members change only once the
    // allocation has succeeded.
    std::memset(grown + byteCount_, 0, static_cast<size_t>(size - byteCount_));
    storage_ = grown;
    byteCount_ = size;
    return true;
}

void BitSet::Assign(uint32_t i, bool on)
{
    const uint32_t byte = i / 8;
    if (byte >= static_cast<uint32_t>(byteCount_) && !Grow(static_cast<int32_t>(byte + 1)))
        return;
    const auto mask = static_cast<uint8_t>(1u << (i % 8));
    if (on)
        storage_[byte] |= mask;
    else
        storage_[byte] &= static_cast<uint8_t>(~mask);
}

bool BitSet::Test(uint32_t i) const
{
    const uint32_t byte = i / 8;
    return storage_ && byte < static_cast<uint32_t>(byteCount_) && (storage_[byte] >> (i % 8) & 1u) != 0;
}

void BitSet::SetAll(bool flag)
{
    if (storage_)
        std::memset(storage_, flag ? 0xFF : 0x00, static_cast<size_t>(byteCount_));
}

uint32_t BitSet::First() const
{
    for (uint32_t i = 0; i < BitCount(); ++i)
        if (Test(i))
            return i;
    return kNone;
}

uint32_t BitSet::Last() const
{
    // Counts one past the bit tested, because an unsigned index can never drop below 0.
    for (uint32_t i = BitCount(); i > 0; --i)
        if (Test(i - 1))
            return i - 1;
    return kNone;
}

uint32_t BitSet::Next(uint32_t i) const
{
    if (byteCount_ == 0 || i == kNone || i + 1 >= BitCount())
        return kNone;
    for (uint32_t b = i + 1; b < BitCount(); ++b)
        if (Test(b))
            return b;
    return kNone;
}

uint32_t BitSet::Previous(uint32_t i) const
{
    if (byteCount_ == 0 || i == 0 || i == kNone)
        return kNone;
    // An i far beyond the storage starts at the last stored bit.
    uint32_t b = i - 1 < BitCount() - 1 ? i - 1 : BitCount() - 1;
    for (;; --b) {
        if (Test(b))
            return b;
        if (b == 0)
            return kNone;
    }
}

void BitSet::Release()
{
    FbxMemFree(storage_);
    storage_ = nullptr;
    byteCount_ = 0;
}
