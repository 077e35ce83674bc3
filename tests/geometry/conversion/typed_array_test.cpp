/*
 * Exercises TypedArray, an array whose element type is given at run time by a table of functions.
 * Each test builds arrays from such a table, changes them and checks contents, count and capacity,
 * reading elements back with Get, mostly through Values. The expected capacities pin the growth
 * policy, so changing how the array allocates breaks these numbers as well. Arrays are released by
 * an explicit Destroy at the end of the test that made them.
 */
#include "geometry/conversion/typed_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Values(const TypedArray& a)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < a.count; ++i)
        out.push_back(a.Get<int32_t>(i));
    return out;
}

TypedArray IntArray(std::initializer_list<int32_t> values)
{
    TypedArray a;
    a.InitSized(0, nullptr, &kTypedArrayInt32);
    for (int32_t v : values)
        EXPECT_NE(a.Append(&v), nullptr);
    return a;
}

// An element type whose range destruction records what it destroyed.
std::vector<int32_t> gDestroyed;
void RecordDestroyRange(void* first, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        gDestroyed.push_back(static_cast<int32_t*>(first)[i]);
}

TEST(TypedArrayTest, SingleAppendsGrowBySteps)
{
    TypedArray a = IntArray({});
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 40; ++i) {
        ASSERT_NE(a.Append(&i), nullptr);
        // Stores a capacity only when it differs from the last one, so 40 appends leave just the
        // steps: 8 for the first eight values, 16 from the ninth, and 64 from the 33rd.
        if (capacities.empty() || capacities.back() != a.capacity)
            capacities.push_back(a.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 16, 24, 32, 64}));
    EXPECT_EQ(a.count, 40);
    EXPECT_EQ(a.Get<int32_t>(39), 39);
    a.Destroy();
}

TEST(TypedArrayTest, ResizeAllocatesExactlyAndShrinkKeepsCapacity)
{
    TypedArray a = IntArray({1, 2, 3});
    ASSERT_EQ(a.capacity, 8);
    ASSERT_TRUE(a.Resize(6));
    EXPECT_EQ(a.capacity, 8); // room was there
    ASSERT_TRUE(a.Resize(40));
    EXPECT_EQ(a.capacity, 40);
    int32_t v = 7;
    ASSERT_NE(a.Append(&v), nullptr);
    // Resize(40) left no spare room, so this 41st element forces growth, and from 40 the capacity
    // doubles to 80.
    EXPECT_EQ(a.capacity, 80);
    EXPECT_EQ(Values(a).front(), 1);
    a.Destroy();

    static const TypedArrayElementType recorded = {kTypedArrayInt32.constructOne, kTypedArrayInt32.copyRange, nullptr,
                                                  &RecordDestroyRange, kTypedArrayInt32.distance, 4};
    TypedArray b;
    b.InitSized(0, nullptr, &recorded);
    for (int32_t i = 0; i < 5; ++i)
        b.Append(&i);
    // The record is a global that outlives a test body, so it is cleared here to hold only what
    // the Resize below destroys.
    gDestroyed.clear();
    ASSERT_TRUE(b.Resize(2));
    // Shrinking from 5 to 2 destroys the tail, indexes 2 to 4, in ascending order.
    EXPECT_EQ(gDestroyed, (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(b.capacity, 8);
    b.Destroy();
}

TEST(TypedArrayTest, InsertAndEraseMoveTheTail)
{
    TypedArray a = IntArray({1, 2, 3});
    int32_t v = 9;
    a.InsertValue(a.Begin(), &v);
    a.InsertValue(a.End(), &v);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{9, 1, 2, 3, 9}));
    a.EraseAt(a.At(1));
    EXPECT_EQ(Values(a), (std::vector<int32_t>{9, 2, 3, 9}));
    // The end of the range is exclusive: At(1) to At(3) removes 2 and 3 and keeps the last 9.
    a.EraseRange(a.At(1), a.At(3));
    EXPECT_EQ(Values(a), (std::vector<int32_t>{9, 9}));
    int32_t zero = 0;
    a.InsertFill(a.At(1), 3, &zero);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{9, 0, 0, 0, 9}));
    const int32_t more[] = {5, 6};
    a.InsertRange(a.At(2), more, more + 2);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{9, 0, 5, 6, 0, 0, 9}));
    a.PopBack();
    EXPECT_EQ(a.count, 6);
    a.Destroy();
}

TEST(TypedArrayTest, AssignAndAppendArray)
{
    TypedArray a = IntArray({1, 2, 3});
    ASSERT_TRUE(a.Assign(a));
    EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 2, 3}));

    TypedArray empty = IntArray({});
    ASSERT_TRUE(a.AppendArray(empty));
    EXPECT_EQ(a.capacity, 3); // reallocated to exactly the count
    // The source is the array being grown, so its three values must still be readable while the
    // storage changes.
    ASSERT_TRUE(a.AppendArray(a));
    EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 2, 3, 1, 2, 3}));

    TypedArray copy;
    ASSERT_TRUE(copy.InitCopy(a));
    ASSERT_TRUE(copy.AssignRange(a.At(1), a.At(3)));
    EXPECT_EQ(Values(copy), (std::vector<int32_t>{2, 3}));
    copy.Swap(a);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(copy.count, 6);
    a.Destroy();
    copy.Destroy();
    empty.Destroy();
}

TEST(TypedArrayTest, PointElements)
{
    TypedArray a;
    const double fill[2] = {1.5, -2.5};
    ASSERT_TRUE(a.InitFill(3, fill, &kTypedArrayPoint2d));
    ASSERT_TRUE(a.ResizeFill(5, fill));
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(reinterpret_cast<const double*>(a.At(4))[1], -2.5);
    // Distance counts elements of two doubles, not bytes or single doubles.
    EXPECT_EQ(a.type->distance(a.End(), a.Begin()), 5);
    void* pointers[2] = {&a, nullptr};
    TypedArray p;
    p.InitSized(0, nullptr, &kTypedArrayPointer);
    ASSERT_TRUE(p.AppendPointer(pointers[0]));
    EXPECT_EQ(p.Get<void*>(0), &a);
    a.Destroy();
    p.Destroy();
}

} // namespace
