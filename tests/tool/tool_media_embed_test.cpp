// End-to-end checks of what the rewritten input embeds: the bytes the input carried, whatever
// folder could or could not hold them on the way, and nothing the input only names. Inputs are
// written by our own writer, FBX 7 ASCII and FBX 6 binary.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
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

// A binding table's description file (FBX 6 binary input) with no folder to take it: a file of
// its own stays in memory with a video that names it as the input did, and comes back, run
// after run; of a list of two files, which one video cannot stand for, the read fails and the
// input stays as it was.
TEST_F(ToolMediaEmbedTest, BindingTableBytesNoFolderCanTakeAreNeverLost)
{
    const std::string first = std::string("<shader\0one/>", 13) + std::string(200, 'a');
    const std::string second = std::string("<shader\0two/>", 13) + std::string(100, 'b');
    const std::string one = (work_ / "source" / "one.xml").string();
    const std::string two = (work_ / "source" / "two.xml").string();
    struct Case {
        const char* what;
        std::string urls;
        int exitCode;
    };
    const Case cases[] = {{"one file", one, 0}, {"two files", one + "|" + two, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_);
        Put(work_ / "source" / "one.xml", first);
        Put(work_ / "source" / "two.xml", second);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", "FBX 6.0 binary (*.fbx)", [&](FbxScene* scene) {
            FbxBindingTable::Create(scene, "Shader")->DescAbsoluteURL.Set(FbxText(c.urls.c_str()));
        }));
        fs::remove_all(work_ / "source");
        const std::string input = Read("work/in.fbx");
        ASSERT_NE(input.find(first.substr(0, 13)), std::string::npos);
        Put(work_ / "in.fbm", "neutral");
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = RunTool("/nonexistent/t");
            EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
            const std::string after = Read("work/in.fbx");
            if (c.exitCode == 0) {
                EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
                EXPECT_EQ(ContentsOf(after), std::vector<std::string>{ContentLine(first)});
                EXPECT_NE(after.find("\"" + one + "\""), std::string::npos) << "the table's name is gone";
            } else {
                EXPECT_FALSE(r.out.ends_with(kSuccess)) << r.out;
                EXPECT_NE(r.out.find("Error returned: Embedded file of binding table \"Shader\" could not be "
                                     "extracted\n"),
                          std::string::npos)
                    << r.out;
                EXPECT_TRUE(after == input) << "PATH was replaced";
            }
            auto entries = Listing(work_);
            entries.erase("in.fbx");
            EXPECT_EQ(entries, (std::map<std::string, std::string>{{"in.fbm", "neutral"}}));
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

bool WriteFbx5(const fs::path& path, const std::function<void(FbxScene*)>& build, bool embedded = false);
FbxFileTexture* TexturedQuad(FbxScene* scene, const char* fileName);

