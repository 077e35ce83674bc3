/*
 * Turns the values, names and numbers of FBX records into their stored forms and back. A constant
 * table gives a type byte its kind and size, and IndexValueList walks a binary value list with it,
 * checking bounds so that payloads can later be loaded by offset. The qualified-name functions
 * swap the order of class and name, while the escape, quoting and writability functions serve
 * ASCII text. Numbers go out through std::to_chars and come in through std::from_chars, after
 * SkipSign has taken the blanks and sign. No state is kept between calls, and callers supply the
 * output buffers.
 */
#include "fileio/fbx/stream/record_encoding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace FbxRecord {

namespace {

// Built at compile time. Codes not listed stay Invalid, which is how IndexValueList rejects
// unknown type bytes; 'a' is left out because it is only reported for ASCII values.
constexpr std::array<ValueTypeInfo, 256> MakeTypeTable()
{
    std::array<ValueTypeInfo, 256> t{};
    for (auto& e : t)
        e = {ValueKind::Invalid, 0};
    t['C'] = {ValueKind::Fixed, 1};
    t['Z'] = {ValueKind::Fixed, 1};
    t['Y'] = {ValueKind::Fixed, 2};
    t['I'] = {ValueKind::Fixed, 4};
    t['F'] = {ValueKind::Fixed, 4};
    t['L'] = {ValueKind::Fixed, 8};
    t['D'] = {ValueKind::Fixed, 8};
    t['S'] = {ValueKind::Sized, 4};
    t['R'] = {ValueKind::Sized, 4};
    t['b'] = {ValueKind::Array, 1};
    t['c'] = {ValueKind::Array, 1};
    t['h'] = {ValueKind::Array, 2};
    t['i'] = {ValueKind::Array, 4};
    t['f'] = {ValueKind::Array, 4};
    t['d'] = {ValueKind::Array, 8};
    t['l'] = {ValueKind::Array, 8};
    return t;
}

constexpr std::array<ValueTypeInfo, 256> kTypes = MakeTypeTable();

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Skips leading blanks and reads an optional sign; returns the first digit position.
const char* SkipSign(const char* p, const char* end, bool& negative)
{
    while (p < end && IsBlank(*p))
        ++p;
    // Set even when there is no sign, since callers pass an uninitialized flag.
    negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    return p;
}

} // namespace

ValueTypeInfo TypeInfo(unsigned char code)
{
    return kTypes[code];
}

// Works through memcpy-based loads, so data needs no alignment. The value is already swapped when
// Store gets it, hence the false. Other element sizes, such as 1, leave the data untouched.
void SwapElements(void* data, int64_t count, int32_t elementBytes)
{
    auto* p = static_cast<unsigned char*>(data);
    switch (elementBytes) {
    case 2:
        for (int64_t i = 0; i < count; ++i, p += 2)
            Store<uint16_t>(p, Swap16(LoadRaw<uint16_t>(p)), false);
        break;
    case 4:
        for (int64_t i = 0; i < count; ++i, p += 4)
            Store<uint32_t>(p, Swap32(LoadRaw<uint32_t>(p)), false);
        break;
    case 8:
        for (int64_t i = 0; i < count; ++i, p += 8)
            Store<uint64_t>(p, Swap64(LoadRaw<uint64_t>(p)), false);
        break;
    default:
        break;
    }
}

// With 'I' and 4 bytes, then 'S', length 3 and "abc", the offsets are 1 and 6 and the walk ends at
// 13. Bytes left after count values are accepted. On failure the offsets found so far remain
// written.
bool IndexValueList(const unsigned char* list, int64_t length, int64_t count, bool swap, int64_t* offsets)
{
    if (length < 0 || count < 0 || length > kMaxFieldLength)
        return false;
    int64_t pos = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (pos >= length)
            return false;
        const ValueTypeInfo info = kTypes[list[pos]];
        const int64_t payload = pos + 1;
        int64_t next;
        switch (info.kind) {
        case ValueKind::Fixed:
            next = payload + info.payloadBytes;
            break;
        case ValueKind::Sized: {
            if (payload + 4 > length)
                return false;
            // Lengths are at most INT32_MAX, so the 64-bit sums here cannot overflow.
            const int64_t n = Load<int32_t>(list + payload, swap);
            if (n < 0)
                return false;
            next = payload + 4 + n;
            break;
        }
        case ValueKind::Array: {
            if (payload + kArrayHeaderBytes > length)
                return false;
            // Steps by the stored byte length, the third header field, not by element count times
            // size, because an encoded array may take a different number of bytes.
            const int64_t n = Load<int32_t>(list + payload + 8, swap);
            if (n < 0)
                return false;
            next = payload + kArrayHeaderBytes + n;
            break;
        }
        default:
            return false;
        }
        // The only bounds check for the payload of a fixed value. Ending exactly at length is
        // valid.
        if (next > length)
            return false;
        offsets[i] = payload;
        pos = next;
    }
    return true;
}

