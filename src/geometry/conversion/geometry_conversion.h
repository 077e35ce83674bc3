#pragma once
// GeometryConversion: the tool object through which the library converts geometry
// (triangulation, tessellation, NURBS conversions, splitting, re-centring, merging, smoothing
// conversions, weighted mappings and deformer transfer). It holds only the manager on which the
// objects it makes are created, so operations are independent of each other and of their order.
// Callers create one for a task and destroy it right after.
//
// The operations are spread over source files by family; each family declares its methods in its
// own block below.

#include "foundation/dyn_array.h"
#include "foundation/vector.h"
#include "manager/status.h"

#include <cstdint>

class FbxCluster;
class FbxGeometry;
class FbxGeometryBase;
class FbxMesh;
class FbxNode;
class FbxNodeAttribute;
class FbxNurbs;
class FbxNurbsCurve;
class FbxNurbsSurface;
class FbxObject;
class FbxPatch;
class FbxScene;
class FbxSdkManager;
class FbxShape;
class FbxWeightedMapping;
class LayerElement;
class PatchEvaluator;

class GeometryConversion {
public:
    explicit GeometryConversion(FbxSdkManager* manager) : manager_(manager) {}
    GeometryConversion(const GeometryConversion&) = delete;
    GeometryConversion& operator=(const GeometryConversion&) = delete;

    void Destroy() {}
    FbxSdkManager* GetManager() const { return manager_; }
    // Why the last U/V copy or NURBS <-> NURBS-surface conversion (conversion_nurbs.cpp) gave
    // null or false; each of them clears it first. Other operations leave it alone.
    const FbxReturnStatus& GetStatus() const { return status_; }

    // --- triangulation entry, blend-shape carry-over, bad-mesh sweep (geometry_conversion.cpp)
    // The triangle form of a mesh, a NURBS, a patch or a NURBS surface (the last three
    // tessellated): the attribute itself when there is nothing to do, null when it cannot be
    // converted. With replace the result takes the attribute's place on its nodes and the
    // attribute is destroyed; otherwise the result is added beside it as the nodes' default.
    FbxNodeAttribute* Triangulate(FbxNodeAttribute* attribute, bool replace, bool byIndex = false);
    // Every node attribute of the scene; true when each gave a result.
    bool TriangulateScene(FbxScene* scene, bool replace, bool byIndex = false);
    void CopyBlendShapeAnimation(FbxScene* scene, FbxGeometry* oldGeometry, FbxGeometry* newGeometry);
    void RemoveBlendShapes(FbxGeometry* geometry, bool disposeCurves);
    // Nodes whose mesh has bad polygons, depth first; meshes with a polygon of fewer than three
    // corners (or none) are destroyed on the way.
    void CollectBadMeshNodes(FbxScene* scene, FbxDynArray<FbxNode*>& nodes);
    // Puts result on every node that holds old, in connection order, as the default attribute.
    // With replace old leaves those nodes; the nodes' other attributes stay either way.
    void ReplaceAttributeOnNodes(FbxNodeAttribute* old, FbxNodeAttribute* result, bool replace);

    // --- mesh triangulation and layer-element transfer (conversion_triangulate.cpp)
    // New triangle meshes from a polygon mesh (the source is left as it was): polygons of four
    // or more corners cut by the polygon triangulator on their plane, or by the fixed strip
    // pattern alone; every per-polygon and per-corner layer value goes with its triangles.
    FbxMesh* TriangulateMesh(FbxMesh* source);
    FbxMesh* TriangulateMeshByIndex(FbxMesh* source);
    // The strip of n - 2 triangles over corners 0 .. n - 1 (3 * (n - 2) entries into out).
    static void TriangleStripPattern(int32_t* out, int32_t n);

private:
    // A new mesh copied from the source with edge smoothing turned into groups; switched names
    // the source's material element made indexed for the call (null when none was), groups
    // holds per layer the converted groups (owned by the new mesh, in no layer) or null.
    FbxMesh* StartTriangleMesh(FbxMesh* source, LayerElement*& switched, FbxDynArray<LayerElement*>& groups);

public:

