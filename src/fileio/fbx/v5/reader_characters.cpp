// Fbx5FileReader: the "CHARACTER" blocks of the version-5 layout (links, parameters, control
// set, input) and the character record of the "Definitions" layout. Names that are not in
// their tables (links, parameters, effectors) and models that were not read are skipped
// without a message.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v7/character_records.h"
#include "object/property_ref.h"
#include "object/value_type.h"
#include "scene/deformation/character.h"
#include "scene/deformation/control_set.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>
#include <vector>

namespace {

// Group number ReadCharacter passes to ReadCharacterLinkGroup for the game-mode-parent block,
// which is looked up by its own record name after the general link records.
constexpr int32_t kGameModeParentGroup = 8;
// ReadControlSet steps over this group when it walks kCharacterGroups, so its record is not looked
// up in a control set block.
constexpr int32_t kPropsGroup = 7;
// Input type for which ReadCharacter takes the index from the actor field. The second loop of
// ReadCharacters links character and plug inputs, so an actor index goes no further than its Added
// entry.
constexpr int32_t kActorInput = 0;

// Everything up to and including the first "::" removed.
const char* AfterFirstScope(const char* name)
{
    // The result points into name, or at a literal for null, so the caller's text must outlive it.
    // "Model::Hips" gives "Hips", "A::B::C" gives "B::C", and a name without the separator comes
    // back whole.
    const char* scope = name ? std::strstr(name, fbx5::kNameSeparator) : nullptr;
    return scope ? scope + 2 : (name ? name : "");
}

// Runs body inside the named record's block when the record is there and can be entered.
template <class Body>
bool InBlock(FbxFieldStream* s, const char* record, Body&& body)
{
    // The return value tells whether the record was found, not whether body ran: a record without
    // a block still gives true. ReadCharacter relies on this when it decides whether to try the
    // second control set record.
    if (!s->FindField(record))
        return false;
    if (s->EnterBlock()) {
        body();
        s->LeaveBlock();
    }
    // Pairs with the successful FindField and is due whether or not the block could be entered.
    s->EndField();
    return true;
}

} // namespace

FbxNode* Fbx5FileReader::FindModelOfRecord(const char* value)
{
    // The record value carries a class prefix that the keys of models_ lack, so the look-up is by
    // the bare name. An empty name gives null without a look-up.
    const char* name = AfterFirstScope(value);
    if (!*name)
        return nullptr;
    // The cast holds because ReadObject and ReadTopLevelModels put FbxNode pointers into this map;
    // anything else inserted there would break it.
    return static_cast<FbxNode*>(models_.Find(name));
}

// ---- Characters --------------------------------------------------------------------------------