// The input's clip, container template or stereo rig's precomputed file is larger than the
// files the run may write (a file-size limit, SIGXFSZ ignored, as a full file system refuses
// them): the extraction fails and the bytes stay in memory for the write, which the limit
// refuses too. A binding table's description file stays in memory the same way; the media
// record of an FBX 5 file, which nothing could hold, fails the read. The run fails and the
// input stays as it was, run after run; no bytes are lost under a success.
TEST_F(ToolMediaEmbedTest, BytesAnExtractionCannotWriteAreNeverLost)
{
    const std::string clip = std::string("clip\0bytes", 10) + std::string(300000, 'v');
    const std::string base = "<templates><template name=\"t.base\"/></templates>\n<!-- " + std::string(200000, 't') +
                             " -->\n";
    const std::string precomp = std::string("pre\0computed", 12) + std::string(200000, 'p');
    struct Case {
        const char* name;
        std::function<void(FbxScene*)> build;
        // The input's writer ("FBX 5": binary FBX 5; null: each of kWriters) and the exit code.
        const char* writer = nullptr;
        int exitCode = 3;
        // What the run reports, when the read fails.
        const char* error = nullptr;
    };
    const Case cases[] = {
        {"clip",
         [&](FbxScene* scene) {
             FbxVideo::Create(scene, "v9")->SetFileName((work_ / "source" / "t.png").c_str());
         }},
        {"binding table",
         [&](FbxScene* scene) {
             FbxBindingTable::Create(scene, "Shader")
                 ->DescAbsoluteURL.Set(FbxText((work_ / "source" / "t.png").c_str()));
         },
         "FBX 6.0 binary (*.fbx)"},
        {"FBX 5 media record",
         [&](FbxScene* scene) { TexturedQuad(scene, (work_ / "source" / "t.png").c_str()); }, "FBX 5", 2,
         "Error returned: Embedded media \"t\" could not be extracted\n"},
        {"template",
         [&](FbxScene* scene) {
             FbxContainer* container = FbxContainer::Create(scene, "Box");
             container->TemplateName.Set(FbxText("t.base"));
             const FbxText path((work_ / "source" / "base.template").c_str());
             container->TemplatePath.Set(path);
             container->containerTemplate->ContainerTemplatePath.Set(path);
         }},
        {"stereo",
         [&](FbxScene* scene) {
             FbxNode* rig = FbxNode::Create(scene, "Rig");
             scene->RootNode()->AddChild(rig);
             FbxCameraStereo* stereo = FbxCameraStereo::Create(scene, "Stereo");
             rig->SetNodeAttribute(stereo);
             stereo->precompFileName.Set(FbxText((work_ / "source" / "p.precomp").c_str()));
             stereo->relativePrecompFileName.Set(FbxText("source/p.precomp"));
         }},
    };
    // 150 blocks: 75 or 150 KiB (the shell's block is 512 or 1024 bytes), below every file above.
    const std::string limit = "trap '' XFSZ; ulimit -f 150; ";
    for (const Case& c : cases) {
        std::vector<const char*> writers(std::begin(kWriters), std::end(kWriters));
        if (c.writer)
            writers = {c.writer};
        for (const char* writer : writers) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer);
            fs::remove_all(work_);
            Put(work_ / "source" / "t.png", clip);
            Put(work_ / "source" / "base.template", base);
            Put(work_ / "source" / "p.precomp", precomp);
            if (std::string(writer) == "FBX 5")
                ASSERT_TRUE(WriteFbx5(work_ / "in.fbx", c.build, true));
            else
                ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, c.build));
            fs::remove_all(work_ / "source");
            const std::string input = Read("work/in.fbx");
            ASSERT_GT(input.size(), 200000u);
            fs::create_directories(folder_ / "tmp");
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                RunResult r = Run(FBX_TOOL_PATH, "work/in.fbx", std::nullopt,
                                  limit + "TMPDIR='" + (folder_ / "tmp").string() + "'");
                EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
                EXPECT_FALSE(r.out.ends_with(kSuccess)) << r.out;
                if (c.error) {
                    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
                }
                EXPECT_TRUE(Read("work/in.fbx") == input) << "PATH was replaced";
                // Nothing holds a part of the bytes: the media folder (made for them) is empty but
                // for folders, and the failed write's "in.fbx.tmp" stays, as for any failed export.
                for (const auto& [name, what] : Listing(work_)) {
                    if (name != "in.fbx" && name != "in.fbx.tmp") {
                        EXPECT_EQ(what, "<folder>") << name;
                    }
                }
                EXPECT_TRUE(fs::is_empty(folder_ / "tmp"));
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

// Replaces the first occurrence of from by to; false when there is none.
bool ReplaceFirst(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// Replaces every occurrence of from by to, which is as long (a binary file's lengths stay true).
int ReplaceSameLength(std::string& text, const std::string& from, const std::string& to)
{
    EXPECT_EQ(from.size(), to.size());
    int count = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()), ++count)
        text.replace(at, from.size(), to);
    return count;
}

