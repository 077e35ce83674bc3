#pragma once
// Connection points: the graph layer under every connection of the object model. Each property
// that has ever been connected owns one point (inside its connection record); an object's
// connections are those of its root property. An edge from source A to destination B is listed
// in A's destination list and in B's source list, both in connection order.
//
// Filtered views (for example only the camera sources) are held by sub-points: child points
// that mirror the main lists through a filter predicate, are created on the first query with a
// new filter, are found again by predicate equality, and are kept up to date by every connect
// and disconnect. This layer knows nothing of objects or values: the property layer asks it to
// connect and disconnect and sends the object-level notices around those calls.
//
// Not thread-safe; nothing throws. Storage comes from FbxDynArray (FbxMemRealloc).

#include "foundation/dyn_array.h"
#include "foundation/gap_array.h"

#include <cstdint>

class FbxObjectPredicate;
struct FbxPropertyConnectionRecord;

// A counter that moves on every change to any connection list. Callers that snapshot a walk
// of the graph (a writer gathering a scene's objects) compare it to know their copy is current.
uint64_t FbxConnectionEpoch();

struct FbxConnectionEntry {
    class FbxConnectionPoint* point;
    int32_t type;
};

// Occurrence counts of the points of one long list (see FbxConnectionLists).
struct FbxConnectionCounts;

// One list of a point, in connection order (a removal moves the shorter side of the list).
using FbxConnectionEntryList = FbxGapArray<FbxConnectionEntry>;

// The pair of lists of a point: sources followed by destinations. Out-of-range indexes give a
// null point and type 0. A long list (a scene's members) also keeps how often each point occurs
// in it, so that finding an entry -- and knowing that it is the only one -- costs no walk of
// the list: change the lists only through these members.
class FbxConnectionLists {
public:
    FbxConnectionLists() = default;
    FbxConnectionLists(const FbxConnectionLists&) = delete;
    FbxConnectionLists& operator=(const FbxConnectionLists&) = delete;
    ~FbxConnectionLists();

    int32_t SourceCount() const { return sources.GetCount(); }
    FbxConnectionPoint* SourceAt(int32_t index) const;
    int32_t SourceTypeAt(int32_t index) const;
    int32_t DestinationCount() const { return destinations.GetCount(); }
    FbxConnectionPoint* DestinationAt(int32_t index) const;
    int32_t DestinationTypeAt(int32_t index) const;

    bool InsertSource(int32_t index, FbxConnectionPoint* point, int32_t type);
    bool AppendSource(FbxConnectionPoint* point, int32_t type);
    bool RemoveSourceAt(int32_t index);
    int32_t IndexOfSource(const FbxConnectionPoint* point) const;
    bool InsertDestination(int32_t index, FbxConnectionPoint* point, int32_t type);
    bool AppendDestination(FbxConnectionPoint* point, int32_t type);
    bool RemoveDestinationAt(int32_t index);
    int32_t IndexOfDestination(const FbxConnectionPoint* point) const;
    // The last entry of the point, or -1.
    int32_t LastIndexOfSource(const FbxConnectionPoint* point) const;
    int32_t LastIndexOfDestination(const FbxConnectionPoint* point) const;
    // Empties both lists (the storage is kept).
    void ClearAll();

    FbxConnectionEntryList sources;
    FbxConnectionEntryList destinations;

private:
    FbxConnectionCounts* sourceCounts_ = nullptr;      // null for short lists
    FbxConnectionCounts* destinationCounts_ = nullptr; // null for short lists
};

// Notification kinds passed to FbxConnectionPoint::Notify.
enum FbxConnectionNotifyKind : int32_t {
    FbxConnectRequestSource = 0,      // to the destination: may the source be added?
    FbxConnectRequestDestination = 1, // to the source
    FbxConnectBeforeSource = 2,
    FbxConnectBeforeDestination = 3,
    FbxConnectAfterSource = 4,
    FbxConnectAfterDestination = 5,
    FbxDisconnectBeforeSource = 6,
    FbxDisconnectBeforeDestination = 7,
    FbxDisconnectAfterSource = 8,
    FbxDisconnectAfterDestination = 9,
    FbxReplaceBeforeSource = 10,
    FbxReplaceBeforeDestination = 11,
    FbxReplaceAfterSource = 12,
    FbxReplaceAfterDestination = 13,
    FbxMoveBeforeSource = 14,
    FbxMoveAfterSource = 15,
};

