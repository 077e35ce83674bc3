// FBX 6 geometry written by our writer and read back: mesh points, polygons, edges and
// subdivision settings, NURBS grids with knots and multiplicities, a NURBS surface, a patch, a
// curve, a trimmed surface with its boundary and curve, and a subdivision surface come back as
// they were, in ASCII and binary files and under the template version name.

#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";

// The point array must already exist, since the values go through the raw pointer for as many
// points as the count reports. Point 4 with seed 2 becomes (6, -2, 0.016, 1.25). The weights cycle
// through 1, 1.25 and 1.5 and so stay above 0, which the reads below report as invalid. Most
// multiples of 1e-3 have no exact binary form, so digits lost in a text file show up.
void SetPoints(FbxGeometryBase* g, double seed)
{
    FbxVec4* p = g->GetControlPoints();
    for (int32_t i = 0; i < g->GetControlPointsCount(); ++i)
        p[i] = FbxVec4(seed + i, -0.5 * i, 1e-3 * i * i, 1.0 + 0.25 * (i % 3));
}

// Fills the vector with the rising values 0, 0.5, 1, 1.5 and so on, which are exact in binary and
// short in decimal, so the dump can print them at default precision. n has to be the count that
// belongs to the pointer.
void SetKnots(double* knots, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        knots[i] = 0.5 * i;
}

// Creates the geometries directly under the scene, without nodes. GeometryDump finds them again by
// the names M, N, S, P, C, T and D, so a name changed here has to change there too. A failed
// ASSERT leaves just this function, not the test that called it, which is why the caller counts
// the dumped kinds afterwards.
void BuildGeometry(FbxScene* scene)
{
    // A triangle on 0, 1, 2 and a quad on 2, 3, 4, 5; three edges; subdivision display values.
    FbxMesh* mesh = FbxMesh::Create(scene, "M");
    ASSERT_TRUE(mesh->InitControlPoints(6));
    SetPoints(mesh, 1.0);
    for (auto poly : {std::vector<int32_t>{0, 1, 2}, std::vector<int32_t>{2, 3, 4, 5}}) {
        ASSERT_TRUE(mesh->BeginPolygon());
        for (int32_t v : poly)
            ASSERT_TRUE(mesh->AddPolygon(v));
        mesh->EndPolygon();
    }
    ASSERT_TRUE(mesh->SetMeshEdgeCount(3));
    mesh->GetMeshEdges()[0] = 0;
    mesh->GetMeshEdges()[1] = 4;
    mesh->GetMeshEdges()[2] = 6;
    // The three numbers differ and one of the flags is off, so a reader that swaps two of these
    // fields is likely to give another text. The mesh dump ends in 2 3 4 1 1 1 0 1.
    mesh->SetSmoothness(2);
    mesh->SetPreviewDivisionLevels(3);
    mesh->SetRenderDivisionLevels(4);
    mesh->SetDisplaySubdivisions(true);
    mesh->SetBoundaryRule(1);
    mesh->SetPreserveBorders(true);
    mesh->SetPreserveHardEdges(false);
    mesh->SetPropagateEdgeHardness(true);

    FbxNurbs* nurbs = FbxNurbs::Create(scene, "N");
    // The order comes before InitControlPoints, which sizes the knot vectors from it; a surface
    // given its order afterwards keeps vectors of the old length, as a test below shows. U and V
    // differ in order, count, form and step, so a mix-up of the two directions changes the dump.
    nurbs->SetOrder(3, 2);
    ASSERT_TRUE(nurbs->InitControlPoints(3, FbxNurbsDirection::Open, 4, FbxNurbsDirection::Closed));
    SetPoints(nurbs, 2.0);
    SetKnots(nurbs->GetUKnotVector(), nurbs->GetUKnotCount());
    SetKnots(nurbs->GetVKnotVector(), nurbs->GetVKnotCount());
    nurbs->GetUMultiplicityVector()[1] = 2;
    nurbs->GetVMultiplicityVector()[3] = 3;
    nurbs->SetStep(5, 6);
    nurbs->SetSurfaceMode(2);

    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene, "S");
    surface->SetOrder(2, 3);
    ASSERT_TRUE(surface->InitControlPoints(2, FbxNurbsDirection::Periodic, 3, FbxNurbsDirection::Open));
    SetPoints(surface, 3.0);
    SetKnots(surface->GetUKnotVector(), surface->GetUKnotCount());
    SetKnots(surface->GetVKnotVector(), surface->GetVKnotCount());
    surface->SetFlipNormals(true);

    FbxPatch* patch = FbxPatch::Create(scene, "P");
    ASSERT_TRUE(patch->InitControlPoints(2, FbxPatch::Bezier, 3, FbxPatch::BSpline));
    SetPoints(patch, 4.0);
    for (int32_t i = 0; i < patch->GetControlPointsCount(); ++i)
        patch->GetControlPoints()[i][3] = 1.0; // patches keep no weights
    patch->SetStep(7, 8);
    // The six flags are printed as one run of digits, closed U and V first, then the bottom and
    // top caps of U and of V, which makes 100111 for these calls.
    patch->SetClosed(true, false);
    patch->SetUCapped(false, true);
    patch->SetVCapped(true, true);

    // A closed curve of dimension 2 bounding the trimmed surface.
    FbxNurbsCurve* curve = FbxNurbsCurve::Create(scene, "C");
    ASSERT_TRUE(curve->SetOrder(3));
    ASSERT_TRUE(curve->SetDimension(2));
    ASSERT_TRUE(curve->InitControlPoints(5, FbxNurbsCurve::Closed));
    SetPoints(curve, 5.0);
    SetKnots(curve->GetKnotVector(), curve->GetKnotCount());
    curve->SetRationalFlag(true);
    // Links trimmed surface, boundary and curve in a chain, with the surface S beside it. The
    // round trip has to restore these links as well as the objects, and the dump follows them by
    // name to 1 S 1 B 1 C.
    FbxBoundary* boundary = FbxBoundary::Create(scene, "B");
    ASSERT_TRUE(boundary->AddCurve(curve));
    FbxTrimNurbsSurface* trim = FbxTrimNurbsSurface::Create(scene, "T");
    trim->SetNurbsSurface(surface);
    ASSERT_TRUE(trim->AddBoundary(boundary));
    trim->SetFlipNormals(1);

    FbxSubDiv* subdiv = FbxSubDiv::Create(scene, "D");
    ASSERT_TRUE(subdiv->InitSubdivLevel(3));
    subdiv->SetCurrentLevel(2);
    subdiv->SetSmoothness(5);
}

