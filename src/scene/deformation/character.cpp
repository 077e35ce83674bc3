/*
 * Binds scene nodes to the character's numbered link slots and carries its control set, input and
 * roll properties through connecting, copying, cloning and writing in a legacy form. A link lives
 * in three places: a record in links_, an object property per slot and a registration on the node.
 * StoreLink updates the record and the registration, and ConnectNotify turns connections made on a
 * slot property into StoreLink calls, relying on the tags that Construct gives those properties.
 * Copy leaves nodes out, and Clone builds on it by mapping the nodes of the control set.
 * ConvertForLegacyWrite saves what it inverts, and RestoreAfterLegacyWrite has to run before
 * another conversion can start.
 */
#include "scene/deformation/character.h"

#include "foundation/memory.h"
#include "object/object_filter.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/control_set.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/object_graph_cloner.h"
#include "scene/property_table_builder.h"
#include "scene/scene.h"

#include <cstdio>
#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxCharacter);

// LegacyWriteState refers to a roll by its index in this array.
const char* const FbxCharacter::RollPropertyNames[kRollPropertyCount] = {
    "LeftLegRoll", "RightLegRoll", "LeftForeArmRoll", "RightForeArmRoll"};

namespace {

constexpr char kSourceObject[] = "SourceObject";
constexpr char kCharacterInput[] = "Character";
constexpr char kControlSetInput[] = "ControlSet";

bool ValidLinkId(int32_t id)
{
    // The cast folds both range checks into one: -1 becomes 4294967295 and fails the comparison,
    // so negative ids are rejected together with those past the last link.
    return static_cast<uint32_t>(id) <= static_cast<uint32_t>(kFbxCharacterLastLinkId);
}

// Tells whether a connection end stands for a whole object of the class, that is, its root
// property. Any other property of such an object gives false.
bool IsRootOf(const FbxPropertyRef* property, const FbxClassId& classId)
{
    if (!property || !property->IsValid())
        return false;
    FbxObject* owner = property->GetOwner();
    return owner && owner->RuntimeIsA(classId) && property->Equals(owner->RootProperty());
}

// Maps a node of the original's control set to the node the clone uses.
FbxNode* MapNode(FbxNode* node, FbxObject* container, FbxCharacter::CloneMap* map)
{
    if (!node)
        return nullptr;
    FbxObject* mapped = nullptr;
    if (map) {
        FbxCharacter::CloneMap::Node* entry = map->Find(node);
        // A node that the map does not list gives null, so the clone's slot gets no node rather
        // than the original's.
        if (!entry)
            return nullptr;
        FbxCloneRecord& record = entry->pair.value;
        // A node bound to several slots is cloned for the first of them and found again here for
        // the others.
        if (record.clone && record.clone->Is<FbxNode>())
            return static_cast<FbxNode*>(record.clone);
        mapped = node->Clone(record.cloneType, container);
        record.clone = mapped;
    } else {
        // Without a map nothing is remembered between calls, so each slot asks for a clone of its
        // own.
        mapped = FbxObjectGraphCloner::CloneGraph(node, nullptr, container);
    }
    return mapped && mapped->Is<FbxNode>() ? static_cast<FbxNode*>(mapped) : nullptr;
}

} // namespace

// Takes over the values of a link but not linkProperty, which stays with the slot it was created
// for.
void CharacterLinkRecord::CopyValues(const CharacterLinkRecord& other)
{
    if (&other == this)
        return;
    node = other.node;
    name = other.name;
    tOffset = other.tOffset;
    rOffset = other.rOffset;
    sOffset = other.sOffset;
    parentROffset = other.parentROffset;
    hasRotationSpace = other.hasRotationSpace;
    rotationLimits.Assign(other.rotationLimits);
    preRotation = other.preRotation;
    postRotation = other.postRotation;
    rotationOrder = other.rotationOrder;
    axisLength = other.axisLength;
}

// --- Construction -------------------------------------------------------------------------------

FbxCharacter::~FbxCharacter()
{
    // Destruct sets controlSet_ to null, so a control set is still held here only when Destruct
    // did not run.
    FbxDelete(legacyWrite_);
    FbxDelete(controlSet_);
}

