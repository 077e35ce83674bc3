// End-to-end checks of what the rewritten input embeds: the bytes the input carried, whatever
// folder could or could not hold them on the way, and nothing the input only names. Inputs are
// written by our own writer, FBX 7 ASCII and FBX 6 binary.
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/video.h"

#include "tool/tool_export.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace tooltest;

const char* const kWriters[] = {"FBX ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"};

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
}

// Every entry under a folder (links not followed): a file's bytes, "<folder>" for a folder.
std::map<std::string, std::string> Listing(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().lexically_relative(folder).string();
        entries[name] = it->is_directory() && !it->is_symlink() ? "<folder>" : Slurp(it->path());
    }
    return entries;
}

// The lines of every "Content" record of an ASCII file, in order.
std::vector<std::string> ContentsOf(const std::string& file)
{
    std::vector<std::string> lines;
    for (size_t at = file.find("Content: "); at != std::string::npos; at = file.find("Content: ", at + 1))
        lines.push_back(file.substr(at, file.find('\n', at) - at));
    return lines;
}

// A "Content" record of one value holding the bytes, as an ASCII file has it (standard
// Base64 with padding).
std::string ContentLine(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? uint8_t(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            text += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return "Content: \"" + text + "\"";
}

class ToolMediaEmbedTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        work_ = folder_ / "work";
        fs::create_directories(work_);
    }

    RunResult RunTool(const std::string& tmp)
    {
        return Run(FBX_TOOL_PATH, "work/in.fbx", std::nullopt, "TMPDIR='" + tmp + "'");
    }

    fs::path work_;
};

// A scene received from elsewhere names files beside the user's own: a relative ".ssh/id_rsa",
// an absolute path below the input's folder, a template path and a stereo rig's precomputed
// file below it, none with bytes of its own. The rewritten input keeps them as names and reads none of them (also files of mode
// 0600), while the clip the input did embed comes back, run after run.
TEST_F(ToolMediaEmbedTest, FilesTheInputOnlyNamesStayReferences)
{
    const std::string own = std::string("own\0clip", 8) + std::string(40, 'o');
    for (const char* writer : kWriters) {
        SCOPED_TRACE(writer);
        fs::remove_all(work_);
        Put(work_ / "own" / "a.png", own);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, [&](FbxScene* scene) {
            FbxVideo::Create(scene, "Own")->SetFileName((work_ / "own" / "a.png").c_str());
            FbxVideo::Create(scene, "Key")->SetFileName(".ssh/id_rsa");
            FbxVideo::Create(scene, "Beside")->SetFileName((work_ / "pictures" / "s.png").c_str());
            FbxContainer* container = FbxContainer::Create(scene, "Box");
            container->TemplateName.Set(FbxText("t.name"));
            container->TemplatePath.Set(FbxText((work_ / "notes" / "s.template").c_str()));
            FbxNode* rig = FbxNode::Create(scene, "Rig");
            scene->RootNode()->AddChild(rig);
            FbxCameraStereo* stereo = FbxCameraStereo::Create(scene, "Stereo");
            rig->SetNodeAttribute(stereo);
            stereo->precompFileName.Set(FbxText((work_ / "rig" / "p.precomp").c_str()));
            stereo->relativePrecompFileName.Set(FbxText("rig/p.precomp"));
        }));
        fs::remove_all(work_ / "own");
        // The user's own files, there only after the scene was made.
        Put(work_ / ".ssh" / "id_rsa", "private key", fs::perms(0600));
        Put(work_ / "pictures" / "s.png", "private picture", fs::perms(0600));
        Put(work_ / "notes" / "s.template", "<templates/>\n");
        Put(work_ / "rig" / "p.precomp", "private precomputed", fs::perms(0600));
        // What work/ holds besides the input; an empty templates folder made for the record
        // the container has (with nothing in it) holds nothing of anyone's.
        const auto listing = [&] {
            auto all = Listing(work_);
            all.erase("in.fbx");
            for (auto it = all.begin(); it != all.end();)
                it = it->first.starts_with("in.fbm/templates") && it->second == "<folder>" ? all.erase(it) : next(it);
            return all;
        };
        auto expected = listing();
        expected["in.fbm"] = "<folder>";
        expected["in.fbm/a.png"] = own;

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = RunTool((folder_ / "tmp").string());
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            const std::string after = Read("work/in.fbx");
            EXPECT_EQ(ContentsOf(after), std::vector<std::string>{ContentLine(own)});
            EXPECT_NE(after.find("\"Path\", \"KString\", \"XRefUrl\", \"\", \".ssh/id_rsa\""), std::string::npos);
            EXPECT_NE(after.find("/work/pictures/s.png\""), std::string::npos);
            EXPECT_NE(after.find("\"templatePath\", \"KString\", \"\", \"\", \"" + (work_ / "notes").string() +
                                 "/s.template\""),
                      std::string::npos);
            EXPECT_EQ(listing(), expected);
        }
    }
}

