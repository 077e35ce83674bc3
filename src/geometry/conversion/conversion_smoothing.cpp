// Smoothing conversions: edge flags to smoothing groups and back, and edge flags from normals.

#include "geometry/conversion/geometry_conversion.h"

#include "foundation/dyn_array.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/mesh_edge_keys.h"

#include <algorithm>

struct SmoothingGroupState {
    FbxMesh::EdgeTable edgeToPolygons;
    FbxMesh::EdgeTable polygonToEdges;
    FbxMesh::EdgeTable polygonUses; // per polygon, the edges whose lists hold it (once per entry)
    FbxDynArray<uint8_t> soft; // per edge
    FbxDynArray<uint32_t> masks; // per polygon
    FbxDynArray<uint32_t> edgeMasks; // per edge, the union of its polygons' masks
    // Per polygon, the bits a hard edge of it already carries: masks only grow, so a bit once
    // taken there stays taken, and each polygon's edges are walked at most once per bit.
    FbxDynArray<uint32_t> taken;

    bool IsSoft(int32_t edge) const { return edge >= 0 && edge < soft.GetCount() && soft[edge] != 0; }
    // Calls f(edge) for every edge of polygon p.
    template <class F>
    void ForEdges(int32_t p, F f) const
    {
        for (int32_t i = polygonToEdges.offsets[p]; i < polygonToEdges.offsets[p + 1]; ++i)
            f(polygonToEdges.entries[i]);
    }
    // Calls f(polygon) for every polygon along edge e.
    template <class F>
    void ForPolygons(int32_t e, F f) const
    {
        if (e < 0 || e + 1 >= edgeToPolygons.offsets.GetCount())
            return;
        for (int32_t i = edgeToPolygons.offsets[e]; i < edgeToPolygons.offsets[e + 1]; ++i)
            f(edgeToPolygons.entries[i]);
    }
    // Calls f(edge) for every edge whose list holds polygon p.
    template <class F>
    void ForUses(int32_t p, F f) const
    {
        for (int32_t i = polygonUses.offsets[p]; i < polygonUses.offsets[p + 1]; ++i)
            f(polygonUses.entries[i]);
    }
    // The union of the masks of the polygons along e: only polygons with a group have a mask,
    // so the union over an edge answers what a walk of its other polygons would.
    uint32_t EdgeMask(int32_t e) const { return e >= 0 && e < edgeMasks.GetCount() ? edgeMasks[e] : 0u; }
    // The edge masks hold every mask of their polygons, so bits p has already change nothing.
    void AddBits(int32_t p, uint32_t bits)
    {
        if ((masks[p] & bits) == bits)
            return;
        masks[p] |= bits;
        ForUses(p, [&](int32_t e) { edgeMasks[e] |= bits; });
    }
    // The inverse of edgeToPolygons and the empty edge masks. False when memory runs out.
    bool BuildUses(int32_t polygonCount)
    {
        const int32_t edgeCount = edgeToPolygons.offsets.GetCount() - 1;
        const int32_t total = edgeCount > 0 ? edgeToPolygons.offsets[edgeCount] : 0;
        if (!polygonUses.offsets.Resize(polygonCount + 1) || (total > 0 && !polygonUses.entries.Resize(total)) ||
            (edgeCount > 0 && !edgeMasks.Resize(edgeCount)) || !taken.Resize(polygonCount))
            return false;
        std::fill(edgeMasks.begin(), edgeMasks.end(), 0u);
        std::fill(taken.begin(), taken.end(), 0u);
        std::fill(polygonUses.offsets.begin(), polygonUses.offsets.end(), 0);
        for (int32_t i = 0; i < total; ++i)
            ++polygonUses.offsets[edgeToPolygons.entries[i] + 1];
        for (int32_t p = 0; p < polygonCount; ++p)
            polygonUses.offsets[p + 1] += polygonUses.offsets[p];
        FbxDynArray<int32_t> cursor;
        if (!cursor.Resize(polygonCount + 1))
            return false;
        std::copy(polygonUses.offsets.begin(), polygonUses.offsets.end(), cursor.begin());
        for (int32_t e = 0; e < edgeCount; ++e)
            for (int32_t i = edgeToPolygons.offsets[e]; i < edgeToPolygons.offsets[e + 1]; ++i)
                polygonUses.entries[cursor[edgeToPolygons.entries[i]]++] = e;
        return true;
    }
};

