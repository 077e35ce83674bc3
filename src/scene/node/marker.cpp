/*
 * Implements a marker attribute with five fixed properties and a set of dynamic ones that depend
 * on its kind. SetType destroys and creates the dynamic properties, driven by kKindProperties, and
 * type_ records the kind they belong to. The value accessors funnel into KindValue and
 * SetKindValue, which check type_ before they look a property up by name, so a kind has to be set
 * before its values are written. Reset and Copy assign type_ directly, without passing through
 * SetType.
 */
#include "scene/node/marker.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxMarker);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// Indexes kRows and refs alike, so the order here and in the table have to match.
enum Row : int32_t { Look, DrawLink, Size, ShowLabel, IKPivot, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"Look", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember,
     "Cube|Hard Cross|Light Cross|Sphere|Capsule|Box|Bone|Circle|Square|Stick"},
    {"DrawLink", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"Size", -1, Type::Number, Kind::Number, {100}, nullptr, kMember, nullptr},
    {"ShowLabel", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"IKPivot", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
};

constexpr const char* kOcclusion = "Occlusion";
constexpr const char* kIKReachTranslation = "IK Reach Translation";
constexpr const char* kIKReachRotation = "IK Reach Rotation";
constexpr const char* kIKPull = "IK Pull";
constexpr const char* kIKPullHips = "IK Pull Hips";

// The dynamic properties each kind owns, in creation order.
struct KindProperty {
    int32_t kind;
    const char* name;
    FbxDataTypeIndex type;
};
// Standard markers and FK effectors have no rows here, so switching to one of them just removes
// what the former kind owned.
const KindProperty kKindProperties[] = {
    {FbxMarker::eOptical, kOcclusion, Type::Occlusion},
    {FbxMarker::eEffectorIK, kIKReachTranslation, Type::IKReachTranslation},
    {FbxMarker::eEffectorIK, kIKReachRotation, Type::IKReachRotation},
    {FbxMarker::eEffectorIK, kIKPull, Type::Number},
    {FbxMarker::eEffectorIK, kIKPullHips, Type::Number},
};

// Indexed by the EType value, so the order must follow that enum.
const char* const kSubTypeNames[] = {"Marker", "OpticalMarker", "FKEffector", "IKEffector"};

} // namespace

void FbxMarker::ConstructProperties(bool forTemplate)
{
    FbxNodeAttribute::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    look = FbxPropertyT<int32_t>(refs[Look]);
    drawLink = FbxPropertyT<bool>(refs[DrawLink]);
    size = FbxPropertyT<double>(refs[Size]);
    showLabel = FbxPropertyT<bool>(refs[ShowLabel]);
    ikPivot = FbxPropertyT<FbxDouble3>(refs[IKPivot]);
}

void FbxMarker::SetType(int32_t type)
{
    if (type == type_)
        return;
    // The old kind's properties go first: from eOptical to eEffectorIK, "Occlusion" is destroyed
    // and then the four IK properties are created at 0.
    for (const KindProperty& row : kKindProperties) {
        if (row.kind != type_)
            continue;
        FbxPropertyRef property = FindProperty(row.name);
        if (property.IsValid())
            property.Destroy();
    }
    for (const KindProperty& row : kKindProperties) {
        // A property that is already there keeps its value. That happens after Reset, which leaves
        // IK properties in place while the kind becomes standard.
        if (row.kind != type || FindProperty(row.name).IsValid())
            continue;
        FbxPropertyRef property =
            FbxPropertyRef::CreateOnObject(this, FbxBuiltinDataType(row.type), row.name, "", true);
        if (!property.IsValid())
            continue;
        property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        property.SetDouble(0.0);
    }
    type_ = type;
}

const char* FbxMarker::GetFbxSubTypeName() const
{
    if (type_ < 0 || type_ >= static_cast<int32_t>(sizeof(kSubTypeNames) / sizeof(kSubTypeNames[0])))
        return kSubTypeNames[eStandard];
    return kSubTypeNames[type_];
}

FbxTextList* FbxMarker::GetTypeFlags() const
{
    const char* flags[] = {"Marker"};
    return FbxNewTypeFlags(flags, 1);
}

void FbxMarker::Reset()
{
    ResetPropertiesToTemplate();
    // Has to follow the template reset, which would otherwise put the colour back to the
    // template's value.
    color.Set(FbxDouble3{{1.0, 0.0, 0.0}});
    type_ = eStandard;
}

FbxObject& FbxMarker::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxNodeAttribute::Copy(source);
    // Set directly, because SetType would destroy and create properties on top of what the base
    // copy has just brought over.
    type_ = static_cast<const FbxMarker&>(source).type_;
    return *this;
}

double FbxMarker::KindValue(int32_t kind, const char* name) const
{
    // An answer of 0 therefore also stands for a marker of another kind or a missing property;
    // look at the property itself to tell them apart.
    if (type_ != kind)
        return 0.0;
    FbxPropertyRef property = FindProperty(name);
    return property.IsValid() ? property.GetDouble() : 0.0;
}

void FbxMarker::SetKindValue(int32_t kind, const char* name, double value)
{
    if (type_ != kind)
        return;
    FbxPropertyRef property = FindProperty(name);
    if (property.IsValid())
        property.SetDouble(value);
}

double FbxMarker::GetOcclusion() const { return KindValue(eOptical, kOcclusion); }
void FbxMarker::SetOcclusion(double value) { SetKindValue(eOptical, kOcclusion, value); }
double FbxMarker::GetIKReachTranslation() const { return KindValue(eEffectorIK, kIKReachTranslation); }
void FbxMarker::SetIKReachTranslation(double value) { SetKindValue(eEffectorIK, kIKReachTranslation, value); }
double FbxMarker::GetIKReachRotation() const { return KindValue(eEffectorIK, kIKReachRotation); }
void FbxMarker::SetIKReachRotation(double value) { SetKindValue(eEffectorIK, kIKReachRotation, value); }
double FbxMarker::GetIKPull() const { return KindValue(eEffectorIK, kIKPull); }
void FbxMarker::SetIKPull(double value) { SetKindValue(eEffectorIK, kIKPull, value); }
double FbxMarker::GetIKPullHips() const { return KindValue(eEffectorIK, kIKPullHips); }
void FbxMarker::SetIKPullHips(double value) { SetKindValue(eEffectorIK, kIKPullHips, value); }

// These look-ups ignore type_: after Reset on an IK effector, GetIKPull answers 0 while
// GetIKPullProperty still finds the property.
FbxPropertyRef FbxMarker::GetOcclusionProperty() const { return FindProperty(kOcclusion); }
FbxPropertyRef FbxMarker::GetIKReachTranslationProperty() const { return FindProperty(kIKReachTranslation); }
FbxPropertyRef FbxMarker::GetIKReachRotationProperty() const { return FindProperty(kIKReachRotation); }
FbxPropertyRef FbxMarker::GetIKPullProperty() const { return FindProperty(kIKPull); }
FbxPropertyRef FbxMarker::GetIKPullHipsProperty() const { return FindProperty(kIKPullHips); }

FbxColor FbxMarker::GetDefaultColor() const
{
    FbxDouble3 rgb = color.Get();
    // Alpha is not stored, so a colour set with alpha 0.5 reads back with 1.
    return FbxColor::FromComponents(rgb[0], rgb[1], rgb[2], 1.0);
}

void FbxMarker::SetDefaultColor(const FbxColor& value)
{
    color.Set(FbxDouble3{{value.Red(), value.Green(), value.Blue()}});
}