// Seventeen significant digits are enough to tell any two different doubles apart, so equal
// strings mean equal coordinates and no tolerance is involved. With withW false the fourth number
// prints as 0 on both sides, which keeps a weight that the record does not hold out of the
// comparison.
std::string Points(const FbxGeometryBase* g, bool withW = true)
{
    std::ostringstream out;
    out.precision(17);
    const FbxVec4* p = g->GetControlPoints();
    for (int32_t i = 0; i < g->GetControlPointsCount(); ++i)
        out << " (" << p[i][0] << ' ' << p[i][1] << ' ' << p[i][2] << ' ' << (withW ? p[i][3] : 0.0) << ')';
    return out.str();
}

template <class T>
std::string Values(const T* v, int32_t n)
{
    std::ostringstream out;
    for (int32_t i = 0; i < n && v; ++i)
        out << ' ' << v[i];
    return out.str();
}

// Gives the first source object of the scene that matches in both type and name, or null.
// GeometryDump turns a null into a missing key, so callers have to check that a key exists before
// they compare its text.
template <class T>
T* Find(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::string(o->Name()) == name)
            return static_cast<T*>(o);
    }
    return nullptr;
}

// Every geometry value the records carry, per geometry.
std::map<std::string, std::string> GeometryDump(FbxScene* scene)
{
    std::map<std::string, std::string> d;
    if (FbxMesh* m = Find<FbxMesh>(scene, "M")) {
        std::ostringstream out;
        out << Points(m, false) << " |"; // meshes keep no weights
        // Polygons are bracketed so that their borders count as well as their points: M gives [ 0
        // 1 2 ] [ 2 3 4 5 ], and the same seven corners split in another way would differ.
        for (int32_t p = 0; p < m->GetPolygonCount(); ++p) {
            out << " [";
            for (int32_t k = 0; k < m->GetPolygonSize(p); ++k)
                out << ' ' << m->GetPolygonVertex(p, k);
            out << " ]";
        }
        out << " | edges" << Values(m->GetMeshEdges(), m->GetMeshEdgeCount()) << " | " << m->GetSmoothness() << ' '
            << m->GetPreviewDivisionLevels() << ' ' << m->GetRenderDivisionLevels() << ' '
            << m->GetDisplaySubdivisions() << ' ' << m->GetBoundaryRule() << ' ' << m->GetPreserveBorders() << ' '
            << m->GetPreserveHardEdges() << ' ' << m->GetPropagateEdgeHardness();
        d["mesh"] = out.str();
    }
    if (FbxNurbs* n = Find<FbxNurbs>(scene, "N")) {
        std::ostringstream out;
        out << n->GetUOrder() << ' ' << n->GetVOrder() << ' ' << n->GetUCount() << ' ' << n->GetVCount() << ' '
            << n->GetUForm() << ' ' << n->GetVForm() << ' ' << n->GetUStep() << ' ' << n->GetVStep() << ' '
            << n->GetSurfaceMode() << Points(n) << " | knots" << Values(n->GetUKnotVector(), n->GetUKnotCount())
            << " /" << Values(n->GetVKnotVector(), n->GetVKnotCount()) << " | mult"
            << Values(n->GetUMultiplicityVector(), n->GetUMultiplicityCount()) << " /"
            << Values(n->GetVMultiplicityVector(), n->GetVMultiplicityCount());
        d["nurbs"] = out.str();
    }
    if (FbxNurbsSurface* s = Find<FbxNurbsSurface>(scene, "S")) {
        std::ostringstream out;
        out << s->GetUOrder() << ' ' << s->GetVOrder() << ' ' << s->GetUCount() << ' ' << s->GetVCount() << ' '
            << s->GetUForm() << ' ' << s->GetVForm() << ' ' << s->GetFlipNormals() << Points(s) << " | knots"
            << Values(s->GetUKnotVector(), s->GetUKnotCount()) << " /"
            << Values(s->GetVKnotVector(), s->GetVKnotCount());
        d["surface"] = out.str();
    }
    if (FbxPatch* p = Find<FbxPatch>(scene, "P")) {
        std::ostringstream out;
        out << p->GetUType() << ' ' << p->GetVType() << ' ' << p->GetUCount() << ' ' << p->GetVCount() << ' '
            << p->GetUStep() << ' ' << p->GetVStep() << ' ' << p->GetUClosed() << p->GetVClosed()
            << p->GetUCappedBottom() << p->GetUCappedTop() << p->GetVCappedBottom() << p->GetVCappedTop()
            << Points(p);
        d["patch"] = out.str();
    }
    if (FbxNurbsCurve* c = Find<FbxNurbsCurve>(scene, "C")) {
        std::ostringstream out;
        const FbxNurbsCurve* cc = c;
        out << c->GetOrder() << ' ' << c->GetDimension() << ' ' << c->GetForm() << ' ' << c->GetRationalFlag()
            << Points(c) << " | knots" << Values(cc->GetKnotVector(), c->GetKnotCount());
        d["curve"] = out.str();
    }
    if (FbxTrimNurbsSurface* t = Find<FbxTrimNurbsSurface>(scene, "T")) {
        std::ostringstream out;
        FbxNurbsSurface* s = t->GetNurbsSurface();
        // Follows the links from the trimmed surface and guards each step: a missing surface,
        // boundary or curve prints "-", and a missing boundary gives -1 curves. A link lost in the
        // file thus shows up as a text difference instead of a null access.
        FbxBoundary* b = t->GetBoundaryCount(0) > 0 ? t->GetBoundary(0, 0) : nullptr;
        out << t->GetFlipNormals() << ' ' << (s ? s->Name() : "-") << ' ' << t->GetBoundaryCount(0) << ' '
            << (b ? b->Name() : "-") << ' ' << (b ? b->GetCurveCount() : -1) << ' '
            << (b && b->GetCurveCount() > 0 ? b->GetCurve(0)->Name() : "-");
        d["trim"] = out.str();
    }
    if (FbxSubDiv* s = Find<FbxSubDiv>(scene, "D")) {
        std::ostringstream out;
        out << s->GetLevelCount() << ' ' << s->GetCurrentLevel() << ' ' << s->GetSmoothness();
        d["subdiv"] = out.str();
    }
    return d;
}

