/*
 * Covers the small encoders and decoders that record readers and writers share: value type bytes,
 * the index over a binary value list, qualified names, ASCII quoting and escapes, and number text.
 * Most tests are tables of input and expected result. Writers and readers are held to each other
 * by round trips, while damaged lists must be refused and odd number text must still give a
 * defined value.
 */
#include "fileio/fbx/stream/record_encoding.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace FbxRecord;

namespace {

TEST(RecordEncodingTest, ValueTypeTable)
{
    // payloadBytes depends on the kind: the value's own size for Fixed, the 4-byte length field
    // for Sized, and the size of one element for Array. Case matters, as 'I' is one integer and
    // 'i' an array of them.
    const std::pair<char, ValueTypeInfo> cases[] = {
        {'C', {ValueKind::Fixed, 1}}, {'Z', {ValueKind::Fixed, 1}}, {'Y', {ValueKind::Fixed, 2}},
        {'I', {ValueKind::Fixed, 4}}, {'F', {ValueKind::Fixed, 4}}, {'L', {ValueKind::Fixed, 8}},
        {'D', {ValueKind::Fixed, 8}}, {'S', {ValueKind::Sized, 4}}, {'R', {ValueKind::Sized, 4}},
        {'b', {ValueKind::Array, 1}}, {'c', {ValueKind::Array, 1}}, {'h', {ValueKind::Array, 2}},
        {'i', {ValueKind::Array, 4}}, {'f', {ValueKind::Array, 4}}, {'d', {ValueKind::Array, 8}},
        {'l', {ValueKind::Array, 8}}, {'X', {ValueKind::Invalid, 0}}, {'a', {ValueKind::Invalid, 0}},
    };
    for (const auto& [code, info] : cases) {
        EXPECT_EQ(TypeInfo(static_cast<unsigned char>(code)).kind, info.kind) << code;
        EXPECT_EQ(TypeInfo(static_cast<unsigned char>(code)).payloadBytes, info.payloadBytes) << code;
    }
}

std::string Le32(int32_t v)
{
    std::string s(4, 0);
    Store<int32_t>(s.data(), v, false);
    return s;
}

TEST(RecordEncodingTest, IndexValueList)
{
    // 'I' 7, an 'i' array of two raw ints, 'S' "ab", 'C' x.
    std::string list = "I" + Le32(7) + "i" + Le32(2) + Le32(0) + Le32(8) + Le32(1) + Le32(2) + "S" + Le32(2) +
                       "ab" + "Cx";
    int64_t offsets[4] = {};
    ASSERT_TRUE(IndexValueList(reinterpret_cast<const unsigned char*>(list.data()), int64_t(list.size()), 4, false, offsets));
    // Offsets point just past the type byte. The array's payload starts at 6 with 12 bytes of
    // count, encoding and byte length, then 8 of data, so 'S' stands at 26 and its payload at 27.
    // The string takes 4 + 2 bytes, which puts 'C' at 33 and its payload at 34.
    EXPECT_EQ(offsets[0], 1);
    EXPECT_EQ(offsets[1], 6);
    EXPECT_EQ(offsets[2], 27);
    EXPECT_EQ(offsets[3], 34);

    struct Bad {
        const char* what;
        std::string list;
        int64_t count;
    };
    // Lengths come from the file, so a negative one or one near the 32-bit limit has to fail the
    // bounds check and not wrap past it. The value count is held against the bytes as well.
    const Bad bad[] = {
        {"unknown type byte", "Q" + Le32(1), 1},
        {"last value past the end", "I" + Le32(7) + "D123", 2},
        {"string longer than the list", "S" + Le32(10) + "abc", 1},
        {"negative string length", "S" + Le32(-1), 1},
        {"array past the end", "d" + Le32(1) + Le32(0) + Le32(0x7FFFFFF0), 1},
        {"negative array bytes", "d" + Le32(1) + Le32(0) + Le32(-8), 1},
        {"more values than bytes", "Cx", 2},
        {"truncated header", "S" + std::string(2, 0), 1},
    };
    for (const Bad& b : bad) {
        std::vector<int64_t> off(static_cast<size_t>(b.count));
        EXPECT_FALSE(IndexValueList(reinterpret_cast<const unsigned char*>(b.list.data()), int64_t(b.list.size()),
                                    b.count, false, off.data()))
            << b.what;
    }
    // Byte-reversed lengths.
    std::string swapped = "S" + std::string("\0\0\0\2", 4) + "ab";
    EXPECT_TRUE(IndexValueList(reinterpret_cast<const unsigned char*>(swapped.data()), int64_t(swapped.size()), 1, true, offsets));
    // Read in the wrong order, the length 2 becomes 0x02000000 and runs far past the list.
    EXPECT_FALSE(IndexValueList(reinterpret_cast<const unsigned char*>(swapped.data()), int64_t(swapped.size()), 1, false, offsets));
}

TEST(RecordEncodingTest, QualifiedNames)
{
    // The text is split at its first "::" and the halves change places, so "A::B::C" stores "B::C"
    // before "A". The separator is two bytes in both forms, which keeps the length: "Model::Cube"
    // takes 11 either way. Text without "::" is stored as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"Model::Cube", std::string("Cube\0\1Model", 11)},
        {"A::B::C", std::string("B::C\0\1A", 7)},
        {"::Name", std::string("Name\0\1", 6)},
        {"Plain", "Plain"},
        {"", ""},
    };
    for (const auto& [text, stored] : cases) {
        // The buffer has exactly the announced length and is filled with '?', so a byte left
        // unwritten shows in the comparison.
        std::string out(QualifiedStoredLength(text.data(), text.size()), '?');
        EncodeQualifiedName(text.data(), text.size(), out.data());
        EXPECT_EQ(out, stored) << text;
        std::string back(QualifiedReadableLength(out.data(), out.size()), '?');
        DecodeQualifiedName(out.data(), out.size(), back.data());
        EXPECT_EQ(back, text);
    }
}

