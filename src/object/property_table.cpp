/*
 * Keeps properties as items sorted by id in tables, where a table may be an instance of a parent
 * table. A look-up of a definition, a value or flags asks the table itself first and then its
 * parents, so an instance stores only what differs. Writing a value or flags through an instance
 * first makes an own item with LocalItem and fills in the changed part, leaving the parent as it
 * was. Children are found through a per-table hash of pooled names, with a scan of the chain as
 * fallback. Items move in memory whenever one is inserted or removed, so ids, not item pointers,
 * must be kept across such calls. The FbxPropertyRefCore methods at the end pair a table with an
 * id and forward to it, giving a neutral result when there is no table.
 */
#include "object/property_table.h"

#include "foundation/memory.h"
#include "foundation/text_list.h"
#include "object/connection_point.h"
#include "object/object.h"
#include "object/value_convert.h"

#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>

namespace {

// Codes whose values are plain bytes: read and written by copy when the holder has that code.
bool IsPlainCode(FbxValueType code)
{
    // A code accepted here is moved with memcpy throughout the table and must fit the 128 byte
    // buffer of ScratchValue. Adding a code whose values own memory would make two values share
    // it.
    int32_t c = static_cast<int32_t>(code);
    return (c >= 1 && c <= 17) || c == -17;
}

// Folds only A to Z, so bytes outside ASCII must match exactly. Both pointers must be non-null;
// FindChildByScan passes "" in place of a null name.
bool AsciiEqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
        // Both texts end at the same place. For "ab" and "abc" the third step compares 0 with 'c'
        // and has already returned false above.
        if (x == 0)
            return true;
    }
}

// A scratch value of a code: on the stack for plain codes, from TypeValueAllocate otherwise.
class ScratchValue {
public:
    // Get() may return null when the heap allocation fails, so HolderEquals tests it before use.
    // The stack buffer is zeroed to give plain values defined bytes even before anything is
    // written.
    explicit ScratchValue(FbxValueType code) : code_(code)
    {
        if (IsPlainCode(code)) {
            std::memset(buffer_, 0, sizeof(buffer_));
            value_ = buffer_;
        } else {
            value_ = TypeValueAllocate(code);
            heap_ = true;
        }
    }
    ~ScratchValue()
    {
        if (heap_)
            TypeValueDestroy(code_, value_);
    }
    // A copy would point into the other object's buffer, or destroy the same heap value twice.
    ScratchValue(const ScratchValue&) = delete;
    ScratchValue& operator=(const ScratchValue&) = delete;
    void* Get() const { return value_; }

private:
    FbxValueType code_;
    alignas(16) unsigned char buffer_[128];
    void* value_ = nullptr;
    bool heap_ = false;
};

// The key is the address of a pooled name, so no text is hashed. The folded constant keeps the
// exact and the case-folded entry of one name apart even if both share a pooled address. The
// closing shifts and multiplication spread high bits downwards, because callers keep only the low
// bits through their mask.
uint32_t SlotHash(const void* key, int32_t parentId, bool folded)
{
    uint64_t h = reinterpret_cast<uintptr_t>(key);
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(parentId)) * 0x9E3779B97F4A7C15ull;
    h ^= folded ? 0xC2B2AE3D27D4EB4Full : 0;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

} // namespace

// --- Definitions ---------------------------------------------------------------------------

FbxPropertyDef* FbxPropertyDef::Create(FbxPooledName name, FbxValueType code, FbxPropertyTable* typeTable)
{
    // The new definition is not counted yet: AddEntry takes the first reference when it stores it.
    // A caller whose AddEntry fails must free the definition itself.
    void* block = FbxMemAlloc(sizeof(FbxPropertyDef));
    if (!block)
        return nullptr;
    auto* def = new (block) FbxPropertyDef;
    def->name = name;
    def->typeCode = code;
    def->typeTable = typeTable;
    // The type is read from the root of the type table once, here. Limits are later allocated and
    // destroyed with this code, so it must not change during the definition's life.
    def->resolvedType = typeTable ? typeTable->GetType(0) : code;
    return def;
}

// Carries over name and type only. Label, limits, enumeration texts, user tag and user data stay
// with the original, and the copy starts uncounted like any new definition.
FbxPropertyDef* FbxPropertyDef::CopyShape() const
{
    return Create(name, typeCode, typeTable);
}

void FbxPropertyDef::Release()
{
    if (--refCount > 0)
        return;
    // Each limit was allocated as a value of resolvedType in SetLimit and has to be destroyed as
    // the same type.
    for (void*& limit : limits) {
        if (limit)
            TypeValueDestroy(resolvedType, limit);
        limit = nullptr;
    }
    // The list was built by placement new in an FbxMemAlloc block, so the destructor and the
    // release of the memory are two separate steps. The definition itself below follows the same
    // pattern.
    if (enumList) {
        enumList->~FbxTextList();
        FbxMemFree(enumList);
    }
    this->~FbxPropertyDef();
    FbxMemFree(this);
}

// --- Connection records ----------------------------------------------------------------------

FbxPropertyConnectionRecord* FbxConnectionRecordCreate(FbxPropertyTable* table, int32_t id)
{
    // The record is returned without a reference for its holder. Whoever stores it in an item
    // calls FbxConnectionRecordAddRef, as AddEntry and LocalRecord do.
    void* block = FbxMemAlloc(sizeof(FbxPropertyConnectionRecord));
    if (!block)
        return nullptr;
    return new (block) FbxPropertyConnectionRecord(table, id);
}

void FbxConnectionRecordAddRef(FbxPropertyConnectionRecord* record) { ++record->refCount; }

void FbxConnectionRecordRelease(FbxPropertyConnectionRecord* record)
{
    if (--record->refCount > 0)
        return;
    // While every object is being torn down, peers are not told.
    if (FbxIsDestroyingAll())
        record->point.FreeLists();
    record->~FbxPropertyConnectionRecord();
    FbxMemFree(record);
}

FbxConnectionPoint* FbxConnectionRecordPoint(FbxPropertyConnectionRecord* record)
{
    return record ? &record->point : nullptr;
}

// Leads from a connection point back to the property it belongs to, which is how SourceAt and
// DestinationAt turn graph neighbours into handles. A null point or one without an owner record
// gives a default handle.
FbxPropertyRefCore FbxConnectionPointProperty(const FbxConnectionPoint* point)
{
    FbxPropertyConnectionRecord* record = point ? point->GetOwner() : nullptr;
    return record ? FbxPropertyRefCore(record->table, record->id) : FbxPropertyRefCore();
}

// --- Construction and destruction --------------------------------------------------------------

namespace {

// Counts ids for a table and all instances created from it. Starting at 0 makes the first entry of
// a fresh table its root, which Create, CreateTyped and CreateDerived check for.
FbxPropertyIdGenerator* NewGenerator()
{
    auto* g = static_cast<FbxPropertyIdGenerator*>(FbxMemAlloc(sizeof(FbxPropertyIdGenerator)));
    if (g) {
        g->refCount = 1;
        g->nextId = 0;
    }
    return g;
}

} // namespace

// With a parent, the result is an empty instance that sees everything through the chain. Without
// one, the table gets its own id generator and a root entry with an empty name and no type.
FbxPropertyTable* FbxPropertyTable::Create(FbxPropertyTable* parent)
{
    void* block = FbxMemAlloc(sizeof(FbxPropertyTable));
    if (!block)
        return nullptr;
    auto* table = new (block) FbxPropertyTable;
    if (parent) {
        // The parent's list is extended before the link is set, so a failure leaves the parent
        // untouched and the bare table can be dropped without going through Destroy.
        if (!parent->AddInstance(table)) {
            table->~FbxPropertyTable();
            FbxMemFree(block);
            return nullptr;
        }
        table->parent_ = parent;
        // Sharing the generator keeps ids distinct along the whole chain. If the parent holds 0 to
        // 4 and the instance adds 5, the next property of the parent becomes 6 and cannot collide
        // with the instance's own.
        table->generator_ = parent->generator_;
        ++table->generator_->refCount;
        return table;
    }
    table->generator_ = NewGenerator();
    FbxPropertyDef* def = table->generator_ ? FbxPropertyDef::Create(FbxPropertyNamePool::Intern(""),
                                                                     FbxValueType::None, nullptr)
                                            : nullptr;
    FbxValueHolder* value = def ? FbxValueHolder::Create(nullptr, FbxValueType::None) : nullptr;
    // A fresh generator hands out 0 first, so any other result means failure. When the holder
    // could not be made, AddEntry is not called at all.
    if (!value || table->AddEntry(-1, def, value, nullptr, true) != 0) {
        // A refused AddEntry has taken no reference, so both parts still stand at zero and have to
        // be freed by hand. The count is raised to 1 first so that Release goes through its normal
        // last-reference path.
        if (def && def->refCount == 0) {
            def->refCount = 1;
            def->Release();
        }
        if (value && value->GetRefCount() == 0)
            FbxValueHolder::Delete(value);
        Destroy(table);
        return nullptr;
    }
    return table;
}

// Builds a table whose root is itself a typed property. Such a table can serve as a data type:
// FbxPropertyDef::Create reads the type of id 0 from it.
FbxPropertyTable* FbxPropertyTable::CreateTyped(const char* name, FbxValueType code)
{
    void* block = FbxMemAlloc(sizeof(FbxPropertyTable));
    if (!block)
        return nullptr;
    auto* table = new (block) FbxPropertyTable;
    table->generator_ = NewGenerator();
    if (!table->generator_ || table->AddChildOfType(-1, name, code) != 0) {
        Destroy(table);
        return nullptr;
    }
    return table;
}

// The root takes its type from another table, and AddEntry also creates the children that the type
// table has below its own root. A null typeTable gives a root of type None with no children.
FbxPropertyTable* FbxPropertyTable::CreateDerived(const char* name, FbxPropertyTable* typeTable)
{
    void* block = FbxMemAlloc(sizeof(FbxPropertyTable));
    if (!block)
        return nullptr;
    auto* table = new (block) FbxPropertyTable;
    table->generator_ = NewGenerator();
    if (!table->generator_ || table->AddChildOfTable(-1, name, typeTable) != 0) {
        Destroy(table);
        return nullptr;
    }
    return table;
}

