/*
 * Checks how geometry records in FBX files are turned into scene objects, by writing files,
 * loading them and comparing what arrives. One group of tests composes the raw fields by hand
 * through MeshFile or the record bodies, so it can also produce counts and indices that disagree.
 * Another builds objects through the scene API, exports, loads and exports again, and compares the
 * two sets of records. Each round starts with NewManager(), after which scene_ and status_ belong
 * to that round alone, and the checks read both. The last test loads a large mesh while the
 * allocation handlers refuse big blocks, and expects a clean failure that tells where the read
 * stopped.
 */
#include "fileio/fbx/geometry_values.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "foundation/memory.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "geometry/conversion/geometry_conversion.h"
#include "io/exporter.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/node/node.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// Mesh arrays exactly as they go into the file, with no checks, so a test can store broken data.
// Vertices are flat X, Y, Z values. In polygons the last index of a polygon is stored as its
// complement: 0, 1, ~2 (that is 0, 1, -3) is one triangle over points 0, 1 and 2.
struct MeshData {
    std::vector<double> vertices;
    std::vector<int32_t> polygons;
    std::vector<int32_t> edges;
};

Body MeshFile(const MeshData& m)
{
    // The outer lambda takes a copy of the mesh because the returned Body outlives the argument,
    // which is a temporary or a loop local in some callers. The nested lambdas refer to that copy.
    return [m](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Geometry"});
        Section(s, "Objects", [&m](FbxFieldStream& o) {
            Object(o, "Geometry", 2000, "Geometry::Mesh", "Mesh", [&m](FbxFieldStream& g) {
                g.BeginWriteField("Vertices");
                g.WriteDoubleArray(static_cast<int64_t>(m.vertices.size()), m.vertices.data());
                g.EndWriteField();
                g.BeginWriteField("PolygonVertexIndex");
                g.WriteIntArray(static_cast<int64_t>(m.polygons.size()), m.polygons.data());
                g.EndWriteField();
                // With no edges the whole record is left out, so a file without edges differs from
                // one holding an empty array.
                if (!m.edges.empty()) {
                    g.BeginWriteField("Edges");
                    g.WriteIntArray(static_cast<int64_t>(m.edges.size()), m.edges.data());
                    g.EndWriteField();
                }
            });
        });
    };
}

// Gives the first mesh among the scene's source objects, or null when the read made none. Callers
// assert on the result before using it.
FbxMesh* FindMesh(FbxScene* scene)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i); o && o->Is<FbxMesh>())
            return static_cast<FbxMesh*>(o);
    return nullptr;
}

class ReaderGeometryTest : public ReaderTest {};

// Compares bit patterns, so a value that merely prints alike does not pass. This matters most for
// the ASCII format, where the doubles travel as text.
TEST_F(ReaderGeometryTest, ControlPointsKeepEveryBit)
{
    // Nine values make three points. They include a sum that needs 17 digits to survive as text
    // (0.30000000000000004), a negative zero, the smallest subnormal and the largest finite
    // double.
    const double awkward[] = {0.1 + 0.2, -0.0, 1e-300, 4.9e-324, 1.7976931348623157e308, -123456.789e-7,
                              1.0 / 3.0, 2.5, -7.0};
    MeshData m;
    m.vertices.assign(std::begin(awkward), std::end(awkward));
    m.vertices.push_back(42.0); // a leftover value: ignored
    // ~2 is -3: it names point 2 and ends the triangle.
    m.polygons = {0, 1, ~2};
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, MeshFile(m))) << status_.Message();
        FbxMesh* mesh = FindMesh(scene_);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetControlPointsCount(), 3);
        // Value i sits at point i / 3, component i % 3; value 5 is the Z of point 1. The bit casts
        // are needed because == holds -0.0 and 0.0 to be equal.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(std::bit_cast<uint64_t>(mesh->GetControlPoints()[i / 3][i % 3]), std::bit_cast<uint64_t>(awkward[i]))
                << "value " << i;
    }
}

