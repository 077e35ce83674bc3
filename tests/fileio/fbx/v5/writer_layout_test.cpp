// The FBX 5 writer's top-level layout in both file forms, its errors, the password record and
// writing into a field stream another writer has open.

#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/document.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/scene_camera_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

FbxNode* AddNode(FbxScene* scene, FbxNode* parent, const char* name)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    parent->AddChild(node);
    return node;
}

std::vector<std::string> Without(std::vector<std::string> names, const char* drop)
{
    names.erase(std::remove(names.begin(), names.end(), drop), names.end());
    return names;
}

// root -> A -> B, root -> C: the models come flat, in pre-order, each naming its children.
TEST(Fbx5WriterLayout, ModelsFlatInPreOrderBothForms)
{
    Fbx5WriterEnv env;
    FbxNode* a = AddNode(env.scene, env.scene->RootNode(), "A");
    FbxNode* b = AddNode(env.scene, a, "B");
    FbxNode* c = AddNode(env.scene, env.scene->RootNode(), "C");
    // Attribute records too, so both forms are compared on a mesh and a camera.
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxMesh* mesh = FbxMesh::Create(in, "Tri");
    ASSERT_TRUE(mesh->InitControlPoints(3));
    for (int32_t i = 0; i < 3; ++i)
        mesh->SetControlPointAt(FbxVec4(i, i * 0.5, -i / 3.0, 1), i);
    mesh->BeginPolygon();
    for (int32_t v : {0, 1, 2})
        mesh->AddPolygon(v);
    mesh->EndPolygon();
    b->SetNodeAttribute(mesh);
    c->SetNodeAttribute(FbxCamera::Create(in, "Lens"));

    Dump forms[2];
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        const Fbx5File file = env.WriteAndRead(type);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.version, 5800);
        // The summary is appended to binary files only.
        EXPECT_EQ(file.extraSections, type == Fbx5FileWriter::kBinary ? 1 : 0);
        const std::vector<std::string> expected = {"Media", "Switcher", "Model", "Model", "Model", "Takes", "GoboManager",
                                                   "SceneGenericPersistence", "AmbientRenderSettings",
                                                   "FogOptions", "RendererSetting", "Settings"};
        EXPECT_EQ(TopLevel(file.records), expected);
        EXPECT_EQ(ValuesAt(file.records, "Model"), (std::vector<std::string>{"Model::A", "Model::B", "Model::C"}));
        // Only A has a child; the root is never a model.
        EXPECT_EQ(ValuesAt(file.records, "Model/Children"), std::vector<std::string>{"Model::B"});
        // The version-5 layout has no "Properties" block in a model (only the null's).
        EXPECT_EQ(ValuesAt(file.records, "Model/Properties/Version"), (std::vector<std::string>{"100"}));
        EXPECT_EQ(FirstAt(file.records, "Model/PolygonVertexIndex"), "0 1 -3");
        EXPECT_TRUE(ValuesAt(file.records, "Model/Properties/Lcl Translation").empty());
        forms[type] = Below(file.records, "Model");
    }
    // Both forms hold the same records and values.
    ASSERT_EQ(forms[0].size(), forms[1].size());
    for (size_t i = 0; i < forms[0].size(); ++i) {
        EXPECT_EQ(forms[0][i].path, forms[1][i].path);
        EXPECT_EQ(forms[0][i].values, forms[1][i].values) << forms[0][i].path;
    }
}

