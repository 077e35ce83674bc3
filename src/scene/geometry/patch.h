#pragma once
// FbxPatch: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxPatch : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxPatch, FbxGeometry)
protected:
    FbxPatch(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
