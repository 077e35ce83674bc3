/*
 * Keeps a NUL-terminated byte string in one heap block and converts such strings between UTF-8 and
 * UTF-16. buf_ points either at a shared empty buffer or just past a Header in a block of its own,
 * whose cached length is measured on demand when marked unknown. Assigning and appending go
 * through AssignBuffer and AppendBuffer, while joined, cut and padded results are built in a fresh
 * text. A source may lie inside the text being changed, so an old block is freed after the copy.
 * When memory runs out, the text ends up empty instead of keeping its old content.
 */
#include "foundation/text.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Lengths whose block size (n + 1, or a sum) cannot overflow.
constexpr size_t kMaxLength = SIZE_MAX / 2;

// "%f" of any double fits: 309 integer digits, sign, point and six decimals.
constexpr size_t kNumberBufferSize = 352;

// Writes no NUL: the returned count alone tells where the digits end, and callers pass it on
// together with the buffer.
size_t FormatInt(char* buf, int64_t value)
{
    return static_cast<size_t>(std::to_chars(buf, buf + kNumberBufferSize, value).ptr - buf);
}

size_t FormatUInt(char* buf, uint64_t value)
{
    return static_cast<size_t>(std::to_chars(buf, buf + kNumberBufferSize, value).ptr - buf);
}

// Six decimals, fixed notation, independent of the locale. A float is printed through its
// (exact) double value, as the C formatted print does.
size_t FormatFixed(char* buf, double value)
{
    // Rounds to six decimals: 2.0 / 3.0 gives "0.666667" and 1.5 gives "1.500000".
    auto r = std::to_chars(buf, buf + kNumberBufferSize, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        return 0; // cannot happen with this buffer size
    return static_cast<size_t>(r.ptr - buf);
}

// Handed out by CharRef for an index it cannot serve; one per thread, so threads do not share what
// they write there.
thread_local char tScratchByte = 0;

} // namespace

// --- Construction ---------------------------------------------------------------------------

FbxText::FbxText(const FbxText& other) : buf_(SharedEmpty())
{
    // Reads up to the first NUL, so spare capacity and bytes behind an embedded NUL are not
    // copied.
    const char* s = other.CStr();
    *this = FromTwoBuffers(s, std::strlen(s), nullptr, 0);
}

FbxText::FbxText(const char* s) : buf_(SharedEmpty())
{
    if (s)
        AssignBuffer(std::strlen(s), s);
}

FbxText::FbxText(const char* p, size_t n) : buf_(SharedEmpty())
{
    // The n bytes may contain a NUL; all are stored, but Length stops at the first one.
    if (p)
        AssignBuffer(n, p);
}

FbxText FbxText::FromRepeatedChar(char c, size_t n)
{
    FbxText t;
    // A count above INT32_MAX or a failed allocation gives an empty text. With c equal to 0 the n
    // bytes are there, yet Length is 0.
    if (t.SetLengthUninitialised(n))
        std::memset(t.buf_, static_cast<unsigned char>(c), n);
    return t;
}

FbxText FbxText::FromInt(int value)
{
    FbxText t;
    t.AssignInt(value);
    return t;
}

FbxText FbxText::FromInt64(int64_t value)
{
    char buf[kNumberBufferSize];
    return FbxText(buf, FormatInt(buf, value));
}

FbxText FbxText::FromFloat(float value)
{
    FbxText t;
    t.AssignFloat(value);
    return t;
}

FbxText FbxText::FromDouble(double value)
{
    FbxText t;
    t.AssignDouble(value);
    return t;
}

// --- Blocks -------------------------------------------------------------------------------

char* FbxText::NewBlock(size_t capacity) noexcept
{
    // The capacity leaves out the header and the terminator; this limit keeps the sum below from
    // wrapping round.
    if (capacity > kMaxLength)
        return nullptr;
    auto* head = static_cast<Header*>(FbxMemAlloc(sizeof(Header) + capacity + 1));
    if (!head)
        return nullptr;
    // The length stays unknown until it is measured or set. The byte at the capacity is made NUL
    // here, so code that fills the whole block need not terminate it.
    head->length = kUnknownLength;
    head->capacity = capacity;
    char* bytes = reinterpret_cast<char*>(head + 1);
    bytes[capacity] = 0;
    return bytes;
}

