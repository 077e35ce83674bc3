/*
 * Builds, edits, copies and searches polygon meshes kept as linked half-edge, vertex and face
 * records from three pools. AddFace closes a cycle of half-edges, then seeks each one's twin
 * through a hash index by end vertices, or else by circulating around the end vertex. Once an edit
 * drops the index, pairing circulates until Clear or Destroy resets that state. A vertex stores
 * one outgoing half-edge and circulation from it sees one fan, so edits must keep that entry valid
 * and allow for a second fan. Many edits reserve records before relinking, so a failed allocation
 * leaves the links intact.
 */
#include "geometry/conversion/half_edge_mesh.h"

#include "foundation/dyn_array.h"
#include "foundation/memory.h"

#include <cstring>
#include <new>
#include <unordered_map>

// --- twin index ---

namespace {

// Pointer pairs (the second may be null) to half-edges, in one open-addressing table kept at
// most half full. Growth that fails is reported and leaves the table as it was.
class HalfEdgeTable {
public:
    HalfEdge* Find(const void* a, const void* b) const
    {
        // SlotOf masks with the slot count less one, which has no meaning for zero slots, so an
        // empty table has to answer here.
        if (slots_.IsEmpty())
            return nullptr;
        const Slot& slot = slots_[SlotOf(a, b)];
        return slot.a ? slot.value : nullptr;
    }
    // Sets (a, b) → value; existed tells whether the key was there. False when memory runs out.
    bool Set(const void* a, const void* b, HalfEdge* value, bool& existed)
    {
        existed = false;
        // Growth comes before the lookup because it moves every slot. With 64 slots the 32nd key
        // still fits (2 * 32 is not above 64) and the 33rd doubles the table. Overwriting a key at
        // the limit may grow it too.
        if (2 * (count_ + 1) > slots_.GetCount() && !Grow())
            return false;
        Slot& slot = slots_[SlotOf(a, b)];
        existed = slot.a != nullptr;
        if (!existed)
            ++count_;
        slot = Slot{a, b, value};
        return true;
    }
    // Forgets every key, keeping the storage.
    void Reset()
    {
        for (Slot& slot : slots_)
            slot = Slot{};
        count_ = 0;
    }

private:
    // An entry is recognised by its first pointer alone, so a key must have a non-null a, while b
    // may be null as in the parents table.
    struct Slot {
        const void* a = nullptr; // null: empty
        const void* b = nullptr;
        HalfEdge* value = nullptr;
    };
    // Folds the high bits into the low ones. SlotOf keeps only low bits, and record addresses
    // differ little there because of alignment.
    static uint64_t Mix(uint64_t key)
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return key;
    }
    // Linear probing: gives the slot holding the key, or the empty one where it belongs. The slot
    // count is 64 doubled some number of times, so the mask wraps the probe, with 64 slots from 63
    // to 0. The loop ends because at least half the slots are empty, and chains have no gaps
    // because single keys are never removed.
    int SlotOf(const void* a, const void* b) const
    {
        const uint64_t mask = uint64_t(slots_.GetCount()) - 1;
        // Only a is multiplied, so (a, b) and (b, a) hash differently. Twins are stored under
        // exactly such swapped keys.
        uint64_t i = Mix(uint64_t(reinterpret_cast<uintptr_t>(a)) * 0x9e3779b97f4a7c15ull ^
                         uint64_t(reinterpret_cast<uintptr_t>(b))) &
                     mask;
        while (slots_[int(i)].a && (slots_[int(i)].a != a || slots_[int(i)].b != b))
            i = (i + 1) & mask;
        return int(i);
    }
    bool Grow()
    {
        const int64_t size = slots_.IsEmpty() ? 64 : 2 * int64_t(slots_.GetCount());
        // Slot numbers are passed as int, so the table stops at 2^30 slots and reports failure
        // instead.
        if (size > (int64_t(1) << 30))
            return false;
        FbxDynArray<Slot> fresh;
        if (!fresh.Resize(int(size)))
            return false;
        // After the swap fresh holds the old slots and slots_ the larger empty ones. Each key is
        // placed anew because the wider mask changes its position.
        fresh.Swap(slots_);
        for (const Slot& slot : fresh)
            if (slot.a)
                slots_[SlotOf(slot.a, slot.b)] = slot;
        return true;
    }

    FbxDynArray<Slot> slots_;
    int64_t count_ = 0;
};

} // namespace

// Half-edges by (origin, end), and a union-find over the outgoing half-edges of every vertex:
// two are in one set when the circulation from one reaches the other (through previous's twin
// one way, twin's next the other), which twin links alone decide.
struct HalfEdgeMesh::TwinIndex {
    // Holds one half-edge per (origin, end), so a repeated direction can't be represented and
    // makes AddFace drop the index.
    HalfEdgeTable byEnds;
    HalfEdgeTable parents; // (half-edge, null) → parent; a half-edge absent is its own root

    // Finds the set's representative and shortens the path on the way. With links a → b → c → d,
    // the call for a stores a → c, moves to c and ends at d. When ok turns false, from a failed
    // table write or the step limit, the result is no root. With ok already false h comes back at
    // once, so several calls can share one flag.
    HalfEdge* Root(HalfEdge* h, bool& ok)
    {
        for (int64_t steps = 0; ok; ++steps) {
            HalfEdge* parent = parents.Find(h, nullptr);
            if (!parent || parent == h)
                return h;
            HalfEdge* grand = parents.Find(parent, nullptr);
            if (grand && grand != parent) {
                bool existed = false;
                ok = parents.Set(h, nullptr, grand, existed); // path halving
                h = grand;
            } else {
                h = parent;
            }
            ok = ok && steps < (int64_t(1) << 32);
        }
        return h;
    }
    // Puts x's whole set under y's root, or does nothing when they already share one. False means
    // that the sets can no longer be relied on, and the caller has to drop the index.
    bool Join(HalfEdge* x, HalfEdge* y)
    {
        bool ok = true;
        HalfEdge* rx = Root(x, ok);
        HalfEdge* ry = Root(y, ok);
        bool existed = false;
        return ok && (rx == ry || parents.Set(rx, nullptr, ry, existed));
    }
};

// Defined in this source file because deleting twinIndex_ needs the complete TwinIndex type, which
// is declared only here.
HalfEdgeMesh::~HalfEdgeMesh()
{
    Destroy();
    FbxDelete(twinIndex_);
}

// --- records ---

HalfEdgeMesh::HalfEdgeMesh()
    : vertexPool_(sizeof(HalfEdgeVertex), PolyItemPool::kDefaultBlockSize),
      halfEdgePool_(sizeof(HalfEdge), PolyItemPool::kDefaultBlockSize),
      facePool_(sizeof(HalfEdgeFace), PolyItemPool::kDefaultBlockSize)
{
}

// Empties the mesh but keeps the index object for reuse, unlike Destroy, which deletes it. Record
// pointers held by callers are void after either.
void HalfEdgeMesh::Clear()
{
    if (twinIndex_) {
        // The keys are record addresses, which the pools may hand out again, so an entry left
        // behind could match an unrelated new record.
        twinIndex_->byEnds.Reset();
        twinIndex_->parents.Reset();
    }
    // An empty index describes an empty mesh correctly, so one dropped by earlier edits may be
    // used again from here on.
    twinIndexDropped_ = false;
    vertexPool_.Recycle();
    halfEdgePool_.Recycle();
    facePool_.Recycle();
    firstVertex_ = lastVertex_ = nullptr;
    firstFace_ = lastFace_ = nullptr;
    firstHalfEdge_ = lastHalfEdge_ = nullptr;
    vertexCount_ = faceCount_ = halfEdgeCount_ = 0;
}

