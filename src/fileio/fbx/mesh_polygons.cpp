#include "fileio/fbx/mesh_polygons.h"

#include "scene/geometry/mesh.h"

#include <climits>

FbxPolygonIndexResult FbxAppendPolygonVertexIndex(FbxMesh* mesh, const int32_t* values, int64_t n)
{
    FbxPolygonIndexResult result;
    // Polygon-vertex positions are int32 in the mesh.
    if (n <= 0 || n > INT32_MAX || !values)
        return result;
    const int64_t controlPoints = mesh->GetControlPointsCount();
    // First pass: the polygon count and the range check, so that the mesh is sized once.
    // ~v is defined for every int32 value, where -v - 1 overflows at INT_MIN.
    int64_t polygons = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t v = values[i];
        const int32_t index = v < 0 ? ~v : v;
        result.outOfRange = result.outOfRange || index >= controlPoints;
        polygons += v < 0 ? 1 : 0;
    }
    result.lastOpen = values[n - 1] >= 0;
    if (result.lastOpen)
        ++polygons;
    const int32_t base = mesh->GetPolygonVertexCount();
    FbxMesh::PolygonRecord* records = nullptr;
    int32_t* vertices = nullptr;
    if (mesh->AppendPolygonStorage(static_cast<int32_t>(polygons), static_cast<int32_t>(n), records, vertices)) {
        int32_t start = base;
        int32_t p = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t v = values[i];
            vertices[i] = v < 0 ? ~v : v;
            if (v < 0 || i == n - 1) {
                const int32_t end = base + static_cast<int32_t>(i) + 1;
                records[p++] = FbxMesh::PolygonRecord{start, end - start, -1};
                start = end;
            }
        }
    } else {
        // Polygons that record per-polygon layer values go one by one.
        (void)mesh->BeginPolygon(-1, -1, -1);
        for (int64_t i = 0; i < n; ++i) {
            const int32_t v = values[i];
            (void)mesh->AddPolygon(v < 0 ? ~v : v);
            if (v < 0) {
                mesh->EndPolygon();
                if (i < n - 1)
                    (void)mesh->BeginPolygon(-1, -1, -1);
            }
        }
    }
    result.stored = mesh->GetPolygonVertexCount() == base + n;
    return result;
}