// Sends the bytes through a real file because the importer is opened by path. The name holds the
// process id, so test processes running side by side keep to their own files; within one process
// the name repeats, so calls must follow one another. True needs both Initialize and Import to
// succeed, and the message is filled either way, since a successful read can still report a
// problem.
bool Import(WriterEnv& env, const std::string& bytes, FbxScene* into, std::string* message)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx6_geo_rt_" + std::to_string(::getpid()) + ".fbx"))
                                 .string();
    {
        // The inner block closes the stream before the importer opens the path; otherwise the last
        // bytes could still sit in its buffer.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    // File format -1 leaves detection to the importer, so the same call takes ASCII and binary
    // files. Import is not tried when Initialize fails.
    const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(into);
    *message = importer->GetStatus().Message();
    importer->Dispose();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ok;
}

} // namespace

// Runs ASCII and binary under two version names, with a new environment for each pair. The scene
// is dumped before the export, the file is read into a second scene, and that dump is compared
// with the first kind by kind. Dumping the source again at the end shows whether the writer
// altered it.
TEST(Fbx6GeometryRoundTripTest, EveryGeometryKindReadsBackAsWritten)
{
    for (const char* description : {kAscii6, kBinary6}) {
        for (const char* version : {"FBX201000", "FBX200900v7"}) {
            SCOPED_TRACE(std::string(description) + " " + version);
            WriterEnv env;
            BuildGeometry(env.scene);
            const std::map<std::string, std::string> written = GeometryDump(env.scene);
            // The seven keys are mesh, nurbs, surface, patch, curve, trim and subdiv; the boundary
            // counts inside trim. Fewer mean that BuildGeometry stopped early, and the comparison
            // below would pass over the lost kinds because it walks this map.
            ASSERT_EQ(written.size(), 7u);
            const std::string bytes = env.ExportText(description, version);
            FbxScene* read = FbxScene::Create(env.manager, "Read");
            std::string message;
            ASSERT_TRUE(Import(env, bytes, read, &message)) << message;
            const std::map<std::string, std::string> back = GeometryDump(read);
            for (const auto& [kind, text] : written) {
                ASSERT_TRUE(back.count(kind)) << kind;
                EXPECT_EQ(back.at(kind), text) << kind;
            }
            EXPECT_EQ(GeometryDump(env.scene), written) << "writing changed the scene";
        }
    }
}

