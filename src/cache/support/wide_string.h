#pragma once
// Strings of the vertex-cache support library: NarrowString (8-bit units) and WideString
// (UTF-16 units, with a cached 8-bit copy in a requested encoding), their character classes,
// the 8-bit <-> UTF-16 conversions and printf-style formatting.
//
// Lengths and positions are unsigned 32-bit counts of units; npos (0xFFFFFFFF) means "not
// found" or, as a count, "to the end". Positions given to Insert, Replace, Erase and Substring
// are checked: a position past the end leaves the string as it is (Substring gives an empty
// string). A failed allocation also leaves the string as it was; nothing here raises.
//
// Encodings of 8-bit text: 1 is UTF-8, any other value the multibyte encoding of the current
// locale. Linux's wchar_t is 32-bit, so UTF-16 is stored as char16_t and converted in code.

#include "foundation/dyn_array.h"
#include "foundation/memory.h"

#include <cstdarg>
#include <cstdint>

enum StringEncoding : int32_t { kEncodingLocale = 0, kEncodingUtf8 = 1 };

template <typename T>
using TypedArray = FbxDynArray<T>;

class StringInterface {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    virtual ~StringInterface() = default;
    virtual bool IsEmpty() const { return Length() == 0; }
    virtual bool IsNull() const { return IsEmpty(); }
    virtual uint32_t Length() const = 0;
    virtual uint32_t FirstIndex() const { return 0; }
    virtual uint32_t LastIndex() const { return Length() == 0 ? 0 : Length() - 1; }
    virtual uint32_t Capacity() const = 0;
    virtual uint32_t Reserve(uint32_t n) = 0;
    virtual uint32_t MaxLength() const = 0;

protected:
    StringInterface() = default;
    StringInterface(const StringInterface&) = default;
    StringInterface& operator=(const StringInterface&) = default;
};

// The operations both flavours share, on a NUL-terminated buffer of Unit from FbxMemAlloc.
template <typename Unit, typename Self>
class CacheStringBase : public StringInterface {
public:
    using FbxRelocatable = void; // one owned pointer and plain fields: safe to move as bytes
    static constexpr uint32_t npos = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxLength = 0xFFFFFFFEu;

    ~CacheStringBase() override { FbxMemFree(data_); }

    uint32_t Length() const override { return length_; }
    uint32_t Capacity() const override { return capacity_; }
    uint32_t Reserve(uint32_t n) override;
    uint32_t MaxLength() const override { return kMaxLength; }

    // Text access: never null.
    const Unit* Text() const { return data_ ? data_ : EmptyText(); }

    Self& Append(const Self& other) { return Splice(length_, 0, other.Text(), other.length_); }
    Self& Append(const Unit* text) { return Splice(length_, 0, text, UnitLength(text)); }
    Self& Append(Unit c) { return Splice(length_, 0, &c, 1); }
    Self& Prepend(const Self& other) { return Splice(0, 0, other.Text(), other.length_); }
    Self& Prepend(const Unit* text) { return Splice(0, 0, text, UnitLength(text)); }
    Self& Prepend(Unit c) { return Splice(0, 0, &c, 1); }
    Self& Insert(uint32_t pos, const Self& other) { return Splice(pos, 0, other.Text(), other.length_); }
    Self& Insert(uint32_t pos, const Unit* text) { return Splice(pos, 0, text, UnitLength(text)); }
    Self& Insert(uint32_t pos, Unit c) { return Splice(pos, 0, &c, 1); }
    Self& Replace(uint32_t pos, uint32_t count, const Self& other) { return Splice(pos, count, other.Text(), other.length_); }
    Self& Replace(uint32_t pos, uint32_t count, const Unit* text) { return Splice(pos, count, text, UnitLength(text)); }
    Self& Replace(uint32_t pos, uint32_t count, Unit c) { return Splice(pos, count, &c, 1); }
    Self& Erase(uint32_t pos, uint32_t count = npos)
    {
        return length_ == 0 ? static_cast<Self&>(*this) : Splice(pos, count, nullptr, 0);
    }
    // Replaces the whole text; assigning the string to itself does nothing.
    Self& Assign(const Self& other)
    {
        return &other == this ? static_cast<Self&>(*this) : Splice(0, npos, other.Text(), other.length_);
    }
    Self& Assign(const Unit* text) { return Splice(0, npos, text, UnitLength(text)); }
    Self& Assign(const Unit* text, uint32_t count) { return Splice(0, npos, text, BoundedLength(text, count)); }
    Self Substring(uint32_t pos, uint32_t count = npos) const;

