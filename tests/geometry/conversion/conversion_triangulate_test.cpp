// Mesh triangulation: the strip pattern, per-polygon and per-corner values carried to the
// triangles, materials held directly, edges on the index path, and large polygons.

#include "geometry/conversion/geometry_conversion.h"

#include "conversion_fixture.h"

#include <cmath>

namespace {

// The tests here build small meshes by hand, run them through GeometryConversion and compare the
// flat list of triangle corners with the layer arrays of the result. Two paths are exercised:
// TriangulateMeshByIndex cuts every polygon by one fixed corner pattern, while TriangulateMesh
// looks at the polygon's shape. Where both must agree, a test loops over byIndex. The helpers
// below fill a UV element and read back its U values or the covered area.
class TriangulateTest : public ConversionTest {
protected:
    // A UV element on layer 0, by polygon vertex, with the given values and (when not empty)
    // index array.
    static LayerElementUV* AddUVs(FbxMesh* mesh, std::initializer_list<FbxVec2> uvs,
                                  std::initializer_list<int32_t> indexes)
    {
        LayerElementUV* element = mesh->CreateElementUV("map");
        element->SetMappingMode(LayerElement::ByPolygonVertex);
        // An empty index list selects Direct, so corner k reads value k. With {3, 2, 1, 0} the
        // element becomes IndexToDirect and corner 0 reads value 3 instead.
        element->SetReferenceMode(indexes.size() ? LayerElement::IndexToDirect : LayerElement::Direct);
        for (const FbxVec2& uv : uvs)
            element->GetDirectArray()->AddValue(uv);
        for (int32_t i : indexes)
            element->GetIndexArray()->AddValue(i);
        return element;
    }
    static std::vector<double> Us(LayerElement* element)
    {
        std::vector<double> out;
        // Values are read in stored order, not through the index array, so an indexed element
        // shows its shared values and not one value per corner.
        FbxLayerDataArray* array = element->GetDirectArray();
        for (int32_t i = 0; i < array->GetCount(); ++i)
            out.push_back(array->GetVec2At(i)[0]);
        return out;
    }
    // Sum of the triangles' areas in the XY plane.
    static double Area(const FbxMesh* mesh)
    {
        double sum = 0.0;
        for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p) {
            const FbxVec4 a = mesh->GetControlPointAt(mesh->GetPolygonVertex(p, 0));
            const FbxVec4 b = mesh->GetControlPointAt(mesh->GetPolygonVertex(p, 1));
            const FbxVec4 c = mesh->GetControlPointAt(mesh->GetPolygonVertex(p, 2));
            // Half the cross product, taken as an absolute value per triangle. A flipped triangle
            // therefore can't cancel another, and overlapping triangles push the sum above the
            // area of the outline. Only the first three corners are read, so the mesh must already
            // be triangles.
            sum += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
        }
        return sum;
    }
};

TEST_F(TriangulateTest, StripPatternOfQuadAndHexagon)
{
    struct Case {
        int32_t n;
        std::vector<int32_t> pattern;
    };
    // A polygon of n corners gives n - 2 triangles. The hexagon shows that the pattern is not a
    // plain fan from corner 0: its last two triangles are 0, 3, 5 and 3, 4, 5, where a fan would
    // give 0, 3, 4 and 0, 4, 5.
    for (const Case& c : {Case{3, {0, 1, 2}}, Case{4, {0, 1, 2, 2, 3, 0}}, Case{5, {0, 1, 2, 2, 3, 0, 0, 3, 4}},
                          Case{6, {0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}}}) {
        // Filled with -1, which is no valid corner, so an entry the call leaves unwritten shows up
        // as a mismatch.
        std::vector<int32_t> out(3 * (c.n - 2), -1);
        GeometryConversion::TriangleStripPattern(out.data(), c.n);
        EXPECT_EQ(out, c.pattern) << c.n;
    }
}

