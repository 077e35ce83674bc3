// One libFuzzer target: FBX_FUZZ_ENTRY names the entry function (fuzz_entries.h).
//
// The memory rule: while one input runs, the peak of live heap bytes may grow by at most
// kBytesPerInputByte times the input's size plus kConstantBytes (a manager, a scene and the
// writer's buffers). Outside input can't make a reader allocate by what a file claims instead
// of what it holds. Sizes come from the sanitizer's allocator hooks.
#include "fuzz_entries.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long long kBytesPerInputByte = 1024; // a zlib array may inflate about 1000 times
constexpr long long kConstantBytes = 16LL << 20;

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

void OnMalloc(const volatile void*, size_t size)
{
    const long long now = gLive.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) +
                          static_cast<long long>(size);
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void OnFree(const volatile void* ptr)
{
    if (ptr)
        gLive.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(ptr))),
                        std::memory_order_relaxed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long long base = gLive.load(std::memory_order_relaxed);
    gPeak.store(base, std::memory_order_relaxed);
    const int result = fbxfuzz::FBX_FUZZ_ENTRY(data, size);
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
    return result;
}
