/*
 * Builds predicates that test a property reference and shares them through one process-wide cache.
 * A request looks up its key, either a class record or the operand pointers, and on a miss
 * allocates the predicate, stores it and hands out a filter holding its own reference. Combined
 * predicates call Match on their operands and keep them alive by reference count. The cache
 * appears on the first request, and DestroyCache gives back the references it holds. When memory
 * runs out, a request yields the null filter.
 */
#include "object/object_filter.h"

#include "foundation/memory.h"
#include "foundation/ordered_map.h"
#include "object/connection_point.h"
#include "object/object.h"

#include <initializer_list>
#include <new>

// --- Predicates -------------------------------------------------------------------------------

bool FbxObjectPredicate::Match(const FbxPropertyRefCore&) const { return true; }
// The base answers false even when compared with itself, so callers that want identity must
// compare pointers first, as the combined predicates do.
bool FbxObjectPredicate::Equals(const FbxObjectPredicate&) const { return false; }

// The table test comes before Match, so a point without a property is rejected even by a negated
// predicate, which would otherwise turn an operand's false into true.
bool FbxObjectPredicate::MatchPoint(const FbxConnectionPoint* point) const
{
    FbxPropertyRefCore property = FbxConnectionPointProperty(point);
    return property.table != nullptr && Match(property);
}

bool FbxObjectPredicate::MatchPointOfType(const FbxConnectionPoint* point, int32_t) const { return MatchPoint(point); }

void FbxObjectPredicate::Release()
{
    if (--refCount_ > 0)
        return;
    // The object was constructed in place in an FbxMemAlloc block, so it is destroyed and freed in
    // two steps instead of by delete. The destructor is virtual, so a combined predicate releases
    // its operands here, which can cascade.
    this->~FbxObjectPredicate();
    FbxMemFree(this);
}

FbxAndOrPredicate::FbxAndOrPredicate(FbxObjectPredicate* a, FbxObjectPredicate* b, int32_t mode)
    : a(a), b(b), mode(mode)
{
    a->AddRef();
    b->AddRef();
}

FbxAndOrPredicate::~FbxAndOrPredicate()
{
    a->Release();
    b->Release();
}

bool FbxAndOrPredicate::Match(const FbxPropertyRefCore& property) const
{
    return mode == 0 ? (a->Match(property) && b->Match(property)) : (a->Match(property) || b->Match(property));
}

bool FbxAndOrPredicate::Equals(const FbxObjectPredicate& other) const
{
    if (other.TypeId() != TypeId())
        return false;
    const auto& o = static_cast<const FbxAndOrPredicate&>(other);
    // Operands are compared by position: (a, b) with mode 0 does not equal (b, a) with mode 0
    // unless a and b are themselves equal. The pointer test saves the deep comparison for shared
    // operands.
    return mode == o.mode && (a == o.a || a->Equals(*o.a)) && (b == o.b || b->Equals(*o.b));
}

FbxNotPredicate::FbxNotPredicate(FbxObjectPredicate* a) : a(a) { a->AddRef(); }
FbxNotPredicate::~FbxNotPredicate() { a->Release(); }
bool FbxNotPredicate::Match(const FbxPropertyRefCore& property) const { return !a->Match(property); }
bool FbxNotPredicate::Equals(const FbxObjectPredicate& other) const
{
    return other.TypeId() == TypeId() && (a == static_cast<const FbxNotPredicate&>(other).a ||
                                          a->Equals(*static_cast<const FbxNotPredicate&>(other).a));
}

bool FbxClassPredicate::Match(const FbxPropertyRefCore& property) const
{
    // Only a root property (id 0) stands for its object; other properties of the same object do
    // not match.
    if (!property.table || property.id != 0)
        return false;
    FbxObject* owner = property.table->GetOwner();
    if (!owner)
        return false;
    return exact ? owner->RuntimeClassId() == classId : owner->RuntimeIsA(classId);
}

bool FbxClassPredicate::Equals(const FbxObjectPredicate& other) const
{
    // The exact flag needs no comparison of its own, because TypeId already differs between exact
    // and non-exact predicates.
    return other.TypeId() == TypeId() && static_cast<const FbxClassPredicate&>(other).classId == classId;
}

bool FbxIsPropertyPredicate::Match(const FbxPropertyRefCore& property) const
{
    // A reference without a table counts as a property here, though MatchPoint filters such
    // references out beforehand.
    return property.table == nullptr || property.id != 0;
}

bool FbxIsPropertyPredicate::Equals(const FbxObjectPredicate& other) const { return other.TypeId() == TypeId(); }

// --- Cache ------------------------------------------------------------------------------------

