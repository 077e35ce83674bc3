// Embedded media, thumbnails and takes on reading: files of the "Embedding" section and the
// "Content" of video and audio records land in the media folder (never outside it), sizes from
// the file are checked, the scene thumbnail comes back and selected takes become take records.
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "io/take_record.h"
#include "foundation/path_tools.h"
#include "scene/document_info.h"
#include "scene/shading/audio.h"
#include "scene/shading/media_clip.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <fstream>
#include <iterator>
#include <string>

using namespace fbx7test;

namespace {

// A file that cannot be opened gives an empty string, so comparing with non-empty bytes also
// proves that the file exists. Binary mode keeps line ends as they are on disk.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files left in a folder (recursively), to see that nothing half-written stays behind.
int CountFiles(const std::filesystem::path& folder)
{
    int n = 0;
    // With an error code the iterator does not throw. A folder that was never created sets ec, the
    // loop does not start and the count is 0, which is a valid result for a refused file.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

// Writes one chunk. A "Content" block may hold several of these in a row, and the reader joins
// them in file order.
void Raw(FbxFieldStream& s, const std::string& bytes)
{
    s.BeginWriteField("BinaryData");
    EXPECT_TRUE(s.WriteBytesValue(bytes.data(), static_cast<int64_t>(bytes.size())));
    s.EndWriteField();
}

// The path is stored as given and nothing has to exist there. A null content writes no "Content"
// record, while a pointer to an empty string writes one with zero bytes; the two are different
// inputs for the reader.
void ClipObject(FbxFieldStream& s, const char* type, int64_t id, const char* name, const char* path,
                const std::string* content)
{
    Object(s, type, id, (std::string(type) + "::" + name).c_str(), "Clip", [&](FbxFieldStream& o) {
        Properties(o, [&](FbxFieldStream& p) {
            P(p, "Path", "KString", "XRefUrl", "", [&](FbxFieldStream& v) { v.WriteStringValue(path); });
            P(p, "RelPath", "KString", "XRefUrl", "", [&](FbxFieldStream& v) {
                v.WriteStringValue(FbxPathTools::GetFileName(path, true).CStr());
            });
        });
        // Video records repeat the names as fields of their own; for audio the properties are the
        // one place where the path stands.
        if (std::string(type) == "Video") {
            o.WriteStringField("Filename", path);
            o.WriteStringField("RelativeFilename", FbxPathTools::GetFileName(path, true).CStr());
        }
        if (content) {
            o.BeginWriteField("Content");
            EXPECT_TRUE(o.WriteBytesValue(content->data(), static_cast<int64_t>(content->size())));
            o.EndWriteField();
        }
    });
}

// Describes one "File" record as it should stand in the file, including contradictions: byteCount
// is what the record announces, whatever the chunks really hold.
struct EmbeddedFile {
    const char* fileName;
    int32_t byteCount;
    // At most two pieces. An empty one is left out, so a pair of empty strings makes a "Content"
    // block without any data.
    std::string chunks[2];
    int64_t consumer; // object id, or -1 for none
    // Which entry of the consumer's '|' separated path list belongs to this file, counted from 0.
    int32_t element;
};

// Writes the section with one "File" record per entry, in list order, so a test can put a good
// file after a bad one.
void Embedding(FbxFieldStream& s, std::initializer_list<EmbeddedFile> files)
{
    Section(s, "Embedding", [&](FbxFieldStream& e) {
        for (const EmbeddedFile& f : files) {
            e.BeginWriteField("File");
            e.BeginWriteBlock();
            e.WriteStringField("Filename", f.fileName);
            e.BeginWriteField("Content");
            // The announced size comes before the block and the chunks inside it, so the reader
            // knows the count before it sees any data.
            e.WriteIntValue(f.byteCount);
            e.BeginWriteBlock();
            for (const std::string& chunk : f.chunks)
                if (!chunk.empty())
                    Raw(e, chunk);
            e.EndWriteBlock();
            e.EndWriteField();
            // Links the file to an object by id, property name and list position. Without it the
            // file is still extracted, but no path is changed.
            if (f.consumer >= 0) {
                e.BeginWriteField("Consumers");
                e.BeginWriteBlock();
                e.BeginWriteField("Consumer");
                e.WriteInt64Value(f.consumer);
                e.WriteStringValue("Path");
                e.WriteIntValue(f.element);
                e.EndWriteField();
                e.EndWriteBlock();
                e.EndWriteField();
            }
            e.EndWriteBlock();
            e.EndWriteField();
        }
    });
}

// Adds a lookup by type and name and the location of the media folder to the common reader
// fixture. Both depend on the last load: Find searches the current scene_, and Fbm follows the
// running file number files_.
class ReaderMediaTest : public ReaderTest {
protected:
    template <typename T>
    T* Find(const char* name)
    {
        for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i) {
            FbxObject* o = scene_->SourceObjectAt(i);
            // Is<T> also accepts derived classes, so a search for FbxMediaClip finds videos and
            // audio clips alike. Both type and name must match, and the check comes before the
            // cast.
            if (o && o->Is<T>() && std::string(o->Name()) == name)
                return static_cast<T*>(o);
        }
        return nullptr;
    }
    // The folder lies beside the loaded file and carries its name with the extension .fbm.
    // WriteAndLoad advances files_, so call this after the load; a test that needs the folder
    // earlier has to use files_ + 1.
    std::string Fbm() const { return Path("f" + std::to_string(files_) + ".fbm"); }

    // A scene with one video whose "Path" holds the list, plus the embedded files.
    bool LoadWithEmbedding(const Format& f, std::initializer_list<EmbeddedFile> files,
                           const char* list = "a.png|b.png")
    {
        // The video gets id 10, which is the consumer the tests name in their embedded files. Its
        // path list has two entries by default, so elements 0 and 1 exist.
        return WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Video"});
            Section(s, "Objects", [&](FbxFieldStream& o) { ClipObject(o, "Video", 10, "holder", list, nullptr); });
            Embedding(s, files);
        });
    }
};