// A clip whose "Content" holds no bytes (`Content: ""`, `Content: ` without a value, a raw value
// of 0 bytes; FBX 7 ASCII, binary and protected, FBX 6 ASCII and binary) names its file only:
// nothing is read from the name, here the user's private key beside the input, and a later clip
// of the same stored name with bytes of its own still takes that name in the media folder, run
// after run.
TEST_F(ToolMediaEmbedTest, AnEmptyContentNamesItsFileOnly)
{
    const std::string key = "private key";
    const std::string bytes = std::string("real\0clip", 9) + std::string(60, 'r');
    struct Case {
        const char* what;
        const char* writer;
        const char* password;
        // The text edit that gives the input its form (ASCII files only).
        std::function<bool(std::string&)> edit;
    };
    const Case cases[] = {
        {"FBX 7 ASCII, Content without a value", "FBX ascii (*.fbx)", nullptr,
         [](std::string&) { return true; }},
        {"FBX 7 ASCII, Content \"\"", "FBX ascii (*.fbx)", nullptr,
         [](std::string& text) { return ReplaceFirst(text, "Content: \n", "Content: \"\"\n"); }},
        {"FBX 7 binary, raw value of 0 bytes", "FBX binary (*.fbx)", nullptr, nullptr},
        {"FBX 7 binary with a password", "FBX encrypted (*.fbx)", "sesame", nullptr},
        // Our FBX 6 ASCII writer embeds nothing: the records are the ones its binary twin writes.
        {"FBX 6 ASCII", "FBX 6.0 ascii (*.fbx)", nullptr,
         [&](std::string& text) {
             const std::string key = "Filename: \".ssh/id_rsa\"\n\t\tRelativeFilename: \"\"\n";
             const std::string real = "Filename: \"xssh/id_rsa\"\n\t\tRelativeFilename: \"\"\n";
             return ReplaceFirst(text, key, key + "\t\tContent: \"\"\n") &&
                    ReplaceFirst(text, real, real + "\t\t" + ContentLine(bytes) + "\n");
         }},
        {"FBX 6 binary, raw value of 0 bytes", "FBX 6.0 binary (*.fbx)", nullptr, nullptr},
    };
    const fs::path tmp = folder_ / "tmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A protected file cannot be edited: it holds the empty clip alone.
        const bool second = c.password == nullptr;
        fs::remove_all(work_);
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        // An empty file gives the first clip a "Content" of no bytes; the second clip's name
        // becomes the first's once the file is written.
        Put(work_ / ".ssh" / "id_rsa", "");
        Put(work_ / "xssh" / "id_rsa", bytes);
        ASSERT_TRUE(ExportEmbedded(
            work_ / "in.fbx", c.writer,
            [&](FbxScene* scene) {
                FbxVideo::Create(scene, "Key")->SetFileName(".ssh/id_rsa");
                if (second)
                    FbxVideo::Create(scene, "Real")->SetFileName("xssh/id_rsa");
            },
            c.password));
        fs::remove_all(work_ / "xssh");
        std::string input = Read("work/in.fbx");
        if (c.edit) {
            ASSERT_TRUE(c.edit(input)) << input;
        }
        if (second) {
            ASSERT_GT(ReplaceSameLength(input, "xssh/id_rsa", ".ssh/id_rsa"), 0);
        }
        Write("work/in.fbx", input);
        Put(work_ / ".ssh" / "id_rsa", key, fs::perms(0600));

        auto expected = Listing(work_);
        expected.erase("in.fbx");
        expected["in.fbm"] = "<folder>";
        if (second)
            expected["in.fbm/id_rsa"] = bytes;
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = Run(FBX_TOOL_PATH, "work/in.fbx", std::string(c.password ? c.password : "") + "\n",
                              "TMPDIR='" + tmp.string() + "'");
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            const std::string after = Read("work/in.fbx");
            EXPECT_EQ(ContentsOf(after),
                      second ? std::vector<std::string>{ContentLine(bytes)} : std::vector<std::string>{});
            EXPECT_EQ(after.find(ContentLine(key).substr(10, 12)), std::string::npos) << "the key is embedded";
            auto entries = Listing(work_);
            entries.erase("in.fbx");
            EXPECT_EQ(entries, expected);
            EXPECT_TRUE(fs::is_empty(tmp));
        }
    }
}

