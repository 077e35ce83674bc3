#pragma once
// The bytes of an IFF chunk file: tags, group kinds, alignments, size markers and the two
// header layouts (8-byte headers with 32-bit sizes, 16-byte headers with 64-bit sizes).
// Every number in a header is big-endian; a tag is four characters, the first one in the
// most significant byte of its 32-bit value.

#include <cstdint>

constexpr uint32_t IffTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// What a tag means to the framing.
struct IffTagClass {
    bool known = false;      // one of the tags with a meaning of their own
    bool group = false;      // has a type word after its header
    bool topLevel = false;   // may stand outside every group
    bool list = false;       // list group
    bool property = false;   // property group (directly inside a list group only)
    bool structural = false; // group or special tag: takes at least its own alignment
    uint32_t alignMask = 0;  // own alignment - 1 (structural tags only)
    bool end = false;        // "GEND"
    bool path = false;       // "PATH": refused when read
    bool badDigit = false;   // FOR/CAT/LIS/PRO and a digit that no flavour uses
};

IffTagClass ClassifyIffTag(uint32_t tag);

// The two layouts. Positions and sizes are signed of the flavour's width; the size field is
// unsigned of that width, with markers in its top bit.
struct IffFlavour4 {
    using Offset = int32_t;
    using SizeField = uint32_t;
    static constexpr int kHeaderSize = 8;
    static constexpr SizeField kTopBit = 0x80000000u;
    static constexpr SizeField kUnknownSize = 0x80000000u;
    static constexpr SizeField kPatchMarker = 0x80000001u;
    static constexpr SizeField kOpenEndedMarker = 0x80000002u;
    static constexpr SizeField kLastMarker = 0x80000003u;
    static constexpr Offset kTopLevelBound = 0x7FFFFFF0;
    static constexpr Offset kMaxOffset = 0x7FFFFFFF;
    static constexpr uint32_t kFormTag = IffTag("FOR4");
    static constexpr uint32_t kCatalogueTag = IffTag("CAT4");
    static constexpr uint32_t kListTag = IffTag("LIS4");
};

struct IffFlavour8 {
    using Offset = int64_t;
    using SizeField = uint64_t;
    static constexpr int kHeaderSize = 16;
    static constexpr SizeField kTopBit = 0x8000000000000000ull;
    static constexpr SizeField kUnknownSize = 0x8000000000000000ull;
    static constexpr SizeField kPatchMarker = 0x8000000000000001ull;
    static constexpr SizeField kOpenEndedMarker = 0x8000000000000002ull;
    static constexpr SizeField kLastMarker = 0x8000000000000003ull;
    static constexpr Offset kTopLevelBound = 0x7FFFFFFFFFFFFFF0ll;
    static constexpr Offset kMaxOffset = 0x7FFFFFFFFFFFFFFFll;
    static constexpr uint32_t kFormTag = IffTag("FOR8");
    static constexpr uint32_t kCatalogueTag = IffTag("CAT8");
    static constexpr uint32_t kListTag = IffTag("LIS8");
};

inline constexpr uint32_t kIffTagEnd = IffTag("GEND");
inline constexpr uint32_t kIffTagTrailer = IffTag("EOVC");