TEST_F(ReaderGeometryTest, ControlPointsOfWholeAndCutTriplesReadAlike)
{
    // Whole triples are read into the points' own storage and spread to four doubles there; a
    // cut last triple takes the copy. Either way: X, Y, Z bit for bit, W zero.
    struct Case {
        const char* name;
        int32_t points;
        // Doubles written after the last whole triple. With 5000 points and 2 extra, 15002 values
        // are stored and 5000 points are still expected.
        int32_t extra;
    };
    const Case cases[] = {{"one point", 1, 0}, {"whole triples", 5000, 0}, {"cut triple", 5000, 2}};
    for (const Case& c : cases) {
        MeshData m;
        for (int32_t i = 0; i < 3 * c.points + c.extra; ++i)
            m.vertices.push_back(i % 7 == 0 ? -0.0 : 1.0 / (i + 3) - i);
        // All three corners use point 0, so the polygon stays in range even in the case with a
        // single point.
        m.polygons = {0, 0, ~0};
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, MeshFile(m))) << status_.Message();
            FbxMesh* mesh = FindMesh(scene_);
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetControlPointsCount(), c.points);
            // Mismatches are counted and reported once, as a check per value could print thousands
            // of failures for the 5000-point cases.
            int wrong = 0;
            for (int32_t i = 0; i < c.points; ++i) {
                for (int k = 0; k < 3; ++k)
                    wrong += std::bit_cast<uint64_t>(mesh->GetControlPoints()[i][k]) !=
                             std::bit_cast<uint64_t>(m.vertices[3 * size_t(i) + k]);
                // Comparing the bits with 0 also rejects a W of -0.0, which a plain comparison
                // with zero would accept.
                wrong += std::bit_cast<uint64_t>(mesh->GetControlPoints()[i][3]) != 0u;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Odd polygon and edge data is kept as it stands and only reported. The load still succeeds, and
// the doubtful values must be found in the mesh afterwards.
TEST_F(ReaderGeometryTest, PolygonsAndEdgesAreKeptAsRead)
{
    struct Case {
        const char* name;
        std::vector<int32_t> polygons;
        std::vector<int32_t> edges;
        // One inner list per polygon, with the end marks already undone. For example 0, 1, -3, 2,
        // 3, -1 becomes {0, 1, 2} and {2, 3, 0}, and INT32_MIN, the complement of INT32_MAX,
        // becomes that index.
        std::vector<std::vector<int32_t>> expected;
        // True when the read must leave status code 1. That code goes with a successful load, so
        // it is a warning and not a failure.
        bool warned;
    } cases[] = {
        {"two polygons", {0, 1, -3, 2, 3, -1}, {0, 1, 2}, {{0, 1, 2}, {2, 3, 0}}, false},
        {"smallest int ends a polygon", {0, 1, INT32_MIN}, {}, {{0, 1, INT32_MAX}}, true},
        {"index past the points", {0, 9, ~1}, {}, {{0, 9, 1}}, true},
        {"open last polygon", {0, 1, ~2, 3, 0}, {}, {{0, 1, 2}, {3, 0}}, true},
        {"edge past the polygon vertices", {0, 1, ~2}, {0, 7}, {{0, 1, 2}}, true},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            // Four points, the corners of a unit square, so 0 to 3 are the valid point indices; 9
            // in the table lies outside them.
            MeshData m{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, c.polygons, c.edges};
            ASSERT_TRUE(WriteAndLoad(f, MeshFile(m))) << status_.Message();
            FbxMesh* mesh = FindMesh(scene_);
            ASSERT_NE(mesh, nullptr);
            // The sizes are asserted before the loops because they index the mesh's arrays by the
            // expected counts.
            ASSERT_EQ(mesh->GetPolygonCount(), static_cast<int32_t>(c.expected.size()));
            for (size_t p = 0; p < c.expected.size(); ++p) {
                ASSERT_EQ(mesh->GetPolygonSize(static_cast<int32_t>(p)), static_cast<int32_t>(c.expected[p].size()));
                // GetPolygonVertexIndex gives where polygon p starts in the flat vertex array, and
                // v steps on from there. In the first case polygon 1 starts at 3, so its vertices
                // are entries 3, 4 and 5.
                for (size_t v = 0; v < c.expected[p].size(); ++v)
                    EXPECT_EQ(mesh->GetPolygonVertices()[mesh->GetPolygonVertexIndex(static_cast<int32_t>(p)) + v],
                              c.expected[p][v]);
            }
            ASSERT_EQ(mesh->GetMeshEdgeCount(), static_cast<int32_t>(c.edges.size()));
            // Edges are entries into the polygon vertices, not point numbers. Edge 7 in the last
            // case is past the three polygon vertices and is still expected unchanged.
            for (size_t e = 0; e < c.edges.size(); ++e)
                EXPECT_EQ(mesh->GetMeshEdges()[e], c.edges[e]);
            EXPECT_EQ(status_.Code() == 1, c.warned) << status_.Message();
        }
    }
}

// ---- NURBS, patches, curves, trimmed surfaces and lines: write -> read -> write ----------------

template <class T>
T* FindFirst(FbxScene* scene, const char* name = nullptr)
{
    // Without a name the first object of type T is taken; with one, the name must match exactly.
    // Null comes back when nothing fits, and some callers in the record table use the result
    // directly.
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && (!name || std::strcmp(o->Name(), name) == 0))
            return static_cast<T*>(o);
    }
    return nullptr;
}

// Puts the attribute on a node below the root, so the exported scene holds it as part of the node
// tree. The node is named after the attribute: "patch" gives "patchNode".
FbxNode* Attach(FbxScene* scene, FbxNodeAttribute* attribute)
{
    FbxNode* node = FbxNode::Create(scene, (std::string(attribute->Name()) + "Node").c_str());
    node->SetNodeAttribute(attribute);
    scene->RootNode()->AddChild(node);
    return node;
}

using allkinds::Awkward;
using allkinds::FillKnots;
using allkinds::FillPoints;

// Builds a surface that is not yet connected to anything: the plain surface case attaches it to a
// node, the trimmed case hands it to the trim object. It uses EXPECT where the other builders use
// ASSERT, because a fatal assertion returns without a value and does not compile in a function
// that returns a pointer.
FbxNurbsSurface* BuildSurface(FbxScene* scene, const char* name)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene, name);
    // The order is set before the control points because the knot counts come from both. The knot
    // fills further down use the lengths that follow: 4 + 3 + 1 = 8 and 3 + 2 = 5.
    surface->SetOrder(3, 2);
    // Closed U: 4 + 3 + 1 knots; open V: 3 + 2.
    EXPECT_TRUE(surface->InitControlPoints(4, FbxNurbsDirection::Closed, 3, FbxNurbsDirection::Open));
    FillPoints(surface, true);
    FillKnots(surface->GetUKnotVector(), 8);
    FillKnots(surface->GetVKnotVector(), 5);
    surface->SetStep(5, 6);
    surface->SetSurfaceMode(2);
    surface->SetFlipNormals(true);
    return surface;
}

