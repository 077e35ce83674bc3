#pragma once
// PolygonTriangulator: cuts a planar polygon, given as 2-D points and closed index loops (an
// outer contour and optional hole loops), into triangles whose corners are input points. The
// method is an incremental constrained Delaunay triangulation on a half-edge mesh: a
// super-triangle, point insertion with Lawson flips, forced polygon edges, then the triangles
// outside the loops are removed.
//
// One triangulator serves many polygons: the mesh, the tables and the work lists keep their
// storage between runs, so a steady stream of polygons allocates nothing after the first ones.
// Every walk and every flip sequence is bounded, so hostile input (NaN, collinear or repeated
// points, self-intersections) ends in a result, never in a hang.

#include "geometry/conversion/half_edge_mesh.h"
#include "geometry/conversion/poly_math.h"
#include "geometry/conversion/typed_array.h"

#include <cstdint>

// The fixed order in which the points go into the triangulation: s, s + 1, …, n − 1, then
// 0, 5, 10, … below s, then the rest below s ascending; −1 once exhausted.
struct InsertionOrder {
    int32_t split = 0;
    int32_t count = 0;
    int32_t position = 0;
    int32_t phase = 0;

    InsertionOrder(int32_t s, int32_t n);
    int32_t First() const { return split < count ? split : 0; }
    int32_t Next();
};

class PolygonTriangulator {
public:
    PolygonTriangulator();
    PolygonTriangulator(const PolygonTriangulator&) = delete;
    PolygonTriangulator& operator=(const PolygonTriangulator&) = delete;
    ~PolygonTriangulator() { Destroy(); }

    // points: kTypedArrayPoint2d; indices, loopSizes, output: kTypedArrayInt32 (an output
    // without type gets that type). The split index only chooses the insertion order. Loop j owns
    // the next loopSizes[j] entries of indices; a loop is closed when its first and last entries
    // are equal. The output receives three point indices per triangle; with counterClockwise set
    // every triangle winds counter-clockwise.
    // True with an empty output for a degenerate polygon (fewer than three distinct points, or
    // all on one line); false with an empty output when the polygon can't be cut (then callers
    // fall back to TriangleStripPattern), for arguments out of range or non-finite points, and
    // for loops whose edges cross each other once forcing the edges in has crossed more than 32
    // triangle edges per point (plus 65 536); simple loops are never refused for that.
    [[nodiscard]] bool Triangulate(const TypedArray& points, int32_t splitIndex, const TypedArray& indices,
                                   const TypedArray& loopSizes, bool counterClockwise, TypedArray* output);
    // The same for a planar polygon in space (points: kTypedArrayPoint3d): projected along the
    // first loop's normal, winding taken from the first loop. Runs on a temporary triangulator,
    // so it pays for a fresh mesh every call: loops over many polygons project them and call
    // Triangulate on one triangulator instead.
    [[nodiscard]] static bool TriangulatePolygon3D(const TypedArray& points, const TypedArray& indices,
                                                   const TypedArray& loopSizes, TypedArray* output);
    // (e0, e(j−1), ej) for j = 2 … m − 1; false with the output untouched when m < 3.
    [[nodiscard]] static bool FanTriangulate(const TypedArray& indices, TypedArray* output);
    // Frees the mesh, the work lists and the tables; the triangulator stays usable.
    void Destroy();

