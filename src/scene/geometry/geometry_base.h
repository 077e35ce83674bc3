#pragma once
// FbxGeometryBase: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/geometry/layer_container.h"

class FbxGeometryBase : public FbxLayerContainer {
    FBX_OBJECT_DECLARE(FbxGeometryBase, FbxLayerContainer)
protected:
    FbxGeometryBase(FbxSdkManager* manager, const char* name) : FbxLayerContainer(manager, name) {}
};
