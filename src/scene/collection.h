#pragma once
// FbxCollection: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxCollection : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCollection, FbxObject)
protected:
    FbxCollection(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
