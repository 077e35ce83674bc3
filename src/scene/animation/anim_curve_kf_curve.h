#pragma once
// FbxAnimCurveKFCurve: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/animation/anim_curve.h"

class FbxAnimCurveKFCurve : public FbxAnimCurve {
    FBX_OBJECT_DECLARE(FbxAnimCurveKFCurve, FbxAnimCurve)
protected:
    FbxAnimCurveKFCurve(FbxSdkManager* manager, const char* name) : FbxAnimCurve(manager, name) {}
};
