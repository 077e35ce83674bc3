#pragma once
// FbxOpticalReference: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxOpticalReference : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxOpticalReference, FbxNodeAttribute)
protected:
    FbxOpticalReference(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