// One kind of geometry for the round trip: build fills a fresh scene, check looks at the scene
// loaded from its export. An ASSERT inside either one leaves only that lambda, and the test
// carries on after the call.
struct FamilyCase {
    const char* name;
    std::function<void(FbxScene*)> build;
    std::function<void(FbxScene*)> check; // on the scene read back
};

const FamilyCase kFamilies[] = {
    {"nurbs",
     [](FbxScene* scene) {
         FbxNurbs* nurbs = FbxNurbs::Create(scene, "nurb");
         nurbs->SetOrder(4, 3);
         // Open U: 5 + 4 knots; periodic V: 3 + 2 x 3 - 1.
         ASSERT_TRUE(nurbs->InitControlPoints(5, FbxNurbsDirection::Open, 3, FbxNurbsDirection::Periodic));
         FillPoints(nurbs, true);
         FillKnots(nurbs->GetUKnotVector(), 9);
         FillKnots(nurbs->GetVKnotVector(), 8);
         // Multiplicities are set to values other than their neighbours', so a mix-up of U and V
         // or a lost entry shows in the records.
         nurbs->GetUMultiplicityVector()[2] = 3;
         nurbs->GetVMultiplicityVector()[0] = 2;
         nurbs->SetStep(7, 9);
         nurbs->SetSurfaceMode(1);
         Attach(scene, nurbs);
     },
     [](FbxScene* scene) {
         FbxNurbs* nurbs = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(nurbs, nullptr);
         EXPECT_EQ(nurbs->GetUCount(), 5);
         EXPECT_EQ(nurbs->GetVCount(), 3);
         EXPECT_EQ(nurbs->GetUForm(), FbxNurbsDirection::Open);
         EXPECT_EQ(nurbs->GetVForm(), FbxNurbsDirection::Periodic);
         ASSERT_EQ(nurbs->GetVKnotCount(), 8);
         // Knot i is expected as i / 7.0, so knot 7, the last of the eight in V, is exactly 1.0.
         // The curve case checks its knot 9 by the same rule.
         EXPECT_EQ(nurbs->GetVKnotVector()[7], 1.0);
         EXPECT_EQ(nurbs->GetUMultiplicityVector()[2], 3);
         // Point 14 is the last of the 5 x 3 grid, so a short read would show here. Its weight is
         // 1.0 + 0.25 * 14 = 4.5.
         EXPECT_EQ(nurbs->GetControlPoints()[14][3], 1.0 + 0.25 * 14);
     }},
    {"nurbs surface",
     [](FbxScene* scene) { Attach(scene, BuildSurface(scene, "surface")); },
     [](FbxScene* scene) {
         FbxNurbsSurface* surface = FindFirst<FbxNurbsSurface>(scene);
         ASSERT_NE(surface, nullptr);
         EXPECT_EQ(surface->GetUForm(), FbxNurbsDirection::Closed);
         EXPECT_EQ(surface->GetUKnotCount(), 8);
         EXPECT_TRUE(surface->GetFlipNormals());
         // Point 11 is the last of the 4 x 3 grid.
         EXPECT_EQ(surface->GetControlPoints()[11][0], Awkward(11));
     }},
    {"patch",
     [](FbxScene* scene) {
         FbxPatch* patch = FbxPatch::Create(scene, "patch");
         ASSERT_TRUE(patch->InitControlPoints(2, FbxPatch::Bezier, 3, FbxPatch::BSpline));
         FillPoints(patch, false);
         patch->SetStep(3, 4);
         patch->SetClosed(true, false);
         // The first flag is the bottom cap and the second the top. The two differ in U so that a
         // swap is caught by the check, which expects the top capped and the bottom open.
         patch->SetUCapped(false, true);
         patch->SetVCapped(true, true);
         patch->SetSurfaceMode(3);
         Attach(scene, patch);
     },
     [](FbxScene* scene) {
         FbxPatch* patch = FindFirst<FbxPatch>(scene);
         ASSERT_NE(patch, nullptr);
         EXPECT_EQ(patch->GetUType(), FbxPatch::Bezier);
         EXPECT_EQ(patch->GetVType(), FbxPatch::BSpline);
         EXPECT_TRUE(patch->GetUClosed());
         EXPECT_TRUE(patch->GetUCappedTop());
         EXPECT_FALSE(patch->GetUCappedBottom());
         ASSERT_EQ(patch->GetControlPointsCount(), 6);
         EXPECT_EQ(patch->GetControlPoints()[5][2], Awkward(10));
     }},
    {"nurbs curve",
     [](FbxScene* scene) {
         FbxNurbsCurve* curve = FbxNurbsCurve::Create(scene, "curve");
         ASSERT_TRUE(curve->SetOrder(3));
         // Periodic: 5 + 2 x 3 - 1 knots.
         ASSERT_TRUE(curve->InitControlPoints(5, FbxNurbsCurve::Periodic));
         FillPoints(curve, true);
         FillKnots(curve->GetKnotVector(), 10);
         // Dimension and rational flag are moved to 2 and false to show that they are read from
         // the file along with the points, which still have four components.
         ASSERT_TRUE(curve->SetDimension(2));
         curve->SetRationalFlag(false);
         Attach(scene, curve);
     },
     [](FbxScene* scene) {
         FbxNurbsCurve* curve = FindFirst<FbxNurbsCurve>(scene);
         ASSERT_NE(curve, nullptr);
         EXPECT_EQ(curve->GetOrder(), 3);
         EXPECT_EQ(curve->GetForm(), FbxNurbsCurve::Periodic);
         EXPECT_EQ(curve->GetDimension(), 2);
         EXPECT_FALSE(curve->GetRationalFlag());
         ASSERT_EQ(curve->GetKnotCount(), 10);
         EXPECT_EQ(curve->GetKnotVector()[9], 9 / 7.0);
     }},
    {"trimmed surface",
     [](FbxScene* scene) {
         FbxTrimNurbsSurface* trim = FbxTrimNurbsSurface::Create(scene, "trim");
         // The untrimmed surface gets no node of its own; it reaches the file through its
         // connection to the trim object, as the boundary and its curve do.
         trim->SetNurbsSurface(BuildSurface(scene, "untrimmed"));
         FbxBoundary* boundary = FbxBoundary::Create(scene, "boundary");
         FbxNurbsCurve* curve = FbxNurbsCurve::Create(scene, "edge");
         ASSERT_TRUE(curve->SetOrder(2));
         ASSERT_TRUE(curve->InitControlPoints(2, FbxNurbsCurve::Open));
         FillPoints(curve, false);
         // An open curve needs points + order knots, here 2 + 2 = 4.
         FillKnots(curve->GetKnotVector(), 4);
         ASSERT_TRUE(boundary->AddCurve(curve));
         // The boundary is added between Begin and End, which group the boundaries of one trimmed
         // region.
         trim->BeginTrimRegion();
         ASSERT_TRUE(trim->AddBoundary(boundary));
         trim->EndTrimRegion();
         trim->SetFlipNormals(1);
         Attach(scene, trim);
     },
     [](FbxScene* scene) {
         FbxTrimNurbsSurface* trim = FindFirst<FbxTrimNurbsSurface>(scene);
         ASSERT_NE(trim, nullptr);
         EXPECT_EQ(trim->GetFlipNormals(), 1);
         // Looked up by name to make sure that it is the boundary's own curve that came through.
         FbxNurbsCurve* edge = FindFirst<FbxNurbsCurve>(scene, "edge");
         ASSERT_NE(edge, nullptr);
         EXPECT_EQ(edge->GetKnotCount(), 4);
     }},
    {"line",
     [](FbxScene* scene) {
         FbxLine* line = FbxLine::Create(scene, "line");
         ASSERT_TRUE(line->InitControlPoints(4));
         FillPoints(line, false);
         for (int32_t index : {0, 1, 2})
             ASSERT_TRUE(line->AddPointIndex(index));
         // An end point is a position in the index array, not a point number. The first line
         // covers entries 0 to 2; the second covers entries 3 and 4, so it ends at 4 although that
         // entry holds point 1.
         ASSERT_TRUE(line->AddEndPoint(2));
         for (int32_t index : {3, 1})
             ASSERT_TRUE(line->AddPointIndex(index));
         ASSERT_TRUE(line->AddEndPoint(4));
         Attach(scene, line);
     },
     [](FbxScene* scene) {
         FbxLine* line = FindFirst<FbxLine>(scene);
         ASSERT_NE(line, nullptr);
         ASSERT_EQ(line->GetIndexArraySize(), 5);
         const int32_t expected[] = {0, 1, 2, 3, 1};
         for (int32_t i = 0; i < 5; ++i)
             EXPECT_EQ(line->GetPointIndexAt(i), expected[i]);
         ASSERT_EQ(line->GetEndPointCount(), 2);
         EXPECT_EQ(line->GetEndPointAt(0), 2);
         EXPECT_EQ(line->GetEndPointAt(1), 4);
     }},
};

