#pragma once
// FbxMesh: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxMesh : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxMesh, FbxGeometry)
protected:
    FbxMesh(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
