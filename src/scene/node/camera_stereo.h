#pragma once
// FbxCameraStereo: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/node/camera.h"

class FbxCameraStereo : public FbxCamera {
    FBX_OBJECT_DECLARE(FbxCameraStereo, FbxCamera)
protected:
    FbxCameraStereo(FbxSdkManager* manager, const char* name) : FbxCamera(manager, name) {}
};