// Adds the export half of the round trip. Export leaves the file's bytes in exported_, and
// Objects() reads its records from there, so it must be called before the next Export replaces
// them.
class GeometryFamiliesTest : public ClockedReaderTest {
protected:
    std::string Export(FbxScene* scene, const char* description)
    {
        // The counter gives each export its own file. The first file of a round is therefore still
        // intact when it is loaded.
        const std::string path = Path("out" + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        EXPECT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
        exporter->Dispose();
        // Opened as binary so that no line ending is translated and the dump sees the bytes as
        // they were written.
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        exported_ = bytes.str();
        return path;
    }
    // The "Objects" records of the last export.
    Dump Objects() const
    {
        Dump out;
        // Only paths that begin with "Objects/" are kept, so the comparison does not depend on the
        // file's header or other sections.
        for (const DumpLine& line : DumpFile(exported_))
            if (line.path.rfind("Objects/", 0) == 0)
                out.push_back(line);
        return out;
    }
    std::string exported_;
};

// Two exports are compared instead of an object with its source: whatever the reader drops or
// alters shows as a record that differs. A loss in the writer itself would be the same both times,
// which is why each family also has its own check.
TEST_F(GeometryFamiliesTest, EveryFamilyWritesBackTheRecordsItWasReadFrom)
{
    for (const char* description : {kAscii, kBinary}) {
        for (const FamilyCase& c : kFamilies) {
            SCOPED_TRACE(std::string(description) + ": " + c.name);
            NewManager();
            c.build(scene_);
            const std::string first = Export(scene_, description);
            // Has to be taken here, as the second export overwrites the bytes it is made from.
            const Dump before = Objects();
            // The file is read into a new, empty scene; otherwise the objects just built would be
            // found again and the checks would prove nothing.
            scene_ = FbxScene::Create(manager_, "read");
            ASSERT_TRUE(Load(first)) << status_.Message();
            // A load can succeed with a warning, so the code is checked too: what the writer
            // produced must be read without complaint.
            EXPECT_EQ(status_.Code(), 0) << status_.Message();
            c.check(scene_);
            Export(scene_, description);
            const Dump after = Objects();
            // The sizes must agree first, since the loop walks both dumps with one index.
            ASSERT_EQ(before.size(), after.size());
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(before[i].path, after[i].path);
                EXPECT_EQ(before[i].values, after[i].values) << before[i].path;
            }
        }
    }
}