// The media folder refused (a file stands at its name) and no private folder to be had ($TMPDIR
// missing, or a file): the clip's bytes stay in memory for the write and come back, run after
// run.
TEST_F(ToolMediaEmbedTest, BytesNoFolderCanTakeAreEmbeddedAgain)
{
    const std::string bytes = std::string("clip\0bytes\x01\x02", 13) + std::string(300, 'v');
    Put(folder_ / "tmpfile", "not a folder");
    for (const char* writer : kWriters) {
        for (const fs::path& tmp : {fs::path("/nonexistent/t"), folder_ / "tmpfile"}) {
            SCOPED_TRACE(std::string(writer) + ", TMPDIR " + tmp.string());
            fs::remove_all(work_);
            Put(work_ / "source" / "clip.avi", bytes);
            ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, [&](FbxScene* scene) {
                FbxVideo::Create(scene, "Clip")->SetFileName((work_ / "source" / "clip.avi").c_str());
            }));
            fs::remove_all(work_ / "source");
            Put(work_ / "in.fbm", "neutral");
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                RunResult r = RunTool(tmp.string());
                EXPECT_EQ(r.exitCode, 0) << r.out;
                EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
                EXPECT_EQ(ContentsOf(Read("work/in.fbx")), std::vector<std::string>{ContentLine(bytes)});
                auto entries = Listing(work_);
                entries.erase("in.fbx");
                EXPECT_EQ(entries, (std::map<std::string, std::string>{{"in.fbm", "neutral"}}));
                EXPECT_EQ(Slurp(folder_ / "tmpfile"), "not a folder");
            }
        }
    }
}

// The same for a container's template and the template it extends, and for a stereo rig's
// precomputed file: the bytes stay with the container or the camera and come back in their
// order, run after run.
TEST_F(ToolMediaEmbedTest, TemplateAndPrecomputedBytesNoFolderCanTakeAreEmbeddedAgain)
{
    const std::string base = "<templates><template name=\"t.base\"><extends template=\"u.base\"/></template>"
                             "</templates>\n<!-- t's own -->\n";
    const std::string extended = "<templates><template name=\"u.base\"/></templates>\n<!-- u's own -->\n";
    const std::string precomp = std::string("pre\0computed\xff", 13) + std::string(200, 'p');
    struct Case {
        const char* name;
        std::function<void(FbxScene*)> build;
        std::vector<std::string> contents;
    };
    const Case cases[] = {
        {"template",
         [&](FbxScene* scene) {
             FbxContainer* container = FbxContainer::Create(scene, "Box");
             container->TemplateName.Set(FbxText("t.base"));
             const FbxText path((work_ / "source" / "base.template").c_str());
             container->TemplatePath.Set(path);
             container->containerTemplate->ContainerTemplatePath.Set(path);
             container->containerTemplate->AddExtendTemplatePath((work_ / "source" / "u.template").c_str());
         },
         {ContentLine(base), ContentLine(extended)}},
        {"stereo",
         [&](FbxScene* scene) {
             FbxNode* rig = FbxNode::Create(scene, "Rig");
             scene->RootNode()->AddChild(rig);
             FbxCameraStereo* stereo = FbxCameraStereo::Create(scene, "Stereo");
             rig->SetNodeAttribute(stereo);
             stereo->precompFileName.Set(FbxText((work_ / "source" / "p.precomp").c_str()));
             stereo->relativePrecompFileName.Set(FbxText("source/p.precomp"));
         },
         {ContentLine(precomp)}},
    };
    Put(folder_ / "tmpfile", "not a folder");
    for (const Case& c : cases) {
        for (const char* writer : kWriters) {
            for (const fs::path& tmp : {fs::path("/nonexistent/t"), folder_ / "tmpfile"}) {
                SCOPED_TRACE(std::string(c.name) + ", " + writer + ", TMPDIR " + tmp.string());
                fs::remove_all(work_);
                Put(work_ / "source" / "base.template", base);
                Put(work_ / "source" / "u.template", extended);
                Put(work_ / "source" / "p.precomp", precomp);
                ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, c.build));
                fs::remove_all(work_ / "source");
                Put(work_ / "in.fbm", "neutral");
                for (int run = 1; run <= 2; ++run) {
                    SCOPED_TRACE("run " + std::to_string(run));
                    RunResult r = RunTool(tmp.string());
                    EXPECT_EQ(r.exitCode, 0) << r.out;
                    EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
                    EXPECT_EQ(ContentsOf(Read("work/in.fbx")), c.contents);
                    auto entries = Listing(work_);
                    entries.erase("in.fbx");
                    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"in.fbm", "neutral"}}));
                    EXPECT_EQ(Slurp(folder_ / "tmpfile"), "not a folder");
                }
            }
        }
    }
}

// A template name of 260 dotted parts with the media folder refused: its private folder in
// $TMPDIR goes 260 levels deep, and is gone after the run however deep; the bytes come back,
// run after run.
TEST_F(ToolMediaEmbedTest, DeepTemplateNamesLeaveTheTemporaryFolderAsFound)
{
    const std::string bytes = "<templates/>\n";
    std::string name = "p0";
    for (int i = 1; i < 260; ++i)
        name += ".p" + std::to_string(i);
    const fs::path tmp = folder_ / "tmp";
    for (const char* writer : kWriters) {
        SCOPED_TRACE(writer);
        fs::remove_all(work_);
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        Put(work_ / "source" / "name.template", bytes);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, [&](FbxScene* scene) {
            FbxContainer* container = FbxContainer::Create(scene, "Box");
            container->TemplateName.Set(FbxText(name.c_str()));
            const FbxText path((work_ / "source" / "name.template").c_str());
            container->TemplatePath.Set(path);
            container->containerTemplate->ContainerTemplatePath.Set(path);
        }));
        fs::remove_all(work_ / "source");
        Put(work_ / "in.fbm", "neutral");
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = RunTool(tmp.string());
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            EXPECT_EQ(ContentsOf(Read("work/in.fbx")), std::vector<std::string>{ContentLine(bytes)});
            EXPECT_TRUE(fs::is_empty(tmp)) << Listing(tmp).size() << " entries left";
        }
    }
}

} // namespace
