#pragma once
// FbxThumbnail: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxThumbnail : public FbxObject {
    FBX_OBJECT_DECLARE(FbxThumbnail, FbxObject)
protected:
    FbxThumbnail(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