// An index outside the list returns the text unchanged. In "a.png||b.png" the gap is skipped when
// counting, so 1 means b.png, and the result has a single bar because the empty element is
// dropped.
TEST(ReplacePathListElementTest, ReplacesOneElementOfTheList)
{
    struct Case {
        const char* list;
        int32_t index;
        const char* expected;
    } cases[] = {
        {"a.png|b.png", 1, "a.png|c.png"},
        {"a.png|b.png", 0, "c.png|b.png"},
        {"a.png|b.png", 5, "a.png|b.png"},
        {"a.png|b.png", -1, "a.png|b.png"},
        {"a.png||b.png", 1, "a.png|c.png"}, // empty elements do not count
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " @" + std::to_string(c.index));
        EXPECT_STREQ(ReplacePathListElement(c.list, c.index, "c.png").CStr(), c.expected);
    }
}

// Covers a count below the data, a file in two chunks, a name with a subfolder, and a consumer
// position that exists beside one that does not.
TEST_F(ReaderMediaTest, EmbeddedFilesAreExtractedAndTheirConsumersPointAtThem)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        // 10 bytes announced, 16 present: the file is cut at the count.
        ASSERT_TRUE(LoadWithEmbedding(f, {{"c.png", 10, {"0123456789abcdef", ""}, 10, 1},
                                           {"sub/d.bin", 6, {"xyz", "uvw"}, 10, 5}}))
            << status_.Message();
        EXPECT_EQ(FileBytes(Fbm() + "/c.png"), "0123456789");
        // The subfolder is created on the way, and the chunks "xyz" and "uvw" together give
        // exactly the 6 bytes announced.
        EXPECT_EQ(FileBytes(Fbm() + "/sub/d.bin"), "xyzuvw");
        FbxVideo* video = Find<FbxVideo>("holder");
        ASSERT_NE(video, nullptr);
        // Element 1 is replaced by the file extracted (the stored name, relative, would be looked
        // for beside the file first); element 5 does not exist and changes nothing.
        EXPECT_EQ(std::string(video->Path.Get().CStr()), "a.png|" + Fbm() + "/c.png");
        // Just the two extracted files remain in the folder, with no temporary file beside them.
        EXPECT_EQ(CountFiles(Fbm()), 2);
        ASSERT_NE(scene_->DocumentInfo(), nullptr);
        // The document records the folder it extracted to, with a slash at the end.
        EXPECT_EQ(std::string(scene_->DocumentInfo()->embeddedUrl.GetString().CStr()), Fbm() + "/");
    }
}

