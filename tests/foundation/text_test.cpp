/*
 * Checks the text class and its conversions between UTF-8, wide and ANSI strings, mostly with
 * tables that pair an input with its expected result. The fixture installs recording handlers for
 * malloc, realloc and free and puts the defaults back afterwards. Tests read the recorded calls to
 * see when blocks are taken or given back, or set failAfter to make allocation give out part-way.
 * Other tests cover the one buffer that empty texts share, sources lying inside the text being
 * changed, and bytes written directly through Buffer or CharRef.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Null reads as empty because std::u16string must not be built from a null pointer. An empty
// result alone therefore does not show that a conversion succeeded.
std::u16string Wide(const FbxWChar* s) { return s ? std::u16string(s) : std::u16string(); }

// Allocation handlers that record what they see and can be told to fail.
struct Handlers {
    static inline std::vector<size_t> reallocSizes;
    // Kept for comparing addresses only: the blocks are gone once Free returns. Null arguments are
    // recorded too.
    static inline std::vector<void*> freed;
    static inline int allocations = 0;
    static inline int failAfter = -1; // allocations allowed before every later one fails
    static inline int mallocs = 0;

    // A negative failAfter short-circuits, so allocations does not even count. With failAfter 2,
    // the calls that see 0 and 1 succeed and those from the third on fail, until a test resets the
    // counters.
    static bool Fail() { return failAfter >= 0 && allocations++ >= failAfter; }
    static void* Malloc(size_t n)
    {
        // Counted before the failure check, so refused calls are included.
        ++mallocs;
        return Fail() ? nullptr : std::malloc(n);
    }
    static void* Realloc(void* p, size_t n)
    {
        reallocSizes.push_back(n);
        return Fail() ? nullptr : std::realloc(p, n);
    }
    static void Free(void* p)
    {
        freed.push_back(p);
        std::free(p);
    }
};

class TextTest : public ::testing::Test {
protected:
    // The counters are static and carry over between tests. The allocation failure test ends with
    // failAfter at 0, so without this reset a test after it could not allocate. mallocs is not
    // reset here; the test that reads it sets it to 0 itself.
    void SetUp() override
    {
        Handlers::reallocSizes.clear();
        Handlers::freed.clear();
        Handlers::allocations = 0;
        Handlers::failAfter = -1;
        FbxSetMallocHandler(&Handlers::Malloc);
        FbxSetReallocHandler(&Handlers::Realloc);
        FbxSetFreeHandler(&Handlers::Free);
    }
    void TearDown() override
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
};

struct OperationCase {
    const char* name;
    // Called in the loop, not while the table is built. The lambdas deduce a return type without
    // reference, so a row that ends in a call on a temporary still returns a text of its own.
    std::function<FbxText()> run;
    const char* expected;
};

// Trim takes 0 for the end, 1 for the front and other values for both sides; character 0 stands
// for white space. Pad fills behind for 0, in front for 1 and on both sides for 2, where the odd
// character goes behind: ab padded to 5 gets one star before and two after. A width below the
// length cuts, and an unknown type changes nothing. Token skips empty fields, so ,a,,b, holds just
// a and b.
TEST_F(TextTest, OperationTable)
{
    // Rows share these two texts by reference; const keeps one row from changing what a later one
    // sees.
    const FbxText abcdef("abcdef");
    const FbxText ab("ab");
    // The rows with SIZE_MAX guard the range arithmetic: for Mid(4, SIZE_MAX), start plus count
    // would wrap round to 3, so the count has to be limited to what is left of the text.
    const OperationCase cases[] = {
        {"Mid past end clamps", [&] { return abcdef.Mid(2, 100); }, "cdef"},
        {"Mid start beyond length", [&] { return abcdef.Mid(7, 1); }, ""},
        {"Mid start at length", [&] { return abcdef.Mid(6, 1); }, ""},
        {"Mid count 0", [&] { return abcdef.Mid(1, 0); }, ""},
        {"Mid huge count gives the rest", [&] { return abcdef.Mid(4, SIZE_MAX); }, "ef"},
        {"MidFrom", [&] { return abcdef.MidFrom(3); }, "def"},
        {"Right beyond length", [] { return FbxText("abc").Right(10); }, "abc"},
        {"Right", [&] { return abcdef.Right(2); }, "ef"},
        {"Left 0", [] { return FbxText("abc").Left(0); }, ""},
        {"Left huge", [] { return FbxText("abc").Left(SIZE_MAX); }, "abc"},
        {"Trim both isspace", [] { return FbxText("  a b \t").Trim(2, 0); }, "a b"},
        {"Trim leading", [] { return FbxText("xxaxx").Trim(1, 'x'); }, "axx"},
        {"Trim trailing", [] { return FbxText("xxaxx").Trim(0, 'x'); }, "xxa"},
        {"Trim other side is both", [] { return FbxText("xxaxx").Trim(3, 'x'); }, "a"},
        {"Trim all removable 0", [] { return FbxText("xxxx").Trim(0, 'x'); }, ""},
        {"Trim all removable 1", [] { return FbxText("xxxx").Trim(1, 'x'); }, ""},
        {"Trim all removable 2", [] { return FbxText("xxxx").Trim(2, 'x'); }, ""},
        {"Pad centre even", [&] { return ab.Pad(2, 6, '*'); }, "**ab**"},
        {"Pad centre odd goes behind", [&] { return ab.Pad(2, 5, '*'); }, "*ab**"},
        {"Pad left", [&] { return ab.Pad(1, 4, '*'); }, "**ab"},
        {"Pad right", [&] { return ab.Pad(0, 4, '*'); }, "ab**"},
        {"Pad cuts", [] { return FbxText("abcd").Pad(0, 2, '*'); }, "ab"},
        {"Pad unknown type", [&] { return ab.Pad(7, 4, '*'); }, "ab"},
        {"Token 0", [] { return FbxText(",a,,b,").Token(0, ","); }, "a"},
        {"Token 1", [] { return FbxText(",a,,b,").Token(1, ","); }, "b"},
        {"Token past end", [] { return FbxText(",a,,b,").Token(2, ","); }, ""},
        {"Token negative", [] { return FbxText(",a,,b,").Token(-1, ","); }, ""},
        {"Token several delimiters", [] { return FbxText("a b;c").Token(2, " ;"); }, "c"},
        {"Upper", [] { return FbxText("aZ1\xE9").Upper(); }, "AZ1\xE9"},
        {"Lower", [] { return FbxText("aZ1").Lower(); }, "az1"},
        {"FromInt", [] { return FbxText::FromInt(-2147483647 - 1); }, "-2147483648"},
        {"FromInt64", [] { return FbxText::FromInt64(INT64_MIN); }, "-9223372036854775808"},
        {"FromDouble", [] { return FbxText::FromDouble(1.5); }, "1.500000"},
        {"FromDouble rounds", [] { return FbxText::FromDouble(2.0000005); }, "2.000001"},
        {"FromFloat via its double value", [] { return FbxText::FromFloat(0.1f); }, "0.100000"},
        {"FromRepeatedChar", [] { return FbxText::FromRepeatedChar('z', 3); }, "zzz"},
        {"FromRepeatedChar 0", [] { return FbxText::FromRepeatedChar('z', 0); }, ""},
        {"FromBuffer stops at n", [] { return FbxText::FromBuffer("abcdef", 2); }, "ab"},
        {"FromBuffer null", [] { return FbxText::FromBuffer(nullptr, 4); }, ""},
        {"FromCString null", [] { return FbxText::FromCString(nullptr); }, ""},
        {"Concat null copies", [&] { return ab.Concat(nullptr); }, "ab"},
        {"ConcatCStringText", [&] { return ab.ConcatCStringText("x"); }, "xab"},
        {"ConcatCStringText null", [&] { return ab.ConcatCStringText(nullptr); }, "ab"},
        {"ConcatChar", [&] { return ab.ConcatChar('c'); }, "abc"},
        {"ConcatCharText", [&] { return ab.ConcatCharText('c'); }, "cab"},
        {"ConcatInt", [&] { return ab.ConcatInt(7); }, "ab7"},
        {"ConcatIntText", [&] { return ab.ConcatIntText(-7); }, "-7ab"},
        {"ConcatFloat", [&] { return ab.ConcatFloat(0.5f); }, "ab0.500000"},
        {"ConcatFloatText", [&] { return ab.ConcatFloatText(0.5f); }, "0.500000ab"},
        {"ConcatDouble", [&] { return ab.ConcatDouble(-3.25); }, "ab-3.250000"},
        {"operators", [&] { return "<" + ab + '>' + FbxText("!") + "?"; }, "<ab>!?"},
        {"AppendCStringN null keeps", [] { return FbxText("ab").AppendCStringN(nullptr, 3); }, "ab"},
        {"AppendCStringN 0 keeps", [] { return FbxText("ab").AppendCStringN("cd", 0); }, "ab"},
        {"AppendCStringN cut", [] { return FbxText("ab").AppendCStringN("cdef", 2); }, "abcd"},
        {"AppendCStringN stops at NUL", [] { return FbxText("ab").AppendCStringN("c", 9); }, "abc"},
        {"AppendCString null", [] { return FbxText("ab").AppendCString(nullptr); }, "ab"},
        {"AppendInt", [] { return FbxText("n=").AppendInt(12); }, "n=12"},
        {"AppendUInt64", [] { return FbxText().AppendUInt64(UINT64_MAX); }, "18446744073709551615"},
        {"AppendDouble", [] { return FbxText("d=").AppendDouble(0.25); }, "d=0.250000"},
        {"AssignCStringN", [] { return FbxText("zz").AssignCStringN("abcdef", 3); }, "abc"},
        {"AssignCStringN null", [] { return FbxText("zz").AssignCStringN(nullptr, 3); }, ""},
        {"AssignChar", [] { return FbxText("zz").AssignChar('q'); }, "q"},
        {"AssignInt", [] { return FbxText("zz").AssignInt(-5); }, "-5"},
        {"AssignBuffer 0", [] { return FbxText("zz").AssignBuffer(0, "x"); }, ""},
    };
    for (const auto& c : cases) {
        FbxText result = c.run();
        EXPECT_STREQ(result.CStr(), c.expected) << c.name;
        // Length is checked apart from the content, because a stored length could be wrong while
        // the characters are right.
        EXPECT_EQ(result.Length(), std::strlen(c.expected)) << c.name;
    }
}

TEST_F(TextTest, FloatTextMatchesFixedPrintIncludingHugeValues)
{
    const double values[] = {0.0, -0.0, 1e-7, 123456.7890125, -1e15, 1e42, 1e300, -1.7976931348623157e308};
    for (double v : values) {
        // The longest output is that of the last value: a sign, 309 digits, the point and 6
        // decimals, 317 characters and a terminator.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", v);
        EXPECT_STREQ(FbxText::FromDouble(v).CStr(), expected) << v;
        // The reference goes through float as well, since the conversion already changes the
        // value: the float nearest to 123456.7890125 is 123456.7890625.
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(static_cast<float>(v)));
        EXPECT_STREQ(FbxText::FromFloat(static_cast<float>(v)).CStr(), expected) << v;
    }
}

TEST_F(TextTest, SearchTable)
{
    // A start beyond the end is clamped and finds nothing, and a null pattern matches at 0 like an
    // empty one. Searching for NUL gives the position of the terminator, 4. Without delimiters a
    // non-empty text counts as one token.
    const FbxText abcb("abcb");
    struct {
        const char* name;
        // Evaluated while the table is built; the loop only compares.
        int got;
        int expected;
    } cases[] = {
        {"Find from 2", abcb.Find("b", 2), 3},
        {"Find start clamped", abcb.Find("b", 10), -1},
        {"Find null", abcb.Find(nullptr), 0},
        {"Find absent", abcb.Find("cc"), -1},
        {"Find in empty", FbxText().Find("a"), -1},
        {"FindChar", abcb.FindChar('b'), 1},
        {"FindChar from", abcb.FindChar('b', 2), 3},
        {"FindChar NUL is length", abcb.FindChar('\0'), 4},
        {"FindAnyOf", abcb.FindAnyOf("xc"), 2},
        {"FindAnyOf null set", abcb.FindAnyOf(nullptr), -1},
        {"FindAnyOf none", abcb.FindAnyOf("xyz"), -1},
        {"ReverseFindChar", abcb.ReverseFindChar('b'), 3},
        {"ReverseFindChar absent", abcb.ReverseFindChar('z'), -1},
        {"TokenCount", FbxText(",a,,b,").TokenCount(","), 2},
        {"TokenCount empty", FbxText().TokenCount(","), 0},
        {"TokenCount only delimiters", FbxText(",,,").TokenCount(","), 0},
        {"TokenCount null delimiters", FbxText("a,b").TokenCount(nullptr), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_TRUE(FbxText::IsCharInSet('b', "abc"));
    // A plain strchr would find the terminator of the set; NUL must not count as a member.
    EXPECT_FALSE(FbxText::IsCharInSet('\0', "abc"));
    EXPECT_FALSE(FbxText::IsCharInSet('a', nullptr));
}

TEST_F(TextTest, ReplaceTable)
{
    struct {
        // The search goes on behind the inserted text, so replacing % by %% ends and gives 5%%.
        // Matches do not overlap: aaaa holds aa twice, at 0 and 2. An empty pattern matches
        // nothing, a null replacement deletes the match, and FindAndReplace changes the first
        // match only.
        const char* text;
        const char* pattern;
        const char* replacement;
        bool all;
        const char* expected;
        bool replaced;
    } cases[] = {
        {"a b c", " ", "_", true, "a_b_c", true},
        {"abc", "x", "y", true, "abc", false},
        {"5%", "%", "%%", true, "5%%", true},
        {"%%", "%", "%%", true, "%%%%", true},
        {"aaaa", "aa", "b", true, "bb", true},
        {"xabx", "x", "", true, "ab", true},
        {"abc", "", "z", true, "abc", false},
        {"a.fbx.fbx", ".fbx", ".fbd", false, "a.fbd.fbx", true},
        {"abc", "b", nullptr, false, "ac", true},
    };
    for (const auto& c : cases) {
        FbxText t(c.text);
        bool r = c.all ? t.ReplaceAll(c.pattern, c.replacement) : t.FindAndReplace(c.pattern, c.replacement);
        EXPECT_EQ(r, c.replaced) << c.text << " / " << c.pattern;
        EXPECT_STREQ(t.CStr(), c.expected) << c.text << " / " << c.pattern;
    }
    FbxText t("x.x.x");
    // The dots are at 1 and 3; starting from 2 skips the first.
    EXPECT_TRUE(t.FindAndReplace(".", "-", 2));
    EXPECT_STREQ(t.CStr(), "x.x-x");
    EXPECT_TRUE(t.ReplaceChar('x', 'y'));
    EXPECT_STREQ(t.CStr(), "y.y-y");
    EXPECT_FALSE(t.ReplaceChar('q', 'y'));
    FbxText empty;
    // An empty text has no character to replace, and the buffer it shares with others must stay
    // untouched.
    EXPECT_FALSE(empty.ReplaceChar('a', 'b'));
}

TEST_F(TextTest, ComparisonIsUnsignedAndNullReadsEmpty)
{
    const FbxText high("\xE9t\xE9");
    const FbxText z("z");
    // E9 is 233 as an unsigned byte and sorts behind z, 122; compared as signed char it would be
    // negative and sort in front.
    EXPECT_TRUE(high.Greater(z));
    EXPECT_TRUE(z.Less(high));
    EXPECT_TRUE(high.GreaterCString("z"));
    EXPECT_TRUE(FbxTextMixedCompare::Less("z", high));
    // Compare gives exactly -1, 0 or 1, while for CompareNoCase the tests rely on the sign only.
    EXPECT_EQ(FbxText("abc").Compare("abd"), -1);
    EXPECT_EQ(FbxText("abd").Compare("abc"), 1);
    EXPECT_EQ(FbxText("abc").Compare("abc"), 0);
    // Null compares as an empty text on either side, so it equals an empty one and is less than a.
    EXPECT_EQ(FbxText().Compare(nullptr), 0);
    EXPECT_TRUE(FbxText().EqualsCString(nullptr));
    EXPECT_TRUE(FbxTextMixedCompare::Equals(nullptr, FbxText()));
    EXPECT_TRUE(FbxText("a").GreaterCString(nullptr));
    EXPECT_EQ(FbxText("HeLLo").CompareNoCase("hello"), 0);
    EXPECT_LT(FbxText("abc").CompareNoCase("ABD"), 0);
    EXPECT_TRUE(FbxText("a").LessOrEqual(FbxText("a")));
    EXPECT_TRUE(FbxText("b").GreaterOrEqual(FbxText("a")));
    EXPECT_TRUE(FbxText("b").NotEqualsCString("a"));
    // The operators forward to the same comparisons, in both orders.
    EXPECT_TRUE(z == "z");
    EXPECT_TRUE("z" == z);
    EXPECT_TRUE(z != high);
    EXPECT_TRUE(z < high);
    EXPECT_TRUE("a" < z);
    EXPECT_TRUE(z >= "z");
}

TEST_F(TextTest, CharAccessOutsideTheTextNeverWritesATextOrTheSharedBuffer)
{
    FbxText t("abc");
    EXPECT_EQ(t.CharAt(-1), 0);
    EXPECT_EQ(t.CharAt(3), 0);
    EXPECT_EQ(t.CharAt(1), 'b');
    t.CharRef(1) = 'X';
    EXPECT_STREQ(t.CStr(), "aXc");
    // Outside the text CharRef hands out a spare character that must be reset to 0 on each call:
    // the loop writes Q to it and still expects to read 0 the next time.
    for (int i : {-1, 3, 100}) {
        char& c = t.CharRef(i);
        EXPECT_EQ(c, 0);
        c = 'Q';
    }
    EXPECT_STREQ(t.CStr(), "aXc");
    FbxText empty;
    // Index 0 is already outside an empty text. Were the shared buffer handed out here, the Q
    // would appear in other empty texts too, which the fresh ones below would show.
    empty.CharRef(0) = 'Q';
    EXPECT_EQ(empty.CharRef(0), 0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(FbxText().IsEmpty());
    EXPECT_EQ(FbxText().Length(), 0u);
}

TEST_F(TextTest, SourcesInsideTheTextItself)
{
    FbxText t("abc");
    // The source is the text's own block, so growing must not release that block before its bytes
    // have been copied.
    t.Append(t);
    EXPECT_STREQ(t.CStr(), "abcabc");
    t += t.CStr() + 4; // "bc"
    EXPECT_STREQ(t.CStr(), "abcabcbc");
    // Takes bca from index 1 of abcabcbc and adds it behind.
    t.AppendBuffer(3, t.CStr() + 1);
    EXPECT_STREQ(t.CStr(), "abcabcbcbca");
    // The tail from index 6 becomes the whole text, so the source lies in the very block that is
    // being assigned to.
    t.AssignCString(t.CStr() + 6);
    EXPECT_STREQ(t.CStr(), "bcbca");
    t.AssignBuffer(5, t.CStr()); // same length: in place
    EXPECT_STREQ(t.CStr(), "bcbca");
    t = t;
    EXPECT_STREQ(t.CStr(), "bcbca");
    // Count comes before start: two characters from index 1 of bcbca are cb. Source and
    // destination are the same object.
    EXPECT_TRUE(FbxText::CopySubstring(t, t, 2, 1));
    EXPECT_STREQ(t.CStr(), "cb");
    // Start 3 lies beyond the length of 2; the call fails and leaves the destination empty, not
    // unchanged.
    EXPECT_FALSE(FbxText::CopySubstring(t, t, 1, 3));
    EXPECT_TRUE(t.IsEmpty());
}

TEST_F(TextTest, AppendsGrowGeometricallyAndTheSharedBufferIsNeverFreed)
{
    // Empty texts point to one common buffer. Its address is kept to recognise it later, both as a
    // content pointer and among the freed blocks.
    const void* shared = FbxText().CStr();
    {
        FbxText t("abc");
        // Set to 0 after the construction, so that only allocations made by the appends are
        // counted.
        Handlers::mallocs = 0;
        std::string expected = "abc";
        for (int i = 0; i < 4096; ++i) {
            t.AppendChar(char('a' + i % 26));
            expected += char('a' + i % 26);
        }
        EXPECT_EQ(std::string(t.CStr()), expected);
        EXPECT_EQ(t.Length(), expected.size());
        // Doubling: a dozen blocks for four thousand appends, not one per append.
        EXPECT_LE(Handlers::mallocs, 12);
        const int grown = Handlers::mallocs;
        t.AssignCString("xyzuvw"); // fits the block: no allocation
        t.AssignCString("ab");
        EXPECT_EQ(Handlers::mallocs, grown);
        EXPECT_STREQ(t.CStr(), "ab");

        // None of these steps may move an empty text off the shared buffer. Detach returns null
        // here, because a caller would free what it gets.
        FbxText e;
        e.Clear();
        e.AssignCString("");
        e = FbxText();
        e.ReleaseAndReset();
        EXPECT_EQ(e.Detach(), nullptr);
        EXPECT_EQ(e.CStr(), shared);
        // Operations with an empty result return the shared buffer instead of allocating a block
        // for the terminator alone.
        EXPECT_EQ(FbxText().ConcatText(FbxText()).CStr(), shared);
        EXPECT_EQ(FbxText("a").Left(0).CStr(), shared);

        // The block now belongs to the caller, who must release it with FbxMemFree; the text
        // itself falls back to the shared buffer.
        char* owned = t.Detach();
        ASSERT_NE(owned, nullptr);
        EXPECT_STREQ(owned, "ab");
        EXPECT_EQ(t.CStr(), shared);
        FbxMemFree(owned);

        FbxText u("u"), v;
        u.Swap(v);
        EXPECT_STREQ(v.CStr(), "u");
        EXPECT_EQ(u.CStr(), shared);
        // The cast does what std::move would: the new text takes over the content and v is left
        // empty on the shared buffer.
        FbxText moved(static_cast<FbxText&&>(v));
        EXPECT_EQ(v.CStr(), shared);
        EXPECT_STREQ(moved.CStr(), "u");
    }
    // The scope above has ended, so the destructors have run and their frees are recorded. The
    // list must not be empty, or the loop would check nothing.
    EXPECT_FALSE(Handlers::freed.empty());
    for (void* p : Handlers::freed)
        EXPECT_NE(p, shared);
}

TEST_F(TextTest, WritesThroughTheBufferAreSeenByTheLength)
{
    // A stored length must not outlive such writes. After abcdef gets a NUL at index 2 the text is
    // ab, and z has to follow directly to give abz; with the old length 6 it would land behind the
    // NUL and never be seen.
    struct Case {
        const char* name;
        void (*change)(FbxText&);
        const char* after; // the text after the change and one appended "z"
    } cases[] = {
        {"NUL through Buffer", [](FbxText& t) { t.Buffer()[2] = 0; }, "abz"},
        {"NUL through CharRef", [](FbxText& t) { t.CharRef(1) = 0; }, "az"},
        {"ReplaceChar to NUL", [](FbxText& t) { t.ReplaceChar('c', 0); }, "abz"},
        {"appended bytes hold a NUL", [](FbxText& t) { t.AppendBuffer(3, "x\0y"); }, "abcdefxz"},
        {"assigned bytes hold a NUL", [](FbxText& t) { t.AssignBuffer(3, "q\0r"); }, "qz"},
        {"plain byte through Buffer", [](FbxText& t) { t.Buffer()[0] = 'A'; }, "Abcdefz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxText t("abc");
        t.AppendCString("def"); // the length is known from here
        c.change(t);
        t.AppendChar('z');
        EXPECT_STREQ(t.CStr(), c.after);
        EXPECT_EQ(t.Length(), std::strlen(c.after));
    }
}

TEST_F(TextTest, SetLengthUninitialised)
{
    FbxText t("old");
    // On success the terminator is in place, but the four characters are unspecified until the
    // caller fills them through Buffer.
    ASSERT_TRUE(t.SetLengthUninitialised(4));
    EXPECT_EQ(t.CStr()[4], '\0');
    std::memcpy(t.Buffer(), "wxyz", 4);
    EXPECT_STREQ(t.CStr(), "wxyz");
    EXPECT_TRUE(t.SetLengthUninitialised(0));
    EXPECT_TRUE(t.IsEmpty());
    t = "x";
    // 2 to the power of 31 is one more than a signed 32-bit integer holds. The refusal also drops
    // the old content x.
    EXPECT_FALSE(t.SetLengthUninitialised(size_t(1) << 31));
    EXPECT_TRUE(t.IsEmpty());
}

// Every operation run with an allocator that fails from the start or part-way through:
// the text ends empty (or intact where nothing was to be allocated) and nothing leaks.
TEST_F(TextTest, FailedAllocationLeavesTextsEmpty)
{
    // Besides the functions that build a new text, these change an existing one, so a failure can
    // strike in the constructor or in the later step.
    const std::function<FbxText()> operations[] = {
        [] { return FbxText("abc"); },
        [] { return FbxText::FromInt(42); },
        [] { return FbxText::FromDouble(1.0); },
        [] { return FbxText::FromRepeatedChar('a', 5); },
        [] { return FbxText("ab") + "cd"; },
        [] { return FbxText("abcd").Mid(1, 2); },
        [] { return FbxText("abcd").Upper(); },
        [] { return FbxText("ab").Pad(2, 6, '*'); },
        [] { return FbxText("a,b").Token(1, ","); },
        [] { FbxText t("abcd"); t.AppendCString("efgh"); return t; },
        [] { FbxText t("abcd"); t.AssignCString("efghij"); return t; },
        [] { FbxText t("abab"); t.ReplaceAll("a", "xy"); return t; },
        [] { FbxText t("abab"); t.FindAndReplace("a", "xy"); return t; },
        [] { FbxText t("abab"); t.Append(t); return t; },
        [] { FbxText t("abab"); t.AssignCString(t.CStr() + 1); return t; },
        [] { FbxText t("abcd"); FbxText u(t); return u; },
    };
    // With 0 the first allocation already fails; with 1 a text can be built but a later allocation
    // is refused; 2 reaches operations that need a third.
    for (int failAfter = 0; failAfter < 3; ++failAfter) {
        for (size_t i = 0; i < std::size(operations); ++i) {
            // First run unhindered to learn the expected value.
            Handlers::failAfter = -1;
            FbxText expected = operations[i]();
            // The counter goes back to 0 just before the limit is set, so the limit counts from
            // the start of this operation.
            Handlers::allocations = 0;
            Handlers::failAfter = failAfter;
            FbxText got = operations[i]();
            Handlers::failAfter = -1;
            // A result that kept the old text would fail here: when appending efgh to abcd is
            // refused, abcd is neither empty nor the expected abcdefgh.
            EXPECT_TRUE(got.IsEmpty() || got == expected) << "op " << i << " failAfter " << failAfter;
            if (failAfter == 0) {
                EXPECT_TRUE(got.IsEmpty()) << "op " << i;
            }
        }
    }
    // From here to the end of the test allocations are refused; the conversions must return false
    // and leave their output pointers null.
    Handlers::allocations = 0;
    Handlers::failAfter = 0;
    FbxText t;
    EXPECT_FALSE(t.SetLengthUninitialised(3));
    FbxWChar* wide = nullptr;
    EXPECT_FALSE(FbxUtf8ToWide("abc", wide));
    EXPECT_EQ(wide, nullptr);
    char* narrow = nullptr;
    const FbxWChar w[] = {u'a', 0};
    EXPECT_FALSE(FbxWideToUtf8(w, narrow));
    EXPECT_FALSE(FbxUtf8ToAnsi("abc", narrow));
    EXPECT_EQ(narrow, nullptr);
    EXPECT_EQ(FbxNewText("abc"), nullptr);
}

TEST_F(TextTest, HeapTexts)
{
    // A text made by FbxNewText goes back through FbxDeleteText, which accepts null as well.
    FbxText* t = FbxNewText("abc");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->CStr(), "abc");
    FbxDeleteText(t);
    FbxDeleteText(nullptr);
}

TEST_F(TextTest, Utf8AndWideConversions)
{
    struct {
        const char* name;
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"empty", "", u""},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"surrogate pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        FbxWChar* wide = nullptr;
        size_t size = 0;
        ASSERT_TRUE(FbxUtf8ToWide(c.utf8, wide, &size)) << c.name;
        EXPECT_EQ(Wide(wide), c.wide) << c.name;
        // The wide size is derived from the input bytes, not from the units produced: the row with
        // two and three bytes gives 6, though two units and a terminator are written.
        EXPECT_EQ(size, std::strlen(c.utf8) + 1) << c.name;
        char* back = nullptr;
        ASSERT_TRUE(FbxWideToUtf8(wide, back, &size)) << c.name;
        EXPECT_STREQ(back, c.utf8) << c.name;
        // For this direction the size is 8 per wide unit plus 8, so abc gives 32 though the text
        // needs 4.
        EXPECT_EQ(size, 8 * c.wide.size() + 8) << c.name;
        // The next conversion overwrites back, so the block has to be released first.
        FbxMemFree(back);
        ASSERT_TRUE(FbxWideToAnsi(wide, back, &size)) << c.name;
        EXPECT_STREQ(back, c.utf8) << c.name;
        EXPECT_EQ(size, std::strlen(c.utf8) + 1) << c.name; // exact: the ANSI code page is UTF-8
        FbxMemFree(back);
        // Released only now, because both conversions back to narrow text read from it.
        FbxFreeWideBuffer(&wide);
        ASSERT_TRUE(FbxAnsiToUtf8(c.utf8, back, &size)) << c.name;
        EXPECT_STREQ(back, c.utf8) << c.name;
        EXPECT_EQ(size, std::strlen(c.utf8) + 1) << c.name;
        FbxMemFree(back);
    }
}

TEST_F(TextTest, MalformedInputBecomesReplacementCharacters)
{
    // Bytes that form the start of a valid sequence are replaced together, so E2 82 gives one
    // U+FFFD. A byte that cannot follow its lead is judged on its own, so E0 80 AF gives three,
    // and the z after a cut sequence is kept.
    struct {
        const char* name;
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"truncated at end", "\xE2\x82", u"\uFFFD"},
        {"truncated before ascii", "\xF0\x9F\x98z", u"\uFFFDz"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        FbxWChar* wide = nullptr;
        ASSERT_TRUE(FbxUtf8ToWide(c.utf8, wide)) << c.name;
        EXPECT_EQ(Wide(wide), c.wide) << c.name;
        FbxFreeWideBuffer(&wide);
        // Narrow to narrow replaces too, and the block grows to fit.
        char* clean = nullptr;
        size_t size = 0;
        // The single byte FF becomes EF BF BD, so the output is longer than the input and size is
        // 4 with the terminator.
        ASSERT_TRUE(FbxUtf8ToAnsi(c.utf8, clean, &size)) << c.name;
        EXPECT_EQ(std::strlen(clean) + 1, size) << c.name;
        FbxWChar* again = nullptr;
        // Widening the cleaned text must give the same units as widening the raw input, so both
        // routes agree on the number of replacements.
        FbxUtf8ToWide(clean, again);
        EXPECT_EQ(Wide(again), c.wide) << c.name;
        FbxFreeWideBuffer(&again);
        FbxMemFree(clean);
    }
    // Unpaired surrogates on the wide side.
    const FbxWChar lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    char* out = nullptr;
    // D800 is followed by b and not by a low surrogate, and DC00 has no high one in front; each is
    // replaced alone and b survives.
    ASSERT_TRUE(FbxWideToUtf8(lone, out));
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    EXPECT_STREQ(out, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    FbxMemFree(out);
    const FbxWChar trailingHigh[] = {0xD83D, 0};
    // The terminator comes where the second half of the pair should be; it must end the text and
    // not be consumed with the first half.
    ASSERT_TRUE(FbxWideToAnsi(trailingHigh, out));
    EXPECT_STREQ(out, "\xEF\xBF\xBD");
    FbxMemFree(out);
}

TEST_F(TextTest, NullConversionInputLeavesOutputsAlone)
{
    // An arbitrary non-null address, never dereferenced: finding null afterwards proves that the
    // call cleared the pointer. The size, in contrast, keeps its 1234.
    FbxWChar* wide = reinterpret_cast<FbxWChar*>(this);
    size_t size = 1234;
    EXPECT_FALSE(FbxUtf8ToWide(nullptr, wide, &size));
    EXPECT_EQ(wide, nullptr);
    EXPECT_EQ(size, 1234u);
    char* narrow = reinterpret_cast<char*>(this);
    EXPECT_FALSE(FbxWideToUtf8(nullptr, narrow, &size));
    EXPECT_EQ(narrow, nullptr);
    EXPECT_FALSE(FbxAnsiToUtf8(nullptr, narrow, &size));
    EXPECT_FALSE(FbxUtf8ToAnsi(nullptr, narrow, &size));
    EXPECT_FALSE(FbxWideToAnsi(nullptr, narrow, &size));
    EXPECT_FALSE(FbxAnsiToWide(nullptr, wide, &size));
    EXPECT_EQ(size, 1234u);
}

} // namespace
