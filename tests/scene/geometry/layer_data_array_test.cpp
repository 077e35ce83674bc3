/*
 * Exercises a typed, growable array whose contents are guarded by read and write locks and by
 * pointers handed out to callers. A table first puts a fresh array into each lock state and checks
 * what an operation returns and which status it leaves. The later tests cover zeroing of regained
 * elements, growth and its failure, type conversion through acquired pointers, and copies between
 * arrays. An acquired pointer holds a lock until it is released, so acquire and release have to be
 * paired before the array can be changed again.
 */
#include "scene/geometry/layer_data_array.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Array = FbxLayerDataArray;
constexpr FbxValueType kInt = FbxValueType::Integer;

// Appends through the checked Add, which returns the new element's index, or -1 if refused. The
// array therefore has to be unlocked and hold integers.
void Fill(Array& a, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        ASSERT_GE(a.Add(&v, kInt), 0);
}

// Lock states an array can be put in before an operation runs.
enum class State { Free, WriteLocked, ReadLocked, ReadPointerOut, WritePointerOut };

// The acquired pointer is dropped on purpose when this returns. The array still counts it as
// outstanding, which is the state the operation under test has to meet.
void Enter(Array& a, State s)
{
    void* p = nullptr;
    switch (s) {
    case State::Free: break;
    case State::WriteLocked: ASSERT_TRUE(a.WriteLock()); break;
    case State::ReadLocked: ASSERT_EQ(a.ReadLock(), 1); break;
    case State::ReadPointerOut: p = a.AcquirePointer(Array::kReadLock, kInt); ASSERT_NE(p, nullptr); break;
    case State::WritePointerOut: p = a.AcquirePointer(Array::kReadWriteLock, kInt); ASSERT_NE(p, nullptr); break;
    }
}

struct LockCase {
    const char* name;
    State state;
    // Results are widened to int64_t so that counts, indexes and yes-or-no answers fit one column.
    // A refused call gives -1 where a count or index is returned and 0 where the answer is a bool.
    std::function<int64_t(Array&)> op;
    int64_t result;
    int32_t status;
};

