// Names and texts holding any byte travel through our own files unchanged, in ASCII and binary,
// and never change the records around them: line ends and quotes in a name cannot become records
// of their own, neither in values nor in the comment lines of ASCII files. NUL is left out: names
// are C strings.
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/take_record.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"

#include <fstream>
#include <iterator>
#include <string>

using namespace fbx7test;

namespace {

// Bytes 1..255 in order, and the injection the ASCII writer once let through its comments.
std::string AllBytes()
{
    std::string s;
    for (int c = 1; c < 256; ++c)
        s += static_cast<char>(c);
    return s;
}

// Ids 4 and 0 are the child node and the root in the files of this test.
const std::string kInjection = "Quad\n\tC: \"OO\",4,0\n;";

template <class T>
T* FindByName(FbxScene* scene, const std::string& name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && name == o->Name())
            return static_cast<T*>(o);
    }
    return nullptr;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NamesRoundTripTest : public ClockedReaderTest {
protected:
    // Parent > child node (named name) with a mesh, a stack and a string property holding name.
    void BuildScene(const std::string& name)
    {
        FbxNode* parent = FbxNode::Create(scene_, "Parent");
        scene_->RootNode()->AddChild(parent);
        FbxNode* child = FbxNode::Create(scene_, name.c_str());
        parent->AddChild(child);
        FbxMesh* mesh = FbxMesh::Create(scene_, name.c_str());
        mesh->InitControlPoints(1);
        child->SetNodeAttribute(mesh);
        FbxPropertyRef note = FbxPropertyRef::CreateOnObject(child, FbxBuiltinDataType(FbxDataTypeIndex::KString), "Note");
        note.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
        note.SetString(name.c_str());
        FbxAnimStack* stack = FbxAnimStack::Create(scene_, name.c_str());
        stack->Description.Set(FbxText(name.c_str()));
        scene_->SetCurrentAnimStack(stack);
    }

    bool Save(const std::string& path, const char* description)
    {
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        bool ok = exporter->Initialize(path.c_str(), id, settings_) && exporter->Export(scene_);
        status_ = exporter->GetStatus();
        exporter->Dispose();
        return ok;
    }

    // Loads into a fresh scene and gives the names of the takes the importer saw.
    std::vector<std::string> LoadFresh(const std::string& path)
    {
        NewManager();
        std::vector<std::string> takes;
        FbxImporter* importer = FbxImporter::Create(manager_, "");
        bool ok = importer->Initialize(path.c_str(), -1, settings_);
        for (int32_t i = 0; ok && i < importer->AnimStackCount(); ++i) {
            takes.push_back(importer->TakeRecordAt(i)->name.CStr());
            takes.push_back(importer->TakeRecordAt(i)->description.CStr());
        }
        EXPECT_TRUE(ok && importer->Import(scene_)) << importer->GetStatus().Message();
        importer->Dispose();
        return takes;
    }

    // The checks on a scene read back: every name and text as written, the node under its parent.
    void ExpectSceneHolds(const std::string& name)
    {
        FbxNode* child = FindByName<FbxNode>(scene_, name);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(child->GetParent(), nullptr);
        EXPECT_STREQ(child->GetParent()->Name(), "Parent");
        EXPECT_EQ(child->GetParent()->GetParent(), scene_->RootNode());
        ASSERT_NE(child->GetMesh(), nullptr);
        EXPECT_EQ(std::string(child->GetMesh()->Name()), name);
        EXPECT_EQ(std::string(child->FindProperty("Note").GetString().CStr()), name);
        FbxAnimStack* stack = FindByName<FbxAnimStack>(scene_, name);
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(std::string(stack->Description.Get().CStr()), name);
        EXPECT_EQ(scene_->CurrentAnimStack(), stack);
    }
};