// An ASCII FBX 7 file without its "Video" records, their connections and every line that
// names one.
std::string WithoutVideos(const std::string& text)
{
    std::vector<std::string> ids;
    std::string out;
    bool inVideo = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        start = end;
        if (line.starts_with("\tVideo: ")) {
            ids.push_back(line.substr(8, line.find(',') - 8));
            inVideo = true;
            continue;
        }
        if (inVideo) {
            inVideo = line != "\t}\n";
            continue;
        }
        bool connection = line.find("Video::") != std::string::npos;
        for (const std::string& id : ids)
            connection = connection || line.find("C: \"OO\"," + id + ",") != std::string::npos ||
                         line.find("C: \"OP\"," + id + ",") != std::string::npos;
        if (!connection)
            out += line;
    }
    return out;
}

// A node with a one-quad mesh and a Lambert material whose "DiffuseColor" has a texture of
// that file name (the texture).
FbxFileTexture* TexturedQuad(FbxScene* scene, const char* fileName)
{
    FbxNode* node = FbxNode::Create(scene, "Quad");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "QuadMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i & 1, i >> 1, 1.0, 1.0), i);
    mesh->BeginPolygon();
    for (int i : {0, 1, 3, 2})
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    FbxSurfaceLambert* material = FbxSurfaceLambert::Create(scene, "Clay");
    node->AddMaterial(material);
    FbxFileTexture* texture = FbxFileTexture::Create(scene, "Map");
    texture->SetFileName(fileName);
    texture->SetRelativeFileName(fileName);
    (void)material->FindProperty("DiffuseColor").LinkSource(texture);
    return texture;
}

// A version-5-layout FBX 5 ASCII file of the scene build makes; embedded: a binary one that
// embeds its media.
bool WriteFbx5(const fs::path& path, const std::function<void(FbxScene*)>& build, bool embedded)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    build(scene);
    FbxReturnStatus status;
    bool ok = false;
    {
        Fbx5FileWriter writer(*manager, nullptr, 0, status);
        writer.SetIOSettings(settings);
        writer.SetFileType(embedded ? Fbx5FileWriter::kBinary : Fbx5FileWriter::kAscii);
        settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", embedded);
        ok = writer.FileCreate(path.c_str()) && writer.Write(scene);
        ok = writer.FileClose() && ok;
    }
    manager->Destroy();
    return ok;
}

