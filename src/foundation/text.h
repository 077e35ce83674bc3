#pragma once
// FbxText: the library's string. One pointer to a NUL-terminated byte buffer (UTF-8 by
// convention; every operation works on plain bytes). Empty texts share one static buffer and
// cost no allocation; any other buffer lives in a heap block owned by exactly one text, behind
// a small header with the capacity and the known length. Appends grow the capacity
// geometrically, so a run of appends costs amortised constant time per byte; copies and
// assignments are sized exactly. Handing out write access (Buffer, CharRef) forgets the known
// length: the next query counts it again.
//
// Nothing here fails visibly: a failed allocation leaves the text empty (operations returning
// bool report false). Out-of-range positions are clamped or give the empty text / -1.
// A text is moved by moving its pointer, so arrays may relocate texts with byte copies.

#include "foundation/memory.h"

#include <compare>
#include <cstddef>
#include <cstdint>

class FbxText {
public:
    // Marks the type as safe to relocate with byte copies (see foundation/dyn_array.h).
    using FbxRelocatable = void;

    // --- Construction --------------------------------------------------------------------
    FbxText() noexcept : buf_(SharedEmpty()) {}
    FbxText(const FbxText& other);
    FbxText(FbxText&& other) noexcept : buf_(other.buf_) { other.buf_ = SharedEmpty(); }
    FbxText(const char* s); // NOLINT: implicit on purpose, texts are built from literals everywhere
    FbxText(const char* p, size_t n);
    ~FbxText() { Release(); }

    static FbxText Empty() { return FbxText(); }
    static FbxText Copy(const FbxText& other) { return FbxText(other); }
    static FbxText FromCString(const char* s) { return FbxText(s); }
    // The n bytes at p (no NUL needed); null or n = 0 give the empty text.
    static FbxText FromBuffer(const char* p, size_t n) { return FbxText(p, n); }
    static FbxText FromRepeatedChar(char c, size_t n);
    static FbxText FromInt(int value);       // "%d"
    static FbxText FromInt64(int64_t value); // full decimal
    static FbxText FromFloat(float value);   // "%f"
    static FbxText FromDouble(double value); // "%f"

    // Points at the shared buffer without releasing what the text held.
    void InitEmpty() noexcept { buf_ = SharedEmpty(); }

    // --- Release and state ---------------------------------------------------------------
    void Release() noexcept;
    FbxText& Clear() noexcept
    {
        Release();
        return *this;
    }
    void ReleaseAndReset() noexcept { Release(); }
    // Hands the bytes to the caller in a block of their own (free it with FbxMemFree); null
    // when empty.
    char* Detach() noexcept;
    void Swap(FbxText& other) noexcept
    {
        char* t = buf_;
        buf_ = other.buf_;
        other.buf_ = t;
    }
    // Fresh block of n + 1 bytes, NUL at n, other bytes undefined (fill them through Buffer()).
    // n = 0 gives the empty text. False when n does not fit a signed 32-bit value or the
    // allocation fails; the text is then empty.
    bool SetLengthUninitialised(size_t n);

    // --- Access --------------------------------------------------------------------------
    const char* CStr() const noexcept { return buf_ ? buf_ : SharedEmpty(); }
    const char* Data() const noexcept { return CStr(); }
    // Writable buffer: only the Length() bytes of a non-empty text may be written.
    char* Buffer() noexcept
    {
        if (IsShared())
            return SharedEmpty();
        Head()->length = kUnknownLength;
        return buf_;
    }
    size_t Length() const noexcept;
    size_t Size() const noexcept { return Length(); }
    bool IsEmpty() const noexcept { return !buf_ || buf_[0] == 0; }
    // Byte at i, or 0 outside 0 <= i < length.
    char CharAt(int i) const noexcept;
    // Writable byte at i for 0 <= i < length; outside, a per-thread scratch byte reading 0.
    char& CharRef(int i) noexcept;
    char operator[](int i) const noexcept { return CharAt(i); }
    char& operator[](int i) noexcept { return CharRef(i); }

