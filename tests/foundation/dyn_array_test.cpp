/*
 * Exercises FbxDynArray with plain ints, texts and owned text pointers: how capacity grows, where
 * inserts land, what a failed or refused allocation leaves behind, and when elements are released.
 * Tests share a fixture that routes the library's allocation handlers through counting functions
 * with a failure switch. A test flips the switch around the calls it wants to fail, then compares
 * contents, count and capacity with what stood before.
 */
#include "foundation/dyn_array.h"

#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The members are static because the handlers are installed as plain function pointers and carry
// no object. The counter also rises for refused requests, so an unchanged count proves that no
// allocation was even attempted.
struct FailingRealloc {
    static inline bool fail = false;
    static inline int calls = 0;
    static void* Realloc(void* p, size_t n)
    {
        ++calls;
        return fail ? nullptr : std::realloc(p, n);
    }
    static void* Malloc(size_t n)
    {
        ++calls;
        return fail ? nullptr : std::malloc(n);
    }
};

// Replaces the library's allocation handlers for the length of one test and puts the defaults back
// afterwards, so a test that leaves the switch on cannot affect the next.
class DynArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static values outlive a test, so both are reset before the handlers go in.
        FailingRealloc::fail = false;
        FailingRealloc::calls = 0;
        FbxSetReallocHandler(&FailingRealloc::Realloc);
        FbxSetMallocHandler(&FailingRealloc::Malloc);
    }
    void TearDown() override
    {
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
    }
};

