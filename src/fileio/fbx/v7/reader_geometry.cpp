// "Geometry" records: meshes (control points, polygons, edges, subdivision settings), NURBS,
// NURBS surfaces and curves, patches, trimmed surfaces and lines, with the clusters and shapes
// older files keep inside a geometry record.
//
// Grids and knot vectors are sized from counts in the file only once the arrays that fill them
// are known to be there: a few bytes of counts never make the reader allocate gigabytes.
//
// A mesh whose arrays disagree (indices past the control points, edges past the polygon
// vertices) is kept exactly as read, with a warning: the tool writes back what it read.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/mesh_polygons.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/record_names.h"
#include "foundation/ascii_case.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/document.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/trim_nurbs_surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

constexpr char kBadPolygonIndex[] = "Polygon vertex index out of range (the mesh is kept as read)";
constexpr char kBadEdge[] = "Edge index out of range (the mesh is kept as read)";
constexpr char kTooManyPoints[] = "Control point count exceeds the supported maximum";
constexpr char kOpenPolygon[] = "Last polygon is not closed (the mesh is kept as read)";
constexpr char kBadNurbForm[] = "Type of nurb unknown (invalid data)";
constexpr char kBadCurveForm[] = "Type of nurbs curve unknown (invalid data)";
constexpr char kBadPoints[] = "Control point definition error (wrong number of data)";
constexpr char kBadWeight[] = "Weight must be greater than 0 (invalid data)";
constexpr char kBadMultiplicityU[] = "Multiplicity U definition error (wrong number of data)";
constexpr char kBadMultiplicityV[] = "Multiplicity V definition error (wrong number of data)";
constexpr char kBadKnotsU[] = "U knot vector definition error (wrong number of data)";
constexpr char kBadKnotsV[] = "V knot vector definition error (wrong number of data)";
constexpr char kBadKnots[] = "Knot vector definition error (wrong number of data)";
constexpr char kBadLineIndex[] = "Line point index out of range (the entry is left at 0)";

// Surface forms ("Closed" counts as closed only where the record's version knows it).
int32_t ParseSurfaceForm(const char* name, bool closedKnown, bool* known)
{
    *known = true;
    // The comparison ignores case, so "PERIODIC" and "Periodic" give the same form.
    if (FbxAsciiEqualNoCase(name, fbx7::kPeriodic))
        return FbxNurbsDirection::Periodic;
    // The Nurbs record knows "Closed" only from a version above 100. At version 100, or with no
    // version record (read as 0), "Closed" gives Periodic, which also changes the knot count the
    // grid is sized with.
    if (FbxAsciiEqualNoCase(name, fbx7::kClosed))
        return closedKnown ? FbxNurbsDirection::Closed : FbxNurbsDirection::Periodic;
    if (FbxAsciiEqualNoCase(name, fbx7::kOpen))
        return FbxNurbsDirection::Open;
    *known = false;
    // An unknown name still yields a usable form. The caller must look at *known to tell it from a
    // real "Periodic".
    return FbxNurbsDirection::Periodic;
}

// Knots of a curve: open n + k, closed n + k + 1, periodic n + 2k - 1.
int64_t CurveKnotCount(int32_t order, int64_t count, int32_t form)
{
    // For order 4 and 7 points this gives 11 knots when open, 12 when closed and 14 when periodic
    // (7 + 8 - 1). The sums run in 64 bits because order and count come from the file.
    switch (form) {
    case FbxNurbsCurve::Open: return count + order;
    case FbxNurbsCurve::Closed: return count + order + 1;
    case FbxNurbsCurve::Periodic: return count + 2 * int64_t(order) - 1;
    // With no form there is no count to bound: -1 passes the size test in ReadNurbsCurve, and
    // InitControlPoints then decides whether to accept the form.
    default: return -1;
    }
}

// Two ints of the named record; false, values untouched, when it is absent.
bool ReadIntPair(FbxFieldStream* s, const char* name, int32_t& a, int32_t& b)
{
    if (!s->FindField(name))
        return false;
    // The two reads are separate statements because each takes the next value of the record, so
    // their order decides which one is U.
    a = s->ReadIntValue();
    b = s->ReadIntValue();
    s->EndField();
    return true;
}

// Same contract as ReadIntPair: when the record is absent the result is false and both outputs
// keep their old values.
bool ReadBoolPair(FbxFieldStream* s, const char* name, bool& a, bool& b)
{
    if (!s->FindField(name))
        return false;
    a = s->ReadBoolValue();
    b = s->ReadBoolValue();
    s->EndField();
    return true;
}

