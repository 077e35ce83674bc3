// End-to-end checks of the console tool: run the built program in a temporary folder and check
// its console text byte for byte, its exit code and the files it leaves. The success paths of the
// road run the test host, the same tool with the toy format of toy_format.cpp registered beside FBX.
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace tooltest;

TEST_F(ToolTest, NoArgumentExitsMinusOneSilently)
{
    RunResult r = Run(FBX_TOOL_PATH, "");
    EXPECT_EQ(r.exitCode, 255); // -1 as seen by the parent
    EXPECT_EQ(r.out, "");
}

TEST_F(ToolTest, FilesWithoutAReaderFailTheLoad)
{
    const char* const names[] = {"missing.fbx", "scene.xyz", "scene.fbx", "noextension"};
    Write("scene.xyz", "data");
    Write("scene.fbx", "not a scene: neutral bytes");
    Write("noextension", "data");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string before = Read(name);
        RunResult r = Run(FBX_TOOL_PATH, name);
        EXPECT_EQ(r.out, kVersionLine + "Call to FbxImporter::Initialize() failed.\n"
                                        "Error returned: Unexpected file type\n\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(Read(name), before);
        EXPECT_FALSE(Exists(std::string(name) + ".tmp"));
    }
}

TEST_F(ToolTest, StartUpFailuresExitOne)
{
    struct Case {
        const char* step;
        std::string out;
    } cases[] = {
        {"manager", "Error: Unable to create FBX Manager!\n"},
        {"settings", kVersionLine + "Error: Unable to create FBX IO settings!\n"},
        {"scene", kVersionLine + "Error: Unable to create FBX scene!\n"},
    };
    Write("scene.fbx", "node a - -\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        RunResult r = RunHost("scene.fbx", std::nullopt, std::string("TOOLTEST_STARTUP=") + c.step);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, 1);
    }
}

TEST_F(ToolTest, PluginsComeOnlyFromTheProgramsOwnFolder)
{
    fs::create_directories(folder_ / "program");
    fs::copy_file(FBX_TOOL_MARKER_PLUGIN, folder_ / "program" / "mark.dll");
    fs::copy_file(FBX_TOOL_MARKER_PLUGIN, folder_ / "mark.dll");
    const std::string mark = (folder_ / "loaded").string();
    RunResult own = RunHost("missing.fbx", std::nullopt,
                            "TOOLTEST_PROGRAM_FOLDER='" + (folder_ / "program").string() + "/' TOOLTEST_PLUGIN_MARK='" +
                                mark + "'");
    EXPECT_EQ(own.exitCode, 2);
    EXPECT_TRUE(fs::exists(mark));
    fs::remove(mark);
    // The program's folder cannot be told: no folder is searched, neither the root nor the
    // current one (which holds a plug-in here).
    RunResult none = RunHost("missing.fbx", std::nullopt, "TOOLTEST_PROGRAM_FOLDER= TOOLTEST_PLUGIN_MARK='" + mark + "'");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.out, own.out);
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(ToolTest, SuccessGroundsTheMeshAndReplacesTheInput)
{
    Write("scene.fbx", "node a - mesh:1\nmesh 1 1 2 5 3 4 7.5\n");
    RunResult r = RunHost("scene.fbx");
    EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine + NoTakesReport("scene.fbx") + kSaveLine + kSuccess);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Read("scene.fbx"), "version 7 5 0\nnode a - mesh:1\nmesh 1 1 2 0 3 4 2.5\n");
    EXPECT_FALSE(Exists("scene.fbx.tmp"));
}

TEST_F(ToolTest, ABackslashInTheArgumentIsPartOfTheFileName)
{
    // On POSIX a\b.fbx names one file in this folder; a/b.fbx is another one.
    fs::create_directories(folder_ / "a");
    Write("a\\b.fbx", "node a - mesh:1\nmesh 1 1 2 5 3 4 7.5\n");
    Write("a/b.fbx", "node decoy - -\n");
    RunResult r = RunHost("'a\\b.fbx'");
    EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine + NoTakesReport("a\\b.fbx") + kSaveLine + kSuccess);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Read("a\\b.fbx"), "version 7 5 0\nnode a - mesh:1\nmesh 1 1 2 0 3 4 2.5\n");
    EXPECT_EQ(Read("a/b.fbx"), "node decoy - -\n");
    EXPECT_FALSE(Exists("a\\b.fbx.tmp"));
}

