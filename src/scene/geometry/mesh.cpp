/*
 * Builds, copies, clears and queries a mesh's polygons, held as records that each give a start and
 * a size within one shared array of control-point indexes. BeginPolygon appends an empty record
 * and AddPolygon grows that last record, while AppendPolygonStorage extends both arrays in bulk
 * and leaves the filling to its caller. Copies are made in local arrays and swapped in once
 * complete, so a failed copy leaves the old lists whole. Code that replaces or empties the
 * polygons also releases the edge look-up caches, which hold positions in them.
 */
#include "scene/geometry/mesh.h"

FBX_OBJECT_IMPLEMENT(FbxMesh);

FbxMesh::~FbxMesh() = default;

void FbxMesh::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    // Reset works on the base's control points and layers, so the base is constructed before it
    // runs and, in Destruct, torn down after it.
    Reset();
}

void FbxMesh::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void FbxMesh::FreeCaches()
{
    ReleaseAdjacencyCache();
    EndGetMeshEdgeVertices();
}

void FbxMesh::Reset()
{
    polygons_.ArrayFree();
    polygonVertices_.ArrayFree();
    edges_.ArrayFree();
    controlPoints_.ArrayFree();
    sourcePolygons_.ArrayFree();
    sourcePolygonVertices_.ArrayFree();
    sourceControlPointCount_ = 0;
    ClearLayersOfMesh();
    FreeCaches();
    smoothness_ = 0;
    previewDivisionLevels_ = 0;
    renderDivisionLevels_ = 0;
    displaySubdivisions_ = false;
    boundaryRule_ = 0;
    preserveBorders_ = false;
    preserveHardEdges_ = false;
    propagateEdgeHardness_ = false;
}

FbxObject& FbxMesh::Copy(const FbxObject& source)
{
    // Copying from itself or from another class changes nothing; the class check is also what
    // makes the cast below valid.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxMesh&>(source);
    ParentClass::Copy(source);
    // The caches describe the old polygons.
    FreeCaches();
    FbxDynArray<PolygonRecord> polygons;
    FbxDynArray<int32_t> vertices, edges;
    // All three or none: a mesh never holds polygons that disagree with their vertices.
    if (polygons.CopyFrom(other.polygons_) && vertices.CopyFrom(other.polygonVertices_) &&
        edges.CopyFrom(other.edges_)) {
        polygons_.Swap(polygons);
        polygonVertices_.Swap(vertices);
        edges_.Swap(edges);
    }
    smoothness_ = other.smoothness_;
    previewDivisionLevels_ = other.previewDivisionLevels_;
    renderDivisionLevels_ = other.renderDivisionLevels_;
    displaySubdivisions_ = other.displaySubdivisions_;
    boundaryRule_ = other.boundaryRule_;
    preserveBorders_ = other.preserveBorders_;
    preserveHardEdges_ = other.preserveHardEdges_;
    propagateEdgeHardness_ = other.propagateEdgeHardness_;
    return *this;
}

bool FbxMesh::ShrinkStorage()
{
    // Resizing to the current count drops no entry, so stored positions keep their meaning.
    polygons_.Resize(polygons_.GetCount());
    polygonVertices_.Resize(polygonVertices_.GetCount());
    edges_.Resize(edges_.GetCount());
    adjacencyCounts_.Resize(adjacencyCounts_.GetCount());
    polygonVertexEdges_.Resize(polygonVertexEdges_.GetCount());
    endVertices_.Resize(endVertices_.GetCount());
    return ParentClass::ShrinkStorage();
}

// --- Polygon building --------------------------------------------------------------------------

bool FbxMesh::BeginPolygon(int32_t material, int32_t texture, int32_t group, bool withTexture)
{
    // The new polygon starts where the vertex array now ends: after a triangle and a quad, start
    // is 7 and size 0.
    if (polygons_.Add(PolygonRecord{polygonVertices_.GetCount(), 0, group}) < 0)
        return false;
    RecordPolygonIndices(material, withTexture ? &texture : nullptr, 14, 14);
    return true;
}

bool FbxMesh::BeginPolygonExt(int32_t material, const int32_t* textures)
{
    if (polygons_.Add(PolygonRecord{polygonVertices_.GetCount(), 0, -1}) < 0)
        return false;
    // The callee reads textures[0] as channel 14, so the caller's array, indexed by channel, is
    // passed from entry 14 on and must reach entry 30.
    RecordPolygonIndices(material, textures ? textures + 14 : nullptr, 14, textures ? 30 : 14);
    return true;
}