void FbxCharacter::ConstructProperties(bool forTemplate)
{
    FbxConstraint::ConstructProperties(forTemplate);
    // The references land in properties_ in row order, and GetCharacterProperty hands them out by
    // the same index.
    FbxBuildProperties(this, FbxCharacterPropertyRows, kFbxCharacterPropertyCount, forTemplate, properties_);
}

void FbxCharacter::Construct(const FbxObject* source)
{
    FbxConstraint::Construct(source);
    version_ = kCurrentVersion;
    for (CharacterLinkRecord& link : links_)
        link.Reset();
    // The allocation can fail and leave this null, which is why the other methods test controlSet_
    // before they use it.
    controlSet_ = FbxNew<ControlSet>();
    if (controlSet_)
        controlSet_->SetOwner(this);
    const FbxPropertyType& objectType = FbxBuiltinDataType(FbxDataTypeIndex::Object);
    for (int32_t id = 0; id < kFbxCharacterLinkCount; ++id) {
        const char* linkName = nullptr;
        // An id without a name in the link tables gets no slot property, so users of linkProperty
        // check IsValid first.
        if (!GetLinkName(id, &linkName))
            continue;
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%sLink", linkName);
        FbxPropertyRef property = FbxPropertyRef::CreateOnObject(this, objectType, buffer, "", true);
        // The tag ties the property to its slot: ConnectNotify subtracts kLinkTagBase to get the
        // id back, so the property of slot 5 carries kLinkTagBase + 5.
        property.SetUserTag(kLinkTagBase + id);
        links_[id].linkProperty = property;
    }
}

void FbxCharacter::Destruct(bool recursive)
{
    for (int32_t id = 0; id < kFbxCharacterLinkCount; ++id) {
        // The node has to drop its registration while the record still names it; otherwise a node
        // that outlives the character would go on referring to it.
        if (links_[id].node)
            links_[id].node->RemoveCharacterLink(this, 0, id, 0);
        links_[id].Reset();
    }
    if (controlSet_)
        controlSet_->Reset();
    FbxDelete(controlSet_);
    controlSet_ = nullptr;
    FbxConstraint::Destruct(recursive);
}

FbxTextList* FbxCharacter::GetTypeFlags() const
{
    static const char* const kFlags[] = {"Character"};
    return FbxNewTypeFlags(kFlags, 1);
}

FbxPropertyRef FbxCharacter::GetCharacterProperty(int32_t index) const
{
    if (index < 0 || index >= kFbxCharacterPropertyCount)
        return FbxPropertyRef();
    return properties_[index];
}

// --- Links --------------------------------------------------------------------------------------

CharacterLinkRecord* FbxCharacter::GetLinkRecord(int32_t id)
{
    return ValidLinkId(id) ? &links_[id] : nullptr;
}

const CharacterLinkRecord* FbxCharacter::GetLinkRecord(int32_t id) const
{
    return ValidLinkId(id) ? &links_[id] : nullptr;
}

// False for an unset slot as well as for a bad id, and out is then left untouched. With a null out
// this is a plain test for a set slot. The caller's linkProperty is not overwritten, as CopyValues
// skips it.
bool FbxCharacter::GetLink(int32_t id, CharacterLinkRecord* out) const
{
    if (!ValidLinkId(id) || !links_[id].IsSet())
        return false;
    if (out)
        out->CopyValues(links_[id]);
    return true;
}

// Replaces a slot's values and keeps the node registrations in step: the old node drops its entry
// before the record is overwritten, and the new node gets one afterwards. The id is not checked,
// so callers must pass a valid one. The slot property is left alone, which lets ConnectNotify call
// this without starting another connection.
void FbxCharacter::StoreLink(int32_t id, const CharacterLinkRecord& record)
{
    CharacterLinkRecord& link = links_[id];
    if (link.node)
        link.node->RemoveCharacterLink(this, 0, id, 0);
    link.CopyValues(record);
    if (link.node)
        link.node->AddCharacterLink(this, 0, id, 0);
}

bool FbxCharacter::SetLink(int32_t id, const CharacterLinkRecord& record, bool updateProperty)
{
    if (!ValidLinkId(id))
        return false;
    // The record may be this link's own: keep a copy before the store changes it.
    const CharacterLinkRecord value(record);
    StoreLink(id, value);
    const FbxPropertyRef property = links_[id].linkProperty;
    // With updateProperty false, the record and the registration change while the property's
    // connections stay as they are.
    if (updateProperty && property.IsValid()) {
        // Unlinking unbinds the slot through ConnectNotify; linking binds the node again.
        property.UnlinkAllSources();
        // With a null node the slot simply stays disconnected after the unlink above.
        if (value.node)
            property.LinkSource(value.node);
    }
    // True says that the id was valid; the outcome of the connection itself is not reported.
    return true;
}

