/*
 * Exercises the pointer-keyed and name-keyed sorted maps: order of the pairs, growth by blocks,
 * case rules and ownership of names. The fixture sends the library's allocations through Counting,
 * whose static records show how often and how large the requests were. Setting its fail flag makes
 * allocations return null, which is how the tests reach the failure paths; the flag is lowered
 * again before the map is used further. Teardown puts the default handlers back.
 */
#include "foundation/sorted_map.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Counting {
    static inline std::vector<size_t> reallocs;
    static inline int frees = 0;
    static inline bool fail = false;
    static void* Realloc(void* p, size_t n)
    {
        // A refused request is not logged, so reallocs lists just the sizes passed on to
        // std::realloc.
        if (fail)
            return nullptr;
        reallocs.push_back(n);
        return std::realloc(p, n);
    }
    static void* Malloc(size_t n) { return fail ? nullptr : std::malloc(n); }
    static void Free(void* p)
    {
        // Freeing null releases nothing; leaving it out keeps the count equal to the blocks given
        // back, which the ownership test compares exactly.
        if (p)
            ++frees;
        std::free(p);
    }
};

class SortedMapTest : public ::testing::Test {
protected:
    // The counters are static and outlive a test, so what the previous one left must be cleared
    // first.
    void SetUp() override
    {
        Counting::reallocs.clear();
        Counting::frees = 0;
        Counting::fail = false;
        FbxSetReallocHandler(&Counting::Realloc);
        FbxSetMallocHandler(&Counting::Malloc);
        FbxSetFreeHandler(&Counting::Free);
    }
    void TearDown() override
    {
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
};

// Keys and values are integers carried in pointers; the tests compare them and never follow them.
const void* K(intptr_t v) { return FbxSortedPtrMap::IntKey(v); }
void* V(intptr_t v) { return reinterpret_cast<void*>(v); }

// Reads the keys in index order through GetAt's out-parameter, so comparing with an ascending list
// checks the sorting as well as the content.
std::vector<intptr_t> Keys(FbxSortedPtrMap& m)
{
    std::vector<intptr_t> out;
    for (int i = 0; i < m.GetCount(); ++i) {
        const void* k = nullptr;
        m.GetAt(i, &k);
        out.push_back(reinterpret_cast<intptr_t>(k));
    }
    return out;
}

TEST_F(SortedMapTest, BinaryInsertionAndTheDirtyFlag)
{
    FbxSortedPtrMap m(20);
    // Each row: key inserted, dirty flag afterwards. Only an append to a non-empty map sets it.
    struct Step {
        intptr_t key;
        bool dirty;
    } steps[] = {{3, false}, {1, false}, {2, false}, {4, true}};
    // 3 goes into the empty map, 1 in front of it and 2 between them; 4 lands behind 3 and is the
    // append that sets the flag.
    for (const Step& s : steps) {
        EXPECT_TRUE(m.Insert(K(s.key), V(s.key * 10)));
        EXPECT_EQ(m.IsDirty(), s.dirty) << "after " << s.key;
    }
    // Pairs are already in order; a look-up sorts (a no-op) and clears the flag.
    int index = -7;
    // index starts at -7, so both the 3 and the later -1 must have been written by Find.
    EXPECT_EQ(m.Find(K(4), &index), V(40));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(m.IsDirty());
    EXPECT_EQ(Keys(m), (std::vector<intptr_t>{1, 2, 3, 4}));
    EXPECT_EQ(m.Find(K(9), &index), nullptr);
    EXPECT_EQ(index, -1);

    // Out-of-range access returns null and must leave the key argument alone, hence the preset 77.
    const void* untouched = K(77);
    EXPECT_EQ(m.GetAt(-1, &untouched), nullptr);
    EXPECT_EQ(m.GetAt(m.GetCount(), &untouched), nullptr);
    EXPECT_EQ(untouched, K(77));
    // The look-ups above have cleared the dirty flag, so the pairs are in order when FindNoSort
    // skips sorting.
    ASSERT_NE(m.FindNoSort(K(2)), nullptr);
    EXPECT_EQ(m.FindNoSort(K(2))->value, V(20));
}

TEST_F(SortedMapTest, GrowthByBlocks)
{
    FbxSortedPtrMap m(20);
    for (intptr_t k = 1; k <= 21; ++k)
        ASSERT_TRUE(m.Insert(K(k), V(k)));
    // Keys 1 to 20 fill the first block and the 21st forces a second. Each request is for the
    // whole array, 20 and then 40 pairs.
    EXPECT_EQ(m.GetBlockCount(), 2);
    EXPECT_EQ(m.GetCapacity(), 40);
    ASSERT_EQ(Counting::reallocs.size(), 2u);
    EXPECT_EQ(Counting::reallocs[0], 20 * sizeof(FbxSortedPtrMap::Pair));
    EXPECT_EQ(Counting::reallocs[1], 40 * sizeof(FbxSortedPtrMap::Pair));

    FbxSortedPtrMap small(0); // below 2 becomes 1
    EXPECT_EQ(small.GetBlockSize(), 1);

    // A growth that fails changes nothing.
    FbxSortedPtrMap full(2);
    full.Insert(K(1), V(1));
    full.Insert(K(2), V(2));
    // Two inserts have filled the single block of 2, so the third needs a new allocation and meets
    // the refusal.
    Counting::fail = true;
    EXPECT_FALSE(full.Insert(K(3), V(3)));
    Counting::fail = false;
    EXPECT_EQ(Keys(full), (std::vector<intptr_t>{1, 2}));
}

TEST_F(SortedMapTest, PointerMapEditing)
{
    FbxSortedPtrMap m(20);
    for (intptr_t k : {5, 1, 4, 2, 3})
        m.Insert(K(k), V(k % 2 ? 100 : 200)); // odd keys share value 100
    // SetValue changes an existing key only: 9 is reported as absent and is not inserted, as the
    // key list below confirms.
    EXPECT_TRUE(m.SetValue(K(2), V(7)));
    EXPECT_FALSE(m.SetValue(K(9), V(7)));
    // One call removes all pairs with the value, here keys 1, 3 and 5, so the second call finds
    // none.
    EXPECT_TRUE(m.RemoveValue(V(100)));
    EXPECT_FALSE(m.RemoveValue(V(100)));
    EXPECT_EQ(Keys(m), (std::vector<intptr_t>{2, 4}));
    EXPECT_TRUE(m.Remove(K(4)));
    EXPECT_FALSE(m.Remove(K(4)));
    // Only key 2 is left, so index 1 is already one past the end.
    EXPECT_FALSE(m.RemoveAt(1));
    EXPECT_FALSE(m.RemoveAt(-1));

    FbxSortedPtrMap s(20);
    s.Insert(K(1), V(30));
    s.Insert(K(2), V(10));
    s.Insert(K(3), V(20));
    // The pairs (1,30), (2,10), (3,20) become (10,2), (20,3), (30,1): the swap has to sort again
    // by the new keys.
    s.SwapKeysAndValues();
    EXPECT_FALSE(s.IsDirty());
    EXPECT_EQ(Keys(s), (std::vector<intptr_t>{10, 20, 30}));
    EXPECT_EQ(s.Find(K(10)), V(2));

    FbxSortedPtrMap copy(s);
    EXPECT_EQ(Keys(copy), Keys(s));
    // Self-assignment must not release the pairs before they have been copied.
    copy = copy;
    EXPECT_EQ(copy.GetCount(), 3);
    m = s;
    EXPECT_EQ(m.GetCapacity(), s.GetCapacity());
    EXPECT_EQ(m.Find(K(30)), V(1));
    Counting::fail = true;
    m = s; // the copy cannot be allocated: left empty
    Counting::fail = false;
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.Find(K(30)), nullptr);
}

