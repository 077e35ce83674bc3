/*
 * Exercises the FBX 7 writer through the exporter: small scenes are built in a fresh WriterEnv,
 * exported to bytes, and then compared with golden files or parsed by DumpFile into path and value
 * lines. The Build functions supply the shared scenes, and the golden table also uses their
 * addresses to choose what a file should contain. Several tests import the bytes again to show
 * that reading and rewriting keeps the records. SceneState takes a text snapshot before and after
 * an export, which is how the tests see that writing leaves no trace in the scene, even when the
 * output stream refuses bytes halfway.
 */
#include "fileio/fbx/v7/writer.h"

#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"
#include "object/property_table.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/node/skeleton.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

// An empty scene still needs a function of its own, because the layout test compares build
// pointers to tell the cases apart.
void BuildEmpty(FbxScene*) {}

// Makes A and C children of the root and B a child of A. The layout and savable tests spell out
// the ids and connections that follow from this shape and creation order, so a change here changes
// those lists and the golden files.
void BuildHierarchy(FbxScene* scene)
{
    FbxNode* a = FbxNode::Create(scene, "A");
    FbxNode* b = FbxNode::Create(scene, "B");
    FbxNode* c = FbxNode::Create(scene, "C");
    scene->RootNode()->AddChild(a);
    a->AddChild(b);
    scene->RootNode()->AddChild(c);
    // 0.1 + 0.2 is 0.30000000000000004 in a double, and 1e-300 below is far outside everyday
    // ranges; a writer that rounds its decimals would lose both.
    a->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1.5, -2.0, 0.1 + 0.2}});
    b->FindProperty("Lcl Rotation").SetVector3(FbxDouble3{{0.0, 90.0, 1e-300}});
}

// A mesh with normals and UVs, a camera and a light: the product's everyday content.
void BuildRichScene(FbxScene* scene)
{
    BuildHierarchy(scene);
    // The blank, the quotes and the letter outside ASCII test how names are encoded, above all in
    // the ascii form, where a quote also ends a string.
    FbxNode* node = FbxNode::Create(scene, "Cube \"quoted\" é");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "CubeMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i * 0.1, i * 1.5, -2.0 + i, 1.0), i);
    mesh->BeginPolygon();
    for (int i = 0; i < 4; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    LayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByControlPoint);
    for (int i = 0; i < 4; ++i) {
        FbxDouble4 n{{0.0, 0.0, 1.0, 0.0}};
        normals->GetDirectArray()->Add(&n, FbxValueType::Vector4);
    }
    LayerElementUV* uv = mesh->CreateElementUV("map1");
    uv->SetMappingMode(LayerElement::ByPolygonVertex);
    // Two UV values serve four corners: the indices added below are 0, 1, 0, 1, so the file has to
    // carry both the value array and the index array.
    uv->SetReferenceMode(LayerElement::IndexToDirect);
    for (int i = 0; i < 2; ++i) {
        // 1.0 / 3.0 has no finite decimal form, so it reads back equal only if enough digits are
        // written.
        FbxDouble2 t{{0.25 * i, 1.0 / 3.0}};
        uv->GetDirectArray()->Add(&t, FbxValueType::Vector2);
    }
    for (int i = 0; i < 4; ++i) {
        int32_t index = i % 2;
        uv->GetIndexArray()->Add(&index, FbxValueType::Integer);
    }
    FbxNode* camera = FbxNode::Create(scene, "Cam");
    scene->RootNode()->AddChild(camera);
    camera->SetNodeAttribute(FbxCamera::Create(scene, "CamAttr"));
    FbxNode* light = FbxNode::Create(scene, "Lamp");
    scene->RootNode()->AddChild(light);
    light->SetNodeAttribute(FbxLight::Create(scene, "LampAttr"));
}

