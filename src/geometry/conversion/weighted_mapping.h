#pragma once
// FbxWeightedMapping: a many-to-many relation with weights between the elements of a source
// set (side 0) and of a destination set (side 1), kept in both directions. Each element has
// its own list of (index, weight) relations; every relation of source i to destination j has
// its mirror (i, w) in j's list.
//
// The geometry converter records which source elements each result element comes from; the
// weighted-map object, the deformer transfer and the readers use the same table. Side and
// element indexes are checked: an index outside the sides answers 0, null or -1.
//
// Storage grows with the relations added, not with the element counts: a file may claim tens of
// millions of elements and map a handful. Lists of low elements sit in an array grown in step
// with the lists held; lists of elements beyond it sit in a sorted map.

#include "foundation/dyn_array.h"
#include "foundation/memory.h"

#include <cstdint>
#include <functional>
#include <map>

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

    // Both sides emptied, then n source and m destination elements without relations. False
    // (both sides empty) for a negative count or when memory runs out.
    bool Init(int32_t n, int32_t m) { return Reset(n, m); }
    bool Reset(int32_t n, int32_t m);
    void Destroy() { Clear(); }
    void Clear();
    void FreeSide(int32_t side);

    // Appends (j, w) to source i and (i, w) to destination j; the position of the second, or -1
    // for an element outside the sides or a list that cannot grow (then neither is added).
    int32_t Add(int32_t i, int32_t j, double w);
    int32_t GetElementCount(int32_t side) const;
    int32_t GetRelationCount(int32_t side, int32_t element) const;
    // Null outside the element's relations. The weight may be changed through it.
    WeightedRelation* GetRelation(int32_t side, int32_t element, int32_t k) const;
    // The first element of the side above `after` that has relations, or -1 when none is left;
    // -1 as `after` starts the walk. Visits only what was added, however many elements the side
    // claims.
    int32_t NextRelatedElement(int32_t side, int32_t after) const;
    // Position of the element's first relation to other, or -1.
    int32_t FindRelation(int32_t side, int32_t element, int32_t other) const;
    // Sum of the element's weights in list order (of their absolute values with absolute).
    double GetWeightSum(int32_t side, int32_t element, bool absolute) const;
    // Every element of the side gets weights summing to 1 (0 when its sum is 0); the mirrors on
    // the other side receive the same weights.
    void Normalize(int32_t side, bool absolute);
    // Takes copies of other's relations, element by element; false when this mapping has fewer
    // elements on a side than other, or on allocation failure.
    bool CopyRelations(const FbxWeightedMapping& other);

private:
    using List = FbxDynArray<WeightedRelation>;
    using SparseLists =
        std::map<int32_t, List*, std::less<int32_t>, FbxHandlerAllocator<std::pair<const int32_t, List*>>>;
    struct Side {
        int32_t count = 0;       // elements of the side
        int32_t lists = 0;       // elements with a list
        FbxDynArray<List*> low;  // elements [0, low count): a list or null
        SparseLists high;        // elements beyond, each with a list
    };
    // The element's list, null when it has none (or is outside the side).
    List* ListOf(int32_t side, int32_t element) const;
    // The same, made empty when missing; null outside the side or when memory runs out.
    List* ListFor(int32_t side, int32_t element);
    // Calls f(element, list) for every list of the side, in element order.
    template <class F>
    void ForEachList(int32_t side, F&& f) const;

    Side sides_[2];
};
