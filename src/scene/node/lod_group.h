#pragma once
// FbxLODGroup: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxLODGroup : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxLODGroup, FbxNodeAttribute)
protected:
    FbxLODGroup(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
