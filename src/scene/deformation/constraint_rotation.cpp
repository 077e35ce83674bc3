/*
 * Builds the properties of a rotation constraint from a static table and routes its object and
 * source accessors through the helpers of FbxConstraint. ConstructProperties has to run first,
 * because it binds the members ConstrainedObject and ConstraintSources that the accessors read.
 * The connections on those two properties hold the constrained object and the sources, so the
 * class keeps no list of its own.
 */
#include "scene/deformation/constraint_rotation.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintRotation);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

enum Row : int32_t { ConstrainedObjectRow, SourceRow, AffectXRow, AffectYRow, AffectZRow, OffsetRow, RowCount };

// Entries must stand in the order of Row, since ConstructProperties picks each handle out of refs
// by its Row value. A missing entry would still compile and leave a zeroed last row. By default
// the three axes are affected and the offset is (0, 0, 0).
const FbxPropertyRow kRows[RowCount] = {
    {"Constrained Object", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"Source", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"AffectX", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectY", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectZ", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"Rotation", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
};

} // namespace

void FbxConstraintRotation::ConstructProperties(bool forTemplate)
{
    // The base class adds its properties before this table adds the ones specific to rotation.
    FbxConstraint::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    ConstrainedObject = refs[ConstrainedObjectRow];
    ConstraintSources = refs[SourceRow];
    AffectX = FbxPropertyT<bool>(refs[AffectXRow]);
    AffectY = FbxPropertyT<bool>(refs[AffectYRow]);
    AffectZ = FbxPropertyT<bool>(refs[AffectZRow]);
    Rotation = FbxPropertyT<FbxDouble3>(refs[OffsetRow]);
}

FbxObject* FbxConstraintRotation::GetConstrainedObject() const
{
    return GetObjectProperty(ConstrainedObject);
}

int32_t FbxConstraintRotation::GetConstraintSourceCount() const
{
    return SourceCountOf(ConstraintSources);
}

FbxObject* FbxConstraintRotation::GetConstraintSource(int32_t index) const
{
    return SourceOf(ConstraintSources, index);
}

void FbxConstraintRotation::AddConstraintSource(FbxObject* object, double weight)
{
    // A weight only for an object that really is a source.
    if (AddSourceTo(ConstraintSources, object))
        SetSourceWeight(object, weight);
}

bool FbxConstraintRotation::SetConstrainedObject(FbxObject* object)
{
    return SetObjectProperty(ConstrainedObject, object);
}