bool FbxMesh::AddPolygon(int32_t controlPointIndex, int32_t uvIndex)
{
    // A vertex belongs to the last begun polygon; without one it has nowhere to go.
    if (polygons_.IsEmpty())
        return false;
    if (polygonVertices_.Add(controlPointIndex) < 0)
        return false;
    // The size grows only after the vertex is stored, so the record never covers an entry that was
    // not added.
    ++polygons_[polygons_.GetCount() - 1].size;
    if (uvIndex != -1)
        RecordVertexUVIndex(uvIndex);
    return true;
}

bool FbxMesh::SetSourcePolygonLayout(const FbxMesh& source)
{
    FbxDynArray<PolygonRecord> polygons;
    FbxDynArray<int32_t> vertices;
    // Both copies must succeed before either is swapped in; on failure the earlier layout and its
    // point count stay.
    if (!polygons.CopyFrom(source.polygons_) || !vertices.CopyFrom(source.polygonVertices_))
        return false;
    sourcePolygons_.Swap(polygons);
    sourcePolygonVertices_.Swap(vertices);
    sourceControlPointCount_ = source.GetControlPointsCount();
    return true;
}

void FbxMesh::ClearPolygons()
{
    polygons_.ArrayFree();
    polygonVertices_.ArrayFree();
    FreeCaches();
}

bool FbxMesh::AppendPolygonStorage(int32_t polygonCount, int32_t vertexCount, PolygonRecord*& records,
                                   int32_t*& vertices)
{
    records = nullptr;
    vertices = nullptr;
    // Subtracting from INT32_MAX tests the new totals without computing a sum that could overflow.
    if (polygonCount < 1 || vertexCount < 0 || vertexCount > INT32_MAX - polygonVertices_.GetCount() ||
        polygonCount > INT32_MAX - polygons_.GetCount())
        return false;
    // BeginPolygon makes layer 0 in any case; values per polygon need it one by one.
    if (LayerZeroTakesPolygonValues())
        return false;
    PolygonRecord* newRecords = polygons_.AppendUnfilled(polygonCount);
    if (!newRecords)
        return false;
    int32_t* newVertices = vertexCount > 0 ? polygonVertices_.AppendUnfilled(vertexCount) : nullptr;
    // The records were already appended, so they are taken off again to keep the two arrays in
    // step. With a vertexCount of 0 the call succeeds and vertices stays null.
    if (vertexCount > 0 && !newVertices) {
        (void)polygons_.Resize(polygons_.GetCount() - polygonCount);
        return false;
    }
    records = newRecords;
    vertices = newVertices;
    return true;
}

// --- Queries -----------------------------------------------------------------------------------

int32_t FbxMesh::GetPolygonSize(int32_t p) const
{
    return p < 0 || p >= polygons_.GetCount() ? -1 : polygons_[p].size;
}

int32_t FbxMesh::GetPolygonGroup(int32_t p) const
{
    return p < 0 || p >= polygons_.GetCount() ? -1 : polygons_[p].group;
}

int32_t FbxMesh::GetPolygonVertex(int32_t p, int32_t v) const
{
    if (p < 0 || p >= polygons_.GetCount() || v < 0 || v >= polygons_[p].size)
        return -1;
    // The sum is taken in 64 bits because start plus v may exceed the 32-bit range; the next line
    // then checks it against the vertex array.
    int64_t pos = int64_t(polygons_[p].start) + v;
    return pos < polygonVertices_.GetCount() ? polygonVertices_[int32_t(pos)] : -1;
}

int32_t FbxMesh::GetPolygonVertexIndex(int32_t p) const
{
    return p < 0 || p >= polygons_.GetCount() ? -1 : polygons_[p].start;
}

// Wraps within the polygon: with start 4 and size 3, positions run 4, 5, 6, then 4 again. Neither
// p nor pos is checked, so the caller must pass a valid pair.
int32_t FbxMesh::NextPosition(int32_t p, int32_t pos) const
{
    const PolygonRecord& r = polygons_[p];
    return pos + 1 < r.start + r.size ? pos + 1 : r.start;
}

int32_t FbxMesh::PreviousPosition(int32_t p, int32_t pos) const
{
    const PolygonRecord& r = polygons_[p];
    return pos > r.start ? pos - 1 : r.start + r.size - 1;
}

int32_t FbxMesh::ControlPointAt(int32_t pos) const
{
    if (pos < 0 || pos >= polygonVertices_.GetCount())
        return -1;
    // Stored indexes are unchecked, so one that names no control point gives -1 here, just like a
    // bad position.
    int32_t k = polygonVertices_[pos];
    return k >= 0 && k < controlPoints_.GetCount() ? k : -1;
}