// The order matters: instances are made independent while this table's items still exist, then the
// items go, then the link to the parent, and last the generator and the arrays.
void FbxPropertyTable::Destroy(FbxPropertyTable* table)
{
    if (!table)
        return;
    // Instances keep everything they saw through this table, as their own.
    while (table->instanceCount_ > 0) {
        // Slot 0 is taken each time because RemoveInstance fills it with the last instance, and
        // the falling count ends the loop. The parent link is cleared only after flattening, which
        // still reads through it.
        FbxPropertyTable* instance = table->instances_[0];
        table->FlattenInstance(instance);
        table->RemoveInstance(instance);
        instance->parent_ = nullptr;
    }
    while (table->itemCount_ > 0)
        table->RemoveItem(table->items_[table->itemCount_ - 1].id);
    if (table->parent_)
        table->parent_->RemoveInstance(table);
    // Instances that outlive this table hold their own reference on the generator, so they go on
    // handing out fresh ids.
    if (table->generator_ && --table->generator_->refCount == 0)
        FbxMemFree(table->generator_);
    FbxMemFree(table->items_);
    FbxMemFree(table->instances_);
    FbxMemFree(table->nameSlots_);
    table->~FbxPropertyTable();
    FbxMemFree(table);
}

// Gives the instance its own copy of each definition and value it so far only inherited. Parts it
// already overrides are kept, and connection records are not copied.
void FbxPropertyTable::FlattenInstance(FbxPropertyTable* instance)
{
    // Every id this table's chain holds, in order; the instance is not part of that chain, so
    // what it gains below leaves the walk alone.
    for (int32_t id = NextHeldId(-1); id != -1; id = NextHeldId(id)) {
        // Effective flags as the instance sees them now, before its parent goes.
        uint32_t flags = instance->GetFlags(id);
        // The holders tell where each part was found. Only a part found outside the instance needs
        // a copy, as its own parts do not depend on the parent.
        FbxPropertyTable* defHolder = nullptr;
        FbxPropertyTable* valueHolder = nullptr;
        FbxPropertyDef* def = instance->GetInheritedEntry(id, &defHolder);
        FbxValueHolder* value = instance->FindValue(id, &valueHolder);
        FbxPropertyItem* item = instance->LocalItem(id);
        // No own item could be made, for example for lack of memory; the walk goes on with the
        // next id.
        if (!item)
            continue;
        if (def && defHolder != instance) {
            if (FbxPropertyDef* copy = def->CopyShape()) {
                copy->AddRef();
                item->def = copy;
                instance->IndexAdd(id, *item);
            }
        }
        if (value && valueHolder != instance) {
            if (FbxValueHolder* clone = value->Clone()) {
                clone->AddRef();
                item->value = clone;
            }
        }
        // The full mask makes the instance own every flag bit with the value it saw, since after
        // this there is nothing above it to inherit from.
        item->flags = FbxFlagPair(flags, FbxPropertyFlags::FlagAll);
    }
}

// Records the instance and its slot but does not set its parent link; Create does that once this
// has succeeded. The capacity runs 4, 8, 16 and so on, and a failed growth leaves the old array in
// use.
bool FbxPropertyTable::AddInstance(FbxPropertyTable* instance)
{
    if (instanceCount_ == instanceCapacity_) {
        int32_t capacity = instanceCapacity_ ? instanceCapacity_ * 2 : 4;
        auto* grown = static_cast<FbxPropertyTable**>(
            FbxMemRealloc(instances_, static_cast<size_t>(capacity) * sizeof(FbxPropertyTable*)));
        if (!grown)
            return false;
        instances_ = grown;
        instanceCapacity_ = capacity;
    }
    instance->indexInParent_ = instanceCount_;
    instances_[instanceCount_++] = instance;
    return true;
}

void FbxPropertyTable::RemoveInstance(FbxPropertyTable* instance)
{
    // Each instance knows its slot, so any order of destruction stays linear; the last instance
    // takes the freed slot.
    int32_t i = instance->indexInParent_;
    // An instance that is not registered here, or was already removed and so has slot -1, is
    // ignored.
    if (i < 0 || i >= instanceCount_ || instances_[i] != instance)
        return;
    // With A, B, C and A removed, C moves to slot 0 and the count becomes 2. When the removed
    // instance is itself the last, these lines write it back to its own slot, so its index must be
    // set to -1 after them, not before.
    FbxPropertyTable* last = instances_[--instanceCount_];
    instances_[i] = last;
    last->indexInParent_ = i;
    instance->indexInParent_ = -1;
}

// --- Items -----------------------------------------------------------------------------------

int32_t FbxPropertyTable::SearchPosition(int32_t id) const
{
    // An id beyond the last one belongs at the end, the usual case when a new property is added,
    // and is answered without a search.
    if (itemCount_ == 0 || items_[itemCount_ - 1].id < id)
        return itemCount_;
    int32_t low = 0;
    int32_t high = itemCount_ - 1; // items_[high].id >= id
    // Finds the first item whose id is not less than the one asked for. With ids 0, 3, 7 and a
    // search for 4: the middle is 3, so low becomes 2, and position 2 is both where 7 stands and
    // where 4 would be inserted.
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (items_[middle].id < id)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Returns the smallest id above the given one that any table of the chain holds, or -1 at the end;
// passing -1 starts a walk. It keeps no position in an array, so callers may insert and remove
// items between two steps.
int32_t FbxPropertyTable::NextHeldId(int32_t id) const
{
    // id + 1 below would overflow.
    if (id == INT32_MAX)
        return -1;
    int32_t next = -1;
    // Each table offers its next id and the smallest wins. From id 0, a table holding 0 and 9
    // offers 9, its parent holding 0 and 4 offers 4, and the answer is 4.
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        int32_t at = t->Position(id + 1);
        if (at < t->itemCount_ && (next == -1 || t->items_[at].id < next))
            next = t->items_[at].id;
    }
    return next;
}

bool FbxPropertyTable::EnsureItemCapacity()
{
    if (itemCount_ < itemCapacity_)
        return true;
    // Most instances hold one item (the root's connections); the next step goes straight to a
    // handful, as an object that sets any value mostly sets several.
    int32_t capacity = itemCapacity_ < 4 ? (itemCapacity_ ? 4 : 1) : itemCapacity_ + itemCapacity_ / 2;
    // The capacities run 1, 4, 6, 9, 13. Growing may move the array, which makes each item pointer
    // taken earlier invalid, and it moves items as raw bytes, so an item must not hold pointers
    // into itself.
    auto* grown = static_cast<FbxPropertyItem*>(
        FbxMemRealloc(items_, static_cast<size_t>(capacity) * sizeof(FbxPropertyItem)));
    if (!grown)
        return false;
    items_ = grown;
    itemCapacity_ = capacity;
    return true;
}

// Makes an empty item at its sorted place. Returns null for a negative id, for lack of memory and
// for an id this table already holds.
FbxPropertyItem* FbxPropertyTable::InsertItem(int32_t id, int32_t parentId)
{
    if (id < 0 || !EnsureItemCapacity())
        return nullptr;
    int32_t at = Position(id);
    if (at < itemCount_ && items_[at].id == id)
        return nullptr; // already held: callers look for their own item first
    // Ids mostly arrive in increasing order, so this rarely moves anything.
    std::memmove(static_cast<void*>(items_ + at + 1), static_cast<const void*>(items_ + at),
                 static_cast<size_t>(itemCount_ - at) * sizeof(FbxPropertyItem));
    ++itemCount_;
    FbxPropertyItem& item = items_[at];
    // After the move this slot still holds the bytes of the item that stood here before, or raw
    // memory at the end. Leaving a pointer in place would make two items release the same object.
    item.def = nullptr;
    item.value = nullptr;
    item.connection = nullptr;
    item.id = id;
    item.parentId = parentId;
    item.flags = FbxFlagPair();
    return &item;
}

// Removes only this table's own item. If a parent holds the id too, its version shows through
// again.
void FbxPropertyTable::RemoveItem(int32_t id)
{
    FbxPropertyItem* item = OwnItem(id);
    if (!item)
        return;
    // The pointers are copied out because the move below overwrites the item.
    FbxPropertyDef* def = item->def;
    FbxValueHolder* value = item->value;
    FbxPropertyConnectionRecord* connection = item->connection;
    if (def)
        nameIndexDirty_ = true;
    // Out of the array before any release runs: a released record may reach back into the table.
    auto at = static_cast<int32_t>(item - items_);
    std::memmove(static_cast<void*>(items_ + at), static_cast<const void*>(items_ + at + 1),
                 static_cast<size_t>(itemCount_ - at - 1) * sizeof(FbxPropertyItem));
    --itemCount_;
    // A table that overrides nothing keeps no array; the next insertion starts again with room for
    // one item.
    if (itemCount_ == 0) {
        FbxMemFree(items_);
        items_ = nullptr;
        itemCapacity_ = 0;
    }
    if (def)
        def->Release();
    if (value)
        value->Release();
    if (connection)
        FbxConnectionRecordRelease(connection);
}

// Drops an own item after one of its parts went back to inheritance, provided nothing is left in
// it. Item pointers held by the caller may be invalid afterwards.
void FbxPropertyTable::RemoveIfEmptied(int32_t id)
{
    FbxPropertyItem* item = OwnItem(id);
    if (item && item->IsEmptied())
        RemoveItem(id);
}

