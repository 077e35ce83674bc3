#pragma once
// Counts live blocks of the library's allocator (malloc, realloc and free slots) and can make the n-th next allocation fail.
// Installed for the life of one object; restores the default handlers after.

#include "foundation/memory.h"

#include <cstdint>
#include <cstdlib>

class AllocProbe {
public:
    AllocProbe()
    {
        live = 0;
        failAt = -1;
        FbxSetMallocHandler(&Malloc);
        FbxSetReallocHandler(&Realloc);
        FbxSetFreeHandler(&Free);
    }
    ~AllocProbe()
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
    AllocProbe(const AllocProbe&) = delete;
    AllocProbe& operator=(const AllocProbe&) = delete;

    // Allocation number n (0 = the next one) fails.
    void FailAllocation(int n) { failAt = n; }
    int Live() const { return live; }

private:
    static void* Malloc(size_t n)
    {
        if (failAt >= 0 && failAt-- == 0)
            return nullptr;
        void* p = std::malloc(n);
        if (p)
            ++live;
        return p;
    }
    static void* Realloc(void* p, size_t n)
    {
        if (failAt >= 0 && failAt-- == 0)
            return nullptr;
        void* r = std::realloc(p, n);
        if (!p && r)
            ++live;
        return r;
    }
    static void Free(void* p)
    {
        if (p)
            --live;
        std::free(p);
    }

    static inline int live = 0;
    static inline int failAt = -1;
};

// Counts the library's allocation calls (malloc and realloc) while one is installed: a test that
// something is sized once instead of grown step by step.
class AllocationCounter {
public:
    AllocationCounter()
    {
        calls = 0;
        FbxSetMallocHandler(&Malloc);
        FbxSetReallocHandler(&Realloc);
    }
    ~AllocationCounter()
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
    }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    static inline int64_t calls = 0;

private:
    static void* Malloc(size_t n)
    {
        ++calls;
        return std::malloc(n);
    }
    static void* Realloc(void* p, size_t n)
    {
        ++calls;
        return std::realloc(p, n);
    }
};
