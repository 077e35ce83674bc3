/*
 * Tests a red-black tree that handles keys and values through untyped pointers and a traits table,
 * here set up for int keys and int values. ExpectValid is the common check: it compares the
 * colours, links, count and both walking directions with a reference multiset. The fixture routes
 * the library's memory handlers through Counting, so tests can count node allocations or make them
 * fail. Trees are locals of the test bodies and are therefore destroyed before TearDown puts the
 * default handlers back.
 */
#include "foundation/traits_tree.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

using IntTraits = TraitsTreeTypedTraits<int, int>;
// The tree learns how to compare, copy and place its int data only from this table, which is why
// the calls below pass addresses of keys and values.
const TraitsTreeTraits* const kInt = &IntTraits::kTraits;

int KeyOf(TraitsTreeNode* n) { return IntTraits::NodeKey(n); }
int& ValueOf(TraitsTreeNode* n) { return IntTraits::NodeValue(n); }

// Counts the blocks handed out and returned through the library's handlers; can refuse.
struct Counting {
    static inline int allocs = 0;
    static inline int frees = 0;
    static inline bool fail = false;
    static void* Malloc(size_t n)
    {
        if (fail)
            return nullptr;
        ++allocs;
        return std::malloc(n);
    }
    static void Free(void* p)
    {
        // Null is not counted, so frees can be compared directly with allocs.
        if (p)
            ++frees;
        std::free(p);
    }
};

class TraitsTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared here because the state outlives each test, and one test ends with fail still
        // set.
        Counting::allocs = Counting::frees = 0;
        Counting::fail = false;
        FbxSetMallocHandler(&Counting::Malloc);
        FbxSetFreeHandler(&Counting::Free);
    }
    void TearDown() override
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
};

// Black height of a subtree, or -1 when a rule is broken below it.
int CheckSubtree(TraitsTreeNode* n, TraitsTreeNode* parent, int& visited)
{
    if (!n)
        return 1;
    ++visited;
    if (n->parent != parent)
        return -1;
    // A red node may not have a red child.
    if (n->colour == 1 && ((n->left && n->left->colour == 1) || (n->right && n->right->colour == 1)))
        return -1;
    // Equal keys are accepted on either side, since the tree may hold duplicates. This compares
    // only parent and child; the walk in ExpectValid proves the full order.
    if ((n->left && KeyOf(n) < KeyOf(n->left)) || (n->right && KeyOf(n->right) < KeyOf(n)))
        return -1;
    int l = CheckSubtree(n->left, n, visited);
    int r = CheckSubtree(n->right, n, visited);
    // Both sides must have the same number of black nodes on the way down, which is what keeps the
    // tree balanced.
    if (l < 0 || r < 0 || l != r)
        return -1;
    return l + (n->colour == 0 ? 1 : 0);
}

// Red-black rules, header links and the in-order walk against the expected keys.
void ExpectValid(TraitsTree& t, const std::multiset<int>& expected)
{
    // The header is red and the root black, so the two can be told apart by colour. The header is
    // also what End() returns and the parent of the root.
    ASSERT_EQ(t.header.colour, 1);
    ASSERT_EQ(t.count, static_cast<int>(expected.size()));
    if (expected.empty()) {
        ASSERT_EQ(t.Root(), nullptr);
        ASSERT_EQ(t.header.left, &t.header);
        ASSERT_EQ(t.header.right, &t.header);
        return;
    }
    ASSERT_EQ(t.Root()->colour, 0);
    int visited = 0;
    // Runs before the walks, so a tree with broken links stops here and is not walked.
    ASSERT_GT(CheckSubtree(t.Root(), &t.header, visited), 0);
    ASSERT_EQ(visited, t.count);
    std::vector<int> walked;
    for (TraitsTreeNode* n = t.Begin(); n != t.End(); n = t.Successor(n))
        walked.push_back(KeyOf(n));
    ASSERT_EQ(walked, std::vector<int>(expected.begin(), expected.end()));
    std::vector<int> back;
    // Stepping back from End() gives the last node, and stepping back from the first node gives
    // End() again, which ends the loop.
    for (TraitsTreeNode* n = t.Predecessor(t.End()); n != t.End(); n = t.Predecessor(n))
        back.push_back(KeyOf(n));
    ASSERT_EQ(back, std::vector<int>(expected.rbegin(), expected.rend()));
}

