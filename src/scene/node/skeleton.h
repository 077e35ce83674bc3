#pragma once
// FbxSkeleton: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxSkeleton : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxSkeleton, FbxNodeAttribute)
protected:
    FbxSkeleton(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
