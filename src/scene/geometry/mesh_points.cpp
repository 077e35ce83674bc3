// FbxMesh: splitting control points so that every polygon vertex has its own, finding points
// that lie on top of each other, and merging them back.
//
// Both operations keep the mesh consistent: every polygon keeps its size, every polygon-vertex
// entry names an existing point, and every by-control-point or by-edge value array keeps one
// value per point or edge. Skin clusters, skin blend weights and blend-shape target shapes
// follow the points: a split point carries the weights and offsets of the point it came from,
// and merged points keep one entry each.

#include "scene/geometry/mesh.h"

#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kMergeDistance = 1e-4;

// The arrays that hold one entry per mapped item: the index array when the element is indexed,
// the fields of a direct user-data element, the direct array otherwise.
int32_t ValueArraysOf(LayerElement* e, FbxLayerDataArray** out, int32_t capacity)
{
    if (e->GetReferenceMode() != LayerElement::Direct) {
        out[0] = e->GetIndexArray();
        return out[0] ? 1 : 0;
    }
    if (auto* data = dynamic_cast<LayerElementUserData*>(e)) {
        int32_t n = 0;
        for (int32_t f = 0; f < data->GetFieldCount() && n < capacity; ++f)
            if (FbxLayerDataArray* a = data->GetFieldArray(f))
                out[n++] = a;
        return n;
    }
    out[0] = e->GetDirectArray();
    return out[0] ? 1 : 0;
}

// Appends one entry per origin (a copy of entry origins[t], or zero for -1) to an array that
// holds exactly oldCount entries; arrays of another length are left as they are.
bool ExtendArray(FbxLayerDataArray* array, int32_t oldCount, const FbxDynArray<int32_t>& origins)
{
    FbxLayerArrayStorage* s = array->GetStorage();
    if (!s || s->Count() != oldCount)
        return true;
    if (origins.IsEmpty())
        return true;
    if (!s->Grow(origins.GetCount()))
        return false;
    const size_t size = size_t(s->ElementSize());
    for (int32_t t = 0; t < origins.GetCount(); ++t) {
        const int32_t from = origins[t];
        if (from >= 0 && from < oldCount)
            std::memcpy(s->At(oldCount + t), s->At(from), size);
    }
    return true;
}

// Keeps the entries whose keep flag is set, in order, in an array of exactly oldCount entries.
void CompactArray(FbxLayerDataArray* array, int32_t oldCount, const FbxDynArray<int32_t>& keep)
{
    FbxLayerArrayStorage* s = array->GetStorage();
    if (!s || s->Count() != oldCount)
        return;
    const size_t size = size_t(s->ElementSize());
    int32_t n = 0;
    for (int32_t i = 0; i < oldCount; ++i) {
        if (!keep[i])
            continue;
        if (n != i)
            std::memmove(s->At(n), s->At(i), size);
        ++n;
    }
    s->Shrink(n);
}

// Every distinct element of every layer, once.
FbxDynArray<LayerElement*> ElementsOf(const FbxLayerContainer& container)
{
    FbxDynArray<LayerElement*> list;
    for (int32_t i = 0; i < container.GetLayerCount(); ++i) {
        const Layer* layer = container.GetLayer(i);
        if (!layer)
            continue;
        layer->ForEachElement([&](LayerElement* e) {
            for (LayerElement* seen : list)
                if (seen == e)
                    return;
            (void)list.Add(e);
        });
    }
    return list;
}

struct EdgeKeyEntry {
    uint64_t key;
    int32_t edge;
    bool operator<(const EdgeKeyEntry& o) const { return key != o.key ? key < o.key : edge < o.edge; }
};

// Cell of a point for the close-point search: twice the merge distance, so that points closer
// than the distance always sit in the same or neighbouring cells despite rounding.
struct CellEntry {
    int64_t x, y, z;
    int32_t point;
    bool operator<(const CellEntry& o) const
    {
        if (x != o.x)
            return x < o.x;
        if (y != o.y)
            return y < o.y;
        if (z != o.z)
            return z < o.z;
        return point < o.point;
    }
};

int64_t CellOf(double v)
{
    const double c = std::floor(v / (2.0 * kMergeDistance));
    // Far coordinates share the outermost cells; the exact distance test still decides.
    if (c <= -9.0e18)
        return -9000000000000000000LL;
    if (c >= 9.0e18)
        return 9000000000000000000LL;
    return int64_t(c);
}

