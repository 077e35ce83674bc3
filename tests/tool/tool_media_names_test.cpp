// End-to-end checks of the names embedded media and container templates are extracted under:
// clips and templates whose names end alike, or whose names meet in the media folder, each keep
// their own bytes, in the extracted files and in the rewritten input, run after run. Inputs are
// written by our own writer (FBX 7 ASCII and FBX 6 binary) with every file embedded.
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/scene.h"
#include "scene/shading/video.h"

#include "tool/tool_export.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tooltest;

const char* const kWriters[] = {"FBX ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"};

std::string Base64(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// The line an ASCII file holds for a "Content" record of these bytes ("" for none).
std::string ContentLine(const std::string& bytes)
{
    return bytes.empty() ? "Content: " : "Content: \"" + Base64(bytes) + "\"";
}

// The lines of every "Content" record of an ASCII file, sorted: records move with their objects.
std::vector<std::string> SortedContents(const std::string& file)
{
    std::vector<std::string> lines;
    for (size_t at = file.find("Content: "); at != std::string::npos; at = file.find("Content: ", at + 1))
        lines.push_back(file.substr(at, file.find('\n', at) - at));
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file under a folder, by its path relative to the folder, with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file())
            files[it->path().lexically_relative(folder).string()] = Slurp(it->path());
    }
    return files;
}

// A file of the scene: its path below the scene's source folder and its bytes; empty bytes are
// no file (a clip names it, it is not there to embed).
struct Source {
    std::string path;
    std::string bytes;
};

// A container of a dotted template name, with its template file and those it extends.
struct ContainerSource {
    std::string templateName;
    Source file;
    std::vector<Source> extended;
};

// Videos (one per clip, in order), then containers, written with media embedded by the named
// writer to path; the source files live in src/ beside it only while it is written, so their
// bytes live in the scene file alone.
bool WriteScene(const fs::path& path, const char* writer, const std::vector<Source>& clips,
                const std::vector<ContainerSource>& containers)
{
    const fs::path src = path.parent_path() / "src";
    auto place = [&](const Source& s) {
        const fs::path file = src / s.path;
        fs::create_directories(file.parent_path());
        if (!s.bytes.empty())
            std::ofstream(file, std::ios::binary) << s.bytes;
        return file.string();
    };
    const bool ok = ExportEmbedded(path, writer, [&](FbxScene* scene) {
        int n = 0;
        for (const Source& clip : clips) {
            FbxVideo* video = FbxVideo::Create(scene, ("Clip" + std::to_string(++n)).c_str());
            video->SetFileName(place(clip).c_str());
        }
        for (const ContainerSource& c : containers) {
            FbxContainer* container = FbxContainer::Create(scene, ("Box" + std::to_string(++n)).c_str());
            const std::string file = place(c.file);
            container->TemplateName.Set(FbxText(c.templateName.c_str()));
            container->TemplatePath.Set(FbxText(file.c_str()));
            if (!container->containerTemplate)
                continue;
            container->containerTemplate->ContainerTemplatePath.Set(FbxText(file.c_str()));
            for (const Source& e : c.extended)
                container->containerTemplate->AddExtendTemplatePath(place(e).c_str());
        }
    });
    fs::remove_all(src);
    return ok;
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

class ToolMediaNamesTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        work_ = folder_ / "work";
        tmp_ = folder_ / "tmp";
    }

    void Fresh()
    {
        fs::remove_all(work_);
        fs::remove_all(tmp_);
        fs::create_directories(work_);
        fs::create_directories(tmp_);
    }

    RunResult RunTool() { return Run(FBX_TOOL_PATH, "work/scene.fbx", std::nullopt, "TMPDIR='" + tmp_.string() + "'"); }

    // Runs the tool twice on work/scene.fbx, the second time on its own output with the media
    // folder gone (so every byte comes from the file): each run exits 0, its output holds the
    // "Content" records of these bytes and the media folder these files.
    void RunTwice(const std::vector<std::string>& contentBytes, const std::map<std::string, std::string>& files)
    {
        std::vector<std::string> contents;
        for (const std::string& bytes : contentBytes)
            contents.push_back(ContentLine(bytes));
        std::sort(contents.begin(), contents.end());
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            if (!fs::is_regular_file(work_ / "scene.fbm"))
                fs::remove_all(work_ / "scene.fbm");
            RunResult r = RunTool();
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            EXPECT_EQ(SortedContents(Read("work/scene.fbx")), contents);
            EXPECT_EQ(Files(work_ / "scene.fbm"), files);
            // Nothing is left in the temporary folder.
            EXPECT_TRUE(fs::is_empty(tmp_));
        }
    }

    fs::path work_, tmp_;
};

