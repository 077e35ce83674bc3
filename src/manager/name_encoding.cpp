/*
 * Turns object names into forms that fit a narrow character set and do not clash, and turns them
 * back. Characters outside the allowed set become numeric tags; clashes are settled by a counter
 * suffix or by masks that record letter case. The strategy class remembers the names it has met
 * and applies the counter suffix to texts, name records or the objects of a scene; its decoding
 * undoes the case masks too. Init sets the separator before the first EncodeName, and ClearNames
 * forgets the names met. The last function stands apart: it collects the objects connected as
 * sources.
 */
#include "manager/name_encoding.h"

#include "foundation/memory.h"
#include "object/object.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/sub_deformer.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"

#include <charconv>
#include <cstring>
#include <new>

namespace {

constexpr char kAsciiTag[] = "FBXASC";
constexpr char kWideTag[] = "FBXCHR";
// Both character tags have this length, and EncodeNameCharsAscii writes its digits at the fixed
// indices 6 to 8, so a tag of another length needs changes there too.
constexpr size_t kTagLength = 6;
constexpr size_t kAsciiDigits = 3;
constexpr size_t kWideDigits = 5;
constexpr char kClashTag[] = "_ncl1_";
constexpr char kCaseTag[] = "_ncl2_";
constexpr size_t kCaseTagLength = 6;

bool IsAsciiLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// strchr would also find the terminating NUL.
bool InSet(unsigned char c, const char* set)
{
    if (!set || c == 0)
        return false;
    for (; *set; ++set) {
        if (static_cast<unsigned char>(*set) == c)
            return true;
    }
    return false;
}

bool InWideSet(FbxWChar c, const FbxWChar* set)
{
    if (!set || c == 0)
        return false;
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

// Letters of the scripts in common use, by BMP ranges (inclusive). A table rather than the
// runtime's wide classes, whose answers depend on the locale.
struct UnitRange {
    uint16_t first;
    uint16_t last;
};
constexpr UnitRange kLetterRanges[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA},
    {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4},
    {0x0370, 0x0374}, {0x0376, 0x0377}, {0x037A, 0x037D}, {0x037F, 0x037F}, {0x0386, 0x0386},
    {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03F5}, {0x03F7, 0x0481},
    {0x048A, 0x052F}, {0x0531, 0x0556}, {0x0561, 0x0587}, {0x05D0, 0x05EA}, {0x0620, 0x064A},
    {0x0671, 0x06D3}, {0x0904, 0x0939}, {0x0E01, 0x0E30}, {0x10A0, 0x10FF}, {0x1100, 0x11FF},
    {0x1E00, 0x1FBC}, {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x3105, 0x312F}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
    {0xFF66, 0xFF9D},
};

// Tests one code unit at a time. Surrogates, digits and the underscore lie in no range, so under
// the first-character rule they are tagged unless the allowed set has them.
bool IsWideLetter(FbxWChar c)
{
    for (const UnitRange& r : kLetterRanges) {
        if (c >= r.first && c <= r.last)
            return true;
    }
    return false;
}

// UTF-8 of one code point (at most U+10FFFF); surrogate values give U+FFFD.
void AppendCodePoint(FbxText& out, uint32_t cp)
{
    // UTF-8 has no form for a lone surrogate, which DecodeNameChars passes on when a tag's partner
    // is missing.
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD;
    char b[4];
    size_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        // The top bits go into the lead byte and six more into each following byte: U+00E9 gives
        // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (cp >> 18));
        b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.AppendBuffer(n, b);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The value of a well-formed tag's digits at p (p has at least `digits` readable bytes or a
// NUL before), or -1.
int32_t TagValue(const char* p, bool wide)
{
    int32_t value = 0;
    const size_t digits = wide ? kWideDigits : kAsciiDigits;
    for (size_t i = 0; i < digits; ++i) {
        const int d = wide ? HexValue(p[i]) : (IsAsciiDigit(static_cast<unsigned char>(p[i])) ? p[i] - '0' : -1);
        if (d < 0)
            return -1; // also stops at the NUL
        value = value * (wide ? 16 : 10) + d;
    }
    // Zero is refused because it would end the decoded text early, and a byte tag such as 999
    // because it fits no byte; DecodeNameChars then leaves the tag as plain text.
    if (value < 1 || value > (wide ? 0xFFFF : 0xFF))
        return -1;
    return value;
}

// A bit array of as many 32-bit words as a name needs, for the case-clash masks.
class BitMask {
public:
    // The extra word keeps count_ at 1 or more even for an empty name. The memory comes zeroed, so
    // all bits start clear; IsOk must be checked before any other use.
    explicit BitMask(size_t bits) : count_(bits / 32 + 1)
    {
        words_ = static_cast<uint32_t*>(FbxMemCalloc(count_, sizeof(uint32_t)));
    }
    ~BitMask() { FbxMemFree(words_); }
    BitMask(const BitMask&) = delete;
    BitMask& operator=(const BitMask&) = delete;

    bool IsOk() const { return words_ != nullptr; }
    // Unlike Test, this has no range check: the bit must be below the size given to the
    // constructor.
    void Set(size_t bit) { words_[bit / 32] |= 1u << (bit % 32); }
    bool Test(size_t bit) const { return bit / 32 < count_ && (words_[bit / 32] >> (bit % 32)) & 1u; }
    bool IsZero() const
    {
        for (size_t i = 0; i < count_; ++i) {
            if (words_[i])
                return false;
        }
        return true;
    }

    // Appends the value in decimal. Destroys the value (repeated division).
    void AppendDecimalAndClear(FbxText& out)
    {
        // Chunks of nine digits, least significant first.
        size_t chunkCount = 0;
        // Each round divides by 10^9, which is more than 2^29, so one chunk per 29 bits is enough;
        // the + 2 covers rounding and the value zero, which still yields one chunk.
        uint32_t* chunks = static_cast<uint32_t*>(FbxMemAlloc((count_ * 32 / 29 + 2) * sizeof(uint32_t)));
        if (!chunks)
            return;
        do {
            uint64_t rest = 0;
            // Long division from the top word down, the remainder carried into the next word. For
            // 2^32 the first round gives the chunk 294967296 and leaves 4, and the second gives
            // the chunk 4.
            for (size_t i = count_; i-- > 0;) {
                const uint64_t v = (rest << 32) | words_[i];
                words_[i] = static_cast<uint32_t>(v / 1000000000u);
                rest = v % 1000000000u;
            }
            chunks[chunkCount++] = static_cast<uint32_t>(rest);
        } while (!IsZero());
        char buf[16];
        for (size_t i = chunkCount; i-- > 0;) {
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, chunks[i]);
            (void)ec;
            const size_t n = static_cast<size_t>(end - buf);
            // Every chunk but the leading one needs its full nine digits: the chunks 1 and 5 mean
            // 1000000005, not 15.
            if (i + 1 != chunkCount) {
                for (size_t pad = n; pad < 9; ++pad)
                    out.AppendChar('0');
            }
            out.AppendBuffer(n, buf);
        }
        FbxMemFree(chunks);
    }

    // Reads n decimal digits; bits past the array's size are dropped.
    void ReadDecimal(const char* digits, size_t n)
    {
        // Multiplies the whole number by ten and adds the next digit, the carry moving up through
        // the words. The characters must already be known to be digits, which DigitRun settles for
        // DecodeCaseClash.
        for (size_t k = 0; k < n; ++k) {
            uint64_t carry = static_cast<uint64_t>(digits[k] - '0');
            for (size_t i = 0; i < count_; ++i) {
                const uint64_t v = static_cast<uint64_t>(words_[i]) * 10u + carry;
                words_[i] = static_cast<uint32_t>(v);
                carry = v >> 32;
            }
        }
    }

private:
    size_t count_;
    uint32_t* words_;
};

size_t DigitRun(const char* p)
{
    size_t n = 0;
    while (IsAsciiDigit(static_cast<unsigned char>(p[n])))
        ++n;
    return n;
}

} // namespace

