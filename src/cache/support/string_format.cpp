// printf-style formatting of the cache strings. %s and %c always take 8-bit text and an
// 8-bit character, %S and %C UTF-16 text and a UTF-16 unit, in both flavours; the other
// conversions go to the runtime one at a time, in the "C" locale so that numbers never
// depend on the user's locale. The text is built in the flavour's units.

#include "cache/support/wide_string.h"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <locale.h>

namespace {

// Upper bound of a parsed width or precision and of the try size in FormatInto. A clamped width
// still fits a uint32_t, so the casts before PutPiece lose nothing.
constexpr uint64_t kMaxFormatUnits = 0x7FFFFFFFu;

locale_t CLocale()
{
    // Made once, on the first call, and kept for the rest of the run. If newlocale fails this
    // stays null, and RuntimeConversion then formats in the thread's current locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Growing output buffer of the formatter. It owns data_, which stays null until the first Put, and
// it writes no terminator, so readers must go by Length. Copying is off because two sinks would
// free the same buffer.
template <typename Unit>
class UnitSink {
public:
    UnitSink() = default;
    UnitSink(const UnitSink&) = delete;
    UnitSink& operator=(const UnitSink&) = delete;
    ~UnitSink() { FbxMemFree(data_); }

    bool Put(Unit u)
    {
        // The capacity runs 256, 512, 1024 and so on up to 2^31, where a full buffer is refused.
        // data_ changes only after the allocation succeeded, so the units written so far remain
        // owned after a failure.
        if (length_ == capacity_) {
            if (capacity_ >= kMaxFormatUnits)
                return false;
            const size_t capacity = capacity_ ? capacity_ * 2 : 256;
            Unit* grown = static_cast<Unit*>(FbxMemRealloc(data_, capacity * sizeof(Unit)));
            if (!grown)
                return false;
            data_ = grown;
            capacity_ = capacity;
        }
        data_[length_++] = u;
        return true;
    }
    bool Pad(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            if (!Put(Unit(' ')))
                return false;
        return true;
    }
    const Unit* Data() const { return data_; }
    size_t Length() const { return length_; }

private:
    Unit* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

// The units that a piece of 8-bit text (UTF-8) or UTF-16 text gives in the output flavour.
template <typename Unit>
struct Piece {
    Unit* units = nullptr;
    uint32_t length = 0;
    ~Piece() { FbxMemFree(units); }
};

bool MakePiece(Piece<char>& piece, const char* text, uint32_t n)
{
    // Same flavour in and out: the bytes are copied without decoding, so malformed UTF-8 stays as
    // it is. The spare unit keeps the request above zero for an empty text.
    piece.units = FbxMemAllocArray<char>(size_t(n) + 1);
    if (!piece.units)
        return false;
    std::memcpy(piece.units, text, n);
    piece.length = n;
    return true;
}

bool MakePiece(Piece<char>& piece, const char16_t* text, uint32_t n)
{
    // The first call only measures and the second one writes. The euro sign, for example, is one
    // unit in and three bytes out, so n is no bound for the output.
    const uint32_t count = WideToUtf8(text, n, nullptr, 0);
    piece.units = FbxMemAllocArray<char>(size_t(count) + 1);
    if (!piece.units)
        return false;
    piece.length = n ? WideToUtf8(text, n, piece.units, count + 1) : 0;
    return true;
}

bool MakePiece(Piece<char16_t>& piece, const char* text, uint32_t n)
{
    // The last argument keeps a leading byte order mark, so an argument loses no character here.
    // Malformed bytes become replacement units, one for each byte.
    const uint32_t count = Utf8ToWide(text, n, nullptr, 0, true);
    piece.units = FbxMemAllocArray<char16_t>(size_t(count) + 1);
    if (!piece.units)
        return false;
    piece.length = n ? Utf8ToWide(text, n, piece.units, count + 1, true) : 0;
    return true;
}

bool MakePiece(Piece<char16_t>& piece, const char16_t* text, uint32_t n)
{
    piece.units = FbxMemAllocArray<char16_t>(size_t(n) + 1);
    if (!piece.units)
        return false;
    std::memcpy(piece.units, text, size_t(n) * sizeof(char16_t));
    piece.length = n;
    return true;
}

template <typename Unit>
bool PutPiece(UnitSink<Unit>& sink, const Piece<Unit>& piece, bool left, uint32_t width, bool hasPrecision,
              uint32_t precision)
{
    // Width and precision count output units, after the conversion to the flavour. With "abc",
    // width 5 and precision 2, n is 2 and pad is 3: three spaces and "ab", or "ab" and three
    // spaces when left is set. A width below n adds nothing and cuts nothing.
    uint32_t n = piece.length;
    if (hasPrecision && precision < n)
        n = precision;
    const uint32_t pad = width > n ? width - n : 0;
    if (!left && !sink.Pad(pad))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!sink.Put(piece.units[i]))
            return false;
    return !left || sink.Pad(pad);
}

// One conversion the runtime formats: spec is "%...x" in ASCII.
template <typename Unit, typename... Values>
bool RuntimeConversion(UnitSink<Unit>& sink, const char* spec, Values... values)
{
    // Most results fit the local buffer. A longer one, say 300 characters from "%.290f", makes
    // snprintf return the full length, and a second run writes into a block of exactly that size
    // plus the terminator. The values are held by copy, so formatting them twice is harmless.
    char local[128];
    const locale_t c = CLocale();
    // uselocale changes the calling thread only. The previous locale must come back on every path,
    // so it is restored before the error checks below.
    const locale_t previous = c ? uselocale(c) : locale_t(0);
    int n = std::snprintf(local, sizeof local, spec, values...);
    char* text = local;
    if (n >= int(sizeof local)) {
        text = FbxMemAllocArray<char>(size_t(n) + 1);
        if (text)
            n = std::snprintf(text, size_t(n) + 1, spec, values...);
    }
    if (c)
        uselocale(previous);
    if (!text || n < 0) {
        if (text != local)
            FbxMemFree(text);
        return false;
    }
    Piece<Unit> piece;
    bool ok = MakePiece(piece, text, uint32_t(n));
    if (text != local)
        FbxMemFree(text);
    // The runtime has already applied width and precision through spec, so the piece is put
    // without padding or cutting.
    return ok && PutPiece(sink, piece, false, 0, false, 0);
}

template <typename Unit, typename Value>
bool WithStars(UnitSink<Unit>& sink, const char* spec, int stars, const int* starValues, Value value)
{
    // The star values go in front of the value in the order they were read, width before
    // precision, as printf expects: "%*.*f" with 8 and 2 passes 8, 2, value.
    switch (stars) {
    case 0:
        return RuntimeConversion(sink, spec, value);
    case 1:
        return RuntimeConversion(sink, spec, starValues[0], value);
    default:
        return RuntimeConversion(sink, spec, starValues[0], starValues[1], value);
    }
}

bool IsDigitUnit(uint32_t u) { return u >= '0' && u <= '9'; }

template <typename Unit>
bool FormatUnits(UnitSink<Unit>& sink, const Unit* format, va_list args)
{
    // Each round handles one plain unit, one "%%" or one whole conversion, and moves i past it.
    // Arguments are taken from args strictly in format order, since a value read with the wrong
    // type or out of turn would spoil all later ones. A false return leaves partial text in the
    // sink, which FormatInto discards.
    for (size_t i = 0; format[i];) {
        const Unit c = format[i];
        if (c != Unit('%')) {
            if (!sink.Put(c))
                return false;
            ++i;
            continue;
        }
        if (format[i + 1] == Unit('%')) {
            if (!sink.Put(Unit('%')))
                return false;
            i += 2;
            continue;
        }
        // The short form %[-][digits][.][digits](s|S|c|C) is ours.
        size_t j = i + 1;
        // This first scan reads no argument, so when the letter turns out not to be one of the
        // four, the second parser can start again at i + 1. "%-8.3s" is completed here, while
        // "%5d" and "%*s" go on to the runtime.
        bool left = false;
        uint64_t width = 0;
        bool hasPrecision = false;
        uint64_t precision = 0;
        if (format[j] == Unit('-'))
            left = true, ++j;
        // Clamping after each digit keeps the 64-bit product far from overflow, however many
        // digits the format has.
        while (IsDigitUnit(uint32_t(format[j])))
            width = width * 10 + uint32_t(format[j++] - Unit('0')), width = width > kMaxFormatUnits ? kMaxFormatUnits : width;
        if (format[j] == Unit('.'))
            hasPrecision = true, ++j;
        while (IsDigitUnit(uint32_t(format[j])))
            precision = precision * 10 + uint32_t(format[j++] - Unit('0')),
            precision = precision > kMaxFormatUnits ? kMaxFormatUnits : precision;
        const uint32_t letter = uint32_t(format[j]);
        if (letter == 's' || letter == 'S' || letter == 'c' || letter == 'C') {
            // The piece lives for this block only, so its units are freed on the failing return as
            // well as on continue.
            Piece<Unit> piece;
            bool made;
            if (letter == 's') {
                const char* text = va_arg(args, const char*);
                if (!text)
                    text = "(null)";
                made = MakePiece(piece, text, uint32_t(std::strlen(text)));
            } else if (letter == 'S') {
                const char16_t* text = va_arg(args, const char16_t*);
                if (!text)
                    text = u"(null)";
                made = MakePiece(piece, text, WideString::UnitLength(text));
            } else if (letter == 'c') {
                const char ch = char(va_arg(args, int));
                // A byte above ASCII is no character of UTF-8 on its own.
                const char16_t wide = IsAscii(ch) ? char16_t(ch) : kWideReplacementChar;
                // The 8-bit flavour takes the byte as it is, also one above ASCII; only the 16-bit
                // flavour uses wide. A zero character is put as a unit, and FormatInto later ends
                // the text there.
                made = sizeof(Unit) == 1 ? MakePiece(piece, &ch, 1) : MakePiece(piece, &wide, 1);
            } else {
                // A char16_t argument arrives promoted to int, hence the cast back. Half of a
                // surrogate pair alone becomes the replacement byte in the 8-bit flavour.
                const char16_t ch = char16_t(va_arg(args, int));
                made = MakePiece(piece, &ch, 1);
            }
            if (!made || !PutPiece(sink, piece, left, uint32_t(width), hasPrecision, uint32_t(precision)))
                return false;
            i = j + 1;
            continue;
        }
        // Any other conversion goes to the runtime as written.
        char spec[64];
        size_t s = 0;
        int stars = 0;
        int starValues[2] = {0, 0};
        spec[s++] = '%';
        j = i + 1;
        // Refuses a unit once only the terminator's place would be left, so the zero written to
        // spec[s] is always inside the array. It also moves j, so the callers must not.
        auto take = [&](uint32_t u) {
            if (s + 2 >= sizeof spec || u > 127)
                return false;
            spec[s++] = char(u);
            ++j;
            return true;
        };
        // The test for a zero unit comes first because strchr would also find the terminator of
        // the flag list and run past the end of the format.
        while (format[j] && uint32_t(format[j]) < 128 && std::strchr("-+ #0'", int(format[j])))
            if (!take(uint32_t(format[j])))
                return false;
        // Part 0 is the width and part 1 the precision, entered only after a dot. Either may be
        // digits, a star or nothing.
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (format[j] != Unit('.'))
                    break;
                if (!take('.'))
                    return false;
            }
            if (format[j] == Unit('*')) {
                if (stars == 2 || !take('*'))
                    return false;
                // The number is read now because it precedes the value in the argument list. A
                // negative one is left to the runtime, which takes it as left alignment or as no
                // precision.
                starValues[stars++] = va_arg(args, int);
            } else {
                while (IsDigitUnit(uint32_t(format[j])))
                    if (!take(uint32_t(format[j])))
                        return false;
            }
        }
        // Holds up to two letters and a zero, so that strcmp can tell "l" from "ll". The letters
        // go into spec as well.
        char length[3] = {0, 0, 0};
        const uint32_t first = uint32_t(format[j]);
        if (first == 'h' || first == 'l') {
            length[0] = char(first);
            if (!take(first))
                return false;
            if (uint32_t(format[j]) == first) {
                length[1] = char(first);
                if (!take(first))
                    return false;
            }
        } else if (first == 'L' || first == 'q' || first == 'j' || first == 'z' || first == 't') {
            length[0] = char(first);
            if (!take(first))
                return false;
        }
        const uint32_t conv = uint32_t(format[j]);
        if (!conv || !take(conv))
            return false;
        spec[s] = 0;
        const bool ll = std::strcmp(length, "ll") == 0 || length[0] == 'q';
        const bool l = std::strcmp(length, "l") == 0;
        bool ok;
        // The type given to va_arg must match what the caller passed. For h and hh that is int,
        // because small integers are promoted, and snprintf narrows the value again; j, z and t
        // are read as long, which has their width on 64-bit Linux.
        switch (conv) {
        case 'd':
        case 'i':
            if (ll)
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, long long));
            else if (l || length[0] == 'j' || length[0] == 'z' || length[0] == 't')
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, long));
            else
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, int));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (ll)
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, unsigned long long));
            else if (l || length[0] == 'j' || length[0] == 'z' || length[0] == 't')
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, unsigned long));
            else
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, unsigned));
            break;
        // A float argument arrives as double, so only L needs a type of its own.
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length[0] == 'L')
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, long double));
            else
                ok = WithStars(sink, spec, stars, starValues, va_arg(args, double));
            break;
        case 'p':
            ok = WithStars(sink, spec, stars, starValues, va_arg(args, void*));
            break;
        case 'c':
        case 'C':
            ok = l || conv == 'C' ? WithStars(sink, spec, stars, starValues, va_arg(args, wint_t))
                                  : WithStars(sink, spec, stars, starValues, va_arg(args, int));
            break;
        case 's':
        case 'S':
            ok = l || conv == 'S' ? WithStars(sink, spec, stars, starValues, va_arg(args, const wchar_t*))
                                  : WithStars(sink, spec, stars, starValues, va_arg(args, const char*));
            break;
        default:
            // %n (writes through a pointer) and unknown conversions are refused.
            ok = false;
            break;
        }
        if (!ok)
            return false;
        i = j;
    }
    return true;
}

