// FbxMesh edge array, edge look-ups, the end-vertex and adjacency caches and the edge/polygon
// tables. Edge entries may come from files: every entry is checked against the polygon-vertex
// array, and every control point against the control-point count, before it indexes anything.

#include "scene/geometry/mesh.h"

#include <algorithm>

// Callback of BuildMeshEdgeArray: the array grows by one polygon-vertex position per new edge, and
// counter follows its size. A failed append stops the collection.
bool FbxMesh::AppendEdgeCallback(FbxDynArray<int32_t>& array, int32_t position, int32_t& counter)
{
    if (array.Add(position) < 0)
        return false;
    counter = array.GetCount();
    return true;
}

// Callback of BeginGetMeshEdgeIndexForPolygon: array is already sized to the polygon vertices and
// receives the edge's number at the position where the edge was first met. The counter advances
// for each new edge, so it gives the same numbers as the append callback gives indexes.
bool FbxMesh::NumberEdgeCallback(FbxDynArray<int32_t>& array, int32_t position, int32_t& counter)
{
    if (position >= 0 && position < array.GetCount())
        array[position] = counter;
    ++counter;
    return true;
}

int32_t FbxMesh::PolygonOfPosition(int32_t pos) const
{
    if (pos < 0 || pos >= polygonVertices_.GetCount() || polygons_.IsEmpty())
        return -1;
    // The last record starting at or before pos; zero-size records share the next one's start
    // and come before it, so the one found is the polygon that holds pos.
    const PolygonRecord* first = polygons_.begin();
    // The search needs records in ascending order of start. With starts 0, 4, 4 and sizes 4, 0, 3,
    // position 4 gives the end of the array, and one step back lands on the third record, not on
    // the empty second one.
    const PolygonRecord* it = std::upper_bound(first, polygons_.end(), pos,
                                               [](int32_t value, const PolygonRecord& r) { return value < r.start; });
    if (it == first)
        return -1;
    --it;
    // The record found may end before pos, in which case no polygon holds it.
    if (pos >= it->start + it->size)
        return -1;
    return int32_t(it - first);
}

// An edge is stored only as the position of its first vertex; the second is the next vertex of the
// same polygon, wrapping at the last corner. Finding the polygon costs a binary search, which the
// end-vertex cache avoids.
int32_t FbxMesh::EdgeEndAt(int32_t pos) const
{
    int32_t q = PolygonOfPosition(pos);
    return q < 0 ? -1 : polygonVertices_[NextPosition(q, pos)];
}

// Walks the sides of all polygons in order and calls the callback once per undirected edge, at the
// first side that uses it. Both callers depend on this order: it makes the edge numbers of one
// equal to the array indexes of the other. A failure may leave out partly filled, so callers
// discard it.
bool FbxMesh::CollectUniqueEdges(FbxDynArray<int32_t>& out, int32_t& counter, EdgeCallback callback) const
{
    if (!callback)
        return false;
    MeshEdgeKeySet seen;
    // A closed mesh of quadrilaterals has half as many edges as polygon vertices.
    if (!seen.Reserve(polygonVertices_.GetCount() / 2 + 1))
        return false;
    const int32_t* pv = polygonVertices_.GetData();
    for (const PolygonRecord& r : polygons_) {
        for (int32_t j = 0; j < r.size; ++j) {
            int32_t pos = r.start + j;
            // The side from the last corner closes the polygon at its first vertex.
            int32_t next = j + 1 < r.size ? pos + 1 : r.start;
            bool inserted = false;
            if (!seen.Insert(MeshEdgeKeySet::UnorderedKey(pv[pos], pv[next]), inserted))
                return false;
            if (inserted && !callback(out, pos, counter))
                return false;
        }
    }
    return true;
}

bool FbxMesh::BuildMeshEdgeArray()
{
    // The old edges go first, so a failed build leaves the mesh with no edges; the new array is
    // swapped in only when complete.
    edges_.ArrayFree();
    FbxDynArray<int32_t> built;
    int32_t counter = 0;
    if (!CollectUniqueEdges(built, counter, AppendEdgeCallback))
        return false;
    edges_.Swap(built);
    return true;
}

