#include "geometry/conversion/polygon_triangulator.h"

#include "foundation/memory.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr double kCrossingTolerance = 1e-6;
// Edges a polygon whose loops cross may force across triangles: this many per corner and more.
constexpr int64_t kCrossingBudgetPerCorner = 32;
constexpr int64_t kCrossingBudget = 65536;
constexpr double kSqrt3 = 1.732050807568;
void* const kNullVertex = nullptr;

Point2d Flat(const HalfEdgeVertex* v) { return {v->point.x, v->point.y}; }

const Point2d& PointAt(const TypedArray& points, int32_t i) { return points.Get<Point2d>(i); }

bool PointLess2D(const Point2d& a, const Point2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

double Cross(const Point2d& u, const Point2d& w) { return u.x * w.y - u.y * w.x; }

// In-circle determinant of (a, b, k) against v, differences taken relative to v.
double InCircle(const Point2d& a, const Point2d& b, const Point2d& k, const Point2d& v)
{
    const Point2d av = Point2dSub(a, v);
    const Point2d bv = Point2dSub(b, v);
    const Point2d kv = Point2dSub(k, v);
    return Point2dDot(bv, bv) * Cross(kv, av) + Point2dDot(av, av) * Cross(bv, kv) + Point2dDot(kv, kv) * Cross(av, bv);
}

// Flip when the angles at X and Y (opposite the edge A–B) add up to more than 180°.
inline bool SwapTest(const Point2d& a, const Point2d& b, const Point2d& x, const Point2d& y)
{
    const double cX = (b.x - x.x) * (a.x - x.x) + (b.y - x.y) * (a.y - x.y);
    const double cY = (b.x - y.x) * (a.x - y.x) + (b.y - y.y) * (a.y - y.y);
    if (cX >= 0.0 && cY >= 0.0)
        return false;
    if (cX < 0.0 && cY < 0.0)
        return true;
    // sin(X + Y) < 0 with unnormalised sines and cosines.
    const double sinY = (a.y - y.y) * (b.x - y.x) - (b.y - y.y) * (a.x - y.x);
    const double sinX = (b.y - x.y) * (a.x - x.x) - (a.y - x.y) * (b.x - x.x);
    return sinY * cX + sinX * cY < 0.0;
}

// X is the far corner of e's own face with the counter-clockwise flag set, of its twin's face
// with the flag clear.
inline bool EdgeNeedsSwap(const HalfEdge* e, bool counterClockwise)
{
    if (!e || !e->twin || !e->previous || !e->twin->previous)
        return false;
    const HalfEdgeVertex* own = e->previous->origin;
    const HalfEdgeVertex* other = e->twin->previous->origin;
    const Point2d x = Flat(counterClockwise ? own : other);
    const Point2d y = Flat(counterClockwise ? other : own);
    return SwapTest(Flat(e->origin), Flat(e->End()), x, y);
}

bool IsTriangle(const HalfEdgeFace* f)
{
    const HalfEdge* h = f ? f->halfEdge : nullptr;
    return h && h->next && h->next->next && h->next->next->next == h;
}

bool Grow(void** buffer, int32_t* capacity, int32_t needed, size_t elementSize)
{
    if (needed <= *capacity)
        return true;
    if (*capacity > INT32_MAX / 2)
        return false;
    const int32_t grown = std::max(needed, std::max(16, *capacity * 2));
    void* block = FbxMemRealloc(*buffer, static_cast<size_t>(grown) * elementSize);
    if (!block)
        return false;
    *buffer = block;
    *capacity = grown;
    return true;
}

} // namespace

// --- insertion order ---

InsertionOrder::InsertionOrder(int32_t s, int32_t n) : split(std::clamp(s, 0, std::max(n, 0))), count(n), position(split + 1)
{
}

int32_t InsertionOrder::Next()
{
    for (;;) {
        switch (phase) {
        case 0:
            if (position < count)
                return position++;
            phase = 1;
            position = split < count ? 0 : 5; // index 0 came first when every index is below s
            break;
        case 1:
            if (position < split) {
                const int32_t index = position;
                position += 5;
                return index;
            }
            phase = 2;
            position = 0;
            break;
        case 2:
            while (position < split && position % 5 == 0)
                ++position;
            if (position < split)
                return position++;
            phase = 3;
            return -1;
        default:
            return -1;
        }
    }
}

// --- life cycle ---

PolygonTriangulator::PolygonTriangulator()
{
    vertexTable_.type = &kTypedArrayPointer;
}

void PolygonTriangulator::Destroy()
{
    FbxDelete(mesh_);
    mesh_ = nullptr;
    FbxMemFree(work_);
    work_ = nullptr;
    workCount_ = workCapacity_ = 0;
    FbxMemFree(edges_);
    edges_ = nullptr;
    edgeCapacity_ = 0;
    FbxMemFree(neighbourOf_);
    neighbourOf_ = nullptr;
    neighbourCapacity_ = 0;
    FbxMemFree(placedNext_);
    placedNext_ = nullptr;
    placedCapacity_ = 0;
    for (void* block : {static_cast<void*>(cavityCorners_), static_cast<void*>(cavityEdges_),
                        static_cast<void*>(cavityMarks_), static_cast<void*>(cavitySteps_),
                        static_cast<void*>(chainNext_), static_cast<void*>(chainPrevious_),
                        static_cast<void*>(chainOrder_), static_cast<void*>(chainSteps_),
                        static_cast<void*>(chainEdges_)})
        FbxMemFree(block);
    cavityCorners_ = nullptr;
    cavityEdges_ = nullptr;
    cavityMarks_ = nullptr;
    cavitySteps_ = nullptr;
    chainNext_ = chainPrevious_ = chainOrder_ = nullptr;
    chainSteps_ = nullptr;
    chainEdges_ = nullptr;
    cavityCapacity_ = cavityEdgeCapacity_ = cavityMarkCapacity_ = cavityStepCapacity_ = 0;
    chainCapacity_ = chainPreviousCapacity_ = chainOrderCapacity_ = chainStepCapacity_ = chainEdgeCapacity_ = 0;
    chainEdgeMask_ = 0;
    edgesValid_ = false;
    vertexTable_.Destroy();
    FbxMemFree(steps_);
    steps_ = nullptr;
    stepCount_ = stepCapacity_ = 0;
}

bool PolygonTriangulator::Reset()
{
    // One mesh serves every run: Clear keeps the pools' blocks, so a run takes no fresh memory.
    if (mesh_)
        mesh_->Clear();
    else if (!(mesh_ = FbxNew<HalfEdgeMesh>()))
        return false;
    vertexTable_.Clear();
    return true;
}

// --- vertex table and index map ---

bool PolygonTriangulator::RecordVertex(HalfEdgeVertex* v, int32_t index)
{
    if (!v || index < 0 || index >= vertexTable_.count)
        return false;
    vertexTable_.Get<HalfEdgeVertex*>(index) = v;
    v->tag = index;
    return true;
}

int32_t PolygonTriangulator::VertexIndex(const HalfEdgeVertex* v)
{
    // Every vertex of the mesh is new in this run (tag −1) unless RecordVertex gave it its index.
    return v ? v->tag : -1;
}

