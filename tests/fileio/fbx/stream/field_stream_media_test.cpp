/*
 * Exercises how a field stream finds its companion folders and moves media files into and out of a
 * scene file. The fixture writes small scenes with embedded sources into a scratch folder; the
 * tests reopen them, walk to the "Content" record and extract it, then compare both the returned
 * names and the files on disk. Extraction rewrites the name passed in, so a test that needs the
 * stored name must read it beforehand. The stream also remembers its media folder and the sources
 * already extracted, which is why most cases open a stream of their own.
 */
#include "fileio/fbx/stream/field_stream.h"

#include "foundation/scratch_folder.h"
#include "manager/status.h"
#include "scene/xref_manager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <zlib.h>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, so a
// missing file and an empty one look alike here.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Makes bytes that repeat after 251 positions. That period does not divide a 512 KiB piece, so
// swapped or repeated pieces change the result. With seed 1 the first values are 1, 132 and 263 %
// 251 = 12.
std::string Pattern(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((i * 131 + seed) % 251);
    return out;
}

// Names of the entries of a folder tree, relative to it.
std::set<std::string> Tree(const std::string& folder)
{
    // A missing folder sets ec and yields the empty set, so comparing with an empty set does not
    // prove that the folder exists.
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

// Gives each test its own scratch folder and a status that the streams report into through a
// pointer.
class FieldStreamMediaTest : public ::testing::Test {
protected:
    // A file with one "Video" record per embedded source: "Filename" and the "Content" raw value.
    bool WriteScene(const std::string& path, bool binary, const std::vector<std::string>& sources)
    {
        FbxFieldStream s(true, &status);
        // Set before the file is created or opened, here and in the readers below, so that both
        // sides work in the same mode.
        s.SetVersion7Mode(true);
        if (!s.CreateFile(path.c_str(), nullptr, 7500, binary, false) || !s.WriteFileStart(nullptr))
            return false;
        for (const std::string& source : sources) {
            s.BeginWriteField("Video");
            s.BeginWriteBlock();
            s.WriteStringField("Filename", source.c_str());
            s.BeginWriteField("Content");
            // The result is kept until the record and its block are closed, so begin and end calls
            // stay paired even when embedding fails.
            const bool ok = s.WriteEmbeddedFile(source.c_str(), nullptr);
            s.EndWriteField();
            s.EndWriteBlock();
            s.EndWriteField();
            if (!ok)
                return false;
        }
        s.CloseSection();
        return s.FileClose();
    }

    ScratchFolder scratch;
    FbxReturnStatus status;
};

TEST_F(FieldStreamMediaTest, FoldersBesideTheFile)
{
    const std::string file = scratch.Path("Scene.FBX");
    // No sources are needed: the folder names derive from the file's path, not from its content.
    ASSERT_TRUE(WriteScene(file, true, {}));
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    ASSERT_TRUE(s.OpenFile(file.c_str(), nullptr, false, true, nullptr));
    // With false the folder is only looked up, so these calls must return empty text and leave the
    // disk alone.
    EXPECT_STREQ(s.FolderBesideFile(false, ".fbm"), "") << "not there and not made";
    EXPECT_STREQ(s.FbdFolder(false), "");
    EXPECT_STREQ(s.MediaFolder(false).CStr(), "");
    EXPECT_STREQ(s.TemplatesFolder("a.b", false), "") << "no media folder, nothing made";

    const std::string media = scratch.Path("Scene.fbm/");
    // With true the folder is made. The extension is replaced whatever its case: "Scene.FBX" gives
    // "Scene.fbm/".
    EXPECT_STREQ(s.MediaFolder(true).CStr(), media.c_str());
    EXPECT_TRUE(fs::is_directory(media));
    struct TemplateCase {
        const char* name;
        std::string folder;
    };
    // The part after the last dot is dropped and the others become nested folders: "a.b.c" gives
    // templates/a/b, while "one" has nothing left and gives templates itself. Names with an empty
    // part or a climbing path are refused with empty text.
    const TemplateCase cases[] = {
        {"a.b.c", media + "templates/a/b"}, {"one", media + "templates"},   {"x.y", media + "templates/x"},
        {"..a", ""},                        {"up/..x.y", ""},               {"a..b", ""},
        {".", ""},
    };
    for (const TemplateCase& c : cases) {
        EXPECT_EQ(s.TemplatesFolder(c.name, true), c.folder) << c.name;
        if (!c.folder.empty()) {
            EXPECT_TRUE(fs::is_directory(c.folder)) << c.name;
        }
    }
    // The exact tree also shows that refused names made nothing, not even the "up" of "up/..x.y".
    EXPECT_EQ(Tree(scratch.Path("Scene.fbm")),
              (std::set<std::string>{"templates", "templates/a", "templates/a/b", "templates/x"}));
    EXPECT_STREQ(s.FbdFolder(true), scratch.Path("Scene.fbd/").c_str());
    EXPECT_STREQ(s.FullPathInFileFolder("tex/wood.png"), scratch.Path("tex/wood.png").c_str());
    EXPECT_STREQ(s.RelativePathFromFileFolder(scratch.Path("Scene.fbm/wood.png").c_str()), "Scene.fbm/wood.png");
    // Opening again forgets the folder found.
    s.SetMediaFolder("/elsewhere/");
    EXPECT_STREQ(s.MediaFolderSetting(), "/elsewhere/");
    ASSERT_TRUE(s.FileClose());
    fs::remove(scratch.Path("Scene.fbd")); // a project folder would be read in the file's place
    ASSERT_TRUE(s.OpenFile(file.c_str(), nullptr, false, true, nullptr));
    // The folder set by hand must not carry over to the next file opened with the same stream.
    EXPECT_STREQ(s.MediaFolderSetting(), "");
}

TEST_F(FieldStreamMediaTest, MediaFolderResolution)
{
    const std::string file = scratch.Path("Scene.FBX");
    ASSERT_TRUE(WriteScene(file, true, {}));
    const std::string project = scratch.Path("project");
    std::string lower = file;
    // The project subfolder is named by a checksum of the lower-cased path. The cast to unsigned
    // char matters because tolower is undefined for negative values.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char hex[16];
    // The inner adler32 call supplies the starting value. "%lX" prints upper-case hex without
    // leading zeros, and the folder name must match that form.
    std::snprintf(hex, sizeof hex, "%lX",
                  adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(lower.data()), uInt(lower.size())));

    struct Case {
        const char* name;
        const char* embeddedProject;
        const char* base;
        std::string want;
    };
    const std::string base = scratch.Path("base");
    // Ordered by priority: the first row offers both a base folder and a project and the base
    // wins, the second leaves the project, and the third has neither and falls back to the file's
    // own folder.
    const Case cases[] = {
        {"base folder first", project.c_str(), base.c_str(), base + "/Scene.fbm/"},
        {"then the project", project.c_str(), nullptr, project + "/" + hex + "/Scene.fbm/"},
        {"then beside the file", nullptr, nullptr, scratch.Path("Scene.fbm/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxXRefManager manager;
        if (c.embeddedProject) {
            ASSERT_TRUE(manager.AddProject(FbxXRefManager::EmbeddedFileProject, c.embeddedProject));
        }
        // A new stream for each row, since a folder once resolved is remembered and would hide the
        // next row's choice.
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.OpenFile(file.c_str(), nullptr, false, true, nullptr));
        FbxText folder;
        ASSERT_TRUE(s.ResolveMediaFolder(&manager, &folder, c.base));
        EXPECT_EQ(std::string(folder.CStr()), c.want);
        EXPECT_TRUE(fs::is_directory(c.want));
        // Known from then on.
        EXPECT_TRUE(s.ResolveMediaFolder(nullptr, &folder, nullptr));
        // The second call got neither manager nor base folder, so for the first two rows this path
        // can only come from the remembered result.
        EXPECT_EQ(std::string(folder.CStr()), c.want);
        s.SetReferenceManager(&manager);
        EXPECT_EQ(std::string(s.MediaFolder(true).CStr()), c.want);
        ASSERT_TRUE(s.FileClose());
    }
}

TEST_F(FieldStreamMediaTest, EmbedAndExtract)
{
    fs::create_directories(scratch.Path("a"));
    fs::create_directories(scratch.Path("b"));
    // 1048581 bytes: two pieces of 512 KiB and one of 5 bytes, so the ASCII form needs three
    // values where the binary form holds one.
    const std::string big = Pattern(1024 * 1024 + 5, 1); // two whole pieces and a bit
    Spit(scratch.Path("a/wood.png"), big);
    Spit(scratch.Path("b/wood.png"), "other wood");
    Spit(scratch.Path("a/empty.png"), "");
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const std::string file = scratch.Path(binary ? "bin.fbx" : "text.fbx");
        // Two different sources share the leaf name "wood.png", and the first comes back as the
        // third record. This separates a clash of names, which needs a new folder, from a repeat,
        // which must reuse the file already written.
        const std::vector<std::string> sources = {scratch.Path("a/wood.png"), scratch.Path("b/wood.png"),
                                                  scratch.Path("a/wood.png"), scratch.Path("a/empty.png")};
        ASSERT_TRUE(WriteScene(file, binary, sources)) << status.Message();

        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.OpenFile(file.c_str(), nullptr, false, true, nullptr));
        const std::string media = scratch.Path(binary ? "bin.fbm/" : "text.fbm/");
        // Pre-existing file of the same name as the empty content: it must survive the failure.
        fs::create_directories(media);
        Spit(media + "empty.png", "kept");
        struct Expect {
            std::string path;
            bool written;
            bool ok;
            int32_t values;
        };
        // One row for each record, in the order of sources. The empty file is a failure in both
        // forms, though binary stores one value of zero length and ASCII stores none.
        const Expect expect[] = {
            {media + "wood.png", true, true, binary ? 1 : 3},   // ASCII: one value per 512 KiB piece
            {media + "1/wood.png", true, true, 1},             // same name from another folder
            {media + "wood.png", false, true, 0},              // the same source again: nothing added
            {"", false, false, binary ? 1 : 0},                // empty content: no file
        };
        ASSERT_EQ(s.FieldInstanceCount("Video"), 4);
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // Each step inward has its counterpart at the end of the loop, in reverse order:
            // field, block, field. Skipping one would leave the next search in the wrong scope.
            ASSERT_TRUE(s.FindFieldInstance("Video", i));
            ASSERT_TRUE(s.EnterBlock());
            FbxText source = s.ReadStringFieldText("Filename");
            ASSERT_TRUE(s.FindField("Content"));
            EXPECT_EQ(s.ValueCount(), expect[i].values);
            FbxText relative("relative/name");
            // Starts as true so that the rows expecting false prove that the call sets it.
            bool written = true;
            // The empty target folder selects the media folder beside the file, as the expected
            // paths show.
            const bool ok = s.ExtractEmbeddedData(source, relative, "", &written);
            EXPECT_EQ(ok, expect[i].ok);
            EXPECT_EQ(written, expect[i].written);
            if (expect[i].ok) {
                // On success both names are rewritten: source becomes the path of the extracted
                // file, and relative that path as seen from the scene file's folder. For the
                // repeated source this is the first copy's path.
                EXPECT_EQ(std::string(source.CStr()), expect[i].path);
                EXPECT_EQ(std::string(relative.CStr()), fs::relative(expect[i].path, scratch.Path()).string());
            }
            s.EndField();
            s.LeaveBlock();
            s.EndField();
        }
        EXPECT_TRUE(s.HasExtractedEmbeddedData());
        EXPECT_EQ(Slurp(media + "wood.png"), big);
        EXPECT_EQ(Slurp(media + "1/wood.png"), "other wood");
        EXPECT_EQ(Slurp(media + "empty.png"), "kept");
        // Exactly one numbered subfolder is expected, for the clash; the repeated source must not
        // add another.
        EXPECT_EQ(Tree(media), (std::set<std::string>{"wood.png", "1", "1/wood.png", "empty.png"}))
            << "no temporary file left behind";
        ASSERT_TRUE(s.FileClose());
    }
}

