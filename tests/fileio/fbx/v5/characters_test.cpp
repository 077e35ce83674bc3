// Characters (links, parameters, control sets, inputs), bind and rest poses, and skin clusters as
// "Link" records, written by Fbx5FileWriter, imported through the version probes, and written
// again to the same records.
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"

#include "object/property_ref.h"
#include "scene/deformation/character.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/control_set.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Creates the node in the scene and hangs it under the parent. Creation alone gives it no place in
// the hierarchy, so the AddChild call is what makes it part of the tree the writer walks. Pass
// scene->RootNode() for a top-level node; the parent must not be null.
FbxNode* AddNode(FbxScene* scene, FbxNode* parent, const char* name)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    parent->AddChild(node);
    return node;
}

// Turns a character link name into its numeric id for SetLink, GetLinkRecord and SetFKLink. An
// unknown name is reported as a non-fatal failure naming the link, so the caller still gets a
// value. The id starts at -1 so that this value is not indeterminate.
int32_t LinkId(const char* name)
{
    int32_t id = -1;
    EXPECT_TRUE(FbxCharacter::GetLinkIdByName(name, &id)) << name;
    return id;
}

// Puts the bytes on disk because the import under test takes a path. The name joins process id and
// tag, so parallel test processes do not share a file, while the same tag in one process
// overwrites the earlier file. Callers delete the file themselves.
std::string WriteTemp(const std::string& bytes, const char* tag)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_characters_" + std::to_string(::getpid()) + "_" + tag + ".fbx"))
                                 .string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned. Binary mode keeps the bytes as they are, which the binary
    // form needs.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// Writes the imported scene to memory with the same settings object the import used, so the result
// can be compared with the first file. Pass the type of the first write. Failures are reported but
// not fatal; the caller then compares whatever bytes were produced.
std::string WriteAgain(Fbx5ReaderEnv& env, int32_t type)
{
    // Declared before the writer so that it outlives it: locals are destroyed in reverse order,
    // and the writer works on this stream's address. The data is taken only after FileClose.
    MemoryByteStream again;
    FbxReturnStatus status;
    Fbx5FileWriter writer(*env.manager, nullptr, 0, status);
    writer.SetIOSettings(env.settings);
    writer.SetFileType(type);
    EXPECT_TRUE(writer.FileCreateOnStream(&again, nullptr)) << status.Message();
    EXPECT_TRUE(writer.Write(env.scene)) << status.Message();
    EXPECT_TRUE(writer.FileClose()) << status.Message();
    return again.data;
}

// The records of the families tested here: characters, the constraints summary, poses and the
// "Link" records of geometry (other families have their own round trips).
Dump OwnRecords(const std::string& bytes)
{
    Dump out;
    for (const DumpLine& line : ReadFbx5(bytes).records) {
        const std::string& p = line.path;
        // rfind(prefix, 0) == 0 is a starts-with test, so nested records come along with their
        // parent: "CHARACTER/FILTERSET/PARAM" passes through the "CHARACTER" prefix. File order is
        // kept, which the pairwise comparison in ExpectSameRecords depends on.
        if (p.rfind("CHARACTER", 0) == 0 || p.rfind("Constraints", 0) == 0 ||
            p.rfind("SceneGenericPersistence/Pose", 0) == 0 || p.rfind("Model/Link", 0) == 0)
            out.push_back(line);
    }
    return out;
}

// Compares two files record by record, by position. One missing record shifts all that follow, so
// look at the first mismatch reported; the later ones are often just its echo.
void ExpectSameRecords(const std::string& first, const std::string& second)
{
    const Dump a = OwnRecords(first);
    const Dump b = OwnRecords(second);
    // Without this check two files that both lack the tested records would count as equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a.size(), b.size());
    // The size check above is not fatal, so the loop stops at the shorter dump. That way a size
    // difference still shows where the records begin to differ.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        EXPECT_EQ(a[i].path, b[i].path) << i;
        EXPECT_EQ(a[i].values, b[i].values) << a[i].path;
    }
}

// The two file forms each round trip runs in. The name serves both as the trace label in failure
// messages and as the temp file tag, so it has to be distinct and usable in a file name.
const struct {
    const char* name;
    int32_t type;
} kForms[] = {{"ascii", Fbx5FileWriter::kAscii}, {"binary", Fbx5FileWriter::kBinary}};