void HalfEdgeMesh::Destroy()
{
    FbxDelete(twinIndex_);
    twinIndex_ = nullptr;
    twinIndexDropped_ = false;
    vertexPool_.Destroy();
    halfEdgePool_.Destroy();
    facePool_.Destroy();
    firstVertex_ = lastVertex_ = nullptr;
    firstFace_ = lastFace_ = nullptr;
    firstHalfEdge_ = lastHalfEdge_ = nullptr;
    vertexCount_ = faceCount_ = halfEdgeCount_ = 0;
}

// Callers ask for their whole need up front and then use new records without null checks. On false
// some pools may have grown, but no record has been added or relinked.
bool HalfEdgeMesh::Reserve(int64_t vertices, int64_t halfEdges, int64_t faces)
{
    return vertexPool_.Reserve(vertices) && halfEdgePool_.Reserve(halfEdges) && facePool_.Reserve(faces);
}

// Sets these two links and no others. A former twin of p or q goes on pointing at it, so the
// caller has to relink or free that side.
void HalfEdgeMesh::LinkTwins(HalfEdge* p, HalfEdge* q)
{
    p->twin = q;
    q->twin = p;
}

// Cuts h at v: h now ends at v, and the new half-edge n runs from v to h's old end in the same
// face. Null, with nothing relinked, when no record could be made.
HalfEdge* HalfEdgeMesh::InsertHalfEdgeAfter(HalfEdge* h, HalfEdgeVertex* v)
{
    DropTwinIndex();
    HalfEdge* n = NewHalfEdgeRecord();
    if (!n)
        return nullptr;
    n->previous = h;
    n->next = h->next;
    h->next->previous = n;
    h->next = n;
    n->origin = v;
    if (!v->halfEdge)
        v->halfEdge = n;
    n->face = h->face;
    // The old twin spans the uncut edge and no longer matches h. It still points at h until
    // SplitWithVertex pairs the halves.
    h->twin = nullptr;
    return n;
}

// Starts at v's stored half-edge and follows twin links, so both must be set before the call.
// Half-edges of another fan keep their origin.
void HalfEdgeMesh::SetOriginAround(HalfEdgeVertex* v)
{
    DropTwinIndex();
    for (HalfEdgeCirculator c(*this, v); c.Current(); c.Next())
        c.Current()->origin = v;
}

// Called before h goes away, so that its origin does not keep h as its entry. Nothing happens when
// the entry is another half-edge. A null avoid excludes h alone, otherwise every half-edge of that
// face is passed over.
void HalfEdgeMesh::RetargetAvoiding(HalfEdge* h, const HalfEdgeFace* avoid)
{
    DropTwinIndex();
    HalfEdgeVertex* v = h->origin;
    if (v->halfEdge != h)
        return;
    // The usual answer is the circulation's first step: the twin of h's previous half-edge.
    HalfEdge* first = h->previous ? h->previous->twin : nullptr;
    if (first && first != h && (!avoid || first->face != avoid)) {
        v->halfEdge = first;
        return;
    }
    HalfEdgeCirculator c(*this, v);
    c.Next(); // past h itself
    // A face being deleted may pass the vertex twice; its own half-edges are no candidates.
    while (c.Current() && (c.Current() == h || (avoid && c.Current()->face == avoid)))
        c.Next();
    // With no candidate left this stores null, which marks the vertex as unused. RemoveVertex
    // tests for that before freeing it.
    v->halfEdge = c.Current();
}

// --- queries ---

HalfEdge* HalfEdgeMesh::FindHalfEdgeTo(const HalfEdgeVertex* v, const HalfEdgeVertex* w) const
{
    if (!v)
        return nullptr;
    // Sees only half-edges leaving v. A border edge stored just as w → v is missed, which is why
    // Flip and CutFace ask in both directions.
    for (HalfEdgeCirculator c(*this, v); c.Current(); c.Next())
        if (c.Current()->End() == w)
            return c.Current();
    return nullptr;
}

// Counts the half-edges leaving v in its fan, not the edges. The corner of a lone triangle has two
// edges but valence 1, because the other edge only enters it.
int32_t HalfEdgeMesh::Valence(const HalfEdgeVertex* v) const
{
    int32_t count = 0;
    for (HalfEdgeCirculator c(*this, v); c.Current(); c.Next())
        ++count;
    return count;
}

void HalfEdgeMesh::BorderHalfEdges(const HalfEdgeVertex* v, HalfEdge** incoming, HalfEdge** outgoing) const
{
    *incoming = *outgoing = nullptr;
    for (HalfEdgeCirculator c(*this, v); c.Current(); c.Next()) {
        if (!c.Current()->twin)
            *outgoing = c.Current();
        // Circulation yields outgoing half-edges only, so an incoming border one is found as the
        // predecessor of one of them. Both results stay null at an interior vertex.
        if (c.Current()->previous && !c.Current()->previous->twin)
            *incoming = c.Current()->previous;
    }
}

// Begins at a half-edge without twin that leaves v. When v has none, current stays null and the
// walk is empty from the outset.
void HalfEdgeBorderCirculator::Start(HalfEdgeBorderCirculator* circulator, const HalfEdgeMesh& mesh,
                                     const HalfEdgeVertex* v, bool flag)
{
    circulator->flag = flag;
    circulator->start = circulator->current = nullptr;
    circulator->stepsLeft = mesh.WalkLimit();
    for (HalfEdgeCirculator c(mesh, v); c.Current(); c.Next()) {
        if (!c.Current()->twin) {
            circulator->start = circulator->current = c.Current();
            return;
        }
    }
}

void HalfEdgeBorderCirculator::Next(HalfEdgeBorderCirculator* circulator, const HalfEdgeMesh& mesh)
{
    HalfEdge* h = circulator->current;
    if (!h)
        return;
    // Round the end vertex through the twins until the half-edge that leaves it along the border.
    HalfEdge* e = h->next;
    // For h running a → b, e leaves b. While e has a twin, that twin enters b and its next leaves
    // b again, one face further on. The step limit turns a walk that never meets the border into
    // null.
    for (int64_t steps = mesh.WalkLimit(); e && e->twin; --steps)
        e = steps > 0 ? e->twin->next : nullptr;
    if (--circulator->stepsLeft < 0)
        e = nullptr;
    // Coming back to the start gives null, so a loop over current visits the first half-edge once
    // and then stops.
    circulator->current = e == circulator->start ? nullptr : e;
}

// Testing outgoing half-edges is enough: an open fan ends in one border half-edge leaving v and
// one entering it. A vertex without half-edges counts as no border.
bool HalfEdgeMesh::IsBorder(const HalfEdgeVertex* v) const
{
    for (HalfEdgeCirculator c(*this, v); c.Current(); c.Next())
        if (!c.Current()->twin)
            return true;
    return false;
}

