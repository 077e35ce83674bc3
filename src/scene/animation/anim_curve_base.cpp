/*
 * Keeps a curve's extrapolation settings on the object and passes each change made through a
 * setter on to SyncExtrapolation.
 */
#include "scene/animation/anim_curve_base.h"

FBX_OBJECT_IMPLEMENT(FbxAnimCurveBase);

void FbxAnimCurveBase::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    preMode_ = KFCURVE_EXTRAPOLATION_CONSTANT;
    preCount_ = 0;
    postMode_ = KFCURVE_EXTRAPOLATION_CONSTANT;
    postCount_ = 0;
}

FbxObject& FbxAnimCurveBase::Copy(const FbxObject& source)
{
    // The class check must come first, since the cast below relies on it.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    FbxObject::Copy(source);
    const auto& other = static_cast<const FbxAnimCurveBase&>(source);
    preMode_ = other.preMode_;
    preCount_ = other.preCount_;
    postMode_ = other.postMode_;
    postCount_ = other.postCount_;
    return *this;
}

void FbxAnimCurveBase::SetPreExtrapolation(int32_t mode)
{
    // Stored before the sync, which takes no arguments and so can only read the setting from the
    // object.
    preMode_ = mode;
    SyncExtrapolation();
}

void FbxAnimCurveBase::SetPreExtrapolationCount(int32_t count)
{
    preCount_ = count;
    SyncExtrapolation();
}

void FbxAnimCurveBase::SetPostExtrapolation(int32_t mode)
{
    postMode_ = mode;
    SyncExtrapolation();
}

void FbxAnimCurveBase::SetPostExtrapolationCount(int32_t count)
{
    postCount_ = count;
    SyncExtrapolation();
}
