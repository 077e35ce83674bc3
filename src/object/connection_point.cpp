/*
 * Maintains a graph of points. An edge is an entry in the destination's source list and, unless it
 * is one-sided, a second entry in the source's destination list. Connect and DisconnectEdge do the
 * work for the other connect, disconnect and replace calls: they climb from sub-points to main
 * points, ask whether the ends accept, send before notices, change the lists and send after
 * notices. Sub-points are filtered views that hold matching entries of their parent in the
 * parent's order, so main lists and sub-lists have to change together. Long lists also carry a
 * table of occurrence counts, which lets FindEntry skip or shorten its walk.
 */
#include "object/connection_point.h"

#include "foundation/memory.h"
#include "object/object.h"
#include "object/object_filter.h"

#include <atomic>
#include <cstring>
#include <new>

// The destroying-all flag lives with the layer that reads it at the lowest level.
namespace {
bool gDestroyingAll = false;
// InsertEntry, RemoveEntry and ClearAll raise the epoch before they alter a list, so a result
// worked out from the lists may be stale once the number differs. An insertion that fails raises
// it too. Relaxed order keeps the count exact but orders no other memory, so the number alone does
// not make list changes visible to another thread.
std::atomic<uint64_t> gEpoch{0};

void Touch() { gEpoch.fetch_add(1, std::memory_order_relaxed); }
} // namespace

uint64_t FbxConnectionEpoch() { return gEpoch.load(std::memory_order_relaxed); }

void FbxSetDestroyingAll(bool on) { gDestroyingAll = on; }
bool FbxIsDestroyingAll() { return gDestroyingAll; }

// --- Lists ----------------------------------------------------------------------------------------

FbxConnectionPoint* FbxConnectionLists::SourceAt(int32_t index) const
{
    // Callers depend on null for an index outside the list: ConnectSourceAt passes the result on
    // to Connect, which then appends, and DisconnectEdge returns false for it.
    return index >= 0 && index < sources.GetCount() ? sources[index].point : nullptr;
}
int32_t FbxConnectionLists::SourceTypeAt(int32_t index) const
{
    return index >= 0 && index < sources.GetCount() ? sources[index].type : 0;
}
FbxConnectionPoint* FbxConnectionLists::DestinationAt(int32_t index) const
{
    return index >= 0 && index < destinations.GetCount() ? destinations[index].point : nullptr;
}
int32_t FbxConnectionLists::DestinationTypeAt(int32_t index) const
{
    return index >= 0 && index < destinations.GetCount() ? destinations[index].type : 0;
}

// Open addressing with linear probing and backward-shift deletion; a point leaves the table
// when its count drops to zero. Any failed growth drops the whole table: a list without counts
// is searched by a walk, so the counts are either exact or absent.
struct FbxConnectionCounts {
    // A null point marks a free slot, which is why Rehash zeroes the block and Remove writes a
    // null point back.
    struct Slot {
        const FbxConnectionPoint* point;
        int32_t count;
    };
    Slot* slots = nullptr;
    uint32_t mask = 0; // capacity - 1 (capacity a power of two)
    uint32_t used = 0;

    uint32_t Home(const FbxConnectionPoint* p) const
    {
        // The slot is taken from the upper half of the product because the low bits carry little.
        // For an address that is a multiple of 16 the low 4 bits of the product are 0, and using
        // them would leave only one slot in 16 as a home.
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(h >> 32) & mask;
    }
    // The probe stops only at a match or a free slot, so the table must be allocated and must
    // never be full. BuildCounts sees to the first and the load limit in Add to the second.
    int32_t Get(const FbxConnectionPoint* p) const
    {
        for (uint32_t i = Home(p);; i = (i + 1) & mask) {
            if (slots[i].point == p)
                return slots[i].count;
            if (!slots[i].point)
                return 0;
        }
    }
    // The capacity must be a power of two and larger than used. When the allocation fails, nothing
    // has changed and the old slots are still in place.
    bool Rehash(uint32_t capacity)
    {
        auto* fresh = static_cast<Slot*>(FbxMemAlloc(size_t(capacity) * sizeof(Slot)));
        if (!fresh)
            return false;
        std::memset(static_cast<void*>(fresh), 0, size_t(capacity) * sizeof(Slot));
        Slot* old = slots;
        // A table without slots also has mask 0, which would otherwise read as a capacity of 1.
        const uint32_t oldCapacity = slots ? mask + 1 : 0;
        slots = fresh;
        mask = capacity - 1;
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (!old[i].point)
                continue;
            uint32_t j = Home(old[i].point);
            // No comparison is needed here: a point has one slot in the old table, so the first
            // free slot is the right one. For the same reason used stays as it is.
            while (slots[j].point)
                j = (j + 1) & mask;
            slots[j] = old[i];
        }
        FbxMemFree(old);
        return true;
    }
    // The load is tested before the probe, even if the point turns out to be present. With 16
    // slots and 8 used, (8 + 1) * 2 = 18 exceeds 16, so the table grows to 32 first. False means
    // the growth failed and the point was not counted; the caller then has to drop the table.
    bool Add(const FbxConnectionPoint* p)
    {
        // Kept at most half full.
        if ((used + 1) * 2 > mask + 1 && !Rehash((mask + 1) * 2))
            return false;
        uint32_t i = Home(p);
        for (; slots[i].point; i = (i + 1) & mask) {
            if (slots[i].point == p) {
                ++slots[i].count;
                return true;
            }
        }
        slots[i] = Slot{p, 1};
        ++used;
        return true;
    }
    // Lowers the point's count and frees its slot at zero; a point that is not in the table is
    // ignored. Simply emptying the slot would cut the probe run and hide entries stored behind it,
    // so the run is closed up instead.
    void Remove(const FbxConnectionPoint* p)
    {
        uint32_t i = Home(p);
        while (slots[i].point != p) {
            if (!slots[i].point)
                return;
            i = (i + 1) & mask;
        }
        if (--slots[i].count > 0)
            return;
        // Backward shift: pull later entries of the probe run into the hole.
        uint32_t hole = i;
        for (uint32_t j = (i + 1) & mask; slots[j].point; j = (j + 1) & mask) {
            const uint32_t home = Home(slots[j].point);
            // The entry may move to the hole unless its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
            // With 16 slots and the hole at 14, an entry in slot 1 stays if its home is 15, 0 or
            // 1. With home 14 it has to move, because a search starting at 14 would stop at the
            // hole and miss it.
            if (!stays) {
                slots[hole] = slots[j];
                hole = j;
            }
        }
        // By now the hole has travelled to the last slot that was moved, so this need not be the
        // slot the point was found in.
        slots[hole] = Slot{nullptr, 0};
        --used;
    }
};