TEST_F(NamesRoundTripTest, AnyByteInNamesReadsBackWithTheSameRecords)
{
    const struct {
        const char* what;
        std::string name;
    } names[] = {{"bytes 1 to 255", AllBytes()}, {"line ends and a record", kInjection}};
    for (const auto& n : names) {
        for (const char* description : {kAscii, kBinary}) {
            SCOPED_TRACE(std::string(n.what) + ", " + description);
            NewManager();
            BuildScene(n.name);
            const std::string path = Path("names.fbx");
            ASSERT_TRUE(Save(path, description)) << status_.Message();
            const std::string first = ReadFile(path);

            const std::vector<std::string> takes = LoadFresh(path);
            EXPECT_EQ(takes, (std::vector<std::string>{n.name, n.name}));
            ExpectSceneHolds(n.name);

            // Written again from what was read: the same record tree, value for value.
            ASSERT_TRUE(Save(path, description)) << status_.Message();
            const Dump before = DumpFile(first);
            const Dump after = DumpFile(ReadFile(path));
            ASSERT_EQ(before.size(), after.size());
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(before[i].path, after[i].path);
                EXPECT_EQ(before[i].values, after[i].values) << before[i].path;
            }
            // The connections are the scene's own: root > Parent > child > mesh, and the stack's
            // base layer.
            EXPECT_EQ(ValuesAt(before, "Connections/C").size(), 4u);
        }
    }
}

// ASCII strings write a quote, line feed and carriage return as "&quot;", "&lf;" and "&cr;" and
// have no escape for '&': those texts written literally come back as the characters, others as
// written; binary files keep every text as written.
TEST_F(NamesRoundTripTest, EntityTextsReadBackAsTheirCharactersFromAscii)
{
    const struct {
        std::string name;
        std::string fromAscii;
    } cases[] = {
        {"a&lf;b", "a\nb"},   {"a&cr;b", "a\rb"},   {"a&quot;b", "a\"b"},
        {"a&amp;b", "a&amp;b"}, {"a&lf b&", "a&lf b&"},
    };
    for (const auto& c : cases) {
        for (const char* description : {kAscii, kBinary}) {
            SCOPED_TRACE(c.name + ", " + description);
            const std::string expected = std::string(description) == kAscii ? c.fromAscii : c.name;
            NewManager();
            BuildScene(c.name);
            const std::string path = Path("entities.fbx");
            ASSERT_TRUE(Save(path, description)) << status_.Message();
            EXPECT_EQ(LoadFresh(path), (std::vector<std::string>{expected, expected}));
            ExpectSceneHolds(expected);
        }
    }
}

TEST_F(NamesRoundTripTest, AsciiLinesHoldNoControlCharacterOutsideQuotes)
{
    BuildScene(AllBytes());
    const std::string path = Path("names.fbx");
    ASSERT_TRUE(Save(path, kAscii)) << status_.Message();
    const std::string text = ReadFile(path);
    int connectionLines = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of("\t ");
        if (first != std::string::npos && line[first] == ';') {
            // A comment: the names in it lost their control characters, nothing else.
            for (char c : line.substr(first))
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "comment: " << line;
        }
        if (line.rfind("\tC: ", 0) == 0)
            ++connectionLines;
        start = end + 1;
    }
    EXPECT_EQ(connectionLines, 4);
}

} // namespace

namespace {

// A binary file may give an object type any bytes; that type becomes a record name in ASCII.
TEST_F(NamesRoundTripTest, ObjectTypesFromBinaryFilesCannotAddAsciiRecords)
{
    const struct {
        const char* what;
        std::string type;
        bool writable;
    } cases[] = {
        {"line end and a record", "Odd\n\tC: \"OO\",9,0\n;X", false},
        {"inner quote", "Odd\": 1\"", false},
        {"brace and UTF-8", "Brace{\xc3\xa9}", true},
    };
    const Format binary{"binary 7500", true, 7500};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(binary, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {c.type.c_str()});
            Section(s, "Objects", [&](FbxFieldStream& o) { Object(o, c.type.c_str(), 9, "thing", "Sub", nullptr); });
        })) << status_.Message();
        ASSERT_NE(FindByName<FbxObject>(scene_, "thing"), nullptr);
        const std::string path = Path("types.fbx");
        EXPECT_EQ(Save(path, kAscii), c.writable);
        if (!c.writable) {
            EXPECT_EQ(status_.Code(), 3);
            EXPECT_STREQ(status_.Message(), "Objects: Write field error : Field name holds a line end or a double quote");
            continue;
        }
        LoadFresh(path);
        FbxObject* thing = FindByName<FbxObject>(scene_, "thing");
        ASSERT_NE(thing, nullptr);
        EXPECT_EQ(std::string(thing->RuntimeClassId().GetName()), c.type + "_Sub");
    }
}

} // namespace