// With the option off the consumer's path must stay as well: element 0 would otherwise name a file
// that nobody wrote.
TEST_F(ReaderMediaTest, EmbeddedFilesAreNotExtractedWhenTheOptionIsOff)
{
    settings_->SetBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", false);
    ASSERT_TRUE(LoadWithEmbedding(kFormats[1], {{"c.png", 4, {"abcd", ""}, 10, 0}})) << status_.Message();
    EXPECT_FALSE(std::filesystem::exists(Fbm() + "/c.png"));
    EXPECT_STREQ(Find<FbxVideo>("holder")->Path.Get().CStr(), "a.png|b.png");
}

// A name that leads out of the folder costs only its own file: the load succeeds, the next file is
// extracted and the consumer keeps its list.
TEST_F(ReaderMediaTest, NamesThatLeaveTheMediaFolderAreNeverWritten)
{
    // The media folder lies directly beside this path, so one step up from the folder reaches it.
    // All four names would end up at this one file or, with the backslash, would do so where that
    // is a separator.
    const std::string outside = Path("outside.png");
    // One step up, an absolute path, a detour in which x/.. cancels out and the second .. leaves
    // the folder, and a step up spelt with a backslash.
    const std::string names[] = {"../outside.png", outside, "x/../../outside.png", "..\\outside.png"};
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(f.name) + " " + name);
            NewManager();
            // A good file after the bad one is still extracted.
            ASSERT_TRUE(LoadWithEmbedding(f, {{name.c_str(), 4, {"evil", ""}, 10, 0},
                                               {"good.png", 4, {"fine", ""}, -1, 0}}))
                << status_.Message();
            EXPECT_FALSE(std::filesystem::exists(outside));
            EXPECT_EQ(FileBytes(Fbm() + "/good.png"), "fine");
            // The bad file names element 0 of the list as its consumer, so "a.png" would change if
            // the link were followed without an extracted file.
            EXPECT_STREQ(Find<FbxVideo>("holder")->Path.Get().CStr(), "a.png|b.png");
        }
    }
}

// Unlike a refused name, content that contradicts its count fails the whole load. Announcing 100
// bytes with 5 present and announcing 4 with no chunk give the same message; a negative count has
// its own.
TEST_F(ReaderMediaTest, MalformedContentIsRefusedAndLeavesNoPartialFile)
{
    struct Case {
        const char* what;
        EmbeddedFile file;
        const char* message;
    } cases[] = {
        {"more announced than present", {"c.png", 100, {"short", ""}, -1, 0},
         "Error decoding binary data chunk. The file may be corrupted."},
        {"negative count", {"c.png", -5, {"abc", ""}, -1, 0}, "Error decoding binary data chunk. Cannot write data."},
        {"no chunk at all", {"c.png", 4, {"", ""}, -1, 0},
         "Error decoding binary data chunk. The file may be corrupted."},
    };
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + c.what);
            NewManager();
            EXPECT_FALSE(LoadWithEmbedding(f, {c.file}));
            EXPECT_STREQ(status_.Message(), c.message);
            EXPECT_FALSE(std::filesystem::exists(Fbm() + "/c.png"));
            // Counts the whole folder, so a partial file under another name is found too. A
            // missing folder also counts as 0.
            EXPECT_EQ(CountFiles(Fbm()), 0);
        }
    }
}

