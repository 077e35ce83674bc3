/*
 * Checks how video, audio and texture files travel with a written scene: how bytes are cut and
 * embedded, which files may be embedded, how names are made relative, and how objects of other
 * documents are pulled in and given back. The MediaFolder tests use a temporary folder with real
 * paths and mostly export to disk; the others work in memory, several on an Fbx7FileWriter of
 * their own. Such a writer is first opened on a stream, then given fields, then has its section
 * closed and is closed itself before the bytes are read. Records are compared through DumpFile,
 * raw contents through FileWalker and ContentOf.
 */
#include "fileio/fbx/v7/writer.h"

#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/path_tools.h"
#include "io/importer.h"
#include "scene/shading/audio.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Settings path of the switch for embedding. It has to be set before the export, as the exporter
// receives the settings when it is initialised.
constexpr const char* kOptEmbedded = "Export|AdvOptGrp|Fbx|EMBEDDED";

// Bytes held in memory, handed out in the pieces the writer asks for.
class BytesSource final : public Fbx7ByteSource {
public:
    explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
    // Hands out the smaller of what is left and what is asked for, and moves on. With a maxBytes
    // of 2688, 5000 bytes come as 2688, then 2312, then null with a count of 0. An empty source
    // gives null on the first call. The pointer leads into bytes_, so it is good as long as the
    // source lives.
    const void* Next(int64_t maxBytes, int64_t* n) override
    {
        const int64_t left = static_cast<int64_t>(bytes_.size()) - pos_;
        *n = left < maxBytes ? left : maxBytes;
        if (*n <= 0)
            return nullptr;
        const char* piece = bytes_.data() + pos_;
        pos_ += *n;
        return piece;
    }

private:
    std::string bytes_;
    int64_t pos_ = 0;
};

