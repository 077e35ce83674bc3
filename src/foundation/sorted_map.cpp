/*
 * Implements two maps, each an array of key and value pairs searched by halving: one ordered by
 * pointer address, the other by name, with its own copies of the names. Insert finds the place and
 * shifts later pairs up, so order is normally kept as pairs arrive. Changes that may upset it set
 * dirty_, and Find and GetAt call Sort before relying on it; the NoSort lookups skip that step.
 * Equal keys are allowed, and values are not freed here.
 */
#include "foundation/sorted_map.h"

#include "foundation/memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Grows a pair array by one block; false (storage untouched) when it cannot.
template <class Pair>
bool GrowPairs(Pair*& pairs, int32_t& blocks, int32_t blockSize)
{
    // Room grows one block at a time: 2 blocks of 8 become 24 pairs. Refusing more than INT32_MAX
    // also keeps the product blocks_ * blockSize_ in Grow within int.
    int64_t capacity = (static_cast<int64_t>(blocks) + 1) * blockSize;
    if (capacity > INT32_MAX)
        return false;
    void* p = FbxMemRealloc(pairs, static_cast<size_t>(capacity) * sizeof(Pair));
    if (!p)
        return false;
    pairs = static_cast<Pair*>(p);
    ++blocks;
    return true;
}

// Lower bound of the insert: the first pair not before the key; an equal key stops the search,
// so the new pair goes in front of that equal one.
template <class Pair, class Cmp>
int InsertPosition(const Pair* pairs, int count, Cmp cmp)
{
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = cmp(pairs[mid]);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // With keys 20, 20, 20 the first probe, index 1, is the answer, so the new pair lands
            // among its equals, not necessarily before all of them.
            hi = mid - 1;
            if (c == 0)
                lo = mid;
        }
    }
    return lo;
}

// Index of a pair equal to the key (the first of equals in sorted pairs), or -1.
template <class Pair, class Cmp>
int Search(const Pair* pairs, int count, Cmp cmp)
{
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        // An equal pair still moves hi down, which leads to the first of equals: 10, 20, 20, 30
        // searched for 20 ends at index 1.
        if (cmp(pairs[mid]) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < count && cmp(pairs[lo]) == 0) ? lo : -1;
}

int ComparePtr(const void* a, const void* b)
{
    // Compared as integers, because < on pointers to unrelated objects has no specified result.
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

const char* NonNull(const char* s) { return s ? s : ""; }

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

} // namespace