// Names an input gives outside any clip, here the user's private key beside it: a texture
// without video (FBX 7, FBX 6, and an FBX 5 file whose media record has no content), a light's
// gobo, a binding table's description. The rewritten input gains a video for each, which keeps
// the name and reads nothing from it, run after run.
TEST_F(ToolMediaEmbedTest, NamesOutsideAnyClipStayReferences)
{
    const std::string key = "private key";
    struct Case {
        const char* what;
        const char* writer; // null: FBX 5
        std::function<void(FbxScene*)> build;
    };
    const Case cases[] = {
        {"FBX 7 texture without video", "FBX ascii (*.fbx)", [](FbxScene* scene) { TexturedQuad(scene, ".ssh/id_rsa"); }},
        {"FBX 7 light", "FBX ascii (*.fbx)",
         [](FbxScene* scene) {
             FbxNode* lamp = FbxNode::Create(scene, "Lamp");
             scene->RootNode()->AddChild(lamp);
             FbxLight* light = FbxLight::Create(scene, "Light");
             light->fileName.Set(FbxText(".ssh/id_rsa"));
             lamp->SetNodeAttribute(light);
         }},
        {"FBX 7 binding table", "FBX ascii (*.fbx)",
         [](FbxScene* scene) { FbxBindingTable::Create(scene, "Shader")->DescAbsoluteURL.Set(FbxText(".ssh/id_rsa")); }},
        {"FBX 6 texture without video", "FBX 6.0 binary (*.fbx)",
         [](FbxScene* scene) { TexturedQuad(scene, ".ssh/id_rsa"); }},
        {"FBX 5 texture, media without content", nullptr, [](FbxScene* scene) { TexturedQuad(scene, ".ssh/id_rsa"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_);
        fs::create_directories(work_);
        if (c.writer)
            ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", c.writer, c.build));
        else
            ASSERT_TRUE(WriteFbx5(work_ / "in.fbx", c.build));
        // The FBX 7 writer makes a video for every such name: the input has none.
        if (c.writer && std::string(c.writer) == "FBX ascii (*.fbx)") {
            const std::string input = Read("work/in.fbx");
            Write("work/in.fbx", WithoutVideos(input));
            ASSERT_EQ(Read("work/in.fbx").find("Video::"), std::string::npos);
        }
        Put(work_ / ".ssh" / "id_rsa", key, fs::perms(0600));
        auto expected = Listing(work_);
        expected.erase("in.fbx");
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = RunTool((folder_ / "tmp").string());
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            const std::string after = Read("work/in.fbx");
            EXPECT_NE(after.find("\"Video::"), std::string::npos) << "the name has a video";
            EXPECT_EQ(ContentsOf(after), std::vector<std::string>{});
            EXPECT_EQ(after.find(ContentLine(key).substr(10, 12)), std::string::npos) << "the key is embedded";
            auto entries = Listing(work_);
            entries.erase("in.fbx");
            EXPECT_EQ(entries, expected);
        }
    }
}

// A stereo rig given only "PrecompFileName" is written with its bytes and an empty
// "RelativePrecompFileName": the bytes come back, run after run, from the media folder the run
// extracts them into (removed before each run, so they come from the file alone).
TEST_F(ToolMediaEmbedTest, ARigWithoutARelativeNameKeepsItsBytes)
{
    const std::string precomp = std::string("pre\0computed\xfe", 13) + std::string(90, 'q');
    for (const char* writer : kWriters) {
        SCOPED_TRACE(writer);
        fs::remove_all(work_);
        Put(work_ / "source" / "p.precomp", precomp);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, [&](FbxScene* scene) {
            FbxNode* rig = FbxNode::Create(scene, "Rig");
            scene->RootNode()->AddChild(rig);
            FbxCameraStereo* stereo = FbxCameraStereo::Create(scene, "Stereo");
            rig->SetNodeAttribute(stereo);
            stereo->precompFileName.Set(FbxText((work_ / "source" / "p.precomp").c_str()));
        }));
        fs::remove_all(work_ / "source");
        if (std::string(writer) == "FBX ascii (*.fbx)") {
            const std::string input = Read("work/in.fbx");
            ASSERT_EQ(ContentsOf(input), std::vector<std::string>{ContentLine(precomp)});
            ASSERT_NE(input.find("\"RelativePrecompFileName\", \"KString\", \"\", \"\", \"\""), std::string::npos);
        }
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            fs::remove_all(work_ / "in.fbm");
            RunResult r = RunTool((folder_ / "tmp").string());
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            EXPECT_EQ(ContentsOf(Read("work/in.fbx")), std::vector<std::string>{ContentLine(precomp)});
            EXPECT_EQ(Slurp(work_ / "in.fbm" / "p.precomp"), precomp);
        }
    }
}

