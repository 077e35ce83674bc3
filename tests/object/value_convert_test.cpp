/*
 * Pins how a value of one FbxValueType converts to another. The table of accepted pairs drives a
 * sweep over all code combinations, which also checks that a refused conversion leaves its
 * destination alone. The later tests fix exact results for numbers, text, vectors, blobs, times
 * and distances, mostly through Convert and ToText, which build the destination and expect
 * success. Values travel as untyped pointers with a code, so the C++ type at each call must have
 * the storage that its code implies.
 */
#include "object/value_convert.h"

#include "foundation/matrix.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace {

using T = FbxValueType;

// Every code of the value table and a few that behave like None.
const int kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -17,
                      18, 19, 20, 21, 22, 23, 24, -1, -16, -18};

// The convertible pairs: source code -> destination codes.
const std::map<int, std::set<int>> kAccepts = {
    {1, {1, 2, 3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {2, {1, 2, 3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {3, {3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {4, {4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {5, {5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {6, {5, 10, 17, -17, 6, 7, 8, 9, 12, 13, 14, 18, 21}},
    {7, {5, 10, 17, -17, 6, 7, 8, 9, 12, 13, 14, 18, 21}},
    {8, {8, 11, 12, 13, 14, 18, 21}},
    {9, {1, 2, 9, 3, 4, 5, 10, 17, -17, 6, 7, 8, 11, 12, 13, 14, 18, 21}},
    {10, {1, 2, 3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {17, {1, 2, 3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {-17, {1, 2, 3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {11, {1, 2, 3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {12, {1, 2, 3, 4, 5, 10, 17, -17, 6, 7, 8, 9, 11, 12, 13, 14, 18, 21}},
    {13, {12, 13, 18, 21}},
    {14, {12, 14, 15, 18, 21}},
    {15, {12, 14, 15, 18, 21}},
    {16, {12, 16, 18, 21}},
    {18, {1, 2, 3, 4, 10, 17, -17, 5, 6, 7, 9, 12, 18, 21, 23}},
    {19, {12, 18, 19, 21}},
    {21, {18, 21}},
    {22, {8, 11, 12, 18, 22}},
    {23, {18, 23}},
};

// The destination comes first, as in the library calls. The relation is not symmetric: code 3
// converts to 8, but 8 does not convert to 3. Codes without a row, such as 0, 20 and 24, convert
// to nothing.
bool Accepted(int dst, int src)
{
    const auto it = kAccepts.find(src);
    return it != kAccepts.end() && it->second.count(dst) != 0;
}

// A value of the code holding a sample that differs from the initial value. Codes without
// value get a scratch buffer.
struct Sample {
    explicit Sample(int c) : code(static_cast<T>(c))
    {
        value = TypeValueAllocate(code);
        // A null result marks a code without storage. The scratch bytes then give the conversion
        // calls a real address, and the 0x5A pattern makes a stray write visible to SameAs.
        if (!value) {
            value = scratch;
            std::memset(scratch, 0x5A, sizeof scratch);
            return;
        }
        // The template argument decides how many bytes Put copies. Put<int8_t>(-5) writes one
        // byte, while a plain -5 would be an int and write four.
        switch (code) {
        case T::Byte: Put<int8_t>(-5); break;
        case T::UByte: Put<uint8_t>(200); break;
        case T::Short: Put<int16_t>(-300); break;
        case T::UShort: Put<uint16_t>(60000); break;
        case T::UInteger: Put<uint32_t>(4000000000u); break;
        case T::LongLong: Put<int64_t>(-(int64_t(1) << 40)); break;
        case T::ULongLong: Put<uint64_t>(uint64_t(1) << 63); break;
        case T::HalfFloat: Put(FbxHalfFloat(1.5f)); break;
        case T::Bool: Put<uint8_t>(1); break;
        case T::Integer: Put<int32_t>(-7); break;
        case T::Float: Put(2.5f); break;
        case T::Number: Put(3.25); break;
        case T::Vector2: Put(FbxDouble2{{1, 2}}); break;
        case T::Vector: Put(FbxDouble3{{1, 2, 3}}); break;
        case T::Vector4: Put(FbxDouble4{{1, 2, 3, 4}}); break;
        case T::Matrix: {
            FbxDouble4x4 m;
            // Fills row by row with 1 to 16, so i = 6 sets m[1][2] to 7.
            for (int i = 0; i < 16; ++i)
                m[i / 4][i % 4] = i + 1;
            Put(m);
            break;
        }
        case T::Enum: Put<int32_t>(3); break;
        case T::StringList: Put<int32_t>(2); break;
        // The text has to be a valid date. Conversion to DateTime depends on the content, and the
        // table expects 18 -> 23 to succeed.
        case T::KString: static_cast<FbxText*>(value)->AssignCString("05/03/2019 14:07:09.045"); break;
        case T::Time: Put<int64_t>(FbxTimeValue::kTicksPerSecond); break;
        // Stores the address of kCodes, which is not null and stays valid for the whole run.
        case T::Reference: Put<const void*>(kCodes); break;
        // Class types such as this one are set through their own methods, because Put would
        // overwrite their internal state byte by byte.
        case T::Blob: static_cast<FbxBlob*>(value)->Assign("blob", 4); break;
        case T::Distance: *static_cast<FbxDistance*>(value) = FbxDistance::FromUnitName(2.5f, "cm"); break;
        case T::DateTime: static_cast<FbxDateTime*>(value)->Set(5, 3, 2019, 14, 7, 9, 45); break;
        default: break;
        }
    }
    ~Sample()
    {
        // The scratch buffer is part of the object and was never allocated, so it must not be
        // passed to TypeValueDestroy.
        if (value != scratch)
            TypeValueDestroy(code, value);
    }
    // A copy would share the allocated value and destroy it twice, or point into the scratch
    // buffer of the other object.
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    template <typename V>
    void Put(const V& v)
    {
        // There is no size check here, so V must be exactly as large as the value stored for the
        // code.
        std::memcpy(value, &v, sizeof v);
    }

    // Same content as another sample of the code.
    bool SameAs(const Sample& other) const
    {
        // Separately built texts or blobs can hold equal content at different addresses, so these
        // types are compared by content instead of by bytes.
        switch (code) {
        case T::KString:
        case T::Blob:
        case T::Distance:
        case T::DateTime:
            return TypeValueCompare(value, other.value, code);
        default: {
            const int32_t size = TypeValueSize(code);
            // A size of zero means there is no stored value, and then all 16 scratch bytes are
            // compared.
            return std::memcmp(value, other.value, size ? static_cast<size_t>(size) : sizeof scratch) == 0;
        }
        }
    }

    T code;
    void* value = nullptr;
    // Written only when value points here; otherwise these bytes stay uninitialised.
    alignas(8) unsigned char scratch[16];
};

TEST(ValueConvertTest, AllPairsAcceptOrRefuse)
{
    for (int src : kCodes) {
        // One source serves the whole inner loop, so a conversion that altered its source would
        // disturb the following pairs.
        const Sample source(src);
        for (int dst : kCodes) {
            Sample destination(dst);
            // An untouched twin of the destination, used as the reference after a refusal. Samples
            // differ from the initial value, so resetting the destination would be noticed as well
            // as writing to it.
            const Sample pristine(dst);
            const bool expected = Accepted(dst, src);
            EXPECT_EQ(FbxValueConvertible(static_cast<T>(dst), static_cast<T>(src)), expected)
                << src << " -> " << dst;
            // The query above and the actual conversion must give the same answer for each pair.
            EXPECT_EQ(FbxValueConvert(destination.value, static_cast<T>(dst), source.value, static_cast<T>(src)),
                      expected)
                << src << " -> " << dst;
            if (!expected) {
                EXPECT_TRUE(destination.SameAs(pristine)) << src << " -> " << dst << " touched the destination";
            }
        }
    }
}

TEST(ValueConvertTest, EveryCodeCopiesToItself)
{
    for (int code : kCodes) {
        const T c = static_cast<T>(code);
        if (TypeValueSize(c) == 0 || c == T::Reference)
            continue;
        const Sample source(code);
        // The copy starts with the initial value, which differs from the sample, so equality
        // afterwards shows that the content really was transferred.
        void* copy = TypeValueAllocate(c);
        ASSERT_TRUE(FbxValueConvert(copy, c, source.value, c)) << code;
        EXPECT_TRUE(TypeValueCompare(copy, source.value, c)) << code;
        // Converting a value onto itself leaves it as it was.
        ASSERT_TRUE(FbxValueConvert(copy, c, copy, c)) << code;
        EXPECT_TRUE(TypeValueCompare(copy, source.value, c)) << code;
        TypeValueDestroy(c, copy);
    }
}

// Converts into a value-initialised D and returns it. D and S must match the storage of dstCode
// and srcCode. A refusal is reported by EXPECT_TRUE, but out is still returned, so the comparison
// in the caller may fail too.
template <typename D, typename S>
D Convert(T dstCode, const S& source, T srcCode)
{
    D out{};
    EXPECT_TRUE(FbxValueConvert(&out, dstCode, &source, srcCode));
    return out;
}

template <typename S>
std::string ToText(const S& source, T srcCode)
{
    // The characters are copied into the returned std::string before the temporary FbxText is
    // destroyed.
    return Convert<FbxText>(T::KString, source, srcCode).CStr();
}

TEST(ValueConvertTest, IntegerWidening)
{
    // Narrowing between integers keeps the low bits: 300 = 256 + 44 gives 44. The signed Byte is
    // read as uint8_t here, which does not change its bits.
    EXPECT_EQ(Convert<uint8_t>(T::Byte, int32_t(300), T::Integer), 44);
    EXPECT_EQ(Convert<uint8_t>(T::UByte, int32_t(-1), T::Integer), 255);
    // The sign is extended before the bits are taken as unsigned, so -1 fills all 64 bits.
    EXPECT_EQ(Convert<uint64_t>(T::ULongLong, int32_t(-1), T::Integer), UINT64_MAX);
    // 70000 - 65536 = 4464.
    EXPECT_EQ(Convert<int16_t>(T::Short, int32_t(70000), T::Integer), 4464);
    EXPECT_EQ(Convert<uint16_t>(T::UShort, int16_t(-1), T::Short), 65535);
    EXPECT_EQ(Convert<int32_t>(T::Integer, int16_t(-1), T::Short), -1);
    EXPECT_EQ(Convert<int32_t>(T::Integer, uint16_t(65535), T::UShort), 65535);
    EXPECT_EQ(Convert<uint64_t>(T::ULongLong, int8_t(-1), T::Byte), UINT64_MAX);
    EXPECT_EQ(Convert<int64_t>(T::LongLong, uint8_t(255), T::UByte), 255);
    EXPECT_EQ(Convert<int64_t>(T::LongLong, uint32_t(4000000000u), T::UInteger), 4000000000);
    // 2^40 lies entirely above the low 32 bits, so only the 5 remains.
    EXPECT_EQ(Convert<int32_t>(T::Integer, (int64_t(1) << 40) + 5, T::LongLong), 5);
    EXPECT_EQ(Convert<int32_t>(T::StringList, int32_t(-9), T::Enum), -9);
    // UINT64_MAX needs 64 significant bits and a double has 53, so it rounds up to 2^64.
    EXPECT_EQ(Convert<double>(T::Number, UINT64_MAX, T::ULongLong), 18446744073709551616.0);
    EXPECT_EQ(Convert<float>(T::Float, uint32_t(4000000000u), T::UInteger), 4e9f);
    // 0x7BFF is 65504, the largest finite half float. Rounding 65520 to nearest would give
    // infinity, so this shows that the value is clamped.
    EXPECT_EQ(Convert<uint16_t>(T::HalfFloat, int32_t(65520), T::Integer), 0x7BFF);
    // Bool tests for nonzero and does not truncate. The low byte of 256 is 0, yet the result is 1.
    EXPECT_EQ(Convert<uint8_t>(T::Bool, int32_t(256), T::Integer), 1);
    // A single number is written to every component of the vector.
    const FbxDouble3 v = Convert<FbxDouble3>(T::Vector, int8_t(-2), T::Byte);
    EXPECT_EQ(v, (FbxDouble3{{-2, -2, -2}}));
}

TEST(ValueConvertTest, FloatingToInteger)
{
    // Fractions are cut toward zero, so -3.99 becomes -3 and not -4.
    EXPECT_EQ(Convert<int32_t>(T::Integer, 3.99f, T::Float), 3);
    EXPECT_EQ(Convert<int32_t>(T::Integer, -3.99f, T::Float), -3);
    // 1e19 is above INT64_MAX, about 9.22e18, so the conversion cannot simply pass through a
    // signed 64-bit integer.
    EXPECT_EQ(Convert<uint64_t>(T::ULongLong, 1e19, T::Number), 10000000000000000000u);
    // A small negative number wraps as an integer would, instead of clamping to 0.
    EXPECT_EQ(Convert<uint64_t>(T::ULongLong, -1.0, T::Number), UINT64_MAX);
    EXPECT_EQ(Convert<uint32_t>(T::UInteger, 4e9, T::Number), 4000000000u);
    EXPECT_EQ(Convert<uint32_t>(T::UInteger, -1.0f, T::Float), 4294967295u);
    // The fraction goes first and then the low byte is kept: 300.7 becomes 300, then 44.
    EXPECT_EQ(Convert<uint8_t>(T::Byte, 300.7, T::Number), 44);
    EXPECT_EQ(Convert<uint8_t>(T::UByte, -1.5f, T::Float), 255);
    EXPECT_EQ(Convert<int64_t>(T::LongLong, -1e15, T::Number), -1000000000000000);
    // NaN does not compare equal to zero, so it counts as true, while -0.0 does compare equal and
    // counts as false.
    EXPECT_EQ(Convert<uint8_t>(T::Bool, std::numeric_limits<double>::quiet_NaN(), T::Number), 1);
    EXPECT_EQ(Convert<uint8_t>(T::Bool, -0.0f, T::Float), 0);
    EXPECT_EQ(Convert<float>(T::Float, 0.1, T::Number), 0.1f);
    EXPECT_EQ(Convert<uint16_t>(T::HalfFloat, 65535.0, T::Number), 0x7BFF);
    // Out of range or NaN: defined results, no undefined behaviour.
    EXPECT_EQ(Convert<int32_t>(T::Integer, 1e300, T::Number), INT32_MAX);
    EXPECT_EQ(Convert<int32_t>(T::Integer, -1e300, T::Number), INT32_MIN);
    // NaN has no nearest limit to clamp to, so integers receive 0, unlike the 1 that Bool
    // receives.
    EXPECT_EQ(Convert<int64_t>(T::LongLong, std::numeric_limits<double>::quiet_NaN(), T::Number), 0);
    EXPECT_EQ(Convert<uint64_t>(T::ULongLong, 1e30, T::Number), UINT64_MAX);
}

TEST(ValueConvertTest, NumbersToText)
{
    // The 32-bit unsigned value is printed as signed, while UShort and ULongLong below keep their
    // unsigned value.
    EXPECT_EQ(ToText(uint32_t(4294967295u), T::UInteger), "-1");
    EXPECT_EQ(ToText(int64_t(1) << 40, T::LongLong), "1099511627776");
    EXPECT_EQ(ToText(UINT64_MAX, T::ULongLong), "18446744073709551615");
    EXPECT_EQ(ToText(int8_t(-128), T::Byte), "-128");
    EXPECT_EQ(ToText(uint16_t(65535), T::UShort), "65535");
    EXPECT_EQ(ToText(int32_t(-2147483647 - 1), T::Integer), "-2147483648");
    EXPECT_EQ(ToText(1.5f, T::Float), "1.500000");
    EXPECT_EQ(ToText(-0.25, T::Number), "-0.250000");
    // Text always has six decimals here, and the last one is rounded.
    EXPECT_EQ(ToText(2.0 / 3.0, T::Number), "0.666667");
    EXPECT_EQ(ToText(1e20, T::Number), "100000000000000000000.000000");
    EXPECT_EQ(ToText(FbxHalfFloat(1.5f), T::HalfFloat), "1.500000");
    // A stored byte of 2 also prints as "true"; the test is for nonzero, not for 1.
    EXPECT_EQ(ToText(uint8_t(2), T::Bool), "true");
    EXPECT_EQ(ToText(uint8_t(0), T::Bool), "false");
    EXPECT_EQ(ToText(FbxDouble3{{1, 2, 3}}, T::Vector), "1.000000,2.000000,3.000000");
    EXPECT_EQ(ToText(FbxDouble2{{-1, 0.5}}, T::Vector2), "-1.000000,0.500000");
    EXPECT_EQ(ToText(FbxDouble4{{1, 2, 3, 4}}, T::Vector4), "1.000000,2.000000,3.000000,4.000000");
    FbxDouble4x4 m;
    for (int i = 0; i < 16; ++i)
        m[i / 4][i % 4] = i;
    // Only the first row is written, although the matrix holds 0 to 15.
    EXPECT_EQ(ToText(m, T::Matrix), "0.000000,1.000000,2.000000,3.000000");
    // The longest "%f" texts come out whole.
    const std::string huge = ToText(-std::numeric_limits<double>::max(), T::Number);
    // One sign, 309 digits before the point, then the point and six decimals make 317 characters.
    EXPECT_EQ(huge.size(), 1 + 309 + 7u);
    EXPECT_EQ(huge.substr(0, 6), "-17976");
}

TEST(ValueConvertTest, BoolKeepsItsByte)
{
    const uint8_t two = 2;
    // A Bool is read as its raw byte and not normalised, so 2 stays 2 even from Bool to Bool. Only
    // conversion from other numbers reduces it to 0 or 1.
    EXPECT_EQ(Convert<int32_t>(T::Integer, two, T::Bool), 2);
    EXPECT_EQ(Convert<uint8_t>(T::Bool, two, T::Bool), 2);
    EXPECT_EQ(Convert<int8_t>(T::Byte, two, T::Bool), 2);
    EXPECT_EQ(Convert<double>(T::Number, uint8_t(255), T::Bool), 255.0);
}

TEST(ValueConvertTest, TextToNumbers)
{
    struct Case {
        const char* text;
        int32_t integer;
        uint32_t uinteger;
        int64_t longLong;
        uint64_t ulongLong;
        uint8_t byte;
    };
    // Reading skips leading white space, takes one sign and stops at the first character that is
    // not a digit, so "- 5" gives 0. Values beyond the signed 32-bit range clamp. The byte column
    // is the low byte of that clamped value: 4294967296 becomes INT32_MAX, whose low byte is 255,
    // although its own low byte is 0.
    const Case cases[] = {
        {" 42abc", 42, 42, 42, 42, 42},
        {"abc", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
        {"-1", -1, 4294967295u, -1, UINT64_MAX, 255},
        {"\t+7", 7, 7, 7, 7, 7},
        {"300", 300, 300, 300, 300, 44},
        {"- 5", 0, 0, 0, 0, 0},
        {"99999999999", INT32_MAX, UINT32_MAX, 99999999999, 99999999999, 255},
        {"-99999999999", INT32_MIN, UINT32_MAX, -99999999999, uint64_t(-99999999999), 0},
        {"99999999999999999999999", INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX, 255},
        {"-99999999999999999999999", INT32_MIN, UINT32_MAX, INT64_MIN, UINT64_MAX, 0},
        {"4294967296", INT32_MAX, UINT32_MAX, 4294967296, 4294967296, 255},
    };
    for (const Case& c : cases) {
        const FbxText t(c.text);
        EXPECT_EQ(Convert<int32_t>(T::Integer, t, T::KString), c.integer) << c.text;
        // Negative text wraps for unsigned types, so "-1" becomes 4294967295, while text too large
        // in magnitude gives the maximum whatever its sign.
        EXPECT_EQ(Convert<uint32_t>(T::UInteger, t, T::KString), c.uinteger) << c.text;
        EXPECT_EQ(Convert<int64_t>(T::LongLong, t, T::KString), c.longLong) << c.text;
        EXPECT_EQ(Convert<uint64_t>(T::ULongLong, t, T::KString), c.ulongLong) << c.text;
        EXPECT_EQ(Convert<uint8_t>(T::UByte, t, T::KString), c.byte) << c.text;
    }

    const double inf = std::numeric_limits<double>::infinity();
    // Parsing keeps the longest valid prefix: "5e" has no exponent digits and reads as 5, and
    // "1,5" stops at the comma. Hexadecimal works too, so "-0x1p-2" is -1 * 2^-2 = -0.25.
    const struct {
        const char* text;
        double value;
    } doubles[] = {
        {"1.5e3", 1500},     {"  -0.25xyz", -0.25}, {"abc", 0},      {".5", 0.5},    {"+2", 2},
        {"1e999", inf},      {"-1e999", -inf},      {"1e-999", 0},   {"0x10", 16},   {"-0x1p-2", -0.25},
        {"inf", inf},        {"-Infinity", -inf},   {"1,5", 1},      {"+-1", 0},     {"5e", 5},
    };
    for (const auto& d : doubles)
        EXPECT_EQ(Convert<double>(T::Number, FbxText(d.text), T::KString), d.value) << d.text;
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(Convert<double>(T::Number, FbxText("nan"), T::KString)));
    // Long digit runs beyond the range: infinity above, zero below.
    const std::string big = "1" + std::string(400, '0');
    // Without an exponent the size comes from the digit count alone. These are 1e400 and 1e-401,
    // beyond the double limits of about 1.8e308 and 4.9e-324.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    EXPECT_EQ(Convert<double>(T::Number, FbxText(big.c_str()), T::KString), inf);
    EXPECT_EQ(Convert<double>(T::Number, FbxText(tiny.c_str()), T::KString), 0.0);
}

TEST(ValueConvertTest, TextToBoolBlobAndDate)
{
    // The match is exact and case-sensitive, and even "1" reads as false.
    EXPECT_EQ(Convert<uint8_t>(T::Bool, FbxText("true"), T::KString), 1);
    EXPECT_EQ(Convert<uint8_t>(T::Bool, FbxText("True"), T::KString), 0);
    EXPECT_EQ(Convert<uint8_t>(T::Bool, FbxText("TRUE"), T::KString), 0);
    EXPECT_EQ(Convert<uint8_t>(T::Bool, FbxText("1"), T::KString), 0);

    const FbxBlob blob = Convert<FbxBlob>(T::Blob, FbxText("abc"), T::KString);
    // The blob holds the three characters without a terminating zero.
    EXPECT_EQ(blob, FbxBlob("abc", 3));
    EXPECT_EQ(Convert<FbxBlob>(T::Blob, FbxText(), T::KString), FbxBlob());

    FbxDateTime date;
    // Starts from a real date so that a failed parse that cleared or partly wrote it would show
    // up.
    date.Set(1, 1, 2000, 0, 0, 0, 0);
    const FbxDateTime before = date;
    // The pair KString to DateTime is convertible, yet the call returns false because 13 in the
    // second field is not a valid month. Callers must check the result and not rely on
    // FbxValueConvertible alone.
    EXPECT_FALSE(FbxValueConvertFrom(&date, T::DateTime, FbxText("01/13/2020 10:00:00.000")));
    EXPECT_EQ(date, before);
    EXPECT_TRUE(FbxValueConvertFrom(&date, T::DateTime, FbxText("05/03/2019 14:07:09.045")));
    EXPECT_EQ(ToText(date, T::DateTime), "05/03/2019 14:07:09.045");
    // A date that was never set gives empty text, and the conversion still succeeds.
    EXPECT_EQ(ToText(FbxDateTime(), T::DateTime), "");
}

TEST(ValueConvertTest, VectorsAndMatrices)
{
    // The nines reveal which components are written. A three-component source leaves the fourth as
    // it was.
    FbxDouble4 v4{{9, 9, 9, 9}};
    EXPECT_TRUE(FbxValueConvertFrom(&v4, T::Vector4, FbxDouble3{{1, 2, 3}}));
    EXPECT_EQ(v4, (FbxDouble4{{1, 2, 3, 9}}));
    EXPECT_EQ(Convert<FbxDouble3>(T::Vector, FbxDouble4{{5, 6, 7, 8}}, T::Vector4), (FbxDouble3{{5, 6, 7}}));
    // A vector or matrix converts to a number through its first element.
    EXPECT_EQ(Convert<double>(T::Number, FbxDouble2{{4, 5}}, T::Vector2), 4.0);
    FbxDouble4x4 m;
    m[0][0] = 7;
    m[3][3] = 1;
    EXPECT_EQ(Convert<double>(T::Number, m, T::Matrix), 7.0);
    EXPECT_EQ(Convert<FbxDouble4x4>(T::Matrix, m, T::Matrix), m);
    // The maths types read and write the same storage.
    FbxVec4 point(9, 9, 9, 9);
    const FbxDouble3 xyz{{1, 2, 3}};
    // FbxValueConvertTo takes no destination code and FbxValueConvertFrom no source code; that
    // side follows from the C++ type of the argument.
    EXPECT_TRUE(FbxValueConvertTo(point, &xyz, T::Vector));
    EXPECT_EQ(point[0], 1.0);
    EXPECT_EQ(point[2], 3.0);
    EXPECT_EQ(point[3], 9.0);
    FbxMatrix44 matrix;
    EXPECT_TRUE(FbxValueConvertTo(matrix, &m, T::Matrix));
    EXPECT_EQ(matrix[0][0], 7.0);
    EXPECT_EQ(matrix[0][1], 0.0);
    EXPECT_EQ(ToText(FbxVec2(0.5, 1), T::Vector2), "0.500000,1.000000");
    const FbxBlob bytes = Convert<FbxBlob>(T::Blob, m, T::Matrix);
    // Sixteen doubles of 8 bytes. The assertion stops the test before memcmp could read past a
    // shorter blob.
    ASSERT_EQ(bytes.GetSize(), 128);
    EXPECT_EQ(std::memcmp(bytes.GetData(), &m, 128), 0);
}

TEST(ValueConvertTest, BlobsTimesAndDistances)
{
    const FbxBlob blob("abc", 3);
    EXPECT_EQ(ToText(blob, T::Blob), "<blob>");
    FbxBlob shared;
    EXPECT_TRUE(FbxValueConvertFrom(&shared, T::Blob, blob));
    // Blob to Blob shares the buffer instead of copying it, so the reference count covers both
    // blob and shared.
    EXPECT_EQ(shared.GetData(), blob.GetData());
    EXPECT_EQ(blob.GetRefCount(), 2);

    const FbxBlob number = Convert<FbxBlob>(T::Blob, int32_t(0x01020304), T::Integer);
    ASSERT_EQ(number.GetSize(), 4);
    // The blob receives the bytes as they lie in memory, so this expects a little-endian host,
    // with the lowest byte 0x04 first.
    EXPECT_EQ(std::memcmp(number.GetData(), "\x04\x03\x02\x01", 4), 0);
    EXPECT_EQ(Convert<FbxBlob>(T::Blob, uint8_t(2), T::Bool).GetSize(), 1);

    const int64_t second = 46186158000;
    // Times become seconds, so half of this tick count, negated, gives -0.5.
    EXPECT_EQ(Convert<double>(T::Number, second, T::Time), 1.0);
    EXPECT_EQ(Convert<double>(T::Number, -second / 2, T::Time), -0.5);
    char expected[128];
    // The expected text comes from the time class itself, so the conversion must format with these
    // same arguments.
    FbxTimeValue(second).GetTimeString(expected, sizeof expected, 5, 0, FbxTimeValue::kGlobalForm);
    EXPECT_EQ(ToText(second, T::Time), expected);

    EXPECT_EQ(Convert<double>(T::Number, FbxDistance::FromUnitName(12, "in"), T::Distance), 12.0);
    // Distances become inches when converted to numbers: 30.48 / 2.54 = 12. The yard below gives
    // 36, and one foot gives 12, which is 0x4A00 as a half float.
    EXPECT_EQ(Convert<double>(T::Number, FbxDistance::FromUnitName(30.48f, "cm"), T::Distance), 12.0);
    EXPECT_EQ(Convert<float>(T::Float, FbxDistance::FromUnitName(1, "yd"), T::Distance), 36.0f);
    EXPECT_EQ(Convert<uint16_t>(T::HalfFloat, FbxDistance::FromUnitName(1, "ft"), T::Distance), 0x4A00);
    // Text keeps the unit of the distance and is not converted to inches.
    EXPECT_EQ(ToText(FbxDistance::FromUnitName(2.5f, "cm"), T::Distance), "2.500000 cm");
    EXPECT_EQ(ToText(FbxDistance(1.0f, FbxUnit{3, 1}), T::Distance), "1.000000 custom unit");
}

TEST(ValueConvertTest, NumberTextIgnoresTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string returned by the
    // first.
    const std::string saved = previous ? previous : "C";
    const char* candidates[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    bool switched = false;
    // The short circuit stops at the first locale that can be set, so later names do not replace
    // it.
    for (const char* name : candidates)
        switched = switched || std::setlocale(LC_NUMERIC, name) != nullptr;
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // Both conversions run while the decimal comma is active, and the locale is restored before
    // the checks. Code that followed the locale would print "1,500000" and read "2.25" as 2.
    const std::string printed = ToText(1.5, T::Number);
    const double read = Convert<double>(T::Number, FbxText("2.25"), T::KString);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(printed, "1.500000");
    EXPECT_EQ(read, 2.25);
}

} // namespace
