// FbxMesh normal generation: per-corner cross products summed per control point or kept per
// polygon vertex, smoothing by polygon or by edge, the winding test and the smoothing copy.
// Corners whose control points lie outside the point array contribute nothing.

#include "scene/geometry/mesh.h"

#include "scene/geometry/layer_data_array.h"

#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Turns a running sum into a unit normal. A sum without corners gives (0, 0, 0, 1), which also
// keeps the division away from a zero count.
FbxVec4 Averaged(const FbxMesh::NormalAccumulator& a)
{
    if (a.count < 1)
        return FbxVec4(0, 0, 0, 1);
    FbxVec4 v = a.sum / double(a.count);
    v.Normalize();
    return v;
}

// A missing array and a failed read both come back as 0, so a smoothing flag that cannot be read
// counts as not smooth.
int32_t IntAt(FbxLayerDataArray* array, int32_t index)
{
    int32_t value = 0;
    if (!array || !array->GetAt(index, &value, FbxValueType::Integer))
        return 0;
    return value;
}

// Writes value(i) for every i below count into a vector array through its write lock; nothing
// when the lock cannot be had.
template <class F>
void WriteVectors(FbxLayerDataArray* direct, int32_t count, F value)
{
    if (!direct)
        return;
    // The count is read before the lock: a locked array answers no queries.
    const int32_t n = std::min(count, direct->GetCount());
    FbxDouble4* out = direct->AcquireVec4Pointer(FbxLayerDataArray::kWriteLock);
    if (!out)
        return;
    for (int32_t i = 0; i < n; ++i) {
        FbxVec4 v = value(i);
        out[i] = FbxDouble4{{v[0], v[1], v[2], v[3]}};
    }
    // ReleasePointer takes the address of a void pointer, so the typed pointer is copied into one
    // first.
    void* p = out;
    direct->ReleasePointer(&p, FbxValueType::Vector4);
}

} // namespace

bool FbxMesh::CornerCross(int32_t p, int32_t pos, bool clockwise, FbxVec4& out) const
{
    return CornerCrossWith(controlPoints_.GetData(), p, pos, clockwise, out);
}

// Takes the topology from this mesh but the positions from points, so a deformed copy can be
// measured. points must hold at least as many entries as the mesh has control points, because the
// indices are checked against that count alone. On false, out is left untouched.
bool FbxMesh::CornerCrossWith(const FbxVec4* points, int32_t p, int32_t pos, bool clockwise, FbxVec4& out) const
{
    const int32_t n = controlPoints_.GetCount();
    const int32_t cur = polygonVertices_[pos];
    const int32_t prev = polygonVertices_[PreviousPosition(p, pos)];
    const int32_t next = polygonVertices_[NextPosition(p, pos)];
    if (cur < 0 || cur >= n || prev < 0 || prev >= n || next < 0 || next >= n)
        return false;
    const FbxVec4 toNext = points[next] - points[cur];
    const FbxVec4 toPrev = points[prev] - points[cur];
    // The operand order picks the side. With the corner at the origin, next at (1, 0, 0) and prev
    // at (0, 1, 0), toNext x toPrev points to +Z, and the clockwise order gives -Z. The result is
    // not normalized: its length is twice the area of the triangle the three points span.
    out = clockwise ? toPrev.CrossProduct(toNext) : toNext.CrossProduct(toPrev);
    return true;
}

// out needs room for one entry per control point and must not overlap points, since it is zeroed
// before any position is read.
bool FbxMesh::ControlPointNormalsFor(const FbxVec4* points, bool clockwise, FbxDouble4* out) const
{
    const int32_t n = controlPoints_.GetCount();
    // A mesh without control points succeeds even with null points, but a null out is refused at
    // any size.
    if (!out || (n > 0 && !points))
        return false;
    // The sums build up in out itself: a cross product's W is 1, so W counts the corners as
    // the accumulators of GenerateNormals do, and no second array of the mesh's size is made.
    for (int32_t i = 0; i < n; ++i)
        out[i] = FbxDouble4{{0, 0, 0, 0}};
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        const PolygonRecord& r = polygons_[p];
        for (int32_t pos = r.start; pos < r.start + r.size; ++pos) {
            FbxVec4 cross;
            if (!CornerCrossWith(points, p, pos, clockwise, cross))
                continue;
            // Indexing out by the control point is valid only because CornerCrossWith has just
            // returned true, which proves the index in range.
            FbxDouble4& sum = out[polygonVertices_[pos]];
            for (int c = 0; c < 4; ++c)
                sum[c] += cross[c];
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        // W goes back in as the count: a point with three usable corners has W 3 and is divided by
        // 3, while an unused point has W 0 and takes the default normal.
        const FbxVec4 v = Averaged(NormalAccumulator{FbxVec4::FromVec4Like(out[i].data), int32_t(out[i][3])});
        out[i] = FbxDouble4{{v[0], v[1], v[2], v[3]}};
    }
    return true;
}

