#pragma once
// FbxIOSettings: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxIOSettings : public FbxObject {
    FBX_OBJECT_DECLARE(FbxIOSettings, FbxObject)
protected:
    FbxIOSettings(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
