/*
 * Tests an ordered map kept as a red-black tree, along with the sets and typed maps that share its
 * interface. Counting takes over the global malloc, realloc and free slots, so a test can balance
 * allocations against frees or make a chosen allocation fail; the fixture installs it and restores
 * the defaults. BlackHeight checks the tree's structure, and ExpectValid adds the count and both
 * walking directions, compared with a std::set. Allocations and frees balance only once the
 * containers and texts made under these handlers have been cleared or destroyed.
 */
#include "foundation/ordered_map.h"

#include "foundation/memory.h"
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using IntMap = FbxOrderedMap<int, int>;

struct Counting {
    static inline int allocs = 0;
    static inline int frees = 0;
    static inline bool fail = false;
    static inline int failAt = -1; // the allocation number (from 0) that fails, when not -1
    static void* Malloc(size_t n)
    {
        // Failed calls are not counted. With failAt at 1 the first allocation succeeds and raises
        // the count to 1, then further ones fail until failAt is reset.
        if (fail || (failAt >= 0 && allocs == failAt))
            return nullptr;
        ++allocs;
        return std::malloc(n);
    }
    static void* Realloc(void* p, size_t n)
    {
        if (fail)
            return nullptr;
        // Only a realloc from null makes a new block; resizing one leaves the number of live
        // blocks unchanged.
        if (!p)
            ++allocs;
        return std::realloc(p, n);
    }
    static void Free(void* p)
    {
        if (p)
            ++frees;
        std::free(p);
    }
};

class OrderedMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Counting::allocs = Counting::frees = 0;
        Counting::fail = false;
        Counting::failAt = -1;
        // The three slots change together, so that a block is resized and released by the same
        // family of functions that made it.
        FbxSetMallocHandler(&Counting::Malloc);
        FbxSetReallocHandler(&Counting::Realloc);
        FbxSetFreeHandler(&Counting::Free);
    }
    void TearDown() override
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
};

// The colour sits in the low two bits, 0 for red and 1 for black; the bits above are ignored. A
// null child counts as black.
bool Red(const FbxOrderedNodeBase* n) { return n && (n->colour & 3) == 0; }

// Black height of the subtree, or -1 when a rule is broken in it.
int BlackHeight(const IntMap::Node* n, const FbxOrderedNodeBase* parent, int& visited)
{
    // An empty subtree counts as one black leaf.
    if (!n)
        return 1;
    ++visited;
    // Checks the link back to the parent, which walking and unlinking rely on, and that the colour
    // bits hold 0 or 1.
    if (n->parent != parent || (n->colour & 3) > 1)
        return -1;
    // A red node may not have a red child.
    if (Red(n) && (Red(n->left) || Red(n->right)))
        return -1;
    auto l = static_cast<const IntMap::Node*>(n->left);
    auto r = static_cast<const IntMap::Node*>(n->right);
    // Compares with the direct children only; the order of the whole tree is checked by the walks
    // in ExpectValid.
    if ((l && !(l->pair.key < n->pair.key)) || (r && !(n->pair.key < r->pair.key)))
        return -1;
    int hl = BlackHeight(l, n, visited);
    int hr = BlackHeight(r, n, visited);
    if (hl < 0 || hr < 0 || hl != hr)
        return -1;
    // Red nodes add nothing: a black root with two red leaves gets 1 from each side and returns 2.
    return hl + (Red(n) ? 0 : 1);
}

// A failed ASSERT leaves only this function, so a caller that must stop as well wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void ExpectValid(const IntMap& m, const std::set<int>& expected)
{
    ASSERT_EQ(m.GetCount(), static_cast<int>(expected.size()));
    if (expected.empty()) {
        ASSERT_EQ(m.GetRoot(), nullptr);
        return;
    }
    ASSERT_FALSE(Red(m.GetRoot()));
    int visited = 0;
    ASSERT_GT(BlackHeight(m.GetRoot(), nullptr, visited), 0);
    // Nodes reached from the root must match the stored count, so a lost or doubly linked node
    // shows up.
    ASSERT_EQ(visited, m.GetCount());
    std::vector<int> keys;
    for (auto& p : m)
        keys.push_back(p.key);
    ASSERT_EQ(keys, std::vector<int>(expected.begin(), expected.end()));
    std::vector<int> back;
    // The backward walk follows the links the other way, so Last and Prev are tested as well as
    // the forward iteration.
    for (IntMap::Node* n = m.Last(); n; n = IntMap::Prev(n))
        back.push_back(n->pair.key);
    ASSERT_EQ(back, std::vector<int>(expected.rbegin(), expected.rend()));
}

