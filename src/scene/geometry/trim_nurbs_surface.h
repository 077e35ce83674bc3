#pragma once
// FbxTrimNurbsSurface: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxTrimNurbsSurface : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxTrimNurbsSurface, FbxGeometry)
protected:
    FbxTrimNurbsSurface(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
