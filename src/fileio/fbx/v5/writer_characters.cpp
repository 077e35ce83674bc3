// Fbx5FileWriter: the "CHARACTER" blocks (links, parameters, control set) and the "Constraints"
// summary of the version-5 layout. The link vocabulary and the group records are those of the
// FBX 6/7 character body; the parameters come from the character's table of the oldest layout.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v7/character_records.h"
#include "object/property_ref.h"
#include "object/value_type.h"
#include "scene/deformation/character.h"
#include "scene/deformation/control_set.h"
#include "scene/node/node.h"
#include "scene/scene.h"

namespace {

// Entries of this version or older are written even when unset, so that old readers find
// every slot they know.
constexpr int32_t kAlwaysWrittenLinkVersion = 4000;
constexpr int32_t kGameModeParentGroup = 8;

// Null-tolerant on both sides. A node that belongs to another scene counts as absent, so it does
// not make a link set by itself.
bool InScene(const FbxNode* node, const FbxScene* scene)
{
    return node && scene && node->GetScene() == scene;
}

// A link counts when its node belongs to the scene written, or it is a template link (a name
// without node).
bool LinkIsSet(const CharacterLinkRecord* link, const FbxScene* scene)
{
    // The null test must come first, since callers pass the result of GetLinkRecord straight in. A
    // link whose node is outside the scene still counts when it has a name.
    if (!link || !link->IsSet())
        return false;
    if (InScene(link->node, scene))
        return true;
    return !link->name.IsEmpty();
}

// The control set form of LinkIsSet. It has no null or IsSet test: the caller first checks that
// GetFKLink succeeded and filled the link.
bool ControlSetLinkIsSet(const ControlSetLink& link, const FbxScene* scene)
{
    return InScene(link.node, scene) || !link.name.IsEmpty();
}

// Numeric view of a parameter's property: Bool 0/1, Integer, Number, Enum index, or one
// component of a vector.
double PropertyNumber(const FbxPropertyRef& property, int32_t component, bool& known)
{
    // Assumed readable until the switch falls through. The flag lets callers tell a real 0.0 from
    // a type or component that has no number: component 1 of a vector gives its second value,
    // component 3 gives 0.0 with known false.
    known = true;
    switch (property.GetDataType().GetTypeCode()) {
    case FbxValueType::Bool: return property.GetBool() ? 1.0 : 0.0;
    case FbxValueType::Integer: return property.GetInteger();
    case FbxValueType::Number: return property.GetDouble();
    case FbxValueType::Enum: return property.GetInteger();
    case FbxValueType::Vector:
        if (component >= 0 && component < 3)
            return property.GetVector3()[component];
        break;
    default: break;
    }
    known = false;
    return 0.0;
}

// Same order as the offsets array in WriteCharacterLink: translation at 0 to 2, rotation at 3 to
// 5, scaling at 6 to 8. Both are walked with one index, so a change of order here must be made
// there too.
const char* const kCharOffsetFields[9] = {
    fbx7::kCharTOffsetX, fbx7::kCharTOffsetY, fbx7::kCharTOffsetZ, fbx7::kCharROffsetX, fbx7::kCharROffsetY,
    fbx7::kCharROffsetZ, fbx7::kCharSOffsetX, fbx7::kCharSOffsetY, fbx7::kCharSOffsetZ,
};

} // namespace

bool Fbx5FileWriter::WriteCharacters(FbxScene* scene)
{
    // The loop ends as soon as the status reports a failure. The return value stays true even
    // then, so a caller learns of the failure from the status.
    for (int32_t i = 0, n = scene->CharacterCount(); i < n && !StatusFailed(); ++i) {
        if (FbxCharacter* character = scene->CharacterAt(i))
            (void)WriteCharacter(character, scene);
    }
    return true;
}

