#pragma once
// FbxNurbsSurface: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxNurbsSurface : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxNurbsSurface, FbxGeometry)
protected:
    FbxNurbsSurface(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