TEST_F(TriangulateTest, QuadUVsByPolygonVertexFollowTheirCorners)
{
    // One reference mode per case. The expected indexes stay empty for direct values, because such
    // an element must not gain an index array on the way.
    struct Case {
        const char* name;
        std::initializer_list<int32_t> indexes;
        std::vector<int32_t> expectedIndexes;
        std::vector<double> expectedUs;
    };
    // Corner k of the quad has U = 10 + k (direct) or the index 3 - k (indexed); the triangles
    // take corners 0, 1, 2 and 2, 3, 0.
    for (const Case& c : {Case{"direct", {}, {}, {10, 11, 12, 12, 13, 10}},
                          Case{"indexed", {3, 2, 1, 0}, {3, 2, 1, 1, 0, 3}, {10, 11, 12, 13}}}) {
        FbxMesh* mesh = MakeMesh(c.name, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
        AddUVs(mesh, {{10, 0}, {11, 0}, {12, 0}, {13, 0}}, c.indexes);
        FbxMesh* result = GeometryConversion(manager_).TriangulateMeshByIndex(mesh);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Corners(result), (std::vector<int32_t>{0, 1, 2, 2, 3, 0})) << c.name;
        LayerElementUV* uvs = result->GetElementUV(0);
        ASSERT_NE(uvs, nullptr);
        // Only the indexes are spread over the triangles: corners 0, 1, 2, 2, 3, 0 look up 3, 2,
        // 1, 1, 0, 3.
        EXPECT_EQ(Ints(uvs->GetIndexArray()), c.expectedIndexes) << c.name;
        // A direct element grows to one value per new corner, six in all, while an indexed one
        // keeps its four shared values in their old order.
        EXPECT_EQ(Us(uvs), c.expectedUs) << c.name;
        // The source is unchanged.
        EXPECT_EQ(mesh->GetPolygonCount(), 1);
        EXPECT_EQ(Us(mesh->GetElementUV(0)), (std::vector<double>{10, 11, 12, 13}));
    }
}

TEST_F(TriangulateTest, PerPolygonValuesGoToEachTriangle)
{
    for (bool byIndex : {false, true}) {
        // The quad yields two triangles and the second polygon is one already, so the three
        // results belong to source polygons 0, 0 and 1. Per-polygon values {x, y} must therefore
        // come back as {x, x, y}.
        FbxMesh* mesh = MakeMesh("mesh", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
                                 {{0, 1, 2, 3}, {1, 4, 2}});
        LayerElementMaterial* materials = mesh->CreateElementMaterial();
        materials->SetMappingMode(LayerElement::ByPolygon);
        materials->SetReferenceMode(LayerElement::IndexToDirect);
        materials->GetIndexArray()->AddValue(int32_t(4));
        materials->GetIndexArray()->AddValue(int32_t(7));
        LayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
        smoothing->SetMappingMode(LayerElement::ByPolygon);
        smoothing->GetDirectArray()->AddValue(int32_t(5));
        smoothing->GetDirectArray()->AddValue(int32_t(9));
        LayerElementHole* holes = mesh->CreateElementHole();
        holes->SetMappingMode(LayerElement::ByPolygon);
        holes->SetReferenceMode(LayerElement::Direct);
        // Holes are held directly as booleans, next to indexed materials and integer smoothing, so
        // three kinds of per-polygon storage pass through the same mapping.
        holes->GetDirectArray()->AddValue(true);
        holes->GetDirectArray()->AddValue(false);
        GeometryConversion converter(manager_);
        FbxMesh* result = byIndex ? converter.TriangulateMeshByIndex(mesh) : converter.TriangulateMesh(mesh);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Ints(result->GetElementMaterial()->GetIndexArray()), (std::vector<int32_t>{4, 4, 7})) << byIndex;
        // The count is asserted first, so the three hole reads below stay inside the array.
        ASSERT_EQ(result->GetElementHole()->GetDirectArray()->GetCount(), 3);
        EXPECT_TRUE(result->GetPolygonHole(0));
        EXPECT_TRUE(result->GetPolygonHole(1));
        EXPECT_FALSE(result->GetPolygonHole(2));
        EXPECT_EQ(Ints(result->GetElementSmoothing()->GetDirectArray()), (std::vector<int32_t>{5, 5, 9})) << byIndex;
    }
}