class FbxConnectionPoint {
public:
    // Flag bits.
    static constexpr uint32_t AcceptsSources = 0x1;
    static constexpr uint32_t AcceptsDestinations = 0x2;
    static constexpr uint32_t OneSidedDestination = 0x4; // edges into it recorded on its side only
    static constexpr uint32_t SubPointFlag = 0x8;
    static constexpr uint32_t OwnedByParent = 0x10;
    static constexpr uint32_t CreatedFlag = 0x20;
    static constexpr uint32_t Destroying = 0x40;
    static constexpr uint32_t InitialFlags = 0x23;
    // Connection type bit added when the destination is one-sided.
    static constexpr int32_t OneSidedType = 0x80;

    // In place: owner, flags 35, no parent, empty lists, no filter.
    explicit FbxConnectionPoint(FbxPropertyConnectionRecord* owner = nullptr);
    FbxConnectionPoint(const FbxConnectionPoint&) = delete;
    FbxConnectionPoint& operator=(const FbxConnectionPoint&) = delete;
    // Disconnects everything (or, while every object is being destroyed, only drops the lists
    // when the caller has freed them first), releases the filter, frees the lists.
    virtual ~FbxConnectionPoint();

    void Init(FbxPropertyConnectionRecord* owner);
    // A free-standing point from FbxMemAlloc with a null owner (sub-points); null on failure.
    static FbxConnectionPoint* Create();
    // Standalone destruction: flag 0x40, disconnect (unless a sub-point), clear sub-points,
    // destructor, free.
    static void Destroy(FbxConnectionPoint* point);

    // --- Hooks (act only through parents in this library) -----------------------------------
    virtual bool DisconnectHandled(FbxConnectionPoint* other, FbxConnectionPoint* self);
    virtual bool Notify(int32_t kind, FbxConnectionPoint* self, int32_t index, FbxConnectionPoint* other,
                        int32_t type, void* extra);
    virtual void ConnectionsChanged(FbxConnectionPoint* self);
    virtual bool SetParent(FbxConnectionPoint* parent);

    // --- Connecting (true when the edge exists afterwards) ----------------------------------
    bool ConnectSource(FbxConnectionPoint* source, int32_t type);
    bool ConnectDestination(FbxConnectionPoint* destination, int32_t type);
    bool ConnectSourceAt(int32_t index, FbxConnectionPoint* source, int32_t type);
    bool ConnectDestinationAt(int32_t index, FbxConnectionPoint* destination, int32_t type);
    static bool ConnectAt(FbxConnectionPoint* source, int32_t destinationIndex, FbxConnectionPoint* destination,
                          int32_t sourceIndex, int32_t type);
    static bool Connect(FbxConnectionPoint* source, FbxConnectionPoint* beforeDestination,
                        FbxConnectionPoint* destination, FbxConnectionPoint* beforeSource, int32_t type);

    // --- Disconnecting ----------------------------------------------------------------------
    // Of duplicate edges between the two, the first is removed.
    static bool Disconnect(FbxConnectionPoint* source, FbxConnectionPoint* destination);
    bool DisconnectSource(FbxConnectionPoint* source);
    bool DisconnectDestination(FbxConnectionPoint* destination);
    bool DisconnectSourceAt(int32_t index);
    bool DisconnectDestinationAt(int32_t index);
    bool DisconnectSources();
    bool DisconnectDestinations();
    void DisconnectAll();

    // --- Queries ----------------------------------------------------------------------------
    bool IsSource(const FbxConnectionPoint* point) const { return lists_.IndexOfSource(point) >= 0; }
    bool IsDestination(const FbxConnectionPoint* point) const { return lists_.IndexOfDestination(point) >= 0; }
    int32_t IndexOfSource(const FbxConnectionPoint* point) const { return lists_.IndexOfSource(point); }
    int32_t IndexOfDestination(const FbxConnectionPoint* point) const { return lists_.IndexOfDestination(point); }
    const FbxConnectionLists& GetLists() const { return lists_; }
    int32_t SourceCount() const { return lists_.SourceCount(); }
    FbxConnectionPoint* SourceAt(int32_t index) const { return lists_.SourceAt(index); }
    int32_t SourceTypeAt(int32_t index) const { return lists_.SourceTypeAt(index); }
    int32_t DestinationCount() const { return lists_.DestinationCount(); }
    FbxConnectionPoint* DestinationAt(int32_t index) const { return lists_.DestinationAt(index); }
    int32_t DestinationTypeAt(int32_t index) const { return lists_.DestinationTypeAt(index); }

