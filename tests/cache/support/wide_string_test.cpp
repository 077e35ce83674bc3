/*
 * Exercises the UTF-16 WideString, the 8-bit NarrowString and the free conversion and character
 * functions beside them. Most tests run a table of inputs through one operation and compare the
 * result by text and length. Together they fix the edge cases callers depend on: positions past
 * the end, empty texts, malformed UTF-8, destinations that are too small and formats that fail.
 * The later tests also cover the cached narrow copy and who frees heap strings.
 */
#include "cache/support/wide_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t npos = StringInterface::npos;

// Copies by Length and not up to a terminator, so a wrong length shows up in the comparison too.
std::u16string U(const WideString& s) { return std::u16string(s.WideChars(), s.Length()); }
std::string N(const NarrowString& s) { return std::string(s.Text(), s.Length()); }

TEST(WideStringTest, IndexesOfShortTexts)
{
    struct Case {
        const char16_t* text;
        uint32_t length;
        uint32_t lastIndex;
        bool empty;
    };
    const Case cases[] = {{u"", 0, 0, true}, {u"a", 1, 0, false}, {u"ab", 2, 1, false}};
    for (const Case& c : cases) {
        const WideString s(c.text);
        EXPECT_EQ(s.Length(), c.length);
        // LastIndex is 0 for the empty string as well as for one unit, so code that indexes with
        // it has to ask IsEmpty first.
        EXPECT_EQ(s.LastIndex(), c.lastIndex);
        EXPECT_EQ(s.IsEmpty(), c.empty);
        // A string made from an empty literal counts as null, just like one that was given no
        // text.
        EXPECT_EQ(s.IsNull(), c.empty);
        EXPECT_EQ(s.FirstIndex(), 0u);
        // The terminator is included: "ab" takes (2 + 1) * 2 = 6 bytes here and 3 bytes as a
        // NarrowString.
        EXPECT_EQ(s.ByteSize(), (c.length + 1) * 2);
    }
    EXPECT_EQ(NarrowString("ab").ByteSize(), 3u);
    EXPECT_EQ(WideString().MaxLength(), 0xFFFFFFFEu);
}

TEST(WideStringTest, FindAndReverseFind)
{
    struct Case {
        const char16_t* text;
        const char16_t* what;
        uint32_t from;
        uint32_t find;
        uint32_t reverseFrom;
        uint32_t reverseFind;
    };
    // The reverse start is the highest position at which a match may begin. In "abcabc" the text
    // "bc" stands at 1 and 4: from 3 backwards the answer is 1, and from 0 there is none. Forward
    // from 2 the answer is 4.
    const Case cases[] = {
        {u"abcabc", u"bc", 0, 1, npos, 4},
        {u"abcabc", u"bc", 2, 4, 3, 1},
        {u"abcabc", u"bc", 5, npos, 0, npos},
        {u"abcabc", u"abcabc", 0, 0, npos, 0},
        {u"abcabc", u"abcabcd", 0, npos, npos, npos},
        {u"abcabc", u"", 0, npos, npos, npos}, // empty needle
        {u"", u"a", 0, npos, npos, npos},      // empty string
        {u"abc", u"c", 99, npos, 99, 2},       // any start is answered
    };
    for (const Case& c : cases) {
        const WideString s(c.text);
        EXPECT_EQ(s.Find(WideString(c.what), c.from), c.find) << std::u16string(c.text).size();
        EXPECT_EQ(s.ReverseFind(c.what, c.reverseFrom), c.reverseFind);
    }
    const NarrowString n("a.b.c");
    EXPECT_EQ(n.Find('.'), 1u);
    EXPECT_EQ(n.ReverseFind('.'), 3u);
    EXPECT_EQ(n.FindIf([](char c) { return c == 'c'; }), 4u);
    EXPECT_EQ(n.ReverseFindIf([](char c) { return c == 'a'; }), 0u);
    // The predicate accepts anything, so npos can come only from there being no character to test.
    EXPECT_EQ(NarrowString().ReverseFindIf([](char) { return true; }), npos);
}