// Fills out[i] with the unsmoothed normal of the corner at positions[i]. Positions may repeat and
// come in any order, and one that belongs to no polygon gets (0, 0, 0, 1).
bool FbxMesh::CornerNormalsFor(const FbxVec4* points, const int32_t* positions, int32_t count, bool clockwise,
                               FbxVec4* out) const
{
    // An empty request succeeds before the pointers are looked at, so they may be null then.
    if (count <= 0)
        return true;
    if (!positions || !out || !points)
        return false;
    try {
        // Each listed position once, then the polygons' corners that are listed.
        std::unordered_map<int32_t, int32_t> slots;
        // emplace keeps the first entry for a key, so repeats share a slot and slot numbers stay
        // dense: positions 7, 3, 7 give 7 slot 0 and 3 slot 1.
        for (int32_t i = 0; i < count; ++i)
            slots.emplace(positions[i], int32_t(slots.size()));
        std::vector<NormalAccumulator> corners(slots.size(), NormalAccumulator{FbxVec4(), 0});
        // A position does not tell which polygon holds it, and finding its neighbours needs the
        // polygon, so the whole mesh is walked once.
        for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
            const PolygonRecord& r = polygons_[p];
            for (int32_t pos = r.start; pos < r.start + r.size; ++pos) {
                const auto slot = slots.find(pos);
                FbxVec4 cross;
                // The slot test comes first, so no cross product is computed for corners that
                // nobody asked for.
                if (slot == slots.end() || !CornerCrossWith(points, p, pos, clockwise, cross))
                    continue;
                cross.Normalize();
                corners[size_t(slot->second)] = NormalAccumulator{cross, 1};
            }
        }
        for (int32_t i = 0; i < count; ++i)
            out[i] = Averaged(corners[size_t(slots.find(positions[i])->second)]);
    } catch (const std::bad_alloc&) {
        // The map and the vector are complete before the first write to out, so running out of
        // memory while building them leaves the caller's array as it was.
        return false;
    }
    return true;
}

// Leaves one raw sum and corner count per control point; callers turn them into normals with
// Averaged. The old contents are freed first so that no earlier sum is added to.
bool FbxMesh::AccumulateCornerNormals(FbxDynArray<NormalAccumulator>& out, bool clockwise) const
{
    out.ArrayFree();
    if (!out.Resize(controlPoints_.GetCount()))
        return false;
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        const PolygonRecord& r = polygons_[p];
        for (int32_t pos = r.start; pos < r.start + r.size; ++pos) {
            FbxVec4 cross;
            if (!CornerCross(p, pos, clockwise, cross))
                continue;
            NormalAccumulator& a = out[polygonVertices_[pos]];
            // The cross product is added at full length, so corners spanning larger triangles pull
            // the point's normal harder.
            a.sum += cross;
            ++a.count;
        }
    }
    return true;
}

// Unlike AccumulateCornerNormals, the result is indexed by polygon-vertex position and nothing is
// shared between polygons, which gives flat shading until SmoothCorners replaces entries.
bool FbxMesh::ComputeCornerNormals(FbxDynArray<NormalAccumulator>& out, bool clockwise) const
{
    out.ArrayFree();
    if (!out.Resize(polygonVertices_.GetCount()))
        return false;
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        const PolygonRecord& r = polygons_[p];
        for (int32_t pos = r.start; pos < r.start + r.size; ++pos) {
            FbxVec4 cross;
            if (!CornerCross(p, pos, clockwise, cross))
                continue; // count 0: the corner reads as (0, 0, 0, 1)
            cross.Normalize();
            out[pos] = NormalAccumulator{cross, 1};
        }
    }
    return true;
}

