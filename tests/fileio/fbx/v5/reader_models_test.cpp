// FBX 5 models, attributes, cameras and geometry read from the hand-written version-5 layout
// fixture (tests/fixtures/fbx5/version5_layout.fbx); every expected value is the fixture's own
// text, worked through by hand.
#include "fileio/fbx/v5/reader_env.h"

#include "object/property_ref.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/shape.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/limits_utility.h"
#include "scene/node/null.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The lookup result is not tested with IsValid here, so the caller must name a property the object
// has. Where the property itself is in question, as with "Weight" and "Tint" below, the test keeps
// the reference and asserts IsValid first.
FbxDouble3 Vector(const FbxObject* object, const char* name)
{
    return object->FindProperty(name).GetVector3();
}

// The checks are non-fatal, so one wrong component still lets the other two be compared and
// reported. EXPECT_DOUBLE_EQ allows a few units in the last place, which leaves no room for values
// that went through a real change of scale or unit.
void ExpectVector(const FbxDouble3& v, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(v.data[0], x);
    EXPECT_DOUBLE_EQ(v.data[1], y);
    EXPECT_DOUBLE_EQ(v.data[2], z);
}

// Copies an index array into a vector so that a test can compare the whole list at once and see
// both lists when they differ. A null array gives an empty list, so the comparison fails normally
// instead of crashing.
std::vector<int32_t> Ints(FbxLayerDataArray* array)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; array && i < array->GetCount(); ++i) {
        // Reset for each entry, because the result of GetAt is dropped: an entry that could not be
        // read shows up as 0 and not as the value before it.
        int32_t v = 0;
        (void)array->GetAt(i, &v, FbxValueType::Integer);
        out.push_back(v);
    }
    return out;
}

// GoogleTest builds a new fixture object for each test, so the file is imported again every time
// and a test may change its scene without affecting another.
class Fbx5Version5LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body. The tests can therefore
        // use the scene without asking again whether the import worked.
        ASSERT_TRUE(env_.Import(Fbx5ReaderEnv::Fixture(FBX_TEST_FIXTURES, "version5_layout.fbx"))) << env_.status.Message();
    }
    Fbx5ReaderEnv env_;
};

} // namespace

TEST_F(Fbx5Version5LayoutTest, ProbePicksTheFbx5ReaderAndTheHierarchyComesFromChildLists)
{
    EXPECT_EQ(env_.major, 5);
    EXPECT_EQ(env_.minor, 0);
    FbxNode* root = env_.scene->RootNode();
    // Pairs a node with its expected parent. "RootNode" is a marker for the scene's root, not a
    // name looked up in the scene.
    struct Row {
        const char* node;
        const char* parent;
    } rows[] = {{"Alpha", "RootNode"}, {"Quad", "Alpha"}, {"Lamp", "Alpha"}, {"Cam", "Lamp"},
                {"Arc", "RootNode"},   {"Ring", "RootNode"}, {"Orphan", "RootNode"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.node);
        FbxNode* node = env_.Node(row.node);
        // Fatal, because the next lines go through the node and its parent. A missing node ends
        // the whole test, and the trace tells which row it was.
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetParent(), nullptr);
        // The root is compared by pointer, so its own name does not matter; other parents are
        // compared by name.
        if (std::string(row.parent) == "RootNode")
            EXPECT_EQ(node->GetParent(), root);
        else
            EXPECT_STREQ(node->GetParent()->Name(), row.parent);
    }
    // Child order follows the "Children" list.
    FbxNode* alpha = env_.Node("Alpha");
    // The count has to be certain before the two children are fetched by index.
    ASSERT_EQ(alpha->GetChildCount(), 2);
    EXPECT_STREQ(alpha->GetChild(0)->Name(), "Quad");
    EXPECT_STREQ(alpha->GetChild(1)->Name(), "Lamp");
    // "Subdiv" makes no attribute.
    EXPECT_EQ(env_.Node("Orphan")->GetNodeAttribute(), nullptr);
}

