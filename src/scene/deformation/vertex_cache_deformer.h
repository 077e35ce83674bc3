#pragma once
// FbxVertexCacheDeformer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/deformer.h"

class FbxVertexCacheDeformer : public FbxDeformer {
    FBX_OBJECT_DECLARE(FbxVertexCacheDeformer, FbxDeformer)
protected:
    FbxVertexCacheDeformer(FbxSdkManager* manager, const char* name) : FbxDeformer(manager, name) {}
};
