#pragma once
// HalfEdgeMesh: the editable polygon mesh under the polygon triangulator. Vertices, half-edges
// and faces come from three record pools and sit in creation-ordered lists; records are
// addressed by pointer. Every walk around a vertex or a face is bounded by the mesh's counts,
// so a mesh damaged by calls outside an operation's preconditions can't make it loop forever.

#include "geometry/conversion/poly_item_pool.h"
#include "geometry/conversion/poly_math.h"

#include "foundation/memory.h"

#include <cstdint>
#include <functional>
#include <map>

struct HalfEdge;
struct HalfEdgeFace;

struct HalfEdgeVertex {
    Vector3 point;
    HalfEdge* halfEdge; // one outgoing half-edge, null when isolated
    HalfEdgeVertex* next;
    HalfEdgeVertex* previous;
    // Free for the mesh's user (the triangulator keeps the point index here); -1 when new, copied
    // by CopyFrom.
    int32_t tag;
};

struct HalfEdge {
    HalfEdgeVertex* origin; // the end is next->origin
    HalfEdge* next;         // in the face cycle
    HalfEdge* previous;
    HalfEdge* twin; // null on a border
    HalfEdgeFace* face;
    HalfEdge* listNext; // in the mesh's half-edge list
    HalfEdge* listPrevious;

    HalfEdgeVertex* End() const { return next ? next->origin : nullptr; }
};

struct HalfEdgeFace {
    HalfEdge* halfEdge; // the face's starting half-edge
    HalfEdgeFace* next;
    HalfEdgeFace* previous;
    int32_t tag; // free for the mesh's user (the triangulator marks faces to delete); 0 when new, copied
};

class HalfEdgeMesh;

// Visits a vertex's outgoing half-edges: forward through previous's twin, and around a border
// vertex back once from the vertex's half-edge through twin's next.
class HalfEdgeCirculator {
public:
    inline HalfEdgeCirculator(const HalfEdgeMesh& mesh, const HalfEdgeVertex* vertex);
    HalfEdge* Current() const { return current_; }
    // Inline: every look-up of an edge between two vertices runs this loop.
    void Next()
    {
        if (!current_)
            return;
        if (--stepsLeft_ <= 0) {
            current_ = nullptr; // a broken ring: stop rather than loop
            return;
        }
        HalfEdge* start = vertex_->halfEdge;
        if (forward_) {
            HalfEdge* candidate = current_->previous ? current_->previous->twin : nullptr;
            if (candidate && candidate != start) {
                current_ = candidate;
            } else if (candidate == start) {
                current_ = nullptr;
                forward_ = false;
            } else {
                forward_ = false;
                current_ = start->twin ? start->twin->next : nullptr;
            }
            return;
        }
        current_ = current_->twin ? current_->twin->next : nullptr;
    }

private:
    const HalfEdgeVertex* vertex_;
    HalfEdge* current_;
    bool forward_ = true;
    int64_t stepsLeft_;
};

// Walks the border loop through a vertex: Start picks the vertex's first outgoing border
// half-edge met in circulation order, Next goes on to the border half-edge leaving the current
// one's end, and the walk ends (current null) back at the start.
struct HalfEdgeBorderCirculator {
    HalfEdge* start = nullptr;
    HalfEdge* current = nullptr;
    bool flag = false;
    int64_t stepsLeft = 0; // bounds the loop on a broken mesh

    // Empty for an interior or isolated vertex.
    static void Start(HalfEdgeBorderCirculator* circulator, const HalfEdgeMesh& mesh, const HalfEdgeVertex* v,
                      bool flag);
    // Also ends when the loop is broken (a border vertex whose fan shows no outgoing border
    // half-edge) or runs longer than the mesh has half-edges.
    static void Next(HalfEdgeBorderCirculator* circulator, const HalfEdgeMesh& mesh);
};

