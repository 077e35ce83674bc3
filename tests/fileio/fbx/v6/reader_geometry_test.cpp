// FBX 6 geometry fields read from hand-written records: polygon decoding (open polygons,
// complemented ends down to INT_MIN, indices past the points), the NURBS, patch and curve
// rules with their messages, and counts that would size more than the record holds.

#include "reader_snippet.h"

#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"

#include <string>
#include <vector>

namespace {

// These texts are compared whole, so a changed word or full stop in a reader message fails a test.
// The weight message differs by reader method: with a final full stop for the NURBS, without one
// for the curve.
constexpr char kBadPolygonIndex[] = "Polygon vertex index out of range (the mesh is kept as read)";
constexpr char kBadNurbForm[] = "Type of nurb unknown (invalid data)";
constexpr char kBadCurveForm[] = "Type of nurbs curve unknown (invalid data)";
constexpr char kBadPoints[] = "Control point definition error (wrong number of data)";
constexpr char kBadKnotsU[] = "U knot vector definition error (wrong number of data)";
constexpr char kOrderBeyondPoints[] = "Order larger than the control points it orders (invalid data)";

// n comma-separated copies of the value.
std::string Repeat(const char* value, int n)
{
    // The comma goes in front of each value but the first, so "1" and n = 3 give "1,1,1" with no
    // trailing comma that could count as one more value. An n of 0 gives an empty string.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string(value);
    return out;
}

// Fixture for calling one reader method directly on one geometry record. A test opens a block with
// Record, creates an empty object in scene_, passes it to the matching Read method of reader_,
// then looks at the object and at the message in status_.
class Fbx6GeometryReadTest : public Fbx6SnippetTest {
protected:
    // The block is the body of the record, its fields indented by two tabs. A null result means
    // the record did not open, so the tests assert on it before they call the reader.
    FbxFieldStream* Record(const std::string& block) { return OpenRecord("Geometry", block); }

    // The polygons as "[a b c] [d e]".
    static std::string Polygons(const FbxMesh* mesh)
    {
        // Indices are printed as the mesh holds them, without a look at the control points, so an
        // index past the points shows up in the text instead of being followed.
        std::string out;
        for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p) {
            out += out.empty() ? "[" : " [";
            for (int32_t k = 0; k < mesh->GetPolygonSize(p); ++k)
                out += (k ? " " : "") + std::to_string(mesh->GetPolygonVertex(p, k));
            out += "]";
        }
        return out;
    }
};

} // namespace

TEST_F(Fbx6GeometryReadTest, PolygonIndicesEndAtComplementedEntriesAndAreCheckedAgainstThePoints)
{
    // One index list with the mesh it must give. The vertex record gets 3 * points values, so
    // points also sets the limit the indices are checked against.
    struct Case {
        const char* indices;
        int points;
        const char* polygons;
        const char* message; // "" for none
    };
    // A negative entry closes a polygon and stands for its complement: in the first row ~(-3) = 2
    // ends [0 1 2] and ~(-6) = 5 ends [2 3 4 5]. The second row has no negative entry, and the
    // polygon still open at the end is kept. In the last row ~(-4) = 3 is the first index past
    // three points, the tightest case for the check.
    const Case cases[] = {
        {"0,1,-3,2,3,4,-6", 6, "[0 1 2] [2 3 4 5]", ""},
        {"0,1,2", 3, "[0 1 2]", ""},
        // ~INT_MIN is INT_MAX: decoded without overflow and found past the points.
        {"0,1,-2147483648", 3, "[0 1 2147483647]", kBadPolygonIndex},
        {"0,7,-3", 3, "[0 7 2]", kBadPolygonIndex},
        {"0,1,-4", 3, "[0 1 3]", kBadPolygonIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indices);
        // The status outlives a case. Without this, a message from the row before would be
        // compared with this row's expectation.
        status_.Clear();
        ASSERT_NE(Record("\t\tVertices: " + Repeat("1", 3 * c.points) + "\n\t\tPolygonVertexIndex: " + c.indices),
                  nullptr);
        FbxMesh* mesh = FbxMesh::Create(scene_, "M");
        // A bad index is a report and no failure: the read answers true for these rows too, with
        // the decoded polygons in place.
        EXPECT_TRUE(reader_->ReadMesh(mesh));
        EXPECT_EQ(mesh->GetControlPointsCount(), c.points);
        EXPECT_EQ(Polygons(mesh), c.polygons);
        EXPECT_STREQ(status_.Message(), c.message);
    }
}