HalfEdgeVertex* PolygonTriangulator::VertexAt(int32_t index) const
{
    return index >= 0 && index < vertexTable_.count ? vertexTable_.Get<HalfEdgeVertex*>(index) : nullptr;
}

// --- arguments and degeneracy ---

bool PolygonTriangulator::CheckArguments(const TypedArray& points, int32_t splitIndex, const TypedArray& indices,
                                         const TypedArray& loopSizes) const
{
    // The caller's inputs may come straight from a file: an index past the points or a loop past
    // the list would read outside the arrays, and NaN breaks every predicate.
    const int32_t n = points.count;
    if (n > 0 && (!points.type || points.type->elementSize != kTypedArrayPoint2d.elementSize))
        return false;
    if (indices.count > 0 && (!indices.type || indices.type->elementSize != kTypedArrayInt32.elementSize))
        return false;
    if (loopSizes.count > 0 && (!loopSizes.type || loopSizes.type->elementSize != kTypedArrayInt32.elementSize))
        return false;
    if (n < 0 || splitIndex < 0 || splitIndex > n)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const Point2d& p = PointAt(points, i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    for (int32_t i = 0; i < indices.count; ++i) {
        const int32_t index = indices.Get<int32_t>(i);
        if (index < 0 || index >= n)
            return false;
    }
    int64_t total = 0;
    for (int32_t j = 0; j < loopSizes.count; ++j) {
        const int32_t size = loopSizes.Get<int32_t>(j);
        if (size < 0)
            return false;
        total += size;
    }
    return total <= indices.count;
}

bool PolygonTriangulator::IsDegenerate(const TypedArray& points)
{
    const int32_t n = points.count;
    if (n <= 2)
        return true;
    // Only whether some distinct point lies off the line through the two smallest matters, so
    // the two smallest are found directly instead of sorting a set of all points.
    int32_t first = 0;
    for (int32_t i = 1; i < n; ++i)
        if (PointLess2D(PointAt(points, i), PointAt(points, first)))
            first = i;
    const Point2d p0 = PointAt(points, first);
    int32_t second = -1;
    for (int32_t i = 0; i < n; ++i) {
        const Point2d& p = PointAt(points, i);
        if (!(p == p0) && (second < 0 || PointLess2D(p, PointAt(points, second))))
            second = i;
    }
    if (second < 0)
        return true;
    const Point2d p1 = PointAt(points, second);
    const UnitLine3d line = UnitLine3d::Through(Vector3From2d(p0), Vector3From2d(p1));
    for (int32_t i = 0; i < n; ++i) {
        const Point2d& p = PointAt(points, i);
        if (p == p0 || p == p1)
            continue;
        // NaN (coordinates whose differences overflow) is no evidence of a line: such a polygon
        // goes on and fails cleanly instead of vanishing as degenerate.
        if (!(DistancePointLine(line, Vector3From2d(p)) <= PolyEpsilon))
            return false;
    }
    return true;
}

// --- super-triangle ---

void PolygonTriangulator::SuperTriangleCorners(const TypedArray& points, bool counterClockwise, Point2d corners[3])
{
    Box2d box = Box2d::AtPoint(PointAt(points, 0));
    for (int32_t i = 1; i < points.count; ++i)
        box.Include(PointAt(points, i));
    const Point2d m{(box.minX + box.maxX) * 0.5, (box.minY + box.maxY) * 0.5};
    const double r = Point2dDistance(m, Point2d{box.maxX, box.maxY});
    const double big = 2.0 * r;
    const Point2d top{m.x, m.y + 2.0 * big};
    const Point2d left{m.x - kSqrt3 * big, m.y - big};
    const Point2d right{m.x + kSqrt3 * big, m.y - big};
    corners[0] = top;
    corners[1] = counterClockwise ? left : right;
    corners[2] = counterClockwise ? right : left;
}

bool PolygonTriangulator::BuildSuperTriangle(const TypedArray& points)
{
    Point2d corners[3];
    SuperTriangleCorners(points, counterClockwise_, corners);
    for (const Point2d& c : corners)
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return false; // coordinates so large that the enclosing triangle overflows
    if (!Reset() || !vertexTable_.ResizeFill(pointCount_ + 3, &kNullVertex))
        return false;
    if (!Grow(reinterpret_cast<void**>(&neighbourOf_), &neighbourCapacity_, pointCount_ + 3, sizeof(int32_t)))
        return false;
    std::fill_n(neighbourOf_, pointCount_ + 3, -1);
    HalfEdgeVertex* v[3];
    for (int32_t i = 0; i < 3; ++i) {
        v[i] = mesh_->AddVertex(Vector3From2d(corners[i]));
        if (!RecordVertex(v[i], pointCount_ + i))
            return false;
    }
    return mesh_->AddTriangle(v[0], v[1], v[2]) != nullptr;
}

// --- insertion ---

bool PolygonTriangulator::GrowSteps()
{
    return Grow(reinterpret_cast<void**>(&steps_), &stepCapacity_, stepCount_ + 1, sizeof(PendingStep));
}

bool PolygonTriangulator::GrowWork()
{
    return Grow(reinterpret_cast<void**>(&work_), &workCapacity_, workCount_ + 1, sizeof(HalfEdge*));
}

bool PolygonTriangulator::InsertPoints(const TypedArray& points, int32_t splitIndex)
{
    if (mesh_->FaceCount() != 1)
        return false;
    InsertionOrder order(splitIndex, pointCount_);
    int32_t index = order.First();
    HalfEdgeVertex* v = mesh_->SplitFaceAtPoint(mesh_->FirstFace(), Vector3From2d(PointAt(points, index)));
    if (!RecordVertex(v, index))
        return false;
    HalfEdgeFace* start = v->halfEdge->face;
    const TriangleLocator locator{mesh_, counterClockwise_};
    while ((index = order.Next()) >= 0) {
        const Point2d& p = PointAt(points, index);
        HalfEdgeFace* found = nullptr;
        if (!locator.Locate(p, start, &found))
            return false;
        v = mesh_->SplitFaceAtPoint(found, Vector3From2d(p));
        if (!RecordVertex(v, index))
            return false;
        start = v->halfEdge->face;
        workCount_ = 0;
        for (HalfEdgeCirculator c(*mesh_, v); c.Current(); c.Next()) {
            if (!PushWork(c.Current()))
                return false;
            const int32_t end = VertexIndex(c.Current()->End());
            if (end >= 0 && end < pointCount_ + 3)
                neighbourOf_[end] = index;
        }
        bool succeeded = true;
        for (int32_t i = 0; i < workCount_; ++i)
            succeeded = LegalizeEdge(work_[i]->next, v);
        if (!succeeded)
            return false;
    }
    return true;
}

bool PolygonTriangulator::SwapTestByPoints(const Point2d& a, const Point2d& b, const Point2d& x, const Point2d& y)
{
    return SwapTest(a, b, x, y);
}

bool PolygonTriangulator::NeedsSwap(const HalfEdge* e) const
{
    return EdgeNeedsSwap(e, counterClockwise_);
}

bool PolygonTriangulator::LegalizeEdge(HalfEdge* e, const HalfEdgeVertex* v)
{
    // Depth first as a recursion would go: after a flip, the new edge's own face first, then its
    // twin's face, looked up only once the first subtree is done. The outcome is that of the
    // last check along the chain of second subtrees. Every flip raises v's valence, so the
    // budget (one flip per half-edge) is never reached by a sound mesh.
    // The usual edge needs no flip: that case costs one swap test and no step on the stack.
    if (!EdgeNeedsSwap(e, counterClockwise_))
        return true;
    stepCount_ = 0;
    if (!PushStep({e, nullptr, false, true}))
        return false;
    bool result = true;
    int64_t budget = mesh_->WalkLimit();
    bool tested = true; // the first step's swap test was done above
    while (stepCount_ > 0) {
        PendingStep step = steps_[--stepCount_];
        HalfEdge* edge = step.edge;
        if (step.twinStep) {
            HalfEdge* t = edge->twin;
            HalfEdge* from = t ? mesh_->HalfEdgeFrom(t->face, v) : nullptr;
            if (!from) {
                if (step.decisive)
                    result = false;
                continue;
            }
            edge = from->next;
        }
        if (!tested && !EdgeNeedsSwap(edge, counterClockwise_)) {
            if (step.decisive)
                result = true;
            continue;
        }
        tested = false;
        if (--budget < 0 || !FlipTowardsNewVertex(edge, v)) {
            if (step.decisive)
                result = false;
            continue;
        }
        if (!PushStep({edge, nullptr, true, step.decisive}))
            return false;
        if (HalfEdge* from = mesh_->HalfEdgeFrom(edge->face, v))
            if (!PushStep({from->next, nullptr, false, false}))
                return false;
    }
    return result;
}

bool PolygonTriangulator::FlipTowardsNewVertex(HalfEdge* e, const HalfEdgeVertex* v)
{
    // e lies opposite v; the flip joins v to the far corner of e's twin unless they are joined.
    const HalfEdge* t = e->twin;
    const HalfEdgeVertex* y = t && t->previous ? t->previous->origin : nullptr;
    const int32_t self = VertexIndex(v);
    const int32_t far = VertexIndex(y);
    if (self < 0 || self >= pointCount_ || far < 0 || far >= pointCount_ + 3)
        return mesh_->FlipEdgeAtInteriorCorner(e); // while points go in, v lies inside a disk
    if (neighbourOf_[far] == self || !mesh_->FlipEdgeBetweenUnjoined(e))
        return false;
    neighbourOf_[far] = self;
    return true;
}

// --- constraints ---

bool PolygonTriangulator::CollectVertexFan(HalfEdgeVertex* v)
{
    workCount_ = 0;
    HalfEdge* first = v ? v->halfEdge : nullptr;
    HalfEdge* h = first;
    for (int64_t steps = mesh_->WalkLimit(); h && steps > 0; --steps) {
        if (!h->face || !IsTriangle(h->face) || !h->previous || !h->twin || !h->previous->twin) {
            workCount_ = 0;
            return false;
        }
        if (!PushWork(h))
            return false;
        h = h->previous->twin;
        if (h == first)
            return true;
    }
    workCount_ = 0;
    return false;
}

bool PolygonTriangulator::SegmentCrossesEdge(const HalfEdge* e, const HalfEdgeVertex* va, const HalfEdgeVertex* vb)
{
    const Point2d e0 = Flat(e->origin);
    const Point2d e1 = Flat(e->End());
    const Point2d a = Flat(va);
    const Point2d b = Flat(vb);
    if (SegmentBoxClass(a, b, Box2d::Spanning(e0, e1)) == 0)
        return false;
    double parameter = 0.0;
    Vector3 point;
    bool pointFlag = false;
    if (!SegmentIntersect2D(e0, e1, a, b, kCrossingTolerance, &parameter, &point, &pointFlag))
        return false;
    // A crossing in one point is what the walk needs. Of the collinear cases only an overlap
    // that shrinks to one point counts; a segment running along the edge is no crossing.
    const UnitLine3d line = UnitLine3d::Through(Vector3From2d(e0), Vector3From2d(e1));
    const double da = DistancePointLine(line, Vector3From2d(a));
    const double db = DistancePointLine(line, Vector3From2d(b));
    const double tolerance2 = kCrossingTolerance * kCrossingTolerance;
    const bool collinear = da * da < tolerance2 && db * db < tolerance2;
    return !collinear || pointFlag;
}

bool PolygonTriangulator::InsertConstraintEdge(HalfEdgeVertex* va, HalfEdgeVertex* vb)
{
    if (!va || !vb || va == vb)
        return false;
    CollectVertexFan(va);
    const int32_t k = workCount_;
    const Point2d p = Flat(vb);
    const Point2d a = Flat(va);
    const int left = counterClockwise_ ? 1 : 2;
    const int right = counterClockwise_ ? 2 : 1;
    HalfEdge* wedge = nullptr;
    for (int32_t i = 1; i <= k && !wedge; ++i) {
        HalfEdge* before = work_[i - 1];
        HalfEdge* after = work_[i % k];
        if (Orient2D(p, a, Flat(before->End())) == left && Orient2D(p, a, Flat(after->End())) == right)
            wedge = before;
    }
    if (!wedge)
        return true; // no fan, or the segment runs exactly through a neighbour of va: skipped
    HalfEdge* e = wedge->next;
    if (!mesh_->HalfEdgeFrom(e->face, va) || mesh_->HalfEdgeFrom(e->face, vb))
        return false;

    workCount_ = 0;
    for (;;) {
        if (!PushWork(e) || workCount_ > mesh_->HalfEdgeCount())
            return false;
        const int32_t p = VertexIndex(e->origin);
        const int32_t q = VertexIndex(e->End());
        if (p >= 0 && p < pointCount_ && q >= 0 && q < pointCount_ && (placedNext_[p] == q || placedNext_[q] == p))
            loopsCross_ = true;
        if (++crossingsForced_ > kCrossingBudgetPerCorner * int64_t(pointCount_) + kCrossingBudget &&
            (loopsCross_ || SweepForCrossings()))
            return false;
        HalfEdge* t = e->twin;
        if (!t || !t->face)
            return false;
        if (mesh_->HalfEdgeFrom(t->face, vb))
            break;
        if (t->next && SegmentCrossesEdge(t->next, va, vb))
            e = t->next;
        else if (t->previous && SegmentCrossesEdge(t->previous, va, vb))
            e = t->previous;
        else
            return false;
    }

    if (workCount_ == 1) {
        mesh_->FlipEdge(work_[0]);
    } else {
        HalfEdgeFace* cavity = work_[0]->face;
        for (int32_t i = 0; i < workCount_; ++i)
            if (!mesh_->JoinTwinFace(work_[i]))
                return false;
        HalfEdge* joined = mesh_->SplitFace(cavity, va, vb);
        if (!joined || !TriangulateCavity(joined->face, joined))
            return false;
        if (joined->twin && !TriangulateCavity(joined->twin->face, joined->twin))
            return false;
    }
    return mesh_->FindHalfEdgeTo(va, vb) != nullptr;
}

bool PolygonTriangulator::TriangulateCavityBySplits(HalfEdgeFace* face, HalfEdge* base)
{
    // Depth first, the piece beyond b–k before the piece beyond k–a, as a recursion would go, so
    // the faces are created in the same order.
    stepCount_ = 0;
    if (!PushStep({base, face, false, false}))
        return false;
    while (stepCount_ > 0) {
        const PendingStep step = steps_[--stepCount_];
        HalfEdgeFace* f = step.face;
        HalfEdge* h = step.edge;
        const int32_t edges = mesh_->EdgeCount(f);
        if (edges == 3)
            continue;
        if (edges < 3 || !h || h->face != f)
            return false;
        HalfEdgeVertex* a = h->origin;
        HalfEdgeVertex* b = h->End();
        const Point2d pa = Flat(a);
        const Point2d pb = Flat(b);
        HalfEdgeVertex* k = h->next->End();
        HalfEdge* g = h->next->next->next;
        for (int32_t i = 3; i < edges; ++i, g = g->next) {
            const double d = InCircle(pa, pb, Flat(k), Flat(g->origin));
            if (counterClockwise_ ? d >= 0.0 : d <= 0.0)
                k = g->origin;
        }
        PendingStep pieces[2] = {};
        int32_t pieceCount = 0;
        if (!mesh_->FindHalfEdgeTo(b, k)) {
            HalfEdge* cut = mesh_->SplitFace(f, b, k);
            if (!cut || !cut->twin)
                return false;
            pieces[pieceCount++] = {cut->twin, cut->twin->face, false, false};
        }
        if (!mesh_->FindHalfEdgeTo(k, a)) {
            HalfEdge* cut = mesh_->SplitFace(f, k, a);
            if (!cut || !cut->twin)
                return false;
            pieces[pieceCount++] = {cut->twin, cut->twin->face, false, false};
        }
        if (mesh_->EdgeCount(f) != 3)
            return false;
        for (int32_t i = pieceCount - 1; i >= 0; --i)
            if (!PushStep(pieces[i]))
                return false;
    }
    return true;
}

namespace {

constexpr int32_t kChainCavity = 24; // from this many corners a cavity is cut over its chain
constexpr int64_t kEmptyChainKey = -1;

int64_t ChainKey(int32_t p, int32_t q) { return (int64_t(p) << 32) | uint32_t(q); }

uint64_t MixKey(int64_t key)
{
    uint64_t k = uint64_t(key) * 0x9e3779b97f4a7c15ull;
    return k ^ (k >> 29);
}

template <class T>
bool Ensure(T** buffer, int32_t* capacity, int64_t needed)
{
    return needed <= INT32_MAX / 2 &&
           Grow(reinterpret_cast<void**>(buffer), capacity, static_cast<int32_t>(needed), sizeof(T));
}

} // namespace

int64_t PolygonTriangulator::ChainSlot(int64_t key) const
{
    int64_t i = int64_t(MixKey(key)) & chainEdgeMask_;
    while (chainEdges_[i].key != key && chainEdges_[i].key != kEmptyChainKey)
        i = (i + 1) & chainEdgeMask_;
    return i;
}

int32_t PolygonTriangulator::FindChainApex(int32_t p, int32_t q) const
{
    const int64_t key = ChainKey(p, q);
    const int64_t i = ChainSlot(key);
    return chainEdges_[i].key == key ? chainEdges_[i].apex : -1;
}

bool PolygonTriangulator::AddChainTriangle(int32_t u, int32_t v, int32_t w)
{
    // The table holds at most 3(m − 2) of its 8m slots, so a free slot is always found.
    const int32_t corners[3] = {u, v, w};
    for (int32_t j = 0; j < 3; ++j) {
        const int64_t key = ChainKey(corners[j], corners[(j + 1) % 3]);
        const int64_t i = ChainSlot(key);
        if (chainEdges_[i].key == key)
            return false; // a directed edge in two triangles: the chain is not one polygon
        chainEdges_[i] = {key, corners[(j + 2) % 3]};
    }
    ++chainTriangles_;
    return true;
}

void PolygonTriangulator::RemoveChainTriangle(int32_t u, int32_t v, int32_t w)
{
    const int32_t corners[3] = {u, v, w};
    for (int32_t j = 0; j < 3; ++j) {
        const int64_t key = ChainKey(corners[j], corners[(j + 1) % 3]);
        int64_t i = ChainSlot(key);
        if (chainEdges_[i].key != key)
            return;
        // Backward shift: later entries of the probe run move up so no look-up stops early.
        for (int64_t k = (i + 1) & chainEdgeMask_; chainEdges_[k].key != kEmptyChainKey; k = (k + 1) & chainEdgeMask_) {
            const int64_t home = int64_t(MixKey(chainEdges_[k].key)) & chainEdgeMask_;
            const bool stays = i <= k ? (i < home && home <= k) : (i < home || home <= k);
            if (!stays) {
                chainEdges_[i] = chainEdges_[k];
                i = k;
            }
        }
        chainEdges_[i].key = kEmptyChainKey;
    }
    --chainTriangles_;
}

bool PolygonTriangulator::BuildChainTriangulation(int32_t m)
{
    // The chain d[0] … d[m − 1] with d[m − 1] joined to d[0]: its corners leave the chain in a
    // fixed pseudo-random order and come back in the reverse one, each taking the triangle with
    // its two neighbours of the moment and flipping the edges across whose circle holds it
    // (expected time linear in m). True only for a triangulation of m − 2 triangles, each turning
    // the face's way, whose every inner edge is strictly Delaunay: then it is the one Delaunay
    // cut of the cavity, the one the cut by splits would make.
    const int32_t inner = m - 2;
    int64_t slots = 16;
    while (slots < 8 * int64_t(m))
        slots *= 2;
    if (!Ensure(&chainNext_, &chainCapacity_, m) || !Ensure(&chainPrevious_, &chainPreviousCapacity_, m) ||
        !Ensure(&chainOrder_, &chainOrderCapacity_, m))
        return false;
    if (slots > INT32_MAX / 2 || !Ensure(&chainEdges_, &chainEdgeCapacity_, slots))
        return false;
    chainEdgeMask_ = slots - 1;
    for (int64_t i = 0; i < slots; ++i)
        chainEdges_[i].key = kEmptyChainKey;
    chainTriangles_ = 0;
    for (int32_t i = 0; i < m; ++i) {
        chainNext_[i] = i + 1;
        chainPrevious_[i] = i - 1;
    }
    for (int32_t i = 0; i < inner; ++i)
        chainOrder_[i] = i + 1;
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int32_t i = inner - 1; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::swap(chainOrder_[i], chainOrder_[int32_t(state % uint64_t(i + 1))]);
    }
    for (int32_t i = inner - 1; i > 0; --i) {
        const int32_t u = chainOrder_[i];
        chainNext_[chainPrevious_[u]] = chainNext_[u];
        chainPrevious_[chainNext_[u]] = chainPrevious_[u];
    }
    const double sense = counterClockwise_ ? 1.0 : -1.0;
    auto at = [this](int32_t i) { return Flat(cavityCorners_[i]); };
    if (!AddChainTriangle(chainOrder_[0], m - 1, 0))
        return false;
    int64_t budget = 64 * int64_t(m) + 1024;
    for (int32_t i = 1; i < inner; ++i) {
        const int32_t u = chainOrder_[i];
        int32_t pending = 0;
        if (!Ensure(&chainSteps_, &chainStepCapacity_, 1))
            return false;
        chainSteps_[pending++] = {u, chainNext_[u], chainPrevious_[u]};
        while (pending > 0) {
            if (--budget < 0)
                return false;
            const ChainStep step = chainSteps_[--pending];
            const int32_t x = FindChainApex(step.w, step.v);
            const Point2d pu = at(step.u);
            const Point2d pv = at(step.v);
            const Point2d pw = at(step.w);
            if (x < 0 || (sense * Cross(Point2dSub(pv, pu), Point2dSub(pw, pu)) > 0.0 &&
                          sense * InCircle(pu, pv, pw, at(x)) <= 0.0)) {
                if (!AddChainTriangle(step.u, step.v, step.w))
                    return false;
                continue;
            }
            RemoveChainTriangle(step.w, step.v, x);
            if (!Ensure(&chainSteps_, &chainStepCapacity_, pending + 2))
                return false;
            chainSteps_[pending++] = {step.u, x, step.w};
            chainSteps_[pending++] = {step.u, step.v, x};
        }
    }
    if (chainTriangles_ != inner)
        return false;
    for (int64_t i = 0; i < slots; ++i) {
        const ChainEdge& e = chainEdges_[i];
        if (e.key == kEmptyChainKey)
            continue;
        const int32_t p = int32_t(e.key >> 32);
        const int32_t q = int32_t(uint32_t(e.key));
        const Point2d pp = at(p);
        const Point2d pq = at(q);
        const Point2d px = at(e.apex);
        if (!(sense * Cross(Point2dSub(pq, pp), Point2dSub(px, pp)) > 0.0))
            return false;
        const int32_t y = FindChainApex(q, p);
        if (y >= 0 && !(sense * InCircle(pp, pq, px, at(y)) < 0.0))
            return false; // a tie (or worse) across an inner edge: leave it to the splits
    }
    return true;
}