// A write that stops part way (here a file-size limit, as a full file system would) extracts
// nothing and takes no value: every byte is still there to keep in memory, and no partial file
// is left behind.
TEST_F(FieldStreamMediaTest, AFailedWriteLeavesEveryValueToRead)
{
    fs::create_directories(scratch.Path("a"));
    const std::string big = Pattern(1024 * 1024 + 5, 3); // ASCII: three values
    Spit(scratch.Path("a/clip.avi"), big);
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const std::string file = scratch.Path(binary ? "bin.fbx" : "text.fbx");
        ASSERT_TRUE(WriteScene(file, binary, {scratch.Path("a/clip.avi")})) << status.Message();
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.OpenFile(file.c_str(), nullptr, false, true, nullptr));
        const std::string media = scratch.Path(binary ? "bin.fbm/" : "text.fbm/");
        fs::create_directories(media);
        ASSERT_TRUE(s.FindFieldInstance("Video", 0));
        ASSERT_TRUE(s.EnterBlock());
        FbxText source = s.ReadStringFieldText("Filename");
        ASSERT_TRUE(s.FindField("Content"));
        // Taken before the extraction, to compare with what is left after it fails.
        const int32_t values = s.ValueCount();
        EXPECT_EQ(values, binary ? 1 : 3);

        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards.
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
        // write fails with an error instead, so this must come before the limit is lowered.
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        FbxText relative("relative/name");
        bool written = true;
        const bool ok = s.ExtractEmbeddedData(source, relative, "", &written);
        // Restored straight after the call, before any check can write output, and ahead of the
        // signal handler so that the default action cannot meet the small limit.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        std::signal(SIGXFSZ, handler);

        EXPECT_FALSE(ok);
        EXPECT_FALSE(written);
        // A failed extraction must leave the stored name alone, since no file exists that a new
        // name could refer to.
        EXPECT_EQ(std::string(source.CStr()), scratch.Path("a/clip.avi"));
        EXPECT_EQ(Tree(media), std::set<std::string>{}) << "no partial file left behind";
        EXPECT_EQ(s.RemainingValueCount(), values);
        std::string read;
        // Reads through the same open field: three values in ASCII, one in binary. Joined, they
        // must equal the source, so the failed attempt may not have moved the read position.
        while (s.RemainingValueCount() > 0) {
            int64_t length = 0;
            const void* bytes = s.ReadBytesValue(&length);
            ASSERT_TRUE(bytes || length == 0);
            read.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        EXPECT_EQ(read, big);
        s.EndField();
        s.LeaveBlock();
        s.EndField();
        ASSERT_TRUE(s.FileClose());
    }
}

