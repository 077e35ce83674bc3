#pragma once
// FbxPose: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxPose : public FbxObject {
    FBX_OBJECT_DECLARE(FbxPose, FbxObject)
protected:
    FbxPose(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
