#pragma once
// GeometryConversion: the tool object through which the library converts geometry
// (triangulation, tessellation, NURBS conversions, splitting, re-centring, merging, smoothing
// conversions, weighted mappings and deformer transfer). It holds only the manager on which the
// objects it makes are created, so operations are independent of each other and of their order.
// Callers create one for a task and destroy it right after.
//
// The operations are spread over source files by family; each family declares its methods in its
// own block below.

#include <cstdint>

class FbxSdkManager;

class GeometryConversion {
public:
    explicit GeometryConversion(FbxSdkManager* manager) : manager_(manager) {}
    GeometryConversion(const GeometryConversion&) = delete;
    GeometryConversion& operator=(const GeometryConversion&) = delete;

    void Destroy() {}
    FbxSdkManager* GetManager() const { return manager_; }

    // --- triangulation entry, blend-shape carry-over, bad-mesh sweep (geometry_conversion.cpp)

    // --- mesh triangulation and layer-element transfer (conversion_triangulate.cpp)

    // --- NURBS and patch tessellation (conversion_tessellate.cpp)

    // --- NURBS U/V swap and surface conversions (conversion_nurbs.cpp)

    // --- split per material (conversion_split_material.cpp)

    // --- re-centre (conversion_recenter.cpp)

    // --- merge meshes (conversion_merge.cpp)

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