namespace {

// Orders operand pairs by address, first a, then b. The pair is not normalised, so (a, b) and (b,
// a) are separate entries with separate predicates.
struct PairKey {
    FbxObjectPredicate* a;
    FbxObjectPredicate* b;
    bool operator<(const PairKey& o) const
    {
        auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(o.a);
        if (x != y)
            return x < y;
        return reinterpret_cast<uintptr_t>(b) < reinterpret_cast<uintptr_t>(o.b);
    }
};

// Exact and non-exact class predicates need separate maps because the key is the class record
// alone. Keys and values are raw pointers, so references are counted by hand.
struct Cache {
    FbxOrderedMap<FbxClassInfo*, FbxObjectPredicate*> byClass;
    FbxOrderedMap<FbxClassInfo*, FbxObjectPredicate*> byExactClass;
    FbxObjectPredicate* isProperty = nullptr;
    FbxOrderedMap<PairKey, FbxObjectPredicate*> andMap;
    FbxOrderedMap<PairKey, FbxObjectPredicate*> orMap;
    FbxOrderedMap<FbxObjectPredicate*, FbxObjectPredicate*> notMap;
};

Cache* gCache = nullptr;

Cache* GetCache()
{
    if (!gCache) {
        void* block = FbxMemAlloc(sizeof(Cache));
        if (block)
            gCache = new (block) Cache;
    }
    return gCache;
}

template <class T, class... Args>
FbxObjectPredicate* NewPredicate(Args... args)
{
    void* block = FbxMemAlloc(sizeof(T));
    return block ? new (block) T(args...) : nullptr;
}

// The filter handed out takes its own reference; the cache keeps the creation reference.
FbxObjectFilter Share(FbxObjectPredicate* p)
{
    if (!p)
        return FbxObjectFilter();
    p->AddRef();
    return FbxObjectFilter::FromPointer(p);
}

FbxObjectFilter ClassFilter(FbxOrderedMap<FbxClassInfo*, FbxObjectPredicate*>& map, const FbxClassId& id, bool exact)
{
    if (auto* node = map.Find(id.GetRecord()))
        return Share(node->pair.value);
    FbxObjectPredicate* p = NewPredicate<FbxClassPredicate>(id, exact);
    if (!p)
        return FbxObjectFilter();
    if (!map.Insert(id.GetRecord(), p).node) {
        // The creation reference is the only one, so this destroys the predicate.
        p->Release();
        return FbxObjectFilter();
    }
    return Share(p);
}

FbxObjectFilter PairFilter(FbxOrderedMap<PairKey, FbxObjectPredicate*>& map, const FbxObjectFilter& a,
                           const FbxObjectFilter& b, int32_t mode)
{
    // With either operand null the result is the null filter, and the other operand is not
    // consulted.
    if (a.IsNull() || b.IsNull())
        return FbxObjectFilter();
    PairKey key{a.Get(), b.Get()};
    if (auto* node = map.Find(key))
        return Share(node->pair.value);
    FbxObjectPredicate* p = NewPredicate<FbxAndOrPredicate>(a.Get(), b.Get(), mode);
    if (!p)
        return FbxObjectFilter();
    if (!map.Insert(key, p).node) {
        // Destroying the predicate also returns the operand references its constructor took; the
        // key's own references are not taken until the insert has succeeded.
        p->Release();
        return FbxObjectFilter();
    }
    // The keys hold references too.
    key.a->AddRef();
    key.b->AddRef();
    return Share(p);
}

} // namespace

FbxObjectFilter FbxObjectFilter::ByClass(const FbxClassId& classId)
{
    Cache* cache = GetCache();
    return cache ? ClassFilter(cache->byClass, classId, false) : FbxObjectFilter();
}

FbxObjectFilter FbxObjectFilter::ByExactClass(const FbxClassId& classId)
{
    Cache* cache = GetCache();
    return cache ? ClassFilter(cache->byExactClass, classId, true) : FbxObjectFilter();
}

FbxObjectFilter FbxObjectFilter::IsProperty()
{
    Cache* cache = GetCache();
    if (!cache)
        return FbxObjectFilter();
    // A failed allocation leaves the field null, so the next call tries again.
    if (!cache->isProperty)
        cache->isProperty = NewPredicate<FbxIsPropertyPredicate>();
    return Share(cache->isProperty);
}

FbxObjectFilter FbxObjectFilter::And(const FbxObjectFilter& a, const FbxObjectFilter& b)
{
    Cache* cache = GetCache();
    return cache ? PairFilter(cache->andMap, a, b, 0) : FbxObjectFilter();
}

FbxObjectFilter FbxObjectFilter::Or(const FbxObjectFilter& a, const FbxObjectFilter& b)
{
    Cache* cache = GetCache();
    return cache ? PairFilter(cache->orMap, a, b, 1) : FbxObjectFilter();
}

FbxObjectFilter FbxObjectFilter::Not(const FbxObjectFilter& a)
{
    Cache* cache = GetCache();
    if (!cache || a.IsNull())
        return FbxObjectFilter();
    if (auto* node = cache->notMap.Find(a.Get()))
        return Share(node->pair.value);
    FbxObjectPredicate* p = NewPredicate<FbxNotPredicate>(a.Get());
    if (!p)
        return FbxObjectFilter();
    if (!cache->notMap.Insert(a.Get(), p).node) {
        p->Release();
        return FbxObjectFilter();
    }
    // For a fresh class predicate held by one filter, the count is now 4: cache entry, caller's
    // filter, the new predicate's operand and this key.
    a.Get()->AddRef();
    return Share(p);
}

bool FbxObjectFilter::HasCache() { return gCache != nullptr; }

void FbxObjectFilter::DestroyCache()
{
    Cache* cache = gCache;
    if (!cache)
        return;
    // Detached first, so HasCache already answers false while the releases below run.
    gCache = nullptr;
    for (auto* map : {&cache->andMap, &cache->orMap})
        for (auto* n = map->First(); n; n = map->Next(n)) {
            // These are the key's references; the value's destructor returns the operand
            // references separately.
            n->pair.key.a->Release();
            n->pair.key.b->Release();
            n->pair.value->Release();
        }
    // An and-predicate used only by one not-predicate starts at 3, drops to 2 in the loop above,
    // then to 1 with the key, and is freed when the value goes.
    for (auto* n = cache->notMap.First(); n; n = cache->notMap.Next(n)) {
        n->pair.key->Release();
        n->pair.value->Release();
    }
    if (cache->isProperty)
        cache->isProperty->Release();
    for (auto* map : {&cache->byExactClass, &cache->byClass})
        for (auto* n = map->First(); n; n = map->Next(n))
            n->pair.value->Release();
    cache->~Cache();
    FbxMemFree(cache);
}
