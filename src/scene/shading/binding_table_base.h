#pragma once
// FbxBindingTableBase: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxBindingTableBase : public FbxObject {
    FBX_OBJECT_DECLARE(FbxBindingTableBase, FbxObject)
protected:
    FbxBindingTableBase(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