int32_t PolygonTriangulator::ScanApex(int32_t lo, int32_t hi) const
{
    // The corner whose circle with the base holds no other; of co-circular ones the last.
    const Point2d pa = Flat(cavityCorners_[hi]);
    const Point2d pb = Flat(cavityCorners_[lo]);
    int32_t k = lo + 1;
    for (int32_t g = lo + 2; g < hi; ++g) {
        const double d = InCircle(pa, pb, Flat(cavityCorners_[k]), Flat(cavityCorners_[g]));
        if (counterClockwise_ ? d >= 0.0 : d <= 0.0)
            k = g;
    }
    return k;
}

bool PolygonTriangulator::TriangulateCavity(HalfEdgeFace* face, HalfEdge* base)
{
    // The cuts of TriangulateCavityBySplits, in the same order, with the same records: the
    // corners are numbered once so a cut needs no walk round its face, the faces of the
    // half-edges are set once each triangle is done, and a large cavity takes each base's
    // third corner from its Delaunay triangulation over the chain instead of scanning the piece.
    if (!face || !base || base->face != face)
        return false;
    if (cavityStamp_ == INT32_MAX || !cavityMarks_ || cavityMarkCapacity_ < pointCount_ + 3) {
        if (!Ensure(&cavityMarks_, &cavityMarkCapacity_, int64_t(pointCount_) + 3))
            return false;
        std::fill_n(cavityMarks_, cavityMarkCapacity_, 0);
        cavityStamp_ = 0;
    }
    ++cavityStamp_;
    int32_t m = 0;
    bool repeated = false;
    for (HalfEdge* e = base->next;; e = e->next) {
        if (!e || m >= mesh_->HalfEdgeCount() || !Ensure(&cavityCorners_, &cavityCapacity_, m + 1) ||
            !Ensure(&cavityEdges_, &cavityEdgeCapacity_, m + 1))
            return false;
        cavityCorners_[m] = e->origin;
        cavityEdges_[m] = e;
        ++m;
        const int32_t index = VertexIndex(e->origin);
        if (index < 0 || index >= pointCount_ + 3 || cavityMarks_[index] == cavityStamp_)
            repeated = true;
        else
            cavityMarks_[index] = cavityStamp_;
        if (e == base)
            break;
    }
    if (m < 3)
        return false;
    if (m == 3)
        return true;
    if (repeated)
        return TriangulateCavityBySplits(face, base); // a corner met twice: its half-edge is the face's call
    const bool chained = m >= kChainCavity && BuildChainTriangulation(m);
    int32_t pending = 0;
    if (!Ensure(&cavitySteps_, &cavityStepCapacity_, 1))
        return false;
    cavitySteps_[pending++] = {base, face, 0, m - 1};
    while (pending > 0) {
        const CavityStep step = cavitySteps_[--pending];
        const int32_t lo = step.lo;
        const int32_t hi = step.hi;
        HalfEdgeFace* f = step.face;
        int32_t k = lo + 1;
        if (hi - lo > 2) {
            const int32_t found = chained ? FindChainApex(hi, lo) : -1;
            k = found > lo && found < hi ? found : ScanApex(lo, hi);
        }
        CavityStep pieces[2] = {};
        int32_t pieceCount = 0;
        HalfEdge* toApex = cavityEdges_[lo];
        if (k - lo >= 2) {
            HalfEdge* cut = mesh_->SplitFaceAt(f, cavityEdges_[lo], cavityEdges_[k], false);
            if (!cut || !cut->twin)
                return false;
            pieces[pieceCount++] = {cut->twin, cut->twin->face, lo, k};
            toApex = cut;
        }
        HalfEdge* fromApex = cavityEdges_[k];
        if (hi - k >= 2) {
            HalfEdge* cut = mesh_->SplitFaceAt(f, cavityEdges_[k], step.base, false);
            if (!cut || !cut->twin)
                return false;
            pieces[pieceCount++] = {cut->twin, cut->twin->face, k, hi};
            fromApex = cut;
        }
        step.base->face = toApex->face = fromApex->face = f;
        if (!Ensure(&cavitySteps_, &cavityStepCapacity_, pending + 2))
            return false;
        for (int32_t i = pieceCount - 1; i >= 0; --i)
            cavitySteps_[pending++] = pieces[i];
    }
    return true;
}