// "<K><A>Min" / "<K><A>Max" records give the limits' bounds (a component without its record is
// the kind's neutral value); the limits and the "Pivots" block end up in the node's properties
// as well as in its limit records and pivot set.
TEST(Fbx5ReaderLimits, BoundsAndPivotsReachRecordsAndProperties)
{
    Fbx5ReaderEnv env;
    // The records are uneven on purpose of coverage: TXMin, TYMin and TXMax are given but TZMin,
    // TYMax and TZMax are not, rotation has bounds for Y alone, and scaling has just SXMax. The
    // translation bounds must therefore come out as (-1, -2, 0) and (3, 0, 0), and the scaling
    // maximum as (2, 1, 1).
    ASSERT_TRUE(env.ImportText("5000",
                               "Model: \"Model::Hand\" {\n\tVersion: 194\n\tType: \"Null\"\n"
                               "\tLimits:  {\n\t\tTAuto: 0\n\t\tRAuto: 0\n\t\tSAuto: 0\n\t\tTEnable: 1\n"
                               "\t\tREnable: 1\n\t\tTXDefault: -1\n\t\tRXDefault: 12\n\t\tTXMin: -1\n"
                               "\t\tTYMin: -2\n\t\tRYMin: -30\n\t\tTXMax: 3\n\t\tRYMax: 60\n\t\tSXMax: 2\n"
                               "\t\tRXAxis: 4\n\t}\n"
                               "\tPivots:  {\n\t\tVersion: 100\n\t\tPackage:  {\n\t\t\tPivotEnabled: 1\n"
                               "\t\t\tTranslationOffset: 1,0,0\n\t\t\tRotationPivot: 0,2,0\n"
                               "\t\t\tScalingPivot: 0,0,3\n\t\t}\n\t}\n}\n"))
        << env.status.Message();
    FbxNode* hand = env.Node("Hand");
    ASSERT_NE(hand, nullptr);
    // The kind doubles as the prefix of the property names, so "Translation" leads to
    // "TranslationMin", "TranslationActive" and "TranslationMinX".
    struct Bounds {
        const char* kind;
        FbxDouble3 minimum, maximum;
    };
    // The rows must stay in the order translation, rotation, scaling, because the row's position
    // is also the index handed to LimitsUtility below.
    const Bounds bounds[] = {
        {"Translation", {{-1, -2, 0}}, {{3, 0, 0}}},
        {"Rotation", {{0, -30, 0}}, {{0, 60, 0}}},
        {"Scaling", {{1, 1, 1}}, {{2, 1, 1}}}, // no minimum record: neutral
    };
    LimitsUtility limits(hand);
    for (int32_t k = 0; k < 3; ++k) {
        const Bounds& b = bounds[k];
        SCOPED_TRACE(b.kind);
        const std::string kind = b.kind;
        // The limit records hold four components; the fourth is left out of the comparison because
        // the properties have three.
        const FbxVec4 minimum = limits.GetMin(k), maximum = limits.GetMax(k);
        // The same numbers are checked twice, first from the limit records and then from the
        // properties, so a reader that fills one of the two places fails here.
        ExpectVector(FbxDouble3{{minimum[0], minimum[1], minimum[2]}}, b.minimum[0], b.minimum[1], b.minimum[2]);
        ExpectVector(FbxDouble3{{maximum[0], maximum[1], maximum[2]}}, b.maximum[0], b.maximum[1], b.maximum[2]);
        ExpectVector(Vector(hand, (kind + "Min").c_str()), b.minimum[0], b.minimum[1], b.minimum[2]);
        ExpectVector(Vector(hand, (kind + "Max").c_str()), b.maximum[0], b.maximum[1], b.maximum[2]);
        // Active is expected for scaling too, although its enable record is absent. What the
        // missing record turns off is the six flags per component, checked next.
        EXPECT_TRUE(hand->FindProperty((kind + "Active").c_str()).GetBool());
        // "SEnable" absent: the scaling bounds are off.
        for (const char* flag : {"MinX", "MinY", "MinZ", "MaxX", "MaxY", "MaxZ"})
            EXPECT_EQ(hand->FindProperty((kind + flag).c_str()).GetBool(), k != 2) << flag;
    }
    // The 12 comes from "RXDefault" and the 4 below from "RXAxis": for rotation these records feed
    // the pre- and post-rotation.
    ExpectVector(Vector(hand, "PreRotation"), 12, 0, 0);
    ExpectVector(Vector(hand, "PostRotation"), 4, 0, 0);
    // The three pivot vectors each have their number in a different component, so a mix-up between
    // them cannot pass.
    ExpectVector(Vector(hand, "RotationOffset"), 1, 0, 0);
    ExpectVector(Vector(hand, "RotationPivot"), 0, 2, 0);
    ExpectVector(Vector(hand, "ScalingPivot"), 0, 0, 3);
    // The text has no "RType" record, and the order then stays 0. The fixture's Alpha, which has
    // one, gets 6.
    EXPECT_EQ(hand->FindProperty("RotationOrder").GetInteger(), 0);
    // No record holds the rotation-space flag: active rotation limits leave it at its default.
    EXPECT_FALSE(hand->FindProperty("RotationSpaceForLimitOnly").GetBool());
}

