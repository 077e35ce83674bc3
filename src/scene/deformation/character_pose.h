#pragma once
// FbxCharacterPose: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxCharacterPose : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCharacterPose, FbxObject)
protected:
    FbxCharacterPose(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
