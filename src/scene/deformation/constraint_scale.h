#pragma once
// FbxConstraintScale: scales the constrained object to the weighted blend of its
// sources' scalings (the sources of "Source"). Which axes it affects and an offset travel
// with it. The offset "Scaling" is (0, 0, 0) by default, like the other kinds'.

#include "scene/deformation/constraint.h"

class FbxConstraintScale : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintScale, FbxConstraint)
public:
    static FbxConstraintScale* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    int32_t GetConstraintType() const override { return eScale; }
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
    FbxPropertyT<FbxDouble3> Scaling; // animatable; an offset, so (0, 0, 0) by default
    FbxPropertyRef ConstraintSources; // "Source"
    FbxPropertyRef ConstrainedObject; // "Constrained Object"

protected:
    FbxConstraintScale(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
