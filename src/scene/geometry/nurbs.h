#pragma once
// FbxNurbs: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxNurbs : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxNurbs, FbxGeometry)
protected:
    FbxNurbs(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
