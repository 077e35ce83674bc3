// FBX 6 geometry fields as written to ASCII files: what a geometry without data leaves out,
// complemented polygon ends, the pivot applied to points, knot vector lengths by curve form,
// the rational flag from the weights, and patch type names.

#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/matrix.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds small scenes, exports them as FBX 6 ASCII text and checks single fields of single
// records. GeometryBlock cuts one record out of the file, and FieldLine and ValueCount then read
// one field of that block. A missing record and a missing field both come back as "", so a check
// that a field is absent means something only once the record is known to be there. The expected
// strings depend on the writer's exact tabs, commas and quotes.
constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";

// The block of the "Geometry" record of that name, or "" when there is none.
std::string GeometryBlock(const std::string& file, const char* name)
{
    // The closing quote is part of the search, so "S" does not find "Smooth".
    const std::string head = std::string("\tGeometry: \"Geometry::") + name + "\"";
    const size_t start = file.find(head);
    if (start == std::string::npos)
        return "";
    // Blocks nested in the record close with two or more tabs, so the first newline, single tab
    // and brace end the record itself.
    const size_t end = file.find("\n\t}", start);
    return file.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The line of the field in the block ("Name: values"), "" when absent.
std::string FieldLine(const std::string& block, const char* field)
{
    // Exactly two tabs before the name and a colon after it keep the match to the record's own
    // fields: "Type" does not match "PatchType", nor a field one level deeper.
    const std::string key = std::string("\n\t\t") + field + ": ";
    const size_t at = block.find(key);
    if (at == std::string::npos)
        return "";
    const size_t end = block.find('\n', at + 1);
    // The 3 skips the newline and the two tabs. On the block's last line end is npos; the length
    // is then still far larger than what remains, and substr stops at the end of the block.
    return block.substr(at + 3, end - at - 3);
}

// Count of comma-separated values on the field's line.
int ValueCount(const std::string& block, const char* field)
{
    const std::string line = FieldLine(block, field);
    // An absent field gives -1, since a line without commas already counts as 1.
    if (line.empty())
        return -1;
    int n = 1;
    for (char c : line)
        n += c == ',';
    return n;
}

// Gives the mesh the points (0,0,1), (1,2,1) and (2,4,1) but no polygon; callers add polygons
// themselves. The check is an EXPECT because gtest's ASSERT macros need a function returning void.
FbxMesh* Triangle(FbxScene* scene, const char* name)
{
    FbxMesh* mesh = FbxMesh::Create(scene, name);
    EXPECT_TRUE(mesh->InitControlPoints(3));
    for (int32_t i = 0; i < 3; ++i)
        mesh->GetControlPoints()[i] = FbxVec4(i, 2.0 * i, 1.0, 1.0);
    return mesh;
}

} // namespace

