/*
 * Declares the aim constraint's properties and maps the generic constraint interface onto them.
 * The constrained object, the aim targets and the world up object are connections reached through
 * the base helpers, and the remaining settings are plain values with defaults from the table.
 * Nothing here computes an orientation.
 */
#include "scene/deformation/constraint_aim.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintAim);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// The order must match kRows below, since ConstructProperties picks each handle out of refs by
// these values.
enum Row : int32_t {
    ConstrainedObjectRow,
    AimAtObjectRow,
    WorldUpObjectRow,
    WorldUpTypeRow,
    RotationOffsetRow,
    WorldUpVectorRow,
    UpVectorRow,
    AimVectorRow,
    AffectXRow,
    AffectYRow,
    AffectZRow,
    RowCount
};

// Object rows have no default because their value is a connection. The vector defaults aim along
// X, (1, 0, 0), with Y, (0, 1, 0), as both up vectors, and the three axes start affected.
const FbxPropertyRow kRows[RowCount] = {
    {"Constrained Object", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"Aim At Object", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"World Up Object", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"WorldUpType", -1, Type::Enum, Kind::Enum, {4}, nullptr, kMember, nullptr},
    {"RotationOffset", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {"WorldUpVector", -1, Type::Vector, Kind::Vector, {0, 1, 0}, nullptr, kAnimatable, nullptr},
    {"UpVector", -1, Type::Vector, Kind::Vector, {0, 1, 0}, nullptr, kAnimatable, nullptr},
    {"AimVector", -1, Type::Vector, Kind::Vector, {1, 0, 0}, nullptr, kAnimatable, nullptr},
    {"AffectX", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectY", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectZ", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
};

} // namespace

void FbxConstraintAim::ConstructProperties(bool forTemplate)
{
    // The common constraint properties are built first, so the rows of this kind come after them.
    FbxConstraint::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    // The handles are bound by row name, not by position, so the order of these assignments is
    // free.
    ConstrainedObject = refs[ConstrainedObjectRow];
    AimAtObjects = refs[AimAtObjectRow];
    WorldUpObject = refs[WorldUpObjectRow];
    WorldUpType = FbxPropertyT<int32_t>(refs[WorldUpTypeRow]);
    RotationOffset = FbxPropertyT<FbxDouble3>(refs[RotationOffsetRow]);
    WorldUpVector = FbxPropertyT<FbxDouble3>(refs[WorldUpVectorRow]);
    UpVector = FbxPropertyT<FbxDouble3>(refs[UpVectorRow]);
    AimVector = FbxPropertyT<FbxDouble3>(refs[AimVectorRow]);
    AffectX = FbxPropertyT<bool>(refs[AffectXRow]);
    AffectY = FbxPropertyT<bool>(refs[AffectYRow]);
    AffectZ = FbxPropertyT<bool>(refs[AffectZRow]);
}

FbxObject* FbxConstraintAim::GetConstrainedObject() const
{
    return GetObjectProperty(ConstrainedObject);
}

int32_t FbxConstraintAim::GetConstraintSourceCount() const
{
    return SourceCountOf(AimAtObjects);
}

FbxObject* FbxConstraintAim::GetConstraintSource(int32_t index) const
{
    return SourceOf(AimAtObjects, index);
}

void FbxConstraintAim::AddConstraintSource(FbxObject* object, double weight)
{
    // The weight is written only once the object is a source, so a null object creates no
    // property. Adding a source with 100 and then again with 40 leaves one connection and a weight
    // of 40.
    if (AddSourceTo(AimAtObjects, object))
        SetSourceWeight(object, weight);
}

bool FbxConstraintAim::SetConstrainedObject(FbxObject* object)
{
    // Replaces an earlier constrained object, where AddConstraintSource keeps the sources already
    // there.
    return SetObjectProperty(ConstrainedObject, object);
}

bool FbxConstraintAim::SetWorldUpObject(FbxObject* object)
{
    return SetObjectProperty(WorldUpObject, object);
}

FbxObject* FbxConstraintAim::GetWorldUpObject() const
{
    return GetObjectProperty(WorldUpObject);
}
