#pragma once
// FbxConstraintScale: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/deformation/constraint.h"

class FbxConstraintScale : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintScale, FbxConstraint)
protected:
    FbxConstraintScale(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