TEST_F(ToolTest, TakesAreReported)
{
    Write("walk.tscn", "take Walk Walking walk_in 1\ntake Run Running run_in 0\ncurrent Walk\n");
    RunResult r = RunHost("walk.tscn");
    EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine +
                         "FBX file format version for file 'walk.tscn' is 7.4.0\n\n"
                         "Animation Stack Information\n"
                         "    Number of Animation Stacks: 2\n"
                         "    Current Animation Stack: \"Walk\"\n\n"
                         "    Animation Stack 0\n"
                         "         Name: \"Walk\"\n"
                         "         Description: \"Walking\"\n"
                         "         Import Name: \"walk_in\"\n"
                         "         Import State: true\n\n"
                         "    Animation Stack 1\n"
                         "         Name: \"Run\"\n"
                         "         Description: \"Running\"\n"
                         "         Import Name: \"run_in\"\n"
                         "         Import State: false\n\n" +
                         kSaveLine + kSuccess);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(ToolTest, EveryMeshIsGroundedOnce)
{
    // One node per case: all above, all below, lowest exactly 0 and -0, no points, NaN points,
    // a default attribute that is not a mesh, and one mesh shared by two nodes.
    Write("meshes.tscn", "mesh 1 1 1 1 2 2 3\n"
                         "mesh 2 0 0 -3 0 0 -1\n"
                         "mesh 3 0 0 0 0 0 5\n"
                         "mesh 4 0 0 -0 0 0 1\n"
                         "mesh 5\n"
                         "mesh 6 0 0 nan 0 0 4 0 0 2\n"
                         "mesh 7 0 0 nan 0 0 nan\n"
                         "mesh 8 0 0 3 0 0 4\n"
                         "mesh 9 0 0 2 0 0 3\n"
                         "node above - mesh:1\n"
                         "node below - mesh:2\n"
                         "node zero - mesh:3\n"
                         "node negzero - mesh:4\n"
                         "node empty - mesh:5\n"
                         "node nan - mesh:6\n"
                         "node allnan - mesh:7\n"
                         "node camera - null,mesh:8\n"
                         "node first - mesh:9\n"
                         "node second first mesh:9\n");
    RunResult r = RunHost("meshes.tscn");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Read("meshes.tscn"), "version 7 5 0\n"
                                   "node above - mesh:1\n"
                                   "node below - mesh:2\n"
                                   "node zero - mesh:3\n"
                                   "node negzero - mesh:4\n"
                                   "node empty - mesh:5\n"
                                   "node nan - mesh:6\n"
                                   "node allnan - mesh:7\n"
                                   "node camera - null,mesh:8\n"
                                   "node first - mesh:9\n"
                                   "node second first mesh:9\n"
                                   "mesh 1 1 1 0 2 2 2\n"
                                   "mesh 2 0 0 0 0 0 2\n"
                                   "mesh 3 0 0 0 0 0 5\n"
                                   "mesh 4 0 0 0 0 0 1\n"
                                   "mesh 5\n"
                                   "mesh 6 0 0 nan 0 0 2 0 0 0\n"
                                   "mesh 7 0 0 nan 0 0 nan\n"
                                   "mesh 8 0 0 3 0 0 4\n"
                                   "mesh 9 0 0 0 0 0 1\n");
}