bool PolygonTriangulator::SweepForCrossings()
{
    // Loops whose forced edges cross only far apart show it late or never: past the budget one
    // sweep over all the loop edges tells a crossing polygon from a simple one.
    if (crossingsSwept_ || !runPoints_ || !runIndices_ || !runLoopSizes_)
        return false;
    crossingsSwept_ = true;
    loopsCross_ = LoopEdgesCross(*runPoints_, *runIndices_, *runLoopSizes_);
    return loopsCross_;
}

bool PolygonTriangulator::RecoverConstraints(const TypedArray& indices, const TypedArray& loopSizes)
{
    // The half-edge found for each list entry and the next is kept: while no edge had to be
    // forced in, the mesh is unchanged and the outside removal reads its look-ups from here.
    edgesValid_ = false;
    if (indices.count > edgeCapacity_ &&
        !Grow(reinterpret_cast<void**>(&edges_), &edgeCapacity_, indices.count, sizeof(HalfEdge*)))
        return false;
    bool edited = false; // or a look-up skipped
    if (!Grow(reinterpret_cast<void**>(&placedNext_), &placedCapacity_, pointCount_, sizeof(int32_t)))
        return false;
    std::fill_n(placedNext_, pointCount_, -1);
    crossingsForced_ = 0;
    loopsCross_ = false;
    crossingsSwept_ = false;
    int32_t offset = 0;
    for (int32_t j = 0; j < loopSizes.count; ++j) {
        const int32_t size = loopSizes.Get<int32_t>(j);
        for (int32_t i = 0; i + 1 < size; ++i) {
            const int32_t from = indices.Get<int32_t>(offset + i);
            const int32_t to = indices.Get<int32_t>(offset + i + 1);
            edges_[offset + i] = nullptr;
            if (from == to) {
                edited = true; // the outside removal looks such an entry up itself
                continue;
            }
            HalfEdgeVertex* va = VertexAt(from);
            HalfEdgeVertex* vb = VertexAt(to);
            if ((edges_[offset + i] = mesh_->FindHalfEdgeTo(va, vb))) {
                placedNext_[from] = to;
                continue;
            }
            edited = true;
            const bool placed = InsertConstraintEdge(va, vb);
            if (loopsCross_ && crossingsForced_ > kCrossingBudgetPerCorner * int64_t(pointCount_) + kCrossingBudget)
                return false;
            if (!placed && size != 2)
                return false;
            placedNext_[from] = to;
        }
        offset += size;
    }
    edgesValid_ = !edited;
    return true;
}