// --- Character encoding ------------------------------------------------------------------------

bool EncodeNameChars(FbxText& name, bool firstCharacterRule, const char* allowedChars, int byteMode)
{
    // Only the value 1 selects the byte form. DecodeNameChars needs no mode, since the tag tells
    // the two forms apart.
    return byteMode == 1 ? EncodeNameCharsAscii(name, firstCharacterRule, allowedChars)
                         : EncodeNameCharsWide(name, firstCharacterRule, allowedChars);
}

bool EncodeNameCharsAscii(FbxText& name, bool firstCharacterRule, const char* allowedChars)
{
    const char* s = name.CStr();
    // Built aside because s points into name, which must not change during the loop.
    FbxText result;
    bool changed = false;
    for (size_t i = 0; s[i]; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        bool encode;
        // At the start a digit is tagged unless allowed, so "1a" becomes "FBXASC049a"; a byte from
        // 128 up is tagged there even when the allowed set holds it.
        if (i == 0 && firstCharacterRule)
            encode = c >= 128 || (!IsAsciiLetter(c) && !InSet(c, allowedChars));
        else
            encode = !InSet(c, allowedChars) && !IsAsciiAlnum(c);
        if (encode) {
            char tag[kTagLength + kAsciiDigits];
            std::memcpy(tag, kAsciiTag, kTagLength);
            // Zero padding gives the tag a fixed width, so decoding knows where it ends even when
            // a digit follows: a space (32) gives "FBXASC032". Bytes are taken singly, so a
            // two-byte UTF-8 letter gives two tags.
            tag[6] = static_cast<char>('0' + c / 100);
            tag[7] = static_cast<char>('0' + c / 10 % 10);
            tag[8] = static_cast<char>('0' + c % 10);
            result.AppendBuffer(sizeof tag, tag);
            changed = true;
        } else {
            result.AppendChar(static_cast<char>(c));
        }
    }
    if (changed)
        name = static_cast<FbxText&&>(result);
    return changed;
}