TEST_F(Fbx6GeometryReadTest, MeshFieldsReadInAnyOrderAndPartialTriplesAreLeft)
{
    // Edges and the preview level stand before the vertices, so the reader cannot count on a fixed
    // order of fields. Ten values hold three whole triples (10 / 3 = 3) and the tenth is left out.
    ASSERT_NE(Record("\t\tEdges: 2,0\n\t\tPreviewDivisionLevels: 5\n"
                     "\t\tVertices: 1,2,3,4,5,6,7,8,9,10"),
              nullptr);
    FbxMesh* mesh = FbxMesh::Create(scene_, "M");
    // Taken before the read, so the last check compares with whatever a new mesh starts with and
    // not with a number written here.
    const int32_t preview = mesh->GetPreviewDivisionLevels();
    EXPECT_TRUE(reader_->ReadMesh(mesh));
    ASSERT_EQ(mesh->GetControlPointsCount(), 3);
    // Point 2 starts at value 2 * 3 = 6 counted from zero, so it is 7, 8, 9.
    EXPECT_EQ(mesh->GetControlPointAt(2)[0], 7.0);
    EXPECT_EQ(mesh->GetControlPointAt(2)[2], 9.0);
    ASSERT_EQ(mesh->GetMeshEdgeCount(), 2);
    EXPECT_EQ(mesh->GetMeshEdges()[0], 2);
    // Without "Smoothness" no subdivision display value is read.
    EXPECT_EQ(mesh->GetPreviewDivisionLevels(), preview);
}