TEST_F(TriangulateTest, DirectMaterialsComeBackIndexedAndTheSourceStaysDirect)
{
    FbxMesh* mesh = MakeMesh("mesh", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    LayerElementMaterial* materials = mesh->CreateElementMaterial();
    materials->SetMappingMode(LayerElement::ByPolygon);
    // No index and no value is added: with direct reference the polygon number itself says which
    // material applies, which is 0 for the only polygon.
    materials->SetReferenceMode(LayerElement::Direct);
    FbxMesh* result = GeometryConversion(manager_).TriangulateMeshByIndex(mesh);
    ASSERT_NE(result, nullptr);
    LayerElementMaterial* carried = result->GetElementMaterial();
    EXPECT_EQ(carried->GetReferenceMode(), LayerElement::IndexToDirect);
    // Both triangles come from polygon 0, so the implied index 0 has to be written out twice.
    // Without it triangle 1 would read material 1.
    EXPECT_EQ(Ints(carried->GetIndexArray()), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(materials->GetReferenceMode(), LayerElement::Direct);
    // Switching the mode and filling the indexes must happen on the result's own element. An entry
    // here would mean that the source had been altered.
    EXPECT_EQ(materials->GetIndexArray()->GetCount(), 0);
}

TEST_F(TriangulateTest, IndexPathKeepsEdgesAndAddsDiagonals)
{
    // A triangle, then a pentagon starting at polygon vertex 3.
    FbxMesh* mesh = MakeMesh("mesh", {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0}, {0, -2, 0}, {1, -2, 0}},
                             {{5, 6, 0}, {0, 1, 2, 3, 4}});
    ASSERT_TRUE(mesh->BuildMeshEdgeArray());
    // An edge is stored as the polygon vertex it starts from. The two polygons share point 0 but
    // no side, so each of the eight polygon vertices starts an edge of its own.
    ASSERT_EQ(Edges(mesh), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    FbxMesh* result = GeometryConversion(manager_).TriangulateMeshByIndex(mesh);
    ASSERT_NE(result, nullptr);
    // Triangles (5,6,0), (0,1,2), (2,3,0), (0,3,4): the pentagon's sides start at new polygon
    // vertices 3, 4, 6, 10, 11; its two diagonals 2-0 and 3-0 at 5 and 7.
    EXPECT_EQ(Corners(result), (std::vector<int32_t>{5, 6, 0, 0, 1, 2, 2, 3, 0, 0, 3, 4}));
    // The first eight entries are the source sides in their old order and the diagonals are
    // appended after them. An edge number taken from the source thus still names the same side,
    // which the loop below relies on.
    EXPECT_EQ(Edges(result), (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 10, 11, 5, 7}));
    // Every source side survives with its end points.
    for (int32_t e = 0; e < 8; ++e) {
        // The two pairs start with different values, so a call that leaves its outputs untouched
        // fails the comparison instead of passing by accident.
        int32_t a = -1, b = -1, x = -2, y = -2;
        mesh->GetMeshEdgeVertices(e, a, b);
        result->GetMeshEdgeVertices(e, x, y);
        EXPECT_EQ(a, x) << e;
        EXPECT_EQ(b, y) << e;
    }
}

TEST_F(TriangulateTest, LargePolygonIsCoveredWithoutOverlap)
{
    // A regular polygon of 200 corners: more than the fixed corner buffer holds.
    constexpr int32_t n = 200;
    const double pi = std::acos(-1.0);
    FbxMesh* mesh = FbxMesh::Create(scene_, "disc");
    mesh->InitControlPoints(n);
    mesh->BeginPolygon(-1, -1, -1, false);
    for (int32_t k = 0; k < n; ++k) {
        mesh->SetControlPointAt(FbxVec4(std::cos(2 * pi * k / n), std::sin(2 * pi * k / n), 0), k);
        mesh->AddPolygon(k);
    }
    // The disc is n equal triangles around the centre, each with area sin(2 * pi / n) / 2. For 200
    // corners that makes about 3.14108, slightly less than pi.
    const double area = n / 2.0 * std::sin(2 * pi / n);
    for (bool byIndex : {false, true}) {
        GeometryConversion converter(manager_);
        FbxMesh* result = byIndex ? converter.TriangulateMeshByIndex(mesh) : converter.TriangulateMesh(mesh);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetPolygonCount(), n - 2);
        EXPECT_TRUE(result->IsTriangleMesh());
        // The outline is convex, so the fixed pattern covers it exactly too. A gap would lower the
        // sum and an overlap would raise it.
        EXPECT_NEAR(Area(result), area, 1e-9) << byIndex;
    }
}