bool FbxMesh::SetMeshEdgeCount(int32_t n)
{
    if (n < 0)
        return false;
    return edges_.Resize(n);
}

// Linear search for the edge between a and b in either direction; reversed is set when the entry
// runs from b to a. A negative existingCount searches the whole array, a smaller count only its
// first entries, and a count beyond the array gives -1.
int32_t FbxMesh::GetMeshEdgeIndex(int32_t a, int32_t b, bool& reversed, int32_t existingCount) const
{
    reversed = false;
    const int32_t n = controlPoints_.GetCount();
    if (a < 0 || a >= n || b < 0 || b >= n)
        return -1;
    int32_t limit = edges_.GetCount();
    if (existingCount >= 0) {
        if (limit < existingCount)
            return -1;
        limit = existingCount;
    }
    for (int32_t i = 0; i < limit; ++i) {
        int32_t pos = edges_[i];
        if (pos < 0 || pos >= polygonVertices_.GetCount())
            continue;
        int32_t g = polygonVertices_[pos];
        // Comparing the start vertex first spares most entries the binary search inside EdgeEndAt.
        if (g != a && g != b)
            continue;
        int32_t h = EdgeEndAt(pos);
        if (g == a && h == b)
            return i;
        if (g == b && h == a) {
            reversed = true;
            return i;
        }
    }
    return -1;
}

int32_t FbxMesh::GetEdgePolygon(int32_t edge) const
{
    if (edge < 0 || edge >= edges_.GetCount())
        return -1;
    return PolygonOfPosition(edges_[edge]);
}

// Only the last corner of each polygon needs a stored end vertex, since elsewhere the end is
// simply the next polygon vertex. For a triangle with vertices 7, 8, 9 the cache holds -1, -1, 7.
// If memory runs out the flag stays false and GetMeshEdgeVertices takes the slower route through
// EdgeEndAt.
void FbxMesh::BeginGetMeshEdgeVertices()
{
    if (endVerticesBuilt_)
        return;
    endVertices_.ArrayFree();
    if (!endVertices_.Resize(polygonVertices_.GetCount()))
        return;
    std::fill(endVertices_.begin(), endVertices_.end(), -1);
    for (const PolygonRecord& r : polygons_)
        if (r.size > 0)
            endVertices_[r.start + r.size - 1] = polygonVertices_[r.start];
    endVerticesBuilt_ = true;
}

void FbxMesh::EndGetMeshEdgeVertices()
{
    if (!endVerticesBuilt_)
        return;
    endVertices_.ArrayFree();
    endVerticesBuilt_ = false;
}

void FbxMesh::GetMeshEdgeVertices(int32_t edge, int32_t& start, int32_t& end) const
{
    start = end = -1;
    if (edge < 0 || edge >= edges_.GetCount())
        return;
    const int32_t pos = edges_[edge];
    const int32_t count = polygonVertices_.GetCount();
    if (pos < 0 || pos >= count)
        return;
    start = polygonVertices_[pos];
    if (endVerticesBuilt_ && pos < endVertices_.GetCount()) {
        end = endVertices_[pos];
        // No closing vertex is stored here, so the side ends at the following position.
        if (end == -1 && pos + 1 < count)
            end = polygonVertices_[pos + 1];
        return;
    }
    end = EdgeEndAt(pos);
}

