// End-to-end checks that the tool writes nowhere it should not: links planted beside the input
// (at the media folder's name, at the temporary name, as the input itself) and names read from
// a project file never lead a write out of the input's folder, and the rewritten input keeps its
// permissions. Inputs are written by our own writer with embedded media. Also: one run at a time
// per file, inputs and project files that are no regular file, and the longest file names.
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/scene.h"
#include "scene/shading/video.h"

#include "tool/tool_export.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

using namespace tooltest;

const std::string kClipBytes = std::string("clip\0bytes\x01\x02", 13) + std::string(300, 'v');

unsigned ModeOf(const fs::path& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// A mesh above the ground and a video whose file is embedded, written as ASCII FBX to path; the
// media file (which must lie in the scene's folder to be embedded) is removed afterwards, so its
// bytes live only in the scene file.
bool WriteSceneWithMedia(const fs::path& path, const fs::path& mediaFile)
{
    fs::create_directories(mediaFile.parent_path());
    std::ofstream(mediaFile, std::ios::binary) << kClipBytes;
    const bool ok = ExportEmbedded(path, "FBX ascii (*.fbx)", [&](FbxScene* scene) {
        FbxNode* node = FbxNode::Create(scene, "Block");
        scene->RootNode()->AddChild(node);
        FbxMesh* mesh = FbxMesh::Create(scene, "BlockMesh");
        node->SetNodeAttribute(mesh);
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i)
            mesh->SetControlPointAt(FbxVec4(i, 0.0, 2.0 + i, 1.0), i);
        FbxVideo* video = FbxVideo::Create(scene, "Clip");
        video->SetFileName(mediaFile.string().c_str());
    });
    fs::remove_all(mediaFile.parent_path());
    return ok;
}

// A container of template "t.name". Without template bytes its template file is not there when
// the scene is written: its "Content" record stays empty, so a reader finds no template bytes to
// extract. With them the file holds them and is removed afterwards, so they live only in the
// scene file. Each of the extended bytes is a file the template extends, embedded after it in
// that order.
bool WriteSceneWithContainer(const fs::path& path, const char* writer, const std::string& templateBytes = "",
                             const std::vector<std::string>& extendedBytes = {})
{
    const fs::path source = path.parent_path() / "tsource";
    const fs::path templateFile = templateBytes.empty() ? path.parent_path() / "gone.template"
                                                        : source / "name.template";
    if (!templateBytes.empty()) {
        fs::create_directories(source);
        std::ofstream(templateFile, std::ios::binary) << templateBytes;
    }
    const bool ok = ExportEmbedded(path, writer, [&](FbxScene* scene) {
        FbxContainer* container = FbxContainer::Create(scene, "Box");
        container->TemplateName.Set(FbxText("t.name"));
        container->TemplatePath.Set(FbxText(templateFile.string().c_str()));
        if (!templateBytes.empty() && container->containerTemplate)
            container->containerTemplate->ContainerTemplatePath.Set(FbxText(templateFile.string().c_str()));
        for (size_t i = 0; i < extendedBytes.size() && container->containerTemplate; ++i) {
            const fs::path file = source / ("extended" + std::to_string(i) + ".template");
            std::ofstream(file, std::ios::binary) << extendedBytes[i];
            container->containerTemplate->AddExtendTemplatePath(file.string().c_str());
        }
    });
    fs::remove_all(source);
    return ok;
}

// The line of the first "Content" record of an ASCII file; "" when there is none.
std::string ContentOf(const std::string& file)
{
    const size_t at = file.find("Content: ");
    return at == std::string::npos ? std::string() : file.substr(at, file.find('\n', at) - at);
}

// The lines of every "Content" record of an ASCII file, in order.
std::vector<std::string> ContentsOf(const std::string& file)
{
    std::vector<std::string> lines;
    for (size_t at = file.find("Content: "); at != std::string::npos; at = file.find("Content: ", at + 1))
        lines.push_back(file.substr(at, file.find('\n', at) - at));
    return lines;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The input lives in work/; sentinel/ (with a file in it) and tmp/ (the tool's temporary
// folder) stand outside it. Nothing outside work/ may change.
class ToolFilesTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        work_ = folder_ / "work";
        sentinel_ = folder_ / "sentinel";
        fs::create_directories(work_);
        fs::create_directories(sentinel_);
        fs::create_directories(folder_ / "tmp");
        std::ofstream(sentinel_ / "victim", std::ios::binary) << "sentinel bytes";
    }

    // Everything outside work/, as it stands.
    std::map<std::string, std::string> Outside() const
    {
        std::map<std::string, std::string> all = Listing(folder_);
        for (auto it = all.begin(); it != all.end();)
            it = it->first.rfind("work", 0) == 0 || it->first == ".stdin" ? all.erase(it) : std::next(it);
        return all;
    }

    RunResult RunTool(const std::string& input)
    {
        return Run(FBX_TOOL_PATH, input, std::nullopt, "TMPDIR='" + (folder_ / "tmp").string() + "'");
    }

public:
    fs::path work_, sentinel_;
};