namespace {

// Lists from this length on keep counts; below the lower length they drop them again.
constexpr int32_t kCountedLength = 64;
// The gap between 64 and 16 keeps a list whose length swings around one limit from building and
// dropping its table over and over.
constexpr int32_t kUncountedLength = 16;

void DropCounts(FbxConnectionCounts*& counts)
{
    if (!counts)
        return;
    // The struct has no destructor that frees slots, so they go by hand before the struct itself.
    FbxMemFree(counts->slots);
    counts->~FbxConnectionCounts();
    FbxMemFree(counts);
    counts = nullptr;
}

// Counts are an aid, not a requirement: on a failed allocation counts ends up null, lookups walk
// the list, and the next insertion into a list of 64 or more entries tries again.
void BuildCounts(const FbxConnectionEntryList& list, FbxConnectionCounts*& counts)
{
    void* block = FbxMemAlloc(sizeof(FbxConnectionCounts));
    if (!block)
        return;
    counts = new (block) FbxConnectionCounts();
    uint32_t capacity = 16;
    // A list of 64 entries gets 256 slots, so the table starts at most a quarter full and has room
    // to grow before Add must rehash.
    while (capacity < uint32_t(list.GetCount()) * 4)
        capacity *= 2;
    bool ok = counts->Rehash(capacity);
    for (int32_t i = 0; ok && i < list.GetCount(); ++i)
        ok = counts->Add(list[i].point);
    if (!ok)
        DropCounts(counts);
}

// An index outside 0..count appends. The list is changed first, and a failure there returns before
// the counts are touched. A failed count does not fail the insertion; the table is dropped because
// a table missing one entry would make FindEntry report a present point as absent.
bool InsertEntry(FbxConnectionEntryList& list, FbxConnectionCounts*& counts, int32_t index,
                 FbxConnectionPoint* point, int32_t type)
{
    if (index < 0 || index > list.GetCount())
        index = list.GetCount();
    Touch();
    if (list.InsertAt(index, FbxConnectionEntry{point, type}) < 0)
        return false;
    if (counts) {
        if (!counts->Add(point))
            DropCounts(counts);
    } else if (list.GetCount() >= kCountedLength) {
        BuildCounts(list, counts);
    }
    return true;
}

bool RemoveEntry(FbxConnectionEntryList& list, FbxConnectionCounts*& counts, int32_t index)
{
    int32_t count = list.GetCount();
    if (index < 0 || index >= count)
        return false;
    Touch();
    // The point has to be read before RemoveAt shifts the later entries into this index.
    if (counts)
        counts->Remove(list[index].point);
    list.RemoveAt(index);
    if (list.GetCount() < kUncountedLength)
        DropCounts(counts);
    // Shrink only when mostly empty: an exact-size reallocation on every removal would make
    // unlinking N entries O(N^2).
    if (list.GetCapacity() >= 64 && list.GetCount() <= list.GetCapacity() / 4)
        (void)list.ShrinkToFit();
    return true;
}

int32_t IndexOf(const FbxConnectionEntryList& list, const FbxConnectionPoint* point)
{
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i].point == point)
            return i;
    return -1;
}

int32_t LastIndexOf(const FbxConnectionEntryList& list, const FbxConnectionPoint* point)
{
    for (int32_t i = list.GetCount() - 1; i >= 0; --i)
        if (list[i].point == point)
            return i;
    return -1;
}

// The first (or last) entry of the point. With counts, an absent point costs nothing and a
// point that occurs once is searched from both ends at once: removals at either end of a long
// list (teardown walks it from the back) stay constant-time.
int32_t FindEntry(const FbxConnectionEntryList& list, const FbxConnectionCounts* counts,
                  const FbxConnectionPoint* point, bool last)
{
    if (counts) {
        // The end searched from is checked before the counts, whose table is rarely in cache.
        const int32_t n = list.GetCount();
        if (n > 0 && list[last ? n - 1 : 0].point == point)
            return last ? n - 1 : 0;
        const int32_t occurrences = counts->Get(point);
        if (occurrences == 0)
            return -1;
        // Only for a single occurrence are the first and the last entry the same, so only then may
        // the search close in from both ends. With two or more, the direction asked for decides,
        // and the plain walk below is used.
        if (occurrences == 1) {
            for (int32_t lo = 0, hi = list.GetCount() - 1; lo <= hi; ++lo, --hi) {
                if (list[hi].point == point)
                    return hi;
                if (list[lo].point == point)
                    return lo;
            }
            // The two indices together pass over the whole list, so this is reached only if table
            // and list disagree.
            return -1;
        }
    }
    return last ? LastIndexOf(list, point) : IndexOf(list, point);
}

// Per-sub-point scratch of a connect or disconnect: on the stack for the usual few sub-points.
class SubScratch {
public:
    // The values start uninitialised, so an element must be written before it is read. Up to 32
    // elements need no allocation; above that, Ok has to be tested before the first access.
    explicit SubScratch(int32_t n) : data_(local_)
    {
        if (n > kLocal) {
            data_ = static_cast<int32_t*>(FbxMemAlloc(static_cast<size_t>(n) * sizeof(int32_t)));
            ok_ = data_ != nullptr;
        }
    }
    ~SubScratch()
    {
        if (data_ != local_)
            FbxMemFree(data_);
    }
    // data_ may point into the object's own local_ array or to a block it frees, so a member-wise
    // copy would share storage with the original.
    SubScratch(const SubScratch&) = delete;
    SubScratch& operator=(const SubScratch&) = delete;
    bool Ok() const { return ok_; }
    int32_t& operator[](int32_t i) { return data_[i]; }

private:
    static constexpr int32_t kLocal = 32;
    int32_t local_[kLocal];
    int32_t* data_;
    bool ok_ = true;
};

} // namespace

FbxConnectionLists::~FbxConnectionLists()
{
    DropCounts(sourceCounts_);
    DropCounts(destinationCounts_);
}