// Builds, for each control point, the list of polygon corners that use it, packed into one array
// by counting first and filling second. It also collects the directed vertex pair of each edge for
// the existence test in SetMeshEdgeIndex. Any failure releases everything, so adjacencyBuilt_ is
// true only with all parts in place.
bool FbxMesh::BuildAdjacencyCache()
{
    if (adjacencyBuilt_)
        return true;
    ReleaseAdjacencyCache();
    const int32_t n = controlPoints_.GetCount();
    const int32_t count = polygonVertices_.GetCount();
    auto fail = [this] {
        ReleaseAdjacencyCache();
        return false;
    };
    if (!adjacencyCounts_.Resize(n) || !adjacencyOffsets_.Resize(n + 1))
        return fail();
    for (int32_t k : polygonVertices_)
        if (k >= 0 && k < n)
            ++adjacencyCounts_[k];
    // Running sums turn counts into list starts: counts 2, 0, 3 give offsets 0, 2, 2, 5, and the
    // last offset is the total number of corners.
    adjacencyOffsets_[0] = 0;
    for (int32_t k = 0; k < n; ++k)
        adjacencyOffsets_[k + 1] = adjacencyOffsets_[k] + adjacencyCounts_[k];
    if (!adjacencyCorners_.Resize(adjacencyOffsets_[n]))
        return fail();
    // The counts serve as running fill counts; they end equal to what they were.
    std::fill(adjacencyCounts_.begin(), adjacencyCounts_.end(), 0);
    // Polygons are visited in order, so each point's corners are listed in polygon-vertex order,
    // which the look-ups depend on to meet the first use of an edge early.
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        const PolygonRecord& r = polygons_[p];
        for (int32_t w = 0; w < r.size; ++w) {
            int32_t k = polygonVertices_[r.start + w];
            if (k >= 0 && k < n)
                adjacencyCorners_[adjacencyOffsets_[k] + adjacencyCounts_[k]++] = PolygonCorner{p, w};
        }
    }
    if (!adjacencyEdges_.Reserve(edges_.GetCount()))
        return fail();
    BeginGetMeshEdgeVertices();
    for (int32_t i = 0; i < edges_.GetCount(); ++i) {
        int32_t s = -1, t = -1;
        GetMeshEdgeVertices(i, s, t);
        bool inserted = false;
        // A repeated pair is no failure: Insert then returns true with inserted false. Only a
        // table that cannot grow ends the build.
        if (s >= 0 && t >= 0 && s < n && !adjacencyEdges_.Insert(MeshEdgeKeySet::OrderedKey(s, t), inserted)) {
            EndGetMeshEdgeVertices();
            return fail();
        }
    }
    EndGetMeshEdgeVertices();
    if (count > 0 && !polygonVertexEdges_.Reserve(count))
        return fail();
    adjacencyBuilt_ = true;
    return true;
}

void FbxMesh::ReleaseAdjacencyCache()
{
    adjacencyCounts_.ArrayFree();
    adjacencyOffsets_.ArrayFree();
    adjacencyCorners_.ArrayFree();
    adjacencyEdges_.Free();
    polygonVertexEdges_.ArrayFree();
    adjacencyBuilt_ = false;
}

// Prepares constant-table look-ups for GetMeshEdgeIndexForPolygon. The numbers come from a fresh
// walk of the polygons, not from edges_, so they are the indexes that BuildMeshEdgeArray would
// assign. If a step fails the table is left empty or the cache unbuilt, and look-ups search the
// edge array instead.
void FbxMesh::BeginGetMeshEdgeIndexForPolygon()
{
    if (!BuildAdjacencyCache())
        return;
    if (!polygonVertexEdges_.Resize(polygonVertices_.GetCount()))
        return;
    // Only the first side of an edge receives its number. Triangles (0,1,2) and (2,1,3) give the
    // table 0, 1, 2, 0, 3, 4: position 3 repeats edge 1 and keeps the filler 0, so it must not be
    // read directly for that side.
    std::fill(polygonVertexEdges_.begin(), polygonVertexEdges_.end(), 0);
    int32_t counter = 0;
    if (!CollectUniqueEdges(polygonVertexEdges_, counter, NumberEdgeCallback))
        polygonVertexEdges_.ArrayFree();
}

void FbxMesh::EndGetMeshEdgeIndexForPolygon()
{
    polygonVertexEdges_.ArrayFree();
    ReleaseAdjacencyCache();
}

