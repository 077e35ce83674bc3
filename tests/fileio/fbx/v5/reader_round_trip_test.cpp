// A scene written by Fbx5FileWriter (version 5800, version-5 layout, ASCII and binary) imports
// through the version probes with the same hierarchy, attribute values, limits, targets,
// meshes and NURBS; written again, it gives the same records.
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"

#include "object/property_ref.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/limits_utility.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// Parents the new node straight away, so the order of calls fixes the order of children: Quad goes
// under Base before Lamp, and the test expects it back as child 0.
FbxNode* AddNode(FbxScene* scene, FbxNode* parent, const char* name)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    parent->AddChild(node);
    return node;
}

// Looks the property up by name, so one helper serves node transforms, the light colour and the
// camera positions.
void SetVector(FbxObject* object, const char* name, double x, double y, double z)
{
    object->FindProperty(name).SetVector3(FbxDouble3{{x, y, z}});
}

// Texture layers travel with texture records, which these files do not carry yet: a mesh's
// first texture layer (its "TextureMode") does not come back, so the record comparison runs
// without them.
void BuildScene(FbxScene* scene, bool textureLayers)
{
    // The tree is Base (with Quad and Lamp), Eye (with Bone) and Ring. These names are the keys
    // the test looks nodes up by after the import, so a rename here must be repeated there.
    FbxNode* root = scene->RootNode();
    FbxNode* base = AddNode(scene, root, "Base");
    FbxNode* quad = AddNode(scene, base, "Quad");
    FbxNode* lamp = AddNode(scene, base, "Lamp");
    FbxNode* eye = AddNode(scene, root, "Eye");
    FbxNode* ring = AddNode(scene, root, "Ring");
    FbxNode* bone = AddNode(scene, eye, "Bone");

    FbxNull* null = FbxNull::Create(static_cast<FbxObject*>(scene), "");
    null->FindProperty("Size").Set(25.0);
    base->SetNodeAttribute(null);
    // Small whole numbers are exact in single precision too, so the test can compare them with a
    // tolerance of zero.
    SetVector(base, "Lcl Translation", 1, 2, 3);
    SetVector(base, "Lcl Rotation", 10, 20, 30);
    LimitsUtility limits(base);
    // Rotation is left untouched on purpose of contrast: the test expects translation back as not
    // automatic and rotation as still automatic.
    limits.SetAuto(LimitsUtility::kTranslation, false);
    limits.SetEnable(LimitsUtility::kTranslation, true);
    // This one default is read back through both ends of the limit: the test expects 4 as the
    // minimum in x and -2 as the maximum in z.
    limits.SetDefault(LimitsUtility::kTranslation, FbxVec4(4, 0, -2, 0));
    // The targets are links apart from the hierarchy: Lamp is a child of Base, Eye a sibling, so
    // the two links cover both positions in the tree.
    base->SetLookAtNode(lamp);
    base->SetUpVectorNode(eye);
    base->SetPostTargetRotation(FbxVec4(0, 45, 0, 0));

    FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(scene), "");
    mesh->InitControlPoints(4);
    // A square of side 2 in the plane z = 0, its corners listed in order around the edge; the
    // polygons and the UVs below both rely on that order.
    const double points[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    // The fourth component is the weight. InitControlPoints leaves it at 0, so it is set to 1
    // here.
    for (int i = 0; i < 4; ++i)
        mesh->GetControlPoints()[i] = FbxVec4(points[i][0], points[i][1], points[i][2], 1);
    // Splits the square into two triangles that share corner 0: p = 0 gives 0, 1, 2 and p = 1
    // gives 0, 2, 3. The third argument of BeginPolygon is the group, so polygon 1 is in group 1.
    for (int p = 0; p < 2; ++p) {
        mesh->BeginPolygon(-1, -1, p);
        mesh->AddPolygon(0);
        mesh->AddPolygon(1 + p);
        mesh->AddPolygon(2 + p);
        mesh->EndPolygon();
    }
    mesh->CreateLayer();
    Layer* layer0 = mesh->GetLayer(0);
    auto* normals = static_cast<LayerElementNormal*>(layer0->CreateLayerElementOfType(LayerKind::Normal));
    // By control point with direct reference means entry i belongs to control point i with no
    // index array between them, so the array needs four entries.
    normals->SetMappingMode(LayerElement::ByControlPoint);
    normals->SetReferenceMode(LayerElement::Direct);
    for (int i = 0; i < 4; ++i) {
        FbxDouble4 n{{0, 0, 1, 0}};
        // Add takes an untyped address and a type tag; the tag has to agree with the variable
        // pointed at, here four doubles.
        normals->GetDirectArray()->Add(&n, FbxValueType::Vector4);
    }
    // The second argument asks for the UV element of the diffuse channel. Without it the same call
    // gives the texture element, as in the texture branch below, and the cast to LayerElementUV
    // would be wrong.
    auto* uvs = static_cast<LayerElementUV*>(layer0->CreateLayerElementOfType(LayerKind::Diffuse, true));
    uvs->SetMappingMode(LayerElement::ByControlPoint);
    uvs->SetReferenceMode(LayerElement::Direct);
    for (int i = 0; i < 4; ++i) {
        // Halving the corner positions maps the square onto 0 to 1: corner 2 at (2, 2) gets UV (1,
        // 1), and the test reads that 1 back.
        FbxDouble2 uv{{points[i][0] / 2, points[i][1] / 2}};
        uvs->GetDirectArray()->Add(&uv, FbxValueType::Vector2);
    }
    // A texture layer beyond layer 0, with its own UVs by control point.
    if (!textureLayers) {
        quad->SetNodeAttribute(mesh);
    } else {
        mesh->CreateLayer();
        Layer* layer1 = mesh->GetLayer(1);
        layer1->CreateLayerElementOfType(LayerKind::Diffuse);
        // Layer 0 gets its texture element as well, but after the import the test looks for the
        // one on layer 1 and makes no claim about this one.
        layer0->CreateLayerElementOfType(LayerKind::Diffuse);
        auto* uvs1 = static_cast<LayerElementUV*>(layer1->CreateLayerElementOfType(LayerKind::Diffuse, true));
        uvs1->SetMappingMode(LayerElement::ByControlPoint);
        uvs1->SetReferenceMode(LayerElement::Direct);
        for (int i = 0; i < 4; ++i) {
            // These values differ from those of layer 0, so swapped layers would show: entry 3 is
            // (0.75, 0.25) here, while layer 0 has (0, 1) at the same index.
            FbxDouble2 uv{{0.25 * i, 1.0 - 0.25 * i}};
            uvs1->GetDirectArray()->Add(&uv, FbxValueType::Vector2);
        }
        quad->SetNodeAttribute(mesh);
    }

    FbxLight* light = FbxLight::Create(static_cast<FbxObject*>(scene), "");
    light->FindProperty("LightType").Set(int32_t(2));
    light->FindProperty("Intensity").Set(80.0);
    light->FindProperty("OuterAngle").Set(35.0);
    // 1, 0.5 and 0.25 are exact binary fractions, so rounding to single precision cannot change
    // them.
    SetVector(light, "Color", 1, 0.5, 0.25);
    lamp->SetNodeAttribute(light);

    FbxCamera* camera = FbxCamera::Create(static_cast<FbxObject*>(scene), "");
    SetVector(camera, "Position", 5, 6, 7);
    SetVector(camera, "InterestPosition", 1, 1, 1);
    camera->SetFormat(9);
    camera->SetApertureFormat(7);
    camera->SetNearPlane(2.5);
    camera->FindProperty("FocalLength").Set(42.0);
    camera->FindProperty("Roll").Set(15.0);
    eye->SetNodeAttribute(camera);

    FbxSkeleton* skeleton = FbxSkeleton::Create(static_cast<FbxObject*>(scene), "");
    skeleton->SetSkeletonType(FbxSkeleton::eLimbNode);
    skeleton->FindProperty("Size").Set(3.5);
    bone->SetNodeAttribute(skeleton);

    FbxNurbs* nurbs = FbxNurbs::Create(static_cast<FbxObject*>(scene), "");
    // Order, point count and form together decide how many knots there are, so they are settled
    // before the knot vectors are filled.
    nurbs->SetOrder(2, 2);
    // Three points in U by two in V make the six points filled below. ASSERT_TRUE is allowed
    // because this function returns void; on failure it leaves this function, not the calling
    // test.
    ASSERT_TRUE(nurbs->InitControlPoints(3, FbxNurbsDirection::Closed, 2, FbxNurbsDirection::Open));
    // U runs fastest: i % 3 is the column and the integer division i / 3 the row, so point 5 is
    // (2, 1, 0).
    for (int i = 0; i < 6; ++i)
        nurbs->GetControlPoints()[i] = FbxVec4(i % 3, i / 3, 0, 1);
    // Each knot equals its index, so the last one is the knot count minus 1. The test uses that
    // relation and needs no fixed count for the closed direction.
    for (int i = 0; i < nurbs->GetUKnotCount(); ++i)
        nurbs->GetUKnotVector()[i] = i;
    // Two knots at 0 and the rest at 1: with order 2 and two points the open direction has the
    // clamped vector 0, 0, 1, 1.
    for (int i = 0; i < nurbs->GetVKnotCount(); ++i)
        nurbs->GetVKnotVector()[i] = i < 2 ? 0 : 1;
    ring->SetNodeAttribute(nurbs);
}