// Drops a stored node pointer without calling back into the node. Kind 0 means a link slot,
// matching the first 0 passed to AddCharacterLink and RemoveCharacterLink; other kinds belong to
// the control set.
void FbxCharacter::ForgetNode(int32_t kind, int32_t id, int32_t subId)
{
    if (kind == 0) {
        if (ValidLinkId(id))
            links_[id].node = nullptr;
        return;
    }
    if (controlSet_)
        controlSet_->ForgetNode(kind, id, subId);
}

// --- Input --------------------------------------------------------------------------------------

void FbxCharacter::ReferenceInput(const char* propertyName, FbxObject* object)
{
    SetObjectProperty(FindProperty(propertyName), object);
}

// Enters the input twice: in "SourceObject", which GetInputType and GetInputObject read, and in
// the property for its type. A null object, or one whose class does not match the type, changes
// nothing, so this cannot be used to clear the input.
void FbxCharacter::SetInput(int32_t type, FbxObject* object)
{
    if (!object)
        return;
    const char* second = nullptr;
    if (type == kInputCharacter && object->Is<FbxCharacter>())
        second = kCharacterInput;
    else if (type == kInputControlSetPlug && object->Is<FbxControlSetPlug>())
        second = kControlSetInput;
    if (!second)
        return;
    ReferenceInput(kSourceObject, object);
    ReferenceInput(second, object);
}

// The type is worked out from the class of the referenced object and not stored, so it cannot
// drift from the reference.
int32_t FbxCharacter::GetInputType() const
{
    FbxObject* input = GetObjectProperty(FindProperty(kSourceObject));
    if (input && input->Is<FbxCharacter>())
        return kInputCharacter;
    if (input && input->Is<FbxControlSetPlug>())
        return kInputControlSetPlug;
    return kInputNone;
}

FbxObject* FbxCharacter::GetInputObject() const
{
    const FbxPropertyRef property = FindProperty(kSourceObject);
    return property.IsValid() ? property.SourceObjectAtUnfiltered(0) : nullptr;
}

// --- Connections --------------------------------------------------------------------------------

bool FbxCharacter::ConnectNotify(const FbxConnectEvent& event)
{
    // Two kinds of connection matter here: an object joined to the character itself, and a node
    // joined to one of its slot properties. Apart from the refused request below, each event still
    // goes on to the base class.
    if (event.side == 0 && event.source && event.destination) {
        const FbxPropertyRef& source = *event.source;
        const FbxPropertyRef& destination = *event.destination;
        if (destination.Equals(RootProperty())) {
            // A source that is already connected to this character is refused, so the same one
            // cannot join twice.
            if (event.kind == FbxConnectEvent::ConnectRequest && source.IsLinkedDestinationProperty(RootProperty()))
                return false;
            if (event.kind == FbxConnectEvent::ConnectAfter) {
                // A plug that joins the character does two jobs: its content is read into the
                // control set, and it becomes the character's input.
                if (IsRootOf(&source, FbxControlSetPlug::ClassId)) {
                    auto* plug = static_cast<FbxControlSetPlug*>(source.GetOwner());
                    if (controlSet_)
                        controlSet_->FromPlug(*plug);
                    // These are the same two references that SetInput makes for a plug, so
                    // GetInputType then answers kInputControlSetPlug.
                    ReferenceInput(kSourceObject, plug);
                    ReferenceInput(kControlSetInput, plug);
                } else if (IsRootOf(&source, FbxCharacter::ClassId)) {
                    SetInput(kInputCharacter, source.GetOwner());
                }
            }
        } else if (destination.IsValid() && destination.GetOwner() == this && IsRootOf(&source, FbxNode::ClassId) &&
                   (event.kind == FbxConnectEvent::ConnectAfter || event.kind == FbxConnectEvent::DisconnectBefore)) {
            // Gives the slot id back from the tag; the range check below drops properties whose
            // tag is not that of a slot.
            const int32_t id = destination.GetUserTag() - kLinkTagBase;
            if (id >= 0 && id <= kFbxCharacterLastLinkId) {
                // Starting from the slot's present values means that only the node changes:
                // offsets, limits and rotation order survive a disconnect and a later reconnect.
                CharacterLinkRecord record(links_[id]);
                // DisconnectBefore arrives while the connection still exists, so the node has to
                // be nulled explicitly rather than read from the property.
                record.node = event.kind == FbxConnectEvent::ConnectAfter
                                  ? static_cast<FbxNode*>(source.GetOwner())
                                  : nullptr;
                StoreLink(id, record);
            }
        }
    }
    return FbxConstraint::ConnectNotify(event);
}

