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
    // fall back to TriangleStripPattern), and for arguments out of range or non-finite points.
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
    struct VertexIndexEntry {
        const HalfEdgeVertex* vertex;
        int32_t index;
    };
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
    bool PushStep(const PendingStep& step);
    bool RecoverConstraints(const TypedArray& indices, const TypedArray& loopSizes);
    bool InsertConstraintEdge(HalfEdgeVertex* va, HalfEdgeVertex* vb);
    bool CollectVertexFan(HalfEdgeVertex* v);
    static bool SegmentCrossesEdge(const HalfEdge* e, const HalfEdgeVertex* va, const HalfEdgeVertex* vb);
    bool TriangulateCavity(HalfEdgeFace* face, HalfEdge* base);
    bool RemoveOutside(const TypedArray& indices, const TypedArray& loopSizes);
    bool EmitTriangles(TypedArray* output);
    HalfEdgeVertex* VertexAt(int32_t index) const;

    int32_t pointCount_ = 0;
    bool counterClockwise_ = true;
    HalfEdgeMesh* mesh_ = nullptr;
    TypedArray vertexTable_; // index → vertex, n + 3 entries
    TypedArray workList_;    // half-edges of the flip and constraint steps
    TypedArray faceSet_;     // faces to delete outside the loops
    PendingStep* steps_ = nullptr;
    int32_t stepCount_ = 0;
    int32_t stepCapacity_ = 0;
    // Vertex → index, sorted by address on the first look-up after a change.
    VertexIndexEntry* vertexIndex_ = nullptr;
    int32_t vertexIndexCount_ = 0;
    int32_t vertexIndexCapacity_ = 0;
    bool vertexIndexSorted_ = true;
};

// The fixed strip of n − 2 triangles over corners 0 … n − 1 used when a polygon is cut by index
// alone: (0, 1, 2), (2, 3, 0), (0, 3, n − 1), (3, 4, n − 1), … Writes 3(n − 2) entries to corners
// and returns the triangle count (0 for n < 3). Allocates nothing.
int32_t TriangleStripPattern(int32_t* corners, int32_t n);