    // --- Assignment ----------------------------------------------------------------------
    FbxText& Assign(const FbxText& other);
    FbxText& AssignCString(const char* s);
    FbxText& AssignCStringN(const char* s, size_t n); // first min(n, strlen) bytes
    FbxText& AssignChar(char c);
    FbxText& AssignInt(int value);
    FbxText& AssignFloat(float value);
    FbxText& AssignDouble(double value);
    // The n bytes at p; n = 0 empties the text; a source inside this text is allowed.
    FbxText& AssignBuffer(size_t n, const char* p);

    FbxText& operator=(const FbxText& other) { return Assign(other); }
    FbxText& operator=(FbxText&& other) noexcept
    {
        if (this != &other) {
            Release();
            Swap(other);
        }
        return *this;
    }
    FbxText& operator=(const char* s) { return AssignCString(s); }

    // --- Appending (the capacity grows geometrically) -----------------------------------
    FbxText& Append(const FbxText& other);
    FbxText& AppendCString(const char* s); // null is ignored
    FbxText& AppendChar(char c);
    FbxText& AppendInt(int value);
    FbxText& AppendInt64(int64_t value);
    FbxText& AppendUInt64(uint64_t value);
    FbxText& AppendFloat(float value);
    FbxText& AppendDouble(double value);
    // Appends n bytes from p; a source inside this text (even the whole text) is allowed.
    FbxText& AppendBuffer(size_t n, const char* p);
    // Appends the bytes of s up to its NUL or n bytes, whichever comes first; a null s or
    // n = 0 leave the text unchanged.
    FbxText& AppendCStringN(const char* s, size_t n);

    FbxText& operator+=(const FbxText& other) { return Append(other); }
    FbxText& operator+=(const char* s) { return AppendCString(s); }
    FbxText& operator+=(char c) { return AppendChar(c); }

    // --- Building a new text -------------------------------------------------------------
    FbxText ConcatText(const FbxText& other) const;
    FbxText Concat(const char* s) const;            // this + s (null: a copy of this)
    FbxText ConcatCStringText(const char* s) const; // s + this (null: a copy of this)
    FbxText ConcatChar(char c) const;
    FbxText ConcatCharText(char c) const;
    FbxText ConcatInt(int value) const;
    FbxText ConcatIntText(int value) const;
    FbxText ConcatFloat(float value) const;
    FbxText ConcatFloatText(float value) const;
    FbxText ConcatDouble(double value) const;
    // The two pieces in one block of their summed length + 1; both empty give the empty text.
    static FbxText FromTwoBuffers(const char* a, size_t na, const char* b, size_t nb);

    // Byte-wise toupper / tolower of the current C locale.
    FbxText Upper() const;
    FbxText Lower() const;
    FbxText Left(size_t n) const;
    FbxText Right(size_t n) const;
    FbxText Mid(size_t start, size_t count) const;
    FbxText MidFrom(size_t start) const;
    // side 0: trailing only, 1: leading only, anything else: both. c = 0 strips isspace bytes.
    FbxText Trim(int side = 2, char c = 0) const;
    // Cut to at most n bytes, then filled to n with c: type 0 right, 1 left, 2 both (the odd
    // fill byte goes behind); any other type returns the cut text.
    FbxText Pad(int type, size_t n, char c = ' ') const;
    // Token i (0-based) of the maximal runs of bytes outside the delimiter set.
    FbxText Token(int i, const char* delimiters) const;
    int TokenCount(const char* delimiters) const;

    // Copies count bytes of source from start into destination. start beyond the length
    // empties the destination and reports false; a count past the end (any size) takes the
    // rest: a size_t count has no negative reading.
    static bool CopySubstring(const FbxText& source, FbxText& destination, size_t count, size_t start);