void FbxText::FreeBlock(char* bytes) noexcept
{
    // Blocks are handed round as pointers to their bytes; the allocation itself starts one Header
    // earlier.
    if (bytes)
        FbxMemFree(reinterpret_cast<Header*>(bytes) - 1);
}

// --- Release and state ----------------------------------------------------------------------

void FbxText::Release() noexcept
{
    char* old = IsShared() ? nullptr : buf_;
    buf_ = SharedEmpty();
    FreeBlock(old); // the shared buffer goes out as null
}

char* FbxText::Detach() noexcept
{
    if (IsShared())
        return nullptr;
    // An empty text gives null, and a block it still owned is freed, so the caller has nothing to
    // release.
    const size_t length = Length();
    if (length == 0) {
        Release();
        return nullptr;
    }
    // The bytes move to the front of their block, which then is the caller's.
    char* block = reinterpret_cast<char*>(Head());
    // This overwrites the header, so the result is the very pointer FbxMemAlloc returned and must
    // go to FbxMemFree, not to FreeBlock. The + 1 takes the terminator along.
    std::memmove(block, buf_, length + 1);
    buf_ = SharedEmpty();
    return block;
}

bool FbxText::SetLengthUninitialised(size_t n)
{
    // Tighter than the limit in NewBlock. The text is emptied on refusal, so callers cannot count
    // on the old content.
    if (n > static_cast<size_t>(INT32_MAX)) {
        Release();
        return false;
    }
    bool ok = false;
    FreeBlock(AllocateFresh(n, ok));
    return ok;
}

char* FbxText::AllocateFresh(size_t n, bool& ok)
{
    // The old block is returned instead of freed, so that the caller can still copy from it. It
    // comes back on failure and for n of 0 as well, and the caller must pass it to FreeBlock.
    char* old = IsShared() ? nullptr : buf_;
    buf_ = SharedEmpty();
    ok = true;
    if (n == 0)
        return old;
    char* block = NewBlock(n);
    if (!block) {
        ok = false;
        return old;
    }
    buf_ = block;
    return old;
}

// --- Access ---------------------------------------------------------------------------------

size_t FbxText::Length() const noexcept
{
    if (IsShared())
        return 0;
    Header* head = Head();
    // Measured once and cached in the header, so even this const call may write to the block.
    if (head->length == kUnknownLength)
        head->length = std::strlen(buf_);
    return head->length;
}

char FbxText::CharAt(int i) const noexcept
{
    if (i < 0)
        return 0;
    const char* s = CStr();
    size_t index = static_cast<size_t>(i);
    // strnlen stops at the NUL, so a large index does not read beyond the text: for "abc" and i =
    // 5 it returns 3, which is not above 5, and the result is 0.
    return strnlen(s, index + 1) > index ? s[index] : 0;
}

char& FbxText::CharRef(int i) noexcept
{
    if (i >= 0 && !IsShared()) {
        size_t index = static_cast<size_t>(i);
        if (strnlen(buf_, index + 1) > index) {
            Head()->length = kUnknownLength; // the byte may become a NUL
            return buf_[index];
        }
    }
    // Reset so that an earlier write through a bad index is not read back. The shared empty buffer
    // is not handed out for writing here.
    tScratchByte = 0;
    return tScratchByte;
}

// --- Assignment -----------------------------------------------------------------------------

FbxText& FbxText::AssignBuffer(size_t n, const char* p)
{
    if (n == 0 || !p || n > kMaxLength) {
        Release();
        return *this;
    }
    // A shorter text reuses the block and keeps its full capacity, so refilling one text over and
    // over needs no new allocation.
    if (!IsShared() && Head()->capacity >= n) {
        // In place; memmove copes with a source inside this text.
        std::memmove(buf_, p, n);
        buf_[n] = 0;
        // All n bytes are kept, but the length ends at the first NUL: the five bytes a, b, NUL, c,
        // d give length 2.
        const void* nul = std::memchr(buf_, 0, n);
        Head()->length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buf_) : n;
        return *this;
    }
    // The old block (which may hold the source) goes only after the copy.
    char* block = NewBlock(n);
    if (!block) {
        Release();
        return *this;
    }
    std::memcpy(block, p, n);
    block[n] = 0;
    const void* nul = std::memchr(block, 0, n);
    char* old = IsShared() ? nullptr : buf_;
    buf_ = block;
    Head()->length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - block) : n;
    FreeBlock(old);
    return *this;
}

