// Fbx6FileReader: the shape fields of geometry records (meshes, NURBS, NURBS surfaces, patches,
// NURBS curves, trimmed surfaces, boundaries, subdivision surfaces). Fields are looked up by
// name, so their order in the block does not matter, and a missing field leaves the value.
//
// FBX 6 has no array values: a field's values are counted by the stream. Grids, knot vectors
// and level arrays that a count from the file would size are first held to the values (or
// records) the file really has for them, with 64-bit products: two int32 counts never wrap
// into a small one.

#include "fileio/fbx/geometry_fields.h"
#include "fileio/fbx/mesh_polygons.h"
#include "fileio/fbx/read_failures.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/ascii_case.h"
#include "manager/status.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"

namespace {

constexpr char kBadNurbForm[] = "Type of nurb unknown (invalid data)";
constexpr char kBadCurveForm[] = "Type of nurbs curve unknown (invalid data)";
constexpr char kBadPoints[] = "Control point definition error (wrong number of data)";
constexpr char kBadWeightNurbs[] = "Weight must be greater than 0 (invalid data).";
constexpr char kBadWeight[] = "Weight must be greater than 0 (invalid data)";
constexpr char kBadKnots[] = "Knot vector definition error (wrong number of data)";
constexpr char kBadLevelCount[] = "Subdivision level count exceeds the mesh records of the file";

template <class T>
T* As(FbxObject* object)
{
    return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

} // namespace

void Fbx6FileReader::ReportGeometryProblem(const char* message)
{
    // The first problem is the one reported: a corrupted-file status decides the read's result.
    FbxReportFirstProblem(GetStatus(), message, FbxReturnStatus::UnknownError);
}

// Layers, links and shapes.
bool Fbx6FileReader::ReadGeometryLayerPart(FbxGeometry* geometry)
{
    (void)ReadLayers(geometry);
    (void)ReadLinks(geometry);
    return ReadShapes(geometry);
}

// ---- The record family -------------------------------------------------------------------------

bool Fbx6FileReader::ReadGeometryObject(FbxObject* object, const ObjectRecord&)
{
    // Curves, boundaries and NURBS surfaces read their property block themselves, after the
    // shape; the others have it read here.
    if (auto* curve = As<FbxNurbsCurve>(object))
        return ReadNurbsCurve(curve);
    if (auto* boundary = As<FbxBoundary>(object))
        return ReadBoundary(boundary);
    if (auto* surface = As<FbxNurbsSurface>(object))
        return ReadNurbsSurface(surface);
    (void)ReadObjectProperties(object, Stream(), true);
    if (auto* mesh = As<FbxMesh>(object))
        return ReadMesh(mesh);
    if (auto* nurbs = As<FbxNurbs>(object))
        return ReadNurbs(nurbs);
    if (auto* patch = As<FbxPatch>(object))
        return ReadPatch(patch);
    if (auto* trim = As<FbxTrimNurbsSurface>(object))
        return ReadTrimNurbsSurface(trim);
    if (auto* subdiv = As<FbxSubDiv>(object))
        return ReadSubDiv(subdiv);
    return true;
}

// A "Model" record holds the fields of its mesh, NURBS or patch; the model's reader reads the
// property block. A failed read keeps the geometry: the model goes on.
void Fbx6FileReader::ReadModelGeometry(FbxObject* geometry, const char*)
{
    if (auto* mesh = As<FbxMesh>(geometry))
        (void)ReadMesh(mesh);
    else if (auto* nurbs = As<FbxNurbs>(geometry))
        (void)ReadNurbs(nurbs);
    else if (auto* patch = As<FbxPatch>(geometry))
        (void)ReadPatch(patch);
}

// ---- Meshes ------------------------------------------------------------------------------------

void Fbx6FileReader::ReadMeshSmoothness(FbxMesh* mesh)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx6::kSmoothness))
        return;
    mesh->SetSmoothness(s->ReadIntValue());
    s->EndField();
    if (s->FindField(fbx6::kPreviewDivisionLevels)) {
        mesh->SetPreviewDivisionLevels(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kRenderDivisionLevels)) {
        mesh->SetRenderDivisionLevels(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kDisplaySubdivisions)) {
        mesh->SetDisplaySubdivisions(s->ReadBoolValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kBoundaryRule)) {
        mesh->SetBoundaryRule(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kPreserveBorders)) {
        mesh->SetPreserveBorders(s->ReadBoolValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kPreserveHardEdges)) {
        mesh->SetPreserveHardEdges(s->ReadBoolValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kPropagateEdgeHardness)) {
        mesh->SetPropagateEdgeHardness(s->ReadBoolValue());
        s->EndField();
    }
}

