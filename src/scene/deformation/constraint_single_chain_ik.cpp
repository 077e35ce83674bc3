/*
 * Declares the properties of a single-chain IK constraint in a static table and gives access to
 * the joints, the effector and the pole vector objects connected to them. Nothing is solved here;
 * the code only stores the setup. ConstructProperties binds the member handles, and the setters
 * and getters then work on the connections of those handles through the FbxConstraint helpers.
 * First joint, end joint and effector hold one object each, while the pole vector property takes
 * several weighted ones.
 */
#include "scene/deformation/constraint_single_chain_ik.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintSingleChainIK);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

enum Row : int32_t {
    FirstJointRow,
    EndJointRow,
    EffectorRow,
    PoleVectorObjectRow,
    SolverTypeRow,
    PoleVectorTypeRow,
    EvaluateTSAnimRow,
    PoleVectorRow,
    TwistRow,
    RowCount
};

// Entries must follow the order of Row, because refs is indexed by Row; the order of the members
// in the class does not matter. The three enum properties start at 0 and the pole vector at (0, 1,
// 0), the positive Y axis. Only PoleVector and Twist are animatable.
const FbxPropertyRow kRows[RowCount] = {
    {"First Joint", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"End Joint", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"Effector", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"Pole Vector Object", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"SolverType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, nullptr},
    {"PoleVectorType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, nullptr},
    {"EvaluateTSAnim", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, nullptr},
    {"PoleVector", -1, Type::Vector, Kind::Vector, {0, 1, 0}, nullptr, kAnimatable, nullptr},
    {"Twist", -1, Type::Number, Kind::Number, {0}, nullptr, kAnimatable, nullptr},
};

} // namespace

void FbxConstraintSingleChainIK::ConstructProperties(bool forTemplate)
{
    FbxConstraint::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    FirstJointObject = refs[FirstJointRow];
    EndJointObject = refs[EndJointRow];
    EffectorObject = refs[EffectorRow];
    PoleVectorObjects = refs[PoleVectorObjectRow];
    SolverType = FbxPropertyT<int32_t>(refs[SolverTypeRow]);
    PoleVectorType = FbxPropertyT<int32_t>(refs[PoleVectorTypeRow]);
    EvaluateTSAnim = FbxPropertyT<int32_t>(refs[EvaluateTSAnimRow]);
    PoleVector = FbxPropertyT<FbxDouble3>(refs[PoleVectorRow]);
    Twist = FbxPropertyT<double>(refs[TwistRow]);
}

// The weight is set only after the connection succeeded, so a refused object gets none. It goes
// through the base's source weights, which is where GetPoleVectorObjectWeight reads it back.
void FbxConstraintSingleChainIK::AddPoleVectorObject(FbxObject* object, double weight)
{
    if (AddSourceTo(PoleVectorObjects, object))
        SetSourceWeight(object, weight);
}

int32_t FbxConstraintSingleChainIK::GetPoleVectorObjectCount() const
{
    return SourceCountOf(PoleVectorObjects);
}

FbxObject* FbxConstraintSingleChainIK::GetPoleVectorObject(int32_t index) const
{
    return SourceOf(PoleVectorObjects, index);
}

bool FbxConstraintSingleChainIK::SetFirstJoint(FbxObject* object)
{
    return SetObjectProperty(FirstJointObject, object);
}

FbxObject* FbxConstraintSingleChainIK::GetFirstJoint() const
{
    return GetObjectProperty(FirstJointObject);
}

bool FbxConstraintSingleChainIK::SetEndJoint(FbxObject* object)
{
    return SetObjectProperty(EndJointObject, object);
}

FbxObject* FbxConstraintSingleChainIK::GetEndJoint() const
{
    return GetObjectProperty(EndJointObject);
}

bool FbxConstraintSingleChainIK::SetEffector(FbxObject* object)
{
    return SetObjectProperty(EffectorObject, object);
}

FbxObject* FbxConstraintSingleChainIK::GetEffector() const
{
    return GetObjectProperty(EffectorObject);
}
