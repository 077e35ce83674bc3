#pragma once
// FbxDeformer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxDeformer : public FbxObject {
    FBX_OBJECT_DECLARE(FbxDeformer, FbxObject)
protected:
    FbxDeformer(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