    uint32_t Find(const Self& what, uint32_t from = 0) const { return FindUnits(what.Text(), what.length_, from); }
    uint32_t Find(const Unit* what, uint32_t from = 0) const { return FindUnits(what, UnitLength(what), from); }
    uint32_t Find(Unit c, uint32_t from = 0) const { return FindUnits(&c, 1, from); }
    uint32_t ReverseFind(const Self& what, uint32_t from = npos) const { return ReverseFindUnits(what.Text(), what.length_, from); }
    uint32_t ReverseFind(const Unit* what, uint32_t from = npos) const { return ReverseFindUnits(what, UnitLength(what), from); }
    uint32_t ReverseFind(Unit c, uint32_t from = npos) const { return ReverseFindUnits(&c, 1, from); }
    uint32_t FindIf(bool (*pred)(Unit), uint32_t from = 0) const;
    uint32_t ReverseFindIf(bool (*pred)(Unit), uint32_t from = npos) const;

    Self& TrimLeft(Unit c);
    Self& TrimRight(Unit c);
    Self& TrimLeft();
    Self& TrimRight();
    Self& ToUpper();
    Self& ToLower();

    int Compare(const Self& other) const { return CompareUnits(Text(), length_, other.Text(), other.length_); }
    int CompareNoCase(const Self& other) const;
    int Collate(const Self& other) const;
    int CollateNoCase(const Self& other) const;
    // Friends over the derived type: as members of the base, a == b of two derived strings is
    // ambiguous with its reversed form in C++20.
    friend bool operator==(const Self& a, const Self& b) { return a.Compare(b) == 0; }
    friend bool operator!=(const Self& a, const Self& b) { return a.Compare(b) != 0; }
    friend bool operator<(const Self& a, const Self& b) { return a.Compare(b) < 0; }
    friend bool operator<=(const Self& a, const Self& b) { return a.Compare(b) <= 0; }
    friend bool operator>(const Self& a, const Self& b) { return a.Compare(b) > 0; }
    friend bool operator>=(const Self& a, const Self& b) { return a.Compare(b) >= 0; }

    bool IsAscii() const;
    void Swap(Self& other);
    // The unit at i (0 past the end); a pointer to it (the terminator past the end).
    uint32_t CharAt(uint32_t i) const;
    const Unit* CharPtr(uint32_t i) const { return Text() + (i < length_ ? i : length_); }
    // A copy of the text with its NUL in a block from FbxMemAlloc (FbxMemFree it); null when
    // memory runs out.
    Unit* Duplicate() const;
    uint32_t ByteSize() const { return (length_ + 1) * uint32_t(sizeof(Unit)); }
    bool IsValidIndex(uint32_t i) const { return i < length_; }
    bool IsValidRange(uint32_t first, uint32_t end) const { return first < length_ && (end == npos || end <= length_); }

    static Self Concatenate(const Self& a, const Self& b)
    {
        Self s(a);
        s.Append(b);
        return s;
    }

    static uint32_t UnitLength(const Unit* text);

protected:
    CacheStringBase() = default;
    CacheStringBase(const CacheStringBase& other) : StringInterface() { SpliceUnits(0, 0, other.Text(), other.length_); }
    CacheStringBase& operator=(const CacheStringBase& other)
    {
        if (&other != this)
            Splice(0, npos, other.Text(), other.length_);
        return *this;
    }