FbxText& FbxText::Assign(const FbxText& other)
{
    if (this == &other)
        return *this;
    const char* s = other.CStr();
    return AssignBuffer(std::strlen(s), s);
}

FbxText& FbxText::AssignCString(const char* s)
{
    return s ? AssignBuffer(std::strlen(s), s) : Clear();
}

FbxText& FbxText::AssignCStringN(const char* s, size_t n)
{
    // strnlen lets s go without a NUL, provided n bytes can be read.
    return s ? AssignBuffer(strnlen(s, n), s) : Clear();
}

FbxText& FbxText::AssignChar(char c) { return AssignBuffer(1, &c); }

FbxText& FbxText::AssignInt(int value)
{
    char buf[kNumberBufferSize];
    // Both arguments name the same array, so their order of evaluation does not matter: the bytes
    // are read inside the call.
    return AssignBuffer(FormatInt(buf, value), buf);
}

FbxText& FbxText::AssignFloat(float value) { return AssignDouble(static_cast<double>(value)); }

FbxText& FbxText::AssignDouble(double value)
{
    char buf[kNumberBufferSize];
    return AssignBuffer(FormatFixed(buf, value), buf);
}

// --- Appending ------------------------------------------------------------------------------

FbxText& FbxText::AppendBuffer(size_t n, const char* p)
{
    if (n == 0 || !p)
        return *this;
    const size_t length = Length();
    // Tested by subtraction because length + n could wrap round.
    if (n > kMaxLength || length > kMaxLength - n) {
        Release();
        return *this;
    }
    const size_t needed = length + n;
    if (IsShared() || Head()->capacity < needed) {
        // Geometric growth keeps a run of appends linear overall.
        size_t capacity = IsShared() ? 0 : Head()->capacity;
        // Doubles, but goes at least to what is needed and to 15: a first append of 3 bytes gets
        // 15, the 16th byte leads to 30, and 100 more bytes lead to 116, as 60 would be too small.
        capacity = capacity > kMaxLength / 2 ? kMaxLength : capacity * 2;
        if (capacity < needed)
            capacity = needed;
        if (capacity < 15)
            capacity = 15;
        char* block = NewBlock(capacity);
        if (!block) {
            Release();
            return *this;
        }
        if (length != 0)
            std::memcpy(block, buf_, length);
        // The source may lie in the old block: it is freed only after this copy.
        std::memcpy(block + length, p, n);
        block[needed] = 0;
        char* old = IsShared() ? nullptr : buf_;
        buf_ = block;
        FreeBlock(old);
    } else {
        std::memmove(buf_ + length, p, n);
        buf_[needed] = 0;
    }
    // The first length bytes hold no NUL, so just the added part is searched. A NUL found there
    // ends the text, and the next append overwrites from that point.
    const void* nul = std::memchr(buf_ + length, 0, n);
    Head()->length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buf_) : needed;
    return *this;
}

FbxText& FbxText::Append(const FbxText& other)
{
    const char* s = other.CStr();
    return AppendBuffer(std::strlen(s), s);
}

FbxText& FbxText::AppendCString(const char* s) { return s ? AppendBuffer(std::strlen(s), s) : *this; }

FbxText& FbxText::AppendChar(char c) { return AppendBuffer(1, &c); }

FbxText& FbxText::AppendInt(int value)
{
    char buf[kNumberBufferSize];
    return AppendBuffer(FormatInt(buf, value), buf);
}

FbxText& FbxText::AppendInt64(int64_t value)
{
    char buf[kNumberBufferSize];
    return AppendBuffer(FormatInt(buf, value), buf);
}

FbxText& FbxText::AppendUInt64(uint64_t value)
{
    char buf[kNumberBufferSize];
    return AppendBuffer(FormatUInt(buf, value), buf);
}

FbxText& FbxText::AppendFloat(float value) { return AppendDouble(static_cast<double>(value)); }

FbxText& FbxText::AppendDouble(double value)
{
    char buf[kNumberBufferSize];
    return AppendBuffer(FormatFixed(buf, value), buf);
}