// Adds an item under the next free id and returns that id, or -1. On success it takes one
// reference on each part given; on failure it takes none, so the caller still has to free them.
int32_t FbxPropertyTable::AddEntry(int32_t parentId, FbxPropertyDef* def, FbxValueHolder* value,
                                   FbxPropertyConnectionRecord* connection, bool createChildren)
{
    if (!generator_)
        return -1;
    int32_t id = generator_->nextId;
    FbxPropertyItem* item = InsertItem(id, parentId);
    if (!item)
        return -1;
    // The generator advances only after the item exists, so a failed insertion uses up no id.
    ++generator_->nextId;
    item->def = def;
    item->value = value;
    item->connection = connection;
    // All flag bits start as owned and zero: a new entry is the origin of its flags and inherits
    // none.
    item->flags = FbxFlagPair(0, FbxPropertyFlags::FlagAll);
    if (def)
        def->AddRef();
    if (value)
        value->AddRef();
    if (connection)
        FbxConnectionRecordAddRef(connection);
    if (def)
        IndexAdd(id, *item);

    // A property whose type comes from a table gets copies of the children of that table's root.
    // The recursive call inserts items, which may move the array, so the item pointer from above
    // must not be used from here on.
    if (createChildren && def && def->typeTable) {
        FbxPropertyTable* type = def->typeTable;
        for (int32_t e = type->FirstChild(0); e != -1; e = type->NextSibling(e)) {
            FbxPropertyDef* childDef = type->GetInheritedEntry(e);
            FbxPropertyDef* copy = childDef ? childDef->CopyShape() : nullptr;
            FbxValueHolder* childValue = type->FindValue(e);
            FbxValueHolder* clone = childValue ? childValue->Clone() : nullptr;
            // The recursion builds the next level from the child's own type table, not from what
            // lies below e in this one.
            int32_t childId = AddEntry(id, copy, clone, nullptr, true);
            if (childId < 0) {
                // Neither part was stored, so both are freed here. The loop then tries the next
                // child, which means the returned property can lack a child if memory ran out.
                if (copy && copy->refCount == 0) {
                    copy->refCount = 1;
                    copy->Release();
                }
                if (clone && clone->GetRefCount() == 0)
                    FbxValueHolder::Delete(clone);
                continue;
            }
            // A child that has a connection record in the type gets a new, empty record of its own
            // here. The links themselves are not copied.
            if (type->FindConnection(e)) {
                if (FbxPropertyConnectionRecord* record = FbxConnectionRecordCreate(this, childId)) {
                    FbxConnectionRecordAddRef(record);
                    OwnItem(childId)->connection = record;
                }
            }
        }
    }
    return id;
}

// The value holder is created without initial data, in the type resolved from the type table.
// Returns the new id or -1.
int32_t FbxPropertyTable::AddChildOfTable(int32_t parentId, const char* name, FbxPropertyTable* typeTable)
{
    FbxPropertyDef* def = FbxPropertyDef::Create(FbxPropertyNamePool::Intern(name), FbxValueType::None, typeTable);
    if (!def)
        return -1;
    FbxValueHolder* value = FbxValueHolder::Create(nullptr, def->resolvedType);
    int32_t id = value ? AddEntry(parentId, def, value, nullptr, true) : -1;
    // Covers both a missing holder and a refused AddEntry. In either case nothing has taken a
    // reference, so the definition and the holder are freed directly.
    if (id < 0) {
        def->refCount = 1;
        def->Release();
        if (value)
            FbxValueHolder::Delete(value);
    }
    return id;
}

// Works like AddChildOfTable but with a bare type code. Without a type table, AddEntry creates no
// children.
int32_t FbxPropertyTable::AddChildOfType(int32_t parentId, const char* name, FbxValueType code)
{
    FbxPropertyDef* def = FbxPropertyDef::Create(FbxPropertyNamePool::Intern(name), code, nullptr);
    if (!def)
        return -1;
    FbxValueHolder* value = FbxValueHolder::Create(nullptr, code);
    int32_t id = value ? AddEntry(parentId, def, value, nullptr, true) : -1;
    if (id < 0) {
        def->refCount = 1;
        def->Release();
        if (value)
            FbxValueHolder::Delete(value);
    }
    return id;
}

// Returns the nearest item along the chain even if it holds only flags or a connection. Code that
// needs a definition or a value must use GetInheritedEntry or FindValue, which pass over items
// lacking that part. When nothing is found, holder is not written, so callers set it to null
// beforehand.
FbxPropertyItem* FbxPropertyTable::FindEntry(int32_t id, FbxPropertyTable** holder) const
{
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        if (FbxPropertyItem* item = t->OwnItem(id)) {
            if (holder)
                *holder = const_cast<FbxPropertyTable*>(t);
            return item;
        }
    }
    return nullptr;
}

// Definition, value and connection are each inherited on their own: an instance may override the
// value of a property while its definition still comes from the grandparent.
FbxPropertyDef* FbxPropertyTable::GetInheritedEntry(int32_t id, FbxPropertyTable** holder) const
{
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        FbxPropertyItem* item = t->OwnItem(id);
        if (item && item->def) {
            if (holder)
                *holder = const_cast<FbxPropertyTable*>(t);
            return item->def;
        }
    }
    return nullptr;
}

FbxValueHolder* FbxPropertyTable::FindValue(int32_t id, FbxPropertyTable** holder) const
{
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        FbxPropertyItem* item = t->OwnItem(id);
        if (item && item->value) {
            if (holder)
                *holder = const_cast<FbxPropertyTable*>(t);
            return item->value;
        }
    }
    return nullptr;
}

FbxPropertyConnectionRecord* FbxPropertyTable::FindConnection(int32_t id, FbxPropertyTable** holder) const
{
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        FbxPropertyItem* item = t->OwnItem(id);
        if (item && item->connection) {
            if (holder)
                *holder = const_cast<FbxPropertyTable*>(t);
            return item->connection;
        }
    }
    return nullptr;
}

// Gives the nearest pair as stored, whereas GetFlags combines the pairs of the entire chain. The
// pointer leads into an item and becomes invalid when that table's array changes.
const FbxFlagPair* FbxPropertyTable::FindFlags(int32_t id, FbxPropertyTable** holder) const
{
    FbxPropertyItem* item = FindEntry(id, holder);
    return item ? &item->flags : nullptr;
}

// The step before any local override: returns this table's own item, making an empty one if only a
// parent knows the id. An empty item changes nothing for readers, because each missing part is
// still found further up. Returns null for an id unknown to the chain or when memory runs out.
FbxPropertyItem* FbxPropertyTable::LocalItem(int32_t id, bool remove)
{
    if (remove) {
        RemoveItem(id);
        return nullptr;
    }
    if (FbxPropertyItem* own = OwnItem(id))
        return own;
    FbxPropertyItem* inherited = parent_ ? parent_->FindEntry(id) : nullptr;
    if (!inherited)
        return nullptr;
    // The structure is copied with the item, so GetParentId gives the same answer before and
    // after.
    return InsertItem(id, inherited->parentId);
}

// Deletes from the nearest table that holds the id. If this table merely inherits the property,
// that is a parent table, and the other instances that inherited it from there lose it as well.
bool FbxPropertyTable::DeleteEntry(int32_t id)
{
    FbxPropertyTable* holder = nullptr;
    if (!FindEntry(id, &holder))
        return false;
    holder->RemoveItem(id);
    return true;
}

// --- Structure ---------------------------------------------------------------------------------

int32_t FbxPropertyTable::GetParentId(int32_t id) const
{
    // -1 stands both for a root and for an id the chain does not hold.
    FbxPropertyItem* item = FindEntry(id);
    return item ? item->parentId : -1;
}

int32_t FbxPropertyTable::IdCount() const
{
    int32_t count = 0;
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        int32_t end = t->OwnIdEnd();
        if (end > count)
            count = end;
    }
    return count;
}

int32_t FbxPropertyTable::NextId(int32_t id) const
{
    // Negative ids are raised to 0, so the walk starts at 1 at the earliest and the root is never
    // returned as a child or descendant.
    return NextHeldId(id < 0 ? 0 : id);
}

int32_t FbxPropertyTable::FirstChild(int32_t parentId) const
{
    // Ids rise as properties are added, so a child created under an existing parent has a larger
    // id and the search can begin behind the parent. The loop may visit each later id, not just
    // the children.
    for (int32_t id = NextId(parentId); id != -1; id = NextHeldId(id))
        if (GetParentId(id) == parentId)
            return id;
    return -1;
}

int32_t FbxPropertyTable::NextSibling(int32_t id) const
{
    int32_t parentId = GetParentId(id);
    // The root has no siblings; without this test, an unknown id would also start a search for
    // entries whose parent is -1.
    if (parentId == -1)
        return -1;
    for (int32_t next = NextHeldId(id); next != -1; next = NextHeldId(next))
        if (GetParentId(next) == parentId)
            return next;
    return -1;
}

bool FbxPropertyTable::IsDescendantOf(int32_t id, int32_t ancestorId) const
{
    // For the root as ancestor the answer is true without looking at id, even for the root itself
    // or an id that does not exist. Callers that need an existing, non-root property check that
    // separately.
    if (ancestorId <= 0)
        return true;
    // Climbs parent by parent and stops at the root, whose parent is -1. The property itself does
    // not count as its own descendant here.
    for (int32_t p = GetParentId(id); p != -1; p = GetParentId(p))
        if (p == ancestorId)
            return true;
    return false;
}

int32_t FbxPropertyTable::FirstDescendant(int32_t ancestorId) const
{
    return NextDescendant(ancestorId, ancestorId);
}

// Descendants come in order of id, that is of creation, not level by level. The test for a parent
// is needed because IsDescendantOf accepts everything when the ancestor is the root.
int32_t FbxPropertyTable::NextDescendant(int32_t ancestorId, int32_t id) const
{
    for (int32_t next = NextId(id); next != -1; next = NextHeldId(next))
        if (GetParentId(next) != -1 && IsDescendantOf(next, ancestorId))
            return next;
    return -1;
}

// --- Name index --------------------------------------------------------------------------------

bool FbxPropertyTable::IndexGrow() const
{
    // Capacities are 8, 16, 32 and so on. They must stay powers of two, since capacity - 1 serves
    // as the mask for slot positions.
    int32_t capacity = nameSlotCapacity_ ? nameSlotCapacity_ * 2 : 8;
    auto* slots = static_cast<NameSlot*>(FbxMemCalloc(static_cast<size_t>(capacity), sizeof(NameSlot)));
    if (!slots)
        return false;
    // The old array is replaced only after the new one was allocated, so a failure leaves the
    // index as it was. The used count restarts at 0 because IndexInsert counts each entry again,
    // and the doubled room means that these calls do not grow it once more.
    NameSlot* old = nameSlots_;
    int32_t oldCapacity = nameSlotCapacity_;
    nameSlots_ = slots;
    nameSlotCapacity_ = capacity;
    nameSlotUsed_ = 0;
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].key)
            IndexInsert(old[i].key, old[i].parentId, old[i].id, old[i].folded != 0);
    FbxMemFree(old);
    return true;
}