TEST(Fbx5WriterLayout, RootOnlySceneAndOptions)
{
    Fbx5WriterEnv env;
    Fbx5File file = env.WriteAndRead();
    std::vector<std::string> top = TopLevel(file.records);
    EXPECT_EQ(std::count(top.begin(), top.end(), "Model"), 0);
    EXPECT_EQ(std::count(top.begin(), top.end(), "Switcher"), 0); // no camera
    EXPECT_EQ(std::count(top.begin(), top.end(), "Settings"), 1);
    // No producer camera is left visible by the write.
    FbxCamera* producer = env.scene->CameraSettings()->PerspectiveCamera();
    const bool visible = producer->GetNode()->GetVisibility();

    env.settings->SetBool("Export|AdvOptGrp|Fbx|Global_Settings", false);
    env.settings->SetBool("Export|AdvOptGrp|Fbx|Gobo", false);
    file = env.WriteAndRead();
    top = TopLevel(file.records);
    for (const char* gone : {"GoboManager", "AmbientRenderSettings", "FogOptions", "RendererSetting", "Settings"})
        EXPECT_EQ(std::count(top.begin(), top.end(), gone), 0) << gone;
    EXPECT_EQ(producer->GetNode()->GetVisibility(), visible);
}

TEST(Fbx5WriterLayout, SettingsHoldProducerCamerasThenTime)
{
    Fbx5WriterEnv env;
    const Fbx5File file = env.WriteAndRead();
    const std::vector<std::string> names = ValuesAt(file.records, "Settings/Camera");
    EXPECT_EQ(names, (std::vector<std::string>{"Producer Perspective", "Producer Top", "Producer Front",
                                              "Producer Right", "Producer Left", "Producer Back", "Producer Bottom"}));
    // Producer cameras start with "TypeFlags": no "Type" "Camera"; the one "Type" is the
    // projection.
    EXPECT_EQ(ValuesAt(file.records, "Settings/Camera/Type").size(), 7u);
    EXPECT_EQ(FirstAt(file.records, "Settings/Camera/Type"), "0");
    EXPECT_EQ(FirstAt(file.records, "Settings/Camera/Hidden"), "True");
    EXPECT_EQ(FirstAt(file.records, "Settings/Camera/Shading"), "W");
    std::vector<std::string> settings;
    for (const std::string& child : ChildrenOf(file.records, "Settings"))
        settings.push_back(child.substr(0, child.find('=')));
    settings = Without(settings, "Camera");
    ASSERT_FALSE(settings.empty());
    EXPECT_EQ(settings.front(), "TimeMode");
    EXPECT_EQ(std::count(settings.begin(), settings.end(), "FrameRate"), 1);
    EXPECT_EQ(std::count(settings.begin(), settings.end(), "TimeLineStartTime"), 0);
    EXPECT_EQ(std::count(settings.begin(), settings.end(), "TimeLineStopTime"), 0);
}

TEST(Fbx5WriterLayout, SwitcherListsSceneCameras)
{
    Fbx5WriterEnv env;
    FbxNode* node = AddNode(env.scene, env.scene->RootNode(), "Eye");
    node->SetNodeAttribute(FbxCamera::Create(static_cast<FbxObject*>(env.scene), "EyeShape"));
    const Fbx5File file = env.WriteAndRead();
    const std::vector<std::string> top = TopLevel(file.records);
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[0], "Media");
    EXPECT_EQ(top[1], "Switcher");
    EXPECT_EQ(top[2], "Model");
    // No camera switcher: the section holds the camera names only.
    EXPECT_EQ(ChildrenOf(file.records, "Switcher"),
              std::vector<std::string>{"CameraIndexName=NodeAttribute::EyeShape"});
}

TEST(Fbx5WriterLayout, PasswordRecordOnlyWithPassword)
{
    Fbx5WriterEnv env;
    AddNode(env.scene, env.scene->RootNode(), "A");
    std::vector<std::string> top = TopLevel(env.WriteAndRead(Fbx5FileWriter::kBinary).records);
    EXPECT_EQ(std::count(top.begin(), top.end(), "NodeId"), 0);
    env.settings->SetString("Export|AdvOptGrp|Fbx|Password", "");
    env.settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
    top = TopLevel(env.WriteAndRead(Fbx5FileWriter::kBinary).records);
    EXPECT_EQ(std::count(top.begin(), top.end(), "NodeId"), 0);

    env.settings->SetString("Export|AdvOptGrp|Fbx|Password", "secret");
    const std::string bytes = env.Write(Fbx5FileWriter::kBinary);
    MemoryByteStream in;
    in.data = bytes;
    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    FbxFileHeader header;
    ASSERT_TRUE(s.OpenStream(&in, nullptr, nullptr, false, true, &header)) << status.Message();
    EXPECT_TRUE(s.IsPasswordProtected());
    EXPECT_TRUE(s.CheckPassword("secret"));
}

