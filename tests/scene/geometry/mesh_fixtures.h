#pragma once
// Small meshes built through the polygon-building operations, shared by the geometry tests.

#include "scene/geometry/mesh.h"

#include <initializer_list>

// Appends one polygon with the given control-point indices.
inline void AddTestPolygon(FbxMesh* mesh, std::initializer_list<int32_t> corners, int32_t group = -1)
{
    mesh->BeginPolygon(-1, -1, group, false);
    for (int32_t k : corners)
        mesh->AddPolygon(k);
    mesh->EndPolygon();
}

// The closed box over (-1,-1,zLow)..(1,1,zLow+2): 8 points, 6 outward counter-clockwise quads.
inline void BuildTestCube(FbxMesh* mesh, double zLow = -1.0)
{
    const double zHigh = zLow + 2.0;
    const FbxVec4 points[8] = {{-1, -1, zLow}, {1, -1, zLow}, {1, 1, zLow}, {-1, 1, zLow},
                               {-1, -1, zHigh}, {1, -1, zHigh}, {1, 1, zHigh}, {-1, 1, zHigh}};
    mesh->InitControlPoints(8);
    for (int32_t i = 0; i < 8; ++i)
        mesh->SetControlPointAt(points[i], i);
    AddTestPolygon(mesh, {0, 3, 2, 1}); // -Z
    AddTestPolygon(mesh, {4, 5, 6, 7}); // +Z
    AddTestPolygon(mesh, {0, 1, 5, 4}); // -Y
    AddTestPolygon(mesh, {2, 3, 7, 6}); // +Y
    AddTestPolygon(mesh, {0, 4, 7, 3}); // -X
    AddTestPolygon(mesh, {1, 2, 6, 5}); // +X
}
