#pragma once
// FbxCameraSwitcher: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxCameraSwitcher : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxCameraSwitcher, FbxNodeAttribute)
protected:
    FbxCameraSwitcher(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
