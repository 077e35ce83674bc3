#pragma once
// FbxImplementation: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxImplementation : public FbxObject {
    FBX_OBJECT_DECLARE(FbxImplementation, FbxObject)
protected:
    FbxImplementation(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
