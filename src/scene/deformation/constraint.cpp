/*
 * Gives constraints their Active, Lock and Weight properties and the helpers that the derived
 * kinds build on. An object-valued property holds its objects as source connections, which the
 * static helpers read, replace or extend, while numbers that belong to one source sit in dynamic
 * properties looked up by the source's name plus a suffix. ConstructProperties binds the member
 * handles, so it has to run before they are used.
 */
#include "scene/deformation/constraint.h"

#include "foundation/text.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxConstraint);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// These values index both kRows and the refs array filled from it, so a row moved in one must move
// in the other. RowCount stays last because it sizes both.
enum Row : int32_t { ActiveRow, LockRow, WeightRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"Active", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"Lock", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"Weight", -1, Type::Weight, Kind::Number, {100.0}, nullptr, kAnimatable, nullptr},
};

constexpr char kWeightSuffix[] = ".Weight";
// Percent; the same value as the default of the Weight row, so a source without its own weight
// counts in full.
constexpr double kNeutralWeight = 100.0;

} // namespace

void FbxConstraint::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    Active = FbxPropertyT<bool>(refs[ActiveRow]);
    Lock = FbxPropertyT<bool>(refs[LockRow]);
    Weight = FbxPropertyT<double>(refs[WeightRow]);
}

FbxObject* FbxConstraint::GetConstraintSource(int32_t /*index*/) const
{
    return nullptr;
}

double FbxConstraint::GetSourceWeight(const FbxObject* object) const
{
    if (!object)
        return kNeutralWeight;
    // For a source named "Hand" this looks up "Hand.Weight". Two sources with the same name
    // therefore share one weight.
    FbxPropertyRef property = FindSourceProperty(*object, kWeightSuffix);
    return property.IsValid() ? property.GetDouble() : kNeutralWeight;
}

void FbxConstraint::SetSourceWeight(FbxObject* object, double weight)
{
    if (!object)
        return;
    const FbxText name = SourcePropertyName(*object, kWeightSuffix);
    FbxPropertyRef property =
        FbxPropertyRef::CreateOnObject(this, FbxBuiltinDataType(Type::Number), name.CStr(), "", true);
    property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    if (property.IsValid())
        property.SetDouble(weight);
}

bool FbxConstraint::SetObjectProperty(const FbxPropertyRef& property, FbxObject* object)
{
    // A refused request returns here, before any connection has been touched.
    if (!property.IsValid() || !property.NotifySetRequest())
        return false;
    // From here on the old sources are gone whatever the result: a null object leaves the property
    // empty and still returns false.
    property.UnlinkAllSources();
    if (!object || !property.LinkSource(object))
        return false;
    property.SetValueInheritType(0);
    return property.NotifyValueSet();
}

FbxObject* FbxConstraint::GetObjectProperty(const FbxPropertyRef& property)
{
    if (!property.IsValid())
        return nullptr;
    // The request is announced before the source is read, so a connection changed in response
    // shows up in the result.
    property.NotifyGetRequest();
    return property.SourceObjectAtUnfiltered(0);
}

bool FbxConstraint::AddSourceTo(const FbxPropertyRef& property, FbxObject* object)
{
    if (!object || !property.IsValid())
        return false;
    // The second test covers an object that was already connected, so adding it twice still
    // reports true.
    return property.LinkSource(object) || property.IsLinkedSource(object);
}

int32_t FbxConstraint::SourceCountOf(const FbxPropertyRef& property)
{
    return property.IsValid() ? property.SourceObjectCountUnfiltered() : 0;
}

FbxObject* FbxConstraint::SourceOf(const FbxPropertyRef& property, int32_t index)
{
    // An invalid property counts zero sources, so each index is rejected here and the handle is
    // never read.
    if (index < 0 || index >= SourceCountOf(property))
        return nullptr;
    return property.SourceObjectAtUnfiltered(index);
}

FbxText FbxConstraint::SourcePropertyName(const FbxObject& object, const char* suffix)
{
    FbxText name = object.NameAsText();
    name.AppendCString(suffix);
    return name;
}

FbxPropertyRef FbxConstraint::FindSourceProperty(const FbxObject& object, const char* suffix) const
{
    const FbxText name = SourcePropertyName(object, suffix);
    return FindProperty(name.CStr(), true);
}