TEST_F(SortedMapTest, NameCaseRules)
{
    FbxSortedNameMap insensitive(20);
    FbxSortedNameMap sensitive(20);
    sensitive.SetCaseSensitive(true);
    // Without case the names sort as Alpha, b_, ROOT; with it as Alpha, ROOT, b_, because
    // upper-case letters have the smaller codes.
    for (FbxSortedNameMap* m : {&insensitive, &sensitive}) {
        m->Insert("ROOT", V(1));
        m->Insert("b_", V(2));
        m->Insert("Alpha", V(3));
    }
    EXPECT_EQ(insensitive.Find("root"), V(1));
    EXPECT_EQ(sensitive.Find("root"), nullptr);
    EXPECT_EQ(sensitive.Find("ROOT"), V(1));
    const char* name = nullptr;
    insensitive.GetAt(0, &name);
    EXPECT_STREQ(name, "Alpha");
    sensitive.GetAt(0, &name);
    EXPECT_STREQ(name, "Alpha"); // 'A' < 'R' < 'b'
    sensitive.GetAt(2, &name);
    EXPECT_STREQ(name, "b_");
    EXPECT_FALSE(insensitive.IsDirty()); // name inserts never mark the map

    // Switching the rule on a filled map re-sorts before the next look-up.
    insensitive.SetCaseSensitive(true);
    // b_ has moved from index 1 to 2. Over the old order, a binary search by the new rule would
    // look for ROOT in front of b_ and miss it.
    insensitive.GetAt(2, &name);
    EXPECT_STREQ(name, "b_");
    EXPECT_EQ(insensitive.Find("ROOT"), V(1));
}