bool IsFinitePoint(const FbxVec4& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

bool Close(const FbxVec4& a, const FbxVec4& b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) < kMergeDistance;
}


// --- Deformers that follow the points --------------------------------------------------------------

template <class T>
void AddOnce(FbxDynArray<T*>& list, T* item)
{
    if (!item)
        return;
    for (T* seen : list)
        if (seen == item)
            return;
    (void)list.Add(item);
}

FbxDynArray<FbxSkin*> SkinsOf(const FbxGeometry& geometry)
{
    FbxDynArray<FbxSkin*> skins;
    for (int32_t i = 0, n = geometry.GetDeformerCount(FbxDeformer::kTypeSkin); i < n; ++i) {
        FbxDeformer* d = geometry.GetDeformer(i, FbxDeformer::kTypeSkin, nullptr);
        AddOnce(skins, d && d->Is<FbxSkin>() ? static_cast<FbxSkin*>(d) : nullptr);
    }
    return skins;
}

// Every cluster of every skin, once even when two skins share it.
FbxDynArray<FbxCluster*> ClustersOf(const FbxDynArray<FbxSkin*>& skins)
{
    FbxDynArray<FbxCluster*> clusters;
    for (FbxSkin* skin : skins)
        for (int32_t c = 0, n = skin->GetClusterCount(); c < n; ++c)
            AddOnce(clusters, skin->GetCluster(c));
    return clusters;
}

// Every target shape of every channel of every blend shape, once even when shared.
FbxDynArray<FbxShape*> TargetShapesOf(const FbxGeometry& geometry)
{
    FbxDynArray<FbxShape*> shapes;
    for (int32_t b = 0, nb = geometry.GetDeformerCount(FbxDeformer::kTypeBlendShape); b < nb; ++b) {
        FbxDeformer* d = geometry.GetDeformer(b, FbxDeformer::kTypeBlendShape, nullptr);
        if (!d || !d->Is<FbxBlendShape>())
            continue;
        auto* blendShape = static_cast<FbxBlendShape*>(d);
        for (int32_t c = 0, nc = blendShape->GetBlendShapeChannelCount(); c < nc; ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            for (int32_t t = 0, nt = channel ? channel->GetTargetShapeCount() : 0; t < nt; ++t)
                AddOnce(shapes, channel->GetTargetShape(t));
        }
    }
    return shapes;
}

// The points split from each old point: points[first[c] .. first[c + 1]) came from c.
struct SplitMap {
    int32_t oldCount = 0;
    FbxDynArray<int32_t> first;
    FbxDynArray<int32_t> points;

    bool Build(int32_t n0, const FbxDynArray<int32_t>& origins)
    {
        oldCount = n0;
        if (!first.Resize(n0 + 1) || !points.Resize(origins.GetCount() > 0 ? origins.GetCount() : 1))
            return false;
        for (int32_t from : origins)
            ++first[from + 1];
        for (int32_t c = 0; c < n0; ++c)
            first[c + 1] += first[c];
        FbxDynArray<int32_t> filled;
        if (!filled.Resize(n0 > 0 ? n0 : 1))
            return false;
        for (int32_t t = 0; t < origins.GetCount(); ++t) {
            const int32_t from = origins[t];
            points[first[from] + filled[from]++] = n0 + t;
        }
        return true;
    }
    int32_t Begin(int32_t c) const { return first[c]; }
    int32_t End(int32_t c) const { return first[c + 1]; }
};

// Where every old point goes in a merge: keep[i] when it stays; target[i] the point that stays
// in its place; newIndex of a point that stays its number afterwards.
struct MergeMap {
    int32_t oldCount = 0;
    int32_t kept = 0;
    const FbxDynArray<int32_t>* target = nullptr;
    const FbxDynArray<int32_t>* keep = nullptr;
    const FbxDynArray<int32_t>* newIndex = nullptr;

    int32_t NewPoint(int32_t c) const { return (*newIndex)[(*target)[c]]; }
    bool Stays(int32_t c) const { return (*keep)[c] != 0; }
};

struct PairList {
    FbxDynArray<int32_t> indices;
    FbxDynArray<double> weights;

