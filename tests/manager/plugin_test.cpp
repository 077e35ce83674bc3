/*
 * Tests how plug-in libraries are found, loaded, initialised and unloaded, using small libraries
 * copied into a scratch folder. The libraries call back into this program, and the order of the
 * recorded events shows the order of the steps. Tests go through the manager or use a loader
 * directly when its state or container matters. The last tests need no library: they use a
 * counting plug-in to check initialisation, termination and container membership.
 */
#include "manager/plugin.h"

#include "foundation/dynamic_library.h"
#include "foundation/scratch_folder.h"
#include "manager/manager.h"
#include "object/event.h"
#include "object/object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
// Global because the libraries report through a plain C function that knows nothing of the running
// test.
std::vector<std::string> gRecords;
} // namespace

// Called by the test plug-in libraries.
extern "C" __attribute__((visibility("default"))) void FbxTestPluginRecord(const char* event)
{
    // The text is copied, since a plug-in may pass a buffer that lives only for the duration of
    // the call.
    gRecords.emplace_back(event);
}

namespace {

using Records = std::vector<std::string>;

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The records outlive a test, so they are emptied before the manager can load anything.
        gRecords.clear();
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // Copies a built test library into the scratch folder under the name.
    std::string Install(const char* built, const char* name)
    {
        std::string path = folder_.Path(name);
        // Each test loads its own copy, so asking whether that path is loaded says nothing about
        // other tests. Copying throws if the name is already taken in the folder.
        std::filesystem::copy_file(built, path);
        return path;
    }
    int32_t ObjectsNamed(const char* name) const
    {
        int32_t n = 0;
        // Adds the comparison result, 0 or 1, for each object the manager holds.
        for (int32_t i = 0; i < manager_->ObjectCount(); ++i)
            n += std::string(manager_->ObjectAt(i)->Name()) == name;
        return n;
    }

