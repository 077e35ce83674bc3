#pragma once
// Pool of fixed-size memory blocks from FbxMemAlloc. A concurrent pool keeps its free blocks in
// an FbxLockedStack and may be used from any number of threads; otherwise the free list is a
// plain stack used from one thread at a time.

#include <cstddef>
#include <cstdint>

class FbxLockedStack;

class BlockPool {
public:
    BlockPool() = default;
    // Destroy.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Preallocates count blocks (stopping at the first that cannot be had) unless blockSize is 0.
    // A non-resizable pool made with count 0 hands out only blocks released into it. A pool
    // initialised again first frees what it held. False when the free list cannot be made.
    bool Init(size_t blockSize, int64_t count, bool resizable, bool concurrent);
    // A free block, else a new one; null when a non-resizable pool refuses or memory runs out.
    void* Allocate();
    // Hands a block (from this pool's Allocate or Pop) back; there is no upper bound.
    void Release(void* block);
    // Takes a free block without changing the free count; null when empty.
    void* Pop();
    // Frees every block of the free list.
    void FreeAll();
    // FreeAll, then frees the free list itself.
    void Destroy();

    int64_t GetFreeCount() const;
    size_t GetBlockSize() const { return blockSize_; }

private:
    struct Stack; // single-threaded free list

    int64_t limit_ = 0;
    int64_t freeCount_ = 0;
    FbxLockedStack* locked_ = nullptr;
    Stack* stack_ = nullptr;
    size_t blockSize_ = 0;
    bool resizable_ = false;
    bool concurrent_ = false;
};