TEST_F(Fbx5Version5LayoutTest, ModelFieldsLimitsUserPropertiesAndChannels)
{
    FbxNode* alpha = env_.Node("Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_FALSE(alpha->GetVisibility()); // "Hidden" "true": any case
    EXPECT_FALSE(alpha->FindProperty("Show").GetBool());
    EXPECT_EQ(alpha->GetShadingMode(), 1);
    EXPECT_EQ(alpha->cullingMode, FbxNode::kCullingOnCW);
    EXPECT_TRUE(alpha->legacyVersion); // "Version" 194

    LimitsUtility limits(alpha);
    // Auto and enable are separate flags: here the first is off while the second is on.
    EXPECT_FALSE(limits.GetAuto(LimitsUtility::kTranslation));
    EXPECT_TRUE(limits.GetEnable(LimitsUtility::kTranslation));
    const FbxVec4 tMin = limits.GetMin(LimitsUtility::kTranslation);
    const FbxVec4 tMax = limits.GetMax(LimitsUtility::kTranslation);
    EXPECT_DOUBLE_EQ(tMin[0], 2.0);
    EXPECT_DOUBLE_EQ(tMax[0], 2.0);
    EXPECT_DOUBLE_EQ(tMin[1], 0.0);
    // Scaling differs from translation in its neutral value, which is 1 and not 0, so X is
    // expected at 1 while Z has a value of its own.
    const FbxVec4 sMin = limits.GetMin(LimitsUtility::kScaling);
    EXPECT_DOUBLE_EQ(sMin[0], 1.0);
    EXPECT_DOUBLE_EQ(sMin[2], 3.0);
    // Starts at a value that is not the expected one, so a call that leaves it untouched fails the
    // check.
    int32_t order = -1;
    alpha->GetRotationOrder(0, order);
    EXPECT_EQ(order, 6); // "RType" 0: spheric
    EXPECT_DOUBLE_EQ(alpha->GetPreRotation(0)[0], 15.0);
    EXPECT_DOUBLE_EQ(alpha->GetPostRotation(0)[0], 10.0);
    // The same values as properties; without bounds records the default is both bounds.
    EXPECT_EQ(alpha->FindProperty("RotationOrder").GetInteger(), 6);
    ExpectVector(Vector(alpha, "PreRotation"), 15, 0, 0);
    ExpectVector(Vector(alpha, "PostRotation"), 10, 0, 0);
    ExpectVector(Vector(alpha, "TranslationMin"), 2, 0, 0);
    ExpectVector(Vector(alpha, "TranslationMax"), 2, 0, 0);

    // The cast is made before the type is known. The pointer may be used as a null attribute once
    // both the null check and the Is check have passed, so these two must stay ahead of the "Size"
    // lookup.
    auto* null = static_cast<FbxNull*>(alpha->GetNodeAttribute());
    ASSERT_NE(null, nullptr);
    ASSERT_TRUE(null->Is<FbxNull>());
    EXPECT_DOUBLE_EQ(null->FindProperty("Size").GetDouble(), 42.0);

    // A user property brings more than its value: the limits, the flags and the label are checked
    // as well, since each could be lost while the value is right.
    const FbxPropertyRef weight = alpha->FindProperty("Weight");
    ASSERT_TRUE(weight.IsValid());
    EXPECT_DOUBLE_EQ(weight.GetDouble(), 0.25);
    EXPECT_DOUBLE_EQ(weight.GetMinLimit(), -1.0);
    EXPECT_DOUBLE_EQ(weight.GetMaxLimit(), 4.0);
    EXPECT_TRUE(weight.GetFlag(FbxPropertyFlags::FlagUserDefined));
    EXPECT_TRUE(weight.GetFlag(FbxPropertyFlags::FlagAnimatable));
    // The label differs from the name the property is found under, so the two have to be stored
    // apart.
    EXPECT_STREQ(weight.GetLabel().CStr(), "W");
    const FbxPropertyRef tint = alpha->FindProperty("Tint"); // "Vector" keeps the bare name
    ASSERT_TRUE(tint.IsValid());
    ExpectVector(tint.GetVector3(), 0.5, 0.25, 0.125);

    // The model channels carry the transform ("T" and "S" inside "Transform").
    ExpectVector(Vector(alpha, "Lcl Translation"), 1, 2, 3);
    ExpectVector(Vector(alpha, "Lcl Scaling"), 2, 2, 2);
}

TEST_F(Fbx5Version5LayoutTest, LookAtAndUpVectorTargetsResolveByName)
{
    FbxNode* quad = env_.Node("Quad");
    ASSERT_NE(quad, nullptr);
    // Targets are compared as pointers: the name in the record must lead to the node in the scene,
    // not merely to one of the same name.
    EXPECT_EQ(quad->GetLookAtNode(), env_.Node("Lamp"));
    EXPECT_EQ(quad->GetUpVectorNode(), env_.Node("Alpha"));
    EXPECT_DOUBLE_EQ(quad->GetPostTargetRotation()[1], 90.0);
}

TEST_F(Fbx5Version5LayoutTest, LightAndCameraRecords)
{
    // The attribute is fetched through GetLight, so the null check below also covers an attribute
    // of another type.
    FbxLight* light = env_.Node("Lamp")->GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->FindProperty("LightType").GetInteger(), 2);
    EXPECT_TRUE(light->FindProperty("CastLightOnObject").GetBool());
    ExpectVector(Vector(light, "Color"), 1, 0.5, 0.25);
    EXPECT_DOUBLE_EQ(light->FindProperty("Intensity").GetDouble(), 75.0);
    EXPECT_DOUBLE_EQ(light->FindProperty("OuterAngle").GetDouble(), 40.0);
    EXPECT_DOUBLE_EQ(light->FindProperty("Fog").GetDouble(), 10.0);

    FbxCamera* camera = env_.Node("Cam")->GetCamera();
    ASSERT_NE(camera, nullptr);
    ExpectVector(Vector(camera, "Position"), 1, 2, 3);
    ExpectVector(Vector(camera, "UpVector"), 0, 0, 1);
    ExpectVector(Vector(camera, "InterestPosition"), 4, 5, 6);
    EXPECT_DOUBLE_EQ(camera->FindProperty("Roll").GetDouble(), 12.0);
    EXPECT_EQ(camera->FindProperty("CameraProjectionType").GetInteger(), 1); // the second "Type"
    // "PAL" replaces the aspect read just before it.
    EXPECT_EQ(camera->GetFormat(), 3);
    EXPECT_DOUBLE_EQ(camera->FindProperty("AspectWidth").GetDouble(), 570.0);
    EXPECT_DOUBLE_EQ(camera->FindProperty("AspectHeight").GetDouble(), 486.0);
    // An empty aperture name is "35mm TV Projection", whatever "CameraAperture" says.
    EXPECT_EQ(camera->GetApertureFormat(), 4);
    // The film size goes with aperture format 4. Choosing that format has to set the width and
    // height too; a custom aperture, tested further down, takes them from the record.
    EXPECT_DOUBLE_EQ(camera->GetApertureWidth(), 0.816);
    EXPECT_DOUBLE_EQ(camera->GetApertureHeight(), 0.612);
    EXPECT_DOUBLE_EQ(camera->GetNearPlane(), 5.0);
    EXPECT_DOUBLE_EQ(camera->GetFarPlane(), 500.0);
    // The camera's version decides between focal length and field of view; the cases of
    // Fbx5CameraRecords put the same two records under versions 209 and 220 to show it.
    EXPECT_DOUBLE_EQ(camera->FindProperty("FocalLength").GetDouble(), 50.0); // version 220
    // "DisplayMode" 9: bits 0 and 3.
    EXPECT_TRUE(camera->FindProperty("BackPlateFitImage").GetBool());
    // 9 is 1 + 8. Fit and crop take the two set bits, so centre and keep-ratio have to be off.
    EXPECT_FALSE(camera->FindProperty("BackPlateCenter").GetBool());
    EXPECT_FALSE(camera->FindProperty("BackPlateKeepRatio").GetBool());
    EXPECT_TRUE(camera->FindProperty("BackPlateCrop").GetBool());
    EXPECT_FALSE(camera->FindProperty("ShowGrid").GetBool());
    EXPECT_TRUE(camera->FindProperty("ShowAudio").GetBool());
    ExpectVector(Vector(camera, "BackgroundColor"), 0.5, 0.5, 0.5);
    EXPECT_TRUE(camera->FindProperty("UseAntialiasing").GetBool());
    EXPECT_EQ(camera->FindProperty("AntialiasingMethod").GetInteger(), 2);
    EXPECT_DOUBLE_EQ(camera->FindProperty("AntialiasingIntensity").GetDouble(), 0.75);
    EXPECT_FALSE(camera->FindProperty("UseRealTimeDOFAndAA").GetBool());
    EXPECT_DOUBLE_EQ(camera->FindProperty("OrthoZoom").GetDouble(), 1.0); // absent: 1
}