// Templates whose dotted names end in the same part are extracted each into the folder of its
// whole name, with its own bytes: two containers of "a.name" and "b.name", and a template
// "t.base" that extends "u.base".
TEST_F(ToolMediaNamesTest, TemplatesWhoseNamesEndAlikeKeepTheirOwnBytes)
{
    const std::string a = "<templates><template name=\"a.name\"/></templates>\n";
    const std::string b = "<templates><!-- b's own --><template name=\"b.name\"/></templates>\n";
    const std::string t =
        "<templates><template name=\"t.base\"><extends template=\"u.base\"/></template></templates>\n";
    const std::string u = "<templates><!-- u's own --><template name=\"u.base\"/></templates>\n";
    struct Case {
        const char* what;
        std::vector<ContainerSource> containers;
        std::vector<std::string> contents;
        std::map<std::string, std::string> files;
    };
    const Case cases[] = {
        {"a.name and b.name",
         {{"a.name", {"a/name.template", a}, {}}, {"b.name", {"b/name.template", b}, {}}},
         {a, b},
         {{"templates/a/name.template", a}, {"templates/b/name.template", b}}},
        {"t.base extends u.base",
         {{"t.base", {"t/base.template", t}, {{"u/base.template", u}}}},
         {t, u},
         {{"templates/t/base.template", t}, {"templates/u/base.template", u}}},
    };
    for (const Case& c : cases) {
        for (const char* writer : kWriters) {
            SCOPED_TRACE(std::string(writer) + ", " + c.what);
            Fresh();
            ASSERT_TRUE(WriteScene(work_ / "scene.fbx", writer, {}, c.containers));
            RunTwice(c.contents, c.files);
        }
    }
}

// Clips that store one name: each with bytes of its own keeps them, other bytes under the next
// free name; a clip without bytes of its own, or with the same bytes as one before it, shares
// the earlier file and is written back without bytes of its own.
TEST_F(ToolMediaNamesTest, ClipsOfOneStoredNameKeepTheirOwnBytes)
{
    const std::string first = std::string("first\0clip", 10) + std::string(200, 'f');
    const std::string second = std::string("second\0clip", 11) + std::string(100, 's');
    for (const char* writer : kWriters) {
        SCOPED_TRACE(writer);
        Fresh();
        // "sa/" and "sb/" hold two files of the name "t.png"; the third clip names the first's
        // file again, so the writer embeds no bytes for it.
        ASSERT_TRUE(WriteScene(work_ / "scene.fbx", writer,
                               {{"sa/t.png", first}, {"sb/t.png", second}, {"sa/t.png", first}, {"sc/t.png", first}},
                               {}));
        // Then every clip stores one name.
        std::string scene = Read("work/scene.fbx");
        ASSERT_GT(ReplaceSameLength(scene, "/sb/t.png", "/sa/t.png"), 0);
        ASSERT_GT(ReplaceSameLength(scene, "/sc/t.png", "/sa/t.png"), 0);
        ASSERT_EQ(scene.find("/sb/"), std::string::npos);
        Write("work/scene.fbx", scene);
        RunTwice({first, second, "", ""}, {{"t.png", first}, {"1/t.png", second}});
    }
}

// A clip stored under the name "templates" leaves that name in the media folder to the
// containers' templates: both keep their bytes. So too in the run's private folder, where a
// file at the media folder's name sends both.
TEST_F(ToolMediaNamesTest, AClipNamedTemplatesLeavesTheTemplatesFolderBe)
{
    const std::string clip = std::string("clip\0named templates", 21);
    const std::string bytes = "<templates><template name=\"t.name\"/></templates>\n";
    for (const bool refused : {false, true}) {
        for (const char* writer : kWriters) {
            SCOPED_TRACE(std::string(writer) + (refused ? ", a file at the media folder's name" : ""));
            Fresh();
            ASSERT_TRUE(WriteScene(work_ / "scene.fbx", writer, {{"c/templates", clip}},
                                   {{"t.name", {"t/name.template", bytes}, {}}}));
            // FBX 7 files hold the clip before the container, FBX 6 files after it: both orders.
            std::map<std::string, std::string> files = {{"1/templates", clip}, {"templates/t/name.template", bytes}};
            if (refused) {
                Write("work/scene.fbm", "neutral");
                files = {};
            }
            RunTwice({clip, bytes}, files);
            if (refused) {
                EXPECT_EQ(Read("work/scene.fbm"), "neutral");
            }
        }
    }
}

