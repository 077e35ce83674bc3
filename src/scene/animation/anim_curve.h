#pragma once
// FbxAnimCurve: the key-level interface of an animation curve (the second part of the table in
// anim_curve_operations.h). The class cannot be instantiated itself: its class record carries
// the allocator of FbxAnimCurveKFCurve, so creating an FbxAnimCurve makes one of those.

#include "scene/animation/anim_curve_base.h"
#include "scene/animation/anim_curve_key.h"

class KFCurve;

class FbxAnimCurve : public FbxAnimCurveBase {
    FBX_OBJECT_DECLARE_ABSTRACT(FbxAnimCurve, FbxAnimCurveBase)
public:
    FBX_ANIM_CURVE_OPERATIONS(FBX_ANIM_CURVE_DECLARE_PURE, FBX_ANIM_CURVE_DECLARE_PURE, FBX_ANIM_CURVE_DECLARE_PURE,
                              FBX_ANIM_CURVE_WITH_DEFAULT)

    // A new curve (not in a container) linked as a source of the object's root property; null,
    // with nothing linked, when it cannot be made.
    static FbxAnimCurve* CreateAndConnect(FbxObject* object, const char* name);

protected:
    FbxAnimCurve(FbxSdkManager* manager, const char* name) : FbxAnimCurveBase(manager, name) {}
};
