#pragma once
// FbxLayeredTexture: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/texture.h"

class FbxLayeredTexture : public FbxTexture {
    FBX_OBJECT_DECLARE(FbxLayeredTexture, FbxTexture)
protected:
    FbxLayeredTexture(FbxSdkManager* manager, const char* name) : FbxTexture(manager, name) {}
};