const std::string kSuccessOut =
    kVersionLine + kSdkVersionLine + "FBX file format version for file 'work/scene.fbx' is 7.5.0\n\n" +
    "Animation Stack Information\n    Number of Animation Stacks: 0\n    Current Animation Stack: \"\"\n\n" +
    kSaveLine + kSuccess;

TEST_F(ToolFilesTest, PlantedEntriesNeverLeadAWriteOutOfTheInputsFolder)
{
    static constexpr const char* kClip = "scene.fbm/clip.avi";
    struct Case {
        const char* name;
        std::function<void(ToolFilesTest&)> plant;
        unsigned mode;
        const char* extractedAt;                        // where in work/ the clip lands; null: in a
                                                        // private folder under tmp/, gone after the run
        std::function<void(ToolFilesTest&)> checkAfter; // what else must hold
    };
    const Case cases[] = {
        {"plain", [](ToolFilesTest&) {}, 0644, kClip, nullptr},
        {"media folder is a link to the sentinel",
         [](ToolFilesTest& t) { fs::create_directory_symlink(t.sentinel_, t.work_ / "scene.fbm"); }, 0644, nullptr,
         [](ToolFilesTest& t) { EXPECT_TRUE(fs::is_symlink(t.work_ / "scene.fbm")); }},
        {"media folder is a dangling link",
         [](ToolFilesTest& t) { fs::create_directory_symlink(t.sentinel_ / "made", t.work_ / "scene.fbm"); }, 0644,
         nullptr, [](ToolFilesTest& t) { EXPECT_FALSE(fs::exists(t.sentinel_ / "made")); }},
        {"media folder is a file",
         [](ToolFilesTest& t) { std::ofstream(t.work_ / "scene.fbm") << "neutral"; }, 0644, nullptr,
         [](ToolFilesTest& t) { EXPECT_EQ(Slurp(t.work_ / "scene.fbm"), "neutral"); }},
        {"link inside the media folder",
         [](ToolFilesTest& t) {
             fs::create_directory(t.work_ / "scene.fbm");
             fs::create_symlink(t.sentinel_ / "victim", t.work_ / "scene.fbm" / "clip.avi");
         },
         0644, kClip, nullptr},
        // The folder is left as it is and the clip goes under another name.
        {"folder at the clip's name",
         [](ToolFilesTest& t) { fs::create_directories(t.work_ / "scene.fbm" / "clip.avi" / "inside"); }, 0644,
         "scene.fbm/1/clip.avi",
         [](ToolFilesTest& t) {
             EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.work_ / "scene.fbm" / "clip.avi" / "inside")));
         }},
        {"dangling link at the temporary name",
         [](ToolFilesTest& t) { fs::create_symlink(t.sentinel_ / "created", t.work_ / "scene.fbx.tmp"); }, 0644,
         kClip, nullptr},
        {"live link at the temporary name",
         [](ToolFilesTest& t) { fs::create_symlink(t.sentinel_ / "victim", t.work_ / "scene.fbx.tmp"); }, 0644,
         kClip, nullptr},
        {"private input", [](ToolFilesTest&) {}, 0600, kClip, nullptr},
        {"group-readable input", [](ToolFilesTest&) {}, 0640, kClip, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_);
        fs::create_directories(work_);
        fs::remove_all(folder_ / "tmp");
        fs::create_directories(folder_ / "tmp");
        ASSERT_TRUE(WriteSceneWithMedia(work_ / "scene.fbx", work_ / "source" / "clip.avi"));
        fs::permissions(work_ / "scene.fbx", fs::perms(c.mode));
        c.plant(*this);
        const auto outside = Outside();
        const std::string before = Read("work/scene.fbx");

        RunResult r = RunTool("work/scene.fbx");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kSuccessOut);
        // A refused media folder sends the clip to a private folder of the run's own, which is
        // gone once the output embeds it: tmp/ is left as it was found.
        EXPECT_EQ(Outside(), outside);
        EXPECT_FALSE(fs::is_symlink(work_ / "scene.fbx"));
        EXPECT_TRUE(fs::is_regular_file(work_ / "scene.fbx"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "scene.fbx.tmp")));
        EXPECT_EQ(ModeOf(work_ / "scene.fbx"), c.mode);
        const std::string after = Read("work/scene.fbx");
        EXPECT_NE(after, before);
        EXPECT_EQ(after.rfind("; FBX 7.5.0 project file", 0), 0u);
        // The saved document goes by the name the user gets, never the temporary one.
        EXPECT_EQ(after.find("scene.fbx.tmp"), std::string::npos);
        EXPECT_NE(after.find("\"DocumentUrl\", \"KString\", \"Url\", \"\", \"work/scene.fbx\""), std::string::npos);
        // The clip's bytes travel on in the saved file wherever they were extracted.
        EXPECT_GT(ContentOf(before).size(), 20u);
        EXPECT_EQ(ContentOf(after), ContentOf(before));
        if (c.extractedAt) {
            EXPECT_FALSE(fs::is_symlink(work_ / c.extractedAt));
            EXPECT_EQ(Slurp(work_ / c.extractedAt), kClipBytes);
        }
        if (c.checkAfter)
            c.checkAfter(*this);
    }
}

