/*
 * Stores pivot vectors with a presence bit per slot and answers reads of an absent slot with a
 * constant default. FbxPivotData builds a set on first demand and owns it until its destructor.
 * The shared set is one static object, so a change made through it shows to all its readers.
 */
#include "scene/node/pivot_set.h"

#include "foundation/memory.h"

#include <new>

namespace {

constexpr FbxVec4 kZeroPoint(0.0, 0.0, 0.0, 1.0);
constexpr FbxVec4 kUnitScaling(1.0, 1.0, 1.0, 1.0);

} // namespace

const FbxVec4& FbxPivotSet::SlotDefault(int32_t slot)
{
    return slot == kGeometricScaling ? kUnitScaling : kZeroPoint;
}

const FbxVec4& FbxPivotSet::Get(int32_t slot) const
{
    if (!Has(slot))
        return SlotDefault(slot);
    return vectors_[slot];
}

void FbxPivotSet::Store(int32_t slot, const FbxVec4& v)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    vectors_[slot] = v;
    present_ |= 1u << slot;
}

void FbxPivotSet::Reset()
{
    // The old vectors stay in memory, but Get checks these bits before reading them.
    present_ = 0;
    rotationOrder = 0;
    rotationSpaceForLimitOnly = false;
    quaternionInterpolation = 0;
    state = kInactive;
}

FbxPivotSet& FbxSharedDefaultPivotSet()
{
    static FbxPivotSet shared;
    return shared;
}

FbxPivotData::~FbxPivotData()
{
    for (FbxPivotSet*& set : sets) {
        if (set) {
            set->~FbxPivotSet();
            FbxMemFree(set);
            set = nullptr;
        }
    }
}

FbxPivotSet* FbxPivotData::Ensure(int32_t set)
{
    if (!IsValidSet(set))
        return nullptr;
    if (!sets[set]) {
        void* block = FbxMemAlloc(sizeof(FbxPivotSet));
        if (!block)
            return nullptr;
        sets[set] = new (block) FbxPivotSet();
        // The constructor leaves the state inactive, so the recorded one is applied afterwards.
        sets[set]->state = states[set];
    }
    return sets[set];
}