TEST(RecordEncodingTest, EscapesAndQuoting)
{
    std::string s = "&quot;x&quot;&lf;&cr;&amp;&lf";
    // Unescaping works in place and returns the new, shorter length. "&amp;" and the unfinished
    // "&lf" stay as they are.
    s.resize(Unescape(s.data(), s.size()));
    EXPECT_EQ(s, "\"x\"\n\r&amp;&lf");

    struct Q {
        const char* name;
        bool open, close;
    };
    // The two ends are decided apart: a quote already present at one end is not doubled, so
    // "\"half" gets just the closing one. Blanks, ':', '@', ';', braces and bytes above 0x7F call
    // for quotes.
    const Q cases[] = {{"Model", false, false}, {"a:b", true, true},     {"with space", true, true},
                       {"x@y", true, true},      {"\"quoted\"", false, false}, {"\"half", false, true},
                       {"half\"", true, false},  {"", false, false},     {"semi;colon", true, true},
                       {"brace{", true, true},    {"}", true, true},      {"caf\xc3\xa9", true, true}};
    for (const Q& q : cases) {
        NameQuoting r = QuoteName(q.name, std::strlen(q.name));
        EXPECT_EQ(r.openQuote, q.open) << q.name;
        EXPECT_EQ(r.closeQuote, q.close) << q.name;
    }
}

TEST(RecordEncodingTest, AsciiNamesThatCannotBeWritten)
{
    struct W {
        const char* name;
        bool writable;
    };
    // A quote is accepted at either end of a name but not inside it, and a line end is refused
    // even between quotes. Tabs and other control characters pass.
    const W cases[] = {{"Model", true},         {"\"quoted\"", true},  {"\"", true},          {"", true},
                       {"tab\tand\x01", true},   {"line\nend", false}, {"cr\r", false},        {"in\"side", false},
                       {"\"a\"b\"", false},      {"\"\n\"", false}};
    for (const W& w : cases)
        EXPECT_EQ(IsAsciiNameWritable(w.name, std::strlen(w.name)), w.writable) << w.name;
}