TEST_F(TriangulateTest, CornerValuesOutsideTheirArrayReadAsZero)
{
    // The UV array holds fewer values than the quad has corners.
    FbxMesh* mesh = MakeMesh("mesh", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    // Two values for four corners, with no index array: corners 2 and 3 point past the end of the
    // direct array.
    AddUVs(mesh, {{10, 0}, {11, 0}}, {});
    for (bool byIndex : {false, true}) {
        GeometryConversion converter(manager_);
        FbxMesh* result = byIndex ? converter.TriangulateMeshByIndex(mesh) : converter.TriangulateMesh(mesh);
        ASSERT_NE(result, nullptr);
        // Corner k of the quad is control point k; only corners 0 and 1 have a value.
        std::vector<double> expected;
        // The expectation follows the corners the result really has, so it holds whichever
        // diagonal a path picks. For corners 0, 1, 2, 2, 3, 0 it is 10, 11, 0, 0, 0, 10.
        for (int32_t c : Corners(result))
            expected.push_back(c < 2 ? 10.0 + c : 0.0);
        ASSERT_EQ(expected.size(), 6u);
        EXPECT_EQ(Us(result->GetElementUV(0)), expected) << byIndex;
    }
}

} // namespace

namespace {

TEST_F(TriangulateTest, ConcavePolygonIsCutInsideItsOutlineWhateverWayItFaces)
{
    // The L of (0,0), (2,0), (2,1), (1,1), (1,2), (0,2) (area 3, notch over (1,1)..(2,2)),
    // counter-clockwise in (u, v), laid into each axis plane so that it faces every direction.
    const double l[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    struct Case {
        const char* facing;
        FbxVec4 (*place)(double u, double v);
    };
    const Case cases[] = {
        {"+Z", [](double u, double v) { return FbxVec4(u, v, 3); }},
        {"-Z", [](double u, double v) { return FbxVec4(u, -v, 3); }},
        {"+Y", [](double u, double v) { return FbxVec4(-u, 3, v); }},
        {"-Y", [](double u, double v) { return FbxVec4(u, 3, v); }},
        {"+X", [](double u, double v) { return FbxVec4(3, u, v); }},
        {"-X", [](double u, double v) { return FbxVec4(3, -u, v); }},
    };
    for (const Case& c : cases) {
        FbxMesh* mesh = FbxMesh::Create(scene_, c.facing);
        mesh->InitControlPoints(6);
        mesh->BeginPolygon(-1, -1, -1, false);
        // Corner k of the outline becomes control point k. A corner of the result can then be
        // looked up in l directly, and the checks below work in (u, v) for all six planes.
        for (int32_t k = 0; k < 6; ++k) {
            mesh->SetControlPointAt(c.place(l[k][0], l[k][1]), k);
            mesh->AddPolygon(k);
        }
        // The shape-aware path is the one under test, because the fixed pattern takes no notice of
        // notches.
        FbxMesh* result = GeometryConversion(manager_).TriangulateMesh(mesh);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->GetPolygonCount(), 4) << c.facing;
        double area = 0.0;
        for (int32_t p = 0; p < 4; ++p) {
            const int32_t a = result->GetPolygonVertex(p, 0), b = result->GetPolygonVertex(p, 1),
                          d = result->GetPolygonVertex(p, 2);
            const double ux = l[b][0] - l[a][0], uy = l[b][1] - l[a][1];
            const double vx = l[d][0] - l[a][0], vy = l[d][1] - l[a][1];
            // Absolute again, so the sum doesn't depend on which way a triangle winds after being
            // laid into its plane.
            area += std::fabs(ux * vy - uy * vx) / 2.0;
            const double cu = (l[a][0] + l[b][0] + l[d][0]) / 3.0, cv = (l[a][1] + l[b][1] + l[d][1]) / 3.0;
            // No point of the L has both coordinates above 1, so such a centroid proves that the
            // triangle lies at least partly outside. Corners 2, 3, 4 are the typical wrong cut:
            // their centroid is (4/3, 4/3).
            EXPECT_FALSE(cu > 1.0 && cv > 1.0) << c.facing << ": triangle " << p << " covers the notch";
        }
        EXPECT_NEAR(area, 3.0, 1e-12) << c.facing;
    }
}

TEST_F(TriangulateTest, IndexPathCutsAConcavePolygonIntoTheFixedStrip)
{
    FbxMesh* mesh = MakeMesh("l", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, {{0, 1, 2, 3, 4, 5}});
    FbxMesh* result = GeometryConversion(manager_).TriangulateMeshByIndex(mesh);
    ASSERT_NE(result, nullptr);
    // The same L as above. Seen from corner 0 the strip happens to stay inside this outline, with
    // areas 1, 0.5, 1 and 0.5, so what is pinned here is the fixed order of corners and not a cut
    // adapted to the shape.
    EXPECT_EQ(Corners(result), (std::vector<int32_t>{0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}));
}

TEST_F(TriangulateTest, TriangulatorPathRebuildsTheEdges)
{
    FbxMesh* mesh = MakeMesh("quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    ASSERT_TRUE(mesh->BuildMeshEdgeArray());
    FbxMesh* result = GeometryConversion(manager_).TriangulateMesh(mesh);
    ASSERT_NE(result, nullptr);
    // Two triangles over one diagonal: four sides and the diagonal, each once.
    EXPECT_EQ(result->GetMeshEdgeCount(), 5);
}

} // namespace

namespace {

TEST_F(TriangulateTest, EdgeSmoothingBecomesGroupsPerTriangle)
{
    // A quad and a triangle sharing side 1-2, which is hard; every other side is soft. The quad
    // gets group bit 0; the triangle, across a hard side from it, bit 1.
    for (bool byIndex : {false, true}) {
        FbxMesh* mesh = MakeMesh("mesh", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}});
        ASSERT_TRUE(mesh->BuildMeshEdgeArray());
        // The flags below are given by edge number, so the numbering is pinned first. Edge 1 is
        // side 1-2; the triangle meets it again as 2-1 at polygon vertex 6, which adds no entry.
        ASSERT_EQ(Edges(mesh), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
        LayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
        smoothing->SetMappingMode(LayerElement::ByEdge);
        smoothing->SetReferenceMode(LayerElement::Direct);
        // The second flag belongs to edge 1 and is the only hard one.
        for (int32_t soft : {1, 0, 1, 1, 1, 1})
            smoothing->GetDirectArray()->AddValue(soft);
        GeometryConversion converter(manager_);
        FbxMesh* result = byIndex ? converter.TriangulateMeshByIndex(mesh) : converter.TriangulateMesh(mesh);
        ASSERT_NE(result, nullptr);
        LayerElementSmoothing* groups = result->GetElementSmoothing();
        EXPECT_EQ(groups->GetMappingMode(), LayerElement::ByPolygon) << byIndex;
        // The values are bit masks: bit 0 is 1 and bit 1 is 2. Both halves of the quad carry 1, so
        // the new diagonal must not act as a hard side between them.
        EXPECT_EQ(Ints(groups->GetDirectArray()), (std::vector<int32_t>{1, 1, 2})) << byIndex;
        EXPECT_EQ(smoothing->GetMappingMode(), LayerElement::ByEdge) << "the source keeps its edge flags";
    }
}

} // namespace

