#pragma once
// The library's few concurrency tools: a worker thread, a yielding spin lock, a recursive
// critical-section lock, a counting semaphore, a manual-reset event, a locked free-block stack,
// sleeping, a high-resolution counter and 64-bit atomic operations.
//
// Every object that needs system storage takes it from FbxMemAlloc; when that fails the object
// is left without storage and its operations do nothing and report failure. Nothing throws.

#include "foundation/memory.h"

#include <atomic>
#include <cstdint>

class FbxThreadRecord; // defined in thread.cpp

// Runs one callback on a second thread.
//
// A thread started suspended waits at a start gate until Resume. Threads cannot be suspended once
// they run: Suspend always reports false. Priorities are recorded and reported back but do not
// change scheduling. Kill never ends a thread by force: a thread held at its start gate ends
// without running the callback; a running one is asked to stop (the callback can poll
// StopRequested) and then joined, so Kill returns only once the callback has returned.
class FbxWorkerThread {
public:
    FBX_HANDLER_ALLOCATED
    using Callback = void (*)(void* userData);

    FbxWorkerThread() = default;
    // Kills the thread (see Kill) and frees its record. Destroyed from its own callback, the
    // thread is detached instead and frees its record itself when the callback returns.
    virtual ~FbxWorkerThread();
    FbxWorkerThread(const FbxWorkerThread&) = delete;
    FbxWorkerThread& operator=(const FbxWorkerThread&) = delete;

    // Refused while a previous thread of this object has not been waited for or killed.
    bool Start(Callback callback, void* userData, bool suspended = false);
    // Priority 1 (idle) .. 7 (time critical); other values leave the normal priority (4).
    bool StartWithPriority(Callback callback, void* userData, int priority, bool suspended = false);
    bool Suspend();
    // Releases a thread held at its start gate; true for a running thread too.
    bool Resume();
    // Waits for the callback to return, then closes the thread as Kill does. A thread still held
    // at its start gate would never end: Wait refuses it with false and leaves it alone.
    bool Wait();
    bool Kill();
    // 1 while the thread exists and has not finished (also while held at its start gate),
    // 0 once its callback returned, 2 without a thread.
    int IsRunning() const;
    // 0 without a thread, else the priority 1..7.
    int QueryPriority() const;
    bool ChangePriority(int priority);

    // Called from inside a callback: true once Kill has asked the thread to stop.
    static bool StopRequested();

private:
    FbxThreadRecord* record_ = nullptr;
};

// One-word lock, 0 free, 1 held. Not recursive, not fair; waiters yield their time slice.
class FbxYieldSpinLock {
public:
    FbxYieldSpinLock() = default;
    FbxYieldSpinLock(const FbxYieldSpinLock&) = delete;
    FbxYieldSpinLock& operator=(const FbxYieldSpinLock&) = delete;

    void Init() { word_.store(0, std::memory_order_relaxed); }
    void Acquire();
    bool TryAcquire() { return word_.exchange(1, std::memory_order_acquire) == 0; }
    // No owner check.
    void Release() { word_.store(0, std::memory_order_release); }

private:
    std::atomic<int64_t> word_{0};
};

// Recursive lock (the thread that holds it may enter again).
class FbxCritSectionLock {
public:
    explicit FbxCritSectionLock(bool enter = false);
    virtual ~FbxCritSectionLock();
    FbxCritSectionLock(const FbxCritSectionLock&) = delete;
    FbxCritSectionLock& operator=(const FbxCritSectionLock&) = delete;

    bool Enter();
    // False without storage or when the calling thread does not hold the lock.
    bool Leave();
    // Tries again and again without sleeping until it gets the lock.
    bool EnterSpinning();

private:
    void* storage_ = nullptr;
};

// Counting semaphore: initial count 0, maximum 0x7fffffff.
class FbxCountingSemaphore {
public:
    FbxCountingSemaphore();
    virtual ~FbxCountingSemaphore();
    FbxCountingSemaphore(const FbxCountingSemaphore&) = delete;
    FbxCountingSemaphore& operator=(const FbxCountingSemaphore&) = delete;

