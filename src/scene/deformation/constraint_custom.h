#pragma once
// FbxConstraintCustom: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxConstraintCustom : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintCustom, FbxConstraint)
protected:
    FbxConstraintCustom(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
