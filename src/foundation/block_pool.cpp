/*
 * Hands out equal-sized heap blocks and keeps returned ones for reuse. Init picks one of two free
 * lists, the locked stack or the plain Stack, and the other pointer stays null; the remaining
 * methods choose their path by which pointer is set. Allocate tries the list before the heap, and
 * Release refills it. Pop leaves the free count alone, so Allocate and FreeAll adjust it
 * themselves. Init must run first: without a list Allocate returns null and Release frees the
 * block.
 */
#include "foundation/block_pool.h"

#include "foundation/memory.h"
#include "foundation/thread.h"

#include <new>

// Growable array of block pointers, taken from and returned to its back.
struct BlockPool::Stack {
    void** items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    bool Push(void* block)
    {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : 16;
            // Checked before multiplying, so the byte size cannot wrap to a small allocation.
            if (grown > SIZE_MAX / sizeof(void*))
                return false;
            void* p = FbxMemRealloc(items, grown * sizeof(void*));
            if (!p)
                return false;
            // Replaced only after success; a failed growth leaves items and capacity as they were.
            items = static_cast<void**>(p);
            capacity = grown;
        }
        items[count++] = block;
        return true;
    }
    void* Pop() { return count ? items[--count] : nullptr; }
};

namespace {

// The locked stack links free blocks through their first bytes, so no block is smaller than a
// link, whatever size the pool was made with.
size_t AllocationSize(size_t blockSize)
{
    return blockSize < sizeof(void*) ? sizeof(void*) : blockSize;
}

} // namespace

BlockPool::~BlockPool() { Destroy(); }

bool BlockPool::Init(size_t blockSize, int64_t count, bool resizable, bool concurrent)
{
    // Must come before concurrent_ changes: FreeAll uses that flag to choose how the old pool's
    // count is lowered.
    Destroy();
    limit_ = resizable ? INT64_MAX : count;
    freeCount_ = 0;
    blockSize_ = blockSize;
    resizable_ = resizable;
    concurrent_ = concurrent;
    if (concurrent) {
        void* p = FbxMemAlloc(sizeof(FbxLockedStack));
        if (!p)
            return false;
        locked_ = new (p) FbxLockedStack();
        locked_->Init();
    } else {
        void* p = FbxMemAlloc(sizeof(Stack));
        if (!p)
            return false;
        stack_ = new (p) Stack();
    }
    if (blockSize != 0) {
        for (int64_t i = 0; i < count; ++i) {
            void* block = FbxMemAlloc(AllocationSize(blockSize));
            // Running short is not a failure: Init still returns true, and freeCount_ holds the
            // number of blocks actually kept.
            if (!block)
                break;
            Release(block);
        }
    }
    return true;
}

void* BlockPool::Allocate()
{
    void* block = Pop();
    if (block) {
        if (concurrent_)
            AtomicDecrement(&freeCount_);
        else
            --freeCount_;
        return block;
    }
    if (!locked_ && !stack_)
        return nullptr;
    if (resizable_ || GetFreeCount() < limit_)
        return FbxMemAlloc(AllocationSize(blockSize_));
    return nullptr;
}

void BlockPool::Release(void* block)
{
    if (!block)
        return;
    if (locked_) {
        locked_->Push(block);
        AtomicIncrement(&freeCount_);
    } else if (stack_ && stack_->Push(block)) {
        ++freeCount_;
    } else {
        // No list to keep it in: give it back to the heap rather than lose it.
        FbxMemFree(block);
    }
}

void* BlockPool::Pop()
{
    if (locked_)
        return locked_->Pop();
    if (stack_)
        return stack_->Pop();
    return nullptr;
}

void BlockPool::FreeAll()
{
    while (void* block = Pop()) {
        if (concurrent_)
            AtomicDecrement(&freeCount_);
        else
            --freeCount_;
        FbxMemFree(block);
    }
}

void BlockPool::Destroy()
{
    // The blocks go first, since they can be reached only through the list freed below.
    FreeAll();
    if (locked_) {
        locked_->~FbxLockedStack();
        FbxMemFree(locked_);
        locked_ = nullptr;
    }
    if (stack_) {
        FbxMemFree(stack_->items);
        stack_->~Stack();
        FbxMemFree(stack_);
        stack_ = nullptr;
    }
}

int64_t BlockPool::GetFreeCount() const { return concurrent_ ? AtomicLoad(&freeCount_) : freeCount_; }
