/*
 * Implements two string classes, 8-bit and UTF-16, on one shared template, together with character
 * tests and conversions between UTF-8, UTF-16 and the locale's encoding. Edits that change the
 * length go through SpliceUnits, which grows the buffer, keeps the terminator and marks the string
 * as changed. WideString keeps one narrow copy of itself, which RefreshNarrow rebuilds when the
 * text changed or another encoding is asked for. The conversions measure first and write second,
 * and return 0 when they refuse. Operations that run out of memory mostly leave the old text, so
 * callers look at the length.
 */
#include "cache/support/wide_string.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// Longest text in units; with the terminator added the count still fits a uint32_t.
constexpr uint32_t kMaxUnits = 0xFFFFFFFEu;

// Code points that the runtime does not class as letters but the cache names use as such.
constexpr char16_t kExtraAlpha[] = {0x2103, 0x3005, 0x309B, 0x309C, 0x309D, 0x309E, 0x30FC, 0x30FD, 0x30FE};

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Lower-cased copy of a text, unit by unit; false when memory runs out.
template <typename Unit>
Unit* LowerCopy(const Unit* text, uint32_t n)
{
    // The copy is terminated because CollateTexts reads up to a zero; CompareUnits goes by length
    // instead.
    Unit* copy = FbxMemAllocArray<Unit>(size_t(n) + 1);
    if (!copy)
        return nullptr;
    for (uint32_t i = 0; i < n; ++i)
        copy[i] = ToLowerChar(text[i]);
    copy[n] = 0;
    return copy;
}

// A UTF-16 text as the runtime's 32-bit wide text (pairs joined), for collation.
wchar_t* ToRuntimeWide(const char16_t* text, uint32_t n)
{
    // Joining pairs only shortens the text, so n + 1 places are enough.
    wchar_t* out = FbxMemAllocArray<wchar_t>(size_t(n) + 1);
    if (!out)
        return nullptr;
    size_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
            // half without its partner is passed on unchanged.
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        out[k++] = wchar_t(u);
    }
    out[k] = 0;
    return out;
}

int CollateTexts(const char* a, const char* b) { return std::strcoll(a, b); }
int CollateTexts(const char16_t* a, const char16_t* b)
{
    // Collation ends at the first zero unit, unlike CompareUnits, which uses the stored lengths.
    // When either copy cannot be made the texts count as equal.
    wchar_t* wa = ToRuntimeWide(a, CacheStringBase<char16_t, WideString>::UnitLength(a));
    wchar_t* wb = ToRuntimeWide(b, CacheStringBase<char16_t, WideString>::UnitLength(b));
    int r = 0;
    if (wa && wb)
        r = std::wcscoll(wa, wb);
    FbxMemFree(wa);
    FbxMemFree(wb);
    return r;
}

} // namespace

// --- Shared string operations ----------------------------------------------------------------