TEST_F(ToolTest, DeepChainIsWalkedToTheBottom)
{
    Write("deep.tscn", "mesh 1 1 2 9\nchain 100000 mesh:1\n");
    RunResult r = RunHost("deep.tscn");
    EXPECT_EQ(r.exitCode, 0);
    std::string out = Read("deep.tscn");
    const std::string tail = "mesh 1 1 2 0\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(ToolTest, PasswordIsAskedOnce)
{
    const std::string file = "password sesame\nnode a - -\n";
    // Standard input is a file: the prompt's line ends once the answer is read.
    const std::string head = kVersionLine + kSdkVersionLine + NoTakesReport("locked.fbx") + "Please enter password: \n";
    struct Case {
        const char* name;
        std::optional<std::string> input;
        std::string out;
        int exitCode;
    } cases[] = {
        {"right", "sesame\n", head + kSaveLine + kSuccess, 0},
        {"wrong", "nope\n", head + "\nPassword is wrong, import aborted.\n", 2},
        {"end of input", std::nullopt, head + "\nPassword is wrong, import aborted.\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("locked.fbx", file);
        RunResult r = RunHost("locked.fbx", c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.exitCode != 0) {
            EXPECT_EQ(Read("locked.fbx"), file);
        }
    }
}

// A scene with one mesh above the ground, written by our own writer through the writer of that
// description, with a password when one is given.
bool WriteMeshScene(const std::string& path, const char* description, const char* password)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxNode* node = FbxNode::Create(scene, "Block");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "BlockMesh");
    node->SetNodeAttribute(mesh);
    const double heights[] = {3.0, 4.5, 7.0, 3.25};
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i, -i, heights[i], 1.0), i);
    mesh->BeginPolygon();
    for (int i = 0; i < 4; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    if (password) {
        settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
        settings->SetString("Export|AdvOptGrp|Fbx|Password", FbxText(password));
    }
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(description);
    const bool ok = id >= 0 && exporter->Initialize(path.c_str(), id, settings) && exporter->Export(scene);
    exporter->Dispose();
    manager->Destroy();
    return ok;
}

// The heights of the first mesh of a file, read back without a password.
std::vector<double> MeshHeights(const std::string& path)
{
    std::vector<double> heights;
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (importer->Initialize(path.c_str(), -1, settings) && importer->Import(scene)) {
        for (int32_t i = 0; i < scene->RootNode()->GetChildCount(); ++i) {
            if (FbxMesh* mesh = scene->RootNode()->GetChild(i)->GetMesh()) {
                for (int32_t p = 0; p < mesh->GetControlPointsCount(); ++p)
                    heights.push_back(mesh->GetControlPointAt(p)[2]);
                break;
            }
        }
    }
    importer->Dispose();
    manager->Destroy();
    return heights;
}

TEST_F(ToolTest, ProtectedFbxFileIsOpenedWithThePasswordFromStdin)
{
    const std::string path = (folder_ / "locked.fbx").string();
    const std::string report = "FBX file format version for file 'locked.fbx' is 7.5.0\n\n"
                               "Animation Stack Information\n"
                               "    Number of Animation Stacks: 0\n"
                               "    Current Animation Stack: \"\"\n\n";
    const std::string head = kVersionLine + kSdkVersionLine + report + "Please enter password: \n";
    struct Case {
        const char* name;
        std::string input;
        std::string out;
        int exitCode;
    } cases[] = {
        {"wrong", "open-sesame\n", head + "\nPassword is wrong, import aborted.\n", 2},
        {"right", "sesame\n", head + kSaveLine + kSuccess, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteMeshScene(path, "FBX encrypted (*.fbx)", "sesame"));
        const std::string before = Read("locked.fbx");
        RunResult r = Run(FBX_TOOL_PATH, "locked.fbx", c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out.find("sesame"), std::string::npos) << "the password is never printed";
        const std::string after = Read("locked.fbx");
        if (c.exitCode != 0) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Saved as ASCII, in the clear, with the mesh on the ground.
        EXPECT_EQ(after.rfind("; FBX 7.5.0 project file", 0), 0u);
        EXPECT_EQ(after.find("NodeId"), std::string::npos);
        EXPECT_EQ(MeshHeights(path), (std::vector<double>{0.0, 1.5, 4.0, 0.25}));
    }
}