// Goes from the side's start vertex s through the corners that use it, until one has d as a
// neighbour, and reads the number stored there. In the two triangles above, side 0 of the second
// one is 2 to 1; the first corner of point 2 lies at position 2, its predecessor at position 1 is
// point 1, and the table gives edge 1.
int32_t FbxMesh::GetMeshEdgeIndexForPolygon(int32_t p, int32_t v) const
{
    if (p < 0 || p >= polygons_.GetCount() || v < 0 || v >= polygons_[p].size)
        return -1;
    const int32_t pos0 = polygons_[p].start + v;
    const int32_t s = polygonVertices_[pos0];
    const int32_t d = polygonVertices_[NextPosition(p, pos0)];
    if (!adjacencyBuilt_ || polygonVertexEdges_.IsEmpty()) {
        bool reversed = false;
        return GetMeshEdgeIndex(s, d, reversed, -1);
    }
    if (s < 0 || s >= adjacencyCounts_.GetCount())
        return -1;
    const int32_t table = polygonVertexEdges_.GetCount();
    for (int32_t r = adjacencyOffsets_[s]; r < adjacencyOffsets_[s] + adjacencyCounts_[s]; ++r) {
        const PolygonCorner& c = adjacencyCorners_[r];
        // A cache left over from other polygons is not trusted beyond the arrays.
        if (c.polygon >= polygons_.GetCount() || c.vertex >= polygons_[c.polygon].size)
            continue;
        int32_t pos = polygons_[c.polygon].start + c.vertex;
        int32_t prev = PreviousPosition(c.polygon, pos);
        int32_t next = NextPosition(c.polygon, pos);
        // When d comes before s the side starts at d, so the number lies at prev and not at pos.
        if (polygonVertices_[prev] == d)
            return prev < table ? polygonVertexEdges_[prev] : -1;
        if (polygonVertices_[next] == d)
            return pos < table ? polygonVertexEdges_[pos] : -1;
    }
    return -1;
}

// Returns the new edge's index, or -1 when it exists already, no polygon has such a side, or
// memory runs out.
int32_t FbxMesh::AddMeshEdgeIndex(int32_t a, int32_t b, bool refuseExisting)
{
    bool reversed = false;
    if (refuseExisting && GetMeshEdgeIndex(a, b, reversed, -1) != -1)
        return -1;
    // The appended 0 is a placeholder, yet it names the side at position 0. The existence check
    // therefore runs before the append, and SetMeshEdgeIndex is told not to repeat it. On failure
    // the placeholder is taken out again.
    int32_t last = edges_.Add(0);
    if (last < 0)
        return -1;
    int32_t result = SetMeshEdgeIndex(last, a, b, false, -1);
    if (result < 0)
        edges_.RemoveAt(last);
    return result;
}

// Points the entry at a polygon side joining a and b in either direction. Returns edge on success,
// -1 for bad arguments or when no polygon has the side, and -2 when refuseExisting finds the edge
// present. An existingCount of -1 means that all entries are searched.
int32_t FbxMesh::SetMeshEdgeIndex(int32_t edge, int32_t a, int32_t b, bool refuseExisting, int32_t existingCount)
{
    const int32_t n = controlPoints_.GetCount();
    if (a < 0 || a >= n || b < 0 || b >= n || edge < 0 || edge >= edges_.GetCount())
        return -1;
    const bool cached = adjacencyBuilt_ && a < adjacencyCounts_.GetCount() && b < adjacencyCounts_.GetCount();
    if (refuseExisting) {
        if (cached) {
            // The set stores directed pairs, so both directions are asked for.
            if (adjacencyEdges_.Contains(MeshEdgeKeySet::OrderedKey(a, b)) ||
                adjacencyEdges_.Contains(MeshEdgeKeySet::OrderedKey(b, a)))
                return -2;
        } else {
            bool reversed = false;
            if (GetMeshEdgeIndex(a, b, reversed, existingCount == -1 ? edges_.GetCount() : existingCount) != -1)
                return -2;
        }
    }
    if (cached) {
        bool inserted = false;
        for (int32_t r = adjacencyOffsets_[a]; r < adjacencyOffsets_[a] + adjacencyCounts_[a]; ++r) {
            const PolygonCorner& c = adjacencyCorners_[r];
            if (c.polygon >= polygons_.GetCount() || c.vertex >= polygons_[c.polygon].size)
                continue;
            int32_t pos = polygons_[c.polygon].start + c.vertex;
            int32_t prev = PreviousPosition(c.polygon, pos);
            int32_t next = NextPosition(c.polygon, pos);
            if (polygonVertices_[prev] == b) {
                edges_[edge] = prev;
                // The stored position starts at b, so the pair is entered as (b, a) to match what
                // GetMeshEdgeVertices reads from it.
                if (!adjacencyEdges_.Insert(MeshEdgeKeySet::OrderedKey(b, a), inserted))
                    ReleaseAdjacencyCache(); // look-ups fall back to the arrays
                return edge;
            }
            if (polygonVertices_[next] == b) {
                edges_[edge] = pos;
                if (!adjacencyEdges_.Insert(MeshEdgeKeySet::OrderedKey(a, b), inserted))
                    ReleaseAdjacencyCache();
                return edge;
            }
        }
        return -1;
    }
    // Without the cache the first matching side in polygon order is found by walking all polygons.
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        const PolygonRecord& r = polygons_[p];
        for (int32_t j = 0; j < r.size; ++j) {
            int32_t cur = polygonVertices_[r.start + j];
            int32_t next = polygonVertices_[j + 1 < r.size ? r.start + j + 1 : r.start];
            if ((cur == a && next == b) || (cur == b && next == a)) {
                edges_[edge] = r.start + j;
                return edge;
            }
        }
    }
    return -1;
}

