#pragma once
// Key implementations: one key detached from any curve. They are made, copied and destroyed only
// through three process-wide hooks, so that the kind of key object can be replaced as a whole;
// class registration installs the defaults below.

#include "scene/animation/kfcurve.h"

class AnimCurveKeyImpl {
public:
    virtual ~AnimCurveKeyImpl() = default;
};

class AnimCurveKeyImplDefault : public AnimCurveKeyImpl {
public:
    // Time 0, value 0, a cubic automatic time-independent key with weights 1/3 and no velocity.
    AnimCurveKeyImplDefault();

    AnimCurveKeyImplDefault* Clone() const;
    const KFCurveKeyData& Data() const { return data_; }
    KFCurveKeyData& Data() { return data_; }

    static AnimCurveKeyImpl* CreateHook();
    static AnimCurveKeyImpl* CopyHook(const AnimCurveKeyImpl* key);
    static void DestroyHook(AnimCurveKeyImpl* key);

private:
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