// Empties this side only. Peers get no notice and keep their entries for these edges, so the call
// suits a sub-point, which peers never list, or a point whose peers are dealt with elsewhere.
void FbxConnectionLists::ClearAll()
{
    Touch();
    sources.Clear();
    destinations.Clear();
    DropCounts(sourceCounts_);
    DropCounts(destinationCounts_);
}

bool FbxConnectionLists::InsertSource(int32_t index, FbxConnectionPoint* point, int32_t type)
{
    return InsertEntry(sources, sourceCounts_, index, point, type);
}
bool FbxConnectionLists::AppendSource(FbxConnectionPoint* point, int32_t type)
{
    return InsertEntry(sources, sourceCounts_, sources.GetCount(), point, type);
}
bool FbxConnectionLists::RemoveSourceAt(int32_t index) { return RemoveEntry(sources, sourceCounts_, index); }
int32_t FbxConnectionLists::IndexOfSource(const FbxConnectionPoint* point) const
{
    return FindEntry(sources, sourceCounts_, point, false);
}
int32_t FbxConnectionLists::LastIndexOfSource(const FbxConnectionPoint* point) const
{
    return FindEntry(sources, sourceCounts_, point, true);
}
bool FbxConnectionLists::InsertDestination(int32_t index, FbxConnectionPoint* point, int32_t type)
{
    return InsertEntry(destinations, destinationCounts_, index, point, type);
}
bool FbxConnectionLists::AppendDestination(FbxConnectionPoint* point, int32_t type)
{
    return InsertEntry(destinations, destinationCounts_, destinations.GetCount(), point, type);
}
bool FbxConnectionLists::RemoveDestinationAt(int32_t index)
{
    return RemoveEntry(destinations, destinationCounts_, index);
}
int32_t FbxConnectionLists::IndexOfDestination(const FbxConnectionPoint* point) const
{
    return FindEntry(destinations, destinationCounts_, point, false);
}
int32_t FbxConnectionLists::LastIndexOfDestination(const FbxConnectionPoint* point) const
{
    return FindEntry(destinations, destinationCounts_, point, true);
}

// --- Life -----------------------------------------------------------------------------------------

FbxConnectionPoint::FbxConnectionPoint(FbxPropertyConnectionRecord* owner) : owner_(owner) {}

// Resets owner, flags, parent and filter but leaves the lists and sub-points alone. The filter
// pointer is overwritten without a Release, so the point must not hold a filter when this is
// called.
void FbxConnectionPoint::Init(FbxPropertyConnectionRecord* owner)
{
    owner_ = owner;
    flags_ = InitialFlags;
    parent_ = nullptr;
    filter_ = nullptr;
}

FbxConnectionPoint::~FbxConnectionPoint()
{
    // Disconnecting comes first because DisconnectEdge still asks filter_ whether the peer is
    // accepted.
    DisconnectAll();
    if (filter_) {
        FbxObjectPredicate* filter = filter_;
        filter_ = nullptr;
        filter->Release();
    }
}

FbxConnectionPoint* FbxConnectionPoint::Create()
{
    void* block = FbxMemAlloc(sizeof(FbxConnectionPoint));
    return block ? new (block) FbxConnectionPoint(nullptr) : nullptr;
}

// Marks the point, then disconnects while its sub-points still exist, so they get their notices as
// well. A sub-point skips the disconnecting: its entries mirror the parent's edges, and a
// disconnect made through it would climb and cut those. Edges that a flag or filter refuses to
// release are left to DisconnectAll in the destructor.
void FbxConnectionPoint::Destroy(FbxConnectionPoint* point)
{
    if (!point)
        return;
    point->flags_ |= Destroying;
    if (!point->IsSubPoint()) {
        point->DisconnectSources();
        point->DisconnectDestinations();
    }
    point->ClearSubPoints();
    point->~FbxConnectionPoint();
    FbxMemFree(point);
}

// Drops this point's entries without disconnecting or sending notices, unlike DisconnectAll; peers
// keep what they hold.
void FbxConnectionPoint::FreeLists()
{
    lists_.ClearAll();
    ClearSubPoints();
}

// --- Hooks ----------------------------------------------------------------------------------------

bool FbxConnectionPoint::DisconnectHandled(FbxConnectionPoint* other, FbxConnectionPoint* self)
{
    return parent_ ? parent_->DisconnectHandled(other, self) : false;
}

// While the call climbs the parents, self stays the point where the event began. A sub-point owned
// by its parent ends the climb, since Connect and DisconnectEdge notify the main point about the
// same edge themselves and it would hear of it twice. For the request kinds the result is a vote,
// with true as consent; the other notices ignore it.
bool FbxConnectionPoint::Notify(int32_t kind, FbxConnectionPoint* self, int32_t index, FbxConnectionPoint* other,
                                int32_t type, void* extra)
{
    if (!parent_ || (flags_ & OwnedByParent))
        return true;
    return parent_->Notify(kind, self, index, other, type, extra);
}

void FbxConnectionPoint::ConnectionsChanged(FbxConnectionPoint* self)
{
    if (parent_)
        parent_->ConnectionsChanged(self);
}

// For a plain point the parent is only the next stop for the hooks; for a sub-point it is also
// where the entries come from. A change of parent first runs the detaching branch through the
// recursive call, so the old parent stops listing the point. False means that nothing changed.
bool FbxConnectionPoint::SetParent(FbxConnectionPoint* parent)
{
    if (parent == parent_)
        return false;
    if (parent) {
        if (parent_)
            SetParent(nullptr);
        parent_ = parent;
        if (flags_ & SubPointFlag) {
            // A sub-point is a view of its parent's lists: what it showed of the old parent
            // goes before it is filled from the new one.
            lists_.ClearAll();
            parent->subPoints_.Add(this);
            parent->FillSubPoint(this);
        }
        return true;
    }
    // Detaching leaves the sub-point's own entries in place; they are cleared when a new parent is
    // set.
    if ((flags_ & SubPointFlag) && parent_) {
        int32_t i = parent_->subPoints_.Find(this);
        if (i >= 0)
            parent_->subPoints_.RemoveAt(i);
    }
    parent_ = nullptr;
    return true;
}

// --- Acceptance -----------------------------------------------------------------------------------

