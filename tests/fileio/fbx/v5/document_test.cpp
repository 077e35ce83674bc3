// Document-level records of FBX 5 files written by Fbx5FileWriter and read back by
// Fbx5FileReader: gobos, fog, time mode, producer cameras, the camera switcher, the default
// camera and the open-time counts.
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"

#include "scene/deformation/character.h"
#include "scene/document_info.h"
#include "io/take_record.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/scene_camera_settings.h"
#include "scene/scene_light_settings.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Puts the bytes in the system's temporary folder and returns the path, for readers that open a
// file by name. The process id keeps parallel runs apart and the tag keeps calls within one run
// apart. An existing file of that name is replaced, and removing the file is left to the caller.
std::string WriteTemp(const std::string& bytes, const std::string& tag)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_document_" + std::to_string(::getpid()) + "_" + tag + ".fbx"))
                                 .string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement; the
    // path returned below names a complete file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// One lamp of the test scene, used twice: AddLamp sets its values before the write, and the
// round-trip test compares the same values after the read.
struct Lamp {
    const char* node;
    // The gobo image. Lamps that name the same file with the same flags share one gobo record.
    const char* file;
    bool ground, volumetric, frontFacing;
};

// Creates the node and its light separately, joins them, then hangs the node under the root. The
// light has no name of its own, so the tests find it through the node's name.
FbxNode* AddLamp(FbxScene* scene, const Lamp& lamp)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), lamp.node);
    FbxLight* light = FbxLight::Create(static_cast<FbxObject*>(scene), "");
    node->SetNodeAttribute(light);
    (void)scene->RootNode()->AddChild(node);
    // The four gobo values are set by property name; the round-trip test reads them back under
    // exactly these names.
    light->FindProperty("FileName").SetString(lamp.file);
    light->FindProperty("DrawGroundProjection").SetBool(lamp.ground);
    light->FindProperty("DrawVolumetricLight").SetBool(lamp.volumetric);
    light->FindProperty("DrawFrontFacingVolumetricLight").SetBool(lamp.frontFacing);
    return node;
}

// "Rim" reverses all three flags of "Key", so a flag that came back stuck on either value would
// fail for one of them. The order matters too: the gobo numbers expected in the round-trip test
// follow the positions in this table.
const Lamp kLamps[] = {
    {"Key", "spots/a.tga", true, false, true},
    {"Fill", "spots/a.tga", true, false, true}, // same gobo as "Key"
    {"Rim", "spots/b.tga", false, true, false},
    {"Bare", "", false, false, false},
};

// Fills a scene with one example of each document-level record that the round-trip test checks.
// Changing a value or adding a lamp here means changing the expected numbers there.
void BuildDocument(FbxScene* scene)
{
    for (const Lamp& lamp : kLamps)
        (void)AddLamp(scene, lamp);
    FbxSceneLightSettings* lights = scene->LightSettings();
    lights->SetFogEnable(true);
    // These fractions, like the density 0.125, are exact in binary, so the test can compare with
    // EXPECT_EQ instead of a tolerance, even after a pass through ASCII text.
    lights->SetFogColor(FbxColor::FromComponents(0.25, 0.5, 0.75));
    lights->SetFogMode(2);
    lights->SetFogDensity(0.125);
    lights->SetFogStart(10.0);
    lights->SetFogEnd(250.0);
    scene->GlobalSettings()->SetTimeMode(6); // 30 frames a second
    FbxSceneCameraSettings* cameras = scene->CameraSettings();
    FbxCamera* top = cameras->ProducerCamera(FbxSceneCameraSettings::Top);
    top->FindProperty("Position").SetVector3(FbxDouble3{{0, 4000, 0}});
    (void)FbxCharacter::Create(static_cast<FbxObject*>(scene), "Hero");
}

} // namespace

