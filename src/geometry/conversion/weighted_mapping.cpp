#include "geometry/conversion/weighted_mapping.h"

#include "foundation/memory.h"

#include <cmath>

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

int32_t FbxWeightedMapping::FindRelation(int32_t side, int32_t element, int32_t other) const
{
    List* list = ListOf(side, element);
    for (int32_t k = 0; list && k < list->GetCount(); ++k)
        if ((*list)[k].index == other)
            return k;
    return -1;
}

double FbxWeightedMapping::GetWeightSum(int32_t side, int32_t element, bool absolute) const
{
    double sum = 0.0;
    if (List* list = ListOf(side, element))
        for (const WeightedRelation& r : *list)
            sum += absolute ? std::fabs(r.weight) : r.weight;
    return sum;
}

void FbxWeightedMapping::Normalize(int32_t side, bool absolute)
{
    if (side < 0 || side > 1)
        return;
    const int32_t otherSide = 1 - side;
    for (int32_t e = 0; e < sides_[side].GetCount(); ++e) {
        const double sum = GetWeightSum(side, e, absolute);
        for (WeightedRelation& r : *sides_[side][e]) {
            double f = sum != 0.0 ? r.weight / sum : 0.0;
            if (absolute)
                f = std::fabs(f);
            r.weight = f;
            if (WeightedRelation* mirror = GetRelation(otherSide, r.index, FindRelation(otherSide, r.index, e)))
                mirror->weight = f;
        }
    }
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
