/*
 * Builds small scenes of meshes, cameras, lights, curves and surfaces, exports them, and checks
 * the records that come out. Each test hands ForBothEncodings a build function and a check
 * function: the first fills a fresh scene, the second sees nothing but the Dump of the written
 * bytes. One set of expected strings therefore has to hold for ASCII and binary alike. The Add
 * helpers put an attribute on a node below the root or fill it with polygons and layer data.
 */
#include "fileio/fbx/v7/writer.h"

#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/matrix.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/patch.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/node.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Hangs the mesh on a node below the root and sizes its control points up front, so a test can set
// points and polygons by index straight away. The count has to cover the largest index used later,
// as with 8 points for vertex 7. The mesh is created in the scene, so callers do not release it.
FbxMesh* AddMesh(FbxScene* scene, int32_t points)
{
    FbxNode* node = FbxNode::Create(scene, "MeshNode");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "Mesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(points);
    return mesh;
}

void AddPolygon(FbxMesh* mesh, std::initializer_list<int32_t> vertices)
{
    mesh->BeginPolygon();
    for (int32_t v : vertices)
        mesh->AddPolygon(v);
    mesh->EndPolygon();
}

// Both encodings, the same records: every check runs on each.
template <class Check>
void ForBothEncodings(const std::function<void(FbxScene*)>& build, const char* version, Check check)
{
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        // A new environment for each encoding, so ids handed out or scene changes made by the
        // ASCII write cannot influence the binary one.
        WriterEnv env;
        build(env.scene);
        check(DumpFile(env.ExportText(description, version)));
    }
}

// The last vertex of a polygon is written as its bitwise complement, -(v + 1), which marks the end
// without a separate count. The polygons 0 1 2 and 2 1 3 become 0,1,-3,2,1,-4. The complement
// keeps vertex 0 markable, since it turns into -1 where a plain minus would leave it 0. A mesh
// with no polygons has no PolygonVertexIndex record at all, but its points are still written once.
TEST(Fbx7WriterGeometryTest, PolygonVertexIndexMarksTheLastVertexOfEachPolygon)
{
    const struct {
        std::vector<std::vector<int32_t>> polygons;
        const char* expected;
    } cases[] = {
        {{{4, 5, 6, 7}}, "[4,5,6,-8]"},
        {{{0, 1, 2}, {2, 1, 3}}, "[0,1,-3,2,1,-4]"},
        {{{0, 1, 2}, {3, 4, 5, 6, 7}, {0, 7, 1}}, "[0,1,-3,3,4,5,6,-8,0,7,-2]"},
        {{}, "<absent>"},
    };
    for (const auto& c : cases) {
        ForBothEncodings(
            [&](FbxScene* scene) {
                FbxMesh* mesh = AddMesh(scene, 8);
                for (const auto& polygon : c.polygons) {
                    // EndPolygon is left out here, unlike in AddPolygon, so these polygons are
                    // ended by the next BeginPolygon or, for the last one, by nothing.
                    mesh->BeginPolygon();
                    for (int32_t v : polygon)
                        mesh->AddPolygon(v);
                }
            },
            "FBX201900",
            [&](const Dump& dump) {
                EXPECT_EQ(FirstAt(dump, "Objects/Geometry/PolygonVertexIndex"), c.expected);
                EXPECT_EQ(ValuesAt(dump, "Objects/Geometry/Vertices").size(), 1u) << "points without polygons too";
            });
    }
}

TEST(Fbx7WriterGeometryTest, ControlPointsAreWrittenBitForBit)
{
    // Values where a careless number format would show: rounding noise, the sign of zero, the
    // smallest and largest doubles, and long fractions. The loop below reads points * 3 of them,
    // so the list must keep nine entries for three points.
    const double values[] = {0.1 + 0.2,
                             1e-300,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -123456789.123456789,
                             1.0 / 3.0,
                             2.5e15,
                             -7.0};
    const int32_t points = 3;
    std::string expected = "[";
    for (int32_t i = 0; i < points * 3; ++i) {
        char buffer[32];
        // The same shortest form that AppendNumber uses. Finite doubles with different bits print
        // differently, -0 and 0 included, so equal text here means equal bits.
        auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
        expected += (i ? "," : "") + std::string(buffer, r.ptr);
    }
    expected += "]";
    ForBothEncodings(
        [&](FbxScene* scene) {
            // The points are given a fourth component of 1, yet the expected array holds three
            // numbers per point: W is not part of a mesh's Vertices.
            FbxMesh* mesh = AddMesh(scene, points);
            for (int32_t i = 0; i < points; ++i)
                mesh->SetControlPointAt(FbxVec4(values[3 * i], values[3 * i + 1], values[3 * i + 2], 1.0), i);
        },
        "FBX201900", [&](const Dump& dump) { EXPECT_EQ(FirstAt(dump, "Objects/Geometry/Vertices"), expected); });
}

