#pragma once
// FbxMesh: the polygon mesh. Control points come from the geometry base; the mesh adds the
// polygon records, the control-point index of every polygon corner (polygon vertices), the edge
// array, the subdivision display settings and two look-up caches for edge queries.
//
// Polygon i owns the polygon-vertex entries start_i .. start_i + size_i - 1; polygons follow one
// another without gaps and are closed (the vertex after the last is the first). Entries are
// stored as given: every operation that indexes by them checks them against the control-point
// count first, so indexes read from files never reach outside an array.
//
// An edge entry is the polygon-vertex position where the edge starts; the edge runs to the next
// vertex of the same polygon. The caches (end vertices, adjacency) do not follow later changes:
// callers bracket their look-ups with the Begin/End (or Build/Release) operations.

#include "foundation/dyn_array.h"
#include "foundation/vector.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/mesh_edge_keys.h"

#include <cstdint>

struct FbxDouble4;

class FbxLayerDataArray;
class LayerElementUV;

class FbxMesh : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxMesh, FbxGeometry)
public:
    struct PolygonRecord {
        int32_t start; // first polygon-vertex position
        int32_t size;  // number of vertices
        int32_t group; // as given to BeginPolygon; -1 when none
    };
    struct PolygonCorner {
        int32_t polygon;
        int32_t vertex; // within the polygon
    };
    // A table of lists: list i is entries[offsets[i] .. offsets[i + 1] - 1].
    struct EdgeTable {
        FbxDynArray<int32_t> entries;
        FbxDynArray<int32_t> offsets;
    };
    // Receives each distinct edge found by CollectUniqueEdges: (array, polygon-vertex position,
    // counter). False stops the walk (failed growth).
    using EdgeCallback = bool (*)(FbxDynArray<int32_t>& array, int32_t position, int32_t& counter);
    static bool AppendEdgeCallback(FbxDynArray<int32_t>& array, int32_t position, int32_t& counter);
    static bool NumberEdgeCallback(FbxDynArray<int32_t>& array, int32_t position, int32_t& counter);

    ~FbxMesh() override;
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    bool ShrinkStorage() override;
    int32_t GetAttributeType() const override { return FbxAttributeMesh; }

    // Frees polygons, polygon vertices, edges, control points and layers, releases the caches
    // and zeroes the subdivision settings.
    void Reset();

    // --- Polygon building ---------------------------------------------------------------------
    // Starts a polygon (the last record until the next BeginPolygon). Pass -1 for no material,
    // texture or group. False when the record cannot be added.
    bool BeginPolygon(int32_t material = -1, int32_t texture = -1, int32_t group = -1, bool withTexture = true);
    // The same with one texture index per texture channel (entries 14 to 30 are used).
    bool BeginPolygonExt(int32_t material, const int32_t* textures);
    // Adds a vertex to the last polygon; uvIndex -1 for none. Without a begun polygon nothing
    // happens (false).
    bool AddPolygon(int32_t controlPointIndex, int32_t uvIndex = -1);
    void EndPolygon() {}
    // Bulk building for readers that hold a whole polygon list: appends polygonCount polygons
    // over vertexCount more polygon vertices, as BeginPolygon(-1, -1, -1) and AddPolygon would,
    // and hands out their storage, which the caller fills completely: every record
    // ({start, size, -1}, starts running on from GetPolygonVertexCount() before the call) and
    // every vertex. False, and nothing appended, when a layer-0 material or texture element
    // would take a value per polygon (build those one by one) or when the storage cannot grow.
    // Empties the polygon records and polygon vertices and frees their storage; layers, edges
    // and control points stay as they are.
    void ClearPolygons();
    bool AppendPolygonStorage(int32_t polygonCount, int32_t vertexCount, PolygonRecord*& records,
                              int32_t*& vertices);

    // The polygon layout of the mesh a triangulation made this one from: copies of its polygon
    // records and polygon vertices and its control-point count, kept until Reset.
    bool SetSourcePolygonLayout(const FbxMesh& source);
    int32_t GetSourcePolygonCount() const { return sourcePolygons_.GetCount(); }
    int32_t GetSourcePolygonVertexCount() const { return sourcePolygonVertices_.GetCount(); }
    int32_t GetSourceControlPointCount() const { return sourceControlPointCount_; }

    // --- Queries --------------------------------------------------------------------------------
    int32_t GetPolygonCount() const { return polygons_.GetCount(); }
    int32_t GetPolygonSize(int32_t p) const;
    int32_t GetPolygonGroup(int32_t p) const;
    int32_t GetPolygonVertex(int32_t p, int32_t v) const;
    int32_t GetPolygonVertexIndex(int32_t p) const;
    int32_t* GetPolygonVertices() { return polygonVertices_.GetData(); }
    const int32_t* GetPolygonVertices() const { return polygonVertices_.GetData(); }
    int32_t GetPolygonVertexCount() const { return polygonVertices_.GetCount(); }
    const PolygonRecord* GetPolygons() const { return polygons_.GetData(); }

    // The position in element's arrays (direct or index array by its reference mode) that holds
    // the value of vertex v of polygon p. Direct indexes are not checked against the direct
    // array: callers do.
    bool ResolveElementIndex(const LayerElement* element, int32_t p, int32_t v, int32_t& index) const;

    // --- Per-polygon-vertex values ---------------------------------------------------------------
    // Normal of a polygon vertex from the first normal element.
    bool GetPolygonVertexNormal(int32_t p, int32_t v, FbxVec4& out) const;
    // One normal per polygon vertex; false (out empty) at the first that cannot be resolved.
    bool GetPolygonVertexNormals(FbxDynArray<FbxVec4>& out) const;
    // UV of a polygon vertex from the UV set of that name; unmapped tells an index of -1.
    bool GetPolygonVertexUV(int32_t p, int32_t v, const char* uvSetName, FbxVec2& out, bool& unmapped) const;
    // One UV per polygon vertex ((0, 0) for unmapped ones, listed in unmapped when given).
    bool GetPolygonVertexUVs(const char* uvSetName, FbxDynArray<FbxVec2>& out, FbxDynArray<int32_t>* unmapped = nullptr) const;

    // --- Layer-element set-up (layer 0, made when missing) -----------------------------------------
    // Mode 1 by control point, 3 by polygon, anything else all same; index-to-direct, zeros.
    void InitMaterialIndices(int32_t mode);
    void InitTextureIndices(int32_t mode, int32_t channel);
    void InitElementIndices(LayerElement* element, int32_t mode);
    void InitTextureUV(int32_t count, int32_t channel = LayerKind::Diffuse);
    // Mode 1: by control point, direct; 2: by polygon vertex, index-to-direct; 5: all same.
    void InitTextureUVIndices(int32_t mode, int32_t channel = LayerKind::Diffuse);
    void AddTextureUV(const FbxVec2& uv, int32_t channel = LayerKind::Diffuse);
    void SetTextureUVIndex(int32_t p, int32_t v, int32_t uvIndex, int32_t channel = LayerKind::Diffuse);
    int32_t GetTextureUVIndex(int32_t p, int32_t v, int32_t channel = LayerKind::Diffuse) const;
    int32_t GetTextureUVCount(int32_t channel = LayerKind::Diffuse) const;
    int32_t GetUVLayerCount() const;
    FbxDynArray<int32_t> GetUVChannelsOfLayer(int32_t layerIndex) const;
    bool GetTextureUV(FbxLayerDataArray** out, int32_t channel = LayerKind::Diffuse) const;
    bool GetMaterialIndices(FbxLayerDataArray** out) const;
    bool GetTextureIndices(FbxLayerDataArray** out, int32_t channel) const;
    int32_t GetSmoothingIndexCount() const;

    // Creases and holes: the first layer holding the kind, direct values only.
    double GetEdgeCrease(int32_t edge) const;
    bool SetEdgeCrease(int32_t edge, double value);
    bool GetEdgeCreaseArray(FbxLayerDataArray** out) const;
    bool SetEdgeCreaseArray(const double* values);
    double GetVertexCrease(int32_t controlPoint) const;
    bool SetVertexCrease(int32_t controlPoint, double value);
    bool GetVertexCreaseArray(FbxLayerDataArray** out) const;
    bool SetVertexCreaseArray(const double* values);
    bool GetPolygonHole(int32_t p) const;
    bool SetPolygonHole(int32_t p, bool hole);
    bool GetPolygonHoleArray(FbxLayerDataArray** out) const;
    bool SetPolygonHoleArray(const bool* values);

    // --- Polygon removal ---------------------------------------------------------------------------
    // Removes polygon p with its edges (kept when another polygon has the side) and its values in
    // every layer element; p, or -1 for a bad index. The caches are not updated.
    int32_t RemovePolygon(int32_t p);
    // Polygons with fewer than three vertices, a repeated point, or -1 before the last vertex.
    bool FindBadPolygons(FbxDynArray<int32_t>& list, bool stopAtFirstRepeat) const;
    bool HasBadPolygons() const;
    // Polygons with fewer than three corners, a corner that names no control point (any index
    // outside 0 .. count - 1, in any position) or a control point twice.
    int32_t GetBadPolygonCount() const;
    int32_t RemoveBadPolygons();
    bool IsTriangleMesh() const;

    // --- Normal generation -----------------------------------------------------------------------
    struct NormalAccumulator {
        FbxVec4 sum;
        int32_t count;
    };
    // Layer 0's normals: by control point (averaged corners), or one per polygon vertex, hard
    // unless a smoothing element makes the corner smooth. False without layer 0; true without
    // change when normals exist and overwrite is off.
    bool GenerateNormals(bool overwrite = false, bool byControlPoint = false, bool clockwise = false);
    void GenerateNormalsByControlPoint(bool clockwise = false);
    bool AccumulateCornerNormals(FbxDynArray<NormalAccumulator>& out, bool clockwise) const;
    bool ComputeCornerNormals(FbxDynArray<NormalAccumulator>& out, bool clockwise) const;
    bool AreNormalsCounterClockwise() const;
    // For the shapes of this mesh: the normals GenerateNormals(true, byControlPoint, clockwise)
    // would make were the control points the given ones (as many as the mesh has), bit for bit,
    // with the mesh left as it is and no copy of it. By control point into out, one per control
    // point (false when out is null).
    [[nodiscard]] bool ControlPointNormalsFor(const FbxVec4* points, bool clockwise, FbxDouble4* out) const;
    // Per polygon vertex, without smoothing, for the listed positions only: out[i] for
    // positions[i] (a position in no polygon gets (0, 0, 0, 1)). False without memory.
    [[nodiscard]] bool CornerNormalsFor(const FbxVec4* points, const int32_t* positions, int32_t count, bool clockwise,
                                        FbxVec4* out) const;
    // Gives this mesh's normals the smoothing pattern of the reference (same topology).
    bool SmoothNormalsLike(const FbxMesh* reference);

    // --- Tangent and binormal generation -----------------------------------------------------------
    // Tangent and binormal elements named after the UV element in layer layerIndex (0 .. layer
    // count; the count makes a new layer), one value per polygon vertex, from the corners'
    // positions, layer 0's normals and the UVs; corners sharing a control point, a normal and a
    // UV index are averaged. False without UV element, layer 0 or normals, for a bad layer
    // index, or when memory runs out; true without change when that layer has tangents and
    // overwrite is off.
    bool GenerateTangentsForUVElement(LayerElementUV* uvElement, int32_t layerIndex, bool overwrite = false,
                                      bool ignoreHandedness = false);
    // For the first UV element (layers in order, channels 14 to 30) of that name.
    bool GenerateTangentsData(const char* uvSetName, bool overwrite = false, bool ignoreHandedness = false);
    // For the channel-14 UV element of the layer.
    bool GenerateTangentsDataForLayer(int32_t layerIndex, bool overwrite = false, bool ignoreHandedness = false);
    // For every UV element of every layer; the last result (false without layers).
    bool GenerateTangentsDataForAllUVSets(bool overwrite = false, bool ignoreHandedness = false);

    // --- Subdivision settings ---------------------------------------------------------------------
    int32_t GetSmoothness() const { return smoothness_; }
    void SetSmoothness(int32_t v) { smoothness_ = v; }
    int32_t GetPreviewDivisionLevels() const { return previewDivisionLevels_; }
    void SetPreviewDivisionLevels(int32_t v) { previewDivisionLevels_ = v < 0 ? 0 : v; }
    int32_t GetRenderDivisionLevels() const { return renderDivisionLevels_; }
    void SetRenderDivisionLevels(int32_t v) { renderDivisionLevels_ = v < 0 ? 0 : v; }
    bool GetDisplaySubdivisions() const { return displaySubdivisions_; }
    void SetDisplaySubdivisions(bool v) { displaySubdivisions_ = v; }
    int32_t GetBoundaryRule() const { return boundaryRule_; }
    void SetBoundaryRule(int32_t v) { boundaryRule_ = v; }
    bool GetPreserveBorders() const { return preserveBorders_; }
    void SetPreserveBorders(bool v) { preserveBorders_ = v; }
    bool GetPreserveHardEdges() const { return preserveHardEdges_; }
    void SetPreserveHardEdges(bool v) { preserveHardEdges_ = v; }
    bool GetPropagateEdgeHardness() const { return propagateEdgeHardness_; }
    void SetPropagateEdgeHardness(bool v) { propagateEdgeHardness_ = v; }

    // --- Edges ----------------------------------------------------------------------------------
    // Rebuilds the edge array: one entry per distinct edge, at its first polygon vertex. False
    // (array empty) when memory runs out.
    bool BuildMeshEdgeArray();
    // Reports every distinct edge once, in polygon then vertex order, through callback.
    bool CollectUniqueEdges(FbxDynArray<int32_t>& out, int32_t& counter, EdgeCallback callback) const;
    int32_t GetMeshEdgeCount() const { return edges_.GetCount(); }
    // Resizes the edge array (new entries 0). False for a negative n or failed growth.
    bool SetMeshEdgeCount(int32_t n);
    int32_t* GetMeshEdges() { return edges_.GetData(); }
    // Edge joining control points a and b (reversed: stored from b to a); existingCount -1
    // searches every entry, otherwise only the first existingCount. -1 when none.
    int32_t GetMeshEdgeIndex(int32_t a, int32_t b, bool& reversed, int32_t existingCount = -1) const;
    // Polygon whose vertex range holds the edge's start; -1.
    int32_t GetEdgePolygon(int32_t edge) const;
    void BeginGetMeshEdgeVertices();
    void EndGetMeshEdgeVertices();
    // Start and end control points of an edge; both -1 for a bad edge.
    void GetMeshEdgeVertices(int32_t edge, int32_t& start, int32_t& end) const;
    bool BuildAdjacencyCache();
    void ReleaseAdjacencyCache();
    bool IsAdjacencyCacheBuilt() const { return adjacencyBuilt_; }
    void BeginGetMeshEdgeIndexForPolygon();
    void EndGetMeshEdgeIndexForPolygon();
    // Edge along polygon p from vertex v to the next; -1.
    int32_t GetMeshEdgeIndexForPolygon(int32_t p, int32_t v) const;
    // New edge between a and b: its index, or -1 (bad points, existing edge when refused, or no
    // polygon side joins them).
    int32_t AddMeshEdgeIndex(int32_t a, int32_t b, bool refuseExisting);
    // Points entry edge at a polygon side joining a and b: the edge, -1 (bad index or no side)
    // or -2 (refused: the edge exists).
    int32_t SetMeshEdgeIndex(int32_t edge, int32_t a, int32_t b, bool refuseExisting, int32_t existingCount = -1);
    int32_t AddMeshEdgeIndexForPolygon(int32_t p, int32_t v);
    bool SetMeshEdgeIndexForPolygon(int32_t edge, int32_t p, int32_t v);
    // Removes the listed entries (ascending, no repeats) and their values in layer 0's by-edge
    // elements. The number removed, or -1.
    int32_t RemoveMeshEdges(const FbxDynArray<int32_t>& sortedEdges);
    // For every edge the polygons along it; for every polygon its edges. False when memory runs
    // out (both tables empty).
    bool BuildEdgePolygonTables(EdgeTable& edgeToPolygons, EdgeTable& polygonToEdges);

    // --- Point splitting and merging -------------------------------------------------------------
    // Gives every polygon vertex its own control point: the first use of a point keeps it, every
    // later use gets a new point (numbered on from the old count) at the same position. Layer
    // 0's normals (unless by polygon) and the UVs of uvChannel end up by control point, one
    // value per point; other by-control-point values are copied to the new points, and the
    // edge array and by-edge values grow so that every polygon side is its own edge. False
    // without layer 0 or control points, or (nothing changed) when a polygon vertex names no
    // control point or memory runs out.
    bool SplitPoints(int32_t uvChannel = LayerKind::Diffuse);
    // One entry per control point: the lowest-numbered point of its cluster of points closer
    // than 1e-4 to one another (itself when none). True when any two points are that close.
    bool BuildMergeList(FbxDynArray<int32_t>& list) const;
    // Removes every point whose entry names another point; the polygon vertices of a removed
    // point go over to its target, so every polygon keeps its size. Layer 0's normals become
    // one per polygon vertex keeping every corner's normal; other by-control-point values keep
    // the target's; edges that come to join the same two points are merged. A list whose count
    // is not the point count, with an entry outside the points, or whose entries loop without
    // reaching a point that maps to itself, changes nothing.
    void MergePoints(const FbxDynArray<int32_t>& mergeList);

