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

#include <cstdint>

class FbxGeometry;
class FbxMesh;
class FbxNode;
class FbxNodeAttribute;
class FbxObject;
class FbxScene;
class FbxSdkManager;
class LayerElement;

class GeometryConversion {
public:
    explicit GeometryConversion(FbxSdkManager* manager) : manager_(manager) {}
    GeometryConversion(const GeometryConversion&) = delete;
    GeometryConversion& operator=(const GeometryConversion&) = delete;

    void Destroy() {}
    FbxSdkManager* GetManager() const { return manager_; }

    // --- triangulation entry, blend-shape carry-over, bad-mesh sweep (geometry_conversion.cpp)
    // The triangle form of a mesh (NURBS, patches and surfaces once tessellation is wired): the
    // attribute itself when there is nothing to do, null when it cannot be converted. With
    // replace the result takes the attribute's place on its nodes and the attribute is
    // destroyed; otherwise the result is added beside it as the nodes' default.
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

    // --- NURBS U/V swap and surface conversions (conversion_nurbs.cpp)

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
    bool EdgeSmoothingToGroups(class FbxMesh* mesh, int32_t smoothingLayerIndex);
    // The reverse: an edge is soft when the masks of all its polygons share a bit (or it has
    // none). False, the element unchanged, unless it is "ByPolygon" and direct.
    bool GroupsToEdgeSmoothing(class FbxMesh* mesh, int32_t smoothingLayerIndex);
    // A new "ByEdge" smoothing element from the first normal element: an edge between two
    // polygons is soft when both polygons have the same normals at both its ends. It replaces
    // the first smoothing element, or goes to layer 0. False, nothing changed, without usable
    // normals.
    bool ComputeEdgeSmoothingFromNormals(class FbxMesh* mesh);
    // Gives polygon the group bit unless a polygon across one of its hard edges has it; true
    // when the polygon has the bit afterwards. Works on the state of EdgeSmoothingToGroups.
    bool SmoothingGroupTryAdd(int32_t bit, struct SmoothingGroupState& state, int32_t polygon);

    // --- weighted mappings and deformer transfer (conversion_mapping.cpp)

private:
    FbxSdkManager* manager_;
};
