// FbxMesh: polygon removal with the upkeep of edges and layer-element values, and the search for
// degenerate polygons.

#include "scene/geometry/mesh.h"

#include "scene/geometry/layer_data_array.h"

#include <algorithm>

namespace {

// Removes entry index from an array of any value type (the removed value is dropped).
void RemoveEntry(FbxLayerDataArray* array, int32_t index)
{
    // Receives the value that RemoveAt takes out; it is never read. The buffer sets the limit for
    // the size test below: a null array, or one whose elements exceed 64 bytes, is left unchanged.
    alignas(16) unsigned char removed[64];
    if (array && array->GetElementSize() <= int32_t(sizeof removed))
        array->RemoveAt(index, removed, array->GetValueType());
}

} // namespace

// Drops one entry from whichever array is addressed by the element's mapping. With IndexToDirect
// only the index entry goes, because other entries may still refer to the same direct value. An
// Index reference is handled the same way except when byEdge is set, in which case nothing is
// removed.
void FbxMesh::RemoveElementValue(LayerElement* e, int32_t index, bool byEdge)
{
    const int32_t reference = e->GetReferenceMode();
    if (reference == LayerElement::IndexToDirect || (!byEdge && reference == LayerElement::Index)) {
        RemoveEntry(e->GetIndexArray(), index);
        return;
    }
    if (reference != LayerElement::Direct)
        return;
    if (auto* data = dynamic_cast<LayerElementUserData*>(e)) {
        // A user-data element's direct array holds its fields: each field loses the value.
        for (int32_t f = 0; f < data->GetFieldCount(); ++f)
            RemoveEntry(data->GetFieldArray(f), index);
        return;
    }
    RemoveEntry(e->GetDirectArray(), index);
}

// Removes polygon p and returns p, which is then the index of the polygon that followed it, or the
// polygon count if p was last. An index out of range returns -1 and changes nothing.
int32_t FbxMesh::RemovePolygon(int32_t p)
{
    if (p < 0 || p >= polygons_.GetCount())
        return -1;
    // Done before any values are removed, since RemovePolygonValues passes over a material element
    // that is still in Direct mode.
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        MakeMaterialIndexed(i);

    // Edges along p move to another polygon with the same side, or go.
    const int32_t s = polygons_[p].start;
    const int32_t z = polygons_[p].size;
    FbxDynArray<int32_t> removed;
    for (int32_t k = 0; k < edges_.GetCount(); ++k) {
        const int32_t e = edges_[k];
        if (e < s || e >= s + z)
            continue;
        // An edge is stored as the position of its first corner in polygonVertices_; its other end
        // is the polygon's next corner. This must be read while p's corners are still in place.
        const int32_t u = polygonVertices_[e];
        const int32_t w = polygonVertices_[NextPosition(p, e)];
        bool moved = false;
        for (int32_t q = 0; q < polygons_.GetCount() && !moved; ++q) {
            if (q == p)
                continue;
            const PolygonRecord& r = polygons_[q];
            for (int32_t t = 0; t < r.size; ++t) {
                int32_t a = polygonVertices_[r.start + t];
                int32_t b = polygonVertices_[t + 1 < r.size ? r.start + t + 1 : r.start];
                // Neighbours often walk a shared side in opposite directions, so both orders
                // match. If p is 0,1,2 and another polygon is 2,1,3, the side 1-2 is found there
                // as 2-1 at t = 0.
                if ((a == u && b == w) || (a == w && b == u)) {
                    // The edge keeps its index k, so values mapped by edge stay attached to it
                    // without any change.
                    edges_[k] = r.start + t;
                    moved = true;
                    break;
                }
            }
        }
        if (!moved)
            removed.Add(k);
    }
    // The indices were collected in ascending order, so removal runs from the back. With 2 and 5,
    // taking out 5 first leaves 2 still valid.
    for (int32_t i = removed.GetCount() - 1; i >= 0; --i)
        edges_.RemoveAt(removed[i]);

    const int32_t d = s;
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        RemovePolygonValues(GetLayer(i), p, d, z, removed);

    // Later corners close up after each removal, so the same position is removed z times.
    for (int32_t i = 0; i < z; ++i)
        polygonVertices_.RemoveAt(d);
    polygons_.RemoveAt(p);
    for (int32_t q = p; q < polygons_.GetCount(); ++q)
        polygons_[q].start -= z;
    // No edge still points into the removed range, so those at d or beyond belong to later
    // corners. With d = 4 and z = 3, an edge at 9 becomes 6.
    for (int32_t& e : edges_)
        if (e >= d)
            e -= z;
    return p;
}

