#pragma once
// FbxCache: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxCache : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCache, FbxObject)
protected:
    FbxCache(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
