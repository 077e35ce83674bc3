#pragma once
// FbxObjectMetaData: a property-only object that carries user meta-data for another object.

#include "object/object.h"

class FbxObjectMetaData : public FbxObject {
    FBX_OBJECT_DECLARE(FbxObjectMetaData, FbxObject)
protected:
    FbxObjectMetaData(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
