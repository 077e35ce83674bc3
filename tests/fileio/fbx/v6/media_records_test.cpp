// FBX 6 "Video", "Thumbnail", "Cache", "Implementation", "BindingTable", "BindingOperator" and
// "Container" records: written, read and written again over ASCII, binary and the template
// version; media embedded into binary files and extracted byte for byte into the ".fbm" folder;
// and a hostile table whose names and sizes try to leave that folder or to allocate without
// bound.

#include "reader_snippet.h"

#include "cache/cache.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"
#include "manager/user_notification.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/document.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/implementation.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ExportFile looks a writer up by this text. RoundTripTable also compares with kBinary6 by pointer
// to tell the binary format from the ASCII one, so a row of its format table has to hold this
// constant itself, not another literal with the same letters.
constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";
// Settings path of the embedding option. Settings belong to a WriterEnv, so a test that reads in
// one environment and writes again in a second one has to set the option in both.
constexpr const char* kEmbedded = "Export|AdvOptGrp|Fbx|EMBEDDED";

// Reads a whole file in one go. A file that cannot be opened gives an empty string and no error,
// so a comparison with non-empty expected bytes also catches a missing file, while a check that
// something is absent from the bytes would pass on one.
std::string ReadAll(const fs::path& path)
{
    // Binary mode matters where the platform translates line ends: the test media hold bytes 10
    // and 13 as plain data.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces the file if it exists. The tests lean on that when they write the same path many times,
// as the loop over cut files does.
void WriteAll(const fs::path& path, const std::string& bytes)
{
    // An output stream makes no folders, so "media/img.png" or ".ssh/id_rsa" below a fresh test
    // folder could not be opened without this step. This overload throws if the folder cannot be
    // made, which fails the test at once.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Bytes of every value 0-255 and a few more: an extraction that drops or changes one shows.
std::string MediaBytes(const char* tag)
{
    // The tag starts the content and sets its length, which keeps two media files apart: "IMG"
    // gives 303 bytes and "BFX-longer" gives 310, so files swapped during extraction would show in
    // size as well as in content.
    std::string bytes(tag);
    // 7 and 256 share no factor, so the first 256 steps hit each byte value once (0, 7, 14, ...
    // and i = 37 gives 259 % 256 = 3); the other 44 repeat the start. Zero bytes are among them,
    // which is why the content is handled as std::string with a length and not as a C string.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 256));
    return bytes;
}

// A fresh folder per test, removed with everything in it.
class TempFolder {
public:
    // Needs a running test, because current_test_info() is null outside of one. The process id
    // keeps parallel runs apart, but two objects alive at once in the same test would share one
    // path, and the second would empty the folder of the first.
    TempFolder()
    {
        path_ = fs::temp_directory_path() /
                ("fbx6_media_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The error_code form does not throw when there is nothing to remove. What it clears is a
        // folder left by an earlier process that had the same id and ran the same test.
        std::error_code ec;
        fs::remove_all(path_, ec);
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        // A destructor must not throw here, as that would end the whole test program; a failed
        // removal is therefore ignored.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Writes the document with the writer of that description and FBX version. The result is false if
// the writer is not found, or if Initialize or Export fails; the message is filled on success too,
// so the caller can stream it into its assertion without a check.
bool ExportFile(WriterEnv& env, const char* description, const char* version, const fs::path& path,
                FbxDocument* document, std::string* message)
{
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    const int32_t id = env.manager->GetPluginRegistry()->FindWriterByDescription(description);
    // A negative id stands for a description the registry does not know. The short circuit keeps
    // such an id away from Initialize, and ok then stays false so that Export is skipped.
    bool ok = id >= 0 && exporter->Initialize(path.string().c_str(), id, env.settings);
    if (ok) {
        exporter->SetExportVersion(version, 0);
        ok = exporter->Export(document);
    }
    *message = exporter->GetStatus().Message();
    // The status is read from the exporter, so its message has to be copied into the caller's
    // string before this call.
    exporter->Dispose();
    return ok;
}

// Counterpart of ExportFile. No reader id is given (-1), so the same helper takes ASCII, binary
// and FBX 7 input, and a test does not have to say which one it just wrote.
bool ImportFile(WriterEnv& env, const fs::path& path, FbxDocument* into, std::string* message)
{
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    const bool ok = importer->Initialize(path.string().c_str(), -1, env.settings) && importer->Import(into);
    *message = importer->GetStatus().Message();
    // As in ExportFile, the message is copied out first, since the status goes away with the
    // importer.
    importer->Dispose();
    return ok;
}

// The records of this family, path and values, in file order.
std::vector<std::string> MediaRecords(const Dump& dump)
{
    // Paths as the dump spells them. A record type missing from this list is not compared between
    // the first and the second write, so a new type tested by RoundTripTable has to be added here.
    static const char* const kRecords[] = {"Objects/Video",          "Objects/Thumbnail",    "Objects/Cache",
                                           "Objects/Implementation", "Objects/BindingTable",
                                           "Objects/BindingOperator"};
    std::vector<std::string> out;
    // The dump is the outer loop, so the result keeps the order of the file and not the order of
    // the list above; two writes that swap records therefore compare as different.
    for (const DumpLine& line : dump) {
        for (const char* record : kRecords) {
            const size_t n = std::strlen(record);
            // The prefix has to end where the path ends or at a slash. "Objects/Video" and
            // "Objects/Video/Type" match, but a type whose name merely starts the same, such as
            // "Objects/VideoX", does not.
            if (line.path.compare(0, n, record) == 0 && (line.path.size() == n || line.path[n] == '/'))
                out.push_back(line.path + " = " + line.values);
        }
    }
    return out;
}

// Finds the first source object of the document that has both the type and the name, or null. The
// type is part of the test so that another kind of object with the same name is passed over;
// callers assert the result before they use it.
template <class T>
T* Member(FbxDocument* document, const char* name)
{
    for (int32_t i = 0; i < document->SourceObjectCount(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (object && object->Is<T>() && std::strcmp(object->Name(), name) == 0)
            return static_cast<T*>(object);
    }
    return nullptr;
}

// Flattens a table into one text per entry, in table order, so that a whole table compares in one
// assertion: source name, source type, destination name, destination type, such as
// "Opacity,FbxPropertyEntry,alpha,FbxSemanticEntry". The flag of GetEntryType picks the side, true
// for the source.
std::vector<std::string> Entries(const FbxBindingTableBase* table)
{
    std::vector<std::string> out;
    for (uint64_t i = 0; i < table->GetEntryCount(); ++i) {
        const BindingEntry* e = table->GetEntry(i);
        out.push_back(std::string(e->GetSourceName()) + "," + e->GetEntryType(true) + "," + e->GetDestinationName() +
                      "," + e->GetEntryType(false));
    }
    return out;
}

// The flag in SetEntryType picks the side as in Entries. The assertion leaves this helper only,
// not the caller: after a failure the case goes on with one entry fewer.
void AddEntry(FbxBindingTableBase* table, const char* source, const char* sourceType, const char* destination,
              const char* destinationType)
{
    BindingEntry* entry = table->AddNewEntry();
    ASSERT_NE(entry, nullptr);
    entry->SetSourceName(source);
    entry->SetEntryType(sourceType, true);
    entry->SetDestinationName(destination);
    entry->SetEntryType(destinationType, false);
}

// What a round-trip case sees: its folder (the written file is "first.fbx" in it, its media
// folder "first.fbm") and whether the write embedded media.
struct CaseContext {
    fs::path folder;
    // False for the ASCII formats even when the case asks for embedding, so a check has to branch
    // on this value and not on the embed field of its row.
    bool embedded = false; // the option on and a binary file
    // The name has to follow "first.fbx", which RoundTripTable writes: the reader names the media
    // folder after the file it reads, with ".fbm" as the extension.
    fs::path Fbm() const { return folder / "first.fbm"; }
};

// One row of the round trip. It runs once for each format in RoundTripTable, so build and check
// have to hold for ASCII and binary and for both versions. An ASSERT inside them returns from the
// lambda only; the round trip still goes on to the second write.
struct RoundTripCase {
    const char* name;
    bool embed;      // "Export|AdvOptGrp|Fbx|EMBEDDED"
    bool scene;      // written from a scene, else from a plain document
    // False where reading changes a stored name. An extracted video, for example, is read with the
    // path of the extracted file, so the second write cannot repeat the record of the first.
    bool identical;  // the second write gives the first's records
    // Called with an empty folder each time, so it has to make the media files it names as well as
    // the objects.
    std::function<void(FbxDocument*, const CaseContext&)> build;
    // The first file's records, and the document read from it.
    std::function<void(const Dump&, FbxDocument*, const CaseContext&)> check;
};

// The rows outlive this function, so their lambdas take the local helpers (mediaFile, buildTable's
// entries, pattern) by value. Capturing them by reference would leave dangling references by the
// time RoundTripTable calls the rows.
std::vector<RoundTripCase> RoundTripCases()
{
    std::vector<RoundTripCase> cases;
    // Lies below the folder of the written file, which makes the relative name "media/img.png" and
    // puts the file where an embedding write may take it from.
    auto mediaFile = [](const CaseContext& c) { return c.folder / "media" / "img.png"; };

    cases.push_back({"video", false, true, true,
                     [=](FbxDocument* d, const CaseContext& c) {
                         WriteAll(mediaFile(c), MediaBytes("IMG"));
                         FbxVideo* video = FbxVideo::Create(d, "Clip");
                         // Only the absolute name is given here; the relative one checked below is
                         // the same file measured from the folder of "first.fbx".
                         video->SetFileName(mediaFile(c).string().c_str());
                         video->SetUseMipMap(true);
                     },
                     [=](const Dump& dump, FbxDocument* read, const CaseContext& c) {
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/Type"), std::vector<std::string>{"Clip"});
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/Filename"),
                                   std::vector<std::string>{mediaFile(c).string()});
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/RelativeFilename"),
                                   std::vector<std::string>{"media/img.png"});
                         EXPECT_TRUE(ValuesAt(dump, "Objects/Video/Content").empty());
                         // A video record carries "Version" only together with embedded bytes; the
                         // embedded case below expects 101 at this place.
                         EXPECT_TRUE(ValuesAt(dump, "Objects/Video/Version").empty());
                         FbxVideo* video = Member<FbxVideo>(read, "Clip");
                         ASSERT_NE(video, nullptr);
                         EXPECT_EQ(video->GetFileName(), FbxText(mediaFile(c).string().c_str()));
                         EXPECT_EQ(video->GetRelativeFileName(), FbxText("media/img.png"));
                         EXPECT_TRUE(video->GetUseMipMap());
                     }});

    cases.push_back({"embedded video", true, true, false,
                     [=](FbxDocument* d, const CaseContext& c) {
                         WriteAll(mediaFile(c), MediaBytes("IMG"));
                         // The same clip as in the plain case, so the differences checked below
                         // come from the option alone.
                         FbxVideo::Create(d, "Clip")->SetFileName(mediaFile(c).string().c_str());
                     },
                     [=](const Dump& dump, FbxDocument* read, const CaseContext& c) {
                         const std::string bytes = MediaBytes("IMG");
                         FbxVideo* video = Member<FbxVideo>(read, "Clip");
                         ASSERT_NE(video, nullptr);
                         // Taken for the ASCII formats. They have to give the same result as a
                         // write without the option: the record names the file where it was, and
                         // no copy of it appears in the media folder.
                         if (!c.embedded) {
                             // Asked for, but an ASCII file embeds nothing.
                             for (const char* field : {"Version", "OriginalFormat", "OriginalFilename", "Content"})
                                 EXPECT_TRUE(ValuesAt(dump, std::string("Objects/Video/") + field).empty()) << field;
                             EXPECT_EQ(video->GetFileName(), FbxText(mediaFile(c).string().c_str()));
                             EXPECT_FALSE(fs::exists(c.Fbm() / "img.png"));
                             return;
                         }
                         // The number goes with the two original fields that follow: the reader
                         // takes those only when the version is above 100, as VideoRecordFields
                         // shows.
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/Version"), std::vector<std::string>{"101"});
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/OriginalFormat"), std::vector<std::string>{"1"});
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/OriginalFilename"),
                                   std::vector<std::string>{mediaFile(c).string()});
                         // The dump prints raw values as their length, here "<303 bytes>" for the
                         // three letters of the tag and the 300 bytes after them. The content
                         // itself is compared on the extracted file.
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/Content"),
                                   std::vector<std::string>{"<" + std::to_string(bytes.size()) + " bytes>"});
                         // Extracted byte for byte into the media folder; "Path" names that file.
                         const fs::path extracted = c.Fbm() / "img.png";
                         EXPECT_EQ(ReadAll(extracted), bytes);
                         // Both sides are resolved before the comparison, so a temporary folder
                         // reached through a symbolic link, or a path spelled with extra dots,
                         // does not count as a difference.
                         EXPECT_EQ(fs::weakly_canonical(video->GetFileName().CStr()), fs::weakly_canonical(extracted));
                         EXPECT_EQ(video->FindProperty("Path").GetString(), video->GetFileName());
                         EXPECT_EQ(video->GetRelativeFileName(), FbxText("first.fbm/img.png"));
                         // The name the file had at export survives beside the new one, so a
                         // reader can still tell where the media came from.
                         EXPECT_STREQ(video->GetOriginalFileName(), mediaFile(c).string().c_str());
                     }});

    cases.push_back({"two videos, one file", true, true, false,
                     [=](FbxDocument* d, const CaseContext& c) {
                         WriteAll(mediaFile(c), MediaBytes("IMG"));
                         // Both clips name one path. The writer has to notice this and store the
                         // bytes once, and the reader has to give the second clip the file
                         // extracted for the first.
                         FbxVideo::Create(d, "First")->SetFileName(mediaFile(c).string().c_str());
                         FbxVideo::Create(d, "Second")->SetFileName(mediaFile(c).string().c_str());
                     },
                     [=](const Dump& dump, FbxDocument* read, const CaseContext& c) {
                         if (!c.embedded)
                             return;
                         // The file once; the second "Content" has no value.
                         EXPECT_EQ(ValuesAt(dump, "Objects/Video/Content"),
                                   (std::vector<std::string>{"<" + std::to_string(MediaBytes("IMG").size()) + " bytes>",
                                                             ""}));
                         for (const char* name : {"First", "Second"}) {
                             FbxVideo* video = Member<FbxVideo>(read, name);
                             ASSERT_NE(video, nullptr) << name;
                             EXPECT_EQ(fs::weakly_canonical(video->GetFileName().CStr()),
                                       fs::weakly_canonical(c.Fbm() / "img.png"))
                                 << name;
                         }
                         EXPECT_EQ(ReadAll(c.Fbm() / "img.png"), MediaBytes("IMG"));
                     }});

    cases.push_back({"cache", false, true, true,
                     [](FbxDocument* d, const CaseContext& c) {
                         // The file exists under its absolute name when the scene is read back, so
                         // that name stays as it was stored; the next case removes this condition.
                         WriteAll(c.folder / "pts.pc2", "points");
                         FbxCache* cache = FbxCache::Create(d, "Points");
                         cache->CacheFileName.Set(FbxText("pts.pc2"));
                         cache->CacheAbsoluteFileName.Set(FbxText((c.folder / "pts.pc2").string().c_str()));
                     },
                     [](const Dump& dump, FbxDocument* read, const CaseContext& c) {
                         // The dump joins the values of a record with blanks. The sub-type of a
                         // cache is empty, which leaves the blank at the end of the text.
                         EXPECT_EQ(ValuesAt(dump, "Objects/Cache"), std::vector<std::string>{"Cache::Points "});
                         EXPECT_EQ(ValuesAt(dump, "Objects/Cache/Version"), std::vector<std::string>{"100"});
                         FbxCache* cache = Member<FbxCache>(read, "Points");
                         ASSERT_NE(cache, nullptr);
                         EXPECT_EQ(cache->CacheAbsoluteFileName.Get(),
                                   FbxText((c.folder / "pts.pc2").string().c_str()));
                     }});

    // The absolute name no longer exists: the relative one is found beside the file read.
    cases.push_back({"moved cache", false, true, false,
                     [](FbxDocument* d, const CaseContext& c) {
                         WriteAll(c.folder / "sub" / "pts.pc2", "points");
                         FbxCache* cache = FbxCache::Create(d, "Points");
                         cache->CacheFileName.Set(FbxText("sub/pts.pc2"));
                         // The folder "gone" is never made. Only "sub/pts.pc2", taken from the
                         // folder of "first.fbx", leads to a file, and the reader puts that path
                         // in place of the stored absolute one. This is why the case is not marked
                         // identical.
                         cache->CacheAbsoluteFileName.Set(FbxText((c.folder / "gone" / "pts.pc2").string().c_str()));
                     },
                     [](const Dump&, FbxDocument* read, const CaseContext& c) {
                         FbxCache* cache = Member<FbxCache>(read, "Points");
                         ASSERT_NE(cache, nullptr);
                         EXPECT_EQ(cache->CacheAbsoluteFileName.Get(),
                                   FbxText((c.folder / "sub" / "pts.pc2").string().c_str()));
                         EXPECT_EQ(cache->CacheFileName.Get(), FbxText("sub/pts.pc2"));
                     }});

    // Shared by the two table cases, which differ only in the embedding option. Whatever their
    // checks see differently is therefore the work of that option.
    auto buildTable = [](FbxDocument* d, const CaseContext& c) {
        WriteAll(c.folder / "fx" / "a.fx", MediaBytes("AFX"));
        WriteAll(c.folder / "fx" / "b.fx", MediaBytes("BFX-longer"));
        FbxBindingTable* table = FbxBindingTable::Create(d, "Table");
        table->TargetName.Set(FbxText("root"));
        // One property holds several files, joined by '|'. The reader has to return the extracted
        // paths in the same form and order.
        const std::string urls = (c.folder / "fx" / "a.fx").string() + "|" + (c.folder / "fx" / "b.fx").string();
        table->DescAbsoluteURL.Set(FbxText(urls.c_str()));
        AddEntry(table, "DiffuseColor", "FbxPropertyEntry", "diffuse", "FbxSemanticEntry");
        AddEntry(table, "Opacity", "FbxPropertyEntry", "alpha", "FbxSemanticEntry");
    };
    // In the format of Entries and in the order in which buildTable adds them; the order of
    // entries has to survive the round trip.
    auto tableEntries = std::vector<std::string>{"DiffuseColor,FbxPropertyEntry,diffuse,FbxSemanticEntry",
                                                 "Opacity,FbxPropertyEntry,alpha,FbxSemanticEntry"};

    cases.push_back({"binding table", false, true, true, buildTable,
                     [=](const Dump& dump, FbxDocument* read, const CaseContext&) {
                         // In the file an entry is one record with four values: source, source
                         // type, destination, destination type. The dump joins them with blanks.
                         EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/Entry"),
                                   (std::vector<std::string>{"DiffuseColor FbxPropertyEntry diffuse FbxSemanticEntry",
                                                             "Opacity FbxPropertyEntry alpha FbxSemanticEntry"}));
                         EXPECT_TRUE(ValuesAt(dump, "Objects/BindingTable/File").empty());
                         FbxBindingTable* table = Member<FbxBindingTable>(read, "Table");
                         ASSERT_NE(table, nullptr);
                         EXPECT_EQ(Entries(table), tableEntries);
                         EXPECT_EQ(table->TargetName.Get(), FbxText("root"));
                     }});

    cases.push_back({"binding table with two files", true, true, false, buildTable,
                     [=](const Dump& dump, FbxDocument* read, const CaseContext& c) {
                         FbxBindingTable* table = Member<FbxBindingTable>(read, "Table");
                         ASSERT_NE(table, nullptr);
                         EXPECT_EQ(Entries(table), tableEntries);
                         if (!c.embedded) {
                             EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/Version"), std::vector<std::string>{"100"});
                             EXPECT_TRUE(ValuesAt(dump, "Objects/BindingTable/File").empty());
                             return;
                         }
                         // There is only one table. An embedding write puts the "Version" field
                         // into its record twice, while the ASCII write above has it once.
                         EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/Version"),
                                   (std::vector<std::string>{"100", "100"}));
                         EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/File").size(), 2u);
                         // The names in the "File" blocks are those at export time. The new places
                         // appear only in the properties of the table after reading, which are
                         // checked further down.
                         EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/File/Filename"),
                                   (std::vector<std::string>{(c.folder / "fx" / "a.fx").string(),
                                                             (c.folder / "fx" / "b.fx").string()}));
                         EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/File/RelativeFilename"),
                                   (std::vector<std::string>{"fx/a.fx", "fx/b.fx"}));
                         // The two contents differ in tag and length, so bytes stored under the
                         // wrong one of the two names would be noticed.
                         EXPECT_EQ(ReadAll(c.Fbm() / "a.fx"), MediaBytes("AFX"));
                         EXPECT_EQ(ReadAll(c.Fbm() / "b.fx"), MediaBytes("BFX-longer"));
                         const std::string absolute = table->DescAbsoluteURL.Get().CStr();
                         const size_t bar = absolute.find('|');
                         // Has to stop the check here: without a bar, find gives npos, and npos +
                         // 1 wraps to 0, so the second part below would be the whole text.
                         ASSERT_NE(bar, std::string::npos) << absolute;
                         EXPECT_EQ(fs::weakly_canonical(absolute.substr(0, bar)),
                                   fs::weakly_canonical(c.Fbm() / "a.fx"));
                         EXPECT_EQ(fs::weakly_canonical(absolute.substr(bar + 1)),
                                   fs::weakly_canonical(c.Fbm() / "b.fx"));
                         // Relative names are measured from the folder of "first.fbx" and keep the
                         // order of the absolute list.
                         EXPECT_EQ(table->DescRelativeURL.Get(), FbxText("first.fbm/a.fx|first.fbm/b.fx"));
                     }});

    cases.push_back({"binding operator", false, true, true,
                     [](FbxDocument* d, const CaseContext&) {
                         // Two operators go into one file: "Op" with one property entry and one
                         // constant entry, and "Empty" with none, so the version count below is
                         // two while both entries come from "Op".
                         FbxBindingOperator* op = FbxBindingOperator::Create(d, "Op");
                         op->FunctionName.Set(FbxText("Multiply"));
                         AddEntry(op, "Lcl Scaling", "FbxPropertyEntry", "X", "FbxSemanticEntry");
                         AddEntry(op, "Two", "FbxConstantEntry", "Y", "FbxSemanticEntry");
                         FbxBindingOperator::Create(d, "Empty");
                     },
                     [](const Dump& dump, FbxDocument* read, const CaseContext&) {
                         // The operator without entries: header, "Version" and its properties only.
                         EXPECT_EQ(ValuesAt(dump, "Objects/BindingOperator/Version"),
                                   (std::vector<std::string>{"100", "100"}));
                         EXPECT_EQ(ValuesAt(dump, "Objects/BindingOperator/Entry").size(), 2u);
                         FbxBindingOperator* op = Member<FbxBindingOperator>(read, "Op");
                         ASSERT_NE(op, nullptr);
                         EXPECT_EQ(Entries(op),
                                   (std::vector<std::string>{"Lcl Scaling,FbxPropertyEntry,X,FbxSemanticEntry",
                                                             "Two,FbxConstantEntry,Y,FbxSemanticEntry"}));
                         EXPECT_EQ(op->FunctionName.Get(), FbxText("Multiply"));
                         // The second lookup below is dereferenced at once, so a lost operator has
                         // to end the check here.
                         ASSERT_NE(Member<FbxBindingOperator>(read, "Empty"), nullptr);
                         EXPECT_EQ(Member<FbxBindingOperator>(read, "Empty")->GetEntryCount(), 0u);
                     }});

    cases.push_back({"implementation", false, true, true,
                     [](FbxDocument* d, const CaseContext&) {
                         FbxImplementation* impl = FbxImplementation::Create(d, "Impl");
                         // Neither text has a field of its own among those checked; the checks
                         // need them to come back through the object read from the file.
                         impl->ShaderLanguage.Set(FbxText("GLSL"));
                         impl->RenderAPI.Set(FbxText("OpenGL"));
                     },
                     [](const Dump& dump, FbxDocument* read, const CaseContext&) {
                         EXPECT_EQ(ValuesAt(dump, "Objects/Implementation/Version"), std::vector<std::string>{"100"});
                         FbxImplementation* impl = Member<FbxImplementation>(read, "Impl");
                         ASSERT_NE(impl, nullptr);
                         EXPECT_EQ(impl->ShaderLanguage.Get(), FbxText("GLSL"));
                         EXPECT_EQ(impl->RenderAPI.Get(), FbxText("OpenGL"));
                     }});

    // Thumbnails are records of documents that are not scenes.
    auto pattern = [](int32_t n, int32_t salt) {
        // The multiplier is odd, so each run of 256 bytes holds every value once, and the salt
        // shifts the start: salt 1 begins 1, 32, 63 and salt 5 begins 5, 36, 67. An image that
        // ends up in the other thumbnail therefore differs from its first byte.
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 31 + salt) % 256);
        return bytes;
    };
    cases.push_back({"thumbnails", false, false, true,
                     [=](FbxDocument* d, const CaseContext&) {
                         FbxThumbnail* small = FbxThumbnail::Create(d, "Small");
                         small->SetDataFormat(FbxThumbnail::eRGB);
                         ASSERT_TRUE(small->SetSize(64));
                         // Image bytes are side times side times bytes per pixel: 64 * 64 * 3 =
                         // 12288 for eRGB here and 128 * 128 * 4 = 65536 for eRGBA below.
                         const std::vector<uint8_t> a = pattern(64 * 64 * 3, 1);
                         ASSERT_TRUE(small->SetImageData(a.data(), a.size()));
                         FbxThumbnail* large = FbxThumbnail::Create(d, "Large");
                         large->SetDataFormat(FbxThumbnail::eRGBA);
                         ASSERT_TRUE(large->SetSize(128));
                         const std::vector<uint8_t> b = pattern(128 * 128 * 4, 5);
                         ASSERT_TRUE(large->SetImageData(b.data(), b.size()));
                         FbxThumbnail::Create(d, "Unsized");
                     },
                     [=](const Dump& dump, FbxDocument* read, const CaseContext&) {
                         // No record at all for the thumbnail without size.
                         EXPECT_EQ(ValuesAt(dump, "Objects/Thumbnail"),
                                   (std::vector<std::string>{"Thumbnail::Small ", "Thumbnail::Large "}));
                         EXPECT_EQ(ValuesAt(dump, "Objects/Thumbnail/Size"), (std::vector<std::string>{"64", "128"}));
                         // The codes stored for eRGB and eRGBA, in the order in which the
                         // thumbnails were made.
                         EXPECT_EQ(ValuesAt(dump, "Objects/Thumbnail/Format"), (std::vector<std::string>{"0", "1"}));
                         const struct {
                             const char* name;
                             int32_t format, size, bytes, salt;
                         } expected[] = {{"Small", 0, 64, 64 * 64 * 3, 1}, {"Large", 1, 128, 128 * 128 * 4, 5}};
                         for (const auto& e : expected) {
                             FbxThumbnail* t = Member<FbxThumbnail>(read, e.name);
                             ASSERT_NE(t, nullptr) << e.name;
                             EXPECT_EQ(t->DataFormat(), e.format);
                             EXPECT_EQ(t->Size(), e.size);
                             // An ASSERT, because the memcmp below reads that many bytes from the
                             // image.
                             ASSERT_EQ(t->SizeInBytes(), e.bytes);
                             const std::vector<uint8_t> want = pattern(e.bytes, e.salt);
                             EXPECT_EQ(std::memcmp(t->ImageData(), want.data(), want.size()), 0) << e.name;
                         }
                     }});
    return cases;
}

} // namespace