// Everything of a scene that a write could change: objects, flags, properties (values, flags,
// own or inherited) and connections, in member order.
std::string SceneState(FbxScene* scene)
{
    std::ostringstream out;
    // Appends one object with its sources and properties to the text. Two snapshots are compared
    // as plain strings, so the order of objects, properties and connections counts as well as
    // their content.
    auto object = [&](FbxObject* o) {
        out << o->RuntimeClassId().GetName() << " " << o->Name() << " flags=" << o->GetAllFlags() << "\n";
        for (int32_t i = 0; i < o->SourceObjectCount(); ++i)
            out << "  <- " << o->SourceObjectAt(i)->Name() << "\n";
        for (FbxPropertyRef p = o->FirstProperty(); p.IsValid(); p = o->NextProperty(p)) {
            // The flags and the default state are printed beside the value, so a write that gives
            // an object a property value of its own shows up even when the value reads the same.
            out << "  " << p.GetHierarchicalName().CStr() << " f=" << p.GetFlags() << " d=" << p.IsDefaultValue()
                << " v=" << p.GetString().CStr() << " lim=" << p.HasMinLimit() << p.HasMaxLimit();
            // Uses the unfiltered calls for the objects joined to a property; the loop after it
            // adds the joined properties, so animation and property links are part of the
            // snapshot.
            for (int32_t i = 0; i < p.SourceObjectCountUnfiltered(); ++i)
                out << " <-" << p.SourceObjectAtUnfiltered(i)->Name();
            for (int32_t i = 0; i < p.SourcePropertyCount(); ++i)
                out << " <-" << p.SourcePropertyAt(i).GetHierarchicalName().CStr();
            out << "\n";
        }
    };
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        object(scene->SourceObjectAt(i));
    // The scene itself comes last, with its own properties and sources.
    object(scene);
    return out.str();
}

Dump WithoutIdentity(Dump dump)
{
    // Binary files carry the creation time and creator twice and a file id: records of the
    // binary framing, not of the scene.
    std::erase_if(dump, [](const DumpLine& l) {
        // Compares whole paths, so only records at the top level are dropped; one with the same
        // name inside another record has a longer path and stays.
        return l.path == "CreationTime" || l.path == "Creator" || l.path == "FileId";
    });
    return dump;
}

std::string GoldenPath(const std::string& name)
{
    return std::string(FBX_TEST_FIXTURES) + "/fbx7/" + name;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // so a missing golden file shows up as a mismatch in the comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One golden file and how to make it. The build pointer also serves as a tag: the layout test
// compares it with BuildEmpty and BuildHierarchy to choose its expectations.
struct GoldenCase {
    const char* file;
    void (*build)(FbxScene*);
    const char* description;
    const char* version;
    // The number expected in the file itself, as opposed to the version name handed to the
    // exporter: FBX201900 gives 7500 and FBX201400 gives 7400.
    int32_t fileVersion;
};

const GoldenCase kGoldenCases[] = {
    {"empty_ascii_7500.fbx", BuildEmpty, kAscii, "FBX201900", 7500},
    {"empty_binary_7500.fbx", BuildEmpty, kBinary, "FBX201900", 7500},
    {"empty_binary_7400.fbx", BuildEmpty, kBinary, "FBX201400", 7400},
    {"hierarchy_ascii_7500.fbx", BuildHierarchy, kAscii, "FBX201900", 7500},
    {"hierarchy_binary_7500.fbx", BuildHierarchy, kBinary, "FBX201900", 7500},
    {"hierarchy_binary_7400.fbx", BuildHierarchy, kBinary, "FBX201400", 7400},
    {"rich_ascii_7500.fbx", BuildRichScene, kAscii, "FBX201900", 7500},
    {"rich_binary_7500.fbx", BuildRichScene, kBinary, "FBX201900", 7500},
};

// FBX7_WRITE_GOLDEN=1 rewrites the golden files from the current writer (review the diff).
TEST(Fbx7WriterDriverTest, GoldenFilesThroughTheExporter)
{
    // Only the presence of the variable counts, so any value, even 0, turns rewriting on.
    const bool update = std::getenv("FBX7_WRITE_GOLDEN") != nullptr;
    for (const GoldenCase& c : kGoldenCases) {
        WriterEnv env;
        c.build(env.scene);
        const std::string bytes = env.ExportText(c.description, c.version);
        // The temporary stream closes at the end of the statement, so in update mode the
        // comparison below reads the bytes just written and notices only a failed write.
        if (update)
            std::ofstream(GoldenPath(c.file), std::ios::binary) << bytes;
        EXPECT_EQ(bytes, ReadFile(GoldenPath(c.file))) << c.file;
    }
}

// Written again after a read, each file comes out the same: the writer's order of objects, ids
// and connections does not depend on the order the scene was built or read in.
TEST(Fbx7WriterDriverTest, GoldenFilesReadAndWrittenAgainAreTheSame)
{
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.file);
        WriterEnv env;
        FbxImporter* importer = FbxImporter::Create(env.manager, "");
        // The short circuit keeps Import from running on an importer that did not initialize. The
        // message is read before Dispose, since the status belongs to the importer.
        const bool read = importer->Initialize(GoldenPath(c.file).c_str(), -1, env.settings) && importer->Import(env.scene);
        EXPECT_TRUE(read) << importer->GetStatus().Message();
        importer->Dispose();
        // A failed read is reported above and skipped here, so the remaining golden files are
        // still tried.
        if (read) {
            EXPECT_EQ(env.ExportText(c.description, c.version), ReadFile(GoldenPath(c.file)));
        }
    }
}

