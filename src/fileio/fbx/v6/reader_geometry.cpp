// Fbx6FileReader: the shape fields of geometry records (meshes, NURBS, NURBS surfaces, patches,
// NURBS curves, trimmed surfaces, boundaries, subdivision surfaces). Fields are looked up by
// name, so their order in the block does not matter, and a missing field leaves the value.
//
// FBX 6 has no array values: a field's values are counted by the stream. Grids, knot vectors
// and level arrays that a count from the file would size are first held to the values (or
// records) the file really has for them, with 64-bit products: two int32 counts never wrap
// into a small one.

#include "fileio/fbx/mesh_polygons.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/ascii_case.h"
#include "foundation/memory.h"
#include "manager/status.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"

#include <type_traits>

namespace {

constexpr char kTooManyPoints[] = "Control point count exceeds the supported maximum";
constexpr char kBadPolygonIndex[] = "Polygon vertex index out of range (the mesh is kept as read)";
constexpr char kBadNurbForm[] = "Type of nurb unknown (invalid data)";
constexpr char kBadCurveForm[] = "Type of nurbs curve unknown (invalid data)";
constexpr char kBadPoints[] = "Control point definition error (wrong number of data)";
constexpr char kBadWeightNurbs[] = "Weight must be greater than 0 (invalid data).";
constexpr char kBadWeight[] = "Weight must be greater than 0 (invalid data)";
constexpr char kBadMultiplicityU[] = "Multiplicity U definition error (wrong number of data)";
constexpr char kBadMultiplicityV[] = "Multiplicity V definition error (wrong number of data)";
constexpr char kBadKnotsU[] = "U knot vector definition error (wrong number of data)";
constexpr char kBadKnotsV[] = "V knot vector definition error (wrong number of data)";
constexpr char kBadKnots[] = "Knot vector definition error (wrong number of data)";
constexpr char kBadLevelCount[] = "Subdivision level count exceeds the mesh records of the file";

// The values of a field of the current block, or 0 when it is absent: what a count from the
// file may size is held to them.
int64_t ValuesPresent(FbxFieldStream* s, const char* name)
{
    // Not ended: ending a field moves on to its next instance, and the read that follows must
    // find this one.
    return s->FindFieldInstance(name, 0) ? s->ValueCount() : 0;
}

bool ReadIntPair(FbxFieldStream* s, const char* name, int32_t& a, int32_t& b)
{
    if (!s->FindField(name))
        return false;
    a = s->ReadIntValue();
    b = s->ReadIntValue();
    s->EndField();
    return true;
}

bool ReadBoolPair(FbxFieldStream* s, const char* name, bool& a, bool& b)
{
    if (!s->FindField(name))
        return false;
    a = s->ReadBoolValue();
    b = s->ReadBoolValue();
    s->EndField();
    return true;
}

// Surface forms: "Periodic" 0, "Closed" 1, "Open" 2; any other text 0, not known.
int32_t ParseSurfaceForm(const char* name, bool& known)
{
    known = true;
    if (FbxAsciiEqualNoCase(name, fbx6::kPeriodic))
        return FbxNurbsDirection::Periodic;
    if (FbxAsciiEqualNoCase(name, fbx6::kClosed))
        return FbxNurbsDirection::Closed;
    if (FbxAsciiEqualNoCase(name, fbx6::kOpen))
        return FbxNurbsDirection::Open;
    known = false;
    return FbxNurbsDirection::Periodic;
}

// Reads count X, Y, Z, W quadruples into the points; false when a weight is not above 1e-5
// (the point keeps what was read).
bool ReadWeightedPoints(FbxFieldStream* s, FbxVec4* points, int64_t count)
{
    bool weightsOk = true;
    for (int64_t i = 0; i < count; ++i) {
        double v[4];
        s->ReadDoubleValues(v, 4);
        points[i] = FbxVec4(v[0], v[1], v[2], v[3]);
        weightsOk = weightsOk && v[3] > 1e-5;
    }
    return weightsOk;
}

template <class T>
T* As(FbxObject* object)
{
    return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

} // namespace

void Fbx6FileReader::ReportGeometryProblem(const char* message)
{
    // The first problem is the one reported: a corrupted-file status decides the read's result.
    if (GetStatus().Code() == FbxReturnStatus::Success)
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "%s", message);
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

    if (s->FindField(fbx6::kVertices)) {
        // Values past the last whole triple are not read.
        const int64_t n = s->ValueCount() / 3;
        if (n > FbxGeometryBase::kMaxControlPointCount) {
            ReportGeometryProblem(kTooManyPoints);
        } else if (!mesh->InitControlPoints(static_cast<int32_t>(n))) {
            s->MarkFailureHere(true);
        } else {
            FbxVec4* points = mesh->GetControlPoints();
            for (int64_t i = 0; i < n; ++i) {
                points[i][0] = s->ReadDoubleValue();
                points[i][1] = s->ReadDoubleValue();
                points[i][2] = s->ReadDoubleValue();
            }
        }
        s->EndField();
    }