// Each case is written, read and written again; the records of the second write are those of
// the first where nothing moved (embedded media land in the media folder, a moved cache is
// found again: those cases check what the reader made instead).
TEST(Fbx6MediaRecordsTest, RoundTripTable)
{
    // Each row of RoundTripCases runs through all four of these. Both files of a round trip use
    // the same format and version, otherwise their records could not be compared.
    const struct {
        const char* description;
        const char* version;
    } formats[] = {
        {kAscii6, "FBX201000"}, {kBinary6, "FBX201000"}, {kAscii6, "FBX200900v7"}, {kBinary6, "FBX200900v7"}};
    for (const RoundTripCase& rt : RoundTripCases()) {
        for (const auto& format : formats) {
            SCOPED_TRACE(std::string(rt.name) + " / " + format.description + " / " + format.version);
            // The path depends on the process and the test name only, so it is the same in each
            // pass of the loops. The object has to die at the end of the pass, which empties the
            // folder before the next build.
            TempFolder folder;
            CaseContext context;
            context.folder = folder.Path();
            // Compares pointers, which works because the table above is filled with kAscii6 and
            // kBinary6 themselves.
            context.embedded = rt.embed && format.description == kBinary6;
            WriterEnv env;
            env.settings->SetBool(kEmbedded, rt.embed);
            // Thumbnails are the case that needs a plain document. The reading side below has to
            // choose the same kind as this line.
            FbxDocument* written = rt.scene ? static_cast<FbxDocument*>(env.scene)
                                            : FbxDocument::Create(env.manager, "Doc");
            rt.build(written, context);
            std::string message;
            const fs::path first = folder.Path() / "first.fbx";
            ASSERT_TRUE(ExportFile(env, format.description, format.version, first, written, &message)) << message;
            // Taken before anything is read, so the checks and the final comparison both see the
            // first file as it was written.
            const Dump firstDump = DumpFile(ReadAll(first));

            // A second manager, settings and scene: what the check finds in the document can only
            // have come out of the file.
            WriterEnv again;
            again.settings->SetBool(kEmbedded, rt.embed);
            FbxDocument* read = rt.scene ? static_cast<FbxDocument*>(again.scene)
                                         : FbxDocument::Create(again.manager, "Doc");
            ASSERT_TRUE(ImportFile(again, first, read, &message)) << message;
            rt.check(firstDump, read, context);

            const fs::path second = folder.Path() / "second.fbx";
            ASSERT_TRUE(ExportFile(again, format.description, format.version, second, read, &message)) << message;
            const std::vector<std::string> before = MediaRecords(firstDump);
            // Guards the comparison below, where two empty lists would be equal and a writer that
            // drops the records would pass.
            EXPECT_FALSE(before.empty());
            if (rt.identical) {
                // The second file is dumped and filtered in the same way. Fields, values and order
                // all have to match, since each element holds both path and values.
                EXPECT_EQ(MediaRecords(DumpFile(ReadAll(second))), before);
            }
        }
    }
}

