#pragma once
// FbxSurfacePhong: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/surface_lambert.h"

class FbxSurfacePhong : public FbxSurfaceLambert {
    FBX_OBJECT_DECLARE(FbxSurfacePhong, FbxSurfaceLambert)
protected:
    FbxSurfacePhong(FbxSdkManager* manager, const char* name) : FbxSurfaceLambert(manager, name) {}
};