// The text of a format as the bounded, doubling tries would give it: a text of L units fits
// a buffer of n units when L <= n - 2; the buffer starts at initialSize and doubles while it
// stays within 2^31 - 1 units. Null when no try would succeed or the text is empty.
template <typename Unit>
bool FormatInto(UnitSink<Unit>& sink, const Unit* format, va_list args, uint32_t initialSize, uint32_t& length)
{
    if (!format)
        return false;
    // Works on a copy, so the caller's argument list is still at its start afterwards.
    va_list copy;
    va_copy(copy, args);
    const bool ok = FormatUnits(sink, format, copy);
    va_end(copy);
    if (!ok)
        return false;
    // The text is already complete; this loop only decides whether it counts as too long. With
    // initialSize 4 and 5 units, 7 does not fit 4 but fits 8. From 256 the last size reached is
    // 2^30, so 2^30 - 2 units is the longest text accepted.
    uint64_t size = initialSize < 2 ? 2 : initialSize;
    while (sink.Length() + 2 > size) {
        if (size * 2 > kMaxFormatUnits)
            return false;
        size *= 2;
    }
    // A zero unit, for example from %c with 0, ends the text: "a%cb" gives length 1.
    size_t n = 0;
    while (n < sink.Length() && sink.Data()[n])
        ++n;
    length = uint32_t(n);
    // An empty result counts as failure, so both FormatV functions then return npos and leave the
    // string as it was.
    return n != 0;
}

} // namespace

