#pragma once
// FbxAudioLayer: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/collection.h"

class FbxAudioLayer : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxAudioLayer, FbxCollection)
protected:
    FbxAudioLayer(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
