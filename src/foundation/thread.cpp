/*
 * Implements a worker thread, locks and signals, a free-block stack, clock access and atomic
 * arithmetic on top of pthreads and the C++ threading library. The worker object forwards to a
 * separately allocated record that the new thread shares: the thread waits at a gate, runs the
 * callback and marks itself finished, and Wait or Kill then joins it. Records and the storage of
 * the lock, semaphore and event come from NewInMemAlloc, and their operations test for null first.
 * The stack is guarded by the spin lock, which yields through SleepMs while it waits.
 */
#include "foundation/thread.h"

#include "foundation/memory.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

// ---------------------------------------------------------------------------------------------
// Worker thread

namespace {

constexpr int kNormalPriority = 4;

// Placement-constructs a T in a block from FbxMemAlloc; null when either step fails.
template <typename T, typename... Args>
T* NewInMemAlloc(Args&&... args)
{
    void* p = FbxMemAlloc(sizeof(T));
    if (!p)
        return nullptr;
    // A constructor may throw, for example when a system resource is short. The block is given
    // back and the exception becomes a null result, which callers treat like a failed allocation.
    try {
        return new (p) T(static_cast<Args&&>(args)...);
    } catch (...) {
        FbxMemFree(p);
        return nullptr;
    }
}

template <typename T>
void DeleteInMemAlloc(T* p)
{
    if (!p)
        return;
    p->~T();
    FbxMemFree(p);
}

} // namespace

// State of one thread, shared between the controlling object and the thread itself. The gate
// fields are guarded by gateMutex_ once the thread exists; state_ and stopRequested are atomic
// because they are read without that mutex. A record can be started again after Wait or Kill has
// closed the previous thread.
class FbxThreadRecord {
public:
    enum class State { Gated, Running, Finished };

    bool Start(FbxWorkerThread::Callback cb, void* data, bool suspended);
    bool StartWithPriority(FbxWorkerThread::Callback cb, void* data, int priority, bool suspended);
    bool Suspend() { return false; }
    bool Resume();
    bool Wait();
    bool Kill();
    int IsRunning() const;
    int GetPriority() const { return hasHandle_ ? priority_ : 0; }
    bool OnOwnThread() const { return hasHandle_ && thread_.get_id() == std::this_thread::get_id(); }
    // Called on the record's own thread when its object goes away under the callback: the
    // thread is detached and frees the record itself once the callback has returned.
    void Orphan()
    {
        orphaned_ = true;
        thread_.detach();
    }
    bool SetPriority(int priority);
    void CloseHandleOf();

    static void Entry(FbxThreadRecord* record);

    // Record whose callback is running on this thread, otherwise null. It lets the static
    // StopRequested find the right flag without being given an object.
    static thread_local FbxThreadRecord* current;
    std::atomic<bool> stopRequested{false};

private:
    bool Gated();

    FbxWorkerThread::Callback callback_ = nullptr;
    void* userData_ = nullptr;
    std::thread thread_;
    // True from a successful Start until Wait or Kill closes the thread. It stays true after the
    // callback returns, so a finished thread still has to be joined before the next Start.
    bool hasHandle_ = false;
    int priority_ = kNormalPriority;

    std::mutex gateMutex_;
    std::condition_variable gateCv_;
    bool released_ = false;
    bool abandoned_ = false; // gate opened by Kill: the callback must not run
    bool orphaned_ = false;  // set and read only on the record's own thread
    std::atomic<State> state_{State::Finished};
};

thread_local FbxThreadRecord* FbxThreadRecord::current = nullptr;

// Body of the new thread. It passes the gate, runs the callback unless Kill opened the gate, and
// then either frees an orphaned record or reports Finished.
void FbxThreadRecord::Entry(FbxThreadRecord* record)
{
    bool run;
    {
        std::unique_lock<std::mutex> lock(record->gateMutex_);
        // The predicate handles spurious wake-ups and also a gate that was opened before this
        // thread got here, in which case there is no wait at all.
        record->gateCv_.wait(lock, [record] { return record->released_; });
        run = !record->abandoned_;
        if (run)
            record->state_.store(State::Running);
    }
    if (run) {
        current = record;
        record->callback_(record->userData_);
        // Must be cleared before the record can be freed below, or current would be left pointing
        // at released memory.
        current = nullptr;
        if (record->orphaned_) {
            // No object owns the record any more, so this thread frees it. Returning at once is
            // essential, since the store after this block would write into the freed record.
            DeleteInMemAlloc(record);
            return;
        }
    }
    record->state_.store(State::Finished);
}