namespace {

// The smoothing element of the n-th layer holding one, when it has the mapping and is direct.
LayerElementSmoothing* SmoothingOf(FbxMesh* mesh, int32_t n, int32_t mapping)
{
    Layer* layer = mesh ? mesh->GetLayerByType(n, LayerKind::Smoothing) : nullptr;
    LayerElementSmoothing* e = layer ? layer->GetSmoothingElement() : nullptr;
    if (!e || e->GetMappingMode() != mapping || e->GetReferenceMode() != LayerElement::Direct || !e->GetDirectArray())
        return nullptr;
    return e;
}

// Reads count integers of an array in one copy; values the array lacks read as 0. False when
// the array can't be read (locked) or memory runs out.
bool ReadIntegers(FbxLayerDataArray* array, int32_t count, FbxDynArray<int32_t>& out)
{
    if (!out.Resize(count))
        return false;
    std::fill(out.begin(), out.end(), 0);
    const int32_t have = std::min(count, array->GetCount()); // a locked array answers no count
    if (have <= 0)
        return true;
    void* p = array->AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Integer);
    if (!p)
        return false;
    std::copy_n(static_cast<const int32_t*>(p), have, out.begin());
    array->ReleasePointer(&p, FbxValueType::Integer);
    return true;
}

// The tables of which polygons use which edge, edges built first when the mesh has none.
bool BuildAdjacency(FbxMesh* mesh, FbxMesh::EdgeTable& edgeToPolygons, FbxMesh::EdgeTable& polygonToEdges)
{
    if (mesh->GetMeshEdgeCount() == 0 && mesh->GetPolygonCount() > 0 && !mesh->BuildMeshEdgeArray())
        return false;
    return mesh->BuildEdgePolygonTables(edgeToPolygons, polygonToEdges) &&
           edgeToPolygons.offsets.GetCount() == mesh->GetMeshEdgeCount() + 1 &&
           polygonToEdges.offsets.GetCount() == mesh->GetPolygonCount() + 1;
}

// The lowest bit not in used, or -1 when all 32 are.
int32_t LowestFreeBit(uint32_t used, int32_t from = 0)
{
    for (int32_t bit = from; bit < 32; ++bit)
        if (!(used & (1u << bit)))
            return bit;
    return -1;
}

} // namespace

bool GeometryConversion::SmoothingGroupTryAdd(int32_t bit, SmoothingGroupState& state, int32_t polygon)
{
    if (bit < 0 || bit > 31 || polygon < 0 || polygon >= state.masks.GetCount())
        return false;
    const uint32_t g = 1u << bit;
    if (state.masks[polygon] & g)
        return true;
    if (state.taken[polygon] & g)
        return false;
    bool taken = false;
    state.ForEdges(polygon, [&](int32_t e) { taken = taken || (!state.IsSoft(e) && (state.EdgeMask(e) & g)); });
    if (taken) {
        state.taken[polygon] |= g;
        return false;
    }
    state.AddBits(polygon, g);
    return true;
}

