#pragma once
// FbxScene: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/document.h"

class FbxScene : public FbxDocument {
    FBX_OBJECT_DECLARE(FbxScene, FbxDocument)
protected:
    FbxScene(FbxSdkManager* manager, const char* name) : FbxDocument(manager, name) {}
};