// --- Copy and clone -----------------------------------------------------------------------------

FbxObject& FbxCharacter::Copy(const FbxObject& source)
{
    // Copying from itself or from an object of another class does nothing, and the caller gets no
    // sign of it beyond the unchanged object.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxCharacter&>(source);
    FbxConstraint::Copy(source);
    for (int32_t id = 0; id < kFbxCharacterLinkCount; ++id) {
        // Slots that are unset in the source are passed over, so this loop does not clear what the
        // character already holds there.
        if (!other.links_[id].IsSet())
            continue;
        CharacterLinkRecord record(other.links_[id]);
        // Offsets, limits and the other values are copied, but the slot ends up without a node;
        // StoreLink also unregisters the node that was bound here before.
        record.node = nullptr;
        StoreLink(id, record);
        // Empties the property as well, so that it agrees with the record that no node is bound.
        if (links_[id].linkProperty.IsValid())
            links_[id].linkProperty.UnlinkAllSources();
    }
    if (controlSet_ && other.controlSet_) {
        ControlSet& mine = *controlSet_;
        const ControlSet& theirs = *other.controlSet_;
        mine.SetType(theirs.GetType());
        mine.SetUseAxis(theirs.GetUseAxis());
        mine.SetLockXForm(theirs.GetLockXForm());
        mine.SetLockPick(theirs.GetLockPick());
        for (int32_t id = 0; id < kFbxCharacterLinkCount; ++id) {
            ControlSetLink link;
            if (theirs.GetFKLink(id, &link)) {
                // A slot bound only by node ends up cleared: nodes are never shared by a copy.
                link.node = nullptr;
                mine.SetFKLink(id, link);
            }
        }
        for (int32_t id = 0; id < kFbxControlSetEffectorCount; ++id) {
            // An effector set in the source is replaced here by a default one and not copied;
            // Clone fills in the real values afterwards, with mapped nodes.
            if (theirs.GetEffector(id, nullptr))
                mine.SetEffector(id, ControlSetEffector());
        }
    }
    return *this;
}

FbxObject* FbxCharacter::Clone(int32_t cloneType, FbxObject* container) const
{
    return Clone(cloneType, container, nullptr);
}

FbxObject* FbxCharacter::Clone(int32_t cloneType, FbxObject* container, CloneMap* map) const
{
    if (cloneType != FbxCloneReference)
        return FbxConstraint::Clone(cloneType, container);
    if (map) {
        // The map may already hold a clone of this character; returning it keeps one clone per
        // original. The cast is needed because the map is searched by non-const pointer.
        CloneMap::Node* entry = map->Find(const_cast<FbxCharacter*>(this));
        if (entry && entry->pair.value.clone && entry->pair.value.clone->Is<FbxCharacter>())
            return entry->pair.value.clone;
    }
    FbxObject* made = FbxCreateObjectOfClass(OwningManager(), RuntimeClassId(), Name(), container, nullptr);
    if (!made)
        return nullptr;
    if (!made->Is<FbxCharacter>()) {
        made->Dispose();
        return nullptr;
    }
    auto* clone = static_cast<FbxCharacter*>(made);
    // Brings the values over with no nodes bound. The loops below bind nodes in the control set
    // only, so this method leaves the link slots without nodes.
    clone->Copy(*this);
    // Entered before any node is mapped, so a look-up of this character from here on finds this
    // clone. A map without an entry for it does not gain one.
    if (map) {
        if (CloneMap::Node* entry = map->Find(const_cast<FbxCharacter*>(this)))
            entry->pair.value.clone = clone;
    }
    if (!controlSet_ || !clone->controlSet_)
        return clone;
    const ControlSet& mine = *controlSet_;
    ControlSet& theirs = *clone->controlSet_;
    for (int32_t id = 0; id < kFbxCharacterLinkCount; ++id) {
        ControlSetLink link;
        if (!mine.GetFKLink(id, &link))
            continue;
        // A slot that had no node, or whose node could not be mapped, is still passed on with its
        // other values and a null node.
        link.node = MapNode(link.node, container, map);
        theirs.SetFKLink(id, link);
    }
    for (int32_t id = 0; id < kFbxControlSetEffectorCount; ++id) {
        ControlSetEffector effector;
        if (mine.GetEffector(id, &effector)) {
            effector.node = MapNode(effector.node, container, map);
            theirs.SetEffector(id, effector);
        }
        // Auxiliary sets are numbered from 1, hence the closed range. They are read even when the
        // effector itself is unset, since the two are queried separately.
        for (int32_t set = 1; set <= ControlSet::kAuxSetCount; ++set) {
            FbxNode* node = nullptr;
            if (mine.GetAuxEffector(id, &node, set))
                theirs.SetAuxEffector(id, MapNode(node, container, map), set);
        }
    }
    return clone;
}

