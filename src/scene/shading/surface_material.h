#pragma once
// FbxSurfaceMaterial: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxSurfaceMaterial : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSurfaceMaterial, FbxObject)
protected:
    FbxSurfaceMaterial(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