TEST_F(Fbx6GeometryReadTest, NurbsFormsPointsWeightsAndKnots)
{
    // A 2 x 3 grid of order 2 x 2: open knots 4 (U) and 5 (V).
    const std::string points24 = Repeat("1", 24);
    // Result and message are separate expectations: a row can be reported and still answer true,
    // as the zero weight does, and a row that answers false can still leave points behind.
    struct Case {
        const char* name;
        std::string block;
        bool result;
        const char* message;
        // Expected codes: 1 for closed, 2 for open, 0 for a name the reader does not know. They
        // are not compared when points is 0, so the zeros in those rows carry no meaning.
        int32_t uForm, vForm;
        int32_t points; // control points the NURBS ends with
        double lastW;   // W of the last point (when there are points)
    };
    // Two by three makes six points of four values, so 24 numbers fill the grid exactly and 23 do
    // not.
    const std::string grid = "\t\tNurbOrder: 2,2\n\t\tDimensions: 2,3\n";
    // In the row with 23 values the grid keeps its six points, but the last W is 0.0 and not 1.0,
    // which shows the values were not taken over. In the last row seven V knots match 3 points +
    // order 4 = 7, so the knot length is right and the order of 4 over 3 points is the one thing
    // left to report.
    const Case cases[] = {
        {"forms without regard to case", grid + "\t\tForm: \"closed\", \"OPEN\"\n\t\tPoints: " + points24, true, "", 1,
         2, 6, 1.0},
        {"unknown U form still reads the points", grid + "\t\tForm: \"Sideways\", \"Open\"\n\t\tPoints: " + points24,
         false, kBadNurbForm, 0, 2, 6, 1.0},
        {"23 values", grid + "\t\tForm: \"Open\", \"Open\"\n\t\tPoints: " + Repeat("1", 23), false, kBadPoints, 2, 2, 6,
         0.0},
        // Reported, and the read goes on: the NURBS stays.
        {"zero weight kept", grid + "\t\tForm: \"Open\", \"Open\"\n\t\tPoints: " + Repeat("1", 23) + ",0", true,
         "Weight must be greater than 0 (invalid data).", 2, 2, 6, 0.0},
        {"one knot too many is fine",
         grid + "\t\tForm: \"Open\", \"Open\"\n\t\tPoints: " + points24 + "\n\t\tKnotVectorU: 0,0,1,1,9", true, "", 2,
         2, 6, 1.0},
        {"no multiplicity U", grid + "\t\tForm: \"Open\", \"Open\"\n\t\tPoints: " + points24 +
                                  "\n\t\tMultiplicityV: 1,2,1\n\t\tKnotVectorV: 0,0,1,2,2",
         true, "", 2, 2, 6, 1.0},
        // 65536 x 65536 wraps to 0 in 32 bits; huge counts and orders must not size anything.
        {"wrapping grid", "\t\tNurbOrder: 2,2\n\t\tDimensions: 65536,65536\n\t\tPoints: " + points24, false,
         kBadPoints, 0, 0, 0, 0.0},
        {"huge grid", "\t\tNurbOrder: 2,2\n\t\tDimensions: 2147483647,2147483647\n\t\tPoints: " + points24, false,
         kBadPoints, 0, 0, 0, 0.0},
        {"huge order", "\t\tNurbOrder: 2147483647,2\n\t\tDimensions: 2,3\n\t\tPoints: " + points24, false, kBadPoints,
         0, 0, 0, 0.0},
        // An order needs as many points in its direction; what was read stays.
        {"order and no grid", "\t\tNurbOrder: 100000000,100000000", false, kOrderBeyondPoints, 0, 0, 0, 0.0},
        {"order above its count",
         "\t\tNurbOrder: 2,4\n\t\tDimensions: 2,3\n\t\tForm: \"Open\", \"Open\"\n\t\tPoints: " + points24 +
             "\n\t\tKnotVectorV: 0,0,0,0,1,1,1",
         false, kOrderBeyondPoints, 2, 2, 6, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status_.Clear();
        ASSERT_NE(Record(c.block), nullptr);
        FbxNurbs* nurbs = FbxNurbs::Create(scene_, "N");
        EXPECT_EQ(reader_->ReadNurbs(nurbs), c.result);
        EXPECT_STREQ(status_.Message(), c.message);
        // This has to stop the test on a mismatch, because the count is used as an index below.
        ASSERT_EQ(nurbs->GetControlPointsCount(), c.points);
        // With no points the index points - 1 would be -1, so the form and weight checks are
        // skipped.
        if (c.points == 0)
            continue;
        EXPECT_EQ(nurbs->GetUForm(), c.uForm);
        EXPECT_EQ(nurbs->GetVForm(), c.vForm);
        // Component 3 of a point is its weight W. The cast reaches the point array through the
        // const base class.
        EXPECT_EQ(static_cast<const FbxGeometryBase*>(nurbs)->GetControlPoints()[c.points - 1][3], c.lastW);
    }
}

TEST_F(Fbx6GeometryReadTest, NurbsKnotsAndMultiplicitiesAreReadWhenPresent)
{
    // U needs 2 points + order 2 = 4 knots but gets five; V needs 3 + 2 = 5 and gets five. The
    // multiplicity is given for V alone, which must not make the read fail.
    ASSERT_NE(Record("\t\tNurbOrder: 2,2\n\t\tDimensions: 2,3\n\t\tForm: \"Open\", \"Open\"\n\t\tPoints: " +
                     Repeat("1", 24) + "\n\t\tMultiplicityV: 1,2,1\n\t\tKnotVectorU: 0,0,1,1,9\n"
                                       "\t\tKnotVectorV: 0,0,0.5,1,1"),
              nullptr);
    FbxNurbs* nurbs = FbxNurbs::Create(scene_, "N");
    EXPECT_TRUE(reader_->ReadNurbs(nurbs));
    EXPECT_EQ(nurbs->GetVMultiplicityVector()[1], 2);
    // The spare fifth U value is dropped and the first four are stored, so the last knot is 1.0
    // and not 9.
    ASSERT_EQ(nurbs->GetUKnotCount(), 4);
    EXPECT_EQ(nurbs->GetUKnotVector()[3], 1.0);
    EXPECT_EQ(nurbs->GetVKnotVector()[2], 0.5);
}

// A knot vector of another length than the order asks for is reported; the surface stands with
// its points and zero knots of the right length, as the FBX 7 reader keeps it.
TEST_F(Fbx6GeometryReadTest, NurbsSurfaceKnotVectorsMustMatchExactly)
{
    // One list is longer and one shorter than the four U knots that order 2 over 2 points asks
    // for. The five values that ReadNurbs accepts are refused here.
    for (const char* knots : {"0,0,1,1,9", "0,0"}) {
        SCOPED_TRACE(knots);
        status_.Clear();
        // The flag stands after the bad knot vector in the record, so finding it set shows that
        // the read went on past the error.
        ASSERT_NE(Record("\t\tNurbsSurfaceOrder: 2,2\n\t\tDimensions: 2,3\n\t\tForm: \"Open\", \"Open\"\n\t\tPoints: " +
                         Repeat("1", 24) + "\n\t\tKnotVectorU: " + knots + "\n\t\tFlipNormals: 1"),
                  nullptr);
        FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "S");
        EXPECT_TRUE(reader_->ReadNurbsSurface(surface));
        EXPECT_STREQ(status_.Message(), kBadKnotsU);
        EXPECT_TRUE(surface->GetFlipNormals());
        EXPECT_EQ(surface->GetControlPointsCount(), 6);
        ASSERT_EQ(surface->GetUKnotCount(), 4);
        // The fourth value of the longer list is 1, so a zero here proves that the list was not
        // copied in part.
        EXPECT_EQ(surface->GetUKnotVector()[3], 0.0);
    }
}