TEST(Fbx6GeometryWriterTest, MeshFieldsOnlyWhenThereIsSomethingToWrite)
{
    WriterEnv env;
    FbxMesh::Create(env.scene, "Empty");
    FbxMesh* smooth1 = Triangle(env.scene, "Loose");
    smooth1->SetSmoothness(1);
    FbxMesh* smooth2 = Triangle(env.scene, "Smooth");
    smooth2->SetSmoothness(2);
    // A triangle on 0, 1, 2 and a quad on 2, 1, 0, 1 (indices repeat: only the ends matter).
    for (auto poly : {std::vector<int32_t>{0, 1, 2}, std::vector<int32_t>{2, 1, 0, 1}}) {
        ASSERT_TRUE(smooth2->BeginPolygon());
        for (int32_t v : poly)
            ASSERT_TRUE(smooth2->AddPolygon(v));
    }
    // The pivot moves every written point up by 5.
    FbxAffineMatrix44 pivot;
    // Zero rotation and unit scale leave x and y alone, so a written z of 1 becomes 6.
    pivot.SetTRS(FbxVec4(0.0, 0.0, 5.0, 0.0), FbxVec4(), FbxVec4(1.0, 1.0, 1.0, 0.0));
    smooth2->SetPivot(pivot);

    const std::string file = env.ExportText(kAscii6, "FBX201000");
    const std::string empty = GeometryBlock(file, "Empty");
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(FieldLine(empty, "GeometryVersion"), "");
    EXPECT_EQ(FieldLine(empty, "Vertices"), "");

    const std::string loose = GeometryBlock(file, "Loose");
    EXPECT_EQ(FieldLine(loose, "Smoothness"), "");
    // Three values per point: the fourth component is not written.
    EXPECT_EQ(FieldLine(loose, "Vertices"), "Vertices: 0,0,1,1,2,1,2,4,1");
    EXPECT_EQ(FieldLine(loose, "PolygonVertexIndex"), "");
    EXPECT_EQ(FieldLine(loose, "Edges"), "");

    const std::string smooth = GeometryBlock(file, "Smooth");
    // A count of 1 means the field is present with a single value; the value itself is not
    // compared.
    for (const char* field : {"Smoothness", "PreviewDivisionLevels", "RenderDivisionLevels", "DisplaySubdivisions",
                              "BoundaryRule", "PreserveBorders", "PreserveHardEdges", "PropagateEdgeHardness"})
        EXPECT_EQ(ValueCount(smooth, field), 1) << field;
    EXPECT_EQ(FieldLine(smooth, "Vertices"), "Vertices: 0,0,6,1,2,6,2,4,6");
    // The last index v of each polygon is written as -v - 1, which marks the end even for index 0:
    // 2 becomes -3 in the triangle and 1 becomes -2 in the quad.
    EXPECT_EQ(FieldLine(smooth, "PolygonVertexIndex"), "PolygonVertexIndex: 0,1,-3,2,1,0,-2");
    EXPECT_EQ(smooth2->GetControlPointAt(0)[2], 1.0) << "the pivot is applied to the written values only";
}

TEST(Fbx6GeometryWriterTest, CurveKnotsFollowTheFormAndRationalFollowsTheWeights)
{
    struct Case {
        const char* name;
        int32_t form;
        double weight; // of point 2
        const char* formText;
        // Open needs points + order = 8 knots, closed one more = 9, periodic points + 2 * order -
        // 1 = 10. The three lengths differ, so a mixed-up form shows.
        int knots; // 5 points of order 3
        const char* rational;
    };
    // A weight of 1.0000005 still counts as 1 and gives "Rational: 0", while 1.01 is far enough
    // off to give "Rational: 1".
    const Case cases[] = {
        {"Closed", FbxNurbsCurve::Closed, 1.0000005, "Form: \"Closed\"", 5 + 3 + 1, "Rational: 0"},
        {"Periodic", FbxNurbsCurve::Periodic, 1.01, "Form: \"Periodic\"", 5 + 2 * 3 - 1, "Rational: 1"},
        {"Open", FbxNurbsCurve::Open, 1.0, "Form: \"Open\"", 5 + 3, "Rational: 0"},
    };
    WriterEnv env;
    for (const Case& c : cases) {
        FbxNurbsCurve* curve = FbxNurbsCurve::Create(env.scene, c.name);
        ASSERT_TRUE(curve->SetOrder(3));
        ASSERT_TRUE(curve->InitControlPoints(5, c.form));
        for (int32_t i = 0; i < 5; ++i)
            curve->GetControlPoints()[i] = FbxVec4(i, 0.0, 0.0, i == 2 ? c.weight : 1.0);
        // The stored flag is false on all three curves, so the "Rational: 1" of the periodic one
        // can come only from its weight.
        curve->SetRationalFlag(false);
    }
    const std::string file = env.ExportText(kAscii6, "FBX201000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string block = GeometryBlock(file, c.name);
        EXPECT_EQ(FieldLine(block, "Form"), c.formText);
        EXPECT_EQ(ValueCount(block, "KnotVector"), c.knots);
        // Five points with four values each: unlike the patch points below, curve points carry
        // their weight.
        EXPECT_EQ(ValueCount(block, "Points"), 20);
        EXPECT_EQ(FieldLine(block, "Rational"), c.rational);
        // The layer part comes first.
        EXPECT_LT(block.find("GeometryVersion"), block.find("Type: \"NurbsCurve\""));
    }
}