void FbxMesh::GenerateNormalsByControlPoint(bool clockwise)
{
    FbxDynArray<NormalAccumulator> sums;
    AccumulateCornerNormals(sums, clockwise);
    if (!InitNormals(0))
        return;
    LayerElementNormal* normals = GetLayer(0)->GetNormalElement();
    WriteVectors(normals->GetDirectArray(), controlPoints_.GetCount(), [&](int32_t i) {
        // The result of AccumulateCornerNormals is not tested above, so a sums array that came out
        // short is covered here with the default normal.
        return i < sums.GetCount() ? Averaged(sums[i]) : FbxVec4(0, 0, 0, 1);
    });
}

// False reports only a missing layer 0. Normals that exist and may not be overwritten count as
// success and stay untouched.
bool FbxMesh::GenerateNormals(bool overwrite, bool byControlPoint, bool clockwise)
{
    Layer* layer = GetLayer(0);
    if (!layer)
        return false;
    if (LayerElementNormal* existing = layer->GetNormalElement()) {
        if (!overwrite)
            return true;
        existing->Clear();
    }
    if (byControlPoint) {
        GenerateNormalsByControlPoint(clockwise);
        return true;
    }
    FbxDynArray<NormalAccumulator> corners;
    ComputeCornerNormals(corners, clockwise);
    // SmoothCorners writes corners by polygon-vertex position, so it runs only when the array has
    // its full length.
    if (GetElementSmoothingCount() > 0 && corners.GetCount() == polygonVertices_.GetCount())
        SmoothCorners(corners, clockwise);

    LayerElementNormal* normals = layer->GetNormalElement();
    if (!normals) {
        normals = LayerElementNormal::Create(this, "");
        if (!normals)
            return true;
        layer->SetNormalElement(normals);
    }
    normals->SetMappingMode(LayerElement::ByPolygonVertex);
    // The old reference mode decides whether there are indices to drop, so this test must come
    // before the mode is set to Direct.
    if (normals->GetReferenceMode() != LayerElement::Direct && normals->GetIndexArray())
        normals->GetIndexArray()->Clear();
    normals->SetReferenceMode(LayerElement::Direct);
    FbxLayerDataArray* direct = normals->GetDirectArray();
    // Clearing before resizing drops the old values, and a failure in either step skips the write.
    if (direct && direct->Clear() && direct->SetCount(polygonVertices_.GetCount()))
        WriteVectors(direct, corners.GetCount(), [&](int32_t j) { return Averaged(corners[j]); });
    return true;
}

// Replaces the flat normal of each corner that a smoothing element selects with its control
// point's averaged normal. Elements only add smoothing: a corner selected by one is not made flat
// again by another.
void FbxMesh::SmoothCorners(FbxDynArray<NormalAccumulator>& corners, bool clockwise)
{
    // The smooth normal of every control point.
    FbxDynArray<NormalAccumulator> smooth;
    if (!AccumulateCornerNormals(smooth, clockwise))
        return;
    // Sums become unit normals with count 1, the same form ComputeCornerNormals stores, so
    // Averaged can later treat both kinds of entry alike.
    for (NormalAccumulator& a : smooth)
        a = NormalAccumulator{Averaged(a), 1};
    const int32_t n = smooth.GetCount();
    auto makeSmooth = [&](int32_t pos) {
        int32_t k = polygonVertices_[pos];
        // Polygon vertices may name points outside the array; such a corner keeps the value it
        // had.
        if (k >= 0 && k < n)
            corners[pos] = smooth[k];
    };

    // Both lookups stay open across all elements and are closed in reverse order at the end. A
    // return added inside the loop would skip the closing calls.
    BeginGetMeshEdgeIndexForPolygon();
    BeginGetMeshEdgeVertices();
    for (int32_t g = 0; g < GetElementSmoothingCount(); ++g) {
        LayerElementSmoothing* element = GetElementSmoothing(g);
        FbxLayerDataArray* direct = element->GetDirectArray();
        FbxLayerDataArray* indexes = element->GetIndexArray();
        if (element->GetMappingMode() == LayerElement::ByPolygon) {
            const bool indexed = element->GetReferenceMode() != LayerElement::Direct;
            for (int32_t t = 0; t < polygons_.GetCount(); ++t) {
                // With indices 0, 0, 1, polygon 2 reads flag 1; in direct mode it reads flag 2.
                int32_t index = indexed ? IntAt(indexes, t) : t;
                if (IntAt(direct, index) <= 0)
                    continue;
                // The corners of t itself: the polygon named by the index may be another size.
                const PolygonRecord& r = polygons_[t];
                for (int32_t pos = r.start; pos < r.start + r.size; ++pos)
                    makeSmooth(pos);
            }
        } else if (element->GetMappingMode() == LayerElement::ByEdge) {
            for (int32_t t = 0; t < polygons_.GetCount(); ++t) {
                const PolygonRecord& r = polygons_[t];
                for (int32_t v = 0; v < r.size; ++v) {
                    int32_t u = GetMeshEdgeIndexForPolygon(t, v);
                    if (u == -1 || IntAt(direct, u) <= 0)
                        continue;
                    // If the lookup leaves these at -1, they can match only negative polygon
                    // vertices, which makeSmooth ignores.
                    int32_t a = -1, b = -1;
                    GetMeshEdgeVertices(u, a, b);
                    // Only corners of polygon t are touched; a neighbour across the edge is
                    // handled in its own turn. In a triangle on points 4, 7, 9 with a smooth edge
                    // 7-9, the corners at 7 and 9 change and the one at 4 stays flat.
                    for (int32_t pos = r.start; pos < r.start + r.size; ++pos)
                        if (polygonVertices_[pos] == a || polygonVertices_[pos] == b)
                            makeSmooth(pos);
                }
            }
        }
    }
    EndGetMeshEdgeVertices();
    EndGetMeshEdgeIndexForPolygon();
}