// Two clips from different folders share the leaf name clip.bin. The first takes that name in the
// media folder and the second goes into a subfolder named 1, so neither overwrites the other and
// both keep their leaf name.
TEST_F(ReaderMediaTest, ClipContentIsExtractedUnderUniqueNames)
{
    // Contents of different bytes and lengths, so that a swap or an overwrite of one by the other
    // is seen.
    const std::string first = "AAAA", second = "BBBBBB";
    for (const char* type : {"Video", "Audio"}) {
        for (const Format& f : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(std::string(type) + " " + f.name);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {type});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    ClipObject(o, type, 10, "one", "/nowhere/a/clip.bin", &first);
                    ClipObject(o, type, 11, "two", "/nowhere/b/clip.bin", &second);
                });
            })) << status_.Message();
            FbxMediaClip* one = Find<FbxMediaClip>("one");
            FbxMediaClip* two = Find<FbxMediaClip>("two");
            ASSERT_TRUE(one && two);
            // The search went by the common base class, so the concrete class still has to be
            // checked.
            EXPECT_TRUE(std::string(type) == "Video" ? one->Is<FbxVideo>() : one->Is<FbxAudio>());
            const std::string fbm = Fbm();
            EXPECT_EQ(std::string(one->GetFileName().CStr()), fbm + "/clip.bin");
            EXPECT_EQ(std::string(two->GetFileName().CStr()), fbm + "/1/clip.bin");
            EXPECT_EQ(FileBytes(fbm + "/clip.bin"), first);
            EXPECT_EQ(FileBytes(fbm + "/1/clip.bin"), second);
            // The current name now points at the extracted file, while the original name keeps the
            // path stored in the file.
            EXPECT_STREQ(one->GetOriginalFileName(), "/nowhere/a/clip.bin");
            // The relative name starts from the folder of the FBX file, hence the media folder's
            // name in front.
            EXPECT_STREQ(one->GetRelativeFileName().CStr(), ("f" + std::to_string(files_) + ".fbm/clip.bin").c_str());
        }
    }
}

// A folder standing at a clip's name is left alone: the content goes under the next free name,
// and a later clip of the same source without bytes of its own names that file too.
TEST_F(ReaderMediaTest, AFolderAtAClipsNameSendsItsContentToTheNextFreeName)
{
    // The empty string is passed by pointer, so the second clip does have a "Content" record, but
    // one with zero bytes.
    const std::string bytes = "CCCC", none;
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        SCOPED_TRACE(f.name);
        NewManager();
        // The load below takes the next file number, and the obstacle must stand in its media
        // folder before reading starts; Fbm() would still name the previous file's folder.
        const std::string fbm = Path("f" + std::to_string(files_ + 1) + ".fbm");
        std::filesystem::create_directories(fbm + "/clip.bin/inside");
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Video"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                ClipObject(o, "Video", 10, "one", "/nowhere/a/clip.bin", &bytes);
                ClipObject(o, "Video", 11, "again", "/nowhere/a/clip.bin", &none);
            });
        })) << status_.Message();
        FbxMediaClip* one = Find<FbxMediaClip>("one");
        FbxMediaClip* again = Find<FbxMediaClip>("again");
        ASSERT_TRUE(one && again);
        EXPECT_EQ(std::string(one->GetFileName().CStr()), fbm + "/1/clip.bin");
        // The second clip brings no bytes, so it must follow the name its source was given and not
        // work out clip.bin again, which is the folder.
        EXPECT_EQ(std::string(again->GetFileName().CStr()), fbm + "/1/clip.bin");
        EXPECT_EQ(FileBytes(fbm + "/1/clip.bin"), bytes);
        // The inner folder shows that the obstacle was neither removed nor replaced.
        EXPECT_TRUE(std::filesystem::is_directory(fbm + "/clip.bin/inside"));
    }
}

