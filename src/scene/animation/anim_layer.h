#pragma once
// FbxAnimLayer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/collection.h"

class FbxAnimLayer : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxAnimLayer, FbxCollection)
protected:
    FbxAnimLayer(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