TEST(Fbx5Document, GobosFogTimeModeAndProducerCamerasRoundTrip)
{
    // Each file form gets a fresh writer scene and a fresh reader scene, so nothing left over from
    // the ASCII round can satisfy a check in the binary one.
    for (const int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        BuildDocument(writer.scene);
        FbxCamera* top = writer.scene->CameraSettings()->ProducerCamera(FbxSceneCameraSettings::Top);
        ASSERT_NE(top->GetNode(), nullptr);
        // Shown before the write, whatever the producer camera's default.
        top->GetNode()->SetVisibility(true);
        // Visibility and "Show" are set separately and both are checked again after the write,
        // because the writer must leave neither of them changed.
        top->GetNode()->FindProperty("Show").SetBool(true);
        const std::string first = writer.Write(type);
        // The gobos in reverse collection order: "Fill" shares gobo 0, "Rim" makes 2, "Bare" 3.
        const Fbx5File file = ReadFbx5(first);
        // A gobo's number is the position of the first lamp using it: "Key" is 0, "Rim" 2 and
        // "Bare" 3. Number 1 is missing because "Fill", at position 1, reuses gobo-0. The links
        // checked next stay in lamp order, while the gobos themselves are reversed.
        EXPECT_EQ(ValuesAt(file.records, "GoboManager/Gobo/GoboName"),
                  (std::vector<std::string>{"gobo-3", "gobo-2", "gobo-0"}));
        EXPECT_EQ(ValuesAt(file.records, "GoboManager/LightGobo"),
                  (std::vector<std::string>{"Model::Key gobo-0", "Model::Fill gobo-0", "Model::Rim gobo-2",
                                            "Model::Bare gobo-3"}));
        // Producer cameras are written hidden; the scene keeps its own values.
        EXPECT_TRUE(top->GetNode()->GetVisibility());
        EXPECT_TRUE(top->GetNode()->FindProperty("Show").GetBool());

        // The type in the tag gives the ASCII and the binary file different names.
        const std::string path = WriteTemp(first, std::to_string(type));
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        // The checks below use only the imported scene and the settings, so the file can go as
        // soon as the import has returned.
        std::filesystem::remove(path);
        for (const Lamp& lamp : kLamps) {
            SCOPED_TRACE(lamp.node);
            FbxNode* node = env.Node(lamp.node);
            ASSERT_NE(node, nullptr);
            FbxLight* light = node->GetLight();
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->FindProperty("FileName").GetString(), FbxText(lamp.file));
            EXPECT_EQ(light->FindProperty("DrawGroundProjection").GetBool(), lamp.ground);
            EXPECT_EQ(light->FindProperty("DrawVolumetricLight").GetBool(), lamp.volumetric);
            EXPECT_EQ(light->FindProperty("DrawFrontFacingVolumetricLight").GetBool(), lamp.frontFacing);
        }
        const FbxSceneLightSettings* lights = env.scene->LightSettings();
        EXPECT_TRUE(lights->FogEnable());
        // The third component is enough to show a mixed-up order, since the three were written as
        // the different values 0.25, 0.5 and 0.75.
        EXPECT_EQ(lights->FogColor()[2], 0.75);
        EXPECT_EQ(lights->FogMode(), 2);
        EXPECT_EQ(lights->FogDensity(), 0.125);
        EXPECT_EQ(lights->FogStart(), 10.0);
        EXPECT_EQ(lights->FogEnd(), 250.0);
        EXPECT_EQ(env.scene->GlobalSettings()->TimeMode(), 6);
        FbxCamera* readTop = env.scene->CameraSettings()->ProducerCamera(FbxSceneCameraSettings::Top);
        EXPECT_EQ(readTop->FindProperty("Position").GetVector3().data[1], 4000.0);
        // Open-time counts: four lamps, one character, which FBX 5 also counts as constraint.
        EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", -1), 4);
        // The character is stored in a constraint group: it is counted there.
        EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Constraint_Count", -1), 1);
        // The default of -1 can't be a real count, so a count that was never stored fails here
        // instead of passing as 0.
        EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Media_Count", -1), 0);
    }
}

