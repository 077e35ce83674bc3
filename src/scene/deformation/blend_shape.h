#pragma once
// FbxBlendShape: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/deformer.h"

class FbxBlendShape : public FbxDeformer {
    FBX_OBJECT_DECLARE(FbxBlendShape, FbxDeformer)
protected:
    FbxBlendShape(FbxSdkManager* manager, const char* name) : FbxDeformer(manager, name) {}
};