    bool Add(int32_t index, double weight) { return indices.Add(index) >= 0 && weights.Add(weight) >= 0; }
};

// Pairs naming no point before the split are dropped: after it their number could name a new
// point by accident.
bool SplitPairs(const int32_t* indices, const double* weights, int32_t count, const SplitMap& map, PairList& out)
{
    for (int32_t k = 0; k < count; ++k)
        if (indices[k] >= 0 && indices[k] < map.oldCount && !out.Add(indices[k], weights[k]))
            return false;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t c = indices[k];
        if (c < 0 || c >= map.oldCount)
            continue;
        for (int32_t s = map.Begin(c); s < map.End(c); ++s)
            if (!out.Add(map.points[s], weights[k]))
                return false;
    }
    return true;
}

// Which entries of a per-point list survive a merge (keepEntry), and the new point each names
// (renamed). Entries that land on the same point become one: the entry of the point that stays
// when there is one, else the first. Entries naming no point go. slot holds -1 for every merged
// point on entry and again on return.
bool MergeEntries(const int32_t* indices, int32_t count, const MergeMap& map, FbxDynArray<int32_t>& slot,
                  FbxDynArray<int32_t>& keepEntry, FbxDynArray<int32_t>& renamed)
{
    if (!keepEntry.Resize(count) || !renamed.Resize(count))
        return false;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t c = indices[k];
        renamed[k] = -1;
        if (c < 0 || c >= map.oldCount)
            continue;
        const int32_t to = map.NewPoint(c);
        renamed[k] = to;
        if (slot[to] < 0) {
            slot[to] = k;
            keepEntry[k] = 1;
        } else if (map.Stays(c) && !map.Stays(indices[slot[to]])) {
            keepEntry[slot[to]] = 0;
            slot[to] = k;
            keepEntry[k] = 1;
        }
    }
    for (int32_t k = 0; k < count; ++k)
        if (renamed[k] >= 0)
            slot[renamed[k]] = -1;
    return true;
}

bool MergePairs(const int32_t* indices, const double* weights, int32_t count, const MergeMap& map,
                FbxDynArray<int32_t>& slot, PairList& out)
{
    FbxDynArray<int32_t> keepEntry, renamed;
    if (!MergeEntries(indices, count, map, slot, keepEntry, renamed))
        return false;
    for (int32_t k = 0; k < count; ++k)
        if (keepEntry[k] && !out.Add(renamed[k], weights[k]))
            return false;
    return true;
}

void StoreClusterPairs(FbxCluster* cluster, const PairList& pairs)
{
    const int32_t n = pairs.indices.GetCount();
    if (!cluster->SetControlPointCount(n) || n == 0)
        return;
    std::memcpy(cluster->GetControlPointIndices(), pairs.indices.GetData(), sizeof(int32_t) * size_t(n));
    std::memcpy(cluster->GetControlPointWeights(), pairs.weights.GetData(), sizeof(double) * size_t(n));
}

void StoreSkinPairs(FbxSkin* skin, const PairList& pairs)
{
    const int32_t n = pairs.indices.GetCount();
    if (!skin->SetControlPointIWCount(n) || n == 0)
        return;
    std::memcpy(skin->GetControlPointIndices(), pairs.indices.GetData(), sizeof(int32_t) * size_t(n));
    std::memcpy(skin->GetControlPointBlendWeights(), pairs.weights.GetData(), sizeof(double) * size_t(n));
}

// Grows a shape by copies of its own points local[t] (and of every value it keeps per point).
bool ExtendShape(FbxShape* shape, const FbxDynArray<int32_t>& local)
{
    const int32_t count = shape->GetControlPointsCount();
    if (local.IsEmpty())
        return true;
    if (int64_t(count) + local.GetCount() > FbxGeometryBase::kMaxControlPointCount ||
        !shape->SetControlPointCount(count + local.GetCount()))
        return false;
    FbxVec4* points = shape->GetControlPoints();
    for (int32_t t = 0; t < local.GetCount(); ++t)
        points[count + t] = points[local[t]];
    bool ok = true;
    for (LayerElement* e : ElementsOf(*shape)) {
        if (e->GetMappingMode() != LayerElement::ByControlPoint)
            continue;
        FbxLayerDataArray* arrays[16];
        const int32_t n = ValueArraysOf(e, arrays, 16);
        for (int32_t i = 0; i < n; ++i)
            ok = ExtendArray(arrays[i], count, local) && ok;
    }
    return ok;
}

