/*
 * Converts a property value from one value type to another, given untyped pointers and the two
 * type codes. Both public functions look up the pair in a constant table with one row per source
 * type, whose bit mask says which destinations it accepts. An accepted pair goes to the row's
 * converter, which loads the source, switches on the destination code and stores the result
 * through the small Put helpers. Number parsing and formatting avoid the C locale, and floating
 * values are range-checked before they become integers. There is no shared mutable state, and text
 * and blob destinations have to be constructed objects already, since the converters call their
 * methods.
 */
#include "object/value_convert.h"

#include "foundation/text.h"
#include "foundation/time.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

using T = FbxValueType;

// ---- Storage access (values may sit anywhere, so go through memcpy) ----

template <typename V>
V Load(const void* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes exactly sizeof(V) bytes, so callers cast to the destination's width first. Signed
// destinations are often written through the unsigned type of the same width, which stores the
// same bits.
template <typename V>
void Put(void* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// The first min(n, the destination's component count) doubles.
void PutDoubles(void* dst, T dstCode, const double* c, int n)
{
    // Codes other than the three vectors count as a matrix of 16. The smaller count wins: Vector
    // into Vector4 writes x, y and z and leaves the old w in place, while Vector4 into Vector
    // drops w.
    const int d = dstCode == T::Vector2 ? 2 : dstCode == T::Vector ? 3 : dstCode == T::Vector4 ? 4 : 16;
    std::memmove(dst, c, sizeof(double) * static_cast<size_t>(std::min(n, d)));
}

void PutBroadcast(void* dst, T dstCode, double v)
{
    // Three copies are enough because the accept masks let scalars into Vector2 and Vector but not
    // into Vector4 or Matrix; Vector2 takes the first two.
    const double c[3] = {v, v, v};
    PutDoubles(dst, dstCode, c, 3);
}

// False when the storage could not be allocated (the text is then empty).
bool PutText(void* dst, const char* s, size_t n)
{
    FbxText& text = *static_cast<FbxText*>(dst);
    text.AssignBuffer(n, s);
    // An empty result after a request for n > 0 bytes is how a failed allocation shows; for n == 0
    // an empty text is the correct result.
    return n == 0 || !text.IsEmpty();
}

bool PutText(void* dst, const char* s)
{
    return PutText(dst, s, std::strlen(s));
}

bool PutBlob(void* dst, const void* bytes, size_t n)
{
    // The blob stores its size as int32_t, so a larger count is refused here before the cast could
    // turn it negative.
    if (n > static_cast<size_t>(INT32_MAX))
        return false;
    return static_cast<FbxBlob*>(dst)->Assign(bytes, static_cast<int32_t>(n));
}

// ---- Number text, independent of the locale ----

// Room for "%f" of the largest double (309 digits, sign, point and six decimals).
constexpr size_t kFixedCapacity = 330;

char* PutFixed(char* out, double v)
{
    // No terminator is written. The returned end pointer is the only record of the length, and
    // callers subtract the buffer start from it.
    return std::to_chars(out, out + kFixedCapacity, v, std::chars_format::fixed, 6).ptr;
}

bool PutFixedText(void* dst, double v)
{
    char buffer[kFixedCapacity];
    return PutText(dst, buffer, static_cast<size_t>(PutFixed(buffer, v) - buffer));
}

// Components in "%f" form joined by ",".
bool PutJoinedText(void* dst, const double* c, int n)
{
    // Room for four numbers, each with a separator, so n must not exceed 4; FromDoubles keeps to
    // this by passing 4 for a matrix. The components 1 and 2.5 give "1.000000,2.500000".
    char buffer[4 * (kFixedCapacity + 1)];
    char* p = buffer;
    for (int i = 0; i < n; ++i) {
        if (i != 0)
            *p++ = ',';
        p = PutFixed(p, c[i]);
    }
    return PutText(dst, buffer, static_cast<size_t>(p - buffer));
}

template <typename I>
bool PutDecimalText(void* dst, I v)
{
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters. An int8_t or
    // uint8_t source is formatted as a number too, not as a character.
    char buffer[24] = {};
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return PutText(dst, buffer, static_cast<size_t>(end - buffer));
}

bool IsHexDigit(char c)
{
    // Setting bit 0x20 maps ASCII capitals to small letters, so one range test covers both cases.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space, an optional sign and decimal digits up to the first other character.
// The magnitude saturates; overflow tells that it did.
struct ParsedInteger {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
};

ParsedInteger ParseInteger(const char* s)
{
    ParsedInteger r;
    while (IsSpace(*s))
        ++s;
    // The comparison runs on the sign character before the step past it, so "+" is consumed as
    // well but leaves negative false.
    if (*s == '+' || *s == '-')
        r.negative = *s++ == '-';
    for (; *s >= '0' && *s <= '9'; ++s) {
        const uint64_t digit = static_cast<uint64_t>(*s - '0');
        // Tests whether magnitude * 10 + digit would exceed the limit without computing it. With
        // magnitude 1844674407370955161, digit 5 gives exactly UINT64_MAX and passes, while digit
        // 6 counts as overflow. Once saturated, the magnitude stays so while the remaining digits
        // are skipped.
        if (r.magnitude > (UINT64_MAX - digit) / 10) {
            r.overflow = true;
            r.magnitude = UINT64_MAX;
        } else if (!r.overflow) {
            r.magnitude = r.magnitude * 10 + digit;
        }
    }
    return r;
}

// Signed readings clamp to the nearest limit.
template <typename I>
I ParseSigned(const char* s)
{
    const ParsedInteger p = ParseInteger(s);
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<I>::max());
    if (p.negative) {
        // The most negative value also takes this branch: "-2147483648" has a magnitude one above
        // the int32_t maximum and gets the minimum, which is exact. The negation below therefore
        // cannot overflow.
        if (p.magnitude > limit)
            return std::numeric_limits<I>::min();
        return static_cast<I>(-static_cast<I>(p.magnitude));
    }
    return p.magnitude > limit ? std::numeric_limits<I>::max() : static_cast<I>(p.magnitude);
}

// Unsigned readings give the largest value on overflow; a minus negates modulo 2^N.
template <typename U>
U ParseUnsigned(const char* s)
{
    const ParsedInteger p = ParseInteger(s);
    // The range test comes before the sign, so "-5000000000" read as uint32_t gives 4294967295 by
    // clamping, whereas "-1" gives the same number by wrapping.
    if (p.overflow || p.magnitude > std::numeric_limits<U>::max())
        return std::numeric_limits<U>::max();
    const U m = static_cast<U>(p.magnitude);
    return p.negative ? static_cast<U>(U(0) - m) : m;
}

// A floating-point number as the C library's atof reads it in the "C" locale: leading white
// space, a sign, decimal or hexadecimal digits with a point and exponent, or inf/nan. No
// number gives 0; a magnitude beyond the range gives infinity, below it zero.
double ParseDouble(const char* s)
{
    // White space and the sign are consumed by hand because std::from_chars skips no white space
    // and accepts no leading plus.
    while (IsSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // std::from_chars would take a minus itself, so without this test "--5" would be read as a
    // number instead of giving 0.
    if (*s == '+' || *s == '-')
        return 0.0;
    const char* end = s + std::strlen(s);
    std::chars_format format = std::chars_format::general;
    const char* digits = s;
    // std::from_chars expects hexadecimal digits without the "0x" prefix. The prefix counts only
    // if a digit follows, directly or after a point; "0xg" stays in the general format and reads
    // as its leading 0.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        (IsHexDigit(s[2]) || (s[2] == '.' && IsHexDigit(s[3])))) {
        format = std::chars_format::hex;
        digits = s + 2;
    }
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(digits, end, value, format);
    if (r.ec == std::errc::invalid_argument)
        return 0.0;
    // For both overflow and underflow std::from_chars reports this same error and leaves value
    // unchanged, so the text itself has to tell which one occurred.
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the position of the first significant
        // digit and the exponent.
        int64_t scale = 0;
        const char* p = digits;
        bool seenPoint = false;
        bool seenDigit = false;
        const char exponentMark = format == std::chars_format::hex ? 'p' : 'e';
        // Digits before the point raise scale from the first significant one on, and zeros between
        // the point and that digit lower it. In hexadecimal text 'e' is a digit, so the exponent
        // mark there is 'p'.
        for (; p < r.ptr && (*p | 0x20) != exponentMark; ++p) {
            if (*p == '.') {
                seenPoint = true;
            } else if (*p != '0' || seenDigit) {
                seenDigit = true;
                if (!seenPoint)
                    ++scale;
            } else if (seenPoint) {
                --scale;
            }
        }
        if (p < r.ptr) {
            const ParsedInteger e = ParseInteger(p + 1);
            // The cap keeps the sum with scale well inside int64_t however long the exponent text
            // is.
            const int64_t exponent = e.overflow || e.magnitude > 1000000000 ? 1000000000
                                                                            : static_cast<int64_t>(e.magnitude);
            scale += e.negative ? -exponent : exponent;
        }
        // Only the sign of scale matters. "1e400" gives 1 + 400 = 401 and so infinity;
        // "0.001e-400" gives -2 - 400 = -402 and so zero.
        value = scale > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// ---- Floating to integer ----
// Truncation toward zero. Out of range: the nearest limit; NaN: 0 (no caller relies on either).

int32_t TruncateI32(double v)
{
    // NaN has to be caught first: it fails both comparisons below, and casting it to an integer is
    // undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0)
        return INT32_MAX;
    // The bound is one below the minimum because truncation is toward zero: -2147483648.5 still
    // becomes -2147483648 without clamping.
    if (v <= -2147483649.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int64_t TruncateI64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    // A strict comparison suffices, since -2^63 converts exactly and the next lower double is
    // already far out of range.
    if (v < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The whole unsigned range: values of 2^63 and above are shifted down before truncation and
// back up after; negative values wrap.
uint64_t TruncateU64(double v)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    // int64_t cannot hold 2^63, hence the detour: 2^63 + 2048 becomes 2048 and gets 2^63 added
    // back. NaN fails this comparison and ends as 0, and -1.0 ends as 18446744073709551615.
    if (v >= kTwo63) {
        if (v >= 2.0 * kTwo63)
            return UINT64_MAX;
        return static_cast<uint64_t>(static_cast<int64_t>(v - kTwo63)) + (uint64_t(1) << 63);
    }
    return static_cast<uint64_t>(TruncateI64(v));
}

// ---- Converters, one per source code; each switches on the destination ----
// The accept masks of the source table have refused every pair that reaches no case below.

template <typename S, bool IsBool = false>
bool FromInteger(void* dst, T dstCode, const void* src)
{
    // S decides how the value widens: the byte 0xFF loaded as int8_t is -1 and fills a UInteger
    // with 4294967295, but loaded as uint8_t it gives 255. Narrowing keeps the low bits, which is
    // why signed and unsigned destinations share a case.
    const S v = Load<S>(src);
    switch (dstCode) {
    case T::Byte:
    case T::UByte:
        Put(dst, static_cast<uint8_t>(v));
        return true;
    case T::Short:
    case T::UShort:
        Put(dst, static_cast<uint16_t>(v));
        return true;
    case T::UInteger:
    case T::Integer:
    case T::Enum:
    case T::StringList:
        Put(dst, static_cast<uint32_t>(v));
        return true;
    case T::LongLong:
    case T::ULongLong:
        Put(dst, static_cast<uint64_t>(v));
        return true;
    case T::HalfFloat:
        Put(dst, FbxHalfFloat::FromFloat(static_cast<float>(v)));
        return true;
    case T::Bool:
        // A Bool source keeps its stored byte, so 2 stays 2; other integers are reduced to 0 or 1.
        Put(dst, static_cast<uint8_t>(IsBool ? v : v != 0));
        return true;
    case T::Float:
        Put(dst, static_cast<float>(v));
        return true;
    case T::Number:
        Put(dst, static_cast<double>(v));
        return true;
    case T::Vector2:
    case T::Vector:
        PutBroadcast(dst, dstCode, static_cast<double>(v));
        return true;
    case T::KString:
        // A UInteger is printed as signed, so 4294967295 gives "-1"; a ULongLong keeps its full
        // unsigned text.
        if constexpr (IsBool)
            return PutText(dst, v != 0 ? "true" : "false");
        else if constexpr (std::is_same_v<S, uint32_t>)
            return PutDecimalText(dst, static_cast<int32_t>(v)); // "%d" of the 32 bits
        else
            return PutDecimalText(dst, v);
    case T::Blob:
        // The blob receives the source's raw bytes in memory order, for example four for an
        // Integer.
        return PutBlob(dst, src, sizeof(S));
    default:
        return false;
    }
}

template <typename S>
bool FromFloating(void* dst, T dstCode, const void* src)
{
    const S v = Load<S>(src);
    const double d = static_cast<double>(v);
    switch (dstCode) {
    case T::Byte:
        // Byte and Short clamp at 32 bits before narrowing, UByte and UShort at 64, which shows
        // for large values: 4294967301.0 gives the byte 0xFF here but 5 as UByte. Within the
        // 32-bit range they agree: 300.7 gives 44 in both.
        Put(dst, static_cast<uint8_t>(TruncateI32(d)));
        return true;
    case T::UByte:
        Put(dst, static_cast<uint8_t>(TruncateI64(d)));
        return true;
    case T::Short:
        Put(dst, static_cast<uint16_t>(TruncateI32(d)));
        return true;
    case T::UShort:
        Put(dst, static_cast<uint16_t>(TruncateI64(d)));
        return true;
    case T::UInteger:
        // Going through 64 bits keeps the upper half of the unsigned range: 3000000000.0 survives,
        // where TruncateI32 would clamp it to 2147483647. A value of -1.0 wraps to 4294967295.
        Put(dst, static_cast<uint32_t>(TruncateI64(d)));
        return true;
    case T::Integer:
    case T::Enum:
    case T::StringList:
        Put(dst, TruncateI32(d));
        return true;
    case T::LongLong:
        Put(dst, TruncateI64(d));
        return true;
    case T::ULongLong:
        Put(dst, TruncateU64(d));
        return true;
    case T::HalfFloat:
        Put(dst, FbxHalfFloat::FromFloat(static_cast<float>(v)));
        return true;
    case T::Bool:
        Put(dst, static_cast<uint8_t>(v != 0)); // a NaN gives true
        return true;
    case T::Float:
        Put(dst, static_cast<float>(v));
        return true;
    case T::Number:
        Put(dst, d);
        return true;
    case T::Vector2:
    case T::Vector:
        PutBroadcast(dst, dstCode, d);
        return true;
    case T::KString:
        return PutFixedText(dst, d);
    case T::Blob:
        return PutBlob(dst, src, sizeof(S));
    default:
        return false;
    }
}

bool FromHalfFloat(void* dst, T dstCode, const void* src)
{
    const uint16_t bits = Load<uint16_t>(src);
    const float f = FbxHalfFloat::ToFloat(bits);
    switch (dstCode) {
    case T::HalfFloat:
        // The original bits are stored rather than the converted float, so this copy involves no
        // rounding.
        Put(dst, bits);
        return true;
    case T::Float:
        Put(dst, f);
        return true;
    case T::Number:
        Put(dst, static_cast<double>(f));
        return true;
    case T::Vector2:
    case T::Vector:
        PutBroadcast(dst, dstCode, static_cast<double>(f));
        return true;
    case T::KString:
        return PutFixedText(dst, static_cast<double>(f));
    case T::Blob:
        return PutBlob(dst, src, sizeof bits);
    default:
        return false;
    }
}

// Vector2, Vector, Vector4 (N doubles) and Matrix (16 doubles, text of row 0 only).
template <int N>
bool FromDoubles(void* dst, T dstCode, const void* src)
{
    // The local copy is complete before anything is written, so source and destination may
    // overlap.
    double c[N];
    std::memcpy(c, src, sizeof c);
    switch (dstCode) {
    case T::Number:
        Put(dst, c[0]);
        return true;
    case T::Vector2:
    case T::Vector:
    case T::Vector4:
    case T::Matrix:
        PutDoubles(dst, dstCode, c, N);
        return true;
    case T::KString:
        return PutJoinedText(dst, c, N == 16 ? 4 : N);
    case T::Blob:
        return PutBlob(dst, src, sizeof c);
    default:
        return false;
    }
}

bool FromText(void* dst, T dstCode, const void* src)
{
    const FbxText& text = *static_cast<const FbxText*>(src);
    const char* s = text.CStr();
    switch (dstCode) {
    case T::Byte:
    case T::UByte:
        // The text is clamped to 32 bits and then cut to its low byte, so "300" gives 44, not 255.
        Put(dst, static_cast<uint8_t>(ParseSigned<int32_t>(s)));
        return true;
    case T::Short:
    case T::UShort:
        Put(dst, static_cast<uint16_t>(ParseSigned<int32_t>(s)));
        return true;
    case T::Integer:
    case T::Enum:
    case T::StringList:
        Put(dst, ParseSigned<int32_t>(s));
        return true;
    case T::UInteger:
        Put(dst, ParseUnsigned<uint32_t>(s));
        return true;
    case T::LongLong:
        Put(dst, ParseSigned<int64_t>(s));
        return true;
    case T::ULongLong:
        Put(dst, ParseUnsigned<uint64_t>(s));
        return true;
    case T::Bool:
        // The match is exact and case-sensitive: "True" and "1" both give 0. The text that
        // FromInteger writes for a Bool of 1 reads back as 1.
        Put(dst, static_cast<uint8_t>(std::strcmp(s, "true") == 0));
        return true;
    case T::Number:
        Put(dst, ParseDouble(s));
        return true;
    case T::KString:
        // Skips the assignment when a text is converted onto itself.
        if (dst != src)
            *static_cast<FbxText*>(dst) = text;
        return true;
    case T::Blob:
        return PutBlob(dst, s, text.Length());
    case T::DateTime:
        return static_cast<FbxDateTime*>(dst)->FromString(s);
    default:
        return false;
    }
}

bool FromTime(void* dst, T dstCode, const void* src)
{
    const int64_t ticks = Load<int64_t>(src);
    switch (dstCode) {
    case T::Number:
        // Gives seconds; the Time and Blob cases keep the raw ticks.
        Put(dst, static_cast<double>(ticks) / static_cast<double>(FbxTimeValue::kTicksPerSecond));
        return true;
    case T::KString: {
        char buffer[128];
        FbxTimeValue(ticks).GetTimeString(buffer, sizeof buffer, 5, 0, FbxTimeValue::kGlobalForm);
        return PutText(dst, buffer);
    }
    case T::Time:
        Put(dst, ticks);
        return true;
    case T::Blob:
        return PutBlob(dst, src, sizeof ticks);
    default:
        return false;
    }
}

bool FromBlob(void* dst, T dstCode, const void* src)
{
    switch (dstCode) {
    case T::KString:
        // The text is a fixed marker, so the blob's bytes cannot be recovered from it.
        return PutText(dst, "<blob>");
    case T::Blob:
        static_cast<FbxBlob*>(dst)->AssignBlob(*static_cast<const FbxBlob*>(src));
        return true;
    default:
        return false;
    }
}

bool FromDistance(void* dst, T dstCode, const void* src)
{
    const FbxDistance& distance = *static_cast<const FbxDistance*>(src);
    switch (dstCode) {
    case T::HalfFloat:
        // The numeric destinations take the internal value, while the text below pairs GetValue
        // with the unit name, so the number in the text may differ from the one stored here.
        Put(dst, FbxHalfFloat::FromFloat(distance.GetInternalValue()));
        return true;
    case T::Float:
        Put(dst, distance.GetInternalValue());
        return true;
    case T::Number:
        Put(dst, static_cast<double>(distance.GetInternalValue()));
        return true;
    case T::KString: {
        // Number, space and unit name share this buffer. Even the longest double, 317 characters,
        // leaves 28 bytes for the name after the space.
        char buffer[kFixedCapacity + 16];
        char* p = PutFixed(buffer, static_cast<double>(distance.GetValue()));
        *p++ = ' ';
        const char* name = distance.GetUnitName();
        const size_t n = std::strlen(name);
        std::memcpy(p, name, n);
        return PutText(dst, buffer, static_cast<size_t>(p - buffer) + n);
    }
    case T::Distance:
        *static_cast<FbxDistance*>(dst) = distance;
        return true;
    default:
        return false;
    }
}

bool FromDateTime(void* dst, T dstCode, const void* src)
{
    const FbxDateTime& date = *static_cast<const FbxDateTime*>(src);
    switch (dstCode) {
    case T::KString: {
        char buffer[FbxDateTime::kTextCapacity];
        const int n = date.ToString(buffer);
        return PutText(dst, buffer, static_cast<size_t>(n));
    }
    case T::DateTime:
        *static_cast<FbxDateTime*>(dst) = date;
        return true;
    default:
        return false;
    }
}

// ---- The table ----

// Destination slots: codes 0 to 23, then the string list; -1 for codes outside the table.
constexpr int kStringListSlot = 24;

constexpr int SlotOf(T code)
{
    // The string list's code lies outside 0 to 23, so it gets the extra slot 24; this keeps all
    // slots within a 32-bit mask.
    const int32_t c = static_cast<int32_t>(code);
    if (c >= 0 && c < kStringListSlot)
        return c;
    return code == T::StringList ? kStringListSlot : -1;
}

constexpr uint32_t Codes(std::initializer_list<T> codes)
{
    // The masks are built at compile time, so a code without a slot cannot slip in: a shift by -1
    // is not a constant expression and fails to compile.
    uint32_t mask = 0;
    for (T c : codes)
        mask |= uint32_t(1) << SlotOf(c);
    return mask;
}

constexpr uint32_t kI32 = Codes({T::UInteger, T::Integer, T::Enum, T::StringList});
constexpr uint32_t kI64 = Codes({T::LongLong, T::ULongLong});
// What every integer, Bool and floating source gives besides its integer destinations.
constexpr uint32_t kScalarOut =
    Codes({T::HalfFloat, T::Bool, T::Float, T::Number, T::Vector2, T::Vector, T::KString, T::Blob});
constexpr uint32_t kAllScalar = Codes({T::Byte, T::UByte, T::Short, T::UShort}) | kI32 | kI64 | kScalarOut;

using Converter = bool (*)(void* dst, T dstCode, const void* src);

// convert is null only in rows whose mask is 0. AcceptingRow never returns such a row, so the call
// through the pointer needs no null test.
struct SourceRow {
    T code;
    uint32_t accepts; // one bit per destination slot
    Converter convert;
};

// Rows are indexed by slot and must stay in slot order. The masks are not a plain rule of widths:
// Integer may go to Byte but Short may not, and the 64-bit integers are kept from Float though not
// from HalfFloat or Number.
constexpr SourceRow kSources[] = {
    {T::None, 0, nullptr},
    {T::Byte, kAllScalar, FromInteger<int8_t>},
    {T::UByte, kAllScalar, FromInteger<uint8_t>},
    {T::Short, Codes({T::Short, T::UShort}) | kI32 | kI64 | kScalarOut, FromInteger<int16_t>},
    {T::UShort, Codes({T::UShort}) | kI32 | kI64 | kScalarOut, FromInteger<uint16_t>},
    {T::UInteger, kI32 | kI64 | kScalarOut, FromInteger<uint32_t>},
    {T::LongLong, kI32 | kI64 | (kScalarOut & ~Codes({T::Float})), FromInteger<int64_t>},
    {T::ULongLong, kI32 | kI64 | (kScalarOut & ~Codes({T::Float})), FromInteger<uint64_t>},
    {T::HalfFloat, Codes({T::HalfFloat, T::Float, T::Number, T::Vector2, T::Vector, T::KString, T::Blob}),
     FromHalfFloat},
    {T::Bool, kAllScalar, FromInteger<uint8_t, true>},
    {T::Integer, kAllScalar, FromInteger<int32_t>},
    {T::Float, kAllScalar, FromFloating<float>},
    {T::Number, kAllScalar, FromFloating<double>},
    {T::Vector2, Codes({T::Number, T::Vector2, T::KString, T::Blob}), FromDoubles<2>},
    {T::Vector, Codes({T::Number, T::Vector, T::Vector4, T::KString, T::Blob}), FromDoubles<3>},
    {T::Vector4, Codes({T::Number, T::Vector, T::Vector4, T::KString, T::Blob}), FromDoubles<4>},
    {T::Matrix, Codes({T::Number, T::Matrix, T::KString, T::Blob}), FromDoubles<16>},
    {T::Enum, kAllScalar, FromInteger<int32_t>},
    {T::KString,
     Codes({T::Byte, T::UByte, T::Short, T::UShort, T::Bool, T::Number, T::KString, T::Blob, T::DateTime}) | kI32 |
         kI64,
     FromText},
    {T::Time, Codes({T::Number, T::KString, T::Time, T::Blob}), FromTime},
    {T::Reference, 0, nullptr},
    {T::Blob, Codes({T::KString, T::Blob}), FromBlob},
    {T::Distance, Codes({T::HalfFloat, T::Float, T::Number, T::KString, T::Distance}), FromDistance},
    {T::DateTime, Codes({T::KString, T::DateTime}), FromDateTime},
    {T::StringList, kAllScalar, FromInteger<int32_t>},
};

constexpr bool SourcesInSlotOrder()
{
    for (int i = 0; i <= kStringListSlot; ++i) {
        if (SlotOf(kSources[i].code) != i)
            return false;
        // None and Reference are never accepted as a destination.
        if (kSources[i].accepts & Codes({T::None, T::Reference}))
            return false;
    }
    return true;
}
// Makes a missing, extra or misplaced row a compile error rather than a lookup that runs the wrong
// converter.
static_assert(sizeof kSources / sizeof kSources[0] == kStringListSlot + 1 && SourcesInSlotOrder());

const SourceRow* AcceptingRow(T dstCode, T srcCode)
{
    const int srcSlot = SlotOf(srcCode);
    const int dstSlot = SlotOf(dstCode);
    // Codes without a slot have to be turned away before they are used as an array index or a
    // shift count.
    if (srcSlot < 0 || dstSlot < 0)
        return nullptr;
    const SourceRow& row = kSources[srcSlot];
    return (row.accepts >> dstSlot) & 1u ? &row : nullptr;
}

} // namespace

bool FbxValueConvertible(FbxValueType destinationCode, FbxValueType sourceCode)
{
    // The answer depends on the codes alone. An accepted conversion can still fail on its value,
    // as when a text does not parse as a DateTime or storage runs out.
    return AcceptingRow(destinationCode, sourceCode) != nullptr;
}

bool FbxValueConvert(void* destination, FbxValueType destinationCode, const void* source, FbxValueType sourceCode)
{
    const SourceRow* row = AcceptingRow(destinationCode, sourceCode);
    // A refused pair or a null pointer returns before anything is written, so the destination
    // keeps its old value.
    if (!row || !destination || !source)
        return false;
    return row->convert(destination, destinationCode, source);
}