// FBX 6 files of our own writer, with the mesh inside its model record: the tool grounds the mesh
// and saves the scene as FBX 7.5.
TEST_F(ToolTest, Fbx6MeshIsGrounded)
{
    for (const char* description : {"FBX 6.0 ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        const std::string path = (folder_ / "old.fbx").string();
        ASSERT_TRUE(WriteMeshScene(path, description, nullptr));
        ASSERT_EQ(MeshHeights(path), (std::vector<double>{3.0, 4.5, 7.0, 3.25})) << "the FBX 6 file holds the mesh";
        RunResult r = Run(FBX_TOOL_PATH, "old.fbx");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("FBX file format version for file 'old.fbx' is 6.1.0\n"), std::string::npos) << r.out;
        EXPECT_EQ(Read("old.fbx").rfind("; FBX 7.5.0 project file", 0), 0u);
        EXPECT_EQ(MeshHeights(path), (std::vector<double>{0.0, 1.5, 4.0, 0.25}));
    }
}

TEST_F(ToolTest, FailedSaveOrReplacementKeepsTheInput)
{
    const std::string file = "node a - -\n";
    const std::string head = kVersionLine + kSdkVersionLine + NoTakesReport("scene.fbx") + kSaveLine;
    struct Case {
        const char* mode;
        std::string tail;
    } cases[] = {
        {"create", "Error returned: File not created\n\n"},
        {"write", "Error returned: Toy writer refused to write\n\n"},
        {"close", "Error returned: Out of disk space\n\n"},
        {"vanish", "Error: Unable to replace 'scene.fbx'; the file written was removed and 'scene.fbx' is left as it was.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Write("scene.fbx", file);
        RunResult r = RunHost("scene.fbx", std::nullopt, std::string("TOOLTEST_WRITER=") + c.mode);
        EXPECT_EQ(r.out, head + c.tail);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(Read("scene.fbx"), file);
    }
}

// The file-size limit reached while the output is written: the save fails with the system's
// reason beside the section it was writing, exit code 3; PATH stays, the part written is left
// at PATH.tmp.
TEST_F(ToolTest, AWriteTheSystemRefusesSaysWhy)
{
    const std::string path = (folder_ / "scene.fbx").string();
    ASSERT_TRUE(WriteMeshScene(path, "FBX binary (*.fbx)", nullptr));
    const std::string input = Read("scene.fbx");
    RunResult r = Run(FBX_TOOL_PATH, "scene.fbx", std::nullopt, "ulimit -f 2 &&");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    // The section being written, if any, comes first.
    const std::string reason = std::string("Unable to write the file: ") + std::strerror(EFBIG) + "\n\n";
    EXPECT_TRUE(r.out.ends_with(reason)) << r.out;
    const size_t line = r.out.rfind("Error returned: ");
    ASSERT_NE(line, std::string::npos) << r.out;
    const std::string section = r.out.substr(line + 16, r.out.size() - reason.size() - line - 16);
    EXPECT_TRUE(section.empty() || section == "Header: " || section == "Definitions: " || section == "Objects: " ||
                section == "Connections: " || section == "Takes: ")
        << section;
    EXPECT_EQ(Read("scene.fbx"), input);
    EXPECT_TRUE(Exists("scene.fbx.tmp"));
}

TEST_F(ToolTest, LoadReportsOfOtherReaders)
{
    // A newer FBX version is refused with both versions; another format gets no FBX report.
    Write("new.tscn", "version 8 0 0\n");
    RunResult r = RunHost("new.tscn");
    EXPECT_EQ(r.out, kVersionLine + "Call to FbxImporter::Initialize() failed.\n"
                                    "Error returned: FBX File version 8 is not supported in this product\n\n" +
                         kSdkVersionLine + "FBX file format version for file 'new.tscn' is 8.0.0\n\n");
    EXPECT_EQ(r.exitCode, 2);

    Write("plain.tobj", "node a - -\n");
    r = RunHost("plain.tobj");
    EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine + kSaveLine + kSuccess);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Read("plain.tobj"), "version 7 5 0\nnode a - -\n");
}