// A stored name longer than a folder accepts still gets its content a file (of a name that
// fits, with the extension), for clips and for the files of the "Embedding" section alike.
TEST_F(ReaderMediaTest, LongStoredNamesStillGetTheirContentExtracted)
{
    // Both clips carry the same bytes, so the expectations rest on their names and on the number
    // of files.
    const std::string content = "CLIPBYTES";
    // 296 letters and the extension make 300 characters, above the 255 that common file systems
    // allow for one name. The second name, with 5000, is also longer than many systems accept for
    // a whole path.
    const std::string longName = std::string(296, 'L') + ".avi";
    const std::string longest = std::string(4996, 'M') + ".png";
    for (const char* type : {"Video", "Audio"}) {
        for (const Format& f : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(std::string(type) + " " + f.name);
            NewManager();
            const std::string first = "/nowhere/" + longName, second = "/nowhere/" + longest;
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {type});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    ClipObject(o, type, 10, "one", first.c_str(), &content);
                    ClipObject(o, type, 11, "two", second.c_str(), &content);
                });
            })) << status_.Message();
            const std::string fbm = Fbm() + "/";
            for (const char* clipName : {"one", "two"}) {
                SCOPED_TRACE(clipName);
                FbxMediaClip* clip = Find<FbxMediaClip>(clipName);
                ASSERT_NE(clip, nullptr);
                const std::string path = clip->GetFileName().CStr();
                // rfind with start 0 looks at the beginning alone, so this is a check that the
                // path starts with the media folder.
                ASSERT_EQ(path.rfind(fbm, 0), 0u) << path;
                const std::string leaf = path.substr(fbm.size());
                // The leaf is what remains after the folder. The test fixes its greatest length
                // and its last four characters but leaves open how the name is shortened.
                EXPECT_LE(leaf.size(), 255u);
                const std::string extension = std::string(clipName) == "one" ? ".avi" : ".png";
                EXPECT_EQ(leaf.substr(leaf.size() - 4), extension);
                EXPECT_EQ(FileBytes(path), content);
                // The relative name has to carry the shortened leaf too, or it would point at a
                // file that does not exist.
                EXPECT_EQ(std::string(clip->GetRelativeFileName().CStr()),
                          "f" + std::to_string(files_) + ".fbm/" + leaf);
            }
            // One file for each clip and nothing left over from an attempt with the long name.
            EXPECT_EQ(CountFiles(Fbm()), 2);
        }
    }
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        SCOPED_TRACE(std::string("Embedding ") + f.name);
        NewManager();
        // The leaf alone is too long here, 304 characters. The folder "sub" fits and has to be
        // kept.
        const std::string stored = "sub/" + std::string(300, 'E') + ".png";
        ASSERT_TRUE(LoadWithEmbedding(f, {{stored.c_str(), 4, {"wxyz", ""}, 10, 1}})) << status_.Message();
        FbxVideo* video = Find<FbxVideo>("holder");
        ASSERT_NE(video, nullptr);
        const std::string list = video->Path.Get().CStr();
        // Element 0 stays "a.png" and element 1 becomes the extracted path. Its leaf is cut out of
        // the list because the shortened name is not known beforehand.
        const std::string prefix = "a.png|" + Fbm() + "/sub/";
        ASSERT_EQ(list.rfind(prefix, 0), 0u) << list;
        const std::string leaf = list.substr(prefix.size());
        EXPECT_LE(leaf.size(), 255u);
        EXPECT_EQ(leaf.substr(leaf.size() - 4), ".png");
        EXPECT_EQ(FileBytes(Fbm() + "/sub/" + leaf), "wxyz");
        EXPECT_EQ(CountFiles(Fbm()), 1);
    }
}

// Exports a scene with a thumbnail as text and as binary and compares the pixels after reading. In
// the text pass it also edits the exported file so that the image has too little data, and loads
// it again.
TEST_F(ReaderMediaTest, TheSceneThumbnailComesBack)
{
    FbxDocumentInfo* info = FbxDocumentInfo::Create(manager_, "");
    scene_->SetDocumentInfo(info);
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager_, "");
    thumbnail->SetDataFormat(FbxThumbnail::eRGB);
    ASSERT_TRUE(thumbnail->SetSize(FbxThumbnail::eSize64x64));
    // The product is cut to one byte, so i = 37 gives 259 - 256 = 3. As 7 is odd, 256 neighbouring
    // bytes all differ and a shifted image would not match.
    for (int32_t i = 0; i < thumbnail->SizeInBytes(); ++i)
        thumbnail->ImageData()[i] = static_cast<uint8_t>(i * 7);
    info->SetSceneThumbnail(thumbnail);
    // 64 * 64 pixels of three bytes make 12288. The copy in a string allows comparing the whole
    // image at once.
    const std::string pixels(reinterpret_cast<const char*>(thumbnail->ImageData()), 12288);
    // Load fills whatever scene_ points at, so the exported scene is held here while scene_ is
    // replaced by empty ones, and is put back at the end of each pass.
    FbxScene* original = scene_;

    for (const char* description : {"FBX ascii (*.fbx)", "FBX binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        const std::string path = Path("t" + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        ASSERT_TRUE(exporter->Initialize(path.c_str(),
                                         manager_->GetPluginRegistry()->FindWriterByDescription(description),
                                         settings_));
        ASSERT_TRUE(exporter->Export(original)) << exporter->GetStatus().Message();
        exporter->Dispose();

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        ASSERT_NE(scene_->DocumentInfo(), nullptr);
        FbxThumbnail* read = scene_->DocumentInfo()->SceneThumbnail();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Size(), FbxThumbnail::eSize64x64);
        EXPECT_EQ(read->DataFormat(), FbxThumbnail::eRGB);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->ImageData()), 12288), pixels);

        // The array can be changed by replacing text here; the same edit would not work on the
        // binary file.
        if (std::string(description).find("ascii") != std::string::npos) {
            // Too few pixels for the size: the rest is zero, the read says so, nothing over-reads.
            std::string text = FileBytes(path);
            const size_t from = text.find("ImageData: *12288 {");
            ASSERT_NE(from, std::string::npos);
            const size_t to = text.find('}', from);
            ASSERT_NE(to, std::string::npos);
            // Replaces everything from the array's header to its closing brace. The new header
            // announces 3, so the array is consistent in itself and disagrees only with the
            // thumbnail's size.
            text.replace(from, to + 1 - from, "ImageData: *3 {\n a: 9,8,7\n}");
            const std::string cut = Path("cut.fbx");
            // The temporary stream is destroyed at the end of the statement, which writes out and
            // closes the file before it is loaded.
            std::ofstream(cut, std::ios::binary) << text;
            scene_->Dispose();
            scene_ = FbxScene::Create(manager_, "cut");
            ASSERT_TRUE(Load(cut)) << status_.Message();
            // The load succeeds and the shortage appears only as this message; the thumbnail
            // exists and holds the three bytes given.
            EXPECT_STREQ(status_.Message(), "Thumbnail image data does not match its size");
            ASSERT_TRUE(scene_->DocumentInfo() && scene_->DocumentInfo()->SceneThumbnail());
            const uint8_t* p = scene_->DocumentInfo()->SceneThumbnail()->ImageData();
            EXPECT_EQ(p[0], 9);
            EXPECT_EQ(p[2], 7);
            EXPECT_EQ(p[3], 0);
            // The last byte of the full image: the buffer has the size the format asks for, not
            // the 3 bytes from the file.
            EXPECT_EQ(p[12287], 0);
        }
        // Disposes the copy, or the cut scene that took its place, and returns to the original,
        // which the next pass exports again.
        scene_->Dispose();
        scene_ = original;
    }
}

