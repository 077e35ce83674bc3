/*
 * Implements two open-addressing hash tables over 64-bit keys with linear probing: a set that
 * grows by rehashing and a map whose size Reserve fixes before keys go in. Both use a power-of-two
 * slot count and stay at most half full, so a probe ends at either the key or an empty slot. The
 * all-ones key marks an empty slot and is therefore held in a separate member instead of the
 * table.
 */
#include "scene/geometry/mesh_edge_keys.h"

#include <cstring>

namespace {

// Largest table: 2^30 slots (8 GiB), well past any mesh whose counts fit in 32 bits.
constexpr int64_t kMaxSlots = int64_t(1) << 30;

// Slots are picked from the low bits, so the shifts fold the upper half of the key, which holds
// one index of the pair, into them. Without this, pairs that differ only in that index would all
// start at the same slot.
uint64_t Mix(uint64_t key)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return key;
}

} // namespace

int64_t MeshEdgeKeySet::SlotOf(uint64_t key) const
{
    // Needs a non-empty table: with zero slots the mask would wrap to all ones.
    const uint64_t mask = uint64_t(slots_.GetCount()) - 1;
    uint64_t i = Mix(key) & mask;
    while (slots_[int(i)] != kEmpty && slots_[int(i)] != key)
        i = (i + 1) & mask;
    return int64_t(i);
}

bool MeshEdgeKeySet::Rehash(int64_t slotCount)
{
    if (slotCount > kMaxSlots)
        return false;
    FbxDynArray<uint64_t> fresh;
    if (!fresh.Resize(int(slotCount)))
        return false;
    // Bytes of 0xFF make each slot equal to kEmpty.
    std::memset(fresh.GetData(), 0xFF, size_t(slotCount) * sizeof(uint64_t));
    // After the swap fresh holds the old keys, which are placed again; count_ does not change.
    fresh.Swap(slots_);
    for (uint64_t key : fresh)
        if (key != kEmpty)
            slots_[int(SlotOf(key))] = key;
    return true;
}

bool MeshEdgeKeySet::Reserve(int64_t expected)
{
    // Nine keys need 18 slots, so want goes from 16 to 32. Above 2^29 keys it ends at 2^31, which
    // Rehash refuses.
    int64_t want = 16;
    while (want < 2 * expected && want <= kMaxSlots)
        want *= 2;
    if (want <= slots_.GetCount())
        return true;
    return Rehash(want);
}

bool MeshEdgeKeySet::Insert(uint64_t key, bool& inserted)
{
    inserted = false;
    if (key == kEmpty) {
        inserted = !hasEmptyKey_;
        if (inserted) {
            hasEmptyKey_ = true;
            ++count_;
        }
        return true;
    }
    // Kept at most half full so that probes stay short.
    if (2 * (count_ + 1) > slots_.GetCount() && !Reserve(count_ + 1))
        return false;
    int64_t slot = SlotOf(key);
    if (slots_[int(slot)] == key)
        return true;
    slots_[int(slot)] = key;
    ++count_;
    inserted = true;
    return true;
}

bool MeshEdgeKeySet::Contains(uint64_t key) const
{
    if (key == kEmpty)
        return hasEmptyKey_;
    if (slots_.IsEmpty())
        return false;
    return slots_[int(SlotOf(key))] == key;
}

void MeshEdgeKeySet::Free()
{
    slots_.ArrayFree();
    count_ = 0;
    hasEmptyKey_ = false;
}

int64_t MeshEdgeKeyMap::SlotOf(uint64_t key) const
{
    const uint64_t mask = uint64_t(slots_.GetCount()) - 1;
    uint64_t i = Mix(key) & mask;
    while (slots_[int(i)].key != kEmpty && slots_[int(i)].key != key)
        i = (i + 1) & mask;
    return int64_t(i);
}

bool MeshEdgeKeyMap::Reserve(int64_t expected)
{
    int64_t want = 16;
    while (want < 2 * expected && want <= kMaxSlots)
        want *= 2;
    if (want > kMaxSlots || !slots_.ResizeUnfilled(int(want)))
        return false;
    for (Slot& slot : slots_)
        slot = Slot{kEmpty, -1};
    count_ = 0;
    emptyKeyValue_ = -1;
    return true;
}

bool MeshEdgeKeyMap::Insert(uint64_t key, int32_t value, bool& inserted)
{
    inserted = false;
    if (key == kEmpty) {
        // Stored values are non-negative, so -1 can mean that the key is absent.
        inserted = emptyKeyValue_ < 0;
        if (inserted)
            emptyKeyValue_ = value;
        return true;
    }
    // Kept at most half full so that probes stay short; the table never grows.
    if (slots_.IsEmpty() || 2 * (count_ + 1) > slots_.GetCount())
        return false;
    Slot& slot = slots_[int(SlotOf(key))];
    if (slot.key == key)
        return true;
    slot = Slot{key, value};
    ++count_;
    inserted = true;
    return true;
}

int32_t MeshEdgeKeyMap::Find(uint64_t key) const
{
    if (key == kEmpty)
        return emptyKeyValue_;
    if (slots_.IsEmpty())
        return -1;
    const Slot& slot = slots_[int(SlotOf(key))];
    return slot.key == key ? slot.value : -1;
}