TEST(WideStringTest, EditsCheckTheirPositions)
{
    struct Case {
        const char* name;
        void (*edit)(NarrowString&);
        const char* expected;
    };
    // A position equal to the length is still valid for Insert, and a larger one leaves the text
    // alone. Counts are cut to what remains: Replace(2, 50, "QR") on "abc" removes just the c and
    // gives "abQR". In the cases that pass the string's own text the argument points into the
    // buffer being changed, so the edit must not lose it while moving or growing that buffer.
    const Case cases[] = {
        {"insert middle", [](NarrowString& s) { s.Insert(1, "XY"); }, "aXYbc"},
        {"insert at end", [](NarrowString& s) { s.Insert(3, 'Z'); }, "abcZ"},
        {"insert past end", [](NarrowString& s) { s.Insert(4, "XY"); }, "abc"},
        {"replace two", [](NarrowString& s) { s.Replace(1, 2, "Q"); }, "aQ"},
        {"replace to end", [](NarrowString& s) { s.Replace(1, npos, 'Q'); }, "aQ"},
        {"replace count clipped", [](NarrowString& s) { s.Replace(2, 50, "QR"); }, "abQR"},
        {"replace past end", [](NarrowString& s) { s.Replace(9, 1, "Q"); }, "abc"},
        {"erase one", [](NarrowString& s) { s.Erase(1, 1); }, "ac"},
        {"erase to end", [](NarrowString& s) { s.Erase(1); }, "a"},
        {"erase past end", [](NarrowString& s) { s.Erase(7, 1); }, "abc"},
        {"prepend", [](NarrowString& s) { s.Prepend("__"); }, "__abc"},
        {"append self", [](NarrowString& s) { s.Append(s); }, "abcabc"},
        {"insert own text", [](NarrowString& s) { s.Insert(1, s.Text()); }, "aabcbc"},
        {"assign self", [](NarrowString& s) { s.Assign(s); }, "abc"},
        {"upper", [](NarrowString& s) { s.ToUpper(); }, "ABC"},
    };
    for (const Case& c : cases) {
        NarrowString s("abc");
        c.edit(s);
        EXPECT_EQ(N(s), c.expected) << c.name;
    }
    const NarrowString s("abcdef");
    EXPECT_EQ(N(s.Substring(2, 3)), "cde");
    EXPECT_EQ(N(s.Substring(4)), "ef");
    // Starting at or beyond the end gives an empty string, not an error.
    EXPECT_EQ(N(s.Substring(6)), "");
    EXPECT_EQ(N(s.Substring(7, 2)), "");
    NarrowString empty;
    empty.Erase(0, npos);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(WideStringTest, Trims)
{
    struct Case {
        const char16_t* text;
        int how; // 0 TrimLeft('/'), 1 TrimRight(), 2 TrimLeft(), 3 TrimRight('x')
        const char16_t* expected;
    };
    // A trim works on its own side: TrimLeft('/') leaves "a/" as it is, and TrimLeft() keeps the
    // space behind the a. A text made up of trimmed characters alone becomes empty.
    const Case cases[] = {
        {u"///a", 0, u"a"}, {u"///", 0, u""},   {u"a \t", 1, u"a"}, {u" \t\n", 1, u""},
        {u" a ", 2, u"a "}, {u"axxx", 3, u"a"}, {u"a/", 0, u"a/"},
    };
    for (const Case& c : cases) {
        WideString s(c.text);
        switch (c.how) {
        case 0:
            s.TrimLeft(u'/');
            break;
        case 1:
            s.TrimRight();
            break;
        case 2:
            s.TrimLeft();
            break;
        default:
            s.TrimRight(u'x');
            break;
        }
        EXPECT_EQ(U(s), c.expected);
    }
}

TEST(WideStringTest, ComparisonsByUnitValue)
{
    EXPECT_LT(WideString(u"ab").Compare(WideString(u"abc")), 0); // a prefix sorts first
    EXPECT_GT(WideString(u"b").Compare(WideString(u"abc")), 0);
    // The order is by number and not by alphabet: 0xE9 is 233 and 'z' is 122, so the accented
    // letter sorts after z.
    EXPECT_GT(WideString(u"\u00e9").Compare(WideString(u"z")), 0);
    EXPECT_GT(NarrowString("\xC3").Compare(NarrowString("z")), 0); // bytes compare unsigned
    EXPECT_EQ(NarrowString("ABC").CompareNoCase(NarrowString("abc")), 0);
    EXPECT_TRUE(NarrowString("x") == "x");
    EXPECT_TRUE(WideString(u"a") < WideString(u"b"));
    EXPECT_TRUE(WideString(u"abc").IsAscii());
    EXPECT_FALSE(WideString(u"ab\u00e9").IsAscii());
}

TEST(WideStringTest, ReplaceAllSearchesOnAfterEachReplacement)
{
    struct Case {
        const char16_t* text;
        const char16_t* what;
        const char16_t* with;
        const char16_t* expected;
    };
    // The search goes on behind the inserted text, so replacing "a" by "aa" in "aa" ends with four
    // letters instead of finding its own output again. An empty search text or an empty
    // replacement leaves the string unchanged, so ReplaceAll does not serve to delete text.
    const Case cases[] = {
        {u"aa", u"a", u"aa", u"aaaa"},
        {u"a.b.c", u".", u"::", u"a::b::c"},
        {u"abc", u"", u"x", u"abc"},
        {u"abc", u"b", u"", u"abc"},
        {u"xyxy", u"xy", u"z", u"zz"},
    };
    for (const Case& c : cases) {
        WideString s(c.text);
        s.ReplaceAll(WideString(c.what), WideString(c.with));
        EXPECT_EQ(U(s), c.expected);
    }
}

TEST(WideStringTest, Utf8ConversionsIncludingSurrogates)
{
    // "A", euro sign (3 bytes), U+1F600 (4 bytes, a surrogate pair)
    const char bytes[] = "A\xE2\x82\xAC\xF0\x9F\x98\x80";
    // U+1F600 minus 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
    // 0x200 give DE00.
    const std::u16string units = {0x41, 0x20AC, 0xD83D, 0xDE00};
    WideString s(bytes, kEncodingUtf8);
    EXPECT_EQ(U(s), units);
    EXPECT_STREQ(s.Utf8Chars(), bytes);
    // 1 + 3 + 4 bytes of text plus the terminator.
    EXPECT_EQ(s.Utf8ByteSize(), 9u);

    struct Case {
        std::string in;
        std::u16string out;
    };
    // A rejected byte becomes one '?' of its own, so the encoded surrogate gives three. The
    // literals are split before the A because a hex escape takes in all hex digits that follow,
    // and A is one of them.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "A", u"A"},               // signature skipped
        {"\xFF" "A", u"?A"},                      // invalid byte
        {"\xE2\x82", u"??"},                      // cut sequence
        {"\xC0\xAF", u"??"},                      // overlong form
        {"\xED\xA0\x80", u"???"},                 // encoded surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(WideString(c.in.c_str(), kEncodingUtf8)), c.out) << c.in;
    }
    // Counts: with -1 the terminator is counted; a short destination gives 0.
    EXPECT_EQ(Utf8ToWide("ab", -1, nullptr, 0, false), 3u);
    char16_t small[2];
    EXPECT_EQ(Utf8ToWide("abc", 3, small, 2, false), 0u);
    // With true as the last argument the three signature bytes count as one unit; in the table
    // above the signature is dropped.
    EXPECT_EQ(Utf8ToWide("\xEF\xBB\xBF", 3, nullptr, 0, true), 1u);
    EXPECT_EQ(Utf8BomLength("\xEF\xBB", 2), 0u);

    // A high surrogate without its partner has no UTF-8 form and is written as '?'.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    char out[8];
    EXPECT_EQ(WideToUtf8(lone, 3, out, sizeof out), 3u);
    EXPECT_EQ(std::string(out, 3), "a?b");
    // The euro sign needs three bytes; with room for two the result is 0, not a cut sequence.
    EXPECT_EQ(WideToUtf8(u"\u20ac", 1, out, 2), 0u);
}

