#pragma once
// FbxSubDiv: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxSubDiv : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxSubDiv, FbxGeometry)
protected:
    FbxSubDiv(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
