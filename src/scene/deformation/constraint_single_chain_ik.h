#pragma once
// FbxConstraintSingleChainIK: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxConstraintSingleChainIK : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintSingleChainIK, FbxConstraint)
protected:
    FbxConstraintSingleChainIK(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
