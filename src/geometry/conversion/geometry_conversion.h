#pragma once
// GeometryConversion: the tool object through which the library converts geometry
// (triangulation, tessellation, NURBS conversions, splitting, re-centring, merging, smoothing
// conversions, weighted mappings and deformer transfer). It holds only the manager on which the
// objects it makes are created, so operations are independent of each other and of their order.
// Callers create one for a task and destroy it right after.
//
// The operations are spread over source files by family; each family declares its methods in its
// own block below.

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

    // --- weighted mappings and deformer transfer (conversion_mapping.cpp)

private:
    FbxSdkManager* manager_;
};