// Source record → copy, filled by CopyFrom.
template <class T>
using HalfEdgeCopyMap = std::map<const T*, T*, std::less<>, FbxHandlerAllocator<std::pair<const T* const, T*>>>;
using HalfEdgeVertexMap = HalfEdgeCopyMap<HalfEdgeVertex>;
using HalfEdgeMap = HalfEdgeCopyMap<HalfEdge>;
using HalfEdgeFaceMap = HalfEdgeCopyMap<HalfEdgeFace>;

// What MergeVertexAcrossFace needs: the triangle face runs K → X (a), X → vertex (b) and back
// to K; vertex goes into K. spare is not used.
struct HalfEdgeVertexMerge {
    HalfEdgeVertex* vertex;
    HalfEdge* a;
    HalfEdge* b;
    void* spare;
    HalfEdgeFace* face;
};

class HalfEdgeMesh {
public:
    HalfEdgeMesh();
    HalfEdgeMesh(const HalfEdgeMesh&) = delete;
    HalfEdgeMesh& operator=(const HalfEdgeMesh&) = delete;
    ~HalfEdgeMesh();

    // Empties the mesh but keeps the pools' blocks, so a reused mesh costs no fresh memory.
    void Clear();
    // Releases every record with the pools' blocks.
    void Destroy();
    // Replaces the contents by a copy of source (same list orders); false when memory runs out,
    // and then the mesh is empty.
    [[nodiscard]] bool CopyFrom(const HalfEdgeMesh& source);
    // The same, and each map receives source record → copy (entries added, none removed; after
    // a failure they name freed records).
    [[nodiscard]] bool CopyFrom(const HalfEdgeMesh& source, HalfEdgeVertexMap* vertexMap, HalfEdgeMap* halfEdgeMap,
                                HalfEdgeFaceMap* faceMap);
    // Fills an empty mesh with a copy of source; false when memory runs out (the mesh stays empty).
    [[nodiscard]] bool CopyConstruct(const HalfEdgeMesh& source) { return CopyFrom(source); }

    int32_t VertexCount() const { return vertexCount_; }
    int32_t FaceCount() const { return faceCount_; }
    int32_t HalfEdgeCount() const { return halfEdgeCount_; }
    HalfEdgeVertex* FirstVertex() const { return firstVertex_; }
    HalfEdgeFace* FirstFace() const { return firstFace_; }
    HalfEdge* FirstHalfEdge() const { return firstHalfEdge_; }