// A surface sized before its order was set keeps knot vectors of the old length (2 for 2 points
// of order 0) under order 2. Such a record is written as it stands; read back from FBX 6 as
// from FBX 7, the surface stays on its node with its points, and the knot vector's problem is
// in the status.
TEST(Fbx6GeometryRoundTripTest, SurfaceWithKnotsShorterThanItsOrderStaysOnItsNode)
{
    for (const auto& [description, version] : {std::pair{kAscii6, "FBX201000"}, std::pair{kBinary6, "FBX201000"},
                                               std::pair{kAscii, "FBX201600"}}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxNurbsSurface* surface = FbxNurbsSurface::Create(env.scene, "surface");
        // This order of calls makes the mismatch: with the order still 0, two points per direction
        // yield 2 + 0 = 2 knots, and SetOrder afterwards leaves the vectors alone, so order 2
        // stands against 2 knots instead of 4.
        ASSERT_TRUE(surface->InitControlPoints(2, FbxNurbsDirection::Open, 2, FbxNurbsDirection::Open));
        surface->SetOrder(2, 2);
        ASSERT_EQ(surface->GetUKnotCount(), 2);
        // Four points on the unit square with weight 1, so the weights are no second problem that
        // could take over the status. Point 3 is (1, 1, 0.75), whose Z is looked at after the
        // read.
        for (int32_t i = 0; i < 4; ++i)
            surface->SetControlPointAt(FbxVec4(i % 2, i / 2, 0.25 * i, 1), i);
        FbxNode* node = FbxNode::Create(env.scene, "surfaceNode");
        node->SetNodeAttribute(surface);
        env.scene->RootNode()->AddChild(node);

        FbxScene* read = FbxScene::Create(env.manager, "Read");
        std::string message;
        // The read has to succeed although it reports an error: a bad knot vector is noted in the
        // status, not treated as a failure.
        ASSERT_TRUE(Import(env, env.ExportText(description, version), read, &message)) << message;
        EXPECT_EQ(message, "U knot vector definition error (wrong number of data)");
        FbxNode* back = read->RootNode()->GetChildCount() == 1 ? read->RootNode()->GetChild(0) : nullptr;
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->GetNodeAttribute(), nullptr);
        ASSERT_TRUE(back->GetNodeAttribute()->Is<FbxNurbsSurface>());
        auto* kept = static_cast<FbxNurbsSurface*>(back->GetNodeAttribute());
        ASSERT_EQ(kept->GetControlPointsCount(), 4);
        EXPECT_EQ(kept->GetControlPointAt(3)[2], 0.75);
        EXPECT_EQ(kept->GetUOrder(), 2);
        // The surface read back has a vector sized for its order, 2 points + order 2 = 4 knots,
        // not the 2 that were written.
        EXPECT_EQ(kept->GetUKnotCount(), 4);
    }
}