bool FbxThreadRecord::Start(FbxWorkerThread::Callback cb, void* data, bool suspended)
{
    // An unclosed previous thread is refused here. Assigning to a std::thread that is still
    // joinable would end the process through std::terminate.
    if (hasHandle_ || !cb)
        return false;
    callback_ = cb;
    userData_ = data;
    priority_ = kNormalPriority;
    // The gate fields can be written without the mutex because no thread is using them yet. All
    // flags are reset so that an earlier Kill does not affect this run.
    released_ = !suspended;
    abandoned_ = false;
    stopRequested.store(false);
    // Set before the thread is created; a later store could overwrite the Running or Finished
    // written by a fast thread.
    state_.store(State::Gated);
    // The std::thread constructor throws when the system cannot create a thread. hasHandle_ is
    // then still false, so the record can be started again.
    try {
        thread_ = std::thread(&FbxThreadRecord::Entry, this);
    } catch (...) {
        state_.store(State::Finished);
        return false;
    }
    hasHandle_ = true;
    return true;
}

bool FbxThreadRecord::StartWithPriority(FbxWorkerThread::Callback cb, void* data, int priority,
                                        bool suspended)
{
    // Always starts behind the gate so that the priority is recorded before the callback can run.
    // The gate is then opened here unless the caller asked for a suspended start.
    if (!Start(cb, data, true))
        return false;
    // The result is ignored on purpose: a value such as 0 or 8 is refused and the normal priority
    // set by Start remains.
    SetPriority(priority);
    if (!suspended)
        Resume();
    return true;
}

bool FbxThreadRecord::Resume()
{
    if (!hasHandle_)
        return false;
    {
        // Changing the flag under the mutex keeps the wake-up from falling between the waiter's
        // test of released_ and its going to sleep.
        std::lock_guard<std::mutex> lock(gateMutex_);
        released_ = true;
    }
    gateCv_.notify_all();
    return true;
}

bool FbxThreadRecord::Gated()
{
    std::lock_guard<std::mutex> lock(gateMutex_);
    return !released_;
}

bool FbxThreadRecord::Wait()
{
    if (!hasHandle_ || Gated())
        return false;
    // A callback that waits for its own thread would be joining itself, so it gets false.
    if (thread_.get_id() == std::this_thread::get_id())
        return false;
    thread_.join();
    // After the join thread_ is no longer joinable, so Kill skips the stop request and the second
    // join and only closes the handle.
    return Kill();
}

bool FbxThreadRecord::Kill()
{
    if (!hasHandle_)
        return false;
    // A thread cannot join itself; it simply returns from its callback instead.
    if (thread_.get_id() == std::this_thread::get_id())
        return false;
    if (thread_.joinable()) {
        // The request is set before the gate is opened, and a callback already running sees it at
        // its next StopRequested call.
        stopRequested.store(true);
        {
            std::lock_guard<std::mutex> lock(gateMutex_);
            // Only a thread still at the gate is abandoned. If Resume opened the gate first, the
            // callback runs and is merely asked to stop.
            if (!released_) {
                abandoned_ = true;
                released_ = true;
            }
        }
        gateCv_.notify_all();
        thread_.join();
    }
    CloseHandleOf();
    return true;
}

void FbxThreadRecord::CloseHandleOf()
{
    hasHandle_ = false;
    state_.store(State::Finished);
}

int FbxThreadRecord::IsRunning() const
{
    if (!hasHandle_)
        return 2;
    // Gated and Running both count as 1. The value 0 lasts from the end of the callback until Wait
    // or Kill closes the handle, after which the answer is 2.
    return state_.load() == State::Finished ? 0 : 1;
}

bool FbxThreadRecord::SetPriority(int priority)
{
    if (!hasHandle_ || priority < 1 || priority > 7)
        return false;
    priority_ = priority;
    return true;
}

FbxWorkerThread::~FbxWorkerThread()
{
    if (record_) {
        // Destroyed from its own callback: the thread cannot be joined from itself, and it
        // still uses its record until the callback returns.
        if (record_->OnOwnThread()) {
            record_->Orphan();
            record_ = nullptr;
            return;
        }
        // Kill joins the thread before the record is freed, because the thread uses the record's
        // mutex and state until its end. Without a started thread Kill does nothing.
        record_->Kill();
        DeleteInMemAlloc(record_);
        record_ = nullptr;
    }
}

