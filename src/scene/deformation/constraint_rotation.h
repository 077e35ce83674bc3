#pragma once
// FbxConstraintRotation: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxConstraintRotation : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintRotation, FbxConstraint)
protected:
    FbxConstraintRotation(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