// --- outside removal and output ---

bool PolygonTriangulator::RemoveOutside(const TypedArray& indices, const TypedArray& loopSizes)
{
    // Nothing is deleted before every corner is swept, so each loop edge is looked up once: the
    // half-edge entering corner k is the one leaving corner k − 1.
    bool any = false;
    int32_t offset = 0;
    for (int32_t j = 0; j < loopSizes.count; ++j) {
        const int32_t size = loopSizes.Get<int32_t>(j);
        offset += size;
        if (size < 4)
            continue;
        const int32_t* loop = &indices.Get<int32_t>(offset - size);
        if (loop[0] != loop[size - 1])
            continue;
        const int32_t m = size - 1;
        HalfEdge** edges = edges_ + (offset - size);
        if (!edgesValid_) {
            workCount_ = 0;
            for (int32_t k = 0; k < m; ++k)
                if (!PushWork(mesh_->FindHalfEdgeTo(VertexAt(loop[k]), VertexAt(loop[(k + 1) % m]))))
                    return false;
            edges = work_;
        }
        for (int32_t k = 0; k < m; ++k) {
            HalfEdge* in = edges[(k + m - 1) % m];
            HalfEdge* out = edges[k];
            if (!in || !out)
                continue;
            HalfEdge* h = in->twin;
            for (int64_t steps = mesh_->WalkLimit(); h && h != out && steps > 0; --steps) {
                if (h->face && !h->face->tag) {
                    h->face->tag = 1;
                    any = true;
                }
                h = h->previous ? h->previous->twin : nullptr;
            }
        }
    }
    // Marked faces go in list order; a face swept from several corners is marked once.
    for (HalfEdgeFace* f = any ? mesh_->FirstFace() : nullptr; f;) {
        HalfEdgeFace* next = f->next;
        if (f->tag)
            mesh_->DeleteFace(f);
        f = next;
    }
    return true;
}

