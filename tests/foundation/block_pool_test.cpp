/*
 * Runs a block pool on a heap that counts its calls, so that lost, doubled or shared blocks show
 * up as numbers. The fixture points the library's memory handlers at that heap before a test body
 * and restores the defaults afterwards. Pools are local to the test bodies, so their destructors
 * still free through the counting heap. The tests take blocks, give them back and compare free
 * counts, addresses and the balance of allocations and frees.
 */
#include "foundation/block_pool.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Counts allocations and frees; fails every allocation after `budget` of them.
struct CountingHeap {
    static inline std::atomic<int> allocs{0};
    static inline std::atomic<int> frees{0};
    static inline std::atomic<int> budget{1 << 30};
    static void* Malloc(size_t n)
    {
        // fetch_sub returns the value before the subtraction, so a budget of 3 lets requests
        // through at 3, 2 and 1 and refuses the fourth, which sees 0. Refused calls keep lowering
        // the counter.
        if (budget.fetch_sub(1) <= 0)
            return nullptr;
        ++allocs;
        return std::malloc(n);
    }
    static void* Realloc(void* p, size_t n)
    {
        if (budget.fetch_sub(1) <= 0)
            return nullptr;
        // Resizing a live block leaves one live block, so only a null pointer counts as a new
        // allocation; otherwise allocs and frees could not balance.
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

class BlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters are static and outlive a test, so each test has to start them afresh.
        CountingHeap::allocs = 0;
        CountingHeap::frees = 0;
        CountingHeap::budget = 1 << 30;
        FbxSetMallocHandler(&CountingHeap::Malloc);
        FbxSetReallocHandler(&CountingHeap::Realloc);
        FbxSetFreeHandler(&CountingHeap::Free);
    }
    void TearDown() override
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
};

TEST_F(BlockPoolTest, FixedPoolHandsOutPooledThenFreshBlocks)
{
    for (bool concurrent : {false, true}) {
        SCOPED_TRACE(concurrent);
        BlockPool pool;
        ASSERT_TRUE(pool.Init(16, 3, false, concurrent));
        EXPECT_EQ(pool.GetFreeCount(), 3);

        std::set<void*> pooled;
        std::vector<void*> taken;
        for (int i = 0; i < 3; ++i) {
            taken.push_back(pool.Allocate());
            ASSERT_NE(taken.back(), nullptr);
            pooled.insert(taken.back());
        }
        EXPECT_EQ(pooled.size(), 3u);
        EXPECT_EQ(pool.GetFreeCount(), 0);
        // The free count stays at 0 here instead of dropping to -1: the four releases below bring
        // it to exactly 4.
        void* fresh = pool.Allocate();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(pooled.count(fresh), 0u);
        taken.push_back(fresh);
        for (void* p : taken) {
            std::memset(p, 0xAB, 16);
            pool.Release(p);
        }
        EXPECT_EQ(pool.GetFreeCount(), 4);

        // Pop takes a block without counting it.
        void* popped = pool.Pop();
        EXPECT_NE(popped, nullptr);
        EXPECT_EQ(pool.GetFreeCount(), 4);
        pool.Release(popped);
        EXPECT_EQ(pool.GetFreeCount(), 5);
    }
    // Every block and list went back to the heap.
    EXPECT_EQ(CountingHeap::allocs.load(), CountingHeap::frees.load());
}

