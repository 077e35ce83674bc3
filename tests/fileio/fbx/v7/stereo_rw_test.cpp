// Stereo cameras carry their precomputed file inside the scene file: written when embedding is
// asked for, extracted into the media folder on reading (never outside it). Referenced documents
// of the "References" section reach the read document's listeners.
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/import_events.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/node.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// Binary mode keeps the bytes exactly as given; in text mode some platforms would turn each line
// feed into two bytes. An existing file at the path is replaced.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Bytes that an encoding slip would damage: zeros, high bytes, line ends, Base64 padding.
std::string PrecompBytes()
{
    // The explicit length of 8 is needed: built from the bare literal, the string would end at the
    // zero byte after "rig" and hold three characters.
    std::string bytes("rig\0\xff\r\n=", 8);
    // 37 is odd, so the first 256 steps pass through each byte value once before the sequence
    // repeats. Together with the 8 bytes above the content is 308 long, which leaves 2 over when
    // divided by 3, so a Base64 form of it ends in padding.
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>((i * 37) & 0xff);
    return bytes;
}

// The raw content of every "PrecompFileContent" of the file's node attributes.
std::vector<std::string> PrecompContents(const std::string& path)
{
    // One entry is added per "PrecompFileContent" field found, in file order. A file that opens in
    // neither mode gives the same empty list as a file without the field, so a test that expects
    // no content should first know that the save succeeded.
    std::vector<std::string> out;
    // The stream takes its width at construction, so a new one is made for each try. The first
    // that opens the file is used, and the break at the end of the body keeps the file from being
    // gathered twice.
    for (bool wide : {true, false}) {
        FbxReturnStatus status;
        FbxFieldStream s(wide, &status);
        s.SetVersion7Mode(true);
        FbxFileHeader header;
        if (!s.OpenFile(path.c_str(), nullptr, false, true, &header))
            continue;
        if (s.FindField("Objects") && s.EnterBlock()) {
            for (int32_t i = 0, n = s.FieldInstanceCount("NodeAttribute"); i < n; ++i) {
                if (!s.FindFieldInstance("NodeAttribute", i))
                    continue;
                // Each successful EnterBlock and FindField is paired with its LeaveBlock and
                // EndField. A call left out would keep the stream inside this record, and the
                // search for the next instance would start from the wrong level.
                if (s.EnterBlock()) {
                    if (s.FindField("PrecompFileContent")) {
                        int64_t length = 0;
                        const void* data = s.ReadBytesValue(&length);
                        // The length is passed on because the content holds zero bytes. A field
                        // that gives no bytes still adds an empty entry, so callers can tell
                        // "field present but empty" from "field missing".
                        out.emplace_back(data ? static_cast<const char*>(data) : "", data ? length : 0);
                        s.EndField();
                    }
                    s.LeaveBlock();
                }
                s.EndField();
            }
            s.LeaveBlock();
        }
        break;
    }
    return out;
}

