/*
 * Checks how FbxProgressInfo turns Advance calls into a clamped position, a percentage and
 * callback reports. Tests that need reports hook in a Recorder, which logs each call and returns a
 * chosen answer; a false answer to a report made by Advance blocks further advances until Reset.
 * One test polls from the main thread while a worker advances, and the last builds the object
 * while its allocator fails.
 */
#include "foundation/progress.h"

#include "foundation/memory.h"
#include "foundation/thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Call {
    float percent;
    std::string status;
};

// SetCallback's second argument comes back as data, so a Recorder must outlive the reports that
// reach it.
struct Recorder {
    std::vector<Call> calls;
    bool answer = true;
    static bool Callback(void* data, float percent, const char* status)
    {
        auto* r = static_cast<Recorder*>(data);
        r->calls.push_back({percent, status});
        return r->answer;
    }
};

TEST(ProgressTest, CallbackWaitsForTheThreshold)
{
    FbxProgressInfo p;
    Recorder r;
    p.SetCallback(&Recorder::Callback, &r);
    p.Advance(0.5f, "x");
    EXPECT_TRUE(r.calls.empty()); // 0.5 is not above 0.01 * 100
    // The current value is now 1.1, a move of more than 1 since the start, so this call reports.
    p.Advance(0.6f, "y");
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_NEAR(r.calls[0].percent, 1.1f, 1e-5f);
    EXPECT_EQ(r.calls[0].status, "y");
    // Measured from the last report, not from zero.
    p.Advance(0.5f, "z");
    EXPECT_EQ(r.calls.size(), 1u);
    p.Advance(0.75f, "w");
    EXPECT_EQ(r.calls.size(), 2u);

    // A zero threshold reports every forward move, none that leaves current where it is.
    EXPECT_EQ(p.SetThreshold(0.0f), 0.0f);
    p.Advance(0.25f, "a");
    EXPECT_EQ(r.calls.size(), 3u);
    p.Advance(0.0f, "b");
    EXPECT_EQ(r.calls.size(), 3u);
}

TEST(ProgressTest, AdvanceStaysWithinTheTotal)
{
    FbxProgressInfo p;
    p.Advance(150.0f, "a");
    EXPECT_EQ(p.GetCurrent(), 100.0f);
    p.Advance(-500.0f, "b");
    EXPECT_EQ(p.GetCurrent(), 0.0f);
    p.Advance(30.0f, "c");
    // NaN leaves the current value at 30, yet the status still changes to "d".
    p.Advance(NAN, "d");
    EXPECT_EQ(p.GetCurrent(), 30.0f);
    FbxText status;
    EXPECT_FLOAT_EQ(p.GetPercent(&status), 30.0f);
    EXPECT_STREQ(status.CStr(), "d");
    p.Advance(1.0f, nullptr);
    p.GetPercent(&status);
    EXPECT_STREQ(status.CStr(), "");
}

TEST(ProgressTest, TotalsThresholdsAndPercentages)
{
    FbxProgressInfo p;
    EXPECT_EQ(p.GetTotal(), 100.0f);
    EXPECT_FLOAT_EQ(p.GetThreshold(), 0.01f);
    EXPECT_EQ(p.GetPercent(), 0.0f);

    p.SetTotal(-5.0f);
    EXPECT_EQ(p.GetTotal(), 0.0f);
    EXPECT_EQ(p.GetPercent(), 100.0f); // 0 / 0
    p.SetTotal(NAN);
    EXPECT_EQ(p.GetTotal(), 0.0f);

    p.SetTotal(8.0f);
    p.Advance(2.0f, "");
    EXPECT_EQ(p.GetPercent(), 25.0f);
    EXPECT_EQ(p.GetPercentUnlocked(), 25.0f);

    // Thresholds go in as percentages and are stored and returned as fractions kept within 0 to 1:
    // 50 becomes 0.5, while 250 and NaN both become 1.
    struct {
        float in, stored;
    } const thresholds[] = {{250.0f, 1.0f}, {-3.0f, 0.0f}, {NAN, 1.0f}, {50.0f, 0.5f}, {100.0f, 1.0f}};
    for (const auto& t : thresholds) {
        EXPECT_EQ(p.SetThreshold(t.in), t.stored) << t.in;
        EXPECT_EQ(p.GetThreshold(), t.stored) << t.in;
    }
}

