#pragma once
// FbxEnvironment: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxEnvironment : public FbxObject {
    FBX_OBJECT_DECLARE(FbxEnvironment, FbxObject)
protected:
    FbxEnvironment(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