TEST(WideStringTest, LocaleConversionsInTheCLocale)
{
    // The test process runs in the "C" locale: ASCII converts, other bytes are replaced.
    WideString s("\xEF\xBB\xBF" "A", kEncodingLocale);
    // The locale conversion does not skip the signature: its three bytes take one unit each, which
    // puts the A at index 3.
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(s.CharAt(3), u'A');
    WideString plain("abc", kEncodingLocale);
    EXPECT_STREQ(plain.LocaleChars(), "abc");

    bool lossless = true;
    char out[8];
    // The returned length leaves out the terminator, and the flag reports that the euro sign was
    // replaced.
    EXPECT_EQ(WideToLocale(u"a\u20acb", out, sizeof out, &lossless), 3u);
    EXPECT_FALSE(lossless);
    EXPECT_STREQ(out, "a?b");
    lossless = true;
    EXPECT_EQ(WideToLocale(u"abc", out, 3, &lossless), 0u); // no room for the NUL
}

TEST(WideStringTest, NarrowCopyIsCachedPerEncoding)
{
    WideString s(u"abc");
    s.NarrowChars(kEncodingUtf8);
    s.NarrowChars(kEncodingUtf8);
    // The second request for the same encoding is answered from the kept copy, while the locale
    // copy below needs a conversion of its own.
    EXPECT_EQ(s.NarrowConversions(), 1u);
    s.NarrowChars(kEncodingLocale);
    EXPECT_EQ(s.NarrowConversions(), 2u);
    s.Append(u'd');
    EXPECT_STREQ(s.NarrowChars(kEncodingLocale), "abcd");
    // Append has made the kept copy stale, so one more conversion is due even though the encoding
    // is the same.
    EXPECT_EQ(s.NarrowConversions(), 3u);
    // At hands out a writable reference, so a narrow copy made earlier must not be returned after
    // this; "Xbcd" below proves that it is not.
    s.At(0) = u'X';
    EXPECT_STREQ(s.Utf8Chars(), "Xbcd");
    EXPECT_EQ(N(s.ToNarrowString()), "Xbcd");
    // Unlike the cached pointer, this copy belongs to the caller, who frees it with FbxMemFree.
    char* copy = s.DuplicateNarrow(kEncodingUtf8);
    EXPECT_STREQ(copy, "Xbcd");
    FbxMemFree(copy);
    EXPECT_STREQ(WideString().Utf8Chars(), "");
}