    // Replaces count units from pos (clipped to the end) by n units of text (which may lie in
    // this string). Does nothing for pos past the end or when memory runs out.
    Self& Splice(uint32_t pos, uint32_t count, const Unit* text, uint32_t n)
    {
        SpliceUnits(pos, count, text, n);
        return static_cast<Self&>(*this);
    }
    // Splice without the derived view: the copy constructor runs before the derived object exists.
    void SpliceUnits(uint32_t pos, uint32_t count, const Unit* text, uint32_t n);
    bool Grow(uint64_t needed);
    void MarkChanged() { changed_ = true; }
    static uint32_t BoundedLength(const Unit* text, uint32_t count);
    static const Unit* EmptyText();
    static int CompareUnits(const Unit* a, uint32_t na, const Unit* b, uint32_t nb);
    uint32_t FindUnits(const Unit* what, uint32_t n, uint32_t from) const;
    uint32_t ReverseFindUnits(const Unit* what, uint32_t n, uint32_t from) const;

    Unit* data_ = nullptr;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
    bool changed_ = true; // read by WideString to know when its 8-bit copy is stale
};

class NarrowString : public CacheStringBase<char, NarrowString> {
public:
    NarrowString() = default;
    NarrowString(const char* text) { Assign(text); } // NOLINT: built from literals
    NarrowString(const char* text, uint32_t count) { Assign(text, count); }
    explicit NarrowString(char c) { Append(c); }
    NarrowString(uint32_t count, char c);
    NarrowString(const NarrowString&) = default;
    NarrowString& operator=(const NarrowString&) = default;
    NarrowString& operator=(const char* text) { return Assign(text); }

    using CacheStringBase::Compare;
    int Compare(const char* text) const { return CompareUnits(Text(), length_, text ? text : "", UnitLength(text)); }
    bool operator==(const char* text) const { return Compare(text) == 0; }

    // Formats printf-style (%s/%c: 8-bit text and character, %S/%C: UTF-16 text and unit);
    // returns the new Length, or npos (text unchanged) when formatting failed or gave "".
    uint32_t Format(const char* format, ...);
    uint32_t FormatV(const char* format, va_list args, uint32_t initialSize = 256);
};

class WideString : public CacheStringBase<char16_t, WideString> {
public:
    WideString() = default;
    WideString(const char16_t* text) { Assign(text); } // NOLINT: built from literals
    WideString(const char16_t* text, uint32_t count) { Assign(text, count); }
    explicit WideString(char16_t c) { Append(c); }
    WideString(uint32_t count, char16_t c);
    WideString(const char* text, int32_t encoding) { AssignChars(text, uint32_t(-1), encoding); }
    WideString(const NarrowString& text, int32_t encoding) { AssignChars(text.Text(), text.Length(), encoding); }
    WideString(char c, int32_t encoding) { AssignChars(&c, 1, encoding); }
    WideString(uint32_t count, char c, int32_t encoding);
    WideString(const WideString& other);
    WideString& operator=(const WideString& other)
    {
        Assign(other);
        return *this;
    }
    ~WideString() override { FbxMemFree(narrow_); }

    using CacheStringBase::Assign;
    // 8-bit text in the given encoding; an input that converts to nothing leaves the text
    // unchanged (an empty input empties it).
    WideString& Assign(const char* text, int32_t encoding) { return AssignChars(text, uint32_t(-1), encoding); }
    WideString& Assign(const NarrowString& text, int32_t encoding) { return AssignChars(text.Text(), text.Length(), encoding); }
    bool Equals(const WideString& other) const { return *this == other; }
    char16_t& At(uint32_t i); // i < Length()
    void Swap(WideString& other);