TEST_F(SortedMapTest, NameMapOwnsItsNames)
{
    char source[] = "Node";
    {
        FbxSortedNameMap m(20);
        ASSERT_TRUE(m.Insert(source, V(1)));
        source[0] = 'X'; // the map holds its own copy
        ASSERT_TRUE(m.Insert("other", V(2)));
        ASSERT_TRUE(m.Insert("node", V(3))); // equal names are kept
        EXPECT_EQ(m.GetCount(), 3);
        // Node and node are equal here and either may be found, so only a non-null value is asked
        // for.
        EXPECT_NE(m.Find("NODE"), nullptr);

        // Removing an entry gives back one block, the map's copy of the name; the pair array
        // stays.
        int before = Counting::frees;
        EXPECT_TRUE(m.Remove("Other"));
        EXPECT_EQ(Counting::frees, before + 1);
        EXPECT_FALSE(m.Remove("other"));

        int index = -1;
        m.Find("node", &index);
        ASSERT_GE(index, 0);
        // The slot points into the map, so a write through it must show up in GetAt.
        void** slot = m.ValueRefAt(index);
        ASSERT_NE(slot, nullptr);
        *slot = V(9);
        EXPECT_EQ(m.GetAt(index), V(9));
        EXPECT_EQ(m.ValueRefAt(m.GetCount()), nullptr);
        EXPECT_FALSE(m.RemoveAt(-1));
        EXPECT_TRUE(m.RemoveAt(0));
        EXPECT_EQ(m.GetCount(), 1);

        before = Counting::frees;
        m.Clear();
        EXPECT_EQ(Counting::frees, before + 2); // the last name and the pairs
        EXPECT_EQ(m.GetCount(), 0);
        EXPECT_EQ(m.GetBlockCount(), 0);

        // Clear has given back the pair array, so this insert has to allocate and must leave the
        // map empty when refused.
        Counting::fail = true;
        EXPECT_FALSE(m.Insert("x", V(1)));
        Counting::fail = false;
        EXPECT_EQ(m.GetCount(), 0);
    }
}

TEST_F(SortedMapTest, CaseInsensitiveCompareIsAsciiOnly)
{
    struct Row {
        // Folding goes to lower case: the underscore, 0x5F, sorts before a, 0x61, but would sort
        // after A, 0x41. The last row holds non-ASCII bytes that differ in case only; they stay
        // unfolded and compare as A9 against 89.
        const char* a;
        const char* b;
        int sign;
    } rows[] = {
        {"abc", "ABC", 0}, {"a", "B", -1}, {"_", "a", -1}, {"Z", "a", 1}, {"ab", "a", 1}, {"\xC3\xA9", "\xC3\x89", 1},
    };
    for (const Row& r : rows) {
        int c = CompareNamesNoCase(r.a, r.b);
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.a << " / " << r.b;
    }
    EXPECT_EQ(CompareNamesCase("Z", "a"), -1);
    // Bytes compare as unsigned: E9 is 233 and follows z, while as a signed char it would be
    // negative and come first.
    EXPECT_EQ(CompareNamesCase("\xE9", "z"), 1);
}

} // namespace
