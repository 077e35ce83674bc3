#pragma once
// Property tables: every named, typed value of the system (an object's properties, a class's
// property template, a data type's layout) lives in one.
//
// Design
// - A table maps property ids to items. Ids are small integers handed out by an id generator
//   shared by a whole instance family (a table and every table instancing it, directly or
//   not), so one id names the same property in every table of the family. Each table keeps
//   only the items it holds, in one array sorted by id: a table pays for what it stores, not
//   for the ids its family has handed out (N objects that each add a property of their own
//   stay linear). A table whose ids are dense (a class template) is probed by position in one
//   step; other tables by binary search over their few items. A look-up along the instance
//   chain is one such probe per table, and walks in id order merge the chain's arrays.
// - A table may instance a parent table: everything of the parent is visible through it, and
//   it stores only what it changes. Each item holds four independently inherited parts: the
//   definition (name, label, type, limits, enum texts; shared by reference count), the value
//   holder (shared by reference count), the connection record (never inherited for queries)
//   and the flag pair (values and mask: the mask says which bits the table sets itself).
//   Reading a part walks the chain up to the first table holding it.
// - Names are pooled (FbxPropertyNamePool): a definition's name is a pointer into the pool.
//   Each table keeps a hash index of its own definitions keyed by (parent id, pooled name) and
//   (parent id, pooled lower-case name) giving the lowest id, so a child is found by name with
//   one hash probe per table of the chain, whether or not case matters.
// - Ownership: a table owns its items and its instances array; definitions, value holders and
//   connection records are reference-counted; the generator is shared by count. Destroying a
//   table first flattens its instances (they copy whatever they saw through it). The owner
//   object is not owned.
// - Nothing throws; unknown ids give neutral answers (false, 0, -1, "", invalid handles).
// - Not thread-safe: a table family is used from one thread at a time.

#include "object/value_holder.h"
#include "object/value_type.h"
#include "object/property_name_pool.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class FbxObject;
class FbxObjectPredicate;
class FbxPropertyTable;
class FbxTextList;
struct FbxPropertyConnectionRecord;
class FbxConnectionPoint;

// The 23 property flag bits (0x7FFFFF).
struct FbxPropertyFlags {
    static constexpr uint32_t FlagNone = 0;
    static constexpr uint32_t FlagClassDefined = 0x1;
    static constexpr uint32_t FlagAnimatable = 0x2;
    static constexpr uint32_t FlagAnimated = 0x4;
    static constexpr uint32_t FlagAddedByReader = 0x8;
    static constexpr uint32_t FlagUserDefined = 0x10;
    static constexpr uint32_t FlagHidden = 0x20;
    static constexpr uint32_t FlagNotSaved = 0x40;
    static constexpr uint32_t FlagLockedMember0 = 0x80;
    static constexpr uint32_t FlagLockedMembers = 0x780;
    static constexpr uint32_t FlagMutedMember0 = 0x800;
    static constexpr uint32_t FlagMutedMembers = 0x7800;
    static constexpr uint32_t FlagUIDisabled = 0x8000;
    static constexpr uint32_t FlagUIGroup = 0x10000;
    static constexpr uint32_t FlagUIBoolGroup = 0x20000;
    static constexpr uint32_t FlagUIExpanded = 0x40000;
    static constexpr uint32_t FlagUITopLevel = 0x80000;
    static constexpr uint32_t FlagUIPanel = 0x100000;
    static constexpr uint32_t FlagUIConversionSwitch = 0x200000;
    static constexpr uint32_t FlagUIHidden = 0x400000;
    static constexpr uint32_t FlagAll = 0x7FFFFF;
};

// Inherit types of a part of an item.
enum FbxInheritType : int32_t {
    FbxInheritOverride = 0, // this table holds its own
    FbxInheritInherit = 1,  // this table's own is dropped so that the chain answers
    FbxInheritDrop = 2,     // dropped even when no ancestor holds one (table level only)
};