// Copies the counted elements only; spare slots between count and capacity do not appear in the
// result.
template <typename T>
std::vector<T> Items(const FbxDynArray<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

// Adding one by one makes the capacity follow the doubling rule, which later tests rely on: two
// values fill capacity 2, three values leave one free slot in 4.
FbxDynArray<int> Make(std::initializer_list<int> values)
{
    FbxDynArray<int> a;
    for (int v : values)
        a.Add(v);
    return a;
}

TEST_F(DynArrayTest, GrowthDoublesFromOneOrStepsByOneInExactMode)
{
    FbxDynArray<int> doubling, exact;
    std::vector<int> capacities, exactCapacities;
    // The fifth insert finds 4 of 4 slots used and doubles to 8, the ninth finds 8 of 8 and
    // doubles to 16; the exact array instead gains one slot each time.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(doubling.InsertAt(i, i), i);
        EXPECT_EQ(exact.InsertAt(i, i, true), i);
        capacities.push_back(doubling.GetCapacity());
        exactCapacities.push_back(exact.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(exactCapacities, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Items(doubling), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(DynArrayTest, InsertPositions)
{
    struct {
        const char* name;
        int index;
        int result;
        std::vector<int> after;
    } cases[] = {
        {"beyond the end appends", 100, 3, {1, 2, 3, 9}},
        {"at the end", 3, 3, {1, 2, 3, 9}},
        {"front", 0, 0, {9, 1, 2, 3}},
        {"middle", 1, 1, {1, 9, 2, 3}},
        {"negative refused", -1, -1, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        FbxDynArray<int> a = Make({1, 2, 3});
        EXPECT_EQ(a.InsertAt(c.index, 9), c.result) << c.name;
        EXPECT_EQ(Items(a), c.after) << c.name;
    }
}

TEST_F(DynArrayTest, ElementsFromInsideTheArrayAreReadBeforeTheyMove)
{
    FbxDynArray<int> full = Make({10, 20}); // capacity 2: the insert reallocates
    ASSERT_EQ(full.GetCount(), full.GetCapacity());
    // The argument refers to a slot in the block that the insert replaces, so its value has to be
    // secured before the old storage goes away.
    EXPECT_EQ(full.InsertAt(0, full[0]), 0);
    EXPECT_EQ(Items(full), (std::vector<int>{10, 10, 20}));

    FbxDynArray<int> roomy = Make({10, 20, 30}); // capacity 4: the tail moves in place
    // Once the tail has moved up by one, slot 1 holds 10; reading the reference that late would
    // insert 10 instead of 20.
    EXPECT_EQ(roomy.InsertAt(0, roomy[1]), 0);
    EXPECT_EQ(Items(roomy), (std::vector<int>{20, 10, 20, 30}));
    EXPECT_EQ(roomy.Add(roomy[3]), 4); // full again: grows while reading slot 3
    EXPECT_EQ(Items(roomy), (std::vector<int>{20, 10, 20, 30, 30}));

    // Both appends take their source from the array that is growing: 3 elements become 6, then the
    // whole array is added to itself to make 12.
    FbxDynArray<int> bulk = Make({1, 2, 3});
    ASSERT_TRUE(bulk.Append(bulk.GetData(), 3));
    ASSERT_TRUE(bulk.Append(bulk));
    EXPECT_EQ(Items(bulk), (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));

    // Texts: the copied text must come from the moved slot, not released storage (ASan).
    FbxDynArray<FbxText> texts;
    texts.Add("a");
    texts.Add("b");
    // Two texts fill capacity 2, so this insert reallocates and gives b, a, b; the next one has
    // room in 4 slots and shifts in place, giving b, b, a, b.
    EXPECT_EQ(texts.InsertAt(0, texts[1]), 0);
    EXPECT_EQ(texts.InsertAt(1, texts[2]), 1);
    ASSERT_EQ(texts.GetCount(), 4);
    EXPECT_STREQ(texts[0].CStr(), "b");
    EXPECT_STREQ(texts[1].CStr(), "b");
    EXPECT_STREQ(texts[2].CStr(), "a");
    EXPECT_STREQ(texts[3].CStr(), "b");
}

TEST_F(DynArrayTest, ReserveResizeAndFree)
{
    FbxDynArray<int> a = Make({7, 8});
    ASSERT_TRUE(a.Reserve(8));
    EXPECT_EQ(a.GetCapacity(), 8);
    // These slots lie beyond the count of 2, so they are read through the raw pointer; Reserve
    // hands out new storage already zeroed.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(a.GetData()[i], 0) << "reserved slot " << i;
    EXPECT_FALSE(a.Reserve(0));
    // A request below the present capacity succeeds without touching the allocator, and it does
    // not shrink the block.
    int calls = FailingRealloc::calls;
    EXPECT_TRUE(a.Reserve(4));
    EXPECT_EQ(FailingRealloc::calls, calls);
    EXPECT_EQ(a.GetCapacity(), 8);

    a.GetData()[3] = 55; // stale bytes beyond the count are zeroed by Resize
    ASSERT_TRUE(a.Resize(5));
    EXPECT_EQ(a.GetCount(), 5);
    EXPECT_EQ(a.GetCapacity(), 5);
    EXPECT_EQ(Items(a), (std::vector<int>{7, 8, 0, 0, 0}));
    EXPECT_FALSE(a.Resize(-1));
    EXPECT_EQ(a.GetCount(), 5);
    ASSERT_TRUE(a.Resize(1));
    EXPECT_EQ(Items(a), (std::vector<int>{7}));
    EXPECT_EQ(a.GetCapacity(), 1);
    // Resizing to zero gives the storage back, unlike Clear further down, which keeps its capacity
    // of 4.
    ASSERT_TRUE(a.Resize(0));
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetCapacity(), 0);

    FbxDynArray<int> never;
    never.ArrayFree();
    EXPECT_EQ(never.GetCount(), 0);
    EXPECT_EQ(never.GetData(), nullptr);
    EXPECT_TRUE(never.Resize(0));

    FbxDynArray<int> removal = Make({1, 2, 3, 4});
    EXPECT_TRUE(removal.RemoveAt(1));
    // One element is already gone, so index 3 is now one past the last valid index, 2.
    EXPECT_FALSE(removal.RemoveAt(3));
    EXPECT_EQ(Items(removal), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(removal.Find(4), 2);
    EXPECT_EQ(removal.Find(2), -1);
    removal.Clear();
    EXPECT_EQ(removal.GetCount(), 0);
    EXPECT_EQ(removal.GetCapacity(), 4);
}

TEST_F(DynArrayTest, FailedGrowthLeavesTheArrayIntact)
{
    FbxDynArray<int> a = Make({1, 2, 3, 4}); // full at capacity 4
    FbxDynArray<int> other = Make({5, 6});
    // Keeping the address lets the test show that the block itself was not replaced, beyond its
    // contents being equal.
    const int* data = a.GetData();
    FailingRealloc::fail = true;
    EXPECT_EQ(a.Add(5), -1);
    EXPECT_EQ(a.InsertAt(0, 5), -1);
    EXPECT_EQ(a.InsertAt(0, a[2], true), -1);
    EXPECT_FALSE(a.Reserve(16));
    EXPECT_FALSE(a.Resize(9));
    // Shrinking reallocates to the exact size as well, so it can fail too and must then leave all
    // four elements in place.
    EXPECT_FALSE(a.Resize(2));
    EXPECT_FALSE(a.Append(other));
    EXPECT_FALSE(other.CopyFrom(a));
    FailingRealloc::fail = false;
    EXPECT_EQ(a.GetData(), data);
    EXPECT_EQ(a.GetCount(), 4);
    EXPECT_EQ(a.GetCapacity(), 4);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Items(other), (std::vector<int>{5, 6}));

    // Texts: a failed shrink must not have destroyed the elements it would drop.
    FbxDynArray<FbxText> texts;
    texts.Add("x");
    texts.Add("y");
    FailingRealloc::fail = true;
    EXPECT_FALSE(texts.Resize(1));
    FailingRealloc::fail = false;
    ASSERT_EQ(texts.GetCount(), 2);
    EXPECT_STREQ(texts[1].CStr(), "y");
}

TEST_F(DynArrayTest, SizesThatWouldOverflowAreRefusedWithoutAllocating)
{
    // Each element takes 2^34 bytes, so INT32_MAX of them need about 2^65 bytes, more than a
    // 64-bit size can express. An unchecked product would wrap and ask for far too little memory.
    // No Huge object is ever created.
    struct Huge {
        char bytes[size_t(1) << 34];
    };
    FbxDynArray<Huge> huge;
    EXPECT_FALSE(huge.Reserve(INT32_MAX));
    EXPECT_FALSE(huge.Resize(INT32_MAX));
    EXPECT_EQ(FailingRealloc::calls, 0);
    EXPECT_EQ(huge.GetCapacity(), 0);

    FbxDynArray<int> a = Make({1});
    int calls = FailingRealloc::calls;
    // The pointer covers a single int, so the huge and negative counts have to be refused before
    // any element is read; 1 + INT32_MAX would also overflow the int count.
    const int* notRead = a.GetData();
    EXPECT_FALSE(a.Append(notRead, INT32_MAX));
    EXPECT_FALSE(a.Append(nullptr, 1));
    EXPECT_FALSE(a.Append(notRead, -1));
    EXPECT_EQ(FailingRealloc::calls, calls);
    EXPECT_EQ(Items(a), (std::vector<int>{1}));
}

TEST_F(DynArrayTest, TextElementsAreCopiedAndReleased)
{
    FbxDynArray<FbxText> a;
    a.Add("one");
    a.Add(FbxText("two"));
    ASSERT_TRUE(a.Resize(4)); // new elements are empty texts
    EXPECT_TRUE(a[3].IsEmpty());
    a[3] = "four";
    FbxDynArray<FbxText> copy(a);
    // Changing the source after the copy shows that the two arrays do not share text storage.
    a[0] = "changed";
    EXPECT_STREQ(copy[0].CStr(), "one");
    // Before the removal the array holds changed, two, an empty text and four; afterwards the
    // empty text sits at 1 and four at 2.
    EXPECT_TRUE(a.RemoveAt(1));
    EXPECT_STREQ(a[1].CStr(), "");
    EXPECT_STREQ(a[2].CStr(), "four");
    ASSERT_TRUE(a.Resize(1)); // drops (and releases) the rest: ASan reports a leak otherwise
    EXPECT_STREQ(a[0].CStr(), "changed");
    FbxDynArray<FbxText> moved(static_cast<FbxDynArray<FbxText>&&>(copy));
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_EQ(moved.GetCount(), 4);
    // The source is the array's own slots 2 and 3, an empty text and four, which land at 4 and 5
    // even though the append has to grow the block.
    ASSERT_TRUE(moved.Append(moved.GetData() + 2, 2));
    EXPECT_STREQ(moved[5].CStr(), "four");

    FbxDynArray<FbxText*> owned;
    owned.Add(FbxNewText("a"));
    owned.Add(nullptr);
    owned.Add(FbxNewText("b"));
    // The array holds pointers, so dropping its slots alone would leak the texts; this call frees
    // them as well and tolerates the null entry.
    StringPtrArray::ClearAndFree(owned);
    EXPECT_EQ(owned.GetCount(), 0);
    EXPECT_EQ(owned.GetData(), nullptr);
}

} // namespace

TEST_F(DynArrayTest, UnfilledGrowthKeepsTheElementsAndRefusesWhatResizeRefuses)
{
    FbxDynArray<int> a = Make({1, 2, 3});
    ASSERT_TRUE(a.ResizeUnfilled(5));
    EXPECT_EQ(a.GetCount(), 5);
    EXPECT_EQ(a.GetCapacity(), 5);
    // The new slots are written before they are read; the test relies on no particular value in
    // them.
    a[3] = 4;
    a[4] = 5;
    ASSERT_TRUE(a.ResizeUnfilled(2));
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(a.GetCapacity(), 2);

    // The result points at the first added slot, and it stays usable only until the next call that
    // reallocates the array.
    int* tail = a.AppendUnfilled(3);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail, a.GetData() + 2);
    EXPECT_EQ(a.GetCapacity(), 5); // exactly the new count
    tail[0] = 7;
    tail[1] = 8;
    tail[2] = 9;
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 7, 8, 9}));

    EXPECT_EQ(a.AppendUnfilled(-1), nullptr);
    // Five elements plus INT32_MAX do not fit in an int, so the request is refused rather than
    // wrapped.
    EXPECT_EQ(a.AppendUnfilled(INT32_MAX), nullptr);
    EXPECT_FALSE(a.ResizeUnfilled(-1));
    FailingRealloc::fail = true;
    EXPECT_EQ(a.AppendUnfilled(1), nullptr);
    EXPECT_FALSE(a.ResizeUnfilled(9));
    FailingRealloc::fail = false;
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 7, 8, 9}));

    FbxDynArray<int> empty;
    EXPECT_EQ(empty.AppendUnfilled(0), nullptr); // no storage to point into
    EXPECT_TRUE(empty.ResizeUnfilled(0));
    EXPECT_TRUE(a.ResizeUnfilled(0));
    EXPECT_EQ(a.GetData(), nullptr);
}