// Compares the stored normals with freshly computed counter-clockwise ones and answers true at the
// first match, so a single agreeing point decides.
bool FbxMesh::AreNormalsCounterClockwise() const
{
    const Layer* layer = GetLayer(0);
    LayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
    FbxLayerDataArray* direct = normals ? normals->GetDirectArray() : nullptr;
    if (!direct || direct->GetCount() == 0)
        return false;
    const int32_t n = controlPoints_.GetCount();
    FbxLayerDataArray* indexes = nullptr;
    if (normals->GetReferenceMode() != LayerElement::Direct) {
        indexes = normals->GetIndexArray();
        // The loop below looks up one index per control point, so an index array of another length
        // is refused.
        if (!indexes || indexes->GetCount() != n)
            return false;
    }
    FbxDynArray<NormalAccumulator> sums;
    if (!AccumulateCornerNormals(sums, false))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t at = indexes ? IntAt(indexes, i) : i;
        if (at < 0 || at >= direct->GetCount())
            continue;
        FbxVec4 stored = direct->GetVec4At(at);
        // Between unit vectors a difference of 0.01 is an angle of about 0.57 degrees, while an
        // exactly reversed normal differs by 2.
        if ((stored - Averaged(sums[i])).Length() < 0.01)
            return true;
    }
    return false;
}

