#pragma once
// FbxFileTexture: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/texture.h"

class FbxFileTexture : public FbxTexture {
    FBX_OBJECT_DECLARE(FbxFileTexture, FbxTexture)
protected:
    FbxFileTexture(FbxSdkManager* manager, const char* name) : FbxTexture(manager, name) {}
};
