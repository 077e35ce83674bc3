#pragma once
// PolyItemPool: hands out fixed-size records carved from large blocks, with a free list per
// block. The block table stays sorted by address so a released record finds its block by
// bisection. Records never go back to the allocator one by one: Clear and Destroy free whole
// blocks, and Recycle keeps them for the next use (a triangulator reuses one mesh per run).

#include <cstddef>
#include <cstdint>

struct PolyItemBlock {
    unsigned char* block = nullptr;
    void* freeHead = nullptr; // most recently released record of this block
    int32_t used = 0;         // slots handed out so far, in slot order
};

class PolyItemPool {
public:
    static constexpr uint64_t kDefaultBlockSize = 1048576;

    PolyItemPool(uint64_t recordSize, uint64_t blockSize);
    PolyItemPool(const PolyItemPool&) = delete;
    PolyItemPool& operator=(const PolyItemPool&) = delete;
    ~PolyItemPool() { Destroy(); }

    // Null when no block can be had; the pool is then unchanged. Contents are whatever the slot held.
    void* Allocate();
    // The record must come from this pool and be in use; a foreign address is ignored (false).
    bool Release(void* record);
    // Frees every block; the table keeps its storage.
    void Clear();
    // Frees every block and the table's storage.
    void Destroy();
    // Marks every record of every block free again without returning memory, so a reused pool
    // hands out the same addresses in the same order as a fresh one that took the same blocks.
    void Recycle();
    // Makes sure count records can be allocated without failing; false when memory runs out.
    bool Reserve(int64_t count);

    uint64_t RecordSize() const { return recordSize_; }
    int32_t RecordsPerBlock() const { return recordsPerBlock_; }
    int64_t Available() const { return available_; }
    int32_t BlockCount() const { return blockCount_; }

private:
    bool AddBlock();
    int32_t FindBlock(const void* record) const;

    uint64_t recordSize_;
    uint64_t blockSize_;
    int32_t recordsPerBlock_;
    int64_t available_ = 0;
    int32_t current_ = -1; // index into blocks_, -1 for none
    PolyItemBlock* blocks_ = nullptr;
    int32_t blockCount_ = 0;
    int32_t blockCapacity_ = 0;
};