// A side whose edge exists already gives -1, not the index of that edge.
int32_t FbxMesh::AddMeshEdgeIndexForPolygon(int32_t p, int32_t v)
{
    if (p < 0 || p >= polygons_.GetCount() || v < 0 || v >= polygons_[p].size)
        return -1;
    int32_t pos = polygons_[p].start + v;
    return AddMeshEdgeIndex(polygonVertices_[pos], polygonVertices_[NextPosition(p, pos)], true);
}

// Stores exactly the given corner, whereas SetMeshEdgeIndex may choose another polygon that shares
// the side. It returns false if any entry, the given one included, already describes this edge.
bool FbxMesh::SetMeshEdgeIndexForPolygon(int32_t edge, int32_t p, int32_t v)
{
    if (edge < 0 || edge >= edges_.GetCount() || p < 0 || p >= polygons_.GetCount() || v < 0 ||
        v >= polygons_[p].size)
        return false;
    int32_t pos = polygons_[p].start + v;
    bool reversed = false;
    if (GetMeshEdgeIndex(polygonVertices_[pos], polygonVertices_[NextPosition(p, pos)], reversed, -1) != -1)
        return false;
    edges_[edge] = pos;
    return true;
}

int32_t FbxMesh::RemoveMeshEdges(const FbxDynArray<int32_t>& sortedEdges)
{
    const int32_t m = sortedEdges.GetCount();
    if (m == 0)
        return 0;
    // Ascending without repeats, all inside the array: anything else would remove the wrong
    // entries.
    for (int32_t i = 0; i < m; ++i)
        if (sortedEdges[i] < 0 || (i > 0 && sortedEdges[i] <= sortedEdges[i - 1]))
            return -1;
    // The list is ascending, so testing its last index covers the others.
    if (sortedEdges[m - 1] >= edges_.GetCount() || !HasLayerZero())
        return -1;
    // Removal runs from the back so that the remaining indexes stay valid: taking out 3 and then 1
    // leaves entry 1 where it was. RemoveEdgeValues then uses the same list to keep by-edge layer
    // values in step.
    for (int32_t i = m - 1; i >= 0; --i)
        edges_.RemoveAt(sortedEdges[i]);
    RemoveEdgeValues(sortedEdges);
    return m;
}

