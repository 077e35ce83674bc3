#pragma once
// Small helpers for secrets and key material: bytes from the operating system's random source,
// wiping that the compiler cannot drop, and a comparison whose time does not depend on where
// two byte strings differ.

#include <cstddef>

// Fills the buffer from the OS random source; false when the source fails (nothing is
// guaranteed about the buffer then).
[[nodiscard]] bool FbxSecureRandomBytes(void* buffer, size_t size);
// Sets the bytes to zero; the store is kept even when the buffer is not read again.
void FbxSecureWipe(void* buffer, size_t size);
// True when both byte strings have the same length and content. The time taken depends only on
// the lengths.
bool FbxSecureEqual(const void* a, size_t aLength, const void* b, size_t bLength);
