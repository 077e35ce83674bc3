#pragma once
// FbxCollectionExclusive: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/collection.h"

class FbxCollectionExclusive : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxCollectionExclusive, FbxCollection)
protected:
    FbxCollectionExclusive(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
