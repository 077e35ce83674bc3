// Fbx7FileWriter: geometry bodies ("Vertices", "PolygonVertexIndex", "Edges" ...). Point arrays
// go to the field stream in bulk, straight from the geometry's storage when no pivot applies.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/matrix.h"
#include "foundation/memory.h"
#include "foundation/vector.h"
#include "manager/status.h"
#include "scene/geometry/mesh.h"

#include <cmath>
#include <cstring>

namespace {

static_assert(sizeof(FbxVec4) == 4 * sizeof(double), "control points are four packed doubles");

bool IsIdentity(const FbxAffineMatrix44& m)
{
    static const FbxAffineMatrix44 kIdentity;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(m.Get(r, c) - kIdentity.Get(r, c)) > 1e-6)
                return false;
        }
    }
    return true;
}

} // namespace

void Fbx7FileWriter::WriteVectorArray(const char* name, int32_t count, const FbxVec4* points,
                                      const FbxAffineMatrix44& pivot, bool withW)
{
    if (count <= 0 || !points)
        return;
    const int32_t components = withW ? 4 : 3;
    stream_->BeginWriteField(name);
    if (IsIdentity(pivot)) {
        stream_->WriteDoubleArray(count, reinterpret_cast<const double*>(points), components, sizeof(FbxVec4));
    } else {
        // The array value is one value: transform into a whole buffer, freed before returning.
        const size_t values = size_t(count) * size_t(components);
        auto* buffer = static_cast<double*>(FbxMemAlloc(values * sizeof(double)));
        if (!buffer) {
            GetStatus().SetCode(FbxReturnStatus::InsufficientMemory);
            stream_->EndWriteField();
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            const FbxVec4 p = pivot.TransformPoint(points[i]);
            double* out = buffer + size_t(i) * size_t(components);
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            if (withW)
                out[3] = points[i][3];
        }
        stream_->WriteDoubleArray(count * int64_t(components), buffer);
        FbxMemFree(buffer);
    }
    stream_->EndWriteField();
}

void Fbx7FileWriter::WritePolygonVertexIndex(FbxMesh* mesh)
{
    const int32_t polygonCount = mesh->GetPolygonCount();
    const int32_t vertexCount = mesh->GetPolygonVertexCount();
    if (polygonCount <= 0 || vertexCount <= 0)
        return;
    const int32_t* vertices = mesh->GetPolygonVertices();
    const FbxMesh::PolygonRecord* polygons = mesh->GetPolygons();
    // The last vertex of every polygon is stored complemented while the mesh keeps plain
    // indices: the array value is written from a copy (a quarter of the size of the points).
    auto* out = static_cast<int32_t*>(FbxMemAlloc(size_t(vertexCount) * sizeof(int32_t)));
    if (!out) {
        GetStatus().SetCode(FbxReturnStatus::InsufficientMemory);
        return;
    }
    std::memcpy(out, vertices, size_t(vertexCount) * sizeof(int32_t));
    for (int32_t p = 1; p < polygonCount; ++p) {
        const int32_t end = polygons[p].start - 1;
        if (end >= 0 && end < vertexCount)
            out[end] = ~vertices[end];
    }
    out[vertexCount - 1] = ~vertices[vertexCount - 1];
    stream_->BeginWriteField(fbx7::kPolygonVertexIndex);
    stream_->WriteIntArray(vertexCount, out);
    stream_->EndWriteField();
    FbxMemFree(out);
}

void Fbx7FileWriter::WriteMesh(FbxMesh* mesh)
{
    const int32_t count = mesh->GetControlPointsCount();
    if (count <= 0)
        return;
    if (mesh->GetSmoothness() > 1) {
        stream_->WriteIntField(fbx7::kSmoothness, mesh->GetSmoothness());
        stream_->WriteIntField(fbx7::kPreviewDivisionLevels, mesh->GetPreviewDivisionLevels());
        stream_->WriteIntField(fbx7::kRenderDivisionLevels, mesh->GetRenderDivisionLevels());
        stream_->WriteIntField(fbx7::kDisplaySubdivisions, mesh->GetDisplaySubdivisions() ? 1 : 0);
        stream_->WriteIntField(fbx7::kBoundaryRule, mesh->GetBoundaryRule());
        stream_->WriteIntField(fbx7::kPreserveBorders, mesh->GetPreserveBorders() ? 1 : 0);
        stream_->WriteIntField(fbx7::kPreserveHardEdges, mesh->GetPreserveHardEdges() ? 1 : 0);
        stream_->WriteIntField(fbx7::kPropagateEdgeHardness, mesh->GetPropagateEdgeHardness() ? 1 : 0);
    }
    FbxAffineMatrix44 pivot;
    mesh->GetPivot(pivot);
    WriteVectorArray(fbx7::kVertices, count, static_cast<const FbxMesh*>(mesh)->GetControlPoints(), pivot, false);
    WritePolygonVertexIndex(mesh);
    if (mesh->GetMeshEdgeCount() > 0) {
        stream_->BeginWriteField(fbx7::kEdges);
        stream_->WriteIntArray(mesh->GetMeshEdgeCount(), mesh->GetMeshEdges());
        stream_->EndWriteField();
    }
    WriteGeometryLayers(mesh);
}
