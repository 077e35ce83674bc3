#pragma once
// FbxConstraintSingleChainIK: solves a joint chain from "First Joint" to "End Joint" so that its
// end reaches "Effector", twisted towards a pole vector (a vector, or the weighted pole vector
// objects). The chain is not exposed through the generic constraint operations: those report
// no constrained object and no sources.

#include "scene/deformation/constraint.h"

class FbxConstraintSingleChainIK : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintSingleChainIK, FbxConstraint)
public:
    static FbxConstraintSingleChainIK* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    int32_t GetConstraintType() const override { return eSingleChainIK; }

    // Connects the object as a further pole vector object and sets its weight; a null object is
    // ignored.
    void AddPoleVectorObject(FbxObject* object, double weight = 100.0);
    double GetPoleVectorObjectWeight(const FbxObject* object) const { return GetSourceWeight(object); }
    int32_t GetPoleVectorObjectCount() const;
    // Null for an index outside the pole vector objects.
    FbxObject* GetPoleVectorObject(int32_t index) const;

    // Each setter makes the object the property's only source; false for no object.
    bool SetFirstJoint(FbxObject* object);
    FbxObject* GetFirstJoint() const;
    bool SetEndJoint(FbxObject* object);
    FbxObject* GetEndJoint() const;
    bool SetEffector(FbxObject* object);
    FbxObject* GetEffector() const;

    FbxPropertyT<int32_t> PoleVectorType;
    FbxPropertyT<int32_t> SolverType;
    FbxPropertyT<int32_t> EvaluateTSAnim;
    FbxPropertyRef PoleVectorObjects; // "Pole Vector Object"
    FbxPropertyT<FbxDouble3> PoleVector;
    FbxPropertyT<double> Twist;
    FbxPropertyRef FirstJointObject; // "First Joint"
    FbxPropertyRef EndJointObject;   // "End Joint"
    FbxPropertyRef EffectorObject;   // "Effector"

protected:
    FbxConstraintSingleChainIK(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}
};
