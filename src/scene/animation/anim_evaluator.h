#pragma once
// FbxAnimEvaluator: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxAnimEvaluator : public FbxObject {
    FBX_OBJECT_DECLARE(FbxAnimEvaluator, FbxObject)
protected:
    FbxAnimEvaluator(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