// The pivot shifts x by 1, so (0.5, 1, 2) is written as 1.5,1,2 and (-1, 0, 0) as 0,0,0. The file
// holds the moved points, not the ones stored in the mesh.
TEST(Fbx7WriterGeometryTest, APivotMovesThePointsItIsAppliedTo)
{
    ForBothEncodings(
        [](FbxScene* scene) {
            FbxMesh* mesh = AddMesh(scene, 2);
            mesh->SetControlPointAt(FbxVec4(0.5, 1, 2, 1), 0);
            mesh->SetControlPointAt(FbxVec4(-1, 0, 0, 1), 1);
            FbxAffineMatrix44 pivot;
            pivot.SetTranslationRow(FbxVec4(1, 0, 0, 0));
            mesh->SetPivot(pivot);
        },
        "FBX201900", [](const Dump& dump) { EXPECT_EQ(FirstAt(dump, "Objects/Geometry/Vertices"), "[1.5,1,2,0,0,0]"); });
}

// Normal i is (0, i * 0.5, 1) with a W of 0.25, so three of them give 0,0,1, then 0,0.5,1, then
// 0,1,1. They differ in y to show order, and mostly are not unit length, so a normalising step
// would show up as well.
void AddNormals(FbxMesh* mesh, int32_t count)
{
    LayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByControlPoint);
    for (int32_t i = 0; i < count; ++i) {
        FbxDouble4 n{{0.0, i * 0.5, 1.0, 0.25}};
        normals->GetDirectArray()->Add(&n, FbxValueType::Vector4);
    }
}

// The target version decides the layout of the element. For FBX201400 and FBX201900 it has version
// 102 and a separate NormalsW array; for FBX201300 it has version 101 and W is dropped. Normals
// itself holds three numbers per entry in each case.
TEST(Fbx7WriterGeometryTest, NormalsFollowTheFileVersion)
{
    const struct {
        const char* version;
        const char* elementVersion;
        const char* w;
    } cases[] = {
        {"FBX201900", "102", "[0.25,0.25,0.25]"},
        {"FBX201400", "102", "[0.25,0.25,0.25]"},
        {"FBX201300", "101", "<absent>"},
    };
    for (const auto& c : cases) {
        ForBothEncodings(
            [](FbxScene* scene) {
                FbxMesh* mesh = AddMesh(scene, 3);
                AddPolygon(mesh, {0, 1, 2});
                AddNormals(mesh, 3);
            },
            c.version,
            [&](const Dump& dump) {
                const std::string e = "Objects/Geometry/LayerElementNormal";
                EXPECT_EQ(FirstAt(dump, e), "0");
                EXPECT_EQ(FirstAt(dump, e + "/Version"), c.elementVersion) << c.version;
                // "ByVertice" is how the file spells the ByControlPoint mode set in AddNormals.
                EXPECT_EQ(FirstAt(dump, e + "/MappingInformationType"), "ByVertice");
                EXPECT_EQ(FirstAt(dump, e + "/ReferenceInformationType"), "Direct");
                EXPECT_EQ(FirstAt(dump, e + "/Normals"), "[0,0,1,0,0.5,1,0,1,1]");
                EXPECT_EQ(FirstAt(dump, e + "/NormalsW"), c.w) << c.version;
                // Direct data is looked up by position, so there is no index array to write.
                EXPECT_EQ(FirstAt(dump, e + "/NormalsIndex"), "<absent>");
                EXPECT_EQ(ValuesAt(dump, "Objects/Geometry/Layer/LayerElement/Type"),
                          std::vector<std::string>{"LayerElementNormal"});
            });
    }
}

void AddInts(FbxLayerDataArray* array, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        array->Add(&v, FbxValueType::Integer);
}