// Control points from X, Y, Z, W quadruples; false when a weight is not above 1e-5 (all points
// are copied anyway).
bool CopyWeightedPoints(FbxVec4* points, const double* values, int64_t count)
{
    bool weightsOk = true;
    for (int64_t i = 0; i < count; ++i) {
        const double* v = values + 4 * i;
        // The copy comes before the weight test, so a bad weight never cuts the loop short and
        // points after it are stored too.
        points[i] = FbxVec4(v[0], v[1], v[2], v[3]);
        // A weight of exactly 1e-5 fails, as do zero, negative and NaN weights. Once false, the
        // flag stays false.
        weightsOk = weightsOk && v[3] > 1e-5;
    }
    return weightsOk;
}

} // namespace

// ---- Checked arrays ----------------------------------------------------------------------------

// An empty array is data; an array whose value is there but cannot be read is a failure of the
// file, reported with where it happened.
bool Fbx7FileReader::ArrayReadFailed(bool failureBefore, int64_t count)
{
    // A failure counts against this array only if nothing was read, no failure was recorded before
    // the read and one is recorded now. If a location was already recorded, an empty result is
    // taken as an empty array and the return is false.
    FbxFieldStream* s = Stream();
    if (count != 0 || failureBefore || !s->HasFailureLocation())
        return false;
    char message[512];
    // The offset is cast to long long because %lld requires that type, whatever the platform uses
    // for 64-bit offsets. A long path is cut to fit the 512 bytes.
    std::snprintf(message, sizeof message, "Array cannot be read: %s at byte %lld", s->FailurePath(),
                  static_cast<long long>(s->FailureOffset()));
    Warn(message);
    return true;
}

bool Fbx7FileReader::ReadCheckedDoubles(const double*& values, int64_t& count)
{
    // The state has to be taken before the read. Afterwards an old failure could not be told from
    // one this array caused.
    const bool before = Stream()->HasFailureLocation();
    count = 0;
    values = Stream()->ReadDoubleArray(&count);
    // A negative count becomes 0 here, so callers can divide, compare and loop on the count
    // without testing its sign.
    if (count < 0)
        count = 0;
    return !ArrayReadFailed(before, count);
}

// Works as ReadCheckedDoubles does: on false the warning has already been given, so callers only
// close the record and return.
bool Fbx7FileReader::ReadCheckedInts(const int32_t*& values, int64_t& count)
{
    const bool before = Stream()->HasFailureLocation();
    count = 0;
    values = Stream()->ReadIntArray(&count);
    if (count < 0)
        count = 0;
    return !ArrayReadFailed(before, count);
}

// The length of the named record's double array (0 when absent); the block is rewound after.
bool Fbx7FileReader::PeekArrayLength(const char* field, int64_t& count)
{
    FbxFieldStream* s = Stream();
    count = 0;
    bool ok = true;
    // An absent record is a success with length 0. Only an array that is there but cannot be read
    // gives false.
    if (s->FindField(field)) {
        const double* values = nullptr;
        ok = ReadCheckedDoubles(values, count);
        s->EndField();
    }
    // The peek moves through the block ahead of the normal reading order, so the position is
    // restored whether or not the field was found. Without this, records before the peeked one
    // could be missed by later lookups.
    s->RewindBlock();
    return ok;
}

// Widens packed elements in place. The buffer must hold count * elementDoubles doubles, with the
// packed values at its start, and neither size may exceed the 4 doubles of the temporary.
void Fbx7FileReader::SpreadElements(double* values, int64_t count, int32_t components, int32_t elementDoubles)
{
    // From the back: element k's source (before components * (k + 1)) is read before anything
    // at or after elementDoubles * k is written.
    for (int64_t k = count - 1; k >= 0; --k) {
        // The element is copied out first because its source and target can overlap. With 3 into
        // 4, element 1 is read from 3..5 and written to 4..7, then element 0 from 0..2 to 0..3.
        // Going forwards, writing element 0 would overwrite index 3, the x of element 1.
        // Components with no source value become 0.
        double element[4] = {};
        for (int32_t c = 0; c < components; ++c)
            element[c] = values[k * components + c];
        double* out = values + k * elementDoubles;
        for (int32_t c = 0; c < elementDoubles; ++c)
            out[c] = element[c];
    }
}

namespace {

// Room for a fresh geometry's points, so that the triples are parsed into the points' own
// storage and spread there; anything else goes through the stream's buffer and the copy.
void* ReservePoints(void* context, int64_t count)
{
    // The in-place path treats the point array as a flat run of doubles, four to a point. Padding
    // or another member in FbxVec4 would break that, so it must fail to compile.
    static_assert(sizeof(FbxVec4) == 4 * sizeof(double));
    // The context must have been passed as an FbxGeometryBase pointer. A pointer to a derived
    // class turned into void* need not have the same address as its base.
    auto* geometry = static_cast<FbxGeometryBase*>(context);
    // InitControlPoints is tested last, so the cheaper refusals leave the geometry untouched. A
    // count that is no multiple of 3, one over the limit, or a geometry that already has points
    // all return null, which sends the values through the copying path.
    if (count % 3 != 0 || count / 3 > FbxGeometryBase::kMaxControlPointCount ||
        geometry->GetControlPointsCount() != 0 ||
        !geometry->FbxGeometryBase::InitControlPoints(static_cast<int32_t>(count / 3)))
        return nullptr;
    return geometry->GetControlPoints();
}

} // namespace

