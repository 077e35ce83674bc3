#pragma once
// FbxWeightedMapping: a many-to-many relation with weights between the elements of a source
// set (side 0) and of a destination set (side 1), kept in both directions. Each element has
// its own list of (index, weight) relations; every relation of source i to destination j has
// its mirror (i, w) in j's list.
//
// The geometry converter fills it; here it holds what the weighted-map object and the readers
// need: sizing, adding, reading and copying relations.

#include "foundation/dyn_array.h"

#include <cstdint>

struct WeightedRelation {
    int32_t index;
    double weight;
};

class FbxWeightedMapping {
public:
    FBX_HANDLER_ALLOCATED
    FbxWeightedMapping() = default;
    FbxWeightedMapping(const FbxWeightedMapping&) = delete;
    FbxWeightedMapping& operator=(const FbxWeightedMapping&) = delete;
    ~FbxWeightedMapping() { Destroy(); }

    // Both sides emptied, then n source and m destination elements without relations.
    bool Init(int32_t n, int32_t m) { return Reset(n, m); }
    bool Reset(int32_t n, int32_t m);
    void Destroy() { Clear(); }
    void Clear();
    void FreeSide(int32_t side);

    // Appends (j, w) to source i and (i, w) to destination j; the position of the second, or -1
    // for an element outside the sides or a list that cannot grow.
    int32_t Add(int32_t i, int32_t j, double w);
    int32_t GetElementCount(int32_t side) const;
    int32_t GetRelationCount(int32_t side, int32_t element) const;
    // Null outside the element's relations.
    WeightedRelation* GetRelation(int32_t side, int32_t element, int32_t k) const;
    // Takes copies of other's relations, element by element; false when this mapping has fewer
    // elements on a side than other, or on allocation failure.
    bool CopyRelations(const FbxWeightedMapping& other);

private:
    using List = FbxDynArray<WeightedRelation>;
    List* ListOf(int32_t side, int32_t element) const;

    FbxDynArray<List*> sides_[2];
};