// Hero: links by node and by template name with offsets, parameters of every value kind, a
// control set of type FK IK with links and effectors. Follower: input Hero, no control set.
void BuildCharacters(FbxScene* scene)
{
    FbxNode* root = scene->RootNode();
    FbxNode* hips = AddNode(scene, root, "Hips");
    FbxNode* thigh = AddNode(scene, hips, "LeftUpLeg");
    AddNode(scene, root, "Marker");

    FbxCharacter* hero = scene->CharacterAt(scene->AddCharacter("Hero"));
    CharacterLinkRecord link;
    link.node = hips;
    // Each axis gets its own value so that swapped axes or mixed-up offset kinds show in the
    // read-back. The scale is 2 because an unset slot is written with 1, which would hide a lost
    // value.
    link.tOffset = FbxVec4(1, 2, 3, 1);
    link.rOffset = FbxVec4(10, 20, 30, 1);
    link.sOffset = FbxVec4(2, 2, 2, 1);
    // ASSERT macros return from the enclosing function, which must therefore be void. A failure
    // here leaves only this helper; the calling test goes on with a partly built scene.
    ASSERT_TRUE(hero->SetLink(LinkId("Hips"), link, true));
    CharacterLinkRecord named;
    // Only the name is set and the node stays null. No scene node is called "LeftThigh", so after
    // import the record must still hold the name and a null node.
    named.name = "LeftThigh";
    ASSERT_TRUE(hero->SetLink(LinkId("LeftUpLeg"), named, true));

    hero->FindProperty("PullIterationCount").SetInteger(7);
    hero->FindProperty("Posture").SetInteger(1);
    hero->FindProperty("HipsTOffset").SetVector3(FbxDouble3{{4, 5, 6}});
    hero->FindProperty("FootFloorContact").SetBool(true);
    hero->FindProperty("MirrorMode").SetBool(true);
    // This value and the RealisticShoulder value below differ on purpose: were one written into
    // the other's record, the read-back of 5 and 7 would fail.
    hero->FindProperty("ShoulderCorrection").SetDouble(5);
    hero->FindProperty("RealisticShoulder").SetDouble(7);
    // The file stores 100 minus the roll, so 30 goes out as 70 and comes back as 100 - 70 = 30. A
    // value of 50 would be its own inverse and could not show a missing inversion.
    hero->FindProperty("LeftLegRoll").SetDouble(30);
    hero->FindProperty("LeftLegRollMode").SetBool(false);
    hero->FindProperty("ChestReduction").SetLimits(-5, 50);

    ControlSet* controlSet = hero->GetControlSet();
    ASSERT_NE(controlSet, nullptr);
    // A type other than 0 matters here: the import makes a control set plug for this set, while
    // Follower's set of type 0 gets none.
    controlSet->SetType(ControlSet::kTypeFkIk);
    controlSet->SetLockXForm(true);
    ControlSetLink fk;
    fk.node = hips;
    ASSERT_TRUE(controlSet->SetFKLink(LinkId("Hips"), fk));
    ControlSetLink template_;
    template_.name = "Pelvis";
    ASSERT_TRUE(controlSet->SetFKLink(LinkId("LeftUpLeg"), template_));
    ControlSetEffector effector;
    // The flags are set in a mixed pattern, with rActive left at its default, so that a flag read
    // from a neighbour's record shows up in the checks after import.
    effector.node = hips;
    effector.show = false;
    effector.tActive = true;
    effector.candidateRActive = true;
    ASSERT_TRUE(controlSet->SetEffector(0, effector)); // HipsEffector
    ASSERT_TRUE(controlSet->SetAuxEffector(1, thigh, 1));

    FbxCharacter* follower = scene->CharacterAt(scene->AddCharacter("Follower"));
    // Hero has to be added first, since the input refers to the character object. In the file the
    // reference becomes Hero's position among the characters, CHARACTERINDEX 0.
    follower->SetInput(FbxCharacter::kInputCharacter, hero);
    follower->GetControlSet()->SetType(0);
}

} // namespace