TEST_F(TraitsTreeTest, EmptyTreeWalksStayOnTheHeader)
{
    TraitsTree t(kInt);
    int k = 4;
    EXPECT_EQ(t.Successor(t.End()), t.End());
    EXPECT_EQ(t.Predecessor(t.End()), t.End());
    EXPECT_EQ(t.Find(&k), t.End());
    EXPECT_EQ(t.Count(&k), 0);
    EXPECT_EQ(t.EraseKey(&k), 0);
    ExpectValid(t, {});
}

TEST_F(TraitsTreeTest, UniqueAndMultipleKeys)
{
    TraitsTree t(kInt);
    int keys[] = {5, 3, 8, 3};
    TraitsTreeNode* nodes[4];
    bool inserted[4];
    for (int i = 0; i < 4; ++i) {
        int v = i * 10;
        // The fourth key repeats 3, so the call returns the node made for i = 1 and its value 30
        // is dropped.
        nodes[i] = t.InsertUnique(&keys[i], &v, &inserted[i]);
    }
    EXPECT_TRUE(inserted[0] && inserted[1] && inserted[2]);
    EXPECT_FALSE(inserted[3]);
    EXPECT_EQ(nodes[3], nodes[1]);
    EXPECT_EQ(ValueOf(nodes[1]), 10); // the existing value stays
    ExpectValid(t, {3, 5, 8});

    TraitsTree m(kInt);
    int two = 2;
    TraitsTreeNode* order[3];
    for (int i = 0; i < 3; ++i) {
        order[i] = m.InsertMulti(&two, &i);
        ASSERT_NE(order[i], m.End());
    }
    // Equal keys keep insertion order: each new node goes after its equals.
    TraitsTreeNode* n = m.Begin();
    for (int i = 0; i < 3; ++i, n = m.Successor(n)) {
        EXPECT_EQ(n, order[i]);
        EXPECT_EQ(ValueOf(n), i);
    }
    EXPECT_EQ(m.Count(&two), 3);
    TraitsTreeRange r = m.EqualRange(&two);
    EXPECT_EQ(r.first, order[0]);
    // No key is greater than 2, so the range runs up to End().
    EXPECT_EQ(r.last, m.End());
    EXPECT_EQ(m.EraseKey(&two), 3);
    ExpectValid(m, {});
}

TEST_F(TraitsTreeTest, ErasedNodesAreReusedAndFreedOnlyAtTheEnd)
{
    {
        // The inner block makes the destructor run before the last check below.
        TraitsTree t(kInt);
        for (int k : {1, 2, 3})
            t.InsertUniqueKey(&k);
        // One allocation per node; the tree itself needs none.
        EXPECT_EQ(Counting::allocs, 3);
        int one = 1, three = 3;
        TraitsTreeNode* old = t.Find(&one);
        t.EraseNode(old);
        t.EraseNode(t.Find(&three));
        EXPECT_EQ(Counting::frees, 0);
        int nine = 9;
        TraitsTreeNode* reused = t.InsertUniqueKey(&nine);
        EXPECT_EQ(reused, t.Find(&nine));
        EXPECT_EQ(Counting::allocs, 3); // taken from the spare list
        ExpectValid(t, {2, 9});
        // Two live nodes plus one spare explain the three frees counted below.
        t.Clear(); // both nodes go to the spare list with the one still waiting there
        EXPECT_EQ(Counting::frees, 0);
        t.FreeSpareNodes();
        EXPECT_EQ(Counting::frees, 3);
        // The spare list is empty now, so this takes a fourth allocation and leaves a live node
        // for the destructor.
        t.InsertUniqueKey(&one);
    }
    EXPECT_EQ(Counting::frees, Counting::allocs); // the destructor frees the rest
}

TEST_F(TraitsTreeTest, FindOrInsertDefaultsOnce)
{
    TraitsTree t(kInt);
    int k = 7;
    int* v = static_cast<int*>(t.FindOrInsert(&k));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, 0);
    *v = 42;
    // The same address means the existing value was found, not replaced by a new default.
    EXPECT_EQ(t.FindOrInsert(&k), v);
    EXPECT_EQ(t.count, 1);

    // Nothing was erased in this test, so there is no spare node to fall back on and each insert
    // has to allocate. A failed insert reports null or End() and leaves the count alone.
    Counting::fail = true;
    int absent = 8;
    EXPECT_EQ(t.FindOrInsert(&absent), nullptr);
    EXPECT_EQ(t.InsertUniqueKey(&absent), t.End());
    EXPECT_EQ(t.InsertMultiKey(&absent), t.End());
    EXPECT_EQ(t.count, 1);
}

