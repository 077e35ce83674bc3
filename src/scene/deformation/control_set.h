#pragma once
// ControlSet: the controls of one character — a forward-kinematics slot per link id and 44
// inverse-kinematics effectors, each with up to 14 auxiliary effector nodes. It lives and dies
// with its character. Every store keeps the nodes' character links in step (kind 1 FK, 2
// effector, 3 auxiliary with sub-index set - 1), so destroying a node clears its slots.

#include "foundation/text.h"
#include "scene/deformation/character_tables.h"

#include <cstdint>

class FbxCharacter;
class FbxControlSetPlug;
class FbxNode;

struct ControlSetLink {
    FbxNode* node = nullptr; // not owned
    FbxText name;
};

struct ControlSetEffector {
    FbxNode* node = nullptr; // not owned
    bool show = true;
    bool tActive = false;
    bool rActive = false;
    bool candidateTActive = false;
    bool candidateRActive = false;
};

class ControlSet {
public:
    static constexpr int32_t kAuxSetCount = 14; // sets 1..14

    // Types: the plug's "ControlSetType" values.
    static constexpr int32_t kTypeNode = 0;
    static constexpr int32_t kTypeFkIk = 1;
    static constexpr int32_t kTypeIkOnly = 2;

    ControlSet();
    ~ControlSet();
    ControlSet(const ControlSet&) = delete;
    ControlSet& operator=(const ControlSet&) = delete;

    void SetOwner(FbxCharacter* owner) { owner_ = owner; }
    FbxCharacter* GetOwner() const { return owner_; }

    // Type 0, no locks, every slot empty (registrations removed), effector defaults back.
    void Reset();

    int32_t GetType() const { return type_; }
    void SetType(int32_t type) { type_ = type; }
    bool GetUseAxis() const { return useAxis_; }
    void SetUseAxis(bool on) { useAxis_ = on; }
    bool GetLockXForm() const { return lockXForm_; }
    void SetLockXForm(bool on) { lockXForm_ = on; }
    bool GetLockPick() const { return lockPick_; }
    void SetLockPick(bool on) { lockPick_ = on; }

    // Null node and empty name clear the slot. False for an id above 240.
    bool SetFKLink(int32_t id, const ControlSetLink& link);
    // False for a bad id or an unset slot.
    bool GetFKLink(int32_t id, ControlSetLink* out) const;
    // A null node returns the slot to {null, show, nothing active}. False for an id above 43.
    bool SetEffector(int32_t id, const ControlSetEffector& effector);
    // False for a bad id or a slot without node.
    bool GetEffector(int32_t id, ControlSetEffector* out) const;
    // The slot whatever its state (its flags stand even without node); null for a bad id.
    const ControlSetEffector* GetEffectorSlot(int32_t id) const;
    // Set 1..14; a null node clears.
    bool SetAuxEffector(int32_t id, FbxNode* node, int32_t set);
    bool GetAuxEffector(int32_t id, FbxNode** out, int32_t set) const;

    // Null above 43; -1 for a name not in the list.
    static const char* GetEffectorName(int32_t id);
    static int32_t GetEffectorId(const char* name);

    // Loads type, axis use and nodes from the plug (effectors get only "show").
    void FromPlug(const FbxControlSetPlug& plug);
    // Writes type, axis use and nodes into the plug's properties and connections.
    void ToPlug(FbxControlSetPlug& plug) const;

    // A node being destroyed: clears the pointer of the slot (kind 1 FK, 2 effector, 3 aux).
    void ForgetNode(int32_t kind, int32_t id, int32_t subId);

private:
    void StoreNode(FbxNode*& slot, FbxNode* node, int32_t kind, int32_t id, int32_t subId);
    void SetSpecialEffectorDefaults();

    FbxCharacter* owner_ = nullptr;
    int32_t type_ = kTypeNode;
    bool useAxis_ = true;
    bool lockXForm_ = false;
    bool lockPick_ = false;
    ControlSetLink fk_[kFbxCharacterLinkCount];
    ControlSetEffector effectors_[kFbxControlSetEffectorCount];
    FbxNode* aux_[kFbxControlSetEffectorCount][kAuxSetCount] = {};
};