// An input given as a link stays a link: the file it leads to is rewritten in place of it, with
// its permissions, and the temporary file is made beside that file.
TEST_F(ToolFilesTest, InputGivenAsALinkIsWrittenThrough)
{
    fs::create_directories(work_ / "real");
    ASSERT_TRUE(WriteSceneWithMedia(work_ / "real" / "scene.fbx", work_ / "real" / "source" / "clip.avi"));
    fs::permissions(work_ / "real" / "scene.fbx", fs::perms(0640));
    fs::create_symlink("real/scene.fbx", work_ / "scene.fbx");
    fs::create_symlink(sentinel_ / "victim", work_ / "real" / "scene.fbx.tmp");
    const auto outside = Outside();

    RunResult r = RunTool("work/scene.fbx");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kSuccessOut);
    EXPECT_EQ(Outside(), outside);
    EXPECT_TRUE(fs::is_symlink(work_ / "scene.fbx"));
    EXPECT_EQ(fs::read_symlink(work_ / "scene.fbx"), fs::path("real/scene.fbx"));
    EXPECT_EQ(Slurp(work_ / "real" / "scene.fbx").rfind("; FBX 7.5.0 project file", 0), 0u);
    EXPECT_EQ(ModeOf(work_ / "real" / "scene.fbx"), 0640u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "real" / "scene.fbx.tmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "scene.fbx.tmp")));
    // Media go beside the name the user gave.
    EXPECT_EQ(Slurp(work_ / "scene.fbm" / "clip.avi"), kClipBytes);
}

// A project file read in place of the input names its media with paths that climb out of the
// input's folder or are absolute: extraction still lands in the input's media folder only.
TEST_F(ToolFilesTest, ProjectFileNamesCannotMoveWritesOut)
{
    const fs::path source = work_ / "source" / "clip.avi";
    ASSERT_TRUE(WriteSceneWithMedia(work_ / "written.fbx", source));
    std::string text = Read("work/written.fbx");
    fs::remove(work_ / "written.fbx");
    const std::string sourceName = source.string();
    ASSERT_NE(text.find(sourceName), std::string::npos);
    const std::string hostile[] = {
        (sentinel_ / "victim").string(),
        "../../sentinel/victim",
        "..\\..\\sentinel\\victim",
    };
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        fs::remove_all(work_);
        fs::create_directories(work_ / "scene.fbd");
        std::string project = text;
        Replace(project, sourceName, name);
        Replace(project, "\"clip.avi\"", "\"" + name + "\"");
        std::ofstream(work_ / "scene.fbd" / "Project.txt", std::ios::binary) << project;
        std::ofstream(work_ / "scene.fbx", std::ios::binary) << "neutral bytes";
        const auto outside = Outside();

        RunResult r = RunTool("work/scene.fbx");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(Outside(), outside);
        EXPECT_EQ(Slurp(work_ / "scene.fbm" / "victim"), kClipBytes);
        EXPECT_EQ(Slurp(sentinel_ / "victim"), "sentinel bytes");
    }
}