bool EncodeNameCharsWide(FbxText& name, bool firstCharacterRule, const char* allowedChars)
{
    FbxWChar* wide = nullptr;
    size_t wideSize = 0;
    if (!FbxUtf8ToWide(name.CStr(), wide, &wideSize))
        return false;
    FbxWChar* allowed = nullptr;
    if (allowedChars && !FbxUtf8ToWide(allowedChars, allowed)) {
        FbxMemFree(wide);
        return false;
    }
    size_t length = 0;
    while (wide[length])
        ++length;

    // Each unit becomes at most one 11-unit tag.
    constexpr size_t kTagUnits = kTagLength + kWideDigits;
    // The bound keeps the size in bytes of length * 11 + 1 units from overflowing size_t. Without
    // a buffer the function goes on to the frees and reports no change.
    FbxWChar* out = length < (SIZE_MAX / sizeof(FbxWChar) - 1) / kTagUnits
                        ? FbxMemAllocArray<FbxWChar>(length * kTagUnits + 1)
                        : nullptr;
    bool changed = false;
    if (out) {
        size_t n = 0;
        for (size_t i = 0; i < length; ++i) {
            const FbxWChar c = wide[i];
            bool keep;
            // The first place keeps letters of all the listed scripts but no digits; later places
            // keep ASCII letters and digits only, each besides the allowed set. With the rule on,
            // "éé" becomes "éFBXCHR000E9".
            if (i == 0 && firstCharacterRule)
                keep = IsWideLetter(c) || InWideSet(c, allowed);
            else
                keep = InWideSet(c, allowed) || (c < 128 && IsAsciiAlnum(c));
            if (keep) {
                out[n++] = c;
                continue;
            }
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (size_t k = 0; k < kTagLength; ++k)
                out[n++] = static_cast<FbxWChar>(kWideTag[k]);
            for (int shift = 16; shift >= 0; shift -= 4)
                out[n++] = static_cast<FbxWChar>(kHex[(static_cast<uint32_t>(c) >> shift) & 0xF]);
            changed = true;
        }
        out[n] = 0;
        if (changed) {
            char* utf8 = nullptr;
            if (FbxWideToUtf8(out, utf8)) {
                name = utf8;
                FbxMemFree(utf8);
            } else {
                // The name has not been touched yet, so a failed conversion is reported as no
                // change.
                changed = false;
            }
        }
    }
    FbxMemFree(out);
    FbxMemFree(allowed);
    FbxMemFree(wide);
    return changed;
}

