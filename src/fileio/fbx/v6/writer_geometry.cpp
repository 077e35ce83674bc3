// Fbx6FileWriter: the shape fields of geometry ("Vertices", "PolygonVertexIndex", "Points",
// knot vectors ...), written inside the record that holds the geometry. FBX 6 has no array
// values: every number is a value of its own field.

#include "fileio/fbx/geometry_writing.h"
#include "fileio/fbx/shape_fields.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"

#include <cmath>
#include <initializer_list>

namespace {

// Surface forms: 0 periodic, 1 closed, anything else open.
const char* SurfaceFormName(int32_t form)
{
    return form == 0 ? fbx6::kPeriodic : form == 1 ? fbx6::kClosed : fbx6::kOpen;
}

// Curve forms count the other way: 2 periodic, 1 closed, anything else open.
const char* CurveFormName(int32_t form)
{
    // The two mappings agree only on 1. A curve form passed to SurfaceFormName would turn 2 from
    // periodic into open and 0 from open into periodic.
    return form == 2 ? fbx6::kPeriodic : form == 1 ? fbx6::kClosed : fbx6::kOpen;
}

} // namespace

// Inside a "Model" record or a "Geometry" record of its own: the same fields.
void Fbx6FileWriter::WriteModelGeometry(FbxNodeAttribute* geometry)
{
    (void)WriteGeometry(geometry);
}

// Picks the writer by attribute type; a null attribute becomes -1 and ends in the default case.
// Each writer that can refuse does so before its first field, so false means that nothing was
// written and the enclosing record is still intact.
bool Fbx6FileWriter::WriteGeometry(FbxNodeAttribute* attribute)
{
    switch (attribute ? attribute->GetAttributeType() : -1) {
    case FbxAttributeMesh: return WriteMesh(static_cast<FbxMesh*>(attribute));
    case FbxAttributeNurbs: return WriteNurbs(static_cast<FbxNurbs*>(attribute));
    case FbxAttributePatch: return WritePatch(static_cast<FbxPatch*>(attribute));
    case FbxAttributeNurbsCurve: return WriteNurbsCurve(static_cast<FbxNurbsCurve*>(attribute));
    case FbxAttributeTrimNurbsSurface: return WriteTrimNurbsSurface(static_cast<FbxTrimNurbsSurface*>(attribute));
    case FbxAttributeBoundary: return WriteBoundary(static_cast<FbxBoundary*>(attribute));
    case FbxAttributeNurbsSurface: return WriteNurbsSurface(static_cast<FbxNurbsSurface*>(attribute));
    case FbxAttributeSubDiv: return WriteSubDiv(static_cast<FbxSubDiv*>(attribute));
    default: return false;
    }
}

void Fbx6FileWriter::WriteMeshSmoothness(FbxMesh* mesh)
{
    // Smoothness 0 or 1 writes none of these fields, while 2 or more writes all of them, so a
    // missing group stands for an unsmoothed mesh.
    if (mesh->GetSmoothness() <= 1)
        return;
    stream_->WriteIntField(fbx6::kSmoothness, mesh->GetSmoothness());
    stream_->WriteIntField(fbx6::kPreviewDivisionLevels, mesh->GetPreviewDivisionLevels());
    stream_->WriteIntField(fbx6::kRenderDivisionLevels, mesh->GetRenderDivisionLevels());
    stream_->WriteIntField(fbx6::kDisplaySubdivisions, mesh->GetDisplaySubdivisions() ? 1 : 0);
    stream_->WriteIntField(fbx6::kBoundaryRule, mesh->GetBoundaryRule());
    stream_->WriteIntField(fbx6::kPreserveBorders, mesh->GetPreserveBorders() ? 1 : 0);
    stream_->WriteIntField(fbx6::kPreserveHardEdges, mesh->GetPreserveHardEdges() ? 1 : 0);
    stream_->WriteIntField(fbx6::kPropagateEdgeHardness, mesh->GetPropagateEdgeHardness() ? 1 : 0);
}