TEST(LayerDataArrayTest, LockProtocolTable)
{
    // The lambdas capture these by reference, so they must outlive the table and its loop.
    int32_t seven = 7, two = 2, out = 0;
    auto getCount = [](Array& a) { return int64_t(a.GetCount()); };
    auto setCount = [](Array& a) { return int64_t(a.SetCount(5)); };
    auto clear = [](Array& a) { return int64_t(a.Clear()); };
    auto add = [&](Array& a) { return int64_t(a.Add(&seven, kInt)); };
    auto getAt = [&](Array& a) { return int64_t(a.GetAt(1, &out, kInt)); };
    auto find = [&](Array& a) { return int64_t(a.Find(&two, kInt)); };
    auto readPtr = [](Array& a) { return int64_t(a.AcquirePointer(Array::kReadLock, kInt) != nullptr); };
    auto writePtr = [](Array& a) { return int64_t(a.AcquirePointer(Array::kWriteLock, kInt) != nullptr); };
    auto elementPtr = [](Array& a) { return int64_t(a.GetElementPointer(0, kInt) != nullptr); };
    auto overwrite = [](Array& a) {
        void* data = nullptr;
        return int64_t(a.AssignForOverwrite(5, &data) && data != nullptr);
    };
    // Reads fail only while a writer holds the array. Changes fail with ReadersHoldArray under a
    // read lock or a read pointer, and with PointerOutstanding under a write pointer. Acquiring a
    // pointer against a conflicting lock gives LockMismatch instead. On the free array of 1, 2, 3,
    // an Add lands at index 3 and the value 2 is found at index 1.
    const LockCase cases[] = {
        {"count free", State::Free, getCount, 3, Array::Success},
        {"count write-locked", State::WriteLocked, getCount, -1, Array::WriterHoldsArray},
        {"count read-locked", State::ReadLocked, getCount, 3, Array::Success},
        {"count read pointer", State::ReadPointerOut, getCount, 3, Array::Success},
        {"count write pointer", State::WritePointerOut, getCount, -1, Array::WriterHoldsArray},
        {"setcount free", State::Free, setCount, 1, Array::Success},
        {"setcount readers", State::ReadLocked, setCount, 0, Array::ReadersHoldArray},
        {"setcount write pointer", State::WritePointerOut, setCount, 0, Array::PointerOutstanding},
        {"clear read pointer", State::ReadPointerOut, clear, 0, Array::ReadersHoldArray},
        {"add free", State::Free, add, 3, Array::Success},
        {"add readers", State::ReadLocked, add, -1, Array::ReadersHoldArray},
        {"add write pointer", State::WritePointerOut, add, -1, Array::PointerOutstanding},
        {"getat free", State::Free, getAt, 1, Array::Success},
        {"getat write-locked", State::WriteLocked, getAt, 0, Array::WriterHoldsArray},
        {"find free", State::Free, find, 1, Array::Success},
        {"find write-locked", State::WriteLocked, find, -1, Array::WriterHoldsArray},
        {"read pointer write-locked", State::WriteLocked, readPtr, 0, Array::LockMismatch},
        {"read pointer write pointer", State::WritePointerOut, readPtr, 0, Array::LockMismatch},
        {"write pointer readers", State::ReadLocked, writePtr, 0, Array::LockMismatch},
        {"element pointer readers", State::ReadLocked, elementPtr, 0, Array::ReadersHoldArray},
        {"element pointer read pointer", State::ReadPointerOut, elementPtr, 0, Array::ReadersHoldArray},
        {"overwrite readers", State::ReadLocked, overwrite, 0, Array::ReadersHoldArray},
        {"overwrite write pointer", State::WritePointerOut, overwrite, 0, Array::PointerOutstanding},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new array for each row, because both the lock and the change made by an operation
        // would otherwise carry over into the next case.
        Array a(kInt);
        Fill(a, {1, 2, 3});
        Enter(a, c.state);
        EXPECT_EQ(c.op(a), c.result);
        EXPECT_EQ(a.GetStatus(), c.status);
    }
}

// One outstanding read pointer blocks shrinking, resizing and removal, and the three elements must
// come through untouched.
TEST(LayerDataArrayTest, RefusedChangesLeaveContent)
{
    Array a(kInt);
    Fill(a, {1, 2, 3});
    void* p = a.AcquirePointer(Array::kReadLock, kInt);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(a.SetCount(1));
    EXPECT_FALSE(a.Resize(0));
    int32_t removed = 0;
    EXPECT_FALSE(a.RemoveAt(0, &removed, kInt));
    // Releasing sets the caller's pointer to null and gives up the lock that came with it, so the
    // array is free again.
    a.ReleasePointer(&p, kInt);
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(a.IsInUse());
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.ValueAt<int32_t>(2), 3);
    // Write unlock with a pointer out keeps the lock.
    p = a.AcquirePointer(Array::kReadWriteLock, kInt);
    a.WriteUnlock();
    EXPECT_EQ(a.GetStatus(), Array::PointerOutstanding);
    EXPECT_TRUE(a.IsWriteLocked());
    // The lock taken by AcquirePointer goes away with the pointer, so no separate WriteUnlock is
    // needed after this.
    a.ReleasePointer(&p, kInt);
    EXPECT_FALSE(a.IsWriteLocked());
}