    // --- NURBS and patch tessellation (conversion_tessellate.cpp)
    // A triangle mesh sampled from the surface (null only for a null source): per-point
    // normals, a 0..1 UV grid, the source's layers and pivot, its skin spread over the samples
    // and its blend-shape targets re-sampled. A surface that can't be sampled (too few points,
    // short knot vectors, a hostile step) gives a mesh without polygons.
    FbxMesh* TessellateNurbs(FbxNurbs* nurbs);
    FbxMesh* TessellatePatch(FbxPatch* patch);
    // Two triangles and four UVs per grid cell, wrap cells for closed directions.
    void BuildGridTriangles(FbxMesh* mesh, PatchEvaluator* evaluator, int32_t nu, int32_t nv, bool flipped);
    void TessellateBlendShapes(FbxGeometry* source, FbxMesh* mesh, PatchEvaluator* evaluator, int32_t uCount,
                               int32_t vCount);
    // An empty mesh with the surface's layers and pivot.
    FbxMesh* CreateMeshLike(FbxGeometry* surface);
    // Adds beside the node's NURBS or patch a mesh tessellated stepFactor times finer, tied to
    // it by a weighted map, with the deformers carried over.
    bool AddTessellatedMesh(FbxNode* node, int32_t stepFactor);

    // --- NURBS U/V swap and surface conversions (conversion_nurbs.cpp)
    // Copies (the caller disposes of them with DisposeGeometryCopy) with U and V exchanged
    // (orders, counts, steps, forms, knots, multiplicities, transposed points and blend-shape
    // targets) and/or the first skin's cluster indices remapped to the transposed grid.
    // Null for a null source. The exchange and the NURBS <-> surface conversions below size
    // knots by the orders: a direction whose order is larger than its control-point count is
    // refused (null or false, the status says so) before anything is made.
    FbxNurbs* CopyNurbsSwapUV(FbxNurbs* nurbs, bool swapUV, bool swapClusterIndices);
    FbxNurbsSurface* CopyNurbsSurfaceSwapUV(FbxNurbsSurface* surface, bool swapUV, bool swapClusterIndices);
    // Disposes of a geometry made by this converter together with the deformers, clusters,
    // channels and target shapes cloned for it.
    void DisposeGeometryCopy(FbxGeometry* geometry);
    FbxNurbsSurface* ConvertNurbsToNurbsSurface(FbxNurbs* nurbs);
    FbxNurbs* ConvertNurbsSurfaceToNurbs(FbxNurbsSurface* surface);
    // Null unless both patch types are Bezier, BSpline or Linear with at least order points.
    FbxNurbs* ConvertPatchToNurbs(FbxPatch* patch);
    FbxNurbsSurface* ConvertPatchToNurbsSurface(FbxPatch* patch);
    bool CopyNurbsIntoSurface(FbxNurbsSurface* target, FbxNurbs* source);
    bool CopySurfaceIntoNurbs(FbxNurbs* target, FbxNurbsSurface* source);
    // Node level: the node's geometry of that kind converted and put in its place on every
    // node holding it; false when the node has none or the conversion fails.
    bool ConvertNodePatchToNurbs(FbxNode* node);
    bool ConvertNodePatchToNurbsSurface(FbxNode* node);
    bool ConvertNodeNurbsToNurbsSurface(FbxNode* node);
    bool ConvertNodeNurbsSurfaceToNurbs(FbxNode* node);
    bool ReplaceNodeGeometry(FbxNode* node, FbxGeometry* geometry);
    void ReplaceNodeAttribute(FbxNode* node, FbxNodeAttribute* attribute);
    // Exchanges the first two coordinates of a 2-D curve's control points.
    static void SwapCurveUV(FbxNurbsCurve* curve);
    // Point j * v + i moves to i * u + j; a shape without u x v points is left alone.
    static void TransposeShapePoints(FbxShape* shape, int32_t u, int32_t v);
    // W of every target-shape point and normal that is not above 0 becomes 1.
    static void RepairShapeWeights(FbxGeometry* geometry);

    // --- split per material (conversion_split_material.cpp)
    // One mesh per used material of the mesh's first node, added to every node holding the
    // source (named <node>_Material<k>); with replace the source leaves them and is destroyed.
    // False only when the mesh has no node, or several layers hold a material element.
    bool SplitMeshPerMaterial(FbxMesh* mesh, bool replace);
    bool SplitMeshesPerMaterial(FbxScene* scene, bool replace);

    // --- re-centre (conversion_recenter.cpp)
    // Puts the root's children under a new node that moves the scene's box centre to the
    // origin, when the centre lies at least threshold away from it.
    bool RecenterScene(FbxScene* scene, double threshold);

    // --- merge meshes (conversion_merge.cpp)
    // One new node (in container) holding one mesh made of the nodes' meshes in world space;
    // null for an empty list or a node without a mesh. The sources stay as they were.
    FbxNode* MergeMeshes(const FbxDynArray<FbxNode*>& nodes, const char* name, FbxObject* container);

