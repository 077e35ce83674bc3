#pragma once
// FbxBindingTableBase: an ordered list of binding entries, the common part of binding tables
// (how a shader's parameters are fed from the scene) and binding operators (the inputs of a
// computed value). The class has no allocator: only its derived classes are made.
//
// Entries are addressed by index from 0 in the order they were appended. A pointer to an entry
// is invalidated by any later append to the same table (the storage may move).

#include "object/object.h"
#include "scene/shading/binding_entry.h"

#include <cstdint>

class FbxBindingTableBase : public FbxObject {
    FBX_OBJECT_DECLARE(FbxBindingTableBase, FbxObject)
public:
    ~FbxBindingTableBase() override;
    // Entries of another table of the same class replace this one's (copies, in order, with
    // null user data); anything else changes nothing.
    FbxObject& Copy(const FbxObject& source) override;

    // Appends a default entry; null, with the table unchanged, when the storage cannot grow.
    BindingEntry* AddNewEntry();
    uint64_t GetEntryCount() const { return count_; }
    // Null for an index outside [0, count).
    BindingEntry* GetEntry(uint64_t index) { return index < count_ ? &entries_[index] : nullptr; }
    const BindingEntry* GetEntry(uint64_t index) const { return index < count_ ? &entries_[index] : nullptr; }
    // The first entry, in index order, whose source (destination) name is the text; null when
    // none or for a null text.
    BindingEntry* GetEntryForSource(const char* name) const;
    BindingEntry* GetEntryForDestination(const char* name) const;

protected:
    FbxBindingTableBase(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    void ClearEntries();

    BindingEntry* entries_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t count_ = 0;
};
