#pragma once
// FbxCamera: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxCamera : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxCamera, FbxNodeAttribute)
protected:
    FbxCamera(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
