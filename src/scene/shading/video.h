#pragma once
// FbxVideo: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/media_clip.h"

class FbxVideo : public FbxMediaClip {
    FBX_OBJECT_DECLARE(FbxVideo, FbxMediaClip)
protected:
    FbxVideo(FbxSdkManager* manager, const char* name) : FbxMediaClip(manager, name) {}
};