TEST(LayerDataArrayTest, AssignForOverwriteKeepsLoweredCountsZero)
{
    Array a(kInt);
    Fill(a, {1, 2, 3, 4, 5, 6});
    void* data = nullptr;
    // Lowers the count from 6 to 2 and hands out the storage. No lock is taken, since the next
    // such call succeeds with nothing released in between.
    ASSERT_TRUE(a.AssignForOverwrite(2, &data));
    static_cast<int32_t*>(data)[0] = 8;
    static_cast<int32_t*>(data)[1] = 9;
    ASSERT_TRUE(a.AssignForOverwrite(7, &data)); // grows past the old content
    for (int32_t i = 0; i < 7; ++i)
        static_cast<int32_t*>(data)[i] = 10 + i;
    // Element 6 was written as 16 and is now cut off. When SetCount raises the count to 8, that 16
    // must not reappear, while element 5 keeps its 10 + 5 = 15.
    ASSERT_TRUE(a.AssignForOverwrite(6, &data));
    ASSERT_TRUE(a.SetCount(8)); // what lies past the written elements reads as zero
    EXPECT_EQ(a.ValueAt<int32_t>(5), 15);
    EXPECT_EQ(a.ValueAt<int32_t>(6), 0);
    EXPECT_EQ(a.ValueAt<int32_t>(7), 0);
    // Zero is a valid count and empties the array. A negative one is refused and also sets the
    // caller's pointer to null.
    EXPECT_TRUE(a.AssignForOverwrite(0, &data));
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_FALSE(a.AssignForOverwrite(-1, &data));
    EXPECT_EQ(data, nullptr);
}

TEST(LayerDataArrayTest, ReadsOutsideAndTypeMismatch)
{
    Array a(kInt);
    Fill(a, {4, 5});
    int32_t out = 99;
    // An index out of range still writes the output, as zero, so a caller that ignores the result
    // does not go on with an old value.
    EXPECT_FALSE(a.GetAt(-1, &out, kInt));
    EXPECT_EQ(out, 0);
    EXPECT_EQ(a.GetStatus(), Array::BadValue);
    out = 99;
    EXPECT_FALSE(a.GetAt(2, &out, kInt));
    EXPECT_EQ(out, 0);
    ASSERT_TRUE(a.WriteLock());
    out = 99;
    EXPECT_FALSE(a.GetAt(0, &out, kInt));
    // A refusal because of the lock comes before the output is touched, so it keeps 99, unlike
    // with a bad index.
    EXPECT_EQ(out, 99);
    a.WriteUnlock();
    double d = 1.0;
    EXPECT_EQ(a.Add(&d, FbxValueType::Number), -1);
    EXPECT_EQ(a.GetStatus(), Array::TypeMismatch);
    // None as the type skips the type check, so the 99 held by out is appended as element 2 and
    // the array is now 4, 5, 99.
    EXPECT_EQ(a.Add(&out, FbxValueType::None), 2);
    int32_t absent = 42;
    EXPECT_EQ(a.Find(&absent, kInt), -1);
    EXPECT_EQ(a.GetStatus(), Array::WriterHoldsArray);
    EXPECT_EQ(a.FindBefore(3, &out, kInt), -1); // 3 is not an index
    // The search covers the elements before index 2, and 99 sits at index 2 itself, so it is not
    // found. The 4 at index 0 is.
    EXPECT_EQ(a.FindBefore(2, &out, kInt), -1);
    int32_t four = 4;
    EXPECT_EQ(a.FindBefore(2, &four, kInt), 0);
    // Removes by value: the 4 goes and the 5 moves down to index 0.
    EXPECT_TRUE(a.RemoveIt(&four, kInt));
    EXPECT_EQ(a.ValueAt<int32_t>(0), 5);
    // A read in a narrower type copies only that many bytes.
    Array v(FbxValueType::Vector4);
    FbxDouble4 big{{1, 2, 3, 4}};
    v.Add(&big, FbxValueType::Vector4);
    FbxDouble2 small;
    EXPECT_TRUE(v.GetAt(0, &small, FbxValueType::Vector2));
    EXPECT_EQ(small[1], 2.0);
}