bool DecodeNameChars(FbxText& name)
{
    const char* s = name.CStr();
    // One byte tag anywhere makes the whole name count as the byte form; wide tags in it then stay
    // as text.
    const bool wide = std::strstr(s, kAsciiTag) == nullptr;
    const char* tag = wide ? kWideTag : kAsciiTag;
    const size_t digits = wide ? kWideDigits : kAsciiDigits;

    FbxText result;
    bool decoded = false;
    const char* copied = s; // text before this has been moved to result
    // A malformed tag moves the search on by one byte and stays in the pending text, as copied
    // does not move. Only the source is searched, so decoded characters that happen to spell a tag
    // are left alone.
    for (const char* p = std::strstr(s, tag); p; p = std::strstr(p, tag)) {
        int32_t value = TagValue(p + kTagLength, wide);
        if (value < 0) {
            p += 1;
            continue;
        }
        result.AppendBuffer(static_cast<size_t>(p - copied), copied);
        const char* next = p + kTagLength + digits;
        if (!wide) {
            result.AppendChar(static_cast<char>(value));
        } else {
            uint32_t cp = static_cast<uint32_t>(value);
            // A high surrogate joins with the tag right behind it when that holds a low one:
            // 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise the unit
            // goes on alone and the next tag is decoded in its turn.
            if (cp >= 0xD800 && cp <= 0xDBFF && std::strncmp(next, tag, kTagLength) == 0) {
                const int32_t low = TagValue(next + kTagLength, true);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
                    next += kTagLength + digits;
                }
            }
            AppendCodePoint(result, cp);
        }
        copied = next;
        p = next;
        decoded = true;
    }
    if (decoded) {
        result.AppendCString(copied);
        name = static_cast<FbxText&&>(result);
    }
    return decoded;
}

// --- Clash suffixes ----------------------------------------------------------------------------

bool AppendClashSuffix(FbxText& name, int number)
{
    name.AppendCString(kClashTag);
    name.AppendInt(number);
    return true;
}

bool StripClashSuffix(FbxText& name)
{
    const int q = name.Find(kCaseTag);
    int p = name.Find(kClashTag);
    if (p < 0) {
        // "(digits)" at the very end; a bracketed number inside a name is part of the name.
        const int close = name.ReverseFindChar(')');
        const int length = static_cast<int>(name.Length());
        // The bracketed form needs text before it and at least one digit inside: "Cube(12)" gives
        // "Cube", while "(12)" and "Cube()" stay as they are.
        if (close <= 1 || close != length - 1)
            return false;
        const int open = name.ReverseFindChar('(');
        if (open <= 0 || open + 1 >= close)
            return false;
        for (int i = open + 1; i < close; ++i) {
            if (!IsAsciiDigit(static_cast<unsigned char>(name.CharAt(i))))
                return false;
        }
        p = open;
    }
    FbxText result = name.Left(static_cast<size_t>(p));
    // A case tag behind the suffix is kept for DecodeCaseClash: "cube_ncl1_2_ncl2_lu1" becomes
    // "cube_ncl2_lu1". One in front of the suffix is already in the left part.
    if (q > p)
        result.AppendCString(name.CStr() + q);
    name = static_cast<FbxText&&>(result);
    return true;
}