TEST(WideStringTest, FormatConversionsMeanTheSameInBothFlavours)
{
    struct Case {
        const char* name;
        uint32_t (*format)(WideString&);
        const char16_t* expected;
    };
    // %s and %c take 8-bit arguments and %S and %C take UTF-16 ones, whichever type the format
    // string has; wide printf functions on Windows swap the meaning instead. Width and precision
    // count units of the result, so %.2S keeps two accented letters. A star takes its number from
    // the arguments: 6, 2 and 1.5 with %-*.*f give "1.50" padded to six.
    const Case cases[] = {
        {"8-bit text in a UTF-16 format", [](WideString& s) { return s.Format(u"<%s>", "h\xC3\xA9"); }, u"<h\u00e9>"},
        {"UTF-16 text", [](WideString& s) { return s.Format(u"<%S>", u"\U0001F600"); }, u"<\U0001F600>"},
        {"characters", [](WideString& s) { return s.Format(u"%c%C", 'a', int(u'\u20ac')); }, u"a\u20ac"},
        {"escaped percent", [](WideString& s) { return s.Format(u"%%s"); }, u"%s"},
        {"width and left", [](WideString& s) { return s.Format(u"[%4s|%-4S]", "ab", u"cd"); }, u"[  ab|cd  ]"},
        {"precision in units", [](WideString& s) { return s.Format(u"%.2S", u"\u00e9\u00e9\u00e9"); }, u"\u00e9\u00e9"},
        {"numbers", [](WideString& s) { return s.Format(u"%d %05.1f %x %lld", -3, 2.25, 255u, 1LL << 40); },
         u"-3 002.2 ff 1099511627776"},
        {"star width", [](WideString& s) { return s.Format(u"%*d|%-*.*f", 4, 7, 6, 2, 1.5); }, u"   7|1.50  "},
        {"8-bit format", [](WideString& s) { return s.Format("%s=%d", "k", 4); }, u"k=4"},
    };
    for (const Case& c : cases) {
        WideString s;
        const uint32_t n = c.format(s);
        EXPECT_EQ(U(s), c.expected) << c.name;
        EXPECT_EQ(n, s.Length()) << c.name;
    }
    NarrowString n;
    // Two bytes for each accented letter, one for the x and two slashes: 2 + 1 + 1 + 1 + 2 = 7.
    EXPECT_EQ(n.Format("%S/%s/%C", u"\u00e9", "x", int(u'\u00e9')), 7u);
    EXPECT_EQ(N(n), "\xC3\xA9/x/\xC3\xA9");
}