bool Fbx6FileReader::ReadMesh(FbxMesh* mesh)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kGeometryVersion, 0);
    ReadMeshSmoothness(mesh);

    FbxReadMeshPoints(*s, mesh, 0.0, GetStatus());

    if (s->FindField(fbx6::kEdges)) {
        const int64_t n = s->ValueCount();
        if (n > 0) {
            if (n > INT32_MAX || !mesh->SetMeshEdgeCount(static_cast<int32_t>(n))) {
                s->MarkFailureHere(true);
            } else {
                int32_t* edges = mesh->GetMeshEdges();
                for (int64_t i = 0; i < n; ++i)
                    edges[i] = s->ReadIntValue();
            }
        }
        s->EndField();
    }
    const bool result = ReadGeometryLayerPart(mesh);
    FbxSetPolygonGroupsFromLayer(mesh);
    return result;
}

// ---- NURBS and NURBS surfaces --------------------------------------------------------------

bool Fbx6FileReader::ReadNurbs(FbxNurbs* nurbs)
{
    const bool result = FbxReadSurfaceGrid(*Stream(), nurbs,
                                           FbxSurfaceGridFields{fbx6::kNurbVersion, fbx6::kNurbOrder, kBadNurbForm,
                                                                FbxReturnStatus::UnknownError, kBadWeightNurbs, false,
                                                                true, true, true},
                                           GetStatus());
    return ReadGeometryLayerPart(nurbs) && result;
}

bool Fbx6FileReader::ReadNurbsSurface(FbxNurbsSurface* surface)
{
    bool result = FbxReadSurfaceGrid(*Stream(), surface,
                                     FbxSurfaceGridFields{fbx6::kNurbsSurfaceVersion, fbx6::kNurbsSurfaceOrder,
                                                          kBadNurbForm, FbxReturnStatus::UnknownError, kBadWeight,
                                                          false, false, true, true},
                                     GetStatus());
    surface->SetFlipNormals(Stream()->ReadIntField(fbx6::kFlipNormals, 0) != 0);
    result = ReadGeometryLayerPart(surface) && result;
    (void)ReadObjectProperties(surface, Stream(), true);
    return result;
}

// ---- Patches -----------------------------------------------------------------------------------

bool Fbx6FileReader::ReadPatch(FbxPatch* patch)
{
    FbxFieldStream* s = Stream();
    FbxReadPatchGrid(*s, patch, GetStatus());
    if (s->FindField(fbx6::kPoints)) {
        // Values the field lacks read as the stream gives a read past its last value.
        FbxVec4* points = patch->GetControlPoints();
        for (int32_t i = 0, n = patch->GetControlPointsCount(); i < n; ++i) {
            double v[3];
            s->ReadDoubleValues(v, 3);
            points[i] = FbxVec4(v[0], v[1], v[2], 1.0);
        }
        s->EndField();
    }
    (void)ReadGeometryLayerPart(patch);
    return true;
}

// ---- NURBS curves ------------------------------------------------------------------------------