protected:
    FbxMesh(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    // Position after / before pos within polygon p (wrapping).
    int32_t NextPosition(int32_t p, int32_t pos) const;
    int32_t PreviousPosition(int32_t p, int32_t pos) const;
    // Polygon whose range holds the polygon-vertex position; -1.
    int32_t PolygonOfPosition(int32_t pos) const;
    // Control point at a polygon-vertex position when it is a valid control point, else -1.
    int32_t ControlPointAt(int32_t pos) const;
    // End point of the edge starting at pos: the control point at the next position of its
    // polygon (-1 for a bad position).
    int32_t EdgeEndAt(int32_t pos) const;
    void FreeCaches();
    Layer* LayerZero();
    LayerElementUV* LayerZeroUV(int32_t channel);
    LayerElementUV* IndexedUVOfLayerZero(int32_t channel) const;
    FbxLayerDataArray* DirectValuesOf(int32_t kind, int32_t mapping) const;
    // Removes one value of a polygon (byEdge false) or of an edge from an element.
    void RemoveElementValue(LayerElement* e, int32_t index, bool byEdge);
    void RemovePolygonValues(Layer* layer, int32_t p, int32_t d, int32_t z, const FbxDynArray<int32_t>& removedEdges);
    bool CornerCross(int32_t p, int32_t pos, bool clockwise, FbxVec4& out) const;
    // The same with the control points given (as many as the mesh's).
    bool CornerCrossWith(const FbxVec4* points, int32_t p, int32_t pos, bool clockwise, FbxVec4& out) const;
    void SmoothCorners(FbxDynArray<NormalAccumulator>& corners, bool clockwise);
    // Layer upkeep of the polygon operations.
    bool HasLayerZero() const;
    void ClearLayersOfMesh();
    // Material index of the new last polygon, and texture indexes of channels firstChannel to
    // lastChannel (textures[0] for firstChannel; null for none).
    // Whether BeginPolygon would record a value in a layer-0 element (creating layer 0 if none).
    bool LayerZeroTakesPolygonValues();
    void RecordPolygonIndices(int32_t material, const int32_t* textures, int32_t firstChannel, int32_t lastChannel);
    void RecordVertexUVIndex(int32_t uvIndex);
    // Removes the values of the removed edges from layer 0's by-edge elements.
    void RemoveEdgeValues(const FbxDynArray<int32_t>& sortedEdges);

    FbxDynArray<PolygonRecord> polygons_;
    FbxDynArray<int32_t> polygonVertices_;
    FbxDynArray<int32_t> edges_;
    FbxDynArray<PolygonRecord> sourcePolygons_;
    FbxDynArray<int32_t> sourcePolygonVertices_;
    int32_t sourceControlPointCount_ = 0;
    int32_t smoothness_ = 0;
    int32_t previewDivisionLevels_ = 0;
    int32_t renderDivisionLevels_ = 0;
    bool displaySubdivisions_ = false;
    int32_t boundaryRule_ = 0;
    bool preserveBorders_ = false;
    bool preserveHardEdges_ = false;
    bool propagateEdgeHardness_ = false;

    // Adjacency cache: corners grouped by control point, and the set of (start, end) control-
    // point pairs of the edge array (an open-addressing table of 64-bit keys).
    FbxDynArray<int32_t> adjacencyCounts_;
    FbxDynArray<int32_t> adjacencyOffsets_;
    FbxDynArray<PolygonCorner> adjacencyCorners_;
    MeshEdgeKeySet adjacencyEdges_;
    bool adjacencyBuilt_ = false;
    FbxDynArray<int32_t> polygonVertexEdges_;
    FbxDynArray<int32_t> endVertices_;
    bool endVerticesBuilt_ = false;
};