// An instance writes its header and the properties that differ from its source; the reader of
// an instance takes its property block only, whatever else the record holds (below).
TEST(Fbx6MediaRecordsTest, InstancedVideo)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        // The source of the instance lives in a document that is not written, so the record of the
        // copy has to refer to something outside the file. That is what the "ReferenceTo" and
        // "Reference_1" values in the header are about.
        FbxDocument* outside = FbxDocument::Create(env.manager, "Outside");
        auto* base = FbxVideo::Create(static_cast<FbxObject*>(outside), "Base");
        base->SetFileName("/somewhere/base.png");
        // Cloned as an instance into the scene: the copy belongs to what is exported, its source
        // does not. The list of video headers below therefore has one element.
        auto* copy = static_cast<FbxVideo*>(base->Clone(FbxCloneInstance, env.scene));
        copy->SetNameAndInitialName("Copy");
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        EXPECT_EQ(ValuesAt(dump, "Objects/Video"),
                  std::vector<std::string>{"Video::Copy Clip ReferenceTo Reference_1"});
        for (const char* field : {"Type", "UseMipMap", "Filename", "RelativeFilename"})
            EXPECT_TRUE(ValuesAt(dump, std::string("Objects/Video/") + field).empty()) << field;
        // The property block is present even though the plain fields are left out; it is the part
        // the reader of an instance uses.
        EXPECT_EQ(ValuesAt(dump, "Objects/Video/Properties60").size(), 1u);
    }
}

