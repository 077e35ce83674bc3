#pragma once
// FbxLayerContainer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxLayerContainer : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxLayerContainer, FbxNodeAttribute)
protected:
    FbxLayerContainer(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
