/*
 * Checks the functions that treat a value as untyped memory plus a type code: size, component
 * count, allocation, destruction and comparison. A table of codes, including unknown and negative
 * ones, drives the size and allocation tests, while the comparison test goes through the codes by
 * hand. Since a void pointer says nothing about its type, a value has to be destroyed and compared
 * with the same code it was allocated for.
 */
#include "object/value_type.h"

#include "alloc_probe.h"
#include "foundation/text.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using T = FbxValueType;

// Expected size in bytes and component count of one code. A size of 0 marks a code without a
// value, and the allocation test relies on that to expect null.
struct Row {
    int code;
    int size;
    int components;
};

// Every code of the table, with the odd ones, plus codes that behave like None.
constexpr Row kRows[] = {
    {0, 0, 0},    {1, 1, 1},   {2, 1, 1},   {3, 2, 1},  {4, 2, 1},  {5, 4, 1},  {6, 8, 1},
    {7, 8, 1},    {8, 2, 1},   {9, 1, 1},   {10, 4, 1}, {11, 4, 1}, {12, 8, 1}, {13, 16, 2},
    {14, 24, 3},  {15, 32, 4}, {16, 128, 16}, {17, 4, 1}, {-17, 4, 1}, {18, 8, 0}, {19, 8, 0},
    {20, 8, 0},   {21, 24, 0}, {22, 24, 0}, {23, 10, 0},
    {24, 0, 0},   {25, 0, 0},  {-1, 0, 0},  {-16, 0, 0}, {-18, 0, 0}, {1000, 0, 0}, {INT32_MIN, 0, 0},
};

TEST(ValueTypeTest, SizeAndComponentsPerCode)
{
    for (const Row& r : kRows) {
        const T code = static_cast<T>(r.code);
        EXPECT_EQ(TypeValueSize(code), r.size) << r.code;
        EXPECT_EQ(TypeValueComponentCount(code), r.components) << r.code;
        // Code 0 is known although its size is 0, so a zero size alone does not mean an unknown
        // code.
        EXPECT_EQ(TypeValueIsKnown(code), r.code == 0 || r.size != 0) << r.code;
    }
}

TEST(ValueTypeTest, AllocateGivesTheInitialValue)
{
    for (const Row& r : kRows) {
        const T code = static_cast<T>(r.code);
        void* value = TypeValueAllocate(code);
        if (r.size == 0) {
            EXPECT_EQ(value, nullptr) << r.code;
            continue;
        }
        ASSERT_NE(value, nullptr) << r.code;
        // Types with state of their own are asked through their methods; the remaining ones are
        // compared byte by byte in the default branch.
        switch (code) {
        case T::KString:
            EXPECT_TRUE(static_cast<FbxText*>(value)->IsEmpty());
            break;
        case T::Blob:
            EXPECT_EQ(*static_cast<FbxBlob*>(value), FbxBlob());
            EXPECT_EQ(static_cast<FbxBlob*>(value)->GetRefCount(), 0);
            break;
        case T::Distance: {
            const auto* d = static_cast<FbxDistance*>(value);
            EXPECT_EQ(d->GetValue(), 0.0f);
            EXPECT_STREQ(d->GetUnitName(), "cm");
            break;
        }
        case T::DateTime:
            EXPECT_FALSE(static_cast<FbxDateTime*>(value)->IsValid());
            EXPECT_EQ(*static_cast<FbxDateTime*>(value), FbxDateTime());
            break;
        default: {
            // Numbers, vectors and the matrix are all zeros (the matrix is not the identity).
            const auto* bytes = static_cast<const unsigned char*>(value);
            // ASSERT stops at the first wrong byte, which keeps a bad matrix from reporting up to
            // 128 failures.
            for (int i = 0; i < r.size; ++i)
                ASSERT_EQ(bytes[i], 0) << r.code << " byte " << i;
            break;
        }
        }
        EXPECT_TRUE(TypeValueDestroy(code, value));
    }
}

TEST(ValueTypeTest, DestroyReleasesWhatTheValueOwns)
{
    AllocProbe probe;
    void* text = TypeValueAllocate(T::KString);
    static_cast<FbxText*>(text)->AssignCString("owned text");
    void* blob = TypeValueAllocate(T::Blob);
    static_cast<FbxBlob*>(blob)->Assign("abc", 3);
    void* matrix = TypeValueAllocate(T::Matrix);
    // Three values make six live allocations because the text and the blob own memory beyond the
    // value itself. Destroying by code must release that memory too.
    EXPECT_EQ(probe.Live(), 6);
    EXPECT_TRUE(TypeValueDestroy(T::KString, text));
    EXPECT_TRUE(TypeValueDestroy(T::Blob, blob));
    EXPECT_TRUE(TypeValueDestroy(T::Matrix, matrix));
    EXPECT_EQ(probe.Live(), 0);

    int dummy = 0;
    // A code without a value returns false and leaves the pointer alone, which matters here since
    // dummy is on the stack. A null pointer with a known code counts as done and returns true.
    EXPECT_FALSE(TypeValueDestroy(T::None, &dummy));
    EXPECT_FALSE(TypeValueDestroy(static_cast<T>(24), &dummy));
    EXPECT_TRUE(TypeValueDestroy(T::KString, nullptr));
    EXPECT_TRUE(TypeValueDestroy(T::StringList, nullptr));

    probe.FailAllocation(0);
    EXPECT_EQ(TypeValueAllocate(T::Number), nullptr);
}

