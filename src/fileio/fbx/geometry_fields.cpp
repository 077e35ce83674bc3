/*
 * Turns the shape records of a field stream into mesh, NURBS and patch geometry. A field is found
 * by name, its values are taken in sequence, and it is ended before the next one is looked for. In
 * the surface reader the order of steps matters: order, form and dimensions size the grid, and
 * points, multiplicities and knots are then held to the sizes the surface ended up with. Wrong
 * counts go into the status, while array values of the wrong kind mark the stream as failed. After
 * either, reading goes on with the next field.
 */
#include "fileio/fbx/geometry_fields.h"

#include "fileio/fbx/mesh_polygons.h"
#include "fileio/fbx/read_failures.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/ascii_case.h"
#include "foundation/memory.h"
#include "manager/status.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_direction.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr char kTooManyPoints[] = "Control point count exceeds the supported maximum";
constexpr char kBadPolygonIndex[] = "Polygon vertex index out of range (the mesh is kept as read)";
// Also reported when the dimensions themselves are refused, for surfaces and patches alike.
constexpr char kBadPoints[] = "Control point definition error (wrong number of data)";
constexpr char kBadMultiplicityU[] = "Multiplicity U definition error (wrong number of data)";
constexpr char kBadMultiplicityV[] = "Multiplicity V definition error (wrong number of data)";
constexpr char kBadKnotsU[] = "U knot vector definition error (wrong number of data)";
constexpr char kBadKnotsV[] = "V knot vector definition error (wrong number of data)";

// When the field is absent, a and b keep what the caller put in them, so callers can preset
// defaults.
bool ReadIntPair(FbxFieldStream& s, const char* name, int32_t& a, int32_t& b)
{
    if (!s.FindField(name))
        return false;
    a = s.ReadIntValue();
    b = s.ReadIntValue();
    s.EndField();
    return true;
}

bool ReadBoolPair(FbxFieldStream& s, const char* name, bool& a, bool& b)
{
    if (!s.FindField(name))
        return false;
    a = s.ReadBoolValue();
    b = s.ReadBoolValue();
    s.EndField();
    return true;
}

// "SurfaceDisplay" (the mode and both steps) and "Step".
template <class Surface>
void ReadDisplayAndStep(FbxFieldStream& s, Surface* surface)
{
    if (s.FindField(fbx6::kSurfaceDisplay)) {
        surface->SetSurfaceMode(s.ReadIntValue());
        // Read into locals first: C++ does not fix the order in which arguments are evaluated, so
        // two reads inside the SetStep call could swap U and V.
        const int32_t uStep = s.ReadIntValue();
        const int32_t vStep = s.ReadIntValue();
        surface->SetStep(uStep, vStep);
        s.EndField();
    }
    // Read after the display record, so a separate step field overrides the steps set above.
    int32_t uStep = 0, vStep = 0;
    if (ReadIntPair(s, fbx6::kStep, uStep, vStep))
        surface->SetStep(uStep, vStep);
}

// Surface forms: "Periodic" 0, "Closed" 1 (periodic when closedMeansPeriodic), "Open" 2; any
// other text 0, not known.
int32_t ParseSurfaceForm(const char* name, bool closedMeansPeriodic, bool& known)
{
    known = true;
    if (FbxAsciiEqualNoCase(name, fbx6::kPeriodic))
        return FbxNurbsDirection::Periodic;
    if (FbxAsciiEqualNoCase(name, fbx6::kClosed))
        return closedMeansPeriodic ? FbxNurbsDirection::Periodic : FbxNurbsDirection::Closed;
    if (FbxAsciiEqualNoCase(name, fbx6::kOpen))
        return FbxNurbsDirection::Open;
    // The fallback returns the same number as a real "Periodic", so only this flag lets the caller
    // tell them apart.
    known = false;
    return FbxNurbsDirection::Periodic;
}

// "Bezier" 0, "BezierQuadric" 1, "Cardinal" 2, "BSpline" 3, any other text 4 (linear).
int32_t PatchTypeFromName(const char* name)
{
    // The position in this table is the returned type number, so the entries must not be
    // reordered.
    static const char* const kTypes[] = {fbx6::kBezier, fbx6::kBezierQuadric, fbx6::kCardinal, fbx6::kBSpline};
    for (int32_t i = 0; i < 4; ++i) {
        if (FbxAsciiEqualNoCase(name, kTypes[i]))
            return i;
    }
    return FbxPatch::Linear;
}