bool Fbx7FileReader::ReadControlPointTriples(FbxGeometryBase* geometry, const char* field)
{
    FbxFieldStream* s = Stream();
    // Having no such record is valid and leaves the geometry's points alone.
    if (!s->FindField(field))
        return true;
    int64_t n = 0;
    const double* values = s->ReadDoubleArrayInto(&n, &ReservePoints, geometry);
    // Leftover values are dropped: 10 values make 3 points and the tenth is ignored.
    const int64_t points = n / 3;
    // Equal pointers mean the stream parsed straight into the storage ReservePoints handed out, so
    // the triples only need spreading. Any other pointer means the values lie elsewhere and must
    // be copied below.
    if (n > 0 && values == reinterpret_cast<const double*>(geometry->GetControlPoints())) {
        SpreadElements(reinterpret_cast<double*>(geometry->GetControlPoints()), points, 3, 4);
        s->EndField();
        return true;
    }
    bool ok = true;
    // Values the geometry cannot take are lost: the record is where the read fails.
    if (points > FbxGeometryBase::kMaxControlPointCount) {
        Warn(kTooManyPoints);
        // The mark is set while the record is still open, so the recorded place is this record and
        // not the one after it.
        s->MarkFailureHere();
        ok = false;
    } else if (!geometry->SetControlPointTriples(values, static_cast<int32_t>(points))) {
        s->MarkFailureHere(true);
        ok = false;
    }
    s->EndField();
    return ok;
}

// The order matters: polygons are read after the control points they index, edges after the
// polygon vertices they are checked against, and polygon groups are taken from the layers just
// read. Only links and shapes decide the return value. Trouble in the earlier arrays shows up as
// warnings or as the stream's failure mark.
bool Fbx7FileReader::ReadMesh(FbxMesh* mesh)
{
    (void)Stream()->ReadIntField(fbx7::kGeometryVersion, 0);
    ReadPropertyBlockWithProgress(mesh);
    ReadMeshSubdivision(mesh);
    ReadMeshVertices(mesh);
    ReadMeshPolygons(mesh);
    ReadMeshEdges(mesh);
    ReadLayers(mesh);
    FbxSetPolygonGroupsFromLayer(mesh);
    return ReadGeometryLinks(mesh) && ReadGeometryShapes(mesh);
}

void Fbx7FileReader::ReadMeshSubdivision(FbxMesh* mesh)
{
    FbxFieldStream* s = Stream();
    // Smoothness acts as the gate for the whole group: without it none of the subdivision records
    // below are looked at and the mesh keeps its current settings. Each record after it is
    // optional by itself.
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
    // The three flags in the result are independent: one array can be stored and still raise both
    // warnings, since an open last polygon or a bad index does not stop the mesh from being kept.
    const FbxPolygonIndexResult result = FbxAppendPolygonVertexIndex(mesh, values, n);
    if (!result.stored)
        s->MarkFailureHere(true);
    if (result.lastOpen)
        Warn(kOpenPolygon);
    if (result.outOfRange)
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
    // The limit is tested before the cast, as a count above INT32_MAX would not survive it. A
    // refused count marks the record and stores no edges.
    if (n > 0 && (n > INT32_MAX || !mesh->SetMeshEdgeCount(static_cast<int32_t>(n))))
        s->MarkFailureHere(true);
    else if (n > 0) {
        int32_t* edges = mesh->GetMeshEdges();
        if (edges)
            std::memcpy(edges, values, static_cast<size_t>(n) * sizeof(int32_t));
        // An edge is an index into the polygon vertices, not into the control points. A quad and a
        // triangle give 7 polygon vertices, so 0 to 6 are valid and 7 is reported.
        const int32_t positions = mesh->GetPolygonVertexCount();
        for (int64_t i = 0; i < n; ++i) {
            if (values[i] < 0 || values[i] >= positions) {
                // The edges are already copied, so the scan only reports. It stops at the first
                // bad one to give a single warning per mesh.
                Warn(kBadEdge);
                break;
            }
        }
    }
    s->EndField();
}