// ---- Hand-made records: checks of counts, forms and weights -------------------------------------

void Ints(FbxFieldStream& g, const char* name, std::initializer_list<int32_t> values)
{
    // Writes the numbers as separate values of one field, whereas IntArray writes a single array
    // value. The record bodies use the first for settings such as orders and dimensions, and the
    // second for per-point data.
    g.BeginWriteField(name);
    for (int32_t v : values)
        g.WriteIntValue(v);
    g.EndWriteField();
}

void Strings(FbxFieldStream& g, const char* name, std::initializer_list<const char*> values)
{
    g.BeginWriteField(name);
    for (const char* v : values)
        g.WriteStringValue(v);
    g.EndWriteField();
}

void Doubles(FbxFieldStream& g, const char* name, const std::vector<double>& values)
{
    g.BeginWriteField(name);
    g.WriteDoubleArray(static_cast<int64_t>(values.size()), values.data());
    g.EndWriteField();
}

void IntArray(FbxFieldStream& g, const char* name, const std::vector<int32_t>& values)
{
    g.BeginWriteField(name);
    g.WriteIntArray(static_cast<int64_t>(values.size()), values.data());
    g.EndWriteField();
}

// n points (X, Y, Z, W) with W = 1 unless given.
std::vector<double> Quads(int32_t n, double w = 1.0)
{
    // Point i is (i, 2i, 3i, w), so a check can tell points and components apart: the Z of point 1
    // is 3.
    std::vector<double> out;
    for (int32_t i = 0; i < n; ++i)
        out.insert(out.end(), {double(i), 2.0 * i, 3.0 * i, w});
    return out;
}

// Shared by the read and by the conversions, which must report an excessive order in the same
// words.
constexpr char kOrderBeyondPoints[] = "Order larger than the control points it orders (invalid data)";

// A 2 x 1 nurb of orders 1, 1 (knots: periodic n + 2k - 1 = n + 1, closed n + 2, open n + 1).
Body NurbBody(int32_t version, const char* uForm, const char* vForm, std::vector<double> points, int32_t uKnots,
              int32_t vKnots, int32_t uCount = 2)
{
    // Everything is captured by value because the body is stored in a static table and runs long
    // after this call has returned. Knot counts are passed separately from the grid so that a case
    // can make them disagree.
    return [=](FbxFieldStream& g) {
        Ints(g, "NurbVersion", {version});
        Ints(g, "NurbOrder", {1, 1});
        Ints(g, "Dimensions", {uCount, 1});
        Strings(g, "Form", {uForm, vForm});
        Doubles(g, "Points", points);
        // The length follows uCount only within 1 to 99. For the case that claims 1 << 30 points
        // the array stays empty, where following the count would mean 4 GB of ones.
        IntArray(g, "MultiplicityU", std::vector<int32_t>(size_t(uCount > 0 && uCount < 100 ? uCount : 0), 1));
        IntArray(g, "MultiplicityV", {1});
        Doubles(g, "KnotVectorU", std::vector<double>(size_t(uKnots), 0.5));
        Doubles(g, "KnotVectorV", std::vector<double>(size_t(vKnots), 0.5));
    };
}

Body CurveBody(const char* form, int32_t order, std::vector<double> points, int32_t knots)
{
    // Knot lengths follow the same rules as for the nurb: three points of order 2 need 5 knots
    // when open and 6 when closed, which is why a closed curve with 5 is reported.
    return [=](FbxFieldStream& g) {
        Ints(g, "Order", {order});
        Strings(g, "Form", {form});
        Ints(g, "Dimension", {3});
        Doubles(g, "Points", points);
        Doubles(g, "KnotVector", std::vector<double>(size_t(knots), 0.25));
    };
}

// A hand-made record and what its read must give. The load has to succeed in each case; a fault in
// the record only shows in the message and in what the object kept.
struct RecordCase {
    const char* name;
    const char* subType;
    Body body;
    // Compared with the whole status message, not just a part of it. An empty text also demands
    // status code 0, any other code 1.
    const char* message; // "" when the read is clean
    std::function<void(FbxScene*)> check;
};

