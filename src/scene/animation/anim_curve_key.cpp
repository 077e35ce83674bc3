#include "scene/animation/anim_curve_key.h"

#include "foundation/memory.h"

namespace {

AnimCurveCreateKeyHook gCreate = nullptr;
AnimCurveCopyKeyHook gCopy = nullptr;
AnimCurveDestroyKeyHook gDestroy = nullptr;

} // namespace

AnimCurveKeyImplDefault::AnimCurveKeyImplDefault()
{
    data_.flags = kKFCurveDefaultFlags;
    data_.data[2] = kKFCurveDefaultWeightWord;
}

AnimCurveKeyImplDefault* AnimCurveKeyImplDefault::Clone() const
{
    AnimCurveKeyImplDefault* copy = FbxNew<AnimCurveKeyImplDefault>();
    if (copy)
        copy->data_ = data_;
    return copy;
}

AnimCurveKeyImpl* AnimCurveKeyImplDefault::CreateHook()
{
    return FbxNew<AnimCurveKeyImplDefault>();
}

AnimCurveKeyImpl* AnimCurveKeyImplDefault::CopyHook(const AnimCurveKeyImpl* key)
{
    const auto* k = dynamic_cast<const AnimCurveKeyImplDefault*>(key);
    return k ? k->Clone() : nullptr;
}

void AnimCurveKeyImplDefault::DestroyHook(AnimCurveKeyImpl* key)
{
    FbxDelete(key);
}

void SetCreateKeyHook(AnimCurveCreateKeyHook hook) { gCreate = hook; }
void SetCopyKeyHook(AnimCurveCopyKeyHook hook) { gCopy = hook; }
void SetDestroyKeyHook(AnimCurveDestroyKeyHook hook) { gDestroy = hook; }
AnimCurveCreateKeyHook GetCreateKeyHook() { return gCreate; }
AnimCurveCopyKeyHook GetCopyKeyHook() { return gCopy; }
AnimCurveDestroyKeyHook GetDestroyKeyHook() { return gDestroy; }

void InstallDefaultKeyHooks()
{
    SetCreateKeyHook(&AnimCurveKeyImplDefault::CreateHook);
    SetCopyKeyHook(&AnimCurveKeyImplDefault::CopyHook);
    SetDestroyKeyHook(&AnimCurveKeyImplDefault::DestroyHook);
}
