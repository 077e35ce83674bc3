#pragma once
// FbxCameraManipulator: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxCameraManipulator : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCameraManipulator, FbxObject)
protected:
    FbxCameraManipulator(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