void FbxPropertyTable::IndexInsert(const void* key, int32_t parentId, int32_t id, bool folded) const
{
    // At most three quarters of the slots are filled: with 8 slots and 6 used, a seventh entry
    // gives 28 > 24 and doubles the array. The empty slots that remain are what ends the probing
    // loops here and in IndexFind. A capacity of 0 also leads to the first allocation here.
    if ((nameSlotUsed_ + 1) * 4 > nameSlotCapacity_ * 3 && !IndexGrow()) {
        nameIndexDirty_ = true; // look-ups fall back to scanning until a rebuild succeeds
        return;
    }
    uint32_t mask = static_cast<uint32_t>(nameSlotCapacity_ - 1);
    for (uint32_t i = SlotHash(key, parentId, folded) & mask;; i = (i + 1) & mask) {
        NameSlot& slot = nameSlots_[i];
        if (!slot.key) {
            slot = NameSlot{key, parentId, id, static_cast<uint8_t>(folded)};
            ++nameSlotUsed_;
            return;
        }
        if (slot.key == key && slot.parentId == parentId && slot.folded == folded) {
            // Two children of one parent with the same name share a slot, and the smaller id
            // stays. That agrees with FindChildByScan, which meets the smaller id first.
            if (id < slot.id)
                slot.id = id;
            return;
        }
    }
}

// Each named definition gets two entries, one for exact and one for case-insensitive look-up. Only
// items with their own definition are indexed; inherited ones are in the index of the table that
// holds them.
void FbxPropertyTable::IndexAdd(int32_t id, const FbxPropertyItem& item)
{
    if (!item.def || item.def->name.IsNull())
        return;
    IndexInsert(item.def->name.Entry(), item.parentId, id, false);
    IndexInsert(item.def->name.Folded().Entry(), item.parentId, id, true);
}

// Clearing a slot could cut the probe run of another entry that was placed behind it, so the index
// is marked for a rebuild at the next look-up instead.
void FbxPropertyTable::IndexRemove(int32_t, const FbxPropertyItem&) { nameIndexDirty_ = true; }

void FbxPropertyTable::IndexRebuild() const
{
    if (nameSlots_)
        std::memset(static_cast<void*>(nameSlots_), 0, static_cast<size_t>(nameSlotCapacity_) * sizeof(NameSlot));
    nameSlotUsed_ = 0;
    // Cleared before the entries go in, because IndexInsert sets it again if the array cannot
    // grow; clearing it at the end would hide that failure.
    nameIndexDirty_ = false;
    for (int32_t at = 0; at < itemCount_; ++at) {
        const FbxPropertyItem& item = items_[at];
        if (item.def && !item.def->name.IsNull()) {
            IndexInsert(item.def->name.Entry(), item.parentId, item.id, false);
            IndexInsert(item.def->name.Folded().Entry(), item.parentId, item.id, true);
        }
    }
}

// Returns the id, -1 when this table has no such child, or -2 when the index could not be rebuilt
// and says nothing about the name. Only this table's own items are covered, so FindChildByName
// asks each table of the chain.
int32_t FbxPropertyTable::IndexFind(int32_t parentId, const void* key, bool folded) const
{
    if (nameIndexDirty_)
        IndexRebuild();
    if (nameIndexDirty_)
        return -2; // unusable: caller scans
    if (!nameSlots_)
        return -1;
    uint32_t mask = static_cast<uint32_t>(nameSlotCapacity_ - 1);
    for (uint32_t i = SlotHash(key, parentId, folded) & mask;; i = (i + 1) & mask) {
        const NameSlot& slot = nameSlots_[i];
        if (!slot.key)
            return -1;
        if (slot.key == key && slot.parentId == parentId && slot.folded == folded)
            return slot.id;
    }
}

// The bracket does not nest: a second call leaves the count at 1, and the first EndNameIndex
// closes it.
void FbxPropertyTable::BeginNameIndex()
{
    if (nameIndexUse_ == 0)
        nameIndexUse_ = 1;
}

void FbxPropertyTable::EndNameIndex()
{
    if (nameIndexUse_ > 0)
        --nameIndexUse_;
}

// The slow path for an unusable index, for a typed look-up that missed, and for a missing name
// pool. It walks the children of the whole chain in id order and returns the first match.
int32_t FbxPropertyTable::FindChildByScan(int32_t parentId, FbxPooledName exact, const char* name,
                                          FbxPropertyTable* typeTable, bool caseSensitive) const
{
    for (int32_t c = FirstChild(parentId); c != -1; c = NextSibling(c)) {
        FbxPropertyDef* def = GetInheritedEntry(c);
        if (!def || (typeTable && def->typeTable != typeTable))
            continue;
        // Exact look-ups compare pooled names, so a name the pool does not know matches no child.
        // Case-insensitive ones compare the texts.
        if (caseSensitive ? (!exact.IsNull() && def->name == exact)
                          : AsciiEqualNoCase(def->name.CStrOrEmpty(), name ? name : ""))
            return c;
    }
    return -1;
}

// Turns the name into a pooled key once and then asks the index of each table in the chain. A name
// that was never pooled cannot belong to a property, so no index is touched for it.
int32_t FbxPropertyTable::FindChildByName(int32_t parentId, const char* name, FbxPropertyTable* typeTable,
                                          bool caseSensitive) const
{
    // While a construction bracket is open, names match exactly whatever the case flag.
    bool exactMatch = caseSensitive || NameIndexActive();
    FbxPooledName key = exactMatch ? FbxPropertyNamePool::Find(name) : FbxPropertyNamePool::FindFolded(name);
    int32_t found = -1;
    if (!key.IsNull()) {
        for (const FbxPropertyTable* t = this; t; t = t->parent_) {
            int32_t id = t->IndexFind(parentId, key.Entry(), !exactMatch);
            // One unusable index makes the combined answer unreliable, so the whole look-up
            // changes to the scan.
            if (id == -2)
                return FindChildByScan(parentId, FbxPropertyNamePool::Find(name), name, typeTable, exactMatch);
            // The smallest id of the chain wins, whichever table it is in. If this table has the
            // name at 9 and its parent at 4, the result is 4, as the scan would give.
            if (id >= 0 && (found < 0 || id < found))
                found = id;
        }
    }
    if (found < 0) {
        if (FbxPropertyNamePool::Exists())
            return -1;
        // Without a pool definitions have no names; only a scan can tell.
        return FindChildByScan(parentId, key, name, typeTable, exactMatch);
    }
    // The index keeps one id per name. If that one has another type, a later child of the same
    // name may still fit, and only the scan can find it.
    if (!typeTable || GetTypeTable(found) == typeTable)
        return found;
    return FindChildByScan(parentId, FbxPropertyNamePool::Find(name), name, typeTable, exactMatch);
}

// Resolves one segment and then calls itself below the child found. For "a|b|c" it looks for a,
// then b under a, then c under b. The type is required only of the last segment, and a null
// separators argument makes the path one single name.
int32_t FbxPropertyTable::FindHierarchical(int32_t parentId, const char* path, FbxPropertyTable* typeTable,
                                           bool caseSensitive, const char* separators) const
{
    if (!path)
        return -1;
    size_t segment = separators ? std::strcspn(path, separators) : std::strlen(path);
    if (separators && path[segment] != '\0') {
        char local[256];
        // Names of up to 255 bytes are cut out on the stack; longer ones take a heap buffer that
        // is freed before the recursion.
        char* buffer = segment < sizeof(local) ? local : static_cast<char*>(FbxMemAlloc(segment + 1));
        if (!buffer)
            return -1;
        std::memcpy(buffer, path, segment);
        buffer[segment] = '\0';
        int32_t child = FindChildByName(parentId, buffer, nullptr, caseSensitive);
        if (buffer != local)
            FbxMemFree(buffer);
        if (child == -1)
            return -1;
        // Skips exactly one separator, so "a||b" looks for a child with an empty name between the
        // two.
        return FindHierarchical(child, path + segment + 1, typeTable, caseSensitive, separators);
    }
    return FindChildByName(parentId, path, typeTable, caseSensitive);
}

// --- Definition attributes -----------------------------------------------------------------------

const char* FbxPropertyTable::GetName(int32_t id) const
{
    // The name comes from the nearest definition. The result is never null: an unknown id or a
    // nameless definition gives "".
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def ? def->name.CStrOrEmpty() : "";
}

FbxPooledName FbxPropertyTable::GetPooledName(int32_t id) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def ? def->name : FbxPooledName();
}

const char* FbxPropertyTable::GetLabel(int32_t id) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def ? def->label.CStrOrEmpty() : "";
}

bool FbxPropertyTable::SetLabel(int32_t id, const char* label)
{
    // The label is written into the nearest definition, and no local copy is made for an instance.
    // If the definition belongs to a parent table, each table that shares it sees the new label.
    // The user tag, user data, limits and enumeration texts behave the same way.
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def)
        return false;
    def->label = FbxPropertyNamePool::InternOrNull(label);
    return true;
}

FbxValueType FbxPropertyTable::GetType(int32_t id) const
{
    // Returns the resolved code, so a property made from a type table reports the type of that
    // table's root.
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def ? def->resolvedType : FbxValueType::None;
}

FbxPropertyTable* FbxPropertyTable::GetTypeTable(int32_t id) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def ? def->typeTable : nullptr;
}

int32_t FbxPropertyTable::GetUserTag(int32_t id) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def ? def->userTag : 0;
}

bool FbxPropertyTable::SetUserTag(int32_t id, int32_t tag)
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def)
        return false;
    def->userTag = tag;
    return true;
}

void* FbxPropertyTable::GetUserData(int32_t id) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def ? def->userData : nullptr;
}

bool FbxPropertyTable::SetUserData(int32_t id, void* data)
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def)
        return false;
    // Only the pointer is kept. Releasing the definition does not free the data, and CopyShape
    // does not pass it on.
    def->userData = data;
    return true;
}