TEST_F(FieldStreamMediaTest, ExtractedNamesStayInsideTheTarget)
{
    Spit(scratch.Path("payload.bin"), "payload");
    const std::string file = scratch.Path("scene.fbx");
    ASSERT_TRUE(WriteScene(file, true, {scratch.Path("payload.bin")}));
    struct Case {
        const char* fileName;
        bool ok;
        const char* landsAs; // inside the target folder
    };
    // Only the part after the last slash or backslash counts: "../../escape.bin" lands as
    // "escape.bin" in the target. A name whose last part is empty or ".." leaves nothing usable
    // and is refused.
    const Case cases[] = {
        {"../../escape.bin", true, "escape.bin"},
        {"/etc/abs.bin", true, "abs.bin"},
        {"C:\\\\up\\\\..\\\\win.bin", true, "win.bin"},
        {"..", false, nullptr},
        {"folder/", false, nullptr},
        {"", false, nullptr},
    };
    const std::string target = scratch.Path("out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // The same scene is reopened for each name, so no row depends on what an earlier one
        // extracted.
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.OpenFile(file.c_str(), nullptr, false, true, nullptr));
        ASSERT_TRUE(s.FindField("Video"));
        ASSERT_TRUE(s.EnterBlock());
        ASSERT_TRUE(s.FindField("Content"));
        // The name is supplied here and the stored "Filename" is not read, so one scene serves for
        // all the rows.
        FbxText name(c.fileName), relative;
        bool written = false;
        EXPECT_EQ(s.ExtractEmbeddedData(name, relative, target.c_str(), &written), c.ok);
        if (c.landsAs) {
            EXPECT_EQ(std::string(name.CStr()), target + "/" + c.landsAs);
            EXPECT_EQ(Slurp(target + "/" + c.landsAs), "payload");
        }
        s.LeaveBlock();
        ASSERT_TRUE(s.FileClose());
    }
    // Comparing the whole tree shows that the three refused names left no file or folder in the
    // target.
    EXPECT_EQ(Tree(target), (std::set<std::string>{"escape.bin", "abs.bin", "win.bin"}));
    EXPECT_FALSE(fs::exists(scratch.Path("escape.bin")));
}