bool Fbx5FileReader::ReadCharacters(FbxScene* scene)
{
    // Works in two passes: the first creates and reads the characters, the second turns their
    // input indices into pointers. With no stream or in the other layout there is nothing to do,
    // and that counts as success.
    FbxFieldStream* s = stream_;
    if (!s || !s->IsVersion5Layout())
        return true;
    struct Added {
        FbxCharacter* character;
        int32_t inputType;
        int32_t inputIndex;
    };
    // Inputs are kept here until all blocks are read, because a character may name one that comes
    // later in the file: character 0 with input index 1 can't be linked while character 1 does not
    // exist.
    std::vector<Added> added;
    // Counts blocks without a name record. The first takes the bare default name, the second the
    // default followed by 1, the third followed by 2.
    int32_t unnamed = 0;
    while (s->FindField(fbx5::kCharacterCaps)) {
        if (!s->EnterBlock()) {
            s->EndField();
            continue;
        }
        FbxText name;
        if (s->FindField(fbx5::kCharConstraint)) {
            name = AfterFirstScope(s->RemainingValueCount() > 0 ? s->ReadStringValue() : "");
            s->EndField();
        } else {
            name = fbx5::kCharDefaultName;
            if (unnamed > 0)
                name += FbxText::FromInt(unnamed);
            ++unnamed;
        }
        // The name look-up above has moved through the block, so ReadCharacter is given it from
        // the start again.
        s->RewindBlock();
        const int32_t index = scene->AddCharacter(name.CStr());
        if (FbxCharacter* character = index >= 0 ? scene->CharacterAt(index) : nullptr) {
            // Starts with the type the new character already has and index -1, meaning no input.
            // ReadCharacter overwrites both in this layout.
            Added entry{character, character->GetInputType(), -1};
            (void)ReadCharacter(character, entry.inputType, entry.inputIndex);
            added.push_back(entry);
        }
        s->LeaveBlock();
        s->EndField();
    }
    // Plugs are created in the same order as the characters, one at most for each, so an entry can
    // refer to a plug made for itself or for an earlier entry.
    for (Added& entry : added) {
        FbxCharacter* character = entry.character;
        const ControlSet* controlSet = character->GetControlSet();
        // The control set lives on as a plug of its own. Its index is the input only for a
        // character whose input is that plug: a character input keeps the index it names.
        if (controlSet && controlSet->GetType() != 0) {
            const FbxText plugName = FbxText(character->Name()) + fbx5::kCharPlugSuffix;
            // A negative index means no plug was made; the entry then keeps the index it read from
            // the file.
            const int32_t plugIndex = scene->AddControlSetPlug(plugName.CStr());
            if (FbxControlSetPlug* plug = plugIndex >= 0 ? scene->ControlSetPlugAt(plugIndex) : nullptr) {
                controlSet->ToPlug(*plug);
                if (entry.inputType == FbxCharacter::kInputControlSetPlug)
                    entry.inputIndex = plugIndex;
            }
        }
        // The index comes from the file and is checked against the scene's count. With two
        // characters 0 and 1 are linked, while -1 and 2 leave the character's input as it was.
        if (entry.inputType == FbxCharacter::kInputCharacter && entry.inputIndex >= 0 &&
            entry.inputIndex < scene->CharacterCount())
            character->SetInput(FbxCharacter::kInputCharacter, scene->CharacterAt(entry.inputIndex));
        else if (entry.inputType == FbxCharacter::kInputControlSetPlug && entry.inputIndex >= 0 &&
                 entry.inputIndex < scene->ControlSetPlugCount())
            character->SetInput(FbxCharacter::kInputControlSetPlug, scene->ControlSetPlugAt(entry.inputIndex));
    }
    return true;
}

// Serves both layouts. The version-5 layout sets inputType and inputIndex; the other one reads
// properties and links and leaves both as the caller preset them.
bool Fbx5FileReader::ReadCharacter(FbxCharacter* character, int32_t& inputType, int32_t& inputIndex)
{
    FbxFieldStream* s = stream_;
    const bool layout5 = s->IsVersion5Layout();
    if (!layout5)
        (void)ReadProperties(character);
    // "CHARACTERIZE", "LOCK_XFORM" and "LOCK_PICK" carry nothing the character keeps.
    if (layout5) {
        // The type decides which index field is read, so it has to come first. A block without the
        // field keeps the character's present type.
        inputType = s->ReadIntField(fbx5::kCharInputOutputType, character->GetInputType());
        if (inputType == kActorInput)
            inputIndex = s->ReadIntField(fbx5::kCharActorIndex, -1);
        else if (inputType == FbxCharacter::kInputCharacter)
            inputIndex = s->ReadIntField(fbx5::kCharCharacterIndex, -1);
        else
            inputIndex = -1;
    }
    // The helper finds the link records and calls back with the stream on one of them: the first
    // callback gets a link id, the second a whole group whose links are then read one by one.
    fbx7::ReadCharacterLinkRecords(
        *s, [&](int32_t id) { ReadCharacterLink(character, id); },
        [&](int32_t group) { ReadCharacterLinkGroup(character, group); });
    if (!layout5)
        return true;
    (void)InBlock(s, fbx5::kCharGameModeParent, [&] { ReadCharacterLinkGroup(character, kGameModeParentGroup); });
    (void)InBlock(s, fbx5::kCharFilterSet, [&] { ReadCharacterParameters(character); });
    if (ControlSet* controlSet = character->GetControlSet()) {
        // The second record name is tried when the first record is absent. A first record that is
        // present but has no block still counts as found and ends the search.
        if (!InBlock(s, fbx5::kCharControlSet, [&] { ReadControlSet(*controlSet); }))
            (void)InBlock(s, fbx5::kCharMbControlSet, [&] { ReadControlSet(*controlSet); });
    }
    return true;
}

