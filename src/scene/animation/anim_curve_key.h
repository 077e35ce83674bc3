#pragma once
// Key handles and key implementations: one key detached from any curve.
//
// A key implementation holds the content of a key; implementations are made, copied and
// destroyed only through three process-wide hooks, so that the kind of key object can be
// replaced as a whole (class registration installs the defaults below). A key handle owns one
// implementation and gives it back to the destroy hook when it goes; handles move but never
// copy, so an implementation always has exactly one owner.
//
// Animation curves hand the key record of an AnimCurveKeyImplDefault to the keyframe curve
// unchanged; a replacement kind of key must derive from it to be accepted by the curves.

#include "foundation/time.h"
#include "scene/animation/kfcurve.h"

#include <cstdint>

class AnimCurveKeyImpl {
public:
    virtual ~AnimCurveKeyImpl() = default;
    virtual AnimCurveKeyImpl& Assign(const AnimCurveKeyImpl& other) = 0;
    // A cubic automatic key: slopes 0, weights 1/3, no break, tangents hidden.
    virtual void Set(FbxTimeValue time, float value) = 0;
    // A cubic TCB key; the bias takes the place of the two weights.
    virtual void SetTCB(FbxTimeValue time, float value, float tension, float continuity, float bias) = 0;
    virtual float GetValue() const = 0;
    virtual void SetValue(float value) = 0;
    virtual uint32_t GetInterpolation() const = 0;
    virtual void SetInterpolation(uint32_t interpolation) = 0;
    virtual uint32_t GetTangentMode(bool includeOverrides = false) const = 0;
    virtual void SetTangentMode(uint32_t mode) = 0;
    virtual uint32_t GetTangentWeightMode() const = 0;
    virtual void SetTangentWeightMode(uint32_t mode, uint32_t mask = KFCURVE_WEIGHTED_ALL) = 0;
    virtual void SetTangentWeightAndAdjustTangent(int32_t index, double weight) = 0;
    virtual uint32_t GetTangentVelocityMode() const = 0;
    virtual void SetTangentVelocityMode(uint32_t mode, uint32_t mask = KFCURVE_VELOCITY_ALL) = 0;
    virtual uint32_t GetConstantMode() const = 0;
    virtual void SetConstantMode(uint32_t mode) = 0;
    // Index 0 right slope, 1 next-left slope, 2 right weight, 3 next-left weight, 4 right
    // velocity, 5 next-left velocity; on a TCB key 0 to 2 are tension, continuity and bias.
    virtual float GetDataFloat(int32_t index) const = 0;
    virtual void SetDataFloat(int32_t index, float value) = 0;
    virtual void SetTangentVisibility(uint32_t bits) = 0;
    virtual uint32_t GetTangentVisibility() const = 0;
    virtual void SetBreak(bool on) = 0;
    virtual bool GetBreak() const = 0;
};

class AnimCurveKeyImplDefault : public AnimCurveKeyImpl {
public:
    // Time 0, value 0, a cubic automatic time-independent key with weights 1/3 and no velocity.
    AnimCurveKeyImplDefault();

    AnimCurveKeyImplDefault& Assign(const AnimCurveKeyImpl& other) override;
    void Set(FbxTimeValue time, float value) override;
    void SetTCB(FbxTimeValue time, float value, float tension, float continuity, float bias) override;
    float GetValue() const override { return data_.value; }
    void SetValue(float value) override { data_.value = value; }
    uint32_t GetInterpolation() const override { return data_.flags & KFCURVE_INTERPOLATION_ALL; }
    void SetInterpolation(uint32_t interpolation) override;
    uint32_t GetTangentMode(bool includeOverrides = false) const override;
    void SetTangentMode(uint32_t mode) override;
    uint32_t GetTangentWeightMode() const override { return data_.flags & KFCURVE_WEIGHTED_ALL; }
    void SetTangentWeightMode(uint32_t mode, uint32_t mask = KFCURVE_WEIGHTED_ALL) override;
    void SetTangentWeightAndAdjustTangent(int32_t index, double weight) override;
    uint32_t GetTangentVelocityMode() const override { return data_.flags & KFCURVE_VELOCITY_ALL; }
    void SetTangentVelocityMode(uint32_t mode, uint32_t mask = KFCURVE_VELOCITY_ALL) override;
    uint32_t GetConstantMode() const override { return data_.flags & KFCURVE_CONSTANT_NEXT; }
    void SetConstantMode(uint32_t mode) override;
    float GetDataFloat(int32_t index) const override;
    void SetDataFloat(int32_t index, float value) override;
    void SetTangentVisibility(uint32_t bits) override;
    uint32_t GetTangentVisibility() const override { return data_.flags & KFCURVE_TANGENT_SHOW_BOTH; }
    void SetBreak(bool on) override;
    bool GetBreak() const override { return (data_.flags & KFCURVE_GENERIC_BREAK) != 0; }
    virtual FbxTimeValue GetTime() const { return FbxTimeValue(data_.time); }
    virtual void SetTime(FbxTimeValue time) { data_.time = time.Get(); }

