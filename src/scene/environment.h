#pragma once
// FbxEnvironment: a property-only object beside the node tree (lighting environments).

#include "object/object.h"

class FbxEnvironment : public FbxObject {
    FBX_OBJECT_DECLARE(FbxEnvironment, FbxObject)
public:
    // The "ProvidesLighting" property read as a bool; false when the environment has none (the
    // class does not create it: readers and users add it).
    bool ProvidesLighting() const;

protected:
    FbxEnvironment(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
