#pragma once
// FbxAnimCurveNode: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxAnimCurveNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxAnimCurveNode, FbxObject)
protected:
    FbxAnimCurveNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