// --- Rolls --------------------------------------------------------------------------------------

bool FbxCharacter::IsRollProperty(const FbxPropertyRef& property)
{
    FbxObject* owner = property.IsValid() ? property.GetOwner() : nullptr;
    // The name alone is not enough: the property must sit directly under the root property of a
    // character, so a nested property with a roll's name is turned down.
    if (!owner || !owner->Is<FbxCharacter>() || !property.GetParent().Equals(owner->RootProperty()))
        return false;
    const char* name = property.GetNameCStr();
    for (const char* roll : RollPropertyNames) {
        if (std::strcmp(name, roll) == 0)
            return true;
    }
    return false;
}

// Calls visit for each curve node that the property has on a layer of a stack in the scene; layers
// without one are skipped, and a character without a scene visits nothing. The counts are read
// before each loop starts, so visit must not add or remove stacks or layers.
template <class Visit>
void FbxCharacter::ForEachRollCurveNode(const FbxPropertyRef& property, Visit&& visit) const
{
    FbxScene* scene = GetScene();
    if (!scene)
        return;
    const FbxObjectFilter stacks = FbxObjectFilter::ByClass(FbxAnimStack::ClassId);
    const FbxObjectFilter layers = FbxObjectFilter::ByClass(FbxAnimLayer::ClassId);
    for (int32_t s = 0, sn = scene->RootProperty().SourceObjectCount(stacks); s < sn; ++s) {
        auto* stack = static_cast<FbxAnimStack*>(scene->RootProperty().SourceObjectAt(stacks, s));
        for (int32_t l = 0, ln = stack->RootProperty().SourceObjectCount(layers); l < ln; ++l) {
            auto* layer = static_cast<FbxAnimLayer*>(stack->RootProperty().SourceObjectAt(layers, l));
            if (FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, false))
                visit(curveNode);
        }
    }
}

// Turns a roll into its complement in the property's own value, in channel 0 of its curve nodes
// and in the keys of that channel's curves. All three have to change together, or the animated
// roll would disagree with the static one. A second call turns the values back, for numbers only
// up to rounding.
bool FbxCharacter::InvertRollProperty(const FbxPropertyRef& property)
{
    if (!property.IsValid())
        return false;
    const FbxValueType type = property.GetValueType();
    const bool isNumber = type == FbxValueType::Number;
    const bool isBool = type == FbxValueType::Bool;
    if (isNumber)
        property.SetDouble(RollValueForFile(property.GetDouble()));
    else if (isBool)
        property.SetBool(RollValueForFile(property.GetBool()));
    // Other value types have nothing to invert and count as success; false is kept for an invalid
    // property.
    if (!isNumber && !isBool)
        return true;
    ForEachRollCurveNode(property, [&](FbxAnimCurveNode* curveNode) {
        if (isNumber) {
            // A channel at 30 becomes 70, and one at 100 becomes 0.
            if (curveNode->GetChannelCount() > 0)
                curveNode->SetChannelValue(0, 100.0 - curveNode->GetChannelValue(0, 0.0f));
        } else {
            // The channel holds a bool as a number: 0 becomes 1, and every other value counts as
            // true and becomes 0.
            if (curveNode->GetChannelCount() > 0)
                curveNode->SetChannelValue(0, curveNode->GetChannelValue(0, 0.0f) != 0.0f ? 0.0 : 1.0);
        }
        for (int32_t c = 0, cn = curveNode->GetCurveCount(0); c < cn; ++c) {
            FbxAnimCurve* curve = curveNode->GetCurve(0, c);
            if (!curve)
                continue;
            for (int32_t k = 0, kn = curve->KeyGetCount(); k < kn; ++k) {
                const float value = curve->KeyGetValue(k);
                // Only values are rewritten and no key is added or removed, so the indices saved
                // by ConvertForLegacyWrite still fit when the keys are put back.
                curve->KeySetValue(k, isNumber ? RollKeyForFile(value) : RollBoolKeyForFile(value));
            }
        }
    });
    return true;
}