TEST(WideStringTest, FormatFailuresKeepTheText)
{
    WideString s(u"old");
    // An empty result is reported like a failure, so Format cannot be used to clear a string.
    EXPECT_EQ(s.Format(u"%s", ""), npos); // empty result
    EXPECT_EQ(U(s), u"old");
    int sink = 0;
    EXPECT_EQ(s.Format(u"%n", &sink), npos); // writing through a pointer is refused
    EXPECT_EQ(U(s), u"old");
    EXPECT_EQ(s.Format(u"%", 1), npos);
    EXPECT_EQ(U(s), u"old");
    NarrowString n("kept");
    EXPECT_EQ(n.Format(static_cast<const char*>(nullptr)), npos);
    EXPECT_EQ(N(n), "kept");
}

TEST(WideStringTest, FormatGrowsPastTheFirstBuffer)
{
    // 254 units fit the first 256-unit try; 255 and longer need more tries.
    for (uint32_t length : {254u, 255u, 256u, 511u, 5000u}) {
        const std::string text(length, 'q');
        WideString s;
        EXPECT_EQ(s.Format(u"%s", text.c_str()), length);
        EXPECT_EQ(s.Length(), length);
        NarrowString n;
        EXPECT_EQ(n.Format("%s", text.c_str()), length);
        EXPECT_EQ(N(n), text);
    }
}

TEST(WideStringTest, CharacterClassesWithTheExtraTable)
{
    const char16_t extra[] = {0x2103, 0x3005, 0x309B, 0x309C, 0x309D, 0x309E, 0x30FC, 0x30FD, 0x30FE};
    for (char16_t c : extra) {
        EXPECT_TRUE(IsExtraAlpha(c)) << int(c);
        EXPECT_TRUE(IsAlpha(c)) << int(c);
        EXPECT_FALSE(IsPunct(c)) << int(c);
        EXPECT_TRUE(IsPrint(c)) << int(c);
    }
    // 0x2102, 0x3006 and 0x30FF are direct neighbours of table entries, which catches a lookup
    // that treats the table as ranges.
    for (char16_t c : {char16_t(0x2102), char16_t(0x3006), char16_t(0x30FF), char16_t(u'a')})
        EXPECT_FALSE(IsExtraAlpha(c)) << int(c);
    EXPECT_FALSE(IsPrint(u'\t'));
    EXPECT_FALSE(IsPrint('\x7f'));
    EXPECT_TRUE(IsTab(u'\t'));
    EXPECT_TRUE(IsNewline('\r'));
    EXPECT_FALSE(IsNewline(u' '));
    EXPECT_FALSE(IsAlpha('7'));
    EXPECT_TRUE(IsAlnum('7'));
    EXPECT_FALSE(IsExtraAlpha('a'));
    EXPECT_EQ(ToUpperChar(u'q'), u'Q');
}

TEST(WideStringTest, ConstructorsAndHeapStrings)
{
    EXPECT_EQ(U(WideString(3, u'x')), u"xxx");
    EXPECT_EQ(U(WideString(2, 'y', kEncodingUtf8)), u"yy");
    EXPECT_EQ(U(WideString(u"abcdef", 3)), u"abc");
    EXPECT_EQ(N(NarrowString(2, 'z')), "zz");
    WideString a(u"ab");
    WideString b(a);
    // Changing the copy must not reach the string it was made from.
    b.Append(u"c");
    EXPECT_EQ(U(a), u"ab");
    EXPECT_EQ(U(WideString::Concatenate(a, b)), u"ababc");
    b.Swap(a);
    EXPECT_EQ(U(a), u"abc");
    EXPECT_EQ(U(b), u"ab");
    // The two kinds of heap object are released differently: a string object with DeleteString, a
    // bare character copy from Duplicate with FbxMemFree.
    NarrowString* heap = NewNarrowString("held");
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(N(*heap), "held");
    DeleteString(heap);
    char16_t* dup = a.Duplicate();
    EXPECT_EQ(std::u16string(dup), u"abc");
    FbxMemFree(dup);
    // Because growth moves the elements as raw bytes, a string object must not hold pointers into
    // itself.
    TypedArray<WideString> list;
    for (int i = 0; i < 40; ++i)
        ASSERT_GE(list.Add(WideString(u"entry")), 0); // moved as bytes when the array grows
    EXPECT_EQ(U(list[39]), u"entry");
}

} // namespace
