// The private temporary folders media go to when the media folder beside the input is refused:
// none outlives the run that made it, also when a signal stops the run, or in a library program
// that destroys its manager.
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/video.h"

#include "tool/tool_export.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tooltest;

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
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

// The one private folder in tmp with the clip extracted into it, as the listing shows them.
bool HoldsOnePrivateFolderWith(const std::map<std::string, std::string>& listing, const std::string& bytes)
{
    if (listing.size() != 2)
        return false;
    const std::string& folder = listing.begin()->first;
    const auto file = std::next(listing.begin());
    return folder.starts_with("fbx-media-") && folder.size() == 16 && listing.begin()->second == "<folder>" &&
           file->first == folder + "/clip.avi" && file->second == bytes;
}

// The bytes of the one clip of the file ("" when it carries none), read from a copy in a folder
// of its own, whose media folder can be made.
std::string ClipBytes(const fs::path& file, const fs::path& scratch)
{
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::copy_file(file, scratch / "copy.fbx");
    std::string bytes;
    FbxSdkManager* manager = FbxSdkManager::Create();
    manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (importer->Initialize((scratch / "copy.fbx").c_str(), -1, manager->GetIOSettings()) &&
        importer->Import(scene) && scene->VideoCount() == 1) {
        // Bytes the file carried land in its media folder; a name alone leads elsewhere.
        const fs::path extracted = scene->VideoAt(0)->GetFileName().CStr();
        if (extracted.parent_path() == scratch / "copy.fbm")
            bytes = Slurp(extracted);
    }
    manager->Destroy();
    return bytes;
}

class ToolPrivateFoldersTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        work_ = folder_ / "work";
        tmp_ = folder_ / "tmp";
        fs::create_directories(tmp_);
    }

    // An FBX 7 file whose one clip carries its bytes, beside a file that stands at its media
    // folder's name: the bytes can only go to a private folder.
    void MakeInput()
    {
        fs::remove_all(work_);
        Put(work_ / "source" / "clip.avi", bytes_);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", "FBX ascii (*.fbx)", [&](FbxScene* scene) {
            FbxVideo::Create(scene, "Clip")->SetFileName((work_ / "source" / "clip.avi").c_str());
        }));
        fs::remove_all(work_ / "source");
        Put(work_ / "in.fbm", "neutral");
        input_ = Slurp(work_ / "in.fbx");
    }

    // An FBX 6 file whose binding table carries its one description file, whose bytes can only
    // go to a private folder.
    void MakeTableInput()
    {
        fs::remove_all(work_);
        const fs::path name = work_ / "source" / "one.xml";
        Put(name, description_);
        ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", "FBX 6.0 binary (*.fbx)", [&](FbxScene* scene) {
            FbxBindingTable::Create(scene, "Shader")->DescAbsoluteURL.Set(FbxText(name.c_str()));
        }));
        fs::remove_all(work_ / "source");
        Put(work_ / "in.fbm", "neutral");
    }

    const std::string bytes_ = std::string("clip\0bytes\x01\x02", 13) + std::string(300, 'v');
    const std::string description_ = std::string("<shader>\0\x01", 10) + std::string(200, 'd');
    fs::path work_;
    fs::path tmp_;
    std::string input_;
};

// Waits up to the time given for the condition.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A run stopped by SIGINT or SIGTERM while it works, its clip extracted into a private folder:
// the signal ends it as ever, the folder and the bytes in it go, the input stays as it was.
TEST_F(ToolPrivateFoldersTest, ARunStoppedByASignalLeavesNoPrivateFolder)
{
    for (const int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop == SIGINT ? "SIGINT" : "SIGTERM");
        MakeInput();
        const fs::path loaded = folder_ / "loaded";
        fs::remove(loaded);
        const std::string tmpdir = "TMPDIR=" + tmp_.string();
        const std::string pause = "TOOLTEST_PAUSE_AFTER_LOAD=" + loaded.string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The run's own process, with the signals' default actions whatever this one has.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            const int out = open((folder_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, 1) < 0 || chdir(folder_.c_str()) != 0)
                _exit(100);
            char* const argv[] = {const_cast<char*>(FBX_TOOL_TEST_HOST), const_cast<char*>("work/in.fbx"), nullptr};
            char* const envp[] = {const_cast<char*>(tmpdir.c_str()), const_cast<char*>(pause.c_str()),
                                  const_cast<char*>("TOOLTEST_FORMATS=library"), nullptr};
            execve(FBX_TOOL_TEST_HOST, argv, envp);
            _exit(101);
        }
        const bool paused = WaitFor([&] { return fs::exists(loaded); }, std::chrono::seconds(60));
        EXPECT_TRUE(paused) << Slurp(folder_ / "out");
        // The run is at work: its private folder holds the clip.
        EXPECT_TRUE(HoldsOnePrivateFolderWith(Listing(tmp_), bytes_)) << testing::PrintToString(Listing(tmp_));

        ASSERT_EQ(kill(pid, stop), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
        // Removed once the run is gone; nothing waits for that, so it is awaited here.
        EXPECT_TRUE(WaitFor([&] { return fs::is_empty(tmp_); }, std::chrono::seconds(30)))
            << testing::PrintToString(Listing(tmp_));
        EXPECT_EQ(Slurp(work_ / "in.fbx"), input_);
        EXPECT_EQ(Slurp(work_ / "in.fbm"), "neutral");
    }
}