// Most cases break one thing and keep the other counts consistent, so that the message can be tied
// to that one fault. In the checks a form of 0 is periodic, 1 closed and 2 open.
const RecordCase kRecordCases[] = {
    {"version 100 reads Closed as periodic", "Nurb", NurbBody(100, "Closed", "Open", Quads(2), 3, 2), "",
     [](FbxScene* scene) {
         // Version 100 turns "Closed" into periodic, so the knot count is 2 + 2 - 1 = 3, the
         // number given.
         FbxNurbs* n = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetUForm(), 0);
         EXPECT_EQ(n->GetVForm(), 2);
         EXPECT_EQ(n->GetControlPoints()[1][2], 3.0);
     }},
    {"version 101 reads closed in any case", "Nurb", NurbBody(101, "closed", "OPEN", Quads(2), 4, 2), "",
     [](FbxScene* scene) {
         // From version 101 the word means closed, which takes 2 + 1 + 1 = 4 knots; knot 3 is the
         // last of them.
         FbxNurbs* n = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetUForm(), 1);
         EXPECT_EQ(n->GetVForm(), 2);
         EXPECT_EQ(n->GetUKnotVector()[3], 0.5);
     }},
    {"unknown form", "Nurb", NurbBody(200, "Spiral", "Open", Quads(2), 3, 2), "Type of nurb unknown (invalid data)",
     [](FbxScene* scene) {
         // An unknown form is reported and falls back to periodic. The three U knots fit that
         // form, so no knot message takes the place of this one.
         FbxNurbs* n = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetUForm(), 0);
         EXPECT_EQ(n->GetVForm(), 2);
         EXPECT_EQ(n->GetControlPointsCount(), 2);
     }},
    {"weight too small", "Nurb", NurbBody(200, "Open", "Open", Quads(2, 0.000001), 3, 2),
     "Weight must be greater than 0 (invalid data)",
     [](FbxScene* scene) {
         // The weight is reported but kept as read, not raised to a valid one.
         FbxNurbs* n = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetControlPoints()[1][3], 0.000001);
     }},
    {"points not matching the grid", "Nurb", NurbBody(200, "Open", "Open", Quads(3), 3, 2),
     "Control point definition error (wrong number of data)",
     [](FbxScene* scene) {
         // Three points cannot fill a 2 x 1 grid, and none are kept rather than the first two.
         FbxNurbs* n = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetControlPointsCount(), 0);
     }},
    {"grid far beyond the points", "Nurb", NurbBody(200, "Open", "Open", Quads(2), 3, 2, 1 << 30),
     "Control point definition error (wrong number of data)",
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbs>(scene)->GetControlPointsCount(), 0); }},
    {"knot vector of the wrong length", "Nurb", NurbBody(200, "Open", "Open", Quads(2), 4, 2),
     "U knot vector definition error (wrong number of data)",
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbs>(scene)->GetControlPointsCount(), 2); }},
    {"surface reads Closed as closed", "NurbsSurface",
     [](FbxFieldStream& g) {
         Ints(g, "NurbsSurfaceVersion", {100});
         Ints(g, "NurbsSurfaceOrder", {1, 1});
         Ints(g, "Dimensions", {2, 1});
         Strings(g, "Form", {"Closed", "Open"});
         Doubles(g, "Points", Quads(2));
         Doubles(g, "KnotVectorU", {0, 1, 2, 3});
         Doubles(g, "KnotVectorV", {0, 1});
         Ints(g, "FlipNormals", {1});
     },
     "",
     [](FbxScene* scene) {
         // Unlike the nurb, a surface of version 100 takes "Closed" literally: form 1, with 2 + 1
         // + 1 = 4 knots in U.
         FbxNurbsSurface* n = FindFirst<FbxNurbsSurface>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetUForm(), 1);
         EXPECT_TRUE(n->GetFlipNormals());
         EXPECT_EQ(n->GetUKnotVector()[3], 3.0);
     }},
    {"curve of unknown form reads no points", "NurbsCurve", CurveBody("Spiral", 2, Quads(3), 5),
     "Type of nurbs curve unknown (invalid data)",
     [](FbxScene* scene) {
         // A curve does not fall back to a default form as the nurb does; with an unknown form its
         // points are not read at all.
         FbxNurbsCurve* c = FindFirst<FbxNurbsCurve>(scene);
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->GetControlPointsCount(), 0);
     }},
    {"curve whose points are not quadruples", "NurbsCurve",
     CurveBody("Open", 2, std::vector<double>(7, 1.0), 5), "Control point definition error (wrong number of data)",
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbsCurve>(scene)->GetControlPointsCount(), 0); }},
    {"curve order far beyond its knots", "NurbsCurve", CurveBody("Open", 1 << 30, Quads(3), 5),
     "Control point definition error (wrong number of data)",
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbsCurve>(scene)->GetControlPointsCount(), 0); }},
    {"curve knot vector of the wrong length", "NurbsCurve", CurveBody("Closed", 2, Quads(3), 5),
     "Knot vector definition error (wrong number of data)",
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbsCurve>(scene)->GetControlPointsCount(), 3); }},
    // An order needs as many points in its direction: the read says so and keeps what it read,
    // and the conversions, which would size knots by that order, refuse it too.
    {"order and no grid", "Nurb",
     [](FbxFieldStream& g) {
         Ints(g, "NurbVersion", {200});
         // No dimensions follow, so the grid is empty and any order is larger than it. The huge
         // value would ask for a huge knot vector if a conversion trusted it.
         Ints(g, "NurbOrder", {100000000, 100000000});
     },
     kOrderBeyondPoints,
     [](FbxScene* scene) {
         FbxNurbs* n = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetControlPointsCount(), 0);
         GeometryConversion converter(scene->OwningManager());
         EXPECT_EQ(converter.ConvertNurbsToNurbsSurface(n), nullptr);
         EXPECT_STREQ(converter.GetStatus().Message(), kOrderBeyondPoints);
     }},
    {"surface order and no grid", "NurbsSurface",
     [](FbxFieldStream& g) {
         Ints(g, "NurbsSurfaceVersion", {100});
         // With the largest int even 2k - 1, part of the periodic knot count, would overflow, so
         // the order has to be refused before such a sum is made.
         Ints(g, "NurbsSurfaceOrder", {INT32_MAX, INT32_MAX});
     },
     kOrderBeyondPoints,
     [](FbxScene* scene) {
         FbxNurbsSurface* n = FindFirst<FbxNurbsSurface>(scene);
         ASSERT_NE(n, nullptr);
         GeometryConversion converter(scene->OwningManager());
         EXPECT_EQ(converter.CopyNurbsSurfaceSwapUV(n, true, true), nullptr);
         EXPECT_STREQ(converter.GetStatus().Message(), kOrderBeyondPoints);
     }},
    {"order above its count", "Nurb",
     [](FbxFieldStream& g) {
         Ints(g, "NurbVersion", {200});
         // Order 3 over two points. The U knots are 2 + 3 = 5 as an open form wants, so the order
         // is the only thing wrong, and points and knots are kept.
         Ints(g, "NurbOrder", {3, 1});
         Ints(g, "Dimensions", {2, 1});
         Strings(g, "Form", {"Open", "Open"});
         Doubles(g, "Points", Quads(2));
         IntArray(g, "MultiplicityU", {1, 1});
         IntArray(g, "MultiplicityV", {1});
         Doubles(g, "KnotVectorU", {0, 0, 0, 1, 1});
         Doubles(g, "KnotVectorV", {0, 1});
     },
     kOrderBeyondPoints,
     [](FbxScene* scene) {
         FbxNurbs* n = FindFirst<FbxNurbs>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetControlPointsCount(), 2);
         EXPECT_EQ(n->GetUKnotVector()[4], 1.0);
     }},
    {"surface order 0 over its grid", "NurbsSurface",
     [](FbxFieldStream& g) {
         Ints(g, "NurbsSurfaceVersion", {100});
         // Order 0 in V makes the open knot count 2 + 0 = 2, which the record supplies. Only the
         // separate check for orders below 1 can catch it.
         Ints(g, "NurbsSurfaceOrder", {2, 0});
         Ints(g, "Dimensions", {2, 2});
         Strings(g, "Form", {"Open", "Open"});
         Doubles(g, "Points", Quads(4));
         Doubles(g, "KnotVectorU", {0, 0, 1, 1});
         Doubles(g, "KnotVectorV", {0, 1});
     },
     "Order below 1 (invalid data)",
     [](FbxScene* scene) {
         FbxNurbsSurface* n = FindFirst<FbxNurbsSurface>(scene);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetControlPointsCount(), 4);
         GeometryConversion converter(scene->OwningManager());
         // The read keeps the bad order along with the four points, so the conversion has to
         // refuse the surface on its own.
         EXPECT_EQ(converter.CopyNurbsSurfaceSwapUV(n, true, true), nullptr);
         EXPECT_STREQ(converter.GetStatus().Message(), "Order below 1 (invalid data)");
     }},
    {"curve order above its points", "NurbsCurve", CurveBody("Open", 4, Quads(3), 7), kOrderBeyondPoints,
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbsCurve>(scene)->GetControlPointsCount(), 3); }},
    // A periodic curve wraps: a cubic through three points is a closed loop of three spans.
    {"periodic curve of an order one above its points", "NurbsCurve", CurveBody("Periodic", 4, Quads(3), 10), "",
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbsCurve>(scene)->GetKnotCount(), 10); }},
    {"periodic curve of an order two above its points", "NurbsCurve", CurveBody("Periodic", 5, Quads(3), 12),
     kOrderBeyondPoints, [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxNurbsCurve>(scene)->GetControlPointsCount(), 3); }},
    {"patch with fewer points than its grid", "Patch",
     [](FbxFieldStream& g) {
         // The type names are matched without regard to case, at least for "bezier", which gives
         // type 0.
         Strings(g, "PatchType", {"bezier", "Cardinal"});
         Ints(g, "Dimensions", {2, 2});
         // Six doubles are two points of a 2 x 2 grid. Patch points are stored as triples, unlike
         // the quadruples of nurbs.
         Doubles(g, "Points", {1, 2, 3, 4, 5, 6});
     },
     "",
     [](FbxScene* scene) {
         FbxPatch* p = FindFirst<FbxPatch>(scene);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->GetUType(), 0);
         EXPECT_EQ(p->GetVType(), 2);
         ASSERT_EQ(p->GetControlPointsCount(), 4);
         // The missing points are filled in at the origin. W is 1 for all four, though the file
         // holds none, whereas mesh points are expected with W zero.
         const FbxVec4 expected[] = {{1, 2, 3, 1}, {4, 5, 6, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
         for (int32_t i = 0; i < 4; ++i)
             for (int c = 0; c < 4; ++c)
                 EXPECT_EQ(p->GetControlPoints()[i][c], expected[i][c]) << i << "," << c;
     }},
    {"patch grid far beyond its points", "Patch",
     [](FbxFieldStream& g) {
         // The grid asks for 1 << 30 points and the record has one. A small shortage is padded, as
         // in the case before, but this one is refused so that a few bytes cannot demand
         // gigabytes.
         Ints(g, "Dimensions", {1 << 15, 1 << 15});
         Doubles(g, "Points", {1, 2, 3});
     },
     "Control point definition error (wrong number of data)",
     [](FbxScene* scene) { EXPECT_EQ(FindFirst<FbxPatch>(scene)->GetControlPointsCount(), 0); }},
    {"line ends", "Line",
     [](FbxFieldStream& g) {
         Doubles(g, "Points", {0, 0, 0, 1, 0, 0, 1, 1, 0});
         // -3 is ~2: it refers to point 2 and ends the line, so the end point is at position 2 of
         // the index array.
         IntArray(g, "PointsIndex", {0, 1, -3});
     },
     "",
     [](FbxScene* scene) {
         FbxLine* l = FindFirst<FbxLine>(scene);
         ASSERT_NE(l, nullptr);
         ASSERT_EQ(l->GetIndexArraySize(), 3);
         EXPECT_EQ(l->GetPointIndexAt(2), 2);
         ASSERT_EQ(l->GetEndPointCount(), 1);
         EXPECT_EQ(l->GetEndPointAt(0), 2);
     }},
    {"line index past its points", "Line",
     [](FbxFieldStream& g) {
         Doubles(g, "Points", {0, 0, 0, 1, 0, 0});
         // There are two points, so 7 is out of range, and so is INT32_MIN, whose complement is
         // INT32_MAX. The latter is still negative and therefore still ends the line.
         IntArray(g, "PointsIndex", {0, 7, INT32_MIN});
     },
     "Line point index out of range (the entry is left at 0)",
     [](FbxScene* scene) {
         FbxLine* l = FindFirst<FbxLine>(scene);
         ASSERT_NE(l, nullptr);
         // Bad entries become 0 instead of being dropped, which keeps the array's length and the
         // positions that end points refer to.
         ASSERT_EQ(l->GetIndexArraySize(), 3);
         EXPECT_EQ(l->GetPointIndexAt(0), 0);
         EXPECT_EQ(l->GetPointIndexAt(1), 0);
         EXPECT_EQ(l->GetPointIndexAt(2), 0);
         ASSERT_EQ(l->GetEndPointCount(), 1);
     }},
};