TEST(Fbx5WriterLayout, Errors)
{
    Fbx5WriterEnv env;
    FbxReturnStatus status;
    Fbx5FileWriter writer(*env.manager, nullptr, 0, status);
    writer.SetIOSettings(env.settings);

    // Closing what was never created.
    EXPECT_FALSE(writer.IsFileOpen());
    EXPECT_FALSE(writer.FileClose());
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status.Message(), "File not opened");

    status.Clear();
    EXPECT_FALSE(writer.Write(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    status.Clear();
    FbxDocument* document = FbxDocument::Create(env.manager, "NotAScene");
    EXPECT_FALSE(writer.Write(document));
    EXPECT_STREQ(status.Message(), "Document not supported");

    // Writing without a stream, also after the stream was closed.
    status.Clear();
    EXPECT_FALSE(writer.Write(env.scene));
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status.Message(), "File not created");
    MemoryByteStream out;
    ASSERT_TRUE(writer.FileCreateOnStream(&out, nullptr));
    EXPECT_TRUE(writer.IsFileOpen());
    EXPECT_TRUE(writer.FileClose());
    status.Clear();
    EXPECT_FALSE(writer.Write(env.scene));
    EXPECT_STREQ(status.Message(), "File not created");
    // WriteAll refuses a document that is not a scene without a message.
    status.Clear();
    EXPECT_FALSE(writer.WriteAll(document));
    EXPECT_EQ(status.Code(), 0);

    // Only "FBX53_MB55" scenes are prepared.
    EXPECT_FALSE(writer.RestoreSceneResult(env.scene));
    writer.SetExportVersion("FBX53_MB55");
    EXPECT_TRUE(writer.RestoreSceneResult(env.scene));
    EXPECT_FALSE(writer.PrepareSceneResult(env.scene));
}

// Only the "FBX53_MB55" version name prepares the scene: clashing names are made unique.
TEST(Fbx5WriterLayout, PreparedVersionNameRenamesClashes)
{
    Fbx5WriterEnv env;
    AddNode(env.scene, env.scene->RootNode(), "Twin");
    AddNode(env.scene, env.scene->RootNode(), "Twin");
    EXPECT_EQ(ValuesAt(env.WriteAndRead().records, "Model"), (std::vector<std::string>{"Model::Twin", "Model::Twin"}));

    MemoryByteStream out;
    Fbx5FileWriter writer(*env.manager, nullptr, 0, env.status);
    writer.SetIOSettings(env.settings);
    writer.SetFileType(Fbx5FileWriter::kAscii);
    writer.SetExportVersion("FBX53_MB55");
    ASSERT_TRUE(writer.FileCreateOnStream(&out, nullptr));
    EXPECT_TRUE(writer.Write(env.scene)) << env.status.Message();
    ASSERT_TRUE(writer.FileClose());
    EXPECT_EQ(ValuesAt(ReadFbx5(out.data).records, "Model"),
              (std::vector<std::string>{"Model::Twin", "Model::Twin_ncl1_1"}));
}

