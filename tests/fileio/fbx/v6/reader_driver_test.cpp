// The FBX 6 reader object and its read driver: opening (version, statistics, axis system, unit
// and time mode at open, summary and take list), the read of a small file through the importer
// as the tool does it, passwords (also on a lent stream), and files that must be refused.
// Fixtures are written by hand as ASCII text from the record layouts, or record by record
// through our own field stream for binary files and appended sections.

#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/v7/reader_test_util.h"
#include "io/io_statistics.h"
#include "io/take_record.h"
#include "scene/axes.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/geometry/mesh.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/unit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using fbx7test::Body;

// Exercises the FBX 6 reader from the outside: a test writes a small fixture to disk, opens or
// loads it, and compares what the reader, the importer's status and the scene then hold. Tests of
// a whole import go through Load, while those that look at the reader itself pair NewReader with
// an open call and query it directly. The fixture's settings_ works in both directions, carrying
// options such as the password in and the counts and current take name out. Error positions are
// checked as byte offsets in the file, so the text fixtures count this header's length too.
constexpr char kHeader[] = "; FBX 6.1.0 project file\n"
                           "FBXHeaderExtension:  {\n"
                           "\tFBXHeaderVersion: 1003\n"
                           "\tFBXVersion: 6100\n"
                           "\tCreator: \"hand fixture\"\n"
                           "}\n";

// A document name, two definition types, a model and global settings with a Z-up, inch,
// 30-frames axis system; the model hangs under the scene root.
constexpr char kSmallBody[] = "Document: \"Doc\" {\n"
                              "\tName: \"Shelf\"\n"
                              "}\n"
                              "Definitions:  {\n"
                              "\tVersion: 100\n"
                              "\tObjectType: \"Model\" {\n"
                              "\t\tCount: 1\n"
                              "\t}\n"
                              "\tObjectType: \"GlobalSettings\" {\n"
                              "\t\tCount: 1\n"
                              "\t}\n"
                              "}\n"
                              "Objects:  {\n"
                              "\tModel: \"Model::Box\", \"Null\" {\n"
                              "\t\tVersion: 232\n"
                              "\t}\n"
                              "\tGlobalSettings:  {\n"
                              "\t\tVersion: 1000\n"
                              "\t\tProperties60:  {\n"
                              "\t\t\tProperty: \"UpAxis\", \"int\", \"\",2\n"
                              "\t\t\tProperty: \"UpAxisSign\", \"int\", \"\",1\n"
                              "\t\t\tProperty: \"FrontAxis\", \"int\", \"\",1\n"
                              "\t\t\tProperty: \"FrontAxisSign\", \"int\", \"\",-1\n"
                              "\t\t\tProperty: \"CoordAxis\", \"int\", \"\",0\n"
                              "\t\t\tProperty: \"CoordAxisSign\", \"int\", \"\",1\n"
                              "\t\t\tProperty: \"UnitScaleFactor\", \"double\", \"\",2.54\n"
                              "\t\t\tProperty: \"TimeMode\", \"enum\", \"\",6\n"
                              "\t\t}\n"
                              "\t}\n"
                              "}\n"
                              "Connections:  {\n"
                              "\tConnect: \"OO\", \"Model::Box\", \"Model::Scene\"\n"
                              "}\n";

// Flattens the statistics into name and count pairs in index order, so one EXPECT_EQ covers the
// names, the counts and their order together. An index for which GetItem returns false is left out
// of the list.
std::vector<std::pair<std::string, int32_t>> Items(const FbxIOStatistics& statistics)
{
    std::vector<std::pair<std::string, int32_t>> items;
    for (int i = 0; i < statistics.ItemCount(); ++i) {
        FbxText name;
        int32_t count = 0;
        if (statistics.GetItem(i, name, count))
            items.emplace_back(name.CStr(), count);
    }
    return items;
}

// Adds the file writers and the reader factory to the shared FBX test fixture, from which Path,
// Load, manager_, settings_, scene_ and status_ come. The writers return the path of a finished,
// closed file, which goes either to Load or to a reader from NewReader.
class Fbx6ReaderTest : public fbx7test::ReaderTest {
protected:
    // Puts kHeader in front of the body and returns the full path. A test that loads two text
    // fixtures passes its own name for the second, since the default would reuse the same file.
    std::string WriteText(const std::string& body, const char* name = "hand.fbx")
    {
        const std::string path = Path(name);
        // Binary mode keeps each newline as one byte, so an offset found in the string kHeader +
        // body is also the offset in the file. The unnamed stream is destroyed at the end of this
        // statement, which flushes and closes the file before the path is handed out.
        std::ofstream(path, std::ios::binary) << kHeader << body;
        return path;
    }