struct FbxPropertyIdGenerator {
    int32_t refCount;
    int32_t nextId;
};

// Shared property definition.
struct FbxPropertyDef {
    int32_t refCount = 0;
    FbxPooledName name;
    FbxPooledName label; // null handle: no label
    FbxValueType typeCode = FbxValueType::None;
    FbxPropertyTable* typeTable = nullptr; // the data type's table, or null
    FbxValueType resolvedType = FbxValueType::None; // typeCode, or the type table root's type
    int32_t userTag = 0;
    void* limits[4] = {}; // min, (spare), max, (spare): values of resolvedType, made on first write
    void* userData = nullptr;
    FbxTextList* enumList = nullptr; // made on first write

    // A new definition (count 0); null on allocation failure. The name is pooled.
    static FbxPropertyDef* Create(FbxPooledName name, FbxValueType code, FbxPropertyTable* typeTable);
    // A copy with the name and type only (no label, limits, enum texts, tag or user data).
    FbxPropertyDef* CopyShape() const;
    void AddRef() { ++refCount; }
    void Release();
    FbxValueType GetType() const { return resolvedType; }
};

// One table's item for one id. Item pointers stay valid only until the next item is added to
// or removed from the same table.
struct FbxPropertyItem {
    FbxPropertyDef* def;         // null: inherited
    FbxValueHolder* value;       // null: inherited
    FbxPropertyConnectionRecord* connection; // null: none here
    int32_t id;
    int32_t parentId;
    FbxFlagPair flags;

    bool IsEmptied() const { return !def && !value && !connection && flags.GetMask() == 0; }
};

// {table, id}: how everything reaches a property. Invalid is {null, -1}. Plain value: copying
// copies both words, destruction does nothing, and the handle does not keep the table alive.
class FbxPropertyRefCore {
public:
    FbxPropertyTable* table = nullptr;
    int32_t id = -1;

    FbxPropertyRefCore() = default;
    FbxPropertyRefCore(FbxPropertyTable* t, int32_t i) : table(t), id(i) {}

    void Init() { table = nullptr; id = -1; }
    bool IsValid() const { return table != nullptr && id != -1; }
    bool Equals(const FbxPropertyRefCore& o) const { return table == o.table && id == o.id; }
    bool operator==(const FbxPropertyRefCore& o) const { return Equals(o); }
    bool operator!=(const FbxPropertyRefCore& o) const { return !Equals(o); }
    bool LessThan(const FbxPropertyRefCore& o) const;
    bool GreaterThan(const FbxPropertyRefCore& o) const { return o.LessThan(*this); }
    bool operator<(const FbxPropertyRefCore& o) const { return LessThan(o); }

    // Creators: allocate a table and designate its root; {null, 0} on allocation failure.
    static FbxPropertyRefCore CreateTable();
    static FbxPropertyRefCore CreateInstance(const FbxPropertyRefCore& parent);
    static FbxPropertyRefCore CreateTyped(const char* name, FbxValueType code);
    static FbxPropertyRefCore CreateDerived(const char* name, const FbxPropertyRefCore& typeRoot);
    // Id 0: destroys the whole table. Otherwise removes the item from the first table of the
    // chain holding one. The handle becomes invalid; false when nothing was removed.
    bool DeleteProperty();

    const char* GetName() const;  // "" without table or for an unknown id
    const char* GetLabel() const; // ""
    void SetLabel(const char* label) const;
    FbxValueType GetType() const; // None
    FbxPropertyRefCore GetDataType() const; // {type table, 0}, or invalid

    uint32_t GetFlags() const;
    int32_t GetFlagInheritType(uint32_t bits, bool referenceCheck) const; // 1 without table
    bool ModifyFlags(uint32_t bits, bool on) const;                       // check flag on
    bool SetFlagInheritType(uint32_t bits, int32_t kind) const;