// A lock held on a file, as a run of the tool holds it while it rewrites the file.
class HeldLock {
public:
    explicit HeldLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

const std::string kToyInput = "node a - mesh:1\nmesh 1 1 2 5 3 4 7.5\n";
const std::string kToyOutput = "version 7 5 0\nnode a - mesh:1\nmesh 1 1 2 0 3 4 2.5\n";
const std::string kToyHead = kVersionLine + kSdkVersionLine + NoTakesReport("scene.fbx") + kSaveLine;

std::string BusyOut(const std::string& name)
{
    return kVersionLine + "Error: '" + name + "' is being rewritten by another run; it is left as it is.\n";
}

// A second run started while the first is half-way through writing its temporary file stops
// before it reads anything; the first then replaces the input with its whole file.
TEST_F(ToolFilesTest, ASecondRunWhileTheFirstWritesStopsAndLeavesTheFileToIt)
{
    Write("scene.fbx", kToyInput);
    const std::string rival = "TOOLTEST_RIVAL=\"'" + std::string(FBX_TOOL_TEST_HOST) +
                              "' scene.fbx >rival.out 2>/dev/null; echo \\$? >rival.code\"";
    RunResult r = RunHost("scene.fbx", std::nullopt, rival);
    EXPECT_EQ(r.out, kToyHead + kSuccess);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Read("rival.out"), BusyOut("scene.fbx"));
    EXPECT_EQ(Read("rival.code"), "4\n");
    EXPECT_EQ(Read("scene.fbx"), kToyOutput);
    EXPECT_FALSE(Exists("scene.fbx.tmp"));
}

// While another run holds the file (given by name or through a link, or the project folder read
// in place of a file not made yet), a run stops at once and touches nothing; once the other
// run is gone, a run goes through, a temporary file left behind by it included.
TEST_F(ToolFilesTest, ARunStopsWhileAnotherHoldsTheFile)
{
    struct Case {
        const char* name;
        const char* argument;
        const char* held;     // what the other run holds
        const char* rewritten; // the file replaced once it is gone; null when the load then fails
    };
    const Case cases[] = {
        {"the input", "scene.fbx", "scene.fbx", "scene.fbx"},
        {"the input through a link", "link.fbx", "scene.fbx", "scene.fbx"},
        {"the input, held through a link", "scene.fbx", "link.fbx", "scene.fbx"},
        {"the project folder of a missing input", "new.fbx", "new.fbd", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Write("scene.fbx", kToyInput);
        fs::create_symlink("scene.fbx", folder_ / "link.fbx");
        fs::create_directory(folder_ / "new.fbd");
        // Left by the run that holds the file, and by it alone.
        Write("scene.fbx.tmp", "half a file");
        const auto before = Listing(folder_);
        {
            HeldLock other(folder_ / c.held);
            ASSERT_TRUE(other.Locked());
            RunResult r = RunHost(c.argument);
            EXPECT_EQ(r.out, BusyOut(c.argument));
            EXPECT_EQ(r.exitCode, 4);
            auto after = Listing(folder_);
            after.erase(".stdin");
            auto expected = before;
            expected.erase(".stdin");
            EXPECT_EQ(after, expected);
        }
        RunResult r = RunHost(c.argument);
        if (!c.rewritten) {
            EXPECT_EQ(r.exitCode, 2);
            continue;
        }
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine + NoTakesReport(c.argument) + kSaveLine + kSuccess);
        EXPECT_EQ(Read(c.rewritten), kToyOutput);
        EXPECT_TRUE(fs::is_symlink(folder_ / "link.fbx"));
        EXPECT_FALSE(Exists("scene.fbx.tmp"));
    }
}

// A project folder with no file beside it: the file is made, with the permissions a new file
// gets under the user's creation mask.
TEST_F(ToolFilesTest, AProjectFolderWithNoFileBesideItMakesTheFile)
{
    const std::string scene = Slurp(fs::path(FBX_TEST_FIXTURES) / "fbx7" / "hierarchy_ascii_7500.fbx");
    ASSERT_FALSE(scene.empty());
    const struct {
        const char* umask;
        unsigned mode; // 0666 without the mask's bits
    } cases[] = {{"022", 0644}, {"007", 0660}, {"077", 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        fs::remove_all(work_);
        fs::create_directories(work_ / "scene.fbd");
        std::ofstream(work_ / "scene.fbd" / "Project.txt", std::ios::binary) << scene;
        RunResult r = Run(FBX_TOOL_PATH, "work/scene.fbx", std::nullopt, std::string("umask ") + c.umask + " &&");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - kSuccess.size()), kSuccess);
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(work_ / "scene.fbx")));
        EXPECT_EQ(Read("work/scene.fbx").rfind("; FBX 7.5.0 project file", 0), 0u);
        EXPECT_EQ(ModeOf(work_ / "scene.fbx"), c.mode);
        EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "scene.fbx.tmp")));
        EXPECT_EQ(Slurp(work_ / "scene.fbd" / "Project.txt"), scene);
    }
}