// A full shape (one point per mesh point) grows like the mesh; a sparse shape (one point per
// listed index) lists every new point of a listed point with that point's offset. Shapes whose
// counts fit neither are left alone: their points stand for nothing we can follow.
bool SplitShape(FbxShape* shape, const SplitMap& map, const FbxDynArray<int32_t>& origins)
{
    const int32_t count = shape->GetControlPointsCount();
    const int32_t indexCount = shape->GetControlPointIndicesCount();
    if (indexCount == 0)
        return count != map.oldCount || ExtendShape(shape, origins);
    if (count != indexCount)
        return true;
    FbxDynArray<int32_t> local, added;
    const int32_t* indices = shape->GetControlPointIndices();
    for (int32_t j = 0; j < indexCount; ++j) {
        const int32_t c = indices[j];
        if (c < 0 || c >= map.oldCount)
            continue;
        for (int32_t s = map.Begin(c); s < map.End(c); ++s)
            if (local.Add(j) < 0 || added.Add(map.points[s]) < 0)
                return false;
    }
    if (added.IsEmpty())
        return true;
    if (!ExtendShape(shape, local) || !shape->SetControlPointIndicesCount(indexCount + added.GetCount()))
        return false;
    std::memcpy(shape->GetControlPointIndices() + indexCount, added.GetData(), sizeof(int32_t) * size_t(added.GetCount()));
    return true;
}

// Keeps the shape's points (and per-point values) whose flag is set.
void CompactShape(FbxShape* shape, const FbxDynArray<int32_t>& keep)
{
    const int32_t count = shape->GetControlPointsCount();
    FbxVec4* points = shape->GetControlPoints();
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (keep[i])
            points[n++] = points[i];
    for (LayerElement* e : ElementsOf(*shape)) {
        if (e->GetMappingMode() != LayerElement::ByControlPoint)
            continue;
        FbxLayerDataArray* arrays[16];
        const int32_t m = ValueArraysOf(e, arrays, 16);
        for (int32_t i = 0; i < m; ++i)
            CompactArray(arrays[i], count, keep);
    }
    (void)shape->SetControlPointCount(n);
}

void MergeShape(FbxShape* shape, const MergeMap& map, FbxDynArray<int32_t>& slot)
{
    const int32_t count = shape->GetControlPointsCount();
    const int32_t indexCount = shape->GetControlPointIndicesCount();
    if (indexCount == 0) {
        if (count == map.oldCount)
            CompactShape(shape, *map.keep);
        return;
    }
    if (count != indexCount)
        return;
    FbxDynArray<int32_t> keepEntry, renamed;
    int32_t* indices = shape->GetControlPointIndices();
    if (!MergeEntries(indices, indexCount, map, slot, keepEntry, renamed))
        return;
    int32_t n = 0;
    for (int32_t j = 0; j < indexCount; ++j)
        if (keepEntry[j])
            indices[n++] = renamed[j];
    CompactShape(shape, keepEntry);
    (void)shape->SetControlPointIndicesCount(n);
}


// Skins and target shapes after the mesh's points were split: new point n0 + t came from
// origins[t].
bool SplitDeformers(const FbxGeometry& geometry, int32_t n0, const FbxDynArray<int32_t>& origins)
{
    if (origins.IsEmpty())
        return true;
    SplitMap map;
    if (!map.Build(n0, origins))
        return false;
    bool ok = true;
    const FbxDynArray<FbxSkin*> skins = SkinsOf(geometry);
    for (FbxCluster* cluster : ClustersOf(skins)) {
        PairList pairs;
        if (SplitPairs(cluster->GetControlPointIndices(), cluster->GetControlPointWeights(),
                       cluster->GetControlPointIndexCount(), map, pairs))
            StoreClusterPairs(cluster, pairs);
        else
            ok = false;
    }
    for (FbxSkin* skin : skins) {
        if (skin->GetControlPointIndicesCount() == 0)
            continue;
        PairList pairs;
        if (SplitPairs(skin->GetControlPointIndices(), skin->GetControlPointBlendWeights(),
                       skin->GetControlPointIndicesCount(), map, pairs))
            StoreSkinPairs(skin, pairs);
        else
            ok = false;
    }
    for (FbxShape* shape : TargetShapesOf(geometry))
        ok = SplitShape(shape, map, origins) && ok;
    return ok;
}

