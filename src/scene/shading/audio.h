#pragma once
// FbxAudio: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/media_clip.h"

class FbxAudio : public FbxMediaClip {
    FBX_OBJECT_DECLARE(FbxAudio, FbxMediaClip)
protected:
    FbxAudio(FbxSdkManager* manager, const char* name) : FbxMediaClip(manager, name) {}
};
