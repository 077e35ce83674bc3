/*
 * Carves fixed-size records out of large blocks and threads a free list through the released
 * records themselves. The inline paths in the header serve the current block; the code here takes
 * over when no block is current, when a record belongs to another block, or when blocks are added,
 * rewound or dropped. The table stays sorted by block address, so current_, being an index, must
 * be worked out afresh after an insertion. available_ counts the free slots of all blocks and
 * decides whether a new block is needed.
 */
#include "geometry/conversion/poly_item_pool.h"

#include "foundation/memory.h"

#include <algorithm>
#include <cstring>

namespace {
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
} // namespace

// A released record holds the free-list link, a pointer, hence the floor of 8 bytes. With 24-byte
// records and the default block size, recordsPerBlock_ is 43690 and the last 16 bytes go unused.
PolyItemPool::PolyItemPool(uint64_t recordSize, uint64_t blockSize)
    : recordSize_(std::max<uint64_t>(recordSize, 8)), blockSize_(blockSize)
{
    // A block is requested as a signed 32-bit size; anything larger is refused on allocation.
    const uint64_t perBlock = blockSize_ <= INT32_MAX ? blockSize_ / recordSize_ : 0;
    recordsPerBlock_ = static_cast<int32_t>(perBlock);
}

bool PolyItemPool::AddBlock()
{
    if (recordsPerBlock_ <= 0)
        return false;
    // The table grows first, to 8, 16, 32 entries, and the old one stays in place if that fails,
    // so no block is lost.
    if (blockCount_ == blockCapacity_) {
        const int32_t capacity = blockCapacity_ < 8 ? 8 : blockCapacity_ * 2;
        void* grown = FbxMemRealloc(blocks_, sizeof(PolyItemBlock) * static_cast<size_t>(capacity));
        if (!grown)
            return false;
        blocks_ = static_cast<PolyItemBlock*>(grown);
        blockCapacity_ = capacity;
    }
    auto* memory = static_cast<unsigned char*>(FbxMemAlloc(static_cast<size_t>(blockSize_)));
    if (!memory)
        return false;
    blocks_[blockCount_++] = PolyItemBlock{memory, nullptr, 0};
    std::sort(blocks_, blocks_ + blockCount_,
              [](const PolyItemBlock& a, const PolyItemBlock& b) { return Address(a.block) < Address(b.block); });
    // Sorting may have put the new block anywhere, so its index is looked up by address.
    const PolyItemBlock* found =
        std::lower_bound(blocks_, blocks_ + blockCount_, Address(memory),
                         [](const PolyItemBlock& b, uintptr_t address) { return Address(b.block) < address; });
    current_ = static_cast<int32_t>(found - blocks_);
    available_ += recordsPerBlock_;
    return true;
}

void* PolyItemPool::AllocateSlow()
{
    if (available_ == 0) {
        if (!AddBlock())
            return nullptr;
    } else if (current_ < 0) {
        // Free slots exist, but in no current block: take the lowest-addressed block that has one.
        for (int32_t i = 0; i < blockCount_; ++i) {
            if (blocks_[i].freeHead || blocks_[i].used < recordsPerBlock_) {
                current_ = i;
                break;
            }
        }
        if (current_ < 0)
            return nullptr; // the count disagrees with the blocks: refuse rather than overrun
    }
    return TakeFrom(blocks_[current_]);
}

int32_t PolyItemPool::FindBlock(const void* record) const
{
    const uintptr_t address = Address(record);
    if (current_ >= 0) {
        const uintptr_t base = Address(blocks_[current_].block);
        if (address >= base && address - base < blockSize_)
            return current_;
    }
    // First block whose end lies beyond the record.
    int32_t lo = 0, hi = blockCount_;
    // With 100-byte blocks at 1000 and 5000, address 5040 gives index 1; 1200 also stops at 1 but
    // lies below 5000, so it is foreign.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (Address(blocks_[mid].block) + blockSize_ > address)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == blockCount_ || address < Address(blocks_[lo].block))
        return -1;
    return lo;
}

bool PolyItemPool::ReleaseSlow(void* record)
{
    if (!record)
        return false;
    const int32_t index = FindBlock(record);
    if (index < 0)
        return false;
    PushFree(blocks_[index], record);
    if (current_ < 0)
        current_ = index;
    return true;
}

void PolyItemPool::Clear()
{
    for (int32_t i = 0; i < blockCount_; ++i)
        FbxMemFree(blocks_[i].block);
    blockCount_ = 0;
    current_ = -1;
    available_ = 0;
}

void PolyItemPool::Destroy()
{
    Clear();
    FbxMemFree(blocks_);
    blocks_ = nullptr;
    blockCapacity_ = 0;
}

void PolyItemPool::Recycle()
{
    for (int32_t i = 0; i < blockCount_; ++i) {
        // A leftover link would hand out a slot that the restarted used count reaches again.
        blocks_[i].freeHead = nullptr;
        blocks_[i].used = 0;
    }
    available_ = static_cast<int64_t>(blockCount_) * recordsPerBlock_;
    current_ = blockCount_ > 0 ? 0 : -1;
}

bool PolyItemPool::ReserveSlow(int64_t count)
{
    while (available_ < count) {
        // AddBlock makes the new block current and may shift the old one: with keep 2, a new block
        // at index 1 moves it to 3, one at index 3 leaves it.
        const int32_t keep = current_;
        if (!AddBlock())
            return false;
        // A reservation must not move allocation away from the block in use.
        if (keep >= 0)
            current_ = keep < current_ ? keep : keep + 1;
    }
    return true;
}
