/*
 * Wraps the system's random source and wiping call, and compares byte strings without an early
 * exit.
 */
#include "foundation/secure_memory.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/random.h>

bool FbxSecureRandomBytes(void* buffer, size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those
        // already written; a call interrupted by a signal is simply repeated.
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

void FbxSecureWipe(void* buffer, size_t size)
{
    if (buffer && size)
        explicit_bzero(buffer, size);
}

bool FbxSecureEqual(const void* a, size_t aLength, const void* b, size_t bLength)
{
    // Walk the longer string in full so the time does not tell how much of it matched.
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    const size_t n = aLength > bLength ? aLength : bLength;
    // Unequal lengths start at 1 and the ORs below never clear a bit, so a string and the same
    // string with a zero byte appended differ, although the missing byte counts as 0.
    volatile unsigned char diff = aLength == bLength ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char cx = i < aLength ? x[i] : 0;
        const unsigned char cy = i < bLength ? y[i] : 0;
        diff = static_cast<unsigned char>(diff | (cx ^ cy));
    }
    return diff == 0;
}