// Starts the tool host on work/in.fbx with the environment given (and the library's formats);
// its output goes to the file "out" of the folder. The pid, or -1.
pid_t StartHost(const fs::path& folder, const std::vector<std::string>& environment)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || chdir(folder.c_str()) != 0)
        _exit(100);
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(const_cast<char*>("TOOLTEST_FORMATS=library"));
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(FBX_TOOL_TEST_HOST), const_cast<char*>("work/in.fbx"), nullptr};
    execve(FBX_TOOL_TEST_HOST, argv, envp.data());
    _exit(101);
}

// Ends a run started by StartHost that a failed check left behind.
struct Reaper {
    pid_t pid;
    ~Reaper()
    {
        if (pid > 0 && kill(pid, SIGKILL) == 0)
            (void)waitpid(pid, nullptr, 0);
    }
};

// The one entry of a folder, or "".
std::string OnlyEntry(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names.size() == 1 ? names[0] : std::string();
}

// $TMPDIR a link to t1 when the run makes its private folder there; then, while the run works,
// the link is pointed at t2, which holds a folder of the user's of that very name, or the private
// folder is moved away and a folder of the user's put at its name. Whether the run is killed
// (SIGKILL; its helper removes) or ends as ever (the run removes), the user's folder stays as
// it is, and only the folder the run made is removed (where it still stands as made).
TEST_F(ToolPrivateFoldersTest, OnlyTheFolderTheRunMadeIsRemoved)
{
    for (const bool killed : {true, false}) {
        for (const bool moved : {false, true}) {
            SCOPED_TRACE(std::string(killed ? "killed" : "ends") + (moved ? ", folder moved" : ", link re-pointed"));
            MakeInput();
            const fs::path t1 = folder_ / "t1", t2 = folder_ / "t2", link = folder_ / "tmplink";
            fs::remove_all(t1);
            fs::remove_all(t2);
            fs::remove(link);
            fs::create_directories(t1);
            fs::create_directories(t2);
            fs::create_directory_symlink(t1, link);
            const fs::path loaded = folder_ / "loaded", resume = folder_ / "resume";
            fs::remove(loaded);
            fs::remove(resume);
            std::vector<std::string> environment = {"TMPDIR=" + link.string(),
                                                    "TOOLTEST_PAUSE_AFTER_LOAD=" + loaded.string()};
            if (!killed)
                environment.push_back("TOOLTEST_RESUME_WHEN=" + resume.string());
            const pid_t pid = StartHost(folder_, environment);
            ASSERT_GT(pid, 0);
            Reaper reaper{pid};
            EXPECT_TRUE(WaitFor([&] { return fs::exists(loaded); }, std::chrono::seconds(60))) << Slurp(folder_ / "out");
            const std::string made = OnlyEntry(t1);
            ASSERT_TRUE(made.starts_with("fbx-media-")) << made;
            EXPECT_EQ(Slurp(t1 / made / "clip.avi"), bytes_);

            // The user's folder, at the name the run's folder had.
            const fs::path user = moved ? t1 / made : t2 / made;
            if (moved)
                fs::rename(t1 / made, t1 / "moved");
            else {
                fs::remove(link);
                fs::create_directory_symlink(t2, link);
            }
            Put(user / "mine.txt", "the user's own");

            int status = 0;
            if (killed) {
                ASSERT_EQ(kill(pid, SIGKILL), 0);
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                reaper.pid = 0;
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            } else {
                Put(resume, "");
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                reaper.pid = 0;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Slurp(folder_ / "out");
            }
            // Re-pointed: the run's folder in t1 goes (the helper's removal is awaited).
            if (!moved) {
                EXPECT_TRUE(WaitFor([&] { return fs::is_empty(t1); }, std::chrono::seconds(30)))
                    << testing::PrintToString(Listing(t1));
            } else {
                // The helper (when killed) has had its turn once the moved folder is all that
                // would be left to it; nothing finds the moved folder by a name.
                std::this_thread::sleep_for(std::chrono::milliseconds(killed ? 500 : 0));
                EXPECT_EQ(Slurp(t1 / "moved" / "clip.avi"), bytes_);
            }
            EXPECT_EQ(Slurp(user / "mine.txt"), "the user's own");
            EXPECT_EQ(Listing(user), (std::map<std::string, std::string>{{"mine.txt", "the user's own"}}));
            fs::remove(link);
        }
    }
}