// Wraps each table entry in a minimal file with a single Geometry object and runs it in each
// format. The expected message is the same whichever format carried the record.
TEST_F(ReaderGeometryTest, RecordsAreCheckedAgainstTheirCounts)
{
    for (const Format& f : kFormats) {
        for (const RecordCase& c : kRecordCases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            const Body body = [&c](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Geometry"});
                Section(s, "Objects", [&c](FbxFieldStream& o) { Object(o, "Geometry", 2000, "Geometry::g", c.subType, c.body); });
            };
            ASSERT_TRUE(WriteAndLoad(f, body)) << status_.Message();
            EXPECT_STREQ(status_.Message(), c.message);
            EXPECT_EQ(status_.Code(), *c.message ? 1 : 0);
            c.check(scene_);
        }
    }
}

} // namespace

namespace {

// Allocation handlers that refuse any single block above a byte limit, as a host with little
// memory would.
constexpr size_t kAllocationLimit = size_t(2) << 20;
// The limit is per block, not a total: many small allocations still succeed, and only a single
// block above 2 MiB gets null.
void* LimitedMalloc(size_t n) { return n > kAllocationLimit ? nullptr : std::malloc(n); }
// The product is tested by division because c * n could overflow and slip under the limit. For
// doubles the most allowed is 2097152 / 8 = 262144 elements. n is checked first to avoid dividing
// by zero.
void* LimitedCalloc(size_t c, size_t n) { return n && c > kAllocationLimit / n ? nullptr : std::calloc(c, n); }
// A refusal leaves the old block valid, as with std::realloc, so its owner must still free it.
void* LimitedRealloc(void* p, size_t n) { return n > kAllocationLimit ? nullptr : std::realloc(p, n); }

} // namespace