// Whether every value of the current record is a single number. Binary FBX 6 and FBX 5 records
// hold numbers one value each, never as arrays or strings; ASCII values are texts, and an
// ASCII array ('*' count and block) is no number either.
bool NumbersOnly(FbxFieldStream& s)
{
    // The two encodings need different tests: a number in an ASCII file arrives as text of type
    // 'S', the very type that is refused in a binary file.
    const bool binary = s.IsBinary();
    for (int32_t i = 0, n = s.ValueCount(); i < n; ++i) {
        const char type = s.ValueTypeAt(i);
        // strchr also matches the terminating zero of its string, so a type of 0 would pass as a
        // number without the second test.
        const bool number = binary ? std::strchr("CYZILFD", type) != nullptr && type != 0 : type == 'S';
        if (!number)
            return false;
    }
    return true;
}

} // namespace

int64_t FbxValuesPresent(FbxFieldStream& s, const char* name)
{
    // Not ended: ending a field moves on to its next instance, and the read that follows must
    // find this one.
    return s.FindFieldInstance(name, 0) ? s.ValueCount() : 0;
}

bool FbxReadWeightedPoints(FbxFieldStream& s, FbxVec4* points, int64_t count)
{
    bool weightsOk = true;
    for (int64_t i = 0; i < count; ++i) {
        double v[4];
        s.ReadDoubleValues(v, 4);
        points[i] = FbxVec4(v[0], v[1], v[2], v[3]);
        // A low weight does not stop the loop, so all count points are filled either way. The
        // limit itself fails, and so does a NaN, since the comparison is then false.
        weightsOk = weightsOk && v[3] > 1e-5;
    }
    return weightsOk;
}

void FbxReadMeshPoints(FbxFieldStream& s, FbxMesh* mesh, double w, FbxReturnStatus& status)
{
    if (s.FindField(fbx6::kVertices)) {
        // Values past the last whole triple are not read.
        const int64_t n = s.ValueCount() / 3;
        // The checks run from cheapest to costliest: kind of value, then count, then storage. Ten
        // values give n = 3, so three points are made and the tenth value is left over.
        if (!NumbersOnly(s)) {
            s.MarkFailureHere();
        } else if (n > FbxGeometryBase::kMaxControlPointCount) {
            FbxReportFirstProblem(status, kTooManyPoints, FbxReturnStatus::UnknownError);
        } else if (!mesh->InitControlPoints(static_cast<int32_t>(n))) {
            // True is passed where the mesh or the buffer could not take the data; values of the
            // wrong kind are marked without it.
            s.MarkFailureHere(true);
        } else {
            FbxVec4* points = mesh->GetControlPoints();
            for (int64_t i = 0; i < n; ++i) {
                double v[3];
                s.ReadDoubleValues(v, 3);
                points[i] = FbxVec4(v[0], v[1], v[2], w);
            }
        }
        s.EndField();
    }

    if (s.FindField(fbx6::kPolygonVertexIndex)) {
        const int64_t n = s.ValueCount();
        if (!NumbersOnly(s)) {
            s.MarkFailureHere();
        } else if (n > 0) {
            // Every value is in the record: the buffer is as large as what was read.
            auto* values = static_cast<int32_t*>(FbxMemAlloc(static_cast<size_t>(n) * sizeof(int32_t)));
            if (!values) {
                s.MarkFailureHere(true);
            } else {
                for (int64_t i = 0; i < n; ++i)
                    values[i] = s.ReadIntValue();
                const FbxPolygonIndexResult result = FbxAppendPolygonVertexIndex(mesh, values, n);
                // The result is held by value, so the buffer can go before the result is looked
                // at, and no later branch has to free it.
                FbxMemFree(values);
                if (!result.stored)
                    s.MarkFailureHere(true);
                // Tested apart from stored: an index out of range is only reported and does not
                // mark the stream.
                if (result.outOfRange)
                    FbxReportFirstProblem(status, kBadPolygonIndex, FbxReturnStatus::UnknownError);
            }
        }
        s.EndField();
    }
}