    // A binary FBX 6 file (4-byte record headers) written record by record; extra writes
    // sections appended after the main one.
    std::string WriteBinary(const Body& body, const Body& appended = nullptr, const char* password = nullptr,
                            int32_t version = 6100)
    {
        // The name is fixed, so a second call within a test writes over the first file. Tests that
        // loop over cases therefore finish with one file before they write the next, and messages
        // about these files name binary.fbx.
        const std::string path = Path("binary.fbx");
        FbxReturnStatus status;
        FbxFieldStream s(false, &status);
        // The checks in here are EXPECT and not ASSERT because a fatal gtest assertion returns
        // without a value, which a function returning std::string does not allow. A failed step is
        // reported and the writing goes on.
        EXPECT_TRUE(s.CreateFile(path.c_str(), nullptr, version, true, false));
        EXPECT_TRUE(s.WriteFileHeader());
        s.BeginHeaderExtension();
        s.WriteHeaderExtension(nullptr);
        s.EndHeaderExtension();
        EXPECT_TRUE(s.BeginSectionBody());
        // The password has to go in after the section body begins and before the caller's records,
        // so that it stands ahead of the content it guards.
        if (password) {
            EXPECT_TRUE(s.WritePassword(password));
        }
        body(s);
        s.CloseSection();
        // A std::function made from nullptr tests false, so leaving the argument out gives a file
        // with one section. An appended section is begun only after the main one is closed, and is
        // closed itself before the file is.
        if (appended) {
            EXPECT_TRUE(s.AppendSection(false));
            appended(s);
            s.CloseSection();
        }
        EXPECT_TRUE(s.FileClose());
        return path;
    }

    // Returns a reader that reports into the importer's own status, which is why tests look for
    // messages in importer->GetStatus(). The caller owns both objects and ends with delete reader
    // and then importer->Dispose(), in that order, because the reader was built on the importer
    // and its status. The nothrow new gives null if memory runs out.
    Fbx6FileReader* NewReader(FbxImporter*& importer)
    {
        importer = FbxImporter::Create(manager_, "");
        importer->SetIOSettings(settings_);
        return new (std::nothrow) Fbx6FileReader(*manager_, importer, 0, importer->GetStatus());
    }
};