class StereoRwTest : public ClockedReaderTest {
protected:
    // Hides the base class's Save to fix the export version, so that all files compared in these
    // tests are written for the same one.
    bool Save(FbxDocument* document, const std::string& path, const char* description)
    {
        return ClockedReaderTest::Save(document, path, description, "FBX201900");
    }
    FbxCameraStereo* FindStereo() const
    {
        // Scans the scene's source objects and gives the first stereo camera, or null when there
        // is none. It looks in scene_ as it stands, so tests call it after scene_ has been
        // replaced and loaded.
        for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i) {
            FbxObject* o = scene_->SourceObjectAt(i);
            if (o && o->Is<FbxCameraStereo>())
                return static_cast<FbxCameraStereo*>(o);
        }
        return nullptr;
    }
    // A rig node with a stereo camera whose eyes are cameras on two child nodes.
    void BuildRig(const std::string& precompPath)
    {
        // The rig node carries the stereo camera as its attribute, while each eye is an ordinary
        // camera on a child node of its own. The stereo camera only refers to the eyes, so both
        // the attributes and those references have to come through a save.
        FbxNode* rig = FbxNode::Create(scene_, "Rig");
        scene_->RootNode()->AddChild(rig);
        FbxCameraStereo* stereo = FbxCameraStereo::Create(scene_, "RigStereo");
        rig->SetNodeAttribute(stereo);
        const char* eyes[2] = {"Left", "Right"};
        for (int e = 0; e < 2; ++e) {
            FbxNode* node = FbxNode::Create(scene_, eyes[e]);
            rig->AddChild(node);
            FbxCamera* camera = FbxCamera::Create(scene_, (std::string(eyes[e]) + "Cam").c_str());
            node->SetNodeAttribute(camera);
            // A failed ASSERT leaves only this helper, not the test that called it. The test would
            // then go on with a half-built rig and fail at a later check.
            ASSERT_TRUE(e == 0 ? stereo->SetLeftCamera(camera) : stereo->SetRightCamera(camera));
        }
        // The absolute name follows the argument but the relative one is fixed, so the two agree
        // only when the caller's file is called rig.precomp too.
        stereo->precompFileName.Set(FbxText(precompPath.c_str()));
        stereo->relativePrecompFileName.Set(FbxText("rig.precomp"));
    }

};

// The node-attribute records of a file, as text.
Dump AttributeRecords(const std::string& path)
{
    Dump out;
    // rfind with position 0 is a "starts with" test. It keeps the record lines themselves as well
    // as the fields nested below them, in file order.
    for (const DumpLine& line : DumpFile(ReadBytes(path)))
        if (line.path.rfind("Objects/NodeAttribute", 0) == 0)
            out.push_back(line);
    return out;
}

// Takes one rig through save, load and save again in each format. The bytes must pass from the
// source file into the scene file, from there into the media folder, and from the restored source
// into the second scene file.
TEST_F(StereoRwTest, PrecompFileSurvivesWriteReadWrite)
{
    const std::string precomp = PrecompBytes();
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        // Each format starts from a new manager, so the rig of the previous pass does not add its
        // records to this file.
        NewManager();
        const std::string source = Path("rig.precomp");
        WriteBytes(source, precomp);
        settings_->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
        BuildRig(source);
        const std::string file = Path("stereo.fbx");
        ASSERT_TRUE(Save(scene_, file, description)) << exportStatus_.Message();
        // Kept in memory now, because the second save further down writes to the same path and
        // replaces this file.
        const Dump first = AttributeRecords(file);
        // Comparing with a one-element list checks two things at once: the content is unchanged,
        // and the two eye cameras' own records carry no such field.
        EXPECT_EQ(PrecompContents(file), std::vector<std::string>{precomp});
        // Each eye's camera body follows the rig's own records.
        EXPECT_EQ(ValuesAt(first, "Objects/NodeAttribute/Version"), std::vector<std::string>{"100"});
        EXPECT_EQ(ValuesAt(first, "Objects/NodeAttribute/CameraOrthoZoom").size(), 4u); // 2 eyes + 2 cameras

        // The source is gone: what comes back must come from the scene file.
        std::filesystem::remove(source);
        // From here on scene_ is an empty scene. Loading into the built one would let FindStereo
        // give back the old rig and prove nothing about the read.
        scene_ = FbxScene::Create(manager_, "read");
        ASSERT_TRUE(Load(file)) << status_.Message();
        // The status is checked besides the result, so that a complaint left behind by a load that
        // still returned true is noticed.
        EXPECT_EQ(status_.Code(), 0) << status_.Message();
        FbxCameraStereo* stereo = FindStereo();
        ASSERT_NE(stereo, nullptr);
        // Reading does not redirect the name to the extracted copy. It still points to the removed
        // source, which is why the source has to be restored before the second save.
        EXPECT_EQ(std::string(stereo->precompFileName.GetString().CStr()), source);
        EXPECT_STREQ(stereo->relativePrecompFileName.GetString().CStr(), "rig.precomp");
        ASSERT_NE(stereo->GetLeftCamera(), nullptr);
        ASSERT_NE(stereo->GetRightCamera(), nullptr);
        EXPECT_STREQ(stereo->GetLeftCamera()->Name(), "LeftCam");
        EXPECT_STREQ(stereo->GetRightCamera()->Name(), "RightCam");
        // The media folder sits beside the scene file and takes its name with another extension:
        // stereo.fbx gives stereo.fbm.
        const std::string extracted = Path("stereo.fbm/rig.precomp");
        // The comparison is wrapped in EXPECT_TRUE, so a mismatch does not print 308 raw bytes
        // into the test log.
        EXPECT_TRUE(ReadBytes(extracted) == precomp);

        // Written again from the read scene, with the file back at its stored name.
        WriteBytes(source, ReadBytes(extracted));
        ASSERT_TRUE(Save(scene_, file, description)) << exportStatus_.Message();
        EXPECT_EQ(PrecompContents(file), std::vector<std::string>{precomp});
        const Dump second = AttributeRecords(file);
        // Must stop the test on a difference, since the loop below indexes both lists with the
        // size of the first.
        ASSERT_EQ(second.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(second[i].path, first[i].path);
            EXPECT_EQ(second[i].values, first[i].values) << first[i].path;
        }
    }
}

