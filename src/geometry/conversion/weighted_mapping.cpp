/*
 * Keeps a two-way table of weighted relations, so that a relation can be read from either of its
 * ends. Reset fixes how many elements each side has, Add finds or makes a list on both sides and
 * appends to each, and the other methods read or rewrite those lists. An element's list is in an
 * array slot or in a map entry, never both, and ListFor decides which. The table owns the lists
 * until FreeSide deletes them.
 */
#include "geometry/conversion/weighted_mapping.h"

#include "foundation/memory.h"

#include <algorithm>
#include <cmath>

namespace {

// The low array covers at least this many elements and grows to four per list held beyond it,
// so its size stays in step with what was added.
constexpr int64_t kLowFloor = 4096;
constexpr int64_t kLowPerList = 4;

} // namespace

// Relies on every map key being at or above the array's count, so array first and map second gives
// ascending order. f must not add lists to the side being walked, since ListFor may resize the
// array or move map entries.
template <class F>
void FbxWeightedMapping::ForEachList(int32_t side, F&& f) const
{
    const Side& s = sides_[side];
    for (int32_t e = 0; e < s.low.GetCount(); ++e)
        if (s.low[e])
            f(e, s.low[e]);
    for (const auto& [element, list] : s.high)
        f(element, list);
}

void FbxWeightedMapping::FreeSide(int32_t side)
{
    if (side < 0 || side > 1)
        return;
    Side& s = sides_[side];
    ForEachList(side, [](int32_t, List* list) { FbxDelete(list); });
    s.low.ArrayFree();
    s.high.clear();
    s.count = 0;
    s.lists = 0;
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
    sides_[0].count = n;
    sides_[1].count = m;
    return true;
}

FbxWeightedMapping::List* FbxWeightedMapping::ListOf(int32_t side, int32_t element) const
{
    if (side < 0 || side > 1 || element < 0 || element >= sides_[side].count)
        return nullptr;
    const Side& s = sides_[side];
    if (element < s.low.GetCount())
        return s.low[element];
    if (s.high.empty())
        return nullptr;
    auto found = s.high.find(element);
    return found == s.high.end() ? nullptr : found->second;
}

FbxWeightedMapping::List* FbxWeightedMapping::ListFor(int32_t side, int32_t element)
{
    if (List* list = ListOf(side, element))
        return list;
    // ListOf gives null both for a missing list and for an index outside the side, so the range is
    // tested again before a list is made.
    if (side < 0 || side > 1 || element < 0 || element >= sides_[side].count)
        return nullptr;
    Side& s = sides_[side];
    List* list = FbxNew<List>();
    if (!list)
        return nullptr;
    // With no lists held the reach is 4096 + 4 * 1 = 4100, so element 5000 goes to the map. With
    // 226 held it is 4096 + 4 * 227 = 5004, and the array may grow to take it.
    const int64_t reach = kLowFloor + kLowPerList * (static_cast<int64_t>(s.lists) + 1);
    if (element >= s.low.GetCount() && element < reach) {
        // Grown geometrically within the reach; lists of the map it now covers move in.
        const int64_t grown = std::max<int64_t>(element + 1, std::min<int64_t>(reach, 2 * int64_t(s.low.GetCount())));
        // From an empty array, element 10 gives size 11 and then element 11 gives 22, unless the
        // side's count is smaller.
        const int32_t size = static_cast<int32_t>(std::min<int64_t>(grown, s.count));
        const int32_t old = s.low.GetCount();
        if (!s.low.Resize(size)) {
            FbxDelete(list);
            return nullptr;
        }
        for (int32_t e = old; e < size; ++e)
            s.low[e] = nullptr;
        // Keys below the new size must leave the map, as ListOf looks for them in the array alone.
        // The map is sorted, so the loop can stop at the first key that stays.
        while (!s.high.empty() && s.high.begin()->first < size) {
            s.low[s.high.begin()->first] = s.high.begin()->second;
            s.high.erase(s.high.begin());
        }
    }
    if (element < s.low.GetCount()) {
        s.low[element] = list;
    } else {
        try {
            s.high.emplace(element, list);
        } catch (...) {
            FbxDelete(list);
            return nullptr;
        }
    }
    ++s.lists;
    return list;
}

int32_t FbxWeightedMapping::Add(int32_t i, int32_t j, double w)
{
    if (i < 0 || i >= sides_[0].count || j < 0 || j >= sides_[1].count)
        return -1;
    // A list made here stays, empty, when a later step fails; the readers treat it like a missing
    // one.
    List* source = ListFor(0, i);
    List* destination = source ? ListFor(1, j) : nullptr;
    if (!source || !destination)
        return -1;
    if (source->Add(WeightedRelation{j, w}) < 0)
        return -1;
    int32_t position = destination->Add(WeightedRelation{i, w});
    if (position < 0)
        source->RemoveAt(source->GetCount() - 1); // keep the two sides mirrored
    return position;
}

int32_t FbxWeightedMapping::NextRelatedElement(int32_t side, int32_t after) const
{
    if (side < 0 || side > 1)
        return -1;
    const Side& s = sides_[side];
    // Counted in 64 bits so that the largest int32_t as `after` does not overflow when 1 is added.
    // Values below -1 start at element 0.
    for (int64_t e = std::max<int64_t>(after, -1) + 1; e < s.low.GetCount(); ++e)
        if (s.low[int32_t(e)] && s.low[int32_t(e)]->GetCount() > 0)
            return int32_t(e);
    // Every element of the map lies beyond the low array.
    for (auto it = s.high.upper_bound(after); it != s.high.end(); ++it)
        if (it->second->GetCount() > 0)
            return it->first;
    return -1;
}

int32_t FbxWeightedMapping::GetElementCount(int32_t side) const
{
    return side == 0 || side == 1 ? sides_[side].count : 0;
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
    ForEachList(side, [&](int32_t e, List* list) {
        // The sum is taken before the loop overwrites any weight. Weights -1 and 3 sum to 2 and
        // become -0.5 and 1.5; with absolute the sum is 4 and they become 0.25 and 0.75.
        const double sum = GetWeightSum(side, e, absolute);
        for (WeightedRelation& r : *list) {
            double f = sum != 0.0 ? r.weight / sum : 0.0;
            if (absolute)
                f = std::fabs(f);
            r.weight = f;
            if (WeightedRelation* mirror = GetRelation(otherSide, r.index, FindRelation(otherSide, r.index, e)))
                mirror->weight = f;
        }
    });
}

bool FbxWeightedMapping::CopyRelations(const FbxWeightedMapping& other)
{
    if (&other == this)
        return true;
    // Both sides are checked before anything is changed, so a mapping that is too small keeps its
    // relations.
    for (int32_t side = 0; side < 2; ++side) {
        if (sides_[side].count < other.sides_[side].count)
            return false;
    }
    for (int32_t side = 0; side < 2; ++side) {
        // Elements of other's range take other's lists, empty ones included.
        const int32_t range = other.sides_[side].count;
        ForEachList(side, [&](int32_t e, List* list) {
            if (e < range)
                list->Clear();
        });
        bool ok = true;
        other.ForEachList(side, [&](int32_t e, const List* from) {
            List* to = ok ? ListFor(side, e) : nullptr;
            ok = to && to->CopyFrom(*from);
        });
        if (!ok)
            return false;
    }
    return true;
}
