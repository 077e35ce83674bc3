#pragma once
// PolyItemPool: hands out fixed-size records carved from large blocks, with a free list per
// block. The block table stays sorted by address so a released record finds its block by
// bisection. Records never go back to the allocator one by one: Clear and Destroy free whole
// blocks, and Recycle keeps them for the next use (a triangulator reuses one mesh per run).

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // The usual case (the block in use has room) is inline: meshes allocate in tight loops.
    void* Allocate()
    {
        if (current_ < 0 || available_ == 0)
            return AllocateSlow();
        return TakeFrom(blocks_[current_]);
    }
    // The record must come from this pool and be in use; a foreign address is ignored (false).
    // A record of the block in use, the usual case, is taken back inline.
    bool Release(void* record)
    {
        if (record && current_ >= 0) {
            PolyItemBlock& b = blocks_[current_];
            // Below the block the difference wraps round to a huge value.
            const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(b.block);
            if (offset < blockSize_) {
                PushFree(b, record);
                return true;
            }
        }
        return ReleaseSlow(record);
    }
    // Frees every block; the table keeps its storage.
    void Clear();
    // Frees every block and the table's storage.
    void Destroy();
    // Marks every record of every block free again without returning memory, so a reused pool
    // hands out the same addresses in the same order as a fresh one that took the same blocks.
    void Recycle();
    // Makes sure count records can be allocated without failing; false when memory runs out.
    bool Reserve(int64_t count) { return available_ >= count || ReserveSlow(count); }

    uint64_t RecordSize() const { return recordSize_; }
    int32_t RecordsPerBlock() const { return recordsPerBlock_; }
    int64_t Available() const { return available_; }
    int32_t BlockCount() const { return blockCount_; }

private:
    void* AllocateSlow();
    bool ReleaseSlow(void* record);
    bool ReserveSlow(int64_t count);
    void* TakeFrom(PolyItemBlock& b)
    {
        void* record;
        if (b.freeHead) {
            record = b.freeHead;
            std::memcpy(&b.freeHead, record, sizeof b.freeHead); // the link may sit unaligned
        } else {
            record = b.block + static_cast<uint64_t>(b.used) * recordSize_;
            ++b.used;
        }
        --available_;
        if (b.used == recordsPerBlock_ && !b.freeHead)
            current_ = -1;
        return record;
    }
#pragma GCC diagnostic push
// Inlined into a caller that hands over a foreign address, GCC sees this write reach that object
// although the block check above turns such an address away.
#pragma GCC diagnostic ignored "-Warray-bounds"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    void PushFree(PolyItemBlock& b, void* record)
    {
        std::memcpy(record, &b.freeHead, sizeof b.freeHead);
        b.freeHead = record;
        ++available_;
    }
#pragma GCC diagnostic pop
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
