#pragma once
// FbxShape: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry_base.h"

class FbxShape : public FbxGeometryBase {
    FBX_OBJECT_DECLARE(FbxShape, FbxGeometryBase)
protected:
    FbxShape(FbxSdkManager* manager, const char* name) : FbxGeometryBase(manager, name) {}
};
