#pragma once
// FbxProcessor: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxProcessor : public FbxObject {
    FBX_OBJECT_DECLARE(FbxProcessor, FbxObject)
protected:
    FbxProcessor(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