bool FbxConnectionPoint::AcceptsSource(FbxConnectionPoint* source) const
{
    // The forms without a type serve DisconnectEdge, which is not given one; connecting and
    // filling sub-points use the typed forms.
    return (flags_ & AcceptsSources) && (!filter_ || filter_->MatchPoint(source));
}
bool FbxConnectionPoint::AcceptsDestination(FbxConnectionPoint* destination) const
{
    return (flags_ & AcceptsDestinations) && (!filter_ || filter_->MatchPoint(destination));
}
bool FbxConnectionPoint::AcceptsSourceOfType(FbxConnectionPoint* source, int32_t type) const
{
    return (flags_ & AcceptsSources) && (!filter_ || filter_->MatchPointOfType(source, type));
}
bool FbxConnectionPoint::AcceptsDestinationOfType(FbxConnectionPoint* destination, int32_t type) const
{
    return (flags_ & AcceptsDestinations) && (!filter_ || filter_->MatchPointOfType(destination, type));
}

bool FbxConnectionPoint::RequestSource(FbxConnectionPoint* source, int32_t type)
{
    // The flag and filter are tested first, so the hook is not asked about a source they refuse.
    // The index is -1 because no position has been chosen yet.
    return AcceptsSourceOfType(source, type) && Notify(FbxConnectRequestSource, this, -1, source, type, nullptr);
}

bool FbxConnectionPoint::RequestDestination(FbxConnectionPoint* destination, int32_t type)
{
    return AcceptsDestinationOfType(destination, type) &&
           Notify(FbxConnectRequestDestination, this, -1, destination, type, nullptr);
}

// Translates a position in the main list into one in the sub-list: the index of the first
// sub-entry that stands at or after it. With main A B C D, sub B D and position 2, B is at 1 and D
// at 3, so the result is 1 and the new entry lands between B and D. It has to run before the main
// list changes, and it depends on both lists having the same order.
int32_t FbxConnectionPoint::SubSourceIndex(const FbxConnectionPoint* sub, const FbxConnectionPoint* main,
                                           int32_t position)
{
    if (position < 0)
        return -1;
    int32_t subCount = sub->lists_.SourceCount();
    if (position >= main->lists_.SourceCount() || subCount == 0)
        return subCount;
    for (int32_t i = 0; i < subCount; ++i) {
        int32_t at = main->lists_.IndexOfSource(sub->lists_.SourceAt(i));
        if (at >= position)
            return i;
    }
    return subCount;
}

// The mapping of SubSourceIndex for destination lists. With main A B C D, sub A C and position 1,
// A at 0 is passed over and C at 2 gives 1.
int32_t FbxConnectionPoint::SubDestinationIndex(const FbxConnectionPoint* sub, const FbxConnectionPoint* main,
                                                int32_t position)
{
    if (position < 0)
        return -1;
    int32_t subCount = sub->lists_.DestinationCount();
    if (position >= main->lists_.DestinationCount() || subCount == 0)
        return subCount;
    for (int32_t i = 0; i < subCount; ++i) {
        int32_t at = main->lists_.IndexOfDestination(sub->lists_.DestinationAt(i));
        if (at >= position)
            return i;
    }
    return subCount;
}

// --- Connect --------------------------------------------------------------------------------------

bool FbxConnectionPoint::ConnectSource(FbxConnectionPoint* source, int32_t type)
{
    return Connect(source, nullptr, this, nullptr, type);
}
bool FbxConnectionPoint::ConnectDestination(FbxConnectionPoint* destination, int32_t type)
{
    return Connect(this, nullptr, destination, nullptr, type);
}
bool FbxConnectionPoint::ConnectSourceAt(int32_t index, FbxConnectionPoint* source, int32_t type)
{
    // The index counts in this point's own list and is turned into the point standing there. When
    // this is a sub-point, Connect can then still find the matching place in the main list.
    return Connect(source, nullptr, this, lists_.SourceAt(index), type);
}
bool FbxConnectionPoint::ConnectDestinationAt(int32_t index, FbxConnectionPoint* destination, int32_t type)
{
    return Connect(this, lists_.DestinationAt(index), destination, nullptr, type);
}
bool FbxConnectionPoint::ConnectAt(FbxConnectionPoint* source, int32_t destinationIndex,
                                   FbxConnectionPoint* destination, int32_t sourceIndex, int32_t type)
{
    // Both pointers are used below to look up positions, so the null test in Connect would come
    // too late.
    if (!source || !destination)
        return false;
    return Connect(source, source->lists_.DestinationAt(destinationIndex), destination,
                   destination->lists_.SourceAt(sourceIndex), type);
}

