// Fbx7FileWriter: geometry bodies ("Vertices", "PolygonVertexIndex", "Edges" ...). Point arrays
// go to the field stream in bulk, straight from the geometry's storage when no pivot applies.

#include "fileio/fbx/geometry_writing.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/matrix.h"
#include "foundation/memory.h"
#include "foundation/vector.h"
#include "geometry/conversion/geometry_conversion.h"
#include "manager/status.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/trim_nurbs_surface.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace {

// Writes the contents of geometry records: points, indices, knots, forms and display settings of
// meshes, NURBS, patches, lines, trimmed surfaces and boundaries. The writers open no record
// header or block of their own, so their fields land in whatever the caller has open on the
// stream. Points go through WriteVectorArray, which depends on the size asserted here to read an
// FbxVec4 array as plain doubles. The writers return nothing: a failed allocation is noted in the
// status, which WriteAll tests at its end.
static_assert(sizeof(FbxVec4) == 4 * sizeof(double), "control points are four packed doubles");

// Surface forms: 0 periodic, 1 closed, anything else open.
const char* SurfaceFormName(int32_t form)
{
    return form == 0 ? fbx7::kPeriodic : form == 1 ? fbx7::kClosed : fbx7::kOpen;
}

// Curve forms count the other way: 2 periodic, 1 closed, anything else open.
const char* CurveFormName(int32_t form)
{
    // The two functions are not interchangeable: form 2 is periodic here but open in
    // SurfaceFormName, and form 0 is the reverse.
    return form == 2 ? fbx7::kPeriodic : form == 1 ? fbx7::kClosed : fbx7::kOpen;
}

// Puts all the strings into one field, in the order given; the surface writers rely on that to
// store the U form before the V form.
void WriteStrings(FbxFieldStream& stream, const char* name, std::initializer_list<const char*> values)
{
    stream.BeginWriteField(name);
    for (const char* v : values)
        stream.WriteStringValue(v);
    stream.EndWriteField();
}

// count entries of an array that holds available entries: never more than it holds.
template <class T>
void WriteArrayField(FbxFieldStream& stream, const char* name, const T* data, int32_t count, int32_t available)
{
    // With count 6 and available 4, n is 4. The smaller number wins, so a count taken from another
    // part of the geometry cannot read past the array.
    const int32_t n = count < available ? count : available;
    // An empty or null array leaves the field out altogether instead of writing one without
    // values.
    if (n <= 0 || !data)
        return;
    stream.BeginWriteField(name);
    // Any type other than double takes the integer branch. The choice is made at compile time, so
    // the call that does not fit T is never instantiated.
    if constexpr (std::is_same_v<T, double>)
        stream.WriteDoubleArray(n, data);
    else
        stream.WriteIntArray(n, data);
    stream.EndWriteField();
}

} // namespace

// Writes count points as 3 or 4 doubles each, moved by the pivot unless it is the identity. No
// points or a null pointer means no field at all.
void Fbx7FileWriter::WriteVectorArray(const char* name, int32_t count, const FbxVec4* points,
                                      const FbxAffineMatrix44& pivot, bool withW)
{
    if (count <= 0 || !points)
        return;
    const int32_t components = withW ? 4 : 3;
    stream_->BeginWriteField(name);
    if (FbxIsIdentityPivot(pivot)) {
        // No copy is needed here: the stride of one whole FbxVec4, 32 bytes, lets the stream take
        // the first 3 doubles of each point and step over W, or take all 4 when withW is set.
        stream_->WriteDoubleArray(count, reinterpret_cast<const double*>(points), components, sizeof(FbxVec4));
    } else {
        // The array value is one value: transform into a whole buffer, freed before returning.
        const size_t values = size_t(count) * size_t(components);
        // Both factors are widened before the product, so large counts do not overflow 32 bits.
        // For 1000 points without W this is 3000 doubles, or 24000 bytes.
        auto* buffer = static_cast<double*>(FbxMemAlloc(values * sizeof(double)));
        if (!buffer) {
            GetStatus().SetCode(FbxReturnStatus::InsufficientMemory);
            // The field was opened before the buffer was requested, so it must be closed on this
            // path too or the nesting of the stream would break.
            stream_->EndWriteField();
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            const FbxVec4 p = pivot.TransformPoint(points[i]);
            // Points are packed without gaps: with 3 components, point 2 starts at double 6.
            double* out = buffer + size_t(i) * size_t(components);
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            // W is copied from the source point, not from the transformed one, so the pivot moves
            // positions and leaves weights as they were.
            if (withW)
                out[3] = points[i][3];
        }
        // The buffer is already packed, so this call passes the total number of doubles and no
        // stride, unlike the direct write above.
        stream_->WriteDoubleArray(count * int64_t(components), buffer);
        FbxMemFree(buffer);
    }
    stream_->EndWriteField();
}

