#pragma once
// FbxProceduralTexture: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/texture.h"

class FbxProceduralTexture : public FbxTexture {
    FBX_OBJECT_DECLARE(FbxProceduralTexture, FbxTexture)
protected:
    FbxProceduralTexture(FbxSdkManager* manager, const char* name) : FbxTexture(manager, name) {}
};