bool GeometryConversion::EdgeSmoothingToGroups(FbxMesh* mesh, int32_t smoothingLayerIndex)
{
    LayerElementSmoothing* element = SmoothingOf(mesh, smoothingLayerIndex, LayerElement::ByEdge);
    if (!element)
        return false;
    SmoothingGroupState state;
    if (!BuildAdjacency(mesh, state.edgeToPolygons, state.polygonToEdges))
        return false;
    const int32_t polygonCount = mesh->GetPolygonCount();
    const int32_t edgeCount = mesh->GetMeshEdgeCount();
    FbxDynArray<int32_t> flags;
    if (!ReadIntegers(element->GetDirectArray(), edgeCount, flags) || !state.soft.Resize(edgeCount) ||
        !state.masks.Resize(polygonCount) || !state.BuildUses(polygonCount))
        return false;
    for (int32_t e = 0; e < edgeCount; ++e)
        state.soft[e] = flags[e] != 0;
    std::fill(state.masks.begin(), state.masks.end(), 0u);

    // Per polygon: visited, queued. Per edge, for the region being grown (its first polygon
    // stamps the edge): how many of the edge's entries are in the region, and for a soft edge
    // already crossed, the entries visited in earlier regions (each later crossing meets them
    // again, and only them). These answer in O(1) what a walk of the edge's polygons would.
    FbxDynArray<uint8_t> visited, queued;
    FbxDynArray<int32_t> region, queue, queuedList, softEdges, earlier;
    FbxDynArray<int32_t> regionStamp, inRegion, crossedStamp, earlierFrom, earlierTo;
    struct Conflict {
        int32_t earlier; // visited before, joined to current by a soft edge
        int32_t current;
    };
    FbxDynArray<Conflict> conflicts;
    const int32_t room = std::max(polygonCount, 1);
    if (!visited.Resize(polygonCount) || !queued.Resize(polygonCount) || !queue.Reserve(room) ||
        !queuedList.Reserve(room) || !region.Reserve(room) || !regionStamp.Resize(edgeCount) ||
        !inRegion.Resize(edgeCount) || !crossedStamp.Resize(edgeCount) || !earlierFrom.Resize(edgeCount) ||
        !earlierTo.Resize(edgeCount))
        return false;
    std::fill(visited.begin(), visited.end(), uint8_t(0));
    std::fill(queued.begin(), queued.end(), uint8_t(0));
    std::fill(regionStamp.begin(), regionStamp.end(), -1);
    std::fill(crossedStamp.begin(), crossedStamp.end(), -1);

    for (int32_t k = 0; k < polygonCount; ++k) {
        if (visited[k])
            continue;
        uint32_t hardGroups = 0; // E: groups of the polygons across the region's hard edges
        bool softMet = false;
        region.Clear();
        queuedList.Clear();
        conflicts.Clear();
        queue.Clear();
        earlier.Clear();
        int32_t front = 0; // the queue is consumed from the front and only grows at the back
        if (queue.Add(k) < 0 || queuedList.Add(k) < 0)
            return false;
        queued[k] = 1;
        while (front < queue.GetCount()) {
            const int32_t h = queue[front++];
            uint32_t working = 0;
            bool conflict = false;
            softEdges.Clear();
            bool ok = true;
            state.ForEdges(h, [&](int32_t e) {
                if (state.IsSoft(e)) {
                    ok = ok && softEdges.Add(e) >= 0;
                    softMet = true;
                    return;
                }
                // Polygons without a group have no mask, h among them.
                working |= state.EdgeMask(e);
                if (regionStamp[e] == k && inRegion[e] > 0)
                    conflict = true; // a hard edge inside the region: h starts its own later
            });
            if (!ok)
                return false;
            if (conflict)
                continue;
            if (region.Add(h) < 0)
                return false;
            visited[h] = 1;
            state.ForUses(h, [&](int32_t e) {
                if (regionStamp[e] != k) {
                    regionStamp[e] = k;
                    inRegion[e] = 0;
                }
                ++inRegion[e];
            });
            hardGroups |= working;
            for (int32_t e : softEdges) {
                if (crossedStamp[e] == k) {
                    for (int32_t i = earlierFrom[e]; ok && i < earlierTo[e]; ++i)
                        ok = conflicts.Add({earlier[i], h}) >= 0;
                    continue;
                }
                crossedStamp[e] = k;
                earlierFrom[e] = earlier.GetCount();
                state.ForPolygons(e, [&](int32_t other) {
                    if (!ok || queued[other])
                        return;
                    if (!visited[other]) {
                        queued[other] = 1;
                        ok = queue.Add(other) >= 0 && queuedList.Add(other) >= 0;
                    } else {
                        ok = earlier.Add(other) >= 0 && conflicts.Add({other, h}) >= 0;
                    }
                });
                earlierTo[e] = earlier.GetCount();
            }
            if (!ok)
                return false;
        }
        for (int32_t q : queuedList)
            queued[q] = 0;
        if (!softMet)
            continue;
        const int32_t group = LowestFreeBit(hardGroups);
        if (group < 0)
            return false;
        for (int32_t p : region)
            state.AddBits(p, 1u << group);
        // Polygons joined by a soft edge across two regions share one more bit.
        for (const auto& [earlierPolygon, current] : conflicts) {
            int32_t bit = LowestFreeBit(hardGroups);
            while (bit >= 0 && !SmoothingGroupTryAdd(bit, state, earlierPolygon))
                bit = LowestFreeBit(hardGroups, bit + 1);
            if (bit < 0)
                return false;
            state.AddBits(current, 1u << bit);
        }
    }

    FbxLayerDataArray* direct = element->GetDirectArray();
    if (!direct->AssignRaw(state.masks.GetData(), polygonCount))
        return false;
    element->SetMappingMode(LayerElement::ByPolygon);
    return true;
}