TEST(RecordEncodingTest, ShortestNumberTextRoundTrips)
{
    const double doubles[] = {0.0, -0.0, 1.5, 100.0, 0.1, 1.0 / 3.0, 1e300, 4.9e-324, DBL_MAX, -123456789.125,
                              std::numeric_limits<double>::infinity()};
    for (double d : doubles) {
        char buf[kNumberTextMax];
        int n = FormatDouble(buf, d);
        EXPECT_EQ(ParseDouble(buf, static_cast<size_t>(n)), d) << std::string(buf, static_cast<size_t>(n));
        // -0.0 equals 0.0, so the comparison above would miss a lost sign.
        EXPECT_EQ(std::signbit(ParseDouble(buf, static_cast<size_t>(n))), std::signbit(d));
    }
    const float floats[] = {0.1f, 1.5f, 100.0f, FLT_MAX, FLT_MIN, 3.14159274f, -2.5e-7f};
    for (float f : floats) {
        char buf[kNumberTextMax];
        int n = FormatFloat(buf, f);
        // The text is parsed as a double and then narrowed, which must land on the same float.
        EXPECT_EQ(static_cast<float>(ParseDouble(buf, static_cast<size_t>(n))), f);
    }
    char buf[kNumberTextMax];
    EXPECT_EQ(std::string(buf, static_cast<size_t>(FormatFloat(buf, 100.0f))), "100");
    // The digits are the fewest that bring the float back; widened to double first, 0.1f would
    // print as 0.10000000149011612.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(FormatFloat(buf, 0.1f))), "0.1");
    EXPECT_EQ(std::string(buf, static_cast<size_t>(FormatDouble(buf, 0.1))), "0.1");
    EXPECT_EQ(std::string(buf, static_cast<size_t>(FormatInt64(buf, INT64_MIN))), "-9223372036854775808");
    EXPECT_EQ(std::string(buf, static_cast<size_t>(FormatUInt64(buf, UINT64_MAX))), "18446744073709551615");
}

TEST(RecordEncodingTest, LenientNumberReads)
{
    struct D {
        const char* text;
        double value;
    };
    // Reading stops at the first character that does not fit, so "-3e2x" is -300, and text with no
    // number gives 0. Values too large become infinity, values too small 0, and hexadecimal is
    // understood.
    const D doubles[] = {{"1.5", 1.5},   {" +2", 2},  {"-3e2x", -300}, {"abc", 0}, {"", 0},
                         {"1e999", HUGE_VAL}, {"1e-999", 0}, {"0x10", 16}, {".5", 0.5}, {"-", 0}};
    for (const D& d : doubles)
        EXPECT_EQ(ParseDouble(d.text, std::strlen(d.text)), d.value) << d.text;

    EXPECT_EQ(ParseUInt64("42", 2), 42u);
    // A minus sign wraps in the unsigned read: -5 becomes 2^64 - 5, whose low 32 bits are -5
    // again.
    EXPECT_EQ(static_cast<int32_t>(ParseUInt64("-5", 2)), -5);
    EXPECT_EQ(ParseUInt64("99999999999999999999", 20), UINT64_MAX);
    EXPECT_EQ(ParseUInt64("x1", 2), 0u);
    EXPECT_EQ(ParseInt64("-9223372036854775808", 20), INT64_MIN);
    // One past the largest value is clamped to the limit and does not wrap to a negative number;
    // the unsigned read clamps likewise.
    EXPECT_EQ(ParseInt64("9223372036854775808", 19), INT64_MAX);
    EXPECT_EQ(ParseInt64("-99999999999999999999", 21), INT64_MIN);
    EXPECT_EQ(ParseInt64("12abc", 5), 12);
}

} // namespace
