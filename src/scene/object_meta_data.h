#pragma once
// FbxObjectMetaData: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxObjectMetaData : public FbxObject {
    FBX_OBJECT_DECLARE(FbxObjectMetaData, FbxObject)
protected:
    FbxObjectMetaData(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