    // Every operation that creates records returns null (false) without a change when memory
    // runs out, and likewise when its arguments are not what it needs (a vertex off the face,
    // a missing twin, a face that is not a triangle where one is required).
    HalfEdgeVertex* AddVertex(const Vector3& point);
    HalfEdgeFace* AddTriangle(HalfEdgeVertex* v0, HalfEdgeVertex* v1, HalfEdgeVertex* v2);
    HalfEdgeFace* AddQuad(HalfEdgeVertex* v0, HalfEdgeVertex* v1, HalfEdgeVertex* v2, HalfEdgeVertex* v3);
    HalfEdgeFace* AddPolygon(HalfEdgeVertex* const* vertices, int32_t count);
    void DeleteFace(HalfEdgeFace* face);
    bool JoinFaces(HalfEdge* h);
    // JoinFaces without walking h's own face, only the twin's: joining a row of triangles one by
    // one into a growing face costs each join the triangle, not the face. Same result.
    bool JoinTwinFace(HalfEdge* h);
    HalfEdgeFace* RemoveVertex(HalfEdgeVertex* v);
    void RemoveEdgeVertex(HalfEdgeVertex* v);
    HalfEdgeVertex* SplitEdge(HalfEdge* h, const Vector3& point);
    HalfEdgeVertex* SplitFaceAtPoint(HalfEdgeFace* face, const Vector3& point);
    HalfEdge* SplitFace(HalfEdgeFace* face, HalfEdgeVertex* a, HalfEdgeVertex* b);
    // SplitFace for the face's half-edges ha (leaving a) and hb (leaving b), found by the caller:
    // the same records in the same order. With relabel clear the new face's half-edges keep
    // their face pointers, for a caller that sets them once its last split is done.
    HalfEdge* SplitFaceAt(HalfEdgeFace* face, HalfEdge* ha, HalfEdge* hb, bool relabel);
    void SplitFaceBetween(HalfEdge* p, HalfEdge* q);
    HalfEdgeFace* CutFace(HalfEdgeFace* face, HalfEdgeVertex* a, HalfEdgeVertex* b, const Vector3* points,
                          int32_t count);
    HalfEdgeVertex* PushEdgeIntoFace(HalfEdgeFace* face, HalfEdge* h, const Vector3& point);
    bool FlipEdge(HalfEdge* h);
    // FlipEdge for an edge whose own face's far corner has all its half-edges in one closed fan
    // (a vertex inside a triangulated disk): there every edge to the other far corner shows up
    // in that fan, so the check that the two far corners aren't joined circulates around it
    // alone. A fan that doesn't close gets FlipEdge's full check. Same result as FlipEdge.
    bool FlipEdgeAtInteriorCorner(HalfEdge* h);
    // FlipEdge for a caller that keeps track of the far corners' neighbours and knows they
    // aren't joined: nothing is circulated. Same result as FlipEdge then.
    bool FlipEdgeBetweenUnjoined(HalfEdge* h);
    // Cuts the edges of g (entering V) and h (leaving V) at V: the fan from g's twin up to the cut
    // at h's twin goes to a new vertex at V's point, which is returned. Both half-edges need
    // twins; null without change otherwise, when g does not end where h starts, or when they
    // are one edge.
    HalfEdgeVertex* SplitVertex(HalfEdge* g, HalfEdge* h);
    // Cuts h's edge at V (h leaves V): the fan on the twin's side goes to a new vertex at V's
    // point, which is returned. Null without change when h has no twin or the cut would not
    // separate the fan (an interior vertex).
    HalfEdgeVertex* DetachAtVertex(HalfEdgeVertex* v, HalfEdge* h);
    // Deletes the triangle and moves the vertex's fan to K (a's origin), gluing the edges across
    // the triangle; returns K. Null without change when the record does not describe such a
    // triangle. The vertex stays while a fan the circulation can't reach still uses it.
    HalfEdgeVertex* MergeVertexAcrossFace(const HalfEdgeVertexMerge& merge);
    // Cuts h's edge; the twin side gets two new end vertices. Both ends must lie on a border,
    // or the cut would not separate their fans: otherwise nothing changes.
    void DetachEdge(HalfEdge* h);
    // Makes border half-edges p and q twins, merging q's end vertices into p's.
    void ZipEdges(HalfEdge* p, HalfEdge* q);
    static void LinkTwins(HalfEdge* p, HalfEdge* q);