// Polygon boundaries are carried inside the index array: a negative value ends a polygon.
// Complement is used because it also marks index 0, as -1, which a change of sign could not do.
// Quads 0 1 2 3 and 3 2 4 5 come out as 0 1 2 -4 3 2 4 -6.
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
    // The end of each polygon is found from the start of the next one, so the loop begins at 1.
    // With starts 0 and 4, p = 1 gives end 3.
    for (int32_t p = 1; p < polygonCount; ++p) {
        const int32_t end = polygons[p].start - 1;
        // A start of 0 would give end -1, and a start beyond the array an end outside it; both are
        // skipped. The value is complemented from vertices and not from out, so two polygons with
        // the same start set the same mark twice instead of undoing it.
        if (end >= 0 && end < vertexCount)
            out[end] = ~vertices[end];
    }
    // The last polygon has no successor to give its end, so the final entry is marked separately.
    // The early return on an empty vertex count keeps this index valid.
    out[vertexCount - 1] = ~vertices[vertexCount - 1];
    stream_->BeginWriteField(fbx7::kPolygonVertexIndex);
    stream_->WriteIntArray(vertexCount, out);
    stream_->EndWriteField();
    FbxMemFree(out);
}

// Order of the body: subdivision settings, points, polygon indices, edges, layers. A mesh without
// control points writes none of them.
void Fbx7FileWriter::WriteMesh(FbxMesh* mesh)
{
    const int32_t count = mesh->GetControlPointsCount();
    if (count <= 0)
        return;
    // The subdivision settings go out as a group, and only for a smoothness of 2 or more; at 0 or
    // 1 none of them appears.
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

// Every value is read through swapped.Get() and not from stored, so orders, counts, steps, knots
// and points all describe the same surface. Mixing in a getter of stored could pair U data of one
// with V data of the other.
void Fbx7FileWriter::WriteNurbs(FbxNurbs* stored)
{
    const FbxSwappedForWriting<FbxNurbs> swapped(stored);
    FbxNurbs* nurbs = swapped.Get();
    const int32_t count = nurbs->GetControlPointsCount();
    if (count <= 0)
        return;
    FbxAffineMatrix44 pivot;
    nurbs->GetPivot(pivot);
    stream_->WriteIntField(fbx7::kNurbVersion, 200);
    FbxWriteIntsField(*stream_, fbx7::kSurfaceDisplay,
                      {nurbs->GetSurfaceMode(), nurbs->GetUStep(), nurbs->GetVStep()});
    FbxWriteIntsField(*stream_, fbx7::kNurbOrder, {nurbs->GetUOrder(), nurbs->GetVOrder()});
    FbxWriteIntsField(*stream_, fbx7::kDimensions, {nurbs->GetUCount(), nurbs->GetVCount()});
    FbxWriteIntsField(*stream_, fbx7::kStep, {nurbs->GetUStep(), nurbs->GetVStep()});
    WriteStrings(*stream_, fbx7::kForm, {SurfaceFormName(nurbs->GetUForm()), SurfaceFormName(nurbs->GetVForm())});
    // Control points keep their fourth component here, unlike those of meshes, lines and patches.
    WriteVectorArray(fbx7::kPoints, count, static_cast<const FbxGeometryBase*>(nurbs)->GetControlPoints(), pivot, true);
    // The wanted length is the number of control points in U, but the vector may hold fewer
    // entries, so its own size is passed as the limit.
    WriteArrayField(*stream_, fbx7::kMultiplicityU, nurbs->GetUMultiplicityVector(), nurbs->GetUCount(),
                    nurbs->GetUMultiplicityCount());
    WriteArrayField(*stream_, fbx7::kMultiplicityV, nurbs->GetVMultiplicityVector(), nurbs->GetVCount(),
                    nurbs->GetVMultiplicityCount());
    WriteArrayField(*stream_, fbx7::kKnotVectorU, nurbs->GetUKnotVector(), nurbs->GetUKnotCount(), nurbs->GetUKnotCount());
    WriteArrayField(*stream_, fbx7::kKnotVectorV, nurbs->GetVKnotVector(), nurbs->GetVKnotCount(), nurbs->GetVKnotCount());
    WriteGeometryLayers(nurbs);
}

// Follows WriteNurbs, including the use of the swapped surface throughout, but has its own type,
// version and order fields and writes no multiplicities.
void Fbx7FileWriter::WriteNurbsSurface(FbxNurbsSurface* stored)
{
    const FbxSwappedForWriting<FbxNurbsSurface> swapped(stored);
    FbxNurbsSurface* surface = swapped.Get();
    const int32_t count = surface->GetControlPointsCount();
    if (count <= 0)
        return;
    FbxAffineMatrix44 pivot;
    surface->GetPivot(pivot);
    stream_->WriteStringField(fbx7::kType, fbx7::kNurbsSurface);
    stream_->WriteIntField(fbx7::kNurbsSurfaceVersion, 100);
    FbxWriteIntsField(*stream_, fbx7::kSurfaceDisplay,
                      {surface->GetSurfaceMode(), surface->GetUStep(), surface->GetVStep()});
    FbxWriteIntsField(*stream_, fbx7::kNurbsSurfaceOrder, {surface->GetUOrder(), surface->GetVOrder()});
    FbxWriteIntsField(*stream_, fbx7::kDimensions, {surface->GetUCount(), surface->GetVCount()});
    FbxWriteIntsField(*stream_, fbx7::kStep, {surface->GetUStep(), surface->GetVStep()});
    WriteStrings(*stream_, fbx7::kForm, {SurfaceFormName(surface->GetUForm()), SurfaceFormName(surface->GetVForm())});
    WriteVectorArray(fbx7::kPoints, count, static_cast<const FbxGeometryBase*>(surface)->GetControlPoints(), pivot,
                     true);
    WriteArrayField(*stream_, fbx7::kKnotVectorU, surface->GetUKnotVector(), surface->GetUKnotCount(),
                    surface->GetUKnotCount());
    WriteArrayField(*stream_, fbx7::kKnotVectorV, surface->GetVKnotVector(), surface->GetVKnotCount(),
                    surface->GetVKnotCount());
    WriteGeometryLayers(surface);
    // Written after the layers, whereas WriteTrimNurbsSurface puts the same field before them.
    stream_->WriteIntField(fbx7::kFlipNormals, surface->GetFlipNormals() ? 1 : 0);
}

// The layers come first here, ahead of type and version, as they do for boundaries and lines; the
// surface writers put them after their points.
void Fbx7FileWriter::WriteNurbsCurve(FbxNurbsCurve* curve)
{
    const int32_t count = curve->GetControlPointsCount();
    if (count <= 0)
        return;
    FbxAffineMatrix44 pivot;
    curve->GetPivot(pivot);
    WriteGeometryLayers(curve);
    stream_->WriteStringField(fbx7::kType, fbx7::kNurbsCurve);
    stream_->WriteIntField(fbx7::kNurbsCurveVersion, 100);
    stream_->WriteIntField(fbx7::kOrder, curve->GetOrder());
    stream_->WriteIntField(fbx7::kDimension, curve->GetDimension());
    // Needs the curve numbering: a periodic curve has form 2, which the surface function would
    // name open.
    stream_->WriteStringField(fbx7::kForm, CurveFormName(curve->GetForm()));
    stream_->WriteIntField(fbx7::kRational, curve->GetRationalFlag() ? 1 : 0);
    WriteVectorArray(fbx7::kPoints, count, static_cast<const FbxGeometryBase*>(curve)->GetControlPoints(), pivot, true);
    const FbxNurbsCurve* constCurve = curve;
    WriteArrayField(*stream_, fbx7::kKnotVector, constCurve->GetKnotVector(), curve->GetKnotCount(), curve->GetKnotCount());
}

// Writes no points or pivot, only version, type, normal direction and layers. It needs an
// underlying surface and at least one curve in the first boundary of region 0; without them the
// body stays empty.
void Fbx7FileWriter::WriteTrimNurbsSurface(FbxTrimNurbsSurface* surface)
{
    // The count is tested before boundary 0 of region 0 is fetched, so first is null when there is
    // none.
    FbxBoundary* first = surface->GetBoundaryCount(0) > 0 ? surface->GetBoundary(0, 0) : nullptr;
    if (!surface->GetNurbsSurface() || !first || first->GetCurveCount() <= 0)
        return;
    stream_->WriteIntField(fbx7::kTrimmedNurbVersion, 100);
    stream_->WriteStringField(fbx7::kType, fbx7::kTrimNurbsSurface);
    stream_->WriteIntField(fbx7::kFlipNormals, surface->GetFlipNormals() ? 1 : 0);
    WriteGeometryLayers(surface);
}

// A boundary is judged by its curves and not by control points, and one without curves writes
// nothing. Its properties are written here as part of the body.
void Fbx7FileWriter::WriteBoundary(FbxBoundary* boundary)
{
    if (boundary->GetCurveCount() <= 0)
        return;
    WriteGeometryLayers(boundary);
    stream_->WriteStringField(fbx7::kType, fbx7::kBoundary);
    stream_->WriteIntField(fbx7::kBoundaryVersion, 100);
    WriteObjectPropertiesReported(boundary);
}

// Points go out without W, followed by the index array in which each end of a segment is marked by
// its complement, as in WritePolygonVertexIndex. Indices 0 1 2 3 4 with end points at positions 2
// and 4 become 0 1 -3 3 -5.
void Fbx7FileWriter::WriteLine(FbxLine* line)
{
    const int32_t count = line->GetControlPointsCount();
    if (count <= 0)
        return;
    FbxAffineMatrix44 pivot;
    line->GetPivot(pivot);
    WriteGeometryLayers(line);
    stream_->WriteStringField(fbx7::kType, fbx7::kLine);
    stream_->WriteIntField(fbx7::kLineVersion, 100);
    WriteVectorArray(fbx7::kPoints, count, static_cast<const FbxGeometryBase*>(line)->GetControlPoints(), pivot, false);
    const int32_t indexCount = line->GetIndexArraySize();
    if (indexCount > 0) {
        // End points are stored complemented; the line keeps plain indices, so a copy is written.
        auto* out = static_cast<int32_t*>(FbxMemAlloc(size_t(indexCount) * sizeof(int32_t)));
        if (!out) {
            // Only the index field is dropped when memory runs out; the progress report and the
            // properties below still follow.
            GetStatus().SetCode(FbxReturnStatus::InsufficientMemory);
        } else {
            std::memcpy(out, line->GetIndexArray(), size_t(indexCount) * sizeof(int32_t));
            for (int32_t i = 0, n = line->GetEndPointCount(); i < n; ++i) {
                const int32_t at = line->GetEndPointAt(i);
                // End point positions outside the array are ignored. The sign test stops a
                // position listed twice from being complemented back to a plain index: 2 becomes
                // -3 and then stays so.
                if (at >= 0 && at < indexCount && out[at] >= 0)
                    out[at] = ~out[at];
            }
            stream_->BeginWriteField(fbx7::kPointsIndex);
            stream_->WriteIntArray(indexCount, out);
            stream_->EndWriteField();
            FbxMemFree(out);
        }
    }
    // Progress is reported separately because the properties are written with
    // WriteObjectProperties, not with the reported variant that WriteBoundary uses.
    ReportProgress(line);
    WriteObjectProperties(line);
}

// Writes display settings, basis types, sizes, closing and capping flags, then points without W,
// and the layers last. Paired values go out with U before V.
void Fbx7FileWriter::WritePatch(FbxPatch* patch)
{
    const int32_t count = patch->GetControlPointsCount();
    if (count <= 0)
        return;
    // The position in this table is the numeric patch type, from 0 for Bezier to 4 for linear, so
    // its order must match those values, and its length the bound tested in the loop below.
    static const char* const kTypes[] = {fbx7::kBezier, fbx7::kBezierQuadric, fbx7::kCardinal, fbx7::kBSpline,
                                         fbx7::kLinear};
    FbxAffineMatrix44 pivot;
    patch->GetPivot(pivot);
    stream_->WriteIntField(fbx7::kPatchVersion, 100);
    FbxWriteIntsField(*stream_, fbx7::kSurfaceDisplay,
                      {patch->GetSurfaceMode(), patch->GetUStep(), patch->GetVStep()});
    stream_->BeginWriteField(fbx7::kPatchType);
    for (int32_t type : {patch->GetUType(), patch->GetVType()}) {
        // A type outside 0 to 4 adds no string, so the field holds fewer than two values in that
        // case.
        if (type >= 0 && type < 5)
            stream_->WriteStringValue(kTypes[type]);
    }
    stream_->EndWriteField();
    FbxWriteIntsField(*stream_, fbx7::kDimensions, {patch->GetUCount(), patch->GetVCount()});
    FbxWriteIntsField(*stream_, fbx7::kStep, {patch->GetUStep(), patch->GetVStep()});
    // kClosed serves as a field name here, with one 0 or 1 for each direction; in the form
    // functions above the same constant is a value.
    FbxWriteIntsField(*stream_, fbx7::kClosed, {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0});
    // Each capping field covers one direction and holds its bottom flag before its top flag.
    FbxWriteIntsField(*stream_, fbx7::kUCapped,
                      {patch->GetUCappedBottom() ? 1 : 0, patch->GetUCappedTop() ? 1 : 0});
    FbxWriteIntsField(*stream_, fbx7::kVCapped,
                      {patch->GetVCappedBottom() ? 1 : 0, patch->GetVCappedTop() ? 1 : 0});
    WriteVectorArray(fbx7::kPoints, count, static_cast<const FbxGeometryBase*>(patch)->GetControlPoints(), pivot, false);
    WriteGeometryLayers(patch);
}
