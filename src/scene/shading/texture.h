#pragma once
// FbxTexture: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxTexture : public FbxObject {
    FBX_OBJECT_DECLARE(FbxTexture, FbxObject)
protected:
    FbxTexture(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