// Points are read before the index array, because the indices refer to them. A failure in either
// returns false and leaves what was read so far on the line.
bool Fbx7FileReader::ReadLine(FbxLine* line)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kLineVersion, 0);
    if (s->FindField(fbx7::kPoints)) {
        const double* values = nullptr;
        int64_t n = 0;
        if (!ReadCheckedDoubles(values, n)) {
            s->EndField();
            return false;
        }
        // A count that is no multiple of 3 rejects the whole array here, unlike the mesh path,
        // which drops the leftovers. The properties are still read before leaving, so the line
        // keeps them.
        if (n % 3 != 0) {
            Warn(kBadPoints);
            s->EndField();
            ReadPropertyBlockWithProgress(line);
            return false;
        }
        // The limit comes first in the condition, so the cast to 32 bits only happens for a count
        // that fits.
        const bool stored = n / 3 <= FbxGeometryBase::kMaxControlPointCount &&
                            line->SetControlPointTriples(values, static_cast<int32_t>(n / 3));
        s->EndField();
        if (!stored) {
            Warn(kTooManyPoints);
            return false;
        }
    }
    if (s->FindField(fbx7::kPointsIndex)) {
        const int32_t* values = nullptr;
        int64_t m = 0;
        const bool read = ReadCheckedInts(values, m);
        (void)line->SetIndexArraySize(0);
        // The array gets its full size before the loop, since entries are set by position. The
        // size was set to 0 just before, so indices from an earlier state do not linger.
        if (!read || m > INT32_MAX || (m > 0 && !line->SetIndexArraySize(static_cast<int32_t>(m)))) {
            s->EndField();
            // An unreadable array has already been reported by ReadCheckedInts. Only a refused
            // size still needs a warning.
            if (read)
                Warn(kTooManyPoints);
            return false;
        }
        // Collected in a flag so that many bad indices give one warning after the loop.
        bool outOfRange = false;
        for (int64_t i = 0; i < m; ++i) {
            // For 0, 1, -3 the third value is negative, so entry 2 is registered as an end point
            // and its index is ~(-3) = 2. The end point is the position in the index array, not
            // the point's number. Complementing instead of negating lets point 0 end a polyline
            // too, as -1.
            const int32_t v = values[i];
            // The last point of each polyline is stored complemented.
            if (v < 0)
                (void)line->AddEndPoint(static_cast<int32_t>(i));
            const int32_t index = v < 0 ? ~v : v;
            if (!line->SetPointIndexAt(index, static_cast<int32_t>(i)))
                outOfRange = true;
        }
        if (outOfRange)
            Warn(kBadLineIndex);
        s->EndField();
    }
    // A line's properties come last.
    ReadPropertyBlockWithProgress(line);
    return true;
}

// ---- NURBS and NURBS surfaces --------------------------------------------------------------

namespace {

// What tells the two surface records apart.
struct SurfaceRecord {
    const char* versionField;
    const char* orderField;
    // True for the record that carries multiplicity vectors. It also switches on the version test
    // for the "Closed" form.
    bool multiplicities;
};

} // namespace