bool FbxPropertyTable::HasLimit(int32_t id, int32_t slot) const
{
    // A definition has four limit slots, numbered 0 to 3; a null pointer means that the limit is
    // not set.
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def && slot >= 0 && slot < 4 && def->limits[slot] != nullptr;
}

bool FbxPropertyTable::GetLimit(int32_t id, int32_t slot, void* out, FbxValueType code) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def || slot < 0 || slot >= 4 || !def->limits[slot])
        return false;
    // Limits are stored in the property's own type and converted to the type the caller asks for,
    // so this fails when no such conversion exists.
    return FbxValueConvert(out, code, def->limits[slot], def->resolvedType);
}

bool FbxPropertyTable::SetLimit(int32_t id, int32_t slot, const void* value, FbxValueType code)
{
    // A type without a size has no storable value and therefore cannot have a limit.
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def || slot < 0 || slot >= 4 || TypeValueSize(def->resolvedType) == 0)
        return false;
    bool fresh = false;
    if (!def->limits[slot]) {
        def->limits[slot] = TypeValueAllocate(def->resolvedType);
        if (!def->limits[slot])
            return false;
        fresh = true;
    }
    if (FbxValueConvert(def->limits[slot], def->resolvedType, value, code))
        return true;
    if (fresh) { // a refused first write leaves no limit behind
        TypeValueDestroy(def->resolvedType, def->limits[slot]);
        def->limits[slot] = nullptr;
    }
    return false;
}

namespace {

bool IsEnumCode(FbxValueType code) { return code == FbxValueType::Enum || code == FbxValueType::StringList; }

// Creates the list at the first text, so definitions without texts carry only a null pointer. The
// allocation has to match FbxPropertyDef::Release, which calls the destructor and then FbxMemFree.
FbxTextList* EnumList(FbxPropertyDef* def)
{
    if (!def->enumList) {
        void* block = FbxMemAlloc(sizeof(FbxTextList));
        if (!block)
            return nullptr;
        def->enumList = new (block) FbxTextList;
    }
    return def->enumList;
}

} // namespace

int32_t FbxPropertyTable::EnumCount(int32_t id) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    return def && IsEnumCode(def->resolvedType) && def->enumList ? def->enumList->GetCount() : 0;
}

const char* FbxPropertyTable::EnumAt(int32_t id, int32_t index) const
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    // An unknown property gives "", while a property that is no enumeration or has no texts gives
    // null. Callers must be ready for both.
    if (!def)
        return "";
    if (!IsEnumCode(def->resolvedType) || !def->enumList)
        return nullptr;
    return def->enumList->GetStringAt(index);
}

int32_t FbxPropertyTable::EnumAdd(int32_t id, const char* text)
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def || !IsEnumCode(def->resolvedType))
        return -1;
    FbxTextList* list = EnumList(def);
    if (!list)
        return -1;
    // Texts of an Enum are unique, so one already present is refused with -1. A StringList takes
    // duplicates. A null text is treated as "".
    if (def->resolvedType == FbxValueType::Enum && list->Find(text ? text : "") >= 0)
        return -1;
    return list->Add(text ? text : "");
}

int32_t FbxPropertyTable::EnumAddAll(int32_t id, const std::string_view* texts, size_t count)
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def || !IsEnumCode(def->resolvedType) || !texts || count == 0)
        return 0;
    FbxTextList* list = EnumList(def);
    if (!list)
        return 0;
    // The texts held so far, by value: each new one is looked up once, not against the list.
    using Seen = std::unordered_set<std::string_view, std::hash<std::string_view>, std::equal_to<>,
                                    FbxHandlerAllocator<std::string_view>>;
    const bool unique = def->resolvedType == FbxValueType::Enum;
    int32_t added = 0;
    try {
        Seen seen;
        if (unique) {
            seen.reserve(static_cast<size_t>(list->GetCount()) + count);
            // Starts from the texts already in the list, so that an Enum refuses the same ones as
            // EnumAdd would.
            for (int32_t i = 0; i < list->GetCount(); ++i)
                seen.insert(list->GetStringAt(i));
        }
        for (size_t k = 0; k < count; ++k) {
            // Also catches repeats within the input, as each added text joins the set. With "a" in
            // the list and "a", "b", "b" given, only the first "b" is added and the result is 1.
            if (unique && seen.count(texts[k]) != 0)
                continue;
            // A string_view need not end with a zero byte, which Add expects, so each text goes
            // through a terminated copy.
            const FbxText text(texts[k].data(), texts[k].size());
            const int32_t at = list->Add(text.CStr());
            if (at < 0)
                break;
            ++added;
            // A view of the list's own copy, which stays where it is while the list grows.
            if (unique)
                seen.insert(list->GetStringAt(at));
        }
    } catch (...) {
        // Out of memory: what was added stays.
    }
    return added;
}

bool FbxPropertyTable::EnumInsert(int32_t id, int32_t index, const char* text)
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def || !IsEnumCode(def->resolvedType) || index < 0)
        return false;
    FbxTextList* list = EnumList(def);
    if (!list)
        return false;
    // The same rule as in EnumAdd: an Enum refuses a text it already has, at whatever index.
    if (def->resolvedType == FbxValueType::Enum && list->Find(text ? text : "") >= 0)
        return false;
    return list->InsertAt(index, text ? text : "", 0) >= 0;
}

bool FbxPropertyTable::EnumSet(int32_t id, int32_t index, const char* text)
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def || !IsEnumCode(def->resolvedType) || !def->enumList)
        return false;
    if (index < 0 || index >= def->enumList->GetCount())
        return false;
    // The search covers the entire list, so writing to an Enum index the text it already holds
    // also returns false.
    if (def->resolvedType == FbxValueType::Enum && def->enumList->Find(text ? text : "") >= 0)
        return false;
    return def->enumList->SetAt(index, text ? text : "");
}

bool FbxPropertyTable::EnumRemove(int32_t id, int32_t index)
{
    FbxPropertyDef* def = GetInheritedEntry(id);
    if (!def || !IsEnumCode(def->resolvedType) || !def->enumList)
        return false;
    return def->enumList->RemoveAt(index);
}

// --- Values --------------------------------------------------------------------------------------

bool FbxPropertyTable::GetValue(int32_t id, void* out, FbxValueType code) const
{
    FbxValueHolder* holder = FindValue(id);
    if (!holder)
        return false;
    // The fast path: holder and caller use the same plain type, so the bytes are copied without
    // conversion. out must have room for a value of code. Any other combination is left to the
    // holder.
    if (holder->GetType() == code && IsPlainCode(code)) {
        const void* value = holder->GetValue();
        if (!value)
            return false;
        std::memcpy(out, value, static_cast<size_t>(TypeValueSize(code)));
        return true;
    }
    return holder->Get(out, code);
}

bool FbxPropertyTable::GetDefaultValue(int32_t id, void* out, FbxValueType code) const
{
    FbxValueHolder* rootMost = nullptr;
    // Does not stop at the first value but overwrites rootMost up to the end of the chain. With
    // values in an instance, its parent and its grandparent, the grandparent's is the default;
    // with a value in one table only, that value is its own default.
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        FbxPropertyItem* item = t->OwnItem(id);
        if (item && item->value)
            rootMost = item->value;
    }
    return rootMost && rootMost->Get(out, code);
}

namespace {

// Whether the holder's value, read as code, equals the given value.
bool HolderEquals(const FbxValueHolder* holder, const void* in, FbxValueType code)
{
    if (holder->GetType() == code && holder->GetValue())
        return TypeValueCompare(holder->GetValue(), in, code);
    // With different types the holder's value is converted to the caller's type first. A failed
    // allocation or conversion counts as unequal, so SetValue then goes on to write.
    ScratchValue scratch(code);
    return scratch.Get() && holder->Get(scratch.Get(), code) && TypeValueCompare(scratch.Get(), in, code);
}

} // namespace

// With check, no override is kept that equals the inherited value. Suppose the parent holds 5 and
// this table 7: writing 5 drops the own value and returns true. Writing 5 again finds the
// inherited 5 already equal and returns false, so false does not by itself mean an error.
bool FbxPropertyTable::SetValue(int32_t id, const void* in, FbxValueType code, bool check)
{
    FbxPropertyTable* holderTable = nullptr;
    FbxValueHolder* current = FindValue(id, &holderTable);
    if (check && current) {
        if (holderTable == this) {
            FbxValueHolder* inherited = parent_ ? parent_->FindValue(id) : nullptr;
            if (inherited && HolderEquals(inherited, in, code)) {
                SetValueInheritType(id, FbxInheritInherit);
                return true;
            }
        } else if (HolderEquals(current, in, code)) {
            return false;
        }
    }
    // A property without a value holder anywhere in the chain cannot be written; its type is not
    // known from here.
    if (!current)
        return false;
    if (holderTable != this) {
        // The value belongs to a parent, so the write goes into a clone and the parent and its
        // other instances keep theirs. The clone is filled before LocalItem is called, so a
        // refused value leaves no empty item either.
        FbxValueHolder* clone = current->Clone();
        if (!clone)
            return false;
        if (!clone->Set(in, code)) { // an unconvertible write leaves no override behind
            // The clone has no reference yet, so it is deleted directly and not released.
            FbxValueHolder::Delete(clone);
            return false;
        }
        FbxPropertyItem* item = LocalItem(id);
        if (!item) {
            FbxValueHolder::Delete(clone);
            return false;
        }
        clone->AddRef();
        item->value = clone;
        return true;
    }
    // The own value has the same plain type, so its bytes are overwritten in place. Otherwise the
    // holder takes the value in through Set.
    if (current->GetType() == code && IsPlainCode(code) && current->GetValue()) {
        std::memcpy(current->GetValue(), in, static_cast<size_t>(TypeValueSize(code)));
        return true;
    }
    return current->Set(in, code);
}

// Says whether the value is this table's own. With referenceCheck, a value found in a parent also
// counts as an override if a table above that parent has one as well. In a chain C, B, A with
// values in B and A, asking C gives inherit without the check and override with it.
int32_t FbxPropertyTable::GetValueInheritType(int32_t id, bool referenceCheck) const
{
    FbxPropertyTable* holderTable = nullptr;
    FindValue(id, &holderTable);
    if (holderTable == this)
        return FbxInheritOverride;
    if (!referenceCheck || !holderTable)
        return FbxInheritInherit;
    return holderTable->parent_ && holderTable->parent_->FindValue(id) ? FbxInheritOverride : FbxInheritInherit;
}

