/*
 * Follows a worker thread from start through gate, callback and join, then checks the locks,
 * semaphore, event, stack and atomic operations that threads share. Test and worker communicate
 * through the void pointer given to Start, which leads to objects on the test's own stack, so a
 * test joins the thread or waits for its final write before it returns. Bounded polling covers
 * states that must be reached, while short sleeps cover things that must not have happened yet.
 * Out-of-memory paths are reached by swapping the allocation handler for one scope.
 */
#include "foundation/thread.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

// Spins (with sleeps) until pred holds or about five seconds passed.
template <typename Pred>
bool Eventually(Pred pred)
{
    // The limit counts rounds, not time: coarse sleep granularity can stretch 5000 one-millisecond
    // sleeps well past five seconds.
    for (int i = 0; i < 5000; ++i) {
        if (pred())
            return true;
        SleepMs(1);
    }
    // One more look after the last sleep, so a condition that came true during it still counts.
    return pred();
}

// Makes allocation through the handler fail for one scope. The destructor installs the default
// handler rather than the one found on entry, so an inner instance would end the failure early for
// an outer one.
struct FailingAlloc {
    FailingAlloc() { FbxSetMallocHandler([](size_t) -> void* { return nullptr; }); }
    ~FailingAlloc() { FbxSetMallocHandler(FbxGetDefaultMallocHandler()); }
};

// ---------------------------------------------------------------------------------------------

TEST(WorkerThreadTest, StartedSuspendedRunsOnlyAfterResume)
{
    std::atomic<int> calls{0};
    FbxWorkerThread t;
    // The lambda captures nothing so that it can convert to a plain function pointer; the counter
    // travels through the data argument. The final true holds the thread at its gate.
    ASSERT_TRUE(t.Start([](void* d) { ++*static_cast<std::atomic<int>*>(d); }, &calls, true));
    // Gives a wrongly released thread time to bump the counter. A slow machine could hide such an
    // error here but cannot make a correct thread fail.
    SleepMs(20);
    EXPECT_EQ(calls.load(), 0);
    // IsRunning has three answers in these tests: 1 for a live thread, even one still held at its
    // gate, 0 once the callback has returned but the thread is not yet closed, and 2 when there is
    // no thread.
    EXPECT_EQ(t.IsRunning(), 1);
    // A thread held at its gate would never end: Wait refuses it instead of hanging.
    EXPECT_FALSE(t.Wait());
    EXPECT_FALSE(t.Suspend());

    EXPECT_TRUE(t.Resume());
    // Wait joins the thread and also closes it, which is why the state is then 2 and the second
    // Wait has nothing left to join.
    EXPECT_TRUE(t.Wait());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(t.IsRunning(), 2);
    EXPECT_FALSE(t.Wait());
}

TEST(WorkerThreadTest, IsRunningFollowsTheCallback)
{
    FbxManualEvent go;
    FbxWorkerThread t;
    // The callback blocks on the event, so the thread is certain to be live for every check up to
    // go.Set().
    ASSERT_TRUE(t.Start([](void* d) { static_cast<FbxManualEvent*>(d)->Wait(); }, &go));
    EXPECT_EQ(t.IsRunning(), 1);
    // A second start on a live thread is refused.
    EXPECT_FALSE(t.Start([](void*) {}, nullptr));
    EXPECT_FALSE(t.Suspend());
    // Resume on a thread that is not held succeeds and changes nothing the test can see.
    EXPECT_TRUE(t.Resume());
    go.Set();
    // The callback ends at some moment after Set, so the change from 1 to 0 has to be polled.
    EXPECT_TRUE(Eventually([&] { return t.IsRunning() == 0; }));
    // On a finished thread Kill just closes what is left and reports success. The second Kill
    // finds no thread and fails.
    EXPECT_TRUE(t.Kill());
    EXPECT_EQ(t.IsRunning(), 2);
    EXPECT_FALSE(t.Kill());

    // The object can run a new thread once the old one is closed.
    std::atomic<int> calls{0};
    ASSERT_TRUE(t.Start([](void* d) { ++*static_cast<std::atomic<int>*>(d); }, &calls));
    EXPECT_TRUE(t.Wait());
    EXPECT_EQ(calls.load(), 1);
}

// Written by the worker and read by the test while both run, hence the atomics.
struct StopProbe {
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
};