template <>
struct FbxIsRelocatable<FbxDynArray<int32_t>> : std::true_type {};

// One list per control point of the polygon-vertex positions that use it, ascending.
class ControlPointPolygonVertexLists {
public:
    ControlPointPolygonVertexLists() = default;
    ControlPointPolygonVertexLists(const ControlPointPolygonVertexLists&) = delete;
    ControlPointPolygonVertexLists& operator=(const ControlPointPolygonVertexLists&) = delete;
    ~ControlPointPolygonVertexLists();

    // Appends one list per control point of the mesh and fills them.
    void Fill(const FbxMesh* mesh);
    // Appends n empty lists; false when n <= 0 (nothing changes) or memory runs out (all freed).
    bool Allocate(int32_t n);
    int32_t GetCount() const { return lists_.GetCount(); }
    const FbxDynArray<int32_t>* GetAt(int32_t i) const;
    void Free();

private:
    FbxDynArray<FbxDynArray<int32_t>> lists_;
};

// The tangent frame of each corner of a triangle (positions P, corner normals N, UVs): tangents
// along increasing U orthogonal to each normal, W the handedness (+1 or -1); binormals N x T,
// negated for a mirrored mapping.
void ComputeTriangleTangentFrame(FbxVec4 tangents[3], FbxVec4 binormals[3], const FbxVec4 positions[3],
                                 const FbxVec4 normals[3], const FbxVec2 uvs[3]);