// Two values of a code from raw bytes.
template <typename V>
bool Same(T code, const V& a, const V& b)
{
    // V must have the size the code expects, because the comparison reads through untyped
    // pointers. That is why the integer calls name V explicitly: a bare literal would be deduced
    // as int.
    return TypeValueCompare(&a, &b, code);
}

TEST(ValueTypeTest, CompareFollowsEachCodesRule)
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const double dnan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_TRUE(Same<int8_t>(T::Byte, -3, -3));
    EXPECT_FALSE(Same<uint8_t>(T::UByte, 1, 2));
    EXPECT_TRUE(Same<uint8_t>(T::Bool, 2, 2));
    EXPECT_FALSE(Same<uint8_t>(T::Bool, 1, 2)); // byte equality, not truth equality
    EXPECT_TRUE(Same<int16_t>(T::Short, 7, 7));
    EXPECT_TRUE(Same<uint32_t>(T::UInteger, 9, 9));
    EXPECT_FALSE(Same<int64_t>(T::LongLong, 1, int64_t(1) << 40));
    EXPECT_TRUE(Same<int32_t>(T::Enum, 4, 4));
    EXPECT_TRUE(Same<int32_t>(T::StringList, 4, 4));
    EXPECT_TRUE(Same<int64_t>(T::Time, 46186158000, 46186158000));

    // Floats and doubles compare as numbers: NaN differs from itself, and 0.0 equals -0.0.
    EXPECT_FALSE(Same(T::Float, fnan, fnan));
    EXPECT_TRUE(Same(T::Float, 0.0f, -0.0f));
    EXPECT_FALSE(Same(T::Number, dnan, dnan));
    EXPECT_TRUE(Same(T::Number, 0.5, 0.5));
    // Half floats go the other way and behave like a comparison of their bits: the same NaN is
    // equal, and zeros of opposite sign are not.
    EXPECT_TRUE(Same(T::HalfFloat, FbxHalfFloat(fnan), FbxHalfFloat(fnan)));
    EXPECT_FALSE(Same(T::HalfFloat, FbxHalfFloat(0.0f), FbxHalfFloat(-0.0f)));

    EXPECT_TRUE(Same(T::Vector2, FbxDouble2{{1, 2}}, FbxDouble2{{1, 2}}));
    // One NaN component is enough to make a vector differ from an identical copy.
    EXPECT_FALSE(Same(T::Vector2, FbxDouble2{{1, dnan}}, FbxDouble2{{1, dnan}}));
    // No tolerance is applied: 3.0000001 is not 3, and a single matrix element changed to 1e-300
    // further down also counts.
    EXPECT_FALSE(Same(T::Vector, FbxDouble3{{1, 2, 3}}, FbxDouble3{{1, 2, 3.0000001}}));
    EXPECT_TRUE(Same(T::Vector4, FbxDouble4{{1, 2, 3, 4}}, FbxDouble4{{1, 2, 3, 4}}));
    FbxDouble4x4 m1;
    FbxDouble4x4 m2;
    m1[3][3] = m2[3][3] = 1;
    EXPECT_TRUE(Same(T::Matrix, m1, m2));
    m2[3][2] = 1e-300;
    EXPECT_FALSE(Same(T::Matrix, m1, m2));

    EXPECT_TRUE(Same(T::KString, FbxText("abc"), FbxText("abc")));
    EXPECT_FALSE(Same(T::KString, FbxText("abc"), FbxText("abC")));
    EXPECT_TRUE(Same(T::Blob, FbxBlob("ab", 2), FbxBlob("ab", 2)));
    // The two unit names are spelled differently but stand for the same unit, so spelling does not
    // take part.
    EXPECT_TRUE(Same(T::Distance, FbxDistance::FromUnitName(1, "m"), FbxDistance::FromUnitName(1, "metre")));
    FbxDateTime d1;
    d1.Set(1, 2, 2003, 4, 5, 6, 7);
    EXPECT_TRUE(Same(T::DateTime, d1, d1));
    EXPECT_FALSE(Same(T::DateTime, d1, FbxDateTime()));

    // References and codes without value are never equal, even to themselves.
    void* ref = &d1;
    EXPECT_FALSE(Same(T::Reference, ref, ref));
    EXPECT_FALSE(Same(T::None, 1, 1));
    EXPECT_FALSE(Same(static_cast<T>(24), 1, 1));
}

} // namespace