    int32_t EnumCount() const;
    const char* EnumAt(int32_t index) const;
    int32_t EnumAdd(const char* text) const;
    int32_t EnumAddAll(const std::string_view* texts, size_t count) const;
    bool EnumInsert(int32_t index, const char* text) const;
    bool EnumSet(int32_t index, const char* text) const;
    bool EnumRemove(int32_t index) const;

    FbxPropertyRefCore GetParent() const;
    FbxPropertyRefCore FirstChild() const;
    FbxPropertyRefCore NextSibling() const;
    FbxPropertyRefCore FirstDescendant() const;
    FbxPropertyRefCore NextDescendant(const FbxPropertyRefCore& current) const;
    bool IsChildOf(const FbxPropertyRefCore& parent) const;
    bool IsDescendantOf(const FbxPropertyRefCore& ancestor) const;

    FbxPropertyRefCore CreateChild(const char* name, const FbxPropertyRefCore& dataType) const;
    FbxPropertyRefCore FindChild(const char* name, bool caseSensitive) const;
    FbxPropertyRefCore FindChildOfType(const char* name, const FbxPropertyRefCore& dataType,
                                       bool caseSensitive) const;
    FbxPropertyRefCore FindHierarchical(const char* path, const char* separators, bool caseSensitive) const;
    FbxPropertyRefCore FindHierarchicalOfType(const char* path, const FbxPropertyRefCore& dataType,
                                              const char* separators, bool caseSensitive) const;

    // This handle is the destination (Source*) or the source (Destination*).
    bool ConnectSource(const FbxPropertyRefCore& source, int32_t type) const;
    bool DisconnectSource(const FbxPropertyRefCore& source) const;
    bool IsConnectedSource(const FbxPropertyRefCore& source) const;
    int32_t SourceCount(FbxObjectPredicate* filter = nullptr) const;
    FbxPropertyRefCore SourceAt(int32_t index, FbxObjectPredicate* filter = nullptr) const;
    bool ConnectDestination(const FbxPropertyRefCore& destination, int32_t type) const;
    bool DisconnectDestination(const FbxPropertyRefCore& destination) const;
    bool IsConnectedDestination(const FbxPropertyRefCore& destination) const;
    int32_t DestinationCount(FbxObjectPredicate* filter = nullptr) const;
    FbxPropertyRefCore DestinationAt(int32_t index, FbxObjectPredicate* filter = nullptr) const;

    bool HasLimit(int32_t slot) const;
    bool GetLimit(int32_t slot, void* out, FbxValueType code) const;
    bool SetLimit(int32_t slot, const void* value, FbxValueType code) const;

    bool GetValue(void* out, FbxValueType code) const;
    bool SetValue(const void* in, FbxValueType code, bool check) const;
    bool GetDefaultValue(void* out, FbxValueType code) const;
    int32_t GetValueInheritType(bool referenceCheck) const;

    void SetOwner(FbxObject* owner) const;
    FbxObject* GetOwner() const;
    bool PushToParent() const; // root handles only
    bool IsInstanceOfOwnedTable() const; // the parent table has an owner
    FbxObject* GetInstanceSourceOwner() const;
    bool HasInstances() const;
    int32_t InstanceCount() const;
    FbxObject* InstanceOwnerAt(int32_t index) const;

    void BeginNameIndex() const;
    void EndNameIndex() const;

    // Drops the property's cached filtered sub-points; frees its connection lists without
    // telling anyone (teardown).
    void ClearConnectionCache() const;
    void DropConnectionsSilently() const;
};

// A property's connection record: the connection point of the property in one table. The
// point's owner is the record, which leads back to {table, id}.
FbxPropertyConnectionRecord* FbxConnectionRecordCreate(FbxPropertyTable* table, int32_t id);
void FbxConnectionRecordAddRef(FbxPropertyConnectionRecord* record);
void FbxConnectionRecordRelease(FbxPropertyConnectionRecord* record);
FbxConnectionPoint* FbxConnectionRecordPoint(FbxPropertyConnectionRecord* record);
// The property a point belongs to ({null, -1} for a point without record, e.g. a sub-point).
FbxPropertyRefCore FbxConnectionPointProperty(const FbxConnectionPoint* point);