    const char16_t* WideChars() const { return Text(); }
    // The 8-bit copy in the encoding: valid until the text changes or another encoding is asked.
    const char* NarrowChars(int32_t encoding);
    const char* Utf8Chars() { return NarrowChars(kEncodingUtf8); }
    const char* LocaleChars() { return NarrowChars(kEncodingLocale); }
    char* DuplicateNarrow(int32_t encoding);
    uint32_t NarrowByteSize(int32_t encoding);
    uint32_t Utf8ByteSize() { return NarrowByteSize(kEncodingUtf8); }
    NarrowString ToNarrowString();
    // Replaces every occurrence of what, searching on after each replacement.
    WideString& ReplaceAll(const WideString& what, const WideString& with);

    uint32_t Format(const char16_t* format, ...);
    uint32_t Format(const char* format, ...);
    uint32_t FormatV(const char16_t* format, va_list args, uint32_t initialSize = 256);
    uint32_t FormatV(const char* format, va_list args, uint32_t initialSize = 256);

    // Rebuilds the 8-bit copy unless it is current for this encoding.
    void RefreshNarrow(int32_t encoding);
    // How many times the 8-bit copy was rebuilt (a cache that works converts once).
    uint32_t NarrowConversions() const { return conversions_; }

private:
    WideString& AssignChars(const char* text, uint32_t bytes, int32_t encoding);

    char* narrow_ = nullptr;
    uint32_t narrowLength_ = 0;
    int32_t narrowEncoding_ = kEncodingLocale;
    uint32_t conversions_ = 0;
};

NarrowString* NewNarrowString(const char* text);
void DeleteString(StringInterface* s);

// Character classes; the UTF-16 forms add the extra alphabetic code points.
bool IsAscii(char c);
bool IsUpper(char c);
bool IsLower(char c);
bool IsDigit(char c);
bool IsXDigit(char c);
bool IsSpace(char c);
bool IsCntrl(char c);
bool IsAlnum(char c);
bool IsAlpha(char c);
bool IsPunct(char c);
bool IsPrint(char c);
bool IsGraph(char c);
bool IsNewline(char c);
bool IsTab(char c);
bool IsExtraAlpha(char c);
char ToLowerChar(char c);
char ToUpperChar(char c);
bool IsAscii(char16_t c);
bool IsUpper(char16_t c);
bool IsLower(char16_t c);
bool IsDigit(char16_t c);
bool IsXDigit(char16_t c);
bool IsSpace(char16_t c);
bool IsCntrl(char16_t c);
bool IsAlnum(char16_t c);
bool IsAlpha(char16_t c);
bool IsPunct(char16_t c);
bool IsPrint(char16_t c);
bool IsGraph(char16_t c);
bool IsNewline(char16_t c);
bool IsTab(char16_t c);
bool IsExtraAlpha(char16_t c);
char16_t ToLowerChar(char16_t c);
char16_t ToUpperChar(char16_t c);

// Conversions. Each returns a count of units; without a destination (null) the count needed,
// without terminator. A destination too small gives 0.
// srcBytes -1: NUL-terminated (the count then includes the terminator). Unless keepBom, a
// leading EF BB BF is skipped. Malformed sequences and lone surrogates become '?'.
uint32_t Utf8ToWide(const char* src, int64_t srcBytes, char16_t* dst, uint32_t dstUnits, bool keepBom);
// srcUnits -1: NUL-terminated (the count then includes the terminator).
uint32_t WideToUtf8(const char16_t* src, int64_t srcUnits, char* dst, uint32_t dstBytes);
uint32_t LocaleToWide(const char* src, int64_t srcBytes, char16_t* dst, uint32_t dstUnits);
uint32_t WideToLocale(const char16_t* src, char* dst, uint32_t dstBytes, bool* lossless);
uint32_t Utf8BomLength(const char* data, int64_t bytes);
inline constexpr char kNarrowReplacementChar = '?';
inline constexpr char16_t kWideReplacementChar = u'?';

extern template class CacheStringBase<char, NarrowString>;
extern template class CacheStringBase<char16_t, WideString>;
