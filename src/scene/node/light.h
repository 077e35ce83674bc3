#pragma once
// FbxLight: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxLight : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxLight, FbxNodeAttribute)
protected:
    FbxLight(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