// Opens the same file with three flag values and checks which answers are available straight after
// the open, before any Read call. What was not asked for must come back as false, an empty list or
// a default, and not as a failed open.
TEST_F(Fbx6ReaderTest, OpenReportsVersionCountsAndTheGlobalSettingsAskedFor)
{
    const std::string path = WriteText(kSmallBody);
    struct Case {
        const char* name;
        uint32_t flags;
        bool statistics;
        bool timeMode;
    };
    // The flags combine as bits: 2 asks for the counts, 1 for the global settings, and 3 = 2 + 1
    // for both. With 0 the open still succeeds and the version is still known.
    const Case cases[] = {
        {"nothing at open", 0, false, false},
        {"counts only (default)", 2, true, false},
        {"global settings and counts", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxImporter* importer = nullptr;
        Fbx6FileReader* reader = NewReader(importer);
        ASSERT_TRUE(reader->FileOpenWithFlags(path.c_str(), c.flags));
        int32_t major = 0, minor = 0, revision = 0;
        EXPECT_TRUE(reader->GetVersion(major, minor, revision));
        // Folds the three parts into one number: 6100 in the file is read as 6, 1 and 0, giving 6
        // * 100 + 1 * 10 + 0 = 610.
        EXPECT_EQ(major * 100 + minor * 10 + revision, 610);

        FbxIOStatistics statistics;
        EXPECT_EQ(reader->GetStatistics(&statistics), c.statistics);
        using Items_ = std::vector<std::pair<std::string, int32_t>>;
        // The expected pairs follow the order of the ObjectType records in "Definitions", Model
        // before GlobalSettings, each with its Count of 1.
        const Items_ expected = c.statistics ? Items_{{"Model", 1}, {"GlobalSettings", 1}} : Items_{};
        EXPECT_EQ(Items(statistics), expected);
        // A null target gives false even in the cases where counts were read.
        EXPECT_FALSE(reader->GetStatistics(nullptr));

        // Starting at -1 shows that GetFrameRate writes its argument even when it returns false:
        // the value becomes 0 if the settings were not read, and the file's TimeMode of 6 if they
        // were.
        int32_t timeMode = -1;
        EXPECT_EQ(reader->GetFrameRate(timeMode), c.timeMode);
        EXPECT_EQ(timeMode, c.timeMode ? 6 : 0);
        FbxAxes axes;
        FbxUnit unit;
        // Unlike GetFrameRate, this succeeds whether or not the settings were read, because the
        // defaults count as an answer. It needs a place for the axes, though, and a null there
        // gives false.
        ASSERT_TRUE(reader->GetAxisInfo(&axes, &unit));
        EXPECT_FALSE(reader->GetAxisInfo(nullptr, &unit));
        // Up Z (2 means the third axis in files: up 3 in FbxAxes terms), front -Y; or the
        // default Y-up system when nothing was read.
        int sign = 0;
        EXPECT_EQ(axes.UpVector(sign), c.timeMode ? 3 : 2);
        EXPECT_DOUBLE_EQ(unit.ScaleFactor(), c.timeMode ? 2.54 : 1.0);

        EXPECT_TRUE(reader->FileClose());
        // A second close finds nothing open, returns false and leaves its reason in the importer's
        // status. A caller can therefore tell a real close from a repeated one.
        EXPECT_FALSE(reader->FileClose());
        EXPECT_STREQ(importer->GetStatus().Message(), "File not opened");
        delete reader;
        importer->Dispose();
    }
}

// Writes a binary file stamped 7400 and expects the open itself to fail with a status that names
// the version problem, so nothing is left to close before the reader is deleted.
TEST_F(Fbx6ReaderTest, LaterVersionsAreLeftToTheNextReader)
{
    // From 7500 the 4-byte headers do not fit: refused without a message; earlier version-7
    // files with code 6.
    const std::string path = WriteBinary([](FbxFieldStream& s) { s.WriteIntField("Any", 1); }, nullptr, nullptr, 7400);
    FbxImporter* importer = nullptr;
    Fbx6FileReader* reader = NewReader(importer);
    EXPECT_FALSE(reader->FileOpen(path.c_str()));
    EXPECT_EQ(importer->GetStatus().Code(), FbxReturnStatus::UnsupportedFileVersion);
    // Only the start of the message is compared; the text after "FBX file version " is left open.
    EXPECT_NE(std::string(importer->GetStatus().Message()).find("FBX file version "), std::string::npos);
    delete reader;
    importer->Dispose();
}

// Imports three variants of the small body in turn: as it stands, with a model that carries the
// root's connection name, and without the "Document" record.
TEST_F(Fbx6ReaderTest, ImportReadsDocumentNameNodesAndGlobalSettings)
{
    ASSERT_TRUE(Load(WriteText(kSmallBody))) << status_.Message();
    EXPECT_EQ(fileVersion_, 6100);
    EXPECT_STREQ(scene_->Name(), "Shelf");
    ASSERT_EQ(scene_->RootNode()->GetChildCount(), 1);
    EXPECT_STREQ(scene_->RootNode()->GetChild(0)->Name(), "Box");
    int sign = 0;
    // The file's UpAxis of 2 counts axes from 0 while UpVector counts from 1, so Z comes back as
    // 3.
    EXPECT_EQ(scene_->GlobalSettings()->AxisSystem().UpVector(sign), 3);

    // "Model::Scene" in connections is the root node, even beside a model of that name.
    std::string shadowed(kSmallBody);
    // The search text includes the leading tab and the colon, so it skips the quoted
    // "GlobalSettings" in "Definitions" and lands inside "Objects". The extra model thus becomes a
    // sibling of Box.
    shadowed.insert(shadowed.find("\tGlobalSettings:  {"), "\tModel: \"Model::Scene\", \"Null\" {\n\t}\n");
    ASSERT_TRUE(Load(WriteText(shadowed, "shadowed.fbx"))) << status_.Message();
    // Had the connection gone to the extra model, Box would hang below it and not directly below
    // the root. The extra model has no connection of its own and is not among the root's children.
    ASSERT_EQ(scene_->RootNode()->GetChildCount(), 1);
    EXPECT_STREQ(scene_->RootNode()->GetChild(0)->Name(), "Box");

    // No "Document" record: the document's name is emptied.
    const std::string body = std::string(kSmallBody).substr(std::string(kSmallBody).find("Definitions"));
    ASSERT_TRUE(Load(WriteText(body, "nameless.fbx"))) << status_.Message();
    EXPECT_STREQ(scene_->Name(), "");
    EXPECT_STREQ(scene_->InitialName(), "");
}

// Hands Read a plain FbxDocument, which has no root node or global settings to fill, and checks
// that the document name still arrives: "before" turns into "Shelf".
TEST_F(Fbx6ReaderTest, DocumentThatIsNoSceneIsReadToo)
{
    FbxImporter* importer = nullptr;
    Fbx6FileReader* reader = NewReader(importer);
    ASSERT_TRUE(reader->FileOpen(WriteText(kSmallBody).c_str()));
    FbxDocument* document = FbxDocument::Create(manager_, "before");
    EXPECT_TRUE(reader->Read(document)) << importer->GetStatus().Message();
    EXPECT_STREQ(document->Name(), "Shelf");
    // The null is tried on a reader that is open and has just read with success, so the failure
    // comes from the missing document alone.
    EXPECT_FALSE(reader->Read(nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "Invalid document handle");
    delete reader;
    importer->Dispose();
}

// Checks how the two sources of counts are merged and what the summary leaves behind in the
// settings, the scene information and the take list. The same summary goes into both files; only
// the "Definitions" in the main section differ.
TEST_F(Fbx6ReaderTest, SummaryTakesAndDefinitionCounts)
{
    // A binary file with an appended "Summary": counts of five models and two devices, a
    // version-101 scene information, and two takes whose "Current" names neither.
    auto summary = [](FbxFieldStream& s) {
        s.BeginWriteField("Summary");
        s.BeginWriteBlock();
        s.WriteIntField("Version", 101);
        s.WriteBoolField("Template", true);
        s.WriteBoolField("PasswordProtection", false);
        s.BeginWriteField("ContentCount");
        s.BeginWriteBlock();
        // This "Version" sits among the counts but is no object type: it appears in neither
        // expected list.
        s.WriteStringField("Version", "100");
        s.WriteIntField("Model", 5);
        s.WriteIntField("Device", 2);
        s.WriteIntField("Media", 4);
        s.EndWriteBlock();
        s.EndWriteField();
        s.BeginWriteField("SceneInfo");
        s.WriteStringValue("SceneInfo::GlobalInfo");
        s.WriteStringValue("UserData");
        s.BeginWriteBlock();
        s.WriteStringField("Type", "userdata");
        s.BeginWriteField("MetaData");
        s.BeginWriteBlock();
        s.WriteStringField("Title", "Attic");
        s.EndWriteBlock();
        s.EndWriteField();
        s.EndWriteBlock();
        s.EndWriteField();
        s.BeginWriteField("Takes");
        s.BeginWriteBlock();
        s.WriteStringField("Current", "Missing");
        // The two takes differ in name and comments but share the time span 10 to 20, so the
        // checks further down can tell by name and description which record they hold.
        for (const char* name : {"Walk", "Run"}) {
            s.BeginWriteField("Take");
            s.WriteStringValue(name);
            s.BeginWriteBlock();
            s.WriteStringField("Comments", name[0] == 'W' ? "slow" : "fast");
            s.WriteTimeSpanField("LocalTime", FbxTimeValue(10), FbxTimeValue(20));
            s.EndWriteBlock();
            s.EndWriteField();
        }
        s.EndWriteBlock();
        s.EndWriteField();
        s.EndWriteBlock();
        s.EndWriteField();
    };
    struct Case {
        const char* name;
        int32_t definitionModels; // 0: no "Definitions"
        std::vector<std::pair<std::string, int32_t>> expected;
    };
    // In the first case Model keeps the 3 from "Definitions" over the summary's 5, Video comes
    // from "Definitions" and Device is added from the summary with its 2, while the summary's
    // Media is not listed. In the second case the summary's three types are taken over as they
    // stand.
    const Case cases[] = {
        {"definitions win", 3, {{"Model", 3}, {"Video", 1}, {"Device", 2}}},
        {"summary fills in", 0, {{"Model", 5}, {"Device", 2}, {"Media", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteBinary(
            [&](FbxFieldStream& s) {
                // Returning without writing leaves the main section empty, so the appended summary
                // is the only source of counts.
                if (c.definitionModels == 0)
                    return;
                s.BeginWriteField("Definitions");
                s.BeginWriteBlock();
                // The first element is spelled out as std::pair because it fixes the element type
                // of the list; the bare {"Video", 1} is then converted to that type.
                for (std::pair<const char*, int32_t> type : {std::pair{"Model", c.definitionModels}, {"Video", 1}}) {
                    s.BeginWriteField("ObjectType");
                    s.WriteStringValue(type.first);
                    s.BeginWriteBlock();
                    s.WriteIntField("Count", type.second);
                    s.EndWriteBlock();
                    s.EndWriteField();
                }
                s.EndWriteBlock();
                s.EndWriteField();
            },
            summary);
        FbxImporter* importer = nullptr;
        Fbx6FileReader* reader = NewReader(importer);
        ASSERT_TRUE(reader->FileOpen(path.c_str()));
        FbxIOStatistics statistics;
        ASSERT_TRUE(reader->GetStatistics(&statistics));
        EXPECT_EQ(Items(statistics), c.expected);
        EXPECT_TRUE(settings_->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Template", false));
        // This setting holds the summary's 5 in both cases, even where the statistics report 3
        // from "Definitions". The merge affects the statistics and not the stored option.
        EXPECT_EQ(settings_->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", 0), 5);

        ASSERT_NE(reader->GetSceneInfo(), nullptr);
        EXPECT_STREQ(reader->GetSceneInfo()->title.CStr(), "Attic");
        FbxDynArray<FbxTakeRecord*>& takes = *reader->GetTakeInfo();
        ASSERT_EQ(takes.GetCount(), 2);
        EXPECT_STREQ(takes[0]->name.CStr(), "Walk");
        EXPECT_STREQ(takes[1]->description.CStr(), "fast");
        EXPECT_EQ(takes[1]->localTimeSpan.stop.Get(), 20);
        // "Current" says "Missing", which matches neither take, so the first take in the list
        // becomes the current one.
        EXPECT_STREQ(settings_->GetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText()).CStr(),
                     "Walk");
        delete reader;
        importer->Dispose();
    }
}

// Covers the way options are found in a file that has no "Summary" section: the records of the
// main section are counted instead, and the take list stays empty.
TEST_F(Fbx6ReaderTest, WithoutSummaryTheMainSectionIsCounted)
{
    // The added records stand at the top level, after "Connections". The file then holds two
    // models, Box in "Objects" and "~fbxexport~" out here, yet the model count checked below is 1;
    // the device out here is counted.
    const std::string body = std::string(kSmallBody) + "Model: \"Model::~fbxexport~\", \"Null\" {\n}\n" +
                             "Device: \"Device::Pad\" {\n}\n";
    const std::string path = WriteText(body);
    FbxImporter* importer = nullptr;
    Fbx6FileReader* reader = NewReader(importer);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    EXPECT_TRUE(reader->ReadOptions(true));
    // Nothing could be appended to a file opened for reading, and that is no failure.
    EXPECT_EQ(importer->GetStatus().Code(), FbxReturnStatus::Success);
    EXPECT_EQ(settings_->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", 0), 1);
    EXPECT_EQ(settings_->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Device_Count", 0), 1);
    EXPECT_TRUE(settings_->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Template", false));
    EXPECT_EQ(reader->GetTakeInfo()->GetCount(), 0);
    delete reader;
    importer->Dispose();
}

// Three takes each carry their own comments and times and also name a take file: one next to the
// FBX file, one in the parent folder and one that does not exist. Only the first may replace the
// take's own values.
TEST_F(Fbx6ReaderTest, TakeFilesAreReadOnlyBesideTheFile)
{
    // Take files hold the take's comments and times; one outside the file's folder is never
    // opened, and a missing one leaves the values of the take's own block.
    auto takeFile = [&](const std::filesystem::path& path, const char* comments) {
        std::ofstream(path, std::ios::binary) << kHeader << "Comments: \"" << comments << "\"\n"
                                              << "LocalTime: 5,6\n";
    };
    // The FBX file goes into "inner" so that "../outside.tak" names a file that really exists. If
    // it were absent, the test could not tell a refused path from a missing file.
    std::filesystem::create_directories(dir_ / "inner");
    takeFile(dir_ / "inner" / "beside.tak", "from beside");
    takeFile(dir_ / "outside.tak", "from outside");
    // Builds one take block whose own values, "own" and 1 to 2, differ from those in the take
    // files, "from beside" or "from outside" and 5 to 6. The result thus shows which source was
    // used.
    auto take = [](const char* name, const char* fileName) {
        return std::string("\tTake: \"") + name + "\" {\n\t\tFileName: \"" + fileName +
               "\"\n\t\tComments: \"own\"\n\t\tLocalTime: 1,2\n\t}\n";
    };
    const std::string body = "Takes:  {\n\tCurrent: \"Near\"\n" + take("Near", "beside.tak") +
                             take("Far", "../outside.tak") + take("Lost", "missing.tak") + "}\n";
    const std::string path = (dir_ / "inner" / "main.fbx").string();
    std::ofstream(path, std::ios::binary) << kHeader << body;

    FbxImporter* importer = nullptr;
    Fbx6FileReader* reader = NewReader(importer);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    ASSERT_TRUE(reader->ReadOptions(true));
    FbxDynArray<FbxTakeRecord*>& takes = *reader->GetTakeInfo();
    ASSERT_EQ(takes.GetCount(), 3);
    const struct {
        const char* comments;
        // The stop time shows the source as well: 6 can only come from a take file, 2 only from
        // the take's own block.
        int64_t stop;
    } expected[] = {{"from beside", 6}, {"own", 2}, {"own", 2}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(takes[i]->name.CStr());
        EXPECT_STREQ(takes[i]->description.CStr(), expected[i].comments);
        EXPECT_EQ(takes[i]->localTimeSpan.stop.Get(), expected[i].stop);
    }
    EXPECT_STREQ(settings_->GetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText()).CStr(),
                 "Near");
    delete reader;
    importer->Dispose();
}

// Reads one protected file under five combinations of password and stream. A refused read must
// give the wrong-password status and leave the scene as it was.
TEST_F(Fbx6ReaderTest, PasswordIsCheckedOnOwnAndLentStreams)
{
    auto body = [](FbxFieldStream& s) {
        s.BeginWriteField("Document");
        s.BeginWriteBlock();
        s.WriteStringField("Name", "Locked");
        s.EndWriteBlock();
        s.EndWriteField();
    };
    // One file serves all cases, since only the password handed to the reader changes. The wrong
    // password used below is the tail of the right one, so a comparison that accepted a partial
    // match would show up here.
    const std::string path = WriteBinary(body, nullptr, "opensesame");
    struct Case {
        const char* name;
        const char* password;
        bool lent;
        bool ok;
    };
    const Case cases[] = {
        {"right password", "opensesame", false, true},   {"wrong password", "sesame", false, false},
        {"no password", "", false, false},                {"lent stream, right password", "opensesame", true, true},
        {"lent stream, wrong password", "sesame", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a scene named "before", so a name that is still "before" afterwards shows
        // that the refusal came ahead of the file's "Document" record.
        scene_ = FbxScene::Create(manager_, "before");
        // The settings outlive a single case, so the password is set anew in each one, also when
        // it is empty; otherwise the one from the case before would still apply.
        settings_->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText(c.password));
        FbxImporter* importer = nullptr;
        Fbx6FileReader* reader = NewReader(importer);
        FbxReturnStatus lentStatus;
        // The stream is given the address of lentStatus, which is therefore declared first so that
        // it outlives the stream.
        FbxFieldStream lent(false, &lentStatus);
        bool ok = false;
        if (c.lent) {
            ASSERT_TRUE(lent.OpenFile(path.c_str(), nullptr, false, true, nullptr));
            // With a lent stream the reader is never opened itself: the caller opens the stream,
            // passes it to Read and closes it afterwards, also when the read was refused.
            ok = reader->Read(scene_, &lent);
        } else {
            // The open succeeds with any of the passwords; a wrong or empty one only makes the
            // Read that follows fail.
            ASSERT_TRUE(reader->FileOpen(path.c_str()));
            ok = reader->Read(scene_);
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_STREQ(scene_->Name(), c.ok ? "Locked" : "before");
        if (!c.ok) {
            EXPECT_EQ(importer->GetStatus().Code(), FbxReturnStatus::InvalidPassword);
            EXPECT_STREQ(importer->GetStatus().Message(), "Wrong password");
        }
        if (c.lent)
            (void)lent.FileClose();
        delete reader;
        importer->Dispose();
    }
}

// Writes one good binary file, then loads copies cut off at three places. Each must fail with an
// error code and a message that is not empty, and must leave no node under the root.
TEST_F(Fbx6ReaderTest, TruncatedFilesFailWithAClearStatus)
{
    auto body = [](FbxFieldStream& s) {
        s.BeginWriteField("Document");
        s.BeginWriteBlock();
        s.WriteStringField("Name", "Cut");
        s.EndWriteBlock();
        s.EndWriteField();
        s.BeginWriteField("Objects");
        s.BeginWriteBlock();
        s.BeginWriteField("Model");
        s.WriteStringValue("Model::Box");
        s.WriteStringValue("Null");
        s.BeginWriteBlock();
        s.WriteIntField("Version", 232);
        s.EndWriteBlock();
        s.EndWriteField();
        s.EndWriteBlock();
        s.EndWriteField();
    };
    const std::string path = WriteBinary(body);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Guards the cuts below: with more than 200 bytes, bytes.size() - 20 cannot wrap around and
    // lies well behind the cut at 30.
    ASSERT_GT(bytes.size(), 200u);
    const size_t record = bytes.find("Box");
    ASSERT_NE(record, std::string::npos);
    // Inside the header, inside a record, just before the footer.
    for (const size_t cut : {size_t{30}, record + 4, bytes.size() - 20}) {
        SCOPED_TRACE(cut);
        const std::string cutPath = Path("cut.fbx");
        std::ofstream(cutPath, std::ios::binary) << bytes.substr(0, cut);
        EXPECT_FALSE(Load(cutPath));
        EXPECT_NE(status_.Code(), FbxReturnStatus::Success);
        EXPECT_STRNE(status_.Message(), "");
        EXPECT_EQ(scene_->RootNode()->GetChildCount(), 0);
    }
}

// One byte of "Objects" changed makes it a section of no known name: a file whose "Definitions"
// count objects (other than the global settings) fails the read at the first type that counts
// some, instead of reading as an empty scene. A file that announces nothing reads.
TEST_F(Fbx6ReaderTest, ObjectsAnnouncedWithoutAnObjectsSectionFailTheRead)
{
    struct Case {
        const char* what;
        bool definitions;
        bool model;    // "Definitions" counts the model (else only the global settings)
        bool damaged;  // "Objects" renamed
        bool fails;
    };
    // Only the second row fails: it is the one that both counts a model and lacks a section named
    // "Objects". The third row shows that a count for the global settings alone does not trigger
    // the failure, and the fourth that without "Definitions" there is nothing to miss.
    const Case cases[] = {
        {"intact", true, true, false, false},
        {"objects renamed", true, true, true, true},
        {"only the global settings announced", true, false, true, false},
        {"nothing announced, no objects", false, false, true, false},
    };
    for (bool binary : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(binary ? "binary " : "ascii ") + c.what);
            NewManager();
            const std::string path = Path(binary ? "damaged_binary.fbx" : "damaged_ascii.fbx");
            {
                FbxReturnStatus status;
                FbxFieldStream s(false, &status);
                ASSERT_TRUE(s.CreateFile(path.c_str(), nullptr, 6100, binary, false));
                ASSERT_TRUE(s.WriteFileHeader());
                s.BeginHeaderExtension();
                s.WriteHeaderExtension(nullptr);
                s.EndHeaderExtension();
                ASSERT_TRUE(s.BeginSectionBody());
                // Writes a named record with a block around whatever inside() adds. Begin and end
                // calls must pair up in this nesting, and keeping them in one place leaves each
                // section below with its content alone.
                auto block = [&s](const char* name, const std::function<void()>& inside) {
                    s.BeginWriteField(name);
                    s.BeginWriteBlock();
                    inside();
                    s.EndWriteBlock();
                    s.EndWriteField();
                };
                auto type = [&](const char* name) {
                    s.BeginWriteField("ObjectType");
                    s.WriteStringValue(name);
                    s.BeginWriteBlock();
                    s.WriteIntField("Count", 1);
                    s.EndWriteBlock();
                    s.EndWriteField();
                };
                if (c.definitions) {
                    block("Definitions", [&] {
                        s.WriteIntField("Version", 100);
                        // The global settings come first on purpose: the reported position must
                        // then be that of the second ObjectType record, which shows that this one
                        // was passed over.
                        type("GlobalSettings");
                        if (c.model)
                            type("Model");
                    });
                }
                // Both names have seven letters, so the damaged file has the same layout and
                // length as the intact one and differs in a single byte.
                block(c.damaged ? "Objectz" : "Objects", [&] {
                    s.BeginWriteField("Model");
                    s.WriteStringValue("Model::Box");
                    s.WriteStringValue("Null");
                    s.BeginWriteBlock();
                    s.WriteIntField("Version", 232);
                    s.EndWriteBlock();
                    s.EndWriteField();
                });
                block("Connections", [&] {
                    s.BeginWriteField("Connect");
                    s.WriteStringValue("OO");
                    s.WriteStringValue("Model::Box");
                    s.WriteStringValue("Model::Scene");
                    s.EndWriteField();
                });
                s.CloseSection();
                ASSERT_TRUE(s.FileClose());
            }
            EXPECT_EQ(Load(path), !c.fails) << status_.Message();
            if (!c.fails) {
                // When the damaged file reads, its model is lost along with the unknown section,
                // so the root has no child although "Connections" still names one.
                EXPECT_EQ(scene_->RootNode()->GetChildCount(), c.damaged ? 0 : 1);
                continue;
            }
            // The "Model" type's record: its name in ASCII, its 13-byte header before the name
            // in binary.
            std::ifstream in(path, std::ios::binary);
            // The extra parentheses around the first iterator are needed: without them the line
            // would declare a function named bytes and not build a string.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The length of 20 is passed explicitly because the pattern contains zero bytes, at
            // which a plain literal would end. It is made up of 10 bytes for "ObjectType", 1 for
            // the type code S, 4 for the length 5 in little-endian order and 5 for "Model".
            size_t at = binary ? bytes.find(std::string("ObjectTypeS\x05\0\0\0Model", 20))
                               : bytes.find("ObjectType: \"Model\"");
            ASSERT_NE(at, std::string::npos);
            if (binary)
                at -= 13;
            EXPECT_EQ(status_.Code(), FbxReturnStatus::InvalidFile);
            EXPECT_EQ(std::string(status_.Message()),
                      std::string("File is corrupted ") + (binary ? "damaged_binary.fbx" : "damaged_ascii.fbx") +
                          " (at \"Definitions/ObjectType\", byte " + std::to_string(at) + ")");
            EXPECT_EQ(scene_->RootNode()->GetChildCount(), 0);
        }
    }
}

// Only opens the file and asks for its statistics; no records for the announced objects exist. The
// first count is the largest int32_t, so the test also shows that it passes through unchanged.
TEST_F(Fbx6ReaderTest, OversizedCountsAllocateNothingTheFileDoesNotHold)
{
    // Counts far beyond the records present: statistics keep the counts as numbers (a negative
    // one as 0), and a thumbnail reads only the values that are there.
    const std::string body = "Definitions:  {\n"
                             "\tObjectType: \"Model\" {\n"
                             "\t\tCount: 2147483647\n"
                             "\t}\n"
                             "\tObjectType: \"Texture\" {\n"
                             "\t\tCount: -40\n"
                             "\t}\n"
                             "}\n";
    const std::string path = WriteText(body);
    FbxImporter* importer = nullptr;
    Fbx6FileReader* reader = NewReader(importer);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    FbxIOStatistics statistics;
    ASSERT_TRUE(reader->GetStatistics(&statistics));
    using Items_ = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(Items(statistics), (Items_{{"Model", 2147483647}, {"Texture", 0}}));
    // The total is 2147483647 + 0, which still fits an int32_t because the negative count went in
    // as 0. Taken as -40, it would have lowered the sum.
    EXPECT_EQ(statistics.TotalCount(), 2147483647);
    delete reader;
    importer->Dispose();
}

// FBX 6 records hold numbers one value each: "Vertices" or "PolygonVertexIndex" as an array
// (plain or deflated) or as a string fails the read at that record, where a mesh of the same
// points in single values reads.
TEST_F(Fbx6ReaderTest, GeometryValuesOfAWrongTypeFailTheReadAtTheirRecord)
{
    // 44 points: enough bytes for the writer to deflate them.
    std::vector<double> points = {0, 0, 5, 1, 0, 5, 1, 1, 6, 0, 1, 7};
    // Twelve numbers are there already and each round adds one point of three, so 40 rounds bring
    // the total to 132 numbers, or 44 points.
    while (points.size() < 132)
        points.insert(points.end(), {0, 0, 5});
    // A negative value closes a polygon and stands for its last index as -(index) - 1, so -4 means
    // 3 and the polygon is the quad 0, 1, 2, 3.
    const int32_t polygon[] = {0, 1, 2, -4};
    // Values is the form FBX 6 uses, one value after the other. Array and Zipped are one typed
    // array, plain or deflated, and Text is a single string.
    enum Form { Values, Array, Zipped, Text };
    auto mesh = [&](Form vertices, Form indexes) {
        // The two forms are captured by value because they are parameters of the outer lambda and
        // are gone once it returns. The points are captured by reference and outlive every use in
        // this test.
        return [=, &points](FbxFieldStream& s) {
            s.BeginWriteField("Definitions");
            s.BeginWriteBlock();
            s.BeginWriteField("ObjectType");
            s.WriteStringValue("Model");
            s.BeginWriteBlock();
            s.WriteIntField("Count", 1);
            s.EndWriteBlock();
            s.EndWriteField();
            s.EndWriteBlock();
            s.EndWriteField();
            s.BeginWriteField("Objects");
            s.BeginWriteBlock();
            s.BeginWriteField("Model");
            s.WriteStringValue("Model::Box");
            s.WriteStringValue("Mesh");
            s.BeginWriteBlock();
            s.WriteIntField("Version", 232);
            s.BeginWriteField("Vertices");
            if (vertices == Values)
                for (double v : points)
                    s.WriteDoubleValue(v);
            else if (vertices == Text)
                s.WriteStringValue("0,0,5,1,0,5,1,1,6,0,1,7");
            else {
                // Array values come from the FBX 7 writing mode only.
                s.SetVersion7Mode(true);
                s.SetCompressArrays(vertices == Zipped);
                s.SetCompressMinSize(0);
                s.WriteDoubleArray(static_cast<int64_t>(points.size()), points.data());
                // The mode is switched back at once, so that the records after this one are
                // written in the FBX 6 way again and the array is the only thing out of place.
                s.SetVersion7Mode(false);
            }
            s.EndWriteField();
            s.BeginWriteField("PolygonVertexIndex");
            // For the indexes, every form other than Values is written as an integer array; the
            // cases below use only Array.
            if (indexes == Values)
                for (int32_t i : polygon)
                    s.WriteIntValue(i);
            else {
                s.SetVersion7Mode(true);
                s.WriteIntArray(4, polygon);
                s.SetVersion7Mode(false);
            }
            s.EndWriteField();
            s.EndWriteBlock();
            s.EndWriteField();
            s.EndWriteBlock();
            s.EndWriteField();
            s.BeginWriteField("Connections");
            s.BeginWriteBlock();
            s.BeginWriteField("Connect");
            s.WriteStringValue("OO");
            s.WriteStringValue("Model::Box");
            s.WriteStringValue("Model::Scene");
            s.EndWriteField();
            s.EndWriteBlock();
            s.EndWriteField();
        };
    };
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(Load(WriteBinary(mesh(Values, Values)))) << status_.Message();
    ASSERT_EQ(scene_->RootNode()->GetChildCount(), 1);
    // The cast relies on the model having been written with the type "Mesh", which makes its node
    // attribute a mesh.
    auto* read = static_cast<FbxMesh*>(scene_->RootNode()->GetChild(0)->GetNodeAttribute());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetControlPointsCount(), 44);

    struct Case {
        const char* what;
        Form vertices;
        Form indexes;
        const char* record;
    };
    const Case cases[] = {
        {"points as an array", Array, Values, "Vertices"},
        {"points as a deflated array", Zipped, Values, "Vertices"},
        {"points as a string", Text, Values, "Vertices"},
        {"indexes as an array", Values, Array, "PolygonVertexIndex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteBinary(mesh(c.vertices, c.indexes));
        const std::string bytes = bytesOf(path);
        const std::string name(c.record);
        // Searching for the length byte together with the name, for instance 8 and then
        // "Vertices", finds the record's header and not the same letters inside some other text.
        const size_t nameAt = bytes.find(std::string(1, static_cast<char>(name.size())) + name);
        ASSERT_NE(nameAt, std::string::npos);
        // Checks the fixture before the reader: the byte after the name is the type code of the
        // first value. For "Vertices" it is at nameAt + 9 and must be d for an array of doubles or
        // S for a string; for the indexes it is i.
        ASSERT_EQ(bytes[nameAt + 1 + name.size()], c.vertices == Zipped || c.vertices == Array || c.indexes == Array
                                                       ? (name == "Vertices" ? 'd' : 'i')
                                                       : 'S');
        if (c.vertices == Zipped) {
            // After the type code come the element count in four bytes and then the encoding, so
            // the encoding's low byte is 5 further on. A 1 there confirms that the writer really
            // deflated the array.
            EXPECT_EQ(bytes[nameAt + 1 + name.size() + 5], 1) << "deflated";
        }
        EXPECT_FALSE(Load(path));
        // The record starts 12 bytes before its name's length byte: end, count and length.
        const std::string location = "(at \"Objects/Model/" + name + "\", byte " + std::to_string(nameAt - 12) + ")";
        EXPECT_NE(std::string(status_.Message()).find("File is corrupted binary.fbx " + location), std::string::npos)
            << status_.Message();
    }

    // An ASCII array is no FBX 6 value either.
    const std::string body = "Definitions:  {\n\tObjectType: \"Model\" {\n\t\tCount: 1\n\t}\n}\n"
                             "Objects:  {\n"
                             "\tModel: \"Model::Box\", \"Mesh\" {\n"
                             "\t\tVertices: *12 {\n\t\t\ta: 0,0,5,1,0,5,1,1,6,0,1,7\n\t\t}\n"
                             "\t\tPolygonVertexIndex: 0,1,2,-4\n"
                             "\t}\n"
                             "}\n";
    const std::string text = std::string(kHeader) + body;
    EXPECT_FALSE(Load(WriteText(body)));
    // A text record starts at its name, so the offset needs no correction here, unlike the binary
    // one. "PolygonVertexIndex" does not contain "Vertices", so the first match is the right
    // record.
    const std::string location = "(at \"Objects/Model/Vertices\", byte " + std::to_string(text.find("Vertices")) + ")";
    EXPECT_NE(std::string(status_.Message()).find(location), std::string::npos) << status_.Message();
}

// Two models (or geometries) of one name: connections could reach only the first, leaving the
// second (a mesh never placed, never grounded) behind. The read fails at the second record.
TEST_F(Fbx6ReaderTest, ASecondModelOfOneNameFailsTheReadAtItsRecord)
{
    // Returns one complete mesh record, with the type used both as the record's name and as the
    // prefix of the object's name. Its nine numbers give three points, and the indexes 0, 1, -3
    // form the triangle 0, 1, 2.
    auto mesh = [](const char* type, const char* name) {
        return std::string("\t") + type + ": \"" + type + "::" + name + "\", \"Mesh\" {\n\t\tVersion: 232\n"
               "\t\tVertices: 0,0,5,1,0,5,1,1,6\n\t\tPolygonVertexIndex: 0,1,-3\n\t}\n";
    };
    const struct {
        const char* type;
        const char* second; // the name of the second record
        bool fails;
    } cases[] = {
        {"Model", "Box", true},
        {"Geometry", "Box", true},
        {"Model", "Other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.second);
        // The first record is always called Box, so a second name of Box makes the pair collide
        // and Other does not.
        const std::string records = mesh(c.type, "Box") + mesh(c.type, c.second);
        const std::string body = std::string("Definitions:  {\n\tObjectType: \"") + c.type +
                                 "\" {\n\t\tCount: 2\n\t}\n}\nObjects:  {\n" + records + "}\n";
        const std::string text = std::string(kHeader) + body;
        EXPECT_EQ(Load(WriteText(body)), !c.fails) << status_.Message();
        if (!c.fails)
            continue;
        // Searching from the end finds the second record. The pattern wants exactly one tab after
        // the newline, which the more deeply indented fields do not have, and the + 2 steps over
        // newline and tab to the first letter of the record's name.
        const size_t at = text.rfind(std::string("\n\t") + c.type + ": ") + 2;
        const std::string location = std::string("(at \"Objects/") + c.type + "\", byte " + std::to_string(at) + ")";
        EXPECT_NE(std::string(status_.Message()).find("File is corrupted hand.fbx " + location), std::string::npos)
            << status_.Message();
    }
}

} // namespace