// The default tolerance of 0 demands exact equality, so callers relying on it must use values that
// survive single precision.
void ExpectVector(const FbxDouble3& v, double x, double y, double z, double tolerance = 0)
{
    EXPECT_NEAR(v.data[0], x, tolerance);
    EXPECT_NEAR(v.data[1], y, tolerance);
    EXPECT_NEAR(v.data[2], z, tolerance);
}

// The process id and the tag keep runs side by side and the forms of one run from sharing a file.
// The caller removes the file.
std::string WriteTemp(const std::string& bytes, const char* tag)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_round_trip_" + std::to_string(::getpid()) + "_" + tag + ".fbx"))
                                 .string();
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before the path is handed out.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

} // namespace

TEST(Fbx5ReaderRoundTrip, WrittenSceneImportsWithTheSameContent)
{
    // Each file type runs twice: with texture layers to check the second layer, and without them
    // for the record comparison at the end.
    const struct {
        const char* name;
        int32_t type;
        bool textureLayers;
    } forms[] = {{"ascii", Fbx5FileWriter::kAscii, true},
                 {"binary", Fbx5FileWriter::kBinary, true},
                 {"ascii-plain", Fbx5FileWriter::kAscii, false},
                 {"binary-plain", Fbx5FileWriter::kBinary, false}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        Fbx5WriterEnv writer;
        BuildScene(writer.scene, form.textureLayers);
        // The bytes are kept as well as saved: the import needs a path, while the comparison at
        // the end parses this string.
        const std::string first = writer.Write(form.type);
        const std::string path = WriteTemp(first, form.name);

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        // Version 5800 splits into 5 thousands and 8 hundreds.
        EXPECT_EQ(env.major, 5);
        EXPECT_EQ(env.minor, 8);

        // Hierarchy.
        const struct {
            const char* node;
            // A null parent stands for the scene's root node.
            const char* parent;
        } tree[] = {{"Base", nullptr}, {"Quad", "Base"}, {"Lamp", "Base"}, {"Eye", nullptr},
                    {"Ring", nullptr}, {"Bone", "Eye"}};
        for (const auto& row : tree) {
            SCOPED_TRACE(row.node);
            FbxNode* node = env.Node(row.node);
            ASSERT_NE(node, nullptr);
            if (row.parent)
                EXPECT_STREQ(node->GetParent()->Name(), row.parent);
            else
                EXPECT_EQ(node->GetParent(), env.scene->RootNode());
        }
        FbxNode* base = env.Node("Base");
        EXPECT_STREQ(base->GetChild(0)->Name(), "Quad");

        // Transform through the model channels (single precision in the file).
        ExpectVector(base->FindProperty("Lcl Translation").GetVector3(), 1, 2, 3);
        ExpectVector(base->FindProperty("Lcl Rotation").GetVector3(), 10, 20, 30);
        ASSERT_NE(base->GetNodeAttribute(), nullptr);
        EXPECT_DOUBLE_EQ(base->GetNodeAttribute()->FindProperty("Size").GetDouble(), 25.0);

        // Limits and targets.
        LimitsUtility limits(base);
        EXPECT_FALSE(limits.GetAuto(LimitsUtility::kTranslation));
        EXPECT_TRUE(limits.GetEnable(LimitsUtility::kTranslation));
        EXPECT_DOUBLE_EQ(limits.GetMin(LimitsUtility::kTranslation)[0], 4.0);
        EXPECT_DOUBLE_EQ(limits.GetMax(LimitsUtility::kTranslation)[2], -2.0);
        EXPECT_TRUE(limits.GetAuto(LimitsUtility::kRotation));
        // Compares node pointers, so the links must lead to the very nodes of the imported scene.
        EXPECT_EQ(base->GetLookAtNode(), env.Node("Lamp"));
        EXPECT_EQ(base->GetUpVectorNode(), env.Node("Eye"));
        EXPECT_DOUBLE_EQ(base->GetPostTargetRotation()[1], 45.0);

        // Light and camera values.
        FbxLight* light = env.Node("Lamp")->GetLight();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->FindProperty("LightType").GetInteger(), 2);
        EXPECT_DOUBLE_EQ(light->FindProperty("Intensity").GetDouble(), 80.0);
        EXPECT_DOUBLE_EQ(light->FindProperty("OuterAngle").GetDouble(), 35.0);
        ExpectVector(light->FindProperty("Color").GetVector3(), 1, 0.5, 0.25);
        FbxCamera* camera = env.Node("Eye")->GetCamera();
        ASSERT_NE(camera, nullptr);
        ExpectVector(camera->FindProperty("Position").GetVector3(), 5, 6, 7);
        ExpectVector(camera->FindProperty("InterestPosition").GetVector3(), 1, 1, 1);
        EXPECT_EQ(camera->GetFormat(), 9);
        EXPECT_EQ(camera->GetApertureFormat(), 7);
        EXPECT_DOUBLE_EQ(camera->GetNearPlane(), 2.5);
        EXPECT_DOUBLE_EQ(camera->FindProperty("FocalLength").GetDouble(), 42.0);
        EXPECT_DOUBLE_EQ(camera->FindProperty("Roll").GetDouble(), 15.0);
        // The cast itself checks nothing; the null and Is tests that follow must stay ahead of the
        // first use of skeleton members. The mesh and the NURBS below follow the same pattern.
        auto* skeleton = static_cast<FbxSkeleton*>(env.Node("Bone")->GetNodeAttribute());
        ASSERT_NE(skeleton, nullptr);
        ASSERT_TRUE(skeleton->Is<FbxSkeleton>());
        EXPECT_EQ(skeleton->GetSkeletonType(), FbxSkeleton::eLimbNode);
        EXPECT_DOUBLE_EQ(skeleton->FindProperty("Size").GetDouble(), 3.5);

        // Mesh: points, polygons with groups, layer 0 and the texture layer.
        auto* mesh = static_cast<FbxMesh*>(env.Node("Quad")->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        ASSERT_TRUE(mesh->Is<FbxMesh>());
        ASSERT_EQ(mesh->GetControlPointsCount(), 4);
        EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[2][1], 2.0);
        ASSERT_EQ(mesh->GetPolygonCount(), 2);
        // Corner 2 of polygon 1 is the last index of the triangle 0, 2, 3.
        EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
        EXPECT_EQ(mesh->GetPolygonGroup(1), 1);
        Layer* layer0 = mesh->GetLayer(0);
        ASSERT_NE(layer0, nullptr);
        ASSERT_NE(layer0->GetNormalElement(), nullptr);
        EXPECT_EQ(layer0->GetNormalElement()->GetDirectArray()->GetCount(), 4);
        EXPECT_NEAR(layer0->GetNormalElement()->GetDirectArray()->GetVec4At(3)[2], 1.0, 1e-12);
        LayerElementUV* uv0 = layer0->GetUVElement(LayerKind::Diffuse);
        ASSERT_NE(uv0, nullptr);
        EXPECT_EQ(uv0->GetMappingMode(), LayerElement::ByControlPoint);
        ASSERT_EQ(uv0->GetDirectArray()->GetCount(), 4);
        EXPECT_DOUBLE_EQ(uv0->GetDirectArray()->GetVec2At(2)[0], 1.0);
        if (form.textureLayers) {
            // Asks for at least two layers and leaves open whether the reader makes more.
            ASSERT_GE(mesh->GetLayerCount(), 2);
            Layer* layer1 = mesh->GetLayer(1);
            ASSERT_NE(layer1->GetTextureElement(LayerKind::Diffuse), nullptr);
            LayerElementUV* uv1 = layer1->GetUVElement(LayerKind::Diffuse);
            ASSERT_NE(uv1, nullptr);
            EXPECT_EQ(uv1->GetMappingMode(), LayerElement::ByControlPoint);
            ASSERT_EQ(uv1->GetDirectArray()->GetCount(), 4);
            // Entry 3 was written as 1 - 0.25 * 3 = 0.25.
            EXPECT_DOUBLE_EQ(uv1->GetDirectArray()->GetVec2At(3)[1], 0.25);
        }

        // Closed NURBS stay closed.
        auto* nurbs = static_cast<FbxNurbs*>(env.Node("Ring")->GetNodeAttribute());
        ASSERT_NE(nurbs, nullptr);
        ASSERT_TRUE(nurbs->Is<FbxNurbs>());
        EXPECT_EQ(nurbs->GetUForm(), FbxNurbsDirection::Closed);
        EXPECT_EQ(nurbs->GetVForm(), FbxNurbsDirection::Open);
        ASSERT_EQ(nurbs->GetControlPointsCount(), 6);
        EXPECT_DOUBLE_EQ(nurbs->GetControlPoints()[5][0], 2.0);
        EXPECT_DOUBLE_EQ(nurbs->GetUKnotVector()[nurbs->GetUKnotCount() - 1], nurbs->GetUKnotCount() - 1);

        // Written again, the scene gives the same records.
        if (!form.textureLayers) {
            MemoryByteStream again;
            FbxReturnStatus status;
            {
                // The second writer uses the manager and settings of the reading side but the file
                // type of the first write. Its scope ends before the stream's bytes are parsed.
                Fbx5FileWriter second(*env.manager, nullptr, 0, status);
                second.SetIOSettings(env.settings);
                second.SetFileType(form.type);
                ASSERT_TRUE(second.FileCreateOnStream(&again, nullptr)) << status.Message();
                EXPECT_TRUE(second.Write(env.scene)) << status.Message();
                EXPECT_TRUE(second.FileClose()) << status.Message();
            }
            // Both outputs are parsed into records and compared by path and values, so differences
            // in raw bytes alone do not count.
            const Dump a = ReadFbx5(first).records;
            const Dump b = ReadFbx5(again.data).records;
            // A differing count does not stop the test: the loop still runs over the shorter
            // length and shows where the two lists part.
            EXPECT_EQ(a.size(), b.size());
            for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
                EXPECT_EQ(a[i].path, b[i].path) << i;
                EXPECT_EQ(a[i].values, b[i].values) << a[i].path;
            }
        }

        std::error_code ec;
        // With an error code the removal does not throw, so a failed clean-up leaves the test
        // result alone.
        std::filesystem::remove(path, ec);
    }
}