// The two vertices need not be joined by an edge. Opposite corners of a quad are found as well,
// and the first such face in the circulation wins.
HalfEdgeFace* HalfEdgeMesh::FaceWith(const HalfEdgeVertex* v, const HalfEdgeVertex* other) const
{
    for (HalfEdgeCirculator c(*this, v); c.Current(); c.Next())
        if (HalfEdgeFrom(c.Current()->face, other))
            return c.Current()->face;
    return nullptr;
}

// The result lies in face and its twin in other. When the faces share several edges, it is the
// first one met from the face's stored half-edge.
HalfEdge* HalfEdgeMesh::HalfEdgeTowards(const HalfEdgeFace* face, const HalfEdgeFace* other) const
{
    if (!face || !face->halfEdge)
        return nullptr;
    HalfEdge* h = face->halfEdge;
    for (int64_t steps = WalkLimit(); steps > 0; --steps) {
        if (h->twin && h->twin->face == other)
            return h;
        h = h->next;
        if (!h || h == face->halfEdge)
            break;
    }
    return nullptr;
}

// The mean of the corners, not weighted by area: (0,0), (4,0), (4,4), (0,4) add up to (8,8) and
// give (2,2). A face with no half-edges or a broken cycle returns the vector as constructed.
Vector3 HalfEdgeMesh::Centroid(const HalfEdgeFace* face) const
{
    Vector3 sum;
    const int32_t count = EdgeCount(face);
    if (count <= 0)
        return sum;
    const HalfEdge* h = face->halfEdge;
    for (int32_t i = 0; i < count; ++i, h = h->next)
        sum = Vector3Add(sum, h->origin->point);
    return Vector3Scale(sum, 1.0 / count);
}

HalfEdgeVertex* HalfEdgeHandle::SharedVertex(const HalfEdge* other) const
{
    // The same edge, seen from either side, shares both ends and so has no single answer.
    if (halfEdge == other || halfEdge->twin == other)
        return nullptr;
    HalfEdgeVertex* origin = halfEdge->origin;
    HalfEdgeVertex* end = halfEdge->End();
    if (origin == other->origin)
        return origin;
    if (origin == other->End())
        return origin;
    if (end == other->origin || end == other->End())
        return end;
    return nullptr;
}

// --- building ---

HalfEdgeVertex* HalfEdgeMesh::AddVertex(const Vector3& point)
{
    HalfEdgeVertex* v = NewVertexRecord();
    if (v)
        v->point = point;
    return v;
}

void HalfEdgeMesh::PairTwins(HalfEdge* h)
{
    // True settles the matter, also when it means that h has no twin. Only false calls for the
    // search below.
    if (PairTwinsByIndex(h))
        return;
    // h runs a → b; its twin is the first half-edge around b that ends at a.
    HalfEdgeVertex* a = h->origin;
    HalfEdgeVertex* b = h->End();
    for (HalfEdgeCirculator c(*this, b); c.Current(); c.Next()) {
        HalfEdge* g = c.Current();
        if (g != h && g->End() == a) {
            LinkTwins(h, g);
            return;
        }
    }
}

// Answers what circulating around b would answer, without the walk. It returns true when h was
// paired or has no twin to find, and false after dropping the index when the records don't fit
// what the index assumes.
bool HalfEdgeMesh::PairTwinsByIndex(HalfEdge* h)
{
    if (twinIndexDropped_ || !twinIndex_)
        return false;
    HalfEdgeVertex* a = h->origin;
    HalfEdgeVertex* b = h->End();
    // The circulation around b meets b's half-edges of the fan of b's own half-edge; the one
    // half-edge b → a answers when it lies in that fan. A loop a → a is left to it.
    HalfEdge* g = a != b ? twinIndex_->byEnds.Find(b, a) : nullptr;
    HalfEdge* start = b ? b->halfEdge : nullptr;
    bool ok = a != b && start && start->origin == b;
    // Every half-edge was entered under its ends, so a missing b → a means that the edge is a
    // border for now.
    if (ok && !g)
        return true;
    // The entry must still describe b → a and both cycles must be properly linked, since the joins
    // below go through next.
    ok = ok && g->origin == b && g->End() == a && g->next->previous == g && h->next->previous == h;
    if (ok) {
        HalfEdge* rootG = twinIndex_->Root(g, ok);
        HalfEdge* rootStart = twinIndex_->Root(start, ok);
        if (ok && rootG != rootStart)
            return true; // another fan: the circulation does not reach it
        if (ok) {
            LinkTwins(h, g);
            // Circulation now steps from h's next to g around b, and from g's next to h around a.
            if (twinIndex_->Join(h->next, g) && twinIndex_->Join(g->next, h))
                return true;
            DropTwinIndex(); // the link is made; later searches circulate
            return true;
        }
    }
    DropTwinIndex();
    return false;
}

// Adds a face over the vertices in the given order. A neighbour is paired along a shared edge only
// if it runs that edge the other way. A null vertex or a count below 1 gives null before anything
// is made. Repeated vertices are not rejected.
HalfEdgeFace* HalfEdgeMesh::AddFace(HalfEdgeVertex* const* vertices, int32_t count)
{
    if (!vertices || count < 1)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (!vertices[i])
            return nullptr;
    // The record calls below are not checked for null, so their whole need is secured here.
    if (!Reserve(0, count, 1))
        return nullptr;
    const bool indexDropped = twinIndexDropped_;
    HalfEdgeFace* face = NewFaceRecord();
    HalfEdge* first = nullptr;
    HalfEdge* previous = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        HalfEdge* h = NewHalfEdgeRecord();
        h->origin = vertices[i];
        h->face = face;
        if (previous) {
            previous->next = h;
            h->previous = previous;
        } else {
            first = h;
        }
        previous = h;
    }
    previous->next = first;
    first->previous = previous;
    face->halfEdge = first;
    HalfEdge* h = first;
    // A vertex that already has an entry keeps it. One without gets its new half-edge before
    // pairing starts, because both ways of pairing set out from the end vertex's entry.
    for (int32_t i = 0; i < count; ++i, h = h->next)
        if (!h->origin->halfEdge)
            h->origin->halfEdge = h;
    // New records alone keep the index; every new half-edge joins it under its two ends.
    twinIndexDropped_ = indexDropped;
    if (!twinIndexDropped_ && !twinIndex_ && !(twinIndex_ = FbxNew<TwinIndex>()))
        DropTwinIndex();
    h = first;
    for (int32_t i = 0; i < count && !twinIndexDropped_; ++i, h = h->next) {
        bool existed = false;
        if (!twinIndex_->byEnds.Set(h->origin, h->End(), h, existed) || existed)
            DropTwinIndex(); // a repeated half-edge: which of the two a search meets is the fan's call
    }
    // Pairing waits until the cycle is closed and entered in the index, since it reads ends
    // through next and one face may hold both sides of an edge.
    h = first;
    for (int32_t i = 0; i < count; ++i, h = h->next)
        PairTwins(h);
    return face;
}

HalfEdgeFace* HalfEdgeMesh::AddTriangle(HalfEdgeVertex* v0, HalfEdgeVertex* v1, HalfEdgeVertex* v2)
{
    HalfEdgeVertex* const vertices[3] = {v0, v1, v2};
    return AddFace(vertices, 3);
}

HalfEdgeFace* HalfEdgeMesh::AddQuad(HalfEdgeVertex* v0, HalfEdgeVertex* v1, HalfEdgeVertex* v2, HalfEdgeVertex* v3)
{
    HalfEdgeVertex* const vertices[4] = {v0, v1, v2, v3};
    return AddFace(vertices, 4);
}

