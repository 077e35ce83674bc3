#pragma once
// FbxGlobalSettings: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxGlobalSettings : public FbxObject {
    FBX_OBJECT_DECLARE(FbxGlobalSettings, FbxObject)
protected:
    FbxGlobalSettings(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
