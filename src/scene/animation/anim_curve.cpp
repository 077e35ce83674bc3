/*
 * Makes a curve in the manager that owns the given object and links it to that object.
 */
#include "scene/animation/anim_curve.h"

FBX_OBJECT_IMPLEMENT(FbxAnimCurve);

FbxAnimCurve* FbxAnimCurve::CreateAndConnect(FbxObject* object, const char* name)
{
    if (!object || !object->OwningManager())
        return nullptr;
    FbxAnimCurve* curve = Create(object->OwningManager(), name);
    if (curve)
        object->RootProperty().LinkSource(curve);
    return curve;
}