// Control points of weight 0, as InitControlPoints leaves them: the problem is in the status of
// the read, and the NURBS surface, the curve and the NURBS stay on their nodes with their points
// and knots, from FBX 6 as from FBX 7; written again, the records are the same.
TEST(Fbx6GeometryRoundTripTest, ControlPointsOfWeightZeroStayOnTheirNodes)
{
    struct Kind {
        const char* kind; // the key of GeometryDump
        const char* fbx6Message;
    };
    // The FBX 6 message for the NURBS ends in a full stop and the other two do not; FBX 7 gives
    // the text without it for all three. The comparison is exact, so the punctuation counts.
    static const Kind kKinds[] = {
        {"surface", "Weight must be greater than 0 (invalid data)"},
        {"curve", "Weight must be greater than 0 (invalid data)"},
        {"nurbs", "Weight must be greater than 0 (invalid data)."},
    };
    // Builds one geometry on one node. The names S, C and N are those GeometryDump looks for, and
    // a kind other than surface and curve falls through to the NURBS. Orders are set before the
    // points, so the knot vectors have their full length and the weights are the one problem left
    // to report.
    auto build = [](FbxScene* scene, const std::string& kind) {
        FbxGeometry* geometry = nullptr;
        if (kind == "surface") {
            FbxNurbsSurface* s = FbxNurbsSurface::Create(scene, "S");
            s->SetOrder(2, 2);
            EXPECT_TRUE(s->InitControlPoints(2, FbxNurbsDirection::Open, 3, FbxNurbsDirection::Open));
            SetKnots(s->GetUKnotVector(), s->GetUKnotCount());
            SetKnots(s->GetVKnotVector(), s->GetVKnotCount());
            geometry = s;
        } else if (kind == "curve") {
            FbxNurbsCurve* c = FbxNurbsCurve::Create(scene, "C");
            EXPECT_TRUE(c->SetOrder(2));
            EXPECT_TRUE(c->InitControlPoints(4, FbxNurbsCurve::Open));
            SetKnots(c->GetKnotVector(), c->GetKnotCount());
            geometry = c;
        } else {
            FbxNurbs* n = FbxNurbs::Create(scene, "N");
            n->SetOrder(2, 2);
            EXPECT_TRUE(n->InitControlPoints(3, FbxNurbsDirection::Open, 2, FbxNurbsDirection::Open));
            SetKnots(n->GetUKnotVector(), n->GetUKnotCount());
            SetKnots(n->GetVKnotVector(), n->GetVKnotCount());
            geometry = n;
        }
        // Positions set, weights left at 0; one point of weight 1 among them.
        for (int32_t i = 0; i < geometry->GetControlPointsCount(); ++i)
            geometry->GetControlPoints()[i] = FbxVec4(i, 0.5 * i, -0.25 * i, i == 1 ? 1.0 : 0.0);
        FbxNode* node = FbxNode::Create(scene, "holder");
        node->SetNodeAttribute(geometry);
        scene->RootNode()->AddChild(node);
    };
    // The geometry's records: its model, and the geometry object where it has one.
    auto objects = [](const std::string& bytes) {
        std::string out;
        // rfind with position 0 is a starts-with test. The rest of the file is left out, so the
        // comparison rests on the records of the node and its geometry.
        for (const DumpLine& line : DumpFile(bytes))
            if (line.path.rfind("Objects/Model", 0) == 0 || line.path.rfind("Objects/Geometry", 0) == 0)
                out += line.path + " = " + line.values + "\n";
        return out;
    };
    for (const Kind& k : kKinds) {
        for (const auto& [description, version] : {std::pair{kAscii6, "FBX201000"}, std::pair{kBinary6, "FBX201000"},
                                                   std::pair{kAscii, "FBX201600"}}) {
            SCOPED_TRACE(std::string(k.kind) + " " + description);
            const bool fbx6 = description != std::string(kAscii);
            WriterEnv env;
            build(env.scene, k.kind);
            const std::map<std::string, std::string> written = GeometryDump(env.scene);
            ASSERT_EQ(written.count(k.kind), 1u);
            const std::string first = env.ExportText(description, version);

            WriterEnv again;
            std::string message;
            ASSERT_TRUE(Import(again, first, again.scene, &message)) << message;
            EXPECT_EQ(message, fbx6 ? k.fbx6Message : "Weight must be greater than 0 (invalid data)");
            FbxNode* node = again.scene->RootNode()->GetChildCount() == 1 ? again.scene->RootNode()->GetChild(0) : nullptr;
            ASSERT_NE(node, nullptr);
            ASSERT_NE(node->GetNodeAttribute(), nullptr);
            EXPECT_STREQ(node->GetNodeAttribute()->RuntimeClassId().GetName(),
                         k.kind == std::string("surface") ? "FbxNurbsSurface"
                         : k.kind == std::string("curve") ? "FbxNurbsCurve"
                                                          : "FbxNurbs");
            const std::map<std::string, std::string> back = GeometryDump(again.scene);
            ASSERT_EQ(back.count(k.kind), 1u);
            EXPECT_EQ(back.at(k.kind), written.at(k.kind));
            // Writes the scene just read in the same format and compares its records with those of
            // the first file, which shows up a value that is dropped or replaced on the way.
            EXPECT_EQ(objects(again.ExportText(description, version)), objects(first));
        }
    }
}