// A custom scene thumbnail comes back; dimensions that ask for more pixels than the file holds
// make no image (and allocate nothing by them).
TEST_F(ReaderMediaTest, CustomSceneThumbnailDimensionsAreCheckedAgainstItsBytes)
{
    FbxDocumentInfo* info = FbxDocumentInfo::Create(manager_, "");
    scene_->SetDocumentInfo(info);
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager_, "");
    thumbnail->SetDataFormat(FbxThumbnail::eRGB);
    // Both dimensions are set before SetSize chooses the custom size. Three by two pixels of three
    // bytes give the 18 bytes expected below.
    thumbnail->customWidth.Set(3);
    thumbnail->customHeight.Set(2);
    ASSERT_TRUE(thumbnail->SetSize(FbxThumbnail::eCustomSize));
    // Starts at 1 so that no byte is 0 and an unfilled one would show; the last one, at position
    // 17, is 18.
    for (int32_t i = 0; i < thumbnail->SizeInBytes(); ++i)
        thumbnail->ImageData()[i] = static_cast<uint8_t>(i + 1);
    info->SetSceneThumbnail(thumbnail);
    FbxScene* original = scene_;
    const std::string path = Path("custom.fbx");
    FbxExporter* exporter = FbxExporter::Create(manager_, "");
    ASSERT_TRUE(exporter->Initialize(
        path.c_str(), manager_->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)"), settings_));
    ASSERT_TRUE(exporter->Export(original)) << exporter->GetStatus().Message();
    exporter->Dispose();

    // The file always holds 18 bytes and just the width changes. 40000 would need 40000 * 2 * 3 =
    // 240000 bytes, and 2147483647 would need 12884901882, which no longer fits in 32 bits, so a
    // product that wraps could not be relied on to reject it.
    struct Case {
        const char* width;
        bool kept;
    } cases[] = {{"3", true}, {"40000", false}, {"2147483647", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Each case starts from the exported file as it was, so the edits do not add up.
        std::string text = FileBytes(path);
        // Matches the property exactly as the text writer puts it down. If that spelling changes,
        // the assert below stops the test instead of letting it load an unedited file.
        const std::string from = "\"CustomWidth\", \"int\", \"Integer\", \"\",3";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "\"CustomWidth\", \"int\", \"Integer\", \"\"," + std::string(c.width));
        const std::string changed = Path(std::string("custom_") + c.width + ".fbx");
        std::ofstream(changed, std::ios::binary) << text;
        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(changed)) << status_.Message();
        ASSERT_NE(scene_->DocumentInfo(), nullptr);
        FbxThumbnail* read = scene_->DocumentInfo()->SceneThumbnail();
        if (c.kept) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->SizeInBytes(), 18);
            EXPECT_EQ(read->ImageData()[17], 18);
        } else {
            EXPECT_EQ(read, nullptr);
            // The load itself succeeded; a thumbnail that cannot be right is left out and reported
            // in the status.
            EXPECT_STREQ(status_.Message(), "Thumbnail image data does not match its size");
        }
        scene_->Dispose();
        scene_ = original;
    }
}