void Fbx5FileReader::ReadCharacterLinkGroup(FbxCharacter* character, int32_t group)
{
    // The helper walks the records of the group and supplies the link id for each; the fields are
    // read from the same stream in ReadCharacterLink.
    fbx7::ReadGroupLinkRecords(*stream_, group, [&](int32_t id) { ReadCharacterLink(character, id); });
}

void Fbx5FileReader::ReadCharacterLink(FbxCharacter* character, int32_t linkId)
{
    // Fills a fresh link record from the fields at the stream's current place and hands it to the
    // character under linkId. Fields that are missing fall back to defaults, so an incomplete
    // record still sets the link.
    FbxFieldStream* s = stream_;
    CharacterLinkRecord link;
    // The model name is a field of the link in this layout alone; otherwise node keeps the value
    // the record was constructed with.
    if (s->IsVersion5Layout()) {
        const FbxText model(s->ReadStringField(fbx5::kCharModel, ""));
        if (!model.IsEmpty())
            link.node = FindModelOfRecord(model.CStr());
    }
    const FbxText name(s->ReadStringField(fbx7::kCharName, ""));
    if (!name.IsEmpty())
        link.name = name;
    struct Offset {
        FbxVec4* vector;
        const char* fields[3];
        double defaultValue;
    };
    // Pairs each vector with its three field names and the value for a missing field. Scale falls
    // back to 1 and the others to 0: a link that gives just a T offset X of 5 gets translation (5,
    // 0, 0) and scale (1, 1, 1).
    const Offset offsets[] = {
        {&link.tOffset, {fbx7::kCharTOffsetX, fbx7::kCharTOffsetY, fbx7::kCharTOffsetZ}, 0.0},
        {&link.rOffset, {fbx7::kCharROffsetX, fbx7::kCharROffsetY, fbx7::kCharROffsetZ}, 0.0},
        {&link.sOffset, {fbx7::kCharSOffsetX, fbx7::kCharSOffsetY, fbx7::kCharSOffsetZ}, 1.0},
        {&link.parentROffset, {fbx7::kCharParentROffsetX, fbx7::kCharParentROffsetY, fbx7::kCharParentROffsetZ}, 0.0},
    };
    // The first of each record counts (writers repeat the offsets).
    for (const Offset& offset : offsets) {
        // Writes components 0 to 2; the fourth keeps what the link record started with.
        for (int c = 0; c < 3; ++c)
            (*offset.vector)[c] = s->ReadDoubleField(offset.fields[c], offset.defaultValue);
    }
    ReadRotationSpace(link);
    (void)character->SetLink(linkId, link, true);
}

void Fbx5FileReader::ReadRotationSpace(CharacterLinkRecord& link)
{
    // The rotation fields are read by the version-6 reader. If that reader is not available, the
    // link keeps its initial rotation space.
    if (Fbx6FileReader* fbx6 = Fbx6Records())
        fbx6->ReadRotationSpace(link);
}