FbxText& FbxText::AppendCStringN(const char* s, size_t n)
{
    return s ? AppendBuffer(strnlen(s, n), s) : *this;
}

// --- Building a new text --------------------------------------------------------------------

FbxText FbxText::FromTwoBuffers(const char* a, size_t na, const char* b, size_t nb)
{
    // A null part counts as empty, whatever length is given with it.
    if (!a)
        na = 0;
    if (!b)
        nb = 0;
    FbxText t;
    // A sum that is too long gives an empty text, the same result as a failed allocation.
    if (na > kMaxLength || nb > kMaxLength - na)
        return t;
    bool ok = false;
    t.AllocateFresh(na + nb, ok); // t held nothing: no old block
    if (ok && na != 0)
        std::memcpy(t.buf_, a, na);
    if (ok && nb != 0)
        std::memcpy(t.buf_ + na, b, nb);
    return t;
}

FbxText FbxText::ConcatText(const FbxText& other) const
{
    const char* a = CStr();
    const char* b = other.CStr();
    return FromTwoBuffers(a, std::strlen(a), b, std::strlen(b));
}

FbxText FbxText::Concat(const char* s) const
{
    const char* a = CStr();
    return FromTwoBuffers(a, std::strlen(a), s, s ? std::strlen(s) : 0);
}

FbxText FbxText::ConcatCStringText(const char* s) const
{
    const char* b = CStr();
    return FromTwoBuffers(s, s ? std::strlen(s) : 0, b, std::strlen(b));
}

FbxText FbxText::ConcatChar(char c) const
{
    const char* a = CStr();
    return FromTwoBuffers(a, std::strlen(a), &c, 1);
}

FbxText FbxText::ConcatCharText(char c) const
{
    const char* b = CStr();
    return FromTwoBuffers(&c, 1, b, std::strlen(b));
}

FbxText FbxText::ConcatInt(int value) const
{
    char buf[kNumberBufferSize];
    const char* a = CStr();
    return FromTwoBuffers(a, std::strlen(a), buf, FormatInt(buf, value));
}

FbxText FbxText::ConcatIntText(int value) const
{
    char buf[kNumberBufferSize];
    size_t n = FormatInt(buf, value);
    const char* b = CStr();
    return FromTwoBuffers(buf, n, b, std::strlen(b));
}

FbxText FbxText::ConcatFloat(float value) const { return ConcatDouble(static_cast<double>(value)); }

FbxText FbxText::ConcatFloatText(float value) const
{
    char buf[kNumberBufferSize];
    size_t n = FormatFixed(buf, static_cast<double>(value));
    const char* b = CStr();
    return FromTwoBuffers(buf, n, b, std::strlen(b));
}

FbxText FbxText::ConcatDouble(double value) const
{
    char buf[kNumberBufferSize];
    const char* a = CStr();
    return FromTwoBuffers(a, std::strlen(a), buf, FormatFixed(buf, value));
}