// Seeded inserts and removals (by key and by node) with every rule checked after each step.
// Each node's colour word carries owner bits that no operation may change.
TEST_F(OrderedMapTest, RandomInsertRemoveKeepsTheRules)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        IntMap m;
        std::set<int> ref;
        for (int step = 0; step < 4000; ++step) {
            int key = static_cast<int>(rng() % 300);
            // Values 0 to 2 insert, 3 removes by key and 4 removes by node if the key is found.
            // With only 300 keys, duplicates and successful removals are frequent.
            int op = static_cast<int>(rng() % 5);
            if (op < 3) {
                auto [node, inserted] = m.Insert(key, key * 2);
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(inserted, ref.insert(key).second);
                // The key goes above the low 8 bits, clear of the colour. Inserting a key again
                // ORs in the same value and changes nothing.
                node->colour |= static_cast<uint32_t>(key) << 8;
            } else if (op == 3) {
                EXPECT_EQ(m.Remove(key), ref.erase(key) == 1);
            } else if (IntMap::Node* n = m.Find(key)) {
                m.RemoveNode(n);
                ref.erase(key);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectValid(m, ref)) << "seed " << seed << " step " << step;
        }
        for (auto& p : m) {
            IntMap::Node* n = m.Find(p.key);
            EXPECT_EQ(n->colour >> 8, static_cast<uint32_t>(p.key));
            EXPECT_EQ(n->pair.value, p.key * 2);
        }
        // The map is still in scope, so it must be cleared before the counts can agree.
        m.Clear();
        EXPECT_EQ(Counting::allocs, Counting::frees);
    }
}

TEST_F(OrderedMapTest, DuplicateKeepsFirstValue)
{
    IntMap m;
    auto first = m.Insert(4, 40);
    // The pair is rejected: its 99 is dropped and the result points to the node already there.
    auto second = m.InsertPair({4, 99});
    EXPECT_TRUE(first.inserted);
    EXPECT_FALSE(second.inserted);
    EXPECT_EQ(second.node, first.node);
    EXPECT_EQ(first.node->pair.value, 40);
    EXPECT_EQ(m.GetCount(), 1);
}

TEST_F(OrderedMapTest, RemovingTheRootOfThreeNodes)
{
    IntMap m;
    // With 2 inserted first, 1 and 3 become its children, so the removal meets a node that has
    // both.
    for (int k : {2, 1, 3})
        m.Insert(k);
    ASSERT_EQ(m.GetRoot()->pair.key, 2);
    EXPECT_TRUE(m.Remove(2));
    EXPECT_FALSE(m.Remove(2));
    ExpectValid(m, {1, 3});
}

TEST_F(OrderedMapTest, UnlinkKeepsTheNodeForTheCaller)
{
    IntMap m;
    for (int k : {5, 1, 9, 7})
        m.Insert(k);
    IntMap::Node* n = m.Find(5);
    // Unlink detaches the node and clears its three links but frees nothing; the caller then owns
    // it and has to pass it to FreeNode.
    m.Unlink(n);
    EXPECT_EQ(n->parent, nullptr);
    EXPECT_EQ(n->left, nullptr);
    EXPECT_EQ(n->right, nullptr);
    ExpectValid(m, {1, 7, 9});
    EXPECT_EQ(Counting::frees, 0);
    IntMap::FreeNode(n);
}

TEST_F(OrderedMapTest, ClearFreesEveryNodeOnce)
{
    IntMap m;
    m.Insert(1);
    m.Clear();
    EXPECT_EQ(Counting::frees, 1);
    EXPECT_EQ(m.GetRoot(), nullptr);
    EXPECT_EQ(m.GetCount(), 0);
    m.Clear();
    EXPECT_EQ(Counting::frees, 1);

    // Without memory for the node, Insert returns a null node and leaves the map empty.
    Counting::fail = true;
    auto r = m.Insert(3);
    EXPECT_EQ(r.node, nullptr);
    EXPECT_FALSE(r.inserted);
    EXPECT_EQ(m.GetCount(), 0);
}