HalfEdgeFace* HalfEdgeMesh::AddPolygon(HalfEdgeVertex* const* vertices, int32_t count)
{
    return AddFace(vertices, count);
}

bool HalfEdgeMesh::CopyFrom(const HalfEdgeMesh& source)
{
    if (&source == this)
        return true;
    // The maps may allocate already when constructed, so they stand inside the try block.
    try {
        HalfEdgeVertexMap vertices;
        HalfEdgeMap edges;
        HalfEdgeFaceMap faces;
        return CopyFrom(source, &vertices, &edges, &faces);
    } catch (const std::bad_alloc&) {
        Destroy();
        return false;
    }
}

bool HalfEdgeMesh::CopyFrom(const HalfEdgeMesh& source, HalfEdgeVertexMap* vertexMap, HalfEdgeMap* halfEdgeMap,
                            HalfEdgeFaceMap* faceMap)
{
    // Copying onto itself succeeds and leaves the maps alone, while a null map fails before the
    // current content is touched.
    if (&source == this || !vertexMap || !halfEdgeMap || !faceMap)
        return &source == this;
    // The old content goes first, so a failed copy leaves an empty mesh. The caller's maps must
    // not be used then, as their entries name destroyed records.
    Destroy();
    auto image = [](const auto& map, const auto* key) -> decltype(map.begin()->second) {
        if (!key)
            return nullptr;
        const auto found = map.find(key);
        return found == map.end() ? nullptr : found->second;
    };
    try {
        if (!Reserve(source.vertexCount_, source.halfEdgeCount_, source.faceCount_)) {
            Destroy();
            return false;
        }
        // Entries the caller's maps already held (from another copy) are not ours to rewire.
        HalfEdgeMap own;
        // Half-edges are copied first so that vertices and faces can look up their entry at once.
        // The links among half-edges follow in a last pass, when every target has its copy.
        for (const HalfEdge* h = source.firstHalfEdge_; h; h = h->listNext) {
            HalfEdge* copy = NewHalfEdgeRecord();
            own.insert_or_assign(h, copy);
            halfEdgeMap->insert_or_assign(h, copy);
        }
        for (const HalfEdgeVertex* v = source.firstVertex_; v; v = v->next) {
            HalfEdgeVertex* copy = AddVertex(v->point);
            copy->tag = v->tag;
            vertexMap->insert_or_assign(v, copy);
            copy->halfEdge = image(own, v->halfEdge);
        }
        for (const HalfEdgeFace* f = source.firstFace_; f; f = f->next) {
            HalfEdgeFace* copy = NewFaceRecord();
            copy->tag = f->tag;
            faceMap->insert_or_assign(f, copy);
            copy->halfEdge = image(own, f->halfEdge);
        }
        for (const auto& [from, to] : own) {
            to->origin = image(*vertexMap, from->origin);
            to->next = image(own, from->next);
            to->previous = image(own, from->previous);
            to->twin = image(own, from->twin);
            to->face = image(*faceMap, from->face);
        }
    } catch (const std::bad_alloc&) {
        Destroy();
        return false;
    }
    return true;
}

// --- editing ---

void HalfEdgeMesh::DeleteFace(HalfEdgeFace* face)
{
    // Removes the face and its half-edges but no vertices. Neighbours across its edges get a
    // border there, and a vertex that no remaining face reaches is left with a null entry.
    DropTwinIndex();
    // A triangle, the usual face, goes without counting its cycle; the steps are the same.
    if (face && face->halfEdge) {
        HalfEdge* h0 = face->halfEdge;
        HalfEdge* h1 = h0->next;
        HalfEdge* h2 = h1 ? h1->next : nullptr;
        if (h2 && h2 != h0 && h1 != h0 && h2->next == h0) {
            // All three corners are retargeted before any half-edge is freed, because the search
            // for another entry runs through the previous and twin links of these records.
            RetargetAvoiding(h0, face);
            RetargetAvoiding(h1, face);
            RetargetAvoiding(h2, face);
            for (HalfEdge* h : {h0, h1, h2}) {
                // Clearing the back link also covers two sides of one face paired with each other:
                // the second no longer refers to the first once that is freed.
                if (h->twin && h->twin->twin == h)
                    h->twin->twin = nullptr;
                FreeHalfEdgeRecord(h);
            }
            FreeFaceRecord(face);
            return;
        }
    }
    const int32_t count = EdgeCount(face);
    if (count > 0) {
        HalfEdge* h = face->halfEdge;
        for (int32_t i = 0; i < count; ++i, h = h->next)
            RetargetAvoiding(h, face);
        h = face->halfEdge;
        for (int32_t i = 0; i < count; ++i) {
            // Read before the record is freed.
            HalfEdge* next = h->next;
            if (h->twin && h->twin->twin == h)
                h->twin->twin = nullptr;
            FreeHalfEdgeRecord(h);
            h = next;
        }
    } else if (count < 0) {
        return; // a broken cycle can't be freed safely
    }
    if (face)
        FreeFaceRecord(face);
}

bool HalfEdgeMesh::JoinFaces(HalfEdge* h)
{
    return Join(h, true);
}

bool HalfEdgeMesh::JoinTwinFace(HalfEdge* h)
{
    return Join(h, false);
}

// Removes h's edge and lets h's face f absorb the twin's face g. Two triangles become a quad: six
// half-edges less h and t leave four. With countOwnFace false the cycle of f is not checked, which
// saves a walk around f.
bool HalfEdgeMesh::Join(HalfEdge* h, bool countOwnFace)
{
    DropTwinIndex();
    HalfEdge* t = h ? h->twin : nullptr;
    if (!t)
        return false;
    HalfEdgeFace* f = h->face;
    HalfEdgeFace* g = t->face;
    // Both sides in one face (or a dangling edge): the join would free the face it keeps.
    if (f == g || h->next == t || t->next == h)
        return false;
    const int32_t gCount = EdgeCount(g);
    if (gCount < 0 || (countOwnFace && EdgeCount(f) < 0))
        return false;
    HalfEdge* e = t;
    // Done while g's cycle is still closed. Walking from t after the relinking would run on into
    // f.
    for (int32_t i = 0; i < gCount; ++i, e = e->next)
        e->face = f;
    if (f->halfEdge == h)
        f->halfEdge = h->next;
    RetargetVertexHalfEdge(h);
    RetargetVertexHalfEdge(t);
    HalfEdge* hPrevious = h->previous;
    HalfEdge* hNext = h->next;
    HalfEdge* tPrevious = t->previous;
    HalfEdge* tNext = t->next;
    // Closes the gap at both ends: t's next leaves h's origin, so it follows h's predecessor, and
    // h's next follows t's predecessor in the same way.
    hPrevious->next = tNext;
    tNext->previous = hPrevious;
    tPrevious->next = hNext;
    hNext->previous = tPrevious;
    FreeHalfEdgeRecord(h);
    FreeHalfEdgeRecord(t);
    FreeFaceRecord(g);
    return true;
}

// Visits every half-edge of the mesh. A result above Valence tells RemoveVertex and
// RemoveEdgeVertex of a further fan at v.
int32_t HalfEdgeMesh::OutgoingCount(const HalfEdgeVertex* v) const
{
    // Circulation can't see a second fan pinched at the same vertex; only a scan can.
    int32_t count = 0;
    for (const HalfEdge* h = firstHalfEdge_; h; h = h->listNext)
        count += h->origin == v;
    return count;
}