// A texture with two videos: the first, named "pictures/a.png" (no such file), and the second,
// named ".ssh/id_rsa", where the user's private key lies beside the input. Connected in that
// order, the texture gives the first the second's name. When the second only names that file
// (no bytes of its own) or carries bytes no folder can take (kept in memory: the media folder
// refused and $TMPDIR missing), the first names a file the input never carried, and the
// rewritten input reads nothing from it, run after run (FBX 7 and FBX 6 input).
TEST_F(ToolMediaEmbedTest, AVideoItsTextureRenamesReadsNothingTheInputOnlyNames)
{
    const std::string key = "private key";
    const std::string decoy = std::string("decoy\0bytes", 11) + std::string(20, 'd');
    for (const char* writer : kWriters) {
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(writer) + (kept ? ", second video's bytes kept" : ", names only"));
            fs::remove_all(work_);
            fs::create_directories(work_);
            // Bytes of its own for the second video, when it has any, are a decoy's.
            if (kept)
                Put(work_ / ".ssh" / "id_rsa", decoy);
            ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, [&](FbxScene* scene) {
                FbxFileTexture* texture = TexturedQuad(scene, "pictures/a.png");
                FbxVideo* first = FbxVideo::Create(scene, "First");
                first->SetFileName("pictures/a.png");
                texture->RootProperty().LinkSource(first);
                FbxVideo* second = FbxVideo::Create(scene, "Second");
                second->SetFileName(kept ? (work_ / ".ssh" / "id_rsa").c_str() : ".ssh/id_rsa");
                texture->RootProperty().LinkSource(second);
                // Stored apart, as a file from elsewhere has them.
                first->Path.Set(FbxText("pictures/a.png"));
                first->RelPath.Set(FbxText("pictures/a.png"));
            }));
            const std::string input = Read("work/in.fbx");
            ASSERT_EQ(input.find(ContentLine(key).substr(10, 12)), std::string::npos);
            Put(work_ / ".ssh" / "id_rsa", key, fs::perms(0600));
            if (kept)
                Put(work_ / "in.fbm", "neutral");
            auto expected = Listing(work_);
            expected.erase("in.fbx");
            const std::vector<std::string> contents =
                kept ? std::vector<std::string>{ContentLine(decoy)} : std::vector<std::string>{};
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                RunResult r = RunTool(kept ? "/nonexistent/t" : (folder_ / "tmp").string());
                EXPECT_EQ(r.exitCode, 0) << r.out;
                EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
                const std::string after = Read("work/in.fbx");
                EXPECT_EQ(ContentsOf(after), contents);
                EXPECT_EQ(after.find(ContentLine(key).substr(10, 12)), std::string::npos) << "the key is embedded";
                auto entries = Listing(work_);
                entries.erase("in.fbx");
                EXPECT_EQ(entries, expected);
            }
        }
    }
}

// A texture with two videos, the one carrying bytes connected first, then one that only names
// the user's private key: connecting the second leaves the first its names and bytes. The
// output embeds those bytes under their name, the second video stays a name, and the key is
// read by nothing, run after run (FBX 7 ASCII and FBX 6 binary input).
TEST_F(ToolMediaEmbedTest, AVideoCarryingBytesKeepsThemWhenASecondIsConnected)
{
    const std::string bytes = std::string("carried\0image", 13) + std::string(64, 'c');
    const std::string key = "private key";
    for (const char* writer : kWriters) {
        SCOPED_TRACE(writer);
        fs::remove_all(work_);
        Put(work_ / "source" / "c.png", bytes);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", writer, [&](FbxScene* scene) {
            FbxFileTexture* texture = TexturedQuad(scene, "c.png");
            FbxVideo* carrying = FbxVideo::Create(scene, "Carrying");
            carrying->SetFileName((work_ / "source" / "c.png").c_str());
            texture->RootProperty().LinkSource(carrying);
            FbxVideo* named = FbxVideo::Create(scene, "Named");
            named->SetFileName(".ssh/id_rsa");
            texture->RootProperty().LinkSource(named);
            // Stored apart, as a file from elsewhere has them.
            carrying->Path.Set(FbxText((work_ / "source" / "c.png").c_str()));
            carrying->RelPath.Set(FbxText("source/c.png"));
        }));
        fs::remove_all(work_ / "source");
        const std::string input = Read("work/in.fbx");
        ASSERT_TRUE(input.find(bytes) != std::string::npos || ContentsOf(input) == std::vector{ContentLine(bytes)});
        Put(work_ / ".ssh" / "id_rsa", key, fs::perms(0600));
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = RunTool((folder_ / "tmp").string());
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            const std::string after = Read("work/in.fbx");
            EXPECT_EQ(ContentsOf(after), std::vector<std::string>{ContentLine(bytes)});
            // The bytes are named as the first video had them; the second names the key.
            const size_t content = after.find(ContentLine(bytes));
            const size_t video = after.rfind("Video", content);
            ASSERT_NE(video, std::string::npos);
            EXPECT_NE(after.substr(video, content - video).find("c.png\""), std::string::npos)
                << after.substr(video, content - video);
            EXPECT_NE(after.find(".ssh/id_rsa\""), std::string::npos);
            EXPECT_EQ(Slurp(work_ / "in.fbm" / "c.png"), bytes);
            EXPECT_EQ(Slurp(work_ / ".ssh" / "id_rsa"), key);
        }
    }
}