// Writes two takes with equal time spans, while an animation stack exists just for "Walk". The
// stack decides whether a take is kept.
TEST_F(ReaderMediaTest, SelectedTakesBecomeTakeRecordsOfTheirStacks)
{
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"AnimationStack"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                Object(o, "AnimationStack", 20, "AnimStack::Walk", "", nullptr);
            });
            Section(s, "Takes", [&](FbxFieldStream& t) {
                t.WriteStringField("Current", "Walk");
                for (const char* name : {"Walk", "Ghost"}) {
                    t.BeginWriteField("Take");
                    t.WriteStringValue(name);
                    t.BeginWriteBlock();
                    t.WriteTimeSpanField("LocalTime", FbxTimeValue(100), FbxTimeValue(900));
                    // Wider than the local span, so a reader that mixed up the two would fail the
                    // comparisons below.
                    t.WriteTimeSpanField("ReferenceTime", FbxTimeValue(50), FbxTimeValue(950));
                    t.EndWriteBlock();
                    t.EndWriteField();
                }
            });
        })) << status_.Message();
        FbxTakeRecord* walk = scene_->FindTakeRecord("Walk");
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->localTimeSpan, FbxTimeRange(FbxTimeValue(100), FbxTimeValue(900)));
        EXPECT_EQ(walk->referenceTimeSpan, FbxTimeRange(FbxTimeValue(50), FbxTimeValue(950)));
        // A take without an animation stack of its name changes nothing.
        EXPECT_EQ(scene_->FindTakeRecord("Ghost"), nullptr);
    }
}

} // namespace

// A video record's own fields: the flag is taken, the property block has the last word on the
// absolute name and the "RelativeFilename" record on the relative one.
// A program's own clip in the document a file is imported into (a scene is emptied first, a
// document is not) is not one the file named: the import marks only the clips it made, so an
// export with embedding still carries the program's bytes.
TEST_F(ReaderMediaTest, AnImportLeavesTheCallersOwnClipsUnmarked)
{
    // These bytes exist only in the program's own file, so finding their length in the export
    // shows which clip was embedded.
    const std::string bytes = "program's own bytes";
    const std::string own = Path("own.png");
    std::ofstream(own, std::ios::binary) << bytes;
    for (const Format& f : {kFormats[0], kFormats[1], kFormats[2]}) {
        SCOPED_TRACE(f.name);
        NewManager();
        FbxDocument* document = FbxDocument::Create(manager_, "library");
        FbxVideo* mine = FbxVideo::Create(document, "mine");
        ASSERT_TRUE(mine->SetFileName(own.c_str()));
        // The flag must be off before the import, or the check after it would prove nothing.
        ASSERT_FALSE(mine->IsReferenceOnly());
        // The file's clip names a file it does not carry.
        const std::string input = Path("in" + std::to_string(++files_) + ".fbx");
        ASSERT_TRUE(WriteFbx(input, f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Video"});
            Section(s, "Objects", [&](FbxFieldStream& o) { ClipObject(o, "Video", 10, "theirs", "/nowhere/t.png", nullptr); });
        }));
        // Works with its own importer because the target is a plain document and not the fixture's
        // scene_.
        FbxImporter* importer = FbxImporter::Create(manager_, "");
        ASSERT_TRUE(importer->Initialize(input.c_str(), -1, settings_)) << importer->GetStatus().Message();
        EXPECT_TRUE(importer->Import(document)) << importer->GetStatus().Message();
        importer->Dispose();
        FbxVideo* theirs = nullptr;
        int32_t clips = 0;
        for (int32_t i = 0; i < document->SourceObjectCount(); ++i) {
            FbxObject* o = document->SourceObjectAt(i);
            if (o && o->Is<FbxVideo>()) {
                ++clips;
                if (std::string(o->Name()) == "theirs")
                    theirs = static_cast<FbxVideo*>(o);
            }
        }
        // The caller's clip survived the import and the file added exactly one.
        EXPECT_EQ(clips, 2);
        ASSERT_NE(theirs, nullptr);
        // The file named this clip without carrying its content, which is what the mark stands
        // for.
        EXPECT_TRUE(theirs->IsReferenceOnly());
        EXPECT_FALSE(mine->IsReferenceOnly());

        // Switched on after the import, for the export that follows.
        settings_->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
        const std::string out = Path("out" + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(kBinary);
        ASSERT_TRUE(exporter->Initialize(out.c_str(), id, settings_));
        EXPECT_TRUE(exporter->Export(document)) << exporter->GetStatus().Message();
        exporter->Dispose();
        std::vector<std::string> contents;
        // Holds the values of the latest Video line. A record's own line comes before the lines of
        // its fields, so it names the owner of a "Content" line when one turns up.
        std::string clip;
        for (const DumpLine& line : DumpFile(FileBytes(out))) {
            if (line.path == "Objects/Video")
                clip = line.values;
            else if (line.path == "Objects/Video/Content")
                contents.push_back(clip + ": " + line.values);
        }
        // One content in all: the clip from the file has none to give and must not get an empty
        // record.
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_NE(contents[0].find("Video::mine"), std::string::npos) << contents[0];
        // The dump shows binary values by their length, here 19 bytes, so the size stands in for
        // the content.
        EXPECT_NE(contents[0].find(": <" + std::to_string(bytes.size()) + " bytes>"), std::string::npos) << contents[0];
    }
}