int CompareNamesNoCase(const char* a, const char* b)
{
    // Neither name may be null. Bytes compare unsigned after A to Z are folded to a to z, so '_'
    // sorts before the letters and bytes above 127 after them; a name that is a prefix of the
    // other comes first.
    auto p = reinterpret_cast<const unsigned char*>(a);
    auto q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        unsigned char x = FoldAscii(*p);
        unsigned char y = FoldAscii(*q);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

int CompareNamesCase(const char* a, const char* b)
{
    int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// FbxSortedPtrMap

FbxSortedPtrMap::FbxSortedPtrMap(int blockSize) : blockSize_(blockSize < 2 ? 1 : blockSize) {}

FbxSortedPtrMap::FbxSortedPtrMap(const FbxSortedPtrMap& other) : blockSize_(other.blockSize_ < 1 ? 1 : other.blockSize_)
{
    Assign(other);
}

FbxSortedPtrMap& FbxSortedPtrMap::Assign(const FbxSortedPtrMap& other)
{
    if (&other == this)
        return *this;
    // Clearing first means that a failed allocation below leaves this map empty, with its own
    // block size.
    Clear();
    // The whole capacity is allocated, spare room included, because blocks_ is taken over and Grow
    // relies on it to describe the storage.
    int64_t capacity = static_cast<int64_t>(other.blocks_) * other.blockSize_;
    if (capacity > 0) {
        pairs_ = static_cast<Pair*>(FbxMemAlloc(static_cast<size_t>(capacity) * sizeof(Pair)));
        if (!pairs_)
            return *this;
        if (other.count_ > 0)
            std::memcpy(pairs_, other.pairs_, static_cast<size_t>(other.count_) * sizeof(Pair));
    }
    count_ = other.count_;
    blocks_ = other.blocks_;
    blockSize_ = other.blockSize_ < 1 ? 1 : other.blockSize_;
    dirty_ = other.dirty_;
    return *this;
}

void FbxSortedPtrMap::Clear()
{
    FbxMemFree(pairs_);
    pairs_ = nullptr;
    count_ = 0;
    blocks_ = 0;
    dirty_ = 0;
}

bool FbxSortedPtrMap::Grow()
{
    if (count_ < blocks_ * blockSize_)
        return true;
    return GrowPairs(pairs_, blocks_, blockSize_);
}

bool FbxSortedPtrMap::Insert(const void* key, void* value)
{
    if (!Grow())
        return false;
    int pos = InsertPosition(pairs_, count_, [key](const Pair& p) { return ComparePtr(p.key, key); });
    if (pos == count_) {
        // An append is the one insert that marks the pairs for sorting (never the first pair).
        if (count_ > 0)
            dirty_ = 1;
    } else {
        std::memmove(pairs_ + pos + 1, pairs_ + pos, static_cast<size_t>(count_ - pos) * sizeof(Pair));
    }
    pairs_[pos] = {key, value};
    ++count_;
    return true;
}

void FbxSortedPtrMap::Sort()
{
    if (!dirty_)
        return;
    auto less = [](const Pair& a, const Pair& b) { return ComparePtr(a.key, b.key) < 0; };
    // The pairs are usually in order already (appends mark the map dirty): check before sorting.
    if (!std::is_sorted(pairs_, pairs_ + count_, less))
        std::sort(pairs_, pairs_ + count_, less);
    dirty_ = 0;
}

void* FbxSortedPtrMap::Find(const void* key, int* index)
{
    // A missing key and a key stored with a null value both return null; the index, -1 when
    // missing, tells them apart, and SetValue and Remove depend on that.
    Sort();
    int i = Search(pairs_, count_, [key](const Pair& p) { return ComparePtr(p.key, key); });
    if (index)
        *index = i;
    return i < 0 ? nullptr : pairs_[i].value;
}

FbxSortedPtrMap::Pair* FbxSortedPtrMap::FindNoSort(const void* key)
{
    // Relies on the pairs being in order already. The result points into the array, so a later
    // insert, removal or sort can move what it refers to.
    int i = Search(pairs_, count_, [key](const Pair& p) { return ComparePtr(p.key, key); });
    return i < 0 ? nullptr : pairs_ + i;
}

void* FbxSortedPtrMap::GetAt(int index, const void** key)
{
    Sort();
    if (index < 0 || index >= count_)
        return nullptr;
    if (key)
        *key = pairs_[index].key;
    return pairs_[index].value;
}

bool FbxSortedPtrMap::SetValue(const void* key, void* value)
{
    int i = -1;
    Find(key, &i);
    if (i < 0)
        return false;
    pairs_[i].value = value;
    return true;
}

bool FbxSortedPtrMap::Remove(const void* key)
{
    int i = -1;
    Find(key, &i);
    return i >= 0 && RemoveAt(i);
}

bool FbxSortedPtrMap::RemoveAt(int index)
{
    if (index < 0 || index >= count_)
        return false;
    // Closing the gap keeps the order, so dirty_ needs no change. The index applies to the array
    // as it stands; Remove gets it from Find, which has sorted.
    std::memmove(pairs_ + index, pairs_ + index + 1, static_cast<size_t>(count_ - index - 1) * sizeof(Pair));
    --count_;
    return true;
}

bool FbxSortedPtrMap::RemoveValue(void* value)
{
    bool any = false;
    for (int i = 0; i < count_;) {
        Sort();
        if (pairs_[i].value == value) {
            // The next pair slides into slot i, so i stays: with values P, P, Q both P go before i
            // moves on.
            RemoveAt(i);
            any = true;
        } else {
            ++i;
        }
    }
    return any;
}

void FbxSortedPtrMap::SwapKeysAndValues()
{
    for (int i = 0; i < count_; ++i) {
        const void* k = pairs_[i].key;
        pairs_[i].key = pairs_[i].value;
        pairs_[i].value = const_cast<void*>(k);
    }
    // The former values follow no address order, so a sort is forced. Repeated values become equal
    // keys, whose order among themselves std::sort leaves open.
    dirty_ = 1;
    Sort();
}

// ---------------------------------------------------------------------------------------------
// FbxSortedNameMap

FbxSortedNameMap::FbxSortedNameMap(int blockSize) : blockSize_(blockSize < 1 ? 1 : blockSize) {}

void FbxSortedNameMap::Clear()
{
    // The names are copies made by Insert, so they must be freed while the array still holds their
    // pointers.
    for (int i = 0; i < count_; ++i)
        FbxMemFree(pairs_[i].name);
    FbxMemFree(pairs_);
    pairs_ = nullptr;
    count_ = 0;
    blocks_ = 0;
    dirty_ = 0;
}

bool FbxSortedNameMap::Grow()
{
    if (count_ < blocks_ * blockSize_)
        return true;
    return GrowPairs(pairs_, blocks_, blockSize_);
}

void FbxSortedNameMap::SetCaseSensitive(bool caseSensitive)
{
    uint8_t flag = caseSensitive ? 1 : 0;
    // The order depends on the mode: "B" precedes "a" by byte value but follows it when folded.
    // Fewer than two names are in order either way.
    if (flag != caseSensitive_ && count_ > 1)
        dirty_ = 1;
    caseSensitive_ = flag;
}

bool FbxSortedNameMap::Insert(const char* name, void* value)
{
    name = NonNull(name);
    // Room is made before the name is copied, so a failed Grow leaves no copy to free, and a
    // failed copy leaves at most a spare block.
    if (!Grow())
        return false;
    char* copy = FbxStrDup(name);
    if (!copy)
        return false;
    int pos = InsertPosition(pairs_, count_, [&](const Pair& p) { return Compare(p.name, name); });
    // An equal name already present is neither replaced nor refused; the new pair goes in beside
    // it.
    std::memmove(pairs_ + pos + 1, pairs_ + pos, static_cast<size_t>(count_ - pos) * sizeof(Pair));
    pairs_[pos] = {copy, value};
    ++count_;
    return true;
}

void FbxSortedNameMap::Sort()
{
    if (!dirty_)
        return;
    auto less = [this](const Pair& a, const Pair& b) { return Compare(a.name, b.name) < 0; };
    if (!std::is_sorted(pairs_, pairs_ + count_, less))
        std::sort(pairs_, pairs_ + count_, less);
    dirty_ = 0;
}

int FbxSortedNameMap::BinarySearch(const char* name) const
{
    return Search(pairs_, count_, [&](const Pair& p) { return Compare(p.name, name); });
}

void* FbxSortedNameMap::Find(const char* name, int* index)
{
    Sort();
    int i = BinarySearch(NonNull(name));
    if (index)
        *index = i;
    return i < 0 ? nullptr : pairs_[i].value;
}

FbxSortedNameMap::Pair* FbxSortedNameMap::FindNoSort(const char* name)
{
    int i = BinarySearch(NonNull(name));
    return i < 0 ? nullptr : pairs_ + i;
}

void* FbxSortedNameMap::GetAt(int index, const char** name)
{
    Sort();
    if (index < 0 || index >= count_)
        return nullptr;
    // Hands out the map's own copy, which lasts until its pair is removed or the map is cleared.
    if (name)
        *name = pairs_[index].name;
    return pairs_[index].value;
}

void** FbxSortedNameMap::ValueRefAt(int index)
{
    Sort();
    if (index < 0 || index >= count_)
        return nullptr;
    // The address lies inside the pair array: an insert may reallocate or shift it, and a removal
    // may put another pair's value there.
    return &pairs_[index].value;
}

bool FbxSortedNameMap::Remove(const char* name)
{
    int i = -1;
    Find(name, &i);
    if (i < 0)
        return false;
    RemoveIndex(i);
    return true;
}

bool FbxSortedNameMap::RemoveAt(int index)
{
    // Sorting first makes the index mean the same pair as in GetAt.
    Sort();
    if (index < 0 || index >= count_)
        return false;
    RemoveIndex(index);
    return true;
}

void FbxSortedNameMap::RemoveIndex(int index)
{
    // The name is freed before the shift overwrites its pointer. The index is not tested here, so
    // callers must have checked it.
    FbxMemFree(pairs_[index].name);
    std::memmove(pairs_ + index, pairs_ + index + 1, static_cast<size_t>(count_ - index - 1) * sizeof(Pair));
    --count_;
}
