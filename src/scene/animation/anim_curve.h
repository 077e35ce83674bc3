#pragma once
// FbxAnimCurve: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/animation/anim_curve_base.h"

class KFCurve;

class FbxAnimCurve : public FbxAnimCurveBase {
    FBX_OBJECT_DECLARE(FbxAnimCurve, FbxAnimCurveBase)
public:
    // The keyframe curve under this curve; null for a curve without one.
    virtual KFCurve* GetKFCurve() { return nullptr; }

protected:
    FbxAnimCurve(FbxSdkManager* manager, const char* name) : FbxAnimCurveBase(manager, name) {}
};