void MergeDeformers(const FbxGeometry& geometry, const MergeMap& map)
{
    FbxDynArray<int32_t> slot;
    if (!slot.Resize(map.kept > 0 ? map.kept : 1))
        return;
    for (int32_t& s : slot)
        s = -1;
    const FbxDynArray<FbxSkin*> skins = SkinsOf(geometry);
    for (FbxCluster* cluster : ClustersOf(skins)) {
        PairList pairs;
        if (MergePairs(cluster->GetControlPointIndices(), cluster->GetControlPointWeights(),
                       cluster->GetControlPointIndexCount(), map, slot, pairs))
            StoreClusterPairs(cluster, pairs);
    }
    for (FbxSkin* skin : skins) {
        PairList pairs;
        if (skin->GetControlPointIndicesCount() > 0 &&
            MergePairs(skin->GetControlPointIndices(), skin->GetControlPointBlendWeights(),
                       skin->GetControlPointIndicesCount(), map, slot, pairs))
            StoreSkinPairs(skin, pairs);
    }
    for (FbxShape* shape : TargetShapesOf(geometry))
        MergeShape(shape, map, slot);
}

} // namespace

// --- Close points ------------------------------------------------------------------------------

bool FbxMesh::BuildMergeList(FbxDynArray<int32_t>& list) const
{
    const int32_t n = controlPoints_.GetCount();
    list.ArrayFree();
    if (!list.Resize(n))
        return false;
    // Each point maps where the highest-numbered earlier point close to it maps, or to itself:
    // searched through a sorted grid of cells instead of every pair.
    FbxDynArray<CellEntry> cells;
    if (!cells.Reserve(n > 0 ? n : 1))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const FbxVec4& p = controlPoints_[i];
        // NaN and infinite coordinates are close to nothing.
        if (IsFinitePoint(p))
            (void)cells.Add(CellEntry{CellOf(p[0]), CellOf(p[1]), CellOf(p[2]), i});
    }
    std::sort(cells.begin(), cells.end());
    bool found = false;
    for (int32_t j = 0; j < n; ++j) {
        list[j] = j;
        const FbxVec4& p = controlPoints_[j];
        if (!IsFinitePoint(p))
            continue;
        const int64_t cx = CellOf(p[0]), cy = CellOf(p[1]), cz = CellOf(p[2]);
        int32_t best = -1;
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const CellEntry lo{cx + dx, cy + dy, cz + dz, best + 1};
                    const CellEntry hi{cx + dx, cy + dy, cz + dz, j};
                    const CellEntry* first = std::lower_bound(cells.begin(), cells.end(), lo);
                    const CellEntry* last = std::lower_bound(first, static_cast<const CellEntry*>(cells.end()), hi);
                    // Within a cell the points ascend: the first close one from the top wins.
                    for (const CellEntry* c = last; c != first;) {
                        --c;
                        if (Close(controlPoints_[c->point], p)) {
                            best = c->point;
                            break;
                        }
                    }
                }
        if (best >= 0) {
            list[j] = list[best];
            found = true;
        }
    }
    return found;
}

// --- Splitting ------------------------------------------------------------------------------------