// Files moved by someone else while a run reads (PATH's link re-pointed, PATH replaced by a link
// or by another file saved over it, the file a link leads to replaced): the run replaces only the
// file it locked and read. Where the name no longer leads to it, it stops, leaves every file as
// the other program left it, and removes its temporary file.
TEST_F(ToolFilesTest, OnlyTheFileThatWasReadIsReplaced)
{
    const std::string other = "node b - mesh:1\nmesh 1 0 0 -1 1 1 2\n";
    const std::string otherGrounded = "version 7 5 0\nnode b - mesh:1\nmesh 1 0 0 0 1 1 3\n";
    const std::string saved = "node s - -\n";
    struct Case {
        const char* name;
        const char* argument;
        std::string reading; // run by the reader once it has read the file
        std::string rival;   // run by the writer half-way through
        std::map<std::string, std::string> after; // a file's bytes, or "-> " and a link's target
    };
    const std::string rewriteB = "'" + std::string(FBX_TOOL_TEST_HOST) + "' b.fbx >rival.out 2>/dev/null";
    const Case cases[] = {
        {"the input's link re-pointed",
         "link.fbx",
         "ln -sfn b.fbx link.fbx",
         "",
         {{"a.fbx", kToyInput}, {"b.fbx", other}, {"link.fbx", "-> b.fbx"}}},
        {"the input's link re-pointed while a second run rewrites the file it leads to now",
         "link.fbx",
         "ln -sfn b.fbx link.fbx",
         rewriteB,
         {{"a.fbx", kToyInput},
          {"b.fbx", otherGrounded},
          {"link.fbx", "-> b.fbx"},
          {"rival.out", kVersionLine + kSdkVersionLine + NoTakesReport("b.fbx") + kSaveLine + kSuccess}}},
        {"the input replaced by a link to another file",
         "a.fbx",
         "ln -sf b.fbx a.fbx",
         "",
         {{"a.fbx", "-> b.fbx"}, {"b.fbx", other}, {"link.fbx", "-> a.fbx"}}},
        {"another file saved over the input",
         "a.fbx",
         "printf '" + saved.substr(0, saved.size() - 1) + "\\\\n' >s.new && mv s.new a.fbx",
         "",
         {{"a.fbx", saved}, {"b.fbx", other}, {"link.fbx", "-> a.fbx"}}},
        {"another file saved over the file the input's link leads to",
         "link.fbx",
         "",
         "printf '" + saved.substr(0, saved.size() - 1) + "\\\\n' >s.new && mv s.new a.fbx",
         {{"a.fbx", saved}, {"b.fbx", other}, {"link.fbx", "-> a.fbx"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Write("a.fbx", kToyInput);
        Write("b.fbx", other);
        fs::create_symlink("a.fbx", folder_ / "link.fbx");
        std::string environment;
        if (!c.reading.empty())
            environment += "TOOLTEST_READING=\"" + c.reading + "\" ";
        if (!c.rival.empty())
            environment += "TOOLTEST_RIVAL=\"" + c.rival + "\" ";
        RunResult r = RunHost(c.argument, std::nullopt, environment);
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine + NoTakesReport(c.argument) + kSaveLine + "Error: '" +
                             c.argument + "' no longer leads to the file that was read; it is left as it is.\n");
        std::map<std::string, std::string> after;
        for (const auto& [name, what] : Listing(folder_))
            if (name != ".stdin")
                after[name] = what.substr(what.find(' ') + 1);
        EXPECT_EQ(after, c.after);
    }
}

// An input that is no regular file is refused at once, without waiting for a writer that never
// comes, and left as it is.
TEST_F(ToolFilesTest, InputsThatAreNoRegularFileAreRefusedWithoutWaiting)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to a FIFO",
         [](const fs::path& p) {
             ASSERT_EQ(::mkfifo((p.parent_path() / "pipe").c_str(), 0600), 0);
             fs::create_symlink("pipe", p);
         }},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_);
        fs::create_directories(work_);
        c.make(work_ / "scene.fbx");
        const auto before = Listing(work_);
        // A run that waits is ended by the guard: exit code 124.
        RunResult r = Run(FBX_TOOL_PATH, "work/scene.fbx", std::nullopt, "timeout 60");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, kVersionLine + "Error: 'work/scene.fbx' is not a regular file; it is left as it is.\n");
        EXPECT_EQ(Listing(work_), before);
    }
}