void Fbx5FileReader::ReadCharacterParameters(FbxCharacter* character)
{
    // Matches each parameter record to a row of FbxCharacter's parameter table, then writes the
    // value and the mode to the two properties that row names.
    FbxFieldStream* s = stream_;
    // Indexed by the first row of a name, and counts how many records of that name have been seen.
    // The other rows of a repeated name keep an unused zero.
    std::vector<int32_t> occurrences(static_cast<size_t>(FbxCharacter::GetParameterCount()), 0);
    while (s->FindField(fbx5::kCharParam)) {
        if (!s->EnterBlock()) {
            s->EndField();
            continue;
        }
        const FbxText name(s->ReadStringField(fbx7::kCharName, fbx5::kCharParamDefaultName));
        const int32_t mode = s->ReadIntField(fbx5::kCharMode, 0);
        // Serves as the default for the next look-up: when both value fields are present the
        // second one wins, and when neither is, the value is 0.
        const double plain = s->ReadDoubleField(fbx5::kCharValue, 0.0);
        const double value = s->ReadDoubleField(fbx5::kCharValue0, plain);
        const double minimum = s->ReadDoubleField(fbx7::kCharMin, 0.0);
        const double maximum = s->ReadDoubleField(fbx7::kCharMax, 0.0);
        s->LeaveBlock();
        s->EndField();
        // A name the table holds twice (ShoulderCorrection) is written once per row: the n-th
        // record of a name goes to the n-th row of that name, so neither value overwrites the
        // other.
        int32_t first = -1;
        int32_t row = -1;
        // With a name in rows 4 and 9, the first record stops at row 4 because seen 0 equals
        // occurrences[4] 0. The second passes row 4 and stops at row 9, where seen is 1.
        for (int32_t r = 0, seen = 0; r < FbxCharacter::GetParameterCount(); ++r) {
            const char* rowName = nullptr;
            FbxCharacter::GetParameter(r, &rowName, nullptr, nullptr, nullptr);
            if (!rowName || std::strcmp(rowName, name.CStr()) != 0)
                continue;
            if (first < 0)
                first = r;
            if (seen++ == occurrences[first]) {
                row = r;
                break;
            }
        }
        // The name is in no row, and occurrences must not be indexed with -1.
        if (first < 0)
            continue;
        ++occurrences[first];
        // More records than rows of this name: the surplus ones go to the first row, so in the
        // example above a third record overwrites row 4.
        if (row < 0)
            row = first;
        const char* modeName = nullptr;
        const char* valueName = nullptr;
        int32_t component = 0;
        FbxCharacter::GetParameter(row, nullptr, &modeName, &valueName, &component);
        // A row may lack a value property; the default reference is invalid then, and both value
        // and limits are skipped.
        if (const FbxPropertyRef p = valueName ? character->FindProperty(valueName) : FbxPropertyRef(); p.IsValid()) {
            switch (p.GetDataType().GetTypeCode()) {
            // The file holds a double whatever the property type is. The cast cuts off the
            // fraction, so 2.9 is stored as 2.
            case FbxValueType::Integer: (void)p.SetInteger(static_cast<int32_t>(value)); break;
            case FbxValueType::Bool: (void)p.SetBool(value > 0.0); break;
            case FbxValueType::Number: (void)p.SetDouble(value); break;
            case FbxValueType::Enum: (void)p.SetInteger(static_cast<int32_t>(value)); break;
            case FbxValueType::Vector:
                // The row addresses one component of a vector, so the vector is read, changed and
                // written back to keep the other two: component 1 with value 7 turns (1, 2, 3)
                // into (1, 7, 3).
                if (component >= 0 && component < 3) {
                    FbxDouble3 v = p.GetVector3();
                    v[component] = value;
                    (void)p.SetVector3(v);
                }
                break;
            default: break;
            }
            (void)p.SetLimits(minimum, maximum);
        }
        if (const FbxPropertyRef p = modeName ? character->FindProperty(modeName) : FbxPropertyRef(); p.IsValid()) {
            const FbxValueType code = p.GetDataType().GetTypeCode();
            // A Bool mode is on for exactly 1, so 2 reads as off, while an Enum mode stores the
            // number itself. Other property types are left alone.
            if (code == FbxValueType::Bool)
                (void)p.SetBool(mode == 1);
            else if (code == FbxValueType::Enum)
                (void)p.SetInteger(mode);
        }
    }
}

// ---- Control sets ------------------------------------------------------------------------------

