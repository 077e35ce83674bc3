#pragma once
// FbxConstraintPosition: moves the constrained object to the weighted blend of its
// sources' positions (the sources of "Source"). Which axes it affects and an offset travel
// with it.

#include "scene/deformation/constraint.h"

class FbxConstraintPosition : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintPosition, FbxConstraint)
public:
    static FbxConstraintPosition* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    int32_t GetConstraintType() const override { return ePosition; }
    FbxObject* GetConstrainedObject() const override;
    int32_t GetConstraintSourceCount() const override;
    FbxObject* GetConstraintSource(int32_t index) const override;

    // Connects the object as a further source and sets its weight; a null object is ignored.
    void AddConstraintSource(FbxObject* object, double weight = 100.0);
    // Disconnects the object from the sources; its weight property stays. False for null.
    bool RemoveConstraintSource(FbxObject* object);
    // Makes the object the only constrained object; false for no object.
    bool SetConstrainedObject(FbxObject* object);

    FbxPropertyT<bool> AffectX;
    FbxPropertyT<bool> AffectY;
    FbxPropertyT<bool> AffectZ;
    FbxPropertyT<FbxDouble3> Translation; // animatable
    FbxPropertyRef ConstraintSources; // "Source"
    FbxPropertyRef ConstrainedObject; // "Constrained Object"

protected:
    FbxConstraintPosition(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
