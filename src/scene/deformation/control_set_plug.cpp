/*
 * Turns a character's control set into scene properties: three fixed ones built from a row table,
 * then one object property per usable link and per effector, created on the object by name. The
 * references are kept in two lists in creation order, so a list index is a position and not an id;
 * the id is the user tag minus kTagBase.
 */
#include "scene/deformation/control_set_plug.h"

#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_tables.h"
#include "scene/node/node_attribute.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxControlSetPlug);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// These values index both kRows and the refs array that FbxBuildProperties fills, so a new row
// needs its enumerator at the same position, before RowCount.
enum Row : int32_t { UseAxisRow, ControlSetTypeRow, CharacterRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"UseAxis", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"ControlSetType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, "Node|FK IK|IK Only"},
    {"Character", -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr},
};

} // namespace

FbxControlSetPlug::~FbxControlSetPlug()
{
    fkProperties_.ArrayFree();
    ikProperties_.ArrayFree();
}

void FbxControlSetPlug::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    UseAxis = FbxPropertyT<bool>(refs[UseAxisRow]);
    ControlSetType = FbxPropertyT<int32_t>(refs[ControlSetTypeRow]);
    Character = refs[CharacterRow];
}

bool FbxControlSetPlug::HasFKProperty(int32_t linkId)
{
    // Ids out of range count as having no property. Within it, 70 to 87 are left out, so 69 is
    // followed by 88.
    if (linkId < 0 || linkId > kFbxCharacterLastLinkId)
        return false;
    return !(linkId >= 70 && linkId <= 87) && linkId != 96 && linkId != 97;
}

void FbxControlSetPlug::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    const FbxPropertyType& objectType = FbxBuiltinDataType(Type::Object);
    for (int32_t id = 0; id < kFbxCharacterLinkCount; ++id) {
        const char* name = nullptr;
        if (!HasFKProperty(id) || !FbxCharacter::GetLinkName(id, &name))
            continue;
        FbxPropertyRef property = FbxPropertyRef::CreateOnObject(this, objectType, name, "", true);
        if (!property.IsValid())
            continue;
        // Skipped links leave no gap in the list, so only the tag ties an entry to its link: link
        // 88 gets tag 1088 whatever its index.
        property.SetUserTag(kTagBase + id);
        fkProperties_.Add(property);
    }
    for (int32_t id = 0; id < kFbxControlSetEffectorCount; ++id) {
        FbxPropertyRef property =
            FbxPropertyRef::CreateOnObject(this, objectType, FbxControlSetEffectorNames[id], "", true);
        if (!property.IsValid())
            continue;
        property.SetUserTag(kTagBase + id);
        ikProperties_.Add(property);
    }
}

FbxTextList* FbxControlSetPlug::GetTypeFlags() const
{
    static const char* const kFlags[] = {"ControlSetPlug"};
    return FbxNewTypeFlags(kFlags, 1);
}

FbxPropertyRef FbxControlSetPlug::GetFKProperty(int32_t index) const
{
    // An index outside the list gives a default-constructed reference instead of reading past the
    // end.
    return index >= 0 && index < fkProperties_.GetCount() ? fkProperties_[index] : FbxPropertyRef();
}

FbxPropertyRef FbxControlSetPlug::GetIKProperty(int32_t index) const
{
    return index >= 0 && index < ikProperties_.GetCount() ? ikProperties_[index] : FbxPropertyRef();
}