    // --- Comparison (unsigned bytes) -----------------------------------------------------
    bool Equals(const FbxText& o) const noexcept { return Cmp(CStr(), o.CStr()) == 0; }
    bool NotEquals(const FbxText& o) const noexcept { return Cmp(CStr(), o.CStr()) != 0; }
    bool Less(const FbxText& o) const noexcept { return Cmp(CStr(), o.CStr()) < 0; }
    bool LessOrEqual(const FbxText& o) const noexcept { return Cmp(CStr(), o.CStr()) <= 0; }
    bool GreaterOrEqual(const FbxText& o) const noexcept { return Cmp(CStr(), o.CStr()) >= 0; }
    bool Greater(const FbxText& o) const noexcept { return Cmp(CStr(), o.CStr()) > 0; }
    bool EqualsCString(const char* s) const noexcept { return Cmp(CStr(), s) == 0; }
    bool NotEqualsCString(const char* s) const noexcept { return Cmp(CStr(), s) != 0; }
    bool LessCString(const char* s) const noexcept { return Cmp(CStr(), s) < 0; }
    bool LessOrEqualCString(const char* s) const noexcept { return Cmp(CStr(), s) <= 0; }
    bool GreaterOrEqualCString(const char* s) const noexcept { return Cmp(CStr(), s) >= 0; }
    bool GreaterCString(const char* s) const noexcept { return Cmp(CStr(), s) > 0; }
    // -1, 0 or 1 at the first differing byte; null reads as "".
    int Compare(const char* s) const noexcept { return Cmp(CStr(), s); }
    // The runtime's case-insensitive compare: negative, 0 or positive.
    int CompareNoCase(const char* s) const noexcept;

    // --- Search and replace (positions are bytes; -1 for not found) ---------------------
    int Find(const char* sub, size_t start = 0) const noexcept; // null sub gives 0
    int FindChar(char c, size_t start = 0) const noexcept;      // NUL gives the length
    int FindAnyOf(const char* set, size_t start = 0) const noexcept;
    int ReverseFindChar(char c) const noexcept;
    static bool IsCharInSet(char c, const char* set) noexcept;
    bool ReplaceChar(char from, char to) noexcept;
    // Replaces the first occurrence at or after start. An empty or null pattern replaces nothing.
    bool FindAndReplace(const char* pattern, const char* replacement, size_t start = 0);
    // Replaces every occurrence, scanning on after each inserted replacement.
    bool ReplaceAll(const char* pattern, const char* replacement);

    // 0, -1 or 1 with null read as "".
    static int Cmp(const char* a, const char* b) noexcept;

private:
    // In front of the bytes of every heap block.
    struct Header {
        size_t length;   // kUnknownLength until counted
        size_t capacity; // bytes before the terminating NUL's slot
    };
    static constexpr size_t kUnknownLength = SIZE_MAX;
    Header* Head() const noexcept { return reinterpret_cast<Header*>(buf_) - 1; }
    // A block with room for capacity bytes and a NUL; the bytes, or null.
    static char* NewBlock(size_t capacity) noexcept;
    static void FreeBlock(char* bytes) noexcept;

    static char* SharedEmpty() noexcept { return const_cast<char*>(kSharedEmpty); }
    bool IsShared() const noexcept { return buf_ == kSharedEmpty || !buf_; }
    // Gives the text a fresh block of n + 1 bytes with a NUL at n and returns the old bytes
    // (null when they were shared) for the caller to free with FreeBlock after reading from
    // them. On failure the text is empty and ok is false.
    char* AllocateFresh(size_t n, bool& ok);
    bool ReplaceWorker(const char* pattern, const char* replacement, size_t& offset);

    // Read-only storage: a stray write through an empty text faults instead of corrupting.
    static inline const char kSharedEmpty[1] = {0};
    char* buf_;
};

static_assert(sizeof(FbxText) == sizeof(void*), "a text is one pointer");