// The rig's eye references are written again from a read scene, as the first write had them.
TEST_F(StereoRwTest, EyeReferencesSurviveWriteReadWrite)
{
    // Collects the property records of the two eye references in file order. The space after each
    // name ends it, so a property whose name merely begins with "LeftCamera" is not taken.
    auto eyeRecords = [](const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& p : ValuesAt(DumpFile(ReadBytes(path)), "Objects/NodeAttribute/Properties70/P"))
            if (p.rfind("LeftCamera ", 0) == 0 || p.rfind("RightCamera ", 0) == 0)
                out.push_back(p);
        return out;
    };
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        NewManager();
        // No file of this name is created, so the save and the load must both succeed with a
        // precomputed file that does not exist.
        BuildRig(Path("absent.precomp"));
        const std::string first = Path("first.fbx");
        ASSERT_TRUE(Save(scene_, first, description)) << exportStatus_.Message();
        const std::vector<std::string> eyes = eyeRecords(first);
        // Without this count the last comparison could pass with two empty lists, that is, with
        // the references missing from both files.
        EXPECT_EQ(eyes.size(), 2u);

        scene_ = FbxScene::Create(manager_, "read");
        ASSERT_TRUE(Load(first)) << status_.Message();
        FbxCameraStereo* stereo = FindStereo();
        ASSERT_NE(stereo, nullptr);
        ASSERT_NE(stereo->GetLeftCamera(), nullptr);
        EXPECT_STREQ(stereo->GetLeftCamera()->Name(), "LeftCam");
        // The copy goes to a second path; only the eye records taken from the first file are
        // needed for the comparison.
        const std::string second = Path("second.fbx");
        ASSERT_TRUE(Save(scene_, second, description)) << exportStatus_.Message();
        EXPECT_EQ(eyeRecords(second), eyes);
    }
}

