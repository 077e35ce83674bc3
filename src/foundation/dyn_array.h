#pragma once
// FbxDynArray<T>: the library's growable array. Storage comes from FbxMemRealloc and is null
// exactly when no slot is held. Appending doubles the capacity (from 1); Resize allocates
// exactly. Growth that fails, or whose size would overflow, leaves the array as it was and is
// reported (-1 or false); nothing throws.
//
// Element types. Elements are always moved by byte copies (realloc, memmove), so T must be
// relocatable that way:
//  - trivially copyable types (numbers, pointers, plain records): copied, moved and filled as
//    raw bytes in bulk (memcpy / memmove / memset); no constructor or destructor runs, and new
//    slots from Resize are zero bytes;
//  - types that declare `using FbxRelocatable = void;` (FbxText) or specialise FbxIsRelocatable:
//    copied with their copy constructor, destroyed with their destructor, new elements from
//    Resize value-initialised. Their copy constructor and destructor must not throw.
// Types that hold pointers into themselves are not supported. Alignment is that of malloc.
//
// An element passed by reference may live inside the array itself (InsertAt, Add, Append):
// it is read from its moved place, never from released storage.

#include "foundation/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
struct FbxIsRelocatable
    : std::bool_constant<std::is_trivially_copyable_v<T> || requires { typename T::FbxRelocatable; }> {};

template <typename T>
class FbxDynArray {
    static_assert(FbxIsRelocatable<T>::value, "FbxDynArray moves elements as bytes: see the header");
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not supported");
    static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

public:
    FbxDynArray() noexcept = default;
    // A copy that cannot be allocated is empty; use CopyFrom to learn of it.
    FbxDynArray(const FbxDynArray& other) { CopyFrom(other); }
    FbxDynArray(FbxDynArray&& other) noexcept
        : count_(other.count_), capacity_(other.capacity_), data_(other.data_)
    {
        other.count_ = other.capacity_ = 0;
        other.data_ = nullptr;
    }
    ~FbxDynArray() { ArrayFree(); }
    FbxDynArray& operator=(const FbxDynArray& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    FbxDynArray& operator=(FbxDynArray&& other) noexcept
    {
        if (this != &other) {
            ArrayFree();
            Swap(other);
        }
        return *this;
    }

    int GetCount() const noexcept { return count_; }
    int GetCapacity() const noexcept { return capacity_; }
    bool IsEmpty() const noexcept { return count_ == 0; }
    T* GetData() noexcept { return data_; }
    const T* GetData() const noexcept { return data_; }
    // Unchecked access: 0 <= i < GetCount().
    T& operator[](int i) noexcept { return data_[i]; }
    const T& operator[](int i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + count_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + count_; }

    void Swap(FbxDynArray& other) noexcept
    {
        int c = count_, k = capacity_;
        T* d = data_;
        count_ = other.count_;
        capacity_ = other.capacity_;
        data_ = other.data_;
        other.count_ = c;
        other.capacity_ = k;
        other.data_ = d;
    }

    // Inserts a copy of element at min(index, count). Returns its position, or -1 for a
    // negative index or failed growth (the array is then unchanged). When full, the capacity
    // grows by one in exact mode and doubles otherwise (at least one slot).
    int InsertAt(int index, const T& element, bool exact = false)
    {
        if (index < 0)
            return -1;
        int p = index < count_ ? index : count_;
        // An element inside the array is tracked by index across the move and the growth.
        ptrdiff_t alias = IndexOf(&element);
        if (count_ == capacity_ && !Grow(count_ + 1, exact))
            return -1;
        const T* source = alias >= 0 ? data_ + alias : &element;
        if (p < count_) {
            std::memmove(static_cast<void*>(data_ + p + 1), static_cast<const void*>(data_ + p),
                         static_cast<size_t>(count_ - p) * sizeof(T));
            if (alias >= p)
                ++source;
        }
        ::new (static_cast<void*>(data_ + p)) T(*source);
        ++count_;
        return p;
    }

    // Appends a copy of element; its position, or -1 when the array cannot grow.
    int Add(const T& element)
    {
        if (count_ < capacity_) {
            ::new (static_cast<void*>(data_ + count_)) T(element);
            return count_++;
        }
        return InsertAt(count_, element, false);
    }

    // Appends n elements copied from items (which may lie inside this array). False, and the
    // array unchanged, for a negative n, a null items with n > 0, or failed growth.
    bool Append(const T* items, int n)
    {
        if (n < 0 || (n > 0 && !items))
            return false;
        if (n == 0)
            return true;
        if (n > INT32_MAX - count_)
            return false;
        ptrdiff_t alias = IndexOf(items);
        if (count_ + n > capacity_ && !Grow(count_ + n, false))
            return false;
        const T* source = alias >= 0 ? data_ + alias : items;
        if constexpr (kTrivial) {
            std::memcpy(static_cast<void*>(data_ + count_), static_cast<const void*>(source),
                        static_cast<size_t>(n) * sizeof(T));
        } else {
            for (int i = 0; i < n; ++i)
                ::new (static_cast<void*>(data_ + count_ + i)) T(source[i]);
        }
        count_ += n;
        return true;
    }
    bool Append(const FbxDynArray& other) { return Append(other.data_, other.count_); }

    // Replaces the content with a copy of other's (capacity = count). On failure unchanged.
    bool CopyFrom(const FbxDynArray& other)
    {
        if (this == &other)
            return true;
        if (other.count_ == 0) {
            ArrayFree();
            return true;
        }
        T* block = AllocateSlots(other.count_);
        if (!block)
            return false;
        if constexpr (kTrivial) {
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(other.data_),
                        static_cast<size_t>(other.count_) * sizeof(T));
        } else {
            for (int i = 0; i < other.count_; ++i)
                ::new (static_cast<void*>(block + i)) T(other.data_[i]);
        }
        ArrayFree();
        data_ = block;
        count_ = capacity_ = other.count_;
        return true;
    }

