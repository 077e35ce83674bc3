// The private temporary folders media go to when the media folder beside the input is refused:
// none outlives the run that made it, also when a signal stops the run, or in a library program
// that destroys its manager.
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/scene.h"
#include "scene/shading/video.h"

#include "tool/tool_export.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

    const std::string bytes_ = std::string("clip\0bytes\x01\x02", 13) + std::string(300, 'v');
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

} // namespace