bool FbxMesh::SplitPoints(int32_t uvChannel)
{
    Layer* layer0 = GetLayer(0);
    if (!layer0)
        return false;
    const int32_t n0 = controlPoints_.GetCount();
    const int32_t pvCount = polygonVertices_.GetCount();
    for (int32_t k = 0; k < pvCount; ++k)
        if (polygonVertices_[k] < 0 || polygonVertices_[k] >= n0)
            return false;

    // New point of every polygon vertex, and the point every new point comes from.
    FbxDynArray<int32_t> newPoint, origins, used;
    if (!newPoint.Resize(pvCount) || !used.Resize(n0 > 0 ? n0 : 1))
        return false;
    int64_t next = n0;
    for (int32_t k = 0; k < pvCount; ++k) {
        const int32_t c = polygonVertices_[k];
        if (!used[c]) {
            used[c] = 1;
            newPoint[k] = c;
            continue;
        }
        if (next >= kMaxControlPointCount || origins.Add(c) < 0)
            return false;
        newPoint[k] = int32_t(next++);
    }
    const int32_t total = int32_t(next);

    // Per-polygon-vertex values, read before anything changes.
    LayerElementNormal* normals = layer0->GetNormalElement();
    if (normals && normals->GetMappingMode() == LayerElement::ByPolygon)
        normals = nullptr;
    LayerElementUV* uvs = LayerKind::IsChannel(uvChannel) ? layer0->GetUVElement(uvChannel) : nullptr;
    FbxDynArray<FbxVec4> pointNormals;
    FbxDynArray<FbxVec2> pointUVs;
    if (normals && !pointNormals.Resize(total))
        return false;
    if (uvs && !pointUVs.Resize(total))
        return false;
    auto valueIndex = [&](const LayerElement* e, int32_t p, int32_t v, FbxLayerDataArray* direct, int32_t& index) {
        index = -1;
        if (e->GetMappingMode() == LayerElement::AllSame) {
            index = 0;
            if (e->GetReferenceMode() != LayerElement::Direct) {
                FbxLayerDataArray* indexes = e->GetIndexArray();
                if (!indexes || indexes->GetCount() < 1 || !indexes->GetAt(0, &index, FbxValueType::Integer))
                    return false;
            }
        } else if (!ResolveElementIndex(e, p, v, index)) {
            return false;
        }
        return direct && index >= 0 && index < direct->GetCount();
    };
    // Points no polygon uses keep the value they had by control point.
    auto ownValue = [&](const LayerElement* e, int32_t c, FbxLayerDataArray* direct, int32_t& index) {
        index = c;
        if (e->GetReferenceMode() != LayerElement::Direct) {
            FbxLayerDataArray* indexes = e->GetIndexArray();
            if (!indexes || c >= indexes->GetCount() || !indexes->GetAt(c, &index, FbxValueType::Integer))
                return false;
        }
        return direct && index >= 0 && index < direct->GetCount();
    };
    if (normals) {
        FbxLayerDataArray* direct = normals->GetDirectArray();
        if (normals->GetMappingMode() == LayerElement::ByControlPoint)
            for (int32_t c = 0; c < n0; ++c) {
                int32_t index;
                if (ownValue(normals, c, direct, index))
                    pointNormals[c] = direct->GetVec4At(index);
            }
    }
    if (uvs) {
        FbxLayerDataArray* direct = uvs->GetDirectArray();
        if (uvs->GetMappingMode() == LayerElement::ByControlPoint)
            for (int32_t c = 0; c < n0; ++c) {
                int32_t index;
                if (ownValue(uvs, c, direct, index))
                    pointUVs[c] = direct->GetVec2At(index);
            }
    }
    for (int32_t p = 0, k = 0; p < polygons_.GetCount(); ++p) {
        for (int32_t v = 0; v < polygons_[p].size && k < pvCount; ++v, ++k) {
            int32_t index;
            if (normals) {
                FbxLayerDataArray* direct = normals->GetDirectArray();
                pointNormals[newPoint[k]] = valueIndex(normals, p, v, direct, index) ? direct->GetVec4At(index) : FbxVec4();
            }
            if (uvs) {
                FbxLayerDataArray* direct = uvs->GetDirectArray();
                pointUVs[newPoint[k]] = valueIndex(uvs, p, v, direct, index) ? direct->GetVec2At(index) : FbxVec2(0.0, 0.0);
            }
        }
    }

    // Edges: every polygon vertex whose side another entry stood for starts an edge of its own.
    const int32_t e0 = edges_.GetCount();
    FbxDynArray<int32_t> addedEdges, edgeOrigins;
    if (e0 > 0) {
        FbxDynArray<int32_t> isEntry;
        FbxDynArray<EdgeKeyEntry> keys;
        if (!isEntry.Resize(pvCount > 0 ? pvCount : 1) || !keys.Reserve(e0))
            return false;
        for (int32_t e = 0; e < e0; ++e) {
            const int32_t pos = edges_[e];
            const int32_t a = ControlPointAt(pos), b = EdgeEndAt(pos);
            if (a < 0 || b < 0)
                continue;
            isEntry[pos] = 1;
            (void)keys.Add(EdgeKeyEntry{MeshEdgeKeySet::UnorderedKey(a, b), e});
        }
        std::sort(keys.begin(), keys.end());
        for (int32_t k = 0; k < pvCount; ++k) {
            if (isEntry[k])
                continue;
            const int32_t a = ControlPointAt(k), b = EdgeEndAt(k);
            if (a < 0 || b < 0)
                continue;
            const EdgeKeyEntry probe{MeshEdgeKeySet::UnorderedKey(a, b), INT32_MIN};
            const EdgeKeyEntry* at = std::lower_bound(keys.begin(), keys.end(), probe);
            if (at == keys.end() || at->key != probe.key)
                continue;
            if (addedEdges.Add(k) < 0 || edgeOrigins.Add(at->edge) < 0)
                return false;
        }
    }

    // From here on the mesh changes.
    if (!SetControlPointCount(total))
        return false;
    for (int32_t t = 0; t < origins.GetCount(); ++t)
        controlPoints_[n0 + t] = controlPoints_[origins[t]];
    for (int32_t k = 0; k < pvCount; ++k)
        polygonVertices_[k] = newPoint[k];
    bool ok = edges_.Append(addedEdges);

    FbxDynArray<LayerElement*> elements = ElementsOf(*this);
    for (LayerElement* e : elements) {
        if (e == normals || e == uvs)
            continue;
        const int32_t mapping = e->GetMappingMode();
        if (mapping != LayerElement::ByControlPoint && mapping != LayerElement::ByEdge)
            continue;
        FbxLayerDataArray* arrays[16];
        const int32_t count = ValueArraysOf(e, arrays, 16);
        for (int32_t i = 0; i < count; ++i)
            ok = (mapping == LayerElement::ByControlPoint ? ExtendArray(arrays[i], n0, origins)
                                                          : ExtendArray(arrays[i], e0, edgeOrigins)) &&
                 ok;
    }
    if (normals) {
        normals->SetMappingMode(LayerElement::ByControlPoint);
        normals->SetReferenceMode(LayerElement::Direct);
        if (FbxLayerDataArray* indexes = normals->GetIndexArray())
            (void)indexes->Clear();
        FbxLayerDataArray* direct = normals->GetDirectArray();
        ok = direct && direct->AssignRaw(pointNormals.GetData(), total) && ok;
    }
    if (uvs) {
        uvs->SetMappingMode(LayerElement::ByControlPoint);
        uvs->SetReferenceMode(LayerElement::Direct);
        if (FbxLayerDataArray* indexes = uvs->GetIndexArray())
            (void)indexes->Clear();
        FbxLayerDataArray* direct = uvs->GetDirectArray();
        ok = direct && direct->AssignRaw(pointUVs.GetData(), total) && ok;
    }
    ok = SplitDeformers(*this, n0, origins) && ok;
    if (e0 > 0) {
        // The normals now say how the surface shades; the smoothing groups no longer follow the
        // edges.
        for (int32_t i = 0; i < GetLayerCount(); ++i) {
            Layer* layer = GetLayer(i);
            LayerElementSmoothing* smoothing = layer ? layer->GetSmoothingElement() : nullptr;
            if (!smoothing)
                continue;
            layer->SetSmoothingElement(nullptr);
            smoothing->Release();
            break;
        }
    }
    FreeCaches();
    return ok && total > 0;
}