namespace {

// Reads in a fixed order: order, form and dimensions first, then the knot lengths by peeking, then
// the grid, and last the arrays whose sizes the grid sets. Most data errors only turn the result
// false and reading goes on, so layers and links are still loaded. An array that cannot be read,
// or a failing link or shape, returns at once.
template <class Surface>
bool ReadSurfaceGrid(Fbx7FileReader& r, Surface* surface, const SurfaceRecord& names)
{
    FbxFieldStream* s = r.Stream();
    bool result = true;
    const int32_t version = s->ReadIntField(names.versionField, 0);
    r.ReadPropertyBlockWithProgress(surface);

    int32_t uOrder = 0, vOrder = 0;
    if (ReadIntPair(s, names.orderField, uOrder, vOrder))
        surface->SetOrder(uOrder, vOrder);
    int32_t uForm = FbxNurbsDirection::Periodic, vForm = FbxNurbsDirection::Periodic;
    if (s->FindField(fbx7::kForm)) {
        // Records without multiplicities accept "Closed" at every version. With them, version 100
        // reads it as Periodic and 101 as Closed.
        const bool closedKnown = !names.multiplicities || version > 100;
        const FbxText u = s->ReadStringText();
        const FbxText v = s->ReadStringText();
        bool uKnown = true, vKnown = true;
        uForm = ParseSurfaceForm(u.CStr(), closedKnown, &uKnown);
        vForm = ParseSurfaceForm(v.CStr(), closedKnown, &vKnown);
        if (!uKnown || !vKnown) {
            r.Warn(kBadNurbForm);
            result = false;
        }
        s->EndField();
    }
    if (s->FindField(fbx7::kSurfaceDisplay)) {
        surface->SetSurfaceMode(s->ReadIntValue());
        const int32_t uStep = s->ReadIntValue();
        const int32_t vStep = s->ReadIntValue();
        surface->SetStep(uStep, vStep);
        s->EndField();
    }
    // Read after the display record, so where both are present this step replaces the one given
    // there.
    int32_t uStep = 0, vStep = 0;
    if (ReadIntPair(s, fbx7::kStep, uStep, vStep))
        surface->SetStep(uStep, vStep);
    int32_t uCount = 0, vCount = 0;
    const bool dimensions = ReadIntPair(s, fbx7::kDimensions, uCount, vCount);

    // The knot vectors' lengths bound the grid's knot arrays, as the points bound the grid.
    int64_t uKnotsInFile = 0, vKnotsInFile = 0;
    // Done before the grid is sized, because the knot records are otherwise read only after it. An
    // unreadable knot vector therefore ends the read with no points stored.
    if (!r.PeekArrayLength(fbx7::kKnotVectorU, uKnotsInFile) || !r.PeekArrayLength(fbx7::kKnotVectorV, vKnotsInFile))
        return false;

    const double* points = nullptr;
    int64_t n = 0;
    const bool pointsPresent = s->FindField(fbx7::kPoints);
    if (pointsPresent) {
        const bool read = r.ReadCheckedDoubles(points, n);
        if (!read) {
            s->EndField();
            return false;
        }
    }
    if (dimensions) {
        // The product is taken in 64 bits: 100000 by 100000 does not fit in 32. Negative counts
        // are caught first, since -2 by -3 would pass as a grid of 6.
        const int64_t grid = uCount >= 0 && vCount >= 0 ? int64_t(uCount) * vCount : -1;
        const int64_t uKnots = FbxNurbsDirection::KnotCountFor(uOrder, uCount, uForm);
        const int64_t vKnots = FbxNurbsDirection::KnotCountFor(vOrder, vCount, vForm);
        // The points must match exactly: a 3 by 4 grid needs 48 values. The knot test is looser,
        // allowing as many extra knots as there are grid points. A somewhat short knot vector thus
        // still gets its grid and is reported later, while a huge order with few points cannot
        // force a huge allocation.
        const bool bounded = grid >= 0 && n == grid * 4 && uKnots <= uKnotsInFile + grid && vKnots <= vKnotsInFile + grid;
        // InitControlPoints runs only when the counts are bounded, so the allocation follows what
        // the file really holds.
        if (!bounded || !surface->InitControlPoints(uCount, uForm, vCount, vForm)) {
            r.Warn(kBadPoints);
            result = false;
        } else if (grid > 0 && !CopyWeightedPoints(surface->GetControlPoints(), points, grid)) {
            r.Warn(kBadWeight);
            result = false;
        }
    } else if (n != 0) {
        // Points without dimensions cannot be laid out as a grid, so they are reported and not
        // stored.
        r.Warn(kBadPoints);
        result = false;
    }
    // The record is closed only now because the values had to stay readable until they were copied
    // into the grid.
    if (pointsPresent)
        s->EndField();
    // An order needs as many points in its direction (a record may hold an order and no grid).
    const bool uFits =
        FbxOrderFitsPoints(surface->GetUOrder(), surface->GetUCount(), surface->GetUForm() != FbxNurbsDirection::Open);
    // V is tested only when U fits, so a false uFits means the refusal below is about the U order,
    // and otherwise about V. One warning is given even if both fail.
    if (!uFits ||
        !FbxOrderFitsPoints(surface->GetVOrder(), surface->GetVCount(), surface->GetVForm() != FbxNurbsDirection::Open)) {
        r.Warn(FbxOrderRefusal(uFits ? surface->GetVOrder() : surface->GetUOrder()));
        result = false;
    }

    // One row per array, so integer multiplicities and double knots share one loop. The ints flag
    // must match the real type behind out, because it decides both the read and the byte count of
    // the copy.
    struct ArrayField {
        const char* name;
        const char* error;
        bool ints;
        int32_t expected;
        void* out;
    };
    ArrayField arrays[4] = {};
    int32_t count = 0;
    // The multiplicity rows are compiled only for FbxNurbs. The table is filled after the grid is
    // sized, because the counts and pointers are taken from the surface at this point.
    if constexpr (std::is_same_v<Surface, FbxNurbs>) {
        arrays[count++] = {fbx7::kMultiplicityU, kBadMultiplicityU, true, surface->GetUMultiplicityCount(),
                           surface->GetUMultiplicityVector()};
        arrays[count++] = {fbx7::kMultiplicityV, kBadMultiplicityV, true, surface->GetVMultiplicityCount(),
                           surface->GetVMultiplicityVector()};
    }
    arrays[count++] = {fbx7::kKnotVectorU, kBadKnotsU, false, surface->GetUKnotCount(), surface->GetUKnotVector()};
    arrays[count++] = {fbx7::kKnotVectorV, kBadKnotsV, false, surface->GetVKnotCount(), surface->GetVKnotVector()};
    for (int32_t a = 0; a < count; ++a) {
        const ArrayField& f = arrays[a];
        // The arrays exist once the grid is sized; a count without them is no match.
        const int64_t expected = f.out ? f.expected : -1;
        int64_t m = 0;
        const bool present = s->FindField(f.name);
        if (present) {
            const void* values = nullptr;
            bool read;
            if (f.ints) {
                const int32_t* v = nullptr;
                read = r.ReadCheckedInts(v, m);
                values = v;
            } else {
                const double* v = nullptr;
                read = r.ReadCheckedDoubles(v, m);
                values = v;
            }
            if (!read) {
                s->EndField();
                return false;
            }
            // Copied only on an exact match, so the copy cannot run past the surface's array. On a
            // mismatch the array is left as it was.
            if (m == expected && m > 0)
                std::memcpy(f.out, values, size_t(m) * (f.ints ? sizeof(int32_t) : sizeof(double)));
            s->EndField();
        }
        // A missing record has m = 0. That is accepted when the surface has no such array or needs
        // no values, and is an error when 11 knots are expected. Values for an array that does not
        // exist are an error as well.
        if (m != std::max<int64_t>(expected, 0)) {
            r.Warn(f.error);
            result = false;
        }
    }

    if constexpr (std::is_same_v<Surface, FbxNurbsSurface>) {
        surface->SetFlipNormals(s->ReadIntField(fbx7::kFlipNormals, 0) != 0);
    }
    // Reached even when the result is already false, so a surface with bad knots still gets its
    // layers, links and shapes.
    r.ReadLayers(surface);
    if (!r.ReadGeometryLinks(surface) || !r.ReadGeometryShapes(surface))
        return false;
    return result;
}

} // namespace