// The project file read in place of the input is taken as take files are: a FIFO is refused
// without waiting, a link only to a regular file inside the project folder is followed.
TEST_F(ToolFilesTest, ProjectFilesAreRegularFilesInsideTheirFolder)
{
    const std::string scene = Slurp(fs::path(FBX_TEST_FIXTURES) / "fbx7" / "hierarchy_ascii_7500.fbx");
    ASSERT_FALSE(scene.empty());
    struct Case {
        const char* name;
        std::function<void(ToolFilesTest&)> make; // makes work/scene.fbd/Project.txt
        bool read;
        const char* reason = ""; // why Project.txt was not read
    };
    const Case cases[] = {
        {"regular file",
         [&](ToolFilesTest& t) { std::ofstream(t.work_ / "scene.fbd" / "Project.txt", std::ios::binary) << scene; },
         true},
        {"link to a file inside the folder",
         [&](ToolFilesTest& t) {
             std::ofstream(t.work_ / "scene.fbd" / "kept.fbx", std::ios::binary) << scene;
             fs::create_symlink("kept.fbx", t.work_ / "scene.fbd" / "Project.txt");
         },
         true},
        {"FIFO",
         [](ToolFilesTest& t) { ASSERT_EQ(::mkfifo((t.work_ / "scene.fbd" / "Project.txt").c_str(), 0600), 0); },
         false, ": not a regular file"},
        {"link out of the folder",
         [&](ToolFilesTest& t) {
             std::ofstream(t.sentinel_ / "outside.fbx", std::ios::binary) << scene;
             fs::create_symlink(t.sentinel_ / "outside.fbx", t.work_ / "scene.fbd" / "Project.txt");
         },
         false, ": a link that leads out of its folder"},
        {"relative link out of the folder",
         [&](ToolFilesTest& t) {
             std::ofstream(t.work_ / "beside.fbx", std::ios::binary) << scene;
             fs::create_symlink("../beside.fbx", t.work_ / "scene.fbd" / "Project.txt");
         },
         false, ": a link that leads out of its folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_);
        fs::remove_all(sentinel_);
        fs::create_directories(work_ / "scene.fbd");
        fs::create_directories(sentinel_);
        std::ofstream(work_ / "scene.fbx", std::ios::binary) << "neutral bytes";
        c.make(*this);
        RunResult r = Run(FBX_TOOL_PATH, "work/scene.fbx", std::nullopt, "timeout 60");
        const std::string after = Read("work/scene.fbx");
        if (c.read) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(after.rfind("; FBX 7.5.0 project file", 0), 0u);
        } else {
            EXPECT_EQ(r.exitCode, 2) << r.out;
            const std::string named = (fs::canonical(work_) / "scene.fbd" / "Project.txt").string();
            EXPECT_EQ(r.out, kVersionLine + "Call to FbxImporter::Initialize() failed.\n"
                                            "Error returned: Unable to open file " + named + c.reason + "\n\n");
            EXPECT_EQ(after, "neutral bytes");
        }
    }
}

// A name so long that ".tmp" does not fit after it is still rewritten, through a shorter
// temporary name in the same folder that is gone afterwards.
TEST_F(ToolFilesTest, TheLongestFileNamesAreRewritten)
{
    const std::string scene = Slurp(fs::path(FBX_TEST_FIXTURES) / "fbx7" / "hierarchy_ascii_7500.fbx");
    ASSERT_FALSE(scene.empty());
    const std::string accented = "\xC3\xA9"; // two bytes
    std::string wide;
    while (wide.size() + accented.size() <= 251)
        wide += accented;
    const std::string names[] = {
        std::string(247, 'n') + ".fbx", // 251: ".tmp" still fits
        std::string(248, 'n') + ".fbx", // 252
        std::string(251, 'n') + ".fbx", // 255
        "x" + wide + ".fbx",            // 255, a two-byte character at every possible cut
        "\xC3\xA9" + std::string(249, 'n') + ".fbx",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        fs::remove_all(work_);
        fs::create_directories(work_);
        std::ofstream(work_ / name, std::ios::binary) << scene;
        RunResult r = RunTool("work/" + name);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - kSuccess.size()), kSuccess);
        const std::string after = Read("work/" + name);
        EXPECT_EQ(after.rfind("; FBX 7.5.0 project file", 0), 0u);
        EXPECT_NE(after, scene);
        const auto entries = Listing(work_);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.begin()->first, name);
    }
}

// A stored media name longer than a folder accepts: the clip is extracted under a name that
// fits and the rewritten input embeds the same bytes again.
TEST_F(ToolFilesTest, LongMediaNamesAreEmbeddedAgain)
{
    const fs::path source = work_ / "source" / "clip.avi";
    for (size_t length : {size_t(300), size_t(5000)}) {
        SCOPED_TRACE(length);
        fs::remove_all(work_);
        fs::create_directories(work_);
        ASSERT_TRUE(WriteSceneWithMedia(work_ / "scene.fbx", source));
        std::string text = Read("work/scene.fbx");
        const std::string longName = std::string(length - 4, 'L') + ".avi";
        Replace(text, "clip.avi", longName);
        std::ofstream(work_ / "scene.fbx", std::ios::binary) << text;
        const std::string content = ContentOf(text);
        ASSERT_GT(content.size(), 20u);

        RunResult r = RunTool("work/scene.fbx");
        EXPECT_EQ(r.exitCode, 0);
        const std::string after = Read("work/scene.fbx");
        EXPECT_EQ(ContentOf(after), content);
        int extracted = 0;
        for (const auto& entry : fs::directory_iterator(work_ / "scene.fbm")) {
            const std::string leaf = entry.path().filename().string();
            EXPECT_LE(leaf.size(), 255u);
            EXPECT_EQ(entry.path().extension(), ".avi");
            EXPECT_EQ(Slurp(entry.path()), kClipBytes);
            ++extracted;
        }
        EXPECT_EQ(extracted, 1);
    }
}