    // Takes n units one at a time, waiting without time limit; true when all n were taken
    // (at once for n <= 0).
    bool Wait(int n = 1);
    // Releases n units; false for n <= 0 or when the count would pass the maximum.
    bool Signal(int n = 1);

private:
    void* storage_ = nullptr;
};

// Manual-reset event, not signalled at construction.
class FbxManualEvent {
public:
    FbxManualEvent();
    virtual ~FbxManualEvent();
    FbxManualEvent(const FbxManualEvent&) = delete;
    FbxManualEvent& operator=(const FbxManualEvent&) = delete;

    bool Set();
    bool Reset();
    bool IsSignaled() const;
    // Waits without time limit until the event is signalled.
    bool Wait();

private:
    void* storage_ = nullptr;
};

// Stack of free blocks, safe from any number of threads. The first 8 bytes of each listed
// block hold the link to the next one, so blocks must be at least 8 bytes long.
class FbxLockedStack {
public:
    FbxLockedStack() = default;
    FbxLockedStack(const FbxLockedStack&) = delete;
    FbxLockedStack& operator=(const FbxLockedStack&) = delete;

    void Init();
    void Push(void* block);
    // Null when empty.
    void* Pop();

private:
    FbxYieldSpinLock lock_;
    std::atomic<void*> head_{nullptr};
};

// Sleeps for ms milliseconds; 0 (or less) only yields the time slice.
void SleepMs(int ms);
// Current value of the monotonic high-resolution counter.
int64_t GetPerformanceCounter();
// Ticks per second of GetPerformanceCounter (1 when the system cannot tell).
int64_t GetPerformanceFrequency();

// Sequentially consistent operations on a 64-bit word (8-byte aligned). Every access to a word
// shared between threads must go through these.
void AtomicIncrement(int64_t* word);
void AtomicDecrement(int64_t* word);
// These always return true.
bool AtomicAdd(int64_t* word, int64_t v);
bool AtomicSub(int64_t* word, int64_t v);
bool AtomicAnd(int64_t* word, int64_t v);
bool AtomicOr(int64_t* word, int64_t v);
bool AtomicNand(int64_t* word, int64_t v); // new = ~(old & v)
bool AtomicXor(int64_t* word, int64_t v);
// True when the word held expected and now holds desired; else the word is unchanged.
bool AtomicCompareExchange(int64_t* word, int64_t expected, int64_t desired);
// Old value returned.
int64_t AtomicExchange(int64_t* word, int64_t v);
int64_t AtomicExchangeOne(int64_t* word);
int64_t AtomicFetchIncrement(int64_t* word);
int64_t AtomicFetchDecrement(int64_t* word);
int64_t AtomicFetchAdd(int64_t* word, int64_t v);
int64_t AtomicFetchSub(int64_t* word, int64_t v);
int64_t AtomicFetchOr(int64_t* word, int64_t v);
int64_t AtomicFetchAnd(int64_t* word, int64_t v);
int64_t AtomicFetchXor(int64_t* word, int64_t v);
int64_t AtomicFetchNand(int64_t* word, int64_t v);
// New value returned.
int64_t AtomicIncrementFetch(int64_t* word);
int64_t AtomicDecrementFetch(int64_t* word);
int64_t AtomicAddFetch(int64_t* word, int64_t v);
int64_t AtomicSubFetch(int64_t* word, int64_t v);
int64_t AtomicOrFetch(int64_t* word, int64_t v);
int64_t AtomicAndFetch(int64_t* word, int64_t v);
int64_t AtomicXorFetch(int64_t* word, int64_t v);
int64_t AtomicNandFetch(int64_t* word, int64_t v);
// Plain atomic read of a shared word.
int64_t AtomicLoad(const int64_t* word);