namespace {

// Value of a by-polygon-vertex element at corner k, through its index array when it has one.
FbxVec4 CornerValue(LayerElement* element, int32_t k, bool twoComponents)
{
    // A direct element is read at the corner number itself; with an index array the corner number
    // only selects the entry that says where the value is.
    int32_t at = k;
    if (element->GetReferenceMode() == LayerElement::IndexToDirect)
        at = element->GetIndexArray()->ValueAt<int32_t>(k);
    // The caller has to say how many components are stored. Two-component values are padded with
    // zeros, so UVs and normals can be compared through one return type.
    if (twoComponents) {
        const FbxVec2 v = element->GetDirectArray()->GetVec2At(at);
        return FbxVec4{v[0], v[1], 0, 0};
    }
    return element->GetDirectArray()->GetVec4At(at);
}

// Half the length of the cross product of two sides, which works in any plane and is never
// negative. Overlaps between triangles therefore add to a total instead of cancelling. The fourth
// component is ignored.
double TriangleArea3D(const FbxVec4& a, const FbxVec4& b, const FbxVec4& c)
{
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    return std::sqrt(x * x + y * y + z * z) / 2.0;
}

} // namespace

// Random star-shaped polygons of 3 to 14 corners in random planes, each with its own control
// points, per-corner UVs (direct) and normals (indexed) that name their polygon and corner: the
// triangulator keeps the total area, and on both paths every triangle corner carries the values
// of the source corner with the same control point.
TEST_F(TriangulateTest, RandomMeshesKeepAreaAndEveryCornerValue)
{
    // A fixed seed makes every run build the same meshes. It must not be zero, because the shifts
    // and xors below would then give zero for ever.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto random01 = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Dropping 11 of 64 bits leaves 53, as many as a double holds exactly. Dividing by 2 to
        // the power 53 gives a value from 0 up to but not including 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    constexpr int32_t kPolygons = 300;
    // Names the source corner that a control point was made for. This works only because no two
    // corners share a point.
    struct Corner {
        int32_t polygon;
        int32_t corner;
    };
    std::vector<FbxVec4> points;
    std::vector<std::vector<int32_t>> polygons;
    std::vector<Corner> owner; // control point -> its polygon and corner
    double expectedArea = 0.0;
    for (int32_t p = 0; p < kPolygons; ++p) {
        // The factor is below 1, so the product is cut to 0 to 11 and n runs from 3 to 14.
        const int32_t n = 3 + static_cast<int32_t>(random01() * 12);
        // An orthonormal frame: e1, e2 span the plane.
        double e1[3] = {random01() - 0.5, random01() - 0.5, random01() - 0.5};
        double l = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        for (double& x : e1)
            x /= l;
        double t[3] = {random01() - 0.5, random01() - 0.5, random01() - 0.5};
        const double d = t[0] * e1[0] + t[1] * e1[1] + t[2] * e1[2];
        // Taking away the part of t that lies along e1 leaves a vector at right angles to it. With
        // both scaled to length 1, lengths and areas in (x, y) equal those in space.
        double e2[3] = {t[0] - d * e1[0], t[1] - d * e1[1], t[2] - d * e1[2]};
        l = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        for (double& x : e2)
            x /= l;
        const double origin[3] = {random01() * 10, random01() * 10, random01() * 10};
        std::vector<int32_t> polygon;
        std::vector<double> xs, ys;
        for (int32_t i = 0; i < n; ++i) {
            // Each corner stays between 0.1 and 0.9 of its own slot, so the angles rise strictly
            // and the outline can't cross itself. With four corners two neighbours are at most 1.8
            // quarter turns apart, 162 degrees, which is still under half a turn.
            const double angle = 2.0 * M_PI * (i + 0.1 + 0.8 * random01()) / n;
            // The radius runs from 0.2 to 1.2. It never reaches the centre, and uneven radii of
            // neighbours give concave corners.
            const double radius = 0.2 + random01();
            xs.push_back(radius * std::cos(angle));
            ys.push_back(radius * std::sin(angle));
            points.push_back(FbxVec4{origin[0] + xs.back() * e1[0] + ys.back() * e2[0],
                                     origin[1] + xs.back() * e1[1] + ys.back() * e2[1],
                                     origin[2] + xs.back() * e1[2] + ys.back() * e2[2], 1.0});
            polygon.push_back(static_cast<int32_t>(points.size()) - 1);
            owner.push_back({p, i});
        }
        double twice = 0.0; // shoelace in the plane's own coordinates
        // The modulo closes the outline by pairing the last corner with the first.
        for (int32_t i = 0; i < n; ++i)
            twice += xs[i] * ys[(i + 1) % n] - xs[(i + 1) % n] * ys[i];
        expectedArea += std::fabs(twice) / 2.0;
        polygons.push_back(polygon);
    }

    FbxMesh* mesh = FbxMesh::Create(scene_, "random");
    mesh->InitControlPoints(static_cast<int32_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        mesh->SetControlPointAt(points[i], static_cast<int32_t>(i));
    LayerElementUV* uvs = mesh->CreateElementUV("map");
    uvs->SetMappingMode(LayerElement::ByPolygonVertex);
    uvs->SetReferenceMode(LayerElement::Direct);
    LayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByPolygonVertex);
    normals->SetReferenceMode(LayerElement::IndexToDirect);
    std::vector<FbxVec4> cornerNormals;
    for (size_t p = 0; p < polygons.size(); ++p) {
        mesh->BeginPolygon(-1, -1, -1, false);
        for (size_t i = 0; i < polygons[p].size(); ++i) {
            mesh->AddPolygon(polygons[p][i]);
            // Values are added in the same order as the corners, since a direct element by polygon
            // vertex is matched by running corner number alone.
            uvs->GetDirectArray()->AddValue(FbxVec2{double(p), double(i)});
            cornerNormals.push_back(FbxVec4{double(p), double(i), 1.0, 0.0});
        }
        mesh->EndPolygon();
    }
    // Normals stored in reverse order behind the index array.
    const int32_t cornerCount = static_cast<int32_t>(cornerNormals.size());
    // With five corners, corner 0 is stored at 4 and its index entry is 5 - 1 - 0 = 4. Code that
    // drops the index array or reads past it would deliver another corner's normal.
    for (int32_t i = cornerCount - 1; i >= 0; --i)
        normals->GetDirectArray()->AddValue(cornerNormals[i]);
    for (int32_t i = 0; i < cornerCount; ++i)
        normals->GetIndexArray()->AddValue(cornerCount - 1 - i);

    for (bool byIndex : {false, true}) {
        SCOPED_TRACE(byIndex ? "by index" : "triangulator");
        // Replace is off, so the source mesh is still there for the second path.
        FbxNodeAttribute* made = GeometryConversion(manager_).Triangulate(mesh, false, byIndex);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made, mesh);
        auto* result = static_cast<FbxMesh*>(made);
        ASSERT_TRUE(result->IsTriangleMesh());
        LayerElement* outUVs = result->GetElementUV(0);
        LayerElement* outNormals = result->GetElementNormal(0);
        ASSERT_NE(outUVs, nullptr);
        ASSERT_NE(outNormals, nullptr);
        double area = 0.0;
        for (int32_t t = 0; t < result->GetPolygonCount(); ++t) {
            int32_t firstPolygon = -1;
            for (int32_t c = 0; c < 3; ++c) {
                // The range is asserted before the lookup, because owner is indexed with this
                // value unchecked.
                const int32_t cp = result->GetPolygonVertex(t, c);
                ASSERT_GE(cp, 0);
                ASSERT_LT(cp, static_cast<int32_t>(owner.size()));
                const Corner& src = owner[cp];
                if (firstPolygon < 0)
                    firstPolygon = src.polygon;
                EXPECT_EQ(src.polygon, firstPolygon) << "triangle " << t << " spans polygons";
                // The running corner number of a pure triangle mesh, for example 3 * 2 + 1 = 7 for
                // corner 1 of triangle 2. It depends on the triangle check made above.
                const int32_t corner = 3 * t + c;
                const FbxVec4 uv = CornerValue(outUVs, corner, true);
                // Polygon and corner numbers are small whole numbers that a double holds exactly,
                // so plain equality is right: values must be copied, not blended.
                EXPECT_EQ(uv[0], src.polygon);
                EXPECT_EQ(uv[1], src.corner);
                const FbxVec4 normal = CornerValue(outNormals, corner, false);
                EXPECT_EQ(normal[0], src.polygon);
                EXPECT_EQ(normal[1], src.corner);
            }
            area += TriangleArea3D(points[result->GetPolygonVertex(t, 0)], points[result->GetPolygonVertex(t, 1)],
                                   points[result->GetPolygonVertex(t, 2)]);
        }
        // The index path cuts by a fixed pattern, which leaves non-convex outlines.
        if (!byIndex) {
            // The tolerance is relative, because the total over 300 polygons collects rounding in
            // proportion to its size.
            EXPECT_NEAR(area, expectedArea, 1e-9 * expectedArea);
        }
        made->Dispose();
    }
}
