#pragma once
// FbxCharacter: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxCharacter : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxCharacter, FbxConstraint)
protected:
    FbxCharacter(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