// Whether an element gets a record depends on its mapping and reference modes. The value of a
// record here is the number of its layer: the colour and smoothing on the second layer are the
// only ones of their kind written, and still carry 1. UV sets, tested further down, are numbered
// differently.
TEST(Fbx7WriterGeometryTest, ElementsAreSkippedOrWrittenByTheirModes)
{
    const std::string g = "Objects/Geometry/";
    ForBothEncodings(
        [](FbxScene* scene) {
            FbxMesh* mesh = AddMesh(scene, 3);
            AddPolygon(mesh, {0, 1, 2});
            // Tops the mesh up to three layers, however many it has by now.
            while (mesh->GetLayerCount() < 3)
                mesh->CreateLayer();
            // Layer 0: a material in Direct mode (written: the pre-write material pass makes it
            // index-to-direct over its empty direct array), a colour in Index mode (not
            // written), smoothing by control point (not written).
            Layer* first = mesh->GetLayer(0);
            LayerElement* directMaterial = first->CreateLayerElementOfType(LayerKind::Material);
            directMaterial->SetReferenceMode(LayerElement::Direct);
            LayerElement* indexColor = first->CreateLayerElementOfType(LayerKind::VertexColor);
            indexColor->SetReferenceMode(LayerElement::Index);
            LayerElement* smoothing = first->CreateLayerElementOfType(LayerKind::Smoothing);
            smoothing->SetMappingMode(LayerElement::ByControlPoint);
            // Filled with real data, so that the mapping mode, not an empty array, is what keeps
            // this element out of the file.
            AddInts(smoothing->GetDirectArray(), {1, 0, 1});
            // Layer 1: an indexed material (all same), a direct colour, smoothing by polygon.
            Layer* second = mesh->GetLayer(1);
            LayerElement* material = second->CreateLayerElementOfType(LayerKind::Material);
            material->SetMappingMode(LayerElement::AllSame);
            material->SetReferenceMode(LayerElement::IndexToDirect);
            // AllSame needs one index for the whole mesh, so 2 is written and the surplus 5 and 7
            // are dropped.
            AddInts(material->GetIndexArray(), {2, 5, 7});
            LayerElement* color = second->CreateLayerElementOfType(LayerKind::VertexColor);
            color->SetMappingMode(LayerElement::AllSame);
            FbxDouble4 red{{1, 0, 0, 0.5}};
            color->GetDirectArray()->Add(&red, FbxValueType::Vector4);
            LayerElement* bySide = second->CreateLayerElementOfType(LayerKind::Smoothing);
            // Mapped by polygon, whatever the variable is called, with one value for the one
            // polygon.
            bySide->SetMappingMode(LayerElement::ByPolygon);
            AddInts(bySide->GetDirectArray(), {3});
            // Layer 2 holds nothing at all; it takes no "Layer" number.
        },
        "FBX201900",
        [&](const Dump& dump) {
            EXPECT_EQ(ValuesAt(dump, g + "LayerElementMaterial"), (std::vector<std::string>{"0", "1"}));
            EXPECT_EQ(ValuesAt(dump, g + "LayerElementMaterial/ReferenceInformationType"),
                      (std::vector<std::string>{"IndexToDirect", "IndexToDirect"}));
            EXPECT_EQ(ValuesAt(dump, g + "LayerElementMaterial/MappingInformationType"),
                      (std::vector<std::string>{"NoMappingInformation", "AllSame"}));
            // The converted element has no index to write.
            EXPECT_EQ(ValuesAt(dump, g + "LayerElementMaterial/Materials"), std::vector<std::string>{"[2]"});
            EXPECT_EQ(ValuesAt(dump, g + "LayerElementColor"), std::vector<std::string>{"1"});
            EXPECT_EQ(FirstAt(dump, g + "LayerElementColor/Colors"), "[1,0,0,0.5]");
            // The colour is left in its initial reference mode and comes out with values but no
            // index.
            EXPECT_EQ(FirstAt(dump, g + "LayerElementColor/ColorIndex"), "<absent>");
            EXPECT_EQ(ValuesAt(dump, g + "LayerElementSmoothing"), std::vector<std::string>{"1"});
            EXPECT_EQ(FirstAt(dump, g + "LayerElementSmoothing/Version"), "102");
            EXPECT_EQ(FirstAt(dump, g + "LayerElementSmoothing/Smoothing"), "[3]");
            EXPECT_EQ(ValuesAt(dump, g + "Layer"), (std::vector<std::string>{"0", "1"}));
            // Skipped elements are listed with typed index 0.
            EXPECT_EQ(ValuesAt(dump, g + "Layer/LayerElement/Type"),
                      (std::vector<std::string>{"LayerElementMaterial", "LayerElementColor", "LayerElementSmoothing",
                                                "LayerElementMaterial", "LayerElementColor", "LayerElementSmoothing"}));
            // In layer order: material 0 is real, while the colour and smoothing zeros beside it
            // stand for skipped elements. The three ones are the second layer's written elements.
            EXPECT_EQ(ValuesAt(dump, g + "Layer/LayerElement/TypedIndex"),
                      (std::vector<std::string>{"0", "0", "0", "1", "1", "1"}));
        });
}