// A clip known by its relative name only is written under that name joined to the written
// file's folder; the caller's video keeps the names it had.
TEST(Fbx6MediaRecordsTest, VideoKnownByItsRelativeName)
{
    TempFolder folder;
    WriterEnv env;
    FbxVideo* video = FbxVideo::Create(env.scene, "Clip");
    // No file is made at this place, so the names checked below are worked out from the texts
    // alone: the folder of "scene.fbx" joined with "maps/wood.png".
    ASSERT_TRUE(video->SetRelativeFileName("maps/wood.png"));
    std::string message;
    const fs::path written = folder.Path() / "scene.fbx";
    ASSERT_TRUE(ExportFile(env, kAscii6, "FBX201000", written, env.scene, &message)) << message;
    const std::string absolute = (folder.Path() / "maps" / "wood.png").string();
    const Dump dump = DumpFile(ReadAll(written));
    EXPECT_EQ(ValuesAt(dump, "Objects/Video/Filename"), std::vector<std::string>{absolute});
    EXPECT_EQ(ValuesAt(dump, "Objects/Video/RelativeFilename"), std::vector<std::string>{"maps/wood.png"});
    // The name found for the file is the file's: the caller's video keeps its own.
    EXPECT_EQ(video->FindProperty("Path").GetString(), FbxText(""));
    // The pair of checks shows both directions: "Path" was empty before the write and still is,
    // and "RelPath" was not replaced by a name the writer computed.
    EXPECT_EQ(video->FindProperty("RelPath").GetString(), FbxText("maps/wood.png"));
}

// A thumbnail with its instance source's image writes "Version" and its properties only; one
// whose image differs writes its own.
TEST(Fbx6MediaRecordsTest, InstancedThumbnails)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        // As with the instanced video, the source stays outside the written document, so only
        // "Same" and "Other" give records.
        FbxDocument* outside = FbxDocument::Create(env.manager, "Outside");
        FbxDocument* document = FbxDocument::Create(env.manager, "Doc");
        auto* base = FbxThumbnail::Create(static_cast<FbxObject*>(outside), "Base");
        ASSERT_TRUE(base->SetSize(64));
        // 12288 bytes for a side of 64 at three bytes per pixel; no data format is set on the
        // source, so its starting format has to be the three-byte one.
        std::vector<uint8_t> pixels(64 * 64 * 3, 7);
        ASSERT_TRUE(base->SetImageData(pixels.data(), pixels.size()));
        auto* same = static_cast<FbxThumbnail*>(base->Clone(FbxCloneInstance, document));
        same->SetNameAndInitialName("Same");
        ASSERT_TRUE(same->SetSize(64));
        // The instance gets its own image with equal bytes. Whether it is written must depend on
        // the content, not on whether an image was ever set.
        ASSERT_TRUE(same->SetImageData(pixels.data(), pixels.size()));
        auto* other = static_cast<FbxThumbnail*>(base->Clone(FbxCloneInstance, document));
        other->SetNameAndInitialName("Other");
        ASSERT_TRUE(other->SetSize(64));
        // One byte out of 12288 changes from 7 to 8. That has to be enough for the thumbnail to
        // count as different and to write its own size and image.
        pixels[100] = 8;
        ASSERT_TRUE(other->SetImageData(pixels.data(), pixels.size()));
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000", document));
        EXPECT_EQ(ValuesAt(dump, "Objects/Thumbnail/Version"), (std::vector<std::string>{"100", "100"}));
        // Two records carry a version, but a single "Size" is expected: the one of "Other".
        EXPECT_EQ(ValuesAt(dump, "Objects/Thumbnail/Size"), std::vector<std::string>{"64"});
        EXPECT_EQ(ValuesAt(dump, "Objects/Thumbnail/Properties60").size(), 2u);
    }
}

// Tests in this fixture hand record text straight to the FBX 6 reader, which allows records our
// writer would not produce. They read through ReadRecords, fetch objects with Read and look at the
// media folder with FilesBelow.
class Fbx6MediaReaderTest : public Fbx6SnippetTest {
protected:
    void TearDown() override
    {
        std::error_code ec;
        // Done before the base class cleans up, since the folder name is derived from path_. The
        // error_code form lets tests that extract nothing pass through quietly.
        fs::remove_all(fs::path(path_).replace_extension(".fbm"), ec);
        Fbx6SnippetTest::TearDown();
    }

    // The folder the reader extracts to: the path of the test file with its extension replaced.
    // The change is made on a temporary copy, so path_ keeps its value.
    fs::path Fbm() const { return fs::path(path_).replace_extension(".fbm"); }

    // Reads an "Objects" section of the records (type, qualified name, sub-type, block) into the
    // scene, with the references given.
    bool ReadRecords(const std::string& objects, const std::vector<const char*>& types,
                     ExternalReferenceList* references = nullptr)
    {
        // The records are wrapped in the section the reader looks for. False can mean that the
        // text did not open or that the records were not read; the tests treat both as a failure.
        if (!Open("Objects:  {\n" + objects + "}\n"))
            return false;
        FbxDynArray<FbxText> list;
        for (const char* t : types)
            list.Add(FbxText(t));
        // ReadObjects takes a reference list in any case, so a caller without one gets this empty
        // list for the length of the call.
        ExternalReferenceList none;
        return reader_->ReadObjects(scene_, list, references ? *references : none);
    }

    template <class T>
    T* Read(const char* qualifiedName)
    {
        // Looks up the name as the file spells it, with its prefix, such as "Video::Old", and asks
        // the reader and not the scene. An object of another type gives null, like a missing one.
        FbxObject* object = reader_->FindObjectByName(qualifiedName);
        return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
    }

    // Every regular file below the folder, relative to it.
    static std::vector<std::string> FilesBelow(const fs::path& folder)
    {
        // A folder that does not exist gives an empty list, the same as an empty folder. Tests
        // that care whether the folder was made at all have to ask for that separately, as
        // ExtractionOffIgnoresContent does.
        std::vector<std::string> out;
        std::error_code ec;
        if (!fs::exists(folder, ec))
            return out;
        // With an error_code the iterator becomes the end iterator on a failure, so the loop stops
        // instead of throwing.
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file())
                out.push_back(fs::relative(it->path(), folder).generic_string());
        // Directory order is not specified, so the expected lists in the tests are written in
        // sorted order, with '/' between the parts.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// "QUJD" is "ABC" in Base64, the form raw values take in ASCII files.
constexpr const char* kAbc = "\"QUJD\"";

TEST_F(Fbx6MediaReaderTest, VideoRecordFields)
{
    // Four records: "Old" has original fields but no version, "New" has the same fields with
    // version 101, "Base" is empty, and "Copy" is an instance of it that carries fields which must
    // not be taken.
    const std::string objects =
        std::string("\tVideo: \"Video::Old\", \"Clip\" {\n\t\tType: \"Clip\"\n\t\tUseMipMap: 1\n"
                    "\t\tOriginalFormat: 0\n\t\tOriginalFilename: \"kept\"\n\t}\n") +
        "\tVideo: \"Video::New\", \"Clip\" {\n\t\tVersion: 101\n\t\tOriginalFormat: 0\n"
        "\t\tOriginalFilename: \"orig.png\"\n\t\tRelativeFilename: \"rel/x.png\"\n\t}\n"
        "\tVideo: \"Video::Base\", \"Clip\" {\n\t}\n"
        "\tVideo: \"Video::Copy\", \"Clip\", \"ReferenceTo\", \"Reference_1\" {\n\t\tUseMipMap: 1\n"
        "\t\tRelativeFilename: \"ignored.png\"\n\t}\n";
    ExternalReferenceList references;
    // Ties the key in the header of "Copy" to the object name "Video::Base". The base stands
    // earlier in the text, so it already exists when the instance is read.
    references.Add(false, "Reference_1", "Video::Base", "", "", -1);
    ASSERT_TRUE(ReadRecords(objects, {"Video"}, &references));
    // Without "Version" above 100 the original format and name stay as they were.
    FbxVideo* old = Read<FbxVideo>("Video::Old");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->GetUseMipMap());
    // True is the value a new video starts with. The record says 0, so reading the field in spite
    // of the absent version would turn this to false, as it rightly does for "New" below.
    EXPECT_TRUE(old->GetOriginalFormat());
    EXPECT_STREQ(old->GetOriginalFileName(), "");
    FbxVideo* fresh = Read<FbxVideo>("Video::New");
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->GetOriginalFormat());
    EXPECT_STREQ(fresh->GetOriginalFileName(), "orig.png");
    EXPECT_EQ(fresh->GetRelativeFileName(), FbxText("rel/x.png"));
    FbxVideo* copy = Read<FbxVideo>("Video::Copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetInstanceSource(), Read<FbxVideo>("Video::Base"));
    // The record of the copy says 1. The value seen here is the one of its source, which shows
    // that the field was skipped.
    EXPECT_FALSE(copy->GetUseMipMap());
    EXPECT_TRUE(copy->GetRelativeFileName().IsEmpty());
}