// Removes v when it is the corner of a single face, which goes with it, or the hub of three
// triangles, which become one. The new triangle is returned in the second case only, so null does
// not tell whether v was removed.
HalfEdgeFace* HalfEdgeMesh::RemoveVertex(HalfEdgeVertex* v)
{
    DropTwinIndex();
    if (!v || !v->halfEdge)
        return nullptr;
    const int32_t valence = Valence(v);
    if (OutgoingCount(v) != valence)
        return nullptr; // more than one fan: freeing v would leave half-edges without origin
    if (valence == 1) {
        DeleteFace(v->halfEdge->face);
        if (!v->halfEdge)
            FreeVertexRecord(v);
        return nullptr;
    }
    if (valence != 3)
        return nullptr;
    HalfEdge* out[3];
    int32_t k = 0;
    for (HalfEdgeCirculator c(*this, v); c.Current() && k < 3; c.Next())
        out[k++] = c.Current();
    HalfEdgeFace* faces[3];
    HalfEdgeVertex* ends[3];
    HalfEdge* kept[3];
    for (int32_t i = 0; i < 3; ++i) {
        if (EdgeCount(out[i]->face) != 3)
            return nullptr; // only a fan of three triangles collapses into one
        faces[i] = out[i]->face;
        ends[i] = out[i]->End();
        // In a closed fan with faces (v, e0, e1), (v, e1, e2), (v, e2, e0), kept holds the outer
        // twins of e0 → e1, e1 → e2 and e2 → e0, which are in order the sides of the triangle
        // built below.
        kept[i] = out[i]->next->twin;
    }
    if (faces[0] == faces[1] || faces[1] == faces[2] || faces[0] == faces[2])
        return nullptr;
    for (HalfEdge*& k : kept)
        if (k && (k->face == faces[0] || k->face == faces[1] || k->face == faces[2]))
            k = nullptr; // goes with the deleted faces
    // Comes before the deletions, so a lack of memory leaves the fan as it was.
    if (!Reserve(0, 3, 1))
        return nullptr;
    for (HalfEdgeFace* f : faces)
        DeleteFace(f);
    HalfEdgeFace* result = nullptr;
    if (ends[0] && ends[1] && ends[2]) {
        result = AddTriangle(ends[0], ends[1], ends[2]);
        HalfEdge* h = result->halfEdge;
        // AddTriangle pairs only what circulation from each end vertex reaches. The remembered
        // neighbours supply twins it did not find, and sides already paired are left alone.
        for (int32_t i = 0; i < 3; ++i, h = h->next)
            if (kept[i] && !kept[i]->twin && !h->twin)
                LinkTwins(h, kept[i]);
    }
    if (!v->halfEdge)
        FreeVertexRecord(v);
    return result;
}

void HalfEdgeMesh::RemoveEdgeVertex(HalfEdgeVertex* v)
{
    DropTwinIndex();
    if (!v || !v->halfEdge)
        return;
    // With v between A and B: p runs v → B, r runs A → v, and s, null on a border, is r's twin v →
    // A. Afterwards r runs A → B and the half-edge before s runs B → A.
    HalfEdge* p = v->halfEdge;
    HalfEdge* q = p->next;
    HalfEdge* r = p->previous;
    HalfEdge* s = r->twin;
    // Taking a corner from a triangle would leave a face of two sides, so a triangle on either
    // side refuses the removal.
    if (r == q->next || (s && s->next->next->next == s))
        return;
    // Only a vertex inside one edge: p's twin must be the half-edge that enters v beside s.
    if (p->twin != (s ? s->previous : nullptr) || (s && s->face == p->face) || OutgoingCount(v) != (s ? 2 : 1))
        return;
    r->next = q;
    q->previous = r;
    if (p->face->halfEdge == p)
        p->face->halfEdge = r;
    FreeHalfEdgeRecord(p);
    if (s) {
        HalfEdge* sp = s->previous;
        sp->next = s->next;
        s->next->previous = sp;
        if (s->face->halfEdge == s)
            s->face->halfEdge = sp;
        LinkTwins(r, sp);
        FreeHalfEdgeRecord(s);
    }
    // A and B need no new entry: the two freed half-edges p and s both left v.
    FreeVertexRecord(v);
}

void HalfEdgeMesh::RemoveRedundantVertex(HalfEdgeVertex* v)
{
    if (!v)
        return;
    // Only a first sorting by valence. RemoveEdgeVertex still checks that v lies inside one edge
    // and does nothing otherwise.
    const int32_t valence = Valence(v);
    if (valence == 2 || (valence == 1 && IsBorder(v)))
        RemoveEdgeVertex(v);
}

void HalfEdgeMesh::SplitWithVertex(HalfEdge* r, HalfEdgeVertex* v)
{
    // Read first, since the insertion clears r's twin. For r as P → Q, the result is r as P → v, n
    // as v → Q, t as Q → v and m as v → P, paired r with m and n with t. The caller must have
    // reserved two half-edges.
    HalfEdge* t = r->twin;
    HalfEdge* n = InsertHalfEdgeAfter(r, v);
    if (!t)
        return;
    HalfEdge* m = InsertHalfEdgeAfter(t, v);
    LinkTwins(r, m);
    LinkTwins(n, t);
}

HalfEdgeVertex* HalfEdgeMesh::SplitEdge(HalfEdge* h, const Vector3& point)
{
    if (!h || !Reserve(1, 2, 0))
        return nullptr;
    HalfEdgeVertex* v = AddVertex(point);
    SplitWithVertex(h, v);
    return v;
}

HalfEdgeVertex* HalfEdgeMesh::SplitFaceAtPoint(HalfEdgeFace* face, const Vector3& point)
{
    const int32_t n = EdgeCount(face);
    // A face of n corners becomes n triangles. It serves as the first itself, so a quad needs one
    // vertex, eight half-edges and three faces. Whether the point lies inside the face is not
    // tested.
    if (n < 3 || !Reserve(1, 2 * static_cast<int64_t>(n), n - 1))
        return nullptr;
    HalfEdgeVertex* v = AddVertex(point);
    HalfEdge* e = face->halfEdge;
    HalfEdge* firstY = nullptr;
    HalfEdge* previousX = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        // Taken before e's next is redirected to the new spoke.
        HalfEdge* nextE = e->next;
        HalfEdgeFace* triangle = i == 0 ? face : NewFaceRecord();
        HalfEdge* x = NewHalfEdgeRecord(); // b → v
        HalfEdge* y = NewHalfEdgeRecord(); // v → a
        x->origin = nextE->origin;
        y->origin = v;
        e->next = x;
        x->previous = e;
        x->next = y;
        y->previous = x;
        y->next = e;
        e->previous = y;
        e->face = x->face = y->face = triangle;
        triangle->halfEdge = e;
        if (i == 0) {
            v->halfEdge = y;
            firstY = y;
        } else {
            // This triangle's v → a and the preceding one's b → v lie on the same spoke, because
            // the preceding b is this a. The ring closes after the loop, when the last x exists.
            LinkTwins(y, previousX);
        }
        previousX = x;
        e = nextE;
    }
    LinkTwins(firstY, previousX);
    return v;
}