bool Fbx7FileReader::ReadNurbs(FbxNurbs* nurbs)
{
    return ReadSurfaceGrid(*this, nurbs, SurfaceRecord{fbx7::kNurbVersion, fbx7::kNurbOrder, true});
}

bool Fbx7FileReader::ReadNurbsSurface(FbxNurbsSurface* surface)
{
    return ReadSurfaceGrid(*this, surface, SurfaceRecord{fbx7::kNurbsSurfaceVersion, fbx7::kNurbsSurfaceOrder, false});
}

// ---- Patches -----------------------------------------------------------------------------------

int32_t Fbx7FileReader::ParsePatchType(const char* name)
{
    // The position in this table is the returned type, so the order must agree with the values of
    // FbxPatch's types. Names not listed, including the empty one, become Linear.
    static const char* const kTypes[] = {fbx7::kBezier, fbx7::kBezierQuadric, fbx7::kCardinal, fbx7::kBSpline};
    for (int32_t i = 0; i < 4; ++i)
        if (FbxAsciiEqualNoCase(name, kTypes[i]))
            return i;
    return FbxPatch::Linear;
}

bool Fbx7FileReader::ReadPatch(FbxPatch* patch)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kPatchVersion, 100);
    ReadPropertyBlockWithProgress(patch);
    int32_t uType = FbxPatch::Linear, vType = FbxPatch::Linear;
    if (s->FindField(fbx7::kPatchType)) {
        // A value the writer left out reads as "" (any other type).
        const FbxText u = s->RemainingValueCount() > 0 ? s->ReadStringText() : FbxText();
        const FbxText v = s->RemainingValueCount() > 0 ? s->ReadStringText() : FbxText();
        uType = ParsePatchType(u.CStr());
        vType = ParsePatchType(v.CStr());
        s->EndField();
    }
    int32_t uCount = 0, vCount = 0;
    const bool dimensions = ReadIntPair(s, fbx7::kDimensions, uCount, vCount);
    if (s->FindField(fbx7::kSurfaceDisplay)) {
        patch->SetSurfaceMode(s->ReadIntValue());
        const int32_t uStep = s->ReadIntValue();
        const int32_t vStep = s->ReadIntValue();
        patch->SetStep(uStep, vStep);
        s->EndField();
    }
    int32_t uStep = 0, vStep = 0;
    if (ReadIntPair(s, fbx7::kStep, uStep, vStep))
        patch->SetStep(uStep, vStep);
    // Both flags are reused for three records. That works because each setter runs only after its
    // own pair was read, so values from the record before are not passed on.
    bool a = false, b = false;
    if (ReadBoolPair(s, fbx7::kClosed, a, b))
        patch->SetClosed(a, b);
    if (ReadBoolPair(s, fbx7::kUCapped, a, b))
        patch->SetUCapped(a, b);
    if (ReadBoolPair(s, fbx7::kVCapped, a, b))
        patch->SetVCapped(a, b);

    const double* values = nullptr;
    int64_t n = 0;
    const bool present = s->FindField(fbx7::kPoints);
    if (present && !ReadCheckedDoubles(values, n)) {
        s->EndField();
        return false;
    }
    bool result = true;
    if (dimensions) {
        // Points the file lacks become (0, 0, 0, 1); a grid far larger than its points is a
        // damaged count, not a patch.
        const int64_t grid = uCount >= 0 && vCount >= 0 ? int64_t(uCount) * vCount : -1;
        // With 48 values there are 16 points, so grids up to 2 * 16 + 16 = 48 are accepted. With
        // no points at all the limit is 16. The size test comes before InitControlPoints so that a
        // damaged count allocates nothing.
        if (grid < 0 || grid > 2 * (n / 3) + 16 || !patch->InitControlPoints(uCount, uType, vCount, vType)) {
            Warn(kBadPoints);
            result = false;
        }
    }
    if (result) {
        FbxVec4* points = patch->GetControlPoints();
        const int64_t count = patch->GetControlPointsCount();
        // The smaller of the two counts keeps the loop inside the file's values. Extra points in
        // the file are ignored.
        const int64_t m = std::min<int64_t>(count, n / 3);
        for (int64_t i = 0; i < count; ++i)
            points[i] = i < m ? FbxVec4(values[3 * i], values[3 * i + 1], values[3 * i + 2], 1.0)
                              : FbxVec4(0.0, 0.0, 0.0, 1.0);
    }
    // Closed after the fill loop, which still reads from the record's values.
    if (present)
        s->EndField();
    ReadLayers(patch);
    if (!ReadGeometryLinks(patch) || !ReadGeometryShapes(patch))
        return false;
    return result;
}