TEST_F(Fbx6GeometryReadTest, NurbsSurfaceOrderWithoutAGridIsRefused)
{
    // No dimensions means no points in either direction, so this order cannot be met. Adding an
    // order of INT_MAX to a count would also overflow 32 bits, and it must be turned down before
    // it sizes a knot vector.
    ASSERT_NE(Record("\t\tNurbsSurfaceOrder: 2147483647,2147483647\n\t\tFlipNormals: 1"), nullptr);
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "S");
    EXPECT_FALSE(reader_->ReadNurbsSurface(surface));
    EXPECT_STREQ(status_.Message(), kOrderBeyondPoints);
    // The answer is false, yet the flag from the same record has been read and is kept.
    EXPECT_TRUE(surface->GetFlipNormals());
}

TEST_F(Fbx6GeometryReadTest, PatchTypesAndPoints)
{
    // One patch record with the types, the point count and the message it must give. Types are
    // compared only for rows that end with points.
    struct Case {
        const char* name;
        std::string block;
        int32_t uType, vType;
        int32_t points;
        const char* message;
    };
    // Patch points have three values, so a 2 x 2 grid takes 12 and a 1 x 2 grid takes 6. The type
    // names match in any case and give 4 for linear, 1 for "bezierquadric" and 3 for "BSpline".
    // The huge grid asks for far more than its three values and must end without points.
    const Case cases[] = {
        {"linear by any case", "\t\tPatchType: \"Linear\", \"linear\"\n\t\tDimensions: 2,2\n\t\tPoints: " +
                                   Repeat("3", 12),
         4, 4, 4, ""},
        {"named types", "\t\tPatchType: \"bezierquadric\", \"BSpline\"\n\t\tDimensions: 1,2\n\t\tPoints: 1,2,3,4,5,6",
         1, 3, 2, ""},
        {"huge grid", "\t\tDimensions: 2147483647,2147483647\n\t\tPoints: 1,2,3", 4, 4, 0, kBadPoints},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status_.Clear();
        ASSERT_NE(Record(c.block), nullptr);
        FbxPatch* patch = FbxPatch::Create(scene_, "P");
        // True even for the huge grid: a wrong number of points in a patch is told through the
        // message alone.
        EXPECT_TRUE(reader_->ReadPatch(patch));
        EXPECT_STREQ(status_.Message(), c.message);
        ASSERT_EQ(patch->GetControlPointsCount(), c.points);
        if (c.points == 0)
            continue;
        EXPECT_EQ(patch->GetUType(), c.uType);
        EXPECT_EQ(patch->GetVType(), c.vType);
        const FbxVec4 last = static_cast<const FbxGeometryBase*>(patch)->GetControlPoints()[c.points - 1];
        // The record has no weights, so W must come out as 1.
        EXPECT_EQ(last[3], 1.0);
        // The four-point row repeats 3 throughout; the other row ends with the point 4, 5, 6.
        EXPECT_EQ(last[2], c.points == 4 ? 3.0 : 6.0);
    }
}