class FbxPropertyTable {
public:
    // A table without parent gets its own generator and a compound root (empty name); with a
    // parent it holds nothing, shares the parent's generator and joins its instances. Null on
    // allocation failure.
    static FbxPropertyTable* Create(FbxPropertyTable* parent);
    static FbxPropertyTable* CreateTyped(const char* name, FbxValueType code);
    static FbxPropertyTable* CreateDerived(const char* name, FbxPropertyTable* typeTable);
    // Flattens the instances, releases every item, leaves the parent, frees the table.
    static void Destroy(FbxPropertyTable* table);

    FbxPropertyTable(const FbxPropertyTable&) = delete;
    FbxPropertyTable& operator=(const FbxPropertyTable&) = delete;

    // --- Entries ----------------------------------------------------------------------------
    // New id for (definition, value, record) under parentId; -1 on failure. With createChildren
    // and a definition with a type table, the type's child properties are added below it.
    int32_t AddEntry(int32_t parentId, FbxPropertyDef* def, FbxValueHolder* value,
                     FbxPropertyConnectionRecord* connection, bool createChildren);
    int32_t AddChildOfTable(int32_t parentId, const char* name, FbxPropertyTable* typeTable);
    int32_t AddChildOfType(int32_t parentId, const char* name, FbxValueType code);

    // This table's own item, or null.
    FbxPropertyItem* OwnItem(int32_t id) const
    {
        int32_t at = Position(id);
        return at < itemCount_ && items_[at].id == id ? &items_[at] : nullptr;
    }
    // How many items this table holds itself.
    int32_t OwnItemCount() const { return itemCount_; }
    // Whether an item of this table other than `except` has a connection record of its own:
    // without one, no other property of the table has a connection to walk.
    bool HasOwnConnectionsBesides(int32_t except) const
    {
        for (int32_t i = 0; i < itemCount_; ++i)
            if (items_[i].connection && items_[i].id != except)
                return true;
        return false;
    }
    // The first item of the chain; holder (optional) receives the table that held it.
    FbxPropertyItem* FindEntry(int32_t id, FbxPropertyTable** holder = nullptr) const;
    FbxPropertyDef* GetInheritedEntry(int32_t id, FbxPropertyTable** holder = nullptr) const;
    FbxValueHolder* FindValue(int32_t id, FbxPropertyTable** holder = nullptr) const;
    FbxPropertyConnectionRecord* FindConnection(int32_t id, FbxPropertyTable** holder = nullptr) const;
    const FbxFlagPair* FindFlags(int32_t id, FbxPropertyTable** holder = nullptr) const;
    // This table's item, made (inheriting everything) when only an ancestor holds one; null when
    // no table of the chain knows the id. With remove, this table's item is released instead
    // (and null returned).
    FbxPropertyItem* LocalItem(int32_t id, bool remove = false);
    // Removes the item from the first table of the chain holding one; false when none does.
    bool DeleteEntry(int32_t id);

    // --- Structure (over the union of the chain) --------------------------------------------
    int32_t GetParentId(int32_t id) const;
    int32_t NextId(int32_t id) const;
    int32_t FirstChild(int32_t parentId) const;
    int32_t NextSibling(int32_t id) const;
    int32_t FirstDescendant(int32_t ancestorId) const;
    int32_t NextDescendant(int32_t ancestorId, int32_t id) const;
    bool IsDescendantOf(int32_t id, int32_t ancestorId) const;
    // One more than the largest id held by any table of the chain.
    int32_t IdCount() const;
    int32_t FindChildByName(int32_t parentId, const char* name, FbxPropertyTable* typeTable,
                            bool caseSensitive) const;
    int32_t FindHierarchical(int32_t parentId, const char* path, FbxPropertyTable* typeTable,
                             bool caseSensitive, const char* separators) const;