    // First half-edge met circulating around v whose end is w; null when none.
    HalfEdge* FindHalfEdgeTo(const HalfEdgeVertex* v, const HalfEdgeVertex* w) const;
    int32_t Valence(const HalfEdgeVertex* v) const;
    // The incoming and outgoing border half-edges at v (null when none); the last found wins.
    void BorderHalfEdges(const HalfEdgeVertex* v, HalfEdge** incoming, HalfEdge** outgoing) const;
    bool IsBorder(const HalfEdgeVertex* v) const;
    HalfEdgeFace* FaceWith(const HalfEdgeVertex* v, const HalfEdgeVertex* other) const;
    // Half-edge of the face leaving v, from the starting half-edge on; null after a full cycle.
    // Inline, as EdgeCount: the triangulator asks both for every triangle it touches.
    HalfEdge* HalfEdgeFrom(const HalfEdgeFace* face, const HalfEdgeVertex* v) const
    {
        if (!face || !face->halfEdge)
            return nullptr;
        HalfEdge* h = face->halfEdge;
        for (int64_t steps = WalkLimit(); steps > 0; --steps) {
            if (h->origin == v)
                return h;
            h = h->next;
            if (!h || h == face->halfEdge)
                break;
        }
        return nullptr;
    }
    HalfEdge* HalfEdgeTowards(const HalfEdgeFace* face, const HalfEdgeFace* other) const;
    // -1 when the cycle is broken.
    int32_t EdgeCount(const HalfEdgeFace* face) const
    {
        if (!face || !face->halfEdge)
            return 0;
        int32_t count = 0;
        const HalfEdge* h = face->halfEdge;
        do {
            ++count;
            h = h->next;
        } while (h && h != face->halfEdge && count <= halfEdgeCount_);
        return h == face->halfEdge ? count : -1;
    }
    Vector3 Centroid(const HalfEdgeFace* face) const;
    // Removes a vertex of valence 2 (or a border vertex of valence 1) lying inside an edge.
    // RemoveVertex and RemoveEdgeVertex scan the half-edges once to make sure no other fan still
    // uses the vertex: they are clean-up edits, not on the triangulator's path.
    void RemoveRedundantVertex(HalfEdgeVertex* v);

    // Record operations of the edits above.
    HalfEdgeVertex* NewVertexRecord();
    HalfEdge* NewHalfEdgeRecord();
    HalfEdgeFace* NewFaceRecord();
    void FreeVertexRecord(HalfEdgeVertex* v);
    void FreeHalfEdgeRecord(HalfEdge* h);
    void FreeFaceRecord(HalfEdgeFace* f);
    HalfEdge* InsertHalfEdgeAfter(HalfEdge* h, HalfEdgeVertex* v);
    void SetOriginAround(HalfEdgeVertex* v);
    void RetargetVertexHalfEdge(HalfEdge* h) { RetargetAvoiding(h, nullptr); }

    // Bound of every walk: more steps than half-edges means the structure is broken.
    int64_t WalkLimit() const { return static_cast<int64_t>(halfEdgeCount_) + 1; }

private:
    enum class FlipCheck { Full, InteriorCorner, None };
    bool Flip(HalfEdge* h, FlipCheck check);
    bool Join(HalfEdge* h, bool countOwnFace);
    bool Reserve(int64_t vertices, int64_t halfEdges, int64_t faces);
    int32_t OutgoingCount(const HalfEdgeVertex* v) const;
    void RetargetAvoiding(HalfEdge* h, const HalfEdgeFace* avoid);
    HalfEdgeFace* AddFace(HalfEdgeVertex* const* vertices, int32_t count);
    void PairTwins(HalfEdge* h);
    bool PairTwinsByIndex(HalfEdge* h);
    void DropTwinIndex() { twinIndexDropped_ = true; }
    void SplitWithVertex(HalfEdge* r, HalfEdgeVertex* v);
    void FreeVertexIfUnused(HalfEdgeVertex* v);

    PolyItemPool vertexPool_;
    PolyItemPool halfEdgePool_;
    PolyItemPool facePool_;
    HalfEdgeVertex* firstVertex_ = nullptr;
    HalfEdgeVertex* lastVertex_ = nullptr;
    HalfEdgeFace* firstFace_ = nullptr;
    HalfEdgeFace* lastFace_ = nullptr;
    HalfEdge* firstHalfEdge_ = nullptr;
    HalfEdge* lastHalfEdge_ = nullptr;
    int32_t vertexCount_ = 0;
    int32_t faceCount_ = 0;
    int32_t halfEdgeCount_ = 0;
    // While the mesh has only grown through AddVertex and the Add*Face operations, without two
    // half-edges between the same vertices in the same direction, the twin search answers
    // from an index of the half-edges by their ends and of the fans they form around each
    // vertex, as the circulation would, without walking the fan. Any other edit drops the
    // index until the mesh is emptied; the search then circulates.
    struct TwinIndex;
    TwinIndex* twinIndex_ = nullptr;
    bool twinIndexDropped_ = false;
};