size_t QualifiedStoredLength(const char* text, size_t len)
{
    (void)text;
    return len; // "::" (2 bytes) becomes 0x00 0x01 (2 bytes)
}

static const char* FindDoubleColon(const char* text, size_t len)
{
    // Testing i + 1 < len instead of i < len - 1 keeps a zero length from wrapping around.
    for (size_t i = 0; i + 1 < len; ++i)
        if (text[i] == ':' && text[i + 1] == ':')
            return text + i;
    return nullptr;
}

// "Model::Cube" becomes "Cube" 00 01 "Model", 11 bytes both ways. Only the first "::" splits, so
// "A::B::C" is stored as "B::C" 00 01 "A". The buffers must not overlap, and no terminating zero
// is added.
void EncodeQualifiedName(const char* text, size_t len, char* out)
{
    const char* sep = FindDoubleColon(text, len);
    if (!sep) {
        std::memcpy(out, text, len);
        return;
    }
    const size_t classLen = static_cast<size_t>(sep - text);
    const char* name = sep + 2;
    const size_t nameLen = len - classLen - 2;
    std::memcpy(out, name, nameLen);
    out[nameLen] = 0x00;
    out[nameLen + 1] = 0x01;
    std::memcpy(out + nameLen + 2, text, classLen);
}

static const char* FindNameMark(const char* stored, size_t len)
{
    for (size_t i = 0; i + 1 < len; ++i)
        if (stored[i] == 0x00 && stored[i + 1] == 0x01)
            return stored + i;
    return nullptr;
}

size_t QualifiedReadableLength(const char* stored, size_t len)
{
    (void)stored;
    return len;
}

// Splits at the first 00 01 pair; a lone zero byte stays part of the name. Stored bytes without
// the pair are copied unchanged.
void DecodeQualifiedName(const char* stored, size_t len, char* out)
{
    const char* mark = FindNameMark(stored, len);
    if (!mark) {
        std::memcpy(out, stored, len);
        return;
    }
    const size_t nameLen = static_cast<size_t>(mark - stored);
    const size_t classLen = len - nameLen - 2;
    std::memcpy(out, mark + 2, classLen);
    out[classLen] = ':';
    out[classLen + 1] = ':';
    std::memcpy(out + classLen + 2, stored, nameLen);
}

const Escape* FindEscape(char c)
{
    for (const Escape& e : kEscapes)
        if (e.character == c)
            return &e;
    return nullptr;
}

// Makes one pass per table entry. An escape is longer than its character, so the write position
// never overtakes the read position: "a&lf;b" shrinks from 6 characters to 3. Text without '&'
// returns at once.
size_t Unescape(char* text, size_t len)
{
    if (!std::memchr(text, '&', len))
        return len;
    for (const Escape& e : kEscapes) {
        size_t o = 0;
        for (size_t i = 0; i < len;) {
            if (text[i] == '&' && len - i >= static_cast<size_t>(e.length) &&
                std::memcmp(text + i, e.text, static_cast<size_t>(e.length)) == 0) {
                text[o++] = e.character;
                i += static_cast<size_t>(e.length);
            } else {
                text[o++] = text[i++];
            }
        }
        len = o;
    }
    return len;
}

// A name already in quotes, or an empty one, gets none. One with a quote at a single end gets only
// the other, so ab" needs just an opening quote.
NameQuoting QuoteName(const char* name, size_t len)
{
    NameQuoting q{false, false};
    if (len == 0)
        return q;
    const bool begins = name[0] == '"';
    const bool ends = name[len - 1] == '"';
    if (!begins) {
        if (ends) {
            q.openQuote = true;
        } else {
            // Braces and bytes from 0x80 on end a bare name too (names read from binary files
            // may hold them).
            static constexpr char kSpecial[] = "@:;, \t\n\r{}";
            for (size_t i = 0; i < len; ++i) {
                if (std::memchr(kSpecial, name[i], sizeof kSpecial - 1) || static_cast<unsigned char>(name[i]) >= 0x80) {
                    q.openQuote = q.closeQuote = true;
                    break;
                }
            }
        }
    } else if (!ends || len == 1) {
        // Also reached by a lone quote, which is both first and last character; closing it gives
        // an empty quoted name.
        q.closeQuote = true;
    }
    return q;
}

