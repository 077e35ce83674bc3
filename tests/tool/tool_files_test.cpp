// End-to-end checks that the tool writes nowhere it should not: links planted beside the input
// (at the media folder's name, at the temporary name, as the input itself) and names read from
// a project file never lead a write out of the input's folder, and the rewritten input keeps its
// permissions. Inputs are written by our own writer with embedded media.
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/video.h"

#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <sys/stat.h>

namespace {

using namespace tooltest;

const std::string kClipBytes = std::string("clip\0bytes\x01\x02", 13) + std::string(300, 'v');

// Every entry under a folder (links not followed) with what it holds: a file's bytes, a link's
// target, "<folder>" for a folder, and its permission bits.
std::map<std::string, std::string> Listing(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode & 07777) + " ";
        if (S_ISLNK(st.st_mode))
            what += "-> " + fs::read_symlink(p).string();
        else if (S_ISDIR(st.st_mode))
            what += "<folder>";
        else {
            std::ifstream in(p, std::ios::binary);
            what += std::string(std::istreambuf_iterator<char>(in), {});
        }
        entries[p.lexically_relative(folder).string()] = what;
    }
    return entries;
}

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
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxNode* node = FbxNode::Create(scene, "Block");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "BlockMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i)
        mesh->SetControlPointAt(FbxVec4(i, 0.0, 2.0 + i, 1.0), i);
    FbxVideo* video = FbxVideo::Create(scene, "Clip");
    video->SetFileName(mediaFile.string().c_str());
    settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
    const bool ok = id >= 0 && exporter->Initialize(path.string().c_str(), id, settings) && exporter->Export(scene);
    exporter->Dispose();
    manager->Destroy();
    fs::remove_all(mediaFile.parent_path());
    return ok;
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
    struct Case {
        const char* name;
        std::function<void(ToolFilesTest&)> plant;
        unsigned mode;
        bool mediaExtracted;                            // the clip lands in work/scene.fbm/, else in a
                                                        // private folder under tmp/
        std::function<void(ToolFilesTest&)> checkAfter; // what else must hold
    };
    const Case cases[] = {
        {"plain", [](ToolFilesTest&) {}, 0644, true, nullptr},
        {"media folder is a link to the sentinel",
         [](ToolFilesTest& t) { fs::create_directory_symlink(t.sentinel_, t.work_ / "scene.fbm"); }, 0644, false,
         [](ToolFilesTest& t) { EXPECT_TRUE(fs::is_symlink(t.work_ / "scene.fbm")); }},
        {"media folder is a dangling link",
         [](ToolFilesTest& t) { fs::create_directory_symlink(t.sentinel_ / "made", t.work_ / "scene.fbm"); }, 0644,
         false, [](ToolFilesTest& t) { EXPECT_FALSE(fs::exists(t.sentinel_ / "made")); }},
        {"media folder is a file",
         [](ToolFilesTest& t) { std::ofstream(t.work_ / "scene.fbm") << "neutral"; }, 0644, false,
         [](ToolFilesTest& t) { EXPECT_EQ(Slurp(t.work_ / "scene.fbm"), "neutral"); }},
        {"link inside the media folder",
         [](ToolFilesTest& t) {
             fs::create_directory(t.work_ / "scene.fbm");
             fs::create_symlink(t.sentinel_ / "victim", t.work_ / "scene.fbm" / "clip.avi");
         },
         0644, true, nullptr},
        {"dangling link at the temporary name",
         [](ToolFilesTest& t) { fs::create_symlink(t.sentinel_ / "created", t.work_ / "scene.fbx.tmp"); }, 0644,
         true, nullptr},
        {"live link at the temporary name",
         [](ToolFilesTest& t) { fs::create_symlink(t.sentinel_ / "victim", t.work_ / "scene.fbx.tmp"); }, 0644,
         true, nullptr},
        {"private input", [](ToolFilesTest&) {}, 0600, true, nullptr},
        {"group-readable input", [](ToolFilesTest&) {}, 0640, true, nullptr},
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
        // A refused media folder leaves the clip in a private folder of the run's own, nowhere else.
        auto now = Outside();
        int privateClips = 0;
        for (auto it = now.begin(); it != now.end();) {
            if (it->first.rfind("tmp/fbx-media-", 0) != 0) {
                ++it;
                continue;
            }
            if (it->first.find('/', 4) == std::string::npos)
                EXPECT_EQ(it->second, "448 <folder>") << it->first; // 0700
            else if (it->second.size() == kClipBytes.size() + 4 && it->second.substr(4) == kClipBytes)
                ++privateClips;
            it = now.erase(it);
        }
        EXPECT_EQ(now, outside);
        EXPECT_EQ(privateClips, c.mediaExtracted ? 0 : 1);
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
        EXPECT_NE(after.find("Content: "), std::string::npos);
        if (c.mediaExtracted) {
            EXPECT_FALSE(fs::is_symlink(work_ / "scene.fbm" / "clip.avi"));
            EXPECT_EQ(Slurp(work_ / "scene.fbm" / "clip.avi"), kClipBytes);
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
        auto contentOf = [](const std::string& file) {
            const size_t at = file.find("Content: ");
            return at == std::string::npos ? std::string() : file.substr(at, file.find('\n', at) - at);
        };
        const std::string content = contentOf(text);
        ASSERT_GT(content.size(), 20u);

        RunResult r = RunTool("work/scene.fbx");
        EXPECT_EQ(r.exitCode, 0);
        const std::string after = Read("work/scene.fbx");
        EXPECT_EQ(contentOf(after), content);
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

} // namespace