bool PolygonTriangulator::EmitTriangles(TypedArray* output)
{
    if (!output->Reserve(3 * mesh_->FaceCount()))
        return false;
    // Room for every face is reserved: the triples go straight into the storage.
    auto* corners = reinterpret_cast<int32_t*>(output->Begin());
    int32_t count = output->count;
    for (const HalfEdgeFace* f = mesh_->FirstFace(); f; f = f->next) {
        if (!IsTriangle(f))
            continue;
        const HalfEdge* h = f->halfEdge;
        const int32_t c0 = VertexIndex(h->origin);
        const int32_t c1 = VertexIndex(h->next->origin);
        const int32_t c2 = VertexIndex(h->next->next->origin);
        if (c0 < 0 || c0 >= pointCount_ || c1 < 0 || c1 >= pointCount_ || c2 < 0 || c2 >= pointCount_)
            continue;
        corners[count] = c0;
        corners[count + 1] = c1;
        corners[count + 2] = c2;
        count += 3;
    }
    output->count = count;
    return count > 0;
}

// --- runs ---

bool PolygonTriangulator::Triangulate(const TypedArray& points, int32_t splitIndex, const TypedArray& indices,
                                      const TypedArray& loopSizes, bool counterClockwise, TypedArray* output)
{
    if (!output)
        return false;
    if (!output->type)
        output->type = &kTypedArrayInt32;
    output->Clear();
    if (output->type->elementSize != kTypedArrayInt32.elementSize ||
        !CheckArguments(points, splitIndex, indices, loopSizes))
        return false;
    pointCount_ = points.count;
    counterClockwise_ = counterClockwise;

    if (pointCount_ == 3) {
        if (!Reset() || !vertexTable_.ResizeFill(3, &kNullVertex))
            return false;
        HalfEdgeVertex* v[3];
        for (int32_t i = 0; i < 3; ++i) {
            v[i] = mesh_->AddVertex(Vector3From2d(PointAt(points, i)));
            if (!RecordVertex(v[i], i))
                return false;
        }
        if (!mesh_->AddTriangle(v[0], v[1], v[2]))
            return false;
        for (const int32_t c : {0, 1, 2})
            if (!output->Append(&c)) {
                output->Clear();
                return false;
            }
        return true;
    }
    if (IsDegenerate(points))
        return true;
    runPoints_ = &points;
    runIndices_ = &indices;
    runLoopSizes_ = &loopSizes;
    const bool done = BuildSuperTriangle(points) && InsertPoints(points, splitIndex) &&
                      RecoverConstraints(indices, loopSizes) && RemoveOutside(indices, loopSizes) &&
                      EmitTriangles(output);
    runPoints_ = runIndices_ = runLoopSizes_ = nullptr;
    if (!done)
        output->Clear();
    return done;
}

bool PolygonTriangulator::TriangulatePolygon3D(const TypedArray& points, const TypedArray& indices,
                                               const TypedArray& loopSizes, TypedArray* output)
{
    const int32_t n = points.count;
    if (!output || n <= 2 || loopSizes.count == 0)
        return false;
    if (!points.type || points.type->elementSize != kTypedArrayPoint3d.elementSize ||
        !indices.type || indices.type->elementSize != kTypedArrayInt32.elementSize ||
        !loopSizes.type || loopSizes.type->elementSize != kTypedArrayInt32.elementSize)
        return false;
    const int32_t m = loopSizes.Get<int32_t>(0);
    if (m < 0 || m > indices.count)
        return false;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t index = indices.Get<int32_t>(i);
        if (index < 0 || index >= n)
            return false;
    }
    auto point3 = [&points](int32_t i) { return points.Get<Vector3>(i); };
    Vector3 normal;
    for (int32_t i = 0; i < m; ++i) {
        const Vector3 p = point3(indices.Get<int32_t>(i));
        const Vector3 q = point3(indices.Get<int32_t>((i + 1) % m));
        normal.x += (p.z + q.z) * (q.y - p.y);
        normal.y += (q.z - p.z) * (q.x + p.x);
        normal.z += (q.y + p.y) * (q.x - p.x);
    }
    const UnitVector3 unit(normal);
    if (!unit.valid)
        return false;
    const Vector3 u = unit.AnyPerpendicular();
    const Vector3 v = Vector3Cross(unit.AsVector(), u);
    const double uu = Vector3Dot(u, u);
    const double vv = Vector3Dot(v, v);
    TypedArray flat;
    flat.type = &kTypedArrayPoint2d;
    if (!flat.Resize(n)) {
        flat.Destroy();
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        const Vector3 p = point3(i);
        const double x = std::sqrt(uu) < PolyEpsilon ? 0.0 : Vector3Dot(p, u) / uu;
        const double y = std::sqrt(vv) < PolyEpsilon ? 0.0 : Vector3Dot(p, v) / vv;
        flat.Get<Point2d>(i) = Point2d{x, y};
    }
    double area = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const Point2d& p = flat.Get<Point2d>(indices.Get<int32_t>(i));
        const Point2d& q = flat.Get<Point2d>(indices.Get<int32_t>((i + 1) % m));
        area += p.x * q.y - q.x * p.y;
    }
    area *= 0.5;
    PolygonTriangulator triangulator;
    const bool result = triangulator.Triangulate(flat, 0, indices, loopSizes, area > 0.0, output);
    flat.Destroy();
    return result;
}