TEST(LayerDataArrayTest, GrowthInBlocksOfFour)
{
    Array a(kInt);
    EXPECT_EQ(a.GetCapacity(), 0);
    Fill(a, {1});
    // Capacity is the count rounded up to a multiple of four: 1 gives 4, 5 gives 8 and 9 gives 12.
    EXPECT_EQ(a.GetCapacity(), 4);
    Fill(a, {2, 3, 4, 5});
    EXPECT_EQ(a.GetCapacity(), 8);

    Array b(kInt);
    ASSERT_TRUE(b.SetCount(9));
    EXPECT_EQ(b.GetCapacity(), 12);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(b.ValueAt<int32_t>(i), 0);
    // Regained elements read as zeros, after SetCount and after Resize alike.
    int32_t x = 7;
    // Nonzero marks in elements that are about to be cut off, so that old contents coming back
    // would be seen.
    b.SetAt(6, &x, kInt);
    b.SetAt(8, &x, kInt);
    b.SetCount(5);
    b.SetCount(9);
    EXPECT_EQ(b.ValueAt<int32_t>(6), 0);
    b.SetAt(8, &x, kInt);
    b.Resize(7);
    b.Resize(9);
    EXPECT_EQ(b.ValueAt<int32_t>(8), 0);
    // Resizing to zero keeps one block of four, while Clear gives up the storage altogether.
    ASSERT_TRUE(b.Resize(0));
    EXPECT_EQ(b.GetCapacity(), 4);
    ASSERT_TRUE(b.Clear());
    EXPECT_EQ(b.GetCapacity(), 0);
}

// A realloc that refuses anything above 64 MiB, to reach the failure paths without exhausting memory.
void* CappedRealloc(void* p, size_t n)
{
    // Null is how a realloc reports failure, and the old block stays valid then, which lets the
    // array keep its contents.
    return n > (size_t(64) << 20) ? nullptr : std::realloc(p, n);
}

TEST(LayerDataArrayTest, OversizedGrowthRefusedAndUnchanged)
{
    Array a(FbxValueType::Vector4);
    FbxDouble4 v{{1, 2, 3, 4}};
    a.Add(&v, FbxValueType::Vector4);
    // The count would pass 32 bits: refused before any allocation.
    EXPECT_FALSE(a.AddMultiple(INT32_MAX));
    EXPECT_EQ(a.GetStatus(), Array::BadValue);
    EXPECT_EQ(a.GetCount(), 1);

    // Close to 2^31 elements of four doubles come to about 64 GiB, far above the cap, so both
    // calls below are certain to meet a failed allocation.
    FbxSetReallocHandler(&CappedRealloc);
    bool grew = a.SetCount(INT32_MAX);
    // Saved at once, because the Resize that follows sets the status anew.
    int32_t statusAfterGrow = a.GetStatus();
    bool resized = a.Resize(INT32_MAX - 1);
    // The handler is not tied to this array, so the default goes back before the results are
    // checked. That is why they were kept in local variables.
    FbxSetReallocHandler(FbxGetDefaultReallocHandler());
    EXPECT_FALSE(grew);
    EXPECT_FALSE(resized);
    EXPECT_EQ(statusAfterGrow, Array::BadValue);
    EXPECT_EQ(a.GetCount(), 1);
    // A failed growth must leave count, capacity and values as they were: one element, one block
    // of four, and 4.0 as the last component.
    EXPECT_EQ(a.GetCapacity(), 4);
    EXPECT_EQ(a.GetVec4At(0)[3], 4.0);
}