// ---- NURBS curves ------------------------------------------------------------------------------

bool Fbx7FileReader::ReadNurbsCurve(FbxNurbsCurve* curve)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kNurbsCurveVersion, 0);
    ReadPropertyBlockWithProgress(curve);
    const int32_t order = s->ReadIntField(fbx7::kOrder, 0);
    (void)curve->SetOrder(order);
    // Stays -1 when the record has no form at all. That is not an error here, unlike a form whose
    // name is unknown.
    int32_t form = -1;
    bool result = true;
    if (s->FindField(fbx7::kForm)) {
        const FbxText name = s->ReadStringText();
        if (FbxAsciiEqualNoCase(name.CStr(), fbx7::kPeriodic))
            form = FbxNurbsCurve::Periodic;
        else if (FbxAsciiEqualNoCase(name.CStr(), fbx7::kClosed))
            form = FbxNurbsCurve::Closed;
        else if (FbxAsciiEqualNoCase(name.CStr(), fbx7::kOpen))
            form = FbxNurbsCurve::Open;
        if (form < 0) {
            Warn(kBadCurveForm);
            result = false;
        }
        s->EndField();
    }
    if (s->FindField(fbx7::kDimension)) {
        (void)curve->SetDimension(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx7::kRational)) {
        curve->SetRationalFlag(s->ReadBoolValue());
        s->EndField();
    }
    // Without a known form the knot count cannot be worked out, so points and knots are not read.
    // The properties, order, dimension and rational flag are kept.
    if (!result)
        return false;

    int64_t knotsInFile = 0;
    if (!PeekArrayLength(fbx7::kKnotVector, knotsInFile))
        return false;
    if (s->FindField(fbx7::kPoints)) {
        const double* values = nullptr;
        int64_t n = 0;
        if (!ReadCheckedDoubles(values, n)) {
            s->EndField();
            return false;
        }
        const int64_t count = n / 4;
        // Uses the order the curve holds, not the one read, because the result of SetOrder is
        // ignored and the curve is what gets sized.
        const int64_t knots = CurveKnotCount(curve->GetOrder(), count, form);
        // For an open curve of order 4 with 10 points, 14 knots are needed. With 4 knots in the
        // file 14 > 4 + 10 is false and the points are stored, with the short vector reported
        // below. With 3 knots the curve is refused before anything is allocated.
        if (n % 4 != 0 || knots > knotsInFile + count || count > FbxGeometryBase::kMaxControlPointCount ||
            !curve->InitControlPoints(static_cast<int32_t>(count), form)) {
            Warn(kBadPoints);
            result = false;
        } else if (!CopyWeightedPoints(curve->GetControlPoints(), values, count)) {
            // Reported, but the curve keeps its points and goes on to its knots.
            Warn(kBadWeight);
        }
        s->EndField();
    }
    if (!result)
        return false;
    if (s->FindField(fbx7::kKnotVector)) {
        const double* values = nullptr;
        int64_t m = 0;
        if (!ReadCheckedDoubles(values, m)) {
            s->EndField();
            return false;
        }
        // Fetched only after the points were read, since InitControlPoints sets the curve's knot
        // count. The count must match exactly before the copy.
        double* knots = curve->GetKnotVector();
        if (m != curve->GetKnotCount() || !knots) {
            Warn(kBadKnots);
            result = false;
        } else if (m > 0) {
            std::memcpy(knots, values, size_t(m) * sizeof(double));
        }
        s->EndField();
    } else if (curve->GetKnotCount() != 0) {
        // A missing knot record is fine only for a curve that needs no knots.
        Warn(kBadKnots);
        result = false;
    }
    // Checked last, so a curve whose order does not fit its points is reported but keeps the
    // points and knots already stored.
    if (!FbxOrderFitsPoints(curve->GetOrder(), curve->GetControlPointsCount(), curve->GetForm() != FbxNurbsCurve::Open)) {
        Warn(FbxOrderRefusal(curve->GetOrder()));
        result = false;
    }
    return result;
}