// Comparisons with the string on the left.
struct FbxTextMixedCompare {
    static bool Equals(const char* s, const FbxText& t) noexcept { return FbxText::Cmp(s, t.CStr()) == 0; }
    static bool NotEquals(const char* s, const FbxText& t) noexcept { return FbxText::Cmp(s, t.CStr()) != 0; }
    static bool Less(const char* s, const FbxText& t) noexcept { return FbxText::Cmp(s, t.CStr()) < 0; }
    static bool LessOrEqual(const char* s, const FbxText& t) noexcept { return FbxText::Cmp(s, t.CStr()) <= 0; }
    static bool GreaterOrEqual(const char* s, const FbxText& t) noexcept { return FbxText::Cmp(s, t.CStr()) >= 0; }
    static bool Greater(const char* s, const FbxText& t) noexcept { return FbxText::Cmp(s, t.CStr()) > 0; }
};

inline bool operator==(const FbxText& a, const FbxText& b) noexcept { return a.Equals(b); }
inline bool operator==(const FbxText& a, const char* b) noexcept { return a.EqualsCString(b); }
inline std::strong_ordering operator<=>(const FbxText& a, const FbxText& b) noexcept
{
    return FbxText::Cmp(a.CStr(), b.CStr()) <=> 0;
}
inline std::strong_ordering operator<=>(const FbxText& a, const char* b) noexcept
{
    return FbxText::Cmp(a.CStr(), b) <=> 0;
}

inline FbxText operator+(const FbxText& a, const FbxText& b) { return a.ConcatText(b); }
inline FbxText operator+(const FbxText& a, const char* b) { return a.Concat(b); }
inline FbxText operator+(const char* a, const FbxText& b) { return b.ConcatCStringText(a); }
inline FbxText operator+(const FbxText& a, char c) { return a.ConcatChar(c); }
inline FbxText operator+(char c, const FbxText& b) { return b.ConcatCharText(c); }
inline FbxText operator+(FbxText&& a, const FbxText& b) { return static_cast<FbxText&&>(a.Append(b)); }
inline FbxText operator+(FbxText&& a, const char* b) { return static_cast<FbxText&&>(a.AppendCString(b)); }
inline FbxText operator+(FbxText&& a, char c) { return static_cast<FbxText&&>(a.AppendChar(c)); }

// A text on the heap from FbxMemAlloc (null on failure), for arrays of owned text pointers;
// FbxDeleteText releases the text and frees the block (null is ignored).
FbxText* FbxNewText(const char* s = nullptr);
void FbxDeleteText(FbxText* text);

// --- UTF-8 / UTF-16 / ANSI conversions -----------------------------------------------------
// Each sets out to null first, then to a new block from FbxMemAlloc that the caller frees with
// FbxMemFree; a null input leaves out null and outSize untouched. The ANSI code page is UTF-8.
// Malformed input (bad UTF-8 sequences, unpaired UTF-16 surrogates) becomes U+FFFD.
// outSize receives the block's size: in wide characters for the wide results, bytes otherwise.
// False for a null input or a failed allocation.
bool FbxUtf8ToWide(const char* in, FbxWChar*& out, size_t* outSize = nullptr);
bool FbxWideToUtf8(const FbxWChar* in, char*& out, size_t* outSize = nullptr);
bool FbxWideToAnsi(const FbxWChar* in, char*& out, size_t* outSize = nullptr);
bool FbxAnsiToWide(const char* in, FbxWChar*& out, size_t* outSize = nullptr);
bool FbxAnsiToUtf8(const char* in, char*& out, size_t* outSize = nullptr);
bool FbxUtf8ToAnsi(const char* in, char*& out, size_t* outSize = nullptr);
// One code point of NUL-terminated UTF-8 at s (not at its end): the bytes it takes, at least 1.
// A malformed sequence (overlong, surrogate, beyond U+10FFFF, cut) gives U+FFFD and false in
// *wellFormed.
size_t FbxDecodeUtf8(const char* s, char32_t& cp, bool* wellFormed = nullptr);