// What a legacy-write conversion changed, to be put back bit for bit: 100 - (100 - v) is not
// always v in floating point.
struct FbxCharacter::LegacyWriteState {
    // A roll property (curveNode null, rollIndex set) or channel 0 of a curve node.
    struct SavedValue {
        FbxAnimCurveNode* curveNode;
        int32_t rollIndex;
        int32_t inherit;
        // Which of the two values counts is decided by the property's type when it is restored;
        // the other one is just 0 or false.
        double number;
        bool boolean;
    };
    struct SavedKey {
        // The pointer is borrowed: the curve must stay alive, with its keys at the same indices,
        // until the restore.
        FbxAnimCurve* curve;
        int32_t index;
        float value;
    };
    int32_t version = 0;
    FbxDynArray<SavedValue> values;
    FbxDynArray<SavedKey> keys;
};

namespace {

// A curve node stands for its channel 0. Without one the roll is looked up by name, and rollIndex
// must then be a valid index into RollPropertyNames.
FbxPropertyRef SavedValueProperty(const FbxCharacter& character, FbxAnimCurveNode* curveNode, int32_t rollIndex)
{
    return curveNode ? curveNode->GetChannel(0) : character.FindProperty(FbxCharacter::RollPropertyNames[rollIndex]);
}

} // namespace

bool FbxCharacter::ConvertForLegacyWrite(int32_t mode)
{
    // Conversions do not nest: while a saved state is pending, a second call fails and leaves that
    // state intact.
    if (legacyWrite_)
        return false;
    auto* state = FbxNew<LegacyWriteState>();
    if (!state)
        return false;
    state->version = version_;
    // Everything is saved before anything is changed, so running out of memory can still return
    // false with version, values and keys as they were.
    bool ok = true;
    auto saveValue = [&](FbxAnimCurveNode* curveNode, int32_t rollIndex) {
        const FbxPropertyRef p = SavedValueProperty(*this, curveNode, rollIndex);
        if (!p.IsValid())
            return;
        const bool isBool = p.GetValueType() == FbxValueType::Bool;
        LegacyWriteState::SavedValue saved{curveNode, rollIndex, p.GetValueInheritType(),
                                           isBool ? 0.0 : p.GetDouble(), isBool && p.GetBool()};
        // Once one Add has failed, ok stays false and the && skips the later ones.
        ok = ok && state->values.Add(saved) >= 0;
    };
    // A character that holds its rolls inverted already is in the file's form.
    const bool invert = !HasInvertedRolls();
    for (int32_t r = 0; invert && r < kRollPropertyCount; ++r) {
        const FbxPropertyRef roll = FindProperty(RollPropertyNames[r]);
        const FbxValueType type = roll.IsValid() ? roll.GetValueType() : FbxValueType::None;
        // The same types that InvertRollProperty leaves alone are not saved either.
        if (type != FbxValueType::Number && type != FbxValueType::Bool)
            continue;
        saveValue(nullptr, r);
        ForEachRollCurveNode(roll, [&](FbxAnimCurveNode* curveNode) {
            if (curveNode->GetChannelCount() > 0)
                saveValue(curveNode, r);
            // Walks the same curves as InvertRollProperty, so each key that it will change has a
            // saved value.
            for (int32_t c = 0, cn = curveNode->GetCurveCount(0); c < cn; ++c) {
                FbxAnimCurve* curve = curveNode->GetCurve(0, c);
                for (int32_t k = 0, kn = curve ? curve->KeyGetCount() : 0; k < kn; ++k)
                    ok = ok && state->keys.Add(LegacyWriteState::SavedKey{curve, k, curve->KeyGetValue(k)}) >= 0;
            }
        });
    }
    if (!ok) {
        FbxDelete(state);
        return false;
    }
    legacyWrite_ = state;
    // The version changes even when no roll needs inverting, and invert was settled before this
    // line, so the new version has no say in it.
    version_ = mode;
    for (int32_t r = 0; invert && r < kRollPropertyCount; ++r)
        InvertRollProperty(FindProperty(RollPropertyNames[r]));
    return true;
}