    if (s->FindField(fbx6::kPolygonVertexIndex)) {
        const int64_t n = s->ValueCount();
        if (n > 0) {
            // Every value is in the record: the buffer is as large as what was read.
            auto* values = static_cast<int32_t*>(FbxMemAlloc(static_cast<size_t>(n) * sizeof(int32_t)));
            if (!values) {
                s->MarkFailureHere(true);
            } else {
                for (int64_t i = 0; i < n; ++i)
                    values[i] = s->ReadIntValue();
                const FbxPolygonIndexResult result = FbxAppendPolygonVertexIndex(mesh, values, n);
                FbxMemFree(values);
                if (!result.stored)
                    s->MarkFailureHere(true);
                if (result.outOfRange)
                    ReportGeometryProblem(kBadPolygonIndex);
            }
        }
        s->EndField();
    }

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
    return ReadGeometryLayerPart(mesh);
}

// ---- NURBS and NURBS surfaces --------------------------------------------------------------

namespace {

struct SurfaceFields {
    const char* versionField;
    const char* orderField;
    const char* weightMessage;
    bool multiplicities; // FbxNurbs: multiplicity fields, and knot vectors may run longer
};

template <class Surface>
bool ReadSurfaceGrid(Fbx6FileReader& r, Surface* surface, const SurfaceFields& fields)
{
    FbxFieldStream* s = r.Stream();
    bool result = true;
    (void)s->ReadIntField(fields.versionField, 0);
    int32_t uOrder = 0, vOrder = 0;
    if (ReadIntPair(s, fields.orderField, uOrder, vOrder))
        surface->SetOrder(uOrder, vOrder);
    uOrder = surface->GetUOrder();
    vOrder = surface->GetVOrder();
    int32_t uForm = FbxNurbsDirection::Periodic, vForm = FbxNurbsDirection::Periodic;
    if (s->FindField(fbx6::kForm)) {
        const FbxText u = s->ReadStringText();
        const FbxText v = s->ReadStringText();
        bool uKnown = true, vKnown = true;
        uForm = ParseSurfaceForm(u.CStr(), uKnown);
        vForm = ParseSurfaceForm(v.CStr(), vKnown);
        if (!uKnown || !vKnown) {
            r.ReportGeometryProblem(kBadNurbForm);
            result = false;
        }
        s->EndField();
    }
    if (s->FindField(fbx6::kSurfaceDisplay)) {
        surface->SetSurfaceMode(s->ReadIntValue());
        const int32_t uStep = s->ReadIntValue();
        const int32_t vStep = s->ReadIntValue();
        surface->SetStep(uStep, vStep);
        s->EndField();
    }
    int32_t uStep = 0, vStep = 0;
    if (ReadIntPair(s, fbx6::kStep, uStep, vStep))
        surface->SetStep(uStep, vStep);

    int32_t uCount = 0, vCount = 0;
    if (ReadIntPair(s, fbx6::kDimensions, uCount, vCount)) {
        // The grid and both knot vectors are sized from the counts. A grid whose points don't
        // match stays zeros, but one far larger than its points is a damaged count; a knot
        // vector runs at most the grid longer than its field.
        const int64_t grid = uCount >= 0 && vCount >= 0 ? int64_t(uCount) * vCount : -1;
        const int64_t uKnots = FbxNurbsDirection::KnotCountFor(uOrder, uCount, uForm);
        const int64_t vKnots = FbxNurbsDirection::KnotCountFor(vOrder, vCount, vForm);
        const bool bounded = grid >= 0 && grid <= 2 * (ValuesPresent(s, fbx6::kPoints) / 4) + 16 &&
                             uKnots <= ValuesPresent(s, fbx6::kKnotVectorU) + grid &&
                             vKnots <= ValuesPresent(s, fbx6::kKnotVectorV) + grid;
        if (!bounded ||
            !surface->InitControlPoints(uCount, uForm, vCount, vForm)) {
            r.ReportGeometryProblem(kBadPoints);
            result = false;
            uCount = vCount = 0;
        }
    }
    const int64_t grid = int64_t(uCount) * vCount;

    if (s->FindField(fbx6::kPoints)) {
        if (s->ValueCount() != grid * 4 || surface->GetControlPointsCount() != grid) {
            r.ReportGeometryProblem(kBadPoints);
            result = false;
        } else if (grid > 0 && !ReadWeightedPoints(s, surface->GetControlPoints(), grid)) {
            r.ReportGeometryProblem(fields.weightMessage);
            result = false;
        }
        s->EndField();
    }

    if constexpr (std::is_same_v<Surface, FbxNurbs>) {
        struct Multiplicity {
            const char* name;
            const char* error;
            int32_t count;
            int32_t* out;
            int32_t available;
        };
        const Multiplicity multiplicities[] = {
            {fbx6::kMultiplicityU, kBadMultiplicityU, uCount, surface->GetUMultiplicityVector(),
             surface->GetUMultiplicityCount()},
            {fbx6::kMultiplicityV, kBadMultiplicityV, vCount, surface->GetVMultiplicityVector(),
             surface->GetVMultiplicityCount()},
        };
        for (const Multiplicity& m : multiplicities) {
            if (!s->FindField(m.name))
                continue;
            if (s->ValueCount() != m.count || m.available != m.count) {
                r.ReportGeometryProblem(m.error);
                result = false;
            } else {
                for (int32_t i = 0; i < m.count; ++i)
                    m.out[i] = s->ReadIntValue();
            }
            s->EndField();
        }
    }

    struct Knots {
        const char* name;
        const char* error;
        int32_t count;
        double* out;
    };
    const Knots knots[] = {
        {fbx6::kKnotVectorU, kBadKnotsU, surface->GetUKnotCount(), surface->GetUKnotVector()},
        {fbx6::kKnotVectorV, kBadKnotsV, surface->GetVKnotCount(), surface->GetVKnotVector()},
    };
    for (const Knots& k : knots) {
        if (!s->FindField(k.name))
            continue;
        const int32_t n = s->ValueCount();
        const int32_t count = k.out ? k.count : 0;
        // The older NURBS record may carry more knots than it needs; the rest are not read.
        if (fields.multiplicities ? n < count : n != count) {
            r.ReportGeometryProblem(k.error);
            result = false;
        } else {
            for (int32_t i = 0; i < count; ++i)
                k.out[i] = s->ReadDoubleValue();
        }
        s->EndField();
    }
    return result;
}

} // namespace