template <typename Unit, typename Self>
const Unit* CacheStringBase<Unit, Self>::EmptyText()
{
    // Shared by all strings of one instantiation, so it must be neither written to nor freed.
    static const Unit empty[1] = {0};
    return empty;
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::UnitLength(const Unit* text)
{
    if (!text)
        return 0;
    // Stops at kMaxUnits, so the cast to 32 bits cannot cut the count.
    size_t n = 0;
    while (text[n] && n < kMaxUnits)
        ++n;
    return uint32_t(n);
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::BoundedLength(const Unit* text, uint32_t count)
{
    if (!text)
        return 0;
    uint32_t n = 0;
    // The count is tested before the unit is read, so a text of exactly count units needs no
    // terminator.
    while (n < count && n < kMaxUnits && text[n])
        ++n;
    return n;
}

template <typename Unit, typename Self>
bool CacheStringBase<Unit, Self>::Grow(uint64_t needed)
{
    // Both needed and capacity_ leave out the terminator, and the block is always one unit larger.
    // On failure the members stay as they were, so the old text remains usable.
    if (needed > kMaxUnits)
        return false;
    // The test of data_ makes Grow(0) allocate on a new string, so that there is a place for the
    // terminator.
    if (needed <= capacity_ && data_)
        return true;
    // The capacity at least doubles, to keep repeated appends cheap: from 15, a need of 20 gives
    // 30 and a need of 40 gives 40. The 64-bit type keeps the doubling from wrapping before it is
    // cut to kMaxUnits.
    uint64_t capacity = capacity_ < 15 ? 15 : uint64_t(capacity_) * 2;
    if (capacity < needed)
        capacity = needed;
    if (capacity > kMaxUnits)
        capacity = kMaxUnits;
    Unit* grown = static_cast<Unit*>(FbxMemRealloc(data_, size_t(capacity + 1) * sizeof(Unit)));
    if (!grown)
        return false;
    // A first block holds no text yet, so it is made a valid empty string at once.
    if (!data_)
        grown[0] = 0;
    data_ = grown;
    capacity_ = uint32_t(capacity);
    return true;
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::Reserve(uint32_t n)
{
    // Failure shows only in the result: a returned capacity below n means that the room was not
    // obtained.
    Grow(n);
    return capacity_;
}

template <typename Unit, typename Self>
void CacheStringBase<Unit, Self>::SpliceUnits(uint32_t pos, uint32_t count, const Unit* text, uint32_t n)
{
    // A position equal to the length is valid and appends. Beyond it, and on every other refusal
    // below, the string stays unchanged without any report.
    if (pos > length_)
        return;
    // This lets callers pass npos for "up to the end". The subtraction cannot wrap after the check
    // above.
    if (count > length_ - pos)
        count = length_ - pos;
    const uint64_t newLength = uint64_t(length_) - count + n;
    if (newLength > kMaxUnits || (n == 0 && count == 0))
        return;
    // The inserted text may lie inside this string: copy it aside before the buffer moves.
    Unit* aside = nullptr;
    // The whole capacity is tested, not just the length. Besides the move by Grow, the shift of
    // the tail could overwrite the source.
    if (n && data_ && text >= data_ && text <= data_ + capacity_) {
        aside = FbxMemAllocArray<Unit>(n);
        if (!aside)
            return;
        std::memcpy(aside, text, size_t(n) * sizeof(Unit));
        text = aside;
    }
    if (!Grow(newLength)) {
        FbxMemFree(aside);
        return;
    }
    const uint32_t tail = length_ - pos - count;
    // The tail moves before the new text is written, or a longer insertion would destroy it.
    // Replacing 3 units at 2 in "abcdef" by "X" leaves a tail of 1: "f" goes from 5 to 3, giving
    // "abXf" with length 4.
    std::memmove(data_ + pos + n, data_ + pos + count, size_t(tail) * sizeof(Unit));
    if (n)
        std::memcpy(data_ + pos, text, size_t(n) * sizeof(Unit));
    length_ = uint32_t(newLength);
    data_[length_] = 0;
    FbxMemFree(aside);
    // Comes after the edit is complete; without it WideString would go on handing out the narrow
    // copy of the old text.
    MarkChanged();
}

template <typename Unit, typename Self>
Self CacheStringBase<Unit, Self>::Substring(uint32_t pos, uint32_t count) const
{
    Self s;
    // A start beyond the end gives an empty string, and a count that is too large is cut to what
    // is left.
    if (pos > length_)
        return s;
    if (count > length_ - pos)
        count = length_ - pos;
    s.Splice(0, npos, Text() + pos, count);
    return s;
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::FindUnits(const Unit* what, uint32_t n, uint32_t from) const
{
    // An empty search text is never found. The last test also makes sure that at least one
    // position fits, and i + n cannot wrap in the loop.
    if (n == 0 || length_ == 0 || from >= length_ || n > length_ - from)
        return npos;
    const Unit* t = Text();
    for (uint32_t i = from; i + n <= length_; ++i)
        if (std::memcmp(t + i, what, size_t(n) * sizeof(Unit)) == 0)
            return i;
    return npos;
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::ReverseFindUnits(const Unit* what, uint32_t n, uint32_t from) const
{
    if (n == 0 || length_ == 0 || n > length_)
        return npos;
    // The last position where the text fits; from is the highest start allowed. With length 5 and
    // n 2 the scan starts at 3, also for npos, and runs down to 0.
    uint32_t i = length_ - n;
    if (from < i)
        i = from;
    const Unit* t = Text();
    for (;; --i) {
        if (std::memcmp(t + i, what, size_t(n) * sizeof(Unit)) == 0)
            return i;
        // Tested before the decrement, because an unsigned i would wrap below 0 and the loop has
        // no other end.
        if (i == 0)
            return npos;
    }
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::FindIf(bool (*pred)(Unit), uint32_t from) const
{
    if (!pred)
        return npos;
    // A start at or beyond the end skips the loop, so data_ is not touched in a string without a
    // buffer.
    for (uint32_t i = from; i < length_; ++i)
        if (pred(data_[i]))
            return i;
    return npos;
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::ReverseFindIf(bool (*pred)(Unit), uint32_t from) const
{
    if (!pred || length_ == 0)
        return npos;
    // A start beyond the end means the last unit. The empty string is excluded above because
    // length_ - 1 would wrap.
    for (uint32_t i = from < length_ ? from : length_ - 1;; --i) {
        if (pred(data_[i]))
            return i;
        if (i == 0)
            return npos;
    }
}

template <typename Unit, typename Self>
Self& CacheStringBase<Unit, Self>::TrimLeft(Unit c)
{
    uint32_t n = 0;
    while (n < length_ && data_[n] == c)
        ++n;
    // All matching units go in one splice. With none to remove, the string is not marked as
    // changed and a narrow copy stays valid.
    return n ? Splice(0, n, nullptr, 0) : static_cast<Self&>(*this);
}

template <typename Unit, typename Self>
Self& CacheStringBase<Unit, Self>::TrimRight(Unit c)
{
    uint32_t n = length_;
    while (n > 0 && data_[n - 1] == c)
        --n;
    return n < length_ ? Splice(n, npos, nullptr, 0) : static_cast<Self&>(*this);
}

template <typename Unit, typename Self>
Self& CacheStringBase<Unit, Self>::TrimLeft()
{
    uint32_t n = 0;
    // Uses the runtime's idea of white space, which can depend on the locale, while the overload
    // with a unit compares exactly.
    while (n < length_ && IsSpace(data_[n]))
        ++n;
    return n ? Splice(0, n, nullptr, 0) : static_cast<Self&>(*this);
}

template <typename Unit, typename Self>
Self& CacheStringBase<Unit, Self>::TrimRight()
{
    uint32_t n = length_;
    while (n > 0 && IsSpace(data_[n - 1]))
        --n;
    return n < length_ ? Splice(n, npos, nullptr, 0) : static_cast<Self&>(*this);
}

template <typename Unit, typename Self>
Self& CacheStringBase<Unit, Self>::ToUpper()
{
    // Maps unit by unit, so the length never changes. The halves of a surrogate pair are seen
    // separately, not as one character.
    for (uint32_t i = 0; i < length_; ++i)
        data_[i] = ToUpperChar(data_[i]);
    MarkChanged();
    return static_cast<Self&>(*this);
}

template <typename Unit, typename Self>
Self& CacheStringBase<Unit, Self>::ToLower()
{
    for (uint32_t i = 0; i < length_; ++i)
        data_[i] = ToLowerChar(data_[i]);
    MarkChanged();
    return static_cast<Self&>(*this);
}

template <typename Unit, typename Self>
int CacheStringBase<Unit, Self>::CompareUnits(const Unit* a, uint32_t na, const Unit* b, uint32_t nb)
{
    // Order by unsigned unit values, so bytes from 0x80 up sort after ASCII even where char is
    // signed. If one text begins with the other, the shorter comes first: "ab" against "abc" gives
    // -1. UTF-16 is compared by units, so U+1F600, starting with D83D, sorts before U+FF01.
    const uint32_t n = na < nb ? na : nb;
    for (uint32_t i = 0; i < n; ++i) {
        using U = std::make_unsigned_t<Unit>;
        if (U(a[i]) != U(b[i]))
            return U(a[i]) < U(b[i]) ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

template <typename Unit, typename Self>
int CacheStringBase<Unit, Self>::CompareNoCase(const Self& other) const
{
    Unit* a = LowerCopy(Text(), length_);
    Unit* b = LowerCopy(other.Text(), other.length_);
    // If a copy cannot be made, the comparison falls back to one that respects case instead of
    // failing.
    const int r = a && b ? CompareUnits(a, length_, b, other.length_) : Compare(other);
    FbxMemFree(a);
    FbxMemFree(b);
    return r;
}

template <typename Unit, typename Self>
int CacheStringBase<Unit, Self>::Collate(const Self& other) const
{
    return CollateTexts(Text(), other.Text());
}

template <typename Unit, typename Self>
int CacheStringBase<Unit, Self>::CollateNoCase(const Self& other) const
{
    Unit* a = LowerCopy(Text(), length_);
    Unit* b = LowerCopy(other.Text(), other.length_);
    // Same fallback as in CompareNoCase: without memory the original texts are collated.
    const int r = a && b ? CollateTexts(a, b) : Collate(other);
    FbxMemFree(a);
    FbxMemFree(b);
    return r;
}

template <typename Unit, typename Self>
bool CacheStringBase<Unit, Self>::IsAscii() const
{
    for (uint32_t i = 0; i < length_; ++i)
        if (!::IsAscii(data_[i]))
            return false;
    return true;
}

template <typename Unit, typename Self>
void CacheStringBase<Unit, Self>::Swap(Self& other)
{
    // Only the shared members change places. Both sides are marked because a narrow copy stays
    // with its old object and no longer fits the text there.
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
    MarkChanged();
    other.MarkChanged();
}

template <typename Unit, typename Self>
uint32_t CacheStringBase<Unit, Self>::CharAt(uint32_t i) const
{
    // The unsigned step keeps the char 0xE9 at 233; a direct cast would extend the sign where char
    // is signed. A result of 0 means either beyond the end or a stored zero unit.
    return i < length_ ? uint32_t(std::make_unsigned_t<Unit>(data_[i])) : 0;
}

template <typename Unit, typename Self>
Unit* CacheStringBase<Unit, Self>::Duplicate() const
{
    // The caller owns the copy and must free it with the matching Fbx call; null means no memory.
    Unit* copy = FbxMemAllocArray<Unit>(size_t(length_) + 1);
    if (copy) {
        std::memcpy(copy, Text(), size_t(length_) * sizeof(Unit));
        copy[length_] = 0;
    }
    return copy;
}

// The template bodies exist only in this source, so these two instantiations give the linker its
// code. They must come after the definitions above.
template class CacheStringBase<char, NarrowString>;
template class CacheStringBase<char16_t, WideString>;

// --- NarrowString ----------------------------------------------------------------------------

NarrowString::NarrowString(uint32_t count, char c)
{
    // A zero character or a failed Grow leaves the string empty, so the length has to be checked
    // where that matters.
    if (c && Grow(count)) {
        std::memset(data_, c, count);
        length_ = count;
        data_[length_] = 0;
    }
}

NarrowString* NewNarrowString(const char* text) { return FbxNew<NarrowString>(text); }

void DeleteString(StringInterface* s)
{
    if (!s)
        return;
    // Takes the object apart by hand and then returns its block, so s must come from the Fbx heap,
    // as NewNarrowString's result does, and must be the address of the block. A local object or
    // one from plain new must not come here.
    s->~StringInterface();
    FbxMemFree(s);
}

// --- WideString ------------------------------------------------------------------------------

WideString::WideString(uint32_t count, char16_t c)
{
    if (c && Grow(count)) {
        for (uint32_t i = 0; i < count; ++i)
            data_[i] = c;
        length_ = count;
        data_[length_] = 0;
    }
}

WideString::WideString(uint32_t count, char c, int32_t encoding)
{
    // The whole run is decoded, not one character repeated: three times the byte 0xE9 as UTF-8 is
    // malformed and gives three replacement units.
    NarrowString repeated(count, c);
    AssignChars(repeated.Text(), repeated.Length(), encoding);
}

// Only the shared part is copied. The narrow copy stays with the other string, as two owners would
// free it twice.
WideString::WideString(const WideString& other) : CacheStringBase(other) {}

char16_t& WideString::At(uint32_t i)
{
    // Marked in advance because the caller may write through the reference. Fetch a new reference
    // after asking for narrow text, since a later write through the old one goes unnoticed. The
    // index is not checked and must be below the length.
    MarkChanged();
    return data_[i];
}

void WideString::Swap(WideString& other)
{
    CacheStringBase::Swap(other);
}

WideString& WideString::AssignChars(const char* text, uint32_t bytes, int32_t encoding)
{
    if (bytes == uint32_t(-1))
        bytes = NarrowString::UnitLength(text);
    // A null or empty text clears the string, also when a byte count was given but the first byte
    // is zero.
    if (!text || bytes == 0 || !text[0])
        return Splice(0, npos, nullptr, 0);
    // A UTF-8 byte order mark at the start is dropped here (keepBom is false), and the locale
    // branch ends at the first zero byte.
    const uint32_t count = encoding == kEncodingUtf8 ? Utf8ToWide(text, bytes, nullptr, 0, false)
                                                     : LocaleToWide(text, bytes, nullptr, 0);
    if (count == 0)
        return *this;
    char16_t* buffer = FbxMemAllocArray<char16_t>(size_t(count) + 1);
    if (!buffer)
        return *this;
    // The size includes the terminator because LocaleToWide refuses a buffer without room for it.
    // The result is built apart from the string, so text may point to this string's own narrow
    // copy.
    const uint32_t made = encoding == kEncodingUtf8 ? Utf8ToWide(text, bytes, buffer, count + 1, false)
                                                    : LocaleToWide(text, bytes, buffer, count + 1);
    if (made)
        Splice(0, npos, buffer, made < count ? made : count);
    FbxMemFree(buffer);
    return *this;
}

void WideString::RefreshNarrow(int32_t encoding)
{
    // There is one narrow copy for all encodings. Asking for UTF-8 and then for the locale's text
    // converts twice and makes the first pointer invalid.
    if (!changed_ && narrowEncoding_ == encoding)
        return;
    ++conversions_;
    FbxMemFree(narrow_);
    narrow_ = nullptr;
    narrowLength_ = 0;
    if (length_) {
        bool lossless = true;
        // The UTF-8 branch converts length_ units, the locale branch only those before the first
        // zero unit.
        const uint32_t count = encoding == kEncodingUtf8 ? WideToUtf8(Text(), length_, nullptr, 0)
                                                         : WideToLocale(Text(), nullptr, 0, &lossless);
        char* buffer = count ? FbxMemAllocArray<char>(size_t(count) + 1) : nullptr;
        if (buffer) {
            const uint32_t made = encoding == kEncodingUtf8 ? WideToUtf8(Text(), length_, buffer, count + 1)
                                                            : WideToLocale(Text(), buffer, count + 1, &lossless);
            // A refused second pass returns 0, so the terminator then makes the copy empty instead
            // of leaving it unfinished.
            buffer[made <= count ? made : count] = 0;
            narrow_ = buffer;
            // Measured again by the terminator, so a zero unit inside the text ends the narrow
            // length there.
            narrowLength_ = uint32_t(std::strlen(buffer));
        }
    }
    // Recorded also when no copy could be made, so the result stays "" until the text changes or
    // another encoding is asked for.
    narrowEncoding_ = encoding;
    changed_ = false;
}

const char* WideString::NarrowChars(int32_t encoding)
{
    // The pointer stays owned by the string; use DuplicateNarrow for text that must outlive the
    // next change or conversion.
    RefreshNarrow(encoding);
    return narrow_ ? narrow_ : "";
}

char* WideString::DuplicateNarrow(int32_t encoding)
{
    RefreshNarrow(encoding);
    return FbxStrDup(narrow_ ? narrow_ : "");
}

uint32_t WideString::NarrowByteSize(int32_t encoding)
{
    RefreshNarrow(encoding);
    // Counts the terminator, so an empty string gives 1.
    return narrowLength_ + 1;
}

NarrowString WideString::ToNarrowString()
{
    // Always UTF-8, whatever the locale. The text is passed on without its length and so ends at
    // the first zero.
    return NarrowString(NarrowChars(kEncodingUtf8));
}

WideString& WideString::ReplaceAll(const WideString& what, const WideString& with)
{
    // An empty replacement changes nothing, so this cannot be used to delete text. The string
    // itself is refused as an argument because every splice would alter what is searched for or
    // inserted.
    if (what.IsEmpty() || with.IsEmpty() || &what == this || &with == this)
        return *this;
    uint32_t at = 0;
    while (at < length_) {
        const uint32_t hit = Find(what, at);
        if (hit == npos)
            break;
        // Kept to notice a refused splice. With texts of equal length the buffer does not grow, so
        // no check is needed there.
        const uint32_t before = length_;
        Splice(hit, what.Length(), with.Text(), with.Length());
        if (length_ == before && what.Length() != with.Length())
            break; // memory ran out: stop rather than loop
        // Goes on behind the inserted text, which is not searched again. Replacing "a" by "aa" in
        // "aba" gives "aaba" and goes on at 2, then gives "aabaa" and stops; going on at the hit
        // would never end.
        at = hit + with.Length();
    }
    return *this;
}

// --- Character classes -----------------------------------------------------------------------

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }
// The tests for char pass through unsigned char because the C functions are undefined for negative
// values. Apart from the plain digit tests they follow the current locale.
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsXDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsCntrl(char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
// Defined through IsAlnum so that the extra letters of the UTF-16 overload count here in the same
// way.
bool IsAlpha(char c) { return IsAlnum(c) && !IsDigit(c); }
bool IsPunct(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }
bool IsPrint(char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; }
bool IsGraph(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }
bool IsNewline(char c) { return (c == '\n' || c == '\r') && IsCntrl(c); }
bool IsTab(char c) { return c == '\t' && IsCntrl(c); }
bool IsExtraAlpha(char) { return false; }
char ToLowerChar(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }
char ToUpperChar(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

bool IsExtraAlpha(char16_t c)
{
    // Stops at the first larger entry, so kExtraAlpha must stay in ascending order. For 'A' the
    // first entry, 0x2103, already ends the search; an entry out of order could hide those after
    // it.
    for (char16_t entry : kExtraAlpha) {
        if (entry > c)
            return false;
        if (entry == c)
            return true;
    }
    return false;
}

bool IsAscii(char16_t c) { return c < 128; }
bool IsUpper(char16_t c) { return std::iswupper(wint_t(c)) != 0; }
bool IsLower(char16_t c) { return std::iswlower(wint_t(c)) != 0; }
bool IsDigit(char16_t c) { return std::iswdigit(wint_t(c)) != 0; }
bool IsXDigit(char16_t c) { return std::iswxdigit(wint_t(c)) != 0; }
bool IsSpace(char16_t c) { return std::iswspace(wint_t(c)) != 0; }
bool IsCntrl(char16_t c) { return std::iswcntrl(wint_t(c)) != 0; }
bool IsAlnum(char16_t c) { return std::iswalnum(wint_t(c)) != 0 || IsExtraAlpha(c); }
bool IsAlpha(char16_t c) { return IsAlnum(c) && !IsDigit(c); }
// Leaves out the extra letters, so that no unit is both a letter and punctuation, however the
// runtime classes it.
bool IsPunct(char16_t c) { return std::iswpunct(wint_t(c)) != 0 && !IsExtraAlpha(c); }
// The tab is refused outright, without relying on the locale's own class for it.
bool IsPrint(char16_t c) { return c != u'\t' && (std::iswprint(wint_t(c)) != 0 || IsExtraAlpha(c)); }
bool IsGraph(char16_t c) { return std::iswgraph(wint_t(c)) != 0 || IsExtraAlpha(c); }
bool IsNewline(char16_t c) { return (c == u'\n' || c == u'\r') && IsCntrl(c); }
bool IsTab(char16_t c) { return c == u'\t' && IsCntrl(c); }
char16_t ToLowerChar(char16_t c)
{
    const wint_t r = std::towlower(wint_t(c));
    // A result that needs more than one unit is dropped and the unit stays as it was, which keeps
    // lower-casing in place possible.
    return r <= 0xFFFF ? char16_t(r) : c;
}
char16_t ToUpperChar(char16_t c)
{
    const wint_t r = std::towupper(wint_t(c));
    return r <= 0xFFFF ? char16_t(r) : c;
}

// --- Conversions -----------------------------------------------------------------------------

uint32_t Utf8BomLength(const char* data, int64_t bytes)
{
    // A count of -1 means terminated text. No length check is needed then, because the comparison
    // below stops at the first byte that differs, which includes the terminator.
    if (!data || (bytes != -1 && bytes < 3))
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    if (b[0] != 0xEF || b[1] != 0xBB || b[2] != 0xBF)
        return 0;
    return 3;
}

namespace {

// Decodes one UTF-8 sequence at s (n bytes left, n >= 1); 0xFFFFFFFF for a malformed one,
// which consumes one byte.
uint32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& used)
{
    // Stays 1 on every malformed path, so the caller moves on by one byte and tries again; the
    // full length is set only at the very end.
    used = 1;
    const unsigned char b = s[0];
    if (b < 0x80)
        return b;
    size_t len;
    uint32_t cp;
    uint32_t min;
    // The lead byte gives the length, its own payload bits and the smallest code point allowed for
    // that length.
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1Fu, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0Fu, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07u, min = 0x10000;
    } else {
        return 0xFFFFFFFFu;
    }
    // Checked before the following bytes are read, so a sequence cut off by the end of the text is
    // malformed and nothing beyond n is touched.
    if (len > n)
        return 0xFFFFFFFFu;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0xFFFFFFFFu;
        // Six bits are added for each byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    // Refuses forms longer than needed, such as C0 80 with value 0 below min 0x80, as well as
    // surrogates and values above the Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFFFFFFu;
    used = len;
    return cp;
}

} // namespace

uint32_t Utf8ToWide(const char* src, int64_t srcBytes, char16_t* dst, uint32_t dstUnits, bool keepBom)
{
    if (!src || srcBytes < -1)
        return 0;
    // With -1 the terminator is part of the text and of the result: "ab" gives 3, but 2 with an
    // explicit count of 2. LocaleToWide does not count it.
    size_t n = srcBytes == -1 ? std::strlen(src) + 1 : size_t(srcBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (!keepBom) {
        const uint32_t bom = Utf8BomLength(src, srcBytes == -1 ? -1 : int64_t(n));
        s += bom;
        n -= bom;
    }
    // Counted first so that a destination too small is left untouched.
    uint64_t count = 0;
    for (size_t i = 0; i < n;) {
        size_t used;
        const uint32_t cp = DecodeUtf8(s + i, n - i, used);
        count += cp != 0xFFFFFFFFu && cp > 0xFFFF ? 2 : 1;
        i += used;
    }
    if (count > kMaxUnits)
        return 0;
    if (!dst)
        return uint32_t(count);
    // A destination of exactly count units is accepted and then gets no extra terminator. A result
    // of 0 can mean refusal or an empty source.
    if (dstUnits < count)
        return 0;
    uint32_t k = 0;
    for (size_t i = 0; i < n;) {
        size_t used;
        const uint32_t cp = DecodeUtf8(s + i, n - i, used);
        if (cp == 0xFFFFFFFFu) {
            dst[k++] = kWideReplacementChar;
        } else if (cp > 0xFFFF) {
            // The reverse of joining: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D
            // and whose lower ten bits 0x200 give DE00.
            dst[k++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            dst[k++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            dst[k++] = char16_t(cp);
        }
        i += used;
    }
    if (k < dstUnits)
        dst[k] = 0;
    return k;
}

uint32_t WideToUtf8(const char16_t* src, int64_t srcUnits, char* dst, uint32_t dstBytes)
{
    if (!src || srcUnits < -1)
        return 0;
    size_t n = 0;
    // As in Utf8ToWide, -1 takes the terminator along as one more unit.
    if (srcUnits == -1) {
        while (src[n])
            ++n;
        ++n;
    } else {
        n = size_t(srcUnits);
    }
    // One walk serves both passes: with a null destination it only counts. Measuring and writing
    // therefore cannot disagree about the size.
    auto walk = [&](char* out) -> uint64_t {
        uint64_t k = 0;
        auto put = [&](uint32_t b) {
            if (out)
                out[k] = char(b);
            ++k;
        };
        for (size_t i = 0; i < n; ++i) {
            uint32_t u = src[i];
            // Only a high half directly followed by a low half is joined. Any other half would
            // give invalid UTF-8 and is replaced.
            if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
                u = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
                ++i;
            } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
                u = uint32_t(kNarrowReplacementChar);
            }
            if (u < 0x80) {
                put(u);
            } else if (u < 0x800) {
                // For example 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and the lower six bits are 0x29.
                put(0xC0 | (u >> 6)), put(0x80 | (u & 0x3F));
            } else if (u < 0x10000) {
                put(0xE0 | (u >> 12)), put(0x80 | ((u >> 6) & 0x3F)), put(0x80 | (u & 0x3F));
            } else {
                put(0xF0 | (u >> 18)), put(0x80 | ((u >> 12) & 0x3F)), put(0x80 | ((u >> 6) & 0x3F)),
                    put(0x80 | (u & 0x3F));
            }
        }
        return k;
    };
    const uint64_t count = walk(nullptr);
    if (count > kMaxUnits)
        return 0;
    if (!dst)
        return uint32_t(count);
    if (dstBytes < count)
        return 0;
    walk(dst);
    // As in Utf8ToWide, the terminator is added only when there is room left.
    if (count < dstBytes)
        dst[count] = 0;
    return uint32_t(count);
}

uint32_t LocaleToWide(const char* src, int64_t srcBytes, char16_t* dst, uint32_t dstUnits)
{
    if (!src || srcBytes < -1)
        return 0;
    const size_t n = srcBytes == -1 ? std::strlen(src) : size_t(srcBytes);
    // One scan with the locale's decoder: an invalid byte gives the replacement unit and the
    // scan moves on by one byte; a NUL ends the text.
    auto walk = [&](char16_t* out, uint64_t limit) -> uint64_t {
        std::mbstate_t state{};
        uint64_t k = 0;
        auto put = [&](char16_t u) {
            if (out && k < limit)
                out[k] = u;
            ++k;
        };
        for (size_t i = 0; i < n;) {
            wchar_t wc = 0;
            const size_t r = std::mbrtowc(&wc, src + i, n - i, &state);
            if (r == 0)
                break;
            if (r == size_t(-1) || r == size_t(-2)) {
                // After an error the decoder's state is undefined, and after an incomplete
                // sequence it holds part of a character; both must be cleared before going on one
                // byte later.
                state = std::mbstate_t{};
                put(kWideReplacementChar);
                ++i;
                continue;
            }
            const uint32_t cp = uint32_t(wc);
            if (cp > 0xFFFF && cp <= 0x10FFFF) {
                put(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
                put(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                // A value beyond the Unicode range has no UTF-16 form and becomes the replacement
                // unit.
                put(cp > 0xFFFF ? kWideReplacementChar : char16_t(cp));
            }
            i += r;
        }
        return k;
    };
    const uint64_t count = walk(nullptr, 0);
    if (count > kMaxUnits)
        return 0;
    if (!dst)
        return uint32_t(count);
    // Stricter than Utf8ToWide: the buffer needs one unit more than the count, and the result is
    // always terminated.
    if (count >= dstUnits)
        return 0;
    walk(dst, count);
    dst[count] = 0;
    return uint32_t(count);
}

uint32_t WideToLocale(const char16_t* src, char* dst, uint32_t dstBytes, bool* lossless)
{
    if (!src)
        return 0;
    size_t n = 0;
    while (src[n])
        ++n;
    // First the locale's own conversion; when some character has no 8-bit form, every unit
    // becomes its one-byte form or the replacement byte.
    bool exact = true;
    // Clears exact at the first character that fails and then stops, so its count is meaningless
    // in that case and is replaced below.
    auto walk = [&](char* out, uint64_t limit) -> uint64_t {
        std::mbstate_t state{};
        uint64_t k = 0;
        char bytes[MB_LEN_MAX];
        for (size_t i = 0; i < n && exact; ++i) {
            uint32_t u = src[i];
            if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
                u = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
                ++i;
            } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
                exact = false;
                break;
            }
            // One character may give several bytes, so the measured count can be above n.
            const size_t r = std::wcrtomb(bytes, wchar_t(u), &state);
            if (r == size_t(-1)) {
                exact = false;
                break;
            }
            for (size_t b = 0; b < r; ++b, ++k)
                if (out && k < limit)
                    out[k] = bytes[b];
        }
        return k;
    };
    uint64_t count = walk(nullptr, 0);
    if (!exact) {
        // In the fallback each unit gives one byte, so a surrogate pair becomes two replacement
        // bytes.
        count = n;
        if (lossless)
            *lossless = false;
    }
    if (count > kMaxUnits)
        return 0;
    if (!dst)
        return uint32_t(count);
    if (count >= dstBytes)
        return 0;
    if (exact) {
        walk(dst, count);
    } else {
        char bytes[MB_LEN_MAX];
        for (size_t i = 0; i < n; ++i) {
            // A new state for each unit keeps one failed conversion from affecting the next.
            std::mbstate_t state{};
            const size_t r = IsHighSurrogate(src[i]) || IsLowSurrogate(src[i]) ? size_t(-1)
                                                                                  : std::wcrtomb(bytes, wchar_t(src[i]), &state);
            // Only one-byte forms are kept, as dst has one place for each unit. In a Latin-1
            // locale "é€" keeps é and replaces the euro sign; in a UTF-8 locale, where an unpaired
            // surrogate leads here, é has two bytes and is replaced too.
            dst[i] = r == 1 ? bytes[0] : kNarrowReplacementChar;
        }
    }
    dst[count] = 0;
    return uint32_t(count);
}