// A $TMPDIR whose path is over 1,000 bytes (1,139 and 3,030): the run's private folder goes
// with the run as for a short one, and the output carries the clip, run after run.
TEST_F(ToolPrivateFoldersTest, ALongTemporaryFolderPathIsLeftAsFound)
{
    for (const size_t length : {size_t(1139), size_t(3030)}) {
        SCOPED_TRACE(length);
        MakeInput();
        // Parts of up to 200 bytes below the test's folder, to the length asked.
        fs::path deep = tmp_;
        while (deep.string().size() < length) {
            const size_t left = length - deep.string().size() - 1;
            deep /= std::string(left > 200 ? 200 : (left == 0 ? 1 : left), 'd');
        }
        ASSERT_EQ(deep.string().size(), length);
        fs::create_directories(deep);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            RunResult r = Run(FBX_TOOL_PATH, "work/in.fbx", std::nullopt, "TMPDIR='" + deep.string() + "'");
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
            EXPECT_TRUE(fs::is_empty(deep)) << testing::PrintToString(Listing(deep));
            EXPECT_NE(Slurp(work_ / "in.fbx").find("Content"), std::string::npos);
        }
        fs::remove_all(tmp_);
        fs::create_directories(tmp_);
    }
}

// The bytes of a process's memory counted under the given fields of /proc/PID/smaps_rollup
// ("Rss:", "Private_Dirty:", ...); -1 when unknown.
int64_t MemoryBytes(pid_t pid, const std::vector<std::string>& fields)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    int64_t kib = 0;
    bool any = false;
    while (std::getline(in, line)) {
        for (const std::string& field : fields) {
            if (line.starts_with(field)) {
                kib += std::stoll(line.substr(field.size()));
                any = true;
            }
        }
    }
    return any ? kib * 1024 : -1;
}

// An FBX 6 binary file with a mesh of a million points before its clip, the media folder
// refused: the helper started at the clip's extraction holds none of the memory the run has
// grown to (a copy of the run's process would share all its pages, each then copied for the
// helper as the run writes it). Read from /proc while the run works, once it has loaded the file.
TEST_F(ToolPrivateFoldersTest, TheHelperHoldsNoneOfTheRunsMemory)
{
    fs::remove_all(work_);
    Put(work_ / "source" / "clip.avi", bytes_);
    constexpr int kPoints = 1000000;
    ASSERT_TRUE(ExportEmbedded(work_ / "in.fbx", "FBX 6.0 binary (*.fbx)", [&](FbxScene* scene) {
        FbxNode* node = FbxNode::Create(scene, "Big");
        scene->RootNode()->AddChild(node);
        FbxMesh* mesh = FbxMesh::Create(scene, "BigMesh");
        node->SetNodeAttribute(mesh);
        mesh->InitControlPoints(kPoints);
        for (int i = 0; i < kPoints; ++i)
            mesh->SetControlPointAt(FbxVec4(i, i % 7, i % 13, 1.0), i);
        for (int i = 0; i + 2 < kPoints; i += 3) {
            mesh->BeginPolygon();
            for (int k = 0; k < 3; ++k)
                mesh->AddPolygon(i + k);
            mesh->EndPolygon();
        }
        FbxVideo::Create(scene, "Clip")->SetFileName((work_ / "source" / "clip.avi").c_str());
    }));
    fs::remove_all(work_ / "source");
    Put(work_ / "in.fbm", "neutral");

    const fs::path loaded = folder_ / "loaded";
    const pid_t pid = StartHost(folder_, {"TMPDIR=" + tmp_.string(), "TOOLTEST_PAUSE_AFTER_LOAD=" + loaded.string()});
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    EXPECT_TRUE(WaitFor([&] { return fs::exists(loaded); }, std::chrono::seconds(120))) << Slurp(folder_ / "out");
    EXPECT_TRUE(HoldsOnePrivateFolderWith(Listing(tmp_), bytes_)) << testing::PrintToString(Listing(tmp_));
    // The helper is the run's one child.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t helper = 0;
    children >> helper;
    ASSERT_GT(helper, 0);
    // The helper's anonymous memory, shared with the run or its own: a copy of the run's process
    // would share the run's pages (and get a copy of each the run writes afterwards). A freshly
    // started program holds what it needs to start, whatever the run's size.
    const int64_t run = MemoryBytes(pid, {"Rss:"});
    const int64_t held = MemoryBytes(helper, {"Anonymous:"});
    ASSERT_GT(run, int64_t(32) << 20);
    ASSERT_GE(held, 0);
    EXPECT_LT(held, run / 4) << "helper " << held << " bytes, run " << run << " bytes";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    reaper.pid = 0;
    // The helper still does its work: the private folder goes.
    EXPECT_TRUE(WaitFor([&] { return fs::is_empty(tmp_); }, std::chrono::seconds(30)))
        << testing::PrintToString(Listing(tmp_));
}

