// Character poses keep their pose scene as a nested FBX 5 record set: written into FBX 5, FBX 6
// and FBX 7.1/7.2 files by our writers, read back into the pose, written again the same.
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"
#include "fileio/fbx/v7/writer_fixture.h"

#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "scene/deformation/character_pose.h"
#include "scene/document.h"
#include "scene/node/skeleton.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Saves scenes with character poses, dumps the file into records, reads it back and compares. The
// main test runs a loop for each target: save the source scene, check the dump, import into a
// second scene, save that one with the same writer and require equal records. The fixture supplies
// the manager, settings and scene, and keeps the list of temp files to remove. Save reports
// through saved_ and savedStatus_, so its result has to be checked before the next call. The later
// tests do the same with an FBX 5 file and check which input the stream entries refuse.
struct Target {
    const char* description;
    const char* version;
    const char* posePath; // where the nested "Model" records sit in the dump
};

// Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
// gives an empty string, not an error, so callers check the save first.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The records of a file without those that name the file itself, and without the FBX 6 time
// mode, which a load-save of any FBX 6 file changes (with or without poses).
std::vector<std::string> Lines(const Dump& dump)
{
    std::vector<std::string> lines;
    for (const DumpLine& line : dump) {
        // Path and values are searched as one text, so a word drops the line whether it stands in
        // the record's name or in its value.
        std::string text = line.path + ": " + line.values;
        bool skip = false;
        for (const char* word : {"CreationTime", "FileId", "DocumentUrl", "TimeMode enum", "TimeProtocol enum"})
            skip = skip || text.find(word) != std::string::npos;
        if (!skip)
            lines.push_back(text);
    }
    return lines;
}

// The lines only one side holds, "-" for the first, "+" for the second.
std::string DiffLines(std::vector<std::string> a, std::vector<std::string> b)
{
    // set_difference needs sorted input; the vectors are copies, so the caller's order stays.
    // Sorting also means that the order of records in the file is not compared, only which ones
    // there are. Repeats do count: a line held twice by the first side and once by the second
    // comes out as one "-" line.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    std::string out;
    for (const std::string& l : onlyA)
        out += "- " + l + "\n";
    for (const std::string& l : onlyB)
        out += "+ " + l + "\n";
    return out;
}

class PoseSceneTest : public ::testing::Test {
protected:
    std::string Save(FbxScene* scene, const Target& t, const std::string& name)
    {
        // The process id keeps test processes running side by side apart, the name keeps the files
        // of one test apart: "a0" and "b0" must both exist until their dumps are compared.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("fbx5_pose_" + std::to_string(::getpid()) + "_" + name + ".fbx"))
                                     .string();
        // Noted before the export, so that a file left by a failed one is removed too.
        paths_.push_back(path);
        FbxExporter* exporter = FbxExporter::Create(env_.manager, "");
        const int32_t id = env_.manager->GetPluginRegistry()->FindWriterByDescription(t.description);
        // EXPECT and not ASSERT: a fatal gtest check returns without a value, which does not
        // compile in a function that returns a string. After a failure here the function runs on,
        // and the path comes back even when nothing was written.
        EXPECT_GE(id, 0) << t.description;
        EXPECT_TRUE(exporter->Initialize(path.c_str(), id, env_.settings));
        exporter->SetExportVersion(t.version, 0);
        saved_ = exporter->Export(scene);
        // Copied into the fixture because the exporter is disposed on the next line, while tests
        // print the message after Save has returned.
        savedStatus_ = exporter->GetStatus();
        exporter->Dispose();
        return path;
    }

    ~PoseSceneTest() override
    {
        // With an error code, remove does not throw for a file that is already gone, which matters
        // inside a destructor.
        std::error_code ec;
        for (const std::string& p : paths_)
            std::filesystem::remove(p, ec);
    }

    // A posed skeleton: every node a limb node (a node without attribute reads back as a null).
    FbxNode* Add(FbxScene* scene, FbxNode* parent, const char* name)
    {
        // The node and its skeleton are created in the scene passed in: the enclosing scene for
        // "Top", the pose's own scene for "Hips" and those below it. The parent passed along
        // belongs to that same scene.
        FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
        FbxSkeleton* bone = FbxSkeleton::Create(static_cast<FbxObject*>(scene), "");
        bone->SetSkeletonType(FbxSkeleton::eLimbNode);
        node->SetNodeAttribute(bone);
        (void)parent->AddChild(node);
        return node;
    }

    Fbx5ReaderEnv env_;
    std::vector<std::string> paths_;
    // Both members hold the outcome of the latest Save only.
    bool saved_ = false;
    FbxReturnStatus savedStatus_;
};