// Running out of memory must end the load with an error, unlike the faulty records above, which
// only warn.
TEST_F(ReaderGeometryTest, AnArrayThatMemoryCannotHoldFailsTheRead)
{
    // 300000 points: 7.2 MB of doubles, well above what the handlers grant at once.
    MeshData m;
    m.vertices.assign(900000, 0.0);
    m.polygons = {0, 1, ~2};
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        const std::string path = Path(std::string("big-") + f.name + ".fbx");
        // Written before the handlers go in, so that the limit is met by the read alone.
        ASSERT_TRUE(WriteFbx(path, f, MeshFile(m)));
        FbxSetMallocHandler(LimitedMalloc);
        FbxSetCallocHandler(LimitedCalloc);
        FbxSetReallocHandler(LimitedRealloc);
        // The result is stored and judged later. An assertion that returned between setting and
        // resetting the handlers would leave the limit in force for the tests that follow.
        const bool loaded = Load(path);
        // Null takes the limit off again, before the checks build their strings and before the
        // next round writes its file.
        FbxSetMallocHandler(nullptr);
        FbxSetCallocHandler(nullptr);
        FbxSetReallocHandler(nullptr);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(status_.Code(), FbxReturnStatus::InsufficientMemory);
        const std::string message = status_.Message();
        // Where the read stopped: the mesh's array (ASCII) or the binary block buffered whole.
        const char* expected = f.binary ? "Insufficient memory (at \"" : "Insufficient memory (at \"Objects/Geometry";
        // rfind with position 0 tests whether the message starts with the expected text; the rest
        // of the path and the offset may vary.
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        const size_t byte = message.find("\", byte ");
        ASSERT_NE(byte, std::string::npos) << message;
        // 8 is the length of the text searched for, from the closing quote to the blank before the
        // number. atoll gives 0 if no digits follow, which the next check rejects.
        const long long offset = std::atoll(message.c_str() + byte + 8);
        EXPECT_GT(offset, 0);
        // The offset must lie inside the file, since the read stopped before reaching its end.
        EXPECT_LT(offset, static_cast<long long>(std::filesystem::file_size(path)));
    }
}
