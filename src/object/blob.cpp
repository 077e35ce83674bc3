/*
 * Implements a byte buffer with copy-on-write sharing: copying a blob only raises the shared
 * count, and Modify makes a private copy before handing out write access. New contents are built
 * in a separate blob and moved in, and a blob gives up its old share through Release.
 */
#include "object/blob.h"

#include "foundation/memory.h"

#include <cstring>
#include <utility>

FbxBlob::FbxBlob(int32_t size)
{
    if (size <= 0)
        return;
    auto* counter = static_cast<int32_t*>(FbxMemAlloc(sizeof(int32_t)));
    // If either allocation fails the members keep their null defaults, so the blob comes out
    // empty; Assign detects this by a size_ of 0.
    void* data = counter ? FbxMemAlloc(static_cast<size_t>(size)) : nullptr;
    if (!data) {
        FbxMemFree(counter);
        return;
    }
    *counter = 1;
    counter_ = counter;
    data_ = data;
    size_ = size;
}

FbxBlob::FbxBlob(const void* bytes, int32_t size)
{
    Assign(bytes, size);
}

FbxBlob::FbxBlob(const FbxBlob& other)
{
    AssignBlob(other);
}

FbxBlob::FbxBlob(FbxBlob&& other) noexcept
    : counter_(std::exchange(other.counter_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0))
{
}

FbxBlob& FbxBlob::operator=(FbxBlob&& other) noexcept
{
    if (this != &other) {
        Release();
        counter_ = std::exchange(other.counter_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool FbxBlob::Assign(const void* bytes, int32_t size)
{
    if (size <= 0 || !bytes) {
        Release();
        return true;
    }
    // The new buffer is filled before the old one goes: the source may lie inside it.
    FbxBlob fresh(size);
    if (fresh.size_ == 0) {
        Release();
        return false;
    }
    std::memcpy(fresh.data_, bytes, static_cast<size_t>(size));
    *this = std::move(fresh);
    return true;
}

void FbxBlob::AssignBlob(const FbxBlob& other)
{
    if (this == &other)
        return;
    // Taking the new share first keeps a buffer shared with other alive.
    if (other.counter_)
        ++*other.counter_;
    Release();
    counter_ = other.counter_;
    data_ = other.data_;
    size_ = other.size_;
}

void FbxBlob::Release()
{
    if (counter_) {
        if (--*counter_ == 0) {
            FbxMemFree(data_);
            FbxMemFree(counter_);
        }
    }
    counter_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

void* FbxBlob::Modify()
{
    // With a count of 3, Assign moves this blob to a fresh buffer with count 1 and lowers the old
    // count to 2, so the other two blobs keep their bytes.
    if (counter_ && *counter_ > 1)
        Assign(data_, size_);
    return data_;
}

bool FbxBlob::Equals(const FbxBlob& other) const
{
    if (size_ != other.size_)
        return false;
    // Sharers match on the pointer alone, and the size test keeps memcmp away from the null data
    // of empty blobs.
    return size_ == 0 || data_ == other.data_ || std::memcmp(data_, other.data_, static_cast<size_t>(size_)) == 0;
}
