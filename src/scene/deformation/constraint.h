#pragma once
// FbxConstraint: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxConstraint : public FbxObject {
    FBX_OBJECT_DECLARE(FbxConstraint, FbxObject)
protected:
    FbxConstraint(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