// Makes an edge from a to b. The two before arguments name the entry to insert ahead of; null, or
// a point not in the main list, means the end. False means no edge was added, though before
// notices may already have gone out.
bool FbxConnectionPoint::Connect(FbxConnectionPoint* a, FbxConnectionPoint* beforeDestination,
                                 FbxConnectionPoint* b, FbxConnectionPoint* beforeSource, int32_t type)
{
    // 1. Requests, climbing from sub-points to their main points.
    for (;;) {
        // Tested again after each climb: two sub-points of one main point start out different but
        // become the same point, which may not connect to itself.
        if (!a || !b || a == b)
            return false;
        // The flag is only ever added, so once one destination on the way up is one-sided the edge
        // stays one-sided, and the source is neither asked further nor given an entry.
        if (b->flags_ & OneSidedDestination)
            type |= OneSidedType;
        if (!b->RequestSource(a, type))
            return false;
        if (!(type & OneSidedType) && !a->RequestDestination(b, type))
            return false;
        if (!a->IsSubPoint() && !b->IsSubPoint())
            break;
        // Both ends climb one level per round and are asked again there, so a connection made
        // through a sub-point needs the consent of the sub-point and of its main point.
        if (a->IsSubPoint())
            a = a->parent_;
        if (b->IsSubPoint())
            b = b->parent_;
    }
    bool twoSided = !(type & OneSidedType);

    // 2. Before notices.
    b->Notify(FbxConnectBeforeSource, b, -1, a, type, nullptr);
    if (twoSided)
        a->Notify(FbxConnectBeforeDestination, a, -1, b, type, nullptr);

    // 3. Positions.
    int32_t bPos = beforeSource ? b->lists_.IndexOfSource(beforeSource) : -1;
    // Positions are looked up after the before notices, so changes that a handler makes to the
    // lists are already taken into account.
    if (bPos < 0)
        bPos = b->lists_.SourceCount();
    int32_t aPos = -1;
    if (twoSided) {
        aPos = beforeDestination ? a->lists_.IndexOfDestination(beforeDestination) : -1;
        if (aPos < 0)
            aPos = a->lists_.DestinationCount();
    }

    // 4. Sub-points taking part.
    int32_t bSubCount = b->subPoints_.GetCount();
    int32_t aSubCount = a->subPoints_.GetCount();
    // The scratch space is obtained before a list is touched, so a failed allocation can return
    // without undoing anything.
    SubScratch bSubIndex(bSubCount);
    SubScratch aSubIndex(aSubCount);
    if (!bSubIndex.Ok() || !aSubIndex.Ok())
        return false;
    for (int32_t i = 0; i < bSubCount; ++i) {
        FbxConnectionPoint* r = b->subPoints_[i];
        bool takes = r->AcceptsSourceOfType(a, type) &&
                     r->Notify(FbxConnectRequestSource, r, -1, a, type, nullptr);
        // -1 marks a sub-point that takes no part, and the loops below test for it. The index is
        // worked out now because SubSourceIndex needs the main list as it was before the
        // insertion.
        bSubIndex[i] = takes ? SubSourceIndex(r, b, bPos) : -1;
    }
    for (int32_t i = 0; i < aSubCount; ++i) {
        FbxConnectionPoint* r = a->subPoints_[i];
        bool takes = twoSided && r->AcceptsDestinationOfType(b, type) &&
                     r->Notify(FbxConnectRequestDestination, r, -1, b, type, nullptr);
        aSubIndex[i] = takes ? SubDestinationIndex(r, a, aPos) : -1;
    }

    // 5. Before notices of the sub-points.
    for (int32_t i = 0; i < bSubCount; ++i)
        if (bSubIndex[i] >= 0)
            b->subPoints_[i]->Notify(FbxConnectBeforeSource, b->subPoints_[i], -1, a, type, nullptr);
    for (int32_t i = 0; i < aSubCount; ++i)
        if (aSubIndex[i] >= 0)
            a->subPoints_[i]->Notify(FbxConnectBeforeDestination, a->subPoints_[i], -1, b, type, nullptr);

    // 6-7. Insert into the main lists, then into the sub-points.
    if (!b->lists_.InsertSource(bPos, a, type))
        return false;
    // If the second entry cannot be stored the first is taken back, so a two-sided edge is not
    // left recorded at one end only.
    if (twoSided && !a->lists_.InsertDestination(aPos, b, type)) {
        b->lists_.RemoveSourceAt(bPos);
        return false;
    }
    for (int32_t i = 0; i < bSubCount; ++i)
        if (bSubIndex[i] >= 0)
            b->subPoints_[i]->lists_.InsertSource(bSubIndex[i], a, type);
    for (int32_t i = 0; i < aSubCount; ++i)
        if (aSubIndex[i] >= 0)
            a->subPoints_[i]->lists_.InsertDestination(aSubIndex[i], b, type);

    // 8. After notices.
    b->Notify(FbxConnectAfterSource, b, bPos, a, type, nullptr);
    if (twoSided)
        a->Notify(FbxConnectAfterDestination, a, aPos, b, type, nullptr);
    for (int32_t i = 0; i < bSubCount; ++i)
        if (bSubIndex[i] >= 0)
            b->subPoints_[i]->Notify(FbxConnectAfterSource, b->subPoints_[i], bSubIndex[i], a, type, nullptr);
    for (int32_t i = 0; i < aSubCount; ++i)
        if (aSubIndex[i] >= 0)
            a->subPoints_[i]->Notify(FbxConnectAfterDestination, a->subPoints_[i], aSubIndex[i], b, type, nullptr);
    return true;
}

// --- Disconnect -----------------------------------------------------------------------------------

bool FbxConnectionPoint::Disconnect(FbxConnectionPoint* s, FbxConnectionPoint* d)
{
    return DisconnectEdge(s, d, false);
}

// Of duplicate edges a caller's disconnect removes the first; the teardown loops, which walk
// the lists from the back, remove the last, which keeps them linear.
bool FbxConnectionPoint::DisconnectEdge(FbxConnectionPoint* s, FbxConnectionPoint* d, bool lastFirst)
{
    auto findSource = [lastFirst](const FbxConnectionLists& lists, const FbxConnectionPoint* point) {
        return lastFirst ? lists.LastIndexOfSource(point) : lists.IndexOfSource(point);
    };
    auto findDestination = [lastFirst](const FbxConnectionLists& lists, const FbxConnectionPoint* point) {
        return lastFirst ? lists.LastIndexOfDestination(point) : lists.IndexOfDestination(point);
    };
    // Unlike in Connect, nothing is asked during the climb. Disconnecting through a sub-point
    // removes the edge from the main points, and with it from their other sub-points too.
    for (;;) {
        if (!s || !d)
            return false;
        if (!s->IsSubPoint() && !d->IsSubPoint())
            break;
        if (s->IsSubPoint())
            s = s->parent_;
        if (d->IsSubPoint())
            d = d->parent_;
    }
    // The flags and filters of the two main points can refuse the removal; DisconnectAll has its
    // own fallback for that case.
    if (!d->AcceptsSource(s) || !s->AcceptsDestination(d))
        return false;
    int32_t iS = findSource(d->lists_, s);
    int32_t iD = findDestination(s->lists_, d);
    // One missing entry is normal: a one-sided edge has iS >= 0 and iD = -1. Only when neither
    // list knows the edge is there nothing to remove.
    if (iS < 0 && iD < 0)
        return false;

    int32_t dSubCount = d->subPoints_.GetCount();
    int32_t sSubCount = s->subPoints_.GetCount();
    // The Chosen arrays say which sub-points hear the before notice, judged by their filters. The
    // At arrays say where the entry really sits, and they decide the removal and the after
    // notices.
    SubScratch dChosen(dSubCount);
    SubScratch sChosen(sSubCount);
    SubScratch dSubAt(dSubCount);
    SubScratch sSubAt(sSubCount);
    if (!dChosen.Ok() || !sChosen.Ok() || !dSubAt.Ok() || !sSubAt.Ok())
        return false;
    for (int32_t i = 0; i < dSubCount; ++i)
        dChosen[i] = iS >= 0 && d->subPoints_[i]->AcceptsSource(s);
    for (int32_t i = 0; i < sSubCount; ++i)
        sChosen[i] = iD >= 0 && s->subPoints_[i]->AcceptsDestination(d);

    d->Notify(FbxDisconnectBeforeSource, d, iS, s, 0, nullptr);
    s->Notify(FbxDisconnectBeforeDestination, s, iD, d, 0, nullptr);
    for (int32_t i = 0; i < dSubCount; ++i)
        if (dChosen[i])
            d->subPoints_[i]->Notify(FbxDisconnectBeforeSource, d->subPoints_[i], -1, s, 0, nullptr);
    for (int32_t i = 0; i < sSubCount; ++i)
        if (sChosen[i])
            s->subPoints_[i]->Notify(FbxDisconnectBeforeDestination, s->subPoints_[i], -1, d, 0, nullptr);

    // Looked up after the before notices and in the sub-list itself, not by filter. An entry is
    // therefore removed even if the filter no longer matches the point.
    for (int32_t i = 0; i < dSubCount; ++i)
        dSubAt[i] = iS >= 0 ? findSource(d->subPoints_[i]->lists_, s) : -1;
    for (int32_t i = 0; i < sSubCount; ++i)
        sSubAt[i] = iD >= 0 ? findDestination(s->subPoints_[i]->lists_, d) : -1;

    if (iS >= 0)
        d->lists_.RemoveSourceAt(iS);
    if (iD >= 0)
        s->lists_.RemoveDestinationAt(iD);
    for (int32_t i = 0; i < dSubCount; ++i)
        if (dSubAt[i] >= 0)
            d->subPoints_[i]->lists_.RemoveSourceAt(dSubAt[i]);
    for (int32_t i = 0; i < sSubCount; ++i)
        if (sSubAt[i] >= 0)
            s->subPoints_[i]->lists_.RemoveDestinationAt(sSubAt[i]);

    // Both main points are told even for a one-sided edge; the index passed to the source is then
    // -1.
    d->Notify(FbxDisconnectAfterSource, d, iS, s, 0, nullptr);
    s->Notify(FbxDisconnectAfterDestination, s, iD, d, 0, nullptr);
    for (int32_t i = 0; i < dSubCount; ++i)
        if (dSubAt[i] >= 0)
            d->subPoints_[i]->Notify(FbxDisconnectAfterSource, d->subPoints_[i], dSubAt[i], s, 0, nullptr);
    for (int32_t i = 0; i < sSubCount; ++i)
        if (sSubAt[i] >= 0)
            s->subPoints_[i]->Notify(FbxDisconnectAfterDestination, s->subPoints_[i], sSubAt[i], d, 0, nullptr);

    // Only the source is asked. If its hook answers true, ConnectionsChanged is left out for both
    // ends.
    if (!s->DisconnectHandled(d, s)) {
        d->ConnectionsChanged(d);
        s->ConnectionsChanged(s);
    }
    return true;
}