// Runs build, write, import, field checks and second write for each form. Both environments are
// created inside the loop, so nothing from the ASCII pass reaches the binary one.
TEST(Fbx5Characters, CharactersRoundTripWithParametersControlSetsAndInputs)
{
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        Fbx5WriterEnv writer;
        BuildCharacters(writer.scene);
        const std::string first = writer.Write(form.type);
        const std::string path = WriteTemp(first, form.name);

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        // Fatal, because the pointers fetched from positions 0 and 1 are dereferenced right after.
        // The order of characters must be that of the file: Hero, then Follower.
        ASSERT_EQ(env.scene->CharacterCount(), 2);
        FbxCharacter* hero = env.scene->CharacterAt(0);
        FbxCharacter* follower = env.scene->CharacterAt(1);
        EXPECT_STREQ(hero->Name(), "Hero");
        EXPECT_STREQ(follower->Name(), "Follower");
        FbxNode* hips = env.Node("Hips");
        ASSERT_NE(hips, nullptr);

        // Links: node with offsets, template name.
        const CharacterLinkRecord* link = hero->GetLinkRecord(LinkId("Hips"));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->node, hips);
        for (int c = 0; c < 3; ++c) {
            EXPECT_DOUBLE_EQ(link->tOffset[c], 1.0 + c);
            EXPECT_DOUBLE_EQ(link->rOffset[c], 10.0 * (c + 1));
            EXPECT_DOUBLE_EQ(link->sOffset[c], 2.0);
        }
        const CharacterLinkRecord* named = hero->GetLinkRecord(LinkId("LeftUpLeg"));
        EXPECT_EQ(named->node, nullptr);
        EXPECT_STREQ(named->name.CStr(), "LeftThigh");
        // A slot that was never set still returns a record, so it is IsSet, not a null pointer,
        // that tells an empty slot.
        EXPECT_FALSE(hero->GetLinkRecord(LinkId("Spine"))->IsSet());

        // Parameters of every kind; both ShoulderCorrection rows keep their own value; the roll
        // comes back as set (the file holds it inverted).
        EXPECT_EQ(hero->FindProperty("PullIterationCount").GetInteger(), 7);
        EXPECT_EQ(hero->FindProperty("Posture").GetInteger(), 1);
        const FbxDouble3 offset = hero->FindProperty("HipsTOffset").GetVector3();
        EXPECT_DOUBLE_EQ(offset[0], 4);
        EXPECT_DOUBLE_EQ(offset[1], 5);
        EXPECT_DOUBLE_EQ(offset[2], 6);
        EXPECT_TRUE(hero->FindProperty("FootFloorContact").GetBool());
        EXPECT_TRUE(hero->FindProperty("MirrorMode").GetBool());
        EXPECT_DOUBLE_EQ(hero->FindProperty("ShoulderCorrection").GetDouble(), 5);
        EXPECT_DOUBLE_EQ(hero->FindProperty("RealisticShoulder").GetDouble(), 7);
        EXPECT_DOUBLE_EQ(hero->FindProperty("LeftLegRoll").GetDouble(), 30);
        EXPECT_FALSE(hero->FindProperty("LeftLegRollMode").GetBool());
        const FbxPropertyRef limited = hero->FindProperty("ChestReduction");
        EXPECT_DOUBLE_EQ(limited.GetMinLimit(), -5);
        EXPECT_DOUBLE_EQ(limited.GetMaxLimit(), 50);

        // Control set, and the plug made from it.
        const ControlSet* controlSet = hero->GetControlSet();
        EXPECT_EQ(controlSet->GetType(), ControlSet::kTypeFkIk);
        EXPECT_TRUE(controlSet->GetLockXForm());
        EXPECT_FALSE(controlSet->GetLockPick());
        ControlSetLink fk;
        ASSERT_TRUE(controlSet->GetFKLink(LinkId("Hips"), &fk));
        EXPECT_EQ(fk.node, hips);
        ASSERT_TRUE(controlSet->GetFKLink(LinkId("LeftUpLeg"), &fk));
        EXPECT_EQ(fk.node, nullptr);
        EXPECT_STREQ(fk.name.CStr(), "Pelvis");
        ControlSetEffector effector;
        ASSERT_TRUE(controlSet->GetEffector(0, &effector));
        EXPECT_EQ(effector.node, hips);
        EXPECT_FALSE(effector.show);
        EXPECT_TRUE(effector.tActive);
        EXPECT_FALSE(effector.rActive);
        EXPECT_TRUE(effector.candidateRActive);
        FbxNode* aux = nullptr;
        ASSERT_TRUE(controlSet->GetAuxEffector(1, &aux, 1));
        EXPECT_EQ(aux, env.Node("LeftUpLeg"));
        // Two characters but one plug: only Hero's control set has a type other than 0. The plug's
        // name is the character's name followed by "_Ctrl".
        ASSERT_EQ(env.scene->ControlSetPlugCount(), 1);
        EXPECT_STREQ(env.scene->ControlSetPlugAt(0)->Name(), "Hero_Ctrl");

        // Input: the character index names Hero, not the plug made for Hero's control set.
        EXPECT_EQ(follower->GetInputType(), FbxCharacter::kInputCharacter);
        EXPECT_EQ(follower->GetInputObject(), hero);
        EXPECT_EQ(hero->GetInputType(), FbxCharacter::kInputNone);

        // The getters above look at chosen fields only. Comparing the second file with the first
        // also catches losses in the records that no getter here reads.
        ExpectSameRecords(first, WriteAgain(env, form.type));
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not fail the test.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

