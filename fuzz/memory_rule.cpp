// The memory rule: while one input runs, the peak of live heap bytes may grow by at most
// kBytesPerInputByte times the input's size plus kConstantBytes (a manager, a scene and the
// writer's buffers), and no single block may reach kLargestBlock. Outside input can't make a
// reader allocate by what a file claims instead of what it holds. In the sanitized build the
// sizes come from the sanitizer's allocator hooks (every block); in the coverage-only build from
// the library's allocation handlers (every block the library makes, which is where file-sized
// claims turn into memory).
#include "memory_rule.h"

#include "foundation/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define FBX_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FBX_FUZZ_ASAN 1
#endif
#endif

#ifdef FBX_FUZZ_ASAN
// The allocator hooks of the sanitizer runtime (gcc ships no header for them).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long long kBytesPerInputByte = 1024; // a zlib array may inflate about 1000 times
constexpr long long kConstantBytes = 16LL << 20;
constexpr size_t kLargestBlock = size_t{64} << 20;

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};
std::atomic<size_t> gFileSize{0}; // of the file the current input became, when larger

void Grow(long long size)
{
    const long long now = gLive.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void CheckBlock(size_t size)
{
    if (size >= kLargestBlock) {
        std::fprintf(stderr, "==memory rule== a single block of %zu bytes\n", size);
        std::abort();
    }
}

#ifdef FBX_FUZZ_ASAN

void OnMalloc(const volatile void*, size_t size)
{
    CheckBlock(size);
    Grow(static_cast<long long>(size));
}

void OnFree(const volatile void* ptr)
{
    if (ptr)
        gLive.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(ptr)),
                        std::memory_order_relaxed);
}

void InstallHooks() { __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree); }

#else

void Track(void* block)
{
    if (block)
        Grow(static_cast<long long>(malloc_usable_size(block)));
}

void Untrack(void* block)
{
    if (block)
        gLive.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

void* CountedMalloc(size_t size)
{
    CheckBlock(size);
    void* block = std::malloc(size);
    Track(block);
    return block;
}

void* CountedCalloc(size_t count, size_t size)
{
    if (size && count > kLargestBlock / size)
        CheckBlock(kLargestBlock);
    void* block = std::calloc(count, size);
    Track(block);
    return block;
}

void* CountedRealloc(void* old, size_t size)
{
    CheckBlock(size);
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* block = std::realloc(old, size);
    if (block || size == 0) {
        gLive.fetch_sub(before, std::memory_order_relaxed);
        Track(block);
    }
    return block;
}

void CountedFree(void* block)
{
    Untrack(block);
    std::free(block);
}

void InstallHooks()
{
    FbxSetMallocHandler(CountedMalloc);
    FbxSetCallocHandler(CountedCalloc);
    FbxSetReallocHandler(CountedRealloc);
    FbxSetFreeHandler(CountedFree);
}

#endif

} // namespace

namespace fbxfuzz {

void InstallMemoryRule() { InstallHooks(); }

long long BeginInput()
{
    const long long base = gLive.load(std::memory_order_relaxed);
    gPeak.store(base, std::memory_order_relaxed);
    gFileSize.store(0, std::memory_order_relaxed);
    return base;
}

void NoteFileSize(size_t size)
{
    gFileSize.store(size, std::memory_order_relaxed);
}

void EndInput(size_t size, long long base)
{
    size = std::max(size, gFileSize.load(std::memory_order_relaxed));
    const long long grown = gPeak.load(std::memory_order_relaxed) - base;
    const long long limit = kBytesPerInputByte * static_cast<long long>(size) + kConstantBytes;
    static const bool report = std::getenv("FBX_FUZZ_MEMORY_REPORT") != nullptr;
    if (report)
        std::fprintf(stderr, "memory: %zu input bytes, heap grew by %lld bytes\n", size, grown);
    if (grown > limit) {
        std::fprintf(stderr, "==memory rule== an input of %zu bytes grew the heap by %lld bytes (limit %lld)\n", size,
                     grown, limit);
        std::abort();
    }
}

} // namespace fbxfuzz