bool FbxConnectionPoint::DisconnectSource(FbxConnectionPoint* source) { return Disconnect(source, this); }
bool FbxConnectionPoint::DisconnectDestination(FbxConnectionPoint* destination)
{
    return Disconnect(this, destination);
}
// The index only selects the point. If that point is listed more than once, its first entry is the
// one removed, as with Disconnect.
bool FbxConnectionPoint::DisconnectSourceAt(int32_t index) { return Disconnect(lists_.SourceAt(index), this); }
bool FbxConnectionPoint::DisconnectDestinationAt(int32_t index)
{
    return Disconnect(this, lists_.DestinationAt(index));
}

bool FbxConnectionPoint::DisconnectSources()
{
    bool all = true;
    // After a removal i is no longer below the count, so the walk goes on at the new last entry;
    // after a refusal it steps over the entry. With three sources, removing index 2 leaves a count
    // of 2 and continues at 1; if 2 is refused, the count stays 3 and i - 1 gives 1 as well. A
    // handler that removes further entries just makes the walk resume at the shorter end.
    for (int32_t i = lists_.SourceCount() - 1; i >= 0; i = i < lists_.SourceCount() ? i - 1 : lists_.SourceCount() - 1)
        if (!DisconnectEdge(lists_.SourceAt(i), this, true))
            all = false;
    return all;
}

bool FbxConnectionPoint::DisconnectDestinations()
{
    bool all = true;
    for (int32_t i = lists_.DestinationCount() - 1; i >= 0;
         i = i < lists_.DestinationCount() ? i - 1 : lists_.DestinationCount() - 1)
        if (!DisconnectEdge(this, lists_.DestinationAt(i), true))
            all = false;
    return all;
}

void FbxConnectionPoint::DisconnectAll()
{
    // The entries of a sub-point are copies of its parent's edges, and disconnecting them from
    // here would cut the parent's edges.
    if (!IsSubPoint()) {
        // An edge that cannot be removed through Disconnect (refused by a flag or a filter)
        // is dropped from this side so that no peer keeps a dangling entry.
        for (int32_t i = lists_.SourceCount() - 1; i >= 0; --i) {
            FbxConnectionPoint* s = lists_.SourceAt(i);
            // The second test makes sure that the refused entry is still at i; a handler may have
            // changed the list during the call, and another entry must not be dropped in its
            // place.
            if (!DisconnectEdge(s, this, true) && lists_.SourceAt(i) == s) {
                int32_t back = s->lists_.IndexOfDestination(this);
                // The peer has no entry for a one-sided edge, so back may be -1.
                if (back >= 0)
                    s->lists_.RemoveDestinationAt(back);
                lists_.RemoveSourceAt(i);
            }
            // Handlers may remove more than one entry. If i is 9 and only 4 are left, i becomes 4
            // and the loop's decrement goes on at 3, the last entry.
            if (i > lists_.SourceCount())
                i = lists_.SourceCount();
        }
        for (int32_t i = lists_.DestinationCount() - 1; i >= 0; --i) {
            FbxConnectionPoint* d = lists_.DestinationAt(i);
            if (!DisconnectEdge(this, d, true) && lists_.DestinationAt(i) == d) {
                int32_t back = d->lists_.IndexOfSource(this);
                if (back >= 0)
                    d->lists_.RemoveSourceAt(back);
                lists_.RemoveDestinationAt(i);
            }
            if (i > lists_.DestinationCount())
                i = lists_.DestinationCount();
        }
    }
    // Sub-points go last because the disconnects above still notify them and update their lists.
    ClearSubPoints();
}

// --- Sub-points -----------------------------------------------------------------------------------

