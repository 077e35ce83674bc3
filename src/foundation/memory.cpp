#include "foundation/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {

// A first write to a fresh 4 KiB page is costly on these machines, and the big arrays of a scene
// (points, indices, layer values) are written once from start to end: blocks of several MiB are
// asked to be backed by 2 MiB pages. Small blocks stay on the ordinary heap.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeBlock = size_t(4) << 20;

// Advice only: a kernel without transparent huge pages ignores it, and the block stays valid.
void AdviseHugePages(void* block, size_t size)
{
    if (!block || size < kHugeBlock)
        return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    const uintptr_t end = (start + size) & ~uintptr_t(kHugePage - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* RuntimeMalloc(size_t size)
{
    if (size >= kHugeBlock) {
        // Aligned so that the whole block can be covered by huge pages; the skipped head is
        // address space only, never touched.
        void* block = nullptr;
        if (posix_memalign(&block, kHugePage, size) == 0) {
            AdviseHugePages(block, size);
            return block;
        }
    }
    return std::malloc(size);
}

void* RuntimeCalloc(size_t count, size_t size)
{
    void* block = std::calloc(count, size);
    if (block)
        AdviseHugePages(block, count * size);
    return block;
}

void* RuntimeRealloc(void* block, size_t size)
{
    void* moved = std::realloc(block, size);
    if (moved)
        AdviseHugePages(moved, size);
    return moved;
}
void RuntimeFree(void* block) { std::free(block); }

// Constant-initialised, so they are valid before any static constructor runs.
constinit FbxMallocProc gMalloc = &RuntimeMalloc;
constinit FbxCallocProc gCalloc = &RuntimeCalloc;
constinit FbxReallocProc gRealloc = &RuntimeRealloc;
constinit FbxFreeProc gFree = &RuntimeFree;

size_t WideLength(const FbxWChar* s)
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

} // namespace

void FbxSetMallocHandler(FbxMallocProc handler) { gMalloc = handler; }
void FbxSetCallocHandler(FbxCallocProc handler) { gCalloc = handler; }
void FbxSetReallocHandler(FbxReallocProc handler) { gRealloc = handler; }
void FbxSetFreeHandler(FbxFreeProc handler) { gFree = handler; }

FbxMallocProc FbxGetMallocHandler() { return gMalloc; }
FbxCallocProc FbxGetCallocHandler() { return gCalloc; }
FbxReallocProc FbxGetReallocHandler() { return gRealloc; }
FbxFreeProc FbxGetFreeHandler() { return gFree; }

FbxMallocProc FbxGetDefaultMallocHandler() { return &RuntimeMalloc; }
FbxCallocProc FbxGetDefaultCallocHandler() { return &RuntimeCalloc; }
FbxReallocProc FbxGetDefaultReallocHandler() { return &RuntimeRealloc; }
FbxFreeProc FbxGetDefaultFreeHandler() { return &RuntimeFree; }

void* FbxMemAlloc(size_t size)
{
    FbxMallocProc h = gMalloc;
    return h ? h(size) : RuntimeMalloc(size);
}

void* FbxMemCalloc(size_t count, size_t size)
{
    FbxCallocProc h = gCalloc;
    return h ? h(count, size) : RuntimeCalloc(count, size);
}

void* FbxMemRealloc(void* block, size_t size)
{
    FbxReallocProc h = gRealloc;
    return h ? h(block, size) : RuntimeRealloc(block, size);
}

void FbxMemFree(void* block)
{
    FbxFreeProc h = gFree;
    if (h)
        h(block);
    else
        std::free(block);
}

char* FbxStrDup(const char* s)
{
    if (!s)
        return nullptr;
    size_t size = std::strlen(s) + 1;
    char* copy = static_cast<char*>(FbxMemAlloc(size));
    if (copy)
        std::memcpy(copy, s, size);
    return copy;
}

FbxWChar* FbxWcsDup(const FbxWChar* s)
{
    if (!s)
        return nullptr;
    size_t size = sizeof(FbxWChar) * (WideLength(s) + 1);
    FbxWChar* copy = static_cast<FbxWChar*>(FbxMemAlloc(size));
    if (copy)
        std::memcpy(copy, s, size);
    return copy;
}

void* FbxRuntimeMalloc(size_t size) { return std::malloc(size); }
void* FbxRuntimeCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void* FbxRuntimeRealloc(void* block, size_t size) { return std::realloc(block, size); }
void FbxRuntimeFree(void* block) { std::free(block); }

void OwnedBufferFree(void** block)
{
    if (block && *block) {
        FbxMemFree(*block);
        *block = nullptr;
    }
}

void FbxFreeWideBuffer(FbxWChar** block)
{
    if (block && *block) {
        FbxMemFree(*block);
        *block = nullptr;
    }
}
