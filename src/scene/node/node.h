#pragma once
// FbxNode: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxNode, FbxObject)
protected:
    FbxNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