// Gives each name a different value in each place it can come from, so the result shows which
// source was used. The three cases set the flag on, set it off, and leave out both the flag and
// the relative record.
TEST_F(ReaderMediaTest, VideoRecordFieldsSetTheClip)
{
    struct Case {
        const char* what;
        int32_t mipMap; // -1: no record
        const char* relative; // nullptr: no record
        bool wantMipMap;
        // The third case expects the "RelPath" property's "prop.avi", because that property counts
        // when no "RelativeFilename" record exists.
        const char* wantRelative;
    } cases[] = {
        {"all fields", 1, "rec/clip.avi", true, "rec/clip.avi"},
        {"flag off", 0, "rec/clip.avi", false, "rec/clip.avi"},
        {"no flag, no relative record", -1, nullptr, false, "prop.avi"},
    };
    for (const Case& c : cases) {
        for (const Format& f : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(std::string(c.what) + " " + f.name);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Video"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    Object(o, "Video", 10, "Video::clip", "Clip", [&](FbxFieldStream& v) {
                        v.WriteStringField("Type", "Clip");
                        Properties(v, [&](FbxFieldStream& p) {
                            P(p, "Path", "KString", "XRefUrl", "",
                              [](FbxFieldStream& x) { x.WriteStringValue("/nowhere/p/clip.avi"); });
                            P(p, "RelPath", "KString", "XRefUrl", "",
                              [](FbxFieldStream& x) { x.WriteStringValue("prop.avi"); });
                        });
                        if (c.mipMap >= 0)
                            v.WriteIntField("UseMipMap", c.mipMap);
                        // Written after the property block and still expected to lose against its
                        // "Path", so the order of the records does not decide the absolute name.
                        v.WriteStringField("Filename", "/nowhere/other.avi");
                        if (c.relative)
                            v.WriteStringField("RelativeFilename", c.relative);
                    });
                });
            })) << status_.Message();
            FbxVideo* video = Find<FbxVideo>("clip");
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(video->GetUseMipMap(), c.wantMipMap);
            EXPECT_STREQ(video->GetFileName().CStr(), "/nowhere/p/clip.avi");
            // No content was extracted, so the original name and the current one are the same
            // here.
            EXPECT_STREQ(video->GetOriginalFileName(), "/nowhere/p/clip.avi");
            EXPECT_STREQ(video->GetRelativeFileName().CStr(), c.wantRelative);
        }
    }
}