TEST(WorkerThreadTest, KillAsksARunningThreadToStopAndJoinsIt)
{
    StopProbe probe;
    FbxWorkerThread t;
    ASSERT_TRUE(t.Start(
        [](void* d) {
            auto* p = static_cast<StopProbe*>(d);
            p->started = true;
            // Stopping is cooperative: the callback has to poll StopRequested, and one that never
            // did would keep Kill waiting.
            while (!FbxWorkerThread::StopRequested())
                SleepMs(1);
            p->sawStop = true;
        },
        &probe));
    // Without this wait Kill could come before the callback was entered, and sawStop would then
    // prove nothing.
    ASSERT_TRUE(Eventually([&] { return probe.started.load(); }));
    EXPECT_FALSE(FbxWorkerThread::StopRequested()); // not inside a worker
    EXPECT_TRUE(t.Kill());
    // Kill returned only after the callback had seen the request and returned.
    EXPECT_TRUE(probe.sawStop.load());
    EXPECT_EQ(t.IsRunning(), 2);
}

TEST(WorkerThreadTest, KillOrDestructionOfAGatedThreadSkipsTheCallback)
{
    std::atomic<int> calls{0};
    auto bump = [](void* d) { ++*static_cast<std::atomic<int>*>(d); };
    {
        // The inner scope runs the destructor before the counter is checked at the end of the
        // test.
        FbxWorkerThread t;
        ASSERT_TRUE(t.Start(bump, &calls, true));
        EXPECT_TRUE(t.Kill());
        EXPECT_EQ(t.IsRunning(), 2);
        // Kill closed the thread, so there is no gate left to open.
        EXPECT_FALSE(t.Resume());
    }
    {
        FbxWorkerThread t;
        // Neither resumed nor killed: the destructor alone has to end the held thread without
        // running the callback.
        ASSERT_TRUE(t.StartWithPriority(bump, &calls, 3, true));
    } // destructor
    EXPECT_EQ(calls.load(), 0);
}

TEST(WorkerThreadTest, DestroyedFromItsOwnCallbackTheThreadEndsCleanly)
{
    // Lives on the test's stack, so the test must not return before the callback has made its last
    // access, the store to done.
    struct Shared {
        FbxWorkerThread* worker = nullptr;
        std::atomic<bool> go{false};
        std::atomic<bool> killRefused{false};
        std::atomic<bool> done{false};
    } shared;
    // Heap allocated because the callback deletes it.
    shared.worker = new (std::nothrow) FbxWorkerThread;
    ASSERT_NE(shared.worker, nullptr);
    ASSERT_TRUE(shared.worker->Start(
        [](void* d) {
            auto* s = static_cast<Shared*>(d);
            // Holds the callback until Start has returned in the test thread. Without it the
            // worker could delete the object while Start is still executing on it.
            while (!s->go.load())
                SleepMs(1);
            // The thread cannot join itself: Kill and Wait refuse, the destructor detaches.
            s->killRefused.store(!s->worker->Kill() && !s->worker->Wait());
            delete s->worker;
            s->worker = nullptr;
            // Still running on its own, after its object is gone.
            SleepMs(5);
            // Must stay the last access to the shared data. Being an atomic store, it also makes
            // the plain write of nullptr to worker visible to the test once done reads true.
            s->done.store(true);
        },
        &shared));
    shared.go.store(true);
    ASSERT_TRUE(Eventually([&] { return shared.done.load(); }));
    EXPECT_TRUE(shared.killRefused.load());
    EXPECT_EQ(shared.worker, nullptr);
    // Its record is freed by the thread itself as it ends (the leak check sees any left over).
    SleepMs(20);
}