bool Fbx6FileWriter::WriteMesh(FbxMesh* mesh)
{
    // A mesh without control points is refused before the smoothness fields, which would otherwise
    // stand in the record without a shape.
    if (mesh->GetControlPointsCount() <= 0)
        return false;
    WriteMeshSmoothness(mesh);
    FbxWritePointsField(*stream_, fbx6::kVertices, mesh, false);
    FbxWritePolygonVertexIndex(*stream_, mesh);
    FbxWriteValuesField(*stream_, fbx6::kEdges, static_cast<const int32_t*>(mesh->GetMeshEdges()),
                        mesh->GetMeshEdgeCount(), mesh->GetMeshEdgeCount());
    WriteGeometryLayers(mesh);
    return true;
}

bool Fbx6FileWriter::WriteNurbs(FbxNurbs* stored)
{
    // The wrapper must live until the last field is written, because nurbs is obtained from it.
    // All reads below, layers included, go through nurbs; mixing in stored could combine two
    // different states of the surface.
    const FbxSwappedForWriting<FbxNurbs> swapped(stored);
    FbxNurbs* nurbs = swapped.Get();
    if (nurbs->GetControlPointsCount() <= 0)
        return false;
    stream_->WriteIntField(fbx6::kNurbVersion, 200);
    FbxWriteNurbsFields(*stream_, nurbs);
    WriteGeometryLayers(nurbs);
    return true;
}

bool Fbx6FileWriter::WriteNurbsSurface(FbxNurbsSurface* stored)
{
    // Uses the same wrapper as WriteNurbs, with the same rule: read from surface, not from stored,
    // as long as fields are being written.
    const FbxSwappedForWriting<FbxNurbsSurface> swapped(stored);
    FbxNurbsSurface* surface = swapped.Get();
    if (surface->GetControlPointsCount() <= 0)
        return false;
    stream_->WriteStringField(fbx6::kType, fbx6::kNurbsSurfaceType);
    stream_->WriteIntField(fbx6::kNurbsSurfaceVersion, 100);
    // In these fields U comes before V. The steps appear twice: mode 1 with steps 4 and 6 gives 1,
    // 4, 6 here and 4, 6 again in the step field.
    FbxWriteIntsField(*stream_, fbx6::kSurfaceDisplay,
                      {surface->GetSurfaceMode(), surface->GetUStep(), surface->GetVStep()});
    FbxWriteIntsField(*stream_, fbx6::kNurbsSurfaceOrder, {surface->GetUOrder(), surface->GetVOrder()});
    FbxWriteIntsField(*stream_, fbx6::kDimensions, {surface->GetUCount(), surface->GetVCount()});
    FbxWriteIntsField(*stream_, fbx6::kStep, {surface->GetUStep(), surface->GetVStep()});
    // Opened by hand because one field carries two strings, the U form and then the V form.
    stream_->BeginWriteField(fbx6::kForm);
    stream_->WriteStringValue(SurfaceFormName(surface->GetUForm()));
    stream_->WriteStringValue(SurfaceFormName(surface->GetVForm()));
    stream_->EndWriteField();
    FbxWritePointsField(*stream_, fbx6::kPoints, surface, true);
    FbxWriteValuesField(*stream_, fbx6::kKnotVectorU, surface->GetUKnotVector(), surface->GetUKnotCount(),
                        surface->GetUKnotCount());
    FbxWriteValuesField(*stream_, fbx6::kKnotVectorV, surface->GetVKnotVector(), surface->GetVKnotCount(),
                        surface->GetVKnotCount());
    WriteGeometryLayers(surface);
    stream_->WriteIntField(fbx6::kFlipNormals, surface->GetFlipNormals() ? 1 : 0);
    return true;
}

bool Fbx6FileWriter::WritePatch(FbxPatch* patch)
{
    // Patches are read directly, without the swapping wrapper of the two NURBS surface writers.
    if (patch->GetControlPointsCount() <= 0)
        return false;
    stream_->WriteIntField(fbx6::kPatchVersion, 100);
    FbxWritePatchFields(*stream_, patch);
    WriteGeometryLayers(patch);
    return true;
}