TEST_F(StereoRwTest, NoPrecompContentWithoutEmbeddingOrOutsideTheDocumentFolders)
{
    // The two cases block the content by different means: in the first the source lies beside the
    // output but embedding is off, in the second embedding is on but the output goes to "out", one
    // level below the source.
    struct Case {
        const char* label;
        bool embed;
        const char* outputFolder; // under the test folder; the precomputed file sits at its top
    } cases[] = {
        {"embedding off", false, ""},
        // A name read from an untrusted file must not pull any file of the machine into the output.
        {"file outside", true, "out"},
    };
    for (const Case& c : cases) {
        for (const char* description : {kAscii, kBinary}) {
            SCOPED_TRACE(std::string(c.label) + " " + description);
            NewManager();
            settings_->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", c.embed);
            const std::string source = Path("rig.precomp");
            WriteBytes(source, PrecompBytes());
            BuildRig(source);
            // For the empty folder name this is the test folder itself, which already exists;
            // create_directories accepts that without an error.
            std::filesystem::create_directories(dir_ / c.outputFolder);
            const std::string file = (dir_ / c.outputFolder / "plain.fbx").string();
            ASSERT_TRUE(Save(scene_, file, description)) << exportStatus_.Message();
            const std::vector<std::string> contents = PrecompContents(file);
            // Either form counts as "nothing embedded": no field at all, or a field with no bytes
            // in it.
            EXPECT_TRUE(contents.empty() || contents == std::vector<std::string>{""});
            // With embedding off the rule is stricter: the field itself must be missing, for which
            // FirstAt answers "<absent>".
            if (!c.embed) {
                EXPECT_EQ(FirstAt(AttributeRecords(file), "Objects/NodeAttribute/PrecompFileContent"), "<absent>");
            }
        }
    }
}

// Precomputed files anywhere below the folder, to see that one read adds at most the one expected.
int CountPrecompFiles(const std::filesystem::path& folder)
{
    // The error_code overloads make a missing or unreadable folder end the count early instead of
    // throwing out of the test.
    std::error_code ec;
    int found = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        found += it->is_regular_file() && it->path().extension() == ".precomp" ? 1 : 0;
    return found;
}

// Hand-made stereo camera records, to reach what our writer never writes.
struct ExtractCase {
    const char* label;
    // Becomes the record's "PrecompFileName"; "relative" becomes "RelativePrecompFileName". Both
    // must be read back unchanged, whatever file name the extraction derives from them.
    const char* name;
    const char* relative;
    bool rawContent; // else the record holds an int where the bytes belong
    // The value given to the import setting that turns extraction on or off for this case.
    bool extractOption;
    const char* expectedFile; // under the media folder, or nullptr for nothing extracted
};