// Writes one character as a block in fixed order: header fields, input, single links, link groups,
// parameters, the game mode parent group and the control set. The sub-blocks are opened and closed
// here, while the helper methods write only what goes inside, so each Begin needs its End in this
// method.
bool Fbx5FileWriter::WriteCharacter(FbxCharacter* character, FbxScene* scene)
{
    FbxFieldStream& s = *stream_;
    s.BeginWriteField(fbx5::kCharacterCaps);
    s.BeginWriteBlock();
    s.WriteIntField(fbx7::kCharCharacterize, 1);
    s.WriteIntField(fbx7::kCharLockXForm, 0);
    s.WriteIntField(fbx7::kCharLockPick, 0);
    s.WriteTextField(fbx5::kCharConstraint, FbxText(fbx5::kConstraintPrefix) + character->Name());

    const int32_t inputType = character->GetInputType();
    s.WriteIntField(fbx5::kCharInputOutputType, inputType);
    s.WriteIntField(fbx5::kCharActorIndex, -1);
    // Stays -1 unless the input is another character that is found in the scene.
    int32_t characterIndex = -1;
    if (inputType == FbxCharacter::kInputCharacter) {
        const FbxObject* input = character->GetInputObject();
        // The index test in the loop condition ends the search at the first match. An input that
        // is the third entry of the scene's list gives 2.
        for (int32_t i = 0, n = scene->CharacterCount(); i < n && characterIndex < 0; ++i) {
            if (scene->CharacterAt(i) == input)
                characterIndex = i;
        }
    }
    s.WriteIntField(fbx5::kCharCharacterIndex, characterIndex);

    // A single link gets its block even when it is unset. Passing true makes WriteCharacterLink
    // fill that block with default offsets.
    for (const fbx7::CharacterSingleLink& single : fbx7::kCharacterSingleLinks) {
        s.BeginWriteField(single.record);
        s.BeginWriteBlock();
        WriteCharacterLink(character, single.linkId, true, scene);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    // Wraps a link group in its own field and block. The block is written even if the group puts
    // no link in it.
    auto writeGroup = [&](const char* record, int32_t group) {
        s.BeginWriteField(record);
        s.BeginWriteBlock();
        WriteCharacterLinkGroup(character, group, true, scene);
        s.EndWriteBlock();
        s.EndWriteField();
    };
    for (const fbx7::CharacterGroupRecord& group : fbx7::kCharacterGroups)
        writeGroup(group.record, group.group);

    // The parameters sit in a block of their own, between the regular groups and the game mode
    // parent group.
    s.BeginWriteField(fbx5::kCharFilterSet);
    s.BeginWriteBlock();
    WriteCharacterParameters(character);
    s.EndWriteBlock();
    s.EndWriteField();

    writeGroup(fbx5::kCharGameModeParent, kGameModeParentGroup);

    s.BeginWriteField(fbx5::kCharMbControlSet);
    s.BeginWriteBlock();
    // Without a control set the surrounding block is still written, but empty.
    if (const ControlSet* controlSet = character->GetControlSet())
        WriteControlSet(*controlSet, true, scene);
    s.EndWriteBlock();
    s.EndWriteField();

    s.EndWriteBlock();
    s.EndWriteField();
    return true;
}

// Writes the links of one group that are set, and with always also the unset ones that old readers
// know. With always true, an unset link of version 4000 is written, an unset one of version 4001
// is skipped, and a set link is written whatever its version.
void Fbx5FileWriter::WriteCharacterLinkGroup(FbxCharacter* character, int32_t group, bool always,
                                             const FbxScene* scene)
{
    for (int32_t i = 0, n = FbxCharacter::GetGroupLinkCount(group); i < n; ++i) {
        const int32_t id = FbxCharacter::GetGroupLinkId(group, i);
        // Used twice: to keep unset links of old versions, and as the always argument of
        // WriteCharacterLink. A set link of a newer version therefore gets its nine offsets once,
        // an old one twice.
        const bool old = FbxCharacter::GetGroupLinkVersion(group, i) <= kAlwaysWrittenLinkVersion;
        if (!LinkIsSet(character->GetLinkRecord(id), scene) && !(always && old))
            continue;
        const char* name = FbxCharacter::GetGroupLinkName(group, i);
        stream_->BeginWriteField(fbx7::kCharLink);
        stream_->WriteStringValue(name ? name : "");
        stream_->BeginWriteBlock();
        WriteCharacterLink(character, id, old, scene);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

// Writes the inside of a link block; the caller has opened it. A set link gives its model, its
// name and its offsets, an unset one with always gives default offsets alone, and an unset one
// without always gives nothing. With always the nine offsets are written twice, making 18 fields.
void Fbx5FileWriter::WriteCharacterLink(FbxCharacter* character, int32_t linkId, bool always,
                                        const FbxScene* scene)
{
    const CharacterLinkRecord* link = character->GetLinkRecord(linkId);
    // Neutral defaults for an unset link: no translation, no rotation, and a scaling of 1 on the
    // three axes.
    double offsets[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    if (LinkIsSet(link, scene)) {
        if (link->node)
            stream_->WriteTextField(fbx5::kCharModel, link->node->NameWithPrefix());
        if (!link->name.IsEmpty())
            stream_->WriteTextField(fbx7::kCharName, link->name);
        // Fills the three triples side by side: c = 1 sets entries 1, 4 and 7, the Y offsets of
        // translation, rotation and scaling.
        for (int c = 0; c < 3; ++c) {
            offsets[c] = link->tOffset[c];
            offsets[3 + c] = link->rOffset[c];
            offsets[6 + c] = link->sOffset[c];
        }
    } else if (!always) {
        return;
    }
    // Old readers take the first nine; the copy keeps the record set those readers expect.
    for (int pass = 0; pass < (always ? 2 : 1); ++pass) {
        for (int k = 0; k < 9; ++k)
            stream_->WriteDoubleField(kCharOffsetFields[k], offsets[k]);
    }
}

// Writes one record for each row of the static parameter table. A row whose properties are missing
// on this character still gets its record, with zeros, so the number and order of the records do
// not depend on the character.
void Fbx5FileWriter::WriteCharacterParameters(FbxCharacter* character)
{
    FbxFieldStream& s = *stream_;
    for (int32_t row = 0; row < FbxCharacter::GetParameterCount(); ++row) {
        // Null in one of these means the row has no such name. The code below tests for it before
        // looking up a property or writing the text.
        const char* name = nullptr;
        const char* modeName = nullptr;
        const char* valueName = nullptr;
        int32_t component = 0;
        FbxCharacter::GetParameter(row, &name, &modeName, &valueName, &component);
        s.BeginWriteField(fbx5::kCharParam);
        s.BeginWriteBlock();
        s.WriteStringField(fbx7::kCharName, name ? name : "");
        int32_t mode = 0;
        if (modeName) {
            const FbxPropertyRef p = character->FindProperty(modeName);
            bool known = false;
            const double v = p.IsValid() ? PropertyNumber(p, 0, known) : 0.0;
            const FbxValueType code = p.IsValid() ? p.GetDataType().GetTypeCode() : FbxValueType{};
            // Only a Bool or Enum property can set the mode. An enum index of 2 writes 2, while a
            // Number property holding 2.0 leaves the mode at 0.
            if (known && (code == FbxValueType::Bool || code == FbxValueType::Enum))
                mode = static_cast<int32_t>(v);
        }
        s.WriteIntField(fbx5::kCharMode, mode);
        const FbxPropertyRef value = valueName ? character->FindProperty(valueName) : FbxPropertyRef();
        // A missing limit is written as 0, as is the limit of a missing property. A 0 in the file
        // therefore need not mean that a limit was set.
        s.WriteDoubleField(fbx7::kCharMin, value.IsValid() && value.HasMinLimit() ? value.GetMinLimit() : 0.0);
        s.WriteDoubleField(fbx7::kCharMax, value.IsValid() && value.HasMaxLimit() ? value.GetMaxLimit() : 0.0);
        // Tells the roll step below whether the number was really read, so that the 0.0 of an
        // unreadable property is not inverted.
        bool known = false;
        double number = value.IsValid() ? PropertyNumber(value, component, known) : 0.0;
        // These files hold the four roll values inverted (readers invert them back).
        if (known && FbxCharacter::IsRollProperty(value) && !character->HasInvertedRolls()) {
            // A Bool roll goes through the bool form of RollValueForFile and comes back as 1 or 0;
            // other types go through the numeric form. Characters that report HasInvertedRolls do
            // not get here, and their value is written as read.
            number = value.GetDataType().GetTypeCode() == FbxValueType::Bool
                         ? (FbxCharacter::RollValueForFile(number != 0.0) ? 1.0 : 0.0)
                         : FbxCharacter::RollValueForFile(number);
        }
        s.WriteDoubleField(fbx5::kCharValue0, number);
        s.EndWriteBlock();
        s.EndWriteField();
    }
}

// Writes the inside of the control set block that WriteCharacter opened: type and locks, the
// reference link, the link groups, then the effectors and the auxiliary effectors. It reuses the
// group table of the characters, so a group added there appears here as well.
void Fbx5FileWriter::WriteControlSet(const ControlSet& controlSet, bool always, const FbxScene* scene)
{
    FbxFieldStream& s = *stream_;
    s.WriteIntField(fbx5::kCharType, controlSet.GetType());
    s.WriteIntField(fbx7::kCharLockXForm, controlSet.GetLockXForm() ? 1 : 0);
    s.WriteIntField(fbx7::kCharLockPick, controlSet.GetLockPick() ? 1 : 0);
    // The reference link is written apart from the groups. Its block is there even when
    // WriteControlSetLink finds nothing to put in it.
    s.BeginWriteField(fbx7::kCharReference);
    s.BeginWriteBlock();
    WriteControlSetLink(controlSet, kFbxCharacterReferenceLinkId, scene);
    s.EndWriteBlock();
    s.EndWriteField();
    for (const fbx7::CharacterGroupRecord& group : fbx7::kCharacterGroups) {
        if (group.group == 7) // props: characters only
            continue;
        s.BeginWriteField(group.record);
        s.BeginWriteBlock();
        WriteControlSetLinkGroup(controlSet, group.group, always, scene);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.BeginWriteField(fbx5::kCharEffector);
    s.BeginWriteBlock();
    // Ids are tried in order, and WriteEffector leaves out those without a node in this scene. The
    // block itself is always written, as is the auxiliary one below.
    for (int32_t id = 0; id < kFbxControlSetEffectorCount; ++id)
        WriteEffector(controlSet, id, scene);
    s.EndWriteBlock();
    s.EndWriteField();
    s.BeginWriteField(fbx5::kCharEffectorAux1);
    s.BeginWriteBlock();
    for (int32_t id = 0; id < kFbxControlSetEffectorCount; ++id)
        WriteAuxEffector(controlSet, id, scene);
    s.EndWriteBlock();
    s.EndWriteField();
}

// Follows the selection rule of WriteCharacterLinkGroup, but has no default offsets to write: an
// unset link kept for its old version becomes a named record with an empty block, unless GetFKLink
// still supplies data.
void Fbx5FileWriter::WriteControlSetLinkGroup(const ControlSet& controlSet, int32_t group, bool always,
                                              const FbxScene* scene)
{
    for (int32_t i = 0, n = FbxCharacter::GetGroupLinkCount(group); i < n; ++i) {
        const int32_t id = FbxCharacter::GetGroupLinkId(group, i);
        // Declared inside the loop so that no data of the previous link can carry over when
        // GetFKLink fails.
        ControlSetLink link;
        // The order matters: the link is examined only after GetFKLink has reported success.
        const bool set = controlSet.GetFKLink(id, &link) && ControlSetLinkIsSet(link, scene);
        if (!set && !(always && FbxCharacter::GetGroupLinkVersion(group, i) <= kAlwaysWrittenLinkVersion))
            continue;
        const char* name = FbxCharacter::GetGroupLinkName(group, i);
        stream_->BeginWriteField(fbx7::kCharLink);
        stream_->WriteStringValue(name ? name : "");
        stream_->BeginWriteBlock();
        WriteControlSetLink(controlSet, id, scene);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

// Writes up to two fields into a block the caller has opened. A node outside this scene is left
// out, while the link's name is written with or without a node.
void Fbx5FileWriter::WriteControlSetLink(const ControlSet& controlSet, int32_t linkId, const FbxScene* scene)
{
    ControlSetLink link;
    if (!controlSet.GetFKLink(linkId, &link))
        return;
    if (InScene(link.node, scene))
        stream_->WriteTextField(fbx5::kCharModel, link.node->NameWithPrefix());
    if (!link.name.IsEmpty())
        stream_->WriteTextField(fbx7::kCharName, link.name);
}

// Writes one effector as a link record, or nothing if it has no node in this scene. That test
// comes before the first field is begun, so the early return leaves no field open.
void Fbx5FileWriter::WriteEffector(const ControlSet& controlSet, int32_t effector, const FbxScene* scene)
{
    ControlSetEffector value;
    if (!controlSet.GetEffector(effector, &value) || !InScene(value.node, scene))
        return;
    FbxFieldStream& s = *stream_;
    s.BeginWriteField(fbx7::kCharLink);
    s.BeginWriteBlock();
    // The record identifies the effector by name, not by its id.
    s.WriteStringField(fbx7::kCharName, ControlSet::GetEffectorName(effector));
    s.WriteTextField(fbx5::kCharModel, value.node->NameWithPrefix());
    s.WriteIntField(fbx5::kCharShow, value.show ? 1 : 0);
    s.WriteIntField(fbx5::kCharTActive, value.tActive ? 1 : 0);
    s.WriteIntField(fbx5::kCharRActive, value.rActive ? 1 : 0);
    s.WriteIntField(fbx5::kCharCandidateTActive, value.candidateTActive ? 1 : 0);
    s.WriteIntField(fbx5::kCharCandidateRActive, value.candidateRActive ? 1 : 0);
    s.EndWriteBlock();
    s.EndWriteField();
}

// The shorter form of WriteEffector: name and model only, without the show, active and candidate
// flags. It too returns before a field is begun when the node is missing or belongs to another
// scene.
void Fbx5FileWriter::WriteAuxEffector(const ControlSet& controlSet, int32_t effector, const FbxScene* scene)
{
    // Only the first auxiliary set has a record in these files.
    FbxNode* node = nullptr;
    if (!controlSet.GetAuxEffector(effector, &node, 1) || !InScene(node, scene))
        return;
    FbxFieldStream& s = *stream_;
    s.BeginWriteField(fbx7::kCharLink);
    s.BeginWriteBlock();
    s.WriteStringField(fbx7::kCharName, ControlSet::GetEffectorName(effector));
    s.WriteTextField(fbx5::kCharModel, node->NameWithPrefix());
    s.EndWriteBlock();
    s.EndWriteField();
}

// ---- "Constraints" -----------------------------------------------------------------------------

bool Fbx5FileWriter::WriteConstraints(FbxScene* scene)
{
    // A scene without characters gets no "Constraints" section at all, not an empty one.
    const int32_t n = scene->CharacterCount();
    if (n <= 0)
        return true;
    FbxFieldStream& s = *stream_;
    s.BeginWriteField(fbx5::kConstraints);
    s.BeginWriteBlock();
    s.WriteDoubleField(fbx5::kVersion, 4.0);
    s.BeginWriteField(fbx5::kGroup);
    s.WriteStringValue(fbx5::kConstraintGroup);
    s.BeginWriteBlock();
    for (int32_t i = 0; i < n; ++i) {
        const FbxCharacter* character = scene->CharacterAt(i);
        if (!character)
            continue;
        s.BeginWriteField(fbx5::kConstraint);
        // The same prefix and name that WriteCharacter stores in its kCharConstraint field. The
        // two texts match only as long as both places build them alike.
        s.WriteTextValue(FbxText(fbx5::kConstraintPrefix) + character->Name());
        s.BeginWriteBlock();
        s.WriteStringField(fbx5::kType, fbx5::kCharacterType);
        s.WriteIntField(fbx5::kMultiLayer, 1);
        s.WriteStringField(fbx5::kFlags, fbx5::kActive);
        s.WriteStringField(fbx5::kDescription, fbx5::kCharacterType);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    // Closes the group's block and field first, then those of the section.
    s.EndWriteBlock();
    s.EndWriteField();
    s.EndWriteBlock();
    s.EndWriteField();
    return true;
}