HalfEdge* HalfEdgeMesh::SplitFace(HalfEdgeFace* face, HalfEdgeVertex* a, HalfEdgeVertex* b)
{
    return SplitFaceAt(face, HalfEdgeFrom(face, a), HalfEdgeFrom(face, b), true);
}

// Cuts from ha's origin a to hb's origin b. For corners 0, 1, 2, 3 with a = 0 and b = 2, face
// keeps 0 → 2, 2 → 3, 3 → 0 and the new face gets 2 → 0, 0 → 1, 1 → 2. The half-edge a → b is
// returned. Neighbouring corners are not refused and give a two-sided face, a case CutFace routes
// elsewhere.
HalfEdge* HalfEdgeMesh::SplitFaceAt(HalfEdgeFace* face, HalfEdge* ha, HalfEdge* hb, bool relabel)
{
    if (!face || !ha || !hb || ha == hb || !Reserve(0, 2, 1))
        return nullptr;
    HalfEdgeVertex* a = ha->origin;
    HalfEdgeVertex* b = hb->origin;
    HalfEdge* k1 = NewHalfEdgeRecord();
    HalfEdge* k2 = NewHalfEdgeRecord();
    HalfEdgeFace* g = NewFaceRecord();
    HalfEdge* haPrevious = ha->previous;
    HalfEdge* hbPrevious = hb->previous;
    k1->origin = a;
    k1->next = hb;
    k1->previous = haPrevious;
    haPrevious->next = k1;
    hb->previous = k1;
    k2->origin = b;
    k2->next = ha;
    k2->previous = hbPrevious;
    hbPrevious->next = k2;
    ha->previous = k2;
    k1->face = face;
    face->halfEdge = k1;
    g->halfEdge = k2;
    k2->face = g;
    // Without relabel these half-edges still name the old face, and the caller has to set them.
    for (HalfEdge* e = ha; relabel && e != k2; e = e->next)
        e->face = g;
    LinkTwins(k1, k2);
    return k1;
}

void HalfEdgeMesh::SplitFaceBetween(HalfEdge* p, HalfEdge* q)
{
    // Equal face pointers stand for p and q being on one cycle, which the relabelling loop below
    // needs to come round.
    if (!p || !q || p == q || p->face != q->face || !Reserve(0, 2, 1))
        return;
    HalfEdgeFace* f = q->face;
    // Both predecessors are saved before relinking, which overwrites the previous links of p and
    // q.
    HalfEdge* pPrevious = p->previous;
    HalfEdge* qPrevious = q->previous;
    HalfEdge* r = NewHalfEdgeRecord(); // Q → P
    HalfEdge* s = NewHalfEdgeRecord(); // P → Q
    HalfEdgeFace* g = NewFaceRecord();
    r->origin = q->origin;
    s->origin = p->origin;
    qPrevious->next = r;
    r->previous = qPrevious;
    r->next = p;
    p->previous = r;
    pPrevious->next = s;
    s->previous = pPrevious;
    s->next = q;
    q->previous = s;
    LinkTwins(r, s);
    s->face = f;
    f->halfEdge = s;
    g->halfEdge = r;
    // The new face holds r and the run from p up to q's former predecessor. The old face keeps s
    // and the run that starts at q.
    HalfEdge* e = r;
    do {
        e->face = g;
        e = e->next;
    } while (e != r);
}

HalfEdgeVertex* HalfEdgeMesh::PushEdgeIntoFace(HalfEdgeFace* face, HalfEdge* h, const Vector3& point)
{
    // Replaces h in its face by a path over a new vertex, and puts h with the two backs of that
    // path into a new triangle. A triangle thus becomes a quad and a triangle, while h keeps its
    // outer twin.
    if (!face || !h || h->face != face || !Reserve(1, 4, 1))
        return nullptr;
    HalfEdgeVertex* s = h->origin;
    HalfEdgeVertex* e = h->End();
    HalfEdge* r = h->previous;
    HalfEdge* n = h->next;
    HalfEdgeVertex* v = AddVertex(point);
    HalfEdge* k1 = NewHalfEdgeRecord();
    HalfEdge* k2 = NewHalfEdgeRecord();
    HalfEdge* k3 = NewHalfEdgeRecord();
    HalfEdge* k4 = NewHalfEdgeRecord();
    HalfEdgeFace* g = NewFaceRecord();
    k1->origin = s;
    k2->origin = v;
    k3->origin = v;
    k4->origin = e;
    // f: … r → k1 → k2 → n …
    r->next = k1;
    k1->previous = r;
    k1->next = k2;
    k2->previous = k1;
    k2->next = n;
    n->previous = k2;
    k1->face = k2->face = face;
    // g: h → k4 → k3 → h
    h->next = k4;
    k4->previous = h;
    k4->next = k3;
    k3->previous = k4;
    k3->next = h;
    h->previous = k3;
    h->face = k3->face = k4->face = g;
    LinkTwins(k1, k3);
    LinkTwins(k2, k4);
    // The old face can't keep h as its entry, because h now belongs to the new triangle.
    face->halfEdge = n;
    g->halfEdge = h;
    s->halfEdge = h;
    e->halfEdge = n;
    v->halfEdge = k2;
    return v;
}

HalfEdgeFace* HalfEdgeMesh::CutFace(HalfEdgeFace* face, HalfEdgeVertex* a, HalfEdgeVertex* b,
                                    const Vector3* points, int32_t count)
{
    if (!face || !a || !b || count < 0 || (count > 0 && !points))
        return nullptr;
    // Enough for the costliest route, so nothing below can stop with the cut half made. Two points
    // allow for eight half-edges.
    if (!Reserve(count, 4 + 2 * static_cast<int64_t>(count), 1))
        return nullptr;
    HalfEdge* r = nullptr;
    HalfEdge* p = FindHalfEdgeTo(a, b);
    HalfEdge* q = FindHalfEdgeTo(b, a);
    if (p && p->face == face) {
        // Neighbouring corners without points between them enclose nothing, so there is no cut.
        if (count < 1)
            return nullptr;
        PushEdgeIntoFace(face, p, points[0]);
        // r is the piece from the first new vertex to b. Each further point splits it and r moves
        // to the rest, so the points keep their order from a to b.
        r = p->next->twin;
        for (int32_t i = 1; i < count; ++i) {
            SplitWithVertex(r, AddVertex(points[i]));
            r = r->next;
        }
    } else if (q && q->face == face) {
        if (count < 1)
            return nullptr;
        // The edge runs b → a here, so the path is laid from b and takes the points from last to
        // first.
        PushEdgeIntoFace(face, q, points[count - 1]);
        r = q->next->twin;
        for (int32_t i = count - 2; i >= 0; --i) {
            SplitWithVertex(r, AddVertex(points[i]));
            r = r->next;
        }
    } else {
        r = SplitFace(face, a, b);
        if (!r)
            return nullptr;
        for (int32_t i = 0; i < count; ++i) {
            SplitWithVertex(r, AddVertex(points[i]));
            r = r->next;
        }
    }
    // r lies in the original face and its twin in the new one on the far side of the path, which
    // is what the caller gets.
    return r->twin ? r->twin->face : nullptr;
}

bool HalfEdgeMesh::FlipEdge(HalfEdge* h)
{
    return Flip(h, FlipCheck::Full);
}