// Six records are read in two formats. For each the test checks the stored names, the extracted
// bytes, how many files appeared below the test folder, and that nothing appeared beside that
// folder.
TEST_F(StereoRwTest, PrecompContentIsExtractedOnlyIntoTheMediaFolder)
{
    // The length of 10 counts the zero in the middle. An extraction that treated the bytes as text
    // would write only the first two.
    const std::string content("\x01\x02\0precomp", 10);
    const ExtractCase cases[] = {
        {"plain", "/nowhere/rig.precomp", "rig.precomp", true, true, "rig.precomp"},
        {"name leaves upwards", "../../../escape.precomp", "../escape.precomp", true, true, "escape.precomp"},
        // Either name alone carries the bytes.
        {"empty relative name", "/nowhere/rig.precomp", "", true, true, "rig.precomp"},
        {"empty name", "", "rig.precomp", true, true, "rig.precomp"},
        {"extraction off", "/nowhere/rig.precomp", "rig.precomp", true, false, nullptr},
        {"content no bytes", "/nowhere/rig.precomp", "rig.precomp", false, true, nullptr},
    };
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        for (const ExtractCase& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + c.label);
            NewManager();
            settings_->SetBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", c.extractOption);
            // The test folder keeps what earlier cases extracted, so only the growth counts. After
            // "plain" has left one file, "name leaves upwards" goes from 1 to 2, which is a
            // difference of 1.
            const int before = CountPrecompFiles(dir_);
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"NodeAttribute"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    Object(o, "NodeAttribute", 20, "NodeAttribute::Rig", "CameraStereo", [&](FbxFieldStream& a) {
                        a.WriteIntField("Version", 100);
                        Properties(a, [&](FbxFieldStream& p) {
                            P(p, "PrecompFileName", "KString", "", "",
                              [&](FbxFieldStream& v) { v.WriteStringValue(c.name); });
                            P(p, "RelativePrecompFileName", "KString", "", "",
                              [&](FbxFieldStream& v) { v.WriteStringValue(c.relative); });
                        });
                        // With rawContent off the field holds the integer 7. The load must still
                        // return true, as the surrounding ASSERT applies to all the cases; just
                        // the extraction is skipped.
                        a.BeginWriteField("PrecompFileContent");
                        if (c.rawContent)
                            EXPECT_TRUE(a.WriteBytesValue(content.data(), static_cast<int64_t>(content.size())));
                        else
                            a.WriteIntValue(7);
                        a.EndWriteField();
                    });
                });
            })) << status_.Message();
            FbxCameraStereo* stereo = FindStereo();
            ASSERT_NE(stereo, nullptr);
            // The names stay as the file gives them.
            EXPECT_STREQ(stereo->precompFileName.GetString().CStr(), c.name);
            EXPECT_STREQ(stereo->relativePrecompFileName.GetString().CStr(), c.relative);
            // files_ is read after WriteAndLoad, when it holds the number of the file just made,
            // so this is the media folder belonging to that file.
            const std::filesystem::path fbm = Path("f" + std::to_string(files_) + ".fbm");
            if (c.expectedFile) {
                EXPECT_TRUE(ReadBytes((fbm / c.expectedFile).string()) == content);
            }
            // Besides a missing file this notices an extra copy placed elsewhere below the test
            // folder.
            EXPECT_EQ(CountPrecompFiles(dir_) - before, c.expectedFile ? 1 : 0);
            // "../escape.precomp" taken from the test folder would land here, beyond what
            // CountPrecompFiles sees. Taken from the media folder it would land in the test
            // folder, where the content check above would miss its file.
            EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "escape.precomp"));
        }
    }
}

// ---- Referenced documents --------------------------------------------------------------------

struct Heard {
    // One row per event, as document name, object type, path of the enclosing documents and file
    // address.
    std::vector<std::vector<std::string>> events;
    // The texts are copied into strings here, so the rows stay valid after the event object is
    // gone.
    void On(const FbxEventReferencedDocument* e)
    {
        events.push_back({e->documentName.CStr(), e->objectType.CStr(), e->documentPath.CStr(), e->filePathUrl.CStr()});
    }
};

// One external "Reference" living in document Lib::Sub, then the "FilePathUrl" records.
void References(FbxFieldStream& s, const Body& urls)
{
    Section(s, "References", [&](FbxFieldStream& r) {
        r.BeginWriteField("Reference");
        r.WriteStringValue("Reference_1");
        r.WriteStringValue("External");
        r.BeginWriteBlock();
        r.WriteStringField("Object", "Model::Cube");
        r.BeginWriteField("DocumentPath");
        // The path is written as several values of one field, outermost document first: "Lib"
        // encloses "Sub".
        r.WriteStringValue("Lib");
        r.WriteStringValue("Sub");
        r.EndWriteField();
        r.EndWriteBlock();
        r.EndWriteField();
        urls(r);
    });
}

// Writes one address record in the newer form, with the whole path as values of a single
// "DocumentPath" field. A null type leaves the "ObjectType" field out.
void FilePathUrl(FbxFieldStream& s, const char* url, const char* type, std::initializer_list<const char*> path)
{
    s.BeginWriteField("FilePathUrl");
    s.WriteStringValue(url);
    s.BeginWriteBlock();
    if (type)
        s.WriteStringField("ObjectType", type);
    s.BeginWriteField("DocumentPath");
    for (const char* name : path)
        s.WriteStringValue(name);
    s.EndWriteField();
    s.EndWriteBlock();
    s.EndWriteField();
}