// Checks the raw records instead of going through the importer. A mistake that writer and reader
// share would cancel out in a round trip but is visible here.
TEST(Fbx5Characters, CharacterBlockLayout)
{
    Fbx5WriterEnv writer;
    BuildCharacters(writer.scene);
    const Fbx5File file = writer.WriteAndRead();
    // Fixed head, input, then the link and group records in order.
    const std::vector<std::string> head = ChildrenOf(file.records, "CHARACTER");
    // Fatal, since the lines below index up to head[6].
    ASSERT_GE(head.size(), 7u);
    EXPECT_EQ(head[0], "CHARACTERIZE=1");
    EXPECT_EQ(head[1], "LOCK_XFORM=0");
    EXPECT_EQ(head[2], "LOCK_PICK=0");
    EXPECT_EQ(head[3], "CONSTRAINT=Constraint::Hero");
    // Hero has no input: type 4 with both indexes at -1. Follower, checked below as the second
    // block, has type 1 and index 0, the position of Hero.
    EXPECT_EQ(head[4], "INPUTOUTPUTTYPE=4");
    EXPECT_EQ(head[5], "ACTORINDEX=-1");
    EXPECT_EQ(head[6], "CHARACTERINDEX=-1");
    const std::vector<std::string> second = ChildrenOf(file.records, "CHARACTER", 1);
    EXPECT_NE(std::find(second.begin(), second.end(), "INPUTOUTPUTTYPE=1"), second.end());
    EXPECT_NE(std::find(second.begin(), second.end(), "CHARACTERINDEX=0"), second.end());

    // An unset slot of version 4000 is written with default offsets, twice.
    const std::vector<std::string> reference = ChildrenOf(file.records, "CHARACTER/REFERENCE");
    const std::vector<std::string> expected = {
        "TOFFSETX=0", "TOFFSETX=0", "TOFFSETY=0", "TOFFSETY=0", "TOFFSETZ=0", "TOFFSETZ=0",
        "ROFFSETX=0", "ROFFSETX=0", "ROFFSETY=0", "ROFFSETY=0", "ROFFSETZ=0", "ROFFSETZ=0",
        "SOFFSETX=1", "SOFFSETX=1", "SOFFSETY=1", "SOFFSETY=1", "SOFFSETZ=1", "SOFFSETZ=1"};
    EXPECT_EQ(reference, expected);

    // 243 parameters per character; Hero's roll is written inverted (100 - 30).
    int params = 0;
    bool rollSeen = false;
    for (size_t i = 0; i < file.records.size(); ++i) {
        if (file.records[i].path != "CHARACTER/FILTERSET/PARAM")
            continue;
        ++params;
        // Relies on the name being the first record inside PARAM, which makes it the next line of
        // the flat dump. The first match is Hero's, as Hero's block comes first. The counter is
        // already raised, so params - 1 is this PARAM's zero-based index: for the twelfth one,
        // params is 12 and the index 11.
        if (!rollSeen && i + 1 < file.records.size() && file.records[i + 1].values == "LeftLegRoll") {
            const std::vector<std::string> row = ChildrenOf(file.records, "CHARACTER/FILTERSET/PARAM", params - 1);
            EXPECT_NE(std::find(row.begin(), row.end(), "VALUE0=70"), row.end());
            rollSeen = true;
        }
    }
    EXPECT_EQ(params, 2 * 243);
    // Needed because the VALUE0 check sits inside the search: if the name were never found, that
    // check would be skipped silently.
    EXPECT_TRUE(rollSeen);

    // Constraints summary, one entry per character.
    const std::vector<std::string> summary = ChildrenOf(file.records, "Constraints/Group/Constraint");
    const std::vector<std::string> expectedSummary = {"Type=Character", "MultiLayer=1", "Flags=Active",
                                                      "Description=Character"};
    EXPECT_EQ(summary, expectedSummary);
}

TEST(Fbx5Characters, CharacterOptionOffWritesNoCharacterRecords)
{
    Fbx5WriterEnv writer;
    BuildCharacters(writer.scene);
    // Has to be set before the write. The one option governs both the CHARACTER blocks and the
    // Constraints summary, so both must be gone from the top level.
    writer.settings->SetBool("Export|AdvOptGrp|Fbx|Character", false);
    const std::vector<std::string> top = TopLevel(writer.WriteAndRead().records);
    EXPECT_EQ(std::find(top.begin(), top.end(), "CHARACTER"), top.end());
    EXPECT_EQ(std::find(top.begin(), top.end(), "Constraints"), top.end());
}