bool FbxWorkerThread::Start(Callback callback, void* userData, bool suspended)
{
    // The record is created on first use and kept for later starts. When the allocation fails, the
    // next call tries again.
    if (!record_)
        record_ = NewInMemAlloc<FbxThreadRecord>();
    return record_ && record_->Start(callback, userData, suspended);
}

bool FbxWorkerThread::StartWithPriority(Callback callback, void* userData, int priority, bool suspended)
{
    if (!record_)
        record_ = NewInMemAlloc<FbxThreadRecord>();
    return record_ && record_->StartWithPriority(callback, userData, priority, suspended);
}

bool FbxWorkerThread::Suspend() { return record_ && record_->Suspend(); }
bool FbxWorkerThread::Resume() { return record_ && record_->Resume(); }
bool FbxWorkerThread::Wait() { return record_ && record_->Wait(); }
bool FbxWorkerThread::Kill() { return record_ && record_->Kill(); }
int FbxWorkerThread::IsRunning() const { return record_ ? record_->IsRunning() : 2; }
int FbxWorkerThread::QueryPriority() const { return record_ ? record_->GetPriority() : 0; }
bool FbxWorkerThread::ChangePriority(int priority) { return record_ && record_->SetPriority(priority); }

bool FbxWorkerThread::StopRequested()
{
    FbxThreadRecord* r = FbxThreadRecord::current;
    return r && r->stopRequested.load();
}

// ---------------------------------------------------------------------------------------------
// Locks, semaphore, event

void FbxYieldSpinLock::Acquire()
{
    // The exchange returns the previous word: 0 means this thread has just taken the lock, 1 that
    // it was already held. Acquire order pairs with the release store in Release, so writes made
    // under the lock are visible to the next holder.
    while (word_.exchange(1, std::memory_order_acquire) != 0)
        SleepMs(0);
}