// Drops one quote from each end before the scan. For a lone quote the first test takes it and
// leaves an empty range, so the name counts as writable, and QuoteName then closes it.
bool IsAsciiNameWritable(const char* name, size_t len)
{
    size_t begin = 0;
    size_t end = len;
    if (end > begin && name[begin] == '"')
        ++begin;
    if (end > begin && name[end - 1] == '"')
        --end;
    for (size_t i = begin; i < end; ++i) {
        if (name[i] == '"' || name[i] == '\n' || name[i] == '\r')
            return false;
    }
    return true;
}

// Returns the number of characters written; no terminating zero follows. The error code needs no
// check because out must have kNumberTextMax bytes and the shortest text of a double takes at most
// 24.
int FormatDouble(char* out, double value)
{
    auto r = std::to_chars(out, out + kNumberTextMax, value);
    return static_cast<int>(r.ptr - out);
}

int FormatFloat(char* out, float value)
{
    auto r = std::to_chars(out, out + kNumberTextMax, value);
    return static_cast<int>(r.ptr - out);
}

int FormatInt64(char* out, int64_t value)
{
    auto r = std::to_chars(out, out + kNumberTextMax, value);
    return static_cast<int>(r.ptr - out);
}

int FormatUInt64(char* out, uint64_t value)
{
    auto r = std::to_chars(out, out + kNumberTextMax, value);
    return static_cast<int>(r.ptr - out);
}

double ParseDouble(const char* text, size_t len)
{
    const char* end = text + len;
    bool negative;
    const char* p = SkipSign(text, end, negative);
    double value = 0;
    // std::from_chars does not accept the 0x prefix, so it is skipped by hand. A bare "0x" fails
    // the length test and reads as 0 in the decimal branch.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        auto r = std::from_chars(p + 2, end, value, std::chars_format::hex);
        if (r.ec == std::errc::invalid_argument)
            value = 0;
    } else {
        auto r = std::from_chars(p, end, value);
        if (r.ec == std::errc::result_out_of_range) {
            // Keep the runtime's answer: overflow gives infinity, underflow 0.
            size_t digits = static_cast<size_t>(r.ptr - p);
            bool tiny = false;
            for (size_t i = 0; i < digits; ++i) {
                if (p[i] == 'e' || p[i] == 'E') {
                    tiny = i + 1 < digits && p[i + 1] == '-';
                    break;
                }
            }
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        } else if (r.ec != std::errc()) {
            value = 0;
        }
    }
    // Applied last, so "-1e400" gives negative infinity and "-0" keeps its negative zero.
    return negative ? -value : value;
}

uint64_t ParseUInt64(const char* text, size_t len)
{
    const char* end = text + len;
    bool negative;
    const char* p = SkipSign(text, end, negative);
    uint64_t value = 0;
    auto r = std::from_chars(p, end, value);
    // Tested before the sign, so a magnitude beyond 64 bits gives UINT64_MAX even after a minus.
    if (r.ec == std::errc::result_out_of_range)
        return UINT64_MAX;
    if (r.ec != std::errc())
        return 0;
    return negative ? uint64_t(0) - value : value;
}

// Reads the magnitude as unsigned because that of INT64_MIN, 2^63, does not fit int64_t. The sign
// and the limits are applied afterwards.
int64_t ParseInt64(const char* text, size_t len)
{
    const char* end = text + len;
    bool negative;
    const char* p = SkipSign(text, end, negative);
    uint64_t value = 0;
    auto r = std::from_chars(p, end, value);
    if (r.ec == std::errc::invalid_argument)
        return 0;
    if (r.ec == std::errc::result_out_of_range)
        return negative ? INT64_MIN : INT64_MAX;
    // For "-9223372036854775808" the value is 2^63, which passes the test, and the unsigned
    // subtraction yields INT64_MIN without signed overflow.
    if (negative)
        return value > uint64_t(INT64_MAX) + 1 ? INT64_MIN : static_cast<int64_t>(uint64_t(0) - value);
    return value > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

} // namespace FbxRecord
