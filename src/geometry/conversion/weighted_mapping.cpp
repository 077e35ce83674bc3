#include "geometry/conversion/weighted_mapping.h"

#include <new>

void FbxWeightedMapping::FreeSide(int32_t side)
{
    if (side < 0 || side > 1)
        return;
    for (List* list : sides_[side])
        FbxDelete(list);
    sides_[side].ArrayFree();
}

void FbxWeightedMapping::Clear()
{
    FreeSide(0);
    FreeSide(1);
}

bool FbxWeightedMapping::Reset(int32_t n, int32_t m)
{
    Clear();
    if (n < 0 || m < 0)
        return false;
    const int32_t counts[2] = {n, m};
    for (int32_t side = 0; side < 2; ++side) {
        if (!sides_[side].Resize(counts[side])) {
            Clear();
            return false;
        }
        for (List*& list : sides_[side]) {
            list = FbxNew<List>();
            if (!list) {
                Clear();
                return false;
            }
        }
    }
    return true;
}

FbxWeightedMapping::List* FbxWeightedMapping::ListOf(int32_t side, int32_t element) const
{
    if (side < 0 || side > 1 || element < 0 || element >= sides_[side].GetCount())
        return nullptr;
    return sides_[side][element];
}

int32_t FbxWeightedMapping::Add(int32_t i, int32_t j, double w)
{
    List* source = ListOf(0, i);
    List* destination = ListOf(1, j);
    if (!source || !destination)
        return -1;
    if (source->Add(WeightedRelation{j, w}) < 0)
        return -1;
    int32_t position = destination->Add(WeightedRelation{i, w});
    if (position < 0)
        source->RemoveAt(source->GetCount() - 1); // keep the two sides mirrored
    return position;
}

int32_t FbxWeightedMapping::GetElementCount(int32_t side) const
{
    return side == 0 || side == 1 ? sides_[side].GetCount() : 0;
}

int32_t FbxWeightedMapping::GetRelationCount(int32_t side, int32_t element) const
{
    List* list = ListOf(side, element);
    return list ? list->GetCount() : 0;
}

WeightedRelation* FbxWeightedMapping::GetRelation(int32_t side, int32_t element, int32_t k) const
{
    List* list = ListOf(side, element);
    if (!list || k < 0 || k >= list->GetCount())
        return nullptr;
    return &(*list)[k];
}

bool FbxWeightedMapping::CopyRelations(const FbxWeightedMapping& other)
{
    if (&other == this)
        return true;
    for (int32_t side = 0; side < 2; ++side) {
        if (sides_[side].GetCount() < other.sides_[side].GetCount())
            return false;
        for (int32_t e = 0; e < other.sides_[side].GetCount(); ++e)
            if (!sides_[side][e]->CopyFrom(*other.sides_[side][e]))
                return false;
    }
    return true;
}
