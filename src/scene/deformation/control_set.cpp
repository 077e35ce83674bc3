/*
 * Keeps the node slots of a character's control rig and converts them to and from the properties
 * of a plug object. Setters check the id and then pass the node to StoreNode, which updates the
 * slot and the node's link back to the owner together. That link is registered only while an owner
 * is set, so SetOwner belongs before the first store. FromPlug empties everything and refills it
 * through the same setters, while ToPlug rewrites the plug's connections from the slots.
 */
#include "scene/deformation/control_set.h"

#include "object/object_filter.h"
#include "scene/deformation/character.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/node.h"

#include <cstring>

namespace {

constexpr int32_t kKindFK = 1;
constexpr int32_t kKindEffector = 2;
constexpr int32_t kKindAux = 3;

bool ValidLinkId(int32_t id)
{
    // The unsigned cast lets one comparison cover both ends: -1 turns into 4294967295 and fails
    // like an id that is too high.
    return static_cast<uint32_t>(id) <= static_cast<uint32_t>(kFbxCharacterLastLinkId);
}

bool ValidEffectorId(int32_t id)
{
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(kFbxControlSetEffectorCount);
}

bool ValidSet(int32_t set)
{
    // Sets count from 1 while the array counts from 0, so set 14 is stored at index 13 and set 0
    // is refused.
    return set >= 1 && set <= ControlSet::kAuxSetCount;
}

// The index-th source of the property that is a node (null past the last one).
FbxNode* NodeSourceAt(const FbxPropertyRef& property, int32_t index)
{
    const FbxObjectFilter nodes = FbxObjectFilter::ByClass(FbxNode::ClassId);
    FbxObject* object = property.SourceObjectAt(nodes, index);
    return object ? static_cast<FbxNode*>(object) : nullptr;
}

} // namespace

ControlSet::ControlSet()
{
    SetSpecialEffectorDefaults();
}

ControlSet::~ControlSet()
{
    Reset();
}

// Only switches flags on and never off, so it expects slots in their default state; Reset rebuilds
// each effector before calling it. Effector 0 gets translation and rotation active, 1 and 2 also
// both candidate flags, 3 and 4 translation only.
void ControlSet::SetSpecialEffectorDefaults()
{
    effectors_[0].tActive = effectors_[0].rActive = true;
    for (int32_t id : {1, 2}) {
        ControlSetEffector& e = effectors_[id];
        e.tActive = e.rActive = e.candidateTActive = e.candidateRActive = true;
    }
    for (int32_t id : {3, 4})
        effectors_[id].tActive = effectors_[id].candidateTActive = true;
}

// The old node is unregistered before the slot is overwritten, since the slot is the only record
// of it here. Storing the same node again removes its link and adds it back. The owner must be the
// one the link was added with.
void ControlSet::StoreNode(FbxNode*& slot, FbxNode* node, int32_t kind, int32_t id, int32_t subId)
{
    if (slot && owner_)
        slot->RemoveCharacterLink(owner_, kind, id, subId);
    slot = node;
    if (slot && owner_)
        slot->AddCharacterLink(owner_, kind, id, subId);
}

void ControlSet::Reset()
{
    type_ = kTypeNode;
    lockXForm_ = false;
    lockPick_ = false;
    for (int32_t id = 0; id < kFbxCharacterLinkCount; ++id) {
        StoreNode(fk_[id].node, nullptr, kKindFK, id, 0);
        fk_[id].name = FbxText();
    }
    for (int32_t id = 0; id < kFbxControlSetEffectorCount; ++id) {
        StoreNode(effectors_[id].node, nullptr, kKindEffector, id, 0);
        // Comes after StoreNode, because this assignment also wipes the node pointer that
        // StoreNode needs to remove the link.
        effectors_[id] = ControlSetEffector();
        for (int32_t set = 1; set <= kAuxSetCount; ++set)
            StoreNode(aux_[id][set - 1], nullptr, kKindAux, id, set - 1);
    }
    SetSpecialEffectorDefaults();
}

bool ControlSet::SetFKLink(int32_t id, const ControlSetLink& link)
{
    if (!ValidLinkId(id))
        return false;
    const FbxText name = link.name; // link may be a view of this slot
    StoreNode(fk_[id].node, link.node, kKindFK, id, 0);
    // A name without a node is kept, and GetFKLink then still reports the slot as set.
    fk_[id].name = link.node || !name.IsEmpty() ? name : FbxText();
    return true;
}

bool ControlSet::GetFKLink(int32_t id, ControlSetLink* out) const
{
    if (!ValidLinkId(id) || (!fk_[id].node && fk_[id].name.IsEmpty()))
        return false;
    if (out) {
        out->node = fk_[id].node;
        out->name = fk_[id].name;
    }
    return true;
}

bool ControlSet::SetEffector(int32_t id, const ControlSetEffector& effector)
{
    if (!ValidEffectorId(id))
        return false;
    ControlSetEffector value = effector.node ? effector : ControlSetEffector();
    FbxNode* node = value.node;
    // The old node stays in the slot while the flags are copied, so that StoreNode can still
    // unregister it. Assigning the new node directly would leave the old one linked to this slot.
    value.node = effectors_[id].node;
    effectors_[id] = value;
    StoreNode(effectors_[id].node, node, kKindEffector, id, 0);
    return true;
}