// Control points of weight 0 (as InitControlPoints leaves them) are a problem the read reports,
// not a reason to drop the geometry: the NURBS stays on its node with every point, from ASCII
// and binary alike.
TEST(Fbx5ReaderRoundTrip, ControlPointsOfWeightZeroStayOnTheirNodes)
{
    for (const int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type == Fbx5FileWriter::kAscii ? "ascii" : "binary");
        Fbx5WriterEnv writer;
        auto* in = static_cast<FbxObject*>(writer.scene);
        FbxNurbs* nurbs = FbxNurbs::Create(in, "N");
        nurbs->SetOrder(2, 2);
        ASSERT_TRUE(nurbs->InitControlPoints(3, FbxNurbsDirection::Open, 2, FbxNurbsDirection::Open));
        for (int i = 0; i < nurbs->GetUKnotCount(); ++i)
            nurbs->GetUKnotVector()[i] = i;
        for (int i = 0; i < nurbs->GetVKnotCount(); ++i)
            nurbs->GetVKnotVector()[i] = i;
        // Point 1 alone has weight 1; the others have 0. The mix shows both that zero weights
        // survive and that they are not replaced by one common value.
        for (int32_t i = 0; i < 6; ++i)
            nurbs->GetControlPoints()[i] = FbxVec4(i, 0.5 * i, -0.25 * i, i == 1 ? 1.0 : 0.0);
        FbxNode* holder = FbxNode::Create(in, "Holder");
        writer.scene->RootNode()->AddChild(holder);
        holder->SetNodeAttribute(nurbs);
        // Both file types use the same tag, which works because the file is removed right after
        // its import and WriteTemp truncates.
        const std::string path = WriteTemp(writer.Write(type), "weight0");

        Fbx5ReaderEnv env;
        // The import has to succeed even though the read reports the zero weights.
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::remove(path.c_str());
        FbxNode* node = env.Node("Holder");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetNodeAttribute(), nullptr);
        ASSERT_TRUE(node->GetNodeAttribute()->Is<FbxNurbs>());
        auto* back = static_cast<FbxNurbs*>(node->GetNodeAttribute());
        ASSERT_EQ(back->GetControlPointsCount(), 6);
        for (int32_t i = 0; i < 6; ++i) {
            // x must come back as i even where the weight is 0, for example 3 for point 3, so
            // coordinates may not come back scaled by the weight.
            EXPECT_EQ(back->GetControlPoints()[i][0], i);
            EXPECT_EQ(back->GetControlPoints()[i][3], i == 1 ? 1.0 : 0.0);
        }
    }
}