uint32_t NarrowString::FormatV(const char* format, va_list args, uint32_t initialSize)
{
    // The whole text is built here before the string changes, so an argument may point to the
    // string's own characters.
    UnitSink<char> sink;
    uint32_t n = 0;
    if (!FormatInto(sink, format, args, initialSize, n))
        return npos;
    Splice(0, npos, sink.Data(), n);
    // Splice reports no error here, so a replacement that did not happen shows in the length.
    // Replacing a text by one of equal length needs no growth, so the comparison is not misled by
    // an old length that equals n.
    return length_ == n ? n : npos;
}

uint32_t NarrowString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const uint32_t r = FormatV(format, args);
    va_end(args);
    return r;
}

uint32_t WideString::FormatV(const char16_t* format, va_list args, uint32_t initialSize)
{
    // Same steps as the 8-bit version, but %s arguments are decoded from UTF-8 and malformed bytes
    // become replacement units.
    UnitSink<char16_t> sink;
    uint32_t n = 0;
    if (!FormatInto(sink, format, args, initialSize, n))
        return npos;
    Splice(0, npos, sink.Data(), n);
    return length_ == n ? n : npos;
}

uint32_t WideString::FormatV(const char* format, va_list args, uint32_t initialSize)
{
    if (!format)
        return npos;
    // Only the format is decoded with the locale; text passed for a plain %s is still read as
    // UTF-8.
    const WideString wideFormat(format, kEncodingLocale);
    return FormatV(wideFormat.Text(), args, initialSize);
}

uint32_t WideString::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is the new length in units, or npos when nothing was assigned.
    const uint32_t r = FormatV(format, args);
    va_end(args);
    return r;
}

uint32_t WideString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const uint32_t r = FormatV(format, args);
    va_end(args);
    return r;
}