TEST(Fbx6GeometryWriterTest, PatchTypesTrimmedSurfacesAndBoundariesWithoutData)
{
    WriterEnv env;
    FbxPatch* patch = FbxPatch::Create(env.scene, "P");
    ASSERT_TRUE(patch->InitControlPoints(1, 7, 2, FbxPatch::Bezier));
    // A trimmed surface whose boundary has no curve, and a boundary without curves.
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(env.scene, "S");
    surface->SetOrder(2, 2);
    ASSERT_TRUE(surface->InitControlPoints(2, 2, 2, 2));
    FbxBoundary* empty = FbxBoundary::Create(env.scene, "B");
    FbxTrimNurbsSurface* trim = FbxTrimNurbsSurface::Create(env.scene, "T");
    trim->SetNurbsSurface(surface);
    // The surface itself has points; it is the boundary without curves that leaves the trimmed
    // surface without data.
    ASSERT_TRUE(trim->AddBoundary(empty));

    const std::string file = env.ExportText(kAscii6, "FBX201000");
    const std::string p = GeometryBlock(file, "P");
    EXPECT_EQ(FieldLine(p, "PatchType"), "PatchType: \"Bezier\"");
    EXPECT_EQ(ValueCount(p, "Points"), 6) << "three values per point, no weight";
    for (const char* name : {"T", "B"}) {
        const std::string block = GeometryBlock(file, name);
        // Without this the two checks below would also pass for a record that was never written.
        ASSERT_FALSE(block.empty()) << name;
        EXPECT_EQ(FieldLine(block, "Type"), "") << name;
        EXPECT_EQ(FieldLine(block, "GeometryVersion"), "") << name;
    }
}

TEST(Fbx6GeometryWriterTest, SwappedNurbsAreWrittenExchangedAndBoundariesCarryTheirBlockTwice)
{
    WriterEnv env;
    // Order 2 x 3, 2 x 4 points, open both ways: 4 U knots and 7 V knots as stored.
    FbxNurbs* nurbs = FbxNurbs::Create(env.scene, "N");
    nurbs->SetOrder(2, 3);
    ASSERT_TRUE(nurbs->InitControlPoints(2, FbxNurbsDirection::Open, 4, FbxNurbsDirection::Open));
    // Orders, counts and steps all differ between U and V, so a pair that was not exchanged shows
    // in the text.
    nurbs->SetStep(5, 9);
    nurbs->SetSwapUV(true);
    FbxNurbsCurve* curve = FbxNurbsCurve::Create(env.scene, "C");
    ASSERT_TRUE(curve->SetOrder(2));
    ASSERT_TRUE(curve->InitControlPoints(2, FbxNurbsCurve::Open));
    FbxBoundary* boundary = FbxBoundary::Create(env.scene, "B");
    ASSERT_TRUE(boundary->AddCurve(curve));

    const std::string file = env.ExportText(kAscii6, "FBX201000");
    const std::string n = GeometryBlock(file, "N");
    EXPECT_EQ(FieldLine(n, "NurbOrder"), "NurbOrder: 3,2");
    EXPECT_EQ(FieldLine(n, "Dimensions"), "Dimensions: 4,2");
    EXPECT_EQ(FieldLine(n, "Step"), "Step: 9,5");
    // One multiplicity per written U point, which are the 4 stored V points.
    EXPECT_EQ(ValueCount(n, "MultiplicityU"), 4);
    // Each direction is open, so points + order after the exchange: 4 + 3 for U and 2 + 2 for V.
    EXPECT_EQ(ValueCount(n, "KnotVectorU"), 4 + 3);
    EXPECT_EQ(ValueCount(n, "KnotVectorV"), 2 + 2);
    EXPECT_TRUE(nurbs->GetSwapUV()) << "the stored NURBS is left as it was";
    EXPECT_EQ(nurbs->GetUCount(), 2);

    const std::string b = GeometryBlock(file, "B");
    const size_t first = b.find("Properties60");
    const size_t version = b.find("BoundaryVersion: 100");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(version, std::string::npos);
    EXPECT_LT(first, b.find("GeometryVersion"));
    EXPECT_LT(b.find("GeometryVersion"), b.find("Type: \"Boundary\""));
    // The search starts at the version, so the block found first cannot satisfy it.
    EXPECT_NE(b.find("Properties60", version), std::string::npos) << "the block once more after the version";
}
