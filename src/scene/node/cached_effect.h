#pragma once
// FbxCachedEffect: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/node_attribute.h"

class FbxCachedEffect : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxCachedEffect, FbxNodeAttribute)
protected:
    FbxCachedEffect(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
