#include "foundation/memory.h"

#include <cstdlib>
#include <cstring>

namespace {

void* RuntimeMalloc(size_t size) { return std::malloc(size); }
void* RuntimeCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void* RuntimeRealloc(void* block, size_t size) { return std::realloc(block, size); }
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
    return h ? h(size) : std::malloc(size);
}

void* FbxMemCalloc(size_t count, size_t size)
{
    FbxCallocProc h = gCalloc;
    return h ? h(count, size) : std::calloc(count, size);
}

void* FbxMemRealloc(void* block, size_t size)
{
    FbxReallocProc h = gRealloc;
    return h ? h(block, size) : std::realloc(block, size);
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