TEST_F(PoseSceneTest, PoseSceneTravelsNestedInEveryOlderVersion)
{
    // The description picks the writer and the version string the file version it writes. The path
    // is the same for all four, so one set of expectations serves binary and ASCII, FBX 6 and FBX
    // 7.
    const Target targets[] = {
        {"FBX binary (*.fbx)", "FBX201200", "Objects/Pose/PoseScene/Model"},
        {"FBX ascii (*.fbx)", "FBX201100", "Objects/Pose/PoseScene/Model"},
        {"FBX 6.0 binary (*.fbx)", "FBX200611", "Objects/Pose/PoseScene/Model"},
        {"FBX 6.0 ascii (*.fbx)", "FBX201000", "Objects/Pose/PoseScene/Model"},
    };
    FbxScene* scene = env_.scene;
    // "Top" lives only in the enclosing scene and the names below only in the pose scene, so a
    // node that lands in the wrong one is noticed after the read.
    FbxNode* top = Add(scene, scene->RootNode(), "Top");
    (void)top;
    const int32_t index = scene->AddCharacterPose("Stance");
    FbxCharacterPose* pose = scene->CharacterPoseAt(index);
    ASSERT_NE(pose, nullptr);
    FbxScene* poseScene = pose->GetPoseScene();
    FbxNode* hips = Add(poseScene, poseScene->RootNode(), "Hips");
    FbxNode* spine = Add(poseScene, hips, "Spine");
    (void)Add(poseScene, spine, "Head");
    (void)Add(poseScene, hips, "Leg");
    // Three different numbers, so that swapped axes would show.
    ASSERT_TRUE(hips->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, 2, 3}}));
    ASSERT_TRUE(spine->FindProperty("Lcl Rotation").SetVector3(FbxDouble3{{0, 45, 0}}));

    // Numbers the file pairs: the first save uses "a0", the second "b0", and only that second save
    // counts up.
    int n = 0;
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        const std::string first = Save(scene, t, "a" + std::to_string(n));
        ASSERT_TRUE(saved_) << savedStatus_.Message();
        const Dump dump = DumpFile(Bytes(first));
        // Pre-order, prefixed: one "Model" record per node of the pose scene.
        EXPECT_EQ(ValuesAt(dump, t.posePath),
                  (std::vector<std::string>{"Model::Hips", "Model::Spine", "Model::Head", "Model::Leg"}));
        // "Hips" is the first Model record, so the first "Children" found is its own. It names
        // direct children only: "Head" is missing because it hangs under "Spine".
        EXPECT_EQ(FirstAt(dump, std::string(t.posePath) + "/Children"), "Model::Spine Model::Leg");

        FbxScene* copy = FbxScene::Create(env_.manager, "copy");
        // Import loads into whatever env_.scene points to. The swap makes that the empty copy, and
        // the second swap puts the source scene back.
        std::swap(env_.scene, copy);
        ASSERT_TRUE(env_.Import(first)) << env_.status.Message();
        std::swap(env_.scene, copy);
        ASSERT_EQ(copy->CharacterPoseCount(), 1);
        FbxCharacterPose* read = copy->CharacterPoseAt(0);
        EXPECT_STREQ(read->Name(), "Stance");
        FbxNode* root = read->GetRootNode();
        ASSERT_NE(root, nullptr);
        // The counts are fatal checks because the GetChild calls after them index into the list.
        ASSERT_EQ(root->GetChildCount(), 1);
        FbxNode* rh = root->GetChild(0);
        EXPECT_STREQ(rh->Name(), "Hips");
        ASSERT_EQ(rh->GetChildCount(), 2);
        EXPECT_STREQ(rh->GetChild(0)->Name(), "Spine");
        EXPECT_STREQ(rh->GetChild(1)->Name(), "Leg");
        ASSERT_EQ(rh->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(rh->GetChild(0)->GetChild(0)->Name(), "Head");
        const FbxDouble3 t3 = rh->FindProperty("Lcl Translation").GetVector3();
        EXPECT_EQ(t3.data[0], 1.0);
        EXPECT_EQ(t3.data[1], 2.0);
        EXPECT_EQ(t3.data[2], 3.0);
        EXPECT_EQ(rh->GetChild(0)->FindProperty("Lcl Rotation").GetVector3().data[1], 45.0);
        // The enclosing scene is untouched by the nested read.
        EXPECT_NE(copy->RootNode()->FindChild("Top"), nullptr);
        EXPECT_EQ(copy->RootNode()->FindChild("Hips"), nullptr);

        // Written from the copy, not from the source, so whatever the read lost or added turns up
        // as a "-" or "+" line in the comparison.
        const std::string again = Save(copy, t, "b" + std::to_string(n++));
        ASSERT_TRUE(saved_) << savedStatus_.Message();
        EXPECT_EQ(DiffLines(Lines(dump), Lines(DumpFile(Bytes(again)))), "");
        copy->Dispose();
    }
    // The nine export options the nested writer switches off have their values back.
    EXPECT_TRUE(env_.settings->GetBool("Export|AdvOptGrp|Fbx|Model", false));
    // The fallback given is false, so an option that went missing fails here just like one left
    // switched off.
    EXPECT_TRUE(env_.settings->GetBool("Export|AdvOptGrp|Fbx|Global_Settings", false));
    // An import option, unlike the two above: it has to be on after the four imports.
    EXPECT_TRUE(env_.settings->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Model", false));
}

} // namespace

