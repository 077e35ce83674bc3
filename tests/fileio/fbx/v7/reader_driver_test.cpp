/*
 * Runs the reader end to end on small files and checks what reaches the scene, the status and the
 * error text. A test starts a fresh manager, writes its file through callbacks on a field stream
 * or as plain text, loads it, and then compares the fixture's scene, status and version with what
 * went in. Failing reads are checked down to the record path and byte offset, which the tests work
 * out themselves by searching the written bytes. Other tests cover nested documents, preview
 * through an importer without loading a scene, and a hand-made text file.
 */
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/v7/reader_test_util.h"
#include "io/take_record.h"
#include "scene/document_info.h"
#include "scene/node/node.h"

#include "scene/geometry/mesh.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace fbx7test;

namespace {

// A scene with one model under the root.
void OneModel(FbxFieldStream& s)
{
    // The order matches the other files written here: documents, definitions, objects,
    // connections. The model's id 3000 must be the same in the object and its connection, and
    // parent 0 stands for the root node, so a load gives the root exactly one child.
    Documents(s);
    Definitions(s, {"Model"});
    Section(s, "Objects", [](FbxFieldStream& o) { Object(o, "Model", 3000, "Model::Cube", "Mesh", nullptr); });
    Section(s, "Connections", [](FbxFieldStream& c) { Connection(c, "OO", 3000, 0); });
}

// Adds nothing of its own; the scene, status, manager, settings and file counter used below come
// from ReaderTest.
class ReaderDriverTest : public ReaderTest {};

TEST_F(ReaderDriverTest, EveryFormatLoadsAndReportsItsVersion)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        // Without a new manager per format, a model loaded in an earlier pass could satisfy the
        // child count for a later one.
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, OneModel)) << status_.Message();
        EXPECT_EQ(fileVersion_, f.version);
        EXPECT_EQ(status_.Code(), 0) << "no probe leaves its reason behind: " << status_.Message();
        ASSERT_EQ(scene_->RootNode()->GetChildCount(), 1);
        EXPECT_STREQ(scene_->RootNode()->GetChild(0)->Name(), "Cube");
    }
}

TEST_F(ReaderDriverTest, PasswordAndDocumentCountDecideTheResult)
{
    // One row is one file and one attempt to read it. A null filePassword writes the file without
    // a password, and then a given password does no harm, as the first row shows. The code and
    // message are compared just for rows that fail.
    struct Case {
        const char* name;
        const char* filePassword;
        const char* given;
        int32_t documentCount;
        bool imported;
        int32_t code;
        const char* message;
    } cases[] = {
        {"no password", nullptr, "anything", 1, true, 0, ""},
        {"right password", "secret", "secret", 1, true, 0, ""},
        {"wrong password", "secret", "guess", 1, false, 5, "Wrong password"},
        {"empty password", "secret", "", 1, false, 5, "Wrong password"},
        {"no documents", nullptr, nullptr, 0, false, 7, "File is corrupted"},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            // Only binary files carry a password.
            if (c.filePassword && !f.binary)
                continue;
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            const int32_t count = c.documentCount;
            const bool imported = WriteAndLoad(
                f,
                [count](FbxFieldStream& s) {
                    Documents(s, count);
                    Definitions(s, {"Model"});
                    Section(s, "Objects",
                            [](FbxFieldStream& o) { Object(o, "Model", 3000, "Model::Cube", "", nullptr); });
                    Section(s, "Connections", [](FbxFieldStream& k) { Connection(k, "OO", 3000, 0); });
                },
                c.filePassword, c.given);
            EXPECT_EQ(imported, c.imported);
            if (!c.imported) {
                EXPECT_EQ(status_.Code(), c.code);
                // The expected text is a prefix, compared over its own length, because the full
                // message can go on: a corrupted file also names the file, the record and the
                // byte.
                EXPECT_EQ(std::strncmp(status_.Message(), c.message, std::strlen(c.message)), 0) << status_.Message();
                // Nothing of the file reaches the scene.
                EXPECT_EQ(scene_->RootNode()->GetChildCount(), 0);
            }
        }
    }
}

