#pragma once
// Process-wide, replaceable allocation handlers. Every heap block of the library comes from
// FbxMemAlloc & co. A host installs its own handlers before creating the first manager and
// leaves them in place: blocks are released through whatever free handler is installed then.

#include <cstddef>
#include <cstdint>

// The library's 16-bit wide character (the UTF-16 unit of the text conversions).
using FbxWChar = char16_t;

using FbxMallocProc = void* (*)(size_t size);
using FbxCallocProc = void* (*)(size_t count, size_t size);
using FbxReallocProc = void* (*)(void* block, size_t size);
using FbxFreeProc = void (*)(void* block);

// Setters accept null: the entry points then fall back to the standard runtime.
void FbxSetMallocHandler(FbxMallocProc handler);
void FbxSetCallocHandler(FbxCallocProc handler);
void FbxSetReallocHandler(FbxReallocProc handler);
void FbxSetFreeHandler(FbxFreeProc handler);

FbxMallocProc FbxGetMallocHandler();
FbxCallocProc FbxGetCallocHandler();
FbxReallocProc FbxGetReallocHandler();
FbxFreeProc FbxGetFreeHandler();

FbxMallocProc FbxGetDefaultMallocHandler();
FbxCallocProc FbxGetDefaultCallocHandler();
FbxReallocProc FbxGetDefaultReallocHandler();
FbxFreeProc FbxGetDefaultFreeHandler();

// Null on failure; a failed realloc leaves the old block valid and owned by the caller.
void* FbxMemAlloc(size_t size);
void* FbxMemCalloc(size_t count, size_t size);
void* FbxMemRealloc(void* block, size_t size);
void FbxMemFree(void* block);

// Copies of NUL-terminated strings in blocks from FbxMemAlloc; null gives null.
char* FbxStrDup(const char* s);
FbxWChar* FbxWcsDup(const FbxWChar* s);

// Direct runtime calls that ignore the installed handlers.
void* FbxRuntimeMalloc(size_t size);
void* FbxRuntimeCalloc(size_t count, size_t size);
void* FbxRuntimeRealloc(void* block, size_t size);
void FbxRuntimeFree(void* block);

// Frees *block through FbxMemFree when it is not null, then sets it to null.
void OwnedBufferFree(void** block);
template <typename T>
inline void OwnedBufferFree(T** block)
{
    void* p = *block;
    OwnedBufferFree(&p);
    *block = nullptr;
}
void FbxFreeWideBuffer(FbxWChar** block);

// Typed helpers for library code: allocate room for n objects of T (no construction).
// A count whose byte size overflows gives null.
template <typename T>
inline T* FbxMemAllocArray(size_t n)
{
    if (n != 0 && n > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(FbxMemAlloc(n * sizeof(T)));
}

// Object helpers for library code: construct a T in a block from the handlers (null when the
// block can't be had) and destroy it back. Use these instead of `new`/`delete` so that every
// heap block of the library goes through the installed handlers.
#include <new>
#include <utility>
template <typename T, typename... Args>
inline T* FbxNew(Args&&... args)
{
    void* block = FbxMemAlloc(sizeof(T));
    if (!block)
        return nullptr;
    return ::new (block) T(std::forward<Args>(args)...);
}
template <typename T>
inline void FbxDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    FbxMemFree(const_cast<void*>(static_cast<const volatile void*>(object)));
}

// Class-level allocation through the handlers, for polymorphic classes whose objects are made
// by `new (std::nothrow)` or destroyed by `delete` (also `delete this`) in code that does not
// know the concrete class, such as format plug-ins. Only the non-throwing form is declared, so
// a plain `new T` of such a class does not compile.
#define FBX_HANDLER_ALLOCATED                                                                     \
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return FbxMemAlloc(size); } \
    static void* operator new(size_t, void* place) noexcept { return place; }                      \
    static void operator delete(void* block) noexcept { FbxMemFree(block); }                       \
    static void operator delete(void* block, const std::nothrow_t&) noexcept { FbxMemFree(block); } \
    static void operator delete(void*, void*) noexcept {}

// A standard-library allocator over the handlers, for the few std containers the library keeps.
// A failed allocation has to be reported the standard way (std::bad_alloc): code that uses it
// catches at the boundary of its operation.
template <typename T>
struct FbxHandlerAllocator {
    using value_type = T;
    FbxHandlerAllocator() noexcept = default;
    template <typename U>
    FbxHandlerAllocator(const FbxHandlerAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (T* p = FbxMemAllocArray<T>(n))
            return p;
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) noexcept { FbxMemFree(p); }
    template <typename U>
    bool operator==(const FbxHandlerAllocator<U>&) const noexcept
    {
        return true;
    }
};
