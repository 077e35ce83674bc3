#pragma once
// FbxSelectionSet: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/collection.h"

class FbxSelectionSet : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxSelectionSet, FbxCollection)
protected:
    FbxSelectionSet(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