namespace {

// A curve of four points whose order 5 asks for five: the read reports it and keeps the curve on
// its node as it was written (points, order and the nine knots order 5 takes), in ASCII and
// binary alike, as FBX 7 does.
TEST(Fbx6GeometryRoundTripTest, CurveOfAnOrderBeyondItsPointsStaysAsRead)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxNurbsCurve* curve = FbxNurbsCurve::Create(env.scene, "C");
        ASSERT_TRUE(curve->SetOrder(5));
        ASSERT_TRUE(curve->InitControlPoints(4, FbxNurbsCurve::Open));
        // 4 points + order 5 = 9 knots, although order 5 asks for at least five points; the
        // setters accept this, so the scene can hold the case.
        ASSERT_EQ(curve->GetKnotCount(), 9);
        SetPoints(curve, 2.0);
        SetKnots(curve->GetKnotVector(), 9);
        FbxNode* node = FbxNode::Create(env.scene, "holder");
        node->SetNodeAttribute(curve);
        env.scene->RootNode()->AddChild(node);
        const std::string written = GeometryDump(env.scene).at("curve");
        ASSERT_EQ(written.rfind("5 ", 0), 0u) << written;

        WriterEnv again;
        std::string message;
        ASSERT_TRUE(Import(again, env.ExportText(description, "FBX201000"), again.scene, &message)) << message;
        EXPECT_EQ(message, "Order larger than the control points it orders (invalid data)");
        ASSERT_EQ(again.scene->RootNode()->GetChildCount(), 1);
        FbxNodeAttribute* attribute = again.scene->RootNode()->GetChild(0)->GetNodeAttribute();
        ASSERT_NE(attribute, nullptr);
        EXPECT_STREQ(attribute->RuntimeClassId().GetName(), "FbxNurbsCurve");
        const std::map<std::string, std::string> back = GeometryDump(again.scene);
        ASSERT_EQ(back.count("curve"), 1u);
        // The whole text is compared, so order, dimension, form, points and the nine knots have to
        // be as before; a reader that lowered the order to fit the points would fail here.
        EXPECT_EQ(back.at("curve"), written);
    }
}

} // namespace