// A library program that reads such a file and destroys its manager: the private folder goes
// with the manager, one program after another.
TEST_F(ToolPrivateFoldersTest, ManagerRemovesItsPrivateFoldersWhenDestroyed)
{
    MakeInput();
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    ASSERT_EQ(setenv("TMPDIR", tmp_.c_str(), 1), 0);
    for (int program = 1; program <= 2; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        FbxSdkManager* manager = FbxSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
        FbxScene* scene = FbxScene::Create(manager, "Scene");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        EXPECT_TRUE(importer->Initialize((work_ / "in.fbx").c_str(), -1, manager->GetIOSettings()) &&
                    importer->Import(scene));
        // The one word of the refused media folder, for the caller (the tool prints none).
        EXPECT_STREQ(importer->GetStatus().Message(), "Unable to create .fbm folder to extract embedded files");
        EXPECT_TRUE(HoldsOnePrivateFolderWith(Listing(tmp_), bytes_)) << testing::PrintToString(Listing(tmp_));
        manager->Destroy();
        EXPECT_TRUE(fs::is_empty(tmp_)) << testing::PrintToString(Listing(tmp_));
    }
    if (before)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A library program reads the file, exports it without the embedding option and destroys its
// manager: every writer whose format carries bytes embeds the clip (it exists nowhere else),
// under the names the input gave it, never under the removed private folder's; FBX 6 ASCII,
// which cannot carry it, names it in the export status.
TEST_F(ToolPrivateFoldersTest, ClipsKeptOnlyInAPrivateFolderAreEmbeddedByEveryExportThatCarriesBytes)
{
    MakeInput();
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    ASSERT_EQ(setenv("TMPDIR", tmp_.c_str(), 1), 0);
    const struct {
        const char* writer;
        bool carries;
    } cases[] = {{"FBX ascii (*.fbx)", true},
                 {"FBX binary (*.fbx)", true},
                 {"FBX 6.0 binary (*.fbx)", true},
                 {"FBX 6.0 ascii (*.fbx)", false}};
    const std::string inputName = (work_ / "source" / "clip.avi").string();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const fs::path out = folder_ / "out" / ("scene" + std::to_string(++n) + ".fbx");
        fs::create_directories(out.parent_path());
        FbxSdkManager* manager = FbxSdkManager::Create();
        manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
        FbxScene* scene = FbxScene::Create(manager, "Scene");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        ASSERT_TRUE(importer->Initialize((work_ / "in.fbx").c_str(), -1, manager->GetIOSettings()) &&
                    importer->Import(scene));
        // The scene names the clip as the input did.
        ASSERT_EQ(scene->VideoCount(), 1);
        EXPECT_EQ(std::string(scene->VideoAt(0)->GetFileName().CStr()), inputName);
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(c.writer);
        EXPECT_TRUE(exporter->Initialize(out.c_str(), id, manager->GetIOSettings()) && exporter->Export(scene));
        const std::string status = exporter->GetStatus().Message();
        EXPECT_EQ(exporter->GetStatus().Code(), FbxReturnStatus::Success);
        manager->Destroy();
        EXPECT_TRUE(fs::is_empty(tmp_)) << testing::PrintToString(Listing(tmp_));

        const std::string written = Slurp(out);
        EXPECT_EQ(written.find("fbx-media-"), std::string::npos);
        EXPECT_NE(written.find(inputName), std::string::npos);
        EXPECT_EQ(ClipBytes(out, folder_ / "check"), c.carries ? bytes_ : std::string());
        if (c.carries)
            EXPECT_EQ(status, "");
        else
            EXPECT_EQ(status, "Media this format cannot embed, named only (their bytes are not kept): Video::Clip");
    }
    if (before)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// The tool on such a file, twice: the rewritten file embeds the clip byte for byte under the names
// the input gave it, never the private folder's that is gone by then.
TEST_F(ToolPrivateFoldersTest, TheToolsOutputKeepsTheInputsNamesOfAClipKeptInAPrivateFolder)
{
    MakeInput();
    const std::string inputName = (work_ / "source" / "clip.avi").string();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const RunResult r =
            Run(FBX_TOOL_PATH, "work/in.fbx", std::nullopt, "TMPDIR='" + tmp_.string() + "'");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
        const std::string written = Slurp(work_ / "in.fbx");
        EXPECT_EQ(written.find("fbx-media-"), std::string::npos);
        EXPECT_NE(written.find("Filename: \"" + inputName + "\""), std::string::npos) << written;
        EXPECT_NE(written.find("RelativeFilename: \"source/clip.avi\""), std::string::npos) << written;
        EXPECT_EQ(ClipBytes(work_ / "in.fbx", folder_ / "check"), bytes_);
        EXPECT_TRUE(fs::is_empty(tmp_)) << testing::PrintToString(Listing(tmp_));
    }
}