// With extraction off, "Content" is left alone and nothing is made.
TEST_F(Fbx6MediaReaderTest, ExtractionOffIgnoresContent)
{
    FbxIOSettings* settings = FbxIOSettings::Create(manager_, "IOSRoot");
    settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", false);
    // The option has to reach the reader before ReadRecords runs, because content is extracted
    // while the records are read.
    reader_->SetIOSettings(settings);
    // Both records carry content and a name in their properties. With extraction off the names
    // have to stay as given, since there is no extracted file they could point to.
    const std::string objects =
        std::string("\tVideo: \"Video::V\", \"Clip\" {\n\t\tProperties60:  {\n"
                    "\t\t\tProperty: \"Path\", \"KString\", \"\", \"/nowhere/v.png\"\n\t\t}\n"
                    "\t\tRelativeFilename: \"v.png\"\n\t\tContent: ") +
        kAbc + "\n\t}\n" +
        "\tBindingTable: \"BindingTable::T\", \"\" {\n\t\tProperties60:  {\n"
        "\t\t\tProperty: \"DescAbsoluteURL\", \"KString\", \"\", \"/keep/a.fx\"\n\t\t}\n"
        "\t\tVersion: 100\n\t\tFile:  {\n\t\t\tFilename: \"/x/a.fx\"\n\t\t\tContent: " +
        kAbc + "\n\t\t}\n\t}\n";
    ASSERT_TRUE(ReadRecords(objects, {"Video", "BindingTable"}));
    FbxVideo* video = Read<FbxVideo>("Video::V");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetFileName(), FbxText("/nowhere/v.png"));
    FbxBindingTable* table = Read<FbxBindingTable>("BindingTable::T");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->DescAbsoluteURL.Get(), FbxText("/keep/a.fx"));
    // Stronger than an empty file list: not even the folder may be made.
    EXPECT_FALSE(fs::exists(Fbm()));
}

// A container's template lands in templates/<first>/<second>/<third>.template below the media
// folder; names that are no plain dotted names extract nothing anywhere.
TEST_F(Fbx6MediaReaderTest, ContainerTemplateNames)
{
    // The folder that holds the test file and, beside it, the media folder. A name that climbed
    // out would leave its file here.
    const fs::path outside = fs::path(path_).parent_path();
    // Each dot of an accepted name becomes a folder level: "pkg.sub.name" gives
    // templates/pkg/sub/name.template. Refused are names with an empty part ("a..b", ".hidden",
    // "trailing.", the empty name) and names with a slash, a backslash or a colon, even when the
    // rest is well formed.
    const struct {
        const char* templateName;
        const char* expected; // below the media folder; null: nothing extracted
    } cases[] = {
        {"pkg.sub.name", "templates/pkg/sub/name.template"},
        {"single", "templates/single.template"},
        {"..", nullptr},
        {"a..b", nullptr},
        {".hidden", nullptr},
        {"trailing.", nullptr},
        {"", nullptr},
        {"../../escape", nullptr},
        {"a/b.c", nullptr},
        {"a.b/../../c", nullptr},
        {"a\\\\b.c", nullptr}, // a backslash in the file's text
        {"a.b\\\\..\\\\c", nullptr},
        {"C:.x", nullptr},
        {"a.c:d", nullptr},
    };
    int32_t number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateName);
        std::error_code ec;
        // Removes what the case before extracted, so that the file list further down shows this
        // case alone.
        fs::remove_all(Fbm(), ec);
        // Names are registered once per read: each case its own container.
        const std::string name = "Container::Box" + std::to_string(++number);
        const std::string objects = "\tContainer: \"" + name + "\", \"\" {\n\t\tVersion: 100\n" +
                                    std::string("\t\tProperties60:  {\n\t\t\tProperty: \"templateName\", ") +
                                    "\"KString\", \"\", \"" +
                                    c.templateName + "\"\n\t\t}\n\t\tContent: " + kAbc + "\n\t}\n";
        ASSERT_TRUE(ReadRecords(objects, {"Container"}));
        FbxContainer* box = Read<FbxContainer>(name.c_str());
        ASSERT_NE(box, nullptr);
        const std::vector<std::string> files = FilesBelow(Fbm());
        if (c.expected) {
            // The whole list is compared, so a second copy under another name in the media folder
            // would fail as well.
            EXPECT_EQ(files, std::vector<std::string>{c.expected});
            EXPECT_EQ(ReadAll(Fbm() / c.expected), "ABC");
            EXPECT_EQ(fs::weakly_canonical(box->TemplatePath.Get().CStr()), fs::weakly_canonical(Fbm() / c.expected));
        } else {
            EXPECT_TRUE(files.empty()) << files.front();
            // The container itself is still read. It must not point to a template file when none
            // was written.
            EXPECT_TRUE(box->TemplatePath.Get().IsEmpty());
        }
        // Nothing beside the test file either.
        for (const char* stray : {"escape.template", "c.template", "x.template", "b.template"})
            EXPECT_FALSE(fs::exists(outside / stray)) << stray;
    }
}

// A template file that extends others: each further "Content" goes to the folder of the name
// the template lists, in order; a listed name that is refused still takes its "Content".
TEST_F(Fbx6MediaReaderTest, ContainerExtendedTemplates)
{
    // Base64 of a template listing "lib.base", "../evil" and "lib.more".
    const std::string xml = "<templates><template name=\"t\"><extends template=\"lib.base\"/>"
                            "<extends template=\"../evil\"/><extends template=\"lib.more\"/></template></templates>";
    // Three input bytes become four characters of six bits each: "ABC" becomes "QUJD". A rest of
    // one byte gives two characters and "==", so "BASE" becomes "QkFTRQ=="; a rest of two gives
    // three characters and "=". The result is put in quotes because the record holds it as text.
    auto base64 = [](const std::string& in) {
        static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        // Written as i + 2 < size, because size - 2 would wrap around for inputs shorter than two
        // bytes.
        for (; i + 2 < in.size(); i += 3) {
            // The casts to uint8_t come first, since a negative char would otherwise spread its
            // sign bits over the other two bytes.
            const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
            out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
        }
        if (in.size() - i == 1) {
            const uint32_t v = uint8_t(in[i]) << 16;
            out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
        } else if (in.size() - i == 2) {
            const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
            out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
        }
        return "\"" + out + "\"";
    };
    // The first content is the template itself and goes to "top.main". The other three belong to
    // its listed names by position: "BASE" to lib.base, "EVIL" to "../evil" and "MORE" to
    // lib.more.
    const std::string objects =
        "\tContainer: \"Container::Box\", \"\" {\n\t\tProperties60:  {\n"
        "\t\t\tProperty: \"templateName\", \"KString\", \"\", \"top.main\"\n\t\t}\n"
        "\t\tContent: " + base64(xml) + "\n\t\tContent: " + base64("BASE") + "\n\t\tContent: " + base64("EVIL") +
        "\n\t\tContent: " + base64("MORE") + "\n\t}\n";
    ASSERT_TRUE(ReadRecords(objects, {"Container"}));
    EXPECT_EQ(FilesBelow(Fbm()), (std::vector<std::string>{"templates/lib/base.template", "templates/lib/more.template",
                                                           "templates/top/main.template"}));
    EXPECT_EQ(ReadAll(Fbm() / "templates/lib/base.template"), "BASE");
    // Shows that positions are kept: if the refused name did not use up its content, this file
    // would hold "EVIL".
    EXPECT_EQ(ReadAll(Fbm() / "templates/lib/more.template"), "MORE");
    EXPECT_FALSE(fs::exists(fs::path(path_).parent_path() / "evil.template"));
}

