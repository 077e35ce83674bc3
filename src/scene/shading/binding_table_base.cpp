/*
 * Keeps a growable array of binding entries in raw storage, where entries are built in place and
 * destroyed by hand. Appending and copying both fill a new block before the old one is released,
 * so a failed allocation loses no entry. The first count_ slots hold live entries, and any slots
 * after them are unbuilt memory.
 */
#include "scene/shading/binding_table_base.h"

#include "foundation/memory.h"

#include <new>

FBX_OBJECT_IMPLEMENT(FbxBindingTableBase);

namespace {

// Copy-constructs count entries into fresh storage of the given capacity; null on failure.
BindingEntry* CopyEntries(const BindingEntry* from, uint64_t count, uint64_t capacity)
{
    BindingEntry* storage = FbxMemAllocArray<BindingEntry>(capacity);
    if (!storage)
        return nullptr;
    for (uint64_t i = 0; i < count; ++i)
        ::new (&storage[i]) BindingEntry(from[i]);
    return storage;
}

void DestroyEntries(BindingEntry* entries, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        entries[i].~BindingEntry();
    FbxMemFree(entries);
}

} // namespace

FbxBindingTableBase::~FbxBindingTableBase()
{
    ClearEntries();
}

void FbxBindingTableBase::ClearEntries()
{
    DestroyEntries(entries_, count_);
    entries_ = nullptr;
    capacity_ = count_ = 0;
}

BindingEntry* FbxBindingTableBase::AddNewEntry()
{
    const uint64_t needed = count_ + 1;
    if (capacity_ < needed) {
        // Grows by half, but at least to the needed size, since half of a small capacity rounds
        // down: appending one by one gives capacities 1, 2, 3, 4, 6, 9.
        uint64_t grown = capacity_ + capacity_ / 2;
        uint64_t capacity = grown > needed ? grown : needed;
        BindingEntry* storage = CopyEntries(entries_, count_, capacity);
        if (!storage)
            return nullptr;
        DestroyEntries(entries_, count_);
        entries_ = storage;
        capacity_ = capacity;
    }
    // The slot is counted only once its entry is built, because DestroyEntries runs a destructor
    // on every counted slot.
    BindingEntry* entry = ::new (&entries_[count_]) BindingEntry();
    ++count_;
    return entry;
}

BindingEntry* FbxBindingTableBase::GetEntryForSource(const char* name) const
{
    if (!name)
        return nullptr;
    for (uint64_t i = 0; i < count_; ++i)
        if (FbxText::Cmp(entries_[i].GetSourceName(), name) == 0)
            return &entries_[i];
    return nullptr;
}

BindingEntry* FbxBindingTableBase::GetEntryForDestination(const char* name) const
{
    if (!name)
        return nullptr;
    for (uint64_t i = 0; i < count_; ++i)
        if (FbxText::Cmp(entries_[i].GetDestinationName(), name) == 0)
            return &entries_[i];
    return nullptr;
}

FbxObject& FbxBindingTableBase::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxObject::Copy(source);
    const FbxBindingTableBase& other = static_cast<const FbxBindingTableBase&>(source);
    // The new list is built first: a failed allocation keeps the old entries whole.
    BindingEntry* storage = other.count_ ? CopyEntries(other.entries_, other.count_, other.count_) : nullptr;
    if (other.count_ && !storage)
        return *this;
    // User data stays with the source's entries; the copies start without it.
    for (uint64_t i = 0; i < other.count_; ++i)
        storage[i].SetUserDataPtr(nullptr);
    ClearEntries();
    entries_ = storage;
    // The block fits the copied entries exactly, so the next append allocates again.
    capacity_ = count_ = other.count_;
    return *this;
}