    // --- Sub-points -------------------------------------------------------------------------
    // A null filter gives the point itself; otherwise the sub-point whose filter equals it.
    FbxConnectionPoint* FindSubPoint(const FbxObjectPredicate* filter) const;
    FbxConnectionPoint* FindOrCreateSubPoint(FbxObjectPredicate* filter);
    bool AddSubPoint(FbxConnectionPoint* point);
    bool RemoveSubPoint(FbxConnectionPoint* point);
    void ClearSubPoints();
    bool SetFilter(FbxObjectPredicate* filter, uint32_t subPointFlag);
    void FillSubPoint(FbxConnectionPoint* subPoint);
    int32_t SubPointCount() const { return subPoints_.GetCount(); }

    // --- Other ------------------------------------------------------------------------------
    // Frees both lists without telling anyone, then clears the sub-points.
    void FreeLists();
    bool RequestSource(FbxConnectionPoint* source, int32_t type);
    bool RequestDestination(FbxConnectionPoint* destination, int32_t type);
    bool AcceptsSource(FbxConnectionPoint* source) const;
    bool AcceptsDestination(FbxConnectionPoint* destination) const;
    bool AcceptsSourceOfType(FbxConnectionPoint* source, int32_t type) const;
    bool AcceptsDestinationOfType(FbxConnectionPoint* destination, int32_t type) const;
    static int32_t SubSourceIndex(const FbxConnectionPoint* subPoint, const FbxConnectionPoint* main, int32_t position);
    static int32_t SubDestinationIndex(const FbxConnectionPoint* subPoint, const FbxConnectionPoint* main,
                                       int32_t position);

    bool ReplaceSource(FbxConnectionPoint* oldSource, FbxConnectionPoint* newSource, int32_t destinationIndex);
    bool ReplaceDestination(FbxConnectionPoint* oldDestination, FbxConnectionPoint* newDestination,
                            int32_t sourceIndex);
    bool ReplaceSourceAt(int32_t index, FbxConnectionPoint* newSource, int32_t destinationIndex);
    bool ReplaceDestinationAt(int32_t index, FbxConnectionPoint* newDestination, int32_t sourceIndex);
    bool MoveSource(int32_t index, int32_t target);
    bool MoveSourceTo(int32_t index, int32_t target);
    bool MoveSourceBefore(FbxConnectionPoint* source, FbxConnectionPoint* before);
    bool SwapSources(int32_t a, int32_t b);

    FbxPropertyConnectionRecord* GetOwner() const { return owner_; }
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t bits, bool on) { flags_ = on ? (flags_ | bits) : (flags_ & ~bits); }
    bool HasFlags(uint32_t bits) const { return (flags_ & bits) != 0; }
    FbxConnectionPoint* GetParent() const { return parent_; }
    bool IsSubPoint() const { return (flags_ & SubPointFlag) != 0 && parent_ != nullptr; }
    FbxObjectPredicate* GetFilter() const { return filter_; }

private:
    // Disconnect with the edge searched from the back (lastFirst) or the front.
    static bool DisconnectEdge(FbxConnectionPoint* source, FbxConnectionPoint* destination, bool lastFirst);

    FbxPropertyConnectionRecord* owner_ = nullptr;
    uint32_t flags_ = InitialFlags;
    FbxConnectionPoint* parent_ = nullptr;
    FbxConnectionLists lists_;
    FbxDynArray<FbxConnectionPoint*> subPoints_;
    FbxObjectPredicate* filter_ = nullptr; // one reference held
};

// A property's connection record: reference-counted, embeds the property's point.
struct FbxPropertyConnectionRecord {
    int32_t refCount = 0;
    FbxConnectionPoint point;
    class FbxPropertyTable* table = nullptr;
    int32_t id = -1;

    FbxPropertyConnectionRecord(FbxPropertyTable* t, int32_t i) : point(this), table(t), id(i) {}
};