// --- Merging ------------------------------------------------------------------------------------

void FbxMesh::MergePoints(const FbxDynArray<int32_t>& mergeList)
{
    const int32_t n = controlPoints_.GetCount();
    if (mergeList.GetCount() != n || n == 0)
        return;
    // Final target of every point: entries are followed until a point maps to itself.
    FbxDynArray<int32_t> target, state, path;
    if (!target.Resize(n) || !state.Resize(n))
        return;
    for (int32_t i = 0; i < n; ++i)
        if (mergeList[i] < 0 || mergeList[i] >= n)
            return;
    for (int32_t i = 0; i < n; ++i) {
        if (state[i] == 2)
            continue;
        path.Clear();
        int32_t j = i;
        while (state[j] == 0 && mergeList[j] != j) {
            state[j] = 1;
            if (path.Add(j) < 0)
                return;
            j = mergeList[j];
        }
        if (state[j] == 1)
            return; // a loop without a point that stays
        const int32_t end = state[j] == 2 ? target[j] : j;
        target[j] = end;
        state[j] = 2;
        for (int32_t q : path) {
            target[q] = end;
            state[q] = 2;
        }
    }

    FbxDynArray<int32_t> keep, newIndex;
    if (!keep.Resize(n) || !newIndex.Resize(n))
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        keep[i] = mergeList[i] == i;
        newIndex[i] = keep[i] ? kept++ : -1;
    }
    if (kept == n)
        return;

    // Every corner keeps the normal it had, whatever point it ends on.
    Layer* layer0 = GetLayer(0);
    LayerElementNormal* normals = layer0 ? layer0->GetNormalElement() : nullptr;
    FbxDynArray<FbxVec4> cornerNormals;
    if (normals) {
        FbxLayerDataArray* direct = normals->GetDirectArray();
        bool all = direct && cornerNormals.Resize(polygonVertices_.GetCount());
        for (int32_t p = 0, k = 0; all && p < polygons_.GetCount(); ++p)
            for (int32_t v = 0; all && v < polygons_[p].size; ++v, ++k) {
                int32_t index = -1;
                all = ResolveElementIndex(normals, p, v, index) && index >= 0 && index < direct->GetCount();
                if (all)
                    cornerNormals[k] = direct->GetVec4At(index);
            }
        // Normals that cannot be read per corner are treated like any other values.
        if (!all)
            normals = nullptr;
    }

    for (int32_t k = 0; k < polygonVertices_.GetCount(); ++k) {
        const int32_t c = polygonVertices_[k];
        if (c >= 0 && c < n)
            polygonVertices_[k] = newIndex[target[c]];
    }
    for (int32_t i = 0; i < n; ++i)
        if (keep[i])
            controlPoints_[newIndex[i]] = controlPoints_[i];
    (void)controlPoints_.Resize(kept);
    MergeDeformers(*this, MergeMap{n, kept, &target, &keep, &newIndex});

    // Edges that now join the same two points as an earlier one go.
    const int32_t e0 = edges_.GetCount();
    FbxDynArray<int32_t> keepEdge;
    int32_t edgesKept = e0;
    if (e0 > 0 && keepEdge.Resize(e0)) {
        FbxDynArray<EdgeKeyEntry> keys;
        if (keys.Reserve(e0)) {
            for (int32_t e = 0; e < e0; ++e) {
                keepEdge[e] = 1;
                const int32_t a = ControlPointAt(edges_[e]), b = EdgeEndAt(edges_[e]);
                if (a >= 0 && b >= 0)
                    (void)keys.Add(EdgeKeyEntry{MeshEdgeKeySet::UnorderedKey(a, b), e});
            }
            std::sort(keys.begin(), keys.end());
            for (int32_t i = 1; i < keys.GetCount(); ++i)
                if (keys[i].key == keys[i - 1].key) {
                    keepEdge[keys[i].edge] = 0;
                    --edgesKept;
                }
            int32_t m = 0;
            for (int32_t e = 0; e < e0; ++e)
                if (keepEdge[e])
                    edges_[m++] = edges_[e];
            (void)edges_.Resize(m);
        }
    }

    FbxDynArray<LayerElement*> elements = ElementsOf(*this);
    for (LayerElement* e : elements) {
        if (e == normals)
            continue;
        const int32_t mapping = e->GetMappingMode();
        const bool byPoint = mapping == LayerElement::ByControlPoint;
        if (!byPoint && !(mapping == LayerElement::ByEdge && edgesKept != e0))
            continue;
        FbxLayerDataArray* arrays[16];
        const int32_t count = ValueArraysOf(e, arrays, 16);
        for (int32_t i = 0; i < count; ++i)
            CompactArray(arrays[i], byPoint ? n : e0, byPoint ? keep : keepEdge);
    }
    if (normals) {
        normals->SetMappingMode(LayerElement::ByPolygonVertex);
        normals->SetReferenceMode(LayerElement::Direct);
        if (FbxLayerDataArray* indexes = normals->GetIndexArray())
            (void)indexes->Clear();
        if (FbxLayerDataArray* direct = normals->GetDirectArray())
            (void)direct->AssignRaw(cornerNormals.GetData(), cornerNormals.GetCount());
    }
    FreeCaches();
}
