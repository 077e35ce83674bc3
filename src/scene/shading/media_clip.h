#pragma once
// FbxMediaClip: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxMediaClip : public FbxObject {
    FBX_OBJECT_DECLARE(FbxMediaClip, FbxObject)
protected:
    FbxMediaClip(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