FbxConnectionPoint* FbxConnectionPoint::FindSubPoint(const FbxObjectPredicate* filter) const
{
    // Without a filter the point is its own unfiltered view, so FindOrCreateSubPoint with null
    // returns the point itself.
    if (!filter)
        return const_cast<FbxConnectionPoint*>(this);
    // Filters are mostly shared predicates: the same pointer is found without comparing any.
    for (int32_t i = subPoints_.GetCount() - 1; i >= 0; --i) {
        if (subPoints_[i]->filter_ == filter)
            return subPoints_[i];
    }
    // Equals is called only between filters with the same TypeId, after the cheap pointer pass
    // found nothing.
    const int32_t type = filter->TypeId();
    for (int32_t i = subPoints_.GetCount() - 1; i >= 0; --i) {
        FbxObjectPredicate* f = subPoints_[i]->filter_;
        if (f && f->TypeId() == type && f->Equals(*filter))
            return subPoints_[i];
    }
    return nullptr;
}

FbxConnectionPoint* FbxConnectionPoint::FindOrCreateSubPoint(FbxObjectPredicate* filter)
{
    if (FbxConnectionPoint* found = FindSubPoint(filter))
        return found;
    FbxConnectionPoint* sub = Create();
    if (!sub)
        return nullptr;
    // The parent must be set before SetFilter, which lists the sub-point with its parent and fills
    // it in the same call.
    sub->parent_ = this;
    if (!sub->SetFilter(filter, SubPointFlag)) {
        // SetFilter has already taken a reference to the filter; the destructor gives it back.
        sub->parent_ = nullptr;
        sub->~FbxConnectionPoint();
        FbxMemFree(sub);
        return nullptr;
    }
    // Marks the sub-point for ClearSubPoints to free, and makes Notify stop at it. Until the
    // sub-point is listed with its parent, this function has to free it.
    sub->flags_ |= OwnedByParent;
    return sub;
}

// Only lists the point: its parent, flags and entries stay as they are, unlike with SetParent or
// SetFilter.
bool FbxConnectionPoint::AddSubPoint(FbxConnectionPoint* point)
{
    return point && subPoints_.Add(point) >= 0;
}

bool FbxConnectionPoint::RemoveSubPoint(FbxConnectionPoint* point)
{
    int32_t i = subPoints_.Find(point);
    if (i < 0)
        return false;
    subPoints_.RemoveAt(i);
    return true;
}

// Frees the sub-points owned by this point and merely unlists the others, whose parent_ is left as
// it is. Going from the back keeps the remaining indices valid.
void FbxConnectionPoint::ClearSubPoints()
{
    for (int32_t i = subPoints_.GetCount() - 1; i >= 0; --i) {
        FbxConnectionPoint* sub = subPoints_[i];
        // Unlisted before it is torn down, so the parent no longer reaches a sub-point that is
        // being destroyed.
        subPoints_.RemoveAt(i);
        if (sub->flags_ & OwnedByParent) {
            sub->flags_ |= Destroying;
            sub->ClearSubPoints();
            sub->lists_.ClearAll();
            sub->parent_ = nullptr;
            sub->~FbxConnectionPoint();
            FbxMemFree(sub);
        }
    }
}

bool FbxConnectionPoint::SetFilter(FbxObjectPredicate* filter, uint32_t subPointFlag)
{
    // The new reference is taken before the old one is given up: if the same filter is set again
    // and this point holds its last reference, the reverse order would free it.
    if (filter)
        filter->AddRef();
    if (filter_)
        filter_->Release();
    filter_ = filter;
    // The flag is only added, so passing 0 changes the filter and leaves a sub-point a sub-point,
    // with its present entries unrefreshed.
    flags_ |= subPointFlag;
    // Meant for a point not yet listed or filled, because FillSubPoint appends to whatever the
    // lists already hold.
    if (parent_ && (subPointFlag & SubPointFlag)) {
        if (parent_->subPoints_.Add(this) < 0)
            return false;
        parent_->FillSubPoint(this);
    }
    return true;
}

// Copies the accepted entries in main-list order, which SubSourceIndex and SubDestinationIndex
// depend on later. The edges exist already, so no requests or notices are sent.
void FbxConnectionPoint::FillSubPoint(FbxConnectionPoint* sub)
{
    for (int32_t i = 0; i < lists_.SourceCount(); ++i) {
        FbxConnectionPoint* p = lists_.SourceAt(i);
        int32_t t = lists_.SourceTypeAt(i);
        if (sub->AcceptsSourceOfType(p, t))
            sub->lists_.AppendSource(p, t);
    }
    for (int32_t i = 0; i < lists_.DestinationCount(); ++i) {
        FbxConnectionPoint* p = lists_.DestinationAt(i);
        int32_t t = lists_.DestinationTypeAt(i);
        if (sub->AcceptsDestinationOfType(p, t))
            sub->lists_.AppendDestination(p, t);
    }
}

// --- Replace and reorder --------------------------------------------------------------------------

bool FbxConnectionPoint::ReplaceDestination(FbxConnectionPoint* oldDestination, FbxConnectionPoint* newDestination,
                                            int32_t sourceIndex)
{
    int32_t at = lists_.IndexOfDestination(oldDestination);
    if (at < 0)
        return false;
    // Read before the disconnect removes the entry, so that the new edge can take over its type.
    int32_t type = lists_.DestinationTypeAt(at);
    // In the replace notices the kind names the role of the point being told, whereas in connect
    // and disconnect notices it names the role of the other end. The new peer travels in the last
    // argument.
    Notify(FbxReplaceBeforeSource, this, at, oldDestination, type, newDestination);
    oldDestination->Notify(FbxReplaceBeforeDestination, oldDestination, -1, this, type, newDestination);
    bool ok = Disconnect(this, oldDestination);
    // Once the old entry is gone, its successor stands at the same index, and the new edge goes in
    // front of it. For A B C with B replaced, at is 1, the list becomes A C, and inserting before
    // C gives A N C. If the old entry was the last, the lookup gives null and Connect appends. If
    // Connect refuses, the old edge stays removed and the result is false.
    if (ok)
        ok = Connect(this, lists_.DestinationAt(at), newDestination,
                     newDestination ? newDestination->lists_.SourceAt(sourceIndex) : nullptr, type);
    Notify(FbxReplaceAfterSource, this, at, oldDestination, type, newDestination);
    oldDestination->Notify(FbxReplaceAfterDestination, oldDestination, -1, this, type, newDestination);
    ConnectionsChanged(this);
    oldDestination->ConnectionsChanged(oldDestination);
    return ok;
}

