#pragma once
// FbxBlendShapeChannel: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/sub_deformer.h"

class FbxBlendShapeChannel : public FbxSubDeformer {
    FBX_OBJECT_DECLARE(FbxBlendShapeChannel, FbxSubDeformer)
protected:
    FbxBlendShapeChannel(FbxSdkManager* manager, const char* name) : FbxSubDeformer(manager, name) {}
};