// A "Documents" record whose count says none, cannot be read or is missing fails the read at
// that count (or at the record when there is none), with the record and byte like any other
// corrupted record.
TEST_F(ReaderDriverTest, AnUnusableDocumentCountNamesItsRecordAndByte)
{
    // Where a record starts: its name in ASCII, its header in binary (three offsets of 8 bytes
    // from 7500 on, of 4 before, then the name's length byte); searched from the "Documents"
    // record on.
    auto recordStart = [](const std::string& bytes, const Format& f, const std::string& name) {
        // The literal is split because D is a hex digit: written in one piece, the escape would
        // run on into the name. The value 9 is the length byte in front of "Documents". In ASCII
        // the leading newline ties the match to the start of a line.
        const size_t documents = bytes.find(f.binary ? "\x09" "Documents" : "\nDocuments:");
        if (documents == std::string::npos)
            return std::string::npos;
        if (!f.binary)
            return bytes.find(name + ":", documents);
        // The match begins at the length byte, which follows the three offsets, so the record
        // starts 3 * 8 = 24 or 3 * 4 = 12 bytes earlier. "Count", for example, is searched as byte
        // 5 and then the name. Asking for "Documents" itself finds the record the search starts
        // from.
        const size_t at = bytes.find(std::string(1, char(name.size())) + name, documents);
        return at == std::string::npos ? at : at - (f.version >= 7500 ? 24 : 12);
    };
    // The lambda must return void, as ASSERT_NE leaves it with a plain return. That ends this
    // check but not the calling test.
    auto expectFailureAt = [&](const std::string& file, const Format& f, const char* path, const char* record) {
        // Binary mode keeps the positions in the string equal to the byte offsets in the file,
        // which the message reports.
        std::ifstream in(Path(file), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = recordStart(bytes, f, record);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(status_.Code(), FbxReturnStatus::InvalidFile);
        // The whole message is compared, so file name, record path and byte must all agree with
        // the search above.
        EXPECT_EQ(std::string(status_.Message()),
                  "File is corrupted " + file + " (at \"" + path + "\", byte " + std::to_string(at) + ")");
        EXPECT_EQ(scene_->RootNode()->GetChildCount(), 0);
    };
    // Everything after the documents section is well formed, so a failed read can be put down to
    // that section alone.
    auto rest = [](FbxFieldStream& s) {
        Definitions(s, {"Model"});
        Section(s, "Objects", [](FbxFieldStream& o) { Object(o, "Model", 3000, "Model::Cube", "", nullptr); });
        Section(s, "Connections", [](FbxFieldStream& k) { Connection(k, "OO", 3000, 0); });
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        for (const bool withCount : {true, false}) {
            SCOPED_TRACE(withCount ? "a count of none" : "no count");
            NewManager();
            EXPECT_FALSE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                if (withCount) {
                    Documents(s, 0);
                } else {
                    // Written field by field to get a complete document entry with no "Count"
                    // beside it. The failure then has no count to point at and names "Documents"
                    // itself.
                    Section(s, "Documents", [](FbxFieldStream& d) {
                        d.BeginWriteField("Document");
                        d.WriteInt64Value(1000);
                        d.WriteStringValue("Doc");
                        d.WriteStringValue("Scene");
                        d.BeginWriteBlock();
                        d.WriteInt64Field("RootNode", 0);
                        d.EndWriteBlock();
                        d.EndWriteField();
                    });
                }
                rest(s);
            }));
            // Rebuilds the name of the file just written from the fixture's counter, so it has to
            // be read after WriteAndLoad and before another file is written.
            const std::string file = "f" + std::to_string(files_) + ".fbx";
            expectFailureAt(file, f, withCount ? "Documents/Count" : "Documents", withCount ? "Count" : "Documents");
        }
    }

    // By hand: the count and the document run together on one line, so the count has no value.
    SCOPED_TRACE("count and document on one line");
    NewManager();
    const std::string text = "; FBX 7.5.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                             "\tFBXVersion: 7500\n}\nDocuments:  {\n\tCount: 1 Document: 1, \"Scene\", \"Scene\" {\n"
                             "\t\tRootNode: 0\n\t}\n}\nObjects:  {\n\tModel: 3000, \"Model::Cube\", \"Null\" {\n\t}\n}\n"
                             "Connections:  {\n\tC: \"OO\",3000,0\n}\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load opens it.
    std::ofstream(Path("one_line.fbx"), std::ios::binary) << text;
    EXPECT_FALSE(Load(Path("one_line.fbx")));
    // The format is passed just to choose the search: it has to be an ASCII one, so that "Count:"
    // is looked up as text.
    expectFailureAt("one_line.fbx", kFormats[0], "Documents/Count", "Count");
}