// Multiplying by 131, an odd number, runs through all 256 byte values before repeating, so zeros,
// quotes and line breaks are covered. The seed moves the start: with 3 the bytes begin 3, 134, 9.
// Pieces that are lost or swapped change the pattern unless they shift it by a multiple of 256.
std::string Pattern(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((i * 131u + seed) & 0xff);
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line ends as they are. The unnamed stream closes at the end of this
    // statement, so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Opens written bytes and walks down a path of record names (first instance of each).
class FileWalker {
public:
    // Opens with 64-bit record headers and, unlike DumpFile, has no second try with 32-bit ones,
    // so binary input has to be version 7500 or later. A file that does not open makes Find return
    // false.
    explicit FileWalker(const std::string& bytes) : stream_(true, &status_)
    {
        in_.data = bytes;
        stream_.SetVersion7Mode(true);
        FbxFileHeader header;
        open_ = stream_.OpenStream(&in_, nullptr, nullptr, false, true, &header);
    }
    ~FileWalker()
    {
        // Leaves as many blocks as Find entered, innermost first.
        for (int i = 0; i < depth_; ++i)
            stream_.LeaveBlock();
    }
    FileWalker(const FileWalker&) = delete;
    FileWalker& operator=(const FileWalker&) = delete;

    // Enters the blocks of the leading names and stops on the last record (its values next).
    bool Find(const std::vector<const char*>& path, int32_t lastInstance = 0)
    {
        if (!open_)
            return false;
        for (size_t i = 0; i < path.size(); ++i) {
            // lastInstance applies to the final name; on the way there the first record of each
            // name is taken.
            const bool last = i + 1 == path.size();
            if (!stream_.FindFieldInstance(path[i], last ? lastInstance : 0))
                return false;
            if (!last) {
                if (!stream_.EnterBlock())
                    return false;
                // Counted as soon as a block is entered, so the destructor also unwinds a search
                // that fails halfway. A second Find would start in the block reached here, not at
                // the root, which is why ContentOf makes a walker for each search.
                ++depth_;
            }
        }
        return true;
    }
    FbxFieldStream& Stream() { return stream_; }

private:
    // The stream is given the addresses of in_ and status_. Declared ahead of it, they are
    // destroyed after it.
    MemoryByteStream in_;
    FbxReturnStatus status_;
    FbxFieldStream stream_;
    bool open_ = false;
    int depth_ = 0;
};

// The raw values of the "Content" of the first record of that kind, joined; "<none>" without.
std::string ContentOf(const std::string& file, const char* record)
{
    FileWalker walker(file);
    if (!walker.Find({"Objects", record, "Content"}))
        return "<none>";
    std::string bytes;
    FbxFieldStream& s = walker.Stream();
    for (int32_t v = 0, n = s.ValueCount(); v < n; ++v) {
        int64_t count = 0;
        const void* data = s.ReadBytesValue(&count);
        if (data && count > 0)
            bytes.append(static_cast<const char*>(data), static_cast<size_t>(count));
    }
    // Ends the Content field that Find stopped on, before the walker's destructor leaves the
    // blocks around it.
    s.EndField();
    return bytes;
}

// Gives each test its own manager and scene and a temporary root holding two sibling folders: one
// that the document is written into, and one outside it for files that must not be picked up.
class MediaFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test name keeps tests apart, and a leftover folder of the same name from an aborted
        // run is removed before use.
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("fbx7_media_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        docFolder_ = root_ / "project";
        outsideFolder_ = root_ / "elsewhere";
        std::filesystem::create_directories(docFolder_);
        std::filesystem::create_directories(outsideFolder_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Writes the scene into the document folder and gives the file's bytes.
    std::string ExportFile(const char* description) { return ExportTo(docFolder_ / "scene.fbx", description); }

    // Writes a scene (the fixture's by default) to that path and gives the file's bytes.
    std::string ExportTo(const std::filesystem::path& path, const char* description, FbxScene* scene = nullptr)
    {
        // Callers may name folders that do not exist yet, such as out/deep.
        std::filesystem::create_directories(path.parent_path());
        FbxExporter* exporter = FbxExporter::Create(env_.manager, "");
        const int32_t id = env_.manager->GetPluginRegistry()->FindWriterByDescription(description);
        // Initialised with a real path, unlike WriterEnv::Export, since relative names and the
        // search for media files depend on the folder being written to.
        bool ok = id >= 0 && exporter->Initialize(path.string().c_str(), id, env_.settings);
        if (ok) {
            exporter->SetExportVersion("FBX201900", 0);
            ok = exporter->Export(scene ? scene : env_.scene);
        }
        EXPECT_TRUE(ok) << exporter->GetStatus().Message();
        // The exporter goes before the file is read back, so the bytes are taken only after the
        // writer has finished with it.
        exporter->Dispose();
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Both names are set even when empty, so a test can leave out either one. The video belongs to
    // the fixture's scene, and a test that needs it gone before the next export disposes of it.
    FbxVideo* AddVideo(const std::string& absolute, const std::string& relative = "")
    {
        FbxVideo* video = FbxVideo::Create(env_.scene, "Clip");
        video->SetFileName(absolute.c_str());
        video->SetRelativeFileName(relative.c_str());
        return video;
    }

    WriterEnv env_;
    std::filesystem::path root_, docFolder_, outsideFolder_;
};

} // namespace

// The byte lengths of the quoted Base64 values of the first "BinaryData" line of ASCII text.
std::vector<size_t> AsciiPieceSizes(const std::string& text)
{
    std::vector<size_t> sizes;
    const size_t at = text.find("BinaryData:");
    if (at == std::string::npos)
        return sizes;
    // Neither a brace nor a quote occurs in Base64, so plain searches find the end of the block
    // and the limits of each value.
    const size_t end = text.find('}', at);
    for (size_t open = text.find('"', at); open < end; open = text.find('"', open)) {
        const size_t close = text.find('"', open + 1);
        const std::string value = text.substr(open + 1, close - open - 1);
        size_t padding = 0;
        for (size_t i = value.size(); i > 0 && value[i - 1] == '='; --i)
            ++padding;
        // Four characters stand for three bytes, less one byte for each '='. 2312 bytes are
        // written as 3084 characters with one '=': 3084 / 4 * 3 - 1 = 2312.
        sizes.push_back(value.size() / 4 * 3 - padding);
        // Steps past the closing quote; otherwise it would be taken for the opening quote of the
        // next value.
        open = close + 1;
    }
    return sizes;
}

// In mode 0, which is ASCII, 5000 bytes are cut into 2688 and 2312. The first size is a multiple
// of 3, so padding appears only in the last value. In mode 1, binary, the bytes stay one value.
// Empty content gives no values in either mode.
TEST(WriterBinaryContent, CutsValuesToTheStreamLimit)
{
    struct Case {
        int32_t mode;
        size_t size;
        std::vector<size_t> pieces; // raw values of "BinaryData"
    } cases[] = {
        {0, 5000, {2688, 2312}},
        {1, 5000, {5000}},
        {0, 0, {}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.size));
        WriterEnv env;
        FbxExporter* exporter = FbxExporter::Create(env.manager, "");
        const std::string bytes = Pattern(c.size, 7);
        std::string written;
        {
            // The writer holds on to the manager and exporter, so its scope ends before the
            // exporter is disposed of.
            Fbx7FileWriter writer(*env.manager, *exporter, c.mode, 0);
            MemoryByteStream out;
            ASSERT_TRUE(writer.FileCreateOnStream(&out, nullptr));
            BytesSource source(bytes);
            // The content is written inside an open field, here "P"; the caller begins and ends
            // that field around it.
            writer.GetFieldStream()->BeginWriteField("P");
            EXPECT_TRUE(writer.WriteBinaryContent(source));
            writer.GetFieldStream()->EndWriteField();
            writer.GetFieldStream()->CloseSection();
            ASSERT_TRUE(writer.FileClose());
            written = out.data;

        }
        exporter->Dispose();
        if (c.mode == 0) {
            // The field's own value is the total byte count, so even empty content leaves "P: 0 {"
            // behind.
            EXPECT_NE(written.find("P: " + std::to_string(c.size) + " {"), std::string::npos);
            EXPECT_EQ(AsciiPieceSizes(written), c.pieces);
            continue;
        }
        // Binary records: the values' count (8 bytes) and list length (8 bytes) precede the
        // name's length byte and name; a raw value is 'R', a 32-bit length and the bytes.
        const size_t name = written.find("BinaryData");
        if (c.size == 0) {
            EXPECT_EQ(name, std::string::npos);
            continue;
        }
        ASSERT_NE(name, std::string::npos);
        // 17 is the 8-byte count, the 8-byte length and the name's length byte. Without this guard
        // the subtraction below could wrap around.
        ASSERT_GE(name, size_t(17));
        uint64_t valueCount = 0;
        std::memcpy(&valueCount, written.data() + name - 17, 8);
        EXPECT_EQ(valueCount, c.pieces.size());
        size_t at = name + std::strlen("BinaryData");
        std::string back;
        for (size_t piece : c.pieces) {
            // Each value starts with 5 bytes, its type letter and a 32-bit length. The bounds are
            // asserted before the copies, so a malformed result stops the test instead of reading
            // past the end.
            ASSERT_LT(at + 5, written.size());
            EXPECT_EQ(written[at], 'R');
            uint32_t length = 0;
            std::memcpy(&length, written.data() + at + 1, 4);
            ASSERT_EQ(length, piece);
            ASSERT_LE(at + 5 + length, written.size());
            back.append(written, at + 5, length);
            at += 5 + length;
        }
        // Compared as a plain condition, so that a mismatch does not print thousands of raw bytes.
        EXPECT_TRUE(back == bytes);
    }
}

// The source promises 100 bytes, hands out 10 and then returns null. Writing fewer bytes than the
// announced size would leave a file whose count does not fit its contents, so the writer has to
// return false and set an error code.
TEST(WriterBinaryContent, SourceEndingEarlyFailsWithStatus)
{
    class ShortSource final : public Fbx7ByteSource {
    public:
        int64_t Size() const override { return 100; }
        const void* Next(int64_t, int64_t* n)
            override
        {
            *n = 0;
            if (given_)
                return nullptr;
            given_ = true;
            *n = 10;
            return bytes_;
        }

    private:
        char bytes_[10] = {};
        bool given_ = false;
    } source;
    WriterEnv env;
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    {
        Fbx7FileWriter writer(*env.manager, *exporter, 1, 0);
        MemoryByteStream out;
        ASSERT_TRUE(writer.FileCreateOnStream(&out, nullptr));
        writer.GetFieldStream()->BeginWriteField("P");
        EXPECT_FALSE(writer.WriteBinaryContent(source));
        // The field is still ended and the writer closed after the failure. The result of closing
        // is not checked, because the file is already known to be broken.
        writer.GetFieldStream()->EndWriteField();
        EXPECT_NE(writer.GetStatus().Code(), 0);
        writer.FileClose();
    }
    exporter->Dispose();
}

// The same scene is written twice, with embedding off and then on, so the contents can be put down
// to that switch. Video is given by absolute name and audio by relative name, which covers both
// ways of finding a file.
TEST_F(MediaFolder, VideoAndAudioFilesAreEmbeddedInBinary7500)
{
    const std::string videoBytes = Pattern(70000, 3);
    const std::string audioBytes = Pattern(1234, 9);
    WriteFile(docFolder_ / "media" / "clip.avi", videoBytes);
    WriteFile(docFolder_ / "sound.wav", audioBytes);
    AddVideo((docFolder_ / "media" / "clip.avi").string());
    FbxAudio* audio = FbxAudio::Create(env_.scene, "Sound");
    // Only a relative name: looked for in the document's folder.
    audio->SetRelativeFileName("sound.wav");

    env_.settings->SetBool(kOptEmbedded, false);
    const std::string plain = ExportFile(kBinary);
    EXPECT_EQ(ContentOf(plain, "Video"), "<none>");
    EXPECT_EQ(ContentOf(plain, "Audio"), "<none>");

    env_.settings->SetBool(kOptEmbedded, true);
    const std::string embedded = ExportFile(kBinary);
    int32_t version = 0;
    const Dump dump = DumpFile(embedded, &version);
    EXPECT_EQ(version, 7500);
    // DumpBlock prints one entry per value, so this text also shows that all 70000 bytes are a
    // single value.
    EXPECT_EQ(FirstAt(dump, "Objects/Video/Content"), "<70000 bytes>");
    // Whole contents compared without printing them.
    EXPECT_TRUE(ContentOf(embedded, "Video") == videoBytes);
    EXPECT_TRUE(ContentOf(embedded, "Audio") == audioBytes);

}

// What the writer embeds, the reader extracts into the file's media folder, clip by clip.
TEST_F(MediaFolder, EmbeddedClipsComeBackIntoTheMediaFolder)
{
    const std::string videoBytes = Pattern(70000, 3);
    const std::string audioBytes = Pattern(1234, 9);
    WriteFile(docFolder_ / "media" / "clip.avi", videoBytes);
    WriteFile(docFolder_ / "sound.wav", audioBytes);
    AddVideo((docFolder_ / "media" / "clip.avi").string());
    FbxAudio* audio = FbxAudio::Create(env_.scene, "Sound");
    audio->SetFileName((docFolder_ / "sound.wav").string().c_str());
    env_.settings->SetBool(kOptEmbedded, true);
    ExportFile(kBinary);
    // The sources are gone: what comes back can only come from the file.
    std::filesystem::remove_all(docFolder_ / "media");
    std::filesystem::remove(docFolder_ / "sound.wav");

    FbxScene* loaded = FbxScene::Create(env_.manager, "Loaded");
    FbxImporter* importer = FbxImporter::Create(env_.manager, "");
    const std::string path = (docFolder_ / "scene.fbx").string();
    // A format id of -1 leaves it to the importer to recognise the format.
    const bool ok = importer->Initialize(path.c_str(), -1, env_.settings) && importer->Import(loaded);
    EXPECT_TRUE(ok) << importer->GetStatus().Message();
    importer->Dispose();

    // The media folder sits beside the file and takes its name, with .fbm in place of .fbx.
    const std::filesystem::path fbm = docFolder_ / "scene.fbm";
    struct Case {
        const char* kind;
        const std::string* bytes;
    };
    for (const Case& c : {Case{"Video", &videoBytes}, Case{"Audio", &audioBytes}}) {
        SCOPED_TRACE(c.kind);
        // The two arms have different pointer types, so both are cast to their common base for the
        // conditional to compile.
        FbxMediaClip* clip = std::strcmp(c.kind, "Video") == 0
                                 ? static_cast<FbxMediaClip*>(loaded->MemberAtOf<FbxVideo>(0))
                                 : static_cast<FbxMediaClip*>(loaded->MemberAtOf<FbxAudio>(0));
        ASSERT_NE(clip, nullptr);
        const std::filesystem::path extracted(clip->GetFileName().CStr());
        EXPECT_EQ(extracted.parent_path(), fbm);
        std::ifstream in(extracted, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(bytes == *c.bytes);
    }
}

TEST_F(MediaFolder, FilesOutsideTheDocumentFoldersStayReferences)
{
    WriteFile(outsideFolder_ / "secret.bin", "not for the file");
    std::error_code error;
    // Some systems do not let a test create links. The error is caught, and the link case then
    // runs with empty names, so it has no file to embed.
    std::filesystem::create_symlink(outsideFolder_ / "secret.bin", docFolder_ / "link.bin", error);
    const bool haveLink = !error;
    struct Case {
        const char* what;
        std::string absolute;
        std::string relative;
    } cases[] = {
        {"absolute name elsewhere", (outsideFolder_ / "secret.bin").string(), ""},
        {"relative name climbing out", "", "../elsewhere/secret.bin"},
        {"dotted absolute name", (docFolder_ / ".." / "elsewhere" / "secret.bin").string(), ""},
        {"link to a file elsewhere", haveLink ? (docFolder_ / "link.bin").string() : "", ""},
    };
    // Embedding is on for all cases, so a missing Content comes from where the file lies. The
    // dotted name begins with the document folder as text but resolves outside it, and the link
    // lies inside while its target does not; comparing path prefixes would let both through.
    env_.settings->SetBool(kOptEmbedded, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbxVideo* video = AddVideo(c.absolute, c.relative);
        const std::string file = ExportFile(kBinary);
        EXPECT_EQ(ContentOf(file, "Video"), "<none>");
        // Still written as a reference.
        EXPECT_NE(FirstAt(DumpFile(file), "Objects/Video"), "<absent>");
        // Disposed of before the next case, because ContentOf and FirstAt look at the first Video
        // record, which has to be the current one.
        video->Dispose();
    }
}

// A file that cannot be embedded must not fail the export: ExportFile expects success even though
// gone.avi does not exist. An image sequence is not embedded either, although the file it names is
// there.
TEST_F(MediaFolder, MissingOrSequenceMediaKeepTheRecordWhole)
{
    WriteFile(docFolder_ / "frame.png", "frame");
    env_.settings->SetBool(kOptEmbedded, true);
    FbxVideo* missing = AddVideo((docFolder_ / "gone.avi").string());
    const std::string first = ExportFile(kAscii);
    EXPECT_EQ(ContentOf(first, "Video"), "<none>");
    missing->Dispose();

    FbxVideo* sequence = AddVideo((docFolder_ / "frame.png").string());
    sequence->SetImageSequence(true);
    EXPECT_EQ(ContentOf(ExportFile(kAscii), "Video"), "<none>");
    sequence->SetImageSequence(false);
    // Same video and same file with the flag cleared, which shows that the sequence flag alone
    // kept the content out before.
    EXPECT_EQ(ContentOf(ExportFile(kAscii), "Video"), "frame");
}

namespace {

// A library document with a video that a member of the scene instances.
struct OutsideInstance {
    // The member count is taken after cloning, so it already includes the instance. Tests assert
    // that instance is not null before going on, because ExpectRestored reads through it.
    explicit OutsideInstance(WriterEnv& env)
    {
        library = FbxDocument::Create(env.manager, "Library");
        shared = FbxVideo::Create(library, "Shared");
        instance = static_cast<FbxVideo*>(shared->Clone(FbxCloneInstance, env.scene));
        membersBefore = env.scene->SourceObjectCount();
    }
    // A write moves outside objects below a temporary "Externals" document in the scene.
    // Afterwards the source has to be back in its library, the instance still in the scene, and
    // the member count unchanged with nothing named "Externals" left.
    void ExpectRestored(WriterEnv& env) const
    {
        EXPECT_EQ(shared->GetDocument(), library);
        EXPECT_EQ(instance->GetDocument(), env.scene);
        EXPECT_EQ(env.scene->SourceObjectCount(), membersBefore);
        for (int32_t i = 0; i < env.scene->SourceObjectCount(); ++i)
            EXPECT_STRNE(env.scene->SourceObjectAt(i)->Name(), "Externals");
    }

    FbxDocument* library = nullptr;
    FbxVideo* shared = nullptr;
    FbxVideo* instance = nullptr;
    int32_t membersBefore = 0;
};

} // namespace

TEST(WriterCollapse, InstancedOutsideObjectIsWrittenAndGivenBack)
{
    WriterEnv env;
    OutsideInstance setup(env);
    ASSERT_NE(setup.instance, nullptr);
    // The clone must follow the outside video, or there would be nothing for the write to pull in.
    ASSERT_EQ(setup.instance->GetInstanceSource(), setup.shared);
    setup.shared->SetFileName("/media/shared.avi");
    const Dump dump = DumpFile(env.ExportText(kAscii));
    // Both the instance and the object it instances are in the file, each a whole record: the
    // source below the mirror of its document, the instance naming it.
    const std::vector<std::string> videos = ValuesAt(dump, "Objects/Video");
    // Asserted, not expected, as the lines below index both entries.
    ASSERT_EQ(videos.size(), 2u);
    // The source's own value is written with it; the instance follows it and has none.
    EXPECT_EQ(ValuesAt(dump, "Objects/Video/Properties70/P"),
              std::vector<std::string>{"Path KString XRefUrl  /media/shared.avi"});
    EXPECT_NE(videos[0].find("Video::Shared Clip Doc "), std::string::npos) << videos[0];
    EXPECT_NE(videos[1].find("Video::Shared Clip ReferenceTo Reference_1"), std::string::npos) << videos[1];
    EXPECT_EQ(ValuesAt(dump, "References/Reference"), std::vector<std::string>{"Reference_1 Internal"});
    // The first Video record reads as id, name, then " Clip" and its document. Cut before " Clip",
    // it leaves the id and name that the reference has to repeat.
    EXPECT_EQ(FirstAt(dump, "References/Reference/Object"), videos[0].substr(0, videos[0].find(" Clip")));
    // The chain of documents down to the source: the scene, the temporary Externals, then the
    // mirror of Library.
    EXPECT_EQ(FirstAt(dump, "References/Reference/DocumentPath"), "Scene Externals Library");
    setup.ExpectRestored(env);
    // A second write gives the same bytes: nothing of the collapse stayed behind.
    EXPECT_EQ(env.ExportText(kAscii), env.ExportText(kAscii));
    setup.ExpectRestored(env);
}

TEST(WriterCollapse, GivenBackWhenTheWriteFails)
{
    WriterEnv env;
    OutsideInstance setup(env);
    MemoryByteStream out;
    // The small limit makes the export fail after the scene has been prepared for it. Objects have
    // to go back to their documents on this path as well as after a good write.
    out.writeLimit = 200;
    EXPECT_FALSE(env.Export(out, kBinary));
    setup.ExpectRestored(env);
}

// Inner lies in Outer, and both videos lie in Inner. During the collapse both move into one shared
// mirror of Inner, which sits in a mirror of Outer, which sits in Externals inside the scene.
// Restoring returns both videos to the real Inner and drops the Externals document.
TEST(WriterCollapse, MirrorsNestAndAreReused)
{
    WriterEnv env;
    FbxDocument* outer = FbxDocument::Create(env.manager, "Outer");
    FbxDocument* inner = FbxDocument::Create(outer, "Inner");
    FbxVideo* a = FbxVideo::Create(inner, "A");
    FbxVideo* b = FbxVideo::Create(inner, "B");
    a->Clone(FbxCloneInstance, env.scene);
    b->Clone(FbxCloneInstance, env.scene);
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    {
        Fbx7FileWriter writer(*env.manager, *exporter, 0, 0);
        ASSERT_TRUE(writer.CollapseExternals(env.scene));
        FbxDocument* externals = writer.ExternalsDocument();
        ASSERT_NE(externals, nullptr);
        EXPECT_EQ(externals->GetDocument(), env.scene);
        // Looks up the mirror by the original document; the one found must be the same for both
        // videos.
        FbxDocument* mirror = writer.GetExternalMirror(inner);
        ASSERT_NE(mirror, nullptr);
        EXPECT_STREQ(mirror->Name(), "Inner");
        EXPECT_EQ(a->GetDocument(), mirror);
        EXPECT_EQ(b->GetDocument(), mirror);
        FbxDocument* outerMirror = mirror->GetDocument();
        ASSERT_NE(outerMirror, nullptr);
        EXPECT_STREQ(outerMirror->Name(), "Outer");
        EXPECT_EQ(outerMirror->GetDocument(), externals);
        writer.RestoreExternals();
        EXPECT_EQ(writer.ExternalsDocument(), nullptr);
    }
    EXPECT_EQ(a->GetDocument(), inner);
    EXPECT_EQ(b->GetDocument(), inner);
    exporter->Dispose();
}

// The source of the instance is in the scene itself, so the collapse succeeds without creating an
// Externals document or changing the member count. RestoreExternals has to cope with having
// nothing to undo.
TEST(WriterCollapse, NothingOutsideMovesNothing)
{
    WriterEnv env;
    FbxVideo* own = FbxVideo::Create(env.scene, "Own");
    own->Clone(FbxCloneInstance, env.scene);
    const int32_t members = env.scene->SourceObjectCount();
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    {
        Fbx7FileWriter writer(*env.manager, *exporter, 0, 0);
        EXPECT_TRUE(writer.CollapseExternals(env.scene));
        EXPECT_EQ(writer.ExternalsDocument(), nullptr);
        EXPECT_EQ(env.scene->SourceObjectCount(), members);
        writer.RestoreExternals();
    }
    exporter->Dispose();
}

// The stored name must not lead out of the folder it is extracted into. Leading climbs are
// dropped, so ..\..\maps\wood.jpg becomes maps\wood.jpg with its separators kept. A path below the
// media folder keeps the part after it, another absolute path loses its leading slash, and "../.."
// leaves an empty name.
TEST(WriterEmbeddedNames, StoredNamesStayBelowTheMediaFolder)
{
    struct Case {
        const char* url;
        const char* folder;
        const char* file;
        const char* name;
    } cases[] = {
        {"..\\..\\maps\\wood.jpg", "/data/scene.fbm", "/maps/wood.jpg", "maps\\wood.jpg"},
        {"tex.png", "/data/scene.fbm", "/data/tex.png", "tex.png"},
        {"/data/scene.fbm/sub/a.png", "/data/scene.fbm", "/data/scene.fbm/sub/a.png", "sub/a.png"},
        {"/other/x.png", "/data/scene.fbm", "/other/x.png", "other/x.png"},
        {"../..", "/data/scene.fbm", "/data/y.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_STREQ(Fbx7FileWriter::MakeEmbeddedName(c.url, c.folder, c.file).CStr(), c.name);
    }
}

// Names are compared without regard to case, so TEX.PNG clashes with tex.png, though its own
// spelling is kept. A clash puts a numbered folder in front: 0000 for the first, 0001 for the
// next. A name not used before stays as it is.
TEST(WriterEmbeddedNames, RepeatedNamesGetNumberedFolders)
{
    Fbx7EmbeddedNameSet used;
    const std::pair<const char*, const char*> steps[] = {
        {"tex.png", "tex.png"},
        {"TEX.PNG", "0000/TEX.PNG"},
        {"tex.png", "0001/tex.png"},
        {"other.png", "other.png"},
    };
    for (const auto& [name, expected] : steps) {
        const FbxText unique = Fbx7FileWriter::MakeUniqueEmbeddedName(name, used);
        EXPECT_STREQ(unique.CStr(), expected);
        // Each result goes into the set here, as the next step is judged against the names used so
        // far.
        used.insert(unique.CStr());
    }
}

TEST_F(MediaFolder, EmbeddingRecordListsFilesAndConsumers)
{
    WriteFile(docFolder_ / "a.png", "AAAAA");
    WriteFile(docFolder_ / "b.png", "BB");
    WriteFile(docFolder_ / "c.png", "C");
    WriteFile(outsideFolder_ / "d.png", "D");
    // The bare names a.png and b.png are looked for in this project's folder. The writer below
    // works on a memory stream, so there is no file path to search beside.
    env_.manager->XRefManager().AddProject("Media", docFolder_.string().c_str());
    FbxVideo* video = FbxVideo::Create(env_.scene, "Clip");
    // One property can name several files, separated by '|'. The position in that list becomes the
    // last number of the Consumer entry: 0 for a.png and 1 for b.png. d.png lies outside the
    // project folder and gets no entry.
    video->Path.Set(FbxText(("a.png|b.png|" + (outsideFolder_ / "d.png").string()).c_str()));
    video->RelPath.Set(FbxText("c.png"));
    env_.settings->SetBool(kOptEmbedded, true);
    // Properties listed here are passed over, so c.png is left out although it lies in the allowed
    // folder.
    env_.settings->SetString("Export|AdvOptGrp|Fbx|Embedded_Skipped_Properties", "RelPath");

    FbxExporter* exporter = FbxExporter::Create(env_.manager, "");
    // This exporter is never initialised, so it is given the settings directly; otherwise the
    // writer would not see the options set above.
    exporter->SetIOSettings(env_.settings);
    std::string text;
    {
        Fbx7FileWriter writer(*env_.manager, *exporter, 0, 0);
        MemoryByteStream out;
        ASSERT_TRUE(writer.FileCreateOnStream(&out, nullptr));
        // A null document is refused, and the refusal must not spoil the valid call that follows
        // on the same writer.
        EXPECT_FALSE(writer.WriteEmbeddedFiles(nullptr));
        EXPECT_TRUE(writer.WriteEmbeddedFiles(env_.scene));
        writer.GetFieldStream()->CloseSection();
        ASSERT_TRUE(writer.FileClose());
        text = out.data;
    }
    exporter->Dispose();
    const int64_t videoId = 1; // the first object given an id in this write
    // The content sizes tell the files apart: a.png holds 5 bytes and b.png holds 2.
    for (const std::string& expected : {
             std::string("Filename: \"a.png\""),
             std::string("Filename: \"b.png\""),
             std::string("Content: 5 {"),
             std::string("Content: 2 {"),
             "Consumer: " + std::to_string(videoId) + ", \"Path\",0",
             "Consumer: " + std::to_string(videoId) + ", \"Path\",1",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Skipped by name, and outside every allowed folder.
    EXPECT_EQ(text.find("c.png"), std::string::npos);
    EXPECT_EQ(text.find("d.png"), std::string::npos);
}

namespace {

// The dump lines below a record (its header line left out: ids may change between writes).
std::vector<std::string> LinesBelow(const Dump& dump, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const DumpLine& line : dump) {
        // rfind with position 0 tests for a prefix. The added slash keeps out the record's own
        // line as well as records whose names merely begin the same way.
        if (line.path.rfind(prefix + "/", 0) == 0)
            lines.push_back(line.path + " = " + line.values);
    }
    return lines;
}

// The value of a "P" record of that property name below the record; "<absent>" without one.
std::string PropertyValue(const Dump& dump, const std::string& record, const std::string& name)
{
    for (const std::string& values : ValuesAt(dump, record + "/Properties70/P")) {
        // The trailing space makes the whole name match, so "Path" does not hit a longer name. The
        // result is the text after the last space, so this suits values that contain no space
        // themselves.
        if (values.rfind(name + " ", 0) == 0)
            return values.substr(values.rfind(' ') + 1);
    }
    return "<absent>";
}

// Returns the new scene even when the import fails; the failure is recorded by the EXPECT. Each
// call creates another scene in the manager, which keeps it.
FbxScene* ImportScene(FbxSdkManager* manager, FbxIOSettings* settings, const std::filesystem::path& path)
{
    FbxScene* scene = FbxScene::Create(manager, "Loaded");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    const bool ok = importer->Initialize(path.string().c_str(), -1, settings) && importer->Import(scene);
    EXPECT_TRUE(ok) << importer->GetStatus().Message();
    importer->Dispose();
    return scene;
}

} // namespace

// A video record holds its sub-type, flag and both names, the relative one measured from the
// folder of the file being written; an audio record's relative name is measured the same way.
TEST_F(MediaFolder, ClipNamesAreMadeRelativeToTheWrittenFile)
{
    // The stale relative name must be replaced by one worked out from the absolute name. None of
    // the files named here are created, so this works on names alone.
    FbxVideo* video = AddVideo((docFolder_ / "media" / "clip.avi").string(), "stale/old.avi");
    video->SetUseMipMap(true);
    FbxAudio* audio = FbxAudio::Create(env_.scene, "Sound");
    audio->SetFileName((docFolder_ / "sound.wav").string().c_str());
    audio->SetRelativeFileName("stale.wav");
    const std::string videoPath = (docFolder_ / "media" / "clip.avi").string();
    struct Case {
        const char* format;
        std::filesystem::path out;
        const char* videoRelative;
        const char* audioRelative;
    } cases[] = {
        {kAscii, docFolder_ / "scene.fbx", "media/clip.avi", "sound.wav"},
        {kBinary, docFolder_ / "scene.fbx", "media/clip.avi", "sound.wav"},
        {kAscii, root_ / "out" / "deep" / "scene.fbx", "../../project/media/clip.avi", "../../project/sound.wav"},
        {kBinary, root_ / "out" / "deep" / "scene.fbx", "../../project/media/clip.avi", "../../project/sound.wav"},
        {kBinary, docFolder_ / "media" / "scene.fbx", "clip.avi", "../sound.wav"},
    };
    // One scene is written to all places in turn. From out/deep the way to the clip is two folders
    // up and then down, ../../project/media/clip.avi; from the media folder it is just clip.avi.
    // The absolute name stays the same throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " into " + c.out.string());
        const Dump dump = DumpFile(ExportTo(c.out, c.format));
        EXPECT_EQ(FirstAt(dump, "Objects/Video/Type"), "Clip");
        EXPECT_EQ(FirstAt(dump, "Objects/Video/UseMipMap"), "1");
        EXPECT_EQ(FirstAt(dump, "Objects/Video/Filename"), videoPath);
        EXPECT_EQ(FirstAt(dump, "Objects/Video/RelativeFilename"), c.videoRelative);
        // The relative name is stored twice for a video, in its own record and in the RelPath
        // property, and the two must agree.
        EXPECT_EQ(PropertyValue(dump, "Objects/Video", "RelPath"), c.videoRelative);
        EXPECT_EQ(PropertyValue(dump, "Objects/Audio", "RelPath"), c.audioRelative);
        // Audio keeps its names in its properties only.
        EXPECT_EQ(FirstAt(dump, "Objects/Audio/Filename"), "<absent>");
        EXPECT_EQ(FirstAt(dump, "Objects/Audio/RelativeFilename"), "<absent>");
    }
}

// Without an absolute name there is nothing to measure from: the relative name stays as given
// rather than becoming a path from the process's current folder.
TEST_F(MediaFolder, ClipWithOnlyARelativeNameKeepsIt)
{
    AddVideo("", "media/clip.avi");
    const Dump dump = DumpFile(ExportTo(root_ / "out" / "scene.fbx", kAscii));
    // An empty value, not "<absent>": the record is written even without a name to put in it.
    EXPECT_EQ(FirstAt(dump, "Objects/Video/Filename"), "");
    EXPECT_EQ(FirstAt(dump, "Objects/Video/RelativeFilename"), "media/clip.avi");
    EXPECT_EQ(FirstAt(dump, "Objects/Video/UseMipMap"), "0");
}

// write → read → write gives the same video and audio records, value for value; read back into
// another folder, only the relative names follow the new place.
TEST_F(MediaFolder, ClipRecordsSurviveARoundTrip)
{
    FbxVideo* video = AddVideo((docFolder_ / "media" / "clip.avi").string());
    video->SetUseMipMap(true);
    FbxAudio* audio = FbxAudio::Create(env_.scene, "Sound");
    audio->SetFileName((docFolder_ / "sound.wav").string().c_str());
    for (const char* format : {kAscii, kBinary}) {
        SCOPED_TRACE(format);
        const std::filesystem::path first = root_ / "a" / "first.fbx";
        const Dump written = DumpFile(ExportTo(first, format));
        // The file is in root/a and the clip in root/project/media, hence one step up.
        EXPECT_EQ(FirstAt(written, "Objects/Video/RelativeFilename"), "../project/media/clip.avi");

        FbxScene* loaded = ImportScene(env_.manager, env_.settings, first);
        FbxVideo* back = loaded->MemberAtOf<FbxVideo>(0);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->GetUseMipMap());
        EXPECT_STREQ(back->GetRelativeFileName().CStr(), "../project/media/clip.avi");
        FbxAudio* backAudio = loaded->MemberAtOf<FbxAudio>(0);
        ASSERT_NE(backAudio, nullptr);
        EXPECT_STREQ(backAudio->GetRelativeFileName().CStr(), "../project/sound.wav");

        // Written into the same folder as the first file, so even the relative names have to match
        // line for line. LinesBelow leaves out the header lines, where the ids stand.
        const Dump again = DumpFile(ExportTo(root_ / "a" / "second.fbx", format, loaded));
        for (const char* record : {"Objects/Video", "Objects/Audio"}) {
            SCOPED_TRACE(record);
            const std::vector<std::string> lines = LinesBelow(written, record);
            // Two empty lists would compare as equal, so an absent record is ruled out first.
            EXPECT_FALSE(lines.empty());
            EXPECT_EQ(LinesBelow(again, record), lines);
        }

        // Three folders deep under root, so the relative names begin with three steps up while the
        // absolute name is unchanged.
        const Dump moved = DumpFile(ExportTo(root_ / "b" / "c" / "d" / "third.fbx", format, loaded));
        EXPECT_EQ(FirstAt(moved, "Objects/Video/Filename"), (docFolder_ / "media" / "clip.avi").string());
        EXPECT_EQ(FirstAt(moved, "Objects/Video/RelativeFilename"), "../../../project/media/clip.avi");
        EXPECT_EQ(PropertyValue(moved, "Objects/Audio", "RelPath"), "../../../project/sound.wav");
        EXPECT_EQ(FirstAt(moved, "Objects/Video/UseMipMap"), "1");
    }
}

// A file texture's relative name is measured from the folder of the file being written, as its
// video's: also for a texture sharing its video with another and for one whose video was made
// before the write.
TEST_F(MediaFolder, TextureNamesAreMadeRelativeToTheWrittenFile)
{
    const std::string image = (docFolder_ / "img" / "wood.png").string();
    FbxFileTexture* first = FbxFileTexture::Create(env_.scene, "first");
    first->SetFileName(image.c_str());
    first->SetRelativeFileName("stale/wood.png");
    FbxFileTexture* second = FbxFileTexture::Create(env_.scene, "second");
    second->SetFileName(image.c_str());
    second->SetRelativeFileName("stale/wood.png");
    FbxVideo* shared = AddVideo(image, "stale/wood.png");
    // Both textures are linked to one video, so its name is worked out while two textures depend
    // on it; neither may end up with the stale name.
    ASSERT_TRUE(first->RootProperty().LinkSource(shared));
    ASSERT_TRUE(second->RootProperty().LinkSource(shared));
    // Has no video linked by the test, unlike the other two.
    FbxFileTexture* alone = FbxFileTexture::Create(env_.scene, "alone");
    alone->SetFileName((docFolder_ / "img" / "stone.png").string().c_str());
    alone->SetRelativeFileName("stale/stone.png");
    struct Case {
        const char* format;
        std::filesystem::path out;
        const char* wood;
        const char* stone;
    } cases[] = {
        {kAscii, docFolder_ / "scene.fbx", "img/wood.png", "img/stone.png"},
        {kBinary, root_ / "out" / "deep" / "scene.fbx", "../../project/img/wood.png", "../../project/img/stone.png"},
        {kAscii, docFolder_ / "img" / "scene.fbx", "wood.png", "stone.png"},
    };
    // The same scene is exported three times to different folders, so a relative name left over
    // from one write would show in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " into " + c.out.string());
        const Dump dump = DumpFile(ExportTo(c.out, c.format));
        std::vector<std::string> names;
        for (const DumpLine& line : dump)
            if (line.path == "Objects/Texture/RelativeFilename")
                names.push_back(line.values);
        // In order of creation: the two wood textures, then the stone one.
        EXPECT_EQ(names, (std::vector<std::string>{c.wood, c.wood, c.stone}));
        // Texture records spell this field FileName, while video records use Filename.
        EXPECT_EQ(ValuesAt(dump, "Objects/Texture/FileName").size(), 3u);
    }
}

// An instance inherits its names: its record holds its properties and nothing of the clip's own.
TEST_F(MediaFolder, InstanceVideoWritesItsPropertiesOnly)
{
    FbxVideo* shared = AddVideo((docFolder_ / "media" / "clip.avi").string());
    auto* instance = static_cast<FbxVideo*>(shared->Clone(FbxCloneInstance, env_.scene));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->GetInstanceSource(), shared);
    for (const char* format : {kAscii, kBinary}) {
        SCOPED_TRACE(format);
        const Dump dump = DumpFile(ExportTo(root_ / "out" / "scene.fbx", format));
        // Two Video records but one of each field: the source writes them and the instance does
        // not.
        EXPECT_EQ(ValuesAt(dump, "Objects/Video").size(), 2u);
        for (const char* field : {"Type", "UseMipMap", "Filename", "RelativeFilename"})
            EXPECT_EQ(ValuesAt(dump, std::string("Objects/Video/") + field).size(), 1u) << field;
        EXPECT_EQ(FirstAt(dump, "Objects/Video/RelativeFilename"), "../project/media/clip.avi");
    }
}