void FbxCharacter::RestoreAfterLegacyWrite()
{
    LegacyWriteState* state = legacyWrite_;
    // Without a pending conversion there is nothing to put back, so the call is harmless after a
    // failed one.
    if (!state)
        return;
    // Backwards: a key or value saved twice (a curve shared by two rolls) ends at its first save.
    for (int32_t i = state->keys.GetCount() - 1; i >= 0; --i) {
        const LegacyWriteState::SavedKey& key = state->keys[i];
        key.curve->KeySetValue(key.index, key.value);
    }
    for (int32_t i = state->values.GetCount() - 1; i >= 0; --i) {
        const LegacyWriteState::SavedValue& saved = state->values[i];
        const FbxPropertyRef p = SavedValueProperty(*this, saved.curveNode, saved.rollIndex);
        if (!p.IsValid())
            continue;
        if (p.GetValueType() == FbxValueType::Bool)
            p.SetBool(saved.boolean);
        else
            p.SetDouble(saved.number);
        // Put back after the value, so that writing the value cannot have the last word on the
        // inherit type.
        p.SetValueInheritType(saved.inherit);
    }
    version_ = state->version;
    // Clearing the pointer is what lets the next ConvertForLegacyWrite run.
    legacyWrite_ = nullptr;
    FbxDelete(state);
}

// Brings the rolls to the current form. They are inverted only when HasInvertedRolls says so, and
// that question is asked before version_ is overwritten, so a second call finds the version
// already current.
void FbxCharacter::UpgradeRollProperties()
{
    if (HasInvertedRolls()) {
        for (const char* roll : RollPropertyNames)
            InvertRollProperty(FindProperty(roll));
    }
    version_ = kCurrentVersion;
}

// Unlike UpgradeRollProperties, this inverts without asking which form the rolls are in, so
// calling it twice turns them back. Nothing is saved either: numbers come back only up to
// rounding, where ConvertForLegacyWrite restores them exactly.
void FbxCharacter::DowngradeRollProperties(int32_t version)
{
    version_ = version;
    for (const char* roll : RollPropertyNames)
        InvertRollProperty(FindProperty(roll));
}

// --- Link table ---------------------------------------------------------------------------------

int32_t FbxCharacter::GetGroupLinkCount(int32_t group)
{
    if (group < 0 || group >= kFbxCharacterLinkGroupCount)
        return 0;
    return FbxCharacterLinkGroups[group].count;
}

namespace {

const FbxCharacterLinkEntry* GroupEntry(int32_t group, int32_t index)
{
    // The group has to be checked before the index, because the index limit is read from that
    // group's own row.
    if (group < 0 || group >= kFbxCharacterLinkGroupCount || index < 0 ||
        index >= FbxCharacterLinkGroups[group].count)
        return nullptr;
    return &FbxCharacterLinkGroups[group].entries[index];
}

} // namespace

int32_t FbxCharacter::GetGroupLinkId(int32_t group, int32_t index)
{
    const FbxCharacterLinkEntry* entry = GroupEntry(group, index);
    return entry ? entry->id : -1;
}

const char* FbxCharacter::GetGroupLinkName(int32_t group, int32_t index)
{
    const FbxCharacterLinkEntry* entry = GroupEntry(group, index);
    return entry ? entry->name : nullptr;
}

int32_t FbxCharacter::GetGroupLinkVersion(int32_t group, int32_t index)
{
    const FbxCharacterLinkEntry* entry = GroupEntry(group, index);
    return entry ? entry->version : -1;
}

