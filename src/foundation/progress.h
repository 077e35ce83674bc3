#pragma once
// Progress record of one import or export. A caller either installs a callback, called on the
// working thread whenever the progress has moved far enough and able to cancel by returning
// false, or polls the percentage from another thread. The record's spin lock is used only in the
// polling arrangement: with a callback installed nothing locks.

#include "foundation/text.h"

#include <atomic>

class FbxYieldSpinLock;

// Returns false to ask for cancellation.
using FbxProgressCallback = bool (*)(void* userData, float percentage, const char* status);

class FbxProgressInfo {
public:
    FbxProgressInfo();
    ~FbxProgressInfo();
    FbxProgressInfo(const FbxProgressInfo&) = delete;
    FbxProgressInfo& operator=(const FbxProgressInfo&) = delete;

    // Must not be changed while another thread uses the record.
    void SetCallback(FbxProgressCallback callback, void* userData);
    // Negative (or NaN) totals give 0.
    void SetTotal(float total);
    // Percentage of the total that the progress must pass before the next callback, clamped to
    // 0..100 (NaN gives 100); returns the stored fraction.
    float SetThreshold(float percentage);
    // Moves the progress by amount (kept within 0..total) and records the status text (null is
    // ""); nothing once cancelled.
    void Advance(float amount, const char* status);
    void Reset();
    // 0..100; copies the status text out when asked.
    float GetPercent(FbxText* status = nullptr);
    // For a caller that holds Lock() or is the record's only user.
    float GetPercentUnlocked() const;
    // Moves to the total and reports, whatever the threshold; returns the report's result.
    bool Complete(const char* status);
    void Cancel();
    bool IsCancelled() const { return cancelled_.load(); }
    // True without a callback, else the callback's answer for the current state.
    bool Report();
    void Lock();
    void Unlock();

    float GetTotal();
    float GetCurrent();
    float GetThreshold();

private:
    FbxYieldSpinLock* lock_ = nullptr;
    float current_ = 0.0f;
    float lastReported_ = 0.0f;
    float total_ = 100.0f;
    float threshold_ = 0.01f;
    FbxText status_;
    FbxProgressCallback callback_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<bool> cancelled_{false};
};
