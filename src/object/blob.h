#pragma once
// Reference-counted byte buffer. Blobs that share a buffer share one counter; the count is a
// plain integer, so blobs sharing a buffer are used from one thread. Buffer and counter come
// from FbxMemAlloc. An empty blob has neither; a blob never holds one without the other.

#include <cstdint>

class FbxBlob {
public:
    FbxBlob() = default;
    // n <= 0 gives an empty blob; otherwise n uninitialised bytes with a count of 1.
    explicit FbxBlob(int32_t size);
    FbxBlob(const void* bytes, int32_t size);
    FbxBlob(const FbxBlob& other);
    FbxBlob(FbxBlob&& other) noexcept;
    ~FbxBlob() { Release(); }

    FbxBlob& operator=(const FbxBlob& other)
    {
        AssignBlob(other);
        return *this;
    }
    FbxBlob& operator=(FbxBlob&& other) noexcept;

    // Copies n bytes into a private buffer (they may lie in this blob's own buffer). n <= 0, a
    // null source or a failed allocation leave the blob empty. False only on allocation failure.
    bool Assign(const void* bytes, int32_t size);
    // Shares the other blob's buffer.
    void AssignBlob(const FbxBlob& other);
    // Drops this blob's share; the last share frees buffer and counter.
    void Release();
    void Reset() { Release(); }
    // Unshares the buffer when others share it, then gives it for writing. Null when the blob
    // is empty or the private copy could not be made.
    void* Modify();

    const void* GetData() const { return data_; }
    int32_t GetSize() const { return size_; }
    // Number of blobs sharing the buffer; 0 for an empty blob.
    int32_t GetRefCount() const { return counter_ ? *counter_ : 0; }

    bool Equals(const FbxBlob& other) const;
    bool operator==(const FbxBlob& other) const { return Equals(other); }
    bool operator!=(const FbxBlob& other) const { return !Equals(other); }

private:
    int32_t* counter_ = nullptr;
    void* data_ = nullptr;
    int32_t size_ = 0;
};

static_assert(sizeof(FbxBlob) == 24);
