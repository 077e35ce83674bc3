#pragma once
// FbxConstraintPosition: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxConstraintPosition : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintPosition, FbxConstraint)
protected:
    FbxConstraintPosition(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