// Override clones the inherited value into this table and does nothing if one is already here.
// Inherit and drop both remove the own value; they differ in that inherit needs another value
// further up.
void FbxPropertyTable::SetValueInheritType(int32_t id, int32_t kind)
{
    FbxPropertyTable* holderTable = nullptr;
    FbxValueHolder* current = FindValue(id, &holderTable);
    if (kind == FbxInheritOverride) {
        if (current && holderTable != this) {
            FbxValueHolder* clone = current->Clone();
            FbxPropertyItem* item = clone ? LocalItem(id) : nullptr;
            if (!item) {
                FbxValueHolder::Delete(clone);
                return;
            }
            clone->AddRef();
            item->value = clone;
        }
        return;
    }
    FbxPropertyItem* own = OwnItem(id);
    if (!own || !own->value)
        return;
    // Without a value above, going back to inheritance would leave the property with none, so the
    // own value stays.
    if (kind == FbxInheritInherit && !(parent_ && parent_->FindValue(id)))
        return;
    if (kind != FbxInheritInherit && kind != FbxInheritDrop)
        return;
    FbxValueHolder* value = own->value;
    // Taken out of the item first, so that RemoveIfEmptied finds the part gone and can remove the
    // item if nothing else is in it.
    own->value = nullptr;
    value->Release();
    RemoveIfEmptied(id);
}

bool FbxPropertyTable::SetValueInheritTypeChecked(int32_t id, int32_t kind)
{
    if (kind != FbxInheritOverride && kind != FbxInheritInherit)
        return false;
    SetValueInheritType(id, kind);
    // SetValueInheritType returns nothing, so success is read from where the value is found
    // afterwards. Asking a table without a parent to inherit leaves its value in place and gives
    // false.
    FbxPropertyTable* holderTable = nullptr;
    FindValue(id, &holderTable);
    return kind == FbxInheritOverride ? holderTable == this : holderTable != this;
}

// Does for definitions what SetValueInheritType does for values, and also keeps the name index in
// step. The local copy comes from CopyShape and so has only name and type.
void FbxPropertyTable::SetDefinitionInheritType(int32_t id, int32_t kind)
{
    FbxPropertyTable* holderTable = nullptr;
    FbxPropertyDef* current = GetInheritedEntry(id, &holderTable);
    if (kind == FbxInheritOverride) {
        if (current && holderTable != this) {
            FbxPropertyDef* copy = current->CopyShape();
            FbxPropertyItem* item = copy ? LocalItem(id) : nullptr;
            if (!item) {
                if (copy) {
                    // The copy was never counted because no item took it, so it gets the one
                    // reference that Release then drops.
                    copy->refCount = 1;
                    copy->Release();
                }
                return;
            }
            copy->AddRef();
            item->def = copy;
            IndexAdd(id, *item);
        }
        return;
    }
    FbxPropertyItem* own = OwnItem(id);
    if (!own || !own->def)
        return;
    if (kind == FbxInheritInherit && !(parent_ && parent_->GetInheritedEntry(id)))
        return;
    if (kind != FbxInheritInherit && kind != FbxInheritDrop)
        return;
    FbxPropertyDef* def = own->def;
    own->def = nullptr;
    // The slots of the removed definition still name this id, so the index must be rebuilt before
    // its next use.
    nameIndexDirty_ = true;
    def->Release();
    RemoveIfEmptied(id);
}

// --- Flags ---------------------------------------------------------------------------------------

uint32_t FbxPropertyTable::GetFlags(int32_t id) const
{
    // Combine from the root-most table holding a pair down to this one.
    const FbxPropertyTable* chain[64];
    int32_t depth = 0;
    for (const FbxPropertyTable* t = this; t; t = t->parent_) {
        if (depth == 64) // deeper chains than any real use: fall back to recursion
            return OwnItem(id) ? OwnItem(id)->flags.Combine(parent_->GetFlags(id)) : parent_->GetFlags(id);
        chain[depth++] = t;
    }
    // Starts with the oldest ancestor so that a nearer table has the last word on the bits it
    // owns. If the parent gives 0x3 and this table's pair owns bit 0x1 with value 0, the result is
    // 0x2.
    uint32_t flags = 0;
    for (int32_t i = depth - 1; i >= 0; --i)
        if (FbxPropertyItem* item = chain[i]->OwnItem(id))
            flags = item->flags.Combine(flags);
    return flags;
}

// With check, the result tells whether the effective bits changed, and bits that match the
// inherited ones are not kept as overrides. Without it, the bits are set in this table's own item
// and the result is true once that item exists.
bool FbxPropertyTable::ModifyFlags(int32_t id, uint32_t bits, bool on, bool check)
{
    bits &= FbxPropertyFlags::FlagAll;
    if (!FindEntry(id))
        return false;
    uint32_t before = GetFlags(id);
    if (check) {
        FbxPropertyItem* own = OwnItem(id);
        if (!own) {
            // Inherited: only a real change makes a local override.
            if ((before & bits) == (on ? bits : 0u))
                return false;
        } else {
            own->flags.SetFlag(bits, on);
            if (parent_ && parent_->FindEntry(id)) {
                uint32_t inherited = parent_->GetFlags(id);
                // Picks the changed bits whose own value equals the inherited one. Setting 0x3
                // where the parent gives 0x1: the exclusive or is 0x2, so same is 0x1. That bit
                // goes back to inheritance and only 0x2 remains an override.
                uint32_t same = ~(inherited ^ own->flags.GetValues()) & bits;
                if (same) { // bits equal to what the chain gives go back to inheritance
                    own->flags = FbxFlagPair(own->flags.GetValues() & ~same, own->flags.GetMask() & ~same);
                    // With no owned bit left, the item may be removed by this call, so own must
                    // not be used after it.
                    if (own->flags.GetMask() == 0)
                        SetFlagsInheritType(id, FbxInheritInherit);
                }
            }
            return (GetFlags(id) & bits) != (before & bits);
        }
    }
    // Reached without check, or for an inherited property whose bits really differ from those
    // asked for.
    FbxPropertyItem* item = LocalItem(id);
    if (!item)
        return false;
    item->flags.SetFlag(bits, on);
    return check ? (GetFlags(id) & bits) != (before & bits) : true;
}

int32_t FbxPropertyTable::GetFlagInheritType(uint32_t bits, bool referenceCheck, int32_t id) const
{
    // Without the reference check only this table counts: it overrides if its own pair owns at
    // least one of the bits.
    if (!referenceCheck) {
        FbxPropertyItem* own = OwnItem(id);
        return own && (own->flags.GetMask() & bits) ? FbxInheritOverride : FbxInheritInherit;
    }
    FbxPropertyTable* holder = nullptr;
    if (!FindEntry(id, &holder))
        return FbxInheritInherit;
    int32_t hits = 0;
    for (const FbxPropertyTable* t = holder; t; t = t->parent_) {
        const FbxFlagPair* pair = t->FindFlags(id);
        if (!pair)
            return FbxInheritInherit;
        if (pair->GetMask() & bits) {
            if (++hits == 1 && t == this)
                return FbxInheritOverride;
            if (hits == 2)
                return FbxInheritOverride;
        }
    }
    return FbxInheritInherit;
}

bool FbxPropertyTable::SetFlagInheritType(int32_t kind, uint32_t bits, int32_t id)
{
    bits &= FbxPropertyFlags::FlagAll;
    if (kind == FbxInheritOverride) {
        if (!parent_ || !FindEntry(id))
            return false;
        // The effective values are read first and then stored as owned, so taking over the bits
        // changes nothing visible. Later changes in the parent no longer reach them.
        uint32_t seen = GetFlags(id);
        FbxPropertyItem* item = LocalItem(id);
        if (!item)
            return false;
        // Take over the bits with the values seen now.
        item->flags.SetMasked(bits, seen & bits);
        return true;
    }
    if (kind != FbxInheritInherit)
        return false;
    FbxPropertyItem* own = OwnItem(id);
    // Without an own item the bits are inherited already, so this succeeds for any property the
    // chain knows.
    if (!own)
        return FindEntry(id) != nullptr;
    // Value and mask are cleared together, so a bit that is not owned leaves no stale value
    // behind. If no owned bit remains, the pair is reset and the item goes when it is otherwise
    // empty.
    own->flags = FbxFlagPair(own->flags.GetValues() & ~bits, own->flags.GetMask() & ~bits);
    if (own->flags.GetMask() == 0)
        SetFlagsInheritType(id, FbxInheritInherit);
    return true;
}

void FbxPropertyTable::SetFlagsInheritType(int32_t id, int32_t kind)
{
    // Makes an own item with an empty pair. Such a pair owns no bits, so the effective flags stay
    // the same until one is set.
    if (kind == FbxInheritOverride) {
        LocalItem(id);
        return;
    }
    FbxPropertyItem* own = OwnItem(id);
    if (!own)
        return;
    // An entry that exists only here is the single source of its flags and keeps them.
    if (kind == FbxInheritInherit && !(parent_ && parent_->FindEntry(id)))
        return;
    if (kind != FbxInheritInherit && kind != FbxInheritDrop)
        return;
    own->flags = FbxFlagPair();
    RemoveIfEmptied(id);
}

// --- Connections ---------------------------------------------------------------------------------

namespace {

// Returns the record of this table's own item, creating item and record when needed. A parent's
// record is never reused, because links belong to one table and not to its instances.
FbxPropertyConnectionRecord* LocalRecord(FbxPropertyTable* table, int32_t id)
{
    FbxPropertyItem* item = table->LocalItem(id);
    if (!item)
        return nullptr;
    if (!item->connection) {
        FbxPropertyConnectionRecord* record = FbxConnectionRecordCreate(table, id);
        if (!record)
            return nullptr;
        FbxConnectionRecordAddRef(record);
        item = table->OwnItem(id);
        item->connection = record;
    }
    return item->connection;
}

} // namespace