// The same for an FBX 6 binding table's description file: the output names it as the input did
// (never the private folder, gone after the run) and still carries its bytes, run after run.
TEST_F(ToolPrivateFoldersTest, TheToolsOutputKeepsTheInputsNamesOfABindingTableFileKeptInAPrivateFolder)
{
    MakeTableInput();
    const std::string inputName = (work_ / "source" / "one.xml").string();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const RunResult r = Run(FBX_TOOL_PATH, "work/in.fbx", std::nullopt, "TMPDIR='" + tmp_.string() + "'");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with(kSuccess)) << r.out;
        const std::string written = Slurp(work_ / "in.fbx");
        EXPECT_EQ(written.find("fbx-media-"), std::string::npos) << written;
        EXPECT_NE(written.find("Filename: \"" + inputName + "\""), std::string::npos) << written;
        EXPECT_NE(written.find("RelativeFilename: \"source/one.xml\""), std::string::npos) << written;
        EXPECT_EQ(ClipBytes(work_ / "in.fbx", folder_ / "check"), description_);
        EXPECT_TRUE(fs::is_empty(tmp_)) << testing::PrintToString(Listing(tmp_));
    }
}

// Written again as FBX 6 binary by a library program, without the embedding option: the table
// still names its file as the input did and carries it, the only copy there is.
TEST_F(ToolPrivateFoldersTest, AnFbx6WriteEmbedsABindingTableFileKeptInAPrivateFolderUnderTheInputsNames)
{
    MakeTableInput();
    const std::string inputName = (work_ / "source" / "one.xml").string();
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    ASSERT_EQ(setenv("TMPDIR", tmp_.c_str(), 1), 0);
    const fs::path out = folder_ / "out" / "scene.fbx";
    fs::create_directories(out.parent_path());
    FbxSdkManager* manager = FbxSdkManager::Create();
    manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    EXPECT_TRUE(importer->Initialize((work_ / "in.fbx").c_str(), -1, manager->GetIOSettings()) &&
                importer->Import(scene));
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX 6.0 binary (*.fbx)");
    EXPECT_TRUE(exporter->Initialize(out.c_str(), id, manager->GetIOSettings()) && exporter->Export(scene));
    EXPECT_EQ(exporter->GetStatus().Code(), FbxReturnStatus::Success);
    manager->Destroy();
    if (before)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(tmp_)) << testing::PrintToString(Listing(tmp_));

    const std::string written = Slurp(out);
    EXPECT_EQ(written.find("fbx-media-"), std::string::npos);
    EXPECT_NE(written.find(inputName), std::string::npos);
    // Read back beside a media folder that can be made: the file lands there, byte for byte.
    manager = FbxSdkManager::Create();
    manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
    scene = FbxScene::Create(manager, "Scene");
    importer = FbxImporter::Create(manager, "");
    EXPECT_TRUE(importer->Initialize(out.c_str(), -1, manager->GetIOSettings()) && importer->Import(scene));
    const FbxBindingTable* table = nullptr;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (scene->SourceObjectAt(i)->Is<FbxBindingTable>())
            table = static_cast<const FbxBindingTable*>(scene->SourceObjectAt(i));
    ASSERT_NE(table, nullptr);
    const fs::path extracted = table->DescAbsoluteURL.Get().CStr();
    EXPECT_EQ(extracted, folder_ / "out" / "scene.fbm" / "one.xml");
    EXPECT_EQ(Slurp(extracted), description_);
    manager->Destroy();
}

} // namespace
