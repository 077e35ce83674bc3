#pragma once
// FbxAnimCurveBase: the abstract root of animation curves. It holds the curve's own copy of the
// extrapolation settings (what the object model and the writers see) and declares the first
// part of the curve interface (anim_curve_operations.h). A concrete curve keeps a second copy
// in its keyframe curve, which evaluation uses; every setter pushes the settings there through
// SyncExtrapolation.

#include "foundation/time.h"
#include "object/object.h"
#include "scene/animation/anim_curve_operations.h"
#include "scene/animation/kfcurve.h"

#include <cstdint>

class AnimCurveKeyHandle;
class AnimCurveKeyImpl;
class FbxAnimCurve;
class FbxFieldStream;

class FbxAnimCurveBase : public FbxObject {
    FBX_OBJECT_DECLARE_ABSTRACT(FbxAnimCurveBase, FbxObject)
public:
    FBX_ANIM_CURVE_BASE_OPERATIONS(FBX_ANIM_CURVE_DECLARE_PURE, FBX_ANIM_CURVE_DECLARE_PURE,
                                   FBX_ANIM_CURVE_DECLARE_PURE, FBX_ANIM_CURVE_WITH_DEFAULT)

    // Extrapolation before the first and after the last key (modes of the keyframe curve, any
    // value accepted) and their repetition counts.
    int32_t GetPreExtrapolation() const { return preMode_; }
    int32_t GetPreExtrapolationCount() const { return preCount_; }
    int32_t GetPostExtrapolation() const { return postMode_; }
    int32_t GetPostExtrapolationCount() const { return postCount_; }
    void SetPreExtrapolation(int32_t mode);
    void SetPreExtrapolationCount(int32_t count);
    void SetPostExtrapolation(int32_t mode);
    void SetPostExtrapolationCount(int32_t count);

    void Construct(const FbxObject* source) override;
    // Nothing for this object itself or an object of another class; else the object copy and the
    // extrapolation settings.
    FbxObject& Copy(const FbxObject& source) override;

protected:
    FbxAnimCurveBase(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    int32_t preMode_ = KFCURVE_EXTRAPOLATION_CONSTANT;
    int32_t preCount_ = 0;
    int32_t postMode_ = KFCURVE_EXTRAPOLATION_CONSTANT;
    int32_t postCount_ = 0;
};