// Into a stream another writer has open: nothing closed, no summary, the writer's own stream
// untouched; that stream has the version-5 layout off, so models carry "Properties".
TEST(Fbx5WriterLayout, WriteIntoGivenStream)
{
    Fbx5WriterEnv env;
    FbxNode* a = AddNode(env.scene, env.scene->RootNode(), "A");
    a->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, 2, 3}});

    MemoryByteStream out;
    FbxReturnStatus outerStatus;
    {
        FbxFieldStream outer(false, &outerStatus);
        FbxFileHeader header;
        header.version = 6100;
        ASSERT_TRUE(outer.CreateStreamWithHeader(&out, nullptr, nullptr, true, false, &header))
            << outerStatus.Message();
        Fbx5FileWriter writer(*env.manager, nullptr, 0, env.status);
        writer.SetIOSettings(env.settings);
        EXPECT_TRUE(writer.WriteAll(env.scene, &outer)) << env.status.Message();
        EXPECT_FALSE(writer.IsFileOpen());
        // Still writing: a record can follow.
        outer.WriteIntField("After", 7);
        ASSERT_TRUE(outer.FileClose());
    }
    const Fbx5File file = ReadFbx5(out.data);
    EXPECT_EQ(file.extraSections, 0);
    EXPECT_EQ(FirstAt(file.records, "After"), "7");
    EXPECT_EQ(ValuesAt(file.records, "Model"), std::vector<std::string>{"Model::A"});
    // Static properties only: the translation travels in the channels.
    EXPECT_EQ(FirstAt(file.records, "Model/Properties/Lcl Translation"), "<absent>");
    EXPECT_EQ(FirstAt(file.records, "Model/Properties/Show"), "1");
    EXPECT_EQ(FirstAt(file.records, "Model/Channel/Channel/Channel/Default"), "1");
}

} // namespace

namespace {

// A 3 × 3 patch with two blend-shape channels ("smile", "frown"), each with one full target
// that lifts one point; the scene has two stacks, and "frown" is animated through a geometry
// property in the first.
struct ShapedPatch {
    FbxPatch* patch = nullptr;
    FbxShape* smile = nullptr;
    FbxShape* frown = nullptr;
    FbxAnimCurveNode* frownCurves = nullptr;
};

ShapedPatch AddShapedPatch(FbxScene* scene)
{
    auto* in = static_cast<FbxObject*>(scene);
    ShapedPatch out;
    out.patch = FbxPatch::Create(in, "PatchShape");
    EXPECT_TRUE(out.patch->InitControlPoints(3, 1, 3, 1));
    for (int32_t i = 0; i < 9; ++i)
        out.patch->SetControlPointAt(FbxVec4(i % 3, i / 3, 0, 1), i);
    AddNode(scene, scene->RootNode(), "Patch")->SetNodeAttribute(out.patch);
    FbxBlendShape* blend = FbxBlendShape::Create(in, "bs");
    EXPECT_GE(out.patch->AddDeformer(blend), 0);
    FbxShape* shapes[2] = {};
    const char* names[2] = {"smile", "frown"};
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(blend->AddBlendShapeChannel(FbxBlendShapeChannel::Create(in, names[c])));
        shapes[c] = FbxShape::Create(in, names[c]);
        EXPECT_TRUE(shapes[c]->InitControlPoints(9));
        for (int32_t i = 0; i < 9; ++i)
            shapes[c]->SetControlPointAt(FbxVec4(i % 3, i / 3, i == 4 + c ? 1 : 0, 1), i);
        EXPECT_TRUE(out.patch->AddShape(0, c, shapes[c], 100.0));
    }
    out.smile = shapes[0];
    out.frown = shapes[1];
    EXPECT_TRUE(out.patch->AddShapeProperty("frown"));
    FbxAnimStack* first = FbxAnimStack::Create(in, "Take A");
    FbxAnimLayer* layer = FbxAnimLayer::Create(first, "Base");
    (void)FbxAnimLayer::Create(FbxAnimStack::Create(in, "Take B"), "Base");
    const FbxPropertyRef property = out.patch->FindProperty("frown");
    out.frownCurves = FbxAnimCurveNode::CreateTypedCurveNode(property, scene);
    EXPECT_TRUE(layer->RootProperty().LinkSource(out.frownCurves));
    EXPECT_TRUE(property.LinkSource(out.frownCurves));
    return out;
}

