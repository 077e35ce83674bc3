#pragma once
// FbxIOBase: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxIOBase : public FbxObject {
    FBX_OBJECT_DECLARE(FbxIOBase, FbxObject)
protected:
    FbxIOBase(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