// Fills two packed tables: the entries of item k lie from offsets[k] up to offsets[k + 1]. Uses
// are counted, offsets summed, and the same walk repeated to store them. On failure both tables
// are emptied, and the adjacency cache is released either way.
bool FbxMesh::BuildEdgePolygonTables(EdgeTable& edgeToPolygons, EdgeTable& polygonToEdges)
{
    auto clear = [&] {
        edgeToPolygons.entries.ArrayFree();
        edgeToPolygons.offsets.ArrayFree();
        polygonToEdges.entries.ArrayFree();
        polygonToEdges.offsets.ArrayFree();
    };
    clear();
    const int32_t polygonCount = polygons_.GetCount();
    const int32_t count = polygonVertices_.GetCount();
    const int32_t edgeCount = edges_.GetCount();
    const int32_t n = controlPoints_.GetCount();
    // Edge ends are read from the arrays, as they are while no end-vertex cache is held.
    if (!adjacencyBuilt_)
        EndGetMeshEdgeVertices();
    // Edge e lists, in polygon-vertex order, every polygon corner at its start s whose
    // neighbour on either side is its end t; of edges with the same (s, t) only the first gets
    // a list. Corners are matched to edges through a map of (s, t), so a point shared by many
    // polygons costs no walk of all its corners per edge.
    MeshEdgeKeyMap edgeOf;
    FbxDynArray<int32_t> fill, cursor;
    bool ok = polygonToEdges.entries.Resize(count) && polygonToEdges.offsets.Resize(polygonCount + 1) &&
              edgeToPolygons.offsets.Resize(edgeCount + 1) && fill.Resize(polygonCount) &&
              cursor.Resize(edgeCount + 1) && edgeOf.Reserve(edgeCount);
    // Insert keeps the value already present, which gives a repeated (s, t) to the lowest edge
    // index.
    for (int32_t k = 0; ok && k < edgeCount; ++k) {
        int32_t s = -1, t = -1;
        GetMeshEdgeVertices(k, s, t);
        bool inserted = false;
        if (s >= 0 && s < n)
            ok = edgeOf.Insert(MeshEdgeKeySet::OrderedKey(s, t), k, inserted);
    }
    // Calls f(edge, polygon) for every corner that an edge lists, in polygon-vertex order.
    auto forEachUse = [&](auto f) {
        for (int32_t p = 0; p < polygonCount; ++p) {
            const PolygonRecord& r = polygons_[p];
            for (int32_t w = 0; w < r.size; ++w) {
                const int32_t pos = r.start + w;
                const int32_t s = polygonVertices_[pos];
                if (s < 0 || s >= n)
                    continue;
                const int32_t next = polygonVertices_[NextPosition(p, pos)];
                const int32_t previous = polygonVertices_[PreviousPosition(p, pos)];
                const int32_t e = edgeOf.Find(MeshEdgeKeySet::OrderedKey(s, next));
                if (e >= 0)
                    f(e, p);
                // With two corners both neighbours are the same point; testing them once keeps the
                // polygon from being listed twice for one corner.
                const int32_t g = previous != next ? edgeOf.Find(MeshEdgeKeySet::OrderedKey(s, previous)) : -1;
                if (g >= 0)
                    f(g, p);
            }
        }
    };
    if (ok) {
        std::fill(cursor.begin(), cursor.end(), 0);
        // Counts go one place up so that the next loop can sum them. Two edges with 2 and 1 uses
        // give cursor 0, 2, 1, then offsets 0, 2, 3, while cursor becomes the write positions 0
        // and 2.
        forEachUse([&](int32_t e, int32_t) { ++cursor[e + 1]; });
        edgeToPolygons.offsets[0] = 0;
        int64_t total = 0;
        for (int32_t k = 0; k < edgeCount; ++k) {
            total += cursor[k + 1];
            // The sum is kept in 64 bits, so an overflow is seen here before an offset is used.
            ok = ok && total <= INT32_MAX;
            edgeToPolygons.offsets[k + 1] = int32_t(total);
            cursor[k] = k == 0 ? 0 : edgeToPolygons.offsets[k];
        }
        ok = ok && (total == 0 || edgeToPolygons.entries.Resize(int32_t(total)));
    }
    if (ok) {
        forEachUse([&](int32_t e, int32_t p) { edgeToPolygons.entries[cursor[e]++] = p; });
        // Each polygon's edge list starts where its vertices start; fill counts the slots used so
        // far.
        for (int32_t q = 0; q < polygonCount; ++q)
            polygonToEdges.offsets[q] = polygons_[q].start;
        polygonToEdges.offsets[polygonCount] = count;
        std::fill(fill.begin(), fill.end(), 0);
        for (int32_t k = 0; k < edgeCount; ++k) {
            for (int32_t i = edgeToPolygons.offsets[k]; i < edgeToPolygons.offsets[k + 1]; ++i) {
                const int32_t q = edgeToPolygons.entries[i];
                // A polygon has as many slots as vertices; repeated sides never overrun into
                // the next polygon's list.
                if (fill[q] < polygons_[q].size)
                    polygonToEdges.entries[polygons_[q].start + fill[q]++] = k;
            }
        }
    }
    ReleaseAdjacencyCache();
    if (!ok)
        clear();
    return ok;
}