// Three UV sets sit on three layers, and the first is in Index mode, which is not written. The
// remaining two are numbered 0 and 1 by counting written sets, not 1 and 2 by layer. The layer
// list then reads 0, 0, 1: the skipped set is listed as 0 and shares that number with "first".
TEST(Fbx7WriterGeometryTest, UVSetsAreNumberedPerChannelWithoutGaps)
{
    ForBothEncodings(
        [](FbxScene* scene) {
            FbxMesh* mesh = AddMesh(scene, 3);
            AddPolygon(mesh, {0, 1, 2});
            for (const char* name : {"skipped", "first", "second"}) {
                // CreateLayer returns the index of the new layer, so the code holds whatever
                // number of layers the mesh started with.
                Layer* layer = mesh->GetLayer(mesh->CreateLayer());
                // The true argument asks for the UV element of the diffuse channel instead of its
                // texture element; the cast depends on it.
                auto* uv = static_cast<LayerElementUV*>(layer->CreateLayerElementOfType(LayerKind::Diffuse, true));
                uv->SetName(name);
                uv->SetMappingMode(LayerElement::ByPolygonVertex);
                uv->SetReferenceMode(std::string(name) == "skipped" ? LayerElement::Index : LayerElement::IndexToDirect);
                FbxDouble2 t{{0.5, 0.125}};
                uv->GetDirectArray()->Add(&t, FbxValueType::Vector2);
                // One index per corner of the triangle, all naming the single UV value above,
                // which gives "[0,0,0]".
                AddInts(uv->GetIndexArray(), {0, 0, 0});
            }
        },
        "FBX201900",
        [](const Dump& dump) {
            const std::string e = "Objects/Geometry/LayerElementUV";
            EXPECT_EQ(ValuesAt(dump, e), (std::vector<std::string>{"0", "1"}));
            EXPECT_EQ(ValuesAt(dump, e + "/Name"), (std::vector<std::string>{"first", "second"}));
            EXPECT_EQ(ValuesAt(dump, e + "/UV"), (std::vector<std::string>{"[0.5,0.125]", "[0.5,0.125]"}));
            EXPECT_EQ(ValuesAt(dump, e + "/UVIndex"), (std::vector<std::string>{"[0,0,0]", "[0,0,0]"}));
            EXPECT_EQ(ValuesAt(dump, "Objects/Geometry/Layer/LayerElement/TypedIndex"),
                      (std::vector<std::string>{"0", "0", "1"}));
        });
}

// Ids are handed out while writing, attributes before models, so the attributes have 2 to 4 and
// the models 5 and 6. A change in the write order or in the objects created here shifts these
// numbers.
TEST(Fbx7WriterGeometryTest, CameraAndLightBodies)
{
    ForBothEncodings(
        [](FbxScene* scene) {
            FbxNode* node = FbxNode::Create(scene, "Cam");
            scene->RootNode()->AddChild(node);
            FbxCamera* camera = FbxCamera::Create(scene, "CamAttr");
            node->SetNodeAttribute(camera);
            camera->position.SetVector3(FbxDouble3{{1, 2, 3.25}});
            camera->showAudio.SetBool(true);
            camera->orthoZoom.SetDouble(0.1);
            FbxNode* lamp = FbxNode::Create(scene, "Lamp");
            scene->RootNode()->AddChild(lamp);
            lamp->SetNodeAttribute(FbxLight::Create(scene, "LampAttr"));
            // Not attached to any node. It still gets a NodeAttribute record, but TypeFlags and
            // GeometryVersion are expected just twice for three records, so this one has neither.
            FbxCamera::Create(scene, "Unused camera");
        },
        "FBX201900",
        [](const Dump& dump) {
            const std::string a = "Objects/NodeAttribute";
            EXPECT_EQ(ValuesAt(dump, a), (std::vector<std::string>{"2 NodeAttribute::CamAttr Camera",
                                                                     "3 NodeAttribute::LampAttr Light",
                                                                     "4 NodeAttribute::Unused camera Camera"}));
            EXPECT_EQ(ValuesAt(dump, a + "/TypeFlags"), (std::vector<std::string>{"Camera", "Light"}));
            EXPECT_EQ(ValuesAt(dump, a + "/GeometryVersion"), (std::vector<std::string>{"124", "124"}));
            EXPECT_EQ(FirstAt(dump, a + "/Position"), "1 2 3.25");
            // Never set above, so this is the camera's initial up vector being written out.
            EXPECT_EQ(FirstAt(dump, a + "/Up"), "0 1 0");
            EXPECT_EQ(FirstAt(dump, a + "/ShowAudio"), "1");
            EXPECT_EQ(FirstAt(dump, a + "/CameraOrthoZoom"), "0.1");
            EXPECT_EQ(ValuesAt(dump, "Objects/Model"),
                      (std::vector<std::string>{"5 Model::Cam Camera", "6 Model::Lamp Light"}));
        });
}