// A file whose "Definitions" count objects but which has no "Objects" section (its name
// damaged, say) lost them: the read fails at the first type that counts some. The global
// settings need no "Objects", and a file that announces nothing is an empty scene.
TEST_F(ReaderDriverTest, ObjectsAnnouncedWithoutAnObjectsSectionFailTheRead)
{
    struct Type {
        const char* name;
        int32_t count;
    };
    // Describes one file: whether it has a "Definitions" section, the types and counts in it, and
    // whether the "Objects" section and the model's connection are written.
    struct Case {
        const char* what;
        bool definitions;
        std::vector<Type> types;
        bool objects;
        const char* blamed; // the type whose record the failure names; null: the file reads
    };
    // In the second row the global settings are passed over and "Model" counts 0, so the blame
    // falls on "Geometry" with its 3. In the first, "Model" with 2 is reached right after the
    // global settings.
    const Case cases[] = {
        {"objects announced, none there", true, {{"GlobalSettings", 1}, {"Model", 2}}, false, "Model"},
        {"a later type counts some", true, {{"GlobalSettings", 1}, {"Model", 0}, {"Geometry", 3}}, false, "Geometry"},
        {"only the global settings", true, {{"GlobalSettings", 1}}, false, nullptr},
        {"counted none", true, {{"Model", 0}}, false, nullptr},
        {"no definitions", false, {}, false, nullptr},
        {"announced and there", true, {{"GlobalSettings", 1}, {"Model", 1}}, true, nullptr},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            NewManager();
            const bool imported = WriteAndLoad(f, [&c](FbxFieldStream& s) {
                Documents(s);
                if (c.definitions) {
                    // Written out here so that a type can announce any count, 0 included, whatever
                    // the file really holds.
                    Section(s, "Definitions", [&c](FbxFieldStream& d) {
                        d.WriteIntField("Version", 100);
                        for (const Type& t : c.types) {
                            d.BeginWriteField("ObjectType");
                            d.WriteStringValue(t.name);
                            d.BeginWriteBlock();
                            d.WriteIntField("Count", t.count);
                            d.EndWriteBlock();
                            d.EndWriteField();
                        }
                    });
                }
                if (c.objects) {
                    Section(s, "Objects",
                            [](FbxFieldStream& o) { Object(o, "Model", 3000, "Model::Cube", "", nullptr); });
                }
                // The section is there in every row, but stays empty without objects, so no
                // connection refers to a model that was not written.
                Section(s, "Connections", [&c](FbxFieldStream& k) {
                    if (c.objects)
                        Connection(k, "OO", 3000, 0);
                });
            });
            EXPECT_EQ(imported, c.blamed == nullptr) << status_.Message();
            if (!c.blamed) {
                EXPECT_EQ(scene_->RootNode()->GetChildCount(), c.objects ? 1 : 0);
                continue;
            }
            // Where the blamed record starts: its name in ASCII, its header in binary (three
            // offsets of 8 bytes from 7500 on, of 4 before, and the name's length byte).
            const std::string file = "f" + std::to_string(files_) + ".fbx";
            const std::string path = Path(file);
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            size_t at = std::string::npos;
            if (f.binary) {
                const std::string name = c.blamed;
                // Several records share the name "ObjectType", so the search takes in the value
                // too: the name, the type code S, the string's length in four bytes, lowest first,
                // and its characters. For "Model" the length bytes are 5, 0, 0, 0.
                std::string value = "ObjectTypeS";
                for (int k = 0; k < 4; ++k)
                    value += static_cast<char>((name.size() >> (8 * k)) & 0xFF);
                value += name;
                at = bytes.find(value);
                // Has to come before the subtraction, which would turn npos into an
                // ordinary-looking offset.
                ASSERT_NE(at, std::string::npos);
                // This match begins at the name, one byte past the length byte, hence 24 + 1 = 25
                // or 12 + 1 = 13.
                at -= (f.version >= 7500 ? 25 : 13);
            } else {
                at = bytes.find(std::string("ObjectType: \"") + c.blamed + "\"");
                ASSERT_NE(at, std::string::npos);
            }
            EXPECT_EQ(status_.Code(), FbxReturnStatus::InvalidFile);
            EXPECT_EQ(std::string(status_.Message()), "File is corrupted " + file + " (at \"Definitions/ObjectType\", byte " +
                                                          std::to_string(at) + ")");
            EXPECT_EQ(scene_->RootNode()->GetChildCount(), 0);
        }
    }
}