// Names of embedded media only give the file its name: the file lands in the media folder.
TEST_F(Fbx6MediaReaderTest, MediaNamesStayInTheMediaFolder)
{
    // Names with different ways to point elsewhere: climbing parts, a Windows path, and paths
    // whose last part is "..". What counts is the last part, such as "v_escape.png", and a last
    // part that is no file name gives no file.
    const std::string objects =
        std::string("\tVideo: \"Video::V\", \"Clip\" {\n\t\tProperties60:  {\n"
                    "\t\t\tProperty: \"Path\", \"KString\", \"\", \"../../v_escape.png\"\n\t\t}\n"
                    "\t\tRelativeFilename: \"../../v_escape.png\"\n\t\tContent: ") +
        kAbc + "\n\t}\n" +
        "\tVideo: \"Video::W\", \"Clip\" {\n\t\tProperties60:  {\n"
        "\t\t\tProperty: \"Path\", \"KString\", \"\", \"C:\\\\dir\\\\w.png\"\n\t\t}\n\t\tContent: " +
        kAbc + "\n\t}\n" +
        "\tVideo: \"Video::Dots\", \"Clip\" {\n\t\tProperties60:  {\n"
        "\t\t\tProperty: \"Path\", \"KString\", \"\", \"/x/..\"\n\t\t}\n\t\tContent: " +
        kAbc + "\n\t}\n" +
        "\tBindingTable: \"BindingTable::T\", \"\" {\n\t\tVersion: 100\n\t\tEntry: \"s\", \"st\", \"d\", \"dt\"\n"
        "\t\tFile:  {\n\t\t\tFilename: \"/etc/../../t_escape.fx\"\n\t\t\tRelativeFilename: \"../t_escape.fx\"\n"
        "\t\t\tContent: " +
        kAbc + "\n\t\t}\n\t\tFile:  {\n\t\t\tFilename: \"..\"\n\t\t\tContent: " + kAbc + "\n\t\t}\n\t}\n";
    ASSERT_TRUE(ReadRecords(objects, {"Video", "BindingTable"}));
    // Five contents but three files: the video with "/x/.." and the second "File" block with ".."
    // leave nothing behind.
    EXPECT_EQ(FilesBelow(Fbm()), (std::vector<std::string>{"t_escape.fx", "v_escape.png", "w.png"}));
    const fs::path above = fs::path(path_).parent_path();
    // The names climb two levels, so the folder of the test file and the one above it are both
    // checked.
    for (const char* stray : {"v_escape.png", "t_escape.fx"}) {
        EXPECT_FALSE(fs::exists(above / stray)) << stray;
        EXPECT_FALSE(fs::exists(above.parent_path() / stray)) << stray;
    }
    FbxBindingTable* table = Read<FbxBindingTable>("BindingTable::T");
    ASSERT_NE(table, nullptr);
    // The entry is read as usual, although one of the "File" blocks beside it is refused.
    EXPECT_EQ(Entries(table), std::vector<std::string>{"s,st,d,dt"});
    // The property holds this single path without a bar, so the refused second file did not leave
    // an empty part in the list.
    EXPECT_EQ(fs::weakly_canonical(table->DescAbsoluteURL.Get().CStr()), fs::weakly_canonical(Fbm() / "t_escape.fx"));
    FbxVideo* w = Read<FbxVideo>("Video::W");
    ASSERT_NE(w, nullptr);
    // A backslash ends a folder name too, also on platforms where it is an ordinary character in
    // file names; otherwise the file would be called "C:\dir\w.png".
    EXPECT_EQ(fs::weakly_canonical(w->GetFileName().CStr()), fs::weakly_canonical(Fbm() / "w.png"));
}

// A stored name longer than a folder accepts still gets its content a file, under a name that
// fits and keeps the extension.
TEST_F(Fbx6MediaReaderTest, LongMediaNamesStillGetTheirContent)
{
    // The last part is 296 + 4 = 300 characters long here and 4997 + 3 = 5000 below, both above
    // the 255 bytes that common file systems accept for one name.
    const std::string videoName = "/nowhere/" + std::string(296, 'V') + ".png";
    const std::string tableName = "/x/" + std::string(4997, 'T') + ".fx";
    const std::string objects = "\tVideo: \"Video::V\", \"Clip\" {\n\t\tProperties60:  {\n"
                                "\t\t\tProperty: \"Path\", \"KString\", \"\", \"" +
                                videoName + "\"\n\t\t}\n\t\tContent: " + kAbc +
                                "\n\t}\n"
                                "\tBindingTable: \"BindingTable::T\", \"\" {\n\t\tVersion: 100\n"
                                "\t\tFile:  {\n\t\t\tFilename: \"" +
                                tableName + "\"\n\t\t\tContent: " + kAbc + "\n\t\t}\n\t}\n";
    ASSERT_TRUE(ReadRecords(objects, {"Video", "BindingTable"}));
    const std::vector<std::string> files = FilesBelow(Fbm());
    // Stops the test before files[0] and files[1] are used further down.
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file.substr(0, 20));
        EXPECT_LE(file.size(), 255u);
        // The name is cut and not replaced: its first 200 characters still have to be those of the
        // stored name, which is one repeated letter.
        EXPECT_TRUE(file.find(std::string(200, file[0])) == 0);
        // The first letter tells which record a file came from, 'V' for the video and 'T' for the
        // table, and with it the extension that must have survived the cut.
        EXPECT_EQ(file.substr(file.rfind('.')), file[0] == 'V' ? ".png" : ".fx");
        std::ifstream in(Fbm() / file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABC");
    }
    FbxVideo* video = Read<FbxVideo>("Video::V");
    ASSERT_NE(video, nullptr);
    // The property has to hold the shortened name, because the stored one leads to no file. The
    // choice by letter spares this line from relying on the sort order.
    const std::string videoFile = files[0][0] == 'V' ? files[0] : files[1];
    EXPECT_EQ(fs::weakly_canonical(video->GetFileName().CStr()), fs::weakly_canonical(Fbm() / videoFile));
    FbxBindingTable* table = Read<FbxBindingTable>("BindingTable::T");
    ASSERT_NE(table, nullptr);
    const std::string tableFile = files[0][0] == 'T' ? files[0] : files[1];
    EXPECT_EQ(fs::weakly_canonical(table->DescAbsoluteURL.Get().CStr()), fs::weakly_canonical(Fbm() / tableFile));
}

// Sizes and counts the file gives: only the codes the thumbnail knows make an image, a custom
// size may not ask for more bytes than the file has, and "ImageData" fills at most the image.
TEST_F(Fbx6MediaReaderTest, HostileThumbnails)
{
    auto thumbnail = [](const char* name, const std::string& fields) {
        return std::string("\tThumbnail: \"Thumbnail::") + name + "\", \"\" {\n" + fields + "\t}\n";
    };
    // Lists 64 * 64 * 3 + 50 = 12338 values, which is 50 more than the image can hold. Each value
    // is its index modulo 256, so any position can be checked without a second table.
    std::string many = "\t\tImageData: ";
    for (int i = 0; i < 64 * 64 * 3 + 50; ++i)
        many += (i ? "," : "") + std::to_string(i % 256);
    many += "\n";
    const std::string objects =
        thumbnail("Huge", "\t\tFormat: 1\n\t\tSize: 2147483647\n\t\tImageData: 1,2,3\n") +
        thumbnail("Negative", "\t\tSize: -64\n\t\tImageData: 1,2,3\n") +
        thumbnail("BadFormat", "\t\tFormat: 7\n\t\tSize: 64\n\t\tImageData: 9,8,7\n") +
        thumbnail("Short", "\t\tFormat: 0\n\t\tSize: 64\n\t\tImageData: 200,201\n") +
        thumbnail("Long", "\t\tFormat: 0\n\t\tSize: 64\n" + many) +
        thumbnail("Custom", "\t\tFormat: 1\n\t\tSize: -1\n\t\tImageData: 1\n") +
        thumbnail("NoValues", "\t\tSize: 128\n\t\tImageData: \n") + thumbnail("Empty", "");
    // Open and ReadObjects are called separately here instead of through ReadRecords, because the
    // class template has to be put into the reader's state between the two.
    ASSERT_TRUE(Open("Objects:  {\n" + objects + "}\n"));
    // The class template gives every custom thumbnail sides far larger than the file.
    FbxObject* thumbnailTemplate = manager_->CreateObjectOfClass(FbxThumbnail::ClassId, "FbxThumbnail_TemplateObject");
    manager_->UnregisterObject(thumbnailTemplate);
    // With format 1 the sides ask for 20000 * 20000 * 4 = 1,600,000,000 bytes. That still fits a
    // 32-bit signed integer, so a check for overflow alone would let it through; the size has to
    // be measured against the file.
    thumbnailTemplate->FindProperty("CustomWidth").SetInteger(20000);
    thumbnailTemplate->FindProperty("CustomHeight").SetInteger(20000);
    // Asserted, because if the reader already had a template for this class, "Custom" would be
    // read without the large sides and prove nothing.
    ASSERT_TRUE(reader_->State().templates.Insert(FbxThumbnail::ClassId.GetRecord(), thumbnailTemplate).inserted);
    FbxDynArray<FbxText> types;
    types.Add(FbxText("Thumbnail"));
    ExternalReferenceList none;
    ASSERT_TRUE(reader_->ReadObjects(scene_, types, none));
    // Size 0 means that no image was made. "Huge" keeps its valid format code although its size is
    // refused, while "BadFormat" loses the unknown code 7 but still gets its image in format 0.
    // "Short" and "NoValues" show that bytes the file does not give are zero.
    const struct {
        const char* name;
        int32_t size;
        int32_t format;
        std::vector<uint8_t> head; // the first bytes
    } expected[] = {
        {"Huge", 0, 1, {}},
        {"Negative", 0, 0, {}},
        {"BadFormat", 64, 0, {9, 8, 7}},
        {"Short", 64, 0, {200, 201, 0, 0}},
        {"Long", 64, 0, {0, 1, 2}},
        {"Custom", 0, 1, {}},
        {"NoValues", 128, 0, {0, 0}},
        {"Empty", 0, 0, {}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        // The object stays, with or without an image.
        FbxThumbnail* t = Read<FbxThumbnail>((std::string("Thumbnail::") + e.name).c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Size(), e.size);
        EXPECT_EQ(t->DataFormat(), e.format);
        // A refused size must leave the pointer null, not an image of zero length.
        if (e.size == 0) {
            EXPECT_EQ(t->ImageData(), nullptr);
            continue;
        }
        ASSERT_NE(t->ImageData(), nullptr);
        for (size_t i = 0; i < e.head.size(); ++i)
            EXPECT_EQ(t->ImageData()[i], e.head[i]) << i;
    }
    // The long record's extra values are not read past the image.
    FbxThumbnail* longOne = Read<FbxThumbnail>("Thumbnail::Long");
    ASSERT_NE(longOne, nullptr);
    // The last byte of the image has index 12287, and 12287 % 256 = 255. It shows that the image
    // is filled to its end although the list goes on.
    EXPECT_EQ(longOne->ImageData()[64 * 64 * 3 - 1], static_cast<uint8_t>((64 * 64 * 3 - 1) % 256));
}

// Records cut short, values of the wrong type, entries with missing values: every record is
// read as far as it goes, with no crash and nothing made outside the media folder.
TEST_F(Fbx6MediaReaderTest, MalformedRecords)
{
    // The table has an entry with one value, one with numbers in place of texts and one with no
    // values, then a "File" that is no block and a "File" whose content is empty. The other
    // records have texts where numbers belong, or the reverse.
    const std::string objects =
        "\tBindingTable: \"BindingTable::T\", \"\" {\n\t\tEntry: \"only-one\"\n\t\tEntry: 1, 2.5, \"d\"\n"
        "\t\tEntry: \n\t\tFile: \"not a block\"\n\t\tFile:  {\n\t\t\tContent: \n\t\t}\n\t}\n"
        "\tBindingOperator: \"BindingOperator::O\", \"\" {\n\t\tVersion: \"text\"\n"
        "\t\tEntry: \"a\", \"b\", \"c\", \"d\"\n\t}\n"
        "\tVideo: \"Video::V\", \"Clip\" {\n\t\tVersion: \"x\"\n\t\tUseMipMap: \"y\"\n\t\tContent: 12\n\t}\n"
        "\tCache: \"Cache::C\", \"\" {\n\t\tProperties60:  {\n"
        "\t\t\tProperty: \"CacheFileName\", \"KString\", \"\", \"../../../../../../etc\"\n\t\t}\n\t}\n"
        "\tImplementation: \"Implementation::I\", \"\" {\n\t\tVersion: \n\t}\n";
    ASSERT_TRUE(ReadRecords(objects, {"BindingTable", "BindingOperator", "Video", "Cache", "Implementation"}));
    FbxBindingTable* table = Read<FbxBindingTable>("BindingTable::T");
    ASSERT_NE(table, nullptr);
    // Missing values read as empty texts; each "Entry" is one entry.
    EXPECT_EQ(table->GetEntryCount(), 3u);
    // The one value given is the source name; the three commas separate the empty texts that stand
    // for the rest.
    EXPECT_EQ(Entries(table).front(), "only-one,,,");
    // Neither of the two "File" fields gives any bytes, so no path may be entered here.
    EXPECT_TRUE(table->DescAbsoluteURL.Get().IsEmpty());
    FbxBindingOperator* op = Read<FbxBindingOperator>("BindingOperator::O");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(Entries(op), std::vector<std::string>{"a,b,c,d"});
    ASSERT_NE(Read<FbxVideo>("Video::V"), nullptr);
    ASSERT_NE(Read<FbxImplementation>("Implementation::I"), nullptr);
    // A relative name that climbs out names a folder, not a file: the absolute name stays empty.
    FbxCache* cache = Read<FbxCache>("Cache::C");
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->CacheAbsoluteFileName.Get().IsEmpty()) << cache->CacheAbsoluteFileName.Get().CStr();
    // Covers the video as well: its content is the number 12, which is no raw data and makes no
    // file.
    EXPECT_TRUE(FilesBelow(Fbm()).empty());
}