TEST_F(BlockPoolTest, EmptyFixedPoolRefusesUntilABlockIsReleased)
{
    for (bool concurrent : {false, true}) {
        SCOPED_TRACE(concurrent);
        BlockPool pool;
        // Zero preallocated blocks without growth makes the pool refuse; the pool in the test
        // above, also without growth but started with 3 blocks, does hand out a fourth.
        ASSERT_TRUE(pool.Init(16, 0, false, concurrent));
        EXPECT_EQ(pool.Allocate(), nullptr);
        // The pool accepts a block it did not allocate and later frees it. That is why the block
        // is released once more below: kept out, it would leave allocs one above frees.
        void* outside = FbxMemAlloc(16);
        pool.Release(outside);
        EXPECT_EQ(pool.Allocate(), outside);
        EXPECT_EQ(pool.Allocate(), nullptr);
        pool.Release(outside);

        BlockPool growing;
        ASSERT_TRUE(growing.Init(16, 0, true, concurrent));
        void* p = growing.Allocate();
        EXPECT_NE(p, nullptr);
        growing.Release(p);
    }
    EXPECT_EQ(CountingHeap::allocs.load(), CountingHeap::frees.load());
}

TEST_F(BlockPoolTest, FreeAllInitAgainAndShortMemory)
{
    BlockPool pool;
    ASSERT_TRUE(pool.Init(32, 5, true, false));
    pool.FreeAll();
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(pool.Pop(), nullptr);
    // Only the list and its array are still held.
    EXPECT_EQ(CountingHeap::allocs.load() - CountingHeap::frees.load(), 2);

    // Initialising again releases what the pool held; preallocation stops at the first failure
    // (the locked stack takes one allocation, then two blocks fit the budget).
    ASSERT_TRUE(pool.Init(32, 2, true, false));
    EXPECT_EQ(pool.GetFreeCount(), 2);
    CountingHeap::budget = 3;
    ASSERT_TRUE(pool.Init(32, 10, false, true));
    EXPECT_EQ(pool.GetFreeCount(), 2);

    // Now even the first request fails, so Init returns false. The pool must still answer Allocate
    // with null and accept Destroy.
    CountingHeap::budget = 0;
    EXPECT_FALSE(pool.Init(32, 1, false, false));
    EXPECT_EQ(pool.Allocate(), nullptr);
    CountingHeap::budget = 1 << 30;
    pool.Destroy();
    EXPECT_EQ(CountingHeap::allocs.load(), CountingHeap::frees.load());
}

TEST_F(BlockPoolTest, TinyBlocksInAConcurrentPoolHoldTheLink)
{
    // The free list writes a pointer into every listed block; ASan guards the bounds.
    BlockPool pool;
    // One byte is less than a pointer, so the blocks must be larger than asked for the link to
    // fit.
    ASSERT_TRUE(pool.Init(1, 4, false, true));
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.GetFreeCount(), 4);
}

TEST_F(BlockPoolTest, ConcurrentUseNeverSharesABlock)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    BlockPool pool;
    ASSERT_TRUE(pool.Init(sizeof(int64_t) * 2, 8, true, true));
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int64_t*> held;
            for (int r = 0; r < kRounds; ++r) {
                auto* p = static_cast<int64_t*>(pool.Allocate());
                if (!p)
                    continue;
                p[0] = t;
                p[1] = r;
                held.push_back(p);
                // Holding three blocks at once gives other threads time to overwrite the tag if a
                // block was handed out twice. Four threads can hold 12 blocks, more than the 8
                // preallocated, so growth is exercised too.
                if (held.size() >= 3) {
                    for (int64_t* h : held)
                        if (h[0] != t)
                            ++clashes;
                    for (int64_t* h : held)
                        pool.Release(h);
                    held.clear();
                }
            }
            // 4000 rounds are 1333 groups of three and one block over, which is returned here.
            for (int64_t* h : held)
                pool.Release(h);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(clashes.load(), 0);
    // Every block handed out came back, once: the count equals the distinct blocks listed.
    int64_t count = pool.GetFreeCount();
    std::vector<void*> all;
    while (void* p = pool.Pop())
        all.push_back(p);
    EXPECT_EQ(static_cast<int64_t>(all.size()), count);
    // A block listed twice would appear twice in the vector but once in the set.
    EXPECT_EQ(std::set<void*>(all.begin(), all.end()).size(), all.size());
    for (void* p : all)
        pool.Release(p);
}

} // namespace
