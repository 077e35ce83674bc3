/*
 * Keeps a clamped progress value with its status text and decides when a callback hears of it.
 * Advance adds to current_ and calls Report once the distance from lastReported_ exceeds the
 * threshold, while Complete jumps to the total and reports directly. A refusal seen by Advance
 * sets cancelled_, which makes later Advance calls return early until Reset.
 */
#include "foundation/progress.h"

#include "foundation/memory.h"
#include "foundation/thread.h"

#include <cmath>
#include <new>

FbxProgressInfo::FbxProgressInfo()
{
    if (void* p = FbxMemAlloc(sizeof(FbxYieldSpinLock)))
        lock_ = new (p) FbxYieldSpinLock();
}

FbxProgressInfo::~FbxProgressInfo()
{
    if (lock_) {
        lock_->~FbxYieldSpinLock();
        FbxMemFree(lock_);
    }
}

void FbxProgressInfo::Lock()
{
    // Lock and Unlock both test callback_, so it must not change between the two calls, or an
    // acquired lock would stay held.
    if (!callback_ && lock_)
        lock_->Acquire();
}

void FbxProgressInfo::Unlock()
{
    if (!callback_ && lock_)
        lock_->Release();
}

void FbxProgressInfo::SetCallback(FbxProgressCallback callback, void* userData)
{
    callback_ = callback;
    userData_ = userData;
}

void FbxProgressInfo::SetTotal(float total)
{
    Lock();
    total_ = total > 0.0f ? total : 0.0f;
    Unlock();
}

float FbxProgressInfo::SetThreshold(float percentage)
{
    float p = percentage;
    if (std::isnan(p) || p > 100.0f)
        p = 100.0f;
    else if (p < 0.0f)
        p = 0.0f;
    Lock();
    threshold_ = p / 100.0f;
    float stored = threshold_;
    Unlock();
    return stored;
}

void FbxProgressInfo::Advance(float amount, const char* status)
{
    if (cancelled_.load())
        return;
    if (std::isnan(amount)) // would otherwise wipe the progress out
        amount = 0.0f;
    Lock();
    float c = current_ + amount;
    if (c > total_)
        c = total_;
    // The negated test also turns NaN, as from an infinite total minus infinity, into 0.
    if (!(c > 0.0f))
        c = 0.0f;
    current_ = c;
    status_ = status ? status : "";
    if (!callback_) {
        Unlock();
        return;
    }
    // With a total of 200 and a threshold of 0.25 the step is 50: from 0, reaching 50 stays silent
    // and 51 reports. A threshold of 1 keeps Advance silent while the total is unchanged.
    if (current_ - lastReported_ > threshold_ * total_) {
        lastReported_ = current_;
        if (!Report())
            cancelled_.store(true);
    }
}

void FbxProgressInfo::Reset()
{
    Lock();
    current_ = 0.0f;
    lastReported_ = 0.0f;
    status_ = "";
    cancelled_.store(false);
    Unlock();
}

float FbxProgressInfo::GetPercentUnlocked() const
{
    // A total of 0 with no progress gives 0/0, NaN, which fails the test below and counts as 100.
    float p = current_ / total_ * 100.0f;
    if (!(p < 100.0f))
        return 100.0f;
    if (!(p > 0.0f))
        return 0.0f;
    return p;
}

float FbxProgressInfo::GetPercent(FbxText* status)
{
    Lock();
    float p = GetPercentUnlocked();
    if (status)
        *status = status_;
    Unlock();
    return p;
}

bool FbxProgressInfo::Complete(const char* status)
{
    Lock();
    current_ = total_;
    lastReported_ = total_;
    status_ = status ? status : "";
    Unlock();
    return Report();
}

void FbxProgressInfo::Cancel() { cancelled_.store(true); }

bool FbxProgressInfo::Report()
{
    if (!callback_)
        return true;
    return callback_(userData_, GetPercentUnlocked(), status_.CStr());
}

float FbxProgressInfo::GetTotal()
{
    Lock();
    float v = total_;
    Unlock();
    return v;
}

float FbxProgressInfo::GetCurrent()
{
    Lock();
    float v = current_;
    Unlock();
    return v;
}

float FbxProgressInfo::GetThreshold()
{
    Lock();
    float v = threshold_;
    Unlock();
    return v;
}