TEST(WorkerThreadTest, Priorities)
{
    FbxWorkerThread t;
    // Zero means no thread; valid priorities run from 1 to 7, with 4 as the normal one.
    EXPECT_EQ(t.QueryPriority(), 0);
    EXPECT_FALSE(t.ChangePriority(4));

    // Held at the gate so that the thread stays alive through all the priority changes below.
    ASSERT_TRUE(t.StartWithPriority([](void*) {}, nullptr, 6, true));
    EXPECT_EQ(t.QueryPriority(), 6);
    for (int p = 1; p <= 7; ++p) {
        EXPECT_TRUE(t.ChangePriority(p)) << p;
        EXPECT_EQ(t.QueryPriority(), p);
    }
    EXPECT_TRUE(t.ChangePriority(4));
    // Both neighbours of the valid range and a negative value are refused, and the priority of 4
    // set just before survives.
    for (int bad : {0, 8, -1}) {
        EXPECT_FALSE(t.ChangePriority(bad)) << bad;
        EXPECT_EQ(t.QueryPriority(), 4);
    }
    EXPECT_TRUE(t.Resume());
    EXPECT_TRUE(t.Wait());
    EXPECT_EQ(t.QueryPriority(), 0);

    // An out-of-range start priority leaves the normal one.
    ASSERT_TRUE(t.StartWithPriority([](void*) {}, nullptr, 9, false));
    // The empty callback may already have returned, but the priority stays readable until Wait
    // closes the thread.
    EXPECT_EQ(t.QueryPriority(), 4);
    EXPECT_TRUE(t.Wait());
}

TEST(WorkerThreadTest, WithoutAThreadOrMemoryEverythingFails)
{
    FbxWorkerThread none;
    EXPECT_FALSE(none.Suspend());
    EXPECT_FALSE(none.Resume());
    EXPECT_FALSE(none.Wait());
    EXPECT_FALSE(none.Kill());
    EXPECT_EQ(none.IsRunning(), 2);
    // A null callback is refused even though the object is free to start a thread.
    EXPECT_FALSE(none.Start(nullptr, nullptr));

    // Built before the allocator starts failing, so Start is what meets the failure. The object
    // must then look as if it had never been started.
    FbxWorkerThread t;
    {
        FailingAlloc fail;
        EXPECT_FALSE(t.Start([](void*) {}, nullptr));
    }
    EXPECT_EQ(t.IsRunning(), 2);
    EXPECT_EQ(t.QueryPriority(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(LockTest, SpinLockAndCritSectionSerialiseCounters)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    FbxYieldSpinLock spin;
    FbxCritSectionLock crit;
    // Plain integers on purpose: if a lock let two threads in at once, increments could be lost
    // and the total would fall short of 4 * 20000 = 80000.
    int64_t spinCount = 0;
    int64_t critCount = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                spin.Acquire();
                ++spinCount;
                spin.Release();
                // Odd threads block in Enter and even ones use EnterSpinning, so both ways in
                // compete for the same section.
                if (i % 2 ? crit.Enter() : crit.EnterSpinning()) {
                    // The holder may enter again; two entries need two Leave calls before another
                    // thread gets in.
                    crit.Enter(); // recursive
                    ++critCount;
                    crit.Leave();
                    crit.Leave();
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(spinCount, kThreads * kRounds);
    EXPECT_EQ(critCount, kThreads * kRounds);
}

TEST(LockTest, CritSectionOwnership)
{
    // Passing true enters the section during construction, which is why this thread can leave it
    // without calling Enter.
    FbxCritSectionLock entered(true);
    // Only the holder may leave.
    bool otherLeft = true;
    std::thread([&] { otherLeft = entered.Leave(); }).join();
    EXPECT_FALSE(otherLeft);
    EXPECT_TRUE(entered.Leave());
    EXPECT_FALSE(entered.Leave());

    FbxYieldSpinLock spin;
    EXPECT_TRUE(spin.TryAcquire());
    EXPECT_FALSE(spin.TryAcquire());
    spin.Release();
    EXPECT_TRUE(spin.TryAcquire());
    // Init returns even a held lock to the free state, so the next TryAcquire succeeds without a
    // Release.
    spin.Init();
    EXPECT_TRUE(spin.TryAcquire());
    spin.Release();
}

TEST(LockTest, ObjectsWithoutStorageReportFailure)
{
    // Declared first and therefore destroyed last: the objects below are both built and torn down
    // while allocation fails.
    FailingAlloc fail;
    FbxCritSectionLock crit(true);
    FbxCountingSemaphore sem;
    FbxManualEvent ev;
    EXPECT_FALSE(crit.Enter());
    EXPECT_FALSE(crit.EnterSpinning());
    EXPECT_FALSE(crit.Leave());
    EXPECT_FALSE(sem.Signal(1));
    EXPECT_FALSE(sem.Wait(1));
    EXPECT_FALSE(ev.Set());
    EXPECT_FALSE(ev.Reset());
    EXPECT_FALSE(ev.IsSignaled());
    EXPECT_FALSE(ev.Wait());
}

TEST(LockTest, CountingSemaphore)
{
    FbxCountingSemaphore sem;
    // The count starts at zero, yet asking for zero units succeeds at once. Signalling zero or
    // fewer units is refused.
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Signal(0));
    EXPECT_FALSE(sem.Signal(-2));

    // A waiter for three units is released only by the third.
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_TRUE(sem.Wait(3));
        done = true;
    });
    EXPECT_TRUE(sem.Signal(2));
    // Two of the three units are there; the pause gives a waiter that settles for fewer the time
    // to show itself.
    SleepMs(20);
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(sem.Signal(1));
    waiter.join();
    EXPECT_TRUE(done.load());

    // The waiter took all three units, so the count is back at zero and the full maximum fits in
    // one call. One more unit is refused until a Wait makes room for it.
    EXPECT_TRUE(sem.Signal(0x7fffffff));
    EXPECT_FALSE(sem.Signal(1)); // past the maximum
    EXPECT_TRUE(sem.Wait(1));
    EXPECT_TRUE(sem.Signal(1));
}