// The lock kind decides what the caller sees. Read-write shows the current contents, write alone
// hands out zeros in their place, and the count stays 5 in both cases.
TEST(LayerDataArrayTest, PointersDiscardKeepAndConvert)
{
    Array a(kInt);
    Fill(a, {1, 2, 3, 4, 5});
    auto* keep = a.Acquire<int32_t>(Array::kReadWriteLock);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep[4], 5);
    a.Release(&keep);

    auto* discard = a.Acquire<int32_t>(Array::kWriteLock);
    ASSERT_NE(discard, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(discard[i], 0);
    discard[0] = 10;
    discard[1] = 20;
    a.Release(&discard);
    EXPECT_EQ(a.GetCount(), 5);

    // A read copy in another type: writes into it never reach the array.
    auto* copy = static_cast<double*>(a.AcquirePointer(Array::kReadLock, FbxValueType::Number));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(a.GetStride(), 8);
    EXPECT_EQ(copy[1], 20.0);
    copy[0] = 99.0;
    // ReleasePointer takes the address of a void pointer, so the typed one is first copied into p.
    void* p = copy;
    a.ReleasePointer(&p, FbxValueType::Number);
    EXPECT_EQ(a.GetStride(), 4);
    EXPECT_EQ(a.ValueAt<int32_t>(0), 10);

    // A read-write copy comes back converted.
    copy = static_cast<double*>(a.AcquirePointer(Array::kReadWriteLock, FbxValueType::Number));
    ASSERT_NE(copy, nullptr);
    copy[0] = 7.0;
    p = copy;
    // On release the doubles are converted back into integers. The changed 7.0 is stored as 7, and
    // the untouched element 1 comes through both conversions as 20.
    a.ReleasePointer(&p, FbxValueType::Number);
    EXPECT_EQ(a.ValueAt<int32_t>(0), 7);
    EXPECT_EQ(a.ValueAt<int32_t>(1), 20);
    EXPECT_FALSE(a.IsInUse());

    // A foreign pointer is refused and left alone.
    int32_t foreign = 0;
    void* f = &foreign;
    // A successful release nulls the caller's pointer. Here the array does not recognise the
    // address, so f must still point at the local variable.
    a.ReleasePointer(&f, kInt);
    EXPECT_EQ(a.GetStatus(), Array::NotOwnPointer);
    EXPECT_EQ(f, &foreign);
}

TEST(LayerDataArrayTest, TypedCopiesAndEquality)
{
    Array source(kInt);
    Fill(source, {3, 1, 4, 1, 5});
    Array target(kInt);
    Fill(target, {9});
    // The assignment replaces the old content, so the 9 is gone and the count goes from 1 to 5.
    target.AssignInteger(source);
    EXPECT_EQ(target.GetStatus(), Array::Success);
    EXPECT_TRUE(target.IsEqual(source));
    // A family that is not the target's type leaves zeros of the source's count.
    Array numbers(FbxValueType::Number);
    numbers.AssignInteger(source);
    EXPECT_EQ(numbers.GetCount(), 5);
    EXPECT_EQ(numbers.ValueAt<double>(4), 0.0);
    Array empty(kInt);
    EXPECT_FALSE(empty.IsEqual(source));
    // Two empty arrays of the same type count as equal, while an empty one and a filled one do
    // not.
    EXPECT_TRUE(empty.IsEqual(Array(kInt)));
    // Colours and vectors read through the checked reads.
    Array colors(FbxValueType::Vector4);
    FbxDouble4 c{{0.5, 2.0, 0.25, 1.0}};
    colors.Add(&c, FbxValueType::Vector4);
    // The 2.0 comes back as stored, not limited to 1. An index past the end gives zeros, including
    // the alpha, instead of failing.
    EXPECT_EQ(colors.GetColorAt(0)[1], 2.0);
    EXPECT_EQ(colors.GetColorAt(3).Alpha(), 0.0);
    EXPECT_EQ(colors.GetVec4At(7)[0], 0.0);

    FbxDynArray<FbxVec4> plain;
    LayerElementArrayCopyOut(colors, plain);
    ASSERT_EQ(plain.GetCount(), 1);
    EXPECT_EQ(plain[0][2], 0.25);
    // Integers cannot be copied out as vectors. The mismatch is recorded on the source array, and
    // the element that plain held from the previous copy is removed.
    LayerElementArrayCopyOut(source, plain);
    EXPECT_EQ(source.GetStatus(), Array::TypeMismatch);
    EXPECT_EQ(plain.GetCount(), 0);
}

} // namespace
