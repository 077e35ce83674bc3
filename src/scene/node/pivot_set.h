#pragma once
// FbxPivotSet: one set of pivot values of a node (offsets, pivots, pre- and post-rotation,
// geometric transform, rotation order and a few switches). A node has two: set 0 mirrors the
// node's properties, set 1 is the target of a pivot conversion. A vector that was never stored
// reads as its slot default, so a set made only of defaults costs nothing to keep.
//
// FbxPivotData is the node's side: the two sets (absent until needed), their recorded states
// and "still only defaults" flags.

#include "foundation/vector.h"

#include <cstdint>

class FbxPivotSet {
public:
    enum Slot : int32_t {
        kRotationOffset = 0,
        kRotationPivot,
        kPreRotation,
        kPostRotation,
        kScalingOffset,
        kScalingPivot,
        kGeometricTranslation,
        kGeometricRotation,
        kGeometricScaling,
        kSlotCount
    };
    // Pivot states.
    static constexpr int32_t kActive = 0;
    static constexpr int32_t kInactive = 1;

    FbxPivotSet() { Reset(); }
    FbxPivotSet(const FbxPivotSet&) = delete;
    FbxPivotSet& operator=(const FbxPivotSet&) = delete;

    // (0, 0, 0, 1) for every slot but geometric scaling, (1, 1, 1, 1) for that one.
    static const FbxVec4& SlotDefault(int32_t slot);

    // The stored vector or the slot's default; a slot outside 0..8 reads (0, 0, 0, 1).
    const FbxVec4& Get(int32_t slot) const;
    bool Has(int32_t slot) const { return slot >= 0 && slot < kSlotCount && (present_ & (1u << slot)) != 0; }
    // All four components; an invalid slot is ignored.
    void Store(int32_t slot, const FbxVec4& v);

    // Every vector back to absent, order 0, flag off, interpolation 0, state inactive.
    void Reset();

    int32_t rotationOrder = 0;
    bool rotationSpaceForLimitOnly = false;
    int32_t quaternionInterpolation = 0;
    int32_t state = kInactive;

private:
    uint32_t present_ = 0;
    FbxVec4 vectors_[kSlotCount];
};

// The set that stands in for a node's missing set when it is read. Process-wide, one thread.
FbxPivotSet& FbxSharedDefaultPivotSet();

struct FbxPivotData {
    FbxPivotData() = default;
    FbxPivotData(const FbxPivotData&) = delete;
    FbxPivotData& operator=(const FbxPivotData&) = delete;
    ~FbxPivotData();

    static bool IsValidSet(int32_t set) { return set == 0 || set == 1; }
    // The existing set, or a new one (state from the node); null when it cannot be allocated
    // or the index is not 0 or 1.
    FbxPivotSet* Ensure(int32_t set);

    FbxPivotSet* sets[2] = {nullptr, nullptr};
    int32_t states[2] = {FbxPivotSet::kInactive, FbxPivotSet::kInactive};
    bool defaults[2] = {true, true};
};
