#pragma once
// FbxNull: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxNull : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxNull, FbxNodeAttribute)
protected:
    FbxNull(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