// Stored names longer than a folder accepts are extracted under a shorter one: the head of the
// name (never half a character), a tag of the whole name, and the extension.
TEST_F(FieldStreamMediaTest, LongStoredNamesAreExtractedUnderNamesThatFit)
{
    Spit(scratch.Path("payload.bin"), "payload");
    const std::string file = scratch.Path("scene.fbx");
    ASSERT_TRUE(WriteScene(file, true, {scratch.Path("payload.bin")}));
    // 200 characters in 400 bytes. With the "x" put before them below, each character starts at an
    // odd offset, so a cut at an even length would split one.
    const std::string accents = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "\xc3\xa9"; // two bytes each
        return text;
    }();
    struct Case {
        const char* what;
        std::string stored;
        std::string head;      // the extracted name starts with it
        std::string extension; // and ends with it
    };
    // 255 bytes is the longest name kept as it is. The two rows of 296 "L" share their head and
    // extension, so only the tag can tell them apart. An extension too long to keep counts as part
    // of the name: "a." and 198 "e" make up the 200 bytes checked.
    const Case cases[] = {
        {"fits", std::string(255, 'a'), std::string(255, 'a'), ""},
        {"300 bytes", std::string(296, 'L') + ".avi", std::string(200, 'L'), ".avi"},
        {"same head, other end", std::string(296, 'L') + "x.avi", std::string(200, 'L'), ".avi"},
        {"5000 bytes", "/abs/folder/" + std::string(4995, 'x') + ".png", std::string(200, 'x'), ".png"},
        {"no extension", std::string(400, 'n'), std::string(200, 'n'), ""},
        {"overlong extension", "a." + std::string(400, 'e'), "a." + std::string(198, 'e'), ""},
        {"multi-byte characters", "x" + accents + ".tga", "x" + accents.substr(0, 200), ".tga"},
    };
    const std::string target = scratch.Path("out");
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.OpenFile(file.c_str(), nullptr, false, true, nullptr));
        ASSERT_TRUE(s.FindField("Video"));
        ASSERT_TRUE(s.EnterBlock());
        ASSERT_TRUE(s.FindField("Content"));
        FbxText name(c.stored.c_str()), relative;
        bool written = false;
        ASSERT_TRUE(s.ExtractEmbeddedData(name, relative, target.c_str(), &written));
        EXPECT_TRUE(written);
        const std::string path = name.CStr();
        // Searching backwards from position 0 tests for a prefix: the result is 0 when path starts
        // with the target folder and npos otherwise.
        ASSERT_EQ(path.rfind(target + "/", 0), 0u) << path;
        const std::string extracted = path.substr(target.size() + 1);
        EXPECT_LE(extracted.size(), 255u);
        EXPECT_EQ(extracted.find('/'), std::string::npos);
        EXPECT_EQ(extracted.rfind(c.head, 0), 0u) << extracted;
        EXPECT_EQ(extracted.compare(extracted.size() - c.extension.size(), c.extension.size(), c.extension), 0)
            << extracted;
        // The name's own bytes end before the tag ("~" and 16 hex digits) at a whole character.
        const std::string leaf = c.stored.substr(c.stored.rfind('/') + 1);
        if (leaf.size() > 255) {
            // The tag takes 17 bytes. For example, an extracted name of 255 bytes ending in ".avi"
            // would have a head of 255 - 4 - 17 = 234 bytes.
            const size_t headBytes = extracted.size() - c.extension.size() - 17;
            EXPECT_EQ(extracted.compare(0, headBytes, leaf, 0, headBytes), 0);
            EXPECT_EQ(extracted[headBytes], '~');
            // leaf[headBytes] is the first byte cut off. In UTF-8 a byte of the form 10xxxxxx
            // continues a character, so finding one here would mean the head ends in the middle of
            // it.
            EXPECT_NE(static_cast<unsigned char>(leaf[headBytes]) & 0xC0, 0x80u) << headBytes;
        }
        EXPECT_EQ(Slurp(path), "payload");
        // insert reports false for a name already in the set, so two stored names that shorten to
        // the same one fail here.
        EXPECT_TRUE(names.insert(extracted).second) << "a name of its own";
        s.LeaveBlock();
        ASSERT_TRUE(s.FileClose());
    }
    EXPECT_EQ(Tree(target), names);
}