// The record operations are inline: every edit of the triangulator runs several.
inline HalfEdgeVertex* HalfEdgeMesh::NewVertexRecord()
{
    auto* v = static_cast<HalfEdgeVertex*>(vertexPool_.Allocate());
    if (!v)
        return nullptr;
    *v = HalfEdgeVertex{{}, nullptr, nullptr, lastVertex_, -1};
    (lastVertex_ ? lastVertex_->next : firstVertex_) = v;
    lastVertex_ = v;
    ++vertexCount_;
    return v;
}

inline HalfEdge* HalfEdgeMesh::NewHalfEdgeRecord()
{
    auto* h = static_cast<HalfEdge*>(halfEdgePool_.Allocate());
    if (!h)
        return nullptr;
    DropTwinIndex();
    *h = HalfEdge{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lastHalfEdge_};
    (lastHalfEdge_ ? lastHalfEdge_->listNext : firstHalfEdge_) = h;
    lastHalfEdge_ = h;
    ++halfEdgeCount_;
    return h;
}

inline HalfEdgeFace* HalfEdgeMesh::NewFaceRecord()
{
    auto* f = static_cast<HalfEdgeFace*>(facePool_.Allocate());
    if (!f)
        return nullptr;
    DropTwinIndex();
    *f = HalfEdgeFace{nullptr, nullptr, lastFace_, 0};
    (lastFace_ ? lastFace_->next : firstFace_) = f;
    lastFace_ = f;
    ++faceCount_;
    return f;
}

inline void HalfEdgeMesh::FreeVertexRecord(HalfEdgeVertex* v)
{
    DropTwinIndex();
    (v->previous ? v->previous->next : firstVertex_) = v->next;
    (v->next ? v->next->previous : lastVertex_) = v->previous;
    vertexPool_.Release(v);
    --vertexCount_;
}

inline void HalfEdgeMesh::FreeHalfEdgeRecord(HalfEdge* h)
{
    DropTwinIndex();
    (h->listPrevious ? h->listPrevious->listNext : firstHalfEdge_) = h->listNext;
    (h->listNext ? h->listNext->listPrevious : lastHalfEdge_) = h->listPrevious;
    halfEdgePool_.Release(h);
    --halfEdgeCount_;
}

inline void HalfEdgeMesh::FreeFaceRecord(HalfEdgeFace* f)
{
    DropTwinIndex();
    (f->previous ? f->previous->next : firstFace_) = f->next;
    (f->next ? f->next->previous : lastFace_) = f->previous;
    facePool_.Release(f);
    --faceCount_;
}

inline HalfEdgeCirculator::HalfEdgeCirculator(const HalfEdgeMesh& mesh, const HalfEdgeVertex* vertex)
    : vertex_(vertex), current_(vertex ? vertex->halfEdge : nullptr), stepsLeft_(2 * mesh.WalkLimit())
{
}

// Handles over one record; the mesh comes along so their walks stay bounded.
struct HalfEdgeVertexHandle {
    const HalfEdgeMesh* mesh;
    const HalfEdgeVertex* vertex;
    int32_t Valence() const { return mesh->Valence(vertex); }
    bool IsBorder() const { return mesh->IsBorder(vertex); }
    HalfEdgeFace* FaceWith(const HalfEdgeVertex* other) const { return mesh->FaceWith(vertex, other); }
    HalfEdge* FindHalfEdgeTo(const HalfEdgeVertex* other) const { return mesh->FindHalfEdgeTo(vertex, other); }
};

struct HalfEdgeHandle {
    const HalfEdge* halfEdge;
    // The vertex the two half-edges share; null for the same edge or none.
    HalfEdgeVertex* SharedVertex(const HalfEdge* other) const;
    bool HasVertex(const HalfEdgeVertex* v) const { return halfEdge->origin == v || halfEdge->End() == v; }
};

