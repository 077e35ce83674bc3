#pragma once
// FbxLine: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxLine : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxLine, FbxGeometry)
protected:
    FbxLine(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