// --- Case clashes ------------------------------------------------------------------------------

bool EncodeCaseClash(FbxText& name, const char* other)
{
    if (!other)
        return false;
    const char* a = name.CStr();
    const size_t n = name.Length();
    if (std::strlen(other) != n)
        return false;
    // The result takes the spelling of other, and the masks tell how to get this name back: ul
    // marks places to lower, lu places to raise. "cuBe" against "CUbe" sets ul bit 0 and lu bit 2
    // and gives "CUbe_ncl2_ul1lu4". A difference other than ASCII case ends the attempt with name
    // untouched.
    BitMask ul(n);
    BitMask lu(n);
    if (!ul.IsOk() || !lu.IsOk())
        return false;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == other[i])
            continue;
        if (AsciiUpper(a[i]) == other[i])
            ul.Set(i);
        else if (AsciiLower(a[i]) == other[i])
            lu.Set(i);
        else
            return false;
        any = true;
    }
    if (!any)
        return false;
    FbxText result(other);
    result.AppendCString(kCaseTag);
    if (!ul.IsZero()) {
        result.AppendCString("ul");
        ul.AppendDecimalAndClear(result);
    }
    if (!lu.IsZero()) {
        result.AppendCString("lu");
        lu.AppendDecimalAndClear(result);
    }
    name = static_cast<FbxText&&>(result);
    return true;
}

bool DecodeCaseClash(FbxText& name)
{
    const int found = name.Find(kCaseTag);
    if (found < 0)
        return false;
    const size_t a = static_cast<size_t>(found);
    const char* tail = name.CStr() + a + kCaseTagLength;
    // A mask over a positions has at most floor(a * log10(2)) + 1 digits.
    const size_t maxDigits = a * 30103 / 100000 + 1;

    const char* ulText = std::strstr(tail, "ul");
    const char* luText = std::strstr(tail, "lu");
    const size_t ulDigits = ulText ? DigitRun(ulText + 2) : 0;
    const size_t luDigits = luText ? DigitRun(luText + 2) : 0;
    // For a = 4 the limit is two digits, enough for the highest mask, 15. Longer runs are refused
    // before a mask is allocated.
    if (ulDigits > maxDigits || luDigits > maxDigits)
        return false;
    BitMask ul(a);
    BitMask lu(a);
    if (!ul.IsOk() || !lu.IsOk())
        return false;
    if (ulDigits)
        ul.ReadDecimal(ulText + 2, ulDigits);
    if (luDigits)
        lu.ReadDecimal(luText + 2, luDigits);

    FbxText result = name.Left(a);
    // An empty result from a non-empty prefix is taken as a failed copy; the loop below must not
    // write a characters into it.
    if (a && result.IsEmpty())
        return false;
    char* buf = result.Buffer();
    // Mask bits beyond the text have no effect: 99 read for four letters also sets bits 5 and 6,
    // which are not looked at.
    for (size_t i = 0; i < a; ++i) {
        if (ul.Test(i))
            buf[i] = AsciiLower(buf[i]);
        if (lu.Test(i))
            buf[i] = AsciiUpper(buf[i]);
    }
    name = static_cast<FbxText&&>(result);
    return true;
}

// --- Name spaces -------------------------------------------------------------------------------

FbxText& StripNamespace(FbxText& out, const char* name)
{
    const char* s = name ? name : "";
    // Only the first "::" counts, so "a::b::c" gives "b::c". A null name gives the empty text.
    const char* p = std::strstr(s, "::");
    out = p ? p + 2 : s;
    return out;
}

FbxText& StripNamespaceText(FbxText& out, const FbxText& name)
{
    // With one object as both source and target, assigning to out would overwrite the text being
    // read, hence the copy.
    if (&out == &name) {
        FbxText copy(name);
        return StripNamespace(out, copy.CStr());
    }
    return StripNamespace(out, name.CStr());
}

