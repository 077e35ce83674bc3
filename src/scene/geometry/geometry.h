#pragma once
// FbxGeometry: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry_base.h"

class FbxGeometry : public FbxGeometryBase {
    FBX_OBJECT_DECLARE(FbxGeometry, FbxGeometryBase)
protected:
    FbxGeometry(FbxSdkManager* manager, const char* name) : FbxGeometryBase(manager, name) {}
};
