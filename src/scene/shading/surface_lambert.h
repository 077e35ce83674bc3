#pragma once
// FbxSurfaceLambert: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/surface_material.h"

class FbxSurfaceLambert : public FbxSurfaceMaterial {
    FBX_OBJECT_DECLARE(FbxSurfaceLambert, FbxSurfaceMaterial)
protected:
    FbxSurfaceLambert(FbxSdkManager* manager, const char* name) : FbxSurfaceMaterial(manager, name) {}
};