bool PolygonTriangulator::FanTriangulate(const TypedArray& indices, TypedArray* output)
{
    const int32_t m = indices.count;
    if (!output || m < 3)
        return false;
    if (!output->type)
        output->type = &kTypedArrayInt32;
    output->Clear();
    if (!output->Reserve(3 * (m - 2)))
        return false;
    for (int32_t j = 2; j < m; ++j) {
        const int32_t triangle[3] = {indices.Get<int32_t>(0), indices.Get<int32_t>(j - 1), indices.Get<int32_t>(j)};
        for (const int32_t c : triangle)
            output->Append(&c); // room reserved above
    }
    return true;
}

// --- predicates and edits ---

bool PolygonTriangulator::IsConstraintEdge(const HalfEdge* h, const TypedArray& indices, const TypedArray& loopSizes)
{
    if (!h)
        return false;
    const int32_t start = VertexIndex(h->origin);
    const int32_t end = VertexIndex(h->End());
    if (start < 0 || end < 0 || start > pointCount_ + 2 || end > pointCount_ + 2 || start == end)
        return false;
    int32_t offset = 0;
    for (int32_t j = 0; j < loopSizes.count; ++j) {
        const int32_t size = loopSizes.Get<int32_t>(j);
        if (size < 0 || offset > indices.count - size)
            return false;
        int32_t startAt = -1;
        int32_t endAt = -1;
        for (int32_t i = 0; i < size; ++i) {
            const int32_t index = indices.Get<int32_t>(offset + i);
            if (index == start && startAt < 0)
                startAt = i;
            if (index == end && endAt < 0)
                endAt = i;
        }
        if (startAt >= 0 && endAt >= 0)
            return endAt == startAt + 1 || endAt == startAt - 1;
        offset += size;
    }
    return false;
}

bool PolygonTriangulator::IsConvexQuad(const HalfEdge* h) const
{
    if (!h || !h->twin || !h->previous || !h->twin->previous)
        return false;
    const Point2d a = Flat(h->origin);
    const Point2d b = Flat(h->End());
    const Point2d x = Flat(h->previous->origin);
    const Point2d y = Flat(h->twin->previous->origin);
    return Orient2D(x, a, b) != Orient2D(y, a, b) && Orient2D(a, x, y) != Orient2D(b, x, y);
}

int32_t PolygonTriangulator::VertexValence(const HalfEdgeVertex* v) const
{
    return mesh_ && v ? mesh_->Valence(v) : 0;
}

bool PolygonTriangulator::AllTriangles() const
{
    if (!mesh_)
        return true;
    for (const HalfEdgeFace* f = mesh_->FirstFace(); f; f = f->next)
        if (mesh_->EdgeCount(f) != 3)
            return false;
    return true;
}

HalfEdgeVertex* PolygonTriangulator::InsertVertexOnEdge(HalfEdge* h, const Point2d& point)
{
    if (!mesh_ || !h)
        return nullptr;
    HalfEdge* twin = h->twin;
    HalfEdgeVertex* v = mesh_->SplitEdge(h, Vector3From2d(point));
    if (!v)
        return nullptr;
    // h now ends at v and h->next runs v → B; the far corner follows B.
    HalfEdgeVertex* far = h->next->next->End();
    if (!mesh_->SplitFace(h->face, v, far))
        return v;
    if (twin) {
        HalfEdgeVertex* otherFar = twin->next->next->End();
        mesh_->SplitFace(twin->face, otherFar, v);
    }
    return v;
}

// --- index-only strip ---

int32_t TriangleStripPattern(int32_t* corners, int32_t n)
{
    if (!corners || n < 3)
        return 0;
    const int32_t wanted = n - 2;
    int32_t count = 0;
    auto emit = [&](int32_t a, int32_t b, int32_t c) {
        corners[3 * count] = a;
        corners[3 * count + 1] = b;
        corners[3 * count + 2] = c;
        ++count;
    };
    emit(0, 1, 2);
    int32_t l = 3;
    int32_t o = 0;
    int32_t j = n - 1;
    while (l <= j && count < wanted) {
        emit(l - 1, l, o);
        if (count == wanted)
            break;
        emit(o, l, j);
        o = j;
        --j;
        ++l;
    }
    return count;
}

// --- crossing sweep ---

namespace {

// Sign of the turn a → b → p (1 left, −1 right) when rounding can't have changed it; 0 when it
// might have, or for a non-finite value.
int CertainTurn(const Point2d& a, const Point2d& b, const Point2d& p)
{
    constexpr double kEpsilon = 0x1p-53;
    constexpr double kBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
    const double left = (a.x - p.x) * (b.y - p.y);
    const double right = (a.y - p.y) * (b.x - p.x);
    const double det = left - right;
    const double bound = kBound * (std::fabs(left) + std::fabs(right));
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    return 0;
}

// The edges of the sweep run from their lexicographically smaller end a to b; the status is a
// treap by id with the edges ordered bottom to top where the sweep stands.
struct CrossingSweep {
    struct Edge {
        int32_t a, b;
    };
    const Point2d* points = nullptr;
    Edge* edges = nullptr;
    int32_t* events = nullptr; // edge · 2 + (1 at a, 0 at b)
    int32_t* left = nullptr;
    int32_t* right = nullptr;
    int32_t* parent = nullptr;
    uint32_t* priority = nullptr;
    int32_t root = -1;

    ~CrossingSweep()
    {
        for (void* block : {static_cast<void*>(edges), static_cast<void*>(events), static_cast<void*>(left),
                            static_cast<void*>(right), static_cast<void*>(parent), static_cast<void*>(priority)})
            FbxMemFree(block);
    }

    const Point2d& At(int32_t i) const { return points[i]; }
    const Point2d& EventPoint(int32_t event) const
    {
        const Edge& e = edges[event >> 1];
        return At((event & 1) ? e.a : e.b);
    }