    // True when the capacity is at least n afterwards; n < 1 gives false. New slots beyond the
    // count are zero bytes.
    bool Reserve(int n)
    {
        if (n < 1)
            return false;
        if (capacity_ >= n)
            return true;
        if (!Reallocate(n))
            return false;
        std::memset(static_cast<void*>(data_ + count_), 0, static_cast<size_t>(n - count_) * sizeof(T));
        capacity_ = n;
        return true;
    }

    // Count and capacity both become n; elements from the old count on are zero bytes
    // (value-initialised for non-trivial types). n < 0 or failed allocation: false, unchanged.
    bool Resize(int n)
    {
        if (n == count_ && n == capacity_)
            return true;
        if (n == 0) {
            ArrayFree();
            return true;
        }
        if (n < 0)
            return false;
        if (n != capacity_) {
            if constexpr (!std::is_trivially_destructible_v<T>) {
                if (n < count_) {
                    // The dropped elements must be destroyed while they still exist, and only
                    // once the smaller block is certain.
                    T* block = AllocateSlots(n);
                    if (!block)
                        return false;
                    std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_),
                                static_cast<size_t>(n) * sizeof(T));
                    DestroyRange(n, count_);
                    FbxMemFree(data_);
                    data_ = block;
                    count_ = capacity_ = n;
                    return true;
                }
            }
            if (!Reallocate(n))
                return false;
        }
        if (n > count_) {
            if constexpr (kTrivial) {
                std::memset(static_cast<void*>(data_ + count_), 0, static_cast<size_t>(n - count_) * sizeof(T));
            } else {
                for (int i = count_; i < n; ++i)
                    ::new (static_cast<void*>(data_ + i)) T();
            }
        }
        count_ = capacity_ = n;
        return true;
    }

    // Like Resize, but slots from the old count on are left unfilled: for callers that write
    // every new slot at once (trivially copyable types only).
    bool ResizeUnfilled(int n)
    {
        static_assert(kTrivial, "unfilled slots hold no constructed element");
        if (n == count_ && n == capacity_)
            return true;
        if (n == 0) {
            ArrayFree();
            return true;
        }
        if (n < 0 || (n != capacity_ && !Reallocate(n)))
            return false;
        count_ = capacity_ = n;
        return true;
    }

    // Appends n unfilled slots and returns the first (trivially copyable types only); the
    // caller writes every one. Grows to exactly the new count when full. Null, and the array
    // unchanged, for a negative n, an overflowing count or failed growth.
    T* AppendUnfilled(int n)
    {
        static_assert(kTrivial, "unfilled slots hold no constructed element");
        if (n < 0 || n > INT32_MAX - count_)
            return nullptr;
        if (count_ + n > capacity_ && !Reallocate(count_ + n))
            return nullptr;
        if (!data_)
            return nullptr; // n == 0 on an empty array: no storage to point into
        T* first = data_ + count_;
        count_ += n;
        return first;
    }

    // Removes the element at index, moving the tail down. False for an index out of range.
    bool RemoveAt(int index)
    {
        if (index < 0 || index >= count_)
            return false;
        DestroyRange(index, index + 1);
        std::memmove(static_cast<void*>(data_ + index), static_cast<const void*>(data_ + index + 1),
                     static_cast<size_t>(count_ - index - 1) * sizeof(T));
        --count_;
        return true;
    }

    // Count becomes 0; the storage is kept.
    void Clear() noexcept
    {
        DestroyRange(0, count_);
        count_ = 0;
    }

    // Releases the storage; count and capacity become 0. Without storage nothing changes.
    void ArrayFree() noexcept
    {
        if (!data_)
            return;
        DestroyRange(0, count_);
        count_ = capacity_ = 0;
        FbxMemFree(data_);
        data_ = nullptr;
    }

    // Position of the first element equal to value, or -1.
    int Find(const T& value) const
    {
        for (int i = 0; i < count_; ++i)
            if (data_[i] == value)
                return i;
        return -1;
    }