template <class Surface>
bool FbxReadSurfaceGrid(FbxFieldStream& s, Surface* surface, const FbxSurfaceGridFields& fields,
                        FbxReturnStatus& status)
{
    // Shared by the problems that carry the general error code; a bad form brings its own code in
    // the fields.
    auto report = [&status](const char* message) {
        FbxReportFirstProblem(status, message, FbxReturnStatus::UnknownError);
    };
    // Once false this stays false: later steps either set it to false or combine it with its old
    // value. Reading still goes on, so the remaining fields reach the surface.
    bool result = true;
    const int32_t version = s.ReadIntField(fields.versionField, 0);
    int32_t uOrder = 0, vOrder = 0;
    if (ReadIntPair(s, fields.orderField, uOrder, vOrder))
        surface->SetOrder(uOrder, vOrder);
    // Taken back from the surface, so that the knot counts below rest on the order it really
    // holds, also when the record has no order field.
    uOrder = surface->GetUOrder();
    vOrder = surface->GetVOrder();
    // A record without a form field is treated as periodic in both directions.
    int32_t uForm = FbxNurbsDirection::Periodic, vForm = FbxNurbsDirection::Periodic;
    if (s.FindField(fbx6::kForm)) {
        const FbxText u = s.ReadStringText();
        const FbxText v = s.ReadStringText();
        const bool closedMeansPeriodic = fields.closedMeansPeriodicBefore101 && version <= 100;
        bool uKnown = true, vKnown = true;
        uForm = ParseSurfaceForm(u.CStr(), closedMeansPeriodic, uKnown);
        vForm = ParseSurfaceForm(v.CStr(), closedMeansPeriodic, vKnown);
        if (!uKnown || !vKnown) {
            FbxReportFirstProblem(status, fields.formMessage, fields.formCode);
            result = false;
        }
        s.EndField();
    }
    ReadDisplayAndStep(s, surface);

    int32_t uCount = 0, vCount = 0;
    if (ReadIntPair(s, fbx6::kDimensions, uCount, vCount)) {
        // The grid and both knot vectors are sized from the counts. A grid whose points don't
        // match stays zeros, but one far larger than its points is a damaged count; a knot
        // vector runs at most the grid longer than its field.
        const int64_t grid = uCount >= 0 && vCount >= 0 ? int64_t(uCount) * vCount : -1;
        const int64_t uKnots = FbxNurbsDirection::KnotCountFor(uOrder, uCount, uForm);
        const int64_t vKnots = FbxNurbsDirection::KnotCountFor(vOrder, vCount, vForm);
        // With 80 point values there are 20 points, so the limit is 2 * 20 + 16 = 56: a 4 by 5
        // grid passes and an 8 by 8 grid is refused. Without a points field the limit is 16. The
        // test must come before InitControlPoints, which would otherwise allocate whatever the
        // file claims.
        const bool bounded = grid >= 0 && grid <= 2 * (FbxValuesPresent(s, fbx6::kPoints) / 4) + 16 &&
                             uKnots <= FbxValuesPresent(s, fbx6::kKnotVectorU) + grid &&
                             vKnots <= FbxValuesPresent(s, fbx6::kKnotVectorV) + grid;
        if (!bounded || !surface->InitControlPoints(uCount, uForm, vCount, vForm)) {
            report(kBadPoints);
            result = false;
            // Zero counts make the checks below expect no points and no multiplicities, so values
            // present for the refused grid are not copied.
            uCount = vCount = 0;
        }
    }
    // Zero as well when the dimensions are absent; a points field that holds values is then a
    // mismatch.
    const int64_t grid = int64_t(uCount) * vCount;

    if (s.FindField(fbx6::kPoints)) {
        if (!NumbersOnly(s)) {
            s.MarkFailureHere();
            result = false;
        } else if (s.ValueCount() != grid * 4 || surface->GetControlPointsCount() != grid) {
            report(kBadPoints);
            result = false;
        } else if (grid > 0 && !FbxReadWeightedPoints(s, surface->GetControlPoints(), grid)) {
            report(fields.weightMessage);
            // A tolerated weight problem leaves the result as it was, so it cannot undo an earlier
            // failure.
            result = result && fields.keepsSurfaceOnBadWeights;
        }
        s.EndField();
    }
    // An order needs as many points in its direction (a record may hold an order and no grid).
    const bool uFits =
        FbxOrderFitsPoints(surface->GetUOrder(), surface->GetUCount(), surface->GetUForm() != FbxNurbsDirection::Open);
    // V is looked at only when U fits, so the message is about U's order if both fail. Closed and
    // periodic forms count alike here, as not open.
    if (!uFits ||
        !FbxOrderFitsPoints(surface->GetVOrder(), surface->GetVCount(), surface->GetVForm() != FbxNurbsDirection::Open)) {
        report(FbxOrderRefusal(uFits ? surface->GetVOrder() : surface->GetUOrder()));
        result = false;
    }

    // Dropped at compile time for FbxNurbsSurface, which therefore needs no multiplicity methods.
    if constexpr (std::is_same_v<Surface, FbxNurbs>) {
        struct Multiplicity {
            const char* name;
            const char* error;
            int32_t count;
            int32_t* out;
            // Entries the surface really holds at out, as against count, which comes from the
            // file's dimensions. The two must be equal before anything is written.
            int32_t available;
        };
        // The vectors are fetched only now, after InitControlPoints has set the sizes, so pointers
        // and counts belong to the same grid.
        const Multiplicity multiplicities[] = {
            {fbx6::kMultiplicityU, kBadMultiplicityU, uCount, surface->GetUMultiplicityVector(),
             surface->GetUMultiplicityCount()},
            {fbx6::kMultiplicityV, kBadMultiplicityV, vCount, surface->GetVMultiplicityVector(),
             surface->GetVMultiplicityCount()},
        };
        for (const Multiplicity& m : multiplicities) {
            if (!s.FindField(m.name))
                continue;
            if (!NumbersOnly(s)) {
                s.MarkFailureHere();
                result = false;
            } else if (s.ValueCount() != m.count || m.available != m.count) {
                report(m.error);
                result = false;
            } else {
                for (int32_t i = 0; i < m.count; ++i)
                    m.out[i] = s.ReadIntValue();
            }
            s.EndField();
        }
    }

    struct Knots {
        const char* name;
        const char* error;
        int32_t count;
        double* out;
    };
    // Unlike the multiplicities, the expected length is the surface's own knot count, not a number
    // from the file.
    const Knots knots[] = {
        {fbx6::kKnotVectorU, kBadKnotsU, surface->GetUKnotCount(), surface->GetUKnotVector()},
        {fbx6::kKnotVectorV, kBadKnotsV, surface->GetVKnotCount(), surface->GetVKnotVector()},
    };
    for (const Knots& k : knots) {
        if (!s.FindField(k.name))
            continue;
        const int32_t n = s.ValueCount();
        // Without a knot vector nothing may be written, so the expected count becomes 0.
        const int32_t count = k.out ? k.count : 0;
        // The rest of a longer knot vector is not read.
        if (!NumbersOnly(s)) {
            s.MarkFailureHere();
            result = false;
        } else if (fields.longerKnotVectors ? n < count : n != count) {
            report(k.error);
            result = result && fields.keepsSurfaceOnBadKnots;
        } else {
            for (int32_t i = 0; i < count; ++i)
                k.out[i] = s.ReadDoubleValue();
        }
        s.EndField();
    }
    return result;
}