// The switcher and the default camera of a version-5 layout file: both come back as the scene's,
// so a second write names them again.
TEST(Fbx5Document, CameraSwitcherAndDefaultCameraAreTheScenes)
{
    for (const int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        FbxScene* scene = writer.scene;
        FbxNode* shot = FbxNode::Create(static_cast<FbxObject*>(scene), "Shot");
        shot->SetNodeAttribute(FbxCamera::Create(static_cast<FbxObject*>(scene), ""));
        (void)scene->RootNode()->AddChild(shot);
        FbxNode* switcherNode = FbxNode::Create(static_cast<FbxObject*>(scene), "Camera Switcher");
        auto* switcher = FbxCameraSwitcher::Create(static_cast<FbxObject*>(scene), "");
        switcherNode->SetNodeAttribute(switcher);
        (void)scene->RootNode()->AddChild(switcherNode);
        // Hanging the node in the scene is a separate step from this one, which makes the switcher
        // the scene's own; the read side asks the camera settings for it in the same way.
        scene->CameraSettings()->SetCameraSwitcher(switcher);
        (void)switcher->AddCameraName("Shot");
        switcher->SetDefaultCameraIndex(1);
        ASSERT_TRUE(scene->GlobalSettings()->SetDefaultCamera("Shot"));
        const std::string first = writer.Write(type);
        // Checks the written record before any import, so a failure here points to the writer and
        // a later one to the reader.
        ASSERT_EQ(ValuesAt(ReadFbx5(first).records, "RendererSetting/DefaultCamera"), (std::vector<std::string>{"Shot"}));

        // The "switcher" prefix keeps this file apart from the one the round-trip test names by
        // type alone.
        const std::string path = WriteTemp(first, "switcher" + std::to_string(type));
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        EXPECT_STREQ(env.scene->GlobalSettings()->DefaultCamera().CStr(), "Shot");
        FbxCameraSwitcher* read = env.scene->CameraSettings()->CameraSwitcher();
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->GetNode(), nullptr);
        EXPECT_STREQ(read->GetNode()->Name(), "Camera Switcher");
        // The section's camera list reached it.
        EXPECT_EQ(read->GetCameraNameCount(), 1);
    }
}

TEST(Fbx5Document, GobosOfAHandWrittenFile)
{
    // Prefixes are cut at the first "::"; a node without light and an unknown gobo change nothing;
    // "DrawComponent" with fewer values leaves the rest off.
    Fbx5ReaderEnv env;
    // The light gets its gobo from the first link. The last link names the same light with an
    // unknown gobo and must not clear what the first one set. The second link spells the gobo
    // without its prefix, but its target has no light.
    ASSERT_TRUE(env.ImportText("5000", R"(Model: "Model::Spot" {
	Version: 194
	Type: "Light"
}
Model: "Model::Plain" {
	Version: 194
}
GoboManager:  {
	Gobo:  {
		Version: 250
		GoboName: "Gobo::g1"
		GoboPath: "a/b.tga"
		DrawComponent: 1
	}
	LightGobo: "Model::Spot", "Gobo::g1"
	LightGobo: "Model::Plain", "g1"
	LightGobo: "Model::Spot", "missing"
}
Constraints:  {
	Group: "One" {
		Constraint: "A" {
		}
		Constraint: "B" {
		}
	}
	Group: "Two" {
		Constraint: "C" {
		}
	}
}
)")) << env.status.Message();
    FbxNode* spot = env.Node("Spot");
    ASSERT_NE(spot, nullptr);
    ASSERT_NE(spot->GetLight(), nullptr);
    EXPECT_EQ(spot->GetLight()->FindProperty("FileName").GetString(), FbxText("a/b.tga"));
    // "DrawComponent: 1" holds a single value, which goes to the ground projection; the volumetric
    // flag has no value and reads as false.
    EXPECT_TRUE(spot->GetLight()->FindProperty("DrawGroundProjection").GetBool());
    EXPECT_FALSE(spot->GetLight()->FindProperty("DrawVolumetricLight").GetBool());
    // The constraints inside the groups are counted, not the groups: two in "One" plus one in
    // "Two" make 3, where counting groups would give 2.
    EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Constraint_Count", -1), 3);
}

TEST(Fbx5Document, SceneInformationIsKnownAtOpenTime)
{
    Fbx5WriterEnv writer;
    FbxDocumentInfo* info = FbxDocumentInfo::Create(writer.manager, "");
    info->title = "Harbour at dusk";
    info->author = "R. Quill";
    writer.scene->SetDocumentInfo(info);
    const std::string path = WriteTemp(writer.Write(Fbx5FileWriter::kBinary), "info");

    Fbx5ReaderEnv env;
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    // Only Initialize is called and no scene is imported, so whatever SceneInfo returns below was
    // read while opening the file.
    ASSERT_TRUE(importer->Initialize(path.c_str(), -1, env.settings)) << importer->GetStatus().Message();
    FbxDocumentInfo* read = importer->SceneInfo();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->title, FbxText("Harbour at dusk"));
    EXPECT_EQ(read->author, FbxText("R. Quill"));
    // Comes after the last use of the information obtained from the importer, and before its file
    // is removed.
    importer->Dispose();
    std::filesystem::remove(path);
}