TEST(Fbx5Characters, HandWrittenCharacterRecords)
{
    // Unnamed characters are numbered; "CONTROLSET" wins over "MB_CONTROLSET"; a type-0 control
    // set makes no plug; a HipsTOffsetY parameter changes only Y; unknown names are skipped.
    Fbx5ReaderEnv env;
    // In this layout the model and character records stand at the top level, with no Definitions
    // or Objects block around them. The second character is completely empty and must still yield
    // a character, numbered "Character1".
    const std::string body =
        "Model: \"Model::Bone\" {\n\tVersion: 232\n}\n"
        "CHARACTER:  {\n\tINPUTOUTPUTTYPE: 4\n"
        "\tBASE:  {\n\t\tLINK: \"Hips\" {\n\t\t\tMODEL: \"Model::Bone\"\n\t\t}\n\t}\n"
        "\tFILTERSET:  {\n"
        "\t\tPARAM:  {\n\t\t\tNAME: \"HipsTOffsetY\"\n\t\t\tVALUE0: 9\n\t\t}\n"
        "\t\tPARAM:  {\n\t\t\tNAME: \"NoSuchParameter\"\n\t\t\tVALUE0: 9\n\t\t}\n\t}\n"
        "\tCONTROLSET:  {\n\t\tTYPE: 0\n\t\tEFFECTOR:  {\n"
        "\t\t\tLINK:  {\n\t\t\t\tNAME: \"LeftWristEffector\"\n\t\t\t\tMODEL: \"Model::Bone\"\n\t\t\t}\n"
        "\t\t\tLINK:  {\n\t\t\t\tNAME: \"Nowhere\"\n\t\t\t\tMODEL: \"Model::Bone\"\n\t\t\t}\n\t\t}\n\t}\n"
        "\tMB_CONTROLSET:  {\n\t\tTYPE: 2\n\t}\n"
        "}\n"
        "CHARACTER:  {\n}\n";
    ASSERT_TRUE(env.ImportText("5000", body)) << env.status.Message();
    ASSERT_EQ(env.scene->CharacterCount(), 2);
    FbxCharacter* first = env.scene->CharacterAt(0);
    EXPECT_STREQ(first->Name(), "Character");
    EXPECT_STREQ(env.scene->CharacterAt(1)->Name(), "Character1");
    FbxNode* bone = env.Node("Bone");
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(first->GetLinkRecord(LinkId("Hips"))->node, bone);
    const FbxDouble3 offset = first->FindProperty("HipsTOffset").GetVector3();
    EXPECT_DOUBLE_EQ(offset[0], 0);
    EXPECT_DOUBLE_EQ(offset[1], 9);
    EXPECT_DOUBLE_EQ(offset[2], 0);
    // The two control set blocks carry different types so the winner can be told: had
    // "MB_CONTROLSET" been taken, the type would be 2 and not 0.
    EXPECT_EQ(first->GetControlSet()->GetType(), 0);
    ControlSetEffector effector;
    // The effector is found by name, not by position in the file. The "Nowhere" entry beside it
    // must neither stop the import nor disturb this one.
    ASSERT_TRUE(first->GetControlSet()->GetEffector(ControlSet::GetEffectorId("LeftWristEffector"), &effector));
    EXPECT_EQ(effector.node, bone);
    EXPECT_EQ(env.scene->ControlSetPlugCount(), 0);
}