// With limited set, *group is also an input: the last group to search. A value of 2 searches
// groups 0, 1 and 2, a value past the end searches them all, and a negative one searches none. The
// first match in table order wins, and on failure both outputs keep their values.
bool FbxCharacter::FindGroupLink(const char* name, bool limited, int32_t* group, int32_t* index)
{
    if (!name || !group || !index)
        return false;
    int32_t last = kFbxCharacterLinkGroupCount - 1;
    if (limited)
        last = *group < last ? *group : last;
    for (int32_t g = 0; g <= last; ++g) {
        for (int32_t i = 0; i < FbxCharacterLinkGroups[g].count; ++i) {
            if (std::strcmp(FbxCharacterLinkGroups[g].entries[i].name, name) == 0) {
                *group = g;
                *index = i;
                return true;
            }
        }
    }
    return false;
}

// Here, unlike in FindGroupLink, either output may be null, and all groups are searched.
bool FbxCharacter::FindGroupLinkById(int32_t id, int32_t* group, int32_t* index)
{
    for (int32_t g = 0; g < kFbxCharacterLinkGroupCount; ++g) {
        for (int32_t i = 0; i < FbxCharacterLinkGroups[g].count; ++i) {
            if (FbxCharacterLinkGroups[g].entries[i].id == id) {
                if (group)
                    *group = g;
                if (index)
                    *index = i;
                return true;
            }
        }
    }
    return false;
}

bool FbxCharacter::GetLinkVersion(int32_t id, int32_t* version)
{
    int32_t group = 0;
    int32_t index = 0;
    int32_t found = 0;
    // The reference link has constants of its own and is answered from them before the group
    // tables are searched.
    if (id == kFbxCharacterReferenceLinkId)
        found = kFbxCharacterReferenceLinkVersion;
    else if (FindGroupLinkById(id, &group, &index))
        found = FbxCharacterLinkGroups[group].entries[index].version;
    else
        return false;
    if (version)
        *version = found;
    return true;
}

// Construct builds the slot property names from this, so changing a name in the table also renames
// the property, by which other code may look it up.
bool FbxCharacter::GetLinkName(int32_t id, const char** name)
{
    int32_t group = 0;
    int32_t index = 0;
    const char* found = nullptr;
    if (id == kFbxCharacterReferenceLinkId)
        found = kFbxCharacterReferenceLinkName;
    else if (FindGroupLinkById(id, &group, &index))
        found = FbxCharacterLinkGroups[group].entries[index].name;
    else
        return false;
    if (name)
        *name = found;
    return true;
}

bool FbxCharacter::GetLinkIdByName(const char* name, int32_t* id)
{
    if (!name)
        return false;
    int32_t group = 0;
    int32_t index = 0;
    int32_t found = -1;
    // The tables come first here, so an entry with the reference link's name would win over it. As
    // limited is false, the starting value of group is not read.
    if (FindGroupLink(name, false, &group, &index))
        found = FbxCharacterLinkGroups[group].entries[index].id;
    else if (std::strcmp(name, kFbxCharacterReferenceLinkName) == 0)
        found = kFbxCharacterReferenceLinkId;
    else
        return false;
    if (id)
        *id = found;
    return true;
}

// --- Parameters ---------------------------------------------------------------------------------

void FbxCharacter::GetParameter(int32_t index, const char** name, const char** modeProperty,
                                const char** valueProperty, int32_t* component)
{
    // A bad index leaves the outputs untouched, so a caller that cannot rule one out should set
    // them beforehand.
    if (index < 0 || index >= kFbxCharacterParameterCount)
        return;
    const FbxCharacterParameter& entry = FbxCharacterParameters[index];
    if (name)
        *name = entry.name;
    if (modeProperty)
        *modeProperty = entry.modeProperty;
    if (valueProperty)
        *valueProperty = entry.valueProperty;
    if (component)
        *component = entry.component;
}

bool FbxCharacter::FindParameter(const char* name, const char** modeProperty, const char** valueProperty,
                                 int32_t* component)
{
    if (!name)
        return false;
    for (int32_t i = 0; i < kFbxCharacterParameterCount; ++i) {
        if (std::strcmp(FbxCharacterParameters[i].name, name) == 0) {
            // The name is passed as null because the caller already has it. The match is exact and
            // case-sensitive, and when none is found the outputs are not written.
            GetParameter(i, nullptr, modeProperty, valueProperty, component);
            return true;
        }
    }
    return false;
}
