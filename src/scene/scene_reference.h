#pragma once
// FbxSceneReference: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxSceneReference : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSceneReference, FbxObject)
protected:
    FbxSceneReference(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