    // --- Definition attributes --------------------------------------------------------------
    const char* GetName(int32_t id) const;  // "" for an unknown id
    FbxPooledName GetPooledName(int32_t id) const;
    const char* GetLabel(int32_t id) const; // "" when none
    bool SetLabel(int32_t id, const char* label); // null clears
    FbxValueType GetType(int32_t id) const;
    FbxPropertyTable* GetTypeTable(int32_t id) const;
    int32_t GetUserTag(int32_t id) const;
    bool SetUserTag(int32_t id, int32_t tag);
    void* GetUserData(int32_t id) const;
    bool SetUserData(int32_t id, void* data);
    bool HasLimit(int32_t id, int32_t slot) const;
    bool GetLimit(int32_t id, int32_t slot, void* out, FbxValueType code) const;
    bool SetLimit(int32_t id, int32_t slot, const void* value, FbxValueType code);
    int32_t EnumCount(int32_t id) const;
    const char* EnumAt(int32_t id, int32_t index) const; // null out of range or for other codes
    int32_t EnumAdd(int32_t id, const char* text);       // position, or -1
    // The texts in order, as EnumAdd one at a time would add them (an enumeration skips a
    // text it holds), in time linear in their number; the count added.
    int32_t EnumAddAll(int32_t id, const std::string_view* texts, size_t count);
    bool EnumInsert(int32_t id, int32_t index, const char* text);
    bool EnumSet(int32_t id, int32_t index, const char* text);
    bool EnumRemove(int32_t id, int32_t index);

    // --- Values -----------------------------------------------------------------------------
    // Nearest value of the chain converted to code.
    bool GetValue(int32_t id, void* out, FbxValueType code) const;
    // With check: an equal inherited value is not written (false); an equal parent value
    // restores inheritance (true). Otherwise written into this table, making a local copy first.
    bool SetValue(int32_t id, const void* in, FbxValueType code, bool check);
    // The value of the root-most table of the chain that holds one (the class default).
    bool GetDefaultValue(int32_t id, void* out, FbxValueType code) const;
    int32_t GetValueInheritType(int32_t id, bool referenceCheck) const;
    void SetValueInheritType(int32_t id, int32_t kind);
    // Kind 2 refused; true when the resulting state matches the kind.
    bool SetValueInheritTypeChecked(int32_t id, int32_t kind);
    void SetDefinitionInheritType(int32_t id, int32_t kind);

    // --- Flags ------------------------------------------------------------------------------
    uint32_t GetFlags(int32_t id) const;
    // With check: bits that end equal to the parent's go back to inheritance; the result says
    // whether the effective flags changed. Without check: the bits are set in this table.
    bool ModifyFlags(int32_t id, uint32_t bits, bool on, bool check);
    int32_t GetFlagInheritType(uint32_t bits, bool referenceCheck, int32_t id) const;
    bool SetFlagInheritType(int32_t kind, uint32_t bits, int32_t id);
    void SetFlagsInheritType(int32_t id, int32_t kind);

    // --- Connections (this table's id is the destination) ----------------------------------
    bool Connect(int32_t destinationId, FbxPropertyTable* sourceTable, int32_t sourceId, int32_t type);
    bool Disconnect(int32_t destinationId, FbxPropertyTable* sourceTable, int32_t sourceId);
    bool IsConnected(int32_t destinationId, FbxPropertyTable* sourceTable, int32_t sourceId) const;
    int32_t SourceCount(int32_t id, FbxObjectPredicate* filter) const;
    int32_t DestinationCount(int32_t id, FbxObjectPredicate* filter) const;
    FbxPropertyRefCore SourceAt(int32_t id, int32_t index, FbxObjectPredicate* filter) const;
    FbxPropertyRefCore DestinationAt(int32_t id, int32_t index, FbxObjectPredicate* filter) const;
    // The point of this table's own record for the id; null when the table holds none.
    FbxConnectionPoint* OwnConnectionPoint(int32_t id) const;