TEST_F(TraitsTreeTest, CopyFromReplacesContents)
{
    TraitsTree src(kInt);
    for (int k : {2, 1, 2})
        src.InsertMultiKey(&k);
    TraitsTree dst(kInt);
    int seven = 7;
    dst.InsertUniqueKey(&seven);
    // The old key 7 must disappear, and the duplicate 2 must survive the copy.
    dst = src;
    ExpectValid(dst, {1, 2, 2});
    // Clearing the target before reading the source would lose everything here.
    dst = dst;
    ExpectValid(dst, {1, 2, 2});
    TraitsTree copy(src);
    ExpectValid(copy, {1, 2, 2});
}

TEST_F(TraitsTreeTest, EraseRangeAndDestroyTwice)
{
    TraitsTree t(kInt);
    std::multiset<int> ref;
    for (int k = 0; k < 20; ++k) {
        t.InsertMultiKey(&k);
        ref.insert(k);
    }
    int from = 5, to = 12;
    // The end is excluded: keys 5 to 11 go and 12 stays, leaving 13 of the 20.
    t.EraseRange(t.LowerBound(&from), t.LowerBound(&to));
    ref.erase(ref.lower_bound(from), ref.lower_bound(to));
    ExpectValid(t, ref);
    t.EraseRange(t.Begin(), t.End());
    ExpectValid(t, {});
    t.InsertMultiKey(&from);
    t.Destroy();
    // A destroyed tree is a valid empty one, with its header links reset.
    ExpectValid(t, {});
    t.Destroy(); // and the destructor runs it once more
}

// Seeded random inserts (plain and hinted, unique and multiple) and erasures against a
// reference multiset; the red-black rules are checked after every step.
TEST_F(TraitsTreeTest, RandomOperationsKeepTheRules)
{
    for (bool unique : {true, false}) {
        // Fixed seeds give the same sequence on each run, so a failing step can be reproduced.
        std::mt19937 rng(unique ? 1234 : 5678);
        TraitsTree t(kInt);
        std::multiset<int> ref;
        for (int step = 0; step < 3000; ++step) {
            // Only 200 different keys over 3000 steps, so duplicates and successful erasures are
            // frequent.
            int key = static_cast<int>(rng() % 200);
            int op = static_cast<int>(rng() % 6);
            if (op <= 1) {
                if (unique) {
                    bool inserted = false;
                    t.InsertUniqueKey(&key, &inserted);
                    bool expected = ref.count(key) == 0;
                    EXPECT_EQ(inserted, expected);
                    if (expected)
                        ref.insert(key);
                } else {
                    t.InsertMultiKey(&key);
                    ref.insert(key);
                }
            } else if (op <= 3) {
                // A hint that is right, close or far off.
                TraitsTreeNode* hint = t.End();
                int probe = static_cast<int>(rng() % 200);
                if (rng() % 2)
                    hint = t.LowerBound(&probe);
                if (unique) {
                    // A hint may only affect speed: if the key exists, its node is returned,
                    // wherever the hint pointed.
                    TraitsTreeNode* n = t.InsertUniqueHintKey(hint, &key);
                    ASSERT_NE(n, t.End());
                    EXPECT_EQ(KeyOf(n), key);
                    if (ref.count(key) == 0)
                        ref.insert(key);
                } else {
                    TraitsTreeNode* n = t.InsertMultiHintKey(hint, &key);
                    ASSERT_NE(n, t.End());
                    ref.insert(key);
                }
            } else if (op == 4) {
                TraitsTreeNode* n = t.Find(&key);
                if (n != t.End()) {
                    t.EraseNode(n);
                    // Erases through an iterator to remove a single copy; erasing by key would
                    // drop all equal ones, as the last branch does on purpose.
                    ref.erase(ref.find(key));
                }
            } else {
                EXPECT_EQ(t.EraseKey(&key), static_cast<int>(ref.erase(key)));
            }
            // A fatal failure inside ExpectValid only leaves that function, so this wrapper is
            // needed to stop the test at the first bad step.
            ASSERT_NO_FATAL_FAILURE(ExpectValid(t, ref)) << "step " << step;
        }
    }
}

} // namespace
