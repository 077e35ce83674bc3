#pragma once
// FbxConstraintAim: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxConstraintAim : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintAim, FbxConstraint)
protected:
    FbxConstraintAim(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