TEST_F(ToolTest, Fbx6FileIsSavedAsFbx75)
{
    // A hand-written FBX 6 file: a document name, one model under the scene root.
    Write("old.fbx", "; FBX 6.1.0 project file\n"
                     "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                     "Document: \"Doc\" {\n\tName: \"Porch\"\n}\n"
                     "Definitions:  {\n\tObjectType: \"Model\" {\n\t\tCount: 1\n\t}\n}\n"
                     "Objects:  {\n\tModel: \"Model::Lamp\", \"Null\" {\n\t\tVersion: 232\n\t}\n}\n"
                     "Connections:  {\n\tConnect: \"OO\", \"Model::Lamp\", \"Model::Scene\"\n}\n");
    RunResult r = Run(FBX_TOOL_PATH, "old.fbx");
    EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine + "FBX file format version for file 'old.fbx' is 6.1.0\n\n" +
                         "Animation Stack Information\n    Number of Animation Stacks: 0\n"
                         "    Current Animation Stack: \"\"\n\n" +
                         kSaveLine + kSuccess);
    EXPECT_EQ(r.exitCode, 0);
    const std::string written = Read("old.fbx");
    EXPECT_EQ(written.rfind("; FBX 7.5.0 project file\n", 0), 0u);
    EXPECT_NE(written.find("\tFBXVersion: 7500\n"), std::string::npos);
    EXPECT_NE(written.find(", \"Porch\", \"Scene\" {"), std::string::npos);
    EXPECT_NE(written.find(", \"Model::Lamp\", \"Null\" {"), std::string::npos);
    EXPECT_FALSE(Exists("old.fbx.tmp"));
}

