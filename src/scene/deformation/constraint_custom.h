#pragma once
// FbxConstraintCustom: a constraint of an application's own kind. It carries the common
// constraint properties only; whatever else it needs travels as dynamic properties and
// connections.

#include "scene/deformation/constraint.h"

class FbxConstraintCustom : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintCustom, FbxConstraint)
public:
    static FbxConstraintCustom* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    int32_t GetConstraintType() const override { return eCustom; }

protected:
    FbxConstraintCustom(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