// The template's body is visible only in this source file, so other files can link to just these
// two instantiations. A further surface type needs its own line here.
template bool FbxReadSurfaceGrid<FbxNurbs>(FbxFieldStream&, FbxNurbs*, const FbxSurfaceGridFields&,
                                           FbxReturnStatus&);
template bool FbxReadSurfaceGrid<FbxNurbsSurface>(FbxFieldStream&, FbxNurbsSurface*, const FbxSurfaceGridFields&,
                                                  FbxReturnStatus&);

void FbxReadPatchGrid(FbxFieldStream& s, FbxPatch* patch, FbxReturnStatus& status)
{
    (void)s.ReadIntField(fbx6::kPatchVersion, 100);
    // Stays linear in both directions when there is no type field.
    int32_t uType = FbxPatch::Linear, vType = FbxPatch::Linear;
    if (s.FindField(fbx6::kPatchType)) {
        // A value the writer left out reads as "" (linear).
        const FbxText u = s.RemainingValueCount() > 0 ? s.ReadStringText() : FbxText();
        const FbxText v = s.RemainingValueCount() > 0 ? s.ReadStringText() : FbxText();
        uType = PatchTypeFromName(u.CStr());
        vType = PatchTypeFromName(v.CStr());
        s.EndField();
    }
    int32_t uCount = 0, vCount = 0;
    if (ReadIntPair(s, fbx6::kDimensions, uCount, vCount)) {
        // As for surfaces, widened before multiplying, with -1 for a negative count.
        const int64_t grid = uCount >= 0 && vCount >= 0 ? int64_t(uCount) * vCount : -1;
        // Missing points read as zeros, but a grid far larger than its points is a damaged
        // count, not a patch.
        const int64_t points = FbxValuesPresent(s, fbx6::kPoints) / 3;
        // Patch points have three values each, not four: 60 values make 20 points and a limit of
        // 56. The grid test stands before InitControlPoints so that an oversized grid is not
        // allocated. This function returns nothing, so the status is the only sign of a refusal,
        // and the flags below are still read.
        if (grid < 0 || grid > 2 * points + 16 || !patch->InitControlPoints(uCount, uType, vCount, vType))
            FbxReportFirstProblem(status, kBadPoints, FbxReturnStatus::UnknownError);
    }
    ReadDisplayAndStep(s, patch);
    // Shared by the three reads below. Each setter runs only when its own field was found, so
    // values left from the field before do not leak into it.
    bool a = false, b = false;
    if (ReadBoolPair(s, fbx6::kClosed, a, b))
        patch->SetClosed(a, b);
    if (ReadBoolPair(s, fbx6::kUCapped, a, b))
        patch->SetUCapped(a, b);
    if (ReadBoolPair(s, fbx6::kVCapped, a, b))
        patch->SetVCapped(a, b);
}