TEST(LockTest, ManualEvent)
{
    FbxManualEvent ev;
    EXPECT_FALSE(ev.IsSignaled());
    EXPECT_TRUE(ev.Set());
    // Neither IsSignaled nor Wait uses up the signal; it lasts until Reset.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ev.IsSignaled());
    EXPECT_TRUE(ev.Wait());
    EXPECT_TRUE(ev.Reset());
    EXPECT_FALSE(ev.IsSignaled());

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        EXPECT_TRUE(ev.Wait());
        woke = true;
    });
    SleepMs(20);
    EXPECT_FALSE(woke.load());
    ev.Set();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

// ---------------------------------------------------------------------------------------------

TEST(LockedStackTest, LastInFirstOut)
{
    alignas(8) unsigned char a[16];
    alignas(8) unsigned char b[16];
    FbxLockedStack s;
    // Init comes before the first Push or Pop. Popping an empty stack gives null.
    s.Init();
    EXPECT_EQ(s.Pop(), nullptr);
    s.Push(a);
    s.Push(b);
    EXPECT_EQ(s.Pop(), b);
    EXPECT_EQ(s.Pop(), a);
    EXPECT_EQ(s.Pop(), nullptr);
}

TEST(LockedStackTest, ConcurrentPushPopLosesAndDuplicatesNothing)
{
    constexpr int kThreads = 4;
    constexpr int kBlocks = 64;
    constexpr int kRounds = 5000;
    // Sized once and never resized, since the stack holds the addresses of its elements.
    std::vector<uint64_t> storage(kBlocks);
    FbxLockedStack s;
    s.Init();
    for (auto& b : storage)
        s.Push(&b);

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&s] {
            std::vector<void*> held;
            for (int r = 0; r < kRounds; ++r) {
                if (void* p = s.Pop())
                    held.push_back(p);
                // Even rounds keep the popped block and odd rounds give one back, until more than
                // three are held. A thread thus holds at most four blocks at a time, so four
                // threads leave at least 48 of the 64 on the stack.
                if (held.size() > 3 || (r & 1)) {
                    if (!held.empty()) {
                        s.Push(held.back());
                        held.pop_back();
                    }
                }
            }
            // Everything still held goes back, so the final drain must find all 64 blocks.
            for (void* p : held)
                s.Push(p);
        });
    }
    for (auto& th : threads)
        th.join();

    // A block handed out twice fails the insert, and a lost one leaves the set smaller than
    // kBlocks.
    std::set<void*> seen;
    while (void* p = s.Pop())
        EXPECT_TRUE(seen.insert(p).second);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kBlocks));
}

// ---------------------------------------------------------------------------------------------