// A container whose template the file does not hold, with a FIFO (or a link to one) where that
// template would be extracted: the run takes regular files only and never waits on it, whether
// the input is FBX 7 or FBX 6, and leaves the FIFO as it is.
TEST_F(ToolFilesTest, AFifoAtATemplatesPathIsNeverWaitedOn)
{
    for (const char* writer : {"FBX ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"}) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(writer) + (link ? ", link to a FIFO" : ", FIFO"));
            fs::remove_all(work_);
            fs::create_directories(work_ / "scene.fbm" / "templates" / "t");
            ASSERT_TRUE(WriteSceneWithContainer(work_ / "scene.fbx", writer));
            const fs::path at = work_ / "scene.fbm" / "templates" / "t" / "name.template";
            const fs::path fifo = link ? work_ / "pipe" : at;
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            if (link)
                fs::create_symlink(fifo, at);
            const auto before = Listing(work_);

            // A run that waits is ended by the guard: exit code 124.
            RunResult r = Run(FBX_TOOL_PATH, "work/scene.fbx", std::nullopt,
                              "TMPDIR='" + (folder_ / "tmp").string() + "' timeout 60");
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            const std::string after = Read("work/scene.fbx");
            EXPECT_NE(after.find("\"templateName\", \"KString\", \"\", \"\", \"t.name\""), std::string::npos);
            auto now = Listing(work_);
            auto expected = before;
            now.erase("scene.fbx");
            expected.erase("scene.fbx");
            EXPECT_EQ(now, expected);
        }
    }
}

// Where no media folder can be made beside the input (a name with no room for ".fbm" after
// it), the clip goes to a private folder that is gone after the run: tmp/ is left as it was
// found, and the output embeds the same bytes.
TEST_F(ToolFilesTest, MediaWithNoRoomForTheirFolderLeaveNoPrivateFolderBehind)
{
    const std::string name(253, 'n');
    ASSERT_TRUE(WriteSceneWithMedia(work_ / "scene.fbx", work_ / "source" / "clip.avi"));
    fs::rename(work_ / "scene.fbx", work_ / name);
    const std::string before = Read("work/" + name);
    ASSERT_GT(ContentOf(before).size(), 20u);
    const auto outside = Outside();

    RunResult r = RunTool("work/" + name);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
    EXPECT_EQ(Outside(), outside);
    const std::string after = Read("work/" + name);
    EXPECT_NE(after, before);
    EXPECT_EQ(ContentOf(after), ContentOf(before));
    const auto entries = Listing(work_);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, name);
}