std::vector<std::string> Lines(const Dump& dump)
{
    std::vector<std::string> out;
    for (const DumpLine& line : dump)
        out.push_back(line.path + "=" + line.values);
    return out;
}

std::string WriteScene(FbxSdkManager& manager, FbxIOSettings* settings, FbxScene* scene)
{
    MemoryByteStream out;
    FbxReturnStatus status;
    Fbx5FileWriter writer(manager, nullptr, 0, status);
    writer.SetIOSettings(settings);
    writer.SetFileType(Fbx5FileWriter::kAscii);
    EXPECT_TRUE(writer.FileCreateOnStream(&out, nullptr)) << status.Message();
    EXPECT_TRUE(writer.Write(scene)) << status.Message();
    EXPECT_TRUE(writer.FileClose()) << status.Message();
    return out.data;
}

} // namespace

// Shapes of geometry other than meshes go by their numbers in the file, and the scene keeps
// its own names once written, whatever number of stacks it has.
TEST(Fbx5WriterLayout, NonMeshShapesAreWrittenUnderLegacyNumbers)
{
    Fbx5WriterEnv env;
    const ShapedPatch patch = AddShapedPatch(env.scene);
    FbxNode* cubeNode = AddNode(env.scene, env.scene->RootNode(), "Cube");
    FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(env.scene), "CubeShape");
    ASSERT_TRUE(mesh->InitControlPoints(3));
    cubeNode->SetNodeAttribute(mesh);
    FbxShape* wink = FbxShape::Create(static_cast<FbxObject*>(env.scene), "wink");
    ASSERT_TRUE(wink->InitControlPoints(3));
    FbxBlendShape* blend = FbxBlendShape::Create(static_cast<FbxObject*>(env.scene), "bs");
    ASSERT_GE(mesh->AddDeformer(blend), 0);
    ASSERT_TRUE(blend->AddBlendShapeChannel(FbxBlendShapeChannel::Create(static_cast<FbxObject*>(env.scene), "w")));
    ASSERT_TRUE(mesh->AddShape(0, 0, wink, 100.0));

    const std::string first = env.Write();
    const Dump dump = ReadFbx5(first).records;
    // Pre-order: the patch's shapes, then the mesh's, which keeps its own name.
    EXPECT_EQ(ValuesAt(dump, "Model/Shape"), (std::vector<std::string>{"Shape 01", "Shape 02", "wink"}));
    EXPECT_STREQ(patch.smile->Name(), "smile");
    EXPECT_STREQ(patch.frown->Name(), "frown");
    EXPECT_STREQ(wink->Name(), "wink");
    // The curve node of the animated shape, renamed for the write, has its own name back.
    EXPECT_STREQ(patch.frownCurves->Name(), "frown");
}

TEST(Fbx5WriterLayout, LegacyShapeNamesRoundTrip)
{
    Fbx5WriterEnv env;
    (void)AddShapedPatch(env.scene);
    const std::string first = env.Write();

    Fbx5ReaderEnv reader;
    reader.temp = (std::filesystem::temp_directory_path() /
                   ("fbx5_layout_" + std::to_string(::getpid()) + "_shapes.fbx"))
                      .string();
    std::ofstream(reader.temp, std::ios::binary | std::ios::trunc) << first;
    ASSERT_TRUE(reader.Import(reader.temp)) << reader.status.Message();
    const std::string second = WriteScene(*reader.manager, reader.settings, reader.scene);

    const Dump a = ReadFbx5(first).records;
    const Dump b = ReadFbx5(second).records;
    EXPECT_EQ(ValuesAt(b, "Model/Shape"), (std::vector<std::string>{"Shape 01", "Shape 02"}));
    EXPECT_EQ(Lines(Below(a, "Model/Shape/")), Lines(Below(b, "Model/Shape/")));
    EXPECT_EQ(ValuesAt(a, "Model/Shape"), ValuesAt(b, "Model/Shape"));
}