TEST(AtomicTest, OperationTable)
{
    using Fetch = int64_t (*)(int64_t*, int64_t);
    // Each operation is checked twice: by what it returns and by what it leaves in the word.
    struct Case {
        const char* name;
        Fetch op;
        int64_t start, v, result, after;
    };
    // The Fetch-first names return the old value and the Fetch-last names the new one. For NAND,
    // 1100 & 1010 is 1000, whose complement is -9, the same bits as 0xFFFFFFFFFFFFFFF7.
    const Case cases[] = {
        {"FetchAdd", AtomicFetchAdd, 5, 3, 5, 8},
        {"FetchSub", AtomicFetchSub, 5, 3, 5, 2},
        {"FetchOr", AtomicFetchOr, 0b1100, 0b1010, 0b1100, 0b1110},
        {"FetchAnd", AtomicFetchAnd, 0b1100, 0b1010, 0b1100, 0b1000},
        {"FetchXor", AtomicFetchXor, 0b1100, 0b1010, 0b1100, 0b0110},
        {"FetchNand", AtomicFetchNand, 0b1100, 0b1010, 0b1100, static_cast<int64_t>(0xFFFFFFFFFFFFFFF7)},
        {"AddFetch", AtomicAddFetch, 5, 3, 8, 8},
        {"SubFetch", AtomicSubFetch, 5, 3, 2, 2},
        {"OrFetch", AtomicOrFetch, 0b1100, 0b1010, 0b1110, 0b1110},
        {"AndFetch", AtomicAndFetch, 0b1100, 0b1010, 0b1000, 0b1000},
        {"XorFetch", AtomicXorFetch, 0b1100, 0b1010, 0b0110, 0b0110},
        {"NandFetch", AtomicNandFetch, 0b1100, 0b1010, -9, -9},
        {"Exchange", AtomicExchange, 7, 42, 7, 42},
        {"AddFetchWraps", AtomicAddFetch, INT64_MAX, 1, INT64_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        int64_t w = c.start;
        EXPECT_EQ(c.op(&w, c.v), c.result) << c.name;
        EXPECT_EQ(w, c.after) << c.name;
    }

    using Flag = bool (*)(int64_t*, int64_t);
    struct FlagCase {
        Flag op;
        int64_t after;
    };
    // Each operation is applied to 12 and 10, so the sum is 22 (10110) and the difference 2
    // (00010).
    const FlagCase flags[] = {{AtomicAdd, 0b10110}, {AtomicSub, 0b00010}, {AtomicAnd, 0b1000},
                              {AtomicOr, 0b1110},   {AtomicXor, 0b0110},  {AtomicNand, -9}};
    for (const FlagCase& c : flags) {
        int64_t w = 0b1100;
        EXPECT_TRUE(c.op(&w, 0b1010));
        EXPECT_EQ(w, c.after);
    }

    int64_t w = 10;
    AtomicIncrement(&w);
    AtomicDecrement(&w);
    AtomicDecrement(&w);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(AtomicFetchIncrement(&w), 9);
    EXPECT_EQ(AtomicFetchDecrement(&w), 10);
    EXPECT_EQ(AtomicIncrementFetch(&w), 10);
    EXPECT_EQ(AtomicDecrementFetch(&w), 9);
    // Stores 1 and returns the previous value, which the steps above had brought back to 9.
    EXPECT_EQ(AtomicExchangeOne(&w), 9);
    EXPECT_EQ(AtomicLoad(&w), 1);

    // The second argument is the expected value and the third the replacement. A mismatch, 5
    // against 1, leaves the word as it was.
    EXPECT_FALSE(AtomicCompareExchange(&w, 5, 6));
    EXPECT_EQ(w, 1);
    EXPECT_TRUE(AtomicCompareExchange(&w, 1, 6));
    EXPECT_EQ(w, 6);
}

TEST(AtomicTest, ConcurrentIncrementsAndBitLoops)
{
    // Plain integers changed solely through the atomic calls while the threads run; the joins make
    // the ordinary reads afterwards valid.
    int64_t counter = 0;
    int64_t bits = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < 10000; ++r)
                AtomicIncrement(&counter);
            // Each thread sets its own bit, and 1 | 2 | 4 | 8 gives 0xF if no update is lost.
            AtomicOr(&bits, int64_t{1} << i);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(bits, 0xF);
}

TEST(ProcessServicesTest, CounterAndSleep)
{
    int64_t f = GetPerformanceFrequency();
    EXPECT_GT(f, 1);
    EXPECT_EQ(GetPerformanceFrequency(), f);
    int64_t before = GetPerformanceCounter();
    SleepMs(0);
    SleepMs(5);
    int64_t after = GetPerformanceCounter();
    // Dividing first rounds the bound down, so it never asks for more than 5 ms. At 24000000
    // counts per second it is 120000.
    EXPECT_GE(after - before, f / 1000 * 5);
}

} // namespace
