#pragma once
// FbxSelectionNode: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxSelectionNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSelectionNode, FbxObject)
protected:
    FbxSelectionNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
