#pragma once
// FbxNodeAttribute: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxNodeAttribute : public FbxObject {
    FBX_OBJECT_DECLARE(FbxNodeAttribute, FbxObject)
protected:
    FbxNodeAttribute(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
