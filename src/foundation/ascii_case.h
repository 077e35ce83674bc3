#pragma once
// ASCII case folding that never looks at the locale: record names, extensions and keywords of
// files compare the same on every machine. Bytes outside 'A'-'Z' are left as they are.

#include <cstddef>

constexpr char FbxAsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char FbxAsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// <0, 0, >0 like strcmp, after folding both sides to lower case.
inline int FbxAsciiCompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(FbxAsciiLower(*a));
        const unsigned char y = static_cast<unsigned char>(FbxAsciiLower(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

inline bool FbxAsciiEqualNoCase(const char* a, const char* b)
{
    return FbxAsciiCompareNoCase(a, b) == 0;
}

// Counted form: n bytes of a against n bytes of b (zero bytes compare like any other).
inline bool FbxAsciiEqualNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (FbxAsciiLower(a[i]) != FbxAsciiLower(b[i]))
            return false;
    return true;
}