TEST(ProgressTest, CancellationHoldsUntilReset)
{
    FbxProgressInfo p;
    Recorder r;
    r.answer = false;
    p.SetCallback(&Recorder::Callback, &r);
    p.Advance(5.0f, "a");
    EXPECT_TRUE(p.IsCancelled());
    EXPECT_EQ(r.calls.size(), 1u);
    // The step of 5 that met the refusal stays applied; after it, Advance neither moves nor
    // reports.
    p.Advance(50.0f, "b");
    EXPECT_EQ(p.GetCurrent(), 5.0f);
    EXPECT_EQ(r.calls.size(), 1u);

    // Reset clears the flag and the position but keeps the callback, as the second recorded call
    // shows.
    p.Reset();
    EXPECT_FALSE(p.IsCancelled());
    EXPECT_EQ(p.GetCurrent(), 0.0f);
    r.answer = true;
    p.Advance(50.0f, "c");
    EXPECT_EQ(r.calls.size(), 2u);
    EXPECT_FALSE(p.IsCancelled());

    p.Cancel();
    p.Advance(10.0f, "d");
    EXPECT_EQ(p.GetCurrent(), 50.0f);
}

TEST(ProgressTest, CompleteAlwaysReports)
{
    FbxProgressInfo p;
    Recorder r;
    p.SetCallback(&Recorder::Callback, &r);
    // Stored as 1.0, so Advance would have to move by more than the whole total to report.
    p.SetThreshold(100.0f);
    p.Advance(10.0f, "a");
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(p.Complete("done"));
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].percent, 100.0f);
    EXPECT_EQ(r.calls[0].status, "done");

    // Its result is the callback's, and it leaves the cancelled flag alone.
    r.answer = false;
    EXPECT_FALSE(p.Complete(""));
    EXPECT_FALSE(p.IsCancelled());
    EXPECT_FALSE(p.Report());

    FbxProgressInfo plain;
    EXPECT_TRUE(plain.Report());
    EXPECT_TRUE(plain.Complete("x"));
    EXPECT_EQ(plain.GetPercent(), 100.0f);
}

struct Poll {
    FbxProgressInfo progress;
    static constexpr int kSteps = 2000;
};

TEST(ProgressTest, PollingFromAnotherThreadWhileAWorkerAdvances)
{
    Poll poll;
    poll.progress.SetTotal(static_cast<float>(Poll::kSteps));
    FbxWorkerThread worker;
    ASSERT_TRUE(worker.Start(
        [](void* d) {
            auto* p = static_cast<Poll*>(d);
            for (int i = 0; i < Poll::kSteps; ++i)
                p->progress.Advance(1.0f, (i & 1) ? "odd step" : "even step");
        },
        &poll, true));
    ASSERT_TRUE(worker.Resume());
    float last = 0.0f;
    FbxText status;
    // The worker may finish before the first poll, so the loop body can run zero times.
    while (worker.IsRunning() == 1) {
        float now = poll.progress.GetPercent(&status);
        EXPECT_GE(now, last);
        EXPECT_LE(now, 100.0f);
        // Empty covers a poll before the first step; text torn between two writes would match none
        // of the three.
        EXPECT_TRUE(status.IsEmpty() || status.EqualsCString("odd step") || status.EqualsCString("even step"));
        last = now;
    }
    EXPECT_TRUE(worker.Wait());
    // 2000 steps of 1.0f add up exactly in float, so an exact comparison holds.
    EXPECT_EQ(poll.progress.GetPercent(), 100.0f);
}

TEST(ProgressTest, WorksWithoutItsLockWord)
{
    // Makes allocation fail during construction only; the default handler goes back right after,
    // so later allocations work.
    FbxSetMallocHandler([](size_t) -> void* { return nullptr; });
    FbxProgressInfo p;
    FbxSetMallocHandler(FbxGetDefaultMallocHandler());
    p.Lock();
    p.Unlock();
    p.Advance(40.0f, "a");
    EXPECT_FLOAT_EQ(p.GetPercent(), 40.0f);
}

} // namespace