TEST_F(OrderedMapTest, PointerKeysOrderByAddress)
{
    int cells[4];
    PointerSet set;
    // Index 2 comes twice, so five inserts leave four keys.
    for (int i : {3, 0, 2, 1, 2})
        set.InsertKey(&cells[i]);
    EXPECT_EQ(set.GetCount(), 4);
    const void* expected = &cells[0];
    for (auto& p : set) {
        EXPECT_EQ(p.key, expected);
        expected = static_cast<const int*>(expected) + 1;
    }
    ObjectMap objects;
    objects.Insert(&cells[1], &cells[2]);
    ASSERT_NE(objects.Find(&cells[1]), nullptr);
    EXPECT_EQ(objects.Find(&cells[1])->pair.value, &cells[2]);
    EXPECT_EQ(objects.Find(&cells[3]), nullptr);
}

// A text key whose copy cannot get its memory is not filed under the empty text.
TEST_F(OrderedMapTest, FailedTextKeyCopyFailsTheInsert)
{
    FbxTextIntMap m;
    m.Insert(FbxText("b"), 1);
    FbxText key("a key long enough to need its own block");
    // Reset after the key has taken its own block, so the numbering for failAt starts with the
    // insert.
    Counting::allocs = Counting::frees = 0;
    Counting::failAt = 1; // the node comes first, then its copy of the key
    auto r = m.Insert(key, 2);
    Counting::failAt = -1;
    EXPECT_EQ(r.node, nullptr);
    EXPECT_FALSE(r.inserted);
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_EQ(m.Find(""), nullptr);
    EXPECT_EQ(Counting::frees, Counting::allocs); // the node went back
    // The failed attempt left the map usable, and the same key now goes in as new.
    auto again = m.Insert(key, 2);
    EXPECT_TRUE(again.inserted);
    ASSERT_NE(m.Find(key), nullptr);
    EXPECT_EQ(m.GetCount(), 2);
}

// Text keys are owned by their nodes and ordered by unsigned bytes.
TEST_F(OrderedMapTest, TextKeysOwnedAndByteOrdered)
{
    int a = 0, b = 0;
    {
        FbxTextPtrMap m;
        FbxText key("Mesh");
        auto first = m.Insert(key, &a);
        key = "changed"; // the node holds its own copy
        auto again = m.Insert(FbxText("Mesh"), &b);
        EXPECT_TRUE(first.inserted);
        EXPECT_FALSE(again.inserted);
        EXPECT_EQ(again.node->pair.value, &a);
        for (const char* k : {"a", "\xC3\xA9", "z", "Z"})
            m.Insert(FbxText(k), nullptr);
        std::vector<std::string> order;
        for (auto& p : m)
            order.push_back(p.key.CStr());
        // Bytes compare as M 77, Z 90, a 97, z 122 and 0xC3 195. As signed characters the last
        // would be negative and come first.
        EXPECT_EQ(order, (std::vector<std::string>{"Mesh", "Z", "a", "z", "\xC3\xA9"}));
        EXPECT_NE(m.Find("Mesh"), nullptr); // look-up by plain string
        EXPECT_EQ(m.Find("mesh"), nullptr);
        // A writable array must reach the plain string look-up too.
        char name[] = "Z";
        EXPECT_NE(m.Find(name), nullptr);
        EXPECT_NE(m.Find(FbxText("a")), nullptr);
        EXPECT_TRUE(m.Remove("z"));
        EXPECT_EQ(m.GetCount(), 4);

        StringMap names;
        names.InsertKey(FbxText("b"));
        names.InsertKey(FbxText("b"));
        EXPECT_EQ(names.GetCount(), 1);
        TextValueMap values;
        values.Insert(-5, FbxText("minus five"));
        values.Insert(3, FbxText("three"));
        // Integer keys compare as signed numbers, so -5 comes before 3.
        EXPECT_STREQ(values.First()->pair.value.CStr(), "minus five");
        FbxTextIntMap ids;
        ids.Insert(FbxText("x"), 7);
        FbxTextKeyMap<uint64_t> wide;
        wide.Insert(FbxText("x"), UINT64_MAX);
        // The largest 64-bit value comes back whole, so values are not narrowed on the way.
        EXPECT_EQ(wide.Find("x")->pair.value, UINT64_MAX);
    }
    // Every node and every text block made above has been given back.
    EXPECT_EQ(Counting::allocs, Counting::frees);
}

} // namespace
