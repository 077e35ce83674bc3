#pragma once
// FbxDisplayLayer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/collection_exclusive.h"

class FbxDisplayLayer : public FbxCollectionExclusive {
    FBX_OBJECT_DECLARE(FbxDisplayLayer, FbxCollectionExclusive)
protected:
    FbxDisplayLayer(FbxSdkManager* manager, const char* name) : FbxCollectionExclusive(manager, name) {}
};