// Looks at the own item only and creates nothing. An instance therefore does not see the
// connections of its parent table.
FbxConnectionPoint* FbxPropertyTable::OwnConnectionPoint(int32_t id) const
{
    FbxPropertyItem* item = OwnItem(id);
    return item && item->connection ? &item->connection->point : nullptr;
}

bool FbxPropertyTable::Connect(int32_t destinationId, FbxPropertyTable* sourceTable, int32_t sourceId, int32_t type)
{
    if (!sourceTable)
        return false;
    FbxPropertyConnectionRecord* destination = LocalRecord(this, destinationId);
    if (!destination)
        return false;
    // Source and destination may be in the same table, and this call may then move its items. The
    // destination pointer stays good because records are allocated separately from the item array.
    FbxPropertyConnectionRecord* source = LocalRecord(sourceTable, sourceId);
    if (!source)
        return false;
    return destination->point.ConnectSource(&source->point, type);
}

// Works on existing points only, so asking to undo a link that was never made leaves no empty
// records behind. The records themselves remain after the link is gone.
bool FbxPropertyTable::Disconnect(int32_t destinationId, FbxPropertyTable* sourceTable, int32_t sourceId)
{
    FbxConnectionPoint* destination = OwnConnectionPoint(destinationId);
    FbxConnectionPoint* source = sourceTable ? sourceTable->OwnConnectionPoint(sourceId) : nullptr;
    if (!destination || !source)
        return false;
    return FbxConnectionPoint::Disconnect(source, destination);
}

bool FbxPropertyTable::IsConnected(int32_t destinationId, FbxPropertyTable* sourceTable, int32_t sourceId) const
{
    FbxConnectionPoint* destination = OwnConnectionPoint(destinationId);
    FbxConnectionPoint* source = sourceTable ? sourceTable->OwnConnectionPoint(sourceId) : nullptr;
    if (!destination || !source)
        return false;
    // Scan the shorter list (a document has many sources, each object few destinations); an
    // edge into a one-sided destination is only on the destination's side.
    if (!destination->HasFlags(FbxConnectionPoint::OneSidedDestination) &&
        source->DestinationCount() < destination->SourceCount())
        return source->IsDestination(destination);
    return destination->IsSource(source);
}

namespace {

// Without a filter the point's own lists are used. With one, a sub point for that filter is looked
// up or created, so even a mere count may add one; ClearConnectionCache drops them.
FbxConnectionPoint* FilteredPoint(FbxConnectionPoint* point, FbxObjectPredicate* filter)
{
    if (!point || !filter)
        return point;
    return point->FindOrCreateSubPoint(filter);
}

} // namespace

int32_t FbxPropertyTable::SourceCount(int32_t id, FbxObjectPredicate* filter) const
{
    FbxConnectionPoint* point = FilteredPoint(OwnConnectionPoint(id), filter);
    return point ? point->SourceCount() : 0;
}

int32_t FbxPropertyTable::DestinationCount(int32_t id, FbxObjectPredicate* filter) const
{
    FbxConnectionPoint* point = FilteredPoint(OwnConnectionPoint(id), filter);
    return point ? point->DestinationCount() : 0;
}

FbxPropertyRefCore FbxPropertyTable::SourceAt(int32_t id, int32_t index, FbxObjectPredicate* filter) const
{
    FbxConnectionPoint* point = FilteredPoint(OwnConnectionPoint(id), filter);
    // The index counts within the filtered list when a filter is given, so it must be used with
    // the count taken through the same filter.
    return point ? FbxConnectionPointProperty(point->SourceAt(index)) : FbxPropertyRefCore();
}

FbxPropertyRefCore FbxPropertyTable::DestinationAt(int32_t id, int32_t index, FbxObjectPredicate* filter) const
{
    FbxConnectionPoint* point = FilteredPoint(OwnConnectionPoint(id), filter);
    return point ? FbxConnectionPointProperty(point->DestinationAt(index)) : FbxPropertyRefCore();
}

// --- Instances -----------------------------------------------------------------------------------

bool FbxPropertyTable::PushToParent()
{
    FbxPropertyTable* parent = parent_;
    if (!parent)
        return false;
    // Every id of the chain, in order. Moving an item into the parent or dropping this table's
    // own leaves the union of the chain as it was, so the walk goes on from the id just done.
    for (int32_t id = NextHeldId(-1); id != -1; id = NextHeldId(id)) {
        int32_t parentId = GetParentId(id);
        FbxPropertyDef* def = GetInheritedEntry(id);
        FbxValueHolder* value = FindValue(id);
        const FbxFlagPair* found = FindFlags(id);
        // Copied by value, because the pair found may lie in the parent's own array, which the
        // insertion below can move.
        FbxFlagPair flags = found ? *found : FbxFlagPair();
        // Finds or makes the parent's item if the parent's chain knows the id. It gives null for a
        // property that exists only here, and the item is then inserted with the parent id read
        // above.
        FbxPropertyItem* target = parent->LocalItem(id);
        if (!target)
            target = parent->InsertItem(id, parentId);
        if (!target)
            continue;
        // Both references are taken before the old parts are released. For an inherited property,
        // def and oldDef are the same object, and releasing first could free it while it is being
        // stored.
        if (def)
            def->AddRef();
        if (value)
            value->AddRef();
        FbxPropertyDef* oldDef = target->def;
        FbxValueHolder* oldValue = target->value;
        target->def = def;
        target->value = value;
        target->flags = flags;
        if (def)
            parent->IndexAdd(id, *target);
        if (oldDef) {
            // The old definition's slots may still be in the parent's index under another name, so
            // it is rebuilt at its next look-up.
            parent->nameIndexDirty_ = true;
            oldDef->Release();
        }
        if (oldValue)
            oldValue->Release();
        // These calls must come after the parent was filled, because each refuses to give up an
        // own part that has no counterpart further up. Once the last part is gone, the item
        // disappears as well.
        SetDefinitionInheritType(id, FbxInheritInherit);
        SetValueInheritType(id, FbxInheritInherit);
        SetFlagsInheritType(id, FbxInheritInherit);
    }
    return true;
}

// --- FbxPropertyRefCore ---------------------------------------------------------------------------

bool FbxPropertyRefCore::LessThan(const FbxPropertyRefCore& o) const
{
    // Compared as integers because the language gives no reliable order for < between unrelated
    // pointers. The order follows table addresses, so it can differ from run to run and must not
    // be stored.
    auto a = reinterpret_cast<uintptr_t>(table);
    auto b = reinterpret_cast<uintptr_t>(o.table);
    return a != b ? a < b : id < o.id;
}

FbxPropertyRefCore FbxPropertyRefCore::CreateTable()
{
    // Returns a handle to the root of a new table. The handle does not own it: the table lives
    // until DeleteProperty is called on the root or the table is destroyed directly.
    FbxPropertyTable* t = FbxPropertyTable::Create(nullptr);
    return t ? FbxPropertyRefCore(t, 0) : FbxPropertyRefCore(nullptr, 0);
}

FbxPropertyRefCore FbxPropertyRefCore::CreateInstance(const FbxPropertyRefCore& parent)
{
    FbxPropertyTable* t = parent.table ? FbxPropertyTable::Create(parent.table) : nullptr;
    return t ? FbxPropertyRefCore(t, 0) : FbxPropertyRefCore(nullptr, 0);
}

FbxPropertyRefCore FbxPropertyRefCore::CreateTyped(const char* name, FbxValueType code)
{
    FbxPropertyTable* t = FbxPropertyTable::CreateTyped(name, code);
    return t ? FbxPropertyRefCore(t, 0) : FbxPropertyRefCore(nullptr, 0);
}

FbxPropertyRefCore FbxPropertyRefCore::CreateDerived(const char* name, const FbxPropertyRefCore& typeRoot)
{
    // Only the table of typeRoot is used, so the type comes from that table's root whatever id the
    // handle has.
    FbxPropertyTable* t = FbxPropertyTable::CreateDerived(name, typeRoot.table);
    return t ? FbxPropertyRefCore(t, 0) : FbxPropertyRefCore(nullptr, 0);
}

// On the root this destroys the entire table and makes its instances independent; on any other id
// it removes that one entry. Only this handle is reset on success, so copies of it must no longer
// be used after a root was deleted.
bool FbxPropertyRefCore::DeleteProperty()
{
    if (!table)
        return false;
    bool removed = true;
    if (id == 0)
        FbxPropertyTable::Destroy(table);
    else
        removed = table->DeleteEntry(id);
    if (removed)
        Init();
    return removed;
}

const char* FbxPropertyRefCore::GetName() const { return table ? table->GetName(id) : ""; }
const char* FbxPropertyRefCore::GetLabel() const { return table ? table->GetLabel(id) : ""; }
void FbxPropertyRefCore::SetLabel(const char* label) const
{
    if (table)
        table->SetLabel(id, label);
}
FbxValueType FbxPropertyRefCore::GetType() const { return table ? table->GetType(id) : FbxValueType::None; }
FbxPropertyRefCore FbxPropertyRefCore::GetDataType() const
{
    // The data type is a handle to the root of the type table. A property created from a bare type
    // code has no such table and gives a default handle.
    FbxPropertyTable* type = table ? table->GetTypeTable(id) : nullptr;
    return type ? FbxPropertyRefCore(type, 0) : FbxPropertyRefCore();
}

uint32_t FbxPropertyRefCore::GetFlags() const { return table ? table->GetFlags(id) : 0; }
int32_t FbxPropertyRefCore::GetFlagInheritType(uint32_t bits, bool referenceCheck) const
{
    return table ? table->GetFlagInheritType(bits, referenceCheck, id) : FbxInheritInherit;
}
bool FbxPropertyRefCore::ModifyFlags(uint32_t bits, bool on) const
{
    return table && table->ModifyFlags(id, bits, on, true);
}
bool FbxPropertyRefCore::SetFlagInheritType(uint32_t bits, int32_t kind) const
{
    return table && table->SetFlagInheritType(kind, bits, id);
}

