/*
 * Checks a list whose nodes sit inside the objects they link, each node pointing back to its
 * owner. Handler destructors append their id to one shared static vector, so the tests can see
 * which owners were destroyed and in what order. The fixture clears that vector before each test.
 */
#include "foundation/intrusive_list.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

struct Handler {
    static inline std::vector<int> destroyed;
    explicit Handler(int i) : id(i), node(this) {}
    virtual ~Handler() { destroyed.push_back(id); }
    int id;
    IntrusiveListNode<Handler> node;
};

// Builds a Handler that a list may destroy: raw memory from FbxMemAlloc plus placement new. The
// Handlers on the stack are never linked when a destroying call runs.
Handler* NewHandler(int id)
{
    void* mem = FbxMemAlloc(sizeof(Handler));
    return ::new (mem) Handler(id);
}

std::vector<int> Ids(const IntrusiveList<Handler>& list)
{
    std::vector<int> ids;
    for (auto* n = list.First(); n; n = list.Next(n))
        ids.push_back(n->owner->id);
    return ids;
}

class IntrusiveListTest : public ::testing::Test {
protected:
    void SetUp() override { Handler::destroyed.clear(); }
};

TEST_F(IntrusiveListTest, LinkOrderAndDestruction)
{
    IntrusiveList<Handler> list;
    EXPECT_TRUE(list.IsEmpty());
    Handler* h[4];
    for (int i = 0; i < 4; ++i) {
        h[i] = NewHandler(i);
        list.PushBack(&h[i]->node);
    }
    list.PushFront(&h[3]->node); // moving a linked node
    EXPECT_EQ(Ids(list), (std::vector<int>{3, 0, 1, 2}));

    // Not in the list, so DestroyOwner refuses it and runs no destructor.
    Handler stranger(9);
    EXPECT_FALSE(list.DestroyOwner(&stranger));
    EXPECT_TRUE(Handler::destroyed.empty());
    EXPECT_TRUE(list.DestroyOwner(h[1]));
    EXPECT_EQ(Handler::destroyed, (std::vector<int>{1}));
    EXPECT_EQ(Ids(list), (std::vector<int>{3, 0, 2}));

    list.DestroyAll();
    // DestroyAll goes from front to back: 3, 0, 2 follow the 1 destroyed earlier.
    EXPECT_EQ(Handler::destroyed, (std::vector<int>{1, 3, 0, 2}));
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(IntrusiveListTest, UnlinkAllLeavesOwnersAndAReusableHead)
{
    IntrusiveList<Handler> list;
    Handler a(1), b(2);
    list.PushBack(&a.node);
    list.PushBack(&b.node);
    list.UnlinkAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(a.node.IsLinked());
    EXPECT_FALSE(b.node.IsLinked());
    EXPECT_TRUE(Handler::destroyed.empty());
    list.PushBack(&b.node);
    EXPECT_EQ(list.GetCount(), 1);
    {
        Handler c(3);
        list.PushBack(&c.node);
        EXPECT_EQ(list.GetCount(), 2);
    } // a destroyed owner leaves the list on its own
    EXPECT_EQ(Ids(list), (std::vector<int>{2}));
}

} // namespace
