#pragma once
// FbxConstraintParent: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxConstraintParent : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintParent, FbxConstraint)
protected:
    FbxConstraintParent(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
