#pragma once
// FbxCluster: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/sub_deformer.h"

class FbxCluster : public FbxSubDeformer {
    FBX_OBJECT_DECLARE(FbxCluster, FbxSubDeformer)
protected:
    FbxCluster(FbxSdkManager* manager, const char* name) : FbxSubDeformer(manager, name) {}
};