// ---- Trimmed surfaces --------------------------------------------------------------------------

bool Fbx7FileReader::ReadTrimNurbsSurface(FbxTrimNurbsSurface* surface)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kTrimmedNurbVersion, 0);
    ReadPropertyBlockWithProgress(surface);
    const bool flip = s->FindField(fbx7::kFlipNormals);
    if (flip) {
        surface->SetFlipNormals(s->ReadBoolValue() ? 1 : 0);
        s->EndField();
    }
    ReadLayers(surface);
    // The result tells whether the flip record was there, not whether the normals are flipped.
    // Layers are read either way.
    return flip;
}

// ---- The record family -------------------------------------------------------------------------

FbxObject* Fbx7FileReader::ReadGeometryRecord(Fbx7ObjectRecord& record)
{
    // The class comes from the record's table row, and the body in that row picks the reader
    // below.
    FbxObject* object =
        FindOrCreateObject(*record.row->classId, record.name, record.referenced, record.row->lookupClassName);
    if (!object)
        return nullptr;
    // A body that fails keeps the object as far as it was read; the status tells why.
    switch (record.row->body) {
    // Each case tests the object's real class before the cast, so an object of another class is
    // returned without its body being read.
    case fbx7::ObjectBody::Nurbs:
        if (object->Is<FbxNurbs>())
            (void)ReadNurbs(static_cast<FbxNurbs*>(object));
        break;
    case fbx7::ObjectBody::NurbsSurface:
        if (object->Is<FbxNurbsSurface>())
            (void)ReadNurbsSurface(static_cast<FbxNurbsSurface*>(object));
        break;
    case fbx7::ObjectBody::Patch:
        if (object->Is<FbxPatch>())
            (void)ReadPatch(static_cast<FbxPatch*>(object));
        break;
    case fbx7::ObjectBody::NurbsCurve:
        if (object->Is<FbxNurbsCurve>())
            (void)ReadNurbsCurve(static_cast<FbxNurbsCurve*>(object));
        break;
    case fbx7::ObjectBody::TrimNurbsSurface:
        if (object->Is<FbxTrimNurbsSurface>())
            (void)ReadTrimNurbsSurface(static_cast<FbxTrimNurbsSurface*>(object));
        break;
    default:
        // Bodies without a case here get only their property block.
        ReadPropertyBlockWithProgress(object);
        break;
    }
    return object;
}

// ---- Clusters inside a geometry record ---------------------------------------------------------

bool Fbx7FileReader::ReadGeometryLinks(FbxGeometry* geometry)
{
    // With the option off the Link records are passed over and this counts as success, so the
    // caller goes on to the shapes.
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Link", true))
        return true;
    FbxFieldStream* s = Stream();
    FbxSkin* skin = nullptr;
    bool first = true;
    // Each pass handles the next Link record. All clusters of the geometry go into one skin,
    // created with the first cluster that reads successfully.
    while (s->FindField(fbx7::kLink)) {
        // In the document, so that a load-save keeps them.
        FbxCluster* cluster = FbxCluster::Create(static_cast<FbxObject*>(impl_->document), "");
        if (!cluster) {
            s->EndField();
            continue;
        }
        // Only the failing cluster is disposed. Those from earlier links stay in the document and
        // in the skin.
        if (!ReadLinkCluster(cluster)) {
            cluster->Dispose();
            s->EndField();
            return false;
        }
        // A geometry that already has a skin gets no second one. The skin pointer then stays null
        // and the clusters are created in the document without being added to a skin here.
        if (first && geometry->GetDeformerCount(FbxDeformer::kTypeSkin) == 0) {
            skin = FbxSkin::Create(static_cast<FbxObject*>(impl_->document), "");
            // A skin the geometry refuses is disposed at once, and the pointer is cleared so that
            // later clusters are not added to a dead object.
            if (skin && geometry->AddDeformer(skin) < 0) {
                skin->Dispose();
                skin = nullptr;
            }
        }
        // Cleared even when no skin came of it. Otherwise a refused skin would be created and
        // disposed again for every following link.
        first = false;
        if (skin)
            (void)skin->AddCluster(cluster);
        s->EndField();
    }
    return true;
}