// A container's template lives in its "Content" and travels on in the rewritten input, FBX 7
// and FBX 6 alike. It is extracted into the media folder beside the input or, where that folder
// is refused (a file stands at its name, or the name has no room for ".fbm"), into the run's
// private folder like media: tmp/ is left as it was found either way.
TEST_F(ToolFilesTest, ContainerTemplatesAreEmbeddedAgainWhereverTheyWereExtracted)
{
    const std::string bytes = "<templates/>\n";
    const std::string content = "Content: \"PHRlbXBsYXRlcy8+Cg==\""; // the bytes in base64
    enum class MediaFolder { Beside, FileAtItsName, NoRoomForItsName };
    struct Case {
        const char* writer;
        MediaFolder media;
    };
    const Case cases[] = {
        {"FBX ascii (*.fbx)", MediaFolder::Beside},
        {"FBX ascii (*.fbx)", MediaFolder::FileAtItsName},
        {"FBX ascii (*.fbx)", MediaFolder::NoRoomForItsName},
        {"FBX 6.0 binary (*.fbx)", MediaFolder::Beside},
        {"FBX 6.0 binary (*.fbx)", MediaFolder::FileAtItsName},
        {"FBX 6.0 binary (*.fbx)", MediaFolder::NoRoomForItsName},
    };
    for (const Case& c : cases) {
        const char* what[] = {"beside the input", "a file at its name", "no room for its name"};
        SCOPED_TRACE(std::string(c.writer) + ", media folder: " + what[int(c.media)]);
        fs::remove_all(work_);
        fs::create_directories(work_);
        fs::remove_all(folder_ / "tmp");
        fs::create_directories(folder_ / "tmp");
        ASSERT_TRUE(WriteSceneWithContainer(work_ / "scene.fbx", c.writer, bytes));
        const std::string name = c.media == MediaFolder::NoRoomForItsName ? std::string(253, 'n') : "scene.fbx";
        if (c.media == MediaFolder::FileAtItsName)
            std::ofstream(work_ / "scene.fbm") << "neutral";
        if (c.media == MediaFolder::NoRoomForItsName)
            fs::rename(work_ / "scene.fbx", work_ / name);
        const auto outside = Outside();

        RunResult r = RunTool("work/" + name);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
        EXPECT_EQ(Outside(), outside);
        const std::string after = Read("work/" + name);
        EXPECT_EQ(ContentOf(after), content);
        EXPECT_NE(after.find("\"templateName\", \"KString\", \"\", \"\", \"t.name\""), std::string::npos);
        // What stays in work/ besides the input, without the permission bits.
        std::map<std::string, std::string> entries;
        for (const auto& [entry, what] : Listing(work_)) {
            if (entry != name)
                entries[entry] = what.substr(what.find(' ') + 1);
        }
        std::map<std::string, std::string> expected;
        if (c.media == MediaFolder::Beside) {
            for (const char* folder : {"scene.fbm", "scene.fbm/templates", "scene.fbm/templates/t"})
                expected[folder] = "<folder>";
            expected["scene.fbm/templates/t/name.template"] = bytes;
        }
        if (c.media == MediaFolder::FileAtItsName)
            expected["scene.fbm"] = "neutral";
        EXPECT_EQ(entries, expected);
    }
}

// A template that extends another travels on with it: both files' bytes, in their order, come
// back from FBX 7 and FBX 6 input, and again from the rewritten file. The dotted names it extends
// stay inside the first template's bytes. A name that gives no folder extracts nothing: its bytes
// stay in memory and come back in their place, so the next template keeps its own bytes.
TEST_F(ToolFilesTest, TemplatesAContainerTemplateExtendsAreEmbeddedAgain)
{
    const std::string base = "<templates><template name=\"u.base\"/></templates>\n";
    const std::string baseContent = "Content: \"PHRlbXBsYXRlcz48dGVtcGxhdGUgbmFtZT0idS5iYXNlIi8+PC90ZW1wbGF0ZXM+Cg==\"";
    struct Case {
        const char* what;
        std::string main;
        std::vector<std::string> extended;
        std::vector<std::string> contents; // the bytes in base64
    };
    const Case cases[] = {
        {"extends u.base",
         "<templates><template name=\"t.name\"><extends template=\"u.base\"/></template></templates>\n",
         {base},
         {"Content: \"PHRlbXBsYXRlcz48dGVtcGxhdGUgbmFtZT0idC5uYW1lIj48ZXh0ZW5kcyB0ZW1wbGF0ZT0idS5iYXNlIi8+"
          "PC90ZW1wbGF0ZT48L3RlbXBsYXRlcz4K\"",
          baseContent}},
        {"extends a/b.c, then u.base",
         "<templates><template name=\"t.name\"><extends template=\"a/b.c\"/><extends template=\"u.base\"/>"
         "</template></templates>\n",
         {"refused", base},
         {"Content: \"PHRlbXBsYXRlcz48dGVtcGxhdGUgbmFtZT0idC5uYW1lIj48ZXh0ZW5kcyB0ZW1wbGF0ZT0iYS9iLmMiLz48ZXh0ZW5kcyB0"
          "ZW1wbGF0ZT0idS5iYXNlIi8+PC90ZW1wbGF0ZT48L3RlbXBsYXRlcz4K\"",
          "Content: \"cmVmdXNlZA==\"", baseContent}},
    };
    for (const Case& c : cases) {
        for (const char* writer : {"FBX ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"}) {
            SCOPED_TRACE(std::string(writer) + ", " + c.what);
            fs::remove_all(work_);
            fs::create_directories(work_);
            ASSERT_TRUE(WriteSceneWithContainer(work_ / "scene.fbx", writer, c.main, c.extended));
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                if (run == 2)
                    fs::remove_all(work_ / "scene.fbm");
                RunResult r = RunTool("work/scene.fbx");
                EXPECT_EQ(r.exitCode, 0) << r.out;
                EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
                EXPECT_EQ(ContentsOf(Read("work/scene.fbx")), c.contents);
                EXPECT_EQ(Slurp(work_ / "scene.fbm" / "templates" / "t" / "name.template"), c.main);
                EXPECT_EQ(Slurp(work_ / "scene.fbm" / "templates" / "u" / "base.template"), base);
            }
        }
    }
}

} // namespace
