#pragma once
// FbxAnimCurveKFCurve: an animation curve over one keyframe curve. Registered with its class
// record; its further properties and behaviour come with its own subsystem.

#include "scene/animation/anim_curve.h"
#include "scene/animation/kfcurve.h"

class FbxAnimCurveKFCurve : public FbxAnimCurve {
    FBX_OBJECT_DECLARE(FbxAnimCurveKFCurve, FbxAnimCurve)
public:
    KFCurve* GetKFCurve() override { return &curve_; }

protected:
    FbxAnimCurveKFCurve(FbxSdkManager* manager, const char* name) : FbxAnimCurve(manager, name) {}

private:
    KFCurve curve_;
};