// Brings one layer's values in line with the removal of polygon p, whose z corners began at d.
// removedEdges must hold ascending indices from before the edges were deleted.
void FbxMesh::RemovePolygonValues(Layer* layer, int32_t p, int32_t d, int32_t z, const FbxDynArray<int32_t>& removedEdges)
{
    enum : uint8_t { Poly = 1, Vertex = 2, Edge = 4 };
    // The handled mask says which mappings are acted on for an element. Any other mapping, or a
    // null element, is left as it is.
    auto apply = [&](LayerElement* e, uint8_t handled, bool indexedOnly) {
        if (!e || (indexedOnly && e->GetReferenceMode() == LayerElement::Direct))
            return;
        const int32_t mapping = e->GetMappingMode();
        if (mapping == LayerElement::ByPolygon && (handled & Poly)) {
            RemoveElementValue(e, p, false);
        } else if (mapping == LayerElement::ByPolygonVertex && (handled & Vertex)) {
            for (int32_t i = 0; i < z; ++i)
                RemoveElementValue(e, d, false);
        } else if (mapping == LayerElement::ByEdge && (handled & Edge)) {
            for (int32_t i = removedEdges.GetCount() - 1; i >= 0; --i)
                RemoveElementValue(e, removedEdges[i], true);
        }
    };
    apply(layer->GetNormalElement(), Poly | Vertex, false);
    apply(layer->GetTangentElement(), Poly | Vertex, false);
    apply(layer->GetBinormalElement(), Poly | Vertex, false);
    apply(layer->GetVertexColorElement(), Poly | Vertex, false);
    apply(layer->GetMaterialElement(), Poly | Vertex, true);
    for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch)
        apply(layer->GetTextureElement(ch), Poly | Vertex, false);
    // Channel 14's UV element also sits in the UV kind slot; it is visited once, by channel.
    for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch)
        apply(layer->GetUVElement(ch), Poly | Vertex, false);
    apply(layer->GetPolygonGroupElement(), Poly | Vertex, false);
    apply(layer->GetSmoothingElement(), Poly | Edge, false);
    apply(layer->GetUserDataElement(), Edge | Poly | Vertex, false);
    apply(layer->GetVisibilityElement(), Poly | Vertex | Edge, false);
    apply(layer->GetEdgeCreaseElement(), Edge, false);
}

// Lists polygons with fewer than three corners, a -1 before the last corner, or a repeated point,
// in ascending order. With stopAtFirstRepeat it returns true at the first of the latter two
// without adding it to the list; short polygons are listed and the search goes on.
bool FbxMesh::FindBadPolygons(FbxDynArray<int32_t>& list, bool stopAtFirstRepeat) const
{
    FbxDynArray<int32_t> sorted;
    for (int32_t i = 0; i < polygons_.GetCount(); ++i) {
        const PolygonRecord& r = polygons_[i];
        const int32_t* v = polygonVertices_.GetData() + r.start;
        bool bad = r.size < 3;
        if (bad) {
            list.Add(i);
            continue;
        }
        // A -1 anywhere but last, or a repeated point. Large polygons are checked sorted so that
        // a polygon of a million corners from a file costs n log n, not n squared.
        for (int32_t k = 0; k + 1 < r.size && !bad; ++k)
            bad = v[k] == -1;
        // Up to 16 corners need at most 120 comparisons and no extra storage.
        if (!bad && r.size <= 16) {
            for (int32_t k = 0; k + 1 < r.size && !bad; ++k)
                for (int32_t l = k + 1; l < r.size && !bad; ++l)
                    bad = v[k] == v[l];
        } else if (!bad) {
            sorted.Clear();
            // If the copy can't be made, the polygon is not listed, so RemoveBadPolygons keeps it.
            if (!sorted.Append(v, r.size))
                continue;
            std::sort(sorted.begin(), sorted.end());
            bad = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
        }
        if (bad) {
            if (stopAtFirstRepeat)
                return true;
            list.Add(i);
        }
    }
    return !list.IsEmpty();
}

bool FbxMesh::HasBadPolygons() const
{
    FbxDynArray<int32_t> list;
    return FindBadPolygons(list, true);
}

// Stricter than FindBadPolygons: every corner, the last included, must lie from 0 to pointCount -
// 1. The result can therefore be higher than the number RemoveBadPolygons removes.
int32_t FbxMesh::GetBadPolygonCount() const
{
    const int32_t pointCount = GetControlPointsCount();
    FbxDynArray<int32_t> sorted;
    int32_t bad = 0;
    for (const PolygonRecord& r : polygons_) {
        if (r.size < 3) {
            ++bad;
            continue;
        }
        const int32_t* v = polygonVertices_.GetData() + r.start;
        bool isBad = false;
        for (int32_t k = 0; k < r.size && !isBad; ++k)
            isBad = v[k] < 0 || v[k] >= pointCount;
        if (!isBad && r.size <= 16) {
            for (int32_t k = 0; k + 1 < r.size && !isBad; ++k)
                for (int32_t l = k + 1; l < r.size && !isBad; ++l)
                    isBad = v[k] == v[l];
        } else if (!isBad) {
            sorted.Clear();
            // Without room for the sorted copy the polygon can't be proven sound.
            if (!sorted.Append(v, r.size)) {
                ++bad;
                continue;
            }
            std::sort(sorted.begin(), sorted.end());
            isBad = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
        }
        bad += isBad ? 1 : 0;
    }
    return bad;
}

int32_t FbxMesh::RemoveBadPolygons()
{
    FbxDynArray<int32_t> list;
    FindBadPolygons(list, false);
    // RemovePolygon shifts later polygons down by one, so going from the highest index keeps the
    // remaining list entries valid.
    for (int32_t i = list.GetCount() - 1; i >= 0; --i)
        RemovePolygon(list[i]);
    return list.GetCount();
}

// A mesh without polygons also returns true.
bool FbxMesh::IsTriangleMesh() const
{
    for (const PolygonRecord& r : polygons_)
        if (r.size != 3)
            return false;
    return true;
}