bool Fbx6FileReader::ReadNurbs(FbxNurbs* nurbs)
{
    const bool result =
        ReadSurfaceGrid(*this, nurbs, SurfaceFields{fbx6::kNurbVersion, fbx6::kNurbOrder, kBadWeightNurbs, true});
    return ReadGeometryLayerPart(nurbs) && result;
}

bool Fbx6FileReader::ReadNurbsSurface(FbxNurbsSurface* surface)
{
    bool result = ReadSurfaceGrid(
        *this, surface, SurfaceFields{fbx6::kNurbsSurfaceVersion, fbx6::kNurbsSurfaceOrder, kBadWeight, false});
    surface->SetFlipNormals(Stream()->ReadIntField(fbx6::kFlipNormals, 0) != 0);
    result = ReadGeometryLayerPart(surface) && result;
    (void)ReadObjectProperties(surface, Stream(), true);
    return result;
}

// ---- Patches -----------------------------------------------------------------------------------

int32_t Fbx6FileReader::ReadPatchType(const char* name)
{
    static const char* const kTypes[] = {fbx6::kBezier, fbx6::kBezierQuadric, fbx6::kCardinal, fbx6::kBSpline};
    for (int32_t i = 0; i < 4; ++i) {
        if (FbxAsciiEqualNoCase(name, kTypes[i]))
            return i;
    }
    return FbxPatch::Linear;
}

bool Fbx6FileReader::ReadPatch(FbxPatch* patch)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kPatchVersion, 100);
    int32_t uType = FbxPatch::Linear, vType = FbxPatch::Linear;
    if (s->FindField(fbx6::kPatchType)) {
        // A value the writer left out reads as "" (linear).
        const FbxText u = s->RemainingValueCount() > 0 ? s->ReadStringText() : FbxText();
        const FbxText v = s->RemainingValueCount() > 0 ? s->ReadStringText() : FbxText();
        uType = ReadPatchType(u.CStr());
        vType = ReadPatchType(v.CStr());
        s->EndField();
    }
    int32_t uCount = 0, vCount = 0;
    if (ReadIntPair(s, fbx6::kDimensions, uCount, vCount)) {
        const int64_t grid = uCount >= 0 && vCount >= 0 ? int64_t(uCount) * vCount : -1;
        // Missing points read as zeros, but a grid far larger than its points is a damaged
        // count, not a patch.
        const int64_t points = ValuesPresent(s, fbx6::kPoints) / 3;
        if (grid < 0 || grid > 2 * points + 16 || !patch->InitControlPoints(uCount, uType, vCount, vType))
            ReportGeometryProblem(kBadPoints);
    }
    if (s->FindField(fbx6::kSurfaceDisplay)) {
        patch->SetSurfaceMode(s->ReadIntValue());
        const int32_t uStep = s->ReadIntValue();
        const int32_t vStep = s->ReadIntValue();
        patch->SetStep(uStep, vStep);
        s->EndField();
    }
    int32_t uStep = 0, vStep = 0;
    if (ReadIntPair(s, fbx6::kStep, uStep, vStep))
        patch->SetStep(uStep, vStep);
    bool a = false, b = false;
    if (ReadBoolPair(s, fbx6::kClosed, a, b))
        patch->SetClosed(a, b);
    if (ReadBoolPair(s, fbx6::kUCapped, a, b))
        patch->SetUCapped(a, b);
    if (ReadBoolPair(s, fbx6::kVCapped, a, b))
        patch->SetVCapped(a, b);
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
    const int64_t knotsPresent = ValuesPresent(s, fbx6::kKnotVector);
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
        } else if (!ReadWeightedPoints(s, curve->GetControlPoints(), count)) {
            ReportGeometryProblem(kBadWeight);
            result = false;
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
