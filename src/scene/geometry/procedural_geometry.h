#pragma once
// FbxProceduralGeometry: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/geometry.h"

class FbxProceduralGeometry : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxProceduralGeometry, FbxGeometry)
protected:
    FbxProceduralGeometry(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