// Averages this mesh's normals around a control point where the reference's normals agree. All
// topology and layout checks come before the first write, so a false result leaves the mesh
// unchanged.
bool FbxMesh::SmoothNormalsLike(const FbxMesh* reference)
{
    if (!reference || reference->controlPoints_.GetCount() != controlPoints_.GetCount() ||
        reference->polygons_.GetCount() != polygons_.GetCount() ||
        reference->polygonVertices_.GetCount() != polygonVertices_.GetCount())
        return false;
    for (int32_t p = 0; p < polygons_.GetCount(); ++p)
        if (reference->polygons_[p].size != polygons_[p].size)
            return false;
    for (int32_t j = 0; j < polygonVertices_.GetCount(); ++j)
        if (reference->polygonVertices_[j] != polygonVertices_[j])
            return false;
    const int32_t elementCount = GetElementNormalCount();
    if (reference->GetElementNormalCount() != elementCount)
        return false;
    // Modes and array lengths must agree because the value indices found through this mesh are
    // used below to read the reference as well.
    for (int32_t e = 0; e < elementCount; ++e) {
        LayerElementNormal* mine = GetElementNormal(e);
        LayerElementNormal* theirs = reference->GetElementNormal(e);
        if (mine->GetMappingMode() != theirs->GetMappingMode() ||
            mine->GetReferenceMode() != theirs->GetReferenceMode() ||
            mine->GetDirectArray()->GetCount() != theirs->GetDirectArray()->GetCount() ||
            (mine->GetReferenceMode() != LayerElement::Direct &&
             mine->GetIndexArray()->GetCount() != theirs->GetIndexArray()->GetCount()))
            return false;
    }
    ControlPointPolygonVertexLists lists;
    lists.Fill(this);
    // Fill reports nothing itself; no lists means the mesh has no control points or the memory was
    // not available.
    if (lists.GetCount() == 0)
        return false;
    FbxDynArray<int32_t> set;
    for (int32_t e = 0; e < elementCount; ++e) {
        LayerElementNormal* mine = GetElementNormal(e);
        FbxLayerDataArray* values = mine->GetDirectArray();
        FbxLayerDataArray* refValues = reference->GetElementNormal(e)->GetDirectArray();
        FbxLayerDataArray* indexes = mine->GetReferenceMode() != LayerElement::Direct ? mine->GetIndexArray() : nullptr;
        for (int32_t k = 0; k < lists.GetCount(); ++k) {
            const FbxDynArray<int32_t>* list = lists.GetAt(k);
            // Control points with one or two corners are left as they are.
            if (list->GetCount() <= 2)
                continue;
            set.Clear();
            auto valueIndex = [&](int32_t pos) { return indexes ? IntAt(indexes, pos) : pos; };
            for (int32_t a = 0; a < list->GetCount(); ++a) {
                for (int32_t b = a + 1; b < list->GetCount(); ++b) {
                    int32_t ia = valueIndex((*list)[a]), ib = valueIndex((*list)[b]);
                    FbxVec4 ra = refValues->GetVec4At(ia), rb = refValues->GetVec4At(ib);
                    bool equal = true;
                    // All four components, W included, must agree within 1e-6.
                    for (int c = 0; c < 4; ++c)
                        equal = equal && std::fabs(ra[c] - rb[c]) <= 1e-6;
                    if (!equal)
                        continue;
                    // Each value index enters once, so a value shared by several corners weighs
                    // once in the mean: indices 5, 5, 8 average two values, not three.
                    if (set.Find(ia) < 0)
                        set.Add(ia);
                    if (set.Find(ib) < 0)
                        set.Add(ib);
                }
            }
            if (set.IsEmpty())
                continue;
            FbxVec4 mean(0, 0, 0, 0);
            for (int32_t i : set)
                mean += values->GetVec4At(i);
            mean /= double(set.GetCount());
            mean.Normalize();
            // Writing starts only after the mean is complete, so every value in the set was read
            // before this pass replaces it.
            for (int32_t i : set)
                if (i >= 0 && i < values->GetCount())
                    values->SetAt(i, mean.Data(), FbxValueType::Vector4);
        }
    }
    return true;
}

// --- Per-control-point lists ---------------------------------------------------------------------

ControlPointPolygonVertexLists::~ControlPointPolygonVertexLists()
{
    Free();
}

// Adds n empty lists behind those already held. The subtraction keeps the new total within int32_t
// without overflowing itself, and a failed resize drops all lists, old ones included.
bool ControlPointPolygonVertexLists::Allocate(int32_t n)
{
    if (n <= 0 || n > INT32_MAX - lists_.GetCount())
        return false;
    if (!lists_.Resize(lists_.GetCount() + n)) {
        Free();
        return false;
    }
    return true;
}

void ControlPointPolygonVertexLists::Free()
{
    lists_.ArrayFree();
}

// The pointer leads into lists_, so it must not be kept across Allocate, Fill or Free.
const FbxDynArray<int32_t>* ControlPointPolygonVertexLists::GetAt(int32_t i) const
{
    return i >= 0 && i < lists_.GetCount() ? &lists_[i] : nullptr;
}

// Appends one list per control point, holding the polygon-vertex positions that name it in
// ascending order. Calling it again adds a further block instead of replacing the first.
void ControlPointPolygonVertexLists::Fill(const FbxMesh* mesh)
{
    const int32_t n = mesh ? mesh->GetControlPointsCount() : 0;
    if (n <= 0 || !Allocate(n))
        return;
    // Start of the new block: with 4 lists held before and a mesh of 3 points, base is 4 and point
    // 1 fills list 5.
    const int32_t base = lists_.GetCount() - n;
    const int32_t* pv = mesh->GetPolygonVertices();
    for (int32_t i = 0; i < mesh->GetPolygonVertexCount(); ++i)
        if (pv[i] >= 0 && pv[i] < n)
            lists_[base + pv[i]].Add(i);
    for (FbxDynArray<int32_t>& list : lists_)
        list.Resize(list.GetCount());
}