TEST_F(Fbx5Version5LayoutTest, MeshLayerZeroComesFromTheOlderFields)
{
    FbxNode* node = env_.Node("Quad");
    auto* mesh = static_cast<FbxMesh*>(node->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->Is<FbxMesh>());
    // These counts are fatal because later checks depend on them: five points decide how normals
    // and colours are mapped, and two polygons how groups and materials are.
    ASSERT_EQ(mesh->GetControlPointsCount(), 5);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(1), 3);
    // The groups are read here from the mesh itself and again below from the layer element, so
    // both copies must say 3 and 4.
    EXPECT_EQ(mesh->GetPolygonGroup(0), 3);
    EXPECT_EQ(mesh->GetPolygonGroup(1), 4);
    Layer* layer0 = mesh->GetLayer(0);
    ASSERT_NE(layer0, nullptr);

    LayerElementNormal* normals = layer0->GetNormalElement();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByControlPoint); // one per point
    EXPECT_EQ(normals->GetDirectArray()->GetCount(), 5);
    // Index 4 is the last of the five normals, which shows that the list was read to its end.
    EXPECT_DOUBLE_EQ(normals->GetDirectArray()->GetVec4At(4)[2], 1.0);

    LayerElementPolygonGroup* groups = layer0->GetPolygonGroupElement();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->GetMappingMode(), LayerElement::ByPolygon);
    EXPECT_EQ(Ints(groups->GetIndexArray()), (std::vector<int32_t>{3, 4}));

    LayerElementVertexColor* colors = layer0->GetVertexColorElement();
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->GetMappingMode(), LayerElement::ByControlPoint);
    EXPECT_EQ(colors->GetReferenceMode(), LayerElement::Direct);
    ASSERT_EQ(colors->GetDirectArray()->GetCount(), 5);
    // Second colour, green component. With direct reference the position in the array is the
    // point's index, so this is the colour of point 1.
    EXPECT_DOUBLE_EQ(colors->GetDirectArray()->GetVec4At(1)[1], 1.0);

    // Two materials by polygon, in record order.
    ASSERT_EQ(node->GetMaterialCount(), 2);
    EXPECT_STREQ(node->GetMaterial(0)->Name(), "Red");
    EXPECT_STREQ(node->GetMaterial(1)->Name(), "Blue");
    LayerElementMaterial* materials = layer0->GetMaterialElement();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), LayerElement::ByPolygon);
    // Polygon 0 takes material 0, "Red", and polygon 1 takes material 1, "Blue". The indexes refer
    // to the node's material list, so its order matters.
    EXPECT_EQ(Ints(materials->GetIndexArray()), (std::vector<int32_t>{0, 1}));

    // UVs by polygon vertex with their own index list.
    LayerElementUV* uvs = layer0->GetUVElement(LayerKind::Diffuse);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetMappingMode(), LayerElement::ByPolygonVertex);
    EXPECT_EQ(uvs->GetReferenceMode(), LayerElement::IndexToDirect);
    ASSERT_EQ(uvs->GetDirectArray()->GetCount(), 6);
    // Entry 5 is the last UV and component 1 is its V. The index list below stops at 3, so UVs
    // that no vertex uses are kept as well.
    EXPECT_DOUBLE_EQ(uvs->GetDirectArray()->GetVec2At(5)[1], 0.75);
    // Six entries, three for each of two triangles. The values 0 and 2 appear twice because the
    // triangles share these UVs.
    EXPECT_EQ(Ints(uvs->GetIndexArray()), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));

    // The shape moves points 1 and 2; indexes 99 and -1 name no point.
    FbxBlendShape* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::kTypeBlendShape, nullptr));
    ASSERT_NE(blend, nullptr);
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 1);
    FbxShape* shape = blend->GetBlendShapeChannel(0)->GetTargetShape(0);
    ASSERT_NE(shape, nullptr);
    // The record's name names the shape and its channel.
    EXPECT_STREQ(shape->Name(), "Up");
    EXPECT_STREQ(blend->GetBlendShapeChannel(0)->Name(), "Up");
    // The shape has as many points as the mesh, although the record lists just a few: a point that
    // is not listed still has its place.
    ASSERT_EQ(shape->GetControlPointsCount(), 5);
    EXPECT_DOUBLE_EQ(shape->GetControlPoints()[1][2], 1.0);
    EXPECT_DOUBLE_EQ(shape->GetControlPoints()[2][2], 2.0);
    // Point 3 is the counterexample to the two moved points: it is not displaced, so its height
    // stays 0.
    EXPECT_DOUBLE_EQ(shape->GetControlPoints()[3][2], 0.0);
}

