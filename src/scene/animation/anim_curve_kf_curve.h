#pragma once
// FbxAnimCurveKFCurve: the animation curve in use. It forwards the whole curve interface to a
// keyframe curve it owns, adding results for a curve without keyframe curve or for an index
// outside the keys, the keeping in step of the two copies of the extrapolation settings, and the
// passing of key handles to and from the keyframe curve's key records.

#include "scene/animation/anim_curve.h"
#include "scene/animation/kfcurve.h"

class FbxAnimCurveKFCurve : public FbxAnimCurve {
    FBX_OBJECT_DECLARE(FbxAnimCurveKFCurve, FbxAnimCurve)
public:
    FBX_ANIM_CURVE_BASE_OPERATIONS(FBX_ANIM_CURVE_DECLARE_OVERRIDE, FBX_ANIM_CURVE_DECLARE_OVERRIDE,
                                   FBX_ANIM_CURVE_DECLARE_OVERRIDE, FBX_ANIM_CURVE_WITH_DEFAULT)
    FBX_ANIM_CURVE_OPERATIONS(FBX_ANIM_CURVE_DECLARE_OVERRIDE, FBX_ANIM_CURVE_DECLARE_OVERRIDE,
                              FBX_ANIM_CURVE_DECLARE_OVERRIDE, FBX_ANIM_CURVE_WITH_DEFAULT)

    // A curve made in the container's manager and linked as a source of the container; null for
    // a null container or one without a manager.
    static FbxAnimCurveKFCurve* CreateInContainer(FbxObject* container, const char* name);

    // Replaces the keyframe curve (destroying the one held unless it is the same), which the
    // animation curve owns from then on, with its extrapolation; null leaves the curve without
    // one.
    void SetKFCurve(KFCurve* curve);
    // The keyframe curve's colour; false (rgb untouched) without a keyframe curve.
    bool GetColor(float* rgb) const;
    void SetColor(const float* rgb);

    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    // Copies keys and extrapolation from a curve of the same class; anything else is ignored.
    FbxObject& Copy(const FbxObject& source) override;

protected:
    FbxAnimCurveKFCurve(FbxSdkManager* manager, const char* name) : FbxAnimCurve(manager, name) {}
    ~FbxAnimCurveKFCurve() override;

private:
    bool HasKey(int32_t index) const { return index >= 0 && index < curve_->GetKeyCount(); }
    // The keyframe curve's extrapolation becomes this curve's.
    void AdoptExtrapolation();

    KFCurve* curve_ = nullptr;
};
