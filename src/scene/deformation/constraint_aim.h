#pragma once
// FbxConstraintAim: turns the constrained object so that its aim vector points at the weighted
// blend of its sources ("Aim At Object"), its up vector kept towards the world up (a vector, or
// an object in "World Up Object", as "WorldUpType" says).

#include "scene/deformation/constraint.h"

class FbxConstraintAim : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintAim, FbxConstraint)
public:
    static FbxConstraintAim* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    int32_t GetConstraintType() const override { return eAim; }
    FbxObject* GetConstrainedObject() const override;
    int32_t GetConstraintSourceCount() const override;
    FbxObject* GetConstraintSource(int32_t index) const override;

    // Connects the object as a further source and sets its weight; a null object is ignored.
    void AddConstraintSource(FbxObject* object, double weight = 100.0);
    // Makes the object the only constrained object; false for no object.
    bool SetConstrainedObject(FbxObject* object);
    bool SetWorldUpObject(FbxObject* object);
    FbxObject* GetWorldUpObject() const;

    FbxPropertyT<FbxDouble3> RotationOffset;
    FbxPropertyRef AimAtObjects;      // "Aim At Object"
    FbxPropertyRef ConstrainedObject; // "Constrained Object"
    FbxPropertyT<int32_t> WorldUpType;
    FbxPropertyRef WorldUpObject; // "World Up Object"
    FbxPropertyT<FbxDouble3> WorldUpVector;
    FbxPropertyT<FbxDouble3> UpVector;
    FbxPropertyT<FbxDouble3> AimVector;
    FbxPropertyT<bool> AffectX;
    FbxPropertyT<bool> AffectY;
    FbxPropertyT<bool> AffectZ;

protected:
    FbxConstraintAim(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