TEST_F(Fbx5Version5LayoutTest, ClosedNurbsNeedsVersion101)
{
    // The rows expect a different form in U; the V form, knots and points tested below are the
    // same for both.
    struct Row {
        const char* node;
        int32_t uForm;
    } rows[] = {{"Arc", FbxNurbsDirection::Periodic}, {"Ring", FbxNurbsDirection::Closed}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.node);
        auto* nurbs = static_cast<FbxNurbs*>(env_.Node(row.node)->GetNodeAttribute());
        ASSERT_NE(nurbs, nullptr);
        ASSERT_TRUE(nurbs->Is<FbxNurbs>());
        EXPECT_EQ(nurbs->GetUForm(), row.uForm);
        EXPECT_EQ(nurbs->GetVForm(), FbxNurbsDirection::Open);
        ASSERT_EQ(nurbs->GetUKnotCount(), 5);
        // The last of five knots, so a knot list cut short or shifted would show here.
        EXPECT_DOUBLE_EQ(nurbs->GetUKnotVector()[4], 4.0);
        EXPECT_DOUBLE_EQ(nurbs->GetControlPoints()[3][1], 1.0);
    }
}

TEST(Fbx5CameraRecords, VersionAndFormatDecideWhatIsTaken)
{
    // Each row adds its records to a small camera model and checks what came out. The 209 and 220
    // rows both hold "FocalLength" 70 and "Aperture" 33, so the version alone decides: 33 becomes
    // the field of view at 209, and 70 the focal length at 220.
    const struct {
        const char* name;
        const char* records;
        std::function<void(FbxCamera*)> check;
    } cases[] = {
        {"version 116 keeps the aspect as ints", "Version: 116\n\tAspectType: 0\n\tAspectW: 640\n\tAspectH: 480\n",
         [](FbxCamera* c) {
             // The records are written as whole numbers while the property is a double, so the
             // value has to be converted, not just copied.
             EXPECT_DOUBLE_EQ(c->FindProperty("AspectWidth").GetDouble(), 640.0);
             EXPECT_DOUBLE_EQ(c->FindProperty("AspectHeight").GetDouble(), 480.0);
         }},
        {"version 209 takes the aperture angle", "Version: 209\n\tFocalLength: 70\n\tAperture: 33\n",
         [](FbxCamera* c) { EXPECT_DOUBLE_EQ(c->FindProperty("FieldOfView").GetDouble(), 33.0); }},
        {"version 220 takes the focal length", "Version: 220\n\tFocalLength: 70\n\tAperture: 33\n",
         [](FbxCamera* c) { EXPECT_DOUBLE_EQ(c->FindProperty("FocalLength").GetDouble(), 70.0); }},
        {"listed format", "Version: 220\n\tFormatName: \"128x128\"\n",
         [](FbxCamera* c) { EXPECT_EQ(c->GetFormat(), 9); }},
        {"unlisted format", "Version: 220\n\tFormatName: \"Bogus\"\n",
         [](FbxCamera* c) { EXPECT_EQ(c->GetFormat(), 0); }},
        {"aperture by name", "Version: 220\n\tApertureFormat: \"Imax\"\n",
         [](FbxCamera* c) { EXPECT_EQ(c->GetApertureFormat(), 11); }},
        {"custom aperture keeps the film size", "Version: 220\n\tCameraAperture: 1.25,0.5\n\tApertureFormat: \"Custom\"\n",
         [](FbxCamera* c) {
             // Format 0 brings no film size of its own, so 1.25 by 0.5 from "CameraAperture" must
             // survive the format record that follows it.
             EXPECT_EQ(c->GetApertureFormat(), 0);
             EXPECT_DOUBLE_EQ(c->GetApertureWidth(), 1.25);
             EXPECT_DOUBLE_EQ(c->GetApertureHeight(), 0.5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each row, so neither the scene nor the status carries over from
        // the row before.
        Fbx5ReaderEnv env;
        // Two "Version" records stand in the same block: 194 for the model, before "Type", and the
        // camera's own after it. The rows work only if the camera takes the second one. Each row's
        // text must end with a line break, since the closing brace is added straight after it.
        ASSERT_TRUE(env.ImportText("5000", std::string("Model: \"Model::Eye\" {\n\tVersion: 194\n\tType: \"Camera\"\n\t") + c.records +
                                               "}\n"))
            << env.status.Message();
        FbxNode* node = env.Node("Eye");
        ASSERT_NE(node, nullptr);
        // The check functions use the camera without testing it, so this has to stay before the
        // call.
        ASSERT_NE(node->GetCamera(), nullptr);
        c.check(node->GetCamera());
    }
}