TEST(Fbx5Document, TakeFilesAreReadOnlyBesideTheFile)
{
    // The folder tree is the point of the test: main.fbx and beside.tak lie in "inner", while
    // outside.tak lies one level above and can be reached only through "..".
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fbx5_takes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "inner");
    const std::string header = "; FBX 5.8.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                               "\tFBXVersion: 5800\n}\n";
    // Take files carry comments and a time span that differ from those in the main file's own take
    // records, so each value read shows which file it came from.
    auto takeFile = [&](const std::filesystem::path& path, const char* comments) {
        std::ofstream(path, std::ios::binary) << header << "Comments: \"" << comments << "\"\nLocalTime: 5,6\n";
    };
    takeFile(dir / "inner" / "beside.tak", "from beside");
    takeFile(dir / "outside.tak", "from outside");
    // A take record with its own comments "own" and time 1,2, plus a reference to a take file that
    // may replace them.
    auto take = [](const char* name, const char* fileName) {
        return std::string("\tTake: \"") + name + "\" {\n\t\tFileName: \"" + fileName +
               "\"\n\t\tComments: \"own\"\n\t\tLocalTime: 1,2\n\t}\n";
    };
    const std::string path = (dir / "inner" / "main.fbx").string();
    std::ofstream(path, std::ios::binary) << header << "Takes:  {\n\tCurrent: \"Near\"\n" << take("Near", "beside.tak")
                                          << take("Far", "../outside.tak") << "}\n";

    Fbx5ReaderEnv env;
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    ASSERT_TRUE(importer->Initialize(path.c_str(), -1, env.settings)) << importer->GetStatus().Message();
    FbxTakeRecord* near = importer->TakeRecordAt(0);
    FbxTakeRecord* far = importer->TakeRecordAt(1);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    EXPECT_STREQ(near->description.CStr(), "from beside");
    // The take file's span 5,6 has replaced the record's own 1,2, so the stop is 6 and not 2.
    EXPECT_EQ(near->localTimeSpan.stop.Get(), 6);
    // Says only that the text of the file outside the folder was not taken; it does not fix what
    // the description holds instead.
    EXPECT_STRNE(far->description.CStr(), "from outside");
    EXPECT_STREQ(env.settings->GetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText()).CStr(),
                 "Near");
    importer->Dispose();
    // With an error code, a failed cleanup is ignored instead of throwing out of the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

namespace {

// Writes one scene information record at the stream's current place. SummaryFile calls it for the
// main section and again inside "Summary" with another title, so the title tells which copy was
// read. Each Begin needs its matching End in reverse order, and a field's value goes before its
// block.
void WriteSceneInfo(FbxFieldStream& s, const char* title)
{
    s.BeginWriteField("SceneInfo");
    s.WriteStringValue("SceneInfo::GlobalInfo");
    s.BeginWriteBlock();
    s.WriteStringField("Type", "UserData");
    s.WriteIntField("Version", 100);
    s.BeginWriteField("MetaData");
    s.BeginWriteBlock();
    s.WriteIntField("Version", 100);
    s.WriteStringField("Title", title);
    s.EndWriteBlock();
    s.EndWriteField();
    s.EndWriteBlock();
    s.EndWriteField();
}

// A binary 5.8 file of the version-5 layout: models A and B, scene information "Main"; then, unless the summary
// version is 0, an appended "Summary" of that version that counts 7 models, names the scene
// "Summary" and lists the take "Walk".
std::string SummaryFile(int32_t summaryVersion, const std::string& tag)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_document_" + std::to_string(::getpid()) + "_" + tag + ".fbx"))
                                 .string();
    // Declared before the stream that keeps its address, so it is destroyed after it.
    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    FbxFileHeader header;
    header.version = 5800;
    // EXPECT rather than ASSERT, here and below: a fatal assertion returns without a value, which
    // a function returning a string can't do.
    EXPECT_TRUE(s.CreateFileWithHeader(path.c_str(), nullptr, true, false, &header)) << status.Message();
    for (const char* name : {"Model::A", "Model::B"}) {
        s.BeginWriteField("Model");
        s.WriteStringValue(name);
        s.BeginWriteBlock();
        s.WriteIntField("Version", 194);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.BeginWriteField("SceneGenericPersistence");
    s.BeginWriteBlock();
    WriteSceneInfo(s, "Main");
    s.EndWriteBlock();
    s.EndWriteField();
    // The main section has to be closed before another one is appended after it.
    s.CloseSection();
    if (summaryVersion) {
        EXPECT_TRUE(s.AppendSection(false));
        s.BeginWriteField("Summary");
        s.BeginWriteBlock();
        s.WriteIntField("Version", summaryVersion);
        s.BeginWriteField("ContentCount");
        s.BeginWriteBlock();
        s.WriteStringField("Version", "100");
        // Deliberately not the 2 models really in the main section: a count of 7 can only come
        // from the summary, a count of 2 only from counting.
        s.WriteIntField("Model", 7);
        s.EndWriteBlock();
        s.EndWriteField();
        WriteSceneInfo(s, "Summary");
        s.BeginWriteField("Takes");
        s.BeginWriteBlock();
        s.WriteStringField("Current", "Walk");
        s.BeginWriteField("Take");
        s.WriteStringValue("Walk");
        s.BeginWriteBlock();
        s.EndWriteBlock();
        s.EndWriteField();
        s.EndWriteBlock();
        s.EndWriteField();
        s.EndWriteBlock();
        s.EndWriteField();
        s.CloseSection();
    }
    // The file is closed before its path is handed out, because the caller opens it straight away.
    EXPECT_TRUE(s.FileClose()) << status.Message();
    return path;
}

} // namespace