bool HalfEdgeMesh::FlipEdgeAtInteriorCorner(HalfEdge* h)
{
    // Spares the full search for an existing edge between the new ends when one walk around a
    // closed fan can rule it out.
    return Flip(h, FlipCheck::InteriorCorner);
}

bool HalfEdgeMesh::FlipEdgeBetweenUnjoined(HalfEdge* h)
{
    // Makes no search at all, so the caller must know that the two opposite corners are not joined
    // already.
    return Flip(h, FlipCheck::None);
}

// Turns the edge shared by two triangles onto their other two corners. With h as a → b and the
// corners x and y, h becomes x → y and t becomes y → x. No record is made or freed. Returns false
// with all links unchanged when the faces don't allow it.
bool HalfEdgeMesh::Flip(HalfEdge* h, FlipCheck check)
{
    DropTwinIndex();
    HalfEdge* t = h ? h->twin : nullptr;
    if (!t || h->face == t->face)
        return false;
    HalfEdge* s = h->next;
    HalfEdge* r = s->next;
    HalfEdge* u = t->next;
    HalfEdge* w = u->next;
    if (r->next != h || w->next != t)
        return false; // not two triangles
    HalfEdgeVertex* a = h->origin;
    HalfEdgeVertex* b = t->origin;
    HalfEdgeVertex* x = r->origin;
    HalfEdgeVertex* y = w->origin;
    if (x == y)
        return false;
    bool apart = check == FlipCheck::None; // x and y known not to be joined
    if (check == FlipCheck::InteriorCorner) {
        // The forward run of the circulation around x; it ends back at the start for a closed fan.
        const HalfEdge* start = x->halfEdge;
        int64_t stepsLeft = 2 * WalkLimit();
        for (const HalfEdge* g = start; g;) {
            if (g->End() == y)
                return false;
            if (--stepsLeft <= 0)
                break;
            const HalfEdge* candidate = g->previous ? g->previous->twin : nullptr;
            // A closed fan shows every neighbour of x, so an edge y → x would have appeared as x →
            // y too. A walk that ends at a border proves nothing and falls through to the full
            // search.
            if (candidate == start) {
                apart = true;
                break;
            }
            g = candidate;
        }
    }
    if (!apart && (FindHalfEdgeTo(x, y) || FindHalfEdgeTo(y, x)))
        return false;
    HalfEdgeFace* hf = h->face;
    HalfEdgeFace* tf = t->face;
    // (h: X→Y, w, s) and (t: Y→X, r, u).
    h->origin = x;
    h->next = w;
    h->previous = s;
    w->previous = h;
    w->next = s;
    s->previous = w;
    s->next = h;
    t->origin = y;
    t->next = r;
    t->previous = u;
    r->previous = t;
    r->next = u;
    u->previous = r;
    u->next = t;
    s->face = w->face = hf;
    r->face = u->face = tf;
    hf->halfEdge = h;
    tf->halfEdge = t;
    // h and t have left a and b and might have been their entries, so all four corners get one
    // that surely leaves them.
    a->halfEdge = u;
    b->halfEdge = s;
    x->halfEdge = h;
    y->halfEdge = t;
    return true;
}

void HalfEdgeMesh::DetachEdge(HalfEdge* h)
{
    DropTwinIndex();
    HalfEdge* t = h ? h->twin : nullptr;
    // Both ends must lie on the border already. Around an interior end the two sides would still
    // hang together after the cut.
    if (!t || t->twin != h || !IsBorder(h->origin) || !IsBorder(t->origin) || !Reserve(2, 0, 0))
        return;
    HalfEdgeVertex* a = h->origin;
    HalfEdgeVertex* b = t->origin;
    HalfEdgeVertex* na = AddVertex(a->point);
    HalfEdgeVertex* nb = AddVertex(b->point);
    // Cleared before the origins are rewritten, so the walks around the copies stay on t's side.
    // The side of h keeps the old vertices.
    h->twin = t->twin = nullptr;
    a->halfEdge = h;
    b->halfEdge = h->next;
    na->halfEdge = t->next;
    nb->halfEdge = t;
    SetOriginAround(na);
    SetOriginAround(nb);
}

HalfEdgeVertex* HalfEdgeMesh::SplitVertex(HalfEdge* g, HalfEdge* h)
{
    DropTwinIndex();
    HalfEdge* gt = g ? g->twin : nullptr;
    HalfEdge* ht = h ? h->twin : nullptr;
    // g must enter the vertex that h leaves, by two different interior edges. Together they form
    // the path along which the surface is slit.
    if (!gt || !ht || gt->twin != g || ht->twin != h || g == ht || g->End() != h->origin)
        return nullptr;
    HalfEdgeVertex* v = h->origin;
    // Made before the twins are cleared, so a failure cuts nothing. Only the middle vertex is
    // doubled, while the outer ends of g and h stay common to both sides.
    HalfEdgeVertex* n = AddVertex(v->point);
    if (!n)
        return nullptr;
    g->twin = gt->twin = h->twin = ht->twin = nullptr;
    n->halfEdge = gt;
    v->halfEdge = h;
    // Forward from g's twin until the cut: with both twin links cleared the chain can reach
    // neither h nor its own start, so it ends within the fan.
    HalfEdge* e = gt;
    for (int64_t steps = WalkLimit(); e && steps > 0; --steps) {
        e->origin = n;
        e = e->previous ? e->previous->twin : nullptr;
    }
    return n;
}

HalfEdgeVertex* HalfEdgeMesh::DetachAtVertex(HalfEdgeVertex* v, HalfEdge* h)
{
    // Opens the edge of h at v alone: the twin's side gets a new vertex at the same point, and the
    // far end stays shared. Returns that vertex, or null with the links untouched.
    DropTwinIndex();
    HalfEdge* t = h ? h->twin : nullptr;
    if (!v || !t || t->twin != h || h->origin != v || !t->next)
        return nullptr;
    // The twin's side, walked as the circulation around the new vertex will walk it, must end at
    // a border before coming round to h: otherwise h would lose its origin to the new vertex.
    HalfEdge* e = t->next;
    for (int64_t steps = WalkLimit(); e; --steps) {
        if (e == h || steps <= 0)
            return nullptr;
        e = e->twin ? e->twin->next : nullptr;
    }
    HalfEdgeVertex* n = AddVertex(v->point);
    if (!n)
        return nullptr;
    h->twin = t->twin = nullptr;
    v->halfEdge = h;
    n->halfEdge = t->next;
    SetOriginAround(n);
    return n;
}

HalfEdgeVertex* HalfEdgeMesh::MergeVertexAcrossFace(const HalfEdgeVertexMerge& merge)
{
    DropTwinIndex();
    HalfEdgeVertex* v = merge.vertex;
    HalfEdge* a = merge.a;
    HalfEdge* b = merge.b;
    HalfEdgeFace* f = merge.face;
    if (!v || !a || !b || !f || a == b || a->face != f || b->face != f || EdgeCount(f) <= 0)
        return nullptr;
    HalfEdgeVertex* k = a->origin;
    // Expects a as k → m and b as m → v, consecutive sides of the face. Then v can be folded onto
    // k, and the outer neighbours of both sides meet along k–m.
    if (k == v || b->origin != a->End() || b->End() != v)
        return nullptr;
    // Fetched now because DeleteFace frees a and b. A twin inside the same face goes with it and
    // is no neighbour to glue.
    HalfEdge* bt = b->twin && b->twin->twin == b && b->twin->face != f ? b->twin : nullptr;
    HalfEdge* at = a->twin && a->twin->twin == a && a->twin->face != f ? a->twin : nullptr;
    DeleteFace(f);
    if (bt) {
        v->halfEdge = bt; // the fan that is glued on, whatever else still meets at v
        for (HalfEdgeCirculator c(*this, v); c.Current(); c.Next())
            c.Current()->origin = k;
        k->halfEdge = bt;
        if (at)
            LinkTwins(at, bt);
    }
    FreeVertexIfUnused(v);
    return k;
}