// Clips of one stored name with bytes of their own take the next free name in the media folder
// that can hold them: an entry "1" that is no folder (a file the user keeps there, a link, a clip
// stored as "1" before them) is stepped past and left as it is, and no clip shares another's
// file; run after run, the media folder kept.
TEST_F(ToolMediaNamesTest, TheNextFreeNameStepsPastWhatIsNoFolder)
{
    const std::string first = std::string("first\0clip", 10) + std::string(120, 'f');
    const std::string second = std::string("second\0clip", 11) + std::string(80, 's');
    const std::string own = "the user's own";
    const std::string one = std::string("clip\0stored as 1", 16);
    enum class At { File, Link, Clip };
    for (const At at : {At::File, At::Link, At::Clip}) {
        for (const char* writer : kWriters) {
            SCOPED_TRACE(std::string(writer) + (at == At::File ? ", a file" : at == At::Link ? ", a link" : ", a clip"));
            Fresh();
            std::vector<Source> clips = {{"sa/t.png", first}, {"sb/t.png", second}};
            if (at == At::Clip)
                clips.insert(clips.begin(), Source{"sz/1", one});
            ASSERT_TRUE(WriteScene(work_ / "scene.fbx", writer, clips, {}));
            std::string scene = Read("work/scene.fbx");
            ASSERT_GT(ReplaceSameLength(scene, "/sb/t.png", "/sa/t.png"), 0);
            Write("work/scene.fbx", scene);
            const fs::path elsewhere = folder_ / "elsewhere";
            fs::create_directories(elsewhere);
            fs::create_directories(work_ / "scene.fbm");
            if (at == At::File)
                Write("work/scene.fbm/1", own);
            if (at == At::Link)
                fs::create_directory_symlink(elsewhere, work_ / "scene.fbm" / "1");
            std::vector<std::string> contents = {ContentLine(first), ContentLine(second)};
            std::map<std::string, std::string> files = {{"t.png", first}, {"2/t.png", second}};
            if (at != At::Link)
                files["1"] = at == At::File ? own : one;
            if (at == At::Clip)
                contents.push_back(ContentLine(one));
            std::sort(contents.begin(), contents.end());
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                RunResult r = RunTool();
                EXPECT_EQ(r.exitCode, 0) << r.out;
                EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
                EXPECT_EQ(SortedContents(Read("work/scene.fbx")), contents);
                EXPECT_EQ(Files(work_ / "scene.fbm"), files);
                if (at == At::Link) {
                    EXPECT_EQ(fs::read_symlink(work_ / "scene.fbm" / "1"), elsewhere);
                }
                EXPECT_TRUE(fs::is_empty(elsewhere));
                EXPECT_TRUE(fs::is_empty(tmp_));
            }
        }
    }
}

// A template name of 2,100 dotted parts: a file in its folder below the media folder would have
// a path longer than the system takes, so the bytes stay with the container and come back, run
// after run. 1,800 parts still fit: that template is extracted.
TEST_F(ToolMediaNamesTest, TemplatesTooDeepForAPathKeepTheirBytes)
{
    const std::string bytes = "<templates><template name=\"deep\"/></templates>\n<!-- deep -->\n";
    for (const int parts : {2100, 1800}) {
        std::string name, folder = "templates";
        for (int i = 0; i < parts; ++i) {
            name += "a.";
            folder += "/a";
        }
        name += "name";
        for (const char* writer : kWriters) {
            SCOPED_TRACE(std::string(writer) + ", " + std::to_string(parts) + " parts");
            Fresh();
            ASSERT_TRUE(WriteScene(work_ / "scene.fbx", writer, {}, {{name, {"t/name.template", bytes}, {}}}));
            std::map<std::string, std::string> files;
            if (parts < 2000)
                files[folder + "/name.template"] = bytes;
            RunTwice({bytes}, files);
        }
    }
}

} // namespace
