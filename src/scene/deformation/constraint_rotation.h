#pragma once
// FbxConstraintRotation: turns the constrained object to the weighted blend of its
// sources' orientations (the sources of "Source"). Which axes it affects and an offset travel
// with it.

#include "scene/deformation/constraint.h"

class FbxConstraintRotation : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintRotation, FbxConstraint)
public:
    static FbxConstraintRotation* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    int32_t GetConstraintType() const override { return eRotation; }
    FbxObject* GetConstrainedObject() const override;
    int32_t GetConstraintSourceCount() const override;
    FbxObject* GetConstraintSource(int32_t index) const override;

    // Connects the object as a further source and sets its weight; a null object is ignored.
    void AddConstraintSource(FbxObject* object, double weight = 100.0);
    // Makes the object the only constrained object; false for no object.
    bool SetConstrainedObject(FbxObject* object);

    FbxPropertyT<bool> AffectX;
    FbxPropertyT<bool> AffectY;
    FbxPropertyT<bool> AffectZ;
    FbxPropertyT<FbxDouble3> Rotation; // animatable
    FbxPropertyRef ConstraintSources; // "Source"
    FbxPropertyRef ConstrainedObject; // "Constrained Object"

protected:
    FbxConstraintRotation(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