int32_t FbxPropertyRefCore::EnumCount() const { return table ? table->EnumCount(id) : 0; }
// Gives "" without a table, but may give null with one, as the table's EnumAt does.
const char* FbxPropertyRefCore::EnumAt(int32_t index) const { return table ? table->EnumAt(id, index) : ""; }
int32_t FbxPropertyRefCore::EnumAdd(const char* text) const { return table ? table->EnumAdd(id, text) : -1; }
int32_t FbxPropertyRefCore::EnumAddAll(const std::string_view* texts, size_t count) const
{
    return table ? table->EnumAddAll(id, texts, count) : 0;
}
bool FbxPropertyRefCore::EnumInsert(int32_t index, const char* text) const
{
    return table && table->EnumInsert(id, index, text);
}
bool FbxPropertyRefCore::EnumSet(int32_t index, const char* text) const
{
    return table && table->EnumSet(id, index, text);
}
bool FbxPropertyRefCore::EnumRemove(int32_t index) const { return table && table->EnumRemove(id, index); }

FbxPropertyRefCore FbxPropertyRefCore::GetParent() const
{
    int32_t p = table ? table->GetParentId(id) : -1;
    return p >= 0 ? FbxPropertyRefCore(table, p) : FbxPropertyRefCore();
}
FbxPropertyRefCore FbxPropertyRefCore::FirstChild() const
{
    int32_t c = table ? table->FirstChild(id) : -1;
    return c >= 0 ? FbxPropertyRefCore(table, c) : FbxPropertyRefCore();
}
FbxPropertyRefCore FbxPropertyRefCore::NextSibling() const
{
    int32_t c = table ? table->NextSibling(id) : -1;
    return c >= 0 ? FbxPropertyRefCore(table, c) : FbxPropertyRefCore();
}
FbxPropertyRefCore FbxPropertyRefCore::FirstDescendant() const
{
    int32_t c = table ? table->FirstDescendant(id) : -1;
    return c >= 0 ? FbxPropertyRefCore(table, c) : FbxPropertyRefCore();
}
FbxPropertyRefCore FbxPropertyRefCore::NextDescendant(const FbxPropertyRefCore& current) const
{
    // The handle is the ancestor and current the position of the walk: start with FirstDescendant,
    // then pass each result back in. A position from another table ends the walk, as its id would
    // mean nothing here.
    int32_t c = table && current.table == table ? table->NextDescendant(id, current.id) : -1;
    return c >= 0 ? FbxPropertyRefCore(table, c) : FbxPropertyRefCore();
}
bool FbxPropertyRefCore::IsChildOf(const FbxPropertyRefCore& parent) const
{
    // Both handles must name the same table. A handle from an instance and one from its parent
    // table do not match, even where the ids are the same.
    return table && parent.table == table && table->GetParentId(id) == parent.id;
}
bool FbxPropertyRefCore::IsDescendantOf(const FbxPropertyRefCore& ancestor) const
{
    return table && ancestor.table == table && table->IsDescendantOf(id, ancestor.id);
}

FbxPropertyRefCore FbxPropertyRefCore::CreateChild(const char* name, const FbxPropertyRefCore& dataType) const
{
    if (!table)
        return FbxPropertyRefCore();
    // As in CreateDerived, the type is the root of dataType's table. A dataType without a table
    // creates a child of type None.
    int32_t c = table->AddChildOfTable(id, name, dataType.table);
    return c >= 0 ? FbxPropertyRefCore(table, c) : FbxPropertyRefCore();
}
FbxPropertyRefCore FbxPropertyRefCore::FindChild(const char* name, bool caseSensitive) const
{
    if (!table)
        return FbxPropertyRefCore();
    // A miss keeps the table pointer and carries id -1, unlike GetParent or FirstChild, which then
    // return a default handle. The other look-ups by name below do the same.
    return FbxPropertyRefCore(table, table->FindChildByName(id, name, nullptr, caseSensitive));
}
FbxPropertyRefCore FbxPropertyRefCore::FindChildOfType(const char* name, const FbxPropertyRefCore& dataType,
                                                       bool caseSensitive) const
{
    if (!table)
        return FbxPropertyRefCore();
    return FbxPropertyRefCore(table, table->FindChildByName(id, name, dataType.table, caseSensitive));
}
FbxPropertyRefCore FbxPropertyRefCore::FindHierarchical(const char* path, const char* separators,
                                                        bool caseSensitive) const
{
    if (!table)
        return FbxPropertyRefCore();
    return FbxPropertyRefCore(table, table->FindHierarchical(id, path, nullptr, caseSensitive, separators));
}
FbxPropertyRefCore FbxPropertyRefCore::FindHierarchicalOfType(const char* path, const FbxPropertyRefCore& dataType,
                                                              const char* separators, bool caseSensitive) const
{
    if (!table)
        return FbxPropertyRefCore();
    return FbxPropertyRefCore(table, table->FindHierarchical(id, path, dataType.table, caseSensitive, separators));
}

bool FbxPropertyRefCore::ConnectSource(const FbxPropertyRefCore& source, int32_t type) const
{
    // A link is made from the destination's side, and the table refuses a source handle that has
    // no table.
    return table && table->Connect(id, source.table, source.id, type);
}
bool FbxPropertyRefCore::DisconnectSource(const FbxPropertyRefCore& source) const
{
    return table && table->Disconnect(id, source.table, source.id);
}
bool FbxPropertyRefCore::IsConnectedSource(const FbxPropertyRefCore& source) const
{
    return table && table->IsConnected(id, source.table, source.id);
}
int32_t FbxPropertyRefCore::SourceCount(FbxObjectPredicate* filter) const
{
    return table ? table->SourceCount(id, filter) : 0;
}
FbxPropertyRefCore FbxPropertyRefCore::SourceAt(int32_t index, FbxObjectPredicate* filter) const
{
    return table ? table->SourceAt(id, index, filter) : FbxPropertyRefCore();
}
bool FbxPropertyRefCore::ConnectDestination(const FbxPropertyRefCore& destination, int32_t type) const
{
    // The same operation with the roles exchanged: the other handle is the destination and calls
    // Connect with this one as source. A missing table on this side is refused there.
    return destination.table && destination.table->Connect(destination.id, table, id, type);
}
bool FbxPropertyRefCore::DisconnectDestination(const FbxPropertyRefCore& destination) const
{
    return destination.table && destination.table->Disconnect(destination.id, table, id);
}
bool FbxPropertyRefCore::IsConnectedDestination(const FbxPropertyRefCore& destination) const
{
    return destination.table && destination.table->IsConnected(destination.id, table, id);
}
int32_t FbxPropertyRefCore::DestinationCount(FbxObjectPredicate* filter) const
{
    return table ? table->DestinationCount(id, filter) : 0;
}
FbxPropertyRefCore FbxPropertyRefCore::DestinationAt(int32_t index, FbxObjectPredicate* filter) const
{
    return table ? table->DestinationAt(id, index, filter) : FbxPropertyRefCore();
}

bool FbxPropertyRefCore::HasLimit(int32_t slot) const { return table && table->HasLimit(id, slot); }
bool FbxPropertyRefCore::GetLimit(int32_t slot, void* out, FbxValueType code) const
{
    return table && table->GetLimit(id, slot, out, code);
}
bool FbxPropertyRefCore::SetLimit(int32_t slot, const void* value, FbxValueType code) const
{
    // Like the other attributes of a definition, the limit reaches the definition that is found
    // nearest, which may be shared with a parent table.
    return table && table->SetLimit(id, slot, value, code);
}

bool FbxPropertyRefCore::GetValue(void* out, FbxValueType code) const
{
    return table && table->GetValue(id, out, code);
}
bool FbxPropertyRefCore::SetValue(const void* in, FbxValueType code, bool check) const
{
    // Tells the owner nothing. The notices belong to FbxPropertyRef, so code that writes through
    // the core bypasses the owner's right to refuse.
    return table && table->SetValue(id, in, code, check);
}
bool FbxPropertyRefCore::GetDefaultValue(void* out, FbxValueType code) const
{
    return table && table->GetDefaultValue(id, out, code);
}
int32_t FbxPropertyRefCore::GetValueInheritType(bool referenceCheck) const
{
    return table ? table->GetValueInheritType(id, referenceCheck) : FbxInheritInherit;
}

void FbxPropertyRefCore::SetOwner(FbxObject* owner) const
{
    // The owner belongs to the table, so setting it through one property sets it for all
    // properties of that table.
    if (table)
        table->SetOwner(owner);
}
FbxObject* FbxPropertyRefCore::GetOwner() const { return table ? table->GetOwner() : nullptr; }
// Works on a table as a whole and is therefore accepted only from the root handle.
bool FbxPropertyRefCore::PushToParent() const { return table && id == 0 && table->PushToParent(); }
bool FbxPropertyRefCore::IsInstanceOfOwnedTable() const
{
    // True only if the parent table belongs to an object. An instance of a table without owner,
    // such as a class template, gives false.
    return table && table->GetParentTable() && table->GetParentTable()->GetOwner();
}
FbxObject* FbxPropertyRefCore::GetInstanceSourceOwner() const
{
    return table && table->GetParentTable() ? table->GetParentTable()->GetOwner() : nullptr;
}
bool FbxPropertyRefCore::HasInstances() const { return table && table->InstanceCount() > 0; }
int32_t FbxPropertyRefCore::InstanceCount() const { return table ? table->InstanceCount() : 0; }
FbxObject* FbxPropertyRefCore::InstanceOwnerAt(int32_t index) const
{
    FbxPropertyTable* instance = table ? table->InstanceAt(index) : nullptr;
    return instance ? instance->GetOwner() : nullptr;
}
void FbxPropertyRefCore::BeginNameIndex() const
{
    if (table)
        table->BeginNameIndex();
}
void FbxPropertyRefCore::EndNameIndex() const
{
    if (table)
        table->EndNameIndex();
}
void FbxPropertyRefCore::ClearConnectionCache() const
{
    // Removes the sub points kept for filters on this property's own point; the next filtered
    // query builds what it needs again.
    if (FbxConnectionPoint* point = table ? table->OwnConnectionPoint(id) : nullptr)
        point->ClearSubPoints();
}
void FbxPropertyRefCore::DropConnectionsSilently() const
{
    // Uses the same call as the release of a record while everything is being torn down, so the
    // peers are not told that their links are gone.
    if (FbxConnectionPoint* point = table ? table->OwnConnectionPoint(id) : nullptr)
        point->FreeLists();
}