// --- Renaming strategy -------------------------------------------------------------------------

FbxNameClashStrategyBase::FbxNameClashStrategyBase() : names_(20) {}

FbxNameClashStrategyBase::~FbxNameClashStrategyBase() { FbxNameClashStrategyBase::ClearNames(); }

void FbxNameClashStrategyBase::Init(char separator) { separator_ = separator; }

void FbxNameClashStrategyBase::ClearNames()
{
    // The table holds plain pointers to records that EncodeName built by placement new, so each is
    // destroyed and freed by hand before Clear drops the pointers.
    for (int i = 0; i < names_.GetCount(); ++i) {
        auto* record = static_cast<NameRecord*>(names_.GetAt(i));
        if (record) {
            record->~NameRecord();
            FbxMemFree(record);
        }
    }
    names_.Clear();
}

void FbxNameClashStrategy::Init() { FbxNameClashStrategyBase::Init(':'); }

bool FbxNameClashStrategy::EncodeName(FbxText& currentName, FbxText& nameSpace)
{
    // Names that differ only in case count as different here and get no suffix.
    names_.SetCaseSensitive(true);
    bool renamed = false;
    if (auto* met = static_cast<NameRecord*>(names_.Find(currentName.CStr()))) {
        // A suffixed name may itself have been met already (an object named "Cube_ncl1_1"):
        // move on until the name is free, so that no two names come out equal.
        FbxText candidate;
        do {
            // The counter stays in the record of the name first met, so a third "Cube" goes
            // straight on to "Cube_ncl1_2". At the counter's limit the name is left as it came.
            if (met->counter == INT32_MAX)
                return false;
            ++met->counter;
            candidate = met->name;
            AppendClashSuffix(candidate, met->counter);
        } while (names_.Find(candidate.CStr()));
        currentName = static_cast<FbxText&&>(candidate);
        renamed = true;
    }
    // With ':' as separator, "a:b:Cube" gives the name space "a:b", while the name keeps its full
    // text. Without a separator nameSpace keeps the caller's value.
    const int sep = currentName.ReverseFindChar(separator_);
    if (sep >= 0)
        nameSpace = currentName.Left(static_cast<size_t>(sep));

    // The final name is recorded, suffixed or not, with a counter of its own, so that a later
    // object of that name is seen as a clash. When this fails the name still stands but is not
    // remembered.
    void* mem = FbxMemAlloc(sizeof(NameRecord));
    if (!mem)
        return renamed;
    auto* record = new (mem) NameRecord{currentName, 0};
    if (!names_.Insert(currentName.CStr(), record)) {
        record->~NameRecord();
        FbxMemFree(record);
    }
    return renamed;
}

bool FbxNameClashStrategy::DecodeName(FbxText& currentName)
{
    FbxText copy(currentName);
    // A name may carry both suffixes, so each step has its own statement; joined by || the second
    // would be skipped after a success.
    const bool stripped = StripClashSuffix(copy);
    const bool cased = DecodeCaseClash(copy);
    if (stripped || cased)
        currentName = static_cast<FbxText&&>(copy);
    return stripped || cased;
}

bool FbxNameClashStrategy::EncodeName(FbxObjectName& record)
{
    FbxText name(record.GetName());
    FbxText nameSpace(record.GetNameSpace());
    const bool renamed = EncodeName(name, nameSpace);
    // Written back even without a renaming, because EncodeName may have set the name space.
    record.SetName(name.CStr());
    record.SetNameSpace(nameSpace.CStr());
    return renamed;
}

bool FbxNameClashStrategy::DecodeName(FbxObjectName& record)
{
    FbxText name(record.GetName());
    if (!DecodeName(name))
        return false;
    record.SetName(name.CStr());
    return true;
}