void HalfEdgeMesh::FreeVertexIfUnused(HalfEdgeVertex* v)
{
    // A vertex still used by a fan the circulation did not reach stays, pointing at one of its
    // half-edges, rather than leaving them with a freed origin.
    for (HalfEdge* h = firstHalfEdge_; h; h = h->listNext) {
        if (h->origin == v) {
            v->halfEdge = h;
            return;
        }
    }
    FreeVertexRecord(v);
}

void HalfEdgeMesh::ZipEdges(HalfEdge* p, HalfEdge* q)
{
    DropTwinIndex();
    // Both must be border half-edges. For p as A → B and q as C → D, q is turned into B → A, so D
    // gives way to A and C to B.
    if (!p || !q || p == q || p->twin || q->twin)
        return;
    HalfEdgeVertex* pOrigin = p->origin;
    HalfEdgeVertex* pEnd = p->End();
    HalfEdgeVertex* qOrigin = q->origin;
    HalfEdgeVertex* qEnd = q->End();
    const bool endMatches = qEnd == pOrigin;
    const bool originMatches = qOrigin == pEnd;
    if (!endMatches) {
        q->next->origin = pOrigin;
        // The entry has just passed to another vertex. Null keeps the old one from claiming it,
        // and FreeVertexIfUnused later finds another entry or frees the vertex.
        if (qEnd->halfEdge == q->next)
            qEnd->halfEdge = nullptr;
    }
    if (!originMatches) {
        q->origin = pEnd;
        if (qOrigin->halfEdge == q)
            qOrigin->halfEdge = nullptr;
    }
    // The link has to precede the walks below, which reach the rest of q's fans from p's vertices
    // only through it.
    LinkTwins(p, q);
    if (!endMatches)
        SetOriginAround(pOrigin);
    if (!originMatches)
        SetOriginAround(pEnd);
    if (!originMatches && qOrigin != pOrigin && qOrigin != pEnd)
        FreeVertexIfUnused(qOrigin);
    // The comparisons keep p's own ends alive and prevent a second release when q began and ended
    // at one vertex.
    if (!endMatches && qEnd != pOrigin && qEnd != pEnd && qEnd != qOrigin)
        FreeVertexIfUnused(qEnd);
}

// --- handle ---

bool HalfEdgeMeshHandle::Create()
{
    // Made before the old mesh is released, so a failure leaves the handle with what it had.
    HalfEdgeMesh* mesh = FbxNew<HalfEdgeMesh>();
    if (!mesh)
        return false;
    Release();
    mesh_ = mesh;
    return true;
}

bool HalfEdgeMeshHandle::AssignCopy(const HalfEdgeMeshHandle& other)
{
    if (&other == this)
        return true;
    // Copying an empty handle empties this one and counts as success.
    if (!other.mesh_) {
        Release();
        return true;
    }
    HalfEdgeMesh* copy = FbxNew<HalfEdgeMesh>();
    if (!copy || !copy->CopyConstruct(*other.mesh_)) {
        FbxDelete(copy);
        return false;
    }
    Release();
    mesh_ = copy;
    return true;
}

bool HalfEdgeMeshHandle::AssignCopy(const HalfEdgeMeshHandle& other, HalfEdgeVertexMap* vertexMap,
                                    HalfEdgeMap* halfEdgeMap, HalfEdgeFaceMap* faceMap)
{
    if (&other == this)
        return true;
    if (!other.mesh_) {
        Release();
        return true;
    }
    HalfEdgeMesh* copy = FbxNew<HalfEdgeMesh>();
    // The copy is filled aside and replaces the held mesh only when complete. A null map makes
    // CopyFrom fail, so the handle keeps its mesh then too.
    if (!copy || !copy->CopyFrom(*other.mesh_, vertexMap, halfEdgeMap, faceMap)) {
        FbxDelete(copy);
        return false;
    }
    Release();
    mesh_ = copy;
    return true;
}

void HalfEdgeMeshHandle::Release()
{
    FbxDelete(mesh_); // the destructor destroys the pools
    mesh_ = nullptr;
}

// --- point location ---

namespace {
// Location ignores z: the mesh is searched as its projection on the xy plane.
Point2d Flat(const HalfEdgeVertex* v) { return {v->point.x, v->point.y}; }
} // namespace

// Walks from start towards p, leaving each triangle by the first edge that has p strictly outside.
// A null start, a border, a face that is no triangle or too many steps hands over to Scan. On
// false result is not written.
bool TriangleLocator::Locate(const Point2d& p, HalfEdgeFace* start, HalfEdgeFace** result) const
{
    const int outside = counterClockwise ? 2 : 1;
    const int32_t limit = mesh->FaceCount();
    HalfEdgeFace* f = start;
    // The walk could circle without arriving, so it gets at most one step more than there are
    // faces.
    for (int32_t steps = 0; f && steps <= limit; ++steps) {
        HalfEdge* h[3] = {f->halfEdge, nullptr, nullptr};
        if (!h[0] || !(h[1] = h[0]->next) || !(h[2] = h[1]->next) || h[2]->next != h[0])
            break; // not a triangle: let the scan decide
        const Point2d q[3] = {Flat(h[0]->origin), Flat(h[1]->origin), Flat(h[2]->origin)};
        int zeros = 0;
        int side = -1;
        for (int i = 0; i < 3; ++i) {
            const int o = Orient2D(p, q[i], q[(i + 1) % 3]);
            if (o == outside) {
                side = i;
                break;
            }
            // Zero means that p is in line with the edge, which does not count as outside, so a
            // point on a side belongs to the triangle. Three zeros occur when all corners are in
            // line with p.
            zeros += o == 0;
        }
        if (side < 0) {
            if (zeros == 3)
                break; // a flat triangle gives no direction
            *result = f;
            return true;
        }
        // Leaving over a border does not prove that p is outside the mesh, which may be concave or
        // in pieces, so a null face ends in the scan.
        f = h[side]->twin ? h[side]->twin->face : nullptr;
    }
    return Scan(p, result);
}

// Tries the faces in list order and takes the first hit, at a cost that grows with the face count.
// Faces that are not triangles are passed over.
bool TriangleLocator::Scan(const Point2d& p, HalfEdgeFace** result) const
{
    for (HalfEdgeFace* f = mesh->FirstFace(); f; f = f->next) {
        const HalfEdge* h0 = f->halfEdge;
        if (!h0 || !h0->next || !h0->next->next || h0->next->next->next != h0)
            continue;
        if (PointInTriangle2D(p, Flat(h0->origin), Flat(h0->next->origin), Flat(h0->next->next->origin),
                              counterClockwise) == 1) {
            *result = f;
            return true;
        }
    }
    return false;
}
