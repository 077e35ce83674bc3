#pragma once
// FbxNurbsCurve: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxNurbsCurve : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxNurbsCurve, FbxGeometry)
protected:
    FbxNurbsCurve(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