bool GeometryConversion::GroupsToEdgeSmoothing(FbxMesh* mesh, int32_t smoothingLayerIndex)
{
    LayerElementSmoothing* element = SmoothingOf(mesh, smoothingLayerIndex, LayerElement::ByPolygon);
    if (!element)
        return false;
    SmoothingGroupState state;
    if (!BuildAdjacency(mesh, state.edgeToPolygons, state.polygonToEdges))
        return false;
    const int32_t edgeCount = mesh->GetMeshEdgeCount();
    FbxDynArray<int32_t> masks, flags;
    if (!ReadIntegers(element->GetDirectArray(), mesh->GetPolygonCount(), masks) || !flags.Resize(edgeCount))
        return false;
    for (int32_t e = 0; e < edgeCount; ++e) {
        uint32_t shared = ~0u;
        state.ForPolygons(e, [&](int32_t p) { shared &= uint32_t(masks[p]); });
        flags[e] = shared != 0;
    }
    if (!element->GetDirectArray()->AssignRaw(flags.GetData(), edgeCount))
        return false;
    element->SetMappingMode(LayerElement::ByEdge);
    return true;
}

bool GeometryConversion::ComputeEdgeSmoothingFromNormals(FbxMesh* mesh)
{
    Layer* normalLayer = mesh ? mesh->GetLayerByType(0, LayerKind::Normal) : nullptr;
    LayerElementNormal* normals = normalLayer ? normalLayer->GetNormalElement() : nullptr;
    if (!normals || !normals->GetDirectArray())
        return false;
    const int32_t mapping = normals->GetMappingMode();
    const int32_t reference = normals->GetReferenceMode();
    if ((mapping != LayerElement::ByPolygonVertex && mapping != LayerElement::ByControlPoint) ||
        reference == LayerElement::Index)
        return false;
    if (mesh->GetMeshEdgeCount() == 0 && mesh->GetPolygonCount() > 0 && !mesh->BuildMeshEdgeArray())
        return false;
    const int32_t edgeCount = mesh->GetMeshEdgeCount();
    FbxDynArray<int32_t> flags;
    if (!flags.Resize(edgeCount))
        return false;
    std::fill(flags.begin(), flags.end(), mapping == LayerElement::ByControlPoint ? 1 : 0);

    if (mapping == LayerElement::ByPolygonVertex) {
        // Each edge under its unordered pair of control points; equal pairs keep the lowest edge.
        struct Keyed {
            uint64_t key;
            int32_t edge;
            int32_t start; // the edge's own start point: its orientation
        };
        FbxDynArray<Keyed> keyed;
        if (!keyed.Resize(edgeCount))
            return false;
        mesh->BeginGetMeshEdgeVertices();
        for (int32_t e = 0; e < edgeCount; ++e) {
            int32_t s = -1, t = -1;
            mesh->GetMeshEdgeVertices(e, s, t);
            keyed[e] = {MeshEdgeKeySet::UnorderedKey(s, t), e, s};
        }
        mesh->EndGetMeshEdgeVertices();
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return a.key != b.key ? a.key < b.key : a.edge < b.edge;
        });

        // Per edge: how often a polygon side used it (3 = more than twice), and for each use the
        // polygon vertices at the edge's start and end.
        struct Uses {
            int32_t count;
            int32_t atStart[2];
            int32_t atEnd[2];
        };
        FbxDynArray<Uses> uses;
        if (!uses.Resize(edgeCount))
            return false;
        std::fill(uses.begin(), uses.end(), Uses{0, {-1, -1}, {-1, -1}});
        const int32_t* corners = mesh->GetPolygonVertices();
        for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p) {
            const int32_t start = mesh->GetPolygonVertexIndex(p);
            const int32_t size = mesh->GetPolygonSize(p);
            for (int32_t v = 0; v < size; ++v) {
                const int32_t j = start + v;
                const int32_t jn = start + (v + 1) % size;
                const uint64_t key = MeshEdgeKeySet::UnorderedKey(corners[j], corners[jn]);
                const Keyed* found = std::lower_bound(keyed.begin(), keyed.end(), key,
                                                      [](const Keyed& a, uint64_t k) { return a.key < k; });
                if (found == keyed.end() || found->key != key)
                    continue;
                Uses& u = uses[found->edge];
                const bool forward = corners[j] == found->start;
                if (u.count < 2) {
                    u.atStart[u.count] = forward ? j : jn;
                    u.atEnd[u.count] = forward ? jn : j;
                }
                u.count = std::min(u.count + 1, 3);
            }
        }

        // The normal of every polygon vertex that the arrays reach (-1: none).
        FbxLayerDataArray* direct = normals->GetDirectArray();
        FbxDynArray<int32_t> normalOf;
        if (reference == LayerElement::IndexToDirect) {
            if (!normals->GetIndexArray() ||
                !ReadIntegers(normals->GetIndexArray(), mesh->GetPolygonVertexCount(), normalOf))
                return false;
            // Polygon vertices beyond the index array have none.
            for (int32_t j = normals->GetIndexArray()->GetCount(); j < normalOf.GetCount(); ++j)
                normalOf[j] = -1;
        } else {
            if (!normalOf.Resize(mesh->GetPolygonVertexCount()))
                return false;
            for (int32_t j = 0; j < normalOf.GetCount(); ++j)
                normalOf[j] = j;
        }
        const int32_t directCount = direct->GetCount();
        const FbxDouble4* values = directCount > 0 ? direct->AcquireVec4Pointer(FbxLayerDataArray::kReadLock) : nullptr;
        auto normalAt = [&](int32_t j, FbxVec4& out) {
            const int32_t at = j >= 0 && j < normalOf.GetCount() ? normalOf[j] : -1;
            if (!values || at < 0 || at >= directCount)
                return false;
            out = FbxVec4(values[at].data[0], values[at].data[1], values[at].data[2], values[at].data[3]);
            return true;
        };
        for (int32_t e = 0; e < edgeCount; ++e) {
            const Uses& u = uses[e];
            if (u.count != 2)
                continue; // a border or an edge of three or more polygons stays hard
            FbxVec4 s0, s1, e0, e1;
            if (normalAt(u.atStart[0], s0) && normalAt(u.atStart[1], s1) && normalAt(u.atEnd[0], e0) &&
                normalAt(u.atEnd[1], e1))
                flags[e] = s0 == s1 && e0 == e1;
        }
        if (values) {
            void* p = const_cast<FbxDouble4*>(values);
            direct->ReleasePointer(&p, FbxValueType::Vector4);
        }
    }

    LayerElementSmoothing* smoothing = LayerElementSmoothing::Create(mesh, "");
    if (!smoothing)
        return false;
    smoothing->SetMappingMode(LayerElement::ByEdge);
    smoothing->SetReferenceMode(LayerElement::Direct);
    if (!smoothing->GetDirectArray()->AssignRaw(flags.GetData(), edgeCount)) {
        smoothing->Release();
        return false;
    }
    Layer* target = mesh->GetLayerByType(0, LayerKind::Smoothing);
    LayerElementSmoothing* old = target ? target->GetSmoothingElement() : nullptr;
    if (!target)
        target = mesh->GetLayer(0);
    target->SetSmoothingElement(smoothing);
    if (old && old != smoothing)
        old->Release();
    return true;
}