// The names a writer measures for its file are the file's: after an export to any writer the
// caller's texture and video name what they named before, and the FBX 6 texture record keeps
// the texture's stored relative name while its video's is measured from the file.
TEST_F(MediaFolder, WritesLeaveTheCallersTextureAndVideoNames)
{
    const std::string absolute = (docFolder_ / "img" / "wood.png").string();
    FbxFileTexture* texture = FbxFileTexture::Create(env_.scene, "Wood");
    FbxVideo* video = AddVideo(absolute, "img/wood.png");
    ASSERT_TRUE(texture->RootProperty().LinkSource(video));
    // The texture is given no name of its own here; it takes its names from the linked video. A
    // write that changed the video's relative name for good would therefore change the texture's
    // too.
    ASSERT_STREQ(texture->GetRelativeFileName(), "img/wood.png");
    const struct {
        const char* writer;
        bool fbx6Ascii;
    } cases[] = {{kAscii, false}, {kBinary, false}, {"FBX 6.0 ascii (*.fbx)", true}, {"FBX 6.0 binary (*.fbx)", false}};
    // The writers run one after another on the same scene, so each starts from what the one before
    // left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const std::string bytes = ExportTo(root_ / "out" / "deep" / "scene.fbx", c.writer);
        EXPECT_STREQ(texture->GetFileName(), absolute.c_str());
        EXPECT_STREQ(texture->GetRelativeFileName(), "img/wood.png");
        EXPECT_EQ(std::string(video->GetFileName().CStr()), absolute);
        EXPECT_EQ(std::string(video->GetRelativeFileName().CStr()), "img/wood.png");
        if (c.fbx6Ascii) {
            const size_t at = bytes.find("Texture: \"Texture::Wood\"");
            ASSERT_NE(at, std::string::npos);
            // Cuts out the Texture record, up to the closing brace indented by one tab, since the
            // file as a whole also holds the measured name.
            const std::string record = bytes.substr(at, bytes.find("\n\t}", at) - at);
            EXPECT_NE(record.find("img/wood.png"), std::string::npos);
            EXPECT_EQ(record.find("../../project/img/wood.png"), std::string::npos);
        }
        // Searched in the whole file: this is the name measured from out/deep. Inside the FBX 6
        // ASCII texture record it was ruled out above, so there it has to come from elsewhere, as
        // in the video's record.
        EXPECT_NE(bytes.find("../../project/img/wood.png"), std::string::npos);
    }
}