    // --- smoothing conversions (conversion_smoothing.cpp)

    // The n-th layer holding a smoothing element: its edge flags ("ByEdge", direct; non-zero is
    // soft) become one group mask per polygon ("ByPolygon"). Polygons joined by soft edges share
    // a group bit; groups met across hard edges are avoided. False, the element unchanged, for
    // another mapping or reference, or when 32 groups are not enough.
    bool EdgeSmoothingToGroups(FbxMesh* mesh, int32_t smoothingLayerIndex);
    // The reverse: an edge is soft when the masks of all its polygons share a bit (or it has
    // none). False, the element unchanged, unless it is "ByPolygon" and direct.
    bool GroupsToEdgeSmoothing(FbxMesh* mesh, int32_t smoothingLayerIndex);
    // A new "ByEdge" smoothing element from the first normal element: an edge between two
    // polygons is soft when both polygons have the same normals at both its ends. It replaces
    // the first smoothing element, or goes to layer 0. False, nothing changed, without usable
    // normals.
    bool ComputeEdgeSmoothingFromNormals(FbxMesh* mesh);
    // Gives polygon the group bit unless a polygon across one of its hard edges has it; true
    // when the polygon has the bit afterwards. Works on the state of EdgeSmoothingToGroups.
    bool SmoothingGroupTryAdd(int32_t bit, struct SmoothingGroupState& state, int32_t polygon);

    // --- weighted mappings and deformer transfer (conversion_mapping.cpp)
    // Builds the mapping from the source's control points to the mesh's, then carries the
    // source's skin and blend shapes through it.
    bool TransferDeformersToMesh(FbxGeometry* source, FbxMesh* mesh, FbxWeightedMapping* mapping, bool useKnotRange);
    // Mappings from a surface's basis functions at the mesh's channel-14 UVs, or from casting
    // the mesh's points along their normals onto a triangle mesh. True when every destination
    // control point got relations.
    bool MapSurfaceToMesh(FbxNurbsSurface* surface, FbxMesh* mesh, FbxWeightedMapping* mapping, bool useKnotRange,
                          bool swapUV);
    bool MapPatchToMesh(FbxPatch* patch, FbxMesh* mesh, FbxWeightedMapping* mapping, bool useKnotRange);
    bool MapMeshToMesh(FbxMesh* source, FbxMesh* destination, FbxWeightedMapping* mapping);
    // Replaces the destination's skins by the source's first skin re-weighted through the
    // mapping (source points on side 0, destination points on side 1).
    void TransferSkinThroughMapping(FbxGeometry* source, FbxGeometry* destination, FbxWeightedMapping* mapping);
    void TransferBlendShapesThroughMapping(FbxGeometry* source, FbxMesh* destination, FbxWeightedMapping* mapping);
    // New clusters (the caller adds them) carrying the source clusters through the mapping.
    bool RemapClusters(FbxDynArray<FbxCluster*>& sourceClusters, int32_t sourcePointCount,
                       int32_t destinationPointCount, FbxWeightedMapping* mapping, FbxDynArray<FbxCluster*>& out);
    bool AttachMeshWithMapping(FbxNode* node, FbxGeometry* source, FbxMesh* mesh, const FbxWeightedMapping* mapping,
                               bool transferDeformers);
    bool TransferDeformersThroughMap(FbxNode* node, FbxGeometry* source, FbxMesh* mesh);
    // One control point per polygon vertex (normals, target shapes and skin follow).
    bool SplitPerPolygonVertex(FbxMesh* mesh);
    // Adds (cluster i, point, weight) for every valid index of every cluster; indexes outside
    // [0, point count) are skipped.
    static void FillMappingFromClusters(FbxDynArray<FbxCluster*>& clusters, FbxWeightedMapping* mapping,
                                        int32_t pointCount);
    static double LastDestinationWeightSum(const FbxWeightedMapping* mapping);
    // Point k becomes the old point at list[k], the points taking the list's length; false
    // (nothing changed) for an index outside the points.
    static bool GatherControlPoints(FbxGeometryBase* geometry, const int32_t* list, int32_t count);
    static int32_t FindValueFrom(int32_t key, int32_t start, const int32_t* values, int32_t end);

private:
    // True, with the status set, when a direction's order is larger than its count.
    bool RefuseOrdersBeyondPoints(const FbxNurbs* nurbs);
    bool RefuseOrdersBeyondPoints(const FbxNurbsSurface* surface);

    FbxSdkManager* manager_;
    FbxReturnStatus status_;
};