void Fbx5FileReader::ReadControlSet(ControlSet& controlSet)
{
    FbxFieldStream* s = stream_;
    // The present values serve as defaults here and for the locks, so absent fields change
    // nothing. A type other than 0 is what later makes ReadCharacters create a plug for this set.
    controlSet.SetType(s->ReadIntField(fbx5::kCharType, controlSet.GetType()));
    controlSet.SetLockXForm(s->ReadIntField(fbx7::kCharLockXForm, controlSet.GetLockXForm() ? 1 : 0) != 0);
    controlSet.SetLockPick(s->ReadIntField(fbx7::kCharLockPick, controlSet.GetLockPick() ? 1 : 0) != 0);
    (void)InBlock(s, fbx7::kCharReference, [&] { ReadControlSetLink(controlSet, kFbxCharacterReferenceLinkId); });
    for (const fbx7::CharacterGroupRecord& group : fbx7::kCharacterGroups) {
        if (group.group == kPropsGroup)
            continue;
        (void)InBlock(s, group.record, [&] { ReadControlSetLinkGroup(controlSet, group.group); });
    }
    // Each "LINK" record of the block, read inside its own block.
    auto eachLink = [s](auto&& read) {
        // The returned function holds copies of s and read, since the parameter read is gone by
        // the time InBlock runs it. What read itself captured by reference is still alive, as
        // InBlock runs at once.
        return [s, read] {
            while (s->FindField(fbx7::kCharLink)) {
                if (s->EnterBlock()) {
                    read();
                    s->LeaveBlock();
                }
                s->EndField();
            }
        };
    };
    (void)InBlock(s, fbx5::kCharEffector, eachLink([&] { ReadEffector(controlSet); }));
    (void)InBlock(s, fbx5::kCharEffectorAux1, eachLink([&] { ReadAuxEffector(controlSet); }));
}

void Fbx5FileReader::ReadControlSetLinkGroup(ControlSet& controlSet, int32_t group)
{
    fbx7::ReadGroupLinkRecords(*stream_, group, [&](int32_t id) { ReadControlSetLink(controlSet, id); });
}

void Fbx5FileReader::ReadControlSetLink(ControlSet& controlSet, int32_t linkId)
{
    FbxFieldStream* s = stream_;
    ControlSetLink link;
    const FbxText model(s->ReadStringField(fbx5::kCharModel, ""));
    if (!model.IsEmpty())
        link.node = FindModelOfRecord(model.CStr());
    link.name = s->ReadStringField(fbx7::kCharName, "");
    // A record that yields neither a known node nor a name does not touch the link already in the
    // set.
    if (link.node || !link.name.IsEmpty())
        (void)controlSet.SetFKLink(linkId, link);
}

void Fbx5FileReader::ReadEffector(ControlSet& controlSet)
{
    FbxFieldStream* s = stream_;
    const FbxText name(s->ReadStringField(fbx7::kCharName, fbx5::kCharEffectorDefaultName));
    const int32_t id = ControlSet::GetEffectorId(name.CStr());
    // Unknown effector names end here, before the set is touched; GetEffectorId reports them with
    // a negative id.
    if (id < 0)
        return;
    const FbxText model(s->ReadStringField(fbx5::kCharModel, ""));
    FbxNode* node = model.IsEmpty() ? nullptr : FindModelOfRecord(model.CStr());
    // Loaded with the set's present state, so a flag missing from the record keeps its value.
    ControlSetEffector effector;
    (void)controlSet.GetEffector(id, &effector);
    // Unlike the flags, the node is replaced in any case: a record without a model, or with one
    // that was not read, clears it.
    effector.node = node;
    effector.show = s->ReadIntField(fbx5::kCharShow, effector.show ? 1 : 0) != 0;
    effector.tActive = s->ReadIntField(fbx5::kCharTActive, effector.tActive ? 1 : 0) != 0;
    effector.rActive = s->ReadIntField(fbx5::kCharRActive, effector.rActive ? 1 : 0) != 0;
    effector.candidateTActive = s->ReadIntField(fbx5::kCharCandidateTActive, effector.candidateTActive ? 1 : 0) != 0;
    effector.candidateRActive = s->ReadIntField(fbx5::kCharCandidateRActive, effector.candidateRActive ? 1 : 0) != 0;
    (void)controlSet.SetEffector(id, effector);
}

void Fbx5FileReader::ReadAuxEffector(ControlSet& controlSet)
{
    FbxFieldStream* s = stream_;
    const FbxText name(s->ReadStringField(fbx7::kCharName, fbx5::kCharEffectorDefaultName));
    const int32_t id = ControlSet::GetEffectorId(name.CStr());
    if (id < 0)
        return;
    const FbxText model(s->ReadStringField(fbx5::kCharModel, ""));
    // An auxiliary effector is set just when its model was found; otherwise the one in the set
    // stays.
    if (FbxNode* node = model.IsEmpty() ? nullptr : FindModelOfRecord(model.CStr()))
        (void)controlSet.SetAuxEffector(id, node, 1);
}
