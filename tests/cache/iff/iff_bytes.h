#pragma once
// Hand-built IFF bytes for the tests: big-endian numbers, headers of both flavours.

#include <cstdint>
#include <string>

namespace iffbytes {

inline std::string Be(uint64_t v, int n)
{
    std::string s(size_t(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        s[size_t(i)] = char(v & 0xFF);
    return s;
}
inline std::string Be32(uint32_t v) { return Be(v, 4); }
inline std::string Be64(uint64_t v) { return Be(v, 8); }
inline std::string Zeros(size_t n) { return std::string(n, '\0'); }
// 8-byte header.
inline std::string H4(const char* tag, uint32_t size) { return std::string(tag, 4) + Be32(size); }
// 16-byte header: tag, 4 reserved zero bytes, 64-bit size.
inline std::string H8(const char* tag, uint64_t size) { return std::string(tag, 4) + Zeros(4) + Be64(size); }
// A 32-bit group holding `body` (its children), size counted by hand from the body.
inline std::string Group4(const char* tag, const char* type, const std::string& body)
{
    return H4(tag, uint32_t(4 + body.size())) + std::string(type, 4) + body;
}

} // namespace iffbytes