    // Destroyed after TearDown has run, so the folder object outlives the manager and the
    // libraries loaded from it.
    ScratchFolder folder_;
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(PluginTest, FolderLoaderTakesExactlyDllFilesAndUnloadsThem)
{
    std::string plugin = Install(FBX_TEST_PLUGIN_1, "p.dll");
    // Differs from the first file only in letter case, so the test needs a file system that tells
    // the two apart.
    std::string capitals = Install(FBX_TEST_PLUGIN_2, "P.DLL");
    std::string other = Install(FBX_TEST_PLUGIN_2, "q.so");

    // No extension is given here, and the loader then takes "dll", matched with its case.
    EXPECT_TRUE(manager_->LoadPluginsDirectory(folder_.Path().c_str(), nullptr));
    // The other two files hold the library that also registers "Beta"; its absence shows that
    // neither was loaded.
    EXPECT_EQ(gRecords, (Records{"register", "init:Alpha"}));
    ASSERT_EQ(manager_->PluginCount(), 1);
    FbxPlugin* alpha = manager_->FindPlugin("Alpha", "1.0");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(manager_->GetPlugins()[0], alpha);
    // Both name and version must match exactly, including letter case.
    EXPECT_EQ(manager_->FindPlugin("Alpha", "2.0"), nullptr);
    EXPECT_EQ(manager_->FindPlugin("alpha", "1.0"), nullptr);
    EXPECT_TRUE(alpha->IsInitialized());
    EXPECT_EQ(alpha->Data().manager, manager_);
    ASSERT_NE(alpha->Settings(), nullptr);
    EXPECT_STREQ(alpha->Settings()->Name(), "PluginSettings");
    EXPECT_EQ(ObjectsNamed("PluginSettings"), 1);
    EXPECT_TRUE(FbxIsLibraryLoaded(plugin.c_str()));
    EXPECT_FALSE(FbxIsLibraryLoaded(capitals.c_str()));
    EXPECT_FALSE(FbxIsLibraryLoaded(other.c_str()));

    gRecords.clear();
    manager_->UnloadPlugins();
    // Termination comes first because unregistering deletes the plug-in, and the destructor is
    // library code, so the library must still be loaded when it runs.
    EXPECT_EQ(gRecords, (Records{"term:Alpha", "unregister", "destroy:Alpha"}));
    EXPECT_EQ(manager_->PluginCount(), 0);
    EXPECT_EQ(ObjectsNamed("PluginSettings"), 0);
    EXPECT_FALSE(FbxIsLibraryLoaded(plugin.c_str()));
}

class TestEvent final : public FbxEvent<TestEvent> {
public:
    // The plug-in's handler asks for the type by this text, so the event class itself need not be
    // shared with the library.
    static const char* TypeName() { return "FbxTestEvent"; }
};
class OtherEvent final : public FbxEvent<OtherEvent> {
public:
    static const char* TypeName() { return "FbxOtherTestEvent"; }
};

TEST_F(PluginTest, EventsReachTheHandlersOfTheirTypeOnTheLoaders)
{
    Install(FBX_TEST_PLUGIN_1, "p.dll");
    // With no loader there is nobody to receive the event, and emitting still succeeds.
    EXPECT_TRUE(manager_->EmitEvent(TestEvent()));
    EXPECT_TRUE(manager_->LoadPluginsDirectory(folder_.Path().c_str(), nullptr));
    gRecords.clear();
    EXPECT_TRUE(manager_->EmitEvent(TestEvent()));
    EXPECT_TRUE(manager_->EmitEvent(OtherEvent()));
    // Both events were emitted, but the handler listens for one type, so a single record appears.
    EXPECT_EQ(gRecords, (Records{"event"}));
}

TEST_F(PluginTest, FailedPluginsLeaveTheContainerButStayWithTheirLibrary)
{
    Install(FBX_TEST_PLUGIN_2, "p.dll");
    FbxPluginDirectoryLoader loader(folder_.Path().c_str(), "dll");
    FbxPluginData data;
    data.manager = manager_;
    // "Alpha" initialises and "Beta" refuses, so the load reports a partial failure instead of
    // dropping the whole library.
    EXPECT_EQ(loader.Load(data), FbxPluginLoader::SomePluginsFailed);
    EXPECT_EQ(loader.Data().container, &loader);
    EXPECT_EQ(loader.Data().emitter, &loader.Emitter());
    // Only "Beta" left the container; its object is still alive in the library, as the unload
    // below shows.
    ASSERT_EQ(loader.Plugins().GetCount(), 1);
    EXPECT_EQ(loader.Plugins().First()->owner->Definition().name, "Alpha");
    // The failed plug-in's settings object stays with the manager.
    EXPECT_EQ(ObjectsNamed("PluginSettings"), 2);
    EXPECT_EQ(gRecords, (Records{"register", "init:Alpha", "init:Beta"}));

    gRecords.clear();
    loader.Unload();
    // "Beta" has no "term" record because it was never initialised, yet it is destroyed, since the
    // library's unregistration deletes both of its plug-ins.
    EXPECT_EQ(gRecords, (Records{"term:Alpha", "unregister", "destroy:Alpha", "destroy:Beta"}));
    EXPECT_EQ(loader.GetState(), FbxPluginLoader::NoPlugins);
    EXPECT_EQ(loader.LibraryCount(), 0);
}

TEST_F(PluginTest, LibraryWithoutRegistrationIsUnloadedAgainByTheFolderLoader)
{
    std::string plain = Install(FBX_TEST_PLUGIN_3, "p.dll");
    // A library without the registration function does not make the folder load fail, unlike
    // loading the same file by name.
    EXPECT_TRUE(manager_->LoadPluginsDirectory(folder_.Path().c_str(), "dll"));
    EXPECT_EQ(manager_->PluginCount(), 0);
    EXPECT_FALSE(FbxIsLibraryLoaded(plain.c_str()));
}

TEST_F(PluginTest, FileLoaderKeepsItsLibraryUntilUnload)
{
    std::string plugin = Install(FBX_TEST_PLUGIN_1, "one.dll");
    std::string plain = Install(FBX_TEST_PLUGIN_3, "plain.dll");
    EXPECT_TRUE(manager_->LoadPlugin(plugin.c_str()));
    // A library that is no plug-in, or none at all, loaded nothing: a failure, nothing kept.
    EXPECT_FALSE(manager_->LoadPlugin(plain.c_str()));
    EXPECT_FALSE(manager_->LoadPlugin(folder_.Path("missing.dll").c_str()));
    EXPECT_EQ(manager_->PluginCount(), 1);
    EXPECT_FALSE(FbxIsLibraryLoaded(plain.c_str()));
    // The failed loads in between must not disturb the library that was loaded first.
    EXPECT_TRUE(FbxIsLibraryLoaded(plugin.c_str()));
    manager_->UnloadPlugins();
    EXPECT_FALSE(FbxIsLibraryLoaded(plugin.c_str()));
}

// Changes the current folder for one test.
class CurrentFolder {
public:
    // The old folder is read before the change. The current folder belongs to the whole process,
    // so the object is kept in a small block around the call that depends on it.
    explicit CurrentFolder(const std::string& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST_F(PluginTest, BareNameIsAPathInTheCurrentFolderNeverASearch)
{
    // The system loader's search never looks in the current folder; the name is a path there.
    ScratchFolder elsewhere;
    std::filesystem::copy_file(FBX_TEST_PLUGIN_1, elsewhere.Path("one.dll"));
    {
        CurrentFolder inside(folder_.Path());
        // The file exists only in the other folder, so the bare name must fail here.
        EXPECT_FALSE(manager_->LoadPlugin("one.dll"));
    }
    EXPECT_EQ(manager_->PluginCount(), 0);
    {
        CurrentFolder inside(elsewhere.Path());
        EXPECT_TRUE(manager_->LoadPlugin("one.dll"));
    }
    EXPECT_EQ(manager_->PluginCount(), 1);
    EXPECT_TRUE(FbxIsLibraryLoaded(elsewhere.Path("one.dll").c_str()));
}

TEST_F(PluginTest, EmptyFolderTextNamesNoFolder)
{
    // Not the root, not the current folder: nothing is listed or loaded.
    Install(FBX_TEST_PLUGIN_1, "p.dll");
    // The current folder holds a loadable plug-in, so treating empty text as the current folder
    // would show up in the count and the records.
    CurrentFolder inside(folder_.Path());
    EXPECT_TRUE(manager_->LoadPluginsDirectory("", nullptr));
    EXPECT_TRUE(manager_->LoadPluginsDirectory(nullptr, nullptr));
    EXPECT_EQ(manager_->PluginCount(), 0);
    EXPECT_TRUE(gRecords.empty());
    FbxPluginDirectoryLoader loader("", "dll");
    EXPECT_EQ(loader.Load(FbxPluginData()), FbxPluginLoader::NoPlugins);
    EXPECT_EQ(loader.LibraryCount(), 0);
}

TEST_F(PluginTest, EmptyOrMissingFoldersGiveNoPluginsAndSuccess)
{
    EXPECT_TRUE(manager_->LoadPluginsDirectory(folder_.Path().c_str(), nullptr));
    EXPECT_TRUE(manager_->LoadPluginsDirectory(folder_.Path("missing").c_str(), nullptr));
    EXPECT_EQ(manager_->PluginCount(), 0);
    FbxPluginDirectoryLoader loader(folder_.Path().c_str(), "dll");
    // An empty folder gives NoPlugins, which the manager's call above reports as success.
    EXPECT_EQ(loader.Load(FbxPluginData()), FbxPluginLoader::NoPlugins);
}

// A plug-in made by the test itself, for the life rules.
class CountingPlugin final : public FbxPlugin {
public:
    // Counts the calls that reach the hooks, which shows when Initialize and Terminate skip them.
    // It has no library, so the module is null.
    explicit CountingPlugin(bool succeeds) : FbxPlugin(FbxPluginDefinition{"Counting", "1"}, nullptr), succeeds_(succeeds) {}
    bool OnInitialize() override
    {
        ++initializations;
        return succeeds_;
    }
    bool OnTerminate() override
    {
        ++terminations;
        return true;
    }
    void Reserved() override {}
    int initializations = 0;
    int terminations = 0;

private:
    bool succeeds_;
};

TEST_F(PluginTest, InitialiseOnceTerminateOnlyWhenInitialised)
{
    FbxPluginData data;
    data.manager = manager_;
    CountingPlugin plugin(true);
    // Terminating before initialising returns false, and the hook is not called, as the count of 1
    // further down confirms.
    EXPECT_FALSE(plugin.Terminate());
    EXPECT_TRUE(plugin.Initialize(data));
    // The second call returns true without running the hook again.
    EXPECT_TRUE(plugin.Initialize(data));
    EXPECT_EQ(plugin.initializations, 1);
    EXPECT_TRUE(plugin.Terminate());
    EXPECT_EQ(plugin.terminations, 1);
    // Termination also lets go of the settings object.
    EXPECT_EQ(plugin.Settings(), nullptr);
    EXPECT_FALSE(plugin.Terminate());

    CountingPlugin failing(false);
    EXPECT_FALSE(failing.Initialize(data));
    EXPECT_FALSE(failing.Initialize(data));
    // A failed attempt does not count as initialised, so the next call runs the hook again.
    EXPECT_EQ(failing.initializations, 2);
    EXPECT_FALSE(failing.Terminate());
    EXPECT_EQ(failing.terminations, 0);
}

TEST_F(PluginTest, ContainerRegistersInOrderAndUnregistersOnlyItsOwn)
{
    // Declared outside the block so that the plug-ins outlive the container and their links can be
    // checked afterwards.
    CountingPlugin a(true), b(true), c(true);
    {
        FbxPluginContainer container;
        container.Register(a);
        container.Register(b);
        // This plug-in was never registered, so removing it must leave the other two in place.
        container.Unregister(c);
        EXPECT_EQ(container.Plugins().GetCount(), 2);
        EXPECT_EQ(container.Plugins().First()->owner, &a);
        container.Unregister(a);
        EXPECT_EQ(container.Plugins().First()->owner, &b);
        // Leaves b and c linked when the container ends, which is what the checks below the block
        // rely on.
        container.Register(c);
    }
    // The container's end unlinked the plug-ins without destroying them.
    EXPECT_FALSE(b.containerNode.IsLinked());
    EXPECT_FALSE(c.containerNode.IsLinked());
}

} // namespace