TEST(Fbx5Poses, BindAndRestPosesRoundTripWithNameSpacedNodes)
{
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        Fbx5WriterEnv writer;
        FbxScene* scene = writer.scene;
        // The node name itself contains "::". The file holds "Model::ns::Arm", and the reader may
        // strip only the class prefix; cutting at the last "::" would give "Arm" and lose the name
        // space.
        FbxNode* arm = AddNode(scene, scene->RootNode(), "ns::Arm");
        FbxNode* hand = AddNode(scene, arm, "Hand");
        FbxMatrix44 armMatrix;
        armMatrix.SetRow(3, FbxVec4(1, 2, 3, 1));
        FbxMatrix44 handMatrix;
        // An entry off the diagonal: if rows and columns were swapped on the way, the 0.5 would
        // turn up at (1, 0) and the check at (0, 1) would fail.
        handMatrix.Set(0, 1, 0.5);
        FbxPose* bind = FbxPose::Create(static_cast<FbxObject*>(scene), "Bind");
        bind->SetIsBindPose(true);
        bind->Add(arm, armMatrix);
        bind->Add(hand, handMatrix);
        FbxPose* rest = FbxPose::Create(static_cast<FbxObject*>(scene), "Rest");
        rest->SetIsBindPose(false);
        // The third argument marks the matrix as local. The bind pose entries leave it out, so the
        // flag has to travel per entry.
        rest->Add(hand, handMatrix, true);
        // No call adds the poses to the scene; creating them with the scene as argument is enough
        // for them to be counted.
        ASSERT_EQ(scene->PoseCount(), 2);

        const std::string first = writer.Write(form.type);
        const Dump records = ReadFbx5(first).records;
        bool nameSpaced = false;
        for (const DumpLine& line : records)
            nameSpaced = nameSpaced || (line.path == "SceneGenericPersistence/Pose/PoseNode/Node" &&
                                        line.values == "Model::ns::Arm");
        EXPECT_TRUE(nameSpaced);

        const std::string path = WriteTemp(first, form.name);
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        ASSERT_EQ(env.scene->PoseCount(), 2);
        FbxPose* bindBack = env.scene->PoseAt(0);
        FbxPose* restBack = env.scene->PoseAt(1);
        EXPECT_STREQ(bindBack->Name(), "Bind");
        EXPECT_TRUE(bindBack->IsBindPose());
        ASSERT_EQ(bindBack->GetCount(), 2);
        EXPECT_STREQ(bindBack->GetNode(0)->Name(), "ns::Arm");
        EXPECT_DOUBLE_EQ(bindBack->GetMatrix(0).Get(3, 2), 3);
        EXPECT_DOUBLE_EQ(bindBack->GetMatrix(1).Get(0, 1), 0.5);
        EXPECT_FALSE(restBack->IsBindPose());
        ASSERT_EQ(restBack->GetCount(), 1);
        EXPECT_TRUE(restBack->IsLocalMatrix(0));

        ExpectSameRecords(first, WriteAgain(env, form.type));
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

TEST(Fbx5Skins, ClustersTravelAsLinkRecords)
{
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        Fbx5WriterEnv writer;
        FbxScene* scene = writer.scene;
        FbxNode* body = AddNode(scene, scene->RootNode(), "Body");
        FbxNode* bone = AddNode(scene, scene->RootNode(), "Bone");
        FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(scene), "");
        mesh->InitControlPoints(3);
        // The points are (0,0), (1,1) and (2,4), which are not on one line, so the triangle is not
        // degenerate.
        for (int i = 0; i < 3; ++i)
            mesh->GetControlPoints()[i] = FbxVec4(i, i * i, 0, 1);
        mesh->BeginPolygon(-1, -1, -1);
        for (int i = 0; i < 3; ++i)
            mesh->AddPolygon(i);
        mesh->EndPolygon();
        body->SetNodeAttribute(mesh);
        FbxSkin* skin = FbxSkin::Create(static_cast<FbxObject*>(scene), "");
        ASSERT_GE(mesh->AddDeformer(skin), 0);
        FbxCluster* cluster = FbxCluster::Create(static_cast<FbxObject*>(scene), "");
        cluster->SetLink(bone);
        // Point 1 is left out so that index and position differ: the second entry must read back
        // as 2, not 1.
        cluster->AddControlPointIndex(0, 0.25);
        cluster->AddControlPointIndex(2, 1.0);
        FbxAffineMatrix44 linkMatrix;
        linkMatrix.SetTranslation(FbxVec4(1, 2, 3, 0));
        cluster->SetTransformLinkMatrix(linkMatrix);
        ASSERT_TRUE(skin->AddCluster(cluster));
        // A cluster without link node has no record.
        FbxCluster* orphan = FbxCluster::Create(static_cast<FbxObject*>(scene), "");
        orphan->AddControlPointIndex(1, 0.5);
        ASSERT_TRUE(skin->AddCluster(orphan));

        const std::string first = writer.Write(form.type);
        // Counts paths that end in "/Link", so records nested below a link are not counted. The
        // size test comes first because size() - 5 would wrap around on a shorter path.
        int links = 0;
        for (const DumpLine& line : ReadFbx5(first).records)
            links += line.path.size() >= 5 && line.path.compare(line.path.size() - 5, 5, "/Link") == 0;
        EXPECT_EQ(links, 1);

        const std::string path = WriteTemp(first, form.name);
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        FbxNode* bodyBack = env.Node("Body");
        ASSERT_NE(bodyBack, nullptr);
        auto* meshBack = static_cast<FbxMesh*>(bodyBack->GetNodeAttribute());
        ASSERT_NE(meshBack, nullptr);
        ASSERT_EQ(meshBack->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
        auto* skinBack = static_cast<FbxSkin*>(meshBack->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
        // The skin went out with two clusters and comes back with one, as the cluster without a
        // link node was never written.
        ASSERT_EQ(skinBack->GetClusterCount(), 1);
        FbxCluster* back = skinBack->GetCluster(0);
        EXPECT_EQ(back->GetLink(), env.Node("Bone"));
        ASSERT_EQ(back->GetControlPointIndexCount(), 2);
        EXPECT_EQ(back->GetControlPointIndices()[1], 2);
        EXPECT_DOUBLE_EQ(back->GetControlPointWeights()[0], 0.25);
        FbxAffineMatrix44 m;
        back->GetTransformLinkMatrix(m);
        EXPECT_DOUBLE_EQ(m.GetTranslation()[2], 3);

        ExpectSameRecords(first, WriteAgain(env, form.type));
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

TEST(Fbx5Skins, LinkNameLosesItsClassPrefix)
{
    // Our own file with the link named as a model record names it.
    Fbx5WriterEnv writer;
    FbxScene* scene = writer.scene;
    FbxNode* body = AddNode(scene, scene->RootNode(), "Body");
    FbxNode* bone = AddNode(scene, scene->RootNode(), "Bone");
    FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(scene), "");
    mesh->InitControlPoints(3);
    mesh->BeginPolygon(-1, -1, -1);
    for (int i = 0; i < 3; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    body->SetNodeAttribute(mesh);
    FbxSkin* skin = FbxSkin::Create(static_cast<FbxObject*>(scene), "");
    ASSERT_GE(mesh->AddDeformer(skin), 0);
    // This cluster has no control points at all. A link node alone is enough for its record to be
    // written, which the text search below depends on.
    FbxCluster* cluster = FbxCluster::Create(static_cast<FbxObject*>(scene), "");
    cluster->SetLink(bone);
    ASSERT_TRUE(skin->AddCluster(cluster));
    // The ASCII form is needed because the name is replaced by a longer one directly in the text.
    std::string text = writer.Write(Fbx5FileWriter::kAscii);
    const std::string plain = "Link: \"Bone\"";
    const size_t at = text.find(plain);
    // Makes sure the writer used the bare name; otherwise the replacement would have nothing to
    // act on and the prefixed form would go untested.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, plain.size(), "Link: \"Model::Bone\"");
    const std::string path = WriteTemp(text, "prefixed");

    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.Import(path)) << env.status.Message();
    auto* geometry = static_cast<FbxGeometry*>(env.Node("Body")->GetNodeAttribute());
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
    auto* skinBack = static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    ASSERT_EQ(skinBack->GetClusterCount(), 1);
    EXPECT_STREQ(skinBack->GetCluster(0)->GetLinkName(), "Bone");
    EXPECT_EQ(skinBack->GetCluster(0)->GetLink(), env.Node("Bone"));
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

TEST(Fbx5Definitions, DeformerPoseConstraintAndPlugObjects)
{
    Fbx5ReaderEnv env;
    // Here objects are declared by type under Definitions, stored under Objects and tied together
    // under Connections, child first and parent second. The body mixes known subtypes with unknown
    // ones, which must be skipped without failing the import. NbPoseNodes says 5 although two
    // entries follow, so the stated count cannot be what the reader relies on.
    const std::string body =
        "Definitions:  {\n"
        "\tObjectType: \"Model\" {\n\t}\n\tObjectType: \"Deformer\" {\n\t}\n\tObjectType: \"Pose\" {\n\t}\n"
        "\tObjectType: \"Constraint\" {\n\t}\n\tObjectType: \"ControlSetPlug\" {\n\t}\n}\n"
        "Objects:  {\n"
        "\tModel: \"Model::Bone\", \"Null\" {\n\t\tVersion: 232\n\t\tType: \"Null\"\n\t}\n"
        "\tDeformer: \"Deformer::Skin1\", \"Skin\" {\n\t\tVersion: 100\n\t\tMultiLayer: 1\n"
        "\t\tLink_DeformAcuracy: 25\n\t}\n"
        "\tDeformer: \"SubDeformer::Cl\", \"Cluster\" {\n\t\tVersion: 100\n\t\tIndexes: 0,2\n\t\tWeights: 0.5,1\n"
        "\t\tTransformLink: 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1\n\t}\n"
        "\tDeformer: \"Deformer::Other\", \"Blend\" {\n\t}\n"
        "\tPose: \"Pose::Bind\", \"BindPose\" {\n\t\tNbPoseNodes: 5\n"
        "\t\tPoseNode:  {\n\t\t\tNode: \"Model::Bone\"\n\t\t\tMatrix: 1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1\n\t\t}\n"
        "\t\tPoseNode:  {\n\t\t\tNode: \"Deformer::Skin1\"\n\t\t}\n\t}\n"
        "\tPose: \"Pose::Odd\", \"OtherPose\" {\n\t}\n"
        "\tConstraint: \"Constraint::Follow\", \"Position From Positions\" {\n\t}\n"
        "\tConstraint: \"Constraint::Rig\", \"Character\" {\n\t}\n"
        "\tConstraint: \"Constraint::Odd\", \"Unknown\" {\n\t}\n"
        "\tControlSetPlug: \"ControlSetPlug::Plug\", \"ControlSetPlug\" {\n\t\tVersion: 100\n\t}\n"
        "}\n"
        "Connections:  {\n\tConnect: \"OO\", \"Model::Bone\", \"Model::Scene\"\n"
        "\tConnect: \"OO\", \"SubDeformer::Cl\", \"Deformer::Skin1\"\n}\n";
    ASSERT_TRUE(env.ImportText("5800", body)) << env.status.Message();
    FbxNode* bone = env.Node("Bone");
    ASSERT_NE(bone, nullptr);

    // Only the "Skin" deformer counts: neither the "Cluster" one nor the one of subtype "Blend"
    // may turn up as a skin.
    ASSERT_EQ(env.scene->MemberCount(FbxSkin::ClassId), 1);
    auto* skin = static_cast<FbxSkin*>(env.scene->MemberAt(FbxSkin::ClassId, 0));
    EXPECT_TRUE(skin->GetMultiLayer());
    EXPECT_DOUBLE_EQ(skin->GetDeformAccuracy(), 25);
    // The cluster is a separate object in the file; it reaches the skin only through the second
    // Connect line.
    ASSERT_EQ(skin->GetClusterCount(), 1);
    const FbxCluster* cluster = skin->GetCluster(0);
    ASSERT_EQ(cluster->GetControlPointIndexCount(), 2);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 2);
    EXPECT_DOUBLE_EQ(cluster->GetControlPointWeights()[0], 0.5);
    // No "Transform": the stored transform is the link matrix itself (L x identity).
    FbxAffineMatrix44 transform;
    cluster->GetTransformMatrix(transform);
    // The last row of TransformLink is 1,2,3,1, so the y translation is 2.
    EXPECT_DOUBLE_EQ(transform.GetTranslation()[1], 2);

    // The bind pose keeps only its node entry; the unknown pose type makes nothing.
    ASSERT_EQ(env.scene->PoseCount(), 1);
    FbxPose* pose = env.scene->PoseAt(0);
    EXPECT_STREQ(pose->Name(), "Bind");
    ASSERT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->GetNode(0), bone);
    EXPECT_DOUBLE_EQ(pose->GetMatrix(0).Get(3, 2), 6);

    // The subtype string decides the class: "Position From Positions" gives a position constraint,
    // and "Character" gives a character, counted below and named "Rig".
    EXPECT_EQ(env.scene->MemberCount(FbxConstraintPosition::ClassId), 1);
    ASSERT_EQ(env.scene->CharacterCount(), 1);
    EXPECT_STREQ(env.scene->CharacterAt(0)->Name(), "Rig");
    ASSERT_EQ(env.scene->ControlSetPlugCount(), 1);
    EXPECT_STREQ(env.scene->ControlSetPlugAt(0)->Name(), "Plug");
}

TEST(Fbx5Definitions, ConstraintOptionOffDropsConstraints)
{
    Fbx5ReaderEnv env;
    // Must be set before the import. The import still has to succeed; the constraint is dropped,
    // not treated as an error.
    env.settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Constraint", false);
    const std::string body =
        "Definitions:  {\n\tObjectType: \"Constraint\" {\n\t}\n}\n"
        "Objects:  {\n\tConstraint: \"Constraint::Follow\", \"Aim\" {\n\t}\n}\n";
    ASSERT_TRUE(env.ImportText("5800", body)) << env.status.Message();
    EXPECT_EQ(env.scene->MemberCount(FbxConstraintAim::ClassId), 0);
}