// ReplaceDestination with the ends exchanged: the new source takes the old one's place in this
// list, while destinationIndex picks the place in the new source's own list.
bool FbxConnectionPoint::ReplaceSource(FbxConnectionPoint* oldSource, FbxConnectionPoint* newSource,
                                       int32_t destinationIndex)
{
    int32_t at = lists_.IndexOfSource(oldSource);
    if (at < 0)
        return false;
    int32_t type = lists_.SourceTypeAt(at);
    Notify(FbxReplaceBeforeDestination, this, at, oldSource, type, newSource);
    oldSource->Notify(FbxReplaceBeforeSource, oldSource, -1, this, type, newSource);
    bool ok = Disconnect(oldSource, this);
    if (ok)
        ok = Connect(newSource, newSource ? newSource->lists_.DestinationAt(destinationIndex) : nullptr, this,
                     lists_.SourceAt(at), type);
    Notify(FbxReplaceAfterDestination, this, at, oldSource, type, newSource);
    oldSource->Notify(FbxReplaceAfterSource, oldSource, -1, this, type, newSource);
    ConnectionsChanged(this);
    oldSource->ConnectionsChanged(oldSource);
    return ok;
}

bool FbxConnectionPoint::ReplaceSourceAt(int32_t index, FbxConnectionPoint* newSource, int32_t destinationIndex)
{
    FbxConnectionPoint* old = lists_.SourceAt(index);
    // With nothing at the index there is nothing to replace, so this becomes a plain connect at
    // the end of the list, with type 0.
    if (!old)
        return Connect(newSource, newSource ? newSource->lists_.DestinationAt(destinationIndex) : nullptr, this,
                       nullptr, 0);
    return ReplaceSource(old, newSource, destinationIndex);
}

bool FbxConnectionPoint::ReplaceDestinationAt(int32_t index, FbxConnectionPoint* newDestination, int32_t sourceIndex)
{
    FbxConnectionPoint* old = lists_.DestinationAt(index);
    if (!old)
        return Connect(this, nullptr, newDestination,
                       newDestination ? newDestination->lists_.SourceAt(sourceIndex) : nullptr, 0);
    return ReplaceDestination(old, newDestination, sourceIndex);
}

// Here target is a gap in the list as it stands before the move: the entry goes in front of
// whatever is at target, and count means the end. For A B C D, moving 0 to 2 gives B A C D. A
// target of index or index + 1 would change nothing and returns false.
bool FbxConnectionPoint::MoveSource(int32_t index, int32_t target)
{
    int32_t count = lists_.SourceCount();
    if (index < 0 || index >= count || target < 0 || target > count || target == index || target == index + 1)
        return false;
    FbxConnectionEntry entry = lists_.sources[index];
    // Keep every sub-point in main-list order: move the entry there too.
    for (int32_t i = 0; i < subPoints_.GetCount(); ++i) {
        FbxConnectionPoint* sub = subPoints_[i];
        int32_t at = sub->lists_.IndexOfSource(entry.point);
        if (at < 0)
            continue;
        // Taken out first, so the indices found below are the ones the insertion needs. The main
        // list is still in its old order here, which is what target refers to.
        sub->lists_.RemoveSourceAt(at);
        FbxConnectionPoint* before = lists_.SourceAt(target); // null past the end
        int32_t subTarget = before ? -1 : sub->lists_.SourceCount();
        // Looks for the first main entry from target on that the sub-list also holds and inserts
        // before it. With main A B C D and sub A B D, moving A to 2 passes C, finds D at 1 in the
        // remaining B D and gives B A D. If none follows, the entry goes to the end.
        for (int32_t j = target; before && j < count; ++j) {
            subTarget = sub->lists_.IndexOfSource(lists_.SourceAt(j));
            if (subTarget >= 0)
                break;
        }
        if (subTarget < 0)
            subTarget = sub->lists_.SourceCount();
        sub->lists_.InsertSource(subTarget, entry.point, entry.type);
    }
    Notify(FbxMoveBeforeSource, this, index, entry.point, entry.type, nullptr);
    lists_.RemoveSourceAt(index);
    // Removing an entry in front of the gap moves the gap down by one.
    int32_t newIndex = index < target ? target - 1 : target;
    lists_.InsertSource(newIndex, entry.point, entry.type);
    Notify(FbxMoveAfterSource, this, newIndex, entry.point, entry.type, nullptr);
    return true;
}

// Here target is the index the entry has afterwards, so a forward move needs the gap behind it.
// For A B C D, moving 0 to 2 calls MoveSource with 3 and gives B C A D, while moving 3 to 1 passes
// 1 on unchanged.
bool FbxConnectionPoint::MoveSourceTo(int32_t index, int32_t target)
{
    if (index == target)
        return index >= 0 && index < lists_.SourceCount();
    // Order belongs to the main list, so the indices are turned into points and the parent does
    // the move, which reorders this sub-point along with the others. A null before means the end
    // of the main list.
    if (IsSubPoint()) {
        FbxConnectionPoint* moved = lists_.SourceAt(index);
        FbxConnectionPoint* before = lists_.SourceAt(index < target ? target + 1 : target);
        return parent_->MoveSourceBefore(moved, before);
    }
    return MoveSource(index, index < target ? target + 1 : target);
}

bool FbxConnectionPoint::MoveSourceBefore(FbxConnectionPoint* source, FbxConnectionPoint* before)
{
    int32_t index = lists_.IndexOfSource(source);
    int32_t target = before ? lists_.IndexOfSource(before) : lists_.SourceCount();
    if (index < 0 || target < 0)
        return false;
    // Also false when source already stands directly in front of before, as MoveSource refuses a
    // move without effect.
    return MoveSource(index, target);
}

bool FbxConnectionPoint::SwapSources(int32_t a, int32_t b)
{
    if (a == b)
        return true;
    if (a > b) {
        int32_t t = a;
        a = b;
        b = t;
    }
    FbxConnectionPoint* first = lists_.SourceAt(a);
    FbxConnectionPoint* second = lists_.SourceAt(b);
    if (!first || !second)
        return false;
    // The first move puts the later entry at a and pushes the earlier one back by one, so its
    // index is looked up again. For A B C D, swapping 0 and 2 gives C A B D, then C B A D. For
    // neighbours the second move has equal indices, which MoveSourceTo counts as success.
    return MoveSourceTo(b, a) && MoveSourceTo(lists_.IndexOfSource(first), b);
}
