#pragma once
// FbxAnimCurveBase: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxAnimCurveBase : public FbxObject {
    FBX_OBJECT_DECLARE(FbxAnimCurveBase, FbxObject)
protected:
    FbxAnimCurveBase(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
