#pragma once
// FbxSkin: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/deformer.h"

class FbxSkin : public FbxDeformer {
    FBX_OBJECT_DECLARE(FbxSkin, FbxDeformer)
protected:
    FbxSkin(FbxSdkManager* manager, const char* name) : FbxDeformer(manager, name) {}
};
