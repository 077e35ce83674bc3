#pragma once
// FbxIOStatistics: (item name, count) pairs that a reader fills while it opens a file; the
// importer copies them and uses the sum of the counts as the total of its progress. The base
// class accepts no items: the readers' own statistics class overrides AddItem with
// AppendItem.

#include "foundation/dyn_array.h"
#include "foundation/text.h"

#include <cstdint>

class FbxIOStatistics {
public:
    FbxIOStatistics() = default;
    FbxIOStatistics(const FbxIOStatistics&) = delete;
    FbxIOStatistics& operator=(const FbxIOStatistics&) = delete;
    virtual ~FbxIOStatistics() = default;

    // The base class adds nothing and answers false.
    virtual bool AddItem(const FbxText& name, int32_t count);

    void Init() { Reset(); }
    int ItemCount() const { return names_.GetCount(); }
    // False, with the outputs untouched, for an index outside 0..ItemCount()-1.
    bool GetItem(int index, FbxText& name, int32_t& count) const;
    // Every item released, storage freed.
    void Reset();
    // The other's items, copied in order; nothing when other is this object. False when the
    // storage could not grow (the items copied so far stay).
    bool Assign(const FbxIOStatistics& other);
    void Destroy() { Reset(); }

    // Sum of all counts, as the importer's progress total (0 without items).
    int64_t TotalCount() const;

protected:
    // Appends a copy of the name and the count; false when the storage cannot grow.
    bool AppendItem(const FbxText& name, int32_t count);

private:
    FbxDynArray<FbxText> names_;
    FbxDynArray<int32_t> counts_;
};
