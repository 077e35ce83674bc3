/*
 * Declares the parent constraint's properties and keeps a translation and a rotation offset for
 * each source. Sources are connections of one property, while weight and offsets are dynamic
 * properties on the constraint, named after the source. AddConstraintSource creates the offset
 * properties; the offset setters only write to ones that exist, so a source has to be added before
 * its offsets are set.
 */
#include "scene/deformation/constraint_parent.h"

#include "foundation/text.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintParent);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// These values index kRows and refs alike, so both lists have to keep the same order.
enum Row : int32_t {
    ConstrainedObjectRow,
    SourceRow,
    AffectTranslationXRow,
    AffectTranslationYRow,
    AffectTranslationZRow,
    AffectRotationXRow,
    AffectRotationYRow,
    AffectRotationZRow,
    AffectScalingXRow,
    AffectScalingYRow,
    AffectScalingZRow,
    RowCount
};

// Translation and rotation start affected on each axis, scaling on none. The two object rows carry
// no default, as their value is a connection.
const FbxPropertyRow kRows[RowCount] = {
    {"Constrained object (Child)", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"Source (Parent)", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
    {"AffectTranslationX", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectTranslationY", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectTranslationZ", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectRotationX", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectRotationY", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectRotationZ", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AffectScalingX", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"AffectScalingY", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"AffectScalingZ", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
};

// Appended to the source's name as they stand, space included: a source named "Hand" gets
// "Hand.Offset T" and "Hand.Offset R". Changing them would stop existing offsets from being found.
constexpr char kTranslationSuffix[] = ".Offset T";
constexpr char kRotationSuffix[] = ".Offset R";

} // namespace

void FbxConstraintParent::ConstructProperties(bool forTemplate)
{
    // The base call also binds Weight, Active and Lock, which the rows below do not contain.
    FbxConstraint::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    ConstrainedObject = refs[ConstrainedObjectRow];
    ConstraintSources = refs[SourceRow];
    AffectTranslationX = FbxPropertyT<bool>(refs[AffectTranslationXRow]);
    AffectTranslationY = FbxPropertyT<bool>(refs[AffectTranslationYRow]);
    AffectTranslationZ = FbxPropertyT<bool>(refs[AffectTranslationZRow]);
    AffectRotationX = FbxPropertyT<bool>(refs[AffectRotationXRow]);
    AffectRotationY = FbxPropertyT<bool>(refs[AffectRotationYRow]);
    AffectRotationZ = FbxPropertyT<bool>(refs[AffectRotationZRow]);
    AffectScalingX = FbxPropertyT<bool>(refs[AffectScalingXRow]);
    AffectScalingY = FbxPropertyT<bool>(refs[AffectScalingYRow]);
    AffectScalingZ = FbxPropertyT<bool>(refs[AffectScalingZRow]);
}

FbxObject* FbxConstraintParent::GetConstrainedObject() const
{
    return GetObjectProperty(ConstrainedObject);
}

int32_t FbxConstraintParent::GetConstraintSourceCount() const
{
    return SourceCountOf(ConstraintSources);
}

FbxObject* FbxConstraintParent::GetConstraintSource(int32_t index) const
{
    return SourceOf(ConstraintSources, index);
}

void FbxConstraintParent::AddConstraintSource(FbxObject* object, double weight)
{
    // Nothing is made for an object that did not become a source.
    if (!AddSourceTo(ConstraintSources, object))
        return;
    SetSourceWeight(object, weight);
    // Both offsets, the rotation one included, are created with this one data type.
    const FbxPropertyType& translationType = FbxBuiltinDataType(Type::Translation);
    for (const char* suffix : {kTranslationSuffix, kRotationSuffix}) {
        // The name is built from the source's current name. After a rename the offset lookups
        // search for the new name and no longer find these properties.
        const FbxText name = SourcePropertyName(*object, suffix);
        FbxPropertyRef offset = FbxPropertyRef::CreateOnObject(this, translationType, name.CStr(), "", true);
        offset.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    }
    // The setters store only the first three components; the fourth is 1 to match what GetOffset
    // returns.
    const FbxVec4 zero(0.0, 0.0, 0.0, 1.0);
    // These calls must follow the loop, because SetOffset skips a property that does not exist.
    // They also run when the object was already a source, so adding it again puts its offsets back
    // to zero and replaces its weight.
    SetTranslationOffset(object, zero);
    SetRotationOffset(object, zero);
}

bool FbxConstraintParent::SetConstrainedObject(FbxObject* object)
{
    return SetObjectProperty(ConstrainedObject, object);
}

// Shared by both offset setters, with the suffix choosing the property. A null source, or one
// without that property, is ignored without a report to the caller.
void FbxConstraintParent::SetOffset(const FbxObject* source, const char* suffix, const FbxVec4& offset)
{
    if (!source)
        return;
    FbxPropertyRef property = FindSourceProperty(*source, suffix);
    // The fourth component is dropped: an offset of (1, 2, 3, 5) is stored as (1, 2, 3) and read
    // back as (1, 2, 3, 1).
    if (property.IsValid())
        property.SetVector3(FbxDouble3{{offset[0], offset[1], offset[2]}});
}

// Shared by both offset getters. A null source and a source without the property both give (0, 0,
// 0, 1), so callers cannot tell a missing offset from a zero one.
FbxVec4 FbxConstraintParent::GetOffset(const FbxObject* source, const char* suffix) const
{
    if (!source)
        return FbxVec4(0.0, 0.0, 0.0, 1.0);
    FbxPropertyRef property = FindSourceProperty(*source, suffix);
    if (!property.IsValid())
        return FbxVec4(0.0, 0.0, 0.0, 1.0);
    const FbxDouble3 value = property.GetVector3();
    return FbxVec4(value[0], value[1], value[2], 1.0);
}

void FbxConstraintParent::SetTranslationOffset(const FbxObject* source, const FbxVec4& offset)
{
    SetOffset(source, kTranslationSuffix, offset);
}

void FbxConstraintParent::SetRotationOffset(const FbxObject* source, const FbxVec4& offset)
{
    SetOffset(source, kRotationSuffix, offset);
}

FbxVec4 FbxConstraintParent::GetTranslationOffset(const FbxObject* source) const
{
    return GetOffset(source, kTranslationSuffix);
}

FbxVec4 FbxConstraintParent::GetRotationOffset(const FbxObject* source) const
{
    return GetOffset(source, kRotationSuffix);
}