// A binary file written by our writer with embedded media, cut at every few bytes: each import
// ends with success or a clear status, and extraction never leaves the media folder.
TEST(Fbx6MediaRecordsTest, CutEmbeddedFilesEndCleanly)
{
    TempFolder folder;
    WriterEnv env;
    env.settings->SetBool(kEmbedded, true);
    // Beside the file to be written, so that the export may embed it and the cuts go through real
    // media bytes.
    WriteAll(folder.Path() / "img.png", MediaBytes("IMG"));
    FbxVideo::Create(env.scene, "Clip")->SetFileName((folder.Path() / "img.png").string().c_str());
    std::string message;
    const fs::path written = folder.Path() / "full.fbx";
    ASSERT_TRUE(ExportFile(env, kBinary6, "FBX201000", written, env.scene, &message)) << message;
    const std::string bytes = ReadAll(written);
    // A folder of its own, so the listing at the end is not mixed with "img.png" and "full.fbx".
    const fs::path cutFolder = folder.Path() / "cuts";
    // Starts with an empty file and goes on in steps of 97 bytes: 0, 97, 194 and so on. The full
    // length is never reached, so each file tried is a cut one. A smaller step tests more places
    // and takes longer, since each pass imports once.
    for (size_t cut = 0; cut < bytes.size(); cut += 97) {
        // The same name in each pass. It keeps the set of names allowed at the end down to this
        // file and its media folder.
        const fs::path path = cutFolder / "cut.fbx";
        WriteAll(path, bytes.substr(0, cut));
        // A new environment for each cut, so that what a broken import leaves in a scene cannot
        // affect the next one.
        WriterEnv reader;
        // A cut file may still import, and that is accepted. What is not accepted is a failure
        // without a message.
        if (!ImportFile(reader, path, reader.scene, &message)) {
            EXPECT_FALSE(message.empty()) << cut;
        }
    }
    // Only the cut file and its media folder were made there.
    for (const auto& entry : fs::directory_iterator(cutFolder))
        EXPECT_TRUE(entry.path().filename() == "cut.fbx" || entry.path().filename() == "cut.fbm")
            << entry.path();
}

// With the embedding option on: a media file outside the document's folders is not copied in,
// and the user notification names it; a binding table whose description properties are listed
// under "Embedded_Skipped_Properties" embeds nothing.
TEST(Fbx6MediaRecordsTest, EmbeddingTakesOnlyWhatTheExportMay)
{
    TempFolder folder;
    WriterEnv env;
    env.settings->SetBool(kEmbedded, true);
    // Made before the export, so that the same object can be asked afterwards for what the write
    // reported.
    FbxUserNotification* notification = FbxUserNotification::GetOrCreate(env.manager, "", "");
    ASSERT_NE(notification, nullptr);
    const fs::path written = folder.Path() / "out" / "scene.fbx";
    fs::create_directories(written.parent_path());
    // Beside the file: embeddable. In a sibling folder the document does not own: not.
    WriteAll(folder.Path() / "out" / "in.png", "INSIDE-BYTES");
    WriteAll(folder.Path() / "elsewhere" / "out.png", "OUTSIDE-BYTES");
    FbxVideo::Create(env.scene, "In")->SetFileName((folder.Path() / "out" / "in.png").string().c_str());
    FbxVideo::Create(env.scene, "Out")->SetFileName((folder.Path() / "elsewhere" / "out.png").string().c_str());
    FbxBindingTable* skipped = FbxBindingTable::Create(env.scene, "Skipped");
    // Names the very file that "In" may embed. That its table has no "File" block below must then
    // be due to the skip list and not to where the file lies.
    skipped->DescAbsoluteURL.Set(FbxText((folder.Path() / "out" / "in.png").string().c_str()));
    env.settings->SetString("Export|AdvOptGrp|Fbx|Embedded_Skipped_Properties", FbxText("DescAbsoluteURL"));
    std::string message;
    ASSERT_TRUE(ExportFile(env, kBinary6, "FBX201000", written, env.scene, &message)) << message;
    const std::string bytes = ReadAll(written);
    // The contents are short plain texts, so a search in the raw bytes of the binary file is
    // enough to tell which one was copied in.
    EXPECT_NE(bytes.find("INSIDE-BYTES"), std::string::npos);
    EXPECT_EQ(bytes.find("OUTSIDE-BYTES"), std::string::npos);
    const Dump dump = DumpFile(bytes);
    // "In" carries the file, "Out" no "Content" at all.
    EXPECT_EQ(ValuesAt(dump, "Objects/Video/Content").size(), 1u);
    // A single version field is the form of a table without embedded files; the round-trip case
    // with two files shows it twice.
    EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/Version"), std::vector<std::string>{"100"});
    EXPECT_TRUE(ValuesAt(dump, "Objects/BindingTable/File").empty());
    FbxNotificationEntry* entry = notification->EntryById(FbxUserNotification::kEmbedMedia);
    ASSERT_NE(entry, nullptr);
    bool named = false;
    // The order and the number of details are left open; one of them has to mention the file that
    // was not taken.
    for (int32_t i = 0; i < entry->DetailCount(); ++i)
        named = named || std::strstr(entry->DetailAt(i)->CStr(), "out.png") != nullptr;
    EXPECT_TRUE(named);
}