    // Is s below t where the later of their left ends stands? Either one is being inserted, the
    // other is in the status. Ends on the other's line (touches, overlaps) give a fixed order.
    bool Below(int32_t s, int32_t t) const
    {
        const Point2d& sa = At(edges[s].a);
        const Point2d& ta = At(edges[t].a);
        const bool sLater = PointLess2D(ta, sa) || (!PointLess2D(sa, ta) && s > t);
        const Edge& q = edges[sLater ? s : t];
        const Edge& r = edges[sLater ? t : s];
        int o = Orient2D(At(q.a), At(r.a), At(r.b));
        if (o == 0 && At(q.a).x == At(r.a).x && At(q.a).y == At(r.a).y)
            o = Orient2D(At(q.b), At(r.a), At(r.b));
        if (o == 0)
            return s < t;
        const bool qAbove = o == 1; // left of an edge running rightwards (or upwards)
        return sLater ? !qAbove : qAbove;
    }

    bool ProperlyCross(int32_t s, int32_t t) const
    {
        if (s < 0 || t < 0)
            return false;
        const Edge& e = edges[s];
        const Edge& f = edges[t];
        if (e.a == f.a || e.a == f.b || e.b == f.a || e.b == f.b)
            return false;
        return CertainTurn(At(f.a), At(f.b), At(e.a)) * CertainTurn(At(f.a), At(f.b), At(e.b)) == -1 &&
               CertainTurn(At(e.a), At(e.b), At(f.a)) * CertainTurn(At(e.a), At(e.b), At(f.b)) == -1;
    }

    void RotateUp(int32_t x)
    {
        const int32_t p = parent[x];
        const int32_t g = parent[p];
        if (left[p] == x) {
            left[p] = right[x];
            if (right[x] >= 0)
                parent[right[x]] = p;
            right[x] = p;
        } else {
            right[p] = left[x];
            if (left[x] >= 0)
                parent[left[x]] = p;
            left[x] = p;
        }
        parent[p] = x;
        parent[x] = g;
        if (g < 0)
            root = x;
        else if (left[g] == p)
            left[g] = x;
        else
            right[g] = x;
    }

    void Insert(int32_t s)
    {
        left[s] = right[s] = parent[s] = -1;
        if (root < 0) {
            root = s;
            return;
        }
        int32_t at = root;
        for (;;) {
            int32_t& child = Below(s, at) ? left[at] : right[at];
            if (child < 0) {
                child = s;
                parent[s] = at;
                break;
            }
            at = child;
        }
        while (parent[s] >= 0 && priority[s] > priority[parent[s]])
            RotateUp(s);
    }

    void Remove(int32_t s)
    {
        while (left[s] >= 0 || right[s] >= 0) {
            const int32_t l = left[s];
            const int32_t r = right[s];
            RotateUp(l < 0 ? r : r < 0 ? l : priority[l] > priority[r] ? l : r);
        }
        const int32_t p = parent[s];
        if (p < 0)
            root = -1;
        else if (left[p] == s)
            left[p] = -1;
        else
            right[p] = -1;
        parent[s] = -1;
    }

    int32_t Neighbour(int32_t s, bool above) const
    {
        const int32_t* const toward = above ? right : left;
        const int32_t* const back = above ? left : right;
        if (toward[s] >= 0) {
            int32_t x = toward[s];
            while (back[x] >= 0)
                x = back[x];
            return x;
        }
        int32_t x = s;
        while (parent[x] >= 0 && toward[parent[x]] == x)
            x = parent[x];
        return parent[x];
    }
};

} // namespace

bool LoopEdgesCross(const TypedArray& points, const TypedArray& indices, const TypedArray& loopSizes)
{
    if (points.count <= 0 || indices.count <= 0 || loopSizes.count <= 0 || !points.type || !indices.type ||
        !loopSizes.type || points.type->elementSize != kTypedArrayPoint2d.elementSize ||
        indices.type->elementSize != kTypedArrayInt32.elementSize ||
        loopSizes.type->elementSize != kTypedArrayInt32.elementSize)
        return false;
    CrossingSweep sweep;
    sweep.points = &points.Get<Point2d>(0);
    for (int32_t i = 0; i < points.count; ++i)
        if (!std::isfinite(sweep.points[i].x) || !std::isfinite(sweep.points[i].y))
            return false;
    const size_t most = static_cast<size_t>(indices.count);
    sweep.edges = static_cast<CrossingSweep::Edge*>(FbxMemAlloc(most * sizeof(CrossingSweep::Edge)));
    sweep.events = static_cast<int32_t*>(FbxMemAlloc(2 * most * sizeof(int32_t)));
    sweep.left = static_cast<int32_t*>(FbxMemAlloc(most * sizeof(int32_t)));
    sweep.right = static_cast<int32_t*>(FbxMemAlloc(most * sizeof(int32_t)));
    sweep.parent = static_cast<int32_t*>(FbxMemAlloc(most * sizeof(int32_t)));
    sweep.priority = static_cast<uint32_t*>(FbxMemAlloc(most * sizeof(uint32_t)));
    if (!sweep.edges || !sweep.events || !sweep.left || !sweep.right || !sweep.parent || !sweep.priority)
        return false;

    // The edges the triangulator forces in: each entry to the next within a loop. A zero-length
    // one crosses nothing.
    int32_t edgeCount = 0;
    int64_t offset = 0;
    for (int32_t j = 0; j < loopSizes.count; ++j) {
        const int32_t size = loopSizes.Get<int32_t>(j);
        if (size < 0 || offset + size > indices.count)
            return false;
        for (int32_t i = 0; i + 1 < size; ++i) {
            int32_t from = indices.Get<int32_t>(int32_t(offset) + i);
            int32_t to = indices.Get<int32_t>(int32_t(offset) + i + 1);
            if (from < 0 || from >= points.count || to < 0 || to >= points.count)
                return false;
            if (PointLess2D(sweep.At(to), sweep.At(from)))
                std::swap(from, to);
            if (!PointLess2D(sweep.At(from), sweep.At(to)))
                continue;
            sweep.edges[edgeCount++] = {from, to};
        }
        offset += size;
    }
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int32_t e = 0; e < edgeCount; ++e) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        sweep.priority[e] = static_cast<uint32_t>(state >> 32);
        sweep.events[2 * e] = 2 * e;
        sweep.events[2 * e + 1] = 2 * e + 1;
    }
    // By point; at one point the edges ending there leave before the ones starting there enter.
    std::sort(sweep.events, sweep.events + 2 * edgeCount, [&sweep](int32_t u, int32_t v) {
        const Point2d& pu = sweep.EventPoint(u);
        const Point2d& pv = sweep.EventPoint(v);
        if (PointLess2D(pu, pv))
            return true;
        if (PointLess2D(pv, pu))
            return false;
        return (u & 1) != (v & 1) ? (u & 1) < (v & 1) : u < v;
    });
    for (int32_t k = 0; k < 2 * edgeCount; ++k) {
        const int32_t s = sweep.events[k] >> 1;
        if (sweep.events[k] & 1) {
            sweep.Insert(s);
            if (sweep.ProperlyCross(s, sweep.Neighbour(s, true)) || sweep.ProperlyCross(s, sweep.Neighbour(s, false)))
                return true;
        } else {
            const int32_t above = sweep.Neighbour(s, true);
            const int32_t below = sweep.Neighbour(s, false);
            sweep.Remove(s);
            if (sweep.ProperlyCross(above, below))
                return true;
        }
    }
    return false;
}
