// The FBX 5 reader object and its driver: the layout flag by version, open and close, the read
// entry's refusals, the "Definitions" layout (object types, connections, properties, model
// channels, producer cameras) and the probe wiring for other versions.
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory.h"
#include "object/property_ref.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/camera.h"
#include "scene/node/generic_node.h"
#include "scene/node/null.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/surface_material.h"
#include "io/take_record.h"

#include <string>

namespace {

// Checks the FBX 5 reader on small files put into the temp directory, most of them ASCII text
// built here, others made by the writers, plus one stored fixture. Some tests drive Fbx5FileReader
// directly: open the file, hand over the settings where they are needed, then ask for the version,
// the file information or the full read. The others import through Fbx5ReaderEnv, where the
// version probes choose the reader. The text for a direct read is made by AsciiFile, which puts a
// header before the records, and stored by TempFile. A test that calls TempFile removes the file
// itself at its end.
void ExpectVector(const FbxDouble3& v, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(v.data[0], x);
    EXPECT_DOUBLE_EQ(v.data[1], y);
    EXPECT_DOUBLE_EQ(v.data[2], z);
}

// Writes the text unchanged and returns the path; an existing file of that name is replaced. The
// tag has to differ between files that exist at the same time in one process, as the process id
// only separates processes.
std::string TempFile(const char* tag, const std::string& text)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_driver_" + std::to_string(::getpid()) + "_" + tag + ".fbx"))
                                 .string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// Expects a version of four digits. "5801" becomes "; FBX 5.8.1 project file" in the first line
// and "FBXVersion: 5801" in the header, since the last two digits go through stoi and lose their
// leading zero. With only two digits there is nothing left for stoi, which then throws.
std::string AsciiFile(const char* version, const std::string& body)
{
    const std::string v(version);
    return "; FBX " + v.substr(0, 1) + "." + v.substr(1, 1) + "." + std::to_string(std::stoi(v.substr(2))) +
           " project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: " + v + "\n}\n" + body;
}

} // namespace

