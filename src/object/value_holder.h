#pragma once
// A property item's value and flags. A value holder owns one value of a fixed value type code
// and is shared between owners by a plain (not atomic) reference count; reads and writes
// convert to and from the caller's code. A flag pair holds an owner's own flag bits and the
// mask of bits it sets itself; the rest are inherited.

#include "object/value_type.h"

#include <cstdint>

class FbxValueHolder {
public:
    // In place: count 0, code None, no value. Destroy the value with DestroyValue.
    FbxValueHolder() = default;
    FbxValueHolder(const FbxValueHolder&) = delete;
    FbxValueHolder& operator=(const FbxValueHolder&) = delete;

    // A new holder from FbxMemAlloc with count 0 and a value of the code: its initial value,
    // or a copy of source when one is given (a Reference always starts null). The holder has
    // no value when the code holds none or the value could not be allocated. Null when the
    // holder itself could not be allocated.
    static FbxValueHolder* Create(const void* source, FbxValueType code);
    // The same on an in-place holder, whose previous value the caller has destroyed.
    void Init(const void* source, FbxValueType code);
    // A new holder (count 0) with the same code and an equal, separate value (blobs share).
    FbxValueHolder* Clone() const;

    // Convert the value out or in; false, with both sides unchanged, without a value or for an
    // unconvertible pair. The holder's code never changes.
    bool Get(void* destination, FbxValueType destinationCode) const;
    bool Set(const void* source, FbxValueType sourceCode);

    template <typename V>
    bool GetAs(V& destination) const
    {
        return Get(&destination, FbxValueTypeOf<V>::value);
    }
    template <typename V>
    bool SetFrom(const V& source)
    {
        return Set(&source, FbxValueTypeOf<V>::value);
    }

    void AddRef() { ++count_; }
    // The release that takes the count from 1 destroys the value and frees the holder.
    void Release();
    // Destroys the value and frees the holder whatever the count; null is ignored.
    static void Delete(FbxValueHolder* holder);
    // For in-place holders: destroys the value; the holder keeps its code without a value.
    void DestroyValue();

    FbxValueType GetType() const { return type_; }
    int32_t GetSize() const { return TypeValueSize(type_); }
    int32_t GetComponentCount() const { return TypeValueComponentCount(type_); }
    int32_t GetRefCount() const { return count_; }
    // Raw access for bulk copies; null without a value.
    const void* GetValue() const { return value_; }
    void* GetValue() { return value_; }

private:
    int32_t count_ = 0;
    FbxValueType type_ = FbxValueType::None;
    void* value_ = nullptr;
};

class FbxFlagPair {
public:
    FbxFlagPair() = default;
    FbxFlagPair(uint32_t values, uint32_t mask) : values_(values), mask_(mask) {}

    // Values and mask both set to the word.
    void Init(uint32_t word) { values_ = mask_ = word; }
    // Takes over the bits: they join the mask and get their values from newValues (bits of
    // newValues outside bits are ORed in as well).
    void SetMasked(uint32_t bits, uint32_t newValues)
    {
        mask_ |= bits;
        values_ = newValues | (values_ & ~bits);
    }
    bool SetFlag(uint32_t bits, bool on)
    {
        mask_ |= bits;
        values_ = on ? (values_ | bits) : (values_ & ~bits);
        return true;
    }
    bool SetMaskBits(uint32_t bits)
    {
        mask_ |= bits;
        return true;
    }
    // The values word keeps the bits: Combine still reads them as set.
    bool ClearMaskBits(uint32_t bits)
    {
        mask_ &= ~bits;
        return true;
    }
    bool IsInherited(uint32_t bits) const { return (mask_ & bits) == 0; }
    // The effective flags over an inherited word: the mask hides inherited bits, and the whole
    // values word is ORed in.
    uint32_t Combine(uint32_t inherited) const { return (inherited & ~mask_) | values_; }
    bool EqualValues(const FbxFlagPair& other, uint32_t bits) const
    {
        return (values_ & bits) == (other.values_ & bits);
    }
    uint32_t GetValues() const { return values_; }
    uint32_t GetMask() const { return mask_; }

    bool operator==(const FbxFlagPair&) const = default;

private:
    uint32_t values_ = 0;
    uint32_t mask_ = 0;
};