bool ControlSet::GetEffector(int32_t id, ControlSetEffector* out) const
{
    if (!ValidEffectorId(id) || !effectors_[id].node)
        return false;
    if (out)
        *out = effectors_[id];
    return true;
}

const ControlSetEffector* ControlSet::GetEffectorSlot(int32_t id) const
{
    return ValidEffectorId(id) ? &effectors_[id] : nullptr;
}

bool ControlSet::SetAuxEffector(int32_t id, FbxNode* node, int32_t set)
{
    if (!ValidEffectorId(id) || !ValidSet(set))
        return false;
    StoreNode(aux_[id][set - 1], node, kKindAux, id, set - 1);
    return true;
}

bool ControlSet::GetAuxEffector(int32_t id, FbxNode** out, int32_t set) const
{
    if (!ValidEffectorId(id) || !ValidSet(set) || !aux_[id][set - 1])
        return false;
    if (out)
        *out = aux_[id][set - 1];
    return true;
}

const char* ControlSet::GetEffectorName(int32_t id)
{
    return ValidEffectorId(id) ? FbxControlSetEffectorNames[id] : nullptr;
}

int32_t ControlSet::GetEffectorId(const char* name)
{
    if (!name)
        return -1;
    for (int32_t id = 0; id < kFbxControlSetEffectorCount; ++id) {
        if (std::strcmp(FbxControlSetEffectorNames[id], name) == 0)
            return id;
    }
    return -1;
}

// Writes the pointers directly instead of using StoreNode, so the dying node is not called back.
// An FK name and the effector flags stay. Here subId is the zero-based index, not the set number.
void ControlSet::ForgetNode(int32_t kind, int32_t id, int32_t subId)
{
    if (kind == kKindFK && ValidLinkId(id))
        fk_[id].node = nullptr;
    else if (kind == kKindEffector && ValidEffectorId(id))
        effectors_[id].node = nullptr;
    else if (kind == kKindAux && ValidEffectorId(id) && subId >= 0 && subId < kAuxSetCount)
        aux_[id][subId] = nullptr;
}

void ControlSet::FromPlug(const FbxControlSetPlug& plug)
{
    // A plug lacking either property falls back to the node type and to using the axis.
    const int32_t type = plug.ControlSetType.IsValid() ? plug.ControlSetType.GetInteger() : kTypeNode;
    const bool useAxis = plug.UseAxis.IsValid() ? plug.UseAxis.GetBool() : true;
    Reset();
    // Reset leaves the axis use and clears the type: both come from the plug.
    type_ = type;
    useAxis_ = useAxis;
    for (int32_t i = 0; i < plug.GetFKPropertyCount(); ++i) {
        const FbxPropertyRef property = plug.GetFKProperty(i);
        const int32_t id = property.GetUserTag() - FbxControlSetPlug::kTagBase;
        // The id is the tag's distance from kTagBase, so a tag of kTagBase + 5 means link 5. Ids
        // that are too high are refused by SetFKLink.
        if (id < 0 || property.SourceObjectCountUnfiltered() == 0)
            continue;
        ControlSetLink link;
        link.node = NodeSourceAt(property, 0);
        SetFKLink(id, link);
    }
    for (int32_t i = 0; i < plug.GetIKPropertyCount(); ++i) {
        const FbxPropertyRef property = plug.GetIKProperty(i);
        const int32_t id = property.GetUserTag() - FbxControlSetPlug::kTagBase;
        if (id < 0)
            continue;
        for (int32_t j = 0, n = property.SourceObjectCountUnfiltered(); j < n; ++j) {
            FbxNode* node = NodeSourceAt(property, j);
            // Source 0 is the effector and source j fills auxiliary set j, so three node sources
            // give the effector and sets 1 and 2. NodeSourceAt counts nodes only, so when other
            // objects are connected too, the last positions yield null and leave their sets empty.
            if (j == 0) {
                ControlSetEffector effector;
                effector.node = node;
                SetEffector(id, effector);
            } else {
                SetAuxEffector(id, node, j); // sets past 14 are refused there
            }
        }
    }
}

void ControlSet::ToPlug(FbxControlSetPlug& plug) const
{
    if (plug.ControlSetType.IsValid())
        plug.ControlSetType.SetInteger(type_);
    if (plug.UseAxis.IsValid())
        plug.UseAxis.SetBool(useAxis_);
    for (int32_t i = 0; i < plug.GetFKPropertyCount(); ++i) {
        const FbxPropertyRef property = plug.GetFKProperty(i);
        // Old connections go first, even for a tag without a valid id, so writing twice does not
        // pile up sources.
        property.UnlinkAllSources();
        const int32_t id = property.GetUserTag() - FbxControlSetPlug::kTagBase;
        if (ValidLinkId(id) && fk_[id].node)
            property.LinkSource(fk_[id].node);
    }
    for (int32_t i = 0; i < plug.GetIKPropertyCount(); ++i) {
        const FbxPropertyRef property = plug.GetIKProperty(i);
        property.UnlinkAllSources();
        const int32_t id = property.GetUserTag() - FbxControlSetPlug::kTagBase;
        if (!ValidEffectorId(id))
            continue;
        if (effectors_[id].node)
            property.LinkSource(effectors_[id].node);
        for (FbxNode* node : aux_[id]) {
            if (node)
                property.LinkSource(node);
        }
    }
}