// A record of a kind the readers know nothing of whose sub-type names the video class: the
// reader makes a video of it through its properties alone, which name the user's private key
// beside the input. That video only names its file, and the rewritten input reads nothing from
// it, run after run (FBX 7 and FBX 6 input).
TEST_F(ToolMediaEmbedTest, AClipFromARecordOfAnotherKindReadsNothing)
{
    const std::string key = "private key";
    const struct {
        const char* writer;
        const char* record;
        const char* other;
    } cases[] = {
        {"FBX ascii (*.fbx)", "\tVideo: 2, \"Video::Key\", \"Clip\"", "\tCustom: 2, \"Custom::Key\", \"FbxVideo\""},
        {"FBX 6.0 ascii (*.fbx)", "\tVideo: \"Video::Key\", \"Clip\"", "\tCustom: \"Custom::Key\", \"FbxVideo\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        fs::remove_all(work_);
        fs::create_directories(work_);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", c.writer, [&](FbxScene* scene) {
            FbxVideo::Create(scene, "Key")->SetFileName(".ssh/id_rsa");
        }));
        std::string input = Read("work/in.fbx");
        ASSERT_TRUE(ReplaceFirst(input, c.record, c.other));
        Write("work/in.fbx", input);
        Put(work_ / ".ssh" / "id_rsa", key, fs::perms(0600));
        auto expected = Listing(work_);
        expected.erase("in.fbx");
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = RunTool((folder_ / "tmp").string());
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            const std::string after = Read("work/in.fbx");
            EXPECT_NE(after.find("\"Path\", \"KString\", \"XRefUrl\", \"\", \".ssh/id_rsa\""), std::string::npos)
                << "the video keeps its name";
            EXPECT_EQ(ContentsOf(after), std::vector<std::string>{});
            EXPECT_EQ(after.find(ContentLine(key).substr(10, 12)), std::string::npos) << "the key is embedded";
            auto entries = Listing(work_);
            entries.erase("in.fbx");
            EXPECT_EQ(entries, expected);
        }
    }
}

// A file of the "Embedding" section stored as ".ssh/id_rsa", the name of the user's private key
// beside the input, whose consumer is a video. With bytes of its own (a decoy's), the video
// names where they went and the rewritten input carries them, never the key; without, the
// video only names the key and the rewritten input reads nothing from it; run after run.
TEST_F(ToolMediaEmbedTest, FilesOfTheEmbeddingSectionEmbedTheirOwnBytesOnly)
{
    const std::string key = "private key";
    const std::string decoy = std::string("decoy\0bytes", 11) + std::string(20, 'd');
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried ? "with content" : "without content");
        fs::remove_all(work_);
        fs::create_directories(work_);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", "FBX ascii (*.fbx)", [&](FbxScene* scene) {
            FbxVideo::Create(scene, "Holder")->SetFileName("pictures/x.png");
        }));
        std::string input = Read("work/in.fbx");
        const size_t at = input.find("\tVideo: ");
        ASSERT_NE(at, std::string::npos);
        const std::string id = input.substr(at + 8, input.find(',', at) - at - 8);
        input += "Embedding:  {\n\tFile:  {\n\t\tFilename: \".ssh/id_rsa\"\n";
        if (carried)
            input += "\t\tContent: " + std::to_string(decoy.size()) + " {\n\t\t\tBinaryData: \"" +
                     ContentLine(decoy).substr(10) + "\n\t\t}\n";
        input += "\t\tConsumers:  {\n\t\t\tConsumer: " + id + ", \"Path\", 0\n\t\t}\n\t}\n}\n";
        Write("work/in.fbx", input);
        Put(work_ / ".ssh" / "id_rsa", key, fs::perms(0600));
        const std::vector<std::string> contents =
            carried ? std::vector<std::string>{ContentLine(decoy)} : std::vector<std::string>{};
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = RunTool((folder_ / "tmp").string());
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            const std::string after = Read("work/in.fbx");
            EXPECT_EQ(ContentsOf(after), contents);
            EXPECT_EQ(after.find(ContentLine(key).substr(10, 12)), std::string::npos) << "the key is embedded";
            EXPECT_EQ(Slurp(work_ / ".ssh" / "id_rsa"), key);
        }
    }
}

} // namespace
