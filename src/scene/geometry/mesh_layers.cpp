// FbxMesh: layer-element upkeep of polygon building and edge removal, the element index rule,
// and the material, texture, UV, crease and hole set-up operations.

#include "scene/geometry/mesh.h"

bool FbxMesh::HasLayerZero() const
{
    return false;
}

void FbxMesh::ClearLayersOfMesh() {}

void FbxMesh::RecordPolygonIndices(int32_t, const int32_t*, int32_t, int32_t) {}

void FbxMesh::RecordVertexUVIndex(int32_t) {}

void FbxMesh::RemoveEdgeValues(const FbxDynArray<int32_t>&) {}

bool FbxMesh::ResolveElementIndex(const LayerElement*, int32_t, int32_t, int32_t& index) const
{
    index = -1;
    return false;
}