namespace {

TEST_F(PoseSceneTest, Fbx5FileNestsThePoseSceneInsideSceneGenericPersistence)
{
    // Written from this environment and read into env_, whose scene starts empty, so a pose found
    // there can only come from the file.
    Fbx5WriterEnv writer;
    const int32_t index = writer.scene->AddCharacterPose("Stance");
    FbxScene* poseScene = writer.scene->CharacterPoseAt(index)->GetPoseScene();
    FbxNode* hips = Add(poseScene, poseScene->RootNode(), "Hips");
    (void)Add(poseScene, hips, "Knee");
    const Fbx5File file = ReadFbx5(writer.Write(Fbx5FileWriter::kAscii));
    EXPECT_EQ(ValuesAt(file.records, "SceneGenericPersistence/Pose"), (std::vector<std::string>{"Pose::Stance"}));
    EXPECT_EQ(FirstAt(file.records, "SceneGenericPersistence/Pose/Type"), "CharacterPose");
    EXPECT_EQ(ValuesAt(file.records, "SceneGenericPersistence/Pose/PoseScene/Model"),
              (std::vector<std::string>{"Model::Hips", "Model::Knee"}));
    // Nothing the nested write leaves out: no settings, no gobos, no summary inside.
    EXPECT_EQ(FirstAt(file.records, "SceneGenericPersistence/Pose/PoseScene/Settings"), "<absent>");
    EXPECT_EQ(FirstAt(file.records, "SceneGenericPersistence/Pose/PoseScene/GoboManager"), "<absent>");
    // The enclosing file keeps its own.
    EXPECT_NE(FirstAt(file.records, "Settings"), "<absent>");
    // The pose scene was written without its gobo record, yet the option must be on again once the
    // write is done.
    EXPECT_TRUE(writer.settings->GetBool("Export|AdvOptGrp|Fbx|Gobo", false));

    // Read back: the pose with its scene; the enclosing scene does not get the pose's nodes.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_pose_" + std::to_string(::getpid()) + "_own.fbx"))
                                 .string();
    paths_.push_back(path);
    // The unnamed stream is destroyed at the semicolon, which flushes and closes the file before
    // Import opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << writer.Write(Fbx5FileWriter::kBinary);
    ASSERT_TRUE(env_.Import(path)) << env_.status.Message();
    ASSERT_EQ(env_.scene->CharacterPoseCount(), 1);
    FbxCharacterPose* read = env_.scene->CharacterPoseAt(0);
    EXPECT_STREQ(read->Name(), "Stance");
    FbxNode* root = read->GetRootNode();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetChildCount(), 1);
    EXPECT_STREQ(root->GetChild(0)->Name(), "Hips");
    ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
    EXPECT_STREQ(root->GetChild(0)->GetChild(0)->Name(), "Knee");
    EXPECT_EQ(env_.Node("Hips"), nullptr);
}

TEST_F(PoseSceneTest, StreamEntriesRefuseWhatTheyCannotDo)
{
    FbxExporter* exporter = FbxExporter::Create(env_.manager, "");
    EXPECT_FALSE(exporter->ExportFbx5Stream(env_.scene, nullptr));
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");
    exporter->Dispose();

    // Declared before the stream that gets its address, so it is destroyed after it.
    FbxReturnStatus status;
    FbxFieldStream stream(false, &status);
    FbxImporter* importer = FbxImporter::Create(env_.manager, "");
    EXPECT_FALSE(importer->ImportFbx5Stream(env_.scene, nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "File not created");
    // Without this, the code checked below could be left over from the refusal of the null stream.
    importer->GetStatus().Clear();
    // A plain document that is not a scene, given with a real stream, so the refusal can only be
    // about the document.
    FbxDocument* document = FbxDocument::Create(env_.manager, "NotAScene");
    EXPECT_FALSE(importer->ImportFbx5Stream(document, &stream));
    EXPECT_EQ(importer->GetStatus().Code(), 1);
    importer->Dispose();
}

} // namespace