// The counterpart of AddMesh for other attribute types. It sizes no control points, because each
// type takes different arguments for that; the caller has to do it before setting any.
template <class Attribute>
Attribute* AddAttribute(FbxScene* scene)
{
    FbxNode* node = FbxNode::Create(scene, "Node");
    scene->RootNode()->AddChild(node);
    Attribute* attribute = Attribute::Create(scene, "Shape");
    node->SetNodeAttribute(attribute);
    return attribute;
}

// Each row builds one attribute and lists the fields to look up below its Geometry record. Fields
// not listed are not compared, and a listed field that is missing shows up as "<absent>".
TEST(Fbx7WriterGeometryTest, CurvesLinesPatchesAndNurbs)
{
    const std::string g = "Objects/Geometry/";
    const struct {
        const char* what;
        std::function<void(FbxScene*)> build;
        std::vector<std::pair<const char*, const char*>> expected;
    } cases[] = {
        {"line: end points complemented",
         [](FbxScene* scene) {
             auto* line = AddAttribute<FbxLine>(scene);
             // Points 0 and 1 are never set and are written as zeros; point 2 supplies the
             // trailing 1,2,3.
             line->InitControlPoints(3);
             line->SetControlPointAt(FbxVec4(1, 2, 3, 1), 2);
             line->AddPointIndex(0);
             // The true flag makes this index the end of a segment, written as a complement like
             // the last vertex of a polygon: 1 becomes -2, and the closing 0 below becomes -1.
             line->AddPointIndex(1, true);
             line->AddPointIndex(2);
             line->AddPointIndex(0, true);
         },
         {{"Type", "Line"}, {"LineVersion", "100"}, {"Points", "[0,0,0,0,0,0,1,2,3]"}, {"PointsIndex", "[0,-2,2,-1]"}}},
        {"nurbs curve: points with W, form names of curves",
         [](FbxScene* scene) {
             auto* curve = AddAttribute<FbxNurbsCurve>(scene);
             curve->SetOrder(2);
             // Two points and form 1, which a curve writes as "Closed". Curve points keep their W,
             // so each takes four numbers, and the unset first one is written as four zeros.
             curve->InitControlPoints(2, 1);
             curve->SetControlPointAt(FbxVec4(1, 0, 0, 0.5), 1);
         },
         {{"Type", "NurbsCurve"}, {"NurbsCurveVersion", "100"}, {"Order", "2"}, {"Form", "Closed"},
          {"Points", "[0,0,0,0,1,0,0,0.5]"}}},
        {"patch: types by name, flags as ints",
         [](FbxScene* scene) {
             auto* patch = AddAttribute<FbxPatch>(scene);
             // Type and point count for U, then for V: two points each way, with type 4 written by
             // its name "Linear".
             patch->InitControlPoints(2, 4, 2, 4);
             // Sets the two U flags, written as "1 0"; the V flags are never touched and give "0
             // 0".
             patch->SetUCapped(true, false);
         },
         {{"PatchVersion", "100"}, {"PatchType", "Linear Linear"}, {"Dimensions", "2 2"}, {"UCapped", "1 0"},
          {"VCapped", "0 0"}}},
        {"nurbs: orders, dimensions, surface form names",
         [](FbxScene* scene) {
             auto* nurbs = AddAttribute<FbxNurbs>(scene);
             nurbs->SetOrder(2, 2);
             // Two points with form 2 in U, then two points with form 0 in V. The forms are
             // written by name in that order, "Open Periodic".
             nurbs->InitControlPoints(2, 2, 2, 0);
         },
         {{"NurbVersion", "200"}, {"NurbOrder", "2 2"}, {"Dimensions", "2 2"}, {"Form", "Open Periodic"},
          {"GeometryVersion", "124"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForBothEncodings(c.build, "FBX201900", [&](const Dump& dump) {
            for (const auto& [field, values] : c.expected)
                EXPECT_EQ(FirstAt(dump, g + field), values) << field;
        });
    }
}

} // namespace