    // --- predicates and edits of the working mesh --------------------------------------------
    const HalfEdgeMesh* Mesh() const { return mesh_; }
    // Both ends are known vertices and, in the first loop holding both, follow each other.
    bool IsConstraintEdge(const HalfEdge* h, const TypedArray& indices, const TypedArray& loopSizes);
    bool IsConvexQuad(const HalfEdge* h) const;
    int32_t VertexValence(const HalfEdgeVertex* v) const;
    bool AllTriangles() const;
    // Flip when the angles at X and Y (opposite the edge A–B) add up to more than 180°.
    static bool SwapTestByPoints(const Point2d& a, const Point2d& b, const Point2d& x, const Point2d& y);
    bool NeedsSwap(const HalfEdge* e) const;
    HalfEdgeVertex* InsertVertexOnEdge(HalfEdge* h, const Point2d& point);
    // The point index of a vertex (super-triangle corners n, n + 1, n + 2); −1 for none.
    int32_t VertexIndex(const HalfEdgeVertex* v);

private:
    // A pending step of the legalisation (an edge, or the look-up in an edge's twin face that
    // follows its first subtree) or of the cavity triangulation (a face and its base).
    struct PendingStep {
        HalfEdge* edge;
        HalfEdgeFace* face;
        bool twinStep;
        bool decisive; // its outcome is the outcome of the whole legalisation
    };

    bool CheckArguments(const TypedArray& points, int32_t splitIndex, const TypedArray& indices,
                        const TypedArray& loopSizes) const;
    bool Reset();
    bool IsDegenerate(const TypedArray& points);
    static void SuperTriangleCorners(const TypedArray& points, bool counterClockwise, Point2d corners[3]);
    bool BuildSuperTriangle(const TypedArray& points);
    bool RecordVertex(HalfEdgeVertex* v, int32_t index);
    bool InsertPoints(const TypedArray& points, int32_t splitIndex);
    bool LegalizeEdge(HalfEdge* e, const HalfEdgeVertex* v);
    bool FlipTowardsNewVertex(HalfEdge* e, const HalfEdgeVertex* v);
    bool PushStep(const PendingStep& step)
    {
        if (stepCount_ == stepCapacity_ && !GrowSteps())
            return false;
        steps_[stepCount_++] = step;
        return true;
    }
    bool GrowSteps();
    bool PushWork(HalfEdge* h)
    {
        if (workCount_ == workCapacity_ && !GrowWork())
            return false;
        work_[workCount_++] = h;
        return true;
    }
    bool GrowWork();
    bool RecoverConstraints(const TypedArray& indices, const TypedArray& loopSizes);
    bool InsertConstraintEdge(HalfEdgeVertex* va, HalfEdgeVertex* vb);
    bool SweepForCrossings();
    bool CollectVertexFan(HalfEdgeVertex* v);
    static bool SegmentCrossesEdge(const HalfEdge* e, const HalfEdgeVertex* va, const HalfEdgeVertex* vb);
    bool TriangulateCavity(HalfEdgeFace* face, HalfEdge* base);
    bool TriangulateCavityBySplits(HalfEdgeFace* face, HalfEdge* base);
    int32_t ScanApex(int32_t lo, int32_t hi) const;
    bool BuildChainTriangulation(int32_t m);
    bool AddChainTriangle(int32_t u, int32_t v, int32_t w);
    void RemoveChainTriangle(int32_t u, int32_t v, int32_t w);
    bool RemoveOutside(const TypedArray& indices, const TypedArray& loopSizes);
    bool EmitTriangles(TypedArray* output);
    HalfEdgeVertex* VertexAt(int32_t index) const;