bool Fbx6FileWriter::WriteNurbsCurve(FbxNurbsCurve* curve)
{
    const int32_t count = curve->GetControlPointsCount();
    if (count <= 0)
        return false;
    // The layers precede the curve's own fields here, whereas meshes, patches and NURBS surfaces
    // write them after the shape.
    WriteGeometryLayers(curve);
    stream_->WriteStringField(fbx6::kType, fbx6::kNurbsCurveType);
    stream_->WriteIntField(fbx6::kNurbsCurveVersion, 100);
    stream_->WriteIntField(fbx6::kOrder, curve->GetOrder());
    stream_->WriteIntField(fbx6::kDimension, curve->GetDimension());
    stream_->WriteStringField(fbx6::kForm, CurveFormName(curve->GetForm()));
    // Rational when a weight is not 1: the flag of the curve is not trusted.
    const FbxVec4* points = static_cast<const FbxGeometryBase*>(curve)->GetControlPoints();
    // The weight is the fourth component, and the search stops at the first one that differs from
    // 1 by more than 1e-6. Weights 1, 1, 0.7 stop at the third with a difference of 0.3 and give
    // 1; a weight of 1.0000005 still counts as 1. Without a point array the result stays 0.
    bool rational = false;
    for (int32_t i = 0; i < count && points && !rational; ++i)
        rational = std::fabs(points[i][3] - 1.0) > 1e-6;
    stream_->WriteIntField(fbx6::kRational, rational ? 1 : 0);
    FbxWritePointsField(*stream_, fbx6::kPoints, curve, true);
    const FbxNurbsCurve* constCurve = curve;
    FbxWriteValuesField(*stream_, fbx6::kKnotVector, constCurve->GetKnotVector(), curve->GetKnotCount(),
                        curve->GetKnotCount());
    return true;
}

bool Fbx6FileWriter::WriteTrimNurbsSurface(FbxTrimNurbsSurface* surface)
{
    // The boundary is fetched only when the count is above zero. The record needs an underlying
    // surface and a first boundary with at least one curve; later boundaries are not examined.
    FbxBoundary* first = surface->GetBoundaryCount(0) > 0 ? surface->GetBoundary(0, 0) : nullptr;
    if (!surface->GetNurbsSurface() || !first || first->GetCurveCount() <= 0)
        return false;
    stream_->WriteIntField(fbx6::kTrimmedNurbVersion, 100);
    stream_->WriteStringField(fbx6::kType, fbx6::kTrimNurbsSurfaceType);
    // Only the flag and the layers follow: neither the underlying surface nor the boundaries are
    // written by this method.
    stream_->WriteIntField(fbx6::kFlipNormals, surface->GetFlipNormals() ? 1 : 0);
    WriteGeometryLayers(surface);
    return true;
}

bool Fbx6FileWriter::WriteBoundary(FbxBoundary* boundary)
{
    // A boundary without curves writes nothing. The curves serve only as this test; no field below
    // lists them.
    if (boundary->GetCurveCount() <= 0)
        return false;
    WriteGeometryLayers(boundary);
    stream_->WriteStringField(fbx6::kType, fbx6::kBoundaryType);
    stream_->WriteIntField(fbx6::kBoundaryVersion, 100);
    // The record already holds the block; readers of the boundary take this second one.
    WriteObjectPropertiesReported(boundary);
    return true;
}

// The one geometry writer without an emptiness test: it returns true for each subdivision it is
// given. It writes the level settings but no points, layers or level meshes.
bool Fbx6FileWriter::WriteSubDiv(FbxSubDiv* subdiv)
{
    stream_->WriteIntField(fbx6::kGeometryVersion, 100);
    stream_->WriteIntField(fbx6::kLevelCount, subdiv->GetLevelCount());
    stream_->WriteIntField(fbx6::kCurrentLevel, subdiv->GetCurrentLevel());
    // Shares its field name with the mesh smoothness but is written for each value, including 0
    // and 1, which WriteMeshSmoothness leaves out.
    stream_->WriteIntField(fbx6::kSmoothness, subdiv->GetSmoothness());
    return true;
}
