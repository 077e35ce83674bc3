// "Geometry" records: meshes (control points, polygons, edges, subdivision settings) and lines.
//
// A mesh whose arrays disagree (indices past the control points, edges past the polygon
// vertices) is kept exactly as read, with a warning: the tool writes back what it read.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/v7/record_names.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"

#include <cstring>

namespace {

constexpr char kBadPolygonIndex[] = "Polygon vertex index out of range (the mesh is kept as read)";
constexpr char kBadEdge[] = "Edge index out of range (the mesh is kept as read)";
constexpr char kTooManyPoints[] = "Control point count exceeds the supported maximum";
constexpr char kOpenPolygon[] = "Last polygon is not closed (the mesh is kept as read)";

} // namespace

bool Fbx7FileReader::ReadControlPointTriples(FbxGeometryBase* geometry, const char* field)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(field))
        return true;
    int64_t n = 0;
    const double* values = s->ReadDoubleArray(&n);
    const int64_t points = n / 3;
    bool ok = true;
    // Values the geometry cannot take are lost: the record is where the read fails.
    if (points > FbxGeometryBase::kMaxControlPointCount) {
        Warn(kTooManyPoints);
        s->MarkFailureHere();
        ok = false;
    } else if (!geometry->SetControlPointTriples(values, static_cast<int32_t>(points))) {
        s->MarkFailureHere(true);
        ok = false;
    }
    s->EndField();
    return ok;
}

bool Fbx7FileReader::ReadMesh(FbxMesh* mesh)
{
    (void)Stream()->ReadIntField(fbx7::kGeometryVersion, 0);
    ReadPropertyBlockWithProgress(mesh);
    ReadMeshSubdivision(mesh);
    ReadMeshVertices(mesh);
    ReadMeshPolygons(mesh);
    ReadMeshEdges(mesh);
    ReadLayers(mesh);
    return true;
}

void Fbx7FileReader::ReadMeshSubdivision(FbxMesh* mesh)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kSmoothness))
        return;
    mesh->SetSmoothness(s->ReadIntValue());
    s->EndField();
    if (s->FindField(fbx7::kPreviewDivisionLevels)) {
        mesh->SetPreviewDivisionLevels(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx7::kRenderDivisionLevels)) {
        mesh->SetRenderDivisionLevels(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx7::kDisplaySubdivisions)) {
        mesh->SetDisplaySubdivisions(s->ReadBoolValue());
        s->EndField();
    }
    if (s->FindField(fbx7::kBoundaryRule)) {
        mesh->SetBoundaryRule(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx7::kPreserveBorders)) {
        mesh->SetPreserveBorders(s->ReadBoolValue());
        s->EndField();
    }
    if (s->FindField(fbx7::kPreserveHardEdges)) {
        mesh->SetPreserveHardEdges(s->ReadBoolValue());
        s->EndField();
    }
    if (s->FindField(fbx7::kPropagateEdgeHardness)) {
        mesh->SetPropagateEdgeHardness(s->ReadBoolValue());
        s->EndField();
    }
}

void Fbx7FileReader::ReadMeshVertices(FbxMesh* mesh)
{
    (void)ReadControlPointTriples(mesh, fbx7::kVertices);
}

void Fbx7FileReader::ReadMeshPolygons(FbxMesh* mesh)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kPolygonVertexIndex))
        return;
    int64_t n = 0;
    const int32_t* values = s->ReadIntArray(&n);
    // Counts are limited by the array the stream could really read; polygon-vertex positions
    // are int32 in the mesh.
    if (n > INT32_MAX)
        n = 0;
    const int64_t controlPoints = mesh->GetControlPointsCount();
    bool outOfRange = false;
    if (n > 0) {
        // First pass: the polygon count (a polygon ends at each negative entry; an open last
        // one still counts) and the range check, so that the mesh is sized once.
        int64_t polygons = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t v = values[i];
            // The end of a polygon is stored as ~index; ~ is defined for every int32 value.
            const int32_t index = v < 0 ? ~v : v;
            outOfRange = outOfRange || index >= controlPoints;
            polygons += v < 0 ? 1 : 0;
        }
        if (values[n - 1] >= 0)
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
        if (mesh->GetPolygonVertexCount() != base + n)
            s->MarkFailureHere(true);
        if (values[n - 1] >= 0)
            Warn(kOpenPolygon);
    }
    if (outOfRange)
        Warn(kBadPolygonIndex);
    s->EndField();
}

void Fbx7FileReader::ReadMeshEdges(FbxMesh* mesh)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kEdges))
        return;
    int64_t n = 0;
    const int32_t* values = s->ReadIntArray(&n);
    if (n > 0 && (n > INT32_MAX || !mesh->SetMeshEdgeCount(static_cast<int32_t>(n))))
        s->MarkFailureHere(true);
    else if (n > 0) {
        int32_t* edges = mesh->GetMeshEdges();
        if (edges)
            std::memcpy(edges, values, static_cast<size_t>(n) * sizeof(int32_t));
        const int32_t positions = mesh->GetPolygonVertexCount();
        for (int64_t i = 0; i < n; ++i) {
            if (values[i] < 0 || values[i] >= positions) {
                Warn(kBadEdge);
                break;
            }
        }
    }
    s->EndField();
}

bool Fbx7FileReader::ReadLine(FbxLine* line)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kLineVersion, 0);
    if (s->FindField(fbx7::kPoints)) {
        int64_t n = 0;
        (void)s->ReadDoubleArray(&n);
        s->RewindBlock();
        if (n % 3 != 0) {
            Warn("Control point definition error (wrong number of data)");
            ReadPropertyBlockWithProgress(line);
            return false;
        }
        (void)ReadControlPointTriples(line, fbx7::kPoints);
    }
    ReadPropertyBlockWithProgress(line);
    return true;
}
