/*
 * Stores a bone's type and derives from it the storage names and whether the colour counts as
 * used. The type and the colour flag change together: SetSkeletonType and Copy both call
 * UpdateColorFlag after writing type_. ConstructProperties has to bind size and limbLength before
 * Reset(true) or Copy write to them. Separate flags record what was set or copied, apart from the
 * values themselves.
 */
#include "scene/node/skeleton.h"

#include "scene/node/node.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxSkeleton);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// These values index both kRows and the refs array, so a new property needs the same position in
// the enum and in the table.
enum Row : int32_t { Size, LimbLength, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"Size", -1, Type::Number, Kind::Number, {100}, nullptr, kMember, nullptr},
    {"LimbLength", -1, Type::Number, Kind::Number, {1}, nullptr, kMember, nullptr},
};

// How each skeleton type is stored.
struct TypeNames {
    const char* subTypeName;
    const char* flags[3];
    int32_t flagCount;
};
// Indexed directly by the type value, so the rows must follow EType: 2 gives "LimbNode" and 3 the
// last row. flagCount tells how many entries of flags are filled; the rest are null.
const TypeNames kTypeNames[] = {
    {"Root", {"Null", "Skeleton", "Root"}, 3},
    {"Limb", {"Skeleton"}, 1},
    {"LimbNode", {"Skeleton"}, 1},
    {"Root", {"Null", "Skeleton", "Root"}, 3},
};
constexpr int32_t kTypeCount = static_cast<int32_t>(sizeof(kTypeNames) / sizeof(kTypeNames[0]));

// A type outside the table is stored like a root, so that a file never gets an attribute
// without a sub-type name.
const TypeNames& NamesOf(int32_t type)
{
    return type >= 0 && type < kTypeCount ? kTypeNames[type] : kTypeNames[FbxSkeleton::eRoot];
}

bool HasLimbNodeColor(int32_t type)
{
    return type == FbxSkeleton::eLimb || type == FbxSkeleton::eLimbNode;
}

} // namespace

void FbxSkeleton::ConstructProperties(bool forTemplate)
{
    FbxNodeAttribute::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    size = FbxPropertyT<double>(refs[Size]);
    limbLength = FbxPropertyT<double>(refs[LimbLength]);
    limbLength.ModifyFlag(kLimbLengthFlag, true);
}

void FbxSkeleton::Construct(const FbxObject* source)
{
    FbxNodeAttribute::Construct(source);
    // Class values are written only for an object built without a source; with one, the property
    // values are left alone here.
    Reset(source == nullptr);
}

void FbxSkeleton::Reset(bool properties)
{
    type_ = eRoot;
    if (properties) {
        FbxColor grey = GetLimbNodeColorDefaultValue();
        color.Set(FbxDouble3{{grey.Red(), grey.Green(), grey.Blue()}});
        UpdateColorFlag();
        size.Set(GetLimbNodeSizeDefaultValue());
        limbLength.Set(GetLimbLengthDefaultValue());
    }
    limbLengthCopied_ = false;
    copied_ = false;
    limbNodeColorSet_ = false;
    typeSet_ = false;
}

void FbxSkeleton::UpdateColorFlag()
{
    color.ModifyFlag(kColorUnusedFlag, !HasLimbNodeColor(type_));
}

void FbxSkeleton::SetSkeletonType(int32_t type)
{
    type_ = type;
    typeSet_ = true;
    UpdateColorFlag();
}

const char* FbxSkeleton::GetFbxSubTypeName() const
{
    return NamesOf(type_).subTypeName;
}

FbxTextList* FbxSkeleton::GetTypeFlags() const
{
    const TypeNames& names = NamesOf(type_);
    return FbxNewTypeFlags(names.flags, names.flagCount);
}

bool FbxSkeleton::SetLimbNodeColor(const FbxColor& value)
{
    if (!HasLimbNodeColor(type_))
        return false;
    color.Set(FbxDouble3{{value.Red(), value.Green(), value.Blue()}});
    limbNodeColorSet_ = true;
    return true;
}

FbxColor FbxSkeleton::GetLimbNodeColor() const
{
    FbxDouble3 rgb = color.Get();
    return FbxColor::FromComponents(rgb[0], rgb[1], rgb[2], 1.0);
}

FbxObject& FbxSkeleton::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxSkeleton&>(source);
    // Has to come before any copying, since it puts type, colour and length back to their class
    // values.
    Reset(true);
    FbxNodeAttribute::Copy(source);
    type_ = other.type_;
    typeSet_ = true;
    UpdateColorFlag();
    copied_ = true;
    if (other.type_ == eLimb) {
        limbLength.Set(other.limbLength.Get());
        limbLengthCopied_ = true;
    }
    // SetLimbNodeColor tests this object's own type_, so the type must already be assigned.
    if (HasLimbNodeColor(other.type_))
        SetLimbNodeColor(other.GetLimbNodeColor());
    // Taken over last because SetLimbNodeColor raises limbNodeColorSet_: a limb whose colour was
    // never set still passes its colour on, and the flag ends false again, as in the source.
    limbLengthCopied_ = other.limbLengthCopied_;
    copied_ = other.copied_;
    limbNodeColorSet_ = other.limbNodeColorSet_;
    return *this;
}

bool FbxSkeleton::IsSkeletonRoot() const
{
    FbxNode* node = GetNode(0);
    if (!node)
        return false;
    FbxNode* parent = node->GetParent();
    return !parent || !parent->GetSkeleton();
}
