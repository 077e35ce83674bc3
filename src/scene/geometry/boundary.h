#pragma once
// FbxBoundary: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxBoundary : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxBoundary, FbxGeometry)
protected:
    FbxBoundary(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