TEST_F(Fbx6GeometryReadTest, CurveFormsPointsAndKnots)
{
    // One curve record. The point count is checked in the failing rows as well, since it tells how
    // far the read got before it stopped.
    struct Case {
        const char* name;
        std::string block;
        bool result;
        const char* message;
        int32_t points;
    };
    // Sixteen values are four points of four, the last of each being the weight.
    const std::string points = "\t\tPoints: " + Repeat("1", 16);
    // Short knots answer false but leave the four points in place. In the row with order 5 the
    // nine knots match 4 points + 5, so the order over its points is the sole error. Unlike
    // ReadNurbs, which answers false for such an order, the curve read answers true and leaves the
    // message.
    const Case cases[] = {
        // Open, 4 points of order 2: 6 knots.
        {"open", "\t\tOrder: 2\n\t\tForm: \"open\"\n" + points + "\n\t\tKnotVector: 0,0,1,2,3,3", true, "", 4},
        {"no form counts as open", "\t\tOrder: 2\n" + points + "\n\t\tKnotVector: 0,0,1,2,3,3", true, "", 4},
        {"unknown form reads nothing", "\t\tOrder: 2\n\t\tForm: \"Sideways\"\n" + points, false, kBadCurveForm, 0},
        {"values not in fours", "\t\tOrder: 2\n\t\tForm: \"Open\"\n\t\tPoints: 1,1,1", false, kBadPoints, 0},
        {"knots short", "\t\tOrder: 2\n\t\tForm: \"Open\"\n" + points + "\n\t\tKnotVector: 0,0,1", false,
         "Knot vector definition error (wrong number of data)", 4},
        {"huge order", "\t\tOrder: 2147483647\n\t\tForm: \"Periodic\"\n" + points, false, kBadPoints, 0},
        // An order beyond the points is reported and the curve kept as read.
        {"order and no points", "\t\tOrder: 100000000\n\t\tForm: \"Open\"", true, kOrderBeyondPoints, 0},
        {"order above its points",
         "\t\tOrder: 5\n\t\tForm: \"Open\"\n" + points + "\n\t\tKnotVector: " + Repeat("0", 9), true,
         kOrderBeyondPoints, 4},
        {"zero weight reported, the curve kept",
         "\t\tOrder: 2\n\t\tForm: \"Open\"\n\t\tPoints: " + Repeat("1", 15) + ",0\n\t\tKnotVector: 0,0,1,2,3,3", true,
         "Weight must be greater than 0 (invalid data)", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status_.Clear();
        ASSERT_NE(Record(c.block), nullptr);
        FbxNurbsCurve* curve = FbxNurbsCurve::Create(scene_, "C");
        EXPECT_EQ(reader_->ReadNurbsCurve(curve), c.result);
        EXPECT_STREQ(status_.Message(), c.message);
        EXPECT_EQ(curve->GetControlPointsCount(), c.points);
    }
}

TEST_F(Fbx6GeometryReadTest, TrimmedSurfaceAnswersWhetherItsFlagWasThere)
{
    // The pair type is spelled out in both entries because a braced list in a range-for cannot
    // deduce it from bare braces.
    for (const auto& [block, result] : {std::pair<const char*, bool>{"\t\tFlipNormals: 1", true},
                                        std::pair<const char*, bool>{"\t\tTrimmedNurbVersion: 100", false}}) {
        ASSERT_NE(Record(block), nullptr);
        FbxTrimNurbsSurface* trim = FbxTrimNurbsSurface::Create(scene_, "T");
        // The result tells whether the field was found and is no verdict on the record: without
        // "FlipNormals" the read answers false and the flag stays 0.
        EXPECT_EQ(reader_->ReadTrimNurbsSurface(trim), result);
        EXPECT_EQ(trim->GetFlipNormals(), result ? 1 : 0);
    }
}

// Level counts are held to the mesh records of "Objects": a huge count makes no level array.
TEST_F(Fbx6GeometryReadTest, SubdivisionLevelCountIsHeldToTheRecords)
{
    // The count is kept as text because it is pasted into the record as it stands.
    struct Case {
        const char* levelCount;
        int32_t levels;
        const char* message;
    };
    // The section below holds two records, so a count of 2 is the largest that passes and 3 is the
    // first one refused.
    const Case cases[] = {
        {"2", 2, ""},
        {"3", 0, "Subdivision level count exceeds the mesh records of the file"},
        {"2000000000", 0, "Subdivision level count exceeds the mesh records of the file"},
        {"0", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelCount);
        status_.Clear();
        // Two records: the subdivision surface and one mesh.
        ASSERT_NE(Open(std::string("Objects:  {\n\tGeometry: \"Geometry::D\", \"Subdiv\" {\n\t\tLevelCount: ") +
                       c.levelCount +
                       "\n\t\tCurrentLevel: 1\n\t\tSmoothness: 4\n\t}\n"
                       "\tGeometry: \"Geometry::M\", \"Mesh\" {\n\t}\n}\n"),
                  nullptr);
        // A new scene for each row, so the search below cannot pick up the surface of an earlier
        // one.
        FbxScene* scene = FbxScene::Create(manager_, "Levels");
        FbxDynArray<FbxText> types;
        types.Add(FbxText("Geometry"));
        ExternalReferenceList references;
        ASSERT_TRUE(reader_->ReadObjects(scene, types, references));
        FbxSubDiv* subdiv = nullptr;
        for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
            // The class is checked before the cast, since the mesh record can put an object of
            // another class in the same scene.
            if (scene->SourceObjectAt(i)->Is<FbxSubDiv>())
                subdiv = static_cast<FbxSubDiv*>(scene->SourceObjectAt(i));
        }
        ASSERT_NE(subdiv, nullptr);
        // A refused count leaves no levels but does not end the record: the current level and
        // smoothness that follow it are still read. A current level of 1 can therefore stand
        // beside zero levels, and code that indexes by it must check the count.
        EXPECT_EQ(subdiv->GetLevelCount(), c.levels);
        EXPECT_EQ(subdiv->GetCurrentLevel(), 1);
        EXPECT_EQ(subdiv->GetSmoothness(), 4);
        EXPECT_STREQ(status_.Message(), c.message);
    }
}