namespace {

// The classes a scene pass renames, in pass order.
const FbxClassId* const kRenamedClasses[] = {
    &FbxNode::ClassId,           &FbxNodeAttribute::ClassId, &FbxPose::ClassId,    &FbxGlobalSettings::ClassId,
    &FbxSurfaceMaterial::ClassId, &FbxTexture::ClassId,       &FbxVideo::ClassId,   &FbxDeformer::ClassId,
    &FbxSubDeformer::ClassId,    &FbxConstraint::ClassId,
};

template <class Rename>
bool RenameSceneObjects(FbxScene* scene, Rename rename)
{
    if (!scene)
        return false;
    bool changed = false;
    for (const FbxClassId* classId : kRenamedClasses) {
        if (!classId->IsValid())
            continue;
        // The count is read again each time: a pass may be run while members come and go.
        for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
            FbxObject* object = scene->SourceObjectAt(i);
            // The call stands first so that it runs for every match, even once changed is true.
            if (object && object->RuntimeIsA(*classId))
                changed = rename(object) || changed;
        }
    }
    return changed;
}

} // namespace

bool FbxNameClashStrategy::EncodeScene(FbxScene* scene)
{
    // The table is not cleared here, so names met earlier still count. Starting from an empty
    // table, the pass order decides who keeps the plain name: of a node and a material both called
    // "Cube", the material becomes "Cube_ncl1_1".
    return RenameSceneObjects(scene, [this](FbxObject* object) {
        FbxObjectName record(object->Name());
        const bool renamed = EncodeName(record);
        object->Rename(record.GetName());
        object->SetNameSpace(record.GetNameSpace());
        return renamed;
    });
}

bool FbxNameClashStrategy::DecodeScene(FbxScene* scene)
{
    // Decoding does not consult the names met, so objects told apart only by their suffixes share
    // a name again afterwards.
    return RenameSceneObjects(scene, [this](FbxObject* object) {
        FbxObjectName record(object->Name());
        const bool renamed = DecodeName(record);
        object->SetNameSpace(record.GetNameSpace());
        object->Rename(record.GetName());
        return renamed;
    });
}

// --- Source gathering --------------------------------------------------------------------------

int32_t GatherSourceObjects(PointerSet& set, FbxObject* object, const FbxObjectFilter& filter, int32_t depth)
{
    // A depth out of range gives nothing instead of being clamped. With C feeding B and B feeding
    // A, and both passing the filter, a walk from A adds B at depth 1, and B and C at depth 2.
    if (!object || depth < 1 || depth > 255)
        return 0;
    const int32_t before = set.GetCount();
    const FbxPropertyRef root = object->RootProperty();
    // The root property comes first, then the object's other properties; the comparison with root
    // picks the right step.
    for (FbxPropertyRef property = root; property.IsValid();
         property = property == root ? object->FirstProperty() : object->NextProperty(property)) {
        // Gathering never changes connections: the counts hold for the whole walk.
        for (int32_t i = 0, n = property.SourceObjectCount(filter); i < n; ++i) {
            FbxObject* source = property.SourceObjectAt(filter, i);
            // Inserting before the descent is what ends cycles: an object already in the set, even
            // from before the call, starts no further descent.
            if (source && set.Insert(source).inserted)
                GatherSourceObjects(set, source, filter, depth - 1);
        }
        for (int32_t i = 0, n = property.SourcePropertyCount(); i < n; ++i) {
            FbxObject* owner = property.SourcePropertyAt(i).GetOwner();
            // A connection between properties counts for the owner of the source property, which
            // must itself pass the filter. The starting object can enter the set this way when one
            // of its properties feeds another.
            if (owner && !set.Contains(owner) && filter.Match(owner->RootProperty().GetCore()) &&
                set.Insert(owner).inserted)
                GatherSourceObjects(set, owner, filter, depth - 1);
        }
    }
    // The difference includes what the nested calls added, so their own results can be ignored.
    return set.GetCount() - before;
}
