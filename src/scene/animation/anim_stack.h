#pragma once
// FbxAnimStack: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/collection.h"

class FbxAnimStack : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxAnimStack, FbxCollection)
protected:
    FbxAnimStack(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