namespace {

// Recursive mutex whose unlock by a thread that does not hold it fails instead of corrupting it.
struct CritSection {
    pthread_mutex_t mutex;
    // True only once the mutex is initialised. Otherwise the mutex holds no usable value and must
    // not be locked or destroyed.
    bool ok = false;
    CritSection()
    {
        pthread_mutexattr_t attr;
        if (pthread_mutexattr_init(&attr) != 0)
            return;
        ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0
             && pthread_mutex_init(&mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    ~CritSection()
    {
        if (ok)
            pthread_mutex_destroy(&mutex);
    }
};

// Gives null both for missing storage and for a mutex that failed to initialise, so callers need
// one test for the two cases.
CritSection* AsCrit(void* p)
{
    auto* c = static_cast<CritSection*>(p);
    return c && c->ok ? c : nullptr;
}

struct Semaphore {
    std::mutex mutex;
    std::condition_variable cv;
    int64_t count = 0;
};
constexpr int64_t kSemaphoreMax = 0x7fffffff;

struct Event {
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool signaled = false;
};

} // namespace

FbxCritSectionLock::FbxCritSectionLock(bool enter)
{
    storage_ = NewInMemAlloc<CritSection>();
    if (enter)
        Enter();
}

FbxCritSectionLock::~FbxCritSectionLock() { DeleteInMemAlloc(static_cast<CritSection*>(storage_)); }

bool FbxCritSectionLock::Enter()
{
    CritSection* c = AsCrit(storage_);
    return c && pthread_mutex_lock(&c->mutex) == 0;
}

bool FbxCritSectionLock::Leave()
{
    CritSection* c = AsCrit(storage_);
    return c && pthread_mutex_unlock(&c->mutex) == 0;
}

bool FbxCritSectionLock::EnterSpinning()
{
    CritSection* c = AsCrit(storage_);
    if (!c)
        return false;
    // The thread that already holds the lock succeeds on the first try, because the mutex is
    // recursive; each success needs its own Leave.
    while (pthread_mutex_trylock(&c->mutex) != 0) {
    }
    return true;
}

FbxCountingSemaphore::FbxCountingSemaphore() { storage_ = NewInMemAlloc<Semaphore>(); }
FbxCountingSemaphore::~FbxCountingSemaphore() { DeleteInMemAlloc(static_cast<Semaphore*>(storage_)); }

bool FbxCountingSemaphore::Wait(int n)
{
    auto* s = static_cast<Semaphore*>(storage_);
    if (!s)
        return false;
    for (int i = 0; i < n; ++i) {
        // The mutex is taken anew for each unit, so other waiters can take units in between. Units
        // already taken are kept while waiting for the rest: with a count of 2, Wait(3) takes both
        // and blocks for one more.
        std::unique_lock<std::mutex> lock(s->mutex);
        s->cv.wait(lock, [s] { return s->count > 0; });
        --s->count;
    }
    return true;
}

bool FbxCountingSemaphore::Signal(int n)
{
    auto* s = static_cast<Semaphore*>(storage_);
    if (!s || n <= 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // All n units are added or none. With a count of 0x7ffffffe, n = 1 reaches the maximum
        // exactly and passes, while n = 2 is refused.
        if (s->count > kSemaphoreMax - n)
            return false;
        s->count += n;
    }
    // Wakes all waiters, since n units may satisfy several of them; those that find the count at 0
    // go back to waiting.
    s->cv.notify_all();
    return true;
}

FbxManualEvent::FbxManualEvent() { storage_ = NewInMemAlloc<Event>(); }
FbxManualEvent::~FbxManualEvent() { DeleteInMemAlloc(static_cast<Event*>(storage_)); }

bool FbxManualEvent::Set()
{
    auto* e = static_cast<Event*>(storage_);
    if (!e)
        return false;
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->signaled = true;
    }
    // The flag stays set after the wake-up, so every later Wait returns at once until Reset clears
    // it.
    e->cv.notify_all();
    return true;
}

bool FbxManualEvent::Reset()
{
    auto* e = static_cast<Event*>(storage_);
    if (!e)
        return false;
    std::lock_guard<std::mutex> lock(e->mutex);
    e->signaled = false;
    return true;
}

bool FbxManualEvent::IsSignaled() const
{
    auto* e = static_cast<Event*>(storage_);
    if (!e)
        return false;
    std::lock_guard<std::mutex> lock(e->mutex);
    return e->signaled;
}

bool FbxManualEvent::Wait()
{
    auto* e = static_cast<Event*>(storage_);
    if (!e)
        return false;
    std::unique_lock<std::mutex> lock(e->mutex);
    e->cv.wait(lock, [e] { return e->signaled; });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Locked stack

void FbxLockedStack::Init()
{
    // Empties the stack without freeing the blocks on it and forces the lock free, so no other
    // thread may be using the stack at this time.
    lock_.Init();
    head_.store(nullptr);
}

void FbxLockedStack::Push(void* block)
{
    if (!block)
        return;
    lock_.Acquire();
    void* head = head_.load(std::memory_order_relaxed);
    // The old head is stored in the block itself, so the list needs no memory of its own. After
    // pushing A and then B, B holds the address of A and Pop returns B first. memcpy avoids any
    // demand on the block's type or alignment.
    std::memcpy(block, &head, sizeof head);
    head_.store(block, std::memory_order_relaxed);
    lock_.Release();
}

void* FbxLockedStack::Pop()
{
    // Quick test that spares an empty stack the lock. It is only a hint: a push happening at the
    // same moment may be missed, and a non-null head is read again under the lock because another
    // thread may take the last block first.
    if (!head_.load(std::memory_order_relaxed))
        return nullptr;
    lock_.Acquire();
    void* block = head_.load(std::memory_order_relaxed);
    if (block) {
        void* next;
        std::memcpy(&next, block, sizeof next);
        head_.store(next, std::memory_order_relaxed);
    }
    lock_.Release();
    return block;
}

// ---------------------------------------------------------------------------------------------
// Process services

void SleepMs(int ms)
{
    if (ms <= 0) {
        sched_yield();
        return;
    }
    // Splits the time into seconds and nanoseconds, as nanosleep needs a nanosecond part below one
    // billion: 1500 ms becomes 1 s and 500000000 ns.
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep writes the remaining time back into t, so the
    // next round sleeps only for the rest.
    while (nanosleep(&t, &t) != 0) {
    }
}

int64_t GetPerformanceCounter()
{
    timespec t{};
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0)
        return 0;
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

namespace {
// Cached result of GetPerformanceFrequency; 0 means not determined yet.
std::atomic<int64_t> gPerformanceFrequency{0};
}

int64_t GetPerformanceFrequency()
{
    int64_t f = gPerformanceFrequency.load(std::memory_order_relaxed);
    if (f == 0) {
        // The counter counts nanoseconds; a clock the system cannot read has no frequency.
        timespec t{};
        f = clock_gettime(CLOCK_MONOTONIC, &t) == 0 ? 1000000000LL : 1;
        // Threads arriving together may each do the test and store their result. Relaxed order is
        // enough because no other data depends on this value.
        gPerformanceFrequency.store(f, std::memory_order_relaxed);
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// Atomics. Arithmetic goes through uint64_t so that wrap-around is defined.

namespace {

using Ref = std::atomic_ref<int64_t>;

// Applies op to the word atomically and returns the new or the old value. op may run several times
// under contention, so it must depend only on its argument.
template <typename Op>
int64_t CasLoop(int64_t* word, Op op, bool returnNew)
{
    Ref ref(*word);
    int64_t old = ref.load();
    int64_t desired;
    do {
        // A failed exchange loads the current word into old, so the next round computes from fresh
        // data. The weak form may also fail without a change, which the loop absorbs.
        desired = op(old);
    } while (!ref.compare_exchange_weak(old, desired));
    return returnNew ? desired : old;
}

int64_t Plus(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t Minus(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

} // namespace

void AtomicIncrement(int64_t* word) { Ref(*word).fetch_add(1); }
void AtomicDecrement(int64_t* word) { Ref(*word).fetch_sub(1); }
bool AtomicAdd(int64_t* word, int64_t v) { Ref(*word).fetch_add(v); return true; }
bool AtomicSub(int64_t* word, int64_t v) { Ref(*word).fetch_sub(v); return true; }
bool AtomicAnd(int64_t* word, int64_t v) { AtomicFetchAnd(word, v); return true; }
bool AtomicOr(int64_t* word, int64_t v) { AtomicFetchOr(word, v); return true; }
bool AtomicNand(int64_t* word, int64_t v) { AtomicFetchNand(word, v); return true; }
bool AtomicXor(int64_t* word, int64_t v) { AtomicFetchXor(word, v); return true; }

// The strong form fails only on a real difference. expected is a copy, so the value actually found
// does not reach the caller.
bool AtomicCompareExchange(int64_t* word, int64_t expected, int64_t desired)
{
    return Ref(*word).compare_exchange_strong(expected, desired);
}

int64_t AtomicExchange(int64_t* word, int64_t v) { return Ref(*word).exchange(v); }
int64_t AtomicExchangeOne(int64_t* word) { return Ref(*word).exchange(1); }

int64_t AtomicFetchIncrement(int64_t* word) { return Ref(*word).fetch_add(1); }
int64_t AtomicFetchDecrement(int64_t* word) { return Ref(*word).fetch_sub(1); }
int64_t AtomicFetchAdd(int64_t* word, int64_t v) { return Ref(*word).fetch_add(v); }
int64_t AtomicFetchSub(int64_t* word, int64_t v) { return Ref(*word).fetch_sub(v); }
int64_t AtomicFetchOr(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return o | v; }, false);
}
int64_t AtomicFetchAnd(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return o & v; }, false);
}
int64_t AtomicFetchXor(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return o ^ v; }, false);
}
// With a word of 6 and v = 3, 6 & 3 is 2, so ~2 = -3 is stored and 6 is returned; AtomicNandFetch
// would return -3.
int64_t AtomicFetchNand(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return ~(o & v); }, false);
}

// The new value is worked out from the old one that fetch_add returned. Reading the word again
// could pick up another thread's change. Plus wraps as the atomic does: the largest int64_t
// becomes the smallest.
int64_t AtomicIncrementFetch(int64_t* word) { return Plus(Ref(*word).fetch_add(1), 1); }
int64_t AtomicDecrementFetch(int64_t* word) { return Minus(Ref(*word).fetch_sub(1), 1); }
int64_t AtomicAddFetch(int64_t* word, int64_t v) { return Plus(Ref(*word).fetch_add(v), v); }
int64_t AtomicSubFetch(int64_t* word, int64_t v) { return Minus(Ref(*word).fetch_sub(v), v); }
int64_t AtomicOrFetch(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return o | v; }, true);
}
int64_t AtomicAndFetch(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return o & v; }, true);
}
int64_t AtomicXorFetch(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return o ^ v; }, true);
}
int64_t AtomicNandFetch(int64_t* word, int64_t v)
{
    return CasLoop(word, [v](int64_t o) { return ~(o & v); }, true);
}

// Uses the compiler builtin because Ref cannot be bound to a const word.
int64_t AtomicLoad(const int64_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }
