#pragma once
// FbxContainer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxContainer : public FbxObject {
    FBX_OBJECT_DECLARE(FbxContainer, FbxObject)
protected:
    FbxContainer(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