TEST_F(ReaderDriverTest, FurtherDocumentsEndUpInsideTheDocumentReadInto)
{
    // Whatever the file's connections say of its documents (proper nesting, none at all in a cut
    // file, the document read into placed inside another, loops), every further document ends up
    // inside the scene, and nothing of the file outlives it.
    struct Link {
        int64_t child, parent;
    };
    // Document 1000 is the one read into the scene; 1001 and 1002 are the further ones. In
    // "nested", 1002 lies in 1001 and that in 1000; the other rows give no usable path up to 1000.
    const struct {
        const char* name;
        std::vector<Link> links;
    } cases[] = {
        {"nested", {{1001, 1000}, {1002, 1001}}},
        {"stray", {}},
        {"read-into placed inside another", {{1000, 1001}, {1001, 1002}}},
        {"loop", {{1001, 1002}, {1002, 1001}}},
        {"self", {{1001, 1001}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(kFormats[0], [&c](FbxFieldStream& s) {
            s.BeginWriteField("Documents");
            s.BeginWriteBlock();
            s.WriteIntField("Count", 3);
            for (const int64_t id : {1000, 1001, 1002}) {
                s.BeginWriteField("Document");
                s.WriteInt64Value(id);
                // Both further documents get the same name, so the walk over the manager's
                // documents below can pick them out and must find two.
                s.WriteStringValue(id == 1000 ? "Doc" : "Other");
                s.WriteStringValue("Scene");
                s.BeginWriteBlock();
                // Gives the documents the distinct root ids 0, 1 and 2.
                s.WriteInt64Field("RootNode", id - 1000);
                s.EndWriteBlock();
                s.EndWriteField();
            }
            s.EndWriteBlock();
            s.EndWriteField();
            Definitions(s, {"Model"});
            Section(s, "Objects", [](FbxFieldStream&) {});
            Section(s, "Connections", [&c](FbxFieldStream& k) {
                for (const Link& link : c.links)
                    Connection(k, "OO", link.child, link.parent);
            });
        })) << status_.Message();
        // The scene stays outermost, even in the row whose links put document 1000 inside 1001.
        EXPECT_EQ(scene_->GetDocument(), nullptr);
        int32_t others = 0;
        for (int32_t i = 0; i < manager_->DocumentCount(); ++i) {
            FbxDocument* other = manager_->DocumentAt(i);
            if (std::strcmp(other->Name(), "Other") == 0) {
                ++others;
                // Looks at the top of the chain and not at the direct parent, so a document nested
                // in the other one passes as well as one directly in the scene.
                EXPECT_EQ(other->GetRootDocument(), scene_);
            }
        }
        EXPECT_EQ(others, 2);
        // Taken while all are alive: destroying the scene must remove it and the two documents
        // inside it, three in all.
        const int32_t before = manager_->DocumentCount();
        scene_->DestroyWithContents();
        // The scene is gone, so the fixture must not keep a pointer to it.
        scene_ = nullptr;
        EXPECT_EQ(manager_->DocumentCount(), before - 3);
    }
}

TEST_F(ReaderDriverTest, PreviewListsTakesAndDefinitionCounts)
{
    const std::string path = Path("takes.fbx");
    ASSERT_TRUE(WriteFbx(path, kFormats[1], [](FbxFieldStream& s) {
        OneModel(s);
        Section(s, "Takes", [](FbxFieldStream& t) {
            t.WriteStringField("Current", "Walk");
            // "Walk" is the current take but the second one written, so a reader that simply
            // reported the first take would fail. The comment repeats the take's name, to show
            // that each description stays with its own take.
            for (const char* name : {"Run", "Walk"}) {
                t.BeginWriteField("Take");
                t.WriteStringValue(name);
                t.BeginWriteBlock();
                // A take file outside the file's folder is never opened.
                t.WriteStringField("FileName", "../../etc/passwd");
                t.WriteStringField("Comments", name);
                t.WriteTimeSpanField("LocalTime", FbxTimeValue(1), FbxTimeValue(99));
                t.EndWriteBlock();
                t.EndWriteField();
            }
        });
    }));
    FbxImporter* importer = FbxImporter::Create(manager_, "");
    // No import follows: the take list must be filled by Initialize alone.
    ASSERT_TRUE(importer->Initialize(path.c_str(), -1, settings_));
    ASSERT_EQ(importer->AnimStackCount(), 2);
    EXPECT_STREQ(importer->ActiveAnimStackName().CStr(), "Walk");
    EXPECT_STREQ(importer->TakeRecordAt(0)->name.CStr(), "Run");
    EXPECT_STREQ(importer->TakeRecordAt(1)->description.CStr(), "Walk");
    EXPECT_EQ(importer->TakeRecordAt(1)->localTimeSpan.stop.Get(), 99);
    importer->Dispose();

    FbxReturnStatus status;
    // The reader reports into the status passed here, which is where the last check finds the
    // message of the second FileClose.
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.SetIOSettings(settings_);
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    FbxIOStatistics counts;
    ASSERT_TRUE(reader.GetStatistics(&counts));
    // OneModel defines a single type, so there is one item, with a count of one object.
    ASSERT_EQ(counts.ItemCount(), 1);
    FbxText name;
    int32_t count = 0;
    ASSERT_TRUE(counts.GetItem(0, name, count));
    EXPECT_STREQ(name.CStr(), "Model");
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(reader.FileClose());
    EXPECT_FALSE(reader.FileClose());
    EXPECT_STREQ(status.Message(), "File not opened");
}

TEST_F(ReaderDriverTest, HandMadeAsciiFileLoads)
{
    // Comments, wrapped arrays, quotes and non-ASCII names, a dangling connection and a loop;
    // once with LF and once with CRLF line ends.
    std::ifstream in(std::string(FBX_TEST_FIXTURES) + "/fbx7/r_cube.fbx", std::ios::binary);
    const std::string lf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string crlf;
    // Puts a CR before each LF, which gives proper CRLF ends as long as the fixture itself is
    // stored with bare LF.
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const std::string* texts[] = {&lf, &crlf};
    for (const std::string* text : texts) {
        SCOPED_TRACE(text == &lf ? "LF" : "CRLF");
        NewManager();
        const std::string path = Path(text == &lf ? "lf.fbx" : "crlf.fbx");
        // Binary mode again, so that no platform translates the line ends that set the two passes
        // apart.
        std::ofstream(path, std::ios::binary) << *text;
        ASSERT_TRUE(Load(path)) << status_.Message();
        EXPECT_EQ(fileVersion_, 7500);
        FbxNode* root = scene_->RootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        FbxNode* cube = root->GetChild(0);
        EXPECT_STREQ(cube->Name(), "Cube");
        ASSERT_EQ(cube->GetChildCount(), 1);
        EXPECT_STREQ(cube->GetChild(0)->Name(), "Child node");
        EXPECT_EQ(cube->GetChild(0)->GetChildCount(), 0) << "the connection closing a loop is refused";
        EXPECT_EQ(cube->GetShadingMode(), 4);
        EXPECT_EQ(cube->FindProperty("My user prop").GetString(), "a string, with comma");
        ASSERT_NE(cube->GetMesh(), nullptr);
        EXPECT_EQ(cube->GetMesh()->GetControlPointsCount(), 8);
        ASSERT_NE(scene_->DocumentInfo(), nullptr);
        EXPECT_STREQ(scene_->DocumentInfo()->title.CStr(), "Cube \"quoted\" title");
        // The expected name is UTF-8, two bytes for each accented letter. The literal is split
        // because the c of "code" is a hex digit and would otherwise be read as part of the
        // escape.
        EXPECT_STREQ(scene_->DocumentInfo()->author.CStr(), "\xC3\x9Cn\xC3\xAF" "code author");
    }
}

} // namespace
