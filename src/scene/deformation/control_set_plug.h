#pragma once
// FbxControlSetPlug: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxControlSetPlug : public FbxObject {
    FBX_OBJECT_DECLARE(FbxControlSetPlug, FbxObject)
protected:
    FbxControlSetPlug(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