TEST_F(FieldStreamMediaTest, EmbeddingRefusals)
{
    fs::create_directories(scratch.Path("folder"));
    Spit(scratch.Path("alt.png"), "alternative");
    // A sparse file of 2 GiB: too large for a raw value's 32-bit length.
    const std::string huge = scratch.Path("huge.bin");
    {
        std::ofstream(huge, std::ios::binary).put('x');
    }
    // The size equals the constant itself, so the refusal is checked exactly at the boundary.
    // Growing the file this way avoids writing its bytes.
    fs::resize_file(huge, std::uintmax_t(FbxFieldStream::kMaxEmbeddedFileBytes));

    struct Case {
        std::string path;
        std::string alternative;
        bool ok;
        int32_t code;
        int32_t values;
    };
    // A folder or a missing file is refused without an error code, so the scene stays usable. A
    // missing file with an alternative succeeds, and a file that is too large sets
    // InvalidParameter.
    const Case cases[] = {
        {scratch.Path("folder"), "", false, 0, 0},
        {scratch.Path("missing.png"), "", false, 0, 0},
        {scratch.Path("missing.png"), scratch.Path("alt.png"), true, 0, 1},
        {huge, "", false, FbxReturnStatus::InvalidParameter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A status for each row, so an error code from one cannot show up in the next.
        FbxReturnStatus st;
        FbxFieldStream s(true, &st);
        s.SetVersion7Mode(true);
        const std::string file = scratch.Path("embed.fbx");
        ASSERT_TRUE(s.CreateFile(file.c_str(), nullptr, 7500, true, false));
        ASSERT_TRUE(s.WriteFileStart(nullptr));
        EXPECT_FALSE(s.WriteEmbeddedFile(scratch.Path("alt.png").c_str(), nullptr)) << "no record open";
        // Drops anything the refused call above may have reported, so the code compared below
        // belongs to the embedding under test.
        st.Clear();
        s.BeginWriteField("Content");
        EXPECT_EQ(s.WriteEmbeddedFile(c.path.c_str(), c.alternative.c_str()), c.ok);
        EXPECT_EQ(st.Code(), c.code) << st.Message();
        s.EndWriteField();
        s.CloseSection();
        // The result is ignored on purpose: rows with an error code end here, and for the others
        // the reopening below checks the file.
        static_cast<void>(s.FileClose());
        if (c.code != 0)
            continue;
        FbxFieldStream r(true, &st);
        r.SetVersion7Mode(true);
        ASSERT_TRUE(r.OpenFile(file.c_str(), nullptr, false, true, nullptr)) << st.Message();
        ASSERT_TRUE(r.FindField("Content"));
        // A refused source still leaves a readable "Content" record, only with no value in it.
        EXPECT_EQ(r.ValueCount(), c.values);
        if (c.values) {
            int64_t n = 0;
            const void* bytes = r.ReadBytesValue(&n);
            // The text of alt.png shows that the alternative's bytes were stored for the missing
            // file.
            EXPECT_EQ(std::string(static_cast<const char*>(bytes), size_t(n)), "alternative");
        }
        ASSERT_TRUE(r.FileClose());
    }
}

} // namespace
