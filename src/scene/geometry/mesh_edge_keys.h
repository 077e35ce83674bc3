#pragma once
// MeshEdgeKeySet: a set of 64-bit keys (pairs of 32-bit control-point indexes) in one open-
// addressing table, used by the mesh's edge builder and adjacency cache. One block instead of a
// node per key keeps edge building of large meshes fast and its memory small. Nothing throws:
// growth that fails is reported and leaves the set as it was.

#include "foundation/dyn_array.h"

#include <cstdint>

class MeshEdgeKeySet {
public:
    // The key of the ordered pair (a, b).
    static uint64_t OrderedKey(int32_t a, int32_t b)
    {
        return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
    }
    // The key of the pair {a, b} in either order.
    static uint64_t UnorderedKey(int32_t a, int32_t b) { return a < b ? OrderedKey(a, b) : OrderedKey(b, a); }

    // Room for expected keys without growth. False when memory runs out.
    bool Reserve(int64_t expected);
    // Adds key unless present; inserted tells which. False when the table cannot grow.
    bool Insert(uint64_t key, bool& inserted);
    bool Contains(uint64_t key) const;
    int64_t GetCount() const { return count_; }
    void Free();

private:
    static constexpr uint64_t kEmpty = UINT64_MAX;
    bool Rehash(int64_t slotCount);
    int64_t SlotOf(uint64_t key) const;

    FbxDynArray<uint64_t> slots_;
    int64_t count_ = 0;
    bool hasEmptyKey_ = false; // the key equal to the empty marker is held apart
};

// MeshEdgeKeyMap: 64-bit keys to non-negative 32-bit values in one open-addressing table sized
// once for the number of keys it will hold, so a look-up per polygon side stays O(1).
class MeshEdgeKeyMap {
public:
    // Room for expected keys; drops what the map held. False when memory runs out.
    bool Reserve(int64_t expected);
    // Adds key → value unless the key is there; inserted tells which. False when full.
    bool Insert(uint64_t key, int32_t value, bool& inserted);
    // The key's value, or -1.
    int32_t Find(uint64_t key) const;

private:
    static constexpr uint64_t kEmpty = UINT64_MAX;
    struct Slot {
        uint64_t key;
        int32_t value;
    };
    int64_t SlotOf(uint64_t key) const;

    FbxDynArray<Slot> slots_;
    int64_t count_ = 0;
    int32_t emptyKeyValue_ = -1; // the key equal to the empty marker is held apart
};
