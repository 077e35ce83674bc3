#pragma once
// FbxMarker: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxMarker : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxMarker, FbxNodeAttribute)
protected:
    FbxMarker(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
