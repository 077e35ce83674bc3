#pragma once
// FbxGenericNode: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxGenericNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxGenericNode, FbxObject)
protected:
    FbxGenericNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