bool Fbx6FileReader::ReadNurbsCurve(FbxNurbsCurve* curve)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kNurbsCurveVersion, 0);
    if (s->FindField(fbx6::kOrder)) {
        (void)curve->SetOrder(s->ReadIntValue());
        s->EndField();
    }
    int32_t form = -1;
    bool result = true;
    if (s->FindField(fbx6::kForm)) {
        const FbxText name = s->ReadStringText();
        if (FbxAsciiEqualNoCase(name.CStr(), fbx6::kPeriodic))
            form = FbxNurbsCurve::Periodic;
        else if (FbxAsciiEqualNoCase(name.CStr(), fbx6::kClosed))
            form = FbxNurbsCurve::Closed;
        else if (FbxAsciiEqualNoCase(name.CStr(), fbx6::kOpen))
            form = FbxNurbsCurve::Open;
        if (form < 0) {
            ReportGeometryProblem(kBadCurveForm);
            result = false;
        }
        s->EndField();
    }
    if (s->FindField(fbx6::kDimension)) {
        (void)curve->SetDimension(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kRational)) {
        curve->SetRationalFlag(s->ReadBoolValue());
        s->EndField();
    }
    const int64_t knotsPresent = FbxValuesPresent(*s, fbx6::kKnotVector);
    if (result && s->FindField(fbx6::kPoints)) {
        const int64_t n = s->ValueCount();
        const int64_t count = n / 4;
        // Without a form the curve is open; the knot vector the order asks for (open n + k,
        // closed n + k + 1, periodic n + 2k - 1) runs at most n longer than its field.
        const int32_t sized = form < 0 ? FbxNurbsCurve::Open : form;
        const int64_t order = curve->GetOrder();
        const int64_t knots = sized == FbxNurbsCurve::Periodic ? count + 2 * order - 1
                              : sized == FbxNurbsCurve::Closed ? count + order + 1
                                                               : count + order;
        if (n % 4 != 0 || knots > knotsPresent + count ||
            !curve->InitControlPoints(static_cast<int32_t>(count), sized)) {
            ReportGeometryProblem(kBadPoints);
            result = false;
        } else if (!FbxReadWeightedPoints(*s, curve->GetControlPoints(), count)) {
            // Reported, but the curve keeps its points and goes on to its knots.
            ReportGeometryProblem(kBadWeight);
        }
        s->EndField();
    }
    if (result && s->FindField(fbx6::kKnotVector)) {
        double* knots = curve->GetKnotVector();
        const int32_t count = knots ? curve->GetKnotCount() : 0;
        if (s->ValueCount() != count) {
            ReportGeometryProblem(kBadKnots);
            result = false;
        } else {
            for (int32_t i = 0; i < count; ++i)
                knots[i] = s->ReadDoubleValue();
        }
        s->EndField();
    }
    // Reported, and the curve kept as read: the conversions refuse it.
    const bool wraps = curve->GetForm() != FbxNurbsCurve::Open;
    if (result && !FbxOrderFitsPoints(curve->GetOrder(), curve->GetControlPointsCount(), wraps))
        ReportGeometryProblem(FbxOrderRefusal(curve->GetOrder()));
    (void)ReadObjectProperties(curve, s, true);
    return result;
}

// ---- Trimmed surfaces, boundaries, subdivision surfaces ----------------------------------------

bool Fbx6FileReader::ReadTrimNurbsSurface(FbxTrimNurbsSurface* surface)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kTrimmedNurbVersion, 0);
    const bool flip = s->FindField(fbx6::kFlipNormals);
    if (flip) {
        surface->SetFlipNormals(s->ReadBoolValue() ? 1 : 0);
        s->EndField();
    }
    (void)ReadLayers(surface);
    return flip;
}

bool Fbx6FileReader::ReadBoundary(FbxBoundary* boundary)
{
    (void)Stream()->ReadIntField(fbx6::kBoundaryVersion, 0);
    (void)ReadObjectProperties(boundary, Stream(), true);
    return true;
}

bool Fbx6FileReader::ReadSubDiv(FbxSubDiv* subdiv)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kGeometryVersion, 0);
    // Every level is a mesh record of its own: a count above the records there is damaged. A
    // count below one names no base and no finest level and changes nothing.
    const int32_t levels = s->ReadIntField(fbx6::kLevelCount, 0);
    if (levels >= 1) {
        if (levels > state_.meshRecordBound || !subdiv->InitSubdivLevel(levels))
            ReportGeometryProblem(kBadLevelCount);
    }
    if (s->FindField(fbx6::kCurrentLevel)) {
        subdiv->SetCurrentLevel(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kSmoothness)) {
        subdiv->SetSmoothness(s->ReadIntValue());
        s->EndField();
    }
    return true;
}