TEST(Fbx7WriterDriverTest, GoldenFilesReopenWithTheLayoutOfTheFormat)
{
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.file);
        int32_t version = 0;
        // Parses the stored file, not a new export, so this test checks that the golden files
        // themselves are well formed, including after they have been rewritten.
        const Dump dump = DumpFile(ReadFile(GoldenPath(c.file)), &version);
        EXPECT_EQ(version, c.fileVersion);
        EXPECT_EQ(FirstAt(dump, "GlobalSettings/Version"), "1000");
        EXPECT_EQ(FirstAt(dump, "Documents/Document/RootNode"), "0");
        EXPECT_EQ(FirstAt(dump, "Definitions/Version"), "100");
        EXPECT_EQ(FirstAt(dump, "References"), "");
        EXPECT_EQ(FirstAt(dump, "Takes/Current"), "");
        const std::vector<std::string> models = ValuesAt(dump, "Objects/Model");
        const std::vector<std::string> links = ValuesAt(dump, "Connections/C");
        // The rich scene matches neither branch and gets only the general checks above.
        if (c.build == BuildEmpty) {
            EXPECT_TRUE(models.empty());
            EXPECT_TRUE(links.empty());
            EXPECT_EQ(FirstAt(dump, "Definitions/Count"), "1"); // the global settings
        } else if (c.build == BuildHierarchy) {
            // Ids count from 1 in the order of writing (the document is 1); the root is 0.
            EXPECT_EQ(models, (std::vector<std::string>{"2 Model::A Null", "3 Model::B Null", "4 Model::C Null"}));
            // Each entry is the child's id and then the parent's: A (2) and C (4) hang on the root
            // (0), B (3) on A (2). The connections of the root's children come first, so 4 stands
            // before 3.
            EXPECT_EQ(links, (std::vector<std::string>{"OO 2 0", "OO 4 0", "OO 3 2"}));
            // Three models and the global settings; the document has an id but is not counted.
            EXPECT_EQ(FirstAt(dump, "Definitions/Count"), "4");
            EXPECT_EQ(ValuesAt(dump, "Definitions/ObjectType"), (std::vector<std::string>{"GlobalSettings", "Model"}));
            EXPECT_EQ(ValuesAt(dump, "Definitions/ObjectType/PropertyTemplate"), std::vector<std::string>{"FbxNode"});
            // Only the two properties that were set appear; C has none and adds no line. The two
            // blanks in a row enclose an empty field between the type and the flag A.
            EXPECT_EQ(ValuesAt(dump, "Objects/Model/Properties70/P"),
                      (std::vector<std::string>{"Lcl Translation Lcl Translation  A 1.5 -2 0.30000000000000004",
                                                "Lcl Rotation Lcl Rotation  A 0 90 1e-300"}));
        }
    }
}