FbxText FbxText::Upper() const
{
    FbxText t(*this);
    // Bytes change one at a time by the rules of the process locale, so the length stays the same.
    // The cast matters: toupper is undefined for negative values other than EOF, and bytes from
    // 0x80 up are negative where char is signed.
    for (char* p = t.Buffer(); *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return t;
}

FbxText FbxText::Lower() const
{
    FbxText t(*this);
    for (char* p = t.Buffer(); *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return t;
}

bool FbxText::CopySubstring(const FbxText& source, FbxText& destination, size_t count, size_t start)
{
    const char* s = source.CStr(); // read before the destination (maybe the source) changes
    size_t length = std::strlen(s);
    // A start right at the end is allowed and gives an empty text and true; beyond the end the
    // call is refused.
    if (start > length) {
        destination.Release();
        return false;
    }
    // Compared with what is left instead of as start + count, which could wrap round for a huge
    // count.
    if (count > length - start)
        count = length - start;
    bool ok = false;
    // Source and destination may be the same text, so the old block is held until the bytes have
    // been copied.
    char* old = destination.AllocateFresh(count, ok);
    if (ok && count != 0)
        std::memcpy(destination.buf_, s + start, count);
    FreeBlock(old);
    return ok;
}

FbxText FbxText::Left(size_t n) const
{
    FbxText t;
    CopySubstring(*this, t, n, 0);
    return t;
}

FbxText FbxText::Right(size_t n) const
{
    FbxText t;
    size_t length = Length();
    // Asking for more than there is gives the whole text; Right(3) of "hello" starts at 2 and
    // gives "llo".
    CopySubstring(*this, t, n, n >= length ? 0 : length - n);
    return t;
}

FbxText FbxText::Mid(size_t start, size_t count) const
{
    FbxText t;
    CopySubstring(*this, t, count, start);
    return t;
}

FbxText FbxText::MidFrom(size_t start) const
{
    FbxText t;
    // The whole length is at least as much as can follow start, and CopySubstring cuts it down.
    CopySubstring(*this, t, Length(), start);
    return t;
}

FbxText FbxText::Trim(int side, char c) const
{
    const char* s = CStr();
    size_t begin = 0;
    size_t end = std::strlen(s);
    auto removable = [c](char ch) {
        auto u = static_cast<unsigned char>(ch);
        // A c of 0 stands for white space as the process locale defines it.
        return c == 0 ? std::isspace(u) != 0 : u == static_cast<unsigned char>(c);
    };
    // Side 0 trims the end, 1 the front, and other values both. The end goes first; begin < end
    // then stops the front loop when nothing but removable bytes was there.
    if (side != 1)
        while (end > 0 && removable(s[end - 1]))
            --end;
    if (side != 0)
        while (begin < end && removable(s[begin]))
            ++begin;
    return FbxText(s + begin, end - begin);
}

FbxText FbxText::Pad(int type, size_t n, char c) const
{
    // A longer text is cut to n bytes, and an unknown type returns the cut text without padding.
    FbxText cut = Left(n);
    size_t length = cut.Length();
    if (length == n || type < 0 || type > 2)
        return cut;
    size_t fill = n - length;
    // Type 0 fills behind, 1 in front, and 2 on both sides with an odd byte behind: "abc" padded
    // to 8 has a fill of 5, so 2 go in front and 3 behind.
    size_t front = type == 0 ? 0 : type == 1 ? fill : fill / 2;
    FbxText t;
    if (!t.SetLengthUninitialised(n))
        return t;
    std::memset(t.buf_, static_cast<unsigned char>(c), front);
    std::memcpy(t.buf_ + front, cut.CStr(), length);
    std::memset(t.buf_ + front + length, static_cast<unsigned char>(c), fill - front);
    return t;
}

namespace {

// Next token of s at or after *pos; false when none is left. Null delimiters split nothing.
bool NextToken(const char* s, const char* delimiters, size_t& pos, size_t& begin, size_t& end)
{
    auto isDelimiter = [delimiters](char ch) {
        // strchr would also match the set's own terminator, hence the test for 0.
        return delimiters && ch != 0 && std::strchr(delimiters, ch) != nullptr;
    };
    // A run of delimiters is skipped as one, so no token is empty: ",a,,b" split at commas gives a
    // and b.
    while (s[pos] && isDelimiter(s[pos]))
        ++pos;
    if (!s[pos])
        return false;
    begin = pos;
    while (s[pos] && !isDelimiter(s[pos]))
        ++pos;
    end = pos;
    return true;
}

} // namespace

int FbxText::TokenCount(const char* delimiters) const
{
    const char* s = CStr();
    size_t pos = 0, begin = 0, end = 0;
    int count = 0;
    while (count < INT32_MAX && NextToken(s, delimiters, pos, begin, end))
        ++count;
    return count;
}

FbxText FbxText::Token(int i, const char* delimiters) const
{
    if (i < 0)
        return FbxText();
    const char* s = CStr();
    size_t pos = 0, begin = 0, end = 0;
    // Each call scans from the start again, so walking over the tokens by index takes quadratic
    // time.
    for (int k = 0; NextToken(s, delimiters, pos, begin, end); ++k)
        if (k == i)
            return FbxText(s + begin, end - begin);
    return FbxText();
}

// --- Comparison -----------------------------------------------------------------------------

int FbxText::Cmp(const char* a, const char* b) noexcept
{
    int r = std::strcmp(a ? a : "", b ? b : ""); // strcmp compares unsigned bytes
    // strcmp promises just a sign, which is folded to -1, 0 or 1 here. Null compares as an empty
    // text.
    return (r > 0) - (r < 0);
}

// Unlike Cmp, the result is not folded to -1, 0 or 1, so test its sign alone.
int FbxText::CompareNoCase(const char* s) const noexcept { return strcasecmp(CStr(), s ? s : ""); }

// --- Search and replace ---------------------------------------------------------------------

namespace {

int Position(const char* base, const char* found)
{
    if (!found)
        return -1;
    auto pos = static_cast<size_t>(found - base);
    // An offset too large for int is reported as -1, just like no match.
    return pos > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(pos);
}

} // namespace

int FbxText::Find(const char* sub, size_t start) const noexcept
{
    if (!sub)
        return 0;
    const char* s = CStr();
    size_t length = std::strlen(s);
    // A start past the end is pulled back to the NUL, so the search stays inside the text.
    return Position(s, std::strstr(s + (start < length ? start : length), sub));
}

int FbxText::FindChar(char c, size_t start) const noexcept
{
    const char* s = CStr();
    size_t length = std::strlen(s);
    // A c of 0 matches the terminator, so the result is then the length and not -1.
    return Position(s, std::strchr(s + (start < length ? start : length), c));
}

int FbxText::FindAnyOf(const char* set, size_t start) const noexcept
{
    if (!set)
        return -1;
    const char* s = CStr();
    size_t length = std::strlen(s);
    return Position(s, std::strpbrk(s + (start < length ? start : length), set));
}

int FbxText::ReverseFindChar(char c) const noexcept
{
    const char* s = CStr();
    return Position(s, std::strrchr(s, c));
}

bool FbxText::IsCharInSet(char c, const char* set) noexcept
{
    return set && c != 0 && std::strchr(set, c) != nullptr;
}

bool FbxText::ReplaceChar(char from, char to) noexcept
{
    if (from == 0 || IsShared())
        return false;
    bool any = false;
    // With to equal to 0 the loop still goes on past the byte just cleared, because p moves before
    // the next test: "a,b,c" loses both commas, and Length, measured afresh, gives 1.
    for (char* p = buf_; *p; ++p)
        if (*p == from) {
            *p = to;
            any = true;
        }
    if (to == 0)
        Head()->length = kUnknownLength;
    return any;
}

bool FbxText::ReplaceWorker(const char* pattern, const char* replacement, size_t& offset)
{
    if (!pattern || !*pattern)
        return false;
    if (!replacement)
        replacement = "";
    const char* s = CStr();
    size_t length = std::strlen(s);
    const char* hit = std::strstr(s + (offset < length ? offset : length), pattern);
    if (!hit)
        return false;
    size_t pos = static_cast<size_t>(hit - s);
    size_t patternLength = std::strlen(pattern);
    size_t replacementLength = std::strlen(replacement);
    FbxText t;
    // Built in a separate text because pattern and replacement may point into this one. They are
    // last read before Swap, after which t holds the old block.
    if (!t.SetLengthUninitialised(length - patternLength + replacementLength)) {
        Release();
        return false;
    }
    std::memcpy(t.buf_, s, pos);
    std::memcpy(t.buf_ + pos, replacement, replacementLength);
    // The tail behind the match: for "--" in "a--b", pos is 1 and 4 - 1 - 2 leaves one byte.
    std::memcpy(t.buf_ + pos + replacementLength, hit + patternLength, length - pos - patternLength);
    Swap(t);
    // Points past the inserted text, so a search going on from here does not match inside the
    // replacement.
    offset = pos + replacementLength;
    return true;
}

bool FbxText::FindAndReplace(const char* pattern, const char* replacement, size_t start)
{
    size_t offset = start;
    return ReplaceWorker(pattern, replacement, offset);
}

bool FbxText::ReplaceAll(const char* pattern, const char* replacement)
{
    // Scanning on after each inserted replacement is a left-to-right scan of the original
    // text for non-overlapping matches: done in one pass and one allocation.
    if (!pattern || !*pattern)
        return false;
    if (!replacement)
        replacement = "";
    const char* s = CStr();
    size_t patternLength = std::strlen(pattern);
    size_t replacementLength = std::strlen(replacement);
    size_t matches = 0;
    // Stepping on by the whole pattern keeps matches from overlapping: "aaa" holds "aa" once.
    for (const char* p = std::strstr(s, pattern); p; p = std::strstr(p + patternLength, pattern))
        ++matches;
    if (matches == 0)
        return false;
    size_t length = std::strlen(s);
    // The result can overflow only when the replacement is longer, so the room left is divided by
    // the growth per match.
    size_t growth = replacementLength > patternLength ? replacementLength - patternLength : 0;
    if (growth != 0 && matches > (kMaxLength - length) / growth) {
        Release();
        return false;
    }
    // The matches do not overlap, so the subtraction cannot go below zero. Replacing both commas
    // of "a,b,c" by "; " gives 5 - 2 + 4 = 7.
    size_t newLength = length - matches * patternLength + matches * replacementLength;
    FbxText t;
    if (!t.SetLengthUninitialised(newLength)) {
        Release();
        return false;
    }
    char* out = t.buf_;
    const char* in = s;
    // in stands just behind the last match; each round copies the untouched stretch up to the next
    // match and then the replacement.
    for (const char* p = std::strstr(s, pattern); p; p = std::strstr(in, pattern)) {
        std::memcpy(out, in, static_cast<size_t>(p - in));
        out += p - in;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        in = p + patternLength;
    }
    std::memcpy(out, in, static_cast<size_t>(s + length - in));
    Swap(t);
    return true;
}

// --- Heap texts -----------------------------------------------------------------------------

FbxText* FbxNewText(const char* s)
{
    void* block = FbxMemAlloc(sizeof(FbxText));
    // Null means the object itself could not be allocated; when just the copy of s fails, the
    // result is an empty text.
    return block ? new (block) FbxText(s) : nullptr;
}

void FbxDeleteText(FbxText* text)
{
    if (!text)
        return;
    // Placement new built the object, so its destructor is called by hand before the block goes
    // back.
    text->~FbxText();
    FbxMemFree(text);
}

// --- Conversions ----------------------------------------------------------------------------

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point of NUL-terminated UTF-8. A malformed sequence yields U+FFFD for its
// longest valid prefix (at least one byte), so every unit produced costs at least one byte.
size_t DecodeUtf8(const unsigned char* s, char32_t& cp, bool* wellFormed = nullptr)
{
    if (wellFormed)
        *wellFormed = true;
    unsigned char b0 = s[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 could start nothing but overlong forms, so they end in the malformed case below,
    // as do stray continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // no overlong forms
        if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        cp = kReplacement;
        if (wellFormed)
            *wellFormed = false;
        return 1;
    }
    for (size_t k = 1; k <= need; ++k) {
        unsigned char b = s[k]; // the NUL terminator fails every test below
        unsigned char min = k == 1 ? lo : 0x80;
        unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            cp = kReplacement;
            if (wellFormed)
                *wellFormed = false;
            // The offending byte is not consumed and gets decoded afresh: E2 82 41 gives U+FFFD
            // for two bytes and then A.
            return k;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return need + 1;
}

// UTF-16 units of s (NUL-terminated UTF-8), written to out when it is not null.
size_t Utf8ToUtf16(const char* s, FbxWChar* out)
{
    auto p = reinterpret_cast<const unsigned char*>(s);
    size_t units = 0;
    while (*p) {
        char32_t cp;
        p += DecodeUtf8(p, cp);
        if (cp >= 0x10000) {
            if (out) {
                // U+1F600 leaves 0xF600 after the subtraction: the upper bits, 0x3D, give D83D and
                // the lower ten, 0x200, give DE00.
                out[units] = static_cast<FbxWChar>(0xD800 + ((cp - 0x10000) >> 10));
                out[units + 1] = static_cast<FbxWChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            units += 2;
        } else {
            if (out)
                out[units] = static_cast<FbxWChar>(cp);
            ++units;
        }
    }
    return units;
}

// UTF-8 bytes of s (NUL-terminated UTF-16), written to out when it is not null. Unpaired
// surrogates become U+FFFD.
size_t Utf16ToUtf8(const FbxWChar* s, char* out)
{
    size_t bytes = 0;
    // Counts even when out is null, so one pass can size a block and a second pass over the same
    // input fills it exactly.
    auto put = [&](unsigned value) {
        if (out)
            out[bytes] = static_cast<char>(value);
        ++bytes;
    };
    for (size_t i = 0; s[i]; ++i) {
        char32_t cp = s[i];
        // Reading s[i + 1] stays inside the text because s[i] is not the NUL, and a NUL there
        // fails the test for a low surrogate.
        if (cp >= 0xD800 && cp <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }
    return bytes;
}

size_t WideLength(const FbxWChar* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Block of strlen + 1 zero-filled wide characters (enough: no byte yields more than one unit).
bool NarrowToWide(const char* in, FbxWChar*& out, size_t* outSize)
{
    out = nullptr;
    if (!in)
        return false;
    // This block size is what outSize receives, not the text length: the two bytes C3 A9 report 3,
    // although one unit and its NUL are used.
    size_t n = std::strlen(in) + 1;
    auto* block = FbxMemAllocArray<FbxWChar>(n);
    if (!block)
        return false;
    // Utf8ToUtf16 writes no terminator; these zeros supply it.
    std::memset(block, 0, n * sizeof(FbxWChar));
    Utf8ToUtf16(in, block);
    out = block;
    if (outSize)
        *outSize = n;
    return true;
}

// Exactly sized UTF-8 block for a wide string.
bool WideToExactUtf8(const FbxWChar* in, char*& out, size_t* outSize)
{
    // Cleared first, so out is null after a failure, while *outSize keeps its old value.
    out = nullptr;
    if (!in)
        return false;
    size_t size = Utf16ToUtf8(in, nullptr) + 1;
    auto* block = static_cast<char*>(FbxMemAlloc(size));
    if (!block)
        return false;
    Utf16ToUtf8(in, block);
    block[size - 1] = 0;
    out = block;
    if (outSize)
        *outSize = size;
    return true;
}

// Narrow to narrow through a temporary wide block, which also replaces malformed sequences.
bool NarrowThroughWide(const char* in, char*& out, size_t* outSize)
{
    out = nullptr;
    if (!in)
        return false;
    FbxWChar* wide = nullptr;
    if (!NarrowToWide(in, wide, nullptr))
        return false;
    // A malformed byte grows to the three bytes of U+FFFD, so the result can be longer than the
    // input.
    bool ok = WideToExactUtf8(wide, out, outSize);
    FbxFreeWideBuffer(&wide);
    return ok;
}

} // namespace

size_t FbxDecodeUtf8(const char* s, char32_t& cp, bool* wellFormed)
{
    // Does not stop at the end: on the NUL it sets cp to 0 and returns 1, so callers must test for
    // the NUL before stepping on.
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(s), cp, wellFormed);
}

bool FbxUtf8ToWide(const char* in, FbxWChar*& out, size_t* outSize) { return NarrowToWide(in, out, outSize); }

// Narrow text is read as UTF-8 here too, so this gives the same result as FbxUtf8ToWide.
bool FbxAnsiToWide(const char* in, FbxWChar*& out, size_t* outSize) { return NarrowToWide(in, out, outSize); }

bool FbxWideToUtf8(const FbxWChar* in, char*& out, size_t* outSize)
{
    out = nullptr;
    if (!in)
        return false;
    // Room for any content: at most four bytes per unit.
    size_t n = WideLength(in);
    // Keeps 8 * n + 8 from wrapping round.
    if (n > (SIZE_MAX - 8) / 8)
        return false;
    size_t size = 8 * n + 8;
    auto* block = static_cast<char*>(FbxMemAlloc(size));
    if (!block)
        return false;
    block[Utf16ToUtf8(in, block)] = 0;
    out = block;
    // This is the size of the roomy block, not of the text: three ASCII units report 8 * 3 + 8 =
    // 32, where FbxWideToAnsi reports 4.
    if (outSize)
        *outSize = size;
    return true;
}

bool FbxWideToAnsi(const FbxWChar* in, char*& out, size_t* outSize) { return WideToExactUtf8(in, out, outSize); }

bool FbxAnsiToUtf8(const char* in, char*& out, size_t* outSize) { return NarrowThroughWide(in, out, outSize); }

bool FbxUtf8ToAnsi(const char* in, char*& out, size_t* outSize) { return NarrowThroughWide(in, out, outSize); }