    int32_t pointCount_ = 0;
    bool counterClockwise_ = true;
    HalfEdgeMesh* mesh_ = nullptr;
    TypedArray vertexTable_; // index → vertex, n + 3 entries; each vertex's tag holds its index
    // Work list of the flip, constraint and outside-removal steps.
    HalfEdge** work_ = nullptr;
    int32_t workCount_ = 0;
    int32_t workCapacity_ = 0;
    PendingStep* steps_ = nullptr;
    int32_t stepCount_ = 0;
    int32_t stepCapacity_ = 0;
    // Half-edge from each index-list entry to the next, as the constraint recovery found it;
    // valid for the outside removal when the recovery changed nothing.
    HalfEdge** edges_ = nullptr;
    int32_t edgeCapacity_ = 0;
    bool edgesValid_ = false;
    // By point index: the last point whose insertion made that vertex its neighbour. A vertex
    // being inserted only gains neighbours while its edges are legalised, so a flip tells
    // whether its far corners are joined from here instead of circulating a fan.
    int32_t* neighbourOf_ = nullptr;
    int32_t neighbourCapacity_ = 0;
    // By point index: the corner that follows it along a loop edge already in place (−1 for
    // none), so a forced edge sees when it crosses one; and the crossings forced so far. Loops
    // whose edges cross each other can make every forced edge cross a row of triangles as long
    // as the polygon: past a budget linear in the corners such a polygon is refused.
    int32_t* placedNext_ = nullptr;
    int32_t placedCapacity_ = 0;
    int64_t crossingsForced_ = 0;
    bool loopsCross_ = false;
    // The first time the budget is passed with no crossing seen, one sweep of the loop edges
    // decides (over the arguments of the running call).
    bool crossingsSwept_ = false;
    const TypedArray* runPoints_ = nullptr;
    const TypedArray* runIndices_ = nullptr;
    const TypedArray* runLoopSizes_ = nullptr;
    // The cavity being triangulated: its corners d[0] … d[m − 1] in face order from the end of its
    // base (which runs d[m − 1] → d[0]), the half-edge out of each corner, a mark per point index
    // to find a corner met twice, and the pieces still to cut.
    struct CavityStep {
        HalfEdge* base; // d[hi] → d[lo]
        HalfEdgeFace* face;
        int32_t lo;
        int32_t hi;
    };
    HalfEdgeVertex** cavityCorners_ = nullptr;
    HalfEdge** cavityEdges_ = nullptr;
    int32_t cavityCapacity_ = 0;
    int32_t cavityEdgeCapacity_ = 0;
    int32_t* cavityMarks_ = nullptr;
    int32_t cavityMarkCapacity_ = 0;
    int32_t cavityStamp_ = 0;
    CavityStep* cavitySteps_ = nullptr;
    int32_t cavityStepCapacity_ = 0;
    // The Delaunay triangulation of a large cavity built over its corner chain: the chain links,
    // the insertion order, the pending insertions and the triangles by directed edge (p, q) →
    // third corner (open addressing, empty key −1).
    struct ChainEdge {
        int64_t key;
        int32_t apex;
    };
    struct ChainStep {
        int32_t u, v, w;
    };
    int32_t* chainNext_ = nullptr;
    int32_t* chainPrevious_ = nullptr;
    int32_t* chainOrder_ = nullptr;
    int32_t chainCapacity_ = 0;
    int32_t chainPreviousCapacity_ = 0;
    int32_t chainOrderCapacity_ = 0;
    ChainStep* chainSteps_ = nullptr;
    int32_t chainStepCapacity_ = 0;
    ChainEdge* chainEdges_ = nullptr;
    int32_t chainEdgeCapacity_ = 0;
    int64_t chainEdgeMask_ = 0;
    int32_t chainTriangles_ = 0;
    // The slot holding key in the chain's edge table, or the empty slot that ends its probe run.
    int64_t ChainSlot(int64_t key) const;
    int32_t FindChainApex(int32_t p, int32_t q) const;
};

// Do two edges of the loops (each entry to the next within a loop) properly cross? A sweep over
// the edges' ends, O(E log E) for E edges. A pair counts only when rounding can't have made it
// cross, so touches, overlaps, shared or repeated corners, zero-length edges and non-finite
// points never count (a crossing hidden behind such a pair may be missed). False for arguments
// out of range or a refused allocation.
[[nodiscard]] bool LoopEdgesCross(const TypedArray& points, const TypedArray& indices, const TypedArray& loopSizes);

// The fixed strip of n − 2 triangles over corners 0 … n − 1 used when a polygon is cut by index
// alone: (0, 1, 2), (2, 3, 0), (0, 3, n − 1), (3, 4, n − 1), … Writes 3(n − 2) entries to corners
// and returns the triangle count (0 for n < 3). Allocates nothing.
int32_t TriangleStripPattern(int32_t* corners, int32_t n);