TEST(Fbx7WriterDriverTest, AsciiGoldenIsReadableByEye)
{
    const std::string text = ReadFile(GoldenPath("hierarchy_ascii_7500.fbx"));
    // The connection entry ties a comment to its record: B is object 3 and A is object 2, so the
    // line naming B and A must be followed directly by "OO",3,2.
    for (const char* expected : {"; FBX 7.5.0 project file", "; Documents Description\n;" "-----",
                                 "; Object definitions", "; Object properties", "; Object connections",
                                 ";Model::B, Model::A\n\tC: \"OO\",3,2", "ObjectType: \"Model\" {\n\t\tCount: 3",
                                 "RootNode: 0", "Takes:  {"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // The section comments belong to the ascii form alone; the binary file must not contain them.
    EXPECT_EQ(ReadFile(GoldenPath("hierarchy_binary_7500.fbx")).find("; Object"), std::string::npos);
}

TEST(Fbx7WriterDriverTest, BinaryAndAsciiCarryTheSameRecords)
{
    // One version on each side of 7500, from which binary record headers use 64-bit offsets in
    // place of 32-bit ones.
    for (const char* version : {"FBX201900", "FBX201400"}) {
        WriterEnv env;
        BuildRichScene(env.scene);
        const Dump ascii = DumpFile(env.ExportText(kAscii, version));
        // Only the binary dump is filtered; the ascii one is expected not to have these records at
        // the top level, or the sizes below would differ.
        const Dump binary = WithoutIdentity(DumpFile(env.ExportText(kBinary, version)));
        // Has to stop the test on a mismatch, because the loop uses one index for both dumps.
        ASSERT_EQ(ascii.size(), binary.size()) << version;
        for (size_t i = 0; i < ascii.size(); ++i) {
            EXPECT_EQ(ascii[i].path, binary[i].path) << version;
            EXPECT_EQ(ascii[i].values, binary[i].values) << version << " " << ascii[i].path;
        }
    }
}

TEST(Fbx7WriterDriverTest, WritingTwiceGivesTheSameBytes)
{
    for (const char* description : {kAscii, kBinary}) {
        WriterEnv env;
        BuildRichScene(env.scene);
        FbxAnimStack::Create(static_cast<FbxObject*>(env.scene), "Take 001");
        // Both exports use the same scene, so anything the first one left behind, such as a layer
        // added to the empty stack, would show in the second.
        const std::string first = env.ExportText(description);
        EXPECT_EQ(first, env.ExportText(description)) << description;
    }
}

TEST(Fbx7WriterDriverTest, VersionNamesChooseTheFileVersion)
{
    // Up to FBX201400 each name has a file version of its own; the three later names listed share
    // 7500.
    const struct {
        const char* name;
        int32_t version;
    } cases[] = {
        {"FBX201100", 7100}, {"FBX201200", 7200}, {"FBX201300", 7300}, {"FBX201400", 7400},
        {"FBX201600", 7500}, {"FBX201800", 7500}, {"FBX201900", 7500},
    };
    for (const auto& c : cases) {
        for (const char* description : {kAscii, kBinary}) {
            WriterEnv env;
            BuildHierarchy(env.scene);
            int32_t version = 0;
            const Dump dump = DumpFile(env.ExportText(description, c.name), &version);
            EXPECT_EQ(version, c.version) << c.name << " " << description;
            // Looks past the version number: the three nodes must be in the file for every version
            // and encoding.
            EXPECT_EQ(ValuesAt(dump, "Objects/Model").size(), 3u) << c.name << " " << description;
        }
    }
}

// A node the caller marks not savable is left out of the file: no "Model" record, no count in
// "Definitions", no connection; read back and written again, the file holds the same records.
TEST(Fbx7WriterDriverTest, NodesMarkedNotSavableAreNeitherCountedNorWritten)
{
    // mkdtemp replaces the X's in place, so this must be a writable array, and afterwards it holds
    // the name of the new directory.
    char pattern[] = "/tmp/fbx7unsavedXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/unsaved.fbx";
    // The records that name the models: their own, their counts and their connections.
    auto modelRecords = [](const Dump& dump) {
        std::vector<std::string> out;
        // Collects path by path, not in file order, which is why the expected list has both
        // ObjectType lines before both of their counts.
        for (const char* at : {"Definitions/Count", "Definitions/ObjectType", "Definitions/ObjectType/Count",
                               "Objects/Model", "Connections/C"})
            for (const std::string& v : ValuesAt(dump, at))
                out.push_back(std::string(at) + " " + v);
        return out;
    };
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        BuildHierarchy(env.scene);
        FbxNode* hidden = FbxNode::Create(env.scene, "Hidden");
        env.scene->RootNode()->AddChild(hidden);
        // The node stays a child of the root in memory; clearing the flag alone must keep out its
        // record, its count and its connection.
        hidden->SetFlags(FbxObjectFlagSavable, false);
        const std::string first = env.ExportText(description);
        EXPECT_EQ(first.find("Hidden"), std::string::npos);
        const Dump dump = DumpFile(first);
        // The three savable nodes, the global settings and the document: ids 1 to 4 as written.
        const std::vector<std::string> expected = {
            "Definitions/Count 4",
            "Definitions/ObjectType GlobalSettings",
            "Definitions/ObjectType Model",
            "Definitions/ObjectType/Count 1",
            "Definitions/ObjectType/Count 3",
            "Objects/Model 2 Model::A Null",
            "Objects/Model 3 Model::B Null",
            "Objects/Model 4 Model::C Null",
            "Connections/C OO 2 0",
            "Connections/C OO 4 0",
            "Connections/C OO 3 2",
        };
        EXPECT_EQ(modelRecords(dump), expected);

        {
            // The inner block closes the stream, and so flushes it, before the importer opens the
            // file; trunc matters for the second encoding, which reuses the path.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << first;
        }
        WriterEnv again;
        FbxImporter* importer = FbxImporter::Create(again.manager, "");
        ASSERT_TRUE(importer->Initialize(path.c_str(), -1, again.settings)) << importer->GetStatus().Message();
        EXPECT_TRUE(importer->Import(again.scene)) << importer->GetStatus().Message();
        importer->Dispose();
        FbxNode* root = again.scene->RootNode();
        // Stops here on a wrong count because the next lines index children 0 and 1. B is not
        // among them, as it hangs below A.
        ASSERT_EQ(root->GetChildCount(), 2);
        EXPECT_STREQ(root->GetChild(0)->Name(), "A");
        EXPECT_STREQ(root->GetChild(1)->Name(), "C");
        EXPECT_EQ(modelRecords(DumpFile(again.ExportText(description))), expected);
    }
    std::error_code ec;
    // This overload reports a failure through ec in place of throwing, so trouble with the cleanup
    // does not fail the test.
    std::filesystem::remove_all(pattern, ec);
}

// With "Model" off no node attribute is written: "Definitions" counts exactly the records of
// "Objects", and every connection joins written objects (a skin's geometry is not one).
TEST(Fbx7WriterDriverTest, ModelOffCountsAndConnectsOnlyWhatTheFileHolds)
{
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxMesh* mesh = FbxMesh::Create(env.scene, "body");
        ASSERT_TRUE(mesh->InitControlPoints(3));
        mesh->BeginPolygon();
        for (int32_t i = 0; i < 3; ++i)
            mesh->AddPolygon(i);
        mesh->EndPolygon();
        FbxNode* body = FbxNode::Create(env.scene, "Body");
        body->SetNodeAttribute(mesh);
        env.scene->RootNode()->AddChild(body);
        FbxNode* bone = FbxNode::Create(env.scene, "Bone");
        bone->SetNodeAttribute(FbxSkeleton::Create(env.scene, "bone"));
        env.scene->RootNode()->AddChild(bone);
        // The skin hangs on the mesh and the cluster points to the bone's node. With "Model" off
        // the mesh is not written, while skin and cluster still are, so a careless writer would
        // connect the skin to an id that is nowhere in the file.
        FbxSkin* skin = FbxSkin::Create(env.scene, "skin");
        ASSERT_GE(mesh->AddDeformer(skin), 0);
        FbxCluster* cluster = FbxCluster::Create(env.scene, "cluster");
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(0, 1.0);
        ASSERT_TRUE(skin->AddCluster(cluster));
        env.settings->SetBool("Export|AdvOptGrp|Fbx|Model", false);
        const Dump dump = DumpFile(env.ExportText(description));

        std::map<std::string, int> records; // type -> records in "Objects"
        // The root has id 0 but no record under "Objects", so it is put in by hand as a valid end
        // of a connection.
        std::set<std::string> ids{"0"};
        for (const DumpLine& line : dump) {
            // "Objects/" has 8 characters: the first test keeps paths that begin with it, the
            // second drops those with another slash after it. "Objects/Deformer" passes and is
            // counted as "Deformer"; a field inside that record does not.
            if (line.path.rfind("Objects/", 0) != 0 || line.path.find('/', 8) != std::string::npos)
                continue;
            ++records[line.path.substr(8)];
            // The values of an object record start with its id, so "2 Model::A Null" gives "2".
            ids.insert(line.values.substr(0, line.values.find(' ')));
        }
        // The global settings have a section of their own and are counted too.
        records["GlobalSettings"] += int(ValuesAt(dump, "GlobalSettings").size());
        // Uses count, not the index operator, which would insert a zero entry for the missing type
        // and make the comparison of the two maps below fail.
        EXPECT_EQ(records.count("Geometry"), 0u);
        EXPECT_EQ(records.count("NodeAttribute"), 0u);
        // The skin and the cluster.
        EXPECT_EQ(records["Deformer"], 2);
        std::map<std::string, int> counted;
        // A count line does not name its type, so the last ObjectType seen is remembered; this
        // relies on the dump keeping the order of the file.
        std::string type;
        for (const DumpLine& line : dump) {
            if (line.path == "Definitions/ObjectType")
                type = line.values;
            else if (line.path == "Definitions/ObjectType/Count")
                counted[type] = std::stoi(line.values);
        }
        // Comparing whole maps catches a type missing on either side as well as a wrong number.
        EXPECT_EQ(counted, records);
        int total = 0;
        for (const auto& entry : records)
            total += entry.second;
        EXPECT_EQ(FirstAt(dump, "Definitions/Count"), std::to_string(total));
        for (const std::string& c : ValuesAt(dump, "Connections/C")) {
            // "OO"/"OP": source and destination ids first; "PO"/"PP": a property after each id.
            std::istringstream fields(c);
            std::string kind, source, destination;
            fields >> kind >> source >> destination;
            if (kind == "PO" || kind == "PP")
                fields >> destination;
            EXPECT_EQ(ids.count(source), 1u) << c;
            EXPECT_EQ(ids.count(destination), 1u) << c;
        }
    }
}