    // A new key with the same content (memory from the allocation handlers); null when out of
    // memory.
    AnimCurveKeyImplDefault* Clone() const;
    // The record the keyframe curve takes and gives.
    const KFCurveKeyData& Data() const { return data_; }
    KFCurveKeyData& Data() { return data_; }
    // The fixed-point halves of data words 2 and 3: 0 right weight, 1 next-left weight, 2 right
    // velocity, 3 next-left velocity (value × 9999).
    int16_t GetFixed(int32_t half) const;
    void SetFixed(int32_t half, int16_t value);

    static AnimCurveKeyImpl* CreateHook();
    static AnimCurveKeyImpl* CopyHook(const AnimCurveKeyImpl* key);
    static void DestroyHook(AnimCurveKeyImpl* key);

private:
    void ResetWeightsAndVelocities();

    KFCurveKeyData data_;
};

using AnimCurveCreateKeyHook = AnimCurveKeyImpl* (*)();
using AnimCurveCopyKeyHook = AnimCurveKeyImpl* (*)(const AnimCurveKeyImpl* key);
using AnimCurveDestroyKeyHook = void (*)(AnimCurveKeyImpl* key);

void SetCreateKeyHook(AnimCurveCreateKeyHook hook);
void SetCopyKeyHook(AnimCurveCopyKeyHook hook);
void SetDestroyKeyHook(AnimCurveDestroyKeyHook hook);
AnimCurveCreateKeyHook GetCreateKeyHook();
AnimCurveCopyKeyHook GetCopyKeyHook();
AnimCurveDestroyKeyHook GetDestroyKeyHook();
// The three defaults, as class registration installs them.
void InstallDefaultKeyHooks();
// A key from the create hook; null without a hook or memory.
AnimCurveKeyImpl* CreateKeyThroughHook();
// Gives the key to the destroy hook (the default one while none is installed); null is fine.
void DestroyKeyThroughHook(AnimCurveKeyImpl* key);
// The key record of a key the curves understand; null for null or another kind of key.
KFCurveKeyData* AnimCurveKeyRecord(AnimCurveKeyImpl* key);
const KFCurveKeyData* AnimCurveKeyRecord(const AnimCurveKeyImpl* key);

class AnimCurveKeyHandle {
public:
    // Time 0 and a new key from the create hook.
    AnimCurveKeyHandle();
    // Takes the key (which came from the create hook, or is null).
    explicit AnimCurveKeyHandle(AnimCurveKeyImpl* key, FbxTimeValue time = FbxTimeValue());
    AnimCurveKeyHandle(AnimCurveKeyHandle&& other) noexcept;
    AnimCurveKeyHandle& operator=(AnimCurveKeyHandle&& other) noexcept;
    AnimCurveKeyHandle(const AnimCurveKeyHandle&) = delete;
    AnimCurveKeyHandle& operator=(const AnimCurveKeyHandle&) = delete;
    virtual ~AnimCurveKeyHandle();

    virtual FbxTimeValue GetTime() const { return time_; }
    virtual void SetTime(FbxTimeValue time) { time_ = time; }

    AnimCurveKeyImpl* GetKey() const { return key_; }
    bool IsEmpty() const { return key_ == nullptr; }

private:
    FbxTimeValue time_;
    AnimCurveKeyImpl* key_ = nullptr;
};
