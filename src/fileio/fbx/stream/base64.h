#pragma once
// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for raw values in ASCII files.

#include <cstdint>

class FbxText;

// Characters written; 0 for length < 1; -1 for null data with a non-zero length, or an output
// buffer smaller than 4 or than (4 * length + 8) / 3. No terminator is written.
int64_t Base64Encode(const void* data, int64_t length, char* out, int64_t outSize);

// Characters needed by Base64Encode for length bytes (the buffer-size rule above).
int64_t Base64EncodedCapacity(int64_t length);

// Bytes written; 0 for length < 1; -1 when the length is not a multiple of 4, the buffer is
// smaller than length * 3 / 4, or a character outside the alphabet comes before the first "=".
// Decoding stops at the first "=".
int64_t Base64Decode(const char* text, int64_t length, void* out, int64_t outSize);

// Base64Decode over a NUL-terminated text.
int64_t Base64DecodeText(const char* text, void* out, int64_t outSize);

// Base64Encode into a text: null data with a non-zero length gives -1 and leaves the text
// unchanged; otherwise the text receives the encoding, or is emptied when there is none.
int64_t Base64EncodeText(const void* data, int64_t length, FbxText& out);