std::string FixtureText(const char* name)
{
    std::ifstream in(std::string(FBX_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixtures of every generation: the tool's first output is the file every later run writes
// again, but for its creation time. Models that hold an attribute get index 0 for it, also where
// the file stores -1.
TEST_F(ToolTest, SecondRunChangesOnlyTheCreationTime)
{
    const std::string indexZero = "\t\t\tP: \"DefaultAttributeIndex\", \"int\", \"Integer\", \"\",0\n";
    struct Case {
        const char* file;
        const char* after;  // the text gets `insert` after this, when given
        const char* insert;
        int indexedModels;  // models holding an attribute (counted in the fixture)
    };
    const Case cases[] = {
        {"fbx7/hierarchy_ascii_7500.fbx", nullptr, nullptr, 0},
        {"fbx7/hierarchy_binary_7400.fbx", nullptr, nullptr, 0},
        // Three "Null" models, each stored with index -1.
        {"fbx6/golden_ascii_6100.fbx", nullptr, nullptr, 3},
        {"fbx6/golden_binary_6100.fbx", nullptr, nullptr, 3},
        {"fbx5/version5_layout.fbx", nullptr, nullptr, -1},
        {"fbx5/definitions_layout.fbx", nullptr, nullptr, -1},
        // The null model "Base", the mesh "Tip" and the camera "Eye"; "Base" stores -1.
        {"fbx5/definitions_layout.fbx", "\t\t\tSize: 7\n", "\t\t\tDefaultAttributeIndex: -1\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.insert ? " with " + std::string(c.insert) : ""));
        std::string input = FixtureText(c.file);
        ASSERT_FALSE(input.empty());
        if (c.after) {
            const size_t at = input.find(c.after);
            ASSERT_NE(at, std::string::npos);
            input.insert(at + std::string(c.after).size(), c.insert);
        }
        Write("scene.fbx", input);
        RunResult r = Run(FBX_TOOL_PATH, "scene.fbx");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string first = Read("scene.fbx");
        if (c.indexedModels >= 0) {
            size_t n = 0;
            for (size_t at = first.find(indexZero); at != std::string::npos; at = first.find(indexZero, at + 1))
                ++n;
            EXPECT_EQ(n, static_cast<size_t>(c.indexedModels));
        }
        r = Run(FBX_TOOL_PATH, "scene.fbx");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(WithoutCreationTime(Read("scene.fbx")), WithoutCreationTime(first));
    }
}

} // namespace

namespace {

// A hand-made FBX 7.5 file holding one value of each kind the README names as written by the
// writer's own rules, and values that must come back as they stand.
constexpr char kWrittenByRule[] = R"(; FBX 7.5.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7500
}
Definitions:  {
	Version: 100
	Count: 2
	ObjectType: "Model" {
		Count: 2
		PropertyTemplate: "FbxNode" {
			Properties70:  {
				P: "AxisLen", "double", "Number", "",3
			}
		}
	}
	ObjectType: "Geometry" {
		Count: 1
	}
}
Objects:  {
	Geometry: 2000, "Geometry::Flat", "Mesh" {
		Vertices: *9 {
			a: 0,0,-0,1,0,0,0,1,0.5
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Model: 3000, "Model::A", "Mesh" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A+",1,2,3
			P: "Lcl Rotation", "Lcl Rotation", "", "A+",0,0,0
			P: "Smallest", "double", "Number", "U",2.2250738585072014e-308
			P: "Sub", "double", "Number", "U",5e-324
		}
		Shading: W
	}
	Model: 3001, "Model::B", "Null" {
		Version: 232
		Shading: 1
	}
	AnimationCurve: 4003, "AnimCurve::", "" {
		Default: 0.123456789
		KeyVer: 4009
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 0.100000001490116,1.5
		}
		KeyAttrFlags: *1 {
			a: 24836
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,255790911,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
}
Connections:  {
	C: "OO",3000,0
	C: "OO",3001,0
	C: "OO",2000,3000
}
)";

// The text from the first line holding `from` on, up to its block's closing brace.
std::string BlockOf(const std::string& text, const std::string& from)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return "<absent: " + from + ">";
    return text.substr(at, text.find("\n\t}", at) - at);
}

} // namespace

// What the README says comes back by the writer's rules, and what comes back as it stood.
TEST_F(ToolTest, ValuesTheWriterWritesByItsRules)
{
    Write("scene.fbx", kWrittenByRule);
    RunResult r = Run(FBX_TOOL_PATH, "scene.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string out = Read("scene.fbx");
    // Grounded by z + (0 - minZ): the lowest point is -0 already, and -0 + 0 is +0.
    EXPECT_NE(BlockOf(out, "Geometry::Flat").find("a: 0,0,0,1,0,0,0,1,0.5\n"), std::string::npos) << out;
    const std::string a = BlockOf(out, "\"Model::A\"");
    EXPECT_NE(a.find("P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A+\",1,2,3\n"), std::string::npos) << a;
    EXPECT_EQ(a.find("Lcl Rotation"), std::string::npos) << "equal to the template: left out, '+' and all";
    EXPECT_NE(a.find("P: \"Smallest\", \"double\", \"Number\", \"U\",2.2250738585072014e-308\n"), std::string::npos) << a;
    EXPECT_NE(a.find("P: \"Sub\", \"double\", \"Number\", \"U\",5e-324\n"), std::string::npos) << a;
    EXPECT_NE(a.find("P: \"AxisLen\", \"double\", \"Number\", \"\",3\n"), std::string::npos) << "the input's template value";
    EXPECT_NE(a.find("Shading: W\n"), std::string::npos) << a;
    EXPECT_EQ(BlockOf(out, "\"Model::B\"").find("Shading"), std::string::npos) << "not a letter: left out";
    const std::string curve = BlockOf(out, "AnimationCurve:");
    // 0.123456789 as a float is 0x1.f9add4p-4, printed as the double it widens to.
    EXPECT_NE(curve.find("Default: 0.12345679104328156\n"), std::string::npos) << curve;
    EXPECT_NE(curve.find("a: 0.1,1.5\n"), std::string::npos) << curve;
    EXPECT_NE(curve.find("a: 0,0,255790911,0\n"), std::string::npos) << curve;
    // The output's own template.
    EXPECT_NE(out.find("\t\t\t\tP: \"AxisLen\", \"double\", \"Number\", \"\",10\n"), std::string::npos);
}