TEST(Fbx7WriterDriverTest, EncryptedFilesWithAPasswordReadBackOnlyWithIt)
{
    char pattern[] = "/tmp/fbx7encXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/protected.fbx";
    std::string bytes[2];
    std::vector<std::string> names;
    // The same scene is exported twice with the same password, so any difference between the two
    // results comes from the encryption and not from the content.
    for (std::string& run : bytes) {
        WriterEnv env;
        BuildRichScene(env.scene);
        names.clear();
        for (int32_t i = 0; i < env.scene->RootNode()->GetChildCount(); ++i)
            names.push_back(env.scene->RootNode()->GetChild(i)->Name());
        env.settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
        env.settings->SetString("Export|AdvOptGrp|Fbx|Password", FbxText("secret"));
        run = env.ExportText("FBX encrypted (*.fbx)");
    }
    ASSERT_FALSE(bytes[0].empty());
    EXPECT_EQ(bytes[0].find("CubeMesh"), std::string::npos) << "the document is enciphered";
    EXPECT_EQ(bytes[0].find("secret"), std::string::npos);
    EXPECT_EQ(bytes[0].size(), bytes[1].size());
    EXPECT_NE(bytes[0], bytes[1]) << "each file has a key of its own";
    {
        // Closed at the end of this block, before the importers below open the file.
        std::ofstream out(path, std::ios::binary);
        out << bytes[0];
    }
    struct Case {
        const char* given;
        bool imported;
    };
    // Apart from the right password: one with a different case, one a letter short, an empty one,
    // and null, which leaves the password settings untouched.
    const Case cases[] = {{"secret", true}, {"Secret", false}, {"secre", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(none)");
        WriterEnv env;
        if (c.given) {
            env.settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", true);
            env.settings->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText(c.given));
        }
        FbxImporter* importer = FbxImporter::Create(env.manager, "");
        // Must succeed for a wrong password as well; the refusal is expected from Import, with
        // InvalidPassword as its code.
        ASSERT_TRUE(importer->Initialize(path.c_str(), -1, env.settings)) << importer->GetStatus().Message();
        EXPECT_EQ(importer->Import(env.scene), c.imported);
        EXPECT_EQ(importer->GetStatus().Code(), c.imported ? 0 : int32_t(FbxReturnStatus::InvalidPassword))
            << importer->GetStatus().Message();
        importer->Dispose();
        FbxNode* root = env.scene->RootNode();
        if (c.imported) {
            // Guards the loop, which uses the child's position as an index into names.
            ASSERT_EQ(root->GetChildCount(), int32_t(names.size()));
            for (int32_t i = 0; i < root->GetChildCount(); ++i) {
                EXPECT_EQ(root->GetChild(i)->Name(), names[size_t(i)]);
                // Only the cube has a mesh; its four control points show that geometry came
                // through too, not just node names.
                if (FbxMesh* mesh = root->GetChild(i)->GetMesh()) {
                    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
                }
            }
        } else {
            // A refused import must leave no nodes behind in the scene.
            EXPECT_EQ(root->GetChildCount(), 0);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(Fbx7WriterDriverTest, WritingLeavesTheSceneAsItWasAlsoWhenItFails)
{
    // Limits in bytes after which the output refuses writes: inside the header, the
    // definitions, the objects and the connections; -1 never fails.
    for (int64_t limit : {int64_t(-1), int64_t(10), int64_t(700), int64_t(3000), int64_t(9000), int64_t(14000)}) {
        for (const char* description : {kAscii, kBinary, "FBX encrypted (*.fbx)"}) {
            SCOPED_TRACE(std::to_string(limit) + " " + description);
            WriterEnv env;
            BuildRichScene(env.scene);
            // A stack without layers gets a temporary first layer while it is written.
            FbxAnimStack* stack = FbxAnimStack::Create(static_cast<FbxObject*>(env.scene), "Take 001");
            // Taken after the last change made by the test and before the export, so any
            // difference found later comes from the write.
            const std::string before = SceneState(env.scene);
            MemoryByteStream out;
            out.writeLimit = limit;
            const bool ok = env.Export(out, description);
            // Expects each limit from 0 up to cut the write short, so the file has to be longer
            // than the largest limit, 14000 bytes, in all three forms. If the scene gets smaller,
            // the limits have to follow.
            EXPECT_EQ(ok, limit < 0) << env.status.Message();
            if (!ok) {
                EXPECT_STRNE(env.status.Message(), "");
            }
            EXPECT_EQ(SceneState(env.scene), before);
            // The temporary layer must be gone from the stack on both paths, including a write
            // that broke off while it was attached.
            EXPECT_EQ(stack->SourceObjectCount(), 0);
            if (ok) {
                // Runs for the encrypted form as well, here written without a password.
                const Dump dump = DumpFile(out.data);
                // The file has one layer although the stack in memory has none: it is the
                // temporary one.
                EXPECT_EQ(ValuesAt(dump, "Objects/AnimationLayer").size(), 1u);
                EXPECT_EQ(ValuesAt(dump, "Takes/Take"), std::vector<std::string>{"Take 001"});
                // The blank in the stack's name becomes an underscore in the file name, while the
                // take keeps the name as given.
                EXPECT_EQ(FirstAt(dump, "Takes/Take/FileName"), "Take_001.tak");
            }
        }
    }
}

// A long stack name with blanks and tabs throughout: its take's file name is the name with
// each of them as "_", then ".tak", in both encodings, and the name itself is kept.
TEST(Fbx7WriterDriverTest, LongStackNameGivesItsTakeFileName)
{
    std::string name, expected;
    for (int i = 0; i < 20000; ++i) {
        // Multiples of 7 give a blank, other multiples of 11 a tab, the rest a letter: 0 is a
        // blank, 1 is 'b', 11 is a tab, and 77 is a blank since 7 is tested first. The last index,
        // 19999, is a multiple of 7, so the name starts and ends with a blank and trimming would
        // show.
        const char c = i % 7 == 0 ? ' ' : i % 11 == 0 ? '\t' : char('a' + i % 26);
        name += c;
        expected += c == ' ' || c == '\t' ? '_' : c;
    }
    expected += ".tak";
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxAnimStack::Create(static_cast<FbxObject*>(env.scene), name.c_str());
        const Dump dump = DumpFile(env.ExportText(description));
        EXPECT_EQ(ValuesAt(dump, "Takes/Take"), std::vector<std::string>{name});
        EXPECT_EQ(FirstAt(dump, "Takes/Take/FileName"), expected);
    }
}

// Files up to 2012 know the light cone angles as "HotSpot" and "Cone angle", with their
// animation; the scene is as it was after the write.
TEST(Fbx7WriterDriverTest, OldVersionsCarryLightAnglesUnderTheirOlderNames)
{
    struct Case {
        const char* version;
        bool older;
    };
    const Case cases[] = {{"FBX201100", true}, {"FBX201200", true}, {"FBX201300", false}, {"FBX201900", false}};
    for (const Case& c : cases) {
        for (const char* description : {kAscii, kBinary}) {
            SCOPED_TRACE(std::string(c.version) + " " + description);
            WriterEnv env;
            FbxLight* light = FbxLight::Create(static_cast<FbxObject*>(env.scene), "spot");
            FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(env.scene), "spotNode");
            node->SetNodeAttribute(light);
            env.scene->RootNode()->AddChild(node);
            // Both angles have short exact decimals, so the text in the dump can be compared
            // directly.
            light->FindProperty("InnerAngle").SetDouble(20.5);
            light->FindProperty("OuterAngle").SetDouble(40.25);
            auto* stack = FbxAnimStack::Create(static_cast<FbxObject*>(env.scene), "Take 001");
            auto* layer = FbxAnimLayer::Create(static_cast<FbxObject*>(env.scene), "Base Layer");
            ASSERT_TRUE(layer->ConnectToDestination(stack));
            // Passing true asks for the curve node to be made if there is none; with the curve
            // added below, "InnerAngle" is animated and the writer has links to carry over to the
            // older name.
            FbxAnimCurveNode* inner = light->FindProperty("InnerAngle").GetCurveNode(layer, true);
            ASSERT_NE(inner, nullptr);
            ASSERT_NE(inner->CreateCurve(inner->Name(), 0), nullptr);
            const std::string before = SceneState(env.scene);

            const Dump dump = DumpFile(env.ExportText(description, c.version));
            std::vector<std::string> angles;
            for (const std::string& p : ValuesAt(dump, "Objects/NodeAttribute/Properties70/P")) {
                // The blank after each name makes the prefix test match the whole name only. The
                // text after the last blank of the record is the value, so the entry becomes for
                // example "HotSpot 20.5".
                for (const char* name : {"HotSpot ", "Cone angle ", "InnerAngle ", "OuterAngle "})
                    if (p.rfind(name, 0) == 0)
                        angles.push_back(std::string(name) + p.substr(p.rfind(' ') + 1));
            }
            // The curve node made for "HotSpot" joins it, and the shared curve joins that node.
            std::vector<std::string> hotSpotLinks;
            for (const std::string& link : ValuesAt(dump, "Connections/C"))
                if (link.find("HotSpot") != std::string::npos)
                    hotSpotLinks.push_back(link.substr(link.rfind(' ') + 1));
            if (c.older) {
                EXPECT_EQ(angles, (std::vector<std::string>{"HotSpot 20.5", "Cone angle 40.25"}));
                EXPECT_EQ(hotSpotLinks, (std::vector<std::string>{"HotSpot", "d|HotSpot"}));
            } else {
                EXPECT_EQ(angles, (std::vector<std::string>{"InnerAngle 20.5", "OuterAngle 40.25"}));
                // From FBX201300 on, no connection may mention the older name.
                EXPECT_TRUE(hotSpotLinks.empty());
            }
            EXPECT_EQ(SceneState(env.scene), before);
            // The older property may exist only during the write; the snapshot covers this too,
            // but here a failure names the cause.
            EXPECT_FALSE(light->FindProperty("HotSpot").IsValid());
            // The curve is shared with the node made for "HotSpot", so it must still be joined to
            // its own node once that one is gone.
            EXPECT_EQ(inner->GetCurveCount(0), 1);
        }
    }
}

} // namespace
