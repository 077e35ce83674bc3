#pragma once
// FbxGapArray<T>: an FbxDynArray whose entries may start after a gap, so a removal moves the
// shorter side: the entries after it (back half) or those before it, one slot up (front half).
// The gap is reused by an insertion at the front and closed once it outgrows the entries, so a
// long list emptied from either end, or near it, costs linear time in all. The storage is never
// shrunk by removals (nothing to reallocate, nothing to fail). T is trivially copyable.

#include "foundation/dyn_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
class FbxGapArray {
    static_assert(std::is_trivially_copyable_v<T>, "entries are moved as bytes");

public:
    int32_t GetCount() const { return items_.GetCount() - head_; }
    int32_t GetCapacity() const { return items_.GetCapacity() - head_; }
    T& operator[](int32_t i) { return items_[head_ + i]; }
    const T& operator[](int32_t i) const { return items_[head_ + i]; }
    T* begin() { return items_.GetData() + head_; }
    T* end() { return items_.GetData() + items_.GetCount(); }
    const T* begin() const { return items_.GetData() + head_; }
    const T* end() const { return items_.GetData() + items_.GetCount(); }

    // The index of the new last entry, or -1 (nothing changed).
    int32_t Add(const T& item)
    {
        const int32_t at = items_.Add(item);
        return at < 0 ? -1 : at - head_;
    }
    // The index of the new entry, or -1 (nothing changed).
    int32_t InsertAt(int32_t index, const T& item)
    {
        if (index < 0 || index > GetCount())
            return -1;
        if (index == 0 && head_ > 0) {
            items_[--head_] = item;
            return 0;
        }
        const int32_t at = items_.InsertAt(head_ + index, item);
        return at < 0 ? -1 : at - head_;
    }
    bool RemoveAt(int32_t index)
    {
        if (index < 0 || index >= GetCount())
            return false;
        if (index >= GetCount() / 2) {
            if (!items_.RemoveAt(head_ + index))
                return false;
        } else {
            T* first = begin();
            std::memmove(static_cast<void*>(first + 1), static_cast<const void*>(first), size_t(index) * sizeof(T));
            ++head_;
        }
        if (head_ == items_.GetCount())
            Clear();
        else if (head_ >= 16 && head_ > GetCount())
            Compact();
        return true;
    }
    // Count becomes 0; the storage is kept.
    void Clear()
    {
        items_.Clear();
        head_ = 0;
    }
    // count zero entries, in storage for exactly that many; false when out of memory.
    bool Resize(int32_t count)
    {
        Clear();
        return items_.Resize(count);
    }
    // Storage for the entries only; false when memory runs out (the entries are kept).
    bool ShrinkToFit()
    {
        Compact();
        return items_.Resize(items_.GetCount());
    }

private:
    void Compact()
    {
        if (head_ == 0)
            return;
        const int32_t count = GetCount();
        std::memmove(static_cast<void*>(items_.GetData()), static_cast<const void*>(begin()), size_t(count) * sizeof(T));
        // Dropping the tail one by one keeps the storage (no reallocation to fail); the gap
        // closed was longer than what moved, so the removals pay for the move.
        while (items_.GetCount() > count)
            items_.RemoveAt(items_.GetCount() - 1);
        head_ = 0;
    }

    FbxDynArray<T> items_;
    int32_t head_ = 0; // entries dropped from the front, their slots not yet reused
};