TEST(Fbx5ReaderDriver, LayoutFlagFollowsVersionAndDefinitions)
{
    const char* definitions = "Definitions:  {\n\tVersion: 100\n}\n";
    const char* objects = "Objects:  {\n}\n";
    // Below 5800 the version-5 layout holds even when the file has "Definitions", above it never
    // does. At 5800 itself the records decide: the flag is true for an empty body and false as
    // soon as "Definitions" or "Objects" is there.
    const struct {
        const char* version;
        const char* body;
        bool layout5;
    } cases[] = {
        {"4000", definitions, true}, {"5000", "", true},     {"5700", definitions, true}, {"5800", "", true},
        {"5800", definitions, false}, {"5800", objects, false}, {"5801", "", false},       {"5900", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.body);
        const std::string path = TempFile("flag", AsciiFile(c.version, c.body));
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxReturnStatus status;
        {
            // Built on the manager and the status by reference, so the inner scope ends the reader
            // before the manager is destroyed.
            Fbx5FileReader reader(*manager, nullptr, 0, status);
            ASSERT_TRUE(reader.FileOpen(path.c_str())) << status.Message();
            int32_t major = 0, minor = 0, revision = 0;
            EXPECT_TRUE(reader.GetVersion(major, minor, revision));
            // Puts the parts together again: 5801 reads as 5, 8 and 1, and 5000 + 800 + 1 is 5801.
            EXPECT_EQ(major * 1000 + minor * 100 + revision, std::stoi(c.version));
            // The main section is open while the flag is set, because at 5800 the answer depends
            // on which records it holds.
            ASSERT_TRUE(reader.Stream()->OpenMainSection());
            Fbx5FileReader::SetLayoutFlag(*reader.Stream());
            EXPECT_EQ(reader.Stream()->IsVersion5Layout(), c.layout5);
            reader.Stream()->CloseSection();
            EXPECT_TRUE(reader.FileClose());
            // A second close has nothing to close.
            EXPECT_FALSE(reader.FileClose());
            EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
            EXPECT_STREQ(status.Message(), "File not opened");
        }
        manager->Destroy();
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

TEST(Fbx5ReaderDriver, ReadRefusesWhatIsNotAScene)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxReturnStatus status;
    {
        // One reader and one status serve all the refusals below, so each message has to replace
        // the one before it.
        Fbx5FileReader reader(*manager, nullptr, 0, status);
        EXPECT_FALSE(reader.Read(nullptr));
        EXPECT_STREQ(status.Message(), "Invalid document handle");
        FbxDocument* document = FbxDocument::Create(manager, "Doc");
        // No file is open here either, yet the complaint is about the document: the document is
        // checked before the file.
        EXPECT_FALSE(reader.Read(document));
        EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
        EXPECT_STREQ(status.Message(), "Document not supported");
        // A scene without an open file.
        FbxScene* scene = FbxScene::Create(manager, "S");
        EXPECT_FALSE(reader.Read(scene));
        EXPECT_STREQ(status.Message(), "File not opened");
        // The open-time read needs an open file as well, and says so by returning false.
        EXPECT_FALSE(reader.ReadFileInfo(true));
    }
    manager->Destroy();
}

TEST(Fbx5ReaderDriver, OpenTimeReadCountsModelsAndListsTakes)
{
    Fbx5ReaderEnv env;
    // The second model has an unusual name, "Current" names a take that is not in the list, and
    // only the first take has a comment. The checks below rest on these three details.
    const std::string path = TempFile(
        "info", AsciiFile("5000", "Model: \"Model::A\" {\n}\nModel: \"Model::~fbxexport~\" {\n}\n"
                                  "Takes:  {\n\tCurrent: \"Missing\"\n\tTake: \"Walk\" {\n\t\tComments: \"slow\"\n\t}\n"
                                  "\tTake: \"Run\" {\n\t}\n}\n"));
    FbxReturnStatus status;
    {
        Fbx5FileReader reader(*env.manager, nullptr, 0, status);
        // The model count, the template flag and the current take name are delivered through these
        // settings, not through the reader, so they must be set before ReadFileInfo.
        reader.SetIOSettings(env.settings);
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        // Asked with false, the call reports failure but leaves the file usable: the same call
        // with true succeeds right after it.
        EXPECT_FALSE(reader.ReadFileInfo(false));
        ASSERT_TRUE(reader.ReadFileInfo(true));
        // Model records are counted whatever their name, so "~fbxexport~" makes it 2. The fallback
        // -1 tells an option that was never written from a count of zero.
        EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", -1), 2);
        EXPECT_TRUE(env.settings->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Template", false));
        FbxDynArray<FbxTakeRecord*>* takes = reader.GetTakeInfo();
        ASSERT_NE(takes, nullptr);
        ASSERT_EQ(takes->GetCount(), 2);
        // Takes keep the order of the file, and the description comes from the "Comments" record.
        EXPECT_EQ((*takes)[0]->name, "Walk");
        EXPECT_EQ((*takes)[0]->description, "slow");
        // "Current" names no take: the first one is current.
        EXPECT_EQ(env.settings->GetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText()), "Walk");
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

TEST(Fbx5ReaderDriver, DefinitionsLayoutReadsObjectsConnectionsPropertiesAndChannels)
{
    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.Import(Fbx5ReaderEnv::Fixture(FBX_TEST_FIXTURES, "definitions_layout.fbx")))
        << env.status.Message();
    EXPECT_EQ(env.major, 5);
    // 5.8 is the version whose number alone does not settle the layout; the "Definitions" in the
    // file does.
    EXPECT_EQ(env.minor, 8);

    // Connections: "Model::Scene" is the root node; an unknown name and an unknown kind make
    // nothing.
    FbxNode* base = env.Node("Base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetParent(), env.scene->RootNode());
    FbxNode* tip = env.Node("Tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetParent(), base);
    // Still one child, so the connections that could not be resolved did not hang anything else
    // under "Base".
    EXPECT_EQ(base->GetChildCount(), 1);

    // "Properties" of the node and of its attribute, then the model's channels.
    EXPECT_FALSE(base->FindProperty("Show").GetBool());
    ASSERT_NE(base->GetNodeAttribute(), nullptr);
    EXPECT_DOUBLE_EQ(base->GetNodeAttribute()->FindProperty("Size").GetDouble(), 7.0);
    ExpectVector(base->FindProperty("Lcl Translation").GetVector3(), 4, 5, 6);
    EXPECT_DOUBLE_EQ(base->FindProperty("Visibility").GetDouble(), 0.5);

    // A type that "Definitions" does not list is read all the same.
    bool unlisted = false;
    for (int32_t i = 0; i < env.scene->MaterialCount(); ++i)
        unlisted = unlisted || std::string(env.scene->MaterialAt(i)->Name()) == "Unlisted";
    EXPECT_TRUE(unlisted);
    bool generic = false;
    for (int32_t i = 0, n = env.scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = env.scene->SourceObjectAt(i);
        generic = generic || (object->Is<FbxGenericNode>() && std::string(object->Name()) == "Extra");
    }
    EXPECT_TRUE(generic);

    // Layer elements as in FBX 6, and a shape.
    auto* mesh = static_cast<FbxMesh*>(tip->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->Is<FbxMesh>());
    ASSERT_NE(mesh->GetLayer(0), nullptr);
    ASSERT_NE(mesh->GetLayer(0)->GetNormalElement(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormalElement()->GetDirectArray()->GetCount(), 3);
    auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::kTypeBlendShape, nullptr));
    ASSERT_NE(blend, nullptr);
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 1);
    // Index 2, 2 is the z value of the third control point of the channel's first target shape.
    EXPECT_DOUBLE_EQ(blend->GetBlendShapeChannel(0)->GetTargetShape(0)->GetControlPoints()[2][2], 1.0);

    // Outside the version-5 layout a camera reads only its vectors and a few records.
    FbxCamera* camera = env.scene->FindNodeByExactName("Eye")->GetCamera();
    ASSERT_NE(camera, nullptr);
    ExpectVector(camera->FindProperty("Position").GetVector3(), 9, 8, 7);
    EXPECT_DOUBLE_EQ(camera->FindProperty("Roll").GetDouble(), 0.0);
    EXPECT_DOUBLE_EQ(camera->FindProperty("OrthoZoom").GetDouble(), 2.0);
    EXPECT_EQ(env.scene->FindNodeByExactName("Eye")->GetParent(), nullptr);

    // A model named like a producer camera fills it and goes.
    EXPECT_EQ(env.Node("Producer Perspective"), nullptr);
    FbxCamera* perspective = env.scene->CameraSettings()->PerspectiveCamera();
    ASSERT_NE(perspective, nullptr);
    ExpectVector(perspective->FindProperty("Position").GetVector3(), 11, 12, 13);
}

TEST(Fbx5ReaderDriver, LaterVersionsGoToTheirReadersWithACleanStatus)
{
    // 7400 is refused by the FBX 5 and FBX 6 probes with a message; the FBX 7 reader reads it.
    WriterEnv writer;
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(writer.scene), "Only");
    writer.scene->RootNode()->AddChild(node);
    for (const char* version : {"FBX201400", "FBX201900"}) {
        SCOPED_TRACE(version);
        // The version serves as the tag, so the two rounds use different file names.
        const std::string path = TempFile(version, writer.ExportText("FBX ascii (*.fbx)", version));
        // A new environment for each version, so "Only" cannot be left over from the round before.
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        EXPECT_EQ(env.major, 7);
        EXPECT_EQ(env.status.Code(), FbxReturnStatus::Success) << env.status.Message();
        EXPECT_NE(env.Node("Only"), nullptr);
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

TEST(Fbx5ReaderDriver, ProtectedFileNeedsItsPassword)
{
    Fbx5WriterEnv writer;
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(writer.scene), "Kept");
    writer.scene->RootNode()->AddChild(node);
    // The password is set as an export option here and offered as an import option below; the file
    // in between is the only link between the two environments.
    writer.settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
    writer.settings->SetString("Export|AdvOptGrp|Fbx|Password", FbxText("sesame"));
    const std::string path = TempFile("locked", writer.Write(Fbx5FileWriter::kBinary));
    // The wrong password comes first and the right one second, on the same file, so the success
    // also shows that the refusal left the file readable.
    const struct {
        const char* password;
        bool ok;
    } cases[] = {{"wrong", false}, {"sesame", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Fbx5ReaderEnv env;
        env.settings->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText(c.password));
        EXPECT_EQ(env.Import(path), c.ok) << env.status.Message();
        if (c.ok) {
            EXPECT_NE(env.Node("Kept"), nullptr);
        } else {
            EXPECT_EQ(env.status.Code(), FbxReturnStatus::InvalidPassword);
            EXPECT_STREQ(env.status.Message(), "Wrong password");
            // The refusal comes before any model reaches the root: a failed import leaves no
            // half-filled scene.
            EXPECT_EQ(env.scene->RootNode()->GetChildCount(), 0);
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// "Definitions" only names types: whatever it lists, or when it is missing, every object of
// "Objects" is read by its record type, the scene information among them.
TEST(Fbx5ReaderDriver, ObjectsAreReadWhetherDefinitionsListsThemOrNot)
{
    // The mesh is one triangle: nine numbers make three control points, and the polygon 0,1,-3
    // means corners 0, 1 and 2, because the last index of a polygon is stored as its bitwise
    // complement and ~2 is -3. The connections put "Tip" under "Base" and "Base" under the root,
    // which the file calls "Model::Scene".
    const std::string objects = R"(Objects:  {
	SceneInfo: "SceneInfo::GlobalInfo", "UserData" {
		Type: "UserData"
		Version: 100
		MetaData:  {
			Version: 100
			Title: "X"
			Author: "Y"
		}
	}
	Model: "Model::Base", "Null" {
		Version: 232
		Type: "Null"
	}
	Model: "Model::Tip", "Mesh" {
		Version: 232
		Vertices: 0,0,0,1,0,0,0,1,0
		PolygonVertexIndex: 0,1,-3
	}
	Material: "Material::Skin", "" {
		Version: 100
	}
	GenericNode: "GenericNode::Extra", "" {
		Version: 100
	}
}
Connections:  {
	Connect: "OO", "Model::Base", "Model::Scene"
	Connect: "OO", "Model::Tip", "Model::Base"
}
)";
    // An empty list still gives a "Definitions" block with its version. That differs from the
    // "missing" case below, where the file has no such block at all.
    auto definitions = [](std::initializer_list<const char*> types) {
        std::string text = "Definitions:  {\n\tVersion: 100\n";
        for (const char* type : types)
            text += std::string("\tObjectType: \"") + type + "\" {\n\t}\n";
        return text + "}\n";
    };
    // Only the first case lists all four types. The second also leaves out "SceneInfo" besides
    // turning the order round. The expectations after the import are the same for all five.
    const struct {
        const char* name;
        std::string definitions;
    } cases[] = {
        {"all listed", definitions({"SceneInfo", "Model", "Material", "GenericNode"})},
        {"listed out of file order", definitions({"GenericNode", "Material", "Model"})},
        {"models only", definitions({"Model"})},
        {"empty", definitions({})},
        {"missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fbx5ReaderEnv env;
        // At 5800 the presence of "Objects" is enough to rule out the version-5 layout, so the
        // case without "Definitions" is read the same way. Each round writes the same temp file
        // name, which works because the environment removes it at the end of the round.
        ASSERT_TRUE(env.ImportText("5800", c.definitions + objects)) << env.status.Message();
        FbxNode* base = env.Node("Base");
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->GetParent(), env.scene->RootNode());
        FbxNode* tip = env.Node("Tip");
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->GetParent(), base);
        ASSERT_NE(tip->GetNodeAttribute(), nullptr);
        EXPECT_TRUE(tip->GetNodeAttribute()->Is<FbxMesh>());
        EXPECT_EQ(static_cast<FbxMesh*>(tip->GetNodeAttribute())->GetControlPointsCount(), 3);
        // Exactly one: an object read once for its listed type and again for its record would show
        // as a second material here, or as a second generic node below.
        ASSERT_EQ(env.scene->MaterialCount(), 1);
        EXPECT_STREQ(env.scene->MaterialAt(0)->Name(), "Skin");
        int32_t generic = 0;
        for (int32_t i = 0, n = env.scene->SourceObjectCount(); i < n; ++i)
            generic += env.scene->SourceObjectAt(i)->Is<FbxGenericNode>() ? 1 : 0;
        EXPECT_EQ(generic, 1);
        FbxDocumentInfo* info = env.scene->DocumentInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->title, FbxText("X"));
        EXPECT_EQ(info->author, FbxText("Y"));
    }
}

// The scene information of "SceneGenericPersistence" reaches the scene through the read
// itself, with no open-time read before it.
TEST(Fbx5ReaderDriver, DirectReadTakesTheSceneInformation)
{
    // In this 5000 file the model is a top-level record and the scene information sits under
    // "SceneGenericPersistence", not in "Objects" as in the test above.
    const std::string path = TempFile(
        "persistence", AsciiFile("5000", "Model: \"Model::A\" {\n\tVersion: 194\n}\n"
                                         "SceneGenericPersistence:  {\n\tSceneInfo: \"SceneInfo::GlobalInfo\" {\n"
                                         "\t\tType: \"UserData\"\n\t\tVersion: 100\n\t\tMetaData:  {\n"
                                         "\t\t\tVersion: 100\n\t\t\tTitle: \"Kept\"\n\t\t}\n\t}\n}\n"));
    Fbx5ReaderEnv env;
    FbxReturnStatus status;
    {
        Fbx5FileReader reader(*env.manager, nullptr, 0, status);
        reader.SetIOSettings(env.settings);
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        // Follows FileOpen directly. ReadFileInfo is left out on purpose, so the title can only
        // arrive through this call.
        ASSERT_TRUE(reader.Read(env.scene)) << status.Message();
        ASSERT_NE(env.Node("A"), nullptr);
        FbxDocumentInfo* info = env.scene->DocumentInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->title, FbxText("Kept"));
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