struct HalfEdgeFaceHandle {
    const HalfEdgeMesh* mesh;
    const HalfEdgeFace* face;
    HalfEdge* HalfEdgeFrom(const HalfEdgeVertex* v) const { return mesh->HalfEdgeFrom(face, v); }
    HalfEdge* HalfEdgeTowards(const HalfEdgeFace* other) const { return mesh->HalfEdgeTowards(face, other); }
    int32_t EdgeCount() const { return mesh->EdgeCount(face); }
    Vector3 Centroid() const { return mesh->Centroid(face); }
};

// Owns one mesh (or none). The mesh's operations are reached through ->; the copy operations
// build the copy first and keep the held mesh when that fails.
class HalfEdgeMeshHandle {
public:
    HalfEdgeMeshHandle() = default;
    HalfEdgeMeshHandle(const HalfEdgeMeshHandle&) = delete;
    HalfEdgeMeshHandle& operator=(const HalfEdgeMeshHandle&) = delete;
    HalfEdgeMeshHandle(HalfEdgeMeshHandle&& other) noexcept : mesh_(other.mesh_) { other.mesh_ = nullptr; }
    HalfEdgeMeshHandle& operator=(HalfEdgeMeshHandle&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    ~HalfEdgeMeshHandle() { Release(); }

    // Holds a new empty mesh; false (the held mesh kept) when memory runs out.
    [[nodiscard]] bool Create();
    // Holds a copy of other's mesh (no mesh when other holds none).
    [[nodiscard]] bool AssignCopy(const HalfEdgeMeshHandle& other);
    // The same through the caller's maps, which receive source record → copy.
    [[nodiscard]] bool AssignCopy(const HalfEdgeMeshHandle& other, HalfEdgeVertexMap* vertexMap,
                                  HalfEdgeMap* halfEdgeMap, HalfEdgeFaceMap* faceMap);
    void Release();
    void Swap(HalfEdgeMeshHandle& other) noexcept
    {
        HalfEdgeMesh* held = mesh_;
        mesh_ = other.mesh_;
        other.mesh_ = held;
    }

    HalfEdgeMesh* Get() const { return mesh_; }
    HalfEdgeMesh* operator->() const { return mesh_; }
    explicit operator bool() const { return mesh_ != nullptr; }
    int32_t VertexCount() const { return mesh_ ? mesh_->VertexCount() : 0; }
    int32_t FaceCount() const { return mesh_ ? mesh_->FaceCount() : 0; }
    int32_t HalfEdgeCount() const { return mesh_ ? mesh_->HalfEdgeCount() : 0; }
    HalfEdgeVertex* FirstVertex() const { return mesh_ ? mesh_->FirstVertex() : nullptr; }
    HalfEdgeFace* FirstFace() const { return mesh_ ? mesh_->FirstFace() : nullptr; }
    HalfEdge* FirstHalfEdge() const { return mesh_ ? mesh_->FirstHalfEdge() : nullptr; }
    void RemoveRedundantVertex(HalfEdgeVertex* v)
    {
        if (mesh_)
            mesh_->RemoveRedundantVertex(v);
    }

private:
    HalfEdgeMesh* mesh_ = nullptr;
};

// Point location in a triangulated mesh whose vertices carry 2-D points (z ignored).
struct TriangleLocator {
    const HalfEdgeMesh* mesh;
    bool counterClockwise;

    // Walks from start towards p for at most the mesh's face count of steps, then falls back to
    // Scan. False when no triangle holds p (a point outside, or NaN coordinates).
    bool Locate(const Point2d& p, HalfEdgeFace* start, HalfEdgeFace** result) const;
    // The first triangle in list order that holds p.
    bool Scan(const Point2d& p, HalfEdgeFace** result) const;
};