// With a "Summary" the open-time read takes the counts, takes and (above version 100) the scene
// information from it and does not count the main section; without one it counts.
TEST(Fbx5Document, SummaryIsReadAtOpenInsteadOfTheMainSection)
{
    const struct {
        const char* name;
        int32_t summaryVersion; // 0: no summary
        int32_t modelCount;
        const char* openTitle;  // null: no scene information at open time
        int32_t takes;
        const char* sceneTitle; // after the import
    } cases[] = {
        {"summary 101", 101, 7, "Summary", 1, "Summary"},
        {"summary 100", 100, 7, nullptr, 1, "Main"},
        {"no summary", 0, 2, "Main", 0, "Main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tag is the same for every case, so the cases reuse one path, and each removes its
        // file at the end of its round.
        const std::string path = SummaryFile(c.summaryVersion, "summary");
        Fbx5ReaderEnv env;
        FbxReturnStatus status;
        {
            // The reader is used directly here, to look at the state after opening and before any
            // import. The enclosing block destroys it before the same file is imported below.
            Fbx5FileReader reader(*env.manager, nullptr, 0, status);
            // Must come before ReadFileInfo, since the counts checked below are looked up in these
            // settings.
            reader.SetIOSettings(env.settings);
            ASSERT_TRUE(reader.FileOpen(path.c_str())) << status.Message();
            ASSERT_TRUE(reader.ReadFileInfo(true));
            EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", -1), c.modelCount);
            FbxDocumentInfo* info = reader.GetSceneInfo();
            if (c.openTitle) {
                ASSERT_NE(info, nullptr);
                EXPECT_EQ(info->title, FbxText(c.openTitle));
            } else {
                // Version 100 ends up here: the summary is used for counts and takes, but its
                // scene information is not, and the main section's isn't read yet.
                EXPECT_EQ(info, nullptr);
            }
            EXPECT_EQ(reader.GetTakeInfo()->GetCount(), c.takes);
            // A file opened for reading takes no summary of the reader's own.
            EXPECT_EQ(status.Code(), FbxReturnStatus::Success) << status.Message();
            EXPECT_EQ(reader.Stream()->ExtraSectionCount(), c.summaryVersion ? 1 : 0);
        }
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        // Both models come from the main section in every case, even where the summary claimed 7:
        // the summary replaces only the open-time read, not the import.
        EXPECT_NE(env.Node("A"), nullptr);
        EXPECT_NE(env.Node("B"), nullptr);
        ASSERT_NE(env.scene->DocumentInfo(), nullptr);
        // At version 101 the summary's title remains after the import; at version 100 the open
        // gave none and the import supplies "Main".
        EXPECT_EQ(env.scene->DocumentInfo()->title, FbxText(c.sceneTitle));
        std::filesystem::remove(path);
    }
}