// The older form: one nested "Document" record per level.
void FilePathUrlNested(FbxFieldStream& s, const char* url, std::initializer_list<const char*> path)
{
    s.BeginWriteField("FilePathUrl");
    s.WriteStringValue(url);
    s.BeginWriteBlock();
    s.WriteStringField("ObjectType", "Library");
    // Each level lies inside the block of the one before, so no block can be closed in the first
    // loop. {"Lib", "Sub"} opens two levels, and the second loop then closes Sub before Lib, each
    // block before its field.
    int depth = 0;
    for (const char* name : path) {
        s.BeginWriteField("Document");
        s.WriteStringValue(name);
        s.BeginWriteBlock();
        ++depth;
    }
    for (; depth > 0; --depth) {
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.EndWriteBlock();
    s.EndWriteField();
}

// An event is expected only for an address whose full path matches the one a "Reference" record
// named. The read must also step over addresses that match nothing and one that has no block.
TEST_F(StereoRwTest, ReferencedDocumentsReachTheDocumentListeners)
{
    using Event = std::vector<std::string>;
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        SCOPED_TRACE(f.name);
        NewManager();
        // The handler keeps a pointer to this object, so it has to stay alive for as long as the
        // read can send events.
        Heard heard;
        using Handler = FbxMemberFuncEventHandler<FbxEventReferencedDocument, Heard>;
        scene_->Listeners().AddListener(new (FbxMemAlloc(sizeof(Handler))) Handler(&heard, &Heard::On));
        (void)WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            References(s, [](FbxFieldStream& r) {
                FilePathUrl(r, "lib/sub.fbx", "Library", {"Lib", "Sub"});
                FilePathUrl(r, "other.fbx", "Library", {"Other"});   // no reference lives there
                FilePathUrl(r, "lib.fbx", nullptr, {"Lib"});         // only the enclosing document
                FilePathUrlNested(r, "nested.fbx", {"Lib", "Sub"});
                r.BeginWriteField("FilePathUrl");                    // no block at all
                r.WriteStringValue("bare.fbx");
                r.EndWriteField();
            });
            Definitions(s, {});
        });
        // The last name of a path becomes the document name and the rest its path: {"Lib", "Sub"}
        // gives "Sub" in "Lib". The single-field and the nested form give equal rows, and the rows
        // follow the order of the file.
        const std::vector<Event> expected = {
            {"Sub", "Library", "Lib", "lib/sub.fbx"},
            {"Sub", "Library", "Lib", "nested.fbx"},
        };
        EXPECT_EQ(heard.events, expected);
    }
}

TEST_F(StereoRwTest, ReferencedDocumentOnTheOutermostLevel)
{
    // A reference held by a document with no enclosing documents: the path stays empty.
    NewManager();
    Heard heard;
    using Handler = FbxMemberFuncEventHandler<FbxEventReferencedDocument, Heard>;
    scene_->Listeners().AddListener(new (FbxMemAlloc(sizeof(Handler))) Handler(&heard, &Heard::On));
    (void)WriteAndLoad(kFormats[1], [&](FbxFieldStream& s) {
        Documents(s);
        Section(s, "References", [&](FbxFieldStream& r) {
            r.BeginWriteField("Reference");
            r.WriteStringValue("Reference_1");
            r.WriteStringValue("External");
            r.BeginWriteBlock();
            r.WriteStringField("Object", "Model::Cube");
            r.WriteStringField("DocumentPath", "Top");
            r.EndWriteBlock();
            r.EndWriteField();
            // The type is "Document" here, which shows that the event repeats the record's type
            // and not a fixed "Library".
            FilePathUrl(r, "top.fbx", "Document", {"Top"});
        });
    });
    // The extra parentheses hold the braced list together: the preprocessor would otherwise split
    // it at its commas into several macro arguments.
    EXPECT_EQ(heard.events, (std::vector<std::vector<std::string>>{{"Top", "Document", "", "top.fbx"}}));
}

} // namespace
