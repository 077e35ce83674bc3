#pragma once
// The FBX record layout shared by the record writer and the record parser: value type codes and
// their sizes, record header widths, byte order, qualified-name storage, the ASCII escapes and
// quoting, and number text (shortest round-trip text out, std::from_chars in).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace FbxRecord {

// Value type codes.
enum : char {
    kChar = 'C',
    kInt8 = 'Z',
    kInt16 = 'Y',
    kInt32 = 'I',
    kFloat = 'F',
    kInt64 = 'L',
    kDouble = 'D',
    kString = 'S',
    kRaw = 'R',
    kBoolArray = 'b',
    kInt8Array = 'c',
    kInt16Array = 'h',
    kInt32Array = 'i',
    kFloatArray = 'f',
    kDoubleArray = 'd',
    kInt64Array = 'l',
    kAsciiArray = 'a', // type reported for an ASCII "*N" value
};

enum class ValueKind : uint8_t { Invalid, Fixed, Sized, Array };

struct ValueTypeInfo {
    ValueKind kind;
    int32_t payloadBytes; // Fixed: payload; Array: bytes per element
};

// Kind and size of a type byte.
ValueTypeInfo TypeInfo(unsigned char code);

constexpr int32_t kArrayHeaderBytes = 12; // count, encoding, byte length
constexpr int64_t kMaxArrayElements = 0x40000000;
constexpr int32_t kMaxNameLength = 255;
constexpr int32_t kLevelLimit = 200; // nesting levels of a binary stream (199 nested blocks)
constexpr int64_t kMaxFieldLength = INT32_MAX; // values read back as signed 32-bit

// Record header layout for 4-byte (version < 7500) or 8-byte fields: the one type that names a
// stream's header width everywhere.
struct HeaderWidth {
    int32_t field; // 4 or 8
    constexpr bool IsWide() const { return field == 8; }
    constexpr int32_t HeaderBytes() const { return 3 * field + 1; } // up to and including the name length
    constexpr int32_t NullRecordBytes() const { return 3 * field + 1; }
    constexpr bool operator==(const HeaderWidth& other) const { return field == other.field; }
};
inline constexpr HeaderWidth kNarrowHeader{4};
inline constexpr HeaderWidth kWideHeader{8};

inline uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

template <typename T>
inline T LoadRaw(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline T Load(const void* p, bool swap)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (sizeof(T) == 1) {
        return LoadRaw<T>(p);
    } else if constexpr (sizeof(T) == 2) {
        uint16_t u = LoadRaw<uint16_t>(p);
        if (swap)
            u = Swap16(u);
        T v;
        std::memcpy(&v, &u, 2);
        return v;
    } else if constexpr (sizeof(T) == 4) {
        uint32_t u = LoadRaw<uint32_t>(p);
        if (swap)
            u = Swap32(u);
        T v;
        std::memcpy(&v, &u, 4);
        return v;
    } else {
        uint64_t u = LoadRaw<uint64_t>(p);
        if (swap)
            u = Swap64(u);
        T v;
        std::memcpy(&v, &u, 8);
        return v;
    }
}

template <typename T>
inline void Store(void* p, T value, bool swap)
{
    if constexpr (sizeof(T) == 1) {
        std::memcpy(p, &value, 1);
    } else if constexpr (sizeof(T) == 2) {
        uint16_t u;
        std::memcpy(&u, &value, 2);
        if (swap)
            u = Swap16(u);
        std::memcpy(p, &u, 2);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, &value, 4);
        if (swap)
            u = Swap32(u);
        std::memcpy(p, &u, 4);
    } else {
        uint64_t u;
        std::memcpy(&u, &value, 8);
        if (swap)
            u = Swap64(u);
        std::memcpy(p, &u, 8);
    }
}

// Reverses the bytes of count elements of elementBytes (2, 4 or 8) in place.
void SwapElements(void* data, int64_t count, int32_t elementBytes);

// Indexes a binary value list: offsets[i] = payload offset of value i (just after its type byte).
// False when a type byte is unknown, or a value begins or ends outside the list.
[[nodiscard]] bool IndexValueList(const unsigned char* list, int64_t length, int64_t count, bool swap, int64_t* offsets);

// "Class::Name" is stored as "Name" 0x00 0x01 "Class" (split at the first "::").
// Stored length of a text of length len (same as len when it holds no "::").
size_t QualifiedStoredLength(const char* text, size_t len);
// Writes the stored form into out (QualifiedStoredLength bytes).
void EncodeQualifiedName(const char* text, size_t len, char* out);
// Length of the readable form of stored bytes, and the conversion back.
size_t QualifiedReadableLength(const char* stored, size_t len);
void DecodeQualifiedName(const char* stored, size_t len, char* out);

// ASCII string escapes, in replacement order.
struct Escape {
    char character;
    const char* text;
    int32_t length;
};
inline constexpr Escape kEscapes[3] = {{'"', "&quot;", 6}, {'\n', "&lf;", 4}, {'\r', "&cr;", 4}};
// The escape of a character, or null.
const Escape* FindEscape(char c);
// Replaces the escapes in place (in table order); returns the new length.
size_t Unescape(char* text, size_t len);

// How an ASCII record name is written: wrapped in quotes, or given the missing one.
struct NameQuoting {
    bool openQuote;
    bool closeQuote;
};
NameQuoting QuoteName(const char* name, size_t len);
// Whether a record name can be written in ASCII at all: a line end, or a double quote other than
// a leading or trailing one, would end the name early and let the rest of it read as records.
bool IsAsciiNameWritable(const char* name, size_t len);

// Number text. Buffers of kNumberTextMax bytes hold any number.
constexpr int kNumberTextMax = 32;
int FormatDouble(char* out, double value); // shortest text that reads back exactly
int FormatFloat(char* out, float value);
int FormatInt64(char* out, int64_t value);
int FormatUInt64(char* out, uint64_t value);

// Lenient number reads with the C runtime's conventions (atof / strtoul / strtoll): leading
// blanks and a sign are accepted, the longest valid prefix is read, no prefix gives 0. They never
// look at the locale.
double ParseDouble(const char* text, size_t len);
uint64_t ParseUInt64(const char* text, size_t len); // strtoull: "-1" wraps, overflow saturates
int64_t ParseInt64(const char* text, size_t len);   // strtoll: saturates

} // namespace FbxRecord
