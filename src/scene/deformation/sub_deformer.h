#pragma once
// FbxSubDeformer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxSubDeformer : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSubDeformer, FbxObject)
protected:
    FbxSubDeformer(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