// A program that reads a file and writes it back over itself as an FBX 6 binary file with
// embedding, twice, the way the tool rewrites its input. A binding table's description the
// input only names (FBX 6 and FBX 7 input without bytes for it; the user's private key lies
// beside the input) stays a name and its file is never read; one the input embedded keeps its
// bytes round after round; one the program names anew is embedded from its file.
TEST(Fbx6MediaRecordsTest, BindingTableNamesAReadFileOnlyGivesAreNotEmbedded)
{
    // Searched for in the written files below. It only has to be a text that no other part of the
    // test puts into a file.
    const std::string key = "private key 0600";
    const std::string carried = MediaBytes("shader");
    const std::string own = "own shader description";
    // How the input names the description: the key by a relative or an absolute name, through
    // a video that names the key (the table's own names are another file's), or the file it
    // embeds.
    enum class Names { Relative, Absolute, Video, Carried };
    // Describes how the input is made and what has to come out. The expected field points to one
    // of the strings above, which live longer than the table.
    struct Case {
        const char* what;
        const char* input; // writer of the input
        Names names;
        bool renamed;                // the program names its own file after each read
        const std::string* expected; // bytes the table embeds after each round, null: none
    };
    const Case cases[] = {
        {"named only, FBX 6 input", kAscii6, Names::Relative, false, nullptr},
        {"named only by absolute path, FBX 6 input", kAscii6, Names::Absolute, false, nullptr},
        {"named only by absolute path, FBX 7 input", "FBX ascii (*.fbx)", Names::Absolute, false, nullptr},
        {"named only through a video, FBX 6 input", kAscii6, Names::Video, false, nullptr},
        {"carried", kBinary6, Names::Carried, false, &carried},
        {"renamed by the program", kAscii6, Names::Relative, true, &own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path input = folder.Path() / "in.fbx";
        const fs::path source = folder.Path() / "source" / "shader.fx";
        // The first write embeds from this file in the carried case, so it has to exist before the
        // block below.
        WriteAll(source, carried);
        {
            WriterEnv env;
            // On only for the carried case; in the others the input must hold names and no bytes.
            env.settings->SetBool(kEmbedded, c.names == Names::Carried);
            FbxBindingTable* table = FbxBindingTable::Create(env.scene, "Shader");
            if (c.names == Names::Video) {
                FbxVideo* video = FbxVideo::Create(env.scene, "Description");
                video->SetFileName(".ssh/id_rsa");
                // The URL property takes the video as its source, so the key can be reached
                // through the video although the text of the table says "pictures/s.fx".
                table->DescAbsoluteURL.LinkSource(video);
                env.scene->AddMember(video);
            }
            // The Relative case is the last branch: the bare text ".ssh/id_rsa", which has a
            // meaning only against the folder of the input.
            const fs::path named = c.names == Names::Carried    ? source
                                   : c.names == Names::Absolute ? folder.Path() / ".ssh" / "id_rsa"
                                   : c.names == Names::Video    ? "pictures/s.fx"
                                                                : ".ssh/id_rsa";
            table->DescAbsoluteURL.Set(FbxText(named.string().c_str()));
            if (c.names == Names::Video)
                table->DescRelativeURL.Set(FbxText("pictures/s.fx"));
            std::string message;
            ASSERT_TRUE(ExportFile(env, c.input, "FBX201000", input, env.scene, &message)) << message;
        }
        // From here on the shader's bytes exist only inside the input. If they appear in a later
        // output, they were carried through the read and not taken from this folder again.
        fs::remove_all(folder.Path() / "source");
        if (c.names == Names::Absolute && std::strcmp(c.input, kAscii6) == 0) {
            // No relative name stored: the write measures one from the absolute name.
            std::string text = ReadAll(input);
            const std::string from = "\"DescRelativeURL\", \"KString\", \"\", \".ssh/id_rsa\"";
            const size_t at = text.find(from);
            // Keeps the edit honest: if the stored text were spelled differently, the replacement
            // would not happen and the case would repeat another one unnoticed.
            ASSERT_NE(at, std::string::npos);
            text.replace(at, from.size(), "\"DescRelativeURL\", \"KString\", \"\", \"\"");
            WriteAll(input, text);
        }
        // Made after the input has been written, so the key cannot have got into it at that point;
        // any copy found later comes from the rounds below.
        WriteAll(folder.Path() / ".ssh" / "id_rsa", key);
        fs::permissions(folder.Path() / ".ssh" / "id_rsa", fs::perms(0600));
        WriteAll(folder.Path() / "own.fx", own);
        // The second round reads what the first one wrote over the input, which by then is an FBX
        // 6 binary file whatever the input was at the start.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            WriterEnv env;
            std::string message;
            ASSERT_TRUE(ImportFile(env, input, env.scene, &message)) << message;
            FbxBindingTable* table = Member<FbxBindingTable>(env.scene, "Shader");
            ASSERT_NE(table, nullptr);
            ASSERT_FALSE(table->DescAbsoluteURL.Get().IsEmpty());
            // The name is set after the read, which makes it the program's own; this is the
            // difference between the last row and the first.
            if (c.renamed)
                table->DescAbsoluteURL.Set(FbxText((folder.Path() / "own.fx").string().c_str()));
            // Switched on only after the import, as it concerns the two writes that follow.
            env.settings->SetBool(kEmbedded, true);
            // Written once more from the same scene: the first write may have given it a relative name.
            for (const fs::path& output : {folder.Path() / "again.fbx", input}) {
                SCOPED_TRACE(output.filename().string());
                ASSERT_TRUE(ExportFile(env, kBinary6, "FBX201000", output, env.scene, &message)) << message;
                const std::string written = ReadAll(output);
                EXPECT_EQ(written.find(key), std::string::npos) << "the private key is embedded";
                const Dump dump = DumpFile(written);
                // One block where bytes are expected and none elsewhere. The count stays at one in
                // the second round too, so blocks do not pile up from write to write.
                EXPECT_EQ(ValuesAt(dump, "Objects/BindingTable/File").size(), c.expected ? 1u : 0u);
                if (c.expected)
                    EXPECT_NE(written.find(*c.expected), std::string::npos);
                else
                    EXPECT_NE(written.find(".ssh/id_rsa"), std::string::npos) << "the name stays";
            }
        }
    }
}

// A binary write with embedding carries the bytes of file textures and light gobos that have no
// video; a texture a read file only named stays a name. Read back, the textures and the light
// name extracted files with those bytes; the written scene keeps its objects and names.
TEST(Fbx6MediaRecordsTest, TexturesAndGobosWithoutVideosCarryTheirBytes)
{
    TempFolder folder;
    const std::string wood = MediaBytes("wood");
    const std::string gobo = MediaBytes("gobo");
    const std::string secret = "private bytes";
    // Beside the written file, where the write may take files from.
    const fs::path maps = folder.Path() / "out" / "maps";
    WriteAll(maps / "wood.png", wood);
    WriteAll(maps / "gobo.png", gobo);
    // Step 1: a file that names "secret.png" only, its texture without bytes.
    const fs::path named = folder.Path() / "named.fbx";
    {
        WriterEnv env;
        FbxFileTexture* texture = FbxFileTexture::Create(static_cast<FbxObject*>(env.scene), "Named");
        texture->SetFileName((maps / "secret.png").string().c_str());
        std::string message;
        // The texture's file does not exist yet, and this is an ASCII write, so "named.fbx" can
        // hold its name only.
        ASSERT_TRUE(ExportFile(env, kAscii6, "FBX201000", named, env.scene, &message)) << message;
    }
    // Now the file exists, beside media that may be embedded. If its bytes stay out of the export,
    // it is because a read file gave the name, not because the file was missing.
    WriteAll(maps / "secret.png", secret);

    WriterEnv env;
    env.settings->SetBool(kEmbedded, true);
    std::string message;
    // Puts the texture "Named" into the scene that is exported later, next to the objects the
    // program makes itself below.
    ASSERT_TRUE(ImportFile(env, named, env.scene, &message)) << message;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxFileTexture* own = FbxFileTexture::Create(in, "Wood");
    own->SetFileName((maps / "wood.png").string().c_str());
    FbxNode* lamp = FbxNode::Create(in, "Lamp");
    FbxLight* light = FbxLight::Create(in, "LampLight");
    light->fileName.Set(FbxText((maps / "gobo.png").string().c_str()));
    // The light is placed as the attribute of a node under the root, as in an ordinary scene; its
    // gobo is named by a property and has no video.
    lamp->SetNodeAttribute(light);
    env.scene->RootNode()->AddChild(lamp);
    auto videos = [](FbxScene* scene) {
        int n = 0;
        for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
            n += scene->SourceObjectAt(i)->Is<FbxVideo>();
        return n;
    };
    // Taken before the export for the comparison afterwards: an export that needs helper objects
    // to carry the bytes must not leave them in the caller's scene.
    const int videosBefore = videos(env.scene);
    const int objectsBefore = env.scene->SourceObjectCount();
    // Held as a std::string, so it is a copy of the text and does not change if the export touches
    // the texture.
    const std::string woodRelative = own->GetRelativeFileName();

    const fs::path written = folder.Path() / "out" / "scene.fbx";
    fs::create_directories(written.parent_path());
    ASSERT_TRUE(ExportFile(env, kBinary6, "FBX201000", written, env.scene, &message)) << message;
    const std::string bytes = ReadAll(written);
    // The content holds zero bytes; find on a std::string compares by length and does not stop at
    // them.
    EXPECT_NE(bytes.find(wood), std::string::npos);
    EXPECT_NE(bytes.find(gobo), std::string::npos);
    EXPECT_EQ(bytes.find(secret), std::string::npos);
    // The caller's scene as it was.
    EXPECT_EQ(videos(env.scene), videosBefore);
    EXPECT_EQ(env.scene->SourceObjectCount(), objectsBefore);
    EXPECT_EQ(own->GetRelativeFileName(), woodRelative);
    // Empty as before the write: the texture was not tied to a video on the way.
    EXPECT_STREQ(own->GetMediaName(), "");
    EXPECT_EQ(light->fileName.Get(), FbxText((maps / "gobo.png").string().c_str()));

    // With the originals gone, files that the objects read below can still open must have been
    // extracted from the export.
    fs::remove_all(maps);
    WriterEnv back;
    FbxScene* read = back.scene;
    ASSERT_TRUE(ImportFile(back, written, read, &message)) << message;
    auto textureNamed = [&](const char* name) -> FbxFileTexture* {
        for (int32_t i = 0; i < read->SourceObjectCount(); ++i) {
            FbxObject* object = read->SourceObjectAt(i);
            if (object->Is<FbxFileTexture>() && std::strcmp(object->Name(), name) == 0)
                return static_cast<FbxFileTexture*>(object);
        }
        return nullptr;
    };
    FbxFileTexture* woodBack = textureNamed("Wood");
    ASSERT_NE(woodBack, nullptr);
    // Reads the file the texture names now. A texture that kept its old path would give an empty
    // string, since that file has been deleted.
    EXPECT_EQ(ReadAll(woodBack->GetFileName()), wood) << woodBack->GetFileName();
    FbxFileTexture* namedBack = textureNamed("Named");
    ASSERT_NE(namedBack, nullptr);
    EXPECT_EQ(fs::path(namedBack->GetFileName()).filename(), "secret.png");
    // The name came through but leads nowhere: the original was removed above, and nothing was
    // extracted under this name.
    EXPECT_FALSE(fs::exists(namedBack->GetFileName()));
    FbxLight* lightBack = nullptr;
    for (int32_t i = 0; i < read->SourceObjectCount(); ++i)
        if (read->SourceObjectAt(i)->Is<FbxLight>())
            lightBack = static_cast<FbxLight*>(read->SourceObjectAt(i));
    ASSERT_NE(lightBack, nullptr);
    // The same test for the light, which has no texture or video in the caller's scene to carry
    // the name for it.
    EXPECT_EQ(ReadAll(lightBack->fileName.Get().CStr()), gobo) << lightBack->fileName.Get().CStr();
    fs::remove_all(fs::path(written).replace_extension(".fbm"));
}