private:
    ptrdiff_t IndexOf(const T* p) const noexcept
    {
        auto a = reinterpret_cast<uintptr_t>(p);
        auto b = reinterpret_cast<uintptr_t>(data_);
        if (!data_ || a < b || a >= b + static_cast<size_t>(count_) * sizeof(T))
            return -1;
        return static_cast<ptrdiff_t>((a - b) / sizeof(T));
    }

    static bool SlotBytes(int n, size_t& bytes) noexcept
    {
        if (n < 0 || static_cast<size_t>(n) > SIZE_MAX / sizeof(T))
            return false;
        bytes = static_cast<size_t>(n) * sizeof(T);
        return true;
    }

    static T* AllocateSlots(int n)
    {
        size_t bytes = 0;
        return SlotBytes(n, bytes) ? static_cast<T*>(FbxMemAlloc(bytes)) : nullptr;
    }

    // Storage of exactly n slots (n > 0); false and unchanged on failure.
    bool Reallocate(int n)
    {
        size_t bytes = 0;
        if (!SlotBytes(n, bytes))
            return false;
        void* block = FbxMemRealloc(data_, bytes);
        if (!block)
            return false;
        data_ = static_cast<T*>(block);
        capacity_ = n;
        return true;
    }

    // Capacity for at least needed slots: +1 in exact mode, else doubling from 1.
    bool Grow(int needed, bool exact)
    {
        int64_t next = exact ? int64_t(capacity_) + 1 : int64_t(capacity_) * 2;
        if (next < 1)
            next = 1;
        if (next < needed)
            next = needed;
        if (next > INT32_MAX)
            next = INT32_MAX;
        if (next < needed)
            return false;
        return Reallocate(static_cast<int>(next));
    }

    void DestroyRange(int from, int to) noexcept
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int i = from; i < to; ++i)
                data_[i].~T();
    }

    int count_ = 0;
    int capacity_ = 0;
    T* data_ = nullptr;
};

class FbxText;

// Arrays of owned texts held by pointer (texts from FbxNewText, see foundation/text.h).
struct StringPtrArray {
    // Releases and frees every non-null text, then the storage.
    static void ClearAndFree(FbxDynArray<FbxText*>& array);
};