    // --- Instances, owner, name index -------------------------------------------------------
    FbxPropertyTable* GetParentTable() const { return parent_; }
    FbxObject* GetOwner() const { return owner_; }
    void SetOwner(FbxObject* owner) { owner_ = owner; }
    int32_t InstanceCount() const { return instanceCount_; }
    FbxPropertyTable* InstanceAt(int32_t index) const
    {
        return index >= 0 && index < instanceCount_ ? instances_[index] : nullptr;
    }
    // Moves every definition, value and flag pair seen through this table into the parent and
    // gives this table's parts back to inheritance (object construction builds class
    // templates this way). False without parent.
    bool PushToParent();
    // Between Begin and the first End after it, name look-ups are exact whatever the case flag.
    void BeginNameIndex();
    void EndNameIndex();
    bool NameIndexActive() const { return nameIndexUse_ != 0; }

private:
    FbxPropertyTable() = default;
    ~FbxPropertyTable() = default;

    // Index of the first own item whose id is not below the given one (itemCount_ when none).
    int32_t Position(int32_t id) const
    {
        if (itemCount_ == 0)
            return 0;
        // Dense ids (a template): the item sits at its offset from the first id.
        uint32_t guess = static_cast<uint32_t>(id) - static_cast<uint32_t>(items_[0].id);
        if (guess < static_cast<uint32_t>(itemCount_) && items_[guess].id == id)
            return static_cast<int32_t>(guess);
        return SearchPosition(id);
    }
    int32_t SearchPosition(int32_t id) const;
    // The smallest id above the given one that any table of the chain holds; -1 when none.
    int32_t NextHeldId(int32_t id) const;
    bool EnsureItemCapacity();
    FbxPropertyItem* InsertItem(int32_t id, int32_t parentId);
    void RemoveItem(int32_t id);
    void IndexAdd(int32_t id, const FbxPropertyItem& item);
    void IndexRemove(int32_t id, const FbxPropertyItem& item);
    int32_t IndexFind(int32_t parentId, const void* key, bool folded) const;
    bool IndexGrow() const;
    void IndexInsert(const void* key, int32_t parentId, int32_t id, bool folded) const;
    void FlattenInstance(FbxPropertyTable* instance);
    void RemoveInstance(FbxPropertyTable* instance);
    bool AddInstance(FbxPropertyTable* instance);
    int32_t FindChildByScan(int32_t parentId, FbxPooledName exact, const char* name,
                            FbxPropertyTable* typeTable, bool caseSensitive) const;
    int32_t OwnIdEnd() const { return itemCount_ ? items_[itemCount_ - 1].id + 1 : 0; }
    void RemoveIfEmptied(int32_t id);
    void IndexRebuild() const;

    struct NameSlot {
        const void* key; // pooled entry (exact or folded); null: empty slot
        int32_t parentId;
        int32_t id;
        uint8_t folded;
    };

    FbxPropertyItem* items_ = nullptr; // own items sorted by id
    int32_t itemCount_ = 0;
    int32_t itemCapacity_ = 0;
    FbxPropertyTable* parent_ = nullptr;
    FbxPropertyTable** instances_ = nullptr;
    int32_t instanceCount_ = 0;
    int32_t instanceCapacity_ = 0;
    int32_t indexInParent_ = -1; // slot in the parent's instances
    FbxObject* owner_ = nullptr;
    int32_t nameIndexUse_ = 0;
    FbxPropertyIdGenerator* generator_ = nullptr;
    // Name index of this table's own definitions; rebuilt lazily after removals.
    mutable NameSlot* nameSlots_ = nullptr; // open addressing, power-of-two capacity
    mutable int32_t nameSlotCapacity_ = 0;
    mutable int32_t nameSlotUsed_ = 0;
    mutable bool nameIndexDirty_ = false;
};
