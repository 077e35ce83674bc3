#pragma once
// FbxProceduralGeometry: a geometry class with no state of its own beyond FbxGeometry.

#include "scene/geometry/geometry.h"

class FbxProceduralGeometry : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxProceduralGeometry, FbxGeometry)
protected:
    FbxProceduralGeometry(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
